// AppendToLogFile on POSIX and on Windows. Each record is one open, one
// write of the whole record and one close; the file is never positioned by
// the writer, so the system puts every write at the end as it is at that
// moment, whichever process wrote last.
//
// The end-of-file mark of an old text-mode writer is looked for without
// moving anything: the size first (an empty file needs no read), then the
// last byte read at its offset. Only a file that really ends in 0x1A is cut,
// and only when its size has not changed since the byte was read, so a
// record another process appended meanwhile is never cut away.

#include "log/log_file.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr unsigned char kEndOfFileMark = 0x1A;

#ifdef _WIN32

bool SizeOf(HANDLE file, int64_t* size) {
  LARGE_INTEGER s = {};
  if (!GetFileSizeEx(file, &s)) return false;
  *size = s.QuadPart;
  return true;
}

// True when the byte at `offset` is the mark. An OVERLAPPED offset reads
// there; the handle's writes go to the end whatever its file pointer.
bool MarkAt(HANDLE file, int64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  unsigned char byte = 0;
  DWORD got = 0;
  return ReadFile(file, &byte, 1, &got, &at) && got == 1 && byte == kEndOfFileMark;
}

// Cutting needs write access, which would end the append-only guarantee of
// the record's own handle; a second handle does it in this rare case.
void CutMark(const char* path, HANDLE file, int64_t size) {
  HANDLE cutter = CreateFileA(path, GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (cutter == INVALID_HANDLE_VALUE) return;
  int64_t now = 0;
  if (SizeOf(file, &now) && now == size) {
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile.QuadPart = size - 1;
    SetFileInformationByHandle(cutter, FileEndOfFileInfo, &end, sizeof end);
  }
  CloseHandle(cutter);
}

// The writers' lock: one byte far beyond any log's end, so that it never
// keeps a reader or an appender out of the file's bytes.
OVERLAPPED WritersLock() {
  OVERLAPPED at = {};
  at.OffsetHigh = 0x7FFFFFFF;
  return at;
}

}  // namespace

bool AppendToLogFile(const char* path, const char* bytes, size_t length) {
  // Append access only (no FILE_WRITE_DATA): every WriteFile lands at the
  // end of the file as one piece. Read access for the mark.
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Windows appends through such a handle as one piece; Wine finds the end
  // and then writes, so two writers may find the same end. The writers of
  // this log therefore also take turns, which costs a lock and an unlock.
  OVERLAPPED lock = WritersLock();
  const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock) != 0;
  int64_t size = 0;
  if (SizeOf(file, &size) && size > 0 && MarkAt(file, size - 1)) CutMark(path, file, size);
  if (length > 0) {
    DWORD written = 0;
    WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr);
  }
  if (locked) UnlockFileEx(file, 0, 1, 0, &lock);
  CloseHandle(file);
  return true;
}

#else

bool MarkAt(int fd, off_t offset) {
  unsigned char byte = 0;
  ssize_t got;
  do {
    got = pread(fd, &byte, 1, offset);
  } while (got < 0 && errno == EINTR);
  return got == 1 && byte == kEndOfFileMark;
}

void CutMark(int fd, off_t size) {
  struct stat now = {};
  if (fstat(fd, &now) == 0 && now.st_size == size) {
    const int ignored = ftruncate(fd, size - 1);
    (void)ignored;
  }
}

// One write() of the whole record; a short write (a signal, a full disk)
// goes on with the rest.
void WriteWhole(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t done = write(fd, bytes, length);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    bytes += done;
    length -= static_cast<size_t>(done);
  }
}

}  // namespace

bool AppendToLogFile(const char* path, const char* bytes, size_t length) {
  // O_APPEND: every write() lands at the end of the file as one piece.
  // Read access for the mark (pread moves nothing).
  int fd;
  do {
    fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st = {};
  if (fstat(fd, &st) == 0 && st.st_size > 0 && MarkAt(fd, st.st_size - 1)) CutMark(fd, st.st_size);
  WriteWhole(fd, bytes, length);
  close(fd);
  return true;
}

#endif
