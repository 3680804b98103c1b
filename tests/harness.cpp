#include "tests/harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

void SetEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  // An empty value would remove the variable; Windows has no empty one.
  SetEnvironmentVariableA(name.c_str(), value.c_str());
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

void UnsetEnvironment(const std::string& name) {
#ifdef _WIN32
  _putenv_s(name.c_str(), "");
  SetEnvironmentVariableA(name.c_str(), nullptr);
#else
  unsetenv(name.c_str());
#endif
}

std::string EmulatorClientLibrary() {
#ifdef REGATE_EMULATOR_CLIENT_LIBRARY
  return REGATE_EMULATOR_CLIENT_LIBRARY;
#else
  return std::string();
#endif
}

namespace {

// Names the emulator's library to the programs before the first test runs.
// On 32-bit Windows its convention is stated too: unstated, the programs
// would prove it with a call of KVUnicodeLength, which the emulator
// journals like any call, and the tests' journals are those of the other
// builds.
[[maybe_unused]] const bool clientLibrariesNamed = [] {
  if (!EmulatorClientLibrary().empty() && std::getenv("REGATE_CLIENT_LIBRARIES") == nullptr) {
    SetEnvironment("REGATE_CLIENT_LIBRARIES", EmulatorClientLibrary());
#if defined(_WIN32) && !defined(_WIN64)
    if (std::getenv("REGATE_CLIENT_CALLCONV") == nullptr) SetEnvironment("REGATE_CLIENT_CALLCONV", "cdecl");
#endif
  }
  return true;
}();

#ifdef _WIN32
// One argument quoted so that the C runtime's command-line parser gives it
// back unchanged: backslashes are literal except before a double quote, where
// they, and the quote, are escaped.
std::string QuoteArg(const std::string& s) {
  if (!s.empty() && s.find_first_of(" \t\n\v\"") == std::string::npos) return s;
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : s) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(2 * backslashes, '\\');
  return q + "\"";
}

// The executables' paths are compiled in as the build machine saw them. A
// Windows build tested under Wine sees POSIX paths ("/work/b/regate.exe"),
// which Wine maps to drive Z: ("Z:\\work\\b\\regate.exe").
std::string NativePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string r = "Z:";
  for (char c : path) r += c == '/' ? '\\' : c;
  return r;
}

// How long one run may take, how much it may print, and the status it ends
// with beyond either. Most runs of the tool take well under a second and
// print a few kilobytes; a run over 10,000 agents takes seconds under Wine,
// and more on a loaded machine, yet a hang still ends well within CTest's
// limit.
constexpr DWORD kRunTimeoutMs = 60000;
constexpr DWORD kPollMs = 20;
constexpr LONGLONG kMaxOutputBytes = 1 << 20;
constexpr UINT kTimedOutStatus = 124;

// An inheritable handle on `path`, for the child's standard streams.
HANDLE OpenInheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa = {};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, write ? CREATE_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
#else
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}
#endif

}  // namespace

std::string JoinPath(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / name).string();
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string MakeTempDir(const std::string& name) {
  static int counter = 0;
  fs::path base = fs::temp_directory_path() / ("regate-test-" +
                                               std::to_string(
#ifdef _WIN32
                                                   _getpid()
#else
                                                   getpid()
#endif
                                                       ) +
                                               "-" + std::to_string(++counter) + "-" + name);
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directories(base);
  return base.string();
}

