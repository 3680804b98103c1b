// Small text helpers of the emulator: UTF-8 and UTF-16 both ways, UTF-16 at
// a caller's pointer, identifiers as dotted text, names compared without
// letter case.
// Nothing outside emulator/ includes this header.

#ifndef REGATE_EMULATOR_KVEMU_TEXT_H_
#define REGATE_EMULATOR_KVEMU_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "printsvc/kvclient.h"

std::u16string Utf8ToUtf16(const std::string& s);
// The same into `out`, whose storage is reused.
void Utf8ToUtf16Into(const char* bytes, size_t size, std::u16string* out);
std::string Utf16ToUtf8(const std::u16string& s);
// The zero-terminated UTF-16 text at `p` (empty for null), at most `limit`
// units read.
std::u16string U16FromPtr(const KVUnicode* p, size_t limit = 1u << 16);
std::string DottedOid(const uint8_t* id);  // "2.16.840...." ("?" if malformed)
bool ValidEncodedOid(const uint8_t* id);
bool EqualsNoCase(const std::string& a, const std::string& b);

#endif  // REGATE_EMULATOR_KVEMU_TEXT_H_
