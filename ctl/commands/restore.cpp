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

// What the first walk decided for one chosen agent.
enum class Decision : uint8_t {
  Missing,          // not met on the manager
  Unchanged,        // as the plan found it
  ChangedSincePlan, // neither before nor after: skipped
  Restore,          // written (or, in a dry run, to be written)
  WriteFailed,      // the modification failed
  ReadFailed,       // a read of the agent failed: nothing written
};

// A chosen agent: its id and where the plan holds it.
struct Chosen {
  uint32_t id;
  int64_t offset;
  int64_t length;
};
struct ChosenById {
  bool operator()(const Chosen& a, const Chosen& b) const { return a.id < b.id; }
};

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
struct Entry {
  uint32_t id = 0;
  PlanSlice slice;
  Decision decision = Decision::Missing;
  bool decided = false;  // the first walk met it
  bool forced = false;
  KVStatus status = 0;
  const char* call = nullptr;
};

// How the second walk's reading of a written agent went.
struct ReadBack {
  const PlanState* now = nullptr;    // the state read; null when not read
  const char* failedCall = nullptr;  // the read that failed
  KVStatus status = 0;
};

// An id the second walk met.
struct Seen {
  uint32_t id;
};
struct SeenById {
  bool operator()(const Seen& a, const Seen& b) const { return a.id < b.id; }
};

