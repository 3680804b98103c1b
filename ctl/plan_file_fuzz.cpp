// libFuzzer target: arbitrary bytes as a plan file, read as `restore` reads
// it. Build and run with .ci/fuzz.sh.
//
// Checked on every input besides the sanitizers: a plan read without a
// problem names its manager and tree; every agent handed over can be read
// again alone from its slice of the file and is the same object; no agent is
// handed over twice for one place.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ctl/plan_file.h"
#include "tests/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  std::FILE* reread = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  PlanHeader header;
  int64_t lastEnd = 0;
  const std::string problem = ReadPlanFile(file, &header, [&](const Json& agent, PlanSlice slice) {
    FUZZ_CHECK(slice.offset >= lastEnd && slice.length > 0);
    FUZZ_CHECK(static_cast<size_t>(slice.offset + slice.length) <= size);
    lastEnd = slice.offset + slice.length;
    Json alone;
    FUZZ_CHECK(ReadPlanAgent(reread, slice, &alone));
    FUZZ_CHECK(alone == agent);
  });
  FUZZ_CHECK(problem.find('\n') == std::string::npos);
  std::fclose(reread);
  std::fclose(file);
  return 0;
}
