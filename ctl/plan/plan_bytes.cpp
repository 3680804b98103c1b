// A plan file's bytes: the chunk's end and the bound on what is held.

#include "ctl/plan/plan_bytes.h"

#include <algorithm>

namespace plan_reader {

// The chunk's end, or the first byte past the bound if that comes first.
void ByteSource::SetStop() {
  const int64_t bound = mark_ + kMaxHeldBytes + 1 - base_;
  stop_ = bound < static_cast<int64_t>(size_) ? static_cast<size_t>(std::max<int64_t>(bound, 0)) : size_;
}

void ByteSource::Refuse() const {
  throw PlanProblem{"the plan file holds an agent or a member larger than 1 MiB (at byte " +
                    std::to_string(mark_) + "): not a plan that regatectl wrote"};
}

int ByteSource::NextPastStop() {
  if (at_ == size_) {
    base_ += static_cast<int64_t>(size_);
    at_ = 0;
    size_ = std::fread(chunk_.data(), 1, chunk_.size(), file_);
    SetStop();
    if (size_ == 0) {
      if (base_ - mark_ > kMaxHeldBytes) Refuse();
      endHandedOut_ = true;
      return EOF;
    }
    if (at_ < stop_) return static_cast<unsigned char>(chunk_[at_++]);
  }
  Refuse();
}

}  // namespace plan_reader
