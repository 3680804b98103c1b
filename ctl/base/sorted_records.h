// Records of one fixed size, sorted through scratch files instead of held:
// what a command must look up by key over a whole tree (the agents a plan
// chose, the agents a log says were converted) costs the same memory at a
// hundred thousand agents as at ten million.
//
// Add every record, then Sort once; then look records up by position or by
// key. Records are gathered in a chunk of kChunkBytes, each full chunk
// sorted and written to a scratch file as a run, and the runs merged into
// one sorted file. The sort is stable: records that compare equal keep the
// order they were added in. Memory: one chunk while adding, then one block
// per run while merging, then one block (the last one read) and the first
// record of every block, so it grows by one record per kBlockRecords.

#ifndef REGATE_CTL_BASE_SORTED_RECORDS_H_
#define REGATE_CTL_BASE_SORTED_RECORDS_H_

#include <algorithm>
#include <cstdint>
#include <queue>
#include <type_traits>
#include <vector>

#include "ctl/base/record_file.h"

constexpr size_t kChunkBytes = 512 * 1024;

// `Record` is a plain struct; `Less` a strict weak order over it.
template <typename Record, typename Less>
class SortedRecords {
  static_assert(std::is_trivially_copyable<Record>::value, "records are written as bytes");

 public:
  static constexpr size_t kBlockRecords = 256;

  explicit SortedRecords(size_t chunkRecords = kChunkBytes / sizeof(Record))
      : chunkRecords_(std::max<size_t>(chunkRecords, 1)) {}

  // False once a scratch file failed (every later call fails too).
  bool Add(const Record& record) {
    if (!ok_ || sorted_) return ok_ = false;
    if (chunk_.empty()) chunk_.reserve(chunkRecords_);
    chunk_.push_back(record);
    ++size_;
    if (chunk_.size() == chunkRecords_) Spill();
    return ok_;
  }

  // Ends the adding. False when a scratch file failed.
  bool Sort() {
    if (!ok_ || sorted_) return ok_ = false;
    sorted_ = true;
    if (runs_.empty()) {
      WriteChunk();
    } else {
      Spill();
      Merge();
    }
    std::vector<Record>().swap(chunk_);
    ok_ = ok_ && file_.Flush();
    return ok_;
  }

  uint64_t size() const { return size_; }

  // The record at `index` (< size()). False when the file cannot be read.
  bool At(uint64_t index, Record* record) {
    if (!ok_ || !sorted_ || index >= size_) return false;
    const uint64_t block = index / kBlockRecords;
    if (block != cachedBlock_ && !LoadBlock(block)) return false;
    *record = cache_[index % kBlockRecords];
    return true;
  }

  // The position of the first record not less than `key` (size() when
  // none); false when the file cannot be read.
  bool LowerBound(const Record& key, uint64_t* index) {
    if (!ok_ || !sorted_) return false;
    const Less less;
    // The first block whose first record is not less than `key`: the
    // answer lies in the block before it, or is its first record.
    const auto firstNotLess = std::lower_bound(firsts_.begin(), firsts_.end(), key, less);
    const uint64_t block = static_cast<uint64_t>(firstNotLess - firsts_.begin());
    if (block == 0) {
      *index = 0;
      return true;
    }
    if (block - 1 != cachedBlock_ && !LoadBlock(block - 1)) return false;
    const auto it = std::lower_bound(cache_.begin(), cache_.end(), key, less);
    *index = (block - 1) * kBlockRecords + static_cast<uint64_t>(it - cache_.begin());
    return true;
  }

 private:
  // Everything fits one chunk: it is the sorted file itself.
  void WriteChunk() {
    std::stable_sort(chunk_.begin(), chunk_.end(), Less());
    ok_ = file_.Open();
    for (size_t i = 0; ok_ && i < chunk_.size(); ++i) Put(chunk_[i]);
  }

  // The chunk, sorted, as one more run at the end of the runs file.
  void Spill() {
    if (!ok_ || chunk_.empty()) return;
    if (!runsFile_.is_open() && !runsFile_.Open()) {
      ok_ = false;
      return;
    }
    std::stable_sort(chunk_.begin(), chunk_.end(), Less());
    runs_.push_back(chunk_.size());
    ok_ = runsFile_.Append(chunk_.data(), chunk_.size());
    chunk_.clear();
  }

  // One run being merged: a block of it in memory.
  struct RunCursor {
    uint64_t next = 0;  // the index of its first unread record in the runs file
    uint64_t left = 0;  // records not yet read into `block`
    std::vector<Record> block;
    size_t at = 0;
    const Record& head() const { return block[at]; }
  };

  bool Refill(RunCursor& run) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(run.left, kBlockRecords));
    run.block.resize(count);
    run.at = 0;
    if (count == 0) return true;
    if (!runsFile_.Read(run.next, run.block.data(), count)) return false;
    run.next += count;
    run.left -= count;
    return true;
  }

  // Every run's first block read.
  std::vector<RunCursor> StartRuns() {
    std::vector<RunCursor> runs(runs_.size());
    uint64_t start = 0;
    for (size_t i = 0; ok_ && i < runs.size(); ++i) {
      runs[i].next = start;
      runs[i].left = runs_[i];
      start += runs_[i];
      ok_ = Refill(runs[i]);
    }
    return runs;
  }

  // The runs into the sorted file, the smallest head first; of equal heads,
  // the earlier run's (so the sort stays stable).
  void Merge() {
    std::vector<Record>().swap(chunk_);
    ok_ = file_.Open() && ok_ && runsFile_.Flush();
    std::vector<RunCursor> runs = StartRuns();
    const auto later = [&runs](size_t a, size_t b) {
      const Less less;
      return less(runs[b].head(), runs[a].head()) || (!less(runs[a].head(), runs[b].head()) && a > b);
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heads(later);
    for (size_t i = 0; ok_ && i < runs.size(); ++i) {
      if (!runs[i].block.empty()) heads.push(i);
    }
    while (ok_ && !heads.empty()) {
      const size_t i = heads.top();
      heads.pop();
      RunCursor& run = runs[i];
      Put(run.head());
      if (++run.at == run.block.size()) ok_ = ok_ && Refill(run);
      if (ok_ && run.at < run.block.size()) heads.push(i);
    }
    runsFile_.Close();
    std::vector<uint64_t>().swap(runs_);
  }

  void Put(const Record& record) {
    if (written_ % kBlockRecords == 0) firsts_.push_back(record);
    ++written_;
    ok_ = ok_ && file_.Append(&record, 1);
  }

  bool LoadBlock(uint64_t block) {
    const uint64_t first = block * kBlockRecords;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size_ - first, kBlockRecords));
    cache_.resize(count);
    cachedBlock_ = UINT64_MAX;
    if (!file_.Read(first, cache_.data(), count)) return ok_ = false;
    cachedBlock_ = block;
    return true;
  }

  size_t chunkRecords_;
  std::vector<Record> chunk_;
  RecordFile runsFile_{sizeof(Record)};
  std::vector<uint64_t> runs_;  // records in each run, in the order written
  RecordFile file_{sizeof(Record)};  // the sorted records
  std::vector<Record> firsts_;  // the first record of every block of file_
  std::vector<Record> cache_;   // the block read last
  uint64_t cachedBlock_ = UINT64_MAX;
  uint64_t size_ = 0;
  uint64_t written_ = 0;
  bool ok_ = true;
  bool sorted_ = false;
};

#endif  // REGATE_CTL_BASE_SORTED_RECORDS_H_
