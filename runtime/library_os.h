// The operating system's side of loading the client libraries: the
// environment, opening a library by name or path, and finding a function in
// it. One file per system (library_posix.cpp: dlopen; library_windows.cpp:
// LoadLibraryExW).

#ifndef REGATE_RUNTIME_LIBRARY_OS_H_
#define REGATE_RUNTIME_LIBRARY_OS_H_

#include <string>

#include "runtime/client_table.h"

// False when the variable is not set; an empty value is set.
bool ReadEnvironment(const char* name, std::string* value);

struct OpenedLibrary {
  void* handle = nullptr;  // null when it could not be opened
  std::string why;         // then: why, as the end of a sentence naming the library
};

// Opens the library `name` (a file name, searched the system's usual way, or
// a path) as the system loads a program's libraries.
OpenedLibrary OpenClientLibrary(const std::string& name);

// The function `name` exported by `library`, or null.
ClientFunction FindClientFunction(void* library, const char* name);

#endif  // REGATE_RUNTIME_LIBRARY_OS_H_
