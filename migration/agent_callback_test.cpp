// The agent driver against the in-process emulator, for the family this test
// binary is linked with (the build makes one binary per family).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "migration/agent_callback.h"
#include "migration/emulated_tree_test_util.h"
#include "migration/gateway_family.h"
#include "migration/load_string.h"

namespace {

// The character goes through unsigned char because std::toupper is undefined for negative char
// values other than EOF.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One test binary is built per family: the tolgate build expects the Tol snap-in and queue names,
// any other family the Zeb ones.
bool IsTol() { return EqualsIgnoreAsciiCase(GatewayFamily, "tolgate"); }
// The module token in a load string is the family name upper-cased, for example "TOLGATE" for the
// tolgate family.
std::string Family() { return Upper(GatewayFamily); }
std::string OtherFamily() { return IsTol() ? "ZEBGATE" : "TOLGATE"; }
std::string SnapinFile() { return IsTol() ? "TolCtrl.pc2" : "ZebCtrl.pc2"; }
// The queue that port token Par1 maps to for a regular print server in this family; the QTe case
// expects Tolvex2 for Par2 instead.
std::string RegularPar1Queue() { return IsTol() ? "Tolvex0" : "Zeb0"; }

// The log record of a failed KVUnicodeToLocal, which ends with the continuation that moves on to
// the next agent. kSelectLine is the same kind of record for a failed select of the PDS
// executable-and-parameters attribute.
const std::string kConversionLine = Rec("KVUnicodeToLocal \nContinuing with next PA");
const std::string kSelectLine =
    Rec("KVDPASSetAVPByAttributeId (pKVDPOid)QORA_ATT_PDS_EXEC_AND_PARAMS \nContinuing with next "
        "PA");

// The log lines of an agent up to its module token.
std::string Head(const std::string& name, const std::string& loadString,
                 const std::string& module) {
  // Name, load string and module token, in the order ConvertAgent logs them through LogFilledLine.
  return Rec("Printer Agent: " + name) + Rec("PDS Executable Parameter: " + loadString) +
         Rec("QORA Gateway SRX: " + module);
}

// The lines of the family gateway from the snap-in update to the model.
std::string Migrating(const std::string& modelLines, bool qte) {
  // The snap-in lines come before the model lines because ConvertAgent updates the snap-in before
  // ConvertFamilyGateway calls CheckAdapterModel. The QTe or regular decision is logged last.
  return Rec("About to update snapin") + Rec("After UpdateSnapin:") + Rec("   Migrating...") +
         modelLines + Rec(qte ? "It is an QTE....." : "Regular Conversion....");
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

class AgentDriverTest : public EmulatedTreeTest {};

TEST_F(AgentDriverTest, ConvertsFamilyGatewayAgent) {
  const std::string ls = Family() + " ADDR=10.1.2.3 Par1";
  CreateTree(R"([{"id": 7, "name": "PA-Lobby", "printer": ".PR-Lobby.Print.Acme", "loadString": )" +
             Quoted(ls) +
             R"(, "ph": "x", "snapin": "Old.pc2", "adapterModels": ["Tolnet X100"],
                 "consoleBuffers": 2}])");
  ASSERT_EQ(0, Run());

  const std::string newGw = NewGw("HOSTADDRESS", "10.1.2.3", RegularPar1Queue());
  EXPECT_EQ(Head("PA-Lobby", ls, Family()) + Migrating(Rec("Tolnet X100"), false) + Done(newGw),
            Log());
  EXPECT_EQ("Printer Agent: PA-Lobby\n   Migrating...\nTOL_ADAPTER_MODEL Tolnet X100\n", console_);
  const nlohmann::json agent = Agent("PA-Lobby");
  EXPECT_EQ(newGw, agent["loadString"]);
  EXPECT_EQ("", agent["ph"]);
  EXPECT_EQ(SnapinFile(), agent["snapin"]);
  EXPECT_EQ(0, agent.value("consoleBuffers", 0));

