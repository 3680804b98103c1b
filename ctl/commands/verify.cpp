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
#include <memory>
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
  return fact.state == AttributeState::Text ? ClientTextToUtf8(fact.text) : "";
}

Json Row(const std::string& name, const char* result, const std::string& expected,
         const std::string& current) {
  return {{"name", name}, {"result", result}, {"expected", expected}, {"current", current}};
}

// One verification: the run's converted agents, the rereading of their
// records, the rows written and their counts.
class Verification {
 public:
  Verification(const VerifyOptions& options, ChosenRuns& chosen, const RunInfo& run,
               ConvertedByName& converted, Places& inLogOrder)
      : options_(options), chosen_(chosen), run_(run), converted_(converted), inLogOrder_(inLogOrder),
        reread_(chosen.file.get(), kRereadBuffer) {}

  // The output opened and its header written. False with `*error` when the
  // destination cannot be made.
  bool Begin(std::string* error);
  // The walk: each agent of the manager that the run converted, compared.
  KVStatus Walk();
  // The converted agents the walk never met, in the log's order. "" or why
  // the run stopped.
  std::string AgentsNotMet(const WalkVerdict& verdict);
  // The document closed and the output committed; the exit status.
  int Finish(const WalkVerdict& verdict);
  // The document closed early, with why; the output is left as it was.
  int Stop(const std::string& problem);

  bool rereadFailed() const { return rereadFailed_; }
  bool scratchFailed() const { return scratchFailed_; }
  uint64_t unnamed() const { return unnamed_; }

 private:
  void Visit(const AgentFacts& facts);
  void Compare(const AgentFacts& facts, const std::string& name, const Converted& found,
               const std::string& expected);
  // Where the run overlaps a run that started before it, the agents read
  // under it may be the other run's, on another manager.
  bool Shared(uint64_t offset) const {
    return run_.overlapping && run_.overlap.later == chosen_.number && offset >= run_.overlap.from;
  }

  const VerifyOptions& options_;
  ChosenRuns& chosen_;
  const RunInfo& run_;
  ConvertedByName& converted_;
  Places& inLogOrder_;
  RunReader reread_;
  Places seen_;
  std::unique_ptr<Destination> out_;
  std::unique_ptr<RowWriter> writer_;
  size_t holds_ = 0, differs_ = 0, missing_ = 0, unattributed_ = 0, failed_ = 0, notReached_ = 0;
  // Agents whose name could not be read: any of them may be one the run
  // converted, so an agent never met is not known to be missing.
  uint64_t unnamed_ = 0;
  bool rereadFailed_ = false, scratchFailed_ = false;
};

bool Verification::Begin(std::string* error) {
  out_ = Destination::Open(options_.output.path, error);
  if (!out_) return false;
  writer_ = MakeRowWriter(options_.output.format, kLayout, *out_);
  writer_->Begin({{"format", "regate-verify"},
                  {"version", 1},
                  {"log", options_.logPath},
                  {"run", chosen_.number},
                  {"manager", options_.manager},
                  {"tree", options_.tree},
                  {"codePage", LocalCodePage()}});
  return true;
}

KVStatus Verification::Walk() {
  ProgressLine progress("verify", converted_.size());
  progress.ShareTerminalWith(*out_);
  return WalkAgents(
      [&](const AgentFacts& facts) {
        progress.Update(holds_ + differs_ + unattributed_ + failed_);
        if (rereadFailed_ || scratchFailed_) return;
        Visit(facts);
      },
      TellProblem);
}

// One agent of the manager: the converted agents of its name hash are
// reread from the log until one of its very name turns up.
void Verification::Visit(const AgentFacts& facts) {
  if (!facts.head.nameRead) {
    if (facts.failedCall != nullptr) {
      ++unnamed_;
      TellProblem("agent " + std::to_string(facts.objectId) + ": " + facts.failedCall + " failed (status " +
                  std::to_string(facts.failedStatus) + ") while its name was read");
    }
    return;
  }
  const std::string name = facts.name;
  const Converted key = {NameHash(name), 0};
  uint64_t at = 0;
  Converted found;
  if (!converted_.LowerBound(key, &at)) {
    scratchFailed_ = true;
    return;
  }
  for (; at < converted_.size(); ++at) {
    if (!converted_.At(at, &found)) {
      scratchFailed_ = true;
      return;
    }
    if (found.nameHash != key.nameHash) return;
    LoggedAgent agent;
    if (!reread_.ReadAgentAt(found.offset, chosen_.number, &agent)) {
      rereadFailed_ = true;
      return;
    }
    if (agent.name != name) continue;
    scratchFailed_ = !seen_.Add({found.offset});
    Compare(facts, name, found, LocalToUtf8(agent.newLoadString));
    return;
  }
}

