// The tool against a client library that misbehaves within its interface:
// texts that fill their buffer without a terminator, null pointers in the
// records it hands out, and a flag word whose address it keeps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "migration/emulated_tree_test_util.h"

namespace {

constexpr char kNameOid[] = "2.16.840.1.187423.1.4.0.3.2.51";
constexpr char kLoadStringOid[] = "2.16.840.1.187423.1.4.0.3.2.4";
constexpr char kModelOid[] = "1.3.6.1.4.1.917.10.0.15";

// The journal lines whose operation is `op`.
std::vector<std::string> LinesOf(const std::vector<std::string>& journal, const std::string& op) {
  std::vector<std::string> lines;
  for (const std::string& line : journal) {
    if (line.compare(0, op.size() + 1, op + " ") == 0) lines.push_back(line);
  }
  return lines;
}

// Overwrites the stack below its caller, as the calls after a function's
// return would.
__attribute__((noinline)) void ScribbleStack() {
  volatile unsigned char bytes[16384];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = 0xA5;
}

using LibraryPointersTest = EmulatedTreeTest;

// Every buffer the library fills is cut at its last byte: a name of 60
// characters gives 39, a load string of 300 gives 255, a model of 300 gives
// 255, and no read runs past a buffer.
TEST_F(LibraryPointersTest, TextFillingItsBufferIsCutAtTheLastByte) {
  const std::string name = "PA-" + std::string(57, 'n');
  const std::string loadString = "OTHER " + std::string(294, 'x');
  const std::string model = "Tolnet " + std::string(293, 'm');
  CreateTree(R"([{"name": ")" + name + R"(", "loadString": ")" + loadString + R"("},
                 {"name": "PA-2", "printer": ".P2.Print.Acme",
                  "loadString": "ZEBGATE ADDR=10.1.2.3", "adapterModels": [")" +
             model + R"("]}])");
  KvEmuSetQuirk(KvEmuQuirk::kFillWithoutTerminator);
  EXPECT_EQ(0, Run());

  EXPECT_NE(std::string::npos, console_.find("Printer Agent: " + name.substr(0, 39) + "\n"));
  EXPECT_NE(std::string::npos, console_.find("TOL_ADAPTER_MODEL " + model.substr(0, 255) + "\n"));
  const std::string line = "PDS Executable Parameter: " + loadString.substr(0, 255);
  EXPECT_NE(std::string::npos,
            Log().find(Rec("Printer Agent: " + name.substr(0, 39)) + Rec(line.substr(0, 254)) +
                       Rec(line.substr(254)) + Rec("QORA Gateway SRX: OTHER")));
}

// A value whose data pointer is null is a value that is not there: it is
// never handed to a conversion.
TEST_F(LibraryPointersTest, ValueWithNullDataIsAbsent) {
  const struct {
    const char* attr;
    std::string closing;  // the agent's closing records
    bool nameShown;
  } rows[] = {
      {kNameOid, Rec("KVUnicodeToLocal \nContinuing with next PA") + kFailedText, false},
      {kLoadStringOid,
       Rec("KVDPASSetAVPByAttributeId (pKVDPOid)QORA_ATT_PDS_EXEC_AND_PARAMS \nContinuing with "
           "next PA") +
           kNoGatewayText,
       true},
      {kModelOid, Rec("Regular Conversion...."), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.attr);
    TearDown();
    SetUp();
    CreateTree(R"([{"name": "PA-1", "printer": ".P1.Print.Acme",
                    "loadString": "ZEBGATE ADDR=10.1.2.3", "adapterModels": ["Tolnet QTe"]}])");
    KvEmuSetQuirk(KvEmuQuirk::kNullValueData, row.attr);
    EXPECT_EQ(0, Run());
    EXPECT_NE(std::string::npos, Log().find(row.closing)) << Log();
    EXPECT_EQ(row.nameShown, console_.find("Printer Agent: PA-1\n") != std::string::npos);
    // The model without text is not printed, and a QTe it would have named
    // is not believed.
    EXPECT_EQ(std::string::npos, console_.find("TOL_ADAPTER_MODEL"));
    const std::vector<std::string> journal = Journal();
    const size_t conversions = LinesOf(journal, "KVUnicodeToLocal").size();
    // Name, load string, model: one conversion fewer for the missing value.
    EXPECT_EQ(row.attr == kNameOid ? 0u : row.attr == kLoadStringOid ? 1u : 2u, conversions);
  }
}

// A directory name whose address is null names no printer: the printer is
// found by manager and agent name instead.
TEST_F(LibraryPointersTest, DirectoryNameWithNullAddressIsAbsent) {
  CreateTree(R"([{"name": "PA", "printer": ".P1.Print.Acme",
                  "loadString": "ZEBGATE ADDR=10.1.2.3 Par1"}])");
  KvEmuSetQuirk(KvEmuQuirk::kNullDirectoryName);
  EXPECT_EQ(0, Run());
  const std::vector<std::string> journal = Journal();
  EXPECT_TRUE(LinesOf(journal, "KVDPPrtCreateRefBasedOnFQN").empty());
  ASSERT_EQ(1u, LinesOf(journal, "KVDPPrtCreateRefBasedOnPSM").size());
  EXPECT_NE(std::string::npos,
            LinesOf(journal, "KVDPPrtCreateRefBasedOnPSM")[0].find(" name=PA "));
  EXPECT_EQ(std::string::npos, Log().find("FAILED"));
  EXPECT_NE(std::string::npos, Log().find(Done(NewGw("HOSTADDRESS", "10.1.2.3", "Zeb0"))));
}

// An attribute set with a null array holds no attribute, whatever its count
// says; it is still released.
TEST_F(LibraryPointersTest, AttributeSetWithNullArrayHoldsNothing) {
  CreateTree(R"([{"name": "PA", "printer": ".P1.Print.Acme",
                  "loadString": "ZEBGATE ADDR=10.1.2.3", "adapterModels": ["Tolnet QTe"]}])");
  KvEmuSetQuirk(KvEmuQuirk::kNullAttributeArray);
  EXPECT_EQ(0, Run());
  EXPECT_EQ(std::string::npos, console_.find("TOL_ADAPTER_MODEL"));
  EXPECT_NE(std::string::npos, Log().find(Rec("Regular Conversion....")));
  const std::vector<std::string> released =
      LinesOf(Journal(), "KVDPASReleaseRef what=attributeset");
  ASSERT_EQ(1u, released.size());
  EXPECT_NE(std::string::npos, released[0].find(" status=0"));
}

// The flag word handed over for key 1 lives as long as the directory
// context: a library that keeps its address reads the same word at every
// attach, also long after the connection step has returned.
TEST_F(LibraryPointersTest, FlagWordOutlivesTheConnectionStep) {
  CreateTree("[]");
  KvEmuSetQuirk(KvEmuQuirk::kKeepFlagsAddress);
  EXPECT_EQ(0, Run());
  ScribbleStack();
  KVHandle again = 0;
  const NameRecord attach = {0, ManagerNameW, TreeNameW};
  EXPECT_EQ(0, KVDPPsmAttach(LibraryContext, &attach, &again));
  const std::vector<std::string> attaches = LinesOf(Journal(), "KVDPPsmAttach");
  ASSERT_EQ(2u, attaches.size());
  for (const std::string& line : attaches) {
    EXPECT_NE(std::string::npos, line.find(" flags=0x45 status=0")) << line;
  }
}

}  // namespace
