// CheckAdapterModel and ConsoleBufferCallback. The model detection runs from
// an enumeration of the test's own, with agentNameGbl set as the agent driver
// sets it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migration/adapter_model.h"
#include "migration/agent_callback.h"
#include "migration/emulated_tree_test_util.h"

namespace {

// Collects CheckAdapterModel's answer for each agent the test's enumeration delivers, in delivery
// order. SetUp clears it, so each table row sees only its own answers.
std::vector<int> answers;

// Sets the agent's name as the driver does (the agents found by manager and
// agent name are all called "PA"), then asks for the model.
int32_t KV_CALL CheckEach(KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* object) {
  // The name has to be written before CheckAdapterModel runs. MakePrinterRef falls back to
  // agentNameGbl, with the manager reference, when the agent has no usable directory name.
  std::snprintf(agentNameGbl, sizeof(agentNameGbl), "%s", "PA");
  answers.push_back(CheckAdapterModel(ctx, object));
  return 0;
}

class AdapterModelTest : public EmulatedTreeTest {
 protected:
  // The base SetUp runs first, so the emulated tree is ready before the answers of a previous test
  // or row are dropped.
  void SetUp() override {
    EmulatedTreeTest::SetUp();
    answers.clear();
  }
  // Drops the test's own KVDPPsmEnumMODObjects lines from the journal. It then keeps the calls
  // from the printer reference's KVDPASMakeAVPRef onward, which are the calls CheckAdapterModel
  // made for the delivered agent.
  std::vector<std::string> Delivered() {
    std::vector<std::string> kept;
    for (const std::string& op : WithoutHelpers(Ops(Journal()))) {
      if (op != "KVDPPsmEnumMODObjects") kept.push_back(op);
    }
    return From(kept, "KVDPASMakeAVPRef");
  }
};

// The model text is matched against "Tolnet QTe" ignoring ASCII case, but a trailing blank or
// extra letters fail. Null entries are skipped and print nothing. With several models the last
// non-null one decides: ["Tolnet QTe", "X200"] gives 0, the reverse order gives 1. Every model is
// printed and logged, and "50% %s" comes out verbatim.
TEST_F(AdapterModelTest, ModelTextDecidesTheAnswer) {
  struct Row {
    const char* models;  // JSON array
    int expected;
    std::string console;
    std::string log;
  };
  const std::vector<Row> rows = {
      {R"(["Tolnet QTe"])", 1, "TOL_ADAPTER_MODEL Tolnet QTe\n", Rec("Tolnet QTe")},
      {R"(["TOLNET QTE"])", 1, "TOL_ADAPTER_MODEL TOLNET QTE\n", Rec("TOLNET QTE")},
      {R"(["tolnet qte"])", 1, "TOL_ADAPTER_MODEL tolnet qte\n", Rec("tolnet qte")},
      {R"(["Tolnet QTe "])", 0, "TOL_ADAPTER_MODEL Tolnet QTe \n", Rec("Tolnet QTe ")},
      {R"(["Tolnet QTeX"])", 0, "TOL_ADAPTER_MODEL Tolnet QTeX\n", Rec("Tolnet QTeX")},
      {R"(["Tolnet"])", 0, "TOL_ADAPTER_MODEL Tolnet\n", Rec("Tolnet")},
      {R"([])", 0, "", ""},
      {R"([null])", 0, "", ""},
      {R"([null, "Tolnet QTe"])", 1, "TOL_ADAPTER_MODEL Tolnet QTe\n", Rec("Tolnet QTe")},
      {R"(["Tolnet QTe", "X200"])", 0, "TOL_ADAPTER_MODEL Tolnet QTe\nTOL_ADAPTER_MODEL X200\n",
       Rec("Tolnet QTe") + Rec("X200")},
      {R"(["X200", "Tolnet QTe"])", 1, "TOL_ADAPTER_MODEL X200\nTOL_ADAPTER_MODEL Tolnet QTe\n",
       Rec("X200") + Rec("Tolnet QTe")},
      {R"(["50% %s"])", 0, "TOL_ADAPTER_MODEL 50% %s\n", Rec("50% %s")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.models);
    // All rows run inside one test, so TearDown and SetUp give each row a fresh fixture and an
    // empty answers vector.
    TearDown();
    SetUp();
    CreateTree(std::string(R"([{"name": "PA", "printer": ".P.Print.Acme", "adapterModels": )") +
               row.models + "}]");
    EnumerateWith(CheckEach);
    EXPECT_EQ(std::vector<int>{row.expected}, answers);
    EXPECT_EQ(row.console, console_);
    EXPECT_EQ(row.log, Log());
    // The attribute set is read and released, whatever it holds.
    const std::vector<std::string> ops = Delivered();
    // Checked with ASSERT because calling back() on an empty vector would be undefined.
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ("KVDPASReleaseRef", ops.back());
  }
}

// PA-1 has a directory name and is found by KVDPPrtCreateRefBasedOnFQN. PA has none, so its local
// name is first converted (KVLocalToUnicode) and the printer is found through the manager. Its
// three buffers and one buffer give three deletions and one deletion, each before the
// attribute-set read. X and Y are not QTe models, so both answers are 0.
TEST_F(AdapterModelTest, PrinterSideCallsInOrder) {
  CreateTree(R"([{"name": "PA-1", "printer": ".P.Print.Acme", "adapterModels": ["X"],
                  "consoleBuffers": 3},
                 {"name": "PA", "adapterModels": ["Y"], "consoleBuffers": 1}])");
  EnumerateWith(CheckEach);
  EXPECT_EQ((std::vector<int>{0, 0}), answers);
  const std::vector<std::string> byName = {
      "KVDPASMakeAVPRef",       "KVDPASSetAVPByAttributeId", "KVDPPrtCreateRefBasedOnFQN",
      "KVDPOSCreateRef",        "KVDPPsmDeleteMODObject",    "KVDPPsmDeleteMODObject",
      "KVDPPsmDeleteMODObject", "Kvdpprtgetattributeset",    "KVUnicodeToLocal",
      "KVDPASReleaseRef"};
  const std::vector<std::string> byManager = {
      "KVDPASMakeAVPRef",           "KVDPASSetAVPByAttributeId", "KVLocalToUnicode",
      "KVDPPrtCreateRefBasedOnPSM", "KVDPOSCreateRef",           "KVDPPsmDeleteMODObject",
      "Kvdpprtgetattributeset",     "KVUnicodeToLocal",          "KVDPASReleaseRef"};
  std::vector<std::string> expected = byName;
  expected.insert(expected.end(), byManager.begin(), byManager.end());
  std::vector<std::string> ops;
  // Enumeration lines may be journaled when the enumeration returns rather than where it started,
  // so they are removed here and counted apart, one per agent.
  for (const std::string& op : Delivered()) {
    if (op != "KVDPPrtEnumMODObjects") ops.push_back(op);
  }
  EXPECT_EQ(expected, ops);
  EXPECT_EQ(2u, CountOf(Ops(Journal()), "KVDPPrtEnumMODObjects"));
  // Every agent's console buffers must be gone after the deletions.
  for (const nlohmann::json& agent : Agents()) EXPECT_EQ(0, agent.value("consoleBuffers", 0));
  // Debug off: the deletions log nothing.
  EXPECT_EQ(Rec("X") + Rec("Y"), Log());
}

