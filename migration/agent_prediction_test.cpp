// The prediction against the migration itself, in process, for the family
// this binary is linked with: every road of an agent is planned, then
// migrated by the agent driver, and the plan must match what the driver
// logged and left in the tree. The walk's facts keep absent, valueless and
// text attributes apart, and the walk changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "migration/agent_prediction.h"
#include "migration/agent_reader.h"
#include "migration/emulated_tree_test_util.h"
#include "migration/gateway_family.h"

namespace {

bool IsTol() { return EqualsIgnoreAsciiCase(GatewayFamily, "tolgate"); }

struct Planned {
  std::string name;
  PlanAction action;
  int32_t outcome;
  std::string newLoadString;
  uint32_t consoleBuffers;
  AttributeState ph;
  AttributeState snapin;
  bool decisionsReadPrinter;  // the decisions alone needed the printer
};

class PredictionTest : public EmulatedTreeTest {
 protected:
  std::vector<Planned> PlanTree() {
    std::vector<std::string> failures;
    EXPECT_TRUE(ConnectManager(kManager, kTree, [&](const char* line) { failures.push_back(line); }));
    std::vector<Planned> planned;
    const KVStatus walked = WalkAgents(
        [&](const AgentFacts& facts) {
          const AgentPrediction p = PredictAgent(LibraryContext, facts, GatewayFamily);
          // The decisions alone are the same decisions, without the count.
          const AgentPrediction d =
              PredictAgent(LibraryContext, facts, GatewayFamily, PredictionReads::kDecisionsOnly);
          EXPECT_EQ(p.action, d.action) << facts.name;
          EXPECT_EQ(p.outcome, d.outcome) << facts.name;
          EXPECT_TRUE(p.printerRead || !p.familyGateway) << facts.name;
          if (d.printerRead) {
            EXPECT_EQ(p.qte, d.qte) << facts.name;
          }
          EXPECT_STREQ(p.newLoadString, d.newLoadString) << facts.name;
          EXPECT_EQ(0u, d.consoleBuffers) << facts.name;
          planned.push_back({facts.name, p.action, p.outcome, p.newLoadString, p.consoleBuffers,
                             facts.ph.state, facts.snapin.state, d.printerRead});
        },
        [&](const char* line) { failures.push_back(line); });
    EXPECT_EQ(0, walked);
    EXPECT_TRUE(failures.empty());
    return planned;
  }
};

TEST_F(PredictionTest, EveryRoadPlannedIsTheRoadMigrated) {
  const std::string family = IsTol() ? "TOLGATE" : "ZEBGATE";
  const std::string other = IsTol() ? "zebgate" : "tolgate";
  CreateTree(R"([
    {"name": "PA-Address", "printer": ".PR-A.Print.Acme", "loadString": ")" + family + R"( ADDR=10.1.2.3 Par1",
     "adapterModels": ["Tolnet Pro"], "consoleBuffers": 2},
    {"name": "PA-QTe-ByName", "loadString": ")" + family + R"(   addr=prt7 Ser", "ph": null,
     "adapterModels": ["Tolnet QTe"], "consoleBuffers": 3},
    {"name": "PA-Int-QTe", "printer": ".PR-C.Print.Acme", "loadString": ")" + family + R"( ADDR=10.1.2.4 int",
     "ph": "x", "snapin": "KVAdmin.pc2", "adapterModels": ["TOLNET QTE", "Tolnet LX"], "consoleBuffers": 1},
    {"name": "PA-NoPort", "loadString": ")" + family + R"( ADDR=10.1.2.5"},
    {"name": "PA-NoAddr", "loadString": ")" + family + R"( PORT=Par1 ADDR=10.1.2.6", "consoleBuffers": 1},
    {"name": "PA-BadHost", "loadString": ")" + family + R"( ADDR=10.1.2 Par1"},
    {"name": "PA-Other", "loadString": ")" + other + R"( ADDR=10.1.2.7 Par1", "consoleBuffers": 1},
    {"name": "PA-Converted", "loadString": "QORAGW PORT=LPR HOSTNAME=x SPOLL=60 GETCOMMUNITYSTRING=tessel PRINTERNAME=Zeb0"},
    {"name": "PA-Blank", "loadString": "   "},
    {"name": "PA-NoValue", "loadString": null},
    {"name": "PA-NameFortyCharactersLongIsOneTooMany12", "loadString": ")" + family + R"( ADDR=10.1.2.8 Par1"},
    {"name": "PA-QTe-OtherPort", "printer": ".PR-D.Print.Acme", "loadString": ")" + family + R"( ADDR=10.1.2.9 Lpt9",
     "adapterModels": ["Tolnet QTe"], "consoleBuffers": 1},
    {"name": "PA-QTe-NoHost", "loadString": ")" + family + R"( PORT=Par1", "adapterModels": ["Tolnet QTe"]}
  ])");
  const std::vector<Planned> planned = PlanTree();
  ASSERT_EQ(13u, planned.size());
  const std::vector<std::string> planJournal = Journal();
  for (const std::string& line : planJournal) {
    EXPECT_NE(0u, line.rfind("KVDPPsmModifyMODObjectAttrs", 0)) << line;
    EXPECT_NE(0u, line.rfind("KVDPPsmDeleteMODObject", 0)) << line;
  }
  const nlohmann::json before = Agents();

