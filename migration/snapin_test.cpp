// UpdateSnapin against the in-process emulator, called from an enumeration of
// the test's own, so that only its calls are journaled during a delivery.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migration/snapin.h"
#include "migration/emulated_tree_test_util.h"
#include "migration/gateway_family.h"
#include "migration/load_string.h"

namespace {

// Holds the status of each UpdateSnapin call in enumeration order. It lives at file level so the
// plain-function callback can record into it, and SetUp clears it for every test and table row.
std::vector<int32_t> statuses;

// Returns 0 whatever the update gave, so failures are checked through statuses rather than through
// the enumeration.
int32_t KV_CALL UpdateEach(KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* object) {
  statuses.push_back(UpdateSnapin(ctx, object));
  return 0;
}

// Mirrors the build's family: any family other than tolgate expects the zebgate file.
std::string SnapinFile() {
  return EqualsIgnoreAsciiCase(GatewayFamily, "tolgate") ? "TolCtrl.pc2" : "ZebCtrl.pc2";
}

class SnapinTest : public EmulatedTreeTest {
 protected:
  void SetUp() override {
    EmulatedTreeTest::SetUp();
    statuses.clear();
  }
  // The calls made while the agents were delivered.
  std::vector<std::string> Delivered() {
    // Drops the enumeration calls and the helpers' calls, then hands the rest to From with
    // KVDPASCreateRef, the first call UpdateSnapin makes.
    std::vector<std::string> kept;
    for (const std::string& op : WithoutHelpers(Ops(Journal()))) {
      if (op != "KVDPPsmEnumMODObjects") kept.push_back(op);
    }
    return From(kept, "KVDPASCreateRef");
  }
};

TEST_F(SnapinTest, WritesTheFamilySnapinWithOneConversion) {
  CreateTree(R"([{"name": "PA-1", "snapin": "Old.pc2", "loadString": "X"},
                 {"name": "PA-2", "loadString": "Y"}])");
  EnumerateWith(UpdateEach);
  EXPECT_EQ((std::vector<int32_t>{0, 0}), statuses);
  EXPECT_EQ(SnapinFile(), Agent("PA-1")["snapin"]);
  EXPECT_EQ(SnapinFile(), Agent("PA-2")["snapin"]);
  // The load string is unchanged because the modification carries only the snap-in attribute.
  EXPECT_EQ("X", Agent("PA-1")["loadString"]);
  // Debug off: nothing logged on success.
  EXPECT_EQ("", Log());
  const std::vector<std::string> one = {"KVDPASCreateRef",
                                        "KVLocalToUnicode",
                                        "KVDPASAddAttribute",
                                        "KVDPASAddValue",
                                        "KVDPPsmModifyMODObjectAttrs",
                                        "KVDPASReleaseRef"};
  // Two agents give two identical runs of six calls, with exactly one KVLocalToUnicode per agent.
  std::vector<std::string> both = one;
  both.insert(both.end(), one.begin(), one.end());
  EXPECT_EQ(both, Delivered());
}

TEST_F(SnapinTest, DebugModeLogsOneLinePerSuccess) {
  CreateTree(R"([{"name": "PA-1"}])");
  debugGbl = true;
  EnumerateWith(UpdateEach);
  // The message already ends in \r\n. The expected text pins how the log writes it, including the
  // doubled carriage return and the trailing blank line.
  EXPECT_EQ("Printer Control Snapin attributes were successfully updated.\r\r\n \r\n", Log());
}

// A failing call stops the update: its status comes back, nothing is
// logged (debug on), the modification is released once it exists, and the
// agent keeps its old snap-in.
TEST_F(SnapinTest, FailureTable) {
  struct Row {
    const char* op;
    int status;
    std::vector<std::string> calls;
  };
  // Each row lists the calls up to and including the failing one. KVDPASReleaseRef follows
  // whenever the modification exists, which excludes only the KVDPASCreateRef row.
  const std::vector<Row> rows = {
      {"KVDPASCreateRef", -3, {"KVDPASCreateRef"}},
      {"KVLocalToUnicode", 2, {"KVDPASCreateRef", "KVLocalToUnicode", "KVDPASReleaseRef"}},
      {"KVDPASAddAttribute",
       -4,
       {"KVDPASCreateRef", "KVLocalToUnicode", "KVDPASAddAttribute", "KVDPASReleaseRef"}},
      {"KVDPASAddValue",
       7,
       {"KVDPASCreateRef", "KVLocalToUnicode", "KVDPASAddAttribute", "KVDPASAddValue",
        "KVDPASReleaseRef"}},
      {"KVDPPsmModifyMODObjectAttrs",
       -5,
       {"KVDPASCreateRef", "KVLocalToUnicode", "KVDPASAddAttribute", "KVDPASAddValue",
        "KVDPPsmModifyMODObjectAttrs", "KVDPASReleaseRef"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.op);
    // TearDown then SetUp gives each row a fresh emulator, journal and statuses, as a new test
    // would.
    TearDown();
    SetUp();
    // The second tree argument makes the row's call fail with the row's status for PA-1. For
    // example, KVDPASAddValue with 7 leaves statuses as {7}.
    CreateTree(R"([{"name": "PA-1", "snapin": "Old.pc2"}])",
               R"([{"op": ")" + std::string(row.op) + R"(", "status": )" +
                   std::to_string(row.status) + R"(, "agent": "PA-1"}])");
    debugGbl = true;
    EnumerateWith(UpdateEach);
    EXPECT_EQ(std::vector<int32_t>{row.status}, statuses);
    EXPECT_EQ(row.calls, Delivered());
    // Debug is on, so an empty log shows that the success line is written only when the status is
    // 0.
    EXPECT_EQ("", Log());
    EXPECT_EQ("Old.pc2", Agent("PA-1")["snapin"]);
  }
}

}  // namespace
