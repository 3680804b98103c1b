// Several processes append to one migration log at the same time, as two
// runs logging to one file do: every record reaches the file whole, none is
// lost or overwritten, and each writer's records keep their order.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"

namespace {

constexpr int kWriters = 4;
constexpr int kRecords = 3000;

// The message of record `n` of `writer`, as log_writer_helper writes it.
std::string Message(const std::string& writer, int n) {
  return writer + " record " + std::to_string(n) + " " +
         std::string(static_cast<size_t>((n * 37) % 200), 'f');
}

TEST(SharedLogE2eTest, WritersAppendingAtOnceLoseNoRecord) {
  const std::string dir = MakeTempDir("shared_log_e2e");
  const std::string log = JoinPath(dir, "shared.log");
  // Each run has a working directory of its own for its piped streams.
  std::vector<RunResult> runs(kWriters);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    const std::string workDir = JoinPath(dir, "w" + std::to_string(w));
    std::filesystem::create_directory(workDir);
    threads.emplace_back([&runs, w, workDir, log] {
      runs[w] = RunProcess(LOG_WRITER_EXE, {log, "w" + std::to_string(w), std::to_string(kRecords)},
                           "", workDir);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const RunResult& run : runs) ASSERT_EQ(0, run.status) << run.err;

  // Record by record: each is "<message> \r\n"; the message names its writer
  // and its number, which must be that writer's next.
  const std::string bytes = ReadFileBytes(log);
  std::map<std::string, int> next;
  size_t at = 0;
  int total = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find(" \r\n", at);
    ASSERT_NE(std::string::npos, end) << "torn record at byte " << at;
    const std::string message = bytes.substr(at, end - at);
    const std::string writer = message.substr(0, message.find(' '));
    ASSERT_EQ(Message(writer, next[writer]), message) << "at byte " << at;
    ++next[writer];
    ++total;
    at = end + 3;
  }
  EXPECT_EQ(kWriters * kRecords, total);
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(kRecords, next["w" + std::to_string(w)]);
  RemoveTree(dir);
}

}  // namespace
