// The plan file: a plan read back agent by agent, each agent found again at
// its place in the file.

#include "ctl/plan/plan_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// Each test gets a fresh temporary directory, removed afterwards, where Read writes the plan it is
// given.
class PlanFileReadTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("plan_file_test"); }
  void TearDown() override { RemoveTree(dir_); }

  // Reads `bytes` as a plan file; the agents and the problem ("" for none).
  std::string Read(const std::string& bytes, std::vector<PlanAgent>* agents, PlanHeader* header) {
    // The bytes go through a real file opened in binary mode, as ReadPlanFile requires.
    const std::string path = JoinPath(dir_, "plan.json");
    WriteFileBytes(path, bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(nullptr, file);
    std::vector<PlanSlice> slices;
    // The sink keeps copies, since the reading holds nothing of an agent after the call.
    const std::string problem = ReadPlanFile(file, header, [&](const PlanAgent& agent, PlanSlice slice) {
      agents->push_back(agent);
      slices.push_back(slice);
    });
    // Each agent is found again, alone, where the reading saw it: as the
    // same agent, and as a JSON object whose members say the same.
    for (size_t i = 0; problem.empty() && i < slices.size(); ++i) {
      PlanAgent again;
      // The same handle is reused after the whole reading reached its end, because ReadPlanAgent
      // seeks to the slice's offset itself.
      EXPECT_TRUE(ReadPlanAgent(file, slices[i], &again));
      EXPECT_TRUE((*agents)[i] == again);
      Json object;
      EXPECT_TRUE(ReadPlanAgent(file, slices[i], &object));
      EXPECT_EQ(object["id"], (*agents)[i].id);
      EXPECT_EQ(object["action"], (*agents)[i].action);
    }
    // Closed only after the rereads above, which need the handle.
    std::fclose(file);
    return problem;
  }


  std::string dir_;
};

// kAgent1's before state gives ph as null and leaves snapin out, so they read as no value and
// absent, while its after state has an empty ph.
const char kAgent1[] =
    R"({"id": 7, "name": "PA-1", "before": {"loadString": "ZEBGATE ADDR=1.2.3.4 Par1", "ph": null},)"
    R"( "action": "convert", "after": {"loadString": "QORAGW", "ph": ""}})";
// kAgent2 names no agent (null) and both its states are empty, so they compare equal.
const char kAgent2[] = R"({"id": 9, "name": null, "before": {}, "action": "no-gateway", "after": {}})";

// The header members are set after the agents and the summary, and the dump is indented, so the
// reader must keep header members wherever they stand and accept whitespace between tokens.
TEST_F(PlanFileReadTest, ReadsAPlanRewrittenWithItsHeaderLastAndIndented) {
  const Json agents = Json::array({Json::parse(kAgent1), Json::parse(kAgent2)});
  Json plan = Json::object();
  plan["agents"] = agents;
  plan["summary"] = {{"convert", 1}, {"no-gateway", 1}};
  plan["format"] = "regate-plan";
  plan["version"] = 1;
  plan["manager"] = ".QORAM1.Print.Acme";
  plan["tree"] = "KVTree";
  std::vector<PlanAgent> read;
  PlanHeader header;
  // The summary counts one agent per action, as Finish checks against the agents read.
  EXPECT_EQ("", Read(plan.dump(2), &read, &header));
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ(7u, read[0].id);
  EXPECT_TRUE(read[0].named);
  EXPECT_EQ("PA-1", read[0].name);
  EXPECT_EQ("convert", read[0].action);
  EXPECT_EQ("ZEBGATE ADDR=1.2.3.4 Par1", StateCell(read[0].before.values[kStateLoadString]));
  // A null in the file is no value; a key left out is absent, as the next line shows.
  EXPECT_EQ("(no value)", StateCell(read[0].before.values[kStatePh]));
  EXPECT_EQ("(absent)", StateCell(read[0].before.values[kStateSnapin]));
  EXPECT_EQ("QORAGW", StateCell(read[0].after.values[kStateLoadString]));
  EXPECT_EQ("", StateCell(read[0].after.values[kStatePh]));
  // The loadString and ph differ between the two states, so they are unequal.
  EXPECT_FALSE(read[0].before == read[0].after);
  EXPECT_EQ(9u, read[1].id);
  EXPECT_FALSE(read[1].named);
  EXPECT_EQ("no-gateway", read[1].action);
  EXPECT_TRUE(read[1].before == read[1].after);
  EXPECT_EQ(".QORAM1.Print.Acme", header.manager);
  EXPECT_EQ("KVTree", header.tree);
}