  // One agent's calls, in order: name and load string, the snap-in
  // modification, the printer side, the new load string's modification.
  const std::vector<std::string> expected = {
      "KVDPASMakeAVPRef", "KVDPASSetAVPByAttributeId", "KVUnicodeToLocal",
      "KVDPASSetAVPByAttributeId", "KVUnicodeToLocal",
      // UpdateSnapin
      "KVDPASCreateRef", "KVLocalToUnicode", "KVDPASAddAttribute", "KVDPASAddValue",
      "KVDPPsmModifyMODObjectAttrs", "KVDPASReleaseRef",
      // CheckAdapterModel
      "KVDPASMakeAVPRef", "KVDPASSetAVPByAttributeId", "KVDPPrtCreateRefBasedOnFQN",
      "KVDPOSCreateRef", "KVDPPrtEnumMODObjects", "KVDPPsmDeleteMODObject",
      "KVDPPsmDeleteMODObject", "Kvdpprtgetattributeset", "KVUnicodeToLocal", "KVDPASReleaseRef",
      // the new load string and the PH text
      "KVLocalToUnicode", "KVLocalToUnicode", "KVDPASCreateRef", "KVDPASAddAttribute",
      "KVDPASAddValue", "KVDPASAddAttribute", "KVDPASAddValue", "KVDPPsmModifyMODObjectAttrs",
      "KVDPASReleaseRef"};
  // The enumerations' own lines may be journaled when they return, so they
  // are checked apart from the calls made during the delivery.
  const std::vector<std::string> ops = From(WithoutHelpers(Ops(Journal())), "KVDPASMakeAVPRef");
  // Enumeration lines are dropped from both the journal and the expected list, because the journal
  // may place them where an enumeration returns.
  std::vector<std::string> delivered;
  for (const std::string& op : ops) {
    if (op != "KVDPPsmEnumMODObjects" && op != "KVDPPrtEnumMODObjects") delivered.push_back(op);
  }
  std::vector<std::string> expectedDelivered;
  for (const std::string& op : expected) {
    if (op != "KVDPPrtEnumMODObjects") expectedDelivered.push_back(op);
  }
  EXPECT_EQ(expectedDelivered, delivered);
  EXPECT_EQ(1u, CountOf(ops, "KVDPPrtEnumMODObjects"));

  // The write with the length helper: each value's length is taken after
  // its attribute has been added, just before the value itself.
  std::vector<std::string> all;
  // The last KVDPASCreateRef starts the new-load-string modification; the snap-in's modification
  // came earlier. KVUnicodeLength appears once per value because WriteNewLoadString sizes each
  // value as 2 * (length + 1) bytes: a 20-character text gives 42.
  for (const std::string& op : Ops(Journal())) {
    if (op != "KVDPPsmEnumMODObjects") all.push_back(op);
  }
  const auto lastCreate = std::find(all.rbegin(), all.rend(), "KVDPASCreateRef");
  ASSERT_NE(all.rend(), lastCreate);
  const std::vector<std::string> write(std::prev(lastCreate.base()), all.end());
  const std::vector<std::string> expectedWrite = {
      "KVDPASCreateRef", "KVDPASAddAttribute",          "KVUnicodeLength",
      "KVDPASAddValue",  "KVDPASAddAttribute",          "KVUnicodeLength",
      "KVDPASAddValue",  "KVDPPsmModifyMODObjectAttrs", "KVDPASReleaseRef"};
  EXPECT_EQ(expectedWrite, write);
}

// With debug on, the start and end lines frame the agent's records, and the driver's debug lines
// appear in between. The host prt7 is not an address, so the new load string uses the HOSTNAME
// form, and port Ser maps to queue 2.
TEST_F(AgentDriverTest, DebugModeAddsTheDriverLines) {
  const std::string ls = Family() + " ADDR=prt7 Ser";
  CreateTree(R"([{"name": "PA-D", "loadString": )" + Quoted(ls) + "}]");
  debugGbl = true;
  ASSERT_EQ(0, Run());
  const std::string log = Log();
  const std::string queue = IsTol() ? "Tolvex2" : "Zeb2";
  EXPECT_EQ(0u, log.find(Rec("Inside ObjInsCallBack....start") + Rec("Printer Agent: PA-D")));
  for (const char* line : {"Begin of conversion if...:", "must clean up",
                           "Printer Control Snapin attributes were successfully updated.\r\n"}) {
    EXPECT_NE(std::string::npos, log.find(Rec(line))) << line;
  }
  // The closing text must be followed only by the callback's end line, so the run's log ends with
  // this tail.
  const std::string tail = Done(NewGw("HOSTNAME", "prt7", queue)) + Rec("ObjInsCallback().... end");
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(tail, log.substr(log.size() - tail.size()));
}

