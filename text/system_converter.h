// The system's converter between a code page and UTF-16, strict: it never
// replaces or skips. Implemented once for POSIX (iconv) and once for
// Windows; code_page.cpp builds every rule of the tools on top of it.

#ifndef REGATE_TEXT_SYSTEM_CONVERTER_H_
#define REGATE_TEXT_SYSTEM_CONVERTER_H_

#include <cstddef>
#include <string>

namespace text {

// False when the system has no converter for `codePage`.
bool SystemKnowsCodePage(unsigned codePage);

// The whole of `bytes` to UTF-16, into `out`. False (and `out` undefined)
// when a byte sequence is no character of the code page or is cut off.
bool SystemToUtf16(unsigned codePage, const char* bytes, size_t size, std::u16string* out);

// The whole of `units` to the code page, into `out`. False when a
// character has no form there (the system's own default character or
// best fit is never taken) or a surrogate stands alone.
bool SystemFromUtf16(unsigned codePage, const char16_t* units, size_t size, std::string* out);

}  // namespace text

#endif  // REGATE_TEXT_SYSTEM_CONVERTER_H_
