// Runs that overlap in one log, on crafted logs: where the overlap is found,
// which agents keep their result, and that runs before and after it read
// exactly as alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl/log_reader/log_runs.h"
#include "tests/expected_log.h"
#include "tests/harness.h"

namespace {

const std::string kStart = StartBannerRec("ZEBGATE");
const std::string& kEnd = kEndBannerRec;
const std::string& kOtherText = kOtherModuleText;
const std::string kTcpIpText =
    Rec("This PA was not updated because it is not using the TCP-IP protocol.\r\n");

std::string Name(const std::string& name) { return Rec("Printer Agent: " + name); }
std::string Ls(const std::string& ls) { return Rec("PDS Executable Parameter: " + ls); }
std::string Other(const std::string& name) { return OtherModuleBlock(name); }
std::string TcpIp(const std::string& name) {
  return Name(name) + Ls("ZEBGATE ADDR=1.2.3.4") + Rec("QORA Gateway SRX: ZEBGATE") + kTcpIpText;
}

struct ReadRun {
  std::string end;
  std::vector<std::string> results;  // "name result" per agent, in order
};

class LogOverlapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(std::string("ctl_overlap_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { RemoveTree(dir_); }

  // Every run of `bytes`, read as report reads them.
  std::vector<ReadRun> Runs(const std::string& bytes, std::vector<RunOverlap>* overlaps) {
    const std::string path = JoinPath(dir_, "m.log");
    WriteFileBytes(path, bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(nullptr, file);
    *overlaps = FindOverlaps(file);
    RunReader reader(file, 7);
    reader.SetOverlaps(*overlaps);
    std::vector<ReadRun> runs;
    while (reader.NextRun()) {
      ReadRun run;
      LoggedAgent agent;
      while (reader.NextAgent(&agent)) run.results.push_back(agent.name + " " + AgentResultName(agent.result));
      run.end = RunEndName(reader.run());
      runs.push_back(run);
    }
    std::fclose(file);
    return runs;
  }

  std::string dir_;
};

TEST_F(LogOverlapTest, RunsOneAfterAnotherHaveNoOverlap) {
  // A run killed in an agent's block, then two whole runs: each is read alone.
  const std::string log = kStart + Other("A1") + Name("A2") + Ls("ZEBGATE") + kStart + Other("B1") +
                          kEnd + kStart + TcpIp("C1") + kEnd;
  std::vector<RunOverlap> overlaps;
  const std::vector<ReadRun> runs = Runs(log, &overlaps);
  EXPECT_TRUE(overlaps.empty());
  ASSERT_EQ(3u, runs.size());
  EXPECT_EQ("interrupted", runs[0].end);
  EXPECT_EQ((std::vector<std::string>{"A1 other-gateway", "A2 interrupted"}), runs[0].results);
  EXPECT_EQ("completed", runs[1].end);
  EXPECT_EQ((std::vector<std::string>{"B1 other-gateway"}), runs[1].results);
  EXPECT_EQ("completed", runs[2].end);
}

struct OverlapCase {
  const char* what;
  std::string log;
  std::vector<std::string> earlier, later;  // the two overlapping runs' agents
  size_t evidenceAfter;  // the first sign lies at or after this many bytes of `log`
};

TEST_F(LogOverlapTest, InterleavedRunsAreOverlappingAndOnlyWholeBlocksKeepTheirResult) {
  const std::string before = kStart + Other("P1") + kEnd;  // a run before them
  const std::string after = kStart + TcpIp("N1") + kEnd;    // and one after them
  const std::vector<OverlapCase> cases = {
      {"two end banners after the later start; blocks whole",
       kStart + Other("A1") + kStart + Other("B1") + Other("A2") + kEnd + TcpIp("B2") + kEnd,
       {"A1 other-gateway"},
       {"B1 other-gateway", "A2 other-gateway", "B2 not-tcpip"},
       0},
      {"a block cut by another's start; what follows it cannot be told apart",
       kStart + Other("A1") + Name("A2") + kStart + Name("B1") + Ls("TOLGATE X") + kOtherText +
           Ls("ZEBGATE ADDR=1.2.3.4") + kTcpIpText + kEnd + kEnd,
       {"A1 other-gateway", "A2 unattributed"},
       {"B1 unattributed"},
       0},
      {"records after the only end banner",
       kStart + Other("A1") + kStart + Other("B1") + kEnd + Other("A2"),
       {"A1 other-gateway"},
       {"B1 other-gateway", "A2 other-gateway"},
       0},
  };
  for (const OverlapCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RunOverlap> overlaps;
    const std::vector<ReadRun> runs = Runs(before + c.log + after, &overlaps);
    ASSERT_EQ(1u, overlaps.size());
    EXPECT_EQ(2, overlaps[0].earlier);
    EXPECT_EQ(3, overlaps[0].later);
    // The later run's start banner is the second one of the case.
    const size_t secondStart = c.log.find(kStart, kStart.size());
    EXPECT_EQ(before.size() + secondStart, overlaps[0].from);
    EXPECT_GT(overlaps[0].evidence, overlaps[0].from);
    EXPECT_NE(std::string::npos, OverlapText(overlaps[0]).find("byte " + std::to_string(overlaps[0].from)));
    ASSERT_EQ(4u, runs.size());
    EXPECT_EQ("completed", runs[0].end);
    EXPECT_EQ((std::vector<std::string>{"P1 other-gateway"}), runs[0].results);
    EXPECT_EQ("overlapping", runs[1].end);
    EXPECT_EQ(c.earlier, runs[1].results);
    EXPECT_EQ("overlapping", runs[2].end);
    EXPECT_EQ(c.later, runs[2].results);
    EXPECT_EQ("completed", runs[3].end);
    EXPECT_EQ((std::vector<std::string>{"N1 not-tcpip"}), runs[3].results);
  }
}

// A closing text of one run taken into the other run's block: the block
// that took it cannot be proved, and neither can any block while the cut-off
// block's rest is still to come.
TEST_F(LogOverlapTest, NoResultIsGivenWhileACutBlockCanStillSendItsClosingText) {
  // B1 cut by A1's start; A1 then takes B1's closing text (not-tcpip), and
  // its own (other-gateway) comes after.
  const std::string log = kStart + kStart + Name("B1") + Ls("ZEBGATE ADDR=1.2.3.4") + Name("A1") +
                          Ls("TOLGATE ADDR=1.2.3.4") + kTcpIpText + kOtherText + Other("A2") + kEnd +
                          kEnd;
  std::vector<RunOverlap> overlaps;
  const std::vector<ReadRun> runs = Runs(log, &overlaps);
  ASSERT_EQ(1u, overlaps.size());
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ("overlapping", runs[1].end);
  // A1 must not be "not-tcpip"; once the cut block's closing came (the
  // orphan other-gateway text), A2 is whole again.
  EXPECT_EQ((std::vector<std::string>{"B1 unattributed", "A1 unattributed", "A2 other-gateway"}),
            runs[1].results);
}

}  // namespace
