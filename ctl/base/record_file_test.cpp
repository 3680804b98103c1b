/*
 * Checks RecordFile with two-field Pair records: writes in uneven pieces and reads back by index,
 * and a Close then Open starts over.
 */
#include "ctl/base/record_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Pair {
  uint32_t a;
  uint32_t b;
};

// Records written in pieces come back by index, in any stretch and order;
// a stretch that runs past the last record is refused.
TEST(RecordFileTest, ReadsBackAnyStretchOfTheRecordsWritten) {
  RecordFile file(sizeof(Pair));
  ASSERT_TRUE(file.Open());
  std::vector<Pair> written;
  // Record i is {i, 1000 - i}, so a record read from the wrong index shows in both fields.
  for (uint32_t i = 0; i < 1000; ++i) written.push_back({i, 1000 - i});
  ASSERT_TRUE(file.Append(written.data(), 1));
  ASSERT_TRUE(file.Append(written.data() + 1, 998));
  ASSERT_TRUE(file.Append(written.data() + 999, 1));
  ASSERT_TRUE(file.Flush());
  // Each case is start, count and whether Read succeeds; {999, 2}, {1000, 1} and {1, 1000} all
  // need record 1000, one past the last.
  const struct {
    uint64_t index;
    size_t count;
    bool read;
  } kCases[] = {
      {999, 1, true}, {0, 1000, true}, {0, 1, true}, {500, 256, true},
      {0, 0, true},   {999, 2, false}, {1000, 1, false}, {1, 1000, false},
  };
  for (const auto& c : kCases) {
    std::vector<Pair> read(c.count);
    EXPECT_EQ(c.read, file.Read(c.index, read.data(), c.count)) << c.index << "+" << c.count;
    if (!c.read) continue;
    for (size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(written[c.index + i].a, read[i].a) << c.index + i;
      EXPECT_EQ(written[c.index + i].b, read[i].b) << c.index + i;
    }
  }
}

TEST(RecordFileTest, ClosingDropsTheFileAndOpeningStartsAnEmptyOne) {
  RecordFile file(sizeof(Pair));
  EXPECT_FALSE(file.is_open());
  ASSERT_TRUE(file.Open());
  const Pair one = {1, 2};
  ASSERT_TRUE(file.Append(&one, 1));
  file.Close();
  EXPECT_FALSE(file.is_open());
  ASSERT_TRUE(file.Open());
  Pair read = {};
  // The reopened file is empty, so the record written before Close cannot be read.
  EXPECT_FALSE(file.Read(0, &read, 1));
}

}  // namespace
