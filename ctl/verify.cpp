// regatectl verify: proves, read-only, that every agent a run of the log
// reports converted still carries the new load string the log recorded.
//
// Memory: the converted agents of the run are kept as 16 bytes each (a hash
// of the name and where the agent's block starts in the log), sorted; the
// names and load strings themselves are read again from the log when the
// manager's walk meets an agent of that name, and for the agents it never
// meets. A run of 100,000 converted agents so holds about 1.6 MB.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ctl/commands.h"
#include "ctl/log_runs.h"
#include "ctl/output.h"
#include "ctl/problem.h"
#include "ctl/progress.h"
#include "ctl/run_choice.h"
#include "ctl/text.h"
#include "migration/agent_reader.h"

namespace {

const RowLayout kLayout = {{{"name", "Agent", 24},
                            {"result", "Result", 7},
                            {"expected", "Load string the log recorded", 40},
                            {"current", "Load string on the manager", 0}},
                           "agents",
                           "",
                           "result",
                           "Verification"};

// The longest manager or tree name a run can be given (the migration's
// answer buffers hold 199 characters).
constexpr size_t kNameMax = 199;

// Names and load strings of one run are at most a few hundred bytes: a
// rereading buffer of this size takes one agent's block in one or two reads.
constexpr size_t kRereadBuffer = 1024;

// FNV-1a, 64 bits: the names are looked up by it and compared whole.
uint64_t NameHash(const std::string& name) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

struct Converted {
  uint64_t nameHash;
  uint64_t offset;  // the agent's first record in the log
  bool operator<(const Converted& other) const {
    return nameHash != other.nameHash ? nameHash < other.nameHash : offset < other.offset;
  }
};

// The converted agents of the chosen run, sorted by name hash.
std::vector<Converted> ConvertedAgents(std::FILE* log, const ChosenRuns& chosen, RunInfo* run) {
  std::vector<Converted> converted;
  RunReader reader(log);
  if (!reader.SeekRun(chosen.offset, chosen.number)) return converted;
  AgentRow agent;
  while (reader.NextAgent(&agent)) {
    if (agent.result == AgentResult::kConverted) converted.push_back({NameHash(agent.name), agent.offset});
  }
  *run = reader.run();
  std::sort(converted.begin(), converted.end());
  return converted;
}

// The text an attribute carries, as UTF-8 ("" when none).
std::string AttributeText(const AttributeFact& fact) {
  return fact.state == AttributeState::Text ? Utf16ToUtf8(fact.text) : "";
}

Json Row(const std::string& name, const char* result, const std::string& expected,
         const std::string& current) {
  return {{"name", name}, {"result", result}, {"expected", expected}, {"current", current}};
}

}  // namespace

int RunVerify(const VerifyOptions& options) {
  OutputFormat format;
  if (!ParseOutputFormat(options.output.format, false, &format)) {
    return BadInput("--format " + options.output.format + ": give table, csv or json");
  }
  if (options.manager.size() > kNameMax || options.tree.size() > kNameMax) {
    return BadInput("a manager or tree name has at most 199 characters");
  }
  ChosenRuns chosen;
  std::string error;
  if (!ChooseRuns(options.logPath, options.run, false, &chosen, &error)) return BadInput(error);
  RunInfo run;
  const std::vector<Converted> converted = ConvertedAgents(chosen.file.get(), chosen, &run);
  if (std::ferror(chosen.file.get())) return BadInput("cannot read " + options.logPath);

  if (!ConnectManager(options.manager.c_str(), options.tree.c_str(), TellProblem)) {
    TellProblem("the manager " + options.manager + " in the tree " + options.tree + " cannot be reached");
    return kExitNotReached;
  }
  std::unique_ptr<Destination> out = Destination::Open(options.output.path, &error);
  if (!out) return BadInput(error);
  std::unique_ptr<RowWriter> writer = MakeRowWriter(format, kLayout, *out);
  writer->Begin({{"format", "regate-verify"},
                 {"version", 1},
                 {"log", options.logPath},
                 {"run", chosen.number},
                 {"manager", Windows1252ToUtf8(options.manager)},
                 {"tree", Windows1252ToUtf8(options.tree)}});

  // The manager's agents in its order: each one the run converted is
  // compared with what the log recorded for it.
  RunReader reread(chosen.file.get(), kRereadBuffer);
  std::vector<bool> seen(converted.size());
  size_t holds = 0, differs = 0, missing = 0;
  bool rereadFailed = false;
  ProgressLine progress("verify", converted.size());
  const KVStatus walked = WalkAgents(
      [&](const AgentFacts& facts) {
        progress.Update(holds + differs);
        if (!facts.head.nameRead) return;
        const std::string name = facts.name;
        const Converted key = {NameHash(name), 0};
        for (auto it = std::lower_bound(converted.begin(), converted.end(), key);
             it != converted.end() && it->nameHash == key.nameHash; ++it) {
          AgentRow agent;
          if (!reread.ReadAgentAt(it->offset, chosen.number, &agent)) {
            rereadFailed = true;
            return;
          }
          if (agent.name != name) continue;
          seen[static_cast<size_t>(it - converted.begin())] = true;
          const std::string expected = Windows1252ToUtf8(agent.newLoadString);
          const std::string current = AttributeText(facts.loadStringW);
          const bool same = current == expected;
          ++(same ? holds : differs);
          writer->Row(Row(Windows1252ToUtf8(name), same ? "holds" : "differs", expected, current));
          return;
        }
      },
      TellProblem);
  if (walked < 0) {
    TellProblem("the agents of " + options.manager + " cannot be enumerated");
    return kExitNotReached;
  }
  if (rereadFailed) return BadInput("cannot read " + options.logPath);

  // The converted agents the manager no longer has, in the log's order.
  std::vector<uint64_t> gone;
  for (size_t i = 0; i < converted.size(); ++i) {
    if (!seen[i]) gone.push_back(converted[i].offset);
  }
  std::sort(gone.begin(), gone.end());
  for (uint64_t offset : gone) {
    AgentRow agent;
    if (!reread.ReadAgentAt(offset, chosen.number, &agent)) return BadInput("cannot read " + options.logPath);
    ++missing;
    writer->Row(Row(Windows1252ToUtf8(agent.name), "missing", Windows1252ToUtf8(agent.newLoadString), ""));
  }
  writer->End({{"summary", {{"converted", converted.size()}, {"holds", holds}, {"differs", differs},
                            {"missing", missing}}},
               {"runEnd", RunEndName(run)}});
  writer.reset();
  if (!out->Commit(&error)) return BadInput(error);
  return differs + missing == 0 ? kExitDone : kExitSomeFailed;
}
