// libFuzzer target: arbitrary bytes as a plan file, read as `restore` and
// `apply` read it. Build and run with .ci/fuzz.sh.
//
// Checked on every input besides the sanitizers: the problem is one line;
// every agent handed over can be read
// again alone from its slice of the file, as the same agent, and as a JSON
// object (read whole by the JSON library) whose members say what the event
// reading took; no agent is handed over twice for one place.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ctl/plan/plan_file.h"
#include "tests/fuzz_check.h"

namespace {

// A state of an object read whole, as the tools compare states.
bool StateFromObject(const Json& object, PlanState* state) {
  if (!object.is_object()) return false;
  *state = PlanState{};
  for (const auto& [key, value] : object.items()) {
    int at = -1;
    for (int a = 0; a < kStateAttributeCount; ++a) {
      if (key == kStateAttributes[a].key) at = a;
    }
    if (at < 0 || !(value.is_string() || value.is_null())) return false;
    state->values[at].kind = value.is_string() ? StateValue::Kind::kText : StateValue::Kind::kNoValue;
    if (value.is_string()) state->values[at].text = value.get<std::string>();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  std::FILE* reread = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  PlanHeader header;
  int64_t lastEnd = 0;
  const std::string problem = ReadPlanFile(file, &header, [&](const PlanAgent& agent, PlanSlice slice) {
    FUZZ_CHECK(slice.offset >= lastEnd && slice.length > 0);
    FUZZ_CHECK(static_cast<size_t>(slice.offset + slice.length) <= size);
    lastEnd = slice.offset + slice.length;
    PlanAgent again;
    FUZZ_CHECK(ReadPlanAgent(reread, slice, &again));
    FUZZ_CHECK(agent == again);
    Json object;
    FUZZ_CHECK(ReadPlanAgent(reread, slice, &object));
    FUZZ_CHECK(object["id"].is_number_unsigned() && object["id"] == agent.id);
    FUZZ_CHECK(agent.named ? object["name"] == agent.name : object["name"].is_null());
    FUZZ_CHECK(object["action"] == agent.action);
    PlanState before, after;
    FUZZ_CHECK(StateFromObject(object["before"], &before) && before == agent.before);
    FUZZ_CHECK(StateFromObject(object["after"], &after) && after == agent.after);
    const Json& outcome = object.contains("outcome") ? object["outcome"] : Json();
    FUZZ_CHECK(agent.hasOutcome == (outcome.is_number_integer() &&
                                    (!outcome.is_number_unsigned() || outcome.get<uint64_t>() <= INT64_MAX)));
    FUZZ_CHECK(!agent.hasOutcome || outcome.get<int64_t>() == agent.outcome);
    const Json& buffers = object.contains("consoleBuffers") ? object["consoleBuffers"] : Json();
    FUZZ_CHECK(agent.hasConsoleBuffers == buffers.is_number_unsigned());
    FUZZ_CHECK(!agent.hasConsoleBuffers || buffers.get<uint64_t>() == agent.consoleBuffers);
  });
  FUZZ_CHECK(problem.find('\n') == std::string::npos);
  std::fclose(reread);
  std::fclose(file);
  return 0;
}
