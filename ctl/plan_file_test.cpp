// The plan file: states written the way the fixtures write them, and a plan
// read back agent by agent, each agent found again at its place in the file.

#include "ctl/plan_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// Each fact is written with PutAttribute and checked twice: as the exact JSON the state dumps, and
// as the cell StateCell shows for it. Absent leaves the key out entirely, while NoValue keeps it
// with null, so the two stay apart both in the file and in a table.
TEST(PlanFileTest, StatesKeepAbsentNullAndText) {
  // Zero-terminated UTF-16 for "Café": U+00E9 comes out as the two UTF-8 bytes C3 A9 in both the
  // JSON and the cell.
  const KVUnicode cafe[] = {'C', 'a', 'f', 0xE9, 0};
  const struct {
    AttributeFact fact;
    const char* json;
    const char* cell;
  } cases[] = {
      {{AttributeState::Absent, nullptr}, "{}", "(absent)"},
      {{AttributeState::NoValue, nullptr}, R"({"ph":null})", "(no value)"},
      {{AttributeState::Text, cafe}, "{\"ph\":\"Caf\xC3\xA9\"}", "Caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Json state = Json::object();
    PutAttribute(state, "ph", c.fact);
    EXPECT_EQ(c.json, state.dump());
    EXPECT_EQ(c.cell, StateCell(state, "ph"));
  }
}

// Each test writes its plan into a temporary directory of its own, made in SetUp and removed in
// TearDown, so cases never see each other's files.
class PlanFileReadTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("plan_file_test"); }
  void TearDown() override { RemoveTree(dir_); }

  // Reads `bytes` as a plan file; the agents and the problem ("" for none).
  std::string Read(const std::string& bytes, std::vector<Json>* agents, PlanHeader* header) {
    const std::string path = JoinPath(dir_, "plan.json");
    WriteFileBytes(path, bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(nullptr, file);
    std::vector<PlanSlice> slices;
    // The callback records each agent with its slice, in the order the reading hands them over.
    const std::string problem = ReadPlanFile(file, header, [&](const Json& agent, PlanSlice slice) {
      agents->push_back(agent);
      slices.push_back(slice);
    });
    // Each agent is found again, alone, where the reading saw it.
    for (size_t i = 0; problem.empty() && i < slices.size(); ++i) {
      Json again;
      EXPECT_TRUE(ReadPlanAgent(file, slices[i], &again));
      EXPECT_EQ((*agents)[i], again);
    }
    std::fclose(file);
    return problem;
  }

  std::string dir_;
};

const char kAgent1[] =
    R"({"id": 7, "name": "PA-1", "before": {"loadString": "ZEBGATE ADDR=1.2.3.4 Par1", "ph": null},)"
    R"( "action": "convert", "after": {"loadString": "QORAGW", "ph": ""}})";
const char kAgent2[] = R"({"id": 9, "name": null, "before": {}, "action": "no-gateway", "after": {}})";

// The header members go after the agents array and the dump is indented by two, so the reader must
// need neither the header first nor a compact layout.
TEST_F(PlanFileReadTest, ReadsAPlanRewrittenWithItsHeaderLastAndIndented) {
  const Json agents = Json::array({Json::parse(kAgent1), Json::parse(kAgent2)});
  Json plan = Json::object();
  plan["agents"] = agents;
  plan["summary"] = {{"convert", 1}, {"no-gateway", 1}};
  plan["format"] = "regate-plan";
  plan["version"] = 1;
  plan["manager"] = ".QORAM1.Print.Acme";
  plan["tree"] = "KVTree";
  std::vector<Json> read;
  PlanHeader header;
  // An empty string means the plan was read without a problem.
  EXPECT_EQ("", Read(plan.dump(2), &read, &header));
  ASSERT_EQ(2u, read.size());
  EXPECT_EQ(agents[0], read[0]);
  EXPECT_EQ(agents[1], read[1]);
  EXPECT_EQ(".QORAM1.Print.Acme", header.manager);
  EXPECT_EQ("KVTree", header.tree);
}

TEST_F(PlanFileReadTest, NamesWhatIsWrong) {
  const std::string head = R"({"format": "regate-plan", "version": 1, "manager": "M", "tree": "T", )";
  // Each case pairs bytes with the exact one-line problem. For the 400 nines, 27 bytes follow head
  // before them, so the number ends at head+427 and the reading stops just past it, at head+428.
  // For the brackets, the object, the agents array and the agent already hold three levels, so the
  // sixth bracket opens a ninth and the reading stops just past it, at head+32.
  const struct {
    std::string bytes;
    std::string says;
  } cases[] = {
      {"", "the plan file is empty"},
      {"\"regate-plan\"", "not a regate plan (not a JSON object)"},
      {head + R"("agents": [3], "summary": {}})", "agent 1 of the plan is not an object"},
      {head + R"("agents": [{"id": -1}], "summary": {}})", "agent 1 of the plan has no id"},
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<Json> agents;
    PlanHeader header;
    // Fresh vectors and header for each case; only the problem text is compared.
    EXPECT_EQ(c.says, Read(c.bytes, &agents, &header));
  }
}

}  // namespace
