// Fault directives (in-process and in the tree file) and the call journal.

#include "emulator/kvemu_test_util.h"

namespace {

// The callback gets no pointer to the test object, so RunAll passes it the output vector and the
// manager through these two globals; both must be set before each enumeration starts.
std::vector<uint32_t>* g_delivered;
int32_t KV_CALL NoteAndModify(KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* obj);
KVHandle g_manager;

// Records the delivered id first, so an agent counts as delivered even when its modify is faulted.
// It then sets that object's PH to "done" through a one-attribute modification on the global
// manager. Every status is ignored and 0 is returned, so a faulted modify shows only as a PH left
// "old" in the tree, and RunAll still returns 0.
int32_t KV_CALL NoteAndModify(KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) {
  g_delivered->push_back(obj->objectId);
  AvpRecord mine{};
  AvpRecord* record = &mine;
  KVHandle mod = 0;
  KVDPASCreateRef(ctx, 0, &mod, &record);
  std::u16string text = u"done";
  // 10 is the byte size of "done" with its terminator: 5 UTF-16 units of 2 bytes each. The test
  // below passes 4 for "x" the same way.
  ValueRecord v{KV_VALUE_TEXT, 10, const_cast<char16_t*>(text.c_str()), 0, 0, 0};
  KVDPASAddAttribute(ctx, record, kOidPh, 0);
  KVDPASAddValue(ctx, record, 0, &v);
  KVDPPsmModifyMODObjectAttrs(ctx, g_manager, kOidPrinterAgentClass, obj->objectId, mod, 1);
  // The release is the fifth of the five calls each delivery makes, which the journal test counts.
  KVDPASReleaseRef(ctx, &mod);
  return 0;
}

class FaultTest : public EmuTest {
 protected:
  // Runs the agent enumeration, each callback writing PH "done"; returns the
  // enumeration's status and the agents whose PH became "done".
  KVStatus RunAll(std::vector<uint32_t>* delivered) {
    g_delivered = delivered;
    g_manager = manager_;
    KVHandle set = AgentOidSet();
    return KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, NoteAndModify, 0);
  }
  // Reads back the PH of agents 7, 1 and 9, in the enumeration's order, from the exported JSON.
  // For each agent it takes the text from its "id" entry to the next closing brace and looks for
  // "done". This relies on the export writing "id": N with a space, and on PH following id inside
  // the same agent object. The comma after 1 keeps it from matching an id such as 10.
  std::vector<std::string> Modified() {
    std::vector<std::string> out;
    std::string json = KvEmuExportTree(TreeFile(), nullptr);
    for (const char* id : {"\"id\": 7", "\"id\": 1,", "\"id\": 9"}) {
      size_t at = json.find(id);
      size_t next = json.find('}', at);
      out.push_back(json.substr(at, next - at).find("\"done\"") != std::string::npos ? "done"
                                                                                     : "old");
    }
    return out;
  }
};

// The second agent delivered, id 1, is the one named by the directive. Its modify fails with -5,
// but the callback ignores that, so the run returns 0, all three agents are delivered, and only
// agent 1 keeps its old PH.
TEST_F(FaultTest, AgentDirectiveFailsOnlyInsideThatAgentsDelivery) {
  MakeTree();
  KvEmuAddFault("KVDPPsmModifyMODObjectAttrs", -5, 0, 0, "pa-two");
  Connect();
  std::vector<uint32_t> delivered;
  EXPECT_EQ(RunAll(&delivered), 0);
  EXPECT_EQ(delivered, (std::vector<uint32_t>{7, 1, 9}));
  EXPECT_EQ(Modified(), (std::vector<std::string>{"done", "old", "done"}));
  // Outside any delivery the directive does not apply.
  std::u16string text = u"x";
  AvpRecord mine{};
  AvpRecord* record = &mine;
  KVHandle mod = 0;
  ASSERT_EQ(KVDPASCreateRef(ctx_, 0, &mod, &record), 0);
  ValueRecord v{KV_VALUE_TEXT, 4, const_cast<char16_t*>(text.c_str()), 0, 0, 0};
  ASSERT_EQ(KVDPASAddAttribute(ctx_, record, kOidPh, 0), 0);
  ASSERT_EQ(KVDPASAddValue(ctx_, record, 0, &v), 0);
  // Object 1 is the agent whose modify failed during the run; outside a delivery the same call
  // succeeds.
  EXPECT_EQ(KVDPPsmModifyMODObjectAttrs(ctx_, manager_, kOidPrinterAgentClass, 1, mod, 1), 0);
}

struct Counting {
  uint32_t nth, times;
  std::vector<std::string> want;
};

class CountingTest : public FaultTest, public ::testing::WithParamInterface<Counting> {};