// The reading keeps only what the tools take, but takes it as a reader of
// the whole object would: a member given twice counts with its last value,
// the order of members does not matter, and nothing of one agent is carried
// into the next.
TEST_F(PlanFileReadTest, TakesEachAgentAsTheWholeObjectSaysIt) {
  // head leaves the agents array open for the two agents below.
  const std::string head = R"({"format": "regate-plan", "version": 1, "manager": "M", "tree": "T", "agents": [)";
  // In the first agent, id 3 then 4 and name 5 then "B" leave the last of each, ph 1 then null
  // leaves no value, and the id 99 nested inside "extra" stands deeper than the agent's own
  // members, so it does not replace id 4.
  const std::string bytes =
      head +
      R"({"after": {"snapin": "s", "ph": null}, "id": 3, "id": 4, "name": 5, "name": "B",)"
      R"( "action": "not-convertible", "before": {"ph": 1, "ph": null}, "outcome": -5,)"
      R"( "consoleBuffers": 2, "extra": {"nested": [1, {"id": 99}]}},)"
      R"({"id": 5, "name": "C", "action": "no-gateway", "before": {}, "after": {}}],)"
      R"( "summary": {"not-convertible": 1, "no-gateway": 1}})";
  std::vector<PlanAgent> read;
  PlanHeader header;
  ASSERT_EQ("", Read(bytes, &read, &header));
  // The size is asserted because the checks below index both agents.
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ(4u, read[0].id);
  EXPECT_EQ("B", read[0].name);
  EXPECT_EQ("(no value)", StateCell(read[0].before.values[kStatePh]));
  EXPECT_EQ("s", StateCell(read[0].after.values[kStateSnapin]));
  EXPECT_TRUE(read[0].hasOutcome);
  EXPECT_EQ(-5, read[0].outcome);
  EXPECT_TRUE(read[0].hasConsoleBuffers);
  EXPECT_EQ(2u, read[0].consoleBuffers);
  // The second agent gives no outcome or consoleBuffers, so the first agent's -5 and 2 must not
  // carry over.
  EXPECT_EQ(5u, read[1].id);
  EXPECT_FALSE(read[1].hasOutcome);
  EXPECT_FALSE(read[1].hasConsoleBuffers);
  // The second agent's before state has no ph at all, unlike the first agent's null.
  EXPECT_EQ("(absent)", StateCell(read[1].before.values[kStatePh]));
}

