// The rules the tools add to the system's strict converter: replacement of
// what cannot be converted, character by character and never by a look-alike,
// and a byte limit that never cuts a character.

#include "text/code_page.h"

#include "text/system_converter.h"

namespace text {
namespace {

// The code pages the tools take and the most bytes one character has in
// each. Only numbers: every mapping is the system's.
struct CodePageInfo {
  unsigned number;
  unsigned maxBytes;
};
const CodePageInfo kCodePages[] = {
    {874, 1},  {1250, 1}, {1251, 1}, {1252, 1}, {1253, 1}, {1254, 1}, {1255, 1},   {1256, 1},
    {1257, 1}, {1258, 1}, {932, 2},  {936, 2},  {949, 2},  {950, 2},  {65001, 4},
};

const CodePageInfo* Info(unsigned codePage) {
  for (const CodePageInfo& info : kCodePages) {
    if (info.number == codePage) return &info;
  }
  return nullptr;
}

unsigned MaxBytes(unsigned codePage) {
  const CodePageInfo* info = Info(codePage);
  return info == nullptr ? 1 : info->maxBytes;
}

// True when every byte or unit is ASCII, which every supported code page
// and UTF-8 share: then a text converts unit for byte. No early exit, so the
// compiler can test many units at a time.
template <typename Unit>
bool AllAscii(const Unit* p, size_t n) {
  unsigned bits = 0;
  for (size_t i = 0; i < n; ++i) bits |= static_cast<unsigned>(p[i]);
  return bits < 0x80;
}

bool IsC1(unsigned value) { return value >= 0x80 && value <= 0x9F; }

// One byte the single-byte code page leaves undefined.
bool UndefinedByte(unsigned codePage, unsigned char byte) {
  std::u16string ignored;
  const char c = static_cast<char>(byte);
  return !SystemToUtf16(codePage, &c, 1, &ignored);
}

// The local bytes of one character (one unit or a surrogate pair) when the
// code page has exactly that character: converted there and back the same.
bool ExactLocal(unsigned codePage, const char16_t* units, size_t size, std::string* bytes) {
  std::u16string back;
  return SystemFromUtf16(codePage, units, size, bytes) &&
         SystemToUtf16(codePage, bytes->data(), bytes->size(), &back) &&
         back.compare(0, std::u16string::npos, units, size) == 0;
}

}  // namespace

bool IsSupportedCodePage(unsigned codePage) {
  return Info(codePage) != nullptr && SystemKnowsCodePage(codePage);
}

bool ParseCodePage(std::string_view text, unsigned* codePage) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (!IsSupportedCodePage(value)) return false;
  *codePage = value;
  return true;
}

void LocalToUtf16(unsigned codePage, std::string_view local, std::u16string* out) {
  const char* bytes = local.data();
  const size_t size = local.size();
  if (AllAscii(bytes, size)) {
    out->resize(size);
    for (size_t i = 0; i < size; ++i) (*out)[i] = static_cast<unsigned char>(bytes[i]);
    return;
  }
  if (SystemToUtf16(codePage, bytes, size, out)) return;
  // Something is not a character: read one character at a time, each the
  // shortest run of bytes the converter takes.
  out->clear();
  const unsigned maxBytes = MaxBytes(codePage);
  std::u16string piece;
  for (size_t i = 0; i < size;) {
    size_t taken = 0;
    for (size_t n = 1; n <= maxBytes && i + n <= size; ++n) {
      if (SystemToUtf16(codePage, bytes + i, n, &piece) && !piece.empty()) {
        taken = n;
        break;
      }
    }
    if (taken > 0) {
      *out += piece;
      i += taken;
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    *out += (maxBytes == 1 && IsC1(byte)) ? static_cast<char16_t>(byte) : u'\xFFFD';
    ++i;
  }
}

LocalResult Utf16ToLocal(unsigned codePage, std::u16string_view text, size_t limit, std::string* out) {
  LocalResult result;
  if (AllAscii(text.data(), text.size())) {
    result.units = text.size() <= limit ? text.size() : limit;
    result.complete = result.units == text.size();
    const size_t start = out->size();
    out->resize(start + result.units);
    for (size_t i = 0; i < result.units; ++i) (*out)[start + i] = static_cast<char>(text[i]);
    return result;
  }
  std::string bytes;
  if (ExactLocal(codePage, text.data(), text.size(), &bytes) && bytes.size() <= limit) {
    *out += bytes;
    result.units = text.size();
    return result;
  }
  // Character by character: a character the code page lacks becomes '?'.
  const bool singleByte = MaxBytes(codePage) == 1;
  size_t appended = 0;
  for (size_t i = 0; i < text.size();) {
    const char16_t u = text[i];
    const bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    const size_t units = pair ? 2 : 1;
    if (!ExactLocal(codePage, &text[i], units, &bytes)) {
      // A C1 control goes to the byte of the same value when the code page
      // leaves that byte undefined, as the way in does.
      if (singleByte && IsC1(u) && UndefinedByte(codePage, static_cast<unsigned char>(u))) {
        bytes.assign(1, static_cast<char>(u));
      } else {
        bytes.assign(1, '?');
        result.exact = false;
      }
    }
    if (appended + bytes.size() > limit) {
      result.complete = false;
      break;
    }
    *out += bytes;
    appended += bytes.size();
    i += units;
    result.units = i;
  }
  return result;
}

void Utf8ToUtf16(std::string_view utf8, std::u16string* out) { LocalToUtf16(kUtf8CodePage, utf8, out); }

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  LocalToUtf16(kUtf8CodePage, utf8, &out);
  return out;
}

size_t Utf8Length(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  if (AllAscii(utf16.data(), utf16.size())) {
    out.resize(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) out[i] = static_cast<char>(utf16[i]);
    return out;
  }
  if (SystemFromUtf16(kUtf8CodePage, utf16.data(), utf16.size(), &out)) return out;
  // A lone surrogate has no UTF-8 form: U+FFFD for it, the rest as it is.
  out.clear();
  std::string piece;
  for (size_t i = 0; i < utf16.size();) {
    const char16_t u = utf16[i];
    const size_t units = (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
                          utf16[i + 1] <= 0xDFFF)
                             ? 2
                             : 1;
    out += SystemFromUtf16(kUtf8CodePage, &utf16[i], units, &piece) ? piece : std::string("\xEF\xBF\xBD");
    i += units;
  }
  return out;
}

std::string LocalToUtf8(unsigned codePage, std::string_view local) {
  if (AllAscii(local.data(), local.size())) return std::string(local);
  std::u16string wide;
  LocalToUtf16(codePage, local, &wide);
  return Utf16ToUtf8(wide);
}

bool Utf8ToLocal(unsigned codePage, std::string_view utf8, std::string* local) {
  local->clear();
  if (AllAscii(utf8.data(), utf8.size())) {
    local->assign(utf8);
    return true;
  }
  const std::u16string wide = Utf8ToUtf16(utf8);
  return Utf16ToLocal(codePage, wide, std::string::npos, local).exact;
}

}  // namespace text