// The row of a converted agent the walk met.
void Verification::Compare(const AgentFacts& facts, const std::string& name, const Converted& found,
                           const std::string& expected) {
  if (facts.failedCall != nullptr) {
    // Its load string was not read: nothing is known of it.
    ++failed_;
    TellProblem(LocalToUtf8(name) + ": " + facts.failedCall + " failed (status " +
                std::to_string(facts.failedStatus) + ") while the agent was read");
    writer_->Row(Row(LocalToUtf8(name), "failed", expected, ""));
    return;
  }
  const std::string current = AttributeText(facts.loadStringW);
  const bool same = current == expected;
  // An agent of the same name that another run converted may be the one
  // the log recorded: a difference proves nothing then.
  const char* result = same ? "holds" : Shared(found.offset) ? "unattributed" : "differs";
  ++(same ? holds_ : Shared(found.offset) ? unattributed_ : differs_);
  writer_->Row(Row(LocalToUtf8(name), result, expected, current));
}

std::string Verification::AgentsNotMet(const WalkVerdict& verdict) {
  if (rereadFailed_) return "cannot read " + options_.logPath;
  if (scratchFailed_ || !seen_.Sort()) return kScratchProblem;
  // The log's places and the seen ones, both in order, merged.
  uint64_t seenAt = 0;
  Place next = {0}, met = {0};
  for (uint64_t i = 0; i < inLogOrder_.size(); ++i) {
    if (!inLogOrder_.At(i, &next)) return kScratchProblem;
    bool wasSeen = false;
    for (; seenAt < seen_.size(); ++seenAt) {
      if (!seen_.At(seenAt, &met)) return kScratchProblem;
      if (met.offset >= next.offset) {
        wasSeen = met.offset == next.offset;
        break;
      }
    }
    if (wasSeen) continue;
    LoggedAgent agent;
    if (!reread_.ReadAgentAt(next.offset, chosen_.number, &agent)) return "cannot read " + options_.logPath;
    const bool mine = !Shared(next.offset);
    const char* result = !mine ? "unattributed" : UnmetAgentResult(verdict);
    ++(!mine ? unattributed_ : verdict.wentOverAll ? missing_ : notReached_);
    writer_->Row(Row(LocalToUtf8(agent.name), result, LocalToUtf8(agent.newLoadString), ""));
  }
  return "";
}

int Verification::Stop(const std::string& problem) {
  writer_->End({{"stopped", problem}});
  return BadInput(problem);
}

int Verification::Finish(const WalkVerdict& verdict) {
  Json summary = {{"converted", converted_.size()}, {"holds", holds_}, {"differs", differs_}, {"missing", missing_}};
  if (failed_ > 0) summary["failed"] = failed_;
  if (notReached_ > 0) summary["notReached"] = notReached_;
  if (run_.overlapping) summary["unattributed"] = unattributed_;
  Json end = {{"summary", summary}, {"runEnd", RunEndName(run_)}};
  // Agents of another run may be among those read, and some of this run's
  // may be unattributed: the run cannot be verified in full.
  if (run_.overlapping) end["overlap"] = OverlapText(run_.overlap);
  writer_->End(end);
  writer_.reset();
  std::string error;
  if (!out_->Commit(&error)) return BadInput(error);
  if (verdict.listedNone) return kExitNotReached;
  return differs_ + missing_ + failed_ + notReached_ == 0 && !run_.overlapping ? kExitDone : kExitSomeFailed;
}

}  // namespace

int RunVerify(const VerifyOptions& options) {
  // Options: the names as the manager takes them.
  LocalNames names;
  const std::string namesProblem = ManagerNamesToLocal(LocalCodePage(), options.manager, options.tree, &names);
  if (!namesProblem.empty()) return BadInput(namesProblem);

  // The agents: those the chosen run converted.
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

  // The run: the manager reached, the output opened.
  if (!ConnectManager(names.manager.c_str(), names.tree.c_str(), TellProblem)) {
    TellProblem("the manager " + options.manager + " in the tree " + options.tree + " cannot be reached");
    return kExitNotReached;
  }
  Verification verification(options, chosen, run, converted, inLogOrder);
  if (!verification.Begin(&error)) return BadInput(error);

  // The walk, one step per agent of the manager.
  const KVStatus walked = verification.Walk();
  const WalkVerdict verdict = LastWalkVerdict(walked, verification.unnamed() == 0);
  if (walked != 0) {
    TellProblem("the agents of " + options.manager + " cannot be enumerated" +
                (verdict.listedNone ? "" : " to the end"));
  }

  // The agents not met, then the end.
  const std::string stopped = verification.AgentsNotMet(verdict);
  if (!stopped.empty()) return verification.Stop(stopped);
  return verification.Finish(verdict);
}
