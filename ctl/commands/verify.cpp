// regatectl verify: proves, read-only, that every agent a run of the log
// reports converted still carries the new load string the log recorded.
//
// Memory does not grow with the run: the converted agents are noted as 16
// bytes each (a hash of the name and where the agent's block starts in the
// log) and sorted by name hash through scratch files (ctl/sorted_records.h),
// their places also in the log's order; the agents the manager's walk meets
// are noted the same way. The names and load strings themselves are read
// again from the log when the walk meets an agent of that name, and for the
// agents it never meets.

#include <cstdint>
#include <string>

#include "ctl/base/problem.h"
#include "ctl/base/sorted_records.h"
#include "ctl/base/text.h"
#include "ctl/commands/commands.h"
#include "ctl/commands/manager_names.h"
#include "ctl/log_reader/log_runs.h"
#include "ctl/log_reader/run_choice.h"
#include "ctl/output/output.h"
#include "ctl/output/progress.h"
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
};
struct ByNameHash {
  bool operator()(const Converted& a, const Converted& b) const {
    return a.nameHash != b.nameHash ? a.nameHash < b.nameHash : a.offset < b.offset;
  }
};
struct Place {
  uint64_t offset;
};
struct ByOffset {
  bool operator()(const Place& a, const Place& b) const { return a.offset < b.offset; }
};
using ConvertedByName = SortedRecords<Converted, ByNameHash>;
using Places = SortedRecords<Place, ByOffset>;

const char kScratchProblem[] = "cannot keep the converted agents in a temporary file";

