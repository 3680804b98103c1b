// regatectl restore as a process: plan, migrate with regate, restore, and
// compare the tree's export; agents changed by hand, chosen agents, dry
// runs, missing agents and plan files that are not what they should be.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/regatectl_test_util.h"

namespace {

using nlohmann::json;

// Each test starts from the demo fixture stored as KVTree with its journal on. The test keeps that
// unmigrated export in original_ and has plan.json written before any migration, so restore's
// target is always the state before regate ran.
class RestoreTest : public RegatectlTest {
 protected:
  void SetUp() override {
    RegatectlTest::SetUp();
    json fixture = json::parse(ReadFileBytes(REGATE_DEMO_FIXTURE));
    // The tree name must be KVTree to match TreeFile and the --tree given to plan and regate; the
    // journal lets JournalCount see every write.
    fixture["tree"] = "KVTree";
    fixture["journal"] = true;
    ASSERT_EQ("", KvEmuCreateTree(TreeFile(), fixture.dump()));
    original_ = Export();
    // Ctl runs in the test directory, so the relative plan.json lands there and Restore later
    // reads the same file.
    const RunResult plan = Ctl({"plan", "--manager", kCtlManager, "--tree", "KVTree", "--family",
                                "zebgate", "--format", "json", "--output", "plan.json"});
    ASSERT_EQ(0, plan.status) << plan.err;
  }

  // Every run overwrites restore.json, so RestoreRows only ever sees the latest run's rows; the
  // `extra` options follow the fixed ones.
  RunResult Restore(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"restore", "plan.json", "--format", "json", "--output",
                                     "restore.json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Ctl(args);
  }
  json RestoreRows() const { return json::parse(ReadFileBytes(Path("restore.json")))["agents"]; }

  // Searches only the first manager and returns a JSON null when no agent has the name, so
  // comparing a missing agent compares against null instead of throwing.
  json AgentOf(const json& tree, const std::string& name) const {
    for (const json& a : tree["managers"][0]["agents"]) {
      if (a["name"] == name) return a;
    }
    return nullptr;
  }

  // Rewrites the tree file from `tree` (an export), as if an administrator
  // had changed it by hand.
  void ReplaceTree(const json& tree) {
    // The tree file and its -wal and -shm side files are all removed, so KvEmuCreateTree finds
    // nothing of the old tree beside the new one.
    RemoveTree(TreeFile());
    for (const char* side : {"-wal", "-shm"}) RemoveTree(TreeFile() + side);
    ASSERT_EQ("", KvEmuCreateTree(TreeFile(), tree.dump()));
  }

  size_t JournalCount(const std::string& op) const {
    std::string error;
    size_t n = 0;
    // rfind(x, 0) == 0 is a prefix test. The trailing space keeps the operation name from also
    // matching a longer name that starts with it.
    for (const std::string& line : KvEmuJournal(TreeFile(), &error)) n += line.rfind(op + " ", 0) == 0;
    return n;
  }

  // `tree` with what restore cannot bring back taken from `restored`: a PH
  // that was absent or without a value, and the console buffers.
  static json WithUnrestorable(json tree, const json& restored) {
    // Agents are paired by index, so `tree` and `restored` must list the same agents in the same
    // order.
    json& agents = tree["managers"][0]["agents"];
    for (size_t i = 0; i < agents.size(); ++i) {
      const json& r = restored["managers"][0]["agents"][i];
      // A ph is copied from `restored` only when the original had none or had null; a ph that had
      // a value stays, so the comparison still proves it came back.
      if (!agents[i].contains("ph") || agents[i]["ph"].is_null()) {
        if (r.contains("ph")) agents[i]["ph"] = r["ph"];
      }
      // The console buffers are always taken from `restored`, because the migration deleted them
      // and restore cannot recreate them.
      agents[i]["consoleBuffers"] = r["consoleBuffers"];
    }
    return tree;
  }