  // The migration, in a fresh process state, over the same tree.
  KvEmuReset();
  KvEmuSetTreeDirectory(dir_);
  ManagerRef = 0;
  LibraryContext = 0;
  ASSERT_EQ(0, Run());
  const nlohmann::json after = Agents();
  const std::string log = Log();

  const PlanAction expected[] = {PlanAction::Convert,        PlanAction::Convert,
                                 PlanAction::Convert,        PlanAction::Convert,
                                 PlanAction::NotConvertible, PlanAction::NotConvertible,
                                 PlanAction::OtherGateway,   PlanAction::AlreadyConverted,
                                 PlanAction::NoGateway,      PlanAction::NoGateway,
                                 PlanAction::Unreadable,     PlanAction::Convert,
                                 PlanAction::NotConvertible};
  // The decisions alone read the printer only where its models choose
  // between two queues: not without a port, a known port or a host.
  const bool readsPrinter[] = {true,  true,  true,  false, false, true, false,
                               false, false, false, false, false, false};
  for (size_t i = 0; i < planned.size(); ++i) {
    const Planned& p = planned[i];
    SCOPED_TRACE(before[i].dump());
    EXPECT_EQ(expected[i], p.action);
    EXPECT_EQ(readsPrinter[i], p.decisionsReadPrinter);
    EXPECT_EQ(before[i].value("consoleBuffers", 0) - after[i].value("consoleBuffers", 0),
              static_cast<int>(p.consoleBuffers));
    if (p.action == PlanAction::Convert) {
      EXPECT_EQ(p.newLoadString, after[i]["loadString"]);
      EXPECT_NE(std::string::npos, log.find("New GW: " + p.newLoadString + "\r\r\n"));
    } else if (before[i].contains("loadString")) {
      EXPECT_EQ(before[i]["loadString"], after[i]["loadString"]);
    }
    // The outcome planned is the closing text logged for the agent.
    const std::string head = "Printer Agent: " + p.name + " \r\n";
    if (p.action == PlanAction::Unreadable) {
      EXPECT_EQ(std::string::npos, log.find(head));
      continue;
    }
    const size_t start = log.find(head);
    ASSERT_NE(std::string::npos, start);
    const size_t next = log.find("Printer Agent: ", start + head.size());
    const std::string block = log.substr(start, next == std::string::npos ? next : next - start);
    const char* closing = p.outcome == 0 ? "New GW: "
                          : p.outcome == 1 ? "The gateway for this PA was not updated because"
                          : p.outcome == 4 ? "There is no Gateway is configured for this PA."
                                           : "A failure occured while converting";
    EXPECT_NE(std::string::npos, block.find(closing)) << block;
  }
  EXPECT_EQ(AttributeState::NoValue, planned[1].ph);
  EXPECT_EQ(AttributeState::Text, planned[2].ph);
  EXPECT_EQ(AttributeState::Absent, planned[0].ph);
  EXPECT_EQ(AttributeState::Text, planned[2].snapin);
  EXPECT_EQ(AttributeState::Absent, planned[0].snapin);
}

