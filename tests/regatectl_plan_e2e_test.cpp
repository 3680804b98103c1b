// regatectl plan as a process: it changes nothing (the journal holds no
// modification or deletion, the tree exports the same), and what it
// predicts is what regate then does, agent by agent, over the demo tree and
// a generated tree of 10,000 agents.

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/kvtree_generate.h"
#include "tests/regatectl_test_util.h"

namespace {

using nlohmann::json;

class PlanTest : public RegatectlTest {
 protected:
  // Creates KVTree from a whole fixture, by default with its journal on
  // (which makes every call a store write: large trees leave it off).
  void CreateTreeFrom(json fixture, bool journal = true) {
    fixture["tree"] = "KVTree";
    fixture["journal"] = journal;
    ASSERT_EQ("", KvEmuCreateTree(TreeFile(), fixture.dump()));
  }

  // Plans KVTree into plan.json; `status` is the exit status expected.
  json Plan(int status = 0) {
    const RunResult run = Ctl({"plan", "--manager", kCtlManager, "--tree", "KVTree", "--family",
                               "zebgate", "--format", "json", "--output", "plan.json"});
    EXPECT_EQ(status, run.status) << run.err;
    return json::parse(ReadFileBytes(Path("plan.json")));
  }

  std::vector<std::string> Journal() const {
    std::string error;
    std::vector<std::string> lines = KvEmuJournal(TreeFile(), &error);
    EXPECT_EQ("", error);
    return lines;
  }

  // Plans, migrates with regate, and checks every agent of the plan against
  // the tree and the log afterwards.
  void ExpectPredictionsHold() {
    const json before = Export();
    const json plan = Plan();
    ASSERT_EQ(0, Migrate("m.log").status);
    const json after = Export();
    std::map<uint32_t, json> agentsBefore, agentsAfter;
    for (const json& a : before["managers"][0]["agents"]) agentsBefore[a["id"]] = a;
    for (const json& a : after["managers"][0]["agents"]) agentsAfter[a["id"]] = a;
    const std::vector<std::string> closings = ClosingTexts(ReadFileBytes(Path("m.log")));

    const json& agents = plan["agents"];
    ASSERT_EQ(agentsBefore.size(), agents.size());
    ASSERT_EQ(agents.size(), closings.size());
    std::map<std::string, size_t> counts;
    for (size_t i = 0; i < agents.size(); ++i) {
      const json& p = agents[i];
      SCOPED_TRACE(p.dump());
      const json& was = agentsBefore.at(p["id"]);
      const json& now = agentsAfter.at(p["id"]);
      ++counts[p["action"]];
      // The predicted state is the state the migration left.
      for (const char* key : {"loadString", "ph", "snapin"}) {
        EXPECT_EQ(p["after"].contains(key), now.contains(key)) << key;
        if (now.contains(key)) {
          EXPECT_EQ(p["after"][key], now[key]) << key;
        }
        EXPECT_EQ(p["before"].contains(key), was.contains(key)) << key;
        if (was.contains(key)) {
          EXPECT_EQ(p["before"][key], was[key]) << key;
        }
      }
      EXPECT_EQ(p["consoleBuffers"].get<int>(),
                was.value("consoleBuffers", 0) - now.value("consoleBuffers", 0));
      // The log closes the agent as predicted.
      const std::string action = p["action"];
      const std::string& closing = closings[i];
      if (action == "convert") {
        EXPECT_EQ("New GW: " + p["after"]["loadString"].get<std::string>(), closing);
      } else if (action == "already-converted") {
        EXPECT_EQ("New GW: ", closing);
      } else if (action == "other-gateway") {
        EXPECT_EQ(0u, closing.find("The gateway for this PA was not updated because"));
      } else if (action == "no-gateway") {
        EXPECT_EQ(0u, closing.find("There is no Gateway is configured for this PA."));
      } else {
        EXPECT_EQ(0u, closing.find("A failure occured while converting"));
        EXPECT_LT(p["outcome"].get<int>(), 0);
      }
    }
    for (const auto& [action, count] : counts) EXPECT_EQ(count, plan["summary"][action]) << action;
  }

