// regatectl restore: takes the agents a plan saw converted back to the state
// the plan found them in. The plan file is read agent by agent: a first
// reading checks it whole and notes where each chosen agent lies; the
// manager is then walked twice, once to compare and write, once to read every
// written agent back, and each agent's row is written as the second walk
// meets it. Memory does not grow with the plan: each chosen agent's entry
// (id and place in the file) and each first-walk decision go through
// scratch files sorted by id (ctl/sorted_records.h) and are looked up there.

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "ctl/base/file_ptr.h"
#include "ctl/base/problem.h"
#include "ctl/base/sorted_records.h"
#include "ctl/base/text.h"
#include "ctl/commands/commands.h"
#include "ctl/commands/manager_names.h"
#include "ctl/commands/restore_agent.h"
#include "ctl/output/output.h"
#include "ctl/output/progress.h"
#include "ctl/plan/plan_file.h"
#include "migration/agent_reader.h"
#include "migration/connection.h"

namespace {

const RowLayout kLayout = {{{"id", "Id", 5},
                            {"name", "Agent", 24},
                            {"status", "Status", 18},
                            {"loadString", "Load string now", 40},
                            {"ph", "PH now", 10},
                            {"snapin", "Snap-in now", 12},
                            {"note", "Note", 0}},
                           "agents",
                           "",
                           "status",
                           "Restore"};

// A chosen agent: its id and where the plan holds it.
struct Chosen {
  uint32_t id;
  int64_t offset;
  int64_t length;
};
struct ChosenById {
  bool operator()(const Chosen& a, const Chosen& b) const { return a.id < b.id; }
};
using ChosenAgents = SortedRecords<Chosen, ChosenById>;

// What the first walk decided for the agent `id`.
struct Outcome {
  uint32_t id;
  Decision decision;
  bool forced;
  KVStatus status;  // of the failing call
  // The failing call's name: a literal of the program, so its address holds
  // for the whole run (the record only goes through this process's scratch
  // files).
  const char* call;
};
struct OutcomeById {
  bool operator()(const Outcome& a, const Outcome& b) const { return a.id < b.id; }
};

// A chosen agent with the first walk's decision, as a row needs it.
struct DecidedAgent : AgentDecision {
  uint32_t id = 0;
  PlanSlice slice;
};

// An id the second walk met.
struct Seen {
  uint32_t id;
};
struct SeenById {
  bool operator()(const Seen& a, const Seen& b) const { return a.id < b.id; }
};

DecidedAgent DecidedOf(const Chosen& c) {
  DecidedAgent e;
  e.id = c.id;
  e.slice = {c.offset, c.length};
  return e;
}

const char kScratchProblem[] = "cannot keep the chosen agents in a temporary file";

// A scratch file failed while the walks may already have written agents.
int StoppedForScratch() {
  TellProblem(std::string(kScratchProblem) + "; the restore stopped (--dry-run shows where the agents stand)");
  return kExitSomeFailed;
}

// The first record of `records` whose id is `id`: 1 found, 0 none, -1 the
// scratch file failed.
template <typename Record, typename Less>
int FindId(SortedRecords<Record, Less>& records, uint32_t id, Record* found) {
  Record key{};
  key.id = id;
  uint64_t at = 0;
  if (!records.LowerBound(key, &at)) return -1;
  if (at == records.size()) return 0;
  if (!records.At(at, found)) return -1;
  return found->id == id ? 1 : 0;
}


// `planBefore`: the plan's own before state, as the JSON form shows it.
Json Row(const DecidedAgent& e, const PlanAgent& planAgent, const Json& planBefore, const PlanState* now,
         const char* status, std::string note, OutputFormat format) {
  Json row = Json::object();
  row["id"] = e.id;
  row["name"] = planAgent.named ? Json(planAgent.name) : Json(nullptr);
  row["status"] = status;
  if (format == OutputFormat::kJson) {
    row["before"] = planBefore;
    row["now"] = now != nullptr ? StateJson(*now) : Json(nullptr);
  } else {
    for (int i = 0; i < kStateAttributeCount; ++i) {
      row[kStateAttributes[i].key] = now != nullptr ? StateCell(now->values[i]) : "";
    }
  }
  row["note"] = note.empty() ? Json(nullptr) : Json(std::move(note));
  return row;
}

bool IsFailure(const std::string& status) {
  // not-reached and missing are failures too: the agent is not known restored.
  return status != "unchanged" && status != "restored" && status != "would-restore";
}

// The chosen agents: those the migration changes, named by --agent if any,
// as records sorted by id. The whole file is checked before anything is
// written. "" or the problem (bad input).
std::string ChooseAgents(const RestoreOptions& options, std::FILE* file, PlanHeader* header,
                         ChosenAgents* chosen) {
  const std::set<std::string> named(options.agents.begin(), options.agents.end());
  std::set<std::string> found;
  bool kept = true;
  const std::string problem = ReadPlanFile(file, header, [&](const PlanAgent& agent, PlanSlice slice) {
    if (!named.empty()) {
      if (named.count(agent.named ? agent.name : "") == 0) return;
      found.insert(agent.name);
    }
    // The converted agents, and any other the migration changes (a family
    // gateway it cannot convert still gets its snap-in).
    if (agent.action != "convert" && agent.before == agent.after) return;
    kept = chosen->Add({agent.id, slice.offset, slice.length}) && kept;
  });
  if (!problem.empty()) return options.planPath + ": " + problem;
  if (!kept || !chosen->Sort()) return kScratchProblem;
  for (const std::string& name : named) {
    if (found.count(name) == 0) return "--agent " + name + ": the plan has no such agent";
  }
  Chosen previous{}, next{};
  for (uint64_t i = 0; i < chosen->size(); ++i) {
    if (!chosen->At(i, &next)) return kScratchProblem;
    if (i > 0 && next.id == previous.id) {
      return options.planPath + ": agent id " + std::to_string(next.id) + " appears twice";
    }
    previous = next;
  }
  return "";
}

// One restore over the chosen agents: a first walk that decides and writes,
// a second that reads every decided agent back and writes its row, the rows
// of the agents without one, and the summary.
class RestoreRun {
 public:
  RestoreRun(const RestoreOptions& options, std::FILE* plan, ChosenAgents& chosen, Destination& out)
      : options_(options), plan_(plan), chosen_(chosen), out_(out), progress_("restore", chosen.size()) {
    progress_.ShareTerminalWith(out);
  }

