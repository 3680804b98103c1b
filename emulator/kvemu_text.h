// Small text helpers of the emulator: UTF-16 at a caller's pointer,
// identifiers as dotted text, names compared without letter case. Every
// conversion between UTF-8, UTF-16 and the code page is text/code_page's.
// Nothing outside emulator/ includes this header.

#ifndef REGATE_EMULATOR_KVEMU_TEXT_H_
#define REGATE_EMULATOR_KVEMU_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "printsvc/kvclient.h"

// The zero-terminated UTF-16 text at `p` (empty for null), at most `limit`
// units read.
std::u16string U16FromPtr(const KVUnicode* p, size_t limit = 1u << 16);
std::string DottedOid(const uint8_t* id);  // "2.16.840...." ("?" if malformed)
bool ValidEncodedOid(const uint8_t* id);
bool EqualsNoCase(const std::string& a, const std::string& b);

#endif  // REGATE_EMULATOR_KVEMU_TEXT_H_