// One row per road an agent can take; the agent's attributes afterwards
// show what was written.
struct EdgeCase {
  // A short label for SCOPED_TRACE; the agent's other fields follow in agentJson.
  const char* title;
  std::string agentJson;  // the fields after "name"
  std::string log;
  std::string console;
  // Empty means the test compares with the loadString given in agentJson, so a missing or null
  // value must stay as it was.
  std::string loadStringAfter;  // "" = unchanged
  bool snapinWritten;
};

TEST_F(AgentDriverTest, EveryRoadOfOneAgent) {
  const std::string fam = Family();
  const std::string converted = NewGw("HOSTADDRESS", "1.2.3.4", "Zeb0");
  const std::string name39(39, 'n');
  const std::string longTail(220, 'x');
  const std::string longLs = fam + " ADDR=10.1.2.3 Par1 " + longTail;
  const std::string longLine = "PDS Executable Parameter: " + longLs;
  const std::string longModule(250, 'M');
  const std::string moduleLine = "QORA Gateway SRX: " + longModule;
  // Host names that make the new load string 127 characters (the most it
  // holds) and 128; the closing text then shows the longest one.
  const std::string queue = RegularPar1Queue();
  // NewGw with an empty host gives the fixed part's length, so host127 brings the total to exactly
  // 127 characters and host128 to 128.
  const size_t hostFor127 = 127 - NewGw("HOSTNAME", "", queue).size();
  const std::string host127(hostFor127, 'h');
  const std::string host128(hostFor127 + 1, 'h');
  const std::string newGw127 = NewGw("HOSTNAME", host127, queue);
  // Each row traces one branch. 128 characters fail formatting, after the snap-in is already
  // written. A module token of QORAGW means already converted and closes as Done(""). A ".NLM"
  // suffix or the other family's token is another module. An empty or blank-only load string has
  // no token, so no gateway. A first option other than ADDR gives no host value. 10.1.2 is neither
  // an address nor a name.
  const std::vector<EdgeCase> cases = {
      {"new load string of 127 characters",
       R"("loadString": ")" + fam + " ADDR=" + host127 + R"( Par1")",
       Head("PA", fam + " ADDR=" + host127 + " Par1", fam) + Migrating("", false) +
           Done(newGw127),
       "Printer Agent: PA\n   Migrating...\n", newGw127, true},
      {"new load string of 128 characters",
       R"("loadString": ")" + fam + " ADDR=" + host128 + R"( Par1")",
       Head("PA", fam + " ADDR=" + host128 + " Par1", fam) + Migrating("", false) +
           Rec("Error in the conversion string") + kFailedText,
       "Printer Agent: PA\n   Migrating...\n", "", true},
      {"already converted",
       R"("loadString": ")" + converted + R"(", "snapin": "Old.pc2", "ph": "x")",
       Head("PA", converted, "QORAGW") + Done(""), "Printer Agent: PA\n \t-->Already converted\n",
       "", false},
      {"other family's gateway", R"("loadString": ")" + OtherFamily() + R"( ADDR=1.2.3.4 Par1")",
       Head("PA", OtherFamily() + " ADDR=1.2.3.4 Par1", OtherFamily()) + kOtherModuleText,
       "Printer Agent: PA\n", "", false},
      {"module with an extension", R"("loadString": ")" + fam + R"(.NLM ADDR=1.2.3.4 Par1")",
       Head("PA", fam + ".NLM ADDR=1.2.3.4 Par1", fam + ".NLM") + kOtherModuleText,
       "Printer Agent: PA\n", "", false},
      {"empty load string", R"("loadString": "")",
       Rec("Printer Agent: PA") + Rec("PDS Executable Parameter: ") + kNoGatewayText,
       "Printer Agent: PA\n", "", false},
      {"blanks only", R"("loadString": "   ")",
       Rec("Printer Agent: PA") + Rec("PDS Executable Parameter:    ") + kNoGatewayText,
       "Printer Agent: PA\n", "", false},
      {"load string without a value", R"("loadString": null)",
       Rec("Printer Agent: PA") + kSelectLine + kNoGatewayText, "Printer Agent: PA\n", "", false},
      {"no load-string attribute", R"("ph": "x")",
       Rec("Printer Agent: PA") + kSelectLine + kFailedText, "Printer Agent: PA\n", "", false},
      {"first option not addr", R"("loadString": ")" + fam + R"( PORT=Par1 ADDR=10.1.2.3")",
       Head("PA", fam + " PORT=Par1 ADDR=10.1.2.3", fam) + Migrating("", false) + kFailedText,
       "Printer Agent: PA\n   Migrating...\n", "", true},
      {"host neither address nor name", R"("loadString": ")" + fam + R"( ADDR=10.1.2 Par1")",
       Head("PA", fam + " ADDR=10.1.2 Par1", fam) + Migrating("", false) +
           Rec("Error in the conversion string") + kFailedText,
       "Printer Agent: PA\n   Migrating...\n", "", true},
      {"QTe print server with a host name",
       R"("loadString": ")" + fam + R"( ADDR=prt7 Par2", "adapterModels": ["Tolnet QTe"])",
       Head("PA", fam + " ADDR=prt7 Par2", fam) + Migrating(Rec("Tolnet QTe"), true) +
           Done(NewGw("HOSTNAME", "prt7", "Tolvex2")),
       "Printer Agent: PA\n   Migrating...\nTOL_ADAPTER_MODEL Tolnet QTe\n",
       NewGw("HOSTNAME", "prt7", "Tolvex2"), true},
      {"load string split over two records", R"("loadString": ")" + longLs + R"(")",
       Rec("Printer Agent: PA") + Rec(longLine.substr(0, 254)) + Rec(longLine.substr(254)) +
           Rec("QORA Gateway SRX: " + fam) + Migrating("", false) +
           Done(NewGw("HOSTADDRESS", "10.1.2.3", RegularPar1Queue())),
       "Printer Agent: PA\n   Migrating...\n", NewGw("HOSTADDRESS", "10.1.2.3", RegularPar1Queue()),
       true},
      {"module token split over two records", R"("loadString": ")" + longModule + R"(")",
       Rec("Printer Agent: PA") + Rec("PDS Executable Parameter: " + longModule.substr(0, 228)) +
           Rec(longModule.substr(228)) + Rec(moduleLine.substr(0, 254)) +
           Rec(moduleLine.substr(254)) + kOtherModuleText,
       "Printer Agent: PA\n", "", false},
  };
  // Each row gets a fresh fixture, because all rows run in one test.
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.title);
    TearDown();
    SetUp();
    CreateTree(R"([{"name": "PA", )" + c.agentJson + "}]");
    ASSERT_EQ(0, Run());
    EXPECT_EQ(c.log, Log());
    EXPECT_EQ(c.console, console_);
    const nlohmann::json agent = Agent("PA");
    const nlohmann::json before = nlohmann::json::parse("{" + c.agentJson + "}");
    // json() stands for a missing attribute, so an agent that had no loadString or snapin must
    // still have none.
    if (c.loadStringAfter.empty()) {
      EXPECT_EQ(before.value("loadString", nlohmann::json()),
                agent.value("loadString", nlohmann::json()));
    } else {
      EXPECT_EQ(c.loadStringAfter, agent["loadString"]);
      EXPECT_EQ("", agent["ph"]);
    }
    if (c.snapinWritten) {
      EXPECT_EQ(SnapinFile(), agent["snapin"]);
    } else {
      EXPECT_EQ(before.value("snapin", nlohmann::json()), agent.value("snapin", nlohmann::json()));
    }
  }
}