  // The first walk: every chosen agent compared, and written when it is to
  // be restored; each decision noted for the second walk.
  KVStatus DecideWalk();
  // The second walk: every decided agent read again, and its row.
  KVStatus ReadBackWalk(const WalkVerdict& firstWalk);
  // The rows of the chosen agents the second walk did not give one.
  void AgentsNotMet(const WalkVerdict& firstWalk, const WalkVerdict& bothWalks);
  int Finish(KVStatus firstWalk, KVStatus secondWalk, const WalkVerdict& firstVerdict);

  void Begin(const PlanHeader& header);
  bool readFailed() const { return readFailed_; }
  bool scratchFailed() const { return scratchFailed_; }
  bool SortDecisions() { return outcomes_.Sort(); }

 private:
  void Decide(const AgentFacts& facts);
  int FindDecided(uint32_t id, DecidedAgent* e);
  void Emit(const DecidedAgent& e, const ReadBack& read, const WalkVerdict& firstWalk,
            const WalkVerdict& bothWalks);
  Json BeforeAsWritten(PlanSlice slice);

  const RestoreOptions& options_;
  std::FILE* plan_;
  ChosenAgents& chosen_;
  Destination& out_;
  std::unique_ptr<RowWriter> writer_;
  SortedRecords<Outcome, OutcomeById> outcomes_;
  SortedRecords<Seen, SeenById> seen_;
  std::map<std::string, size_t> counts_;
  ProgressLine progress_;
  uint64_t compared_ = 0;
  uint64_t buffersGone_ = 0;
  bool readFailed_ = false, scratchFailed_ = false;
};

KVStatus RestoreRun::DecideWalk() {
  return WalkAgents(
      [this](const AgentFacts& facts) {
        if (readFailed_ || scratchFailed_) return;
        Decide(facts);
      },
      TellProblem);
}

void RestoreRun::Decide(const AgentFacts& facts) {
  Chosen c;
  const int chosenFound = FindId(chosen_, facts.objectId, &c);
  scratchFailed_ = chosenFound < 0;
  if (chosenFound <= 0) return;
  progress_.Update(++compared_);
  DecidedAgent e = DecidedOf(c);
  PlanAgent agent;
  if (!ReadPlanAgent(plan_, e.slice, &agent)) {
    readFailed_ = true;
    return;
  }
  DecideAgent(facts, agent, options_.force, options_.dryRun, &e);
  scratchFailed_ = !outcomes_.Add({e.id, e.decision, e.forced, e.status, e.call});
}

void RestoreRun::Begin(const PlanHeader& header) {
  writer_ = MakeRowWriter(options_.output.format, kLayout, out_);
  writer_->Begin({{"format", "regate-restore"},
                  {"version", 1},
                  {"plan", options_.planPath},
                  {"manager", header.manager},
                  {"tree", header.tree},
                  {"codePage", LocalCodePage()},
                  {"dryRun", options_.dryRun}});
}

// The chosen agent of `id` with the first walk's decision: 1 found, 0 not
// chosen, -1 a scratch file failed.
int RestoreRun::FindDecided(uint32_t id, DecidedAgent* e) {
  Chosen c;
  const int chosenFound = FindId(chosen_, id, &c);
  if (chosenFound <= 0) return chosenFound;
  *e = DecidedOf(c);
  Outcome o;
  const int decided = FindId(outcomes_, id, &o);
  if (decided < 0) return -1;
  if (decided > 0) {
    e->decision = o.decision;
    e->decided = true;
    e->forced = o.forced;
    e->status = o.status;
    e->call = o.call;
  }
  return 1;
}

// The plan's before state of the agent at `slice` as the file writes it,
// for the JSON form alone (null when it cannot be read again).
Json RestoreRun::BeforeAsWritten(PlanSlice slice) {
  Json agent;
  if (options_.output.format != OutputFormat::kJson || !ReadPlanAgent(plan_, slice, &agent)) return Json(nullptr);
  return agent["before"];
}

void RestoreRun::Emit(const DecidedAgent& e, const ReadBack& read, const WalkVerdict& firstWalk,
                      const WalkVerdict& bothWalks) {
  PlanAgent agent;
  if (!ReadPlanAgent(plan_, e.slice, &agent)) agent = PlanAgent{};
  const RestoreRowText text = RowText(e, agent, read, options_.dryRun, firstWalk, bothWalks);
  if (e.decision == Decision::Restore && agent.hasConsoleBuffers) buffersGone_ += agent.consoleBuffers;
  ++counts_[text.status];
  writer_->Row(Row(e, agent, BeforeAsWritten(e.slice), read.now, text.status, text.note, options_.output.format));
}

// Each decided agent gets its row when the second walk meets it; the others
// come after the walk, so that no agent has two rows.
KVStatus RestoreRun::ReadBackWalk(const WalkVerdict& firstWalk) {
  return WalkAgents(
      [&](const AgentFacts& facts) {
        if (scratchFailed_) return;
        DecidedAgent e;
        const int found = FindDecided(facts.objectId, &e);
        scratchFailed_ = found < 0;
        if (found <= 0 || !e.decided) return;
        scratchFailed_ = !seen_.Add({e.id});
        ReadBack read;
        read.failedCall = facts.failedCall;
        read.status = facts.failedStatus;
        const PlanState now = StateOf(facts.loadStringW, facts.ph, facts.snapin);
        if (read.failedCall == nullptr) read.now = &now;
        // The second walk's own verdict is known only at its end.
        Emit(e, read, firstWalk, firstWalk);
      },
      TellProblem);
}

// The chosen, the decided and the seen, all three in the order of their
// ids, merged.
void RestoreRun::AgentsNotMet(const WalkVerdict& firstWalk, const WalkVerdict& bothWalks) {
  scratchFailed_ = scratchFailed_ || !seen_.Sort();
  uint64_t decidedAt = 0, seenAt = 0;
  Outcome decided{};
  Seen met{};
  for (uint64_t i = 0; !scratchFailed_ && i < chosen_.size(); ++i) {
    Chosen c;
    scratchFailed_ = !chosen_.At(i, &c);
    DecidedAgent e = DecidedOf(c);
    for (; !scratchFailed_ && decidedAt < outcomes_.size(); ++decidedAt) {
      scratchFailed_ = !outcomes_.At(decidedAt, &decided);
      if (!scratchFailed_ && decided.id >= c.id) {
        if (decided.id == c.id) {
          e.decided = true;
          e.decision = decided.decision;
          e.forced = decided.forced;
          e.status = decided.status;
          e.call = decided.call;
        }
        break;
      }
    }
    bool wasSeen = false;
    for (; !scratchFailed_ && e.decided && seenAt < seen_.size(); ++seenAt) {
      scratchFailed_ = !seen_.At(seenAt, &met);
      if (!scratchFailed_ && met.id >= c.id) {
        wasSeen = met.id == c.id;
        break;
      }
    }
    if (scratchFailed_ || wasSeen) continue;
    Emit(e, ReadBack(), firstWalk, bothWalks);
  }
}

int RestoreRun::Finish(KVStatus firstWalk, KVStatus secondWalk, const WalkVerdict& firstVerdict) {
  if (scratchFailed_) {
    // The document is closed all the same; an --output file is left as it
    // was (the output is not committed).
    writer_->End({{"stopped", kScratchProblem}});
    return StoppedForScratch();
  }
  Json summary = Json::object();
  bool failed = firstWalk < 0 || secondWalk < 0;
  for (const auto& [status, count] : counts_) {
    summary[status] = count;
    failed = failed || IsFailure(status);
  }
  Json end = {{"summary", summary}};
  if (buffersGone_ > 0) {
    const std::string note = std::to_string(buffersGone_) +
                             " console-buffer objects deleted by the migration cannot be brought "
                             "back";
    end["consoleBuffers"] = note;
    std::fprintf(stderr, "regatectl: %s\n", note.c_str());
  }
  writer_->End(end);
  std::string error;
  if (!out_.Commit(&error)) return BadInput(error);
  if (firstVerdict.listedNone) return kExitNotReached;
  return failed ? kExitSomeFailed : kExitDone;
}

}  // namespace

