/*
 * Writes byte strings to a temporary file and reads them back through LogRecordReader. It checks
 * the messages the reader splits out, the cutting of an overlong line, and that offsets from Next
 * lead Seek back to the same records. Records are built with Rec from tests/expected_log.h.
 */
#include "ctl/log_reader/log_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/expected_log.h"
#include "tests/harness.h"

namespace {

using Messages = std::vector<std::string>;

// Each test gets its own directory, named after the test, and TearDown removes it.
class LogRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(std::string("ctl_records_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { RemoveTree(dir_); }

  // The messages of a file holding `bytes`, read `bufferSize` bytes at a time.
  Messages Read(const std::string& bytes, size_t bufferSize) {
    const std::string path = JoinPath(dir_, "m.log");
    WriteFileBytes(path, bytes);
    // Opened in binary mode so that CR LF pairs reach the reader untranslated.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(nullptr, file);
    Messages messages;
    // Returns nothing after the failed expectation, so the reader is never given a null file.
    if (file == nullptr) return messages;
    LogRecordReader reader(file, bufferSize);
    std::string message;
    uint64_t offset = 0;
    while (reader.Next(&message, &offset)) messages.push_back(message);
    std::fclose(file);
    return messages;
  }

  std::string dir_;
};

TEST_F(LogRecordsTest, GivesEachRecordsMessageBack) {
  const std::string banner = "\n\n=========================End of Logging============================";
  const std::string closing = "New GW: QORAGW PORT=LPR\r\nNew PH: \r\nPA Conversion Complete.\r\n";
  const std::string failing = "KVDPPsmModifyMODObjectAttrs \nContinuing with next PA";
  const struct {
    std::string bytes;
    Messages messages;
  } kCases[] = {
      {"", {}},
      {Rec("a") + Rec("b c"), {"a", "b c"}},
      {Rec(""), {""}},
      {Rec("A\r\nB"), {"A\r\nB"}},
      {Rec(banner), {banner}},
      {Rec(closing) + Rec("x"), {closing, "x"}},
      // The failing call's first line ends in a blank like a record does.
      {Rec(failing) + Rec("next"), {failing, "next"}},
      {Rec("ends in a blank ") + Rec("y"), {"ends in a blank ", "y"}},
      // An old text-mode writer's end-of-file mark, at the end and between runs.
      {Rec("a") + "\x1A", {"a"}},
      {Rec("a") + "\x1A" + Rec(banner), {"a", banner}},
      // A record cut off by the end of the file.
      {Rec("a") + "Printer Agent: P", {"a", "Printer Agent: P"}},
      {Rec("a") + "\r\n", {"a"}},
      {Rec("Caf\xE9 \x80"), {"Caf\xE9 \x80"}},
  };
  // Buffers of 1 and 3 bytes force every line, CR LF pair and read-ahead line across Fill
  // boundaries. Each case must read the same as with a 64 KiB buffer.
  for (size_t bufferSize : {size_t{1}, size_t{3}, size_t{1} << 16}) {
    for (const auto& c : kCases) {
      EXPECT_EQ(c.messages, Read(c.bytes, bufferSize)) << c.bytes << " / " << bufferSize;
    }
  }
}

TEST_F(LogRecordsTest, AnOverlongLineIsCutAndTheNextRecordStillFound) {
  // With 3 * kMaxLogLine bytes in one line, ReadLine keeps the first kMaxLogLine bytes, sets cut
  // and skips the rest. Next then ends that record at once.
  const std::string bytes = std::string(3 * kMaxLogLine, 'x') + "\r\n" + Rec("after");
  const Messages messages = Read(bytes, 1000);
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ(kMaxLogLine, messages[0].size());
  EXPECT_EQ("after", messages[1]);
}

TEST_F(LogRecordsTest, OffsetsLeadBackToTheirRecords) {
  const std::string path = JoinPath(dir_, "m.log");
  const std::string failing = "KVDPASMakeAVPRef \nContinuing with next PA";
  WriteFileBytes(path, Rec("first") + Rec(failing) + Rec("third"));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, file);
  // A 4-byte buffer makes offsets come from bufferOffset_ across many refills.
  LogRecordReader reader(file, 4);
  std::string message;
  uint64_t offsets[3] = {};
  for (uint64_t& offset : offsets) ASSERT_TRUE(reader.Next(&message, &offset));
  EXPECT_FALSE(reader.Next(&message, &offsets[0]));
  // The failing call's two lines form one record, so the third offset falls after both of them.
  EXPECT_EQ(Rec("first").size(), offsets[1]);
  EXPECT_EQ(Rec("first").size() + Rec(failing).size(), offsets[2]);
  // Seek drops the line read ahead and the buffered bytes, so reading starts again at the failing
  // call's record.
  ASSERT_TRUE(reader.Seek(offsets[1]));
  uint64_t offset = 0;
  ASSERT_TRUE(reader.Next(&message, &offset));
  EXPECT_EQ(failing, message);
  EXPECT_EQ(offsets[1], offset);
  ASSERT_TRUE(reader.Next(&message, &offset));
  EXPECT_EQ("third", message);
  std::fclose(file);
}

}  // namespace