// Modify calls in a run are numbered 1 (agent 7), 2 (agent 1) and 3 (agent 9); want lists the PH
// of 7, 1 and 9 after the run.
TEST_P(CountingTest, NthAndTimesPickTheFailingCalls) {
  MakeTree();
  // Status 2 is positive: any non-zero status is accepted as a fault.
  KvEmuAddFault("KVDPPsmModifyMODObjectAttrs", 2, GetParam().nth, GetParam().times);
  Connect();
  std::vector<uint32_t> delivered;
  EXPECT_EQ(RunAll(&delivered), 0);
  EXPECT_EQ(Modified(), GetParam().want);
}

// Worked cases: {0, 0} fails every call; {2, 0} fails call 2 only; {1, 2} fails calls 1 and 2,
// leaving only 9 done; {0, 1} fails call 1 only; {3, 5} starts at call 3 and, with only one call
// left, fails just agent 9.
INSTANTIATE_TEST_SUITE_P(Directives, CountingTest,
                         ::testing::Values(Counting{0, 0, {"old", "old", "old"}},
                                           Counting{2, 0, {"done", "old", "done"}},
                                           Counting{1, 2, {"old", "old", "done"}},
                                           Counting{0, 1, {"old", "done", "done"}},
                                           Counting{3, 5, {"done", "done", "old"}}));

TEST_F(FaultTest, FaultedCallsReturnTheStatusAndDoNothing) {
  MakeTree();
  KvEmuAddFault("KVDPLibInit", -9);
  KvEmuAddFault("KVDSCreateContextHandle", 3, 1, 1);
  KVHandle dc = 0, ctx = 0;
  EXPECT_EQ(KVDSCreateContextHandle(&dc), 3);
  // A faulted call returns its status without touching its out parameter, so dc is still 0.
  EXPECT_EQ(dc, 0u);
  EXPECT_EQ(KVDSCreateContextHandle(&dc), 0);  // only the first
  uint32_t o[4];
  EXPECT_EQ(
      KVDPLibInit(1, 3, 0, 0, KVDP_LIB_FIXED_1, KVDP_LIB_FIXED_2, &ctx, &o[0], &o[1], &o[2], &o[3]),
      -9);
  EXPECT_EQ(ctx, 0u);
  // Faults are cleared before StartLibrary, or the KVDPLibInit directive would make the start
  // fail.
  KvEmuClearFaults();
  StartLibrary();
  KvEmuAddFault("KVLocalToUnicode", -1);
  // Filled with 1s so that a 0 in out[0] proves the faulted call still wrote an empty terminated
  // text.
  KVUnicode out[4] = {1, 1, 1, 1};
  EXPECT_EQ(KVLocalToUnicode(to_unicode_, out, 4, "ab", 3, nullptr), -1);
  EXPECT_EQ(out[0], 0);  // still a terminated text
}

// The directive fires when PA-Three is about to be delivered. The callback has run for agents 7
// and 1 only, and the enumeration itself returns -7.
TEST_F(FaultTest, EnumerationDirectiveForAnAgentStopsAtItsDelivery) {
  MakeTree();
  KvEmuAddFault("KVDPPsmEnumMODObjects", -7, 0, 0, "PA-Three");
  Connect();
  std::vector<uint32_t> delivered;
  EXPECT_EQ(RunAll(&delivered), -7);
  EXPECT_EQ(delivered, (std::vector<uint32_t>{7, 1}));
}

TEST_F(FaultTest, TreeFileDirectivesApplyOnceTheTreeIsKnown) {
  MakeTree(R"({"tree":"KVTree","managers":[{"name":"M","agents":[{"id":4,"name":"A"}]}],
    "faults":[{"op":"KVDPOSCreateRef","status":-3,"nth":1,"times":1},
              {"op":"KVDPLibInit","status":-4}]})");
  StartLibrary();  // KVDPLibInit succeeds: the tree is not known yet
  KVHandle set = 0;
  // This call comes before the tree is known, so it does not count as the first call for nth 1;
  // the first call after Attach does.
  EXPECT_EQ(KVDPOSCreateRef(ctx_, 2, &set), 0);
  EXPECT_NE(Attach("M"), 0u);
  EXPECT_EQ(KVDPOSCreateRef(ctx_, 2, &set), -3);
  EXPECT_EQ(KVDPOSCreateRef(ctx_, 2, &set), 0);
  // A new process counts afresh.
  KvEmuReset();
  KvEmuSetTreeDirectory(dir_);
  StartLibrary();
  ASSERT_NE(Attach("M"), 0u);
  // The file's directive counts again from its first call, so the first create after attaching
  // fails once more.
  EXPECT_EQ(KVDPOSCreateRef(ctx_, 2, &set), -3);
}

TEST_F(FaultTest, AttachDirectiveInTheTreeFileLeavesTheReferenceZero) {
  MakeTree(R"({"tree":"KVTree","managers":[{"name":"M"}],
    "faults":[{"op":"KVDPPsmAttach","status":-601}]})");
  StartLibrary();
  EXPECT_EQ(Attach("M"), 0u);
}

