// The migration log: a plain-text file, append-only, one record per message.
// Every record is opened, appended and closed on its own, so it is complete
// in the file when the call returns and nothing is held open between records.
//
// Record layout (identical on every operating system): the message with
// every LF written as CR LF (other bytes, CR included, unchanged), then one
// blank, then CR LF. The file is opened in binary append mode and the line
// ends are translated here, so Windows and Linux write the same bytes.

#ifndef REGATE_LOG_MIGRATION_LOG_H_
#define REGATE_LOG_MIGRATION_LOG_H_

#include <cstddef>

// Capacity of the log path and of the record buffer: 254 characters + NUL.
constexpr size_t kLogPathCapacity = 255;
constexpr size_t kLogRecordCapacity = 255;
constexpr size_t kLogMessageMax = kLogRecordCapacity - 1;

// The log-file path, set with SetLogPath before the first record.
extern char logFileGbl[kLogPathCapacity];
// Makes `path` the log's path and answers true when it fits (at most 254
// characters). A longer path is refused (false) and never cut, since a cut
// path may name another file; the log is then left without a path, so no
// record can go to an earlier log. An empty path is taken as it is: it names
// no file, so the log cannot be opened (LogFileUsable is false).
bool SetLogPath(const char* path);
// The debug switch: false at start, set by "-d" / "-D", never cleared.
extern bool debugGbl;

// Appends one record unconditionally. A message longer than 254 characters
// is cut at 254; no byte after the 254th is read. When the file cannot be
// opened, prints "Error: Unable to access the specified log file: <path>\n"
// on the console and drops the record. A trailing 0x1A byte of the file is
// removed first.
void WriteLogRecord(const char* message);

// Appends one record when `debugOnly` is zero or debugGbl is true; otherwise
// touches nothing at all.
void LogDebug(unsigned char debugOnly, const char* message);

// LogDebug with the flag zero.
void LogAlways(const char* message);

// For callers whose lines may exceed one record: writes `text` as as many
// consecutive records of at most 254 characters as it needs (one empty
// record for empty text), so that no byte is lost.
void LogDebugSplit(unsigned char debugOnly, const char* text);
void LogAlwaysSplit(const char* text);

// Opens the log file as WriteLogRecord does (creating it when missing) and
// closes it again without writing. Returns true when it could be opened.
bool LogFileUsable();

#endif  // REGATE_LOG_MIGRATION_LOG_H_
