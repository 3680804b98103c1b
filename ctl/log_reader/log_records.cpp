#include "ctl/log_reader/log_records.h"

#include <algorithm>
#include <cstring>

#include "log/log_texts.h"

namespace {

// The second line of a failing call's message ("<call> \nContinuing with
// next PA"): the first line ends in a blank just as a record's end does.
const char kContinuingLine[] = REGATE_LOG_CONTINUING_LINE " ";

// 0x1A, the end-of-file mark that old text-mode writers left after their
// last record; the tool removes it before it appends, others may not have.
constexpr char kEndOfFileMark = 0x1A;

int SeekTo(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET);
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

}  // namespace

LogRecordReader::LogRecordReader(std::FILE* file, size_t bufferSize)
    : file_(file), buffer_(new char[bufferSize]), bufferSize_(bufferSize) {}

bool LogRecordReader::Fill() {
  bufferOffset_ += end_;
  position_ = 0;
  end_ = std::fread(buffer_.get(), 1, bufferSize_, file_);
  return end_ > 0;
}

// One line without its LF and without the one CR the log put before it.
bool LogRecordReader::ReadLine(std::string* line, uint64_t* offset, bool* cut) {
  if (havePending_) {
    havePending_ = false;
    line->swap(pending_);
    *offset = pendingOffset_;
    *cut = pendingCut_;
    return true;
  }
  line->clear();
  *cut = false;
  if (position_ == end_ && !Fill()) return false;
  *offset = bufferOffset_ + position_;
  for (;;) {
    const char* start = buffer_.get() + position_;
    const size_t available = end_ - position_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t take = lf != nullptr ? static_cast<size_t>(lf - start) : available;
    if (line->size() + take > kMaxLogLine) *cut = true;
    if (line->size() < kMaxLogLine) {
      line->append(start, std::min(take, kMaxLogLine - line->size()));
    }
    position_ += take;
    if (lf != nullptr) {
      ++position_;
      break;
    }
    if (!Fill()) break;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

bool LogRecordReader::Next(std::string* message, uint64_t* offset) {
  message->clear();
  bool any = false;
  uint64_t lineOffset = 0;
  bool cut = false;
  while (ReadLine(&line_, &lineOffset, &cut)) {
    if (!any) *offset = lineOffset;
    size_t marks = 0;
    while (marks < line_.size() && line_[marks] == kEndOfFileMark) ++marks;
    if (any) message->push_back('\n');
    message->append(line_, marks, std::string::npos);
    any = true;
    // A line, or a record of many lines, too long for any record the tool
    // writes ends whatever record it was, so that a file that is not a log
    // is never held whole.
    if (cut || message->size() >= kMaxLogLine) {
      if (message->size() > kMaxLogLine) message->resize(kMaxLogLine);
      return true;
    }
    if (line_.size() == marks || line_.back() != ' ') continue;
    // A line that ends in a blank ends the record, unless the record is a
    // failing call's two-line message.
    if (ReadLine(&pending_, &pendingOffset_, &pendingCut_)) {
      havePending_ = true;
      if (pending_ == kContinuingLine) continue;
    }
    message->pop_back();
    return true;
  }
  // The end of the file: what is left is a record cut off, unless it is
  // nothing but empty lines (such as a lone end-of-file mark).
  return any && message->find_first_not_of('\n') != std::string::npos;
}

bool LogRecordReader::Seek(uint64_t offset) {
  havePending_ = false;
  position_ = end_ = 0;
  bufferOffset_ = offset;
  std::clearerr(file_);
  return SeekTo(file_, offset) == 0;
}
