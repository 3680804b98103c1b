// The programs of a build that loads the client libraries when it starts
// (REGATE_CLIENT=runtime), as processes: every way the libraries can be
// unfit ends regate and regatectl's manager commands with one line on
// standard error and status 4, before anything is asked, logged, read from
// the manager or changed; the libraries are searched in the order named;
// regate ? and regatectl report need none.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "emulator/kvemu.h"
#include "tests/harness.h"

namespace {

constexpr char kVariable[] = "REGATE_CLIENT_LIBRARIES";
constexpr char kCallconv[] = "REGATE_CLIENT_CALLCONV";
constexpr char kManager[] = ".QORAM1.Print.Acme";
const char kFixture[] = R"({"tree": "KVTree", "journal": true, "managers": [{"name": ".QORAM1.Print.Acme",
  "agents": [{"name": "PA-1", "loadString": "ZEBGATE ADDR=10.1.2.3 Par1"}]}]})";
const char kTitle[] =
    "\nZEB Arbelon Migration Utility\n\n"
    " - This utility migrates all printer agents associated with\n"
    " - the 'zebgate' SRX to use Veltrane's IP Printer Gateway.\n"
    " - In order for the migrated printer agents to work properly,\n"
    " - you should install the ZEB Arbelon package.\n";

// How the programs are told of a library the test built: on Windows by file
// name (it lies beside them), elsewhere by path.
std::string LibraryName(const std::string& path) {
#ifdef _WIN32
  return path.substr(path.find_last_of("/\\") + 1);
#else
  return path;
#endif
}

// A path as the programs' system writes it.
std::string SystemPath(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

// The emulator's library with its word size changed in its header: the ELF
// class on POSIX, the PE header's Machine field on Windows.
std::string OtherArchitecture(const std::string& bytes) {
  std::string other = bytes;
#ifdef _WIN32
  const size_t at = static_cast<uint8_t>(other[60]) | static_cast<uint8_t>(other[61]) << 8 |
                    static_cast<uint8_t>(other[62]) << 16;
  const uint16_t machine = sizeof(void*) == 8 ? 0x14c : 0x8664;
  other[at + 4] = static_cast<char>(machine & 0xff);
  other[at + 5] = static_cast<char>(machine >> 8);
#else
  other[4] = sizeof(void*) == 8 ? 1 : 2;
#endif
  return other;
}

class RuntimeClientE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    librariesWere_ = ReadVariable(kVariable);
    callconvWas_ = ReadVariable(kCallconv);
    dir_ = MakeTempDir(std::string("runtime_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ("", KvEmuCreateTree(Path("KVTree.kvtree"), kFixture));
    before_ = Export();
  }
  void TearDown() override {
    RestoreVariable(kVariable, librariesWere_);
    RestoreVariable(kCallconv, callconvWas_);
    RemoveTree(dir_);
  }
  // A variable's value, or null when it is not set.
  static std::unique_ptr<std::string> ReadVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::make_unique<std::string>(value) : nullptr;
  }
  static void RestoreVariable(const char* name, const std::unique_ptr<std::string>& value) {
    if (value != nullptr) {
      SetEnvironment(name, *value);
    } else {
      UnsetEnvironment(name);
    }
  }
  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }
  std::string Export() const {
    std::string error;
    const std::string text = KvEmuExportTree(Path("KVTree.kvtree"), &error);
    EXPECT_EQ("", error);
    return text;
  }
  std::vector<std::string> Journal() const {
    std::string error;
    std::vector<std::string> lines = KvEmuJournal(Path("KVTree.kvtree"), &error);
    EXPECT_EQ("", error);
    return lines;
  }
  RunResult Regate() {
    return RunProcess(RegatePath("zebgate"), {"Migration.log"},
                      std::string("y") + kManager + "\nKVTree\nx", dir_);
  }
  RunResult Ctl(const std::vector<std::string>& args) {
    return RunProcess(RegatectlPath(), args, "", dir_);
  }

  // regate and each of regatectl's manager commands end with `line` and
  // status 4; nothing was asked, logged, written or done on the manager.
  void ExpectRefusedEverywhere(const std::string& line) {
    const RunResult regate = Regate();
    EXPECT_EQ(4, regate.status);
    EXPECT_EQ(ConsoleText(kTitle), regate.out);  // no prompt
    EXPECT_EQ(ConsoleText(line + "\n"), regate.err);
    EXPECT_FALSE(FileExists(Path("Migration.log")));

    WriteFileBytes(Path("plan.json"), "{}");  // never read: it would be refused with 2
    WriteFileBytes(Path("old.log"), "");
    const std::vector<std::vector<std::string>> commands = {
        {"plan", "--manager", kManager, "--tree", "KVTree", "--output", "new-plan.json"},
        {"apply", "plan.json", "--log", "apply.log"},
        {"restore", "plan.json"},
        {"verify", "old.log", "--manager", kManager, "--tree", "KVTree"}};
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command[0]);
      const RunResult ctl = Ctl(command);
      EXPECT_EQ(4, ctl.status);
      EXPECT_EQ("", ctl.out);
      EXPECT_EQ(ConsoleText(line + "\n"), ctl.err);
    }
    EXPECT_FALSE(FileExists(Path("new-plan.json")));
    EXPECT_FALSE(FileExists(Path("apply.log")));
    EXPECT_EQ("", ReadFileBytes(Path("old.log")));
    EXPECT_EQ(before_, Export());
    EXPECT_TRUE(Journal().empty());  // not one call reached the manager
  }

  std::string dir_;
  std::string before_;
  std::unique_ptr<std::string> librariesWere_;
  std::unique_ptr<std::string> callconvWas_;
};

