/*
 * Tests of RunReader on logs built from records: each test joins Rec records and the harness's
 * closing texts into the bytes of one log, writes them to a file in a temporary directory and
 * reads it back through a reader with a 5-byte buffer. Agents come out of NextAgent in the log's
 * order and are compared field by field with Expected rows. Once NextAgent has returned false, the
 * run's end, counts and detail are checked through run(). The last test goes through ChooseRuns,
 * which picks runs by a --run choice.
 */
#include "ctl/log_reader/log_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl/log_reader/run_choice.h"
#include "tests/expected_log.h"
#include "tests/harness.h"

namespace {

// A start banner naming the family; the reader takes the family from it, as the tests' checks of
// run().family show.
std::string Start(const std::string& family) {
  return Rec("\n\n=========================Start of Logging for " + family +
             ".SRX============================");
}
// The end banner: a run that reaches it reads as ended, and one without it as interrupted.
const std::string kEnd = Rec("\n\n=========================End of Logging============================");
// The connection's text for an unreachable manager; after "KVDSSetContext FAILED" it makes the run
// manager-not-reached, with both lines in the run's detail.
const std::string kNotReached = Rec(
    "Error occurred accessing the QORAM. Be sure that the manager's fully qualified name and tree "
    "are entered correctly.");
// A closing text that gives the result not-tcpip, unless a failing call came first in the block.
const std::string kTcpIpText =
    Rec("This PA was not updated because it is not using the TCP-IP protocol.\r\n");
// A failing call's line: the call, then "Continuing with next PA". The agent is failed and its
// detail gains "<call> failed"; with no closing text after it, the next block or the end ends the
// agent.
std::string Failing(const std::string& call) { return Rec(call + " \nContinuing with next PA"); }

// The three lines that open a block: name, old load string and module token, which become name,
// oldLoadString and gateway.
std::string Head(const std::string& name, const std::string& ls, const std::string& module) {
  return Rec("Printer Agent: " + name) + Rec("PDS Executable Parameter: " + ls) +
         Rec("QORA Gateway SRX: " + module);
}
// The lines an agent writes when its options are read and it is converted; a closing text after
// them decides its result.
std::string Migrating() {
  return Rec("About to update snapin") + Rec("After UpdateSnapin:") + Rec("   Migrating...") +
         Rec("Tolnet X100") + Rec("Regular Conversion....");
}
// A new load string, also used in PA-2 as an old one so that the agent reads as already-converted.
const std::string kNew = NewGw("HOSTADDRESS", "10.1.2.3", "Zeb0");

// One agent as a test expects it; `result` is compared with AgentResultName of the result read.
struct Expected {
  std::string name;
  std::string result;
  std::string oldLoadString;
  std::string gateway;
  std::string newLoadString;
  // Each part must occur somewhere in the detail; an empty list demands an empty detail.
  std::vector<std::string> detailHas;  // parts the detail holds
};

// Each test gets its own temporary directory, named after the test, which TearDown removes after
// closing the file.
class LogRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(std::string("ctl_runs_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    if (file_ != nullptr) std::fclose(file_);
    RemoveTree(dir_);
  }

  // Writes the bytes as m.log and reads them with a 5-byte buffer, so that records and banners
  // cross reads.
  RunReader& Reader(const std::string& bytes) {
    WriteFileBytes(JoinPath(dir_, "m.log"), bytes);
    file_ = std::fopen(JoinPath(dir_, "m.log").c_str(), "rb");
    EXPECT_NE(nullptr, file_);
    reader_ = std::make_unique<RunReader>(file_, 5);  // small reads cross every boundary
    return *reader_;
  }

  // Every agent of the reader's current run.
  static std::vector<LoggedAgent> Agents(RunReader& reader) {
    std::vector<LoggedAgent> agents;
    LoggedAgent agent;
    while (reader.NextAgent(&agent)) agents.push_back(agent);
    return agents;
  }

  static void ExpectAgents(const std::vector<Expected>& expected, const std::vector<LoggedAgent>& agents) {
    // ASSERT stops the test before the loop could index past the shorter vector.
    ASSERT_EQ(expected.size(), agents.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const Expected& e = expected[i];
      const LoggedAgent& a = agents[i];
      EXPECT_EQ(e.name, a.name) << i;
      // The agent's detail is printed on failure, since it often tells why the result differs.
      EXPECT_EQ(e.result, AgentResultName(a.result)) << i << " " << e.name << ": " << a.detail;
      EXPECT_EQ(e.oldLoadString, a.oldLoadString) << i << " " << e.name;
      EXPECT_EQ(e.gateway, a.gateway) << i << " " << e.name;
      EXPECT_EQ(e.newLoadString, a.newLoadString) << i << " " << e.name;
      for (const std::string& part : e.detailHas) {
        EXPECT_NE(std::string::npos, a.detail.find(part)) << e.name << ": " << a.detail;
      }
      if (e.detailHas.empty()) {
        EXPECT_EQ("", a.detail) << e.name;
      }
    }
  }

  std::string dir_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<RunReader> reader_;
};

// One agent per closing text, each giving its own result in a single completed run.
TEST_F(LogRunsTest, EveryClosingTextGivesItsResult) {
  const std::string ls = "ZEBGATE ADDR=10.1.2.3 Par1";
  // PA-4 has an empty load string and no module line, so its load string and gateway stay empty.
  // PA-5's first option is PORT=, not ADDR=, so the reader adds a reason for the failure. PA-7 is
  // converted and keeps its condition line in the detail.
  const std::string bytes =
      Start("ZEBGATE") +                                                    //
      Head("PA-1", ls, "ZEBGATE") + Migrating() + Done(kNew) +              //
      Head("PA-2", kNew, "QORAGW") + Done("") +                             //
      Head("PA-3", "TOLGATE ADDR=1.2.3.4", "TOLGATE") + kOtherModuleText +  //
      Rec("Printer Agent: PA-4") + Rec("PDS Executable Parameter: ") + kNoGatewayText +
      Head("PA-5", "ZEBGATE PORT=Par1", "ZEBGATE") + Migrating() + kFailedText +
      Head("PA-6", "ZEBGATE ADDR=10.1.2 Ser", "ZEBGATE") + Migrating() +
      Rec("Error in the conversion string") + kFailedText +
      Head("PA-7", "ZEBGATE ADDR=10.1.2.4", "ZEBGATE") + Migrating() +
      Rec("ZEBGATE & NORMAL condition") + Done(NewGw("HOSTADDRESS", "10.1.2.4", "PASSTHROUGH")) +
      Head("PA-8", ls, "ZEBGATE") +
      Rec("The defalt KVAdmin Printer Control Snapin was modified to use the Tolvex QORA Snapin.\r\n") +
      Head("PA-9", ls, "ZEBGATE") +
      Rec("The Gateway load string for this PA is not complete or has an incorect syntax.\r\n  The "
          "Printer Control Snapin was not modified.\r\n  The gateway for this PA was not updated.\r\n") +
      Head("PA-10", ls, "ZEBGATE") +
      Rec("Could not interpret the gateway syntax for this gatway.\r\n  If this is a valid syntax "
          "for this gateway \r\n  contact Veltrane Support to receive updates to this tool.\r\n  The "
          "gateway for this PA was not updated.\r\n") +
      Head("PA-11", ls, "ZEBGATE") + kTcpIpText + kEnd;
  RunReader& reader = Reader(bytes);
  ASSERT_TRUE(reader.NextRun());
  ExpectAgents(
      {
          {"PA-1", "converted", ls, "ZEBGATE", kNew, {}},
          {"PA-2", "already-converted", kNew, "QORAGW", "", {}},
          {"PA-3", "other-gateway", "TOLGATE ADDR=1.2.3.4", "TOLGATE", "", {}},
          {"PA-4", "no-gateway", "", "", "", {}},
          {"PA-5",
           "failed",
           "ZEBGATE PORT=Par1",
           "ZEBGATE",
           "",
           {"no host value: the first option is not ADDR=<host>", "A failure occured"}},
          {"PA-6",
           "failed",
           "ZEBGATE ADDR=10.1.2 Ser",
           "ZEBGATE",
           "",
           {"Error in the conversion string", "Please check the load strings"}},
          {"PA-7",
           "converted",
           "ZEBGATE ADDR=10.1.2.4",
           "ZEBGATE",
           NewGw("HOSTADDRESS", "10.1.2.4", "PASSTHROUGH"),
           {"ZEBGATE & NORMAL condition"}},
          {"PA-8", "snapin-only", ls, "ZEBGATE", "", {"Snapin was modified"}},
          {"PA-9", "incomplete-syntax", ls, "ZEBGATE", "", {"not complete"}},
          {"PA-10", "unknown-syntax", ls, "ZEBGATE", "", {"Could not interpret"}},
          {"PA-11", "not-tcpip", ls, "ZEBGATE", "", {"TCP-IP"}},
      },
      Agents(reader));
  EXPECT_TRUE(reader.run().ended);
  EXPECT_TRUE(reader.run().managerReached);
  EXPECT_EQ("ZEBGATE", reader.run().family);
  // PA-1 and PA-7 are converted.
  EXPECT_EQ(2u, reader.run().counts[static_cast<size_t>(AgentResult::kConverted)]);
  // PA-5 and PA-6 failed; the other results are counted apart.
  EXPECT_EQ(2u, reader.run().counts[static_cast<size_t>(AgentResult::kFailed)]);
  EXPECT_STREQ("completed", RunEndName(reader.run()));
  // The file holds one run, so there is none after it.
  EXPECT_FALSE(reader.NextRun());
}

// Any failing call in a block makes its agent failed, whatever closing text follows.
TEST_F(LogRunsTest, AFailingCallFailsTheAgentWhateverItsClosingText) {
  const std::string ls = "ZEBGATE ADDR=10.1.2.3 Par1";
  // PA-Buf shows that a call's FAILED line fails the agent even without "Continuing with next PA",
  // and even though Done gives it a new load string, which it keeps.
  const std::string bytes =
      Start("ZEBGATE") +
      // Status 2 of the modification selects the TCP-IP text.
      Head("PA-Mod", ls, "ZEBGATE") + Migrating() + Failing("KVDPPsmModifyMODObjectAttrs") + kTcpIpText +
      // A status above 6 closes with no text at all.
      Head("PA-Seven", ls, "ZEBGATE") + Migrating() + Failing("KVDPPsmModifyMODObjectAttrs") +
      // The name could not be read: no name line.
      Failing("KVUnicodeToLocal") + kFailedText +
      // No load-string value, closed as naming no gateway.
      Rec("Printer Agent: PA-Null") +
      Failing("KVDPASSetAVPByAttributeId (pKVDPOid)QORA_ATT_PDS_EXEC_AND_PARAMS") + kNoGatewayText +
      // Console buffers that could not be removed, converted all the same.
      Head("PA-Buf", ls, "ZEBGATE") + Rec("About to update snapin") + Rec("After UpdateSnapin:") +
      Rec("   Migrating...") + Rec("KVDPPrtCreateRefBasedOnFQN FAILED") +
      Rec("KVDPPsmDeleteMODObject \r\nPrinter Console Buffer attributes could not be removed.\r\n") +
      Rec("KVDPPsmDeleteMODObject \r\nPrinter Console Buffer attributes could not be removed.\r\n") +
      Rec("Regular Conversion....") + Done(kNew) + kEnd;
  RunReader& reader = Reader(bytes);
  ASSERT_TRUE(reader.NextRun());
  ExpectAgents(
      {
          {"PA-Mod",
           "failed",
           ls,
           "ZEBGATE",
           "",
           {"KVDPPsmModifyMODObjectAttrs failed", "not using the TCP-IP protocol"}},
          {"PA-Seven", "failed", ls, "ZEBGATE", "", {"KVDPPsmModifyMODObjectAttrs failed"}},
          {"", "failed", "", "", "", {"KVUnicodeToLocal failed", "A failure occured"}},
          {"PA-Null",
           "failed",
           "",
           "",
           "",
           {"KVDPASSetAVPByAttributeId (pKVDPOid)QORA_ATT_PDS_EXEC_AND_PARAMS failed",
            "There is no Gateway"}},
          {"PA-Buf",
           "failed",
           ls,
           "ZEBGATE",
           kNew,
           {"KVDPPrtCreateRefBasedOnFQN FAILED",
            "KVDPPsmDeleteMODObject Printer Console Buffer attributes could not be removed. (2 times)"}},
      },
      Agents(reader));
  // All five agents, PA-Buf included.
  EXPECT_EQ(5u, reader.run().counts[static_cast<size_t>(AgentResult::kFailed)]);
}

// A debug-mode log: each block is wrapped in the callback's start and end lines, which must not
// become agents of their own or end one early.
TEST_F(LogRunsTest, ReadsADebugModeLog) {
  const std::string ls = "ZEBGATE ADDR=prt7.acme Par2";
  // Wraps records in the debug start and end lines of one block.
  auto block = [](const std::string& inner) {
    return Rec("Inside ObjInsCallBack....start") + inner + Rec("ObjInsCallback().... end");
  };
  const std::string newQte = NewGw("HOSTNAME", "prt7.acme", "Tolvex2");
  const std::string bytes =
      Start("ZEBGATE") +
      block(Head("PA-QTe", ls, "ZEBGATE") + Rec("About to update snapin") +
            Rec("Printer Control Snapin attributes were successfully updated.\r\n") +
            Rec("After UpdateSnapin:") + Rec("   Migrating...") +
            Rec("Printer Console Buffer attributes were successfully updated.\r\n") + Rec("TOLNET QTE") +
            Rec("It is an QTE.....") + Rec("Begin of conversion if...:") + Rec("prt7.acme") +
            Rec("Before converting to the new load string answer=0") + Rec("must clean up") +
            Done(newQte)) +
      // No agent record at all: the two debug lines and an empty outcome-0 text.
      block(Done("")) +
      block(Head("PA-Other", "TOLGATE X", "TOLGATE") + Rec("in else of Tolgate if...:tolGateCheckMGbl =1") +
            kOtherModuleText) +
      // A failing call with a status above 6, in debug mode.
      block(Head("PA-Seven", ls, "ZEBGATE") + Failing("KVDPASAddValue")) +
      block(Head("PA-Last", ls, "ZEBGATE") + Done(newQte)) + kEnd;
  RunReader& reader = Reader(bytes);
  ASSERT_TRUE(reader.NextRun());
  // The block that holds only the debug lines and an empty outcome-0 text still gives an agent:
  // nameless and already-converted.
  ExpectAgents(
      {
          {"PA-QTe", "converted", ls, "ZEBGATE", newQte, {}},
          {"", "already-converted", "", "", "", {}},
          {"PA-Other", "other-gateway", "TOLGATE X", "TOLGATE", "", {}},
          {"PA-Seven", "failed", ls, "ZEBGATE", "", {"KVDPASAddValue failed"}},
          {"PA-Last", "converted", ls, "ZEBGATE", newQte, {}},
      },
      Agents(reader));
}

// Five runs in one file, each read to its end, with the end name, the banner flags and the run's
// detail checked.
TEST_F(LogRunsTest, ReadsSeveralRunsAndTheirEnds) {
  const std::string ls = "TOLGATE ADDR=10.0.0.1 Par1";
  const std::string newLs = NewGw("HOSTADDRESS", "10.0.0.1", "Tolvex0");
  // Run 4 has no end banner: the next start banner ends it, and PA-B, cut off after Migrating, is
  // interrupted. Run 5 ends with the file, after PA-C was converted and while PA-D was still open.
  const std::string bytes =
      Start("TOLGATE") + Head("PA-A", ls, "TOLGATE") + Migrating() + Done(newLs) + kEnd +
      // Not reached: the connection's lines, then the end banner.
      Start("ZEBGATE") + Rec("KVDSSetContext FAILED") + kNotReached + kEnd +
      Start("TOLGATE") + Rec("Trelvo error.....:Error attaching to selected QORA Manager or VTX "
                             "Tree.\r\nCheck to ensure that the selected QORA Manager is loaded and "
                             "running\r\nand that you are authenticated to the specified tree.") +
      kEnd +
      // Interrupted in the middle of an agent, and the next run starts.
      Start("TOLGATE") + Head("PA-B", ls, "TOLGATE") + Migrating() +
      // Interrupted at the end of the file.
      Start("TOLGATE") + Head("PA-C", ls, "TOLGATE") + Migrating() + Done(newLs) +
      Head("PA-D", ls, "TOLGATE") + Rec("About to update snapin");
  RunReader& reader = Reader(bytes);
  const struct {
    std::string family, end;
    bool reached, ended;
    std::vector<Expected> agents;
    std::string detailHas;
  } kRuns[] = {
      {"TOLGATE", "completed", true, true, {{"PA-A", "converted", ls, "TOLGATE", newLs, {}}}, ""},
      {"ZEBGATE", "manager-not-reached", false, true, {}, "KVDSSetContext FAILED; Error occurred accessing the QORAM."},
      {"TOLGATE", "enumeration-failed", true, true, {}, "Trelvo error"},
      {"TOLGATE", "interrupted", true, false, {{"PA-B", "interrupted", ls, "TOLGATE", "", {"stopped"}}}, ""},
      {"TOLGATE",
       "interrupted",
       true,
       false,
       {{"PA-C", "converted", ls, "TOLGATE", newLs, {}}, {"PA-D", "interrupted", ls, "TOLGATE", "", {"stopped"}}},
       ""},
  };
  int number = 0;
  for (const auto& r : kRuns) {
    ASSERT_TRUE(reader.NextRun()) << number;
    ++number;
    EXPECT_EQ(number, reader.run().number);
    EXPECT_EQ(r.family, reader.run().family);
    ExpectAgents(r.agents, Agents(reader));
    EXPECT_EQ(r.end, RunEndName(reader.run())) << number;
    EXPECT_EQ(r.reached, reader.run().managerReached) << number;
    EXPECT_EQ(r.ended, reader.run().ended) << number;
    // An empty detailHas is found at position 0 of any detail, so it checks nothing.
    EXPECT_NE(std::string::npos, reader.run().detail.find(r.detailHas)) << reader.run().detail;
  }
  EXPECT_FALSE(reader.NextRun());

  // Runs are found again by their offsets.
  const RunLocation last = LocateRun(file_, 0);
  EXPECT_EQ(5, last.runs);
  const RunLocation second = LocateRun(file_, 2);
  // After SeekRun the run's family is known at once, before any NextAgent.
  ASSERT_TRUE(reader.SeekRun(second.offset, 2));
  EXPECT_EQ("ZEBGATE", reader.run().family);
  // Run 5 read again from its offset gives the same agents as the first reading.
  ASSERT_TRUE(reader.SeekRun(last.offset, 5));
  ExpectAgents(kRuns[4].agents, Agents(reader));
}

TEST_F(LogRunsTest, JoinsLinesTheLogSplitOverRecords) {
  // 250 characters of load string: "PDS Executable Parameter: " makes 276,
  // one record of 254 and one of 22; the module token alone is 240.
  const std::string token(240, 'Z');
  // 240 + 15 = 255 characters. The name line "PDS Executable Parameter: " is 26 characters, so the
  // line is 281 long and is written as a record of 254 and one of 27. The module line, 18 + 240 =
  // 258 characters, is written as 254 and 4.
  const std::string longLs = token + " ADDR=1.2.3.4 P";
  ASSERT_EQ(255u, longLs.size());
  const std::string pds = "PDS Executable Parameter: " + longLs;
  const std::string srx = "QORA Gateway SRX: " + token;
  // Exactly 254 characters: one record, nothing follows it.
  const std::string exactLs(228, 'Q');
  const std::string bytes = Start("ZEBGATE") + Rec("Printer Agent: PA-Long") + Rec(pds.substr(0, 254)) +
                            Rec(pds.substr(254)) + Rec(srx.substr(0, 254)) + Rec(srx.substr(254)) +
                            kOtherModuleText + Rec("Printer Agent: PA-Exact") +
                            Rec("PDS Executable Parameter: " + exactLs) +
                            Rec("QORA Gateway SRX: " + exactLs) + kOtherModuleText + kEnd;
  RunReader& reader = Reader(bytes);
  ASSERT_TRUE(reader.NextRun());
  // Both halves joined: the old load string and the module token come back whole.
  ExpectAgents({{"PA-Long", "other-gateway", longLs, token, "", {}},
                {"PA-Exact", "other-gateway", exactLs, exactLs, "", {}}},
               Agents(reader));
}

// ReadAgentAt reads one agent alone by the offset of its first record, as NextAgent reported it.
TEST_F(LogRunsTest, ReadsOneAgentAgainByItsOffset) {
  const std::string ls = "ZEBGATE ADDR=10.1.2.3 Par1";
  RunReader& reader = Reader(Start("ZEBGATE") + Head("PA-1", ls, "ZEBGATE") + Done(kNew) +
                             Head("PA-2", ls, "ZEBGATE") + Done(kNew) + kEnd);
  ASSERT_TRUE(reader.NextRun());
  const std::vector<LoggedAgent> agents = Agents(reader);
  ASSERT_EQ(2u, agents.size());
  LoggedAgent again;
  // The second agent is read before the first, so a reading does not depend on where the reader
  // stands.
  ASSERT_TRUE(reader.ReadAgentAt(agents[1].offset, 1, &again));
  EXPECT_EQ("PA-2", again.name);
  EXPECT_EQ(kNew, again.newLoadString);
  ASSERT_TRUE(reader.ReadAgentAt(agents[0].offset, 1, &again));
  EXPECT_EQ("PA-1", again.name);
}

// ChooseRuns on a log of three runs, the last one without an end banner, and on files that cannot
// be used.
TEST_F(LogRunsTest, ChoosesRunsOrSaysWhyNot) {
  const std::string log = JoinPath(dir_, "c.log");
  WriteFileBytes(log, Start("ZEBGATE") + kEnd + Start("ZEBGATE") + kEnd + Start("TOLGATE"));
  const std::string notLog = JoinPath(dir_, "n.log");
  // A file without a start banner is not a migration log, even with a line of an agent block.
  WriteFileBytes(notLog, "just some text\r\nPrinter Agent: x \r\n");
  const struct {
    std::string path, choice;
    bool allowAll, ok;
    int number;
    std::string error;
  } kCases[] = {
      {log, "last", true, true, 3, ""},
      {log, "1", false, true, 1, ""},
      {log, "all", true, true, 0, ""},
      {log, "all", false, false, 0, "--run all: give last or a run number"},
      {log, "4", true, false, 0, "--run 4: " + log + " holds 3 runs"},
      {log, "0", true, false, 0, "--run 0: give last, all or a run number"},
      {log, "-1", true, false, 0, "--run -1"},
      {log, "first", true, false, 0, "--run first"},
      {notLog, "last", true, false, 0, notLog + " is not a migration log"},
      {JoinPath(dir_, "missing.log"), "last", true, false, 0, "cannot read " + JoinPath(dir_, "missing.log")},
  };
  for (const auto& c : kCases) {
    ChosenRuns chosen;
    std::string error;
    EXPECT_EQ(c.ok, ChooseRuns(c.path, c.choice, c.allowAll, &chosen, &error)) << c.choice;
    if (c.ok) {
      EXPECT_EQ(c.choice == "all", chosen.all);
      if (!chosen.all) {
        EXPECT_EQ(c.number, chosen.number) << c.choice;
      }
      // The run count is the same whichever run is chosen.
      EXPECT_EQ(3, chosen.runCount);
    } else {
      // Position 0: the error begins with the expected text, and the rest may say more.
      EXPECT_EQ(0u, error.find(c.error)) << error;
    }
  }
}

}  // namespace