  // The first line of each agent's closing text in a log, in the log's order:
  // the record after the last "Printer Agent: " record that closes it.
  static std::vector<std::string> ClosingTexts(const std::string& log) {
    static const char* const kStarts[] = {"New GW: ", "The gateway for this PA was not updated",
                                          "There is no Gateway is configured",
                                          "A failure occured while converting"};
    std::vector<std::string> closings;
    size_t at = 0;
    while (at < log.size()) {
      const size_t end = log.find(" \r\n", at);
      const std::string record = log.substr(at, end == std::string::npos ? end : end - at);
      at = end == std::string::npos ? log.size() : end + 3;
      for (const char* start : kStarts) {
        if (record.rfind(start, 0) == 0) {
          closings.push_back(record.substr(0, record.find('\r')));
          break;
        }
      }
    }
    return closings;
  }
};

TEST_F(PlanTest, ChangesNothing) {
  CreateTreeFrom(json::parse(ReadFileBytes(REGATE_DEMO_FIXTURE)));
  const std::string exported = KvEmuExportTree(TreeFile(), nullptr);
  const json plan = Plan();
  ASSERT_EQ(17u, plan["agents"].size());
  const std::vector<std::string> journal = Journal();
  ASSERT_FALSE(journal.empty());
  for (const std::string& line : journal) {
    EXPECT_NE(0u, line.rfind("KVDPPsmModifyMODObjectAttrs", 0)) << line;
    EXPECT_NE(0u, line.rfind("KVDPPsmDeleteMODObject", 0)) << line;
    EXPECT_NE(0u, line.rfind("KVDPASAddValue", 0)) << line;
  }
  EXPECT_EQ(exported, KvEmuExportTree(TreeFile(), nullptr));
}

TEST_F(PlanTest, FileNamesItselfAndCountsEveryAction) {
  CreateTreeFrom(json::parse(ReadFileBytes(REGATE_DEMO_FIXTURE)));
  const json plan = Plan();
  EXPECT_EQ("regate-plan", plan["format"]);
  EXPECT_EQ(1, plan["version"]);
  EXPECT_EQ("zebgate", plan["family"]);
  EXPECT_EQ(kCtlManager, plan["manager"]);
  EXPECT_EQ("KVTree", plan["tree"]);
  EXPECT_EQ(20u, plan["created"].get<std::string>().size());  // 2026-12-12T17:02:11Z
  EXPECT_EQ(json({{"convert", 8}, {"already-converted", 1}, {"other-gateway", 6}, {"no-gateway", 1},
                  {"not-convertible", 1}, {"unreadable", 0}}),
            plan["summary"]);
  // A PH without a value is null; an absent one is no key at all.
  const json& ser = plan["agents"][3];
  ASSERT_EQ("PA-Zeb-Ser-QTe", ser["name"]);
  EXPECT_TRUE(ser["before"]["ph"].is_null());
  EXPECT_FALSE(plan["agents"][2]["before"].contains("ph"));
  EXPECT_EQ(true, ser["qte"]);
  EXPECT_EQ("Tolvex9", ser["queueName"]);
  EXPECT_EQ(3, ser["consoleBuffers"]);
}

TEST_F(PlanTest, PredictsTheDemoTreeExactly) {
  CreateTreeFrom(json::parse(ReadFileBytes(REGATE_DEMO_FIXTURE)));
  ExpectPredictionsHold();
}

TEST_F(PlanTest, PredictsAGeneratedTreeOfTenThousandAgentsExactly) {
  // Generated in process: the fixture is larger than a test run may print.
  std::ostringstream generated;
  GenerateFixture(10000, 7, generated);
  CreateTreeFrom(json::parse(generated.str()), false);
  ExpectPredictionsHold();
}

TEST_F(PlanTest, UnreadableAndNotConvertibleAgentsSayWhy) {
  CreateTree(R"([
    {"name": "PA-Name-Too-Long-For-The-Forty-Byte-Buffer", "loadString": "ZEBGATE ADDR=10.1.2.3 Par1"},
    {"name": "PA-NoValue", "loadString": null},
    {"name": "PA-BadHost", "loadString": "ZEBGATE ADDR=10.1.2 Par1", "snapin": "KVAdmin.pc2"},
    {"name": "PA-LongHost", "loadString": "ZEBGATE ADDR=)" + std::string(60, 'h') + R"( Par1"}
  ])");
  const json plan = Plan(1);  // an unreadable agent is a failure
  const json& a = plan["agents"];
  ASSERT_EQ(4u, a.size());
  EXPECT_EQ("unreadable", a[0]["action"]);
  EXPECT_NE(std::string::npos, a[0]["reason"].get<std::string>().find("KVUnicodeToLocal"));
  EXPECT_EQ("no-gateway", a[1]["action"]);
  EXPECT_EQ(4, a[1]["outcome"]);
  EXPECT_EQ("not-convertible", a[2]["action"]);
  EXPECT_EQ(-5, a[2]["outcome"]);
  EXPECT_EQ("ZebCtrl.pc2", a[2]["after"]["snapin"]);  // the snap-in is written all the same
  EXPECT_EQ("ZEBGATE ADDR=10.1.2 Par1", a[2]["after"]["loadString"]);
  EXPECT_EQ("not-convertible", a[3]["action"]);
  EXPECT_NE(std::string::npos, a[3]["reason"].get<std::string>().find("127"));
}

