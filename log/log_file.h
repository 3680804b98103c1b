// The log file's system calls: one record appended whole, with one write,
// so that records of several processes appending to one log at the same
// time never mix, overwrite or lose one another (POSIX: O_APPEND; Windows: a
// handle with append access only). Nothing outside log/ includes this.

#ifndef REGATE_LOG_LOG_FILE_H_
#define REGATE_LOG_LOG_FILE_H_

#include <cstddef>

// Opens `path` for appending (created when missing, no sharing
// restriction), drops a trailing 0x1A end-of-file mark, appends the
// `length` bytes at `bytes` (none for length 0) and closes it again.
// Returns false when the file cannot be opened; errors while writing are
// not reported.
bool AppendToLogFile(const char* path, const char* bytes, size_t length);

#endif  // REGATE_LOG_LOG_FILE_H_
