// Text at the emulated boundary: UTF-8 in the store, UTF-16 at the
// interface, Windows-1252 on the local side of the two conversions.

#include <cstring>
#include <type_traits>

#include "emulator/kvemu_internal.h"
#include "emulator/kvemu_quirks.h"

namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves
// undefined map to the C1 control of the same value, so every byte converts
// both ways.
const uint16_t kHighBlock[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint16_t ByteToUnicode(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kHighBlock[b - 0x80];
  return b;
}

char UnicodeToByte(uint16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (unsigned i = 0; i < 32; ++i) {
    if (kHighBlock[i] == u) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// True when every one of the `n` units (bytes or UTF-16 units) at `p` is
// ASCII. No early exit, so the compiler can test many units at a time.
template <typename Unit>
bool AllAscii(const Unit* p, size_t n) {
  // Gathered in the units' own width, so that a vector register holds many.
  std::make_unsigned_t<Unit> bits = 0;
  for (size_t i = 0; i < n; ++i) bits |= static_cast<std::make_unsigned_t<Unit>>(p[i]);
  return bits < 0x80;
}

}  // namespace

void Utf8ToUtf16Into(const char* bytes, size_t size, std::u16string* out) {
  // Never more units than bytes: written in place, then cut to length.
  out->resize(size);
  char16_t* to = &(*out)[0];
  // Stored text is nearly always ASCII: then each byte is one unit.
  if (AllAscii(bytes, size)) {
    for (size_t k = 0; k < size; ++k) to[k] = static_cast<unsigned char>(bytes[k]);
    return;
  }
  size_t used = 0;
  size_t i = 0;
  while (i < size) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {  // the common case: ASCII
      to[used++] = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if ((c & 0xE0) == 0xC0) {
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4;
    }
    if (n > 1) {
      if (i + n > size) {
        n = 1;
      } else {
        cp = c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
          unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
          if ((cc & 0xC0) != 0x80) {
            cp = 0xFFFD;
            n = 1;
            break;
          }
          cp = (cp << 6) | (cc & 0x3F);
        }
      }
    }
    i += n;
    // A four-byte sequence gives two units: n >= 4 > 2.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      to[used++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      to[used++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      to[used++] = static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp);
    }
  }
  out->resize(used);
}

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  Utf8ToUtf16Into(s.data(), s.size(), &out);
  return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
  // Stored text is nearly always ASCII: then each unit is one byte.
  if (AllAscii(s.data(), s.size())) {
    std::string out(s.size(), '\0');
    char* to = &out[0];
    const char16_t* from = s.data();
    for (size_t i = 0; i < s.size(); ++i) to[i] = static_cast<char>(from[i]);
    return out;
  }
  // At most three bytes a unit (a surrogate pair, two units, gives four):
  // written in place, then cut to length.
  std::string out(3 * s.size(), '\0');
  char* to = &out[0];
  size_t used = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp < 0x80) {
      to[used++] = static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (cp < 0x800) {
      to[used++] = static_cast<char>(0xC0 | (cp >> 6));
      to[used++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      to[used++] = static_cast<char>(0xE0 | (cp >> 12));
      to[used++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      to[used++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      to[used++] = static_cast<char>(0xF0 | (cp >> 18));
      to[used++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      to[used++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      to[used++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  out.resize(used);
  return out;
}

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
  size_t n = std::strlen(src);
  KVStatus status = 0;
  if (n + 1 > capacity) {
    status = kEmuTooSmall;
    n = capacity == 0 ? 0 : capacity - 1;
  }
  // Local text is nearly always ASCII, which needs no table: widened as it is.
  if (AllAscii(src, n)) {
    for (size_t i = 0; i < n; ++i) dest[i] = static_cast<unsigned char>(src[i]);
  } else {
    for (size_t i = 0; i < n; ++i) dest[i] = ByteToUnicode(static_cast<unsigned char>(src[i]));
  }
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
  // A surrogate pair is one character with no local form: one '?'.
  // Room for text: all but the terminator's byte, unless the quirk of a
  // library that fills the whole buffer (and then succeeds) is on.
  const bool fill = QuirkOn(KvEmuQuirk::kFillWithoutTerminator);
  const uint32_t room = fill || capacity == 0 ? capacity : capacity - 1;
  uint32_t written = 0;
  KVStatus status = 0;
  // The common case, ASCII text, is narrowed as it is, as far as it fits;
  // the loop below goes on from there (and finds any lack of room).
  size_t length = 0;
  while (src[length] != 0) ++length;
  const size_t fits = length < room ? length : room;
  if (AllAscii(src, fits)) {
    for (size_t i = 0; i < fits; ++i) dest[i] = static_cast<char>(src[i]);
    written = static_cast<uint32_t>(fits);
  }
  for (size_t i = written; src[i] != 0; ++i) {
    uint16_t u = src[i];
    if (u >= 0xD800 && u <= 0xDBFF && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) ++i;
    if (written >= room) {  // no room for this character (and the terminator)
      status = fill ? 0 : kEmuTooSmall;
      break;
    }
    dest[written++] = (u >= 0xD800 && u <= 0xDFFF) ? '?' : UnicodeToByte(u);
  }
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