Entry EntryOf(const Chosen& c) {
  Entry e;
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


// `walked`: both walks went over every agent, so an agent they did not meet
// is not on the manager.
const char* StatusName(const Entry& e, bool dryRun, bool readBack, bool walked) {
  switch (e.decision) {
    case Decision::Missing:
      return walked ? "missing" : "not-reached";
    case Decision::ReadFailed:
      return "failed";
    case Decision::Unchanged:
      return "unchanged";
    case Decision::ChangedSincePlan:
      return "changed-since-plan";
    case Decision::WriteFailed:
      return "failed";
    case Decision::Restore:
      break;
  }
  if (dryRun) return "would-restore";
  return readBack ? "restored" : "failed";
}

// The note of a failing call.
std::string CallNote(const char* call, KVStatus status) {
  return std::string(call != nullptr ? call : "a call") + " failed (status " + std::to_string(status) +
         ")";
}

// `planBefore`: the plan's own before state, as the JSON form shows it.
Json Row(const Entry& e, const PlanAgent& planAgent, const Json& planBefore, const PlanState* now,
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

}  // namespace

int RunRestore(const RestoreOptions& options) {
  const OutputFormat format = options.output.format;
  FilePtr file(std::fopen(options.planPath.c_str(), "rb"));
  if (!file) return BadInput(options.planPath + ": cannot be opened");

  // First reading: the whole file is checked before anything is written.
  const std::set<std::string> named(options.agents.begin(), options.agents.end());
  std::set<std::string> found;
  SortedRecords<Chosen, ChosenById> entries;
  bool kept = true;
  PlanHeader header;
  const std::string problem =
      ReadPlanFile(file.get(), &header, [&](const PlanAgent& agent, PlanSlice slice) {
        if (!named.empty()) {
          if (named.count(agent.named ? agent.name : "") == 0) return;
          found.insert(agent.name);
        }
        // The converted agents, and any other the migration changes (a
        // family gateway it cannot convert still gets its snap-in).
        if (agent.action != "convert" && agent.before == agent.after) return;
        kept = entries.Add({agent.id, slice.offset, slice.length}) && kept;
      });
  if (!problem.empty()) return BadInput(options.planPath + ": " + problem);
  if (!kept || !entries.Sort()) return BadInput(kScratchProblem);
  for (const std::string& name : named) {
    if (found.count(name) == 0) return BadInput("--agent " + name + ": the plan has no such agent");
  }
  Chosen previous{}, chosen{};
  for (uint64_t i = 0; i < entries.size(); ++i) {
    if (!entries.At(i, &chosen)) return BadInput(kScratchProblem);
    if (i > 0 && chosen.id == previous.id) {
      return BadInput(options.planPath + ": agent id " + std::to_string(chosen.id) + " appears twice");
    }
    previous = chosen;
  }

  LocalNames names;
  unsigned codePage = 0;
  const std::string namesProblem = PlanNamesToLocal(options.planPath, header, options.codePage, &names, &codePage);
  if (!namesProblem.empty()) return BadInput(namesProblem);
  SetLocalCodePage(codePage);
  if (!ConnectManager(names.manager.c_str(), names.tree.c_str(), TellProblem)) {
    return kExitNotReached;
  }

  // The output is opened before anything is written, so that a destination
  // that cannot be made stops the run while nothing has changed.
  std::string error;
  std::unique_ptr<Destination> out = Destination::Open(options.output.path, &error);
  if (!out) return BadInput(error);

  // First walk: compare every chosen agent and write the ones to restore;
  // each decision is noted for the second walk.
  bool readFailed = false, scratchFailed = false;
  SortedRecords<Outcome, OutcomeById> outcomes;
  auto decide = [&](const AgentFacts& facts, Entry* e) {
    PlanAgent agent;
    if (!ReadPlanAgent(file.get(), e->slice, &agent)) {
      readFailed = true;
      return;
    }
    if (facts.failedCall != nullptr) {
      // What was read may not be what the agent holds: nothing is decided.
      e->decision = Decision::ReadFailed;
      e->call = facts.failedCall;
      e->status = facts.failedStatus;
      return;
    }
    const PlanState now = StateOf(facts.loadStringW, facts.ph, facts.snapin);
    if (CountsAsRestored(now, agent.before, agent.after)) {
      e->decision = Decision::Unchanged;
      return;
    }
    if (StandOf(now, agent.before, agent.after) == StateStand::kElsewhere) {
      if (!options.force) {
        e->decision = Decision::ChangedSincePlan;
        return;
      }
      e->forced = true;
    }
    e->decision = Decision::Restore;
    if (options.dryRun) return;
    int written = 0;
    e->status = WriteBeforeState(LibraryContext, facts.objectId, agent.before, &written, &e->call);
    if (e->status != 0) e->decision = Decision::WriteFailed;
  };
  // The chosen agent of `id` with the first walk's decision: 1 found, 0 not
  // chosen, -1 a scratch file failed.
  auto find = [&](uint32_t id, Entry* e) {
    Chosen c;
    const int chosenFound = FindId(entries, id, &c);
    if (chosenFound <= 0) return chosenFound;
    *e = EntryOf(c);
    Outcome o;
    const int decided = FindId(outcomes, id, &o);
    if (decided < 0) return -1;
    if (decided > 0) {
      e->decision = o.decision;
      e->decided = true;
      e->forced = o.forced;
      e->status = o.status;
      e->call = o.call;
    }
    return 1;
  };
  ProgressLine progress("restore", entries.size());
  progress.ShareTerminalWith(*out);
  uint64_t compared = 0;
  const KVStatus firstWalk = WalkAgents(
      [&](const AgentFacts& facts) {
        if (readFailed || scratchFailed) return;
        Chosen c;
        const int chosenFound = FindId(entries, facts.objectId, &c);
        scratchFailed = chosenFound < 0;
        if (chosenFound <= 0) return;
        progress.Update(++compared);
        Entry e = EntryOf(c);
        decide(facts, &e);
        if (!readFailed) scratchFailed = !outcomes.Add({e.id, e.decision, e.forced, e.status, e.call});
      },
      TellProblem);
  // The enumeration failed before it delivered any agent: the manager's
  // agents could not be listed at all, and nothing was written.
  const bool listedNone = firstWalk != 0 && AgentsDeliveredByLastWalk() == 0;
  if (readFailed) return BadInput(options.planPath + ": changed while it was being read");
  if (scratchFailed || !outcomes.Sort()) {
    return StoppedForScratch();
  }

  std::unique_ptr<RowWriter> writer = MakeRowWriter(format, kLayout, *out);
  writer->Begin({{"format", "regate-restore"},
                 {"version", 1},
                 {"plan", options.planPath},
                 {"manager", header.manager},
                 {"tree", header.tree},
                 {"codePage", LocalCodePage()},
                 {"dryRun", options.dryRun}});

  // Second walk: every chosen agent read again, and its row.
  std::map<std::string, size_t> counts;
  uint64_t buffersGone = 0;
  bool walked = firstWalk == 0;  // the second walk's status joins it when known
  // The plan's before state of the agent at `slice` as the file writes it,
  // for the JSON form alone (null when it cannot be read again).
  auto beforeAsWritten = [&](PlanSlice slice) {
    Json agent;
    if (format != OutputFormat::kJson || !ReadPlanAgent(file.get(), slice, &agent)) return Json(nullptr);
    return agent["before"];
  };
  auto emit = [&](const Entry& e, const ReadBack& read) {
    const PlanState* now = read.now;
    PlanAgent agent;
    if (!ReadPlanAgent(file.get(), e.slice, &agent)) agent = PlanAgent{};
    const bool readBack = now != nullptr && ReadsBackAsBefore(*now, agent.before);
    // An agent the first walk did not meet is missing only when that walk
    // went over every agent.
    const bool missingKnown = e.decision == Decision::Missing ? firstWalk == 0 : walked;
    const char* status = StatusName(e, options.dryRun, readBack, missingKnown);
    std::string note;
    const bool written = e.decision == Decision::Restore && !options.dryRun;
    if (e.decision == Decision::Missing && !missingKnown) {
      note = "the manager's agents could not all be read; nothing written, run the same restore again";
    } else if (e.decision == Decision::ReadFailed) {
      note = CallNote(e.call, e.status) + " while the agent was read; nothing written, run the same "
             "restore again";
    } else if (e.decision == Decision::WriteFailed) {
      note = CallNote(e.call, e.status) + "; nothing written, run the same restore again";
    } else if (written && read.failedCall != nullptr) {
      note = "written; reading it back failed: " + CallNote(read.failedCall, read.status) +
             " (run the same restore again to see it)";
    } else if (written && now == nullptr) {
      // The second walk did not meet it: it stopped, or the agent went.
      status = walked ? "missing" : "not-reached";
      note = walked ? "written, then not found on the manager"
                    : "written; not read back, the walk failed first (run the same restore again)";
    } else if (written && !readBack) {
      note = "read back differently from what was written";
    } else if (e.decision == Decision::ChangedSincePlan) {
      note = "changed since the plan; left as it is (--force writes it anyway)";
    }
    if (e.forced) note = "changed since the plan; restored because of --force";
    if (now != nullptr && e.decision != Decision::ChangedSincePlan) {
      const std::string kept = KeptAttributesNote(*now, agent.before);
      if (!kept.empty()) note += (note.empty() ? "" : "; ") + kept;
    }
    if (e.decision == Decision::Restore && agent.hasConsoleBuffers) buffersGone += agent.consoleBuffers;
    ++counts[status];
    writer->Row(Row(e, agent, beforeAsWritten(e.slice), now, status, note, format));
  };
  // Each decided agent gets its row when the second walk meets it; the
  // others come after the walk, so that no agent has two rows.
  SortedRecords<Seen, SeenById> seen;
  const KVStatus secondWalk = WalkAgents(
      [&](const AgentFacts& facts) {
        if (scratchFailed) return;
        Entry e;
        const int found = find(facts.objectId, &e);
        scratchFailed = found < 0;
        if (found <= 0 || !e.decided) return;
        scratchFailed = !seen.Add({e.id});
        ReadBack read;
        read.failedCall = facts.failedCall;
        read.status = facts.failedStatus;
        const PlanState now = StateOf(facts.loadStringW, facts.ph, facts.snapin);
        if (read.failedCall == nullptr) read.now = &now;
        emit(e, read);
      },
      TellProblem);
  walked = walked && secondWalk == 0;
  // The chosen agents without a row, in the order of their ids: the chosen,
  // the decided and the seen, all three in that order, merged.
  scratchFailed = scratchFailed || !seen.Sort();
  uint64_t decidedAt = 0, seenAt = 0;
  Outcome decided{};
  Seen met{};
  for (uint64_t i = 0; !scratchFailed && i < entries.size(); ++i) {
    Chosen c;
    scratchFailed = !entries.At(i, &c);
    Entry e = EntryOf(c);
    for (; !scratchFailed && decidedAt < outcomes.size(); ++decidedAt) {
      scratchFailed = !outcomes.At(decidedAt, &decided);
      if (!scratchFailed && decided.id >= c.id) {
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
    for (; !scratchFailed && e.decided && seenAt < seen.size(); ++seenAt) {
      scratchFailed = !seen.At(seenAt, &met);
      if (!scratchFailed && met.id >= c.id) {
        wasSeen = met.id == c.id;
        break;
      }
    }
    if (scratchFailed || wasSeen) continue;
    emit(e, ReadBack());
  }
  if (scratchFailed) {
    // The document is closed all the same; an --output file is left as it
    // was (the output is not committed).
    writer->End({{"stopped", kScratchProblem}});
    return StoppedForScratch();
  }

  Json summary = Json::object();
  bool failed = firstWalk < 0 || secondWalk < 0;
  for (const auto& [status, count] : counts) {
    summary[status] = count;
    failed = failed || IsFailure(status);
  }
  Json end = {{"summary", summary}};
  if (buffersGone > 0) {
    const std::string note = std::to_string(buffersGone) +
                             " console-buffer objects deleted by the migration cannot be brought "
                             "back";
    end["consoleBuffers"] = note;
    std::fprintf(stderr, "regatectl: %s\n", note.c_str());
  }
  writer->End(end);
  if (!out->Commit(&error)) return BadInput(error);
  if (listedNone) return kExitNotReached;
  return failed ? kExitSomeFailed : kExitDone;
}