// Four agents in one run. One name is too long, one agent has no name, one name holds format
// characters, and one name is just within the buffer. The first two fail at name conversion, the
// third is another module whose name is printed verbatim, and only the fourth is converted.
TEST_F(AgentDriverTest, AgentNamesAtAndBeyondTheirBuffer) {
  const std::string name39(39, 'n');
  const std::string name40(40, 'm');
  const std::string ls = Family() + " ADDR=10.1.2.3 Par1";
  CreateTree(R"([{"name": ")" + name40 + R"(", "loadString": ")" + ls + R"("},
                 {"loadString": ")" +
             ls + R"("},
                 {"name": "100% %s %d", "loadString": "OTHER"},
                 {"name": ")" +
             name39 + R"(", "loadString": ")" + ls + R"("}])");
  ASSERT_EQ(0, Run());
  const std::string newGw = NewGw("HOSTADDRESS", "10.1.2.3", RegularPar1Queue());
  // 40 characters do not fit: the conversion fails and the agent is closed;
  // an agent without a name is closed the same way.
  EXPECT_EQ(kConversionLine + kFailedText + kConversionLine + kFailedText +
                Head("100% %s %d", "OTHER", "OTHER") + kOtherModuleText +
                Head(name39, ls, Family()) + Migrating("", false) + Done(newGw),
            Log());
  EXPECT_EQ("Printer Agent: 100% %s %d\nPrinter Agent: " + name39 + "\n   Migrating...\n",
            console_);
  // The 39-character name found the printer by manager and agent name.
  EXPECT_EQ(1u, CountOf(Ops(Journal()), "KVDPPrtCreateRefBasedOnPSM"));
  EXPECT_EQ(newGw, Agent(name39)["loadString"]);
  EXPECT_EQ(ls, Agent(name40)["loadString"]);
}

