// libFuzzer target: arbitrary bytes as a fixture (kvtree create, the tests'
// trees) and as a fault file (KVEMU_FAULTS), read as the emulator reads
// them. Build and run with .ci/fuzz.sh.
//
// Checked on every input besides the sanitizers: the problem is one line;
// a fixture that is taken is written back as JSON that reads as the same
// fixture (its agents numbered, so a second round changes nothing); every
// fault directive taken names an operation and a non-zero status, and the
// directives already held are kept as they were.

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/kvemu_fixture.h"
#include "tests/fuzz_check.h"

namespace {

void CheckProblem(const std::string& problem) {
  FUZZ_CHECK(problem.find('\n') == std::string::npos);
  FUZZ_CHECK(problem.find('\r') == std::string::npos);
}

void CheckFixture(const std::string& text) {
  Fixture fixture;
  const std::string problem = ParseFixture(text, &fixture);
  CheckProblem(problem);
  if (!problem.empty()) return;
  FUZZ_CHECK(PlainTreeName(fixture.tree));
  for (const FixtureManager& manager : fixture.managers) {
    FUZZ_CHECK(!manager.name.empty());
    for (const FixtureAgent& agent : manager.agents) FUZZ_CHECK(agent.id != 0);
  }
  for (const Fault& fault : fixture.faults) {
    FUZZ_CHECK(KnownOperation(fault.op));
    FUZZ_CHECK(fault.status != 0);
  }
  const std::string written = FixtureToJson(fixture);
  Fixture again;
  FUZZ_CHECK(ParseFixture(written, &again).empty());
  FUZZ_CHECK(FixtureToJson(again) == written);
}

void CheckFaultDocument(const std::string& text) {
  std::vector<Fault> faults(1);
  faults[0].op = "held";
  faults[0].status = 7;
  const std::string problem = ParseFaultDocument(text, &faults);
  CheckProblem(problem);
  FUZZ_CHECK(!faults.empty() && faults[0].op == "held" && faults[0].status == 7);
  if (!problem.empty()) return;
  for (size_t i = 1; i < faults.size(); ++i) {
    FUZZ_CHECK(KnownOperation(faults[i].op));
    FUZZ_CHECK(faults[i].status != 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckFixture(text);
  CheckFaultDocument(text);
  return 0;
}