// Walked for the decisions alone, the agents whose printer cannot change the
// decision leave no printer call in the journal.
TEST_F(PredictionTest, DecisionsAloneSkipThePrinterThatCannotDecide) {
  const std::string family = IsTol() ? "TOLGATE" : "ZEBGATE";
  CreateTree(R"([
    {"name": "PA-Known", "printer": ".PR-A.Print.Acme", "loadString": ")" + family + R"( ADDR=10.1.2.3 Par1",
     "adapterModels": ["Tolnet QTe"]},
    {"name": "PA-Unknown", "printer": ".PR-B.Print.Acme", "loadString": ")" + family + R"( ADDR=10.1.2.4 Lpt9",
     "adapterModels": ["Tolnet QTe"]},
    {"name": "PA-NoHost", "printer": ".PR-C.Print.Acme", "loadString": ")" + family + R"( PORT=Par1",
     "adapterModels": ["Tolnet QTe"]}
  ])");
  ASSERT_TRUE(ConnectManager(kManager, kTree, [](const char*) {}));
  std::vector<std::string> queues;
  ASSERT_EQ(0, WalkAgents(
                   [&](const AgentFacts& facts) {
                     const AgentPrediction d = PredictAgent(LibraryContext, facts, GatewayFamily,
                                                            PredictionReads::kDecisionsOnly);
                     queues.push_back(d.queueName == nullptr ? "" : d.queueName);
                   },
                   [](const char*) {}));
  EXPECT_EQ((std::vector<std::string>{"Tolvex1", "PASSTHROUGH", ""}), queues);
  const std::vector<std::string> ops = Ops(Journal());
  EXPECT_EQ(1u, CountOf(ops, "KVDPPrtCreateRefBasedOnFQN"));
  EXPECT_EQ(0u, CountOf(ops, "KVDPPrtCreateRefBasedOnPSM"));
  EXPECT_EQ(1u, CountOf(ops, "Kvdpprtgetattributeset"));
}

// A walk that cannot ask for every attribute stops before the enumeration
// (the agents would seem not to carry what was not asked for), and a
// failing enumeration is a failed walk whatever the sign of its status.
TEST_F(PredictionTest, AnIncompleteOidSetOrAFailingEnumerationFailsTheWalk) {
  CreateTree(R"([{"name": "PA-One", "loadString": "X ADDR=1"}])");
  ASSERT_TRUE(ConnectManager(kManager, kTree, [](const char*) {}));
  const struct {
    const char* op;
    int32_t status;
  } rows[] = {{"KVDPOSCreateRef", -3}, {"KVDPOSAddOid", 5}, {"KVDPPsmEnumMODObjects", 5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.op);
    KvEmuClearFaults();
    KvEmuAddFault(row.op, row.status, 1, 1);
    std::vector<std::string> failures;
    size_t visited = 0;
    const KVStatus walked = WalkAgents([&](const AgentFacts&) { ++visited; },
                                       [&](const char* line) { failures.push_back(line); });
    EXPECT_EQ(row.status, walked);
    EXPECT_EQ(0u, visited);
    EXPECT_EQ(0u, AgentsDeliveredByLastWalk());
    ASSERT_FALSE(failures.empty());
    const WalkVerdict verdict = LastWalkVerdict(walked);
    EXPECT_TRUE(verdict.listedNone);
    EXPECT_FALSE(verdict.wentOverAll);
    EXPECT_STREQ("not-reached", UnmetAgentResult(verdict));
  }
  KvEmuClearFaults();
  EXPECT_EQ(0, WalkAgents([](const AgentFacts&) {}, [](const char*) {}));
  EXPECT_EQ(1u, AgentsDeliveredByLastWalk());
}