// A failing call writes its line, closes the agent with its status and that
// status's text, releases the modification, and the next agent is converted.
struct FaultCase {
  const char* op;
  // Counts only the failing agent's calls of this op. With PA-One, KVUnicodeToLocal 1 and 2 are
  // the name and the load string, and KVLocalToUnicode 1 is the snap-in's. KVLocalToUnicode 2 and
  // 3 are PH and the new load string, and the second KVDPASCreateRef or
  // KVDPPsmModifyMODObjectAttrs belongs to the load-string write.
  int nth;  // among the calls of `op` for the failing agent
  int status;
  std::string line;
  std::string closing;  // "" for statuses above 6
};

// A failing call's status becomes the outcome, so statuses 2 to 6 pick the closing text of that
// number whichever call failed. Negative statuses give the failure text, and 8 or 9 give no
// closing text at all.
TEST_F(AgentDriverTest, FailingCallsCloseTheAgentAndTheRunGoesOn) {
  const std::vector<FaultCase> cases = {
      {"KVDPASMakeAVPRef", 1, -7, Rec("KVDPASMakeAVPRef \nContinuing with next PA"), kFailedText},
      {"KVUnicodeToLocal", 1, 2, kConversionLine,
       Rec("This PA was not updated because it is not using the TCP-IP protocol.\r\n")},
      {"KVUnicodeToLocal", 2, 3, kConversionLine,
       Rec("The defalt KVAdmin Printer Control Snapin was modified to use the Tolvex QORA "
           "Snapin.\r\n")},
      {"KVDPASSetAVPByAttributeId", 2, 5, kSelectLine,
       Rec("The Gateway load string for this PA is not complete or has an incorect syntax.\r\n  "
           "The Printer Control Snapin was not modified.\r\n  The gateway for this PA was not "
           "updated.\r\n")},
      {"KVLocalToUnicode", 2, 6, kConversionLine,
       Rec("Could not interpret the gateway syntax for this gatway.\r\n  If this is a valid "
           "syntax for this gateway \r\n  contact Veltrane Support to receive updates to this "
           "tool.\r\n  The gateway for this PA was not updated.\r\n")},
      {"KVLocalToUnicode", 3, 9, kConversionLine, ""},
      {"KVDPASCreateRef", 2, -4, Rec("KVDPASCreateRef \nContinuing with next PA"), kFailedText},
      {"KVDPASAddAttribute", 3, -4, Rec("KVDPASAddAttribute \nContinuing with next PA"),
       kFailedText},
      {"KVDPASAddValue", 2, -4, Rec("KVDPASAddValue \nContinuing with next PA"), kFailedText},
      {"KVDPPsmModifyMODObjectAttrs", 2, -5,
       Rec("KVDPPsmModifyMODObjectAttrs \nContinuing with next PA"), kFailedText},
      {"KVDPPsmModifyMODObjectAttrs", 2, 8,
       Rec("KVDPPsmModifyMODObjectAttrs \nContinuing with next PA"), ""},
  };
  const std::string ls = Family() + " ADDR=10.1.2.3 Par1";
  const std::string newGw = NewGw("HOSTADDRESS", "10.1.2.3", RegularPar1Queue());
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " #" + std::to_string(c.nth) + " -> " +
                 std::to_string(c.status));
    TearDown();
    SetUp();
    CreateTree(R"([{"name": "PA-One", "printer": ".P1.Print.Acme", "loadString": ")" + ls +
                   R"(", "ph": "x"},
                   {"name": "PA-Two", "printer": ".P2.Print.Acme", "loadString": ")" +
                   ls + R"("}])",
               R"([{"op": ")" + std::string(c.op) + R"(", "status": )" + std::to_string(c.status) +
                   R"(, "agent": "PA-One", "nth": )" + std::to_string(c.nth) + "}]");
    ASSERT_EQ(0, Run());
    const std::string log = Log();
    const std::string next = Rec("Printer Agent: PA-Two");
    // The failing line, its closing text and the next agent's first record must appear together,
    // so nothing else is logged between them.
    const size_t at = log.find(c.line + c.closing + next);
    EXPECT_NE(std::string::npos, at) << log;
    const std::string tail = Done(newGw);
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(tail, log.substr(log.size() - tail.size()));
    EXPECT_EQ(ls, Agent("PA-One")["loadString"]);
    EXPECT_EQ("x", Agent("PA-One")["ph"]);
    EXPECT_EQ(newGw, Agent("PA-Two")["loadString"]);
    // Every modification that was made was released.
    size_t made = 0;
    size_t released = 0;
    for (const std::string& line : Journal()) {
      if (line.rfind("KVDPASCreateRef ", 0) == 0 && line.find("status=0") != std::string::npos) {
        ++made;
      }
      if (line.rfind("KVDPASReleaseRef what=modification", 0) == 0) ++released;
    }
    EXPECT_EQ(made, released);
  }
}