TEST_F(FaultTest, TreeJournalRecordsEveryCallInOrderWithThePendingOnesFirst) {
  MakeTree();
  KvEmuAddFault("KVDPPsmDeleteMODObject", -2);
  StartLibrary();
  uint32_t flags = 0;
  // The flags read as 0x03 here and are then set to 0x45; both appear as key=1 value=... entries
  // in the journal below.
  ASSERT_EQ(KVDSGetContext(dir_ctx_, KVDS_KEY_FLAGS, &flags), 0);
  flags = 0x45;
  ASSERT_EQ(KVDSSetContext(dir_ctx_, KVDS_KEY_FLAGS, &flags), 0);
  manager_ = Attach(".QORAM1.Print.Acme");
  ASSERT_NE(manager_, 0u);
  // A faulted call is still journaled, with the injected status -2.
  EXPECT_EQ(KVDPPsmDeleteMODObject(ctx_, manager_, kOidConsoleBufferClass, 5), -2);
  std::vector<uint32_t> delivered;
  ASSERT_EQ(RunAll(&delivered), 0);
  // Preset so that the check below proves the journal read cleared it.
  std::string error = "x";
  std::vector<std::string> j = KvEmuJournal(TreeFile(), &error);
  EXPECT_EQ(error, "");
  std::vector<std::string> want = {
      "KVDSCreateContextHandle status=0",
      "KVDPLibInit status=0",
      "KVDPNSrvSetNativeVTXContext status=0",
      "KVDPGetConversionHandles status=0",
      "KVDSGetContext key=1 value=0x03 status=0",
      "KVDSSetContext key=1 value=0x45 status=0",
      "KVDPPsmAttach tree=KVTree manager=.QORAM1.Print.Acme status=0",
      "KVDPPsmDeleteMODObject class=2.16.840.1.187423.1.4.0.34 object=5 status=-2",
      "KVDPOSCreateRef kind=2 status=0",
      "KVDPOSAddOid attr=2.16.840.1.187423.1.4.0.3.2.51 status=0",
      "KVDPOSAddOid attr=2.16.840.1.187423.1.4.0.3.2.67 status=0",
      "KVDPOSAddOid attr=2.16.840.1.187423.1.4.0.3.2.4 status=0",
      "KVDPASCreateRef agent=PA-Lobby status=0",
      "KVDPASAddAttribute attr=2.16.840.1.187423.1.4.0.3.2.5 agent=PA-Lobby status=0",
      "KVDPASAddValue attr=2.16.840.1.187423.1.4.0.3.2.5 kind=1 agent=PA-Lobby status=0",
      "KVDPPsmModifyMODObjectAttrs class=2.16.840.1.187423.1.4.0.3 object=7 "
      "attr=2.16.840.1.187423.1.4.0.3.2.5 agent=PA-Lobby status=0",
      "KVDPASReleaseRef what=modification agent=PA-Lobby status=0",
  };
  // The enumeration is journaled last, after every call its callbacks made, so its entry follows
  // all delivery entries.
  ASSERT_GE(j.size(), want.size() + 1);
  EXPECT_EQ(std::vector<std::string>(j.begin(), j.begin() + want.size()), want);
  EXPECT_EQ(j.back(), "KVDPPsmEnumMODObjects class=2.16.840.1.187423.1.4.0.3 status=0");
  // The 17 wanted entries hold the set-up calls plus the first agent's five. The other two agents
  // add 10 more and the enumeration adds 1, giving 17 + 15 - 5 + 1 = 28.
  EXPECT_EQ(j.size(), want.size() + 3 * 5 - 5 + 1);  // 5 calls per agent, 3 agents
}

TEST_F(FaultTest, TreeWithoutJournalRecordsNothingButTheProcessJournalDoes) {
  MakeTree(R"({"tree":"KVTree","managers":[{"name":"M"}]})");
  KvEmuSetProcessJournal(true);
  StartLibrary();
  EXPECT_NE(Attach("M"), 0u);
  EXPECT_EQ(Attach("Nobody"), 0u);
  std::string error;
  EXPECT_TRUE(KvEmuJournal(TreeFile(), &error).empty());
  EXPECT_EQ(error, "");
  std::vector<std::string> p = KvEmuProcessJournal();
  // Four library start-up calls come first, then the two attaches at indices 4 and 5.
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[4], "KVDPPsmAttach tree=KVTree manager=M status=0");
  // An attach to an unknown manager is journaled too, with its failing status.
  EXPECT_EQ(p[5], "KVDPPsmAttach tree=KVTree manager=Nobody status=-601");
  KvEmuSetProcessJournal(false);
  EXPECT_TRUE(KvEmuProcessJournal().empty());
}

}  // namespace