  json original_;
};

TEST_F(RestoreTest, GivesBackEveryChangedAgentThenFindsThemUnchanged) {
  ASSERT_EQ(0, Migrate("m.log").status);
  // Without this check, a migration that changed nothing would let the restore comparison pass
  // trivially.
  ASSERT_NE(original_, Export());
  const RunResult first = Restore();
  EXPECT_EQ(0, first.status) << first.err;
  // One line, once, for the console buffers (8 in the demo's converted agents
  // and 1 in its agent that keeps its load string).
  EXPECT_EQ(ConsoleText("regatectl: 9 console-buffer objects deleted by the migration cannot be "
                        "brought back\n"),
            first.err);
  const json rows = RestoreRows();
  ASSERT_EQ(9u, rows.size());  // 8 converted, 1 whose snap-in alone changed
  for (const json& row : rows) EXPECT_EQ("restored", row["status"]) << row.dump();
  const json restored = Export();
  // The rest of the comparison is exact: every load string and every ph that had a value must
  // equal the pre-migration export.
  EXPECT_EQ(WithUnrestorable(original_, restored), restored);
  // What could not be removed is said in the agent's row.
  const json ser = rows[3];
  ASSERT_EQ("PA-Zeb-Ser-QTe", ser["name"]);
  EXPECT_NE(std::string::npos, ser["note"].get<std::string>().find("ph had no value before"));

  // The same plan is run again: every agent already holds its before state, so each row is
  // unchanged and the tree is not touched.
  const RunResult second = Restore();
  EXPECT_EQ(0, second.status) << second.err;
  for (const json& row : RestoreRows()) EXPECT_EQ("unchanged", row["status"]) << row.dump();
  EXPECT_EQ(restored, Export());
}

TEST_F(RestoreTest, SkipsAnAgentChangedByHandUnlessForced) {
  ASSERT_EQ(0, Migrate("m.log").status);
  json tree = Export();
  for (json& a : tree["managers"][0]["agents"]) {
    // The hand edit gives the agent a load string that is neither the plan's before state nor what
    // the migration wrote.
    if (a["name"] == "PA-Zeb-Address-Par1") a["loadString"] = "QORAGW PORT=LPR HOSTADDRESS=10.7.7.7";
  }
  ReplaceTree(tree);
  // Status 1 still lets the other agents through, as rows[1] shows; the hand-made string is left
  // in place.
  EXPECT_EQ(1, Restore().status);
  json rows = RestoreRows();
  // rows[0] is PA-Zeb-Address-Par1, the first agent in the plan's order.
  EXPECT_EQ("changed-since-plan", rows[0]["status"]);
  EXPECT_EQ("QORAGW PORT=LPR HOSTADDRESS=10.7.7.7", AgentOf(Export(), "PA-Zeb-Address-Par1")["loadString"]);
  EXPECT_EQ("restored", rows[1]["status"]);

  // With --force the hand edit is overwritten by the plan's before load string.
  EXPECT_EQ(0, Restore({"--force"}).status);
  rows = RestoreRows();
  EXPECT_EQ("restored", rows[0]["status"]);
  EXPECT_EQ("ZEBGATE ADDR=10.1.2.3 Par1", AgentOf(Export(), "PA-Zeb-Address-Par1")["loadString"]);
}

TEST_F(RestoreTest, RestoresOnlyTheNamedAgents) {
  ASSERT_EQ(0, Migrate("m.log").status);
  const json migrated = Export();
  EXPECT_EQ(0, Restore({"--agent", "PA-Zeb-Ser-QTe", "--agent", "PA-Zeb-Int-Regular"}).status);
  const json rows = RestoreRows();
  ASSERT_EQ(2u, rows.size());
  const json now = Export();
  EXPECT_EQ("ZEBGATE ADDR=10.1.4.20 Ser", AgentOf(now, "PA-Zeb-Ser-QTe")["loadString"]);
  EXPECT_EQ("ZEBGATE ADDR=dock-prt7 int", AgentOf(now, "PA-Zeb-Int-Regular")["loadString"]);
  // An agent left out of the --agent list keeps exactly what the migration wrote.
  EXPECT_EQ(AgentOf(migrated, "PA-Zeb-Address-Par1"), AgentOf(now, "PA-Zeb-Address-Par1"));
  // An agent the plan does not know, or an output that cannot be made, is a
  // bad command line: nothing is written.
  const size_t modifications = JournalCount("KVDPPsmModifyMODObjectAttrs");
  EXPECT_EQ(2, Restore({"--agent", "PA-Nobody"}).status);
  // The directory does not exist under the test directory, so the output cannot be created and the
  // run must stop before any modification.
  EXPECT_EQ(2, Ctl({"restore", "plan.json", "--output", Path("no-such-dir/r.txt")}).status);
  EXPECT_EQ(modifications, JournalCount("KVDPPsmModifyMODObjectAttrs"));
  EXPECT_EQ(AgentOf(migrated, "PA-Zeb-Address-Par1"), AgentOf(Export(), "PA-Zeb-Address-Par1"));
}

TEST_F(RestoreTest, DryRunWritesNothing) {
  ASSERT_EQ(0, Migrate("m.log").status);
  const json migrated = Export();
  const size_t modifications = JournalCount("KVDPPsmModifyMODObjectAttrs");
  const size_t deletions = JournalCount("KVDPPsmDeleteMODObject");
  // A dry run still writes its report; only the tree is left alone, as the modification and
  // deletion counts and the export show.
  EXPECT_EQ(0, Restore({"--dry-run"}).status);
  const json rows = RestoreRows();
  ASSERT_EQ(9u, rows.size());
  for (const json& row : rows) EXPECT_EQ("would-restore", row["status"]) << row.dump();
  EXPECT_EQ(modifications, JournalCount("KVDPPsmModifyMODObjectAttrs"));
  EXPECT_EQ(deletions, JournalCount("KVDPPsmDeleteMODObject"));
  EXPECT_EQ(migrated, Export());
}

TEST_F(RestoreTest, ReportsAnAgentNoLongerOnTheManagerAsMissing) {
  ASSERT_EQ(0, Migrate("m.log").status);
  json tree = Export();
  json& agents = tree["managers"][0]["agents"];
  // The missing agent's row comes last, not first where the plan puts it: found agents are
  // reported first. The total stays 9.
  agents.erase(agents.begin());  // PA-Zeb-Address-Par1
  ReplaceTree(tree);
  EXPECT_EQ(1, Restore().status);
  const json rows = RestoreRows();
  ASSERT_EQ(9u, rows.size());
  EXPECT_EQ("missing", rows.back()["status"]);
  EXPECT_EQ("PA-Zeb-Address-Par1", rows.back()["name"]);
}

TEST_F(RestoreTest, RefusesAFileThatIsNotAWholePlanAndWritesNothing) {
  ASSERT_EQ(0, Migrate("m.log").status);
  const json migrated = Export();
  const std::string plan = ReadFileBytes(Path("plan.json"));
  json otherVersion = json::parse(plan);
  otherVersion["version"] = 2;
  json summaryOff = json::parse(plan);
  summaryOff["summary"]["convert"] = 7;
  json noBefore = json::parse(plan);
  noBefore["agents"][0].erase("before");
  // Finds the ",\n{" after the first "\n{", which is the separator before the second agent's
  // object. Cutting there and appending "\n]}" gives parseable JSON that holds one agent and no
  // summary. This relies on each agent object starting on its own line in the plan.
  const size_t secondAgent = plan.find(",\n{", plan.find("\n{") + 1);
  std::string tampered = plan;
  // The quoted key is 8 characters long (positions 0 to 7), so +8 points at the colon that follows
  // it.
  tampered.erase(tampered.find("\"action\":") + 8, 1);  // the colon
  const struct {
    std::string name, bytes, says;
  } cases[] = {
      {"empty", "", "empty"},
      {"not a plan", R"({"format": "regate-report", "version": 1, "agents": []})", "not a regate plan"},
      {"not an object", "[1, 2]", "not a regate plan"},
      {"other version", otherVersion.dump(), "version 2"},
      {"cut short", plan.substr(0, plan.size() / 2), "ends too early"},
      {"cut between agents and closed", plan.substr(0, secondAgent) + "\n]}", "no summary"},
      {"tampered bytes", tampered, "not valid JSON"},
      {"summary that does not add up", summaryOff.dump(), "summary does not match"},
      {"agent without its before state", noBefore.dump(), "\"before\""},
  };
  const size_t modifications = JournalCount("KVDPPsmModifyMODObjectAttrs");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(Path("bad.json"), c.bytes);
    // No --output is given, so an empty out shows that nothing was reported before the refusal.
    const RunResult run = Ctl({"restore", "bad.json"});
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("", run.out);
    // Exactly one newline means the refusal is a single line on standard error.
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
  }
  // The journal and export are checked after all cases, so no case wrote anything.
  EXPECT_EQ(modifications, JournalCount("KVDPPsmModifyMODObjectAttrs"));
  EXPECT_EQ(migrated, Export());
}

