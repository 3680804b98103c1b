// The manager connection against the in-process emulator: the prompts, the
// order of the calls, the flag word, and every line of its failure table.

#include "migration/connection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "migration/emulated_tree_test_util.h"

namespace {

const std::string kNotReached = Rec(
    "Error occurred accessing the QORAM. Be sure that the manager's fully qualified name and tree "
    "are entered correctly.");
const std::string kTrelvo = Rec(
    "Trelvo error.....:Error attaching to selected QORA Manager or VTX Tree.\r\nCheck to ensure "
    "that the selected QORA Manager is loaded and running\r\nand that you are authenticated to "
    "the specified tree.");

std::string Narrow(const KVUnicode* text) {
  std::string s;
  for (; *text != 0; ++text) s += static_cast<char>(*text);
  return s;
}

class ConnectionTest : public EmulatedTreeTest {
 protected:
  // Runs the whole step with `input` as standard input.
  int32_t RunWithInput(const std::string& input) {
    const std::string path = JoinPath(dir_, "stdin.txt");
    WriteFileBytes(path, input);
    EXPECT_NE(nullptr, std::freopen(path.c_str(), "rb", stdin));
    ::testing::internal::CaptureStdout();
    const int32_t result = ConnectAndEnumerateAgents();
    console_ = ::testing::internal::GetCapturedStdout();
    return result;
  }
  void CreateDefaultTree() {
    CreateTree(R"([{"name": "PA-1", "loadString": "OTHER"}, {"name": "PA-2", "loadString": ""}])");
  }
};

TEST(DirectoryFlags, ClearsOneBitAndSetsTwo) {
  const struct {
    uint32_t in, out;
  } rows[] = {{0x03, 0x45}, {0xFF, 0xFD}, {0x00, 0x44}, {0x46, 0x44}, {0xFFFFFFFF, 0xFFFFFFFD}};
  for (const auto& row : rows) EXPECT_EQ(row.out, AdjustDirectoryFlags(row.in)) << row.in;
}

TEST_F(ConnectionTest, PromptsAndReachedManager) {
  CreateDefaultTree();
  // Leading blanks of the manager line are skipped; the tree is one word.
  EXPECT_EQ(0, RunWithInput(std::string("   ") + kManager + "\n\n  " + kTree + " more\n"));
  EXPECT_EQ(
      "\nEnter the QORAM name (.QORAMName.Context): Enter the Tree name (KVTree):              "
      "Printer Agent: PA-1\nPrinter Agent: PA-2\n",
      console_);
  EXPECT_EQ(kManager, Narrow(ManagerNameW));
  EXPECT_EQ(kTree, Narrow(TreeNameW));
  EXPECT_NE(0u, ManagerRef);
  EXPECT_NE(0u, LibraryContext);
  // The word after the tree name stays unread.
  char rest[16] = {};
  ASSERT_NE(nullptr, std::fgets(rest, sizeof(rest), stdin));
  EXPECT_STREQ(" more\n", rest);
}

TEST_F(ConnectionTest, AnswersThatReachNoManager) {
  const std::string tooLong(200, 'a');
  const struct {
    const char* title;
    std::string input;
    std::string managerName;
  } rows[] = {
      {"leading tab kept", std::string("\t") + kManager + "\nKVTree\n",
       std::string("\t") + kManager},
      {"trailing blanks kept", std::string(kManager) + "  \nKVTree\n",
       std::string(kManager) + "  "},
      {"empty line", "\nKVTree\n", ""},
      {"only blanks", "    \nKVTree\n", ""},
      {"end of input at the manager prompt", "", ""},
      {"manager line of 200 characters", tooLong + "\nKVTree\n", ""},
      {"end of input at the tree prompt", std::string(kManager) + "\n", kManager},
      {"tree word of 200 characters", std::string(kManager) + "\n" + tooLong + "\n", kManager},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    TearDown();
    SetUp();
    CreateDefaultTree();
    EXPECT_EQ(-1, RunWithInput(row.input));
    EXPECT_EQ(row.managerName, Narrow(ManagerNameW));
    EXPECT_EQ(0u, ManagerRef);
    EXPECT_EQ(kNotReached, Log());
    EXPECT_EQ(std::string::npos, console_.find("Printer Agent"));
  }
}

TEST_F(ConnectionTest, CallsInOrderAndTheAgentOidSet) {
  CreateDefaultTree();
  ASSERT_EQ(0, Run());
  const std::vector<std::string> journal = Journal();
  std::vector<std::string> ops = WithoutHelpers(Ops(journal));
  const std::vector<std::string> expected = {"KVDSCreateContextHandle",
                                             "KVDSSetContext",
                                             "KVDSGetContext",
                                             "KVDSSetContext",
                                             "KVDPLibInit",
                                             "KVDPNSrvSetNativeVTXContext",
                                             "KVLocalToUnicode",
                                             "KVLocalToUnicode",
                                             "KVDSSetContext",
                                             "KVDPPsmAttach",
                                             "KVDPOSCreateRef",
                                             "KVDPOSAddOid",
                                             "KVDPOSAddOid",
                                             "KVDPOSAddOid",
                                             "KVDPPsmEnumMODObjects"};
  // The enumeration's line may follow the deliveries: compare the calls up to
  // the first delivered agent, then find the enumeration.
  std::vector<std::string> head(ops.begin(),
                                ops.begin() + std::min(ops.size(), expected.size() - 1));
  EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.end() - 1), head);
  EXPECT_EQ(1u, CountOf(ops, "KVDPPsmEnumMODObjects"));
  // The keys in order: 3, 1 (read and written), 11 after the tree name.
  std::vector<std::string> keys;
  for (const std::string& line : journal) {
    if (line.rfind("KVDS", 0) == 0 && line.find("key=") != std::string::npos) {
      keys.push_back(
          line.substr(line.find("key="), line.find(' ', line.find("key=")) - line.find("key=")));
    }
  }
  EXPECT_EQ((std::vector<std::string>{"key=3", "key=1", "key=1", "key=11"}), keys);
  // The flag word 0x03 goes back as 0x45, and key 11 carries the entered tree.
  EXPECT_EQ(1u, CountOf(journal, "KVDSSetContext key=1 value=0x45 status=0"));
  EXPECT_EQ(1u, CountOf(journal, "KVDSSetContext key=11 tree=KVTree status=0"));
  EXPECT_EQ(0u, Log().find(Rec("Printer Agent: PA-1")));
}

