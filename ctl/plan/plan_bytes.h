// A plan file's bytes as the JSON parser takes them, and the bound on what
// the reading of a plan holds at once, whatever the file.

#ifndef REGATE_CTL_PLAN_PLAN_BYTES_H_
#define REGATE_CTL_PLAN_PLAN_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace plan_reader {

// An agent, or a member of the plan other than the agents, is at most this
// many bytes of the file (a real agent takes well under a kilobyte).
constexpr int64_t kMaxHeldBytes = 1 << 20;

// A problem found while reading a plan; ends the parse.
struct PlanProblem {
  std::string message;
};

// A file read in large chunks and handed out byte by byte: the parser takes
// every byte through an iterator, and a call into the C library per byte
// would be most of a plan file's reading time. It also bounds what the
// parser may hold: it stops the parse (throws PlanProblem) when the value
// being built grows past kMaxHeldBytes since the mark, the end of the last
// value let go of. The common byte costs one comparison; the chunk's end and
// the bound are found together, past `stop_`.
class ByteSource {
 public:
  explicit ByteSource(std::FILE* file) : file_(file), chunk_(kChunk) {}
  int Next() {
    if (at_ < stop_) return static_cast<unsigned char>(chunk_[at_++]);
    return NextPastStop();
  }
  // The index of the byte last handed out (the file's size once the end was).
  int64_t Position() const { return base_ + static_cast<int64_t>(at_) - 1 + (endHandedOut_ ? 1 : 0); }
  void SetMark(int64_t mark) {
    mark_ = mark;
    SetStop();
  }
  // True once the end of the file was handed to the parser.
  bool EndHandedOut() const { return endHandedOut_; }

 private:
  void SetStop();
  [[noreturn]] void Refuse() const;
  int NextPastStop();

  static constexpr size_t kChunk = 64 * 1024;
  std::FILE* file_;
  std::vector<char> chunk_;
  int64_t base_ = 0;  // the file's index of chunk_[0]
  size_t size_ = 0;   // bytes in chunk_
  size_t at_ = 0;     // the next byte to hand out
  size_t stop_ = 0;
  int64_t mark_ = 0;
  bool endHandedOut_ = false;
};

// The bytes of a ByteSource as an input iterator for the parser; a null
// source is the end.
class FileBytes {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  explicit FileBytes(ByteSource* source) : source_(source), c_(source == nullptr ? EOF : source->Next()) {}
  char operator*() const { return static_cast<char>(c_); }
  FileBytes& operator++() {
    c_ = source_->Next();
    return *this;
  }
  bool operator==(const FileBytes& other) const { return (c_ == EOF) == (other.c_ == EOF); }
  bool operator!=(const FileBytes& other) const { return !(*this == other); }

 private:
  ByteSource* source_;
  int c_;
};

}  // namespace plan_reader

#endif  // REGATE_CTL_PLAN_PLAN_BYTES_H_
