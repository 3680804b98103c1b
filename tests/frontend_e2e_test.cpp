// The front end of both families' executables, run as processes with piped
// answers: console bytes, exit status and the log file (or its absence) for
// the usage, quit and log-unusable ends, and the end of input at the prompt.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/terminal_test_util.h"
#endif

namespace {

struct Family {
  std::string name;    // as RegatePath knows it
  std::string stored;  // the family text as the executable holds it
  bool tolvex;
};

// The configured family keeps its letter case as given at build time; the
// other family's variant holds its name in lower case.
std::vector<Family> Families() {
  const std::string configured = REGATE_CONFIGURED_FAMILY;
  const std::string configuredLower = REGATE_CONFIGURED_FAMILY_LOWER;
  const std::string zeb = configuredLower == "zebgate" ? configured : "zebgate";
  const std::string tol = configuredLower == "tolgate" ? configured : "tolgate";
  return {{"zebgate", zeb, false}, {"tolgate", tol, true}};
}

std::string TitleBlock(const Family& f) {
  return std::string("\n") +
         (f.tolvex ? "Tolvex Arbelon Migration Utility\n" : "ZEB Arbelon Migration Utility\n") +
         "\n" + " - This utility migrates all printer agents associated with\n" + " - the '" +
         f.stored + "' SRX to use Veltrane's IP Printer Gateway.\n" +
         " - In order for the migrated printer agents to work properly,\n" +
         (f.tolvex ? " - you should install the Tolvex Arbelon package.\n"
                   : " - you should install the ZEB Arbelon package.\n");
}

const char kUsage[] =
    "Usage:\n"
    "   regate.exe <log file>\n"
    "\n"
    "   (default: \"C:\\Migration.log\")\n"
    "\n";
const char kAsk[] = "\n\nWould you like to continue? (y/n)";
const char kRetry[] = "\nIncorrect choice .. Continue (y/n)";
const char kQuit[] = "\n\nPress any key to EXIT.\n\n";

// Everything the tool prints up to the log check, after the keys `keys`
// (each answered with a line feed; all but the last one rejected).
std::string UpToAnswer(const Family& f, size_t keys) {
  std::string out = TitleBlock(f) + kAsk + "\n";
  for (size_t i = 1; i < keys; ++i) out += std::string(kRetry) + "\n";
  return out;
}

std::string LogUnusable(const std::string& path) {
  return "Logging to: " + path + "\n" +
         "\nError:  Unable to access the specified log file: " + path + "\n" +
         "\n\nPress any key to EXIT\n\n";
}

// The names in `dir`, apart from the harness's own stdin/stdout files.
std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class FrontEndE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = MakeTempDir(info->name());
  }
  void TearDown() override { RemoveTree(dir_); }

  // A fresh, empty working directory for one run.
  std::string FreshDir() {
    const std::string dir = JoinPath(dir_, "run" + std::to_string(++runs_));
    std::filesystem::create_directories(dir);
    return dir;
  }

  std::string dir_;
  int runs_ = 0;
};

TEST_F(FrontEndE2eTest, UsageEndPrintsTitleAndUsageOnly) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"?"},
      {"/?"},
      {"first.log", "?"},
      {"?", "after.log"},
      {"-d", "?"},
      {"-D", "a.log", "/?", "b.log", "-d"},
  };
  for (const Family& f : Families()) {
    for (const auto& args : commandLines) {
      SCOPED_TRACE(f.name + " " + args[0] + " ... (" + std::to_string(args.size()) + " args)");
      const std::string dir = FreshDir();
      // A pending answer must stay unread: the usage end awaits no key.
      const RunResult r = RunProcess(RegatePath(f.name), args, "y", dir);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, ConsoleText(TitleBlock(f) + kUsage));
      EXPECT_TRUE(DirectoryNames(dir).empty()) << "no log file may be created";
    }
  }
}

