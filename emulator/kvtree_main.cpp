// kvtree: creates, shows, exports and generates emulated print-services
// trees. A thin command line over the emulator's control surface.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/kvemu.h"
#include "emulator/kvtree_generate.h"
#include "emulator/kvtree_list.h"

namespace {

// Status 2 marks command-line mistakes and 1 marks bad files or contents, as the usage text lists
// them.
enum ExitStatus { kOk = 0, kBadInput = 1, kUsage = 2 };

const char kUsageText[] =
    "Usage:\n"
    "  kvtree create TREEFILE FIXTURE.json   make a new tree file from a fixture\n"
    "                                        (an existing file is never overwritten)\n"
    "  kvtree export TREEFILE                the tree's current state as fixture JSON\n"
    "  kvtree list TREEFILE                  a table of every agent: load string, PH text,\n"
    "                                        snap-in, adapter models, console buffers\n"
    "  kvtree journal TREEFILE               the recorded calls of a tree whose fixture\n"
    "                                        has \"journal\": true, one line per call\n"
    "  kvtree generate --agents N [--seed S] a fixture of N agents (0 to 1000000) with a\n"
    "                                        realistic mix of every migration path;\n"
    "                                        the same seed (default 1) gives the same bytes\n"
    "  kvtree --help                         this text\n"
    "\n"
    "A tree named T is the file T.kvtree in the working directory of regate.\n"
    "Generated fixtures hold the tree \"GenTree\" (file GenTree.kvtree) with the\n"
    "one manager \".QORAM1.Print.Acme\"; journal off, no fault directives.\n"
    "\n"
    "Exit status: 0 success; 1 bad input (missing or unreadable file, malformed\n"
    "JSON, a fixture that breaks the rules, an existing tree file); 2 wrong\n"
    "command line (unknown verb, missing or extra arguments, bad number).\n";

// Every error is one line on standard error.
int Fail(int status, std::string message) {
  // Line breaks inside a message, such as those from an error text, are turned into blanks so each
  // error stays on one line.
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  std::cerr << "kvtree: " << message << "\n";
  return status;
}

int UsageError(const std::string& message) {
  return Fail(kUsage, message + " (kvtree --help shows the usage)");
}

// Decimal digits only, no sign, no blanks, at most `max`.
bool ParseCount(const std::string& text, uint64_t max, uint64_t* value) {
  // Twenty characters are enough for UINT64_MAX, which has 20 digits, so longer text is refused
  // before the loop.
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Checks for overflow before multiplying: v * 10 + digit exceeds UINT64_MAX exactly when v >
    // (UINT64_MAX - digit) / 10. So "18446744073709551616" is refused at its last digit.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (v > max) return false;
  *value = v;
  return true;
}

// Reading a tree must never leave a new file behind, so a missing one is
// refused here rather than handed to the store.
bool TreeFileExists(const std::string& path) {
  std::error_code ec;
  // The error_code overload keeps a path or permission error from throwing and reports false
  // instead; a directory also gives false.
  return std::filesystem::is_regular_file(path, ec);
}

int Create(const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError("create takes TREEFILE FIXTURE.json");
  // Binary mode passes the fixture bytes to KvEmuCreateTree unchanged.
  std::ifstream in(args[1], std::ios::binary);
  if (!in) return Fail(kBadInput, "cannot read fixture file '" + args[1] + "'");
  std::ostringstream fixture;
  fixture << in.rdbuf();
  std::string error = KvEmuCreateTree(args[0], fixture.str());
  // Errors from tree creation are prefixed with the fixture path.
  if (!error.empty()) return Fail(kBadInput, args[1] + ": " + error);
  return kOk;
}

int Export(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("export takes TREEFILE");
  if (!TreeFileExists(args[0])) return Fail(kBadInput, "no tree file '" + args[0] + "'");
  std::string error;
  std::string json = KvEmuExportTree(args[0], &error);
  // An empty export with no error text also counts as a failure.
  if (!error.empty() || json.empty())
    return Fail(kBadInput, args[0] + ": " + (error.empty() ? "cannot export" : error));
  std::cout << json;
  // Makes sure the output ends in a newline.
  if (json.back() != '\n') std::cout << '\n';
  return kOk;
}

int List(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("list takes TREEFILE");
  if (!TreeFileExists(args[0])) return Fail(kBadInput, "no tree file '" + args[0] + "'");
  std::string error;
  std::string json = KvEmuExportTree(args[0], &error);
  if (!error.empty() || json.empty())
    return Fail(kBadInput, args[0] + ": " + (error.empty() ? "cannot read the tree" : error));
  // error is reused here; it is still empty, because the check above returns on any export error.
  std::string table = FormatAgentTable(json, &error);
  if (!error.empty()) return Fail(kBadInput, args[0] + ": " + error);
  std::cout << table;
  return kOk;
}

int Journal(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("journal takes TREEFILE");
  if (!TreeFileExists(args[0])) return Fail(kBadInput, "no tree file '" + args[0] + "'");
  std::string error;
  std::vector<std::string> lines = KvEmuJournal(args[0], &error);
  if (!error.empty()) return Fail(kBadInput, args[0] + ": " + error);
  for (const std::string& line : lines) std::cout << line << '\n';
  return kOk;
}

int Generate(const std::vector<std::string>& args) {
  bool haveAgents = false;
  uint64_t agents = 0;
  uint64_t seed = 1;
  // Options come in name-value pairs in any order, and a repeated option keeps its last value, so
  // "--seed 3 --seed 4" uses 4.
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& option = args[i];
    if (option != "--agents" && option != "--seed")
      return UsageError("generate: unknown option '" + option + "'");
    if (i + 1 >= args.size()) return UsageError("generate: " + option + " needs a number");
    const std::string& value = args[i + 1];
    if (option == "--agents") {
      if (!ParseCount(value, kMaxGeneratedAgents, &agents))
        return UsageError("generate: --agents '" + value + "' is not a number from 0 to " +
                          std::to_string(kMaxGeneratedAgents));
      haveAgents = true;
    } else if (!ParseCount(value, UINT64_MAX, &seed)) {
      return UsageError("generate: --seed '" + value + "' is not a non-negative 64-bit number");
    }
  }
  if (!haveAgents) return UsageError("generate needs --agents N");
  // The fixture is streamed straight to standard output, so a write failure can leave partial
  // output before the status check.
  GenerateFixture(agents, seed, std::cout);
  std::cout.flush();
  // Checking the stream after the flush catches a failed write and reports exit status 1.
  return std::cout ? kOk : Fail(kBadInput, "cannot write to standard output");
}

}  // namespace

int main(int argc, char** argv) {
  // Turning off sync with C stdio speeds up the large streamed output of generate.
  std::ios::sync_with_stdio(false);
  if (argc < 2) {
    // With no verb, the usage goes to standard error with status 2, whereas an explicit help
    // request prints it to standard output with status 0.
    std::cerr << kUsageText;
    return kUsage;
  }
  const std::string verb = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (verb == "--help" || verb == "-h" || verb == "help") {
    std::cout << kUsageText;
    return kOk;
  }
  if (verb == "create") return Create(args);
  if (verb == "export") return Export(args);
  if (verb == "list") return List(args);
  if (verb == "journal") return Journal(args);
  if (verb == "generate") return Generate(args);
  return UsageError("unknown verb '" + verb + "'");
}
