// Text conversions for regatectl's output, which is UTF-8 throughout: the
// client library's UTF-16 text (KVUnicode) and the migration log's local
// text (Windows-1252) both become UTF-8 here, and nowhere else.

#ifndef REGATE_CTL_TEXT_H_
#define REGATE_CTL_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "printsvc/kvclient.h"

// UTF-16 code units to UTF-8. A surrogate pair becomes one four-byte
// character; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const KVUnicode* text, size_t units);
// The same for a zero-terminated text (null gives "").
std::string Utf16ToUtf8(const KVUnicode* text);

// Windows-1252 bytes to UTF-8. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls of the same value,
// as the platform's own conversion does, so no byte is lost.
std::string Windows1252ToUtf8(std::string_view text);

// Characters (code points) of a UTF-8 text, for aligning columns: every byte
// that does not continue a character counts as one.
size_t Utf8Length(std::string_view text);

// UTF-8 back to Windows-1252, the inverse of Windows1252ToUtf8 (for a
// manager or tree name a plan file holds, as the connection takes it). False
// when a character has no form in the code page.
bool Utf8ToWindows1252(const std::string& utf8, std::string* local);

#endif  // REGATE_CTL_TEXT_H_