TEST_F(FrontEndE2eTest, QuitEndCreatesNoLog) {
  struct Case {
    std::string input;
    size_t keys;  // keys read at the confirmation
  } cases[] = {
      {"nX", 1},
      {"NX", 1},
      {"x\nnX", 3},  // a wrong key and Enter, each re-prompted
      {"\t Z\nn!", 5},
  };
  for (const Family& f : Families()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(f.name + " input " + ::testing::PrintToString(c.input));
      const std::string dir = FreshDir();
      const RunResult r = RunProcess(RegatePath(f.name), {"quit.log"}, c.input, dir);
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(r.out, ConsoleText(UpToAnswer(f, c.keys) + kQuit));
      EXPECT_TRUE(DirectoryNames(dir).empty()) << "no log file may be created";
    }
  }
}

TEST_F(FrontEndE2eTest, EndOfInputAtTheConfirmationQuitsWithoutWaiting) {
  struct Case {
    std::string input;
    size_t keys;
  } cases[] = {
      {"", 1},
      {"x", 2},
      {"\n\n", 3},
  };
  for (const Family& f : Families()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(f.name + " input " + ::testing::PrintToString(c.input));
      const std::string dir = FreshDir();
      const RunResult r = RunProcess(RegatePath(f.name), {"eof.log"}, c.input, dir);
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(r.out, ConsoleText(UpToAnswer(f, c.keys) + kQuit));
      EXPECT_TRUE(DirectoryNames(dir).empty());
    }
  }
}

TEST_F(FrontEndE2eTest, LogUnusableEnd) {
  const std::string missing = JoinPath(JoinPath(dir_, "no-such-dir"), "Migration.log");
  // One character more than the log path holds. As a single name it could
  // be created; the tool must refuse it rather than cut it to another name.
  const std::string tooLong(255, 'L');
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // the path in the texts
    std::string input;
  } cases[] = {
      {{missing}, missing, "yk"},
      {{""}, "", "Yk"},
      {{tooLong}, tooLong, "yk"},
      {{"-d", "ignored.log", missing}, missing, "yk"},  // the last path wins
      {{missing}, missing, "y"},                        // no final key: ends at once
  };
  for (const Family& f : Families()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(f.name + " path " + c.shown.substr(0, 40) + " input " + c.input);
      const std::string dir = FreshDir();
      const RunResult r = RunProcess(RegatePath(f.name), c.args, c.input, dir);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, ConsoleText(UpToAnswer(f, 1) + LogUnusable(c.shown)));
      EXPECT_TRUE(DirectoryNames(dir).empty()) << "nothing created, nothing cut";
    }
  }
}

TEST_F(FrontEndE2eTest, ArgumentsThatLookLikeSwitchesAreLogPaths) {
  // Each name is made a directory, which cannot be opened as a log: the
  // texts then show which argument became the log path.
  const std::vector<std::string> names = {"-debug", "d", "-d ", "-", "-x"};
  for (const Family& f : Families()) {
    for (const std::string& name : names) {
      SCOPED_TRACE(f.name + " " + name);
      const std::string dir = FreshDir();
      std::filesystem::create_directories(JoinPath(dir, name));
      const RunResult r = RunProcess(RegatePath(f.name), {name}, "yk", dir);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, ConsoleText(UpToAnswer(f, 1) + LogUnusable(name)));
    }
  }
}

#ifndef _WIN32
TEST_F(FrontEndE2eTest, DefaultLogPathWithoutArguments) {
  // On POSIX the default is a relative name holding a backslash; made a
  // directory here, it shows the default path in the log check's texts.
  const std::string defaultPath = "c:\\Migration.log";
  for (const Family& f : Families()) {
    SCOPED_TRACE(f.name);
    const std::string dir = FreshDir();
    std::filesystem::create_directories(JoinPath(dir, defaultPath));
    const RunResult r = RunProcess(RegatePath(f.name), {}, "yk", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, UpToAnswer(f, 1) + LogUnusable(defaultPath));
  }
}
#endif

