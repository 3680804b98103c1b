#include "ctl/base/scratch_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

ScratchFile OpenScratchFile() {
#ifdef _WIN32
  // The C library's tmpfile() makes its file in the root of the current
  // drive, which an ordinary user may not write; the user's temporary
  // directory is the place. "D" deletes the file when it is closed.
  char dir[MAX_PATH + 1];
  char path[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof dir, dir);
  if (length == 0 || length > MAX_PATH) return nullptr;
  if (GetTempFileNameA(dir, "rgc", 0, path) == 0) return nullptr;
  std::FILE* file = std::fopen(path, "w+bD");
  if (file == nullptr) DeleteFileA(path);
  return ScratchFile(file);
#else
  return ScratchFile(std::tmpfile());
#endif
}

bool SeekScratchFile(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}
