// Runs the built executables as processes for the end-to-end tests: piped
// standard input, captured standard output, exit status, and the bytes of
// files they leave behind. Works the same on POSIX and on Windows (where the
// tests may themselves run under Wine).

#ifndef REGATE_TESTS_HARNESS_H_
#define REGATE_TESTS_HARNESS_H_

#include <string>
#include <vector>

struct RunResult {
  int status = -1;  // the process's exit status
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error, byte for byte
};

// Runs `exe` with `args` in `workDir`; `input` is fed to standard input
// (then end of input).
RunResult RunProcess(const std::string& exe,
                     const std::vector<std::string>& args,
                     const std::string& input, const std::string& workDir);

// A fresh, empty directory for one test, below the system's temp directory.
// Removed again by RemoveTree.
std::string MakeTempDir(const std::string& name);
void RemoveTree(const std::string& dir);

std::string ReadFileBytes(const std::string& path);  // "" when missing
bool FileExists(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string JoinPath(const std::string& dir, const std::string& name);

// The console's line end: "\n" on POSIX, "\r\n" on Windows, where standard
// output is written in text mode.
std::string ConsoleText(const std::string& text);

// Paths of the executables under test, given to the test binary as
// definitions at build time.
std::string RegatePath(const std::string& family);  // "zebgate" or "tolgate"
std::string KvtreePath();
std::string RegatectlPath();

// The child processes inherit the test's environment.
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// A build whose programs load the client libraries when they start
// (REGATE_CLIENT=runtime): the emulator's library as the tests name it to
// them, by path on POSIX and by file name beside the programs on Windows;
// "" in a build that links the client library. The test process sets
// REGATE_CLIENT_LIBRARIES to it when it starts, unless the variable is set
// already (a CI leg naming another build of the emulator's library); on
// 32-bit Windows REGATE_CLIENT_CALLCONV to cdecl with it.
std::string EmulatorClientLibrary();

#endif  // REGATE_TESTS_HARNESS_H_