// Status -2 is injected on one reference call. With a directory name, a failing FQN reference is
// final and the PSM reference is never tried. A null directory name goes straight to the PSM
// reference. Either way no buffer is enumerated or deleted, no attribute set is read, and nothing
// is printed.
TEST_F(AdapterModelTest, PrinterReferenceFailures) {
  struct Row {
    const char* agent;  // fields after the name
    const char* op;
    std::string log;
    bool psmTried;
  };
  const std::vector<Row> rows = {
      // The directory name is there: a failing reference by it does not
      // fall back to the manager and agent name.
      {R"("printer": ".P.Print.Acme", "consoleBuffers": 1, "adapterModels": ["Tolnet QTe"])",
       "KVDPPrtCreateRefBasedOnFQN", Rec("KVDPPrtCreateRefBasedOnFQN FAILED"), false},
      // A directory name without a value is not used.
      {R"("printer": null, "consoleBuffers": 1, "adapterModels": ["Tolnet QTe"])",
       "KVDPPrtCreateRefBasedOnPSM", Rec("KVDPPrtCreateRefBasedOnPSM FAILED"), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.op);
    TearDown();
    SetUp();
    CreateTree(std::string(R"([{"name": "PA", )") + row.agent + "}]",
               std::string(R"([{"op": ")") + row.op + R"(", "status": -2}])");
    EnumerateWith(CheckEach);
    // Without a printer neither cleanup nor model read: the answer is 0.
    EXPECT_EQ(std::vector<int>{0}, answers);
    EXPECT_EQ(row.log, Log());
    EXPECT_EQ("", console_);
    const std::vector<std::string> ops = Ops(Journal());
    EXPECT_EQ(row.psmTried ? 1u : 0u, CountOf(ops, "KVDPPrtCreateRefBasedOnPSM"));
    EXPECT_EQ(0u, CountOf(ops, "KVDPPrtEnumMODObjects"));
    EXPECT_EQ(0u, CountOf(ops, "Kvdpprtgetattributeset"));
    EXPECT_EQ(1, Agents()[0].value("consoleBuffers", 0));
  }
}

// A failed attribute-set read yields 0 and a console message, with no log record and no release
// afterwards. A failed release after a good read is only reported on the console, and the model's
// answer of 1 stands.
TEST_F(AdapterModelTest, AttributeSetFailures) {
  CreateTree(R"([{"name": "PA", "printer": ".P.Print.Acme", "adapterModels": ["Tolnet QTe"]}])",
             R"([{"op": "Kvdpprtgetattributeset", "status": -6}])");
  EnumerateWith(CheckEach);
  EXPECT_EQ(std::vector<int>{0}, answers);
  EXPECT_EQ("MainDlg::GetPrinterAttributes(): Kvdpprtgetattributeset failed\n", console_);
  EXPECT_EQ("", Log());
  EXPECT_EQ(0u, CountOf(From(Ops(Journal()), "Kvdpprtgetattributeset"), "KVDPASReleaseRef"));

  TearDown();
  SetUp();
  CreateTree(R"([{"name": "PA", "printer": ".P.Print.Acme", "adapterModels": ["Tolnet QTe"]}])",
             R"([{"op": "KVDPASReleaseRef", "status": -6}])");
  EnumerateWith(CheckEach);
  // A failed release is reported on the console; the answer stands.
  EXPECT_EQ(std::vector<int>{1}, answers);
  EXPECT_EQ("TOL_ADAPTER_MODEL Tolnet QTe\nKVDPASReleaseRef failed\n", console_);
}

// A failed conversion of the model text makes the answer 0. The printed text after the prefix is
// whatever the conversion left, so only the prefix and the final newline are checked.
TEST_F(AdapterModelTest, FailedModelConversionCountsAsRegular) {
  CreateTree(R"([{"name": "PA", "printer": ".P.Print.Acme", "adapterModels": ["Tolnet QTe"]}])",
             R"([{"op": "KVUnicodeToLocal", "status": -1}])");
  EnumerateWith(CheckEach);
  EXPECT_EQ(std::vector<int>{0}, answers);
  // Whatever the failed conversion left is a terminated text.
  ASSERT_EQ(0u, console_.find("TOL_ADAPTER_MODEL "));
  EXPECT_EQ('\n', console_.back());
}

// The 255-character model is printed whole on the console. The log splits it into a 254-character
// record and a 1-character record, so nothing is cut.
TEST_F(AdapterModelTest, LongestModelIsPrintedAndLoggedWhole) {
  const std::string model(255, 'q');
  CreateTree(R"([{"name": "PA", "printer": ".P.Print.Acme", "adapterModels": [")" + model +
             R"("]}])");
  EnumerateWith(CheckEach);
  EXPECT_EQ("TOL_ADAPTER_MODEL " + model + "\n", console_);
  EXPECT_EQ(Rec(model.substr(0, 254)) + Rec(model.substr(254)), Log());
}

