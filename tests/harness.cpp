#include "tests/harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// cmd.exe quoting: the arguments never hold double quotes in these tests.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }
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
  fs::path base = fs::temp_directory_path() /
                  ("regate-test-" + std::to_string(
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

RunResult RunProcess(const std::string& exe,
                     const std::vector<std::string>& args,
                     const std::string& input, const std::string& workDir) {
  const std::string in = JoinPath(workDir, "stdin.bin");
  const std::string out = JoinPath(workDir, "stdout.bin");
  WriteFileBytes(in, input);
  std::string cmd;
#ifdef _WIN32
  cmd = "cd /d " + Quote(workDir) + " && " + Quote(exe);
#else
  cmd = "cd " + Quote(workDir) + " && " + Quote(exe);
#endif
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " <" + Quote(in) + " >" + Quote(out);
#ifdef _WIN32
  // cmd.exe strips the outer quotes of a command that starts with one.
  cmd = "\"" + cmd + "\"";
#endif
  std::fflush(nullptr);
  int raw = std::system(cmd.c_str());
  RunResult r;
#ifdef _WIN32
  r.status = raw;
#else
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
  r.out = ReadFileBytes(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return r;
}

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
  if (family == "tolgate") return REGATE_TOLGATE_EXE;
  return REGATE_ZEBGATE_EXE;
}

std::string KvtreePath() { return KVTREE_EXE; }