TEST_F(RuntimeClientE2eTest, UnsetOrEmptyVariableIsSaidInOneLine) {
  UnsetEnvironment(kVariable);
  ExpectRefusedEverywhere(
      "REGATE_CLIENT_LIBRARIES is not set: set it to the platform's client libraries, separated by "
      "';'");
  SetEnvironment(kVariable, " ; ;");
  ExpectRefusedEverywhere(
      "REGATE_CLIENT_LIBRARIES is empty: set it to the platform's client libraries, separated by "
      "';'");
}

TEST_F(RuntimeClientE2eTest, UnfitLibraryIsNamedWithWhy) {
  const std::string missing = SystemPath(Path("no-such-client.lib"));
  const std::string other = SystemPath(Path("other-architecture.lib"));
  WriteFileBytes(other, OtherArchitecture(ReadFileBytes(EMULATOR_LIBRARY_FILE)));
#ifdef _WIN32
  const std::string otherWhy = sizeof(void*) == 8
                                   ? "is a 32-bit library in a 64-bit program: use the x86 ZIP"
                                   : "is a 64-bit library in a 32-bit program: use the x64 ZIP";
#else
  const std::string otherWhy = sizeof(void*) == 8
                                   ? "is a 32-bit library in a 64-bit program: use a 32-bit build of the programs"
                                   : "is a 64-bit library in a 32-bit program: use a 64-bit build of the programs";
#endif
  const std::string emulator = EmulatorClientLibrary();
  struct Case {
    std::string list;
    std::string line;
  };
  const Case cases[] = {
      // The first unfit library stops the start, even before a fit one.
      {missing + ";" + emulator, "REGATE_CLIENT_LIBRARIES: the library '" + missing + "' was not found"},
      {emulator + ";" + other, "REGATE_CLIENT_LIBRARIES: the library '" + other + "' " + otherWhy},
      {LibraryName(STUB_PARTIAL),
       "REGATE_CLIENT_LIBRARIES: the operation KVDPPsmDeleteMODObject is in none of the libraries '" +
           LibraryName(STUB_PARTIAL) + "': name every client library of the platform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    SetEnvironment(kVariable, c.list);
    ExpectRefusedEverywhere(c.line);
  }
}

#ifdef STUB_UNPROVEN
// 32-bit Windows: a library whose convention neither its export names nor
// the probe prove is refused unless the site states the convention; a
// statement that the export names contradict is refused too.
TEST_F(RuntimeClientE2eTest, UnprovenConventionAsksForTheSetting) {
  SetEnvironment(kVariable, LibraryName(STUB_UNPROVEN));
  UnsetEnvironment(kCallconv);
  ExpectRefusedEverywhere(
      "the calling convention of the client libraries cannot be proven: set "
      "REGATE_CLIENT_CALLCONV to stdcall or cdecl, as the libraries' vendor states");
  SetEnvironment(kCallconv, "fastcall");
  ExpectRefusedEverywhere(
      "REGATE_CLIENT_CALLCONV is 'fastcall': set it to stdcall or cdecl, as the client libraries' "
      "vendor states, or leave it unset");
}

// One program, the emulator's library in either convention: named by its
// decorated stdcall exports, proven by the probe, or stated. The demo tree
// (console buffers deleted in an enumeration nested in the agents') is
// planned and migrated with the same bytes in every case.
TEST_F(RuntimeClientE2eTest, EveryConventionPlansAndMigratesAlike) {
  struct Case {
    std::string library;
    std::string callconv;  // "" for unset
  };
  const Case cases[] = {{EmulatorClientLibrary(), ""},
                        {EmulatorClientLibrary(), "cdecl"},
                        {STDCALL_DECORATED, ""},
                        {STDCALL_PLAIN, ""},
                        {STDCALL_PLAIN, "stdcall"}};
  const std::string demo = ReadFileBytes(REGATE_DEMO_FIXTURE);
  ASSERT_FALSE(demo.empty());
  std::string reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library + " " + c.callconv);
    SetEnvironment(kVariable, c.library);
    if (c.callconv.empty()) {
      UnsetEnvironment(kCallconv);
    } else {
      SetEnvironment(kCallconv, c.callconv);
    }
    RemoveTree(dir_);
    dir_ = MakeTempDir("runtime_conventions");
    ASSERT_EQ("", KvEmuCreateTree(Path("DemoTree.kvtree"), demo));
    const RunResult plan = Ctl({"plan", "--manager", kManager, "--tree", "DemoTree", "--format", "csv"});
    EXPECT_EQ(0, plan.status) << plan.err;
    const RunResult regate = RunProcess(RegatePath("zebgate"), {"Migration.log"},
                                        std::string("y") + kManager + "\nDemoTree\nx", dir_);
    EXPECT_EQ(0, regate.status) << regate.err;
    std::string error;
    const std::string tree = KvEmuExportTree(Path("DemoTree.kvtree"), &error);
    EXPECT_NE(std::string::npos, tree.find("QORAGW PORT=LPR"));
    const std::string bytes = plan.out + plan.err + "\n--\n" + regate.out + regate.err +
                              "\n--\n" + ReadFileBytes(Path("Migration.log")) + "\n--\n" + tree;
    if (reference.empty()) {
      reference = bytes;
    } else {
      EXPECT_EQ(reference, bytes);
    }
  }
}