void RemoveTree(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

#ifdef _WIN32
// The child is started directly with CreateProcess, its standard input and
// output redirected to files: no command interpreter between the test and
// the program, so arguments (empty ones included) reach it unchanged.
RunResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& input, const std::string& workDir) {
  const std::string in = JoinPath(workDir, "stdin.bin");
  const std::string out = JoinPath(workDir, "stdout.bin");
  const std::string err = JoinPath(workDir, "stderr.bin");
  WriteFileBytes(in, input);
  const std::string program = NativePath(exe);
  std::string cmd = QuoteArg(program);
  for (const std::string& a : args) cmd += " " + QuoteArg(a);
  std::vector<char> cmdLine(cmd.begin(), cmd.end());
  cmdLine.push_back('\0');
  // Arguments that are UTF-8 reach the child as the characters they spell
  // (its wide command line), whatever the ANSI code page; other bytes as
  // that code page reads them.
  std::vector<wchar_t> wideLine;
  const int wideUnits =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, cmd.data(), static_cast<int>(cmd.size()), nullptr, 0);
  if (wideUnits > 0) {
    wideLine.resize(static_cast<size_t>(wideUnits) + 1);
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, cmd.data(), static_cast<int>(cmd.size()),
                        wideLine.data(), wideUnits);
  }

  RunResult r;
  HANDLE inHandle = OpenInheritable(in, false);
  HANDLE outHandle = OpenInheritable(out, true);
  HANDLE errHandle = OpenInheritable(err, true);
  if (inHandle != INVALID_HANDLE_VALUE && outHandle != INVALID_HANDLE_VALUE &&
      errHandle != INVALID_HANDLE_VALUE) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inHandle;
    si.hStdOutput = outHandle;
    si.hStdError = errHandle;
    PROCESS_INFORMATION pi = {};
    std::fflush(nullptr);
    STARTUPINFOW wideSi = {};
    wideSi.cb = sizeof wideSi;
    wideSi.dwFlags = si.dwFlags;
    wideSi.hStdInput = inHandle;
    wideSi.hStdOutput = outHandle;
    wideSi.hStdError = errHandle;
    // Under a loaded Wine a start now and then fails for no reason of the
    // program's: try it up to three times before the run counts as not started.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
      if (attempt > 0) Sleep(200);
      started = wideLine.empty()
                    ? CreateProcessA(program.c_str(), cmdLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     workDir.c_str(), &si, &pi)
                    : CreateProcessW(nullptr, wideLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     std::wstring(workDir.begin(), workDir.end()).c_str(), &wideSi, &pi);
    }
    if (started) {
      // A run that does not end, or that writes without end (a key read that
      // returns at once and consumes nothing makes the confirmation ask
      // forever), fails its test instead of stalling it or filling the disk.
      DWORD waited = 0;
      while (WaitForSingleObject(pi.hProcess, kPollMs) == WAIT_TIMEOUT) {
        waited += kPollMs;
        LARGE_INTEGER size = {};
        const bool flooding = GetFileSizeEx(outHandle, &size) && size.QuadPart > kMaxOutputBytes;
        if (waited >= kRunTimeoutMs || flooding) {
          std::fprintf(stderr, "harness: %s was ended after %lu ms (%s)\n", program.c_str(),
                       static_cast<unsigned long>(waited),
                       flooding ? "too much output" : "did not end");
          TerminateProcess(pi.hProcess, kTimedOutStatus);
          WaitForSingleObject(pi.hProcess, INFINITE);
          break;
        }
      }
      DWORD code = 0;
      if (GetExitCodeProcess(pi.hProcess, &code)) r.status = static_cast<int>(code);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }
  if (inHandle != INVALID_HANDLE_VALUE) CloseHandle(inHandle);
  if (outHandle != INVALID_HANDLE_VALUE) CloseHandle(outHandle);
  if (errHandle != INVALID_HANDLE_VALUE) CloseHandle(errHandle);
  r.out = ReadFileBytes(out);
  r.err = ReadFileBytes(err);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}
#else
RunResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& input, const std::string& workDir) {
  const std::string in = JoinPath(workDir, "stdin.bin");
  const std::string out = JoinPath(workDir, "stdout.bin");
  const std::string err = JoinPath(workDir, "stderr.bin");
  WriteFileBytes(in, input);
  std::string cmd = "cd " + Quote(workDir) + " && " + Quote(exe);
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " <" + Quote(in) + " >" + Quote(out) + " 2>" + Quote(err);
  std::fflush(nullptr);
  int raw = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.out = ReadFileBytes(out);
  r.err = ReadFileBytes(err);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}
#endif

std::string ConsoleText(const std::string& text) {
#ifdef _WIN32
  std::string r;
  for (char c : text) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
#else
  return text;
#endif
}

std::string RegatePath(const std::string& family) {
#ifdef _WIN32
  if (family == "tolgate") return NativePath(REGATE_TOLGATE_EXE);
  return NativePath(REGATE_ZEBGATE_EXE);
#else
  if (family == "tolgate") return REGATE_TOLGATE_EXE;
  return REGATE_ZEBGATE_EXE;
#endif
}

std::string KvtreePath() {
#ifdef _WIN32
  return NativePath(KVTREE_EXE);
#else
  return KVTREE_EXE;
#endif
}

std::string RegatectlPath() {
#ifdef _WIN32
  return NativePath(REGATECTL_EXE);
#else
  return REGATECTL_EXE;
#endif
}
