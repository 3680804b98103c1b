/*
 * Builds bounded detail text: DetailText joins items and folds a run of equal items into one with
 * a count, and OneLine flattens a multi-line message into one trimmed line.
 */
#include "ctl/log_reader/detail_text.h"

namespace {

// A detail longer than this ends in "..." rather than growing with, say,
// thousands of console buffers that could not be removed.
constexpr size_t kMaxDetail = 2000;

}  // namespace

void DetailText::Add(const std::string& item) {
  // A repeat cuts text_ back to the item's end and writes the new count there, so " (2 times)"
  // becomes " (3 times)".
  if (!last_.empty() && item == last_) {
    ++repeats_;
    const std::string count = " (" + std::to_string(repeats_ + 1) + " times)";
    if (lastEnd_ + count.size() <= kMaxDetail) {
      text_.resize(lastEnd_);
      text_ += count;
    }
    return;
  }
  last_ = item;
  repeats_ = 0;
  if (text_.size() >= kMaxDetail) return;
  std::string piece = (text_.empty() ? "" : "; ") + item;
  // A piece crossing the bound keeps only what fits up to 2000 characters and gains "...", so the
  // text tops out at 2003.
  if (text_.size() + piece.size() > kMaxDetail) piece = piece.substr(0, kMaxDetail - text_.size()) + "...";
  text_ += piece;
  lastEnd_ = text_.size();
}

std::string OneLine(std::string_view message) {
  std::string out;
  size_t start = 0;
  // Using <= also visits the part after a final newline; start then passes the size and the loop
  // ends.
  while (start <= message.size()) {
    size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (!line.empty()) {
      if (!out.empty()) out += ' ';
      out.append(line);
    }
    start = end + 1;
  }
  return out;
}
