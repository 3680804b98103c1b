// libFuzzer target: arbitrary bytes as a load string, through the whole
// load-string path for both families and both QTe indications. Build and run
// with .ci/fuzz.sh (clang, -fsanitize=fuzzer,address,undefined).
//
// Checked on every input: no access outside the buffers (the sanitizers),
// every token lies inside the working copy, and the result is either no load
// string or exactly the expected IP-gateway load string of at most 127
// characters, which is recognised as already converted when read back.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "migration/load_string.h"
#include "log/migration_log.h"
#include "tests/fuzz_check.h"

namespace {

const char* const kQueueNames[] = {"Zeb0",    "Zeb1",    "Zeb2",    "Tolvex0",
                                   "Tolvex1", "Tolvex2", "Tolvex9", "PASSTHROUGH"};

bool IsKnownQueue(const char* queue) {
  for (const char* name : kQueueNames) {
    if (std::strcmp(name, queue) == 0) return true;
  }
  return false;
}

// A token must start inside the working copy and end at a NUL inside it.
void CheckToken(const char* token, const char* work) {
  if (token == nullptr) return;
  FUZZ_CHECK(token >= work && token < work + kLoadStringCapacity);
  const void* end = std::memchr(token, '\0', work + kLoadStringCapacity - token);
  FUZZ_CHECK(end != nullptr);
  FUZZ_CHECK(*token != '\0');
}

void RunOne(const char* input, const char* family, int qte) {
  char work[kLoadStringCapacity] = {};
  std::memcpy(work, input, std::strlen(input));
  LoadStringTokenizer tokenizer(work);
  const char* module = tokenizer.Next(" ");
  CheckToken(module, work);
  if (module == nullptr) return;
  FUZZ_CHECK(std::strchr(module, ' ') == nullptr);
  const GatewayModuleKind kind = ClassifyGatewayModule(module, family);
  FUZZ_CHECK((kind == GatewayModuleKind::AlreadyConverted) ==
             EqualsIgnoreAsciiCase(module, "QORAGW"));
  if (kind != GatewayModuleKind::FamilyGateway) return;
  FUZZ_CHECK(EqualsIgnoreAsciiCase(module, family));

  const GatewayOptions options = ReadGatewayOptions(tokenizer);
  CheckToken(options.hostValue, work);
  CheckToken(options.portToken, work);
  if (options.hostValue == nullptr) return;
  FUZZ_CHECK(std::strchr(options.hostValue, ' ') == nullptr);
  if (options.portToken != nullptr) FUZZ_CHECK(std::strchr(options.portToken, ' ') == nullptr);

  const char* queue = ChooseQueueName(family, qte, options.portToken);
  FUZZ_CHECK(queue != nullptr && IsKnownQueue(queue));

  char out[kNewLoadStringCapacity];
  std::memset(out, 'X', sizeof out);
  const bool ok = FormatGatewayLoadString(options.hostValue, queue, out);
  const int answer = ClassifyHostValue(options.hostValue);
  if (!ok) {
    FUZZ_CHECK(out[0] == '\0');
    if (answer != -1) {
      // Refused only for length: the expected result must really not fit.
      const size_t fixed = answer == 1 ? 76 : 73;
      FUZZ_CHECK(fixed + std::strlen(options.hostValue) + std::strlen(queue) >
                 kNewLoadStringCapacity - 1);
    }
    return;
  }
  FUZZ_CHECK(answer != -1);
  const std::string expected =
      std::string(answer == 1 ? "QORAGW PORT=LPR HOSTADDRESS=" : "QORAGW PORT=LPR HOSTNAME=") +
      options.hostValue + " SPOLL=60 GETCOMMUNITYSTRING=tessel PRINTERNAME=" + queue;
  FUZZ_CHECK(expected.size() <= kNewLoadStringCapacity - 1);
  FUZZ_CHECK(std::strlen(out) == expected.size());
  FUZZ_CHECK(expected == out);
  FUZZ_CHECK(std::strncmp(out, "QORAGW ", 7) == 0);

  // Read back, the new load string is recognised as already converted.
  char again[kLoadStringCapacity] = {};
  std::memcpy(again, out, std::strlen(out));
  LoadStringTokenizer readBack(again);
  const char* newModule = readBack.Next(" ");
  FUZZ_CHECK(newModule != nullptr);
  FUZZ_CHECK(ClassifyGatewayModule(newModule, family) == GatewayModuleKind::AlreadyConverted);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The console lines are not wanted between libFuzzer's reports, and the
  // log is exercised with every debug line on but kept off the disk.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  std::snprintf(logFileGbl, kLogPathCapacity, "%s", "/dev/null");
  debugGbl = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A load string holds at most 255 characters and ends at its first NUL.
  char input[kLoadStringCapacity] = {};
  std::memcpy(input, data, size < kLoadStringCapacity - 1 ? size : kLoadStringCapacity - 1);
  for (const char* family : {"zebgate", "tolgate"}) {
    for (int qte = 0; qte <= 1; ++qte) RunOne(input, family, qte);
  }
  return 0;
}