// Only the second of three deletions fails, with -9. With debug on, the log shows success,
// failure, success: the callback goes on after a failure, and exactly one buffer is left behind.
TEST_F(AdapterModelTest, FailedDeletionIsLoggedAndTheOthersGoOn) {
  CreateTree(R"([{"name": "PA", "printer": ".P.Print.Acme", "consoleBuffers": 3}])",
             R"([{"op": "KVDPPsmDeleteMODObject", "status": -9, "nth": 2}])");
  debugGbl = true;
  EnumerateWith(CheckEach);
  const std::string ok = Rec("Printer Console Buffer attributes were successfully updated.\r\n");
  EXPECT_EQ(ok +
                Rec("KVDPPsmDeleteMODObject \r\nPrinter Console Buffer attributes could not be "
                    "removed.\r\n") +
                ok,
            Log());
  EXPECT_EQ(1, Agents()[0].value("consoleBuffers", 0));
}

TEST_F(AdapterModelTest, CallWithoutObjectDeletesNothing) {
  CreateTree(R"([{"name": "PA", "consoleBuffers": 1}])");
  // Debug is on so that any tried deletion would log either success or failure; the empty log
  // after the first call shows none was tried.
  debugGbl = true;
  ObjectRecord record = {1, nullptr};
  // Equal third and fourth values: no object, whatever the record says.
  EXPECT_EQ(0, ConsoleBufferCallback(0, 5, 4, 4, &record));
  EXPECT_EQ("", Log());
  // A call with an object and a bad context fails and is logged once.
  EXPECT_EQ(0, ConsoleBufferCallback(0, 5, 4, 3, &record));
  EXPECT_EQ(Rec("KVDPPsmDeleteMODObject \r\nPrinter Console Buffer attributes could not be "
                "removed.\r\n"),
            Log());
}

}  // namespace