// The verdict of a walk: an agent not met is missing only after a walk that
// went over every agent and saw each whole; the agents were not listed at
// all only when a failing walk delivered none.
TEST_F(PredictionTest, AWalkIsOverEveryAgentOnlyWhenItAndItsVisitorSawEachWhole) {
  CreateTree(R"([{"name": "PA-One", "loadString": "X ADDR=1"},
                 {"name": "PA-Two", "loadString": "X ADDR=2"}])");
  ASSERT_TRUE(ConnectManager(kManager, kTree, [](const char*) {}));
  const struct {
    const char* fault;  // the enumeration's call that fails, or null
    uint32_t nth;       // at its nth call
    bool sawEachWhole;
    bool wentOverAll;
    bool listedNone;
    const char* unmet;
  } rows[] = {
      {nullptr, 0, true, true, false, "missing"},
      {nullptr, 0, false, false, false, "not-reached"},
      {"KVDPPsmEnumMODObjects", 1, true, false, true, "not-reached"},
      {"KVDPOSCreateRef", 1, true, false, true, "not-reached"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.fault ? row.fault : "no fault") + (row.sawEachWhole ? "" : ", visitor stopped"));
    KvEmuClearFaults();
    if (row.fault != nullptr) KvEmuAddFault(row.fault, 5, row.nth, 1);
    const KVStatus walked = WalkAgents([](const AgentFacts&) {}, [](const char*) {});
    const WalkVerdict verdict = LastWalkVerdict(walked, row.sawEachWhole);
    EXPECT_EQ(row.wentOverAll, verdict.wentOverAll);
    EXPECT_EQ(row.listedNone, verdict.listedNone);
    EXPECT_STREQ(row.unmet, UnmetAgentResult(verdict));
  }
  KvEmuClearFaults();
}

// A selection that fails once is made again and read; one that fails again
// is an attribute the agent does not carry; a failing read of the head is
// the agent's failed call.
TEST_F(PredictionTest, TheWalkTellsAFailingReadFromAnAbsentAttribute) {
  CreateTree(R"([{"name": "PA-One", "loadString": "X ADDR=1", "snapin": "Old.pc2"}])");
  ASSERT_TRUE(ConnectManager(kManager, kTree, [](const char*) {}));
  const struct {
    const char* op;
    uint32_t nth;
    uint32_t times;
    const char* failedCall;  // null: every read succeeded
    AttributeState ph;
    AttributeState snapin;
  } rows[] = {
      {nullptr, 0, 0, nullptr, AttributeState::Absent, AttributeState::Text},
      // Name, load string, PH twice (not carried), snap-in.
      {"KVDPASSetAVPByAttributeId", 5, 1, nullptr, AttributeState::Absent, AttributeState::Text},
      {"KVDPASSetAVPByAttributeId", 3, 1, nullptr, AttributeState::Absent, AttributeState::Text},
      {"KVDPASSetAVPByAttributeId", 1, 1, "KVDPASSetAVPByAttributeId", AttributeState::Absent,
       AttributeState::Text},
      {"KVDPASSetAVPByAttributeId", 5, 2, nullptr, AttributeState::Absent, AttributeState::Absent},
      {"KVUnicodeToLocal", 2, 1, "KVUnicodeToLocal", AttributeState::Absent, AttributeState::Text},
      {"KVDPASMakeAVPRef", 1, 1, "KVDPASMakeAVPRef", AttributeState::Absent, AttributeState::Absent},
      {"KVDPGetConversionHandles", 1, 1, "KVDPGetConversionHandles", AttributeState::Absent,
       AttributeState::Text},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.op == nullptr ? "no fault" : std::string(row.op) + " #" + std::to_string(row.nth));
    KvEmuClearFaults();
    if (row.op != nullptr) KvEmuAddFault(row.op, -1, row.nth, row.times);
    std::string failedCall = "(not visited)";
    AttributeState ph = AttributeState::Text, snapin = AttributeState::Text;
    ASSERT_EQ(0, WalkAgents(
                     [&](const AgentFacts& facts) {
                       failedCall = facts.failedCall == nullptr ? "" : facts.failedCall;
                       ph = facts.ph.state;
                       snapin = facts.snapin.state;
                     },
                     [](const char*) {}));
    EXPECT_EQ(row.failedCall == nullptr ? "" : row.failedCall, failedCall);
    EXPECT_EQ(row.ph, ph);
    EXPECT_EQ(row.snapin, snapin);
  }
}

}  // namespace
