// regate as a process with a fault file (KVEMU_FAULTS): the calls before the
// attach fail from the first call of the process on, and a fault file that
// is not right ends the run at its first client call with status 70.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "emulator/kvemu.h"
#include "tests/expected_log.h"
#include "tests/harness.h"

namespace {

constexpr char kFaultVariable[] = "KVEMU_FAULTS";
const char kFixture[] = R"({"tree": "KVTree", "managers": [{"name": ".QORAM1.Print.Acme",
  "agents": [{"name": "PA-1", "loadString": "ZEBGATE ADDR=10.1.2.3 Par1"}]}]})";
const char kLoadString[] = "ZEBGATE ADDR=10.1.2.3 Par1";

const std::string kStartBanner = Rec(
    "\n\n=========================Start of Logging for ZEBGATE.SRX============================");
const std::string kEndBanner =
    Rec("\n\n=========================End of Logging============================");
const std::string kNotReached = Rec(
    "Error occurred accessing the QORAM. Be sure that the manager's fully qualified name and tree "
    "are entered correctly.");
const std::string kSuccessEnd =
    "\n\nMigration Utility completed successfully!\n\n\nPress any key to EXIT.\n\n";
const std::string kFailureEnd =
    "\n\n\nError:  There was an error migrating printer agents.\nError:  Please check the "
    "migration log for more information.\n\n\n\nPress any key to EXIT.\n\n";
const std::string kPrompts =
    "\nEnter the QORAM name (.QORAMName.Context): Enter the Tree name (KVTree):              ";

// The child inherits the variable from the test process.
void SetFaultVariable(const std::string& value) {
#ifdef _WIN32
  _putenv_s(kFaultVariable, value.c_str());
#else
  setenv(kFaultVariable, value.c_str(), 1);
#endif
}
void ClearFaultVariable() {
#ifdef _WIN32
  _putenv_s(kFaultVariable, "");
#else
  unsetenv(kFaultVariable);
#endif
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class FaultFileE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(std::string("fault_file_e2e_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    ClearFaultVariable();
    RemoveTree(dir_);
  }

  // A fresh tree, then regate with KVEMU_FAULTS naming `faultFile`.
  RunResult Run(const std::string& faultFile) {
    const std::string treeFile = JoinPath(dir_, "KVTree.kvtree");
    std::remove(treeFile.c_str());
    EXPECT_EQ("", KvEmuCreateTree(treeFile, kFixture));
    std::remove(LogPath().c_str());
    SetFaultVariable(faultFile);
    const RunResult run =
        RunProcess(RegatePath("zebgate"), {"m.log"}, "y.QORAM1.Print.Acme\nKVTree\nx", dir_);
    ClearFaultVariable();
    return run;
  }
  std::string LogPath() const { return JoinPath(dir_, "m.log"); }
  std::string LoadStringAfter() const {
    std::string error;
    const std::string text = KvEmuExportTree(JoinPath(dir_, "KVTree.kvtree"), &error);
    EXPECT_EQ("", error);
    if (text.empty()) return "";
    return nlohmann::json::parse(text)["managers"][0]["agents"][0]["loadString"];
  }

  std::string dir_;
};

// Each call before the attach, failing from the process's first call: the
// log's failure lines, then either the migration (the attach carries the
// names itself) or the unreached manager.
TEST_F(FaultFileE2eTest, CallsBeforeTheAttachFail) {
  const struct {
    const char* directive;
    std::string failureLines;
    bool reached;
  } rows[] = {
      {R"({"op": "KVDSCreateContextHandle", "status": -5})",
       // Without a context, every later call on it fails too.
       Rec("KVDSCreateContextHandle FAILED") + Rec("KVDSSetContext FAILED") +
           Rec("KVDSGetContext FAILED") + Rec("KVDPNSrvSetNativeVTXContext FAILED"),
       true},
      {R"({"op": "KVDSSetContext", "status": -5})",
       Rec("KVDSSetContext FAILED") + Rec("KVDSSetContext FAILED") + Rec("KVDSSetContext FAILED"),
       true},
      {R"({"op": "KVDSSetContext", "status": -5, "nth": 2})", Rec("KVDSSetContext FAILED"), true},
      {R"({"op": "KVDSGetContext", "status": -5})", Rec("KVDSGetContext FAILED"), true},
      {R"({"op": "KVDPLibInit", "status": -5})", Rec("KVDPLibInit FAILED"), false},
      {R"({"op": "KVDPNSrvSetNativeVTXContext", "status": -5})",
       Rec("KVDPNSrvSetNativeVTXContext FAILED"), true},
      // The manager's name, then the tree's: either empty, the attach fails.
      {R"({"op": "KVLocalToUnicode", "status": -5, "nth": 1})",
       Rec("KVLocalToUnicode FAILED") + kNotReached, false},
      {R"({"op": "KVLocalToUnicode", "status": -5, "nth": 2, "times": 1})",
       Rec("KVLocalToUnicode FAILED") + kNotReached, false},
  };
  const std::string faultFile = JoinPath(dir_, "faults.json");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.directive);
    WriteFileBytes(faultFile, std::string(R"({"faults": [)") + row.directive + "]}");
    const RunResult run = Run(faultFile);
    const std::string log = ReadFileBytes(LogPath());
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, log.compare(0, kStartBanner.size() + row.failureLines.size(),
                             kStartBanner + row.failureLines))
        << log;
    EXPECT_TRUE(EndsWith(log, kEndBanner));
    if (row.reached) {
      EXPECT_EQ(0, run.status);
      EXPECT_TRUE(EndsWith(run.out, ConsoleText(kSuccessEnd)));
      EXPECT_NE(std::string::npos, log.find(Done(NewGw("HOSTADDRESS", "10.1.2.3", "Zeb0"))));
      EXPECT_EQ(NewGw("HOSTADDRESS", "10.1.2.3", "Zeb0"), LoadStringAfter());
    } else {
      EXPECT_EQ(2, run.status);
      EXPECT_TRUE(EndsWith(run.out, ConsoleText(kPrompts + kFailureEnd))) << run.out;
      EXPECT_EQ(kStartBanner + row.failureLines + kEndBanner, log);
      EXPECT_EQ(kLoadString, LoadStringAfter());
    }
  }
}

