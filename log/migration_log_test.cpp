// The migration log writer, checked on the bytes it leaves in the file and on
// what it prints when the file cannot be opened.

#include "log/migration_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kStartBanner[] =
    "\n\n=========================Start of Logging for ZEBGATE.SRX============================";

class MigrationLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("regate-log-") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    UsePath((dir_ / "Migration.log").string());
    debugGbl = false;
  }
  void TearDown() override {
    debugGbl = false;
    fs::remove_all(dir_);
  }

  static void UsePath(const std::string& path) {
    ASSERT_LT(path.size(), kLogPathCapacity);
    std::memset(logFileGbl, 0, kLogPathCapacity);
    std::memcpy(logFileGbl, path.data(), path.size());
  }
  // A path whose directory does not exist: the file cannot be opened.
  std::string UnusablePath() const { return (dir_ / "missing" / "Migration.log").string(); }

  static std::string LogBytes() {
    std::ifstream in(logFileGbl, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void SetLogBytes(const std::string& bytes) {
    std::ofstream out(logFileGbl, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  fs::path dir_;
};

TEST_F(MigrationLogTest, RecordLayout) {
  struct Case {
    const char* message;
    std::string bytes;
  } cases[] = {
      {"", " \r\n"},
      {"Hello", "Hello \r\n"},
      {"A\r\nB", std::string("\x41\x0D\x0D\x0A\x42\x20\x0D\x0A")},
      {"\n", "\r\n \r\n"},
      {"\n\nab\ncd\n", "\r\n\r\nab\r\ncd\r\n \r\n"},  // runs between line feeds
      {"a\n\n\nb", "a\r\n\r\n\r\nb \r\n"},
      {"ends in CR LF\r\n", "ends in CR LF\r\r\n \r\n"},
      {"lone\rCR", "lone\rCR \r\n"},
      {"100% %s %d %n", "100% %s %d %n \r\n"},
      {"c:\\dir%\\x", "c:\\dir%\\x \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SetLogBytes("");
    LogAlways(c.message);
    EXPECT_EQ(LogBytes(), c.bytes);
  }
}

TEST_F(MigrationLogTest, StartBannerBytes) {
  LogAlways(kStartBanner);
  const std::string expected = "\r\n\r\n" + std::string(25, '=') +
                               "Start of Logging for ZEBGATE.SRX" + std::string(28, '=') + " \r\n";
  EXPECT_EQ(LogBytes(), expected);
}

TEST_F(MigrationLogTest, RecordsAppendAndKeepEarlierContent) {
  SetLogBytes("earlier run \r\n");
  LogAlways("one");
  LogAlways("two");
  EXPECT_EQ(LogBytes(), "earlier run \r\none \r\ntwo \r\n");
}

TEST_F(MigrationLogTest, TrailingEndOfFileMarkIsRemoved) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"old \r\n\x1A", "old \r\nnew \r\n"},
      {"\x1A", "new \r\n"},
      // Only the last byte counts, and only one mark is removed.
      {"a\x1A\x1A", "a\x1Anew \r\n"},
      {"a\x1A"
       "b",
       "a\x1A"
       "bnew \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    SetLogBytes(c.before);
    LogAlways("new");
    EXPECT_EQ(LogBytes(), c.after);
  }
}

TEST_F(MigrationLogTest, LogFileUsableCreatesButWritesNothing) {
  ASSERT_FALSE(fs::exists(logFileGbl));
  EXPECT_TRUE(LogFileUsable());
  EXPECT_TRUE(fs::exists(logFileGbl));
  EXPECT_EQ(LogBytes(), "");

  SetLogBytes("kept \r\n");
  EXPECT_TRUE(LogFileUsable());
  EXPECT_EQ(LogBytes(), "kept \r\n");

  UsePath(UnusablePath());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(LogFileUsable());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the caller reports
}

// The path's limits: 254 characters are taken whole, 255 are refused and
// leave no path behind (the earlier log gets nothing), and an empty path is
// taken but names no file that can be opened.
TEST_F(MigrationLogTest, SetLogPathTakesUpTo254CharactersAndNeverCuts) {
  const std::string earlier = (dir_ / "earlier.log").string();
  const std::string base = (dir_ / "L").string();
  ASSERT_LT(base.size(), 200u);
  struct Case {
    const char* name;
    std::string path;
    bool taken;
    bool usable;
  };
  const Case cases[] = {
      {"254 characters", base + std::string(254 - base.size(), 'a'), true, true},
      {"255 characters", base + std::string(255 - base.size(), 'b'), false, false},
      {"empty", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetLogPath(earlier.c_str()));
    EXPECT_EQ(c.taken, SetLogPath(c.path.c_str()));
    EXPECT_EQ('\0', logFileGbl[kLogPathCapacity - 1]);
    EXPECT_EQ(std::string(logFileGbl), c.taken ? c.path : std::string());
    EXPECT_EQ(c.usable, LogFileUsable());
    EXPECT_EQ(c.usable, fs::exists(c.path));
    EXPECT_FALSE(fs::exists(earlier));
  }
}

TEST_F(MigrationLogTest, MessageLengthLimit) {
  const std::string a253(253, 'a'), a254(254, 'a'), a255(255, 'a');
  struct Case {
    const std::string& message;
    std::string bytes;
  } cases[] = {
      {a253, a253 + " \r\n"}, {a254, a254 + " \r\n"}, {a255, a254 + " \r\n"},  // cut at 254
  };
  for (const Case& c : cases) {
    SetLogBytes("");
    LogAlways(c.message.c_str());
    EXPECT_EQ(LogBytes(), c.bytes) << c.message.size();
  }
}

// Line feeds at the 254-character limit: the one in the last place is
// written as CR LF; the one past it is cut from a record, and begins the next
// record when the text is split.
TEST_F(MigrationLogTest, LineFeedsAtTheRecordLimit) {
  const std::string a253(253, 'a');
  const std::string text = a253 + "\n\nb";
  struct Case {
    const char* title;
    void (*log)(const char*);
    std::string bytes;
  } cases[] = {
      {"one record", LogAlways, a253 + "\r\n \r\n"},
      {"split", LogAlwaysSplit, a253 + "\r\n \r\n\r\nb \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SetLogBytes("");
    c.log(text.c_str());
    EXPECT_EQ(LogBytes(), c.bytes);
  }
}

// A record reads no byte past the 254th of its message, so a full buffer
// without a terminator is cut, never overrun.
TEST_F(MigrationLogTest, RecordReadsAtMostTheLimit) {
  std::vector<char> unterminated(kLogMessageMax, 'u');
  unterminated[kLogMessageMax - 1] = '\n';
  LogAlways(unterminated.data());
  EXPECT_EQ(LogBytes(), std::string(kLogMessageMax - 1, 'u') + "\r\n \r\n");
}

TEST_F(MigrationLogTest, FullRecordOfLineFeedsFitsOnDisk) {
  const std::string feeds(300, '\n');
  LogAlways(feeds.c_str());
  std::string expected;
  for (int i = 0; i < 254; ++i) expected += "\r\n";
  EXPECT_EQ(LogBytes(), expected + " \r\n");
}

TEST_F(MigrationLogTest, DebugSwitch) {
  LogDebug(1, "debug off");
  LogDebug(0, "always");
  LogDebug(7, "debug off, any non-zero flag");
  debugGbl = true;
  LogDebug(1, "debug on");
  LogDebug(0, "always again");
  EXPECT_EQ(LogBytes(), "always \r\ndebug on \r\nalways again \r\n");
}

TEST_F(MigrationLogTest, DebugLineFilteredOutTouchesNothing) {
  // Not opened: a missing file is not created, a trailing mark stays.
  LogDebug(1, "filtered");
  EXPECT_FALSE(fs::exists(logFileGbl));
  SetLogBytes("x\x1A");
  LogDebug(1, "filtered");
  EXPECT_EQ(LogBytes(), "x\x1A");

  UsePath(UnusablePath());
  testing::internal::CaptureStdout();
  LogDebug(1, "filtered");
  LogDebugSplit(1, "filtered too");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // With debug on the same line reaches the writer, which reports the path.
  debugGbl = true;
  testing::internal::CaptureStdout();
  LogDebug(1, "shown");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: Unable to access the specified log file: " + UnusablePath() + "\n");
}

TEST_F(MigrationLogTest, UnusableLogReportsEachRecordAndRecovers) {
  const std::string good = logFileGbl;
  UsePath(UnusablePath());
  testing::internal::CaptureStdout();
  LogAlways("first lost");
  LogAlways("second lost");
  const std::string line =
      "Error: Unable to access the specified log file: " + UnusablePath() + "\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line);
  EXPECT_FALSE(fs::exists(UnusablePath()));

  // A directory is not a usable log either.
  UsePath(dir_.string());
  testing::internal::CaptureStdout();
  LogAlways("lost");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: Unable to access the specified log file: " + dir_.string() + "\n");

  // A path with a percent sign is printed as it is.
  fs::create_directories(dir_ / "100%s");
  const std::string percent = (dir_ / "100%s" / "missing" / "x.log").string();
  UsePath(percent);
  testing::internal::CaptureStdout();
  LogAlways("lost");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: Unable to access the specified log file: " + percent + "\n");

  // The next record tries again from the start.
  UsePath(good);
  LogAlways("kept");
  EXPECT_EQ(LogBytes(), "kept \r\n");
}

TEST_F(MigrationLogTest, SplitHelpersKeepEveryByte) {
  struct Case {
    size_t length;
    std::vector<size_t> records;
  } cases[] = {
      {0, {0}}, {1, {1}}, {254, {254}}, {255, {254, 1}}, {508, {254, 254}}, {509, {254, 254, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    SetLogBytes("");
    LogAlwaysSplit(text.c_str());
    std::string expected;
    size_t at = 0;
    for (size_t n : c.records) {
      expected += text.substr(at, n) + " \r\n";
      at += n;
    }
    EXPECT_EQ(LogBytes(), expected);
  }
}

TEST_F(MigrationLogTest, DebugSplitFollowsTheSwitch) {
  const std::string text(300, 'x');
  LogDebugSplit(1, text.c_str());
  EXPECT_EQ(LogBytes(), "");
  LogDebugSplit(0, "always");
  debugGbl = true;
  LogDebugSplit(1, text.c_str());
  EXPECT_EQ(LogBytes(),
            "always \r\n" + std::string(254, 'x') + " \r\n" + std::string(46, 'x') + " \r\n");
}

}  // namespace