TEST_F(RuntimeClientE2eTest, SettingThatTheExportNamesContradictIsRefused) {
  SetEnvironment(kVariable, STDCALL_DECORATED);
  SetEnvironment(kCallconv, "cdecl");
  ExpectRefusedEverywhere(std::string("REGATE_CLIENT_CALLCONV is cdecl, but '") + STDCALL_DECORATED +
                          "' exports KVDSCreateContextHandle@4, a stdcall name: set it to stdcall");
}
#endif

// Each operation comes from the first library that has it: a library
// without any of them, named first, changes nothing, and the names may
// stand between blanks and double quotes.
TEST_F(RuntimeClientE2eTest, LibrariesAreSearchedInOrder) {
#ifdef _WIN32
  const std::string unrelated = "kernel32.dll";
#else
  const std::string unrelated = "libc.so.6";
#endif
  SetEnvironment(kVariable, " " + unrelated + " ; \"" + EmulatorClientLibrary() + "\" ;");
  const RunResult regate = Regate();
  EXPECT_EQ(0, regate.status) << regate.err;
  EXPECT_EQ("", regate.err);
  EXPECT_NE(std::string::npos, Export().find("QORAGW PORT=LPR"));
}

// regate's usage and regatectl report never need the libraries.
TEST_F(RuntimeClientE2eTest, UsageAndReportNeedNoLibraries) {
  UnsetEnvironment(kVariable);
  const RunResult usage = RunProcess(RegatePath("zebgate"), {"?"}, "", dir_);
  EXPECT_EQ(0, usage.status);
  EXPECT_EQ("", usage.err);
  EXPECT_NE(std::string::npos, usage.out.find("Usage:"));
  WriteFileBytes(Path("empty.log"), "");
  const RunResult report = Ctl({"report", "empty.log"});
  EXPECT_NE(4, report.status);
  EXPECT_EQ(std::string::npos, report.err.find(kVariable)) << report.err;
}

}  // namespace
