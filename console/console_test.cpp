// The console module with standard input taken from a file, as it is when
// the tool's answers are piped in: keys, lines and words share one stream.

#include "console/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/terminal_test_util.h"
#endif

namespace {

#ifdef _WIN32
int DupFd(int fd) { return _dup(fd); }
int Dup2Fd(int from, int to) { return _dup2(from, to); }
int CloseFd(int fd) { return _close(fd); }
#else
int DupFd(int fd) { return dup(fd); }
int Dup2Fd(int from, int to) { return dup2(from, to); }
int CloseFd(int fd) { return close(fd); }
#endif

// The bytes of `path` read as text (the system's line ends as LF).
std::string TextOf(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output sent to a file for as long as this lives, as when a run's
// output is redirected. Written() tells what has reached the file, without
// flushing anything.
class StdoutToFile {
 public:
  explicit StdoutToFile(const std::string& path) : path_(path) {
    std::fflush(stdout);
    saved_ = DupFd(fileno(stdout));
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return;
    Dup2Fd(fileno(file), fileno(stdout));
    std::fclose(file);
  }
  ~StdoutToFile() {
    std::fflush(stdout);
    Dup2Fd(saved_, fileno(stdout));
    CloseFd(saved_);
    std::remove(path_.c_str());
  }
  std::string Written() const { return TextOf(path_); }

 private:
  std::string path_;
  int saved_ = -1;
};

class ConsoleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Windows cannot remove a file that is still open as standard input.
#ifdef _WIN32
    (void)std::freopen("NUL", "rb", stdin);
#else
    (void)std::freopen("/dev/null", "rb", stdin);
#endif
    std::filesystem::remove(InputPath());
  }

  static std::string InputPath() { return TempPath(""); }
  static std::string OutputPath() { return TempPath("-out"); }
  static std::string TempPath(const char* suffix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return (std::filesystem::temp_directory_path() /
            (std::string("regate-console-") + info->name() + suffix))
        .string();
  }
  // Makes `bytes` the whole of standard input.
  static void SetInput(const std::string& bytes) {
    const std::string path = InputPath();
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    ASSERT_NE(std::freopen(path.c_str(), "rb", stdin), nullptr);
  }
};

// A buffer with guard bytes after the capacity handed to the reader, to see
// that nothing is written beyond it.
struct GuardedBuffer {
  static constexpr size_t kGuard = 8;
  explicit GuardedBuffer(size_t capacity) : capacity(capacity) {
    std::memset(bytes, '#', sizeof bytes);
  }
  bool GuardIntact() const {
    for (size_t i = capacity; i < capacity + kGuard; ++i) {
      if (bytes[i] != '#') return false;
    }
    return true;
  }
  size_t capacity;
  char bytes[64 + kGuard];
};

TEST_F(ConsoleTest, PipedKeysAreSingleBytes) {
  SetInput(std::string("yN\n\xff\x00", 5));
  EXPECT_EQ(ConsoleReadKey(), 'y');
  EXPECT_EQ(ConsoleReadKey(), 'N');
  EXPECT_EQ(ConsoleReadKey(), '\n');
  EXPECT_EQ(ConsoleReadKey(), 0xFF);  // a key, not the end of input
  EXPECT_EQ(ConsoleReadKey(), 0x00);
  EXPECT_EQ(ConsoleReadKey(), kConsoleEof);
  EXPECT_EQ(ConsoleReadKey(), kConsoleEof);  // and stays there
}

TEST_F(ConsoleTest, KeysLinesAndWordsShareOneStream) {
  SetInput("y.QM.Ctx\n  Tree next");
  char line[32], word[32];
  EXPECT_EQ(ConsoleReadKey(), 'y');
  ASSERT_TRUE(ConsoleReadLine(line, sizeof line));
  EXPECT_STREQ(line, ".QM.Ctx");
  ASSERT_TRUE(ConsoleReadWord(word, sizeof word));
  EXPECT_STREQ(word, "Tree");
  EXPECT_EQ(ConsoleReadKey(), ' ');  // the word's delimiter stayed unread
  EXPECT_EQ(ConsoleReadKey(), 'n');
}