TEST_F(RestoreTest, ConnectsToAManagerWhoseNameIsNotAscii) {
  // The command line and the plan hold the name as UTF-8; plan and restore
  // give the connection its local bytes (Windows-1252 0xE9 for U+00E9).
  ASSERT_EQ("", KvEmuCreateTree(Path("Caf.kvtree"), R"({"tree": "Caf", "managers": [
      {"name": ".QORAM-Caf\u00e9.Print", "agents": [
        {"name": "PA-1", "loadString": "ZEBGATE ADDR=10.1.2.3 Par1"}]}]})"));
  const RunResult plan = Ctl({"plan", "--manager", ".QORAM-Caf\xC3\xA9.Print", "--tree", "Caf",
                              "--format", "json", "--output", "caf.json"});
  ASSERT_EQ(0, plan.status) << plan.err;
  EXPECT_EQ(".QORAM-Caf\xC3\xA9.Print", json::parse(ReadFileBytes(Path("caf.json")))["manager"]);
  const RunResult restore = Ctl({"restore", "caf.json", "--format", "csv"});
  EXPECT_EQ(0, restore.status) << restore.err;
  // The tree was never migrated, so PA-1 already holds its before state; the CSV row follows a
  // CRLF line end.
  EXPECT_NE(std::string::npos, restore.out.find("\r\n1,PA-1,unchanged,"));
}