// The hooks of a caller that converts to a reviewed plan, for the callback
// below (an enumeration callback carries no context of its own).
const ConversionHooks* hooksGbl = nullptr;
// Holds only the last delivered agent's result, so the tests that read it create a single agent.
ConversionResult resultGbl;
int32_t KV_CALL ConvertWithHooks(KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* object) {
  resultGbl = ConvertDeliveredAgent(ctx, object, hooksGbl);
  return 0;
}

// The write check sees exactly what is about to be written; when it refuses,
// nothing more is written and the agent closes with the failure text; when
// it accepts, the calls and the log are the migration's own.
TEST_F(AgentDriverTest, AWriteCheckKeepsBackTheLoadStringOrLeavesTheRunAsItIs) {
  const std::string ls = Family() + " ADDR=10.1.2.3 Par1";
  const std::string newGw = NewGw("HOSTADDRESS", "10.1.2.3", RegularPar1Queue());
  // This agent takes the regular road with a printer found by directory name, so no step fails
  // before the write check.
  const std::string agent = R"([{"name": "PA-One", "printer": ".P1.Print.Acme", "loadString": ")" +
                            ls + R"(", "ph": "x", "snapin": "Old.pc2", "adapterModels": ["Tolnet X100"]}])";
  // The migration's own run, as the reference.
  CreateTree(agent);
  ASSERT_EQ(0, Run());
  const std::string migrationLog = Log();
  const std::vector<std::string> migrationOps = From(Ops(Journal()), "KVDPASMakeAVPRef");

  // The accepting and refusing checks each get a fresh tree with the same single agent.
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepts" : "refuses");
    TearDown();
    SetUp();
    CreateTree(agent);
    std::string seen;
    ConversionHooks hooks;
    hooks.beforeLoadStringWrite = [&](const KVUnicode* loadStringW, const KVUnicode* phW,
                                      int32_t snapinStatus, const char* stepFailedLine) {
      // Narrowing each UTF-16 unit to char is enough here because the expected load string is
      // plain ASCII.
      for (const KVUnicode* c = loadStringW; *c != 0; ++c) seen += static_cast<char>(*c);
      // PH is written as an empty text. The snap-in update succeeded and no step failed, so the
      // check sees 0 and null.
      EXPECT_EQ(0, phW[0]);
      EXPECT_EQ(0, snapinStatus);
      EXPECT_EQ(nullptr, stepFailedLine);
      return accept ? std::string() : std::string("not the plan's");
    };
    // The hooks are set only for this enumeration and reset right after, so later tests run the
    // plain migration.
    hooksGbl = &hooks;
    EnumerateWith(ConvertWithHooks);
    hooksGbl = nullptr;
    EXPECT_EQ(newGw, seen);
    EXPECT_EQ(SnapinFile(), Agent("PA-One")["snapin"]);
    EXPECT_TRUE(resultGbl.snapinWritten);
    const std::vector<std::string> ops = From(Ops(Journal()), "KVDPASMakeAVPRef");
    if (accept) {
      EXPECT_EQ(migrationLog, Log());
      EXPECT_EQ(migrationOps, ops);
      EXPECT_EQ(newGw, Agent("PA-One")["loadString"]);
      EXPECT_TRUE(resultGbl.loadStringWritten);
      EXPECT_EQ("", resultGbl.refused);
    } else {
      // A refusal changes only the closing text: everything up to Done(newGw) matches the
      // reference run, and the failure text replaces the rest.
      const std::string kept = migrationLog.substr(0, migrationLog.size() - Done(newGw).size());
      EXPECT_EQ(kept + kFailedText, Log());
      EXPECT_EQ(1u, CountOf(ops, "KVDPPsmModifyMODObjectAttrs"));  // the snap-in's only
      EXPECT_EQ(ls, Agent("PA-One")["loadString"]);
      EXPECT_EQ("x", Agent("PA-One")["ph"]);
      EXPECT_FALSE(resultGbl.loadStringWritten);
      EXPECT_EQ("not the plan's", resultGbl.refused);
      // -5 is the not-written outcome, the one used when the new load string cannot be written.
      EXPECT_EQ(-5, resultGbl.outcome);
    }
  }
}

