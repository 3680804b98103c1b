// regatectl verify as a process: a real migration, then the tree as it was
// left, as someone changed it since, or without some of its agents; the
// tree's journal proves that verify only reads.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/expected_log.h"
#include "tests/regatectl_test_util.h"

namespace {

using nlohmann::json;

// PA-Other uses another gateway, so this zebgate migration does not convert it. With PA-Fail's
// fault, only PA-1, the café agent and PA-3 are converted and checked.
const char kAgents[] = R"([
  {"name": "PA-1", "loadString": "ZEBGATE ADDR=10.1.2.3 Par1", "consoleBuffers": 1},
  {"name": "PA-Caf\u00e9", "loadString": "ZEBGATE ADDR=prt2.acme Par2"},
  {"name": "PA-3", "loadString": "ZEBGATE ADDR=10.1.2.4 Ser"},
  {"name": "PA-Other", "loadString": "TOLGATE ADDR=10.1.2.5 Par1"},
  {"name": "PA-Fail", "loadString": "ZEBGATE ADDR=10.1.2.6 Par1"}
])";
// PA-Fail's modification fails: the log does not report it converted, so it
// is not checked.
const char kFailFault[] =
    R"([{"op": "KVDPPsmModifyMODObjectAttrs", "status": -7, "agent": "PA-Fail", "nth": 2}])";
const std::string kCafe = "PA-Caf\xC3\xA9";
// The expected post-migration load strings: HOSTADDRESS is used for IP addresses and HOSTNAME for
// the host name, and each agent's third argument differs.
const std::string kNew1 = NewGw("HOSTADDRESS", "10.1.2.3", "Zeb0");
const std::string kNew2 = NewGw("HOSTNAME", "prt2.acme", "Zeb1");
const std::string kNew3 = NewGw("HOSTADDRESS", "10.1.2.4", "Zeb2");

// SetUp runs one migration into m.log over the faulted tree, so run 1 of that log is what every
// test verifies against.
class VerifyTest : public RegatectlTest {
 protected:
  void SetUp() override {
    RegatectlTest::SetUp();
    CreateTree(kAgents, kFailFault);
    ASSERT_EQ(0, Migrate("m.log").status);
  }

  // A copy of KVTree named `tree`, with `change` applied to its agents.
  template <typename Change>
  void CopyTree(const std::string& tree, Change change) {
    json state = Export();
    state["tree"] = tree;
    state["journal"] = true;
    change(state["managers"][0]["agents"]);
    ASSERT_EQ("", KvEmuCreateTree(Path(tree + ".kvtree"), state.dump()));
  }

  RunResult Verify(const std::string& tree, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"verify", "m.log", "--manager", kCtlManager, "--tree", tree};
    args.insert(args.end(), more.begin(), more.end());
    return Ctl(args);
  }

  // The journal lines of `tree` from the `from`th on.
  std::vector<std::string> JournalFrom(const std::string& tree, size_t from) {
    std::string error;
    const std::vector<std::string> lines = KvEmuJournal(Path(tree + ".kvtree"), &error);
    EXPECT_EQ("", error);
    // std::min clamps `from`, so a start past the end yields an empty vector instead of an invalid
    // iterator.
    return std::vector<std::string>(lines.begin() + std::min(from, lines.size()), lines.end());
  }
  size_t JournalSize(const std::string& tree) { return JournalFrom(tree, 0).size(); }

  // Each row as "name result".
  static std::vector<std::string> Rows(const json& doc) {
    std::vector<std::string> rows;
    for (const json& row : doc["agents"]) rows.push_back(row["name"].get<std::string>() + " " + row["result"].get<std::string>());
    return rows;
  }
};