// A fault file of exactly 1 MiB, the most one may hold, is read and applied.
TEST_F(FaultFileE2eTest, AFaultFileOfOneMiBIsRead) {
  std::string text = R"({"faults": [{"op": "KVDSGetContext", "status": -5}])";
  text += std::string((1 << 20) - text.size() - 1, ' ') + "}";
  ASSERT_EQ(size_t{1} << 20, text.size());
  const std::string faultFile = JoinPath(dir_, "faults.json");
  WriteFileBytes(faultFile, text);
  const RunResult run = Run(faultFile);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(0, ReadFileBytes(LogPath()).compare(0, kStartBanner.size() + Rec("KVDSGetContext FAILED").size(),
                                                kStartBanner + Rec("KVDSGetContext FAILED")));
}

// A fault file that cannot be used ends the run at the first client call:
// one line on standard error, status 70, nothing done past the start banner.
TEST_F(FaultFileE2eTest, BadFaultFileEndsTheRunAtTheFirstCall) {
  const std::string file = JoinPath(dir_, "faults.json");
  // Well formed, but one byte over the 1 MiB a fault file may hold.
  const std::string tooLarge = R"({"faults": [])" + std::string((1 << 20) - 13, ' ') + "}";
  const struct {
    const char* title;
    const char* content;  // null: no file at all
    std::string problem;
  } rows[] = {
      {"missing", nullptr, "cannot be read"},
      {"too large", tooLarge.c_str(), "larger than 1 MiB"},
      {"malformed", R"({"faults": [)", "malformed JSON"},
      {"no list", "{}", "faults: missing"},
      {"unknown key", R"({"faults": [], "fault": []})", "document: unknown key \"fault\""},
      {"unknown operation", R"({"faults": [{"op": "KVNoSuchCall", "status": -5}]})",
       "faults[0].op: unknown operation \"KVNoSuchCall\""},
      {"zero status", R"({"faults": [{"op": "KVDPLibInit", "status": 0}]})",
       "faults[0].status: must be a non-zero 32-bit status"},
      {"nth zero", R"({"faults": [{"op": "KVDPLibInit", "status": -5, "nth": 0}]})",
       "faults[0].nth: must be between 1 and 4294967295"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    std::remove(file.c_str());
    if (row.content != nullptr) WriteFileBytes(file, row.content);
    const RunResult run = Run(file);
    EXPECT_EQ(70, run.status);
    const std::string prefix = "kvemu: KVEMU_FAULTS file " + file + ": ";
    EXPECT_EQ(0, run.err.compare(0, prefix.size(), prefix)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(row.problem, prefix.size())) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_TRUE(EndsWith(run.out, ConsoleText(kPrompts))) << run.out;
    EXPECT_EQ(kStartBanner, ReadFileBytes(LogPath()));
    EXPECT_EQ(kLoadString, LoadStringAfter());
  }
}

}  // namespace