TEST_F(ConnectionTest, FlagWordAsTheDirectoryGivesIt) {
  CreateDefaultTree();
  KvEmuSetDirectoryFlags(0xFF);
  ASSERT_EQ(0, Run());
  KvEmuSetDirectoryFlags(0x03);
  EXPECT_EQ(1u, CountOf(Journal(), "KVDSSetContext key=1 value=0xFD status=0"));
}

// A failure before the attach logs its line and the step goes on. The tree
// is not known before the attach, so these faults and the journal are the
// process's own.
TEST_F(ConnectionTest, FailureTableBeforeTheAttach) {
  const struct {
    const char* op;
    int32_t status;
    uint32_t nth;  // 0-based; with times 0 and nth 0 every call fails
    uint32_t times;
    std::string log;
    int32_t result;
    size_t keySets;  // KVDSSetContext calls
  } rows[] = {
      // Without a context the calls on it fail too, each with its line.
      {"KVDSCreateContextHandle", -1, 0, 0,
       Rec("KVDSCreateContextHandle FAILED") + Rec("KVDSSetContext FAILED") +
           Rec("KVDSGetContext FAILED") + Rec("KVDPNSrvSetNativeVTXContext FAILED"),
       0, 1},
      {"KVDSSetContext", -1, 0, 1, Rec("KVDSSetContext FAILED"), 0, 3},
      {"KVDSSetContext", 4, 1, 1, Rec("KVDSSetContext FAILED"), 0, 3},
      {"KVDSSetContext", -1, 2, 1, Rec("KVDSSetContext FAILED"), 0, 3},
      {"KVDSSetContext", -1, 0, 0,
       Rec("KVDSSetContext FAILED") + Rec("KVDSSetContext FAILED") + Rec("KVDSSetContext FAILED"),
       0, 3},
      // Without the flag word, neither the flags nor the tree name are set.
      {"KVDSGetContext", -1, 0, 0, Rec("KVDSGetContext FAILED"), 0, 1},
      {"KVDPNSrvSetNativeVTXContext", -1, 0, 0, Rec("KVDPNSrvSetNativeVTXContext FAILED"), 0, 3},
      // A positive status of the hand-over is not a failure.
      {"KVDPNSrvSetNativeVTXContext", 3, 0, 0, "", 0, 3},
      // The manager name cannot be converted: the attach gets no name.
      {"KVLocalToUnicode", -1, 0, 1, Rec("KVLocalToUnicode FAILED") + kNotReached, -1, 3},
      {"KVLocalToUnicode", -1, 1, 1, Rec("KVLocalToUnicode FAILED") + kNotReached, -1, 3},
      // The library start-up fails: the step stops at once.
      {"KVDPLibInit", -1, 0, 0, Rec("KVDPLibInit FAILED"), -1, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.op) + " #" + std::to_string(row.nth));
    TearDown();
    SetUp();
    CreateTree(R"([{"name": "PA-1", "loadString": "OTHER"}])");
    KvEmuSetProcessJournal(true);
    KvEmuAddFault(row.op, row.status, row.nth, row.times);
    EXPECT_EQ(row.result, Run());
    KvEmuClearFaults();
    const std::vector<std::string> ops = Ops(KvEmuProcessJournal());
    KvEmuSetProcessJournal(false);
    const std::string log = Log();
    if (row.result == 0) {
      // The run went on to the agent.
      const std::string expected = row.log + Rec("Printer Agent: PA-1");
      EXPECT_EQ(expected, log.substr(0, expected.size()));
    } else {
      EXPECT_EQ(row.log, log);
    }
    EXPECT_EQ(row.keySets, CountOf(ops, "KVDSSetContext"));
    if (row.result == -1 && row.keySets == 2) {
      // Nothing after the failed start-up touches the library.
      EXPECT_EQ("KVDPLibInit", WithoutHelpers(ops).back());
    }
  }
}

