// The migration log writer. Every record is one open, one write and one
// close, so a record is complete in the file when the call returns and other
// processes may read or append between records.

#include "log/migration_log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "console/console.h"

char logFileGbl[kLogPathCapacity];
bool debugGbl = false;

namespace {

constexpr int kEndOfFileMark = 0x1A;

// The longest record on disk: every character of a full message a line feed
// (each written as CR LF), then the blank and CR LF.
constexpr size_t kRecordBytesMax = 2 * kLogMessageMax + 3;

// Opens the log for reading and appending in binary mode, creating it when
// missing. Binary mode keeps the bytes identical on every system; the line
// ends are translated by FormatRecord. A trailing end-of-file mark left by
// an old text-mode writer is dropped so the next record follows the byte
// before it. Returns null when the file cannot be opened.
std::FILE* OpenLog() {
  std::FILE* file = std::fopen(logFileGbl, "ab+");
  if (file == nullptr) return nullptr;
  if (std::fseek(file, -1, SEEK_END) == 0) {
    const long lastByteOffset = std::ftell(file);
    if (std::fgetc(file) == kEndOfFileMark && lastByteOffset >= 0) {
      std::fflush(file);
      std::error_code ignored;
      std::filesystem::resize_file(std::filesystem::path(logFileGbl),
                                   static_cast<std::uintmax_t>(lastByteOffset), ignored);
    }
  }
  // A read must be followed by a seek before the stream may write.
  std::fseek(file, 0, SEEK_END);
  return file;
}

// Lays out one record: the message with every LF as CR LF, a blank, CR LF.
// `out` holds kRecordBytesMax bytes; returns the number of bytes used.
size_t FormatRecord(const char* message, char* out) {
  size_t used = 0;
  for (const char* p = message; *p != '\0'; ++p) {
    if (*p == '\n') out[used++] = '\r';
    out[used++] = *p;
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

// Splits `text` into records of at most kLogMessageMax characters; an empty
// text still gives one (empty) record.
void WriteSplit(const char* text) {
  size_t remaining = std::strlen(text);
  do {
    const size_t take = remaining < kLogMessageMax ? remaining : kLogMessageMax;
    char chunk[kLogRecordCapacity] = {};
    std::memcpy(chunk, text, take);
    WriteLogRecord(chunk);
    text += take;
    remaining -= take;
  } while (remaining > 0);
}

}  // namespace

void WriteLogRecord(const char* message) {
  // The record buffer bounds the message: a longer one is cut at 254.
  char record[kLogRecordCapacity] = {};
  std::strncpy(record, message, kLogMessageMax);

  std::FILE* file = OpenLog();
  if (file == nullptr) {
    PrintUnusableLog();
    return;
  }
  char bytes[kRecordBytesMax];
  const size_t length = FormatRecord(record, bytes);
  std::fwrite(bytes, 1, length, file);
  std::fclose(file);
}

void LogDebug(unsigned char debugOnly, const char* message) {
  if (debugOnly == 0 || debugGbl) WriteLogRecord(message);
}

void LogAlways(const char* message) { LogDebug(0, message); }

void LogDebugSplit(unsigned char debugOnly, const char* text) {
  if (debugOnly == 0 || debugGbl) WriteSplit(text);
}

void LogAlwaysSplit(const char* text) { LogDebugSplit(0, text); }

bool LogFileUsable() {
  std::FILE* file = OpenLog();
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}
