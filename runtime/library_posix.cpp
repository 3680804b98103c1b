// Loading the client libraries on POSIX systems: dlopen and dlsym.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/library_os.h"

// A variable set to the empty string still counts as set: only a null from getenv means the
// variable is unset.
bool ReadEnvironment(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  *value = text;
  return true;
}

namespace {

// dlerror's text on one line.
std::string LoaderText() {
  const char* text = dlerror();
  std::string line = text != nullptr ? text : "unknown reason";
  for (char& c : line) {
    // Line breaks in the loader's message become spaces, so a failure stays on one line after the
    // library's name.
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

// The ELF class byte of `path` (1: 32-bit, 2: 64-bit), 0 when it is no ELF file.
int ElfClass(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  unsigned char ident[5] = {};
  const size_t got = std::fread(ident, 1, sizeof ident, file);
  std::fclose(file);
  // Five bytes are read: the four-byte ELF magic, then the class byte at offset 4. A short file or
  // a file with other magic gives 0.
  if (got != sizeof ident || std::memcmp(ident, "\x7f" "ELF", 4) != 0) return 0;
  return ident[4];
}

}  // namespace

OpenedLibrary OpenClientLibrary(const std::string& name) {
  OpenedLibrary opened;
  const bool isPath = name.find('/') != std::string::npos;
  // Only a name with a slash is a path. Checking that the file exists first turns a missing file
  // into "was not found" instead of the loader's text.
  if (isPath && access(name.c_str(), F_OK) != 0) {
    opened.why = "was not found";
    return opened;
  }
  opened.handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (opened.handle != nullptr) return opened;
  // Read right after the failure, since dlerror reports only the latest error and clears it.
  const std::string reason = LoaderText();
  const int ownClass = sizeof(void*) == 8 ? 2 : 1;
  const int fileClass = isPath ? ElfClass(name) : 0;
  if (fileClass == 1 && ownClass == 2) {
    opened.why = "is a 32-bit library in a 64-bit program: use a 32-bit build of the programs";
  } else if (fileClass == 2 && ownClass == 1) {
    opened.why = "is a 64-bit library in a 32-bit program: use a 64-bit build of the programs";
  } else if (!isPath && reason.find("No such file") != std::string::npos) {
    opened.why = "was not found on the library search path";
  } else {
    opened.why = "cannot be loaded: " + reason;
  }
  return opened;
}

ClientFunction FindClientFunction(void* library, const char* name) {
  return reinterpret_cast<ClientFunction>(dlsym(library, name));
}
