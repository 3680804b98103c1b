// The detail of an agent or a run: the log's messages as single lines, joined
// and bounded.

#ifndef REGATE_CTL_LOG_READER_DETAIL_TEXT_H_
#define REGATE_CTL_LOG_READER_DETAIL_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

// Detail items joined by "; ", the same item again counted instead of
// repeated, the whole bounded (so thousands of console buffers that could not
// be removed do not make it grow).
class DetailText {
 public:
  void Add(const std::string& item);
  void Clear() { *this = DetailText(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string last_;
  size_t lastEnd_ = 0;  // where the repeat count of the last item goes
  size_t repeats_ = 0;
};

// A message as one line of detail: its lines trimmed and joined by blanks.
std::string OneLine(std::string_view message);

#endif  // REGATE_CTL_LOG_READER_DETAIL_TEXT_H_