TEST_F(ConsoleTest, ReadLine) {
  struct Case {
    const char* input;
    size_t capacity;
    bool ok;
    const char* line;
    int nextKey;  // what follows in the stream
  } cases[] = {
      {"abc\nz", 4, true, "abc", 'z'},       // fills the capacity exactly
      {"abcd\nz", 4, false, "", 'z'},        // one too long: consumed, refused
      {"abcdefghij\nz", 4, false, "", 'z'},  // far too long
      {"\nz", 4, true, "", 'z'},             // empty line
      {"ab", 4, true, "ab", kConsoleEof},    // last line without line feed
      {"abcd", 4, false, "", kConsoleEof},   // too long at the end of input
      {"", 4, false, "", kConsoleEof},       // end of input
      // CR LF line ends: the CR before the line feed or the end of input
      // is not part of the line and takes no room; any other CR is.
      {"a b\t\r\nz", 8, true, "a b\t", 'z'},
      {"abc\r\nz", 4, true, "abc", 'z'},
      {"abcd\r\nz", 4, false, "", 'z'},
      {"abc\r", 4, true, "abc", kConsoleEof},
      {"\r\nz", 4, true, "", 'z'},
      {"\r", 4, true, "", kConsoleEof},
      {"a\rb\nz", 8, true, "a\rb", 'z'},
      {"ab\r\r\nz", 8, true, "ab\r", 'z'},
      {"ab\r\rz\n", 8, true, "ab\r\rz", kConsoleEof},
      {"x\nz", 1, false, "", 'z'},  // room for the terminator only
      {"\nz", 1, true, "", 'z'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    SetInput(c.input);
    GuardedBuffer buffer(c.capacity);
    EXPECT_EQ(ConsoleReadLine(buffer.bytes, c.capacity), c.ok);
    EXPECT_STREQ(buffer.bytes, c.line);
    EXPECT_TRUE(buffer.GuardIntact());
    EXPECT_EQ(ConsoleReadKey(), c.nextKey);
  }
}

TEST_F(ConsoleTest, ReadWord) {
  struct Case {
    const char* input;
    size_t capacity;
    bool ok;
    const char* word;
    int nextKey;
  } cases[] = {
      {"Tree\n", 8, true, "Tree", '\n'},
      {" \n\t\r\n  Tree rest", 8, true, "Tree", ' '},  // leading white space, lines included
      {"abc def", 4, true, "abc", ' '},                // fills the capacity exactly
      {"abcd def", 4, false, "", ' '},                 // too long: consumed, refused
      {"abcd", 4, false, "", kConsoleEof},
      {"abc", 4, true, "abc", kConsoleEof},
      {" \n\t ", 4, false, "", kConsoleEof},  // only white space
      {"", 4, false, "", kConsoleEof},
      {"x y", 1, false, "", ' '},
      // A CR is white space: it ends the word and stays unread.
      {"\r\n\r\nTree\r\nrest", 8, true, "Tree", '\r'},
      {"abc\r", 4, true, "abc", '\r'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    SetInput(c.input);
    GuardedBuffer buffer(c.capacity);
    EXPECT_EQ(ConsoleReadWord(buffer.bytes, c.capacity), c.ok);
    EXPECT_STREQ(buffer.bytes, c.word);
    EXPECT_TRUE(buffer.GuardIntact());
    EXPECT_EQ(ConsoleReadKey(), c.nextKey);
  }
}

TEST_F(ConsoleTest, ReadWordAfterRefusedWordReadsTheNext) {
  SetInput("toolongword Tree\n");
  char word[5];
  EXPECT_FALSE(ConsoleReadWord(word, sizeof word));
  ASSERT_TRUE(ConsoleReadWord(word, sizeof word));
  EXPECT_STREQ(word, "Tree");
}

TEST_F(ConsoleTest, OutputForms) {
  testing::internal::CaptureStdout();
  ConsolePrintLine("line %s %d");
  ConsolePrintLine("");
  ConsolePrintText("text\\n%s");
  ConsolePrintText("");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "line %s %d\n\ntext\\n%s");
}

// Output redirected to a file: every line and text is there before any
// read of input, so a prompt is complete when its answer is awaited.
TEST_F(ConsoleTest, EveryReadFindsTheOutputWritten) {
  const struct {
    const char* title;
    void (*read)();
  } reads[] = {
      {"key", [] { ConsoleReadKey(); }},
      {"line",
       [] {
         char line[16];
         ConsoleReadLine(line, sizeof line);
       }},
      {"word",
       [] {
         char word[16];
         ConsoleReadWord(word, sizeof word);
       }},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.title);
    SetInput("answer\n");
    StdoutToFile out(OutputPath());
    ConsolePrintLine("Title");
    ConsolePrintText("Enter the name: ");
    r.read();
    EXPECT_EQ(out.Written(), "Title\nEnter the name: ");
    ConsolePrintText("after");
    r.read();
    EXPECT_EQ(out.Written(), "Title\nEnter the name: after");
  }
}