// The converted agents of the chosen run, sorted by name hash, and their
// places in the log's order. False when a scratch file failed.
bool ConvertedAgents(std::FILE* log, const ChosenRuns& chosen, ConvertedByName* byName, Places* inLogOrder,
                     RunInfo* run) {
  RunReader reader(log);
  reader.SetOverlaps(chosen.overlaps);
  bool ok = true;
  if (reader.SeekRun(chosen.offset, chosen.number)) {
    LoggedAgent agent;
    while (reader.NextAgent(&agent)) {
      if (agent.result != AgentResult::kConverted) continue;
      ok = byName->Add({NameHash(agent.name), agent.offset}) && inLogOrder->Add({agent.offset}) && ok;
    }
    *run = reader.run();
  }
  return byName->Sort() && inLogOrder->Sort() && ok;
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
  LocalNames names;
  const std::string namesProblem = ManagerNamesToLocal(LocalCodePage(), options.manager, options.tree, &names);
  if (!namesProblem.empty()) return BadInput(namesProblem);
  ChosenRuns chosen;
  std::string error;
  if (!ChooseRuns(options.logPath, options.run, false, &chosen, &error)) return BadInput(error);
  TellOverlaps(chosen);
  RunInfo run;
  ConvertedByName converted;
  Places inLogOrder;
  const bool kept = ConvertedAgents(chosen.file.get(), chosen, &converted, &inLogOrder, &run);
  if (std::ferror(chosen.file.get())) return BadInput("cannot read " + options.logPath);
  if (!kept) return BadInput(kScratchProblem);

  if (!ConnectManager(names.manager.c_str(), names.tree.c_str(), TellProblem)) {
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
                 {"manager", options.manager},
                 {"tree", options.tree},
                 {"codePage", LocalCodePage()}});

  // The manager's agents in its order: each one the run converted is
  // compared with what the log recorded for it.
  RunReader reread(chosen.file.get(), kRereadBuffer);
  Places seen;
  size_t holds = 0, differs = 0, missing = 0, unattributed = 0, failed = 0, notReached = 0;
  // Agents whose name could not be read: any of them may be one the run
  // converted, so an agent never met is not known to be missing.
  uint64_t unnamed = 0;
  // Where the run overlaps a run that started before it, the agents read
  // under it may be the other run's, on another manager.
  const auto Shared = [&run, &chosen](uint64_t offset) {
    return run.overlapping && run.overlap.later == chosen.number && offset >= run.overlap.from;
  };
  bool rereadFailed = false, scratchFailed = false;
  ProgressLine progress("verify", converted.size());
  progress.ShareTerminalWith(*out);
  const KVStatus walked = WalkAgents(
      [&](const AgentFacts& facts) {
        progress.Update(holds + differs + unattributed + failed);
        if (rereadFailed || scratchFailed) return;
        if (!facts.head.nameRead) {
          if (facts.failedCall != nullptr) {
            ++unnamed;
            TellProblem("agent " + std::to_string(facts.objectId) + ": " + facts.failedCall +
                        " failed (status " + std::to_string(facts.failedStatus) +
                        ") while its name was read");
          }
          return;
        }
        const std::string name = facts.name;
        const Converted key = {NameHash(name), 0};
        uint64_t at = 0;
        Converted found;
        if (!converted.LowerBound(key, &at)) {
          scratchFailed = true;
          return;
        }
        for (; at < converted.size(); ++at) {
          if (!converted.At(at, &found)) {
            scratchFailed = true;
            return;
          }
          if (found.nameHash != key.nameHash) return;
          LoggedAgent agent;
          if (!reread.ReadAgentAt(found.offset, chosen.number, &agent)) {
            rereadFailed = true;
            return;
          }
          if (agent.name != name) continue;
          scratchFailed = !seen.Add({found.offset});
          const std::string expected = LocalToUtf8(agent.newLoadString);
          if (facts.failedCall != nullptr) {
            // Its load string was not read: nothing is known of it.
            ++failed;
            TellProblem(LocalToUtf8(name) + ": " + facts.failedCall + " failed (status " +
                        std::to_string(facts.failedStatus) + ") while the agent was read");
            writer->Row(Row(LocalToUtf8(name), "failed", expected, ""));
            return;
          }
          const std::string current = AttributeText(facts.loadStringW);
          const bool same = current == expected;
          // An agent of the same name that another run converted may be
          // the one the log recorded: a difference proves nothing then.
          const char* result = same ? "holds" : Shared(found.offset) ? "unattributed" : "differs";
          ++(same ? holds : Shared(found.offset) ? unattributed : differs);
          writer->Row(Row(LocalToUtf8(name), result, expected, current));
          return;
        }
      },
      TellProblem);
  // The enumeration failed before it delivered any agent.
  const bool listedNone = walked != 0 && AgentsDeliveredByLastWalk() == 0;
  if (walked != 0) {
    TellProblem("the agents of " + options.manager + " cannot be enumerated" +
                (listedNone ? "" : " to the end"));
  }
  // The agents not met are missing only when every agent was read.
  const bool walkedAll = walked == 0 && unnamed == 0;
  // Stopped early: the document is closed all the same, and an --output
  // file is left as it was (the output is not committed).
  const auto stop = [&writer](const std::string& problem) {
    writer->End({{"stopped", problem}});
    return BadInput(problem);
  };
  if (rereadFailed) return stop("cannot read " + options.logPath);
  if (scratchFailed || !seen.Sort()) return stop(kScratchProblem);

  // The converted agents the manager no longer has, in the log's order: the
  // log's places and the seen ones, both in order, merged.
  uint64_t seenAt = 0;
  Place next = {0}, met = {0};
  for (uint64_t i = 0; i < inLogOrder.size(); ++i) {
    if (!inLogOrder.At(i, &next)) return stop(kScratchProblem);
    bool wasSeen = false;
    for (; seenAt < seen.size(); ++seenAt) {
      if (!seen.At(seenAt, &met)) return stop(kScratchProblem);
      if (met.offset >= next.offset) {
        wasSeen = met.offset == next.offset;
        break;
      }
    }
    if (wasSeen) continue;
    LoggedAgent agent;
    if (!reread.ReadAgentAt(next.offset, chosen.number, &agent)) return stop("cannot read " + options.logPath);
    const bool mine = !Shared(next.offset);
    const char* result = !mine ? "unattributed" : walkedAll ? "missing" : "not-reached";
    ++(!mine ? unattributed : walkedAll ? missing : notReached);
    writer->Row(Row(LocalToUtf8(agent.name), result, LocalToUtf8(agent.newLoadString), ""));
  }
  Json summary = {{"converted", converted.size()}, {"holds", holds}, {"differs", differs}, {"missing", missing}};
  if (failed > 0) summary["failed"] = failed;
  if (notReached > 0) summary["notReached"] = notReached;
  if (run.overlapping) summary["unattributed"] = unattributed;
  Json end = {{"summary", summary},
              {"runEnd", RunEndName(run)}};
  // Agents of another run may be among those read, and some of this run's
  // may be unattributed: the run cannot be verified in full.
  if (run.overlapping) end["overlap"] = OverlapText(run.overlap);
  writer->End(end);
  writer.reset();
  if (!out->Commit(&error)) return BadInput(error);
  if (listedNone) return kExitNotReached;
  return differs + missing + failed + notReached == 0 && !run.overlapping ? kExitDone
                                                                            : kExitSomeFailed;
}
