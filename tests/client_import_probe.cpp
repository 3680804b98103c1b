// A program that does what no program may: it calls one of the emulator's
// test controls (emulator/kvemu.h) through the client library. The import
// check must refuse it; see tests/CMakeLists.txt.

#include <cstdio>

#include "emulator/kvemu.h"
#include "printsvc/kvclient.h"

int main() {
  const KVUnicode text[] = {'a', 0};
  std::printf("%u %u\n", static_cast<unsigned>(KVUnicodeLength(text)),
              static_cast<unsigned>(KvEmuLiveHandleCount()));
  return 0;
}