#ifndef _WIN32
TEST_F(ConsoleTest, ClearScreenWritesNothingToRedirectedOutput) {
  testing::internal::CaptureStdout();
  ConsolePrintText("a");
  ConsoleClearScreen();
  ConsolePrintText("b");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ab");
}
#endif

#ifndef _WIN32
// Keys from a terminal: standard input is a pseudo-terminal for the test,
// and the keys are typed at its other end.
class TerminalKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    savedStdin_ = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
    close(slave);
  }
  void TearDown() override {
    if (savedStdin_ >= 0) {
      dup2(savedStdin_, STDIN_FILENO);
      close(savedStdin_);
    }
    if (master_ >= 0) close(master_);
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int master_ = -1;
  int savedStdin_ = -1;
};

TEST_F(TerminalKeyTest, OneKeyPressIsOneKey) {
  const struct {
    const char* title;
    std::string typed;
    std::vector<int> keys;
  } cases[] = {
      {"plain keys", "qy", {'q', 'y'}},
      {"arrow (CSI)", "\x1b[Aq", {0x1B, 'q'}},
      {"F1 (SS3)", "\x1bOPq", {0x1B, 'q'}},
      {"F5, with a parameter", "\x1b[15~q", {0x1B, 'q'}},
      {"ctrl and arrow, two parameters", "\x1b[1;5Cq", {0x1B, 'q'}},
      {"two arrows", "\x1b[A\x1b[B", {0x1B, 0x1B}},
      {"lone ESC", "\x1b", {0x1B}},
      {"ESC, then a key that starts no sequence", "\x1bxq", {0x1B, 'x', 'q'}},
      {"ESC, then an arrow", "\x1b\x1b[Dq", {0x1B, 0x1B, 'q'}},
      {"sequence broken by a control byte", "\x1b[1\x01q", {0x1B, 0x01, 'q'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Type(c.typed);
    std::vector<int> keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(ConsoleReadKey());
    EXPECT_EQ(keys, c.keys);
    EXPECT_FALSE(TerminalInputPending(STDIN_FILENO));
  }
}
#endif

TEST(ConsoleExitTest, EndsWithTheStatus) {
  EXPECT_EXIT({ ConsoleExit(42); }, ::testing::ExitedWithCode(42), "");
}

// Output to a file is complete and in order when the process has ended,
// also when it took many buffers.
TEST(ConsoleExitTest, OutputToAFileIsCompleteAtTheEnd) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "regate-console-exit-output").string();
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "Printer Agent: PA-" + std::to_string(i) + "\n";
  expected += "\n\nPress any key to EXIT.\n\n";
  EXPECT_EXIT(
      {
        if (std::freopen(path.c_str(), "w", stdout) == nullptr) std::_Exit(99);
        for (int i = 0; i < 2000; ++i) {
          const std::string line = "Printer Agent: PA-" + std::to_string(i);
          ConsolePrintLine(line.c_str());
        }
        ConsolePrintText("\n\nPress any key to EXIT.\n\n");
        ConsoleExit(7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(TextOf(path), expected);
  std::remove(path.c_str());
}

}  // namespace
