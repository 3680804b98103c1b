// The system's converter on POSIX: iconv (part of the C library on glibc).
// Code page N is iconv's "CP<N>"; 65001 is "UTF-8". The UTF-16 side is in
// the machine's byte order.

#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "text/system_converter.h"

namespace text {
namespace {

const char* Utf16Name() {
  const uint16_t probe = 1;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 1 ? "UTF-16LE" : "UTF-16BE";
}

std::string IconvName(unsigned codePage) {
  return codePage == 65001 ? std::string("UTF-8") : "CP" + std::to_string(codePage);
}

// Descriptors are opened once per code page and direction and kept for the
// life of the process (opening one loads a module). One converter is used
// at a time: the lock covers the conversion too.
struct Descriptors {
  std::mutex lock;
  std::map<std::pair<unsigned, bool>, iconv_t> open;  // (code page, to UTF-16)
  ~Descriptors() {
    for (auto& entry : open) {
      if (entry.second != reinterpret_cast<iconv_t>(-1)) iconv_close(entry.second);
    }
  }
};

Descriptors& AllDescriptors() {
  static Descriptors descriptors;
  return descriptors;
}

// The descriptor for one direction; (iconv_t)-1 when iconv has none.
iconv_t Descriptor(unsigned codePage, bool toUtf16) {
  Descriptors& all = AllDescriptors();
  const auto key = std::make_pair(codePage, toUtf16);
  auto it = all.open.find(key);
  if (it == all.open.end()) {
    const std::string name = IconvName(codePage);
    const iconv_t cd = toUtf16 ? iconv_open(Utf16Name(), name.c_str()) : iconv_open(name.c_str(), Utf16Name());
    it = all.open.emplace(key, cd).first;
  }
  return it->second;
}

// Runs `cd` over the whole input, growing `out` as needed; false at the
// first sequence iconv refuses or cannot finish.
bool Convert(iconv_t cd, const char* in, size_t inSize, std::string* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  out->assign(inSize * 2 + 8, '\0');
  char* from = const_cast<char*>(in);  // iconv's signature; it only reads
  size_t fromLeft = inSize;
  size_t used = 0;
  for (;;) {
    char* to = &(*out)[used];
    size_t toLeft = out->size() - used;
    // With the input gone, one more call writes what a stateful converter
    // still holds (Vietnamese's base letter waiting for its accent).
    const bool flushing = fromLeft == 0;
    const size_t result = flushing ? iconv(cd, nullptr, nullptr, &to, &toLeft)
                                   : iconv(cd, &from, &fromLeft, &to, &toLeft);
    used = out->size() - toLeft;
    if (result == static_cast<size_t>(-1)) {
      if (errno != E2BIG) return false;  // EILSEQ or EINVAL: not a whole character
      out->resize(out->size() * 2);
    } else if (flushing) {
      out->resize(used);
      return true;
    }
  }
}

}  // namespace

bool SystemKnowsCodePage(unsigned codePage) {
  std::lock_guard<std::mutex> hold(AllDescriptors().lock);
  return Descriptor(codePage, true) != reinterpret_cast<iconv_t>(-1) &&
         Descriptor(codePage, false) != reinterpret_cast<iconv_t>(-1);
}

bool SystemToUtf16(unsigned codePage, const char* bytes, size_t size, std::u16string* out) {
  std::string raw;
  {
    std::lock_guard<std::mutex> hold(AllDescriptors().lock);
    const iconv_t cd = Descriptor(codePage, true);
    if (cd == reinterpret_cast<iconv_t>(-1) || !Convert(cd, bytes, size, &raw)) return false;
  }
  out->resize(raw.size() / 2);
  if (!raw.empty()) std::memcpy(&(*out)[0], raw.data(), raw.size() & ~size_t{1});
  return true;
}

bool SystemFromUtf16(unsigned codePage, const char16_t* units, size_t size, std::string* out) {
  std::lock_guard<std::mutex> hold(AllDescriptors().lock);
  const iconv_t cd = Descriptor(codePage, false);
  return cd != reinterpret_cast<iconv_t>(-1) &&
         Convert(cd, reinterpret_cast<const char*>(units), size * sizeof(char16_t), out);
}

}  // namespace text
