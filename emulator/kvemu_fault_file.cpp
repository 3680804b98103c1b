// KVEMU_FAULTS: fault directives for a whole process, so that the binaries
// can be tested with calls failing before the attach has found a tree (the
// directory context, the library start-up, the name conversions).
//
// The variable names a JSON file {"faults": [...]} whose directives have the
// form and meaning of a tree file's. They apply from the process's first
// client call on, are counted per process, and add to the directives of the
// tree that the attach finds. A file that cannot be read, is not right or
// is larger than 1 MiB ends the process at its first client call, before
// that call does anything, with one line on standard error and status 70: a
// bad fault file never quietly means "no faults".

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/kvemu_call.h"
#include "emulator/kvemu_fixture.h"
#include "emulator/kvemu_state.h"

namespace {

constexpr char kVariable[] = "KVEMU_FAULTS";
constexpr int kBadFaultFileStatus = 70;  // EX_SOFTWARE: the test set-up is wrong
// Thousands of directives fit; the file is read whole, so no more is read.
constexpr size_t kMaxFaultFileBytes = 1 << 20;

// The directives of the file at `path`; "" or the problem.
std::string ReadFaultFile(const std::string& path, std::vector<Fault>* faults) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  std::string text(kMaxFaultFileBytes + 1, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  if (in.bad()) return "cannot be read";
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxFaultFileBytes) return "larger than 1 MiB";
  std::string problem = ParseFaultDocument(text, faults);
  // The parser's messages name a fixture; here the file is named instead.
  const std::string prefix = "fixture: ";
  if (problem.compare(0, prefix.size(), prefix) == 0) problem.erase(0, prefix.size());
  return problem;
}

}  // namespace

void ApplyFaultFileOnce() {
  static bool applied = false;
  if (applied) return;
  applied = true;
  const char* path = std::getenv(kVariable);
  if (path == nullptr) return;
  std::vector<Fault> faults;
  const std::string problem = ReadFaultFile(path, &faults);
  if (!problem.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "kvemu: %s file %s: %s\n", kVariable, path, problem.c_str());
    std::fflush(stderr);
    std::_Exit(kBadFaultFileStatus);
  }
  for (const Fault& f : faults) State().faults.push_back(f);
}