TEST_F(ConnectionTest, FailureTableAfterTheAttach) {
  const struct {
    const char* fault;
    std::string log;
    bool agentsDelivered;
  } rows[] = {
      {R"({"op": "KVDPOSCreateRef", "status": -1})",
       Rec("KVDPOSCreateRef FAILED") + Rec("KVDPOSAddOid FAILED") + Rec("KVDPOSAddOid FAILED") +
           Rec("KVDPOSAddOid FAILED"),
       false},
      {R"({"op": "KVDPOSAddOid", "status": -1, "nth": 2})", Rec("KVDPOSAddOid FAILED"), true},
      {R"({"op": "KVDPPsmEnumMODObjects", "status": -1})", kTrelvo, false},
      // A positive status of the enumeration is not its failure.
      {R"({"op": "KVDPPsmEnumMODObjects", "status": 5})", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fault);
    TearDown();
    SetUp();
    CreateTree(R"([{"name": "PA-1", "loadString": "OTHER"}])", std::string("[") + row.fault + "]");
    EXPECT_EQ(0, Run());
    const std::string log = Log();
    EXPECT_EQ(0u, log.find(row.log));
    EXPECT_EQ(row.agentsDelivered, log.find("Printer Agent: PA-1") != std::string::npos) << log;
    // The enumeration is attempted in every case.
    EXPECT_EQ(1u, CountOf(Ops(Journal()), "KVDPPsmEnumMODObjects"));
  }
}

TEST_F(ConnectionTest, UnknownManagerOrTree) {
  CreateDefaultTree();
  EXPECT_EQ(-1, Run(".NOSUCH.Print.Acme"));
  EXPECT_EQ(kNotReached, Log());
  EXPECT_EQ(0u, CountOf(Ops(Journal()), "KVDPOSCreateRef"));

  TearDown();
  SetUp();
  CreateDefaultTree();
  EXPECT_EQ(-1, Run(kManager, "OtherTree"));
  EXPECT_EQ(kNotReached, Log());
}

}  // namespace
