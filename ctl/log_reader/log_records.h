// Reads a migration log back record by record. A record in the file is the
// message with every LF written as CR LF, then a blank and CR LF; the reader
// gives the message back with its LFs. Only the record at hand is held, so
// memory does not grow with the size of the log.

#ifndef REGATE_CTL_LOG_READER_LOG_RECORDS_H_
#define REGATE_CTL_LOG_READER_LOG_RECORDS_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Longest line, and longest record, kept; the rest of a longer line (never
// written by the tool, but a file that is not a log may hold anything) is
// skipped, and a longer record of many lines is given in pieces.
constexpr size_t kMaxLogLine = 1 << 16;

class LogRecordReader {
 public:
  // Reads `file` (not owned) from its start, `bufferSize` bytes at a time.
  explicit LogRecordReader(std::FILE* file, size_t bufferSize = 1 << 16);

  // The next record's message and the offset of its first byte; false at
  // the end of the file. A record cut off by the end of the file is given
  // as it stands.
  bool Next(std::string* message, uint64_t* offset);

  // Continues at `offset`, the start of a record given before. False when
  // the file cannot be positioned there.
  bool Seek(uint64_t offset);

 private:
  // One line; *cut tells that it was longer than kMaxLogLine.
  bool ReadLine(std::string* line, uint64_t* offset, bool* cut);
  bool Fill();

  std::FILE* file_;
  // Not zero-filled: only the bytes read into it are ever looked at.
  std::unique_ptr<char[]> buffer_;
  size_t bufferSize_;
  size_t position_ = 0;
  size_t end_ = 0;
  uint64_t bufferOffset_ = 0;  // file offset of buffer_[0]
  // One line read ahead, to see whether a record goes on.
  bool havePending_ = false;
  std::string pending_;
  uint64_t pendingOffset_ = 0;
  bool pendingCut_ = false;
  std::string line_;
};

#endif  // REGATE_CTL_LOG_READER_LOG_RECORDS_H_
