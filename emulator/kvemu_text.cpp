// Text at the emulated boundary: UTF-8 in the store, UTF-16 at the
// interface, the local code page (KVEMU_CODE_PAGE) on the local side of the
// two conversions. Every conversion is text/code_page's.

#include <cstring>
#include <string>

#include "emulator/kvemu_call.h"
#include "emulator/kvemu_quirks.h"
#include "emulator/kvemu_state.h"
#include "emulator/kvemu_status.h"
#include "emulator/kvemu_text.h"
#include "text/code_page.h"

std::u16string U16FromPtr(const KVUnicode* p, size_t limit) {
  std::u16string out;
  if (p == nullptr) return out;
  // Measured first, so the text is copied in one piece.
  size_t n = 0;
  while (n < limit && p[n] != 0) ++n;
  out.assign(p, p + n);
  return out;
}

bool ValidEncodedOid(const uint8_t* id) {
  return id != nullptr && id[0] == 0x06 && id[1] >= 1 && id[1] <= 127;
}

std::string DottedOid(const uint8_t* id) {
  if (!ValidEncodedOid(id)) return "?";
  std::string out;
  uint64_t arc = 0;
  bool first = true;
  for (unsigned i = 0; i < id[1]; ++i) {
    uint8_t b = id[2 + i];
    arc = (arc << 7) | (b & 0x7F);
    if (b & 0x80) continue;
    if (first) {
      uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      out = std::to_string(top) + "." + std::to_string(arc - 40 * top);
      first = false;
    } else {
      out += "." + std::to_string(arc);
    }
    arc = 0;
  }
  return out;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// ---- Locale library ----------------------------------------------------------

KVStatus KV_CALL KVLocalToUnicode(KVHandle toUnicode, KVUnicode* dest, uint32_t capacity, const char* src,
                          uint32_t flags, uint32_t* count) {
  Call call("KVLocalToUnicode");
  call.Field("capacity", capacity).Field("flags", flags);
  if (count != nullptr) *count = 0;
  KVStatus fault = call.Fault();
  if (fault == 0 && FindHandle(toUnicode, HandleType::kToUnicode) == nullptr) fault = kEmuBadHandle;
  if (fault == 0 && (dest == nullptr || src == nullptr)) fault = kEmuBadArgument;
  if (fault != 0) {
    if (dest != nullptr && capacity >= 1) dest[0] = 0;
    return call.Done(fault);
  }
  // Reused from call to call, so that a conversion allocates nothing.
  static std::u16string wide;
  text::LocalToUtf16(EmuCodePage(), src, &wide);
  size_t n = wide.size();
  KVStatus status = 0;
  if (n + 1 > capacity) {
    status = kEmuTooSmall;
    n = capacity == 0 ? 0 : capacity - 1;
    // Never half a surrogate pair.
    if (n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  }
  for (size_t i = 0; i < n; ++i) dest[i] = wide[i];
  if (capacity >= 1) dest[n] = 0;
  if (count != nullptr) *count = static_cast<uint32_t>(n);
  return call.Done(status);
}

KVStatus KV_CALL KVUnicodeToLocal(KVHandle toLocal, char* dest, uint32_t capacity, const KVUnicode* src,
                          uint32_t flags, uint32_t* count) {
  Call call("KVUnicodeToLocal");
  call.Field("capacity", capacity).Field("flags", flags);
  if (count != nullptr) *count = 0;
  KVStatus fault = call.Fault();
  if (fault == 0 && FindHandle(toLocal, HandleType::kToLocal) == nullptr) fault = kEmuBadHandle;
  if (fault == 0 && (dest == nullptr || src == nullptr)) fault = kEmuBadArgument;
  if (fault != 0) {
    if (dest != nullptr && capacity >= 1) dest[0] = 0;
    return call.Done(fault);
  }
  // Room for text: all but the terminator's byte, unless the quirk of a
  // library that fills the whole buffer (and then succeeds) is on. A
  // character that does not fit whole is left out whole.
  const bool fill = QuirkOn(KvEmuQuirk::kFillWithoutTerminator);
  const uint32_t room = fill || capacity == 0 ? capacity : capacity - 1;
  static std::u16string wide;  // reused, as above
  static std::string local;
  size_t length = 0;
  while (src[length] != 0) ++length;
  wide.assign(src, src + length);
  local.clear();
  const text::LocalResult result = text::Utf16ToLocal(EmuCodePage(), wide, room, &local);
  if (!local.empty()) std::memcpy(dest, local.data(), local.size());
  const uint32_t written = static_cast<uint32_t>(local.size());
  KVStatus status = result.complete || fill ? 0 : kEmuTooSmall;
  if (capacity == 0) status = kEmuTooSmall;  // not even the terminator fits
  if (written < capacity) dest[written] = 0;
  if (count != nullptr) *count = written;
  return call.Done(status);
}

uint32_t KV_CALL KVUnicodeLength(const KVUnicode* text) {
  uint32_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) ++n;
  }
  Call("KVUnicodeLength").Field("result", n).Done(0);
  return n;
}

uint32_t KV_CALL KVUnicodeSize(const KVUnicode* text) {
  uint32_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) ++n;
    n = 2 * (n + 1);
  }
  Call("KVUnicodeSize").Field("result", n).Done(0);
  return n;
}