TEST_F(VerifyTest, EveryConvertedAgentHoldsAndNothingIsWritten) {
  const json before = Export();
  const size_t journalBefore = JournalSize("KVTree");
  const RunResult r = Verify("KVTree", {"--format", "json"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  const json doc = json::parse(r.out);
  EXPECT_EQ("regate-verify", doc["format"]);
  // A single migration has run, so the default, the last run, is run 1.
  EXPECT_EQ(1, doc["run"]);
  EXPECT_EQ(kCtlManager, doc["manager"]);
  EXPECT_EQ((std::vector<std::string>{"PA-1 holds", kCafe + " holds", "PA-3 holds"}), Rows(doc));
  EXPECT_EQ(kNew2, doc["agents"][1]["expected"]);
  EXPECT_EQ(kNew2, doc["agents"][1]["current"]);
  EXPECT_EQ(json({{"converted", 3}, {"holds", 3}, {"differs", 0}, {"missing", 0}}), doc["summary"]);

  // Read-only: the journal holds the walk's reads and nothing that writes.
  const std::vector<std::string> calls = JournalFrom("KVTree", journalBefore);
  ASSERT_FALSE(calls.empty());
  bool enumerated = false;
  for (const std::string& call : calls) {
    EXPECT_NE(0u, call.find("KVDPPsmModifyMODObjectAttrs")) << call;
    EXPECT_NE(0u, call.find("KVDPPsmDeleteMODObject")) << call;
    // At least one enumeration proves verify did read the tree, so the write checks are not
    // vacuous.
    enumerated = enumerated || call.find("KVDPPsmEnumMODObjects") == 0;
  }
  EXPECT_TRUE(enumerated);
  EXPECT_EQ(before, Export());
}

TEST_F(VerifyTest, AChangedLoadStringDiffers) {
  // This is PA-3's pre-migration load string, as if someone had undone its conversion by hand.
  const std::string changed = "ZEBGATE ADDR=10.1.2.4 Ser";
  ASSERT_NO_FATAL_FAILURE(CopyTree("Changed", [&](json& agents) {
    for (json& a : agents) {
      if (a["name"] == "PA-3") a["loadString"] = changed;
    }
  }));
  const size_t journalBefore = JournalSize("Changed");
  const RunResult r = Verify("Changed", {"--format", "json"});
  // Status 1 when any agent differs.
  EXPECT_EQ(1, r.status) << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ((std::vector<std::string>{"PA-1 holds", kCafe + " holds", "PA-3 differs"}), Rows(doc));
  EXPECT_EQ(kNew3, doc["agents"][2]["expected"]);
  EXPECT_EQ(changed, doc["agents"][2]["current"]);
  EXPECT_EQ(1, doc["summary"]["differs"]);
  // Here the operation names are searched anywhere in each line, not only at its start.
  for (const std::string& call : JournalFrom("Changed", journalBefore)) {
    EXPECT_EQ(std::string::npos, call.find("KVDPPsmModify")) << call;
    EXPECT_EQ(std::string::npos, call.find("KVDPPsmDelete")) << call;
  }

  // The table shows both strings.
  const RunResult table = Verify("Changed");
  EXPECT_EQ(1, table.status);
  EXPECT_NE(std::string::npos, table.out.find("PA-3                      differs  " + kNew3 + "  " + changed + "\n"))
      << table.out;
}

// Verify matches agents by name, so both the removed PA-1 and the renamed PA-3 are missing.
TEST_F(VerifyTest, ARemovedOrRenamedAgentIsMissing) {
  ASSERT_NO_FATAL_FAILURE(CopyTree("Fewer", [](json& agents) {
    json kept = json::array();
    for (json& a : agents) {
      if (a["name"] == "PA-1") continue;
      if (a["name"] == "PA-3") a["name"] = "PA-3-renamed";
      kept.push_back(a);
    }
    agents = kept;
  }));
  const RunResult r = Verify("Fewer", {"--format", "csv"});
  EXPECT_EQ(1, r.status) << r.err;
  // The CSV opens with the UTF-8 byte order mark and ends lines with CRLF. Missing rows have an
  // empty current and come after the agents that hold.
  EXPECT_EQ("\xEF\xBB\xBFname,result,expected,current\r\n" + kCafe + ",holds," + kNew2 + "," + kNew2 +
                "\r\nPA-1,missing," + kNew1 + ",\r\nPA-3,missing," + kNew3 + ",\r\n",
            r.out);
}

TEST_F(VerifyTest, AnUnreachableManagerIsStatusThree) {
  for (const auto& [manager, tree] : std::vector<std::pair<std::string, std::string>>{
           {".NOSUCH.Print.Acme", "KVTree"}, {kCtlManager, "NoSuchTree"}}) {
    SCOPED_TRACE(manager + " " + tree);
    const RunResult r = Ctl({"verify", "m.log", "--manager", manager, "--tree", tree, "--output", "v.txt"});
    EXPECT_EQ(3, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("cannot be reached")) << r.err;
    // An unreachable manager or tree stops the run before the --output file is created.
    EXPECT_FALSE(FileExists(Path("v.txt")));
  }
}

TEST_F(VerifyTest, ChoosesTheRunAndRefusesBadInput) {
  // A second run finds every agent already converted: nothing to check.
  ASSERT_EQ(0, Migrate("m.log").status);
  // The default run is the last one, here run 2. Every agent was already converted by run 1, so
  // run 2 converted none.
  const json second = json::parse(Verify("KVTree", {"--format", "json"}).out);
  EXPECT_EQ(2, second["run"]);
  EXPECT_EQ(0, second["summary"]["converted"]);
  const RunResult first = Verify("KVTree", {"--run", "1", "--format", "json"});
  EXPECT_EQ(0, first.status);
  EXPECT_EQ(3, json::parse(first.out)["summary"]["holds"]);

  WriteFileBytes(Path("notes.txt"), "not a log\r\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } kCases[] = {
      {{"--run", "3"}, "regatectl: --run 3: m.log holds 2 runs"},
      {{"--run", "all"}, "regatectl: --run all: give last or a run number"},
  };
  for (const auto& c : kCases) {
    const RunResult r = Verify("KVTree", c.args);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(0u, r.err.find(c.error)) << r.err;
  }
  const RunResult notLog = Ctl({"verify", "notes.txt", "--manager", kCtlManager, "--tree", "KVTree"});
  EXPECT_EQ(2, notLog.status);
  EXPECT_EQ(0u, notLog.err.find("regatectl: notes.txt is not a migration log")) << notLog.err;
  // 200 characters is one over the 199 allowed.
  const RunResult longName = Ctl({"verify", "m.log", "--manager", std::string(200, 'M'), "--tree", "KVTree"});
  EXPECT_EQ(2, longName.status);
  EXPECT_EQ(0u, longName.err.find("regatectl: a manager or tree name has at most 199 characters"));
  EXPECT_EQ(2, Ctl({"verify", "m.log", "--tree", "KVTree"}).status);           // no --manager
  EXPECT_EQ(2, Verify("KVTree", {"--format", "html"}).status);                 // report only
}

}  // namespace