int RunRestore(const RestoreOptions& options) {
  // The agents, chosen from the whole plan before anything is written.
  FilePtr file(std::fopen(options.planPath.c_str(), "rb"));
  if (!file) return BadInput(options.planPath + ": cannot be opened");
  PlanHeader header;
  ChosenAgents chosen;
  const std::string choiceProblem = ChooseAgents(options, file.get(), &header, &chosen);
  if (!choiceProblem.empty()) return BadInput(choiceProblem);

  // The run prepared: names and code page, the manager, and the output,
  // opened before anything is written, so that a destination that cannot
  // be made stops the run while nothing has changed.
  LocalNames names;
  unsigned codePage = 0;
  const std::string namesProblem = PlanNamesToLocal(options.planPath, header, options.codePage, &names, &codePage);
  if (!namesProblem.empty()) return BadInput(namesProblem);
  SetLocalCodePage(codePage);
  if (!ConnectManager(names.manager.c_str(), names.tree.c_str(), TellProblem)) return kExitNotReached;
  std::string error;
  std::unique_ptr<Destination> out = Destination::Open(options.output.path, &error);
  if (!out) return BadInput(error);

  // The first walk, one decision per chosen agent.
  RestoreRun run(options, file.get(), chosen, *out);
  const KVStatus firstWalk = run.DecideWalk();
  const WalkVerdict firstVerdict = LastWalkVerdict(firstWalk);
  if (run.readFailed()) return BadInput(options.planPath + ": changed while it was being read");
  if (run.scratchFailed() || !run.SortDecisions()) return StoppedForScratch();

  // The second walk, a row per decided agent met; the agents not met; the end.
  run.Begin(header);
  const KVStatus secondWalk = run.ReadBackWalk(firstVerdict);
  WalkVerdict bothVerdict = firstVerdict;
  bothVerdict.wentOverAll = firstVerdict.wentOverAll && LastWalkVerdict(secondWalk).wentOverAll;
  run.AgentsNotMet(firstVerdict, bothVerdict);
  return run.Finish(firstWalk, secondWalk, firstVerdict);
}