TEST_F(PlanTest, RefusesBadArgumentsAndAnUnreachedManager) {
  CreateTree(R"([{"name": "PA-1", "loadString": "ZEBGATE ADDR=10.1.2.3 Par1"}])");
  const RunResult family = Ctl({"plan", "--manager", kCtlManager, "--tree", "KVTree", "--family", "hpgate"});
  EXPECT_EQ(2, family.status);
  EXPECT_EQ("", family.out);
  const RunResult unreached =
      Ctl({"plan", "--manager", ".NoSuch.Print.Acme", "--tree", "KVTree", "--output", "p.json"});
  EXPECT_EQ(3, unreached.status);
  EXPECT_NE(std::string::npos, unreached.err.find("Error occurred accessing the QORAM."));
  EXPECT_FALSE(FileExists(Path("p.json")));
}

TEST_F(PlanTest, TableAndCsvCloseWithTheSummary) {
  CreateTree(R"([{"name": "PA-1", "loadString": "ZEBGATE ADDR=10.1.2.3 Par1", "ph": null}])");
  const RunResult table = Ctl({"plan", "--manager", kCtlManager, "--tree", "KVTree"});
  EXPECT_EQ(0, table.status);
  EXPECT_NE(std::string::npos, table.out.find("summary:\n  convert: 1\n"));
  EXPECT_NE(std::string::npos, table.out.find("(no value)"));
  const RunResult csv = Ctl({"plan", "--manager", kCtlManager, "--tree", "KVTree", "--format", "csv"});
  EXPECT_EQ(0u, csv.out.rfind("\xEF\xBB\xBFid,name,action,", 0));
  EXPECT_NE(std::string::npos,
            csv.out.find("\r\n1,PA-1,convert,0,false,Zeb0,0,ZEBGATE ADDR=10.1.2.3 Par1,"
                         "QORAGW PORT=LPR HOSTADDRESS=10.1.2.3 SPOLL=60 GETCOMMUNITYSTRING=tessel "
                         "PRINTERNAME=Zeb0,(no value),,(absent),ZebCtrl.pc2,\r\n"));
}

TEST_F(PlanTest, AFailedEnumerationIsAFailure) {
  CreateTree(R"([{"name": "PA-1", "loadString": "ZEBGATE ADDR=10.1.2.3 Par1"}])",
             R"([{"op": "KVDPPsmEnumMODObjects", "status": -5}])");
  const RunResult run = Ctl({"plan", "--manager", kCtlManager, "--tree", "KVTree", "--format", "csv"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("Trelvo error.....:Error attaching to selected QORA Manager"));
}

// regatectl never writes the migration log, also where a failing call's line
// would go to it in a migration run: every command, good and failing, leaves
// the default log untouched, makes no log file, and never reaches the log
// writer at all.
TEST_F(PlanTest, NoCommandWritesTheMigrationLog) {
#ifdef _WIN32
  const std::string defaultLog = "c:\\Migration.log";
#else
  const std::string defaultLog = Path("c:\\Migration.log");
#endif
  const bool logBefore = FileExists(defaultLog);
  const std::string logBytesBefore = ReadFileBytes(defaultLog);
  CreateTree(R"([{"name": "PA-1", "loadString": "ZEBGATE ADDR=10.1.2.3 Par1"},
                 {"name": "PA-2", "loadString": "ZEBGATE PORT=Par1 ADDR=10.1.2.4"}])");
  ASSERT_EQ(0, Ctl({"plan", "--manager", kCtlManager, "--tree", "KVTree", "--format", "json",
                    "--output", "plan.json"}).status);
  ASSERT_EQ(0, Migrate("run.log").status);
  const struct {
    std::vector<std::string> args;
    int status;
  } commands[] = {
      {{"plan", "--manager", ".NoSuch.Print.Acme", "--tree", "KVTree"}, 3},
      {{"plan", "--manager", kCtlManager, "--tree", "NoSuchTree"}, 3},
      {{"report", "run.log"}, 1},  // PA-2 has no host value: failed
      {{"verify", "run.log", "--manager", kCtlManager, "--tree", "KVTree"}, 0},
      {{"verify", "run.log", "--manager", ".NoSuch.Print.Acme", "--tree", "KVTree"}, 3},
      {{"restore", "plan.json", "--dry-run"}, 0},
      {{"restore", "plan.json"}, 0},
      {{"restore", "no-such-plan.json"}, 2},
  };
  for (const auto& command : commands) {
    const RunResult run = Ctl(command.args);
    EXPECT_EQ(command.status, run.status) << command.args[0] << " " << command.args[1] << "\n"
                                          << run.err;
    // regatectl names no log file, so a record written by mistake would
    // show as the log writer's error line rather than as a file.
    EXPECT_EQ(std::string::npos, (run.out + run.err).find("Unable to access the specified log file"))
        << command.args[0] << " " << command.args[1];
  }
  EXPECT_EQ(logBefore, FileExists(defaultLog));
  EXPECT_EQ(logBytesBefore, ReadFileBytes(defaultLog));
  for (const char* stray : {"Migration.log", "c:\\Migration.log"}) {
    EXPECT_FALSE(FileExists(Path(stray))) << stray;
  }
}

}  // namespace
