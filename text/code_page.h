// Text between a Windows code page (the workstation's local 8-bit text),
// UTF-16 and UTF-8. The one place that converts: the emulated locale
// library and regatectl both call it. Every character mapping comes from
// the system's own converter (iconv on POSIX, MultiByteToWideChar and
// WideCharToMultiByte on Windows); nothing here knows a code page's table.

#ifndef REGATE_TEXT_CODE_PAGE_H_
#define REGATE_TEXT_CODE_PAGE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

constexpr unsigned kWesternCodePage = 1252;
constexpr unsigned kUtf8CodePage = 65001;

// True for the code pages the tools take: 874 (Thai), 1250-1258, 932
// (Japanese), 936 and 950 (Chinese), 949 (Korean) and 65001 (UTF-8, the
// ANSI code page of a Windows set to "Use Unicode UTF-8").
bool IsSupportedCodePage(unsigned codePage);

// A code page number as a person writes it: decimal digits only (no sign,
// no blank, at most 5 digits). False unless it names a supported code page.
bool ParseCodePage(std::string_view text, unsigned* codePage);

// Local text to UTF-16, into `out` (its capacity is reused). A byte or byte
// pair that is no character of the code page (a lead byte at the end, a
// lone trail byte) becomes U+FFFD and the next byte is read afresh. In a
// single-byte code page a byte 0x80-0x9F that the code page leaves
// undefined becomes the C1 control of the same value, as on Windows, so
// that it survives the way back.
void LocalToUtf16(unsigned codePage, std::string_view local, std::u16string* out);

struct LocalResult {
  size_t units = 0;       // UTF-16 units converted
  bool complete = true;   // every character fitted within the limit
  bool exact = true;      // no character became '?'
};

// UTF-16 to local text, appended to `out`. A character the code page lacks
// (and a lone surrogate) becomes '?', never a look-alike. Stops before the
// first character whose bytes would bring what it appends past `limit`
// bytes, so a double-byte character is never cut in two.
LocalResult Utf16ToLocal(unsigned codePage, std::u16string_view text, size_t limit, std::string* out);

// UTF-8 and UTF-16: an invalid byte becomes U+FFFD, a lone surrogate too.
void Utf8ToUtf16(std::string_view utf8, std::u16string* out);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Characters (code points) of a UTF-8 text, for aligning columns: every byte
// that does not continue a character counts as one.
size_t Utf8Length(std::string_view utf8);

// Local text to UTF-8, with LocalToUtf16's replacements.
std::string LocalToUtf8(unsigned codePage, std::string_view local);
// UTF-8 to local text; false when a character has no form in the code page
// (it is then '?' in `local`).
bool Utf8ToLocal(unsigned codePage, std::string_view utf8, std::string* local);

}  // namespace text

#endif  // REGATE_TEXT_CODE_PAGE_H_
