#include "ctl/base/sorted_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Keyed {
  uint64_t key;
  uint64_t added;  // the order of Add, to see that equal keys keep it
};
struct ByKey {
  bool operator()(const Keyed& a, const Keyed& b) const { return a.key < b.key; }
};

// Sizes around a block and a chunk, chunks from one record (a run per
// record) to more than all of them (no merge at all).
TEST(SortedRecordsTest, SortsStablyAndFindsEveryKeyAtEverySizeAndChunk) {
  const size_t kBlock = SortedRecords<Keyed, ByKey>::kBlockRecords;
  const struct {
    size_t records, chunk, keys;
  } kCases[] = {
      {0, 4, 1},         {1, 1, 1},          {2, 1, 1},          {kBlock - 1, 7, 50},
      {kBlock, 7, 50},   {kBlock + 1, 7, 3}, {1000, 1, 10},      {1000, 3, 100000},
      {5000, 64, 500},   {5000, 10000, 500}, {3 * kBlock, kBlock, 2},
  };
  std::mt19937_64 random(7);
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.records << " records, chunk " << c.chunk);
    SortedRecords<Keyed, ByKey> sorted(c.chunk);
    std::vector<Keyed> expected;
    for (size_t i = 0; i < c.records; ++i) {
      // Even keys only, so the odd ones between them are absent.
      const Keyed record = {2 * (random() % c.keys), i};
      expected.push_back(record);
      ASSERT_TRUE(sorted.Add(record));
    }
    ASSERT_TRUE(sorted.Sort());
    std::stable_sort(expected.begin(), expected.end(), ByKey());
    ASSERT_EQ(expected.size(), sorted.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      Keyed record;
      ASSERT_TRUE(sorted.At(i, &record)) << i;
      ASSERT_EQ(expected[i].key, record.key) << i;
      ASSERT_EQ(expected[i].added, record.added) << i;
    }
    Keyed beyond;
    EXPECT_FALSE(sorted.At(expected.size(), &beyond));
    // Every key present and absent, from both ends, looked up out of order.
    std::vector<uint64_t> keys;
    for (uint64_t k = 0; k <= 2 * c.keys + 1 && k < 2000; ++k) keys.push_back(k);
    std::shuffle(keys.begin(), keys.end(), random);
    for (uint64_t k : keys) {
      uint64_t at = 0;
      ASSERT_TRUE(sorted.LowerBound({k, 0}, &at));
      const auto want = std::lower_bound(expected.begin(), expected.end(), Keyed{k, 0}, ByKey());
      ASSERT_EQ(static_cast<uint64_t>(want - expected.begin()), at) << "key " << k;
    }
  }
}

TEST(SortedRecordsTest, NothingIsAddedOrSortedTwiceAfterSorting) {
  SortedRecords<Keyed, ByKey> sorted(2);
  ASSERT_TRUE(sorted.Add({3, 0}));
  ASSERT_TRUE(sorted.Sort());
  EXPECT_FALSE(sorted.Add({1, 1}));
  EXPECT_FALSE(sorted.Sort());
}

TEST(SortedRecordsTest, NothingIsLookedUpBeforeSorting) {
  SortedRecords<Keyed, ByKey> sorted(2);
  ASSERT_TRUE(sorted.Add({3, 0}));
  Keyed record;
  uint64_t at = 0;
  EXPECT_FALSE(sorted.At(0, &record));
  EXPECT_FALSE(sorted.LowerBound({3, 0}, &at));
}

}  // namespace
