// Records of one fixed size in a scratch file, as bytes: all written one
// after the other first, then read back by their index. What a sort through
// scratch files does with its records, without knowing their type.

#ifndef REGATE_CTL_BASE_RECORD_FILE_H_
#define REGATE_CTL_BASE_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>

#include "ctl/base/scratch_file.h"

class RecordFile {
 public:
  explicit RecordFile(size_t recordSize) : recordSize_(recordSize) {}

  // A new, empty scratch file; false when none can be made.
  bool Open();
  bool is_open() const { return file_ != nullptr; }
  // Closes the file, and its records go with it.
  void Close() { file_.reset(); }

  // Writes `count` records after those written before; false when the
  // write failed. Every write comes before the first read.
  bool Append(const void* records, size_t count);
  // Everything written is in the file: false when a write failed.
  bool Flush();
  // Reads `count` records from the one at `index` on; false when they
  // cannot all be read.
  bool Read(uint64_t index, void* records, size_t count);

 private:
  size_t recordSize_;
  ScratchFile file_;
};

#endif  // REGATE_CTL_BASE_RECORD_FILE_H_
