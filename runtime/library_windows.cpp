// Loading the client libraries on Windows: LoadLibraryExW and GetProcAddress.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "runtime/library_os.h"

bool ReadEnvironment(const char* name, std::string* value) {
  char buffer[4096];
  // GetEnvironmentVariableA returns 0 both for a missing variable and for an empty one. Clearing
  // the last error first lets the ERROR_ENVVAR_NOT_FOUND check tell the two apart.
  SetLastError(ERROR_SUCCESS);
  const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  if (length == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    value->clear();
    return true;
  }
  if (length < sizeof buffer) {
    value->assign(buffer, length);
    return true;
  }
  // When the value does not fit, the return is the size needed including the terminator: a
  // 5000-character value gives 5001. If the second call still reports no less than that, an empty
  // value is stored.
  std::vector<char> large(length);  // length counts the terminator here
  const DWORD got = GetEnvironmentVariableA(name, large.data(), length);
  value->assign(large.data(), got < length ? got : 0);
  return true;
}

namespace {

std::wstring Wide(const std::string& text) {
  // With -1 as the length, the count includes the terminator: "ab" gives 3, and the resize below
  // drops it back to 2.
  const int count = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (count <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], count);
  wide.resize(static_cast<size_t>(count - 1));
  return wide;
}

// The file the system would load for `name`, or "" when there is none.
std::wstring FindFile(const std::wstring& name, bool isPath) {
  if (isPath) {
    return GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES ? std::wstring() : name;
  }
  wchar_t found[MAX_PATH];
  const DWORD length = SearchPathW(nullptr, name.c_str(), nullptr, MAX_PATH, found, nullptr);
  // A result of MAX_PATH or more is the size the path would need, so a path that long is treated
  // as no file.
  return length > 0 && length < MAX_PATH ? std::wstring(found, length) : std::wstring();
}

// The Machine field of the file's PE header, 0 when it is no PE file.
uint16_t PeMachine(const std::wstring& path) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return 0;
  unsigned char dos[64] = {};
  unsigned char pe[6] = {};
  uint16_t machine = 0;
  if (std::fread(dos, 1, sizeof dos, file) == sizeof dos && dos[0] == 'M' && dos[1] == 'Z') {
    // The PE header's file offset is the little-endian 32-bit value at byte 60 of the DOS header.
    const uint32_t at = dos[60] | dos[61] << 8 | dos[62] << 16 | static_cast<uint32_t>(dos[63]) << 24;
    if (std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
        std::fread(pe, 1, sizeof pe, file) == sizeof pe && pe[0] == 'P' && pe[1] == 'E' &&
        pe[2] == 0 && pe[3] == 0) {
      // The Machine field follows the four-byte signature (P, E and two zero bytes) and is stored
      // little-endian.
      machine = static_cast<uint16_t>(pe[4] | pe[5] << 8);
    }
  }
  std::fclose(file);
  return machine;
}

constexpr uint16_t kMachineX86 = 0x14c;
constexpr uint16_t kMachineX64 = 0x8664;

}  // namespace

OpenedLibrary OpenClientLibrary(const std::string& name) {
  OpenedLibrary opened;
  std::wstring wide = Wide(name);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';  // LoadLibraryExW takes backslashes only
  }
  // A slash, a backslash or a drive colon makes the name a path; any other name is searched for.
  const bool isPath = name.find_first_of("\\/:") != std::string::npos;
  // A library named by path finds the libraries it needs beside itself.
  // No dialog box: a failure is said in one line.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  opened.handle = LoadLibraryExW(wide.c_str(), nullptr, isPath ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  // Taken before SetErrorMode is called again, so the loader's error is the one that gets
  // reported.
  const DWORD error = GetLastError();
  SetErrorMode(oldMode);
  if (opened.handle != nullptr) return opened;

  // The file is looked for only after a failure, to separate a missing library from one that
  // exists but will not load.
  const std::wstring file = FindFile(wide, isPath);
  if (file.empty()) {
    opened.why = isPath ? "was not found"
                        : "was not found beside the program or on the system's search path";
    return opened;
  }
  const bool own64 = sizeof(void*) == 8;
  if (error == ERROR_BAD_EXE_FORMAT) {
    const uint16_t machine = PeMachine(file);
    if (machine == kMachineX64 && !own64) {
      opened.why = "is a 64-bit library in a 32-bit program: use the x64 ZIP";
    } else if (machine == kMachineX86 && own64) {
      opened.why = "is a 32-bit library in a 64-bit program: use the x86 ZIP";
    } else {
      opened.why = "is not a Windows library this program can load";
    }
    return opened;
  }
  char code[16];
  std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(error));
  // The file itself was found, so this error points at a library it depends on.
  opened.why = error == ERROR_MOD_NOT_FOUND
                   ? std::string("cannot be loaded: a library it needs is missing (Windows error ") +
                         code + ")"
                   : std::string("cannot be loaded (Windows error ") + code + ")";
  return opened;
}

ClientFunction FindClientFunction(void* library, const char* name) {
  return reinterpret_cast<ClientFunction>(GetProcAddress(static_cast<HMODULE>(library), name));
}
