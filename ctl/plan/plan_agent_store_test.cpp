// The store of chosen plan agents: agents come back as they went in, in any
// order and after more were added, and a record that is not one is refused.

#include "ctl/plan/plan_agent_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

PlanAgent Agent(uint32_t id, std::string name, std::string loadString) {
  PlanAgent agent;
  agent.id = id;
  agent.named = !name.empty();
  agent.name = std::move(name);
  agent.action = "convert";
  agent.before.values[kStateLoadString] = {StateValue::Kind::kText, std::move(loadString)};
  agent.before.values[kStatePh] = {StateValue::Kind::kNoValue, ""};
  agent.after.values[kStateSnapin] = {StateValue::Kind::kText, "ZebCtrl.pc2"};
  agent.hasOutcome = true;
  agent.outcome = -5;
  return agent;
}

TEST(PlanAgentStoreTest, GivesBackEachAgentByPlaceInAnyOrder) {
  std::vector<PlanAgent> agents = {
      Agent(1, "PA-1", "ZEBGATE ADDR=1.2.3.4 Par1"),
      Agent(4294967295u, "", ""),
      Agent(3, std::string(39, 'n'), std::string(255, 'L')),
      Agent(7, "Caf\xC3\xA9", "TOLGATE ADDR=h"),
  };
  agents[1].hasOutcome = false;
  agents[1].outcome = 0;
  agents[1].hasConsoleBuffers = true;
  agents[1].consoleBuffers = UINT64_MAX;
  PlanAgentStore store;
  ASSERT_TRUE(store.Open());
  std::vector<uint64_t> places(agents.size());
  for (size_t i = 0; i < 2; ++i) ASSERT_TRUE(store.Add(agents[i], &places[i]));
  PlanAgent back;
  ASSERT_TRUE(store.Get(places[1], &back));
  EXPECT_TRUE(agents[1] == back);
  // Added after a read, then read in the other direction and read twice.
  for (size_t i = 2; i < agents.size(); ++i) ASSERT_TRUE(store.Add(agents[i], &places[i]));
  for (const size_t i : {3, 2, 0, 1, 2, 3, 3}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(store.Get(places[i], &back));
    EXPECT_TRUE(agents[i] == back);
  }
  // A place where no agent was added.
  EXPECT_FALSE(store.Get(places[3] + 1000, &back));
  EXPECT_FALSE(store.Get(places[0] + 1, &back));
  ASSERT_TRUE(store.Get(places[2], &back));
  EXPECT_TRUE(agents[2] == back);
}

TEST(PlanAgentStoreTest, ARecordCutOrLengthenedIsRefused) {
  std::string record;
  EncodePlanAgent(Agent(1, "PA-1", "ZEBGATE ADDR=1.2.3.4 Par1"), &record);
  PlanAgent agent;
  ASSERT_TRUE(DecodePlanAgent(record.data(), record.size(), &agent));
  for (size_t size = 0; size < record.size(); ++size) {
    EXPECT_FALSE(DecodePlanAgent(record.data(), size, &agent)) << size;
  }
  const std::string longer = record + "x";
  EXPECT_FALSE(DecodePlanAgent(longer.data(), longer.size(), &agent));
  // A text length past the record's end.
  std::string lying = record;
  lying[4 + 1 + 8 + 8] = '\xff';
  EXPECT_FALSE(DecodePlanAgent(lying.data(), lying.size(), &agent));
}

}  // namespace
