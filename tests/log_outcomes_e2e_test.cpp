// Every outcome the migration gives an agent, made by the real regate over an
// emulated tree (faults give the statuses no tree gives), read back by
// regatectl report: each agent is classified as what became of it, with and
// without the debug records, and also in a log cut short by a kill.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/expected_log.h"
#include "tests/regatectl_test_util.h"

namespace {

using nlohmann::json;

struct Outcome {
  std::string name;
  std::string loadString;
  int modifyStatus;  // the load string's modification fails with this (0: it does not)
  std::string result;
  std::string detailHas;
};

const std::string kLs = "ZEBGATE ADDR=10.1.2.3 Par1";
const std::vector<Outcome> kOutcomes = {
    {"PA-0-conv", kLs, 0, "converted", ""},
    {"PA-0-done", NewGw("HOSTADDRESS", "10.9.9.9", "Zeb1"), 0, "already-converted", ""},
    {"PA-1-other", "TOLGATE ADDR=10.1.2.6 Par1", 0, "other-gateway", ""},
    {"PA-2-tcpip", kLs, 2, "failed", "not using the TCP-IP protocol"},
    {"PA-3-snapin", kLs, 3, "failed", "Tolvex QORA Snapin"},
    {"PA-4-none", "", 0, "no-gateway", ""},
    {"PA-5-syntax", kLs, 5, "failed", "incorect syntax"},
    {"PA-6-unknown", kLs, 6, "failed", "Could not interpret"},
    {"PA-7-above", kLs, 7, "failed", "KVDPPsmModifyMODObjectAttrs failed"},
    {"PA-neg-status", kLs, -4, "failed", "A failure occured"},
    {"PA-neg-nohost", "ZEBGATE PORT=Par1", 0, "failed", "no host value"},
    {"PA-neg-badhost", "ZEBGATE ADDR=10.1.2 Par1", 0, "failed", "neither an address nor a name"},
    // A name, but too long for the new load string: the same error line.
    {"PA-neg-toolong", "ZEBGATE ADDR=" + std::string(100, 'h') + ".example Par1", 0, "failed",
     "would not fit in 127 characters"},
};

class LogOutcomesTest : public RegatectlTest {
 protected:
  void MakeTree() {
    json agents = json::array();
    json faults = json::array();
    for (const Outcome& o : kOutcomes) {
      agents.push_back({{"name", o.name}, {"loadString", o.loadString}});
      // The snap-in's modification comes first; the load string's second.
      if (o.modifyStatus != 0) {
        faults.push_back({{"op", "KVDPPsmModifyMODObjectAttrs"}, {"status", o.modifyStatus},
                          {"agent", o.name}, {"nth", 2}});
      }
    }
    CreateTree(agents.dump(), faults.dump());
  }

  json ReportRun(const std::string& log, int expectedStatus) {
    const RunResult r = Ctl({"report", log, "--format", "json"});
    EXPECT_EQ(expectedStatus, r.status) << r.err;
    return json::parse(r.out)["runs"][0];
  }

  static void ExpectOutcomes(const json& agents, size_t count) {
    ASSERT_EQ(count, agents.size()) << agents.dump();
    for (size_t i = 0; i < count; ++i) {
      const Outcome& o = kOutcomes[i];
      SCOPED_TRACE(o.name);
      EXPECT_EQ(o.name, agents[i]["name"]);
      EXPECT_EQ(o.result, agents[i]["result"]);
      const std::string detail = agents[i]["detail"];
      if (o.detailHas.empty()) {
        EXPECT_EQ("", detail);
      } else {
        EXPECT_NE(std::string::npos, detail.find(o.detailHas)) << detail;
      }
    }
  }
};

TEST_F(LogOutcomesTest, EveryOutcomeIsClassified) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"-d"}}) {
    SCOPED_TRACE(args.empty() ? "plain" : "debug");
    std::remove(TreeFile().c_str());
    ASSERT_NO_FATAL_FAILURE(MakeTree());
    std::remove(Path("m.log").c_str());
    ASSERT_EQ(0, Migrate("m.log", kCtlManager, args).status);
    const json run = ReportRun("m.log", 1);
    EXPECT_EQ("completed", run["end"]);
    ExpectOutcomes(run["agents"], kOutcomes.size());
  }
}

TEST_F(LogOutcomesTest, ALogCutByAKillEndsInAnInterruptedAgent) {
  ASSERT_NO_FATAL_FAILURE(MakeTree());
  ASSERT_EQ(0, Migrate("m.log").status);
  const std::string bytes = ReadFileBytes(Path("m.log"));
  // A kill leaves whole records: the log as it stood after the last agent's
  // name, and as it stood in the middle of that record.
  const std::string last = "Printer Agent: " + kOutcomes.back().name + " \r\n";
  const size_t at = bytes.find(last);
  ASSERT_NE(std::string::npos, at);
  const struct {
    size_t cut;
    bool nameWhole;  // the last agent's name record reached the file
  } cuts[] = {{at + last.size(), true}, {at + 10, false}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.cut);
    WriteFileBytes(Path("cut.log"), bytes.substr(0, c.cut));
    const json run = ReportRun("cut.log", 1);
    EXPECT_EQ("interrupted", run["end"]);
    EXPECT_EQ(false, run["ended"]);
    const size_t whole = kOutcomes.size() - 1;
    json agents = run["agents"];
    ASSERT_EQ(whole + (c.nameWhole ? 1 : 0), agents.size());
    if (c.nameWhole) {
      EXPECT_EQ(kOutcomes.back().name, agents[whole]["name"]);
      EXPECT_EQ("interrupted", agents[whole]["result"]);
      agents.erase(whole);
    }
    ExpectOutcomes(agents, whole);
  }
}

}  // namespace