#ifndef _WIN32
// The tool on a terminal: keys are taken without Enter and without echo,
// and the terminal's settings are back when the tool has ended.
class TerminalRun {
 public:
  explicit TerminalRun(const std::string& exe, const std::string& logPath) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slaveName = ptsname(master_);
    slave_ = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    // Read before the tool starts: once it runs, it may already be waiting
    // for a key with echo and line editing off.
    initialModes_ = LocalModes();
    child_ = fork();
    if (child_ == 0) {
      setsid();
      const int tty = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
      dup2(tty, 0);
      dup2(tty, 1);
      dup2(tty, 2);
      execl(exe.c_str(), exe.c_str(), logPath.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (child_ > 0 && !reaped_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool started() const { return child_ > 0; }
  tcflag_t InitialModes() const { return initialModes_; }

  // Reads the terminal until `text` has appeared (or five seconds passed);
  // returns everything read.
  std::string ReadUntil(const std::string& text) {
    std::string seen;
    for (int waited = 0; seen.find(text) == std::string::npos && waited < 50; ++waited) {
      pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      seen.append(buffer, static_cast<size_t>(got));
    }
    return seen;
  }
  // Types `key` once the tool is waiting for a key: the terminal is then
  // without echo and without line editing. A key typed earlier would be
  // echoed by the terminal itself, whatever the tool does.
  void Type(char key) { Type(std::string(1, key)); }
  // Types the bytes one key sends (an arrow key: ESC [ A) in one go.
  void Type(const std::string& keys) {
    for (int waited = 0; (LocalModes() & (ECHO | ICANON)) != 0 && waited < 500; ++waited) {
      usleep(10000);
    }
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // True when typed bytes are left in the terminal, unread: the shell would
  // get them once the tool has ended.
  bool InputPending() const { return TerminalInputPending(slave_); }

  // The exit status once the tool has ended (-1 if it does not end).
  int Wait() {
    for (int waited = 0; waited < 50; ++waited) {
      int raw = 0;
      if (waitpid(child_, &raw, WNOHANG) == child_) {
        reaped_ = true;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      }
      usleep(100000);
    }
    return -1;
  }
  tcflag_t LocalModes() const {
    termios t = {};
    tcgetattr(slave_, &t);
    return t.c_lflag;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  bool reaped_ = false;
  tcflag_t initialModes_ = 0;
};

TEST_F(FrontEndE2eTest, KeysFromATerminalNeedNoEnterAndAreNotEchoed) {
  const std::string missing = JoinPath(JoinPath(dir_, "no-such-dir"), "x.log");
  TerminalRun run(RegatePath("zebgate"), missing);
  ASSERT_TRUE(run.started());
  const tcflag_t before = run.InitialModes();
  ASSERT_NE(before & ECHO, 0u);
  ASSERT_NE(before & ICANON, 0u);

  run.ReadUntil("Would you like to continue? (y/n)");
  run.Type('q');  // no Enter follows
  const std::string retry = run.ReadUntil("Continue (y/n)");
  EXPECT_EQ(retry, "\r\n\r\nIncorrect choice .. Continue (y/n)");  // the key is not echoed
  run.Type('y');
  const std::string check = run.ReadUntil("EXIT\r\n\r\n");
  EXPECT_NE(check.find("Unable to access the specified log file: " + missing), std::string::npos);
  run.Type('k');
  EXPECT_EQ(run.Wait(), 1);
  const tcflag_t after = run.LocalModes();
  EXPECT_EQ(after & (ECHO | ICANON), before & (ECHO | ICANON));
}

// An arrow key at the confirmation is one wrong key: one reprompt. A
// function key as the final key ends the tool and leaves nothing of itself
// for the shell.
TEST_F(FrontEndE2eTest, ArrowAndFunctionKeysFromATerminalAreOneKeyEach) {
  const std::string missing = JoinPath(JoinPath(dir_, "no-such-dir"), "x.log");
  TerminalRun run(RegatePath("zebgate"), missing);
  ASSERT_TRUE(run.started());
  run.ReadUntil("Would you like to continue? (y/n)");
  run.Type("\x1b[A");
  std::string seen = run.ReadUntil("Continue (y/n)");
  run.Type('y');
  seen += run.ReadUntil("EXIT\r\n\r\n");
  size_t reprompts = 0;
  for (size_t at = seen.find("Incorrect choice"); at != std::string::npos;
       at = seen.find("Incorrect choice", at + 1)) {
    ++reprompts;
  }
  EXPECT_EQ(reprompts, 1u) << seen;
  EXPECT_NE(seen.find("Unable to access the specified log file: " + missing), std::string::npos);
  run.Type("\x1b[15~");
  EXPECT_EQ(run.Wait(), 1);
  EXPECT_FALSE(run.InputPending());
}
#endif

}  // namespace
