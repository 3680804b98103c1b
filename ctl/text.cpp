/*
 * Converts text to and from UTF-8. UTF-16 units are decoded with surrogates paired, and
 * Windows-1252 bytes go through a 32-entry table for 0x80..0x9F and map to themselves elsewhere;
 * both are encoded by AppendUtf8. Utf8ToWindows1252 builds its reverse map from Windows1252ToUtf8
 * itself, so the two directions agree byte for byte. Utf8Length counts the bytes that start a
 * character.
 */
#include "ctl/text.h"

#include <map>

namespace {

// Windows-1252 bytes 0x80..0x9F; the rest of the code page is Latin-1.
const char16_t kHighBlock[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Picks one to four bytes by range: for U+00E9, 0xE9 >> 6 is 3 and the low six bits are 0x29,
// giving C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string Utf16ToUtf8(const KVUnicode* text, size_t units) {
  std::string out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    const uint32_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < units && IsLowSurrogate(text[i + 1])) {
      // For the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string Utf16ToUtf8(const KVUnicode* text) {
  if (text == nullptr) return "";
  size_t units = 0;
  while (text[units] != 0) ++units;
  return Utf16ToUtf8(text, units);
}

std::string Windows1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // Bytes 0xA0..0xFF equal their code points, so only 0x80..0x9F need the table.
      AppendUtf8(out, b <= 0x9F ? kHighBlock[b - 0x80] : b);
    }
  }
  return out;
}

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool Utf8ToWindows1252(const std::string& utf8, std::string* local) {
  std::map<std::string, char> bytes;
  // Byte 0 gets no entry, so a zero byte in the input is refused.
  for (int b = 1; b < 256; ++b) {
    bytes[Windows1252ToUtf8(std::string(1, static_cast<char>(b)))] = static_cast<char>(b);
  }
  local->clear();
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The length comes from the lead byte alone; a stray continuation byte or a sequence cut short
    // by the end forms a key no entry has, and the call fails.
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const auto it = bytes.find(utf8.substr(i, length));
    if (it == bytes.end()) return false;
    *local += it->second;
    i += length;
  }
  return true;
}