// Positions in the messages are one past the byte the parser acts on, because the iterator has
// already fetched the next byte: in {"format":1e400 the comma at byte 15 ends the number and 16 is
// reported; with 400 nines the closing brace is at head.size()+427 and 428 is reported; the sixth
// "[" would open a ninth level at head.size()+31, and 32 is reported. The 1 MiB case reports the
// mark, head.size()+11, where the agent's "{" stands.
TEST_F(PlanFileReadTest, NamesWhatIsWrong) {
  const std::string head = R"({"format": "regate-plan", "version": 1, "manager": "M", "tree": "T", )";
  const struct {
    std::string bytes;
    std::string says;
  } cases[] = {
      {"", "the plan file is empty"},
      {"\"regate-plan\"", "not a regate plan (not a JSON object)"},
      {head + R"("agents": [3], "summary": {}})", "agent 1 of the plan is not an object"},
      {head + R"("agents": [)" + kAgent2 + R"(, [], [1]], "summary": {"no-gateway": 1}})",
       "agent 2 of the plan is not an object"},
      {head + R"("agents": [{"id": -1}], "summary": {}})", "agent 1 of the plan has no id"},
      {head + R"("agents": [{"id": 1, "id": "1"}], "summary": {}})", "agent 1 of the plan has no id"},
      {head + R"("agents": [{"id": 4294967296, "name": "A", "action": "convert", "before": {}, "after": {}}],)"
              R"( "summary": {"convert": 1}})",
       "agent 1 of the plan has an id too large for an agent"},
      {head + R"("agents": [{"id": 1, "name": ["A"], "action": "convert", "before": {}, "after": {}}]})",
       "agent 1 of the plan has no name"},
      {head + R"("agents": [{"id": 1, "name": "A", "action": "convert", "action": null, "before": {}}]})",
       "agent 1 of the plan has no action"},
      {head + R"("agents": [{"id": 1, "name": "A", "action": "Convert", "before": {}, "after": {}}],)"
              R"( "summary": {"Convert": 1}})",
       "agent 1 of the plan has an action no plan has"},
      {head + R"("agents": [{"id": 1, "name": "A", "action": "convert", "before": {"PH": "x"}, "after": {}}]})",
       "agent 1 of the plan has no valid \"before\" state"},
      {head + R"("agents": [{"id": 1, "name": "A", "action": "convert", "before": {}, "after": {"ph": ["x"]}}]})",
       "agent 1 of the plan has no valid \"after\" state"},
      {head + R"("agents": [{"id": 1, "name": "A", "action": "convert", "before": {}, "after": {"ph": 2, "ph": "x"}}],)"
              R"( "summary": {"convert": 1}})",
       ""},
      {head + R"("agents": [{"id": 1, "name": "A", "action": "convert", "before": {}, "after": {},)"
              R"( "before": []}]})",
       "agent 1 of the plan has no valid \"before\" state"},
      {R"({"format": "regate-plan", "version": 1, "manager": "M", "tree": ["T"], "agents": [], "summary": {}})",
       "the plan names no tree"},
      {head + R"("agents": [], "summary": {"convert": 0, "no-gateway": "0"}})",
       "the plan's summary is not a table of counts"},
      {head + R"("agents": [)" + kAgent2 + R"(], "summary": {"no-gateway": 0, "no-gateway": 1}})", ""},
      {head + R"("agents": [)" + kAgent2 + R"(], "summary": {"no-gateway": 1}, "summary": [1]})", ""},
      {head + R"("summary": {}})", "the plan has no \"agents\""},
      {head + R"("agents": [)" + kAgent2 + "]}", "the plan has no summary (cut short?)"},
      {head + R"("agents": [)" + kAgent2 + R"(], "summary": {"no-gateway": 2}})",
       "the plan's summary does not match its agents (\"no-gateway\")"},
      {head + R"("agents": [)" + kAgent2 + R"(], "summary": {"no-gateway": 1}})", ""},
      {R"({"format": "regate-plan", "version": 3, "agents": []})",
       "plan version 3 is not supported; this regatectl reads version 1"},
      {head + R"("agents": [)" + std::string(kAgent1).substr(0, 40), "the plan file ends too early (cut short?)"},
      // Found by fuzzing: a number no double holds ended the program.
      // (The byte is where the reading stopped: just past the number.)
      {R"({"format":1e400, "agents": []})", "the plan file holds a number too large to read (at byte 16)"},
      {head + R"("agents": [{"id": 1, "x": -)" + std::string(400, '9') + "}]}",
       "the plan file holds a number too large to read (at byte " + std::to_string(head.size() + 428) + ")"},
      // Nesting and sizes no plan has: refused before they are held.
      {head + R"("agents": [{"id": 1, "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}]}",
       "the plan file nests its values more than 8 deep (at byte " + std::to_string(head.size() + 32) +
           "): not a plan that regatectl wrote"},
      {head + R"("agents": [{"id": 1, "name": ")" + std::string(2 << 20, 'n') + R"("}]})",
       "the plan file holds an agent or a member larger than 1 MiB (at byte " + std::to_string(head.size() + 11) +
           "): not a plan that regatectl wrote"},
  };
  // Each case goes through Read, so a case without a problem also has every agent found again at
  // its slice; SCOPED_TRACE names the bytes of a failing case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<PlanAgent> agents;
    PlanHeader header;
    EXPECT_EQ(c.says, Read(c.bytes, &agents, &header));
  }
}

// Found by reading: a family given as a number ended the program.
TEST_F(PlanFileReadTest, AHeaderTextOfAnotherTypeReadsAsNone) {
  // A header text member that is not a string, such as family 5 or created null, reads as empty
  // instead of failing, while manager and tree must still be strings, as HeaderProblem checks.
  std::vector<PlanAgent> agents;
  PlanHeader header;
  EXPECT_EQ("", Read(R"({"format": "regate-plan", "version": 1, "manager": "M", "tree": "T", "family": 5,)"
                     R"( "created": null, "agents": [], "summary": {}})",
                     &agents, &header));
  EXPECT_EQ("", header.family);
  EXPECT_EQ("", header.created);
  EXPECT_EQ("M", header.manager);
}

}  // namespace