TEST_F(RestoreTest, AFailedModificationIsReportedAndTheOthersGoOn) {
  ASSERT_EQ(0, Migrate("m.log").status);
  json tree = Export();
  // The fault directive makes the modification of PA-Zeb-Ser-QTe end with status -9; ReplaceTree
  // keeps it in the rewritten tree.
  tree["faults"] = json::array(
      {{{"op", "KVDPPsmModifyMODObjectAttrs"}, {"status", -9}, {"agent", "PA-Zeb-Ser-QTe"}}});
  ReplaceTree(tree);
  // One failure makes the status 1, but the other eight agents are still restored.
  EXPECT_EQ(1, Restore().status);
  const json rows = RestoreRows();
  ASSERT_EQ(9u, rows.size());
  for (const json& row : rows) {
    const bool faulty = row["name"] == "PA-Zeb-Ser-QTe";
    EXPECT_EQ(faulty ? "failed" : "restored", row["status"]) << row.dump();
    if (faulty) {
      EXPECT_NE(std::string::npos, row["note"].get<std::string>().find("status -9"));
    }
  }
  // `tree` is the migrated export, so the failed agent keeps the load string the migration gave
  // it.
  EXPECT_EQ(AgentOf(tree, "PA-Zeb-Ser-QTe")["loadString"], AgentOf(Export(), "PA-Zeb-Ser-QTe")["loadString"]);
}

}  // namespace
