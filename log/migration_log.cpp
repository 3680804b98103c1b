// The migration log writer. Every record is one open, one write and one
// close, so a record is complete in the file when the call returns and other
// processes may read or append between records, or append at the same time
// (log_file.cpp).

#include "log/migration_log.h"

#include <string.h>  // strnlen

#include <cstring>
#include <string>

#include "console/console.h"
#include "log/log_file.h"

char logFileGbl[kLogPathCapacity];
bool debugGbl = false;

namespace {

// The longest record on disk: every character of a full message a line feed
// (each written as CR LF), then the blank and CR LF.
constexpr size_t kRecordBytesMax = 2 * kLogMessageMax + 3;

// Lays out one record: the `length` bytes of `message` with every LF as
// CR LF, a blank, CR LF. `out` holds kRecordBytesMax bytes, so `length` is
// at most kLogMessageMax; returns the number of bytes used. Runs between
// line feeds are copied whole.
size_t FormatRecord(const char* message, size_t length, char* out) {
  size_t used = 0;
  const char* end = message + length;
  while (message < end) {
    const void* feed = std::memchr(message, '\n', static_cast<size_t>(end - message));
    const char* runEnd = feed == nullptr ? end : static_cast<const char*>(feed);
    std::memcpy(out + used, message, static_cast<size_t>(runEnd - message));
    used += static_cast<size_t>(runEnd - message);
    message = runEnd;
    if (message < end) {
      out[used++] = '\r';
      out[used++] = '\n';
      ++message;
    }
  }
  out[used++] = ' ';
  out[used++] = '\r';
  out[used++] = '\n';
  return used;
}

void PrintUnusableLog() {
  std::string text = "Error: Unable to access the specified log file: ";
  text += logFileGbl;
  text += '\n';
  ConsolePrintText(text.c_str());
}

// Appends one record of the first `length` bytes of `message` (at most
// kLogMessageMax): laid out first, so the record is one write. The bytes are
// written as they are (no text mode), so the file is the same everywhere; a
// trailing end-of-file mark of an old text-mode writer is dropped first, so
// the record follows the byte before it.
void WriteRecord(const char* message, size_t length) {
  char bytes[kRecordBytesMax];
  const size_t used = FormatRecord(message, length, bytes);
  if (!AppendToLogFile(logFileGbl, bytes, used)) PrintUnusableLog();
}

// Splits `text` into records of at most kLogMessageMax characters; an empty
// text still gives one (empty) record.
void WriteSplit(const char* text) {
  size_t remaining = std::strlen(text);
  do {
    const size_t take = remaining < kLogMessageMax ? remaining : kLogMessageMax;
    WriteRecord(text, take);
    text += take;
    remaining -= take;
  } while (remaining > 0);
}

}  // namespace

void WriteLogRecord(const char* message) {
  // The record bounds the message: a longer one is cut at 254, and no byte
  // past the 254th is read.
  WriteRecord(message, strnlen(message, kLogMessageMax));
}

void LogDebug(unsigned char debugOnly, const char* message) {
  if (debugOnly == 0 || debugGbl) WriteLogRecord(message);
}

void LogAlways(const char* message) { LogDebug(0, message); }

void LogDebugSplit(unsigned char debugOnly, const char* text) {
  if (debugOnly == 0 || debugGbl) WriteSplit(text);
}

void LogAlwaysSplit(const char* text) { LogDebugSplit(0, text); }

bool SetLogPath(const char* path) {
  std::memset(logFileGbl, 0, kLogPathCapacity);
  const size_t length = std::strlen(path);
  if (length >= kLogPathCapacity) return false;
  std::memcpy(logFileGbl, path, length);
  return true;
}

bool LogFileUsable() { return AppendToLogFile(logFileGbl, nullptr, 0); }