// An agent that holds a converted load string and the old snap-in gets the
// snap-in, with the update's records, and closes as converted to the load
// string it holds; without the hook it is left as already converted.
TEST_F(AgentDriverTest, TheSnapinOfAConvertedAgentIsWrittenOnlyWhenAsked) {
  // The agent already holds a converted load string, an empty PH and the old snap-in.
  const std::string newGw = NewGw("HOSTADDRESS", "10.1.2.3", RegularPar1Queue());
  const std::string agent = R"([{"name": "PA-One", "loadString": ")" + newGw +
                            R"(", "ph": "", "snapin": "Old.pc2"}])";
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    TearDown();
    SetUp();
    CreateTree(agent);
    ConversionHooks hooks;
    hooks.snapinOfConvertedAgent = asked;
    hooksGbl = &hooks;
    EnumerateWith(ConvertWithHooks);
    hooksGbl = nullptr;
    const std::string head = Rec("Printer Agent: PA-One") + Rec("PDS Executable Parameter: " + newGw) +
                             Rec("QORA Gateway SRX: QORAGW");
    if (asked) {
      // WriteSnapinOfConvertedAgent copies the held load string into newLoadString, so the closing
      // text names it. Without the hook, newLoadString stays zero-filled and the closing text
      // shows Done("").
      EXPECT_EQ(head + Rec("About to update snapin") + Rec("After UpdateSnapin:") + Done(newGw), Log());
      EXPECT_EQ(SnapinFile(), Agent("PA-One")["snapin"]);
      EXPECT_TRUE(resultGbl.snapinWritten);
    } else {
      EXPECT_EQ(head + Done(""), Log());
      EXPECT_EQ("Old.pc2", Agent("PA-One")["snapin"]);
    }
    EXPECT_EQ(0, resultGbl.outcome);
    EXPECT_EQ(newGw, Agent("PA-One")["loadString"]);
  }
}

// With a null record, ConvertDeliveredAgent skips ConvertAgent and closes with outcome 0 and an
// empty new load string. Only the debug start and end lines frame that closing text, and nothing
// is printed to stdout.
TEST(AgentDriverNullRecord, ClosesWithEmptyValuesAndNoPlatformCall) {
  const std::string dir = MakeTempDir("AgentDriverNullRecord");
  const std::string log = JoinPath(dir, "m.log");
  // snprintf is bounded by the log-file buffer, so a long temporary path is cut rather than
  // overflowing it.
  std::snprintf(logFileGbl, sizeof(logFileGbl), "%s", log.c_str());
  debugGbl = true;
  ::testing::internal::CaptureStdout();
  // Context 0: any platform call would fail and be logged.
  EXPECT_EQ(0, ObjInsCallback(0, 0, 0, 0, nullptr));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  debugGbl = false;
  EXPECT_EQ(Rec("Inside ObjInsCallBack....start") + Done("") + Rec("ObjInsCallback().... end"),
            ReadFileBytes(log));
  RemoveTree(dir);
}

}  // namespace
