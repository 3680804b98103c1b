// regatectl apply: carries out a reviewed plan, unattended and in stages. The
// plan file is read whole once to check it and to choose the agents (a small
// entry each in memory, the agent itself in a scratch store); the manager is
// then walked once, and each chosen agent is read now and converted by the
// migration's own per-agent conversion only when it is exactly as the plan
// found it. Its row is written at once.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "ctl/base/file_ptr.h"
#include "ctl/base/problem.h"
#include "ctl/base/text.h"
#include "ctl/commands/commands.h"
#include "ctl/commands/manager_names.h"
#include "ctl/output/output.h"
#include "ctl/output/progress.h"
#include "ctl/plan/plan_agent_store.h"
#include "ctl/plan/plan_file.h"
#include "log/migration_log.h"
#include "migration/agent_callback.h"
#include "migration/agent_prediction.h"
#include "migration/agent_reader.h"
#include "migration/connection.h"
#include "migration/gateway_family.h"
#include "migration/load_string.h"
#include "migration/run_banners.h"

namespace {

const RowLayout kLayout = {{{"id", "Id", 5},
                            {"name", "Agent", 24},
                            {"result", "Result", 18},
                            {"oldLoadString", "Old load string", 36},
                            {"newLoadString", "New load string", 36},
                            {"note", "Note", 0}},
                           "agents",
                           "",
                           "result",
                           "Apply"};

enum class Result : uint8_t {
  NotReached,  // not met before the run ended (interrupted, or the walk failed)
  Missing,     // the walk went over every agent without meeting it
  Applied,
  AlreadyApplied,
  ChangedSincePlan,
  Failed,
};

const char* ResultName(Result result) {
  switch (result) {
    case Result::NotReached:
      return "not-reached";
    case Result::Missing:
      return "missing";
    case Result::Applied:
      return "applied";
    case Result::AlreadyApplied:
      return "already-applied";
    case Result::ChangedSincePlan:
      return "changed-since-plan";
    case Result::Failed:
      return "failed";
  }
  return "failed";
}

constexpr size_t kPlanBuffer = 256 * 1024;

// One chosen agent: 16 bytes, so 100,000 of them take 1.6 MB.
struct Entry {
  uint32_t id = 0;
  uint64_t place = 0;  // in the store of chosen agents
};

// The entry of agent `id` in `entries` (sorted by id), or end().
std::vector<Entry>::const_iterator FindEntry(const std::vector<Entry>& entries, uint32_t id) {
  const auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                   [](const Entry& e, uint32_t value) { return e.id < value; });
  return it != entries.end() && it->id == id ? it : entries.end();
}

// Console text of the conversion ("Printer Agent: ...") has no place in
// apply's output; only a line about the log reaches standard error.
bool logTroubleSeen = false;
void ConversionConsoleText(const char* text) {
  if (std::strstr(text, "Error:") == nullptr) return;
  logTroubleSeen = true;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

// The connection's failure lines go to the log, as regate's do, and to
// standard error.
void LogAndTell(const char* line) {
  LogAlways(line);
  TellProblem(LocalToUtf8(line));
}

// True when the agent's name now is the one the plan recorded (a name
// without a value is recorded as none).
bool SameName(const AgentFacts& facts, const PlanAgent& planAgent) {
  if (facts.nameW.state != AttributeState::Text) return !planAgent.named;
  return planAgent.named && Utf16ToUtf8(facts.nameW.text) == planAgent.name;
}

// True when the conversion may run on an agent that stands so: as the plan
// found it, as its after, or stopped between the conversion's writes (the
// snap-in written and the load string not, or the other way round).
bool OnConversionPath(StateStand stand) {
  return stand == StateStand::kBefore || stand == StateStand::kAfter || stand == StateStand::kSnapinFirst ||
         stand == StateStand::kSnapinLast;
}

// A failing read of the agent, the printer or the conversion as a note.
std::string ReadFailedNote(const char* call, int32_t status) {
  return std::string(call) + " failed (status " + std::to_string(status) +
         ") while the agent was read; nothing written, run the same apply again";
}

// An agent whose new snap-in is all that the plan changes (its load string
// cannot be converted) still has console buffers that the plan counted:
// a run stopped after its snap-in write, before the deletions. Its state is
// already the plan's after, but the conversion has not finished; run again,
// it writes the same snap-in and deletes them, as the migration would. When
// the count cannot be read, the conversion runs again as well: it writes
// nothing but the plan's after.
bool ConsoleBuffersLeft(const AgentFacts& facts, const PlanAgent& planAgent) {
  if (planAgent.action != PlanActionName(PlanAction::NotConvertible)) return false;
  if (!planAgent.hasConsoleBuffers || planAgent.consoleBuffers == 0) return false;
  const AgentPrediction p = PredictAgent(facts.ctx, facts, GatewayFamily);
  return p.failedCall != nullptr || p.consoleBuffers > 0;
}

// What the migration would write to the agent now, when that is not what the
// plan recorded: its agent attributes are as the plan found them, but the
// decision also reads the printer (its adapter models choose the queue).
// "" when the migration would still do what the plan says. `readFailed` is
// set when the difference rests on a read that failed: nothing is known to
// have changed then.
std::string DecisionChange(const AgentFacts& facts, const PlanAgent& planAgent, bool* readFailed) {
  const AgentPrediction p =
      PredictAgent(facts.ctx, facts, GatewayFamily, PredictionReads::kDecisionsOnly);
  std::string change;
  if (planAgent.action != PlanActionName(p.action)) {
    change = std::string("the migration would now be ") + PlanActionName(p.action) +
             ", not as planned; left as it is";
  } else if (p.action == PlanAction::Convert) {
    const std::string now = Utf16ToUtf8(p.newLoadStringW);
    const StateValue& after = planAgent.after.values[kStateLoadString];
    if (after.kind != StateValue::Kind::kText || after.text != now) {
      change = "the migration would now write \"" + now + "\" (the printer changed); left as it is";
    }
  }
  *readFailed = !change.empty() && p.failedCall != nullptr;
  if (*readFailed) return ReadFailedNote(p.failedCall, p.failedStatus);
  return change;
}

// A failing call's log line as the first line of a note.
std::string FailedLineText(const char* line) {
  std::string text = line;
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return LocalToUtf8(text);
}

// A failing call's log line as one line of a note, with its status.
std::string FailedCallNote(const char* line, int32_t status) {
  return FailedLineText(line) + " (status " + std::to_string(status) + ")";
}

// True when `text` (UTF-16) is the text `value` of the plan holds.
bool SameText(const KVUnicode* text, const StateValue& value) {
  return value.kind == StateValue::Kind::kText && Utf16ToUtf8(text) == value.text;
}

// The write check apply gives the conversion: the load string and PH are
// written only when they are the plan's after and every step before them
// succeeded, so that an agent is left either as the plan's after or in a
// state the next apply finishes.
ConversionHooks PlanBoundHooks(const PlanAgent& planAgent, bool snapinOfConvertedAgent) {
  ConversionHooks hooks;
  hooks.snapinOfConvertedAgent = snapinOfConvertedAgent;
  hooks.beforeLoadStringWrite = [&planAgent](const KVUnicode* loadStringW, const KVUnicode* phW,
                                             int32_t snapinStatus,
                                             const char* stepFailedLine) -> std::string {
    if (snapinStatus != 0) {
      return "the snap-in update failed (status " + std::to_string(snapinStatus) + ")";
    }
    if (stepFailedLine != nullptr) return FailedLineText(stepFailedLine) + " (a step failed)";
    const StateValue& after = planAgent.after.values[kStateLoadString];
    if (!SameText(loadStringW, after)) {
      return "the conversion chose \"" + Utf16ToUtf8(loadStringW) + "\", the plan says \"" +
             after.text + "\"";
    }
    if (!SameText(phW, planAgent.after.values[kStatePh])) {
      return "the conversion chose the PH \"" + Utf16ToUtf8(phW) + "\", not the plan's";
    }
    return "";
  };
  return hooks;
}

// What the conversion wrote, for a note.
std::string WrittenText(const ConversionResult& r) {
  if (r.loadStringWritten) {
    return r.snapinWritten ? "written: the snap-in, the load string and the PH"
                           : "written: the load string and the PH";
  }
  return r.snapinWritten ? "written: the snap-in only, the load string not"
                         : "written: nothing";
}

// Why a conversion that ran did not leave the agent as the plan's after.
// "" when it did.
std::string ConversionProblem(const ConversionResult& r, const PlanAgent& planAgent) {
  const std::string again = "; " + WrittenText(r) + "; run the same apply again";
  if (!r.refused.empty()) return r.refused + again;
  if (r.failedLine != nullptr) return FailedCallNote(r.failedLine, r.outcome) + again;
  // The agent went on past a failed step; the log's reader counts it failed.
  if (r.stepFailedLine != nullptr) {
    return FailedLineText(r.stepFailedLine) + " (the conversion went on)" + again;
  }
  if (r.snapinStatus != 0) {
    return "the snap-in update failed (status " + std::to_string(r.snapinStatus) + ")" + again;
  }
  if (!planAgent.hasOutcome || planAgent.outcome != r.outcome) {
    return "the conversion closed with outcome " + std::to_string(r.outcome) + ", the plan expected " +
           (planAgent.hasOutcome ? std::to_string(planAgent.outcome) : std::string("none"));
  }
  return "";
}

// Sets `cell` to `text`, keeping the room of the text it held.
void SetText(Json* cell, const std::string& text) {
  if (cell->is_string()) {
    cell->get_ref<std::string&>().assign(text);
  } else {
    *cell = text;
  }
}

// A plan's load string in a row: its text or null in JSON, else its cell
// text ("(absent)", "(no value)").
void SetLoadString(Json* cell, const StateValue& value, OutputFormat format) {
  if (value.kind == StateValue::Kind::kText) {
    SetText(cell, value.text);
  } else if (format == OutputFormat::kJson) {
    *cell = nullptr;
  } else {
    SetText(cell, StateCell(value));
  }
}

// The row of one agent. One object serves every row: its members are made
// once, in the layout's order, and each row sets their values, keeping the
// room of their texts (a run writes a row for every chosen agent).
class AgentRow {
 public:
  explicit AgentRow(OutputFormat format) : format_(format) {
    // All members first: the object keeps them in a vector, which may move
    // while it grows.
    for (size_t i = 0; i < kCells; ++i) row_[kLayout.columns[i].key] = nullptr;
    for (size_t i = 0; i < kCells; ++i) cells_[i] = &row_[kLayout.columns[i].key];
  }

  const Json& Set(uint32_t id, const PlanAgent& planAgent, Result result, const std::string& note) {
    *cells_[0] = id;
    if (planAgent.named) {
      SetText(cells_[1], planAgent.name);
    } else {
      *cells_[1] = nullptr;
    }
    *cells_[2] = ResultName(result);
    SetLoadString(cells_[3], planAgent.before.values[kStateLoadString], format_);
    SetLoadString(cells_[4], planAgent.after.values[kStateLoadString], format_);
    if (note.empty()) {
      *cells_[5] = nullptr;
    } else {
      SetText(cells_[5], note);
    }
    return row_;
  }

 private:
  static constexpr size_t kCells = 6;  // id, name, result, old and new load string, note
  const OutputFormat format_;
  Json row_ = Json::object();
  Json* cells_[kCells] = {};  // the members of row_, which never gains or loses one
};

// --limit as given: a whole number of 1 or more. 0 when not.
uint64_t ParseLimit(const std::string& text) {
  if (text.empty() || text.size() > 18) return 0;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

int RunApply(const ApplyOptions& options) {
  const OutputFormat format = options.output.format;
  uint64_t limit = 0;
  if (!options.limit.empty()) {
    limit = ParseLimit(options.limit);
    if (limit == 0) return BadInput("--limit " + options.limit + ": give a whole number of 1 or more");
  }
  // The plan file is read whole once, and its chosen agents kept aside as
  // checked: the run acts on them, whatever happens to the file meanwhile.
  // The buffer outlives the file.
  std::vector<char> planBuffer(kPlanBuffer);
  FilePtr file(std::fopen(options.planPath.c_str(), "rb"));
  if (!file) return BadInput(options.planPath + ": cannot be opened");
  std::setvbuf(file.get(), planBuffer.data(), _IOFBF, planBuffer.size());

  // The whole file is checked, and the agents chosen, before anything changes:
  // the agents the plan changes, named by --agent if any, the first --limit
  // of them in the plan's order.
  const std::set<std::string> named(options.agents.begin(), options.agents.end());
  std::set<std::string> found;
  std::set<std::string> unchangedNamed;
  std::vector<Entry> entries;
  PlanAgentStore chosen;
  bool kept = chosen.Open();
  PlanHeader header;
  const std::string problem =
      ReadPlanFile(file.get(), &header, [&](const PlanAgent& agent, PlanSlice) {
        if (!named.empty()) {
          const std::string name = agent.named ? agent.name : "";
          if (named.count(name) == 0) return;
          found.insert(name);
          if (agent.before == agent.after) {
            unchangedNamed.insert(name);
            return;
          }
        }
        if (agent.before == agent.after) return;
        if (limit != 0 && entries.size() >= limit) return;
        Entry entry{agent.id, 0};
        kept = kept && chosen.Add(agent, &entry.place);
        entries.push_back(entry);
      });
  file.reset();
  if (!problem.empty()) return BadInput(options.planPath + ": " + problem);
  if (!kept) return BadInput("cannot keep the chosen agents in a temporary file");
  for (const std::string& name : named) {
    if (found.count(name) == 0) return BadInput("--agent " + name + ": the plan has no such agent");
  }
  // The plan's order, kept for the rows of the agents never met.
  std::vector<uint32_t> planOrder;
  planOrder.reserve(entries.size());
  for (const Entry& e : entries) planOrder.push_back(e.id);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.id < b.id; });
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].id == entries[i - 1].id) {
      return BadInput(options.planPath + ": agent id " + std::to_string(entries[i].id) +
                      " appears twice");
    }
  }
  if (!EqualsIgnoreAsciiCase(header.family.c_str(), GatewayFamily)) {
    return BadInput(options.planPath + ": the plan is for the " + header.family +
                    " family; this regatectl converts " + GatewayFamily);
  }
  LocalNames names;
  unsigned codePage = 0;
  const std::string namesProblem = PlanNamesToLocal(options.planPath, header, options.codePage, &names, &codePage);
  if (!namesProblem.empty()) return BadInput(namesProblem);
  SetLocalCodePage(codePage);
  const std::string logPath = options.logPath.empty() ? kDefaultLogPath : options.logPath;
  if (!SetLogPath(logPath.c_str()) || !LogFileUsable()) {
    return BadInput("--log " + logPath + ": the log cannot be opened");
  }
  // The output is opened before anything is written, so that a destination
  // that cannot be made stops the run while nothing has changed.
  std::string error;
  std::unique_ptr<Destination> out = Destination::Open(options.output.path, &error);
  if (!out) return BadInput(error);
  for (const std::string& name : unchangedNamed) {
    TellProblem("--agent " + name + ": the plan does not change this agent; nothing to apply");
  }

  // From here on the run is the log's: Ctrl-C and SIGTERM let the agent at
  // hand finish and the end banner be written.
  ConsoleCatchStopRequests();
  ConsoleSetTextSink(ConversionConsoleText);
  LogStartBanner();
  if (!ConnectManager(names.manager.c_str(), names.tree.c_str(), LogAndTell)) {
    LogEndBanner();
    return kExitNotReached;
  }

  std::unique_ptr<RowWriter> writer = MakeRowWriter(format, kLayout, *out);
  writer->Begin({{"format", "regate-apply"},
                 {"version", 1},
                 {"plan", options.planPath},
                 {"manager", header.manager},
                 {"tree", header.tree},
                 {"codePage", LocalCodePage()},
                 {"log", LocalToUtf8(logPath)}});

  // Whether each chosen agent was met, by its place in `entries`.
  std::vector<bool> met(entries.size(), false);
  std::map<std::string, uint64_t> counts;
  ProgressCounts progressCounts;
  ProgressLine progress("apply", entries.size());
  progress.ShareTerminalWith(*out);
  uint64_t done = 0;
  bool interrupted = false;
  bool readFailed = false;
  PlanAgent agent;  // the plan's agent at hand, its text kept from agent to agent
  AgentRow row(format);
  auto emit = [&](uint32_t id, const PlanAgent& agent, Result result, const std::string& note) {
    ++counts[ResultName(result)];
    writer->Row(row.Set(id, agent, result, note));
  };

  const KVStatus walk = WalkAgentsWhile(
      [&](const AgentFacts& facts) {
        if (done == entries.size()) return false;
        if (ConsoleStopRequested()) {
          interrupted = true;
          return false;
        }
        const auto it = FindEntry(entries, facts.objectId);
        if (it == entries.end()) return true;
        const size_t index = static_cast<size_t>(it - entries.begin());
        if (met[index]) return true;
        if (!chosen.Get(it->place, &agent) || agent.id != facts.objectId) {
          readFailed = true;
          return false;
        }
        met[index] = true;
        ++done;
        Result result = Result::ChangedSincePlan;
        std::string note;
        const StateStand stand =
            StandOf(StateOf(facts.loadStringW, facts.ph, facts.snapin), agent.before, agent.after);
        const bool sameName = SameName(facts, agent);
        if (facts.failedCall != nullptr) {
          result = Result::Failed;
          note = ReadFailedNote(facts.failedCall, facts.failedStatus);
        } else if (sameName && stand == StateStand::kAfter && !ConsoleBuffersLeft(facts, agent)) {
          result = Result::AlreadyApplied;
        } else if (sameName && OnConversionPath(stand)) {
          // The load string is already the plan's after: only the snap-in
          // is left to write, and there is nothing to decide.
          const bool snapinOnly = stand == StateStand::kSnapinLast;
          bool readFailedNow = false;
          if (!snapinOnly) note = DecisionChange(facts, agent, &readFailedNow);
          if (readFailedNow) result = Result::Failed;
          if (note.empty()) {
            const ConversionHooks hooks = PlanBoundHooks(agent, snapinOnly);
            const ConversionResult r = ConvertDeliveredAgent(facts.ctx, facts.object, &hooks);
            note = ConversionProblem(r, agent);
            result = note.empty() ? Result::Applied : Result::Failed;
          }
        } else {
          note = "changed since the plan; left as it is";
        }
        if (result == Result::Applied) ++progressCounts.converted;
        if (result == Result::Failed) ++progressCounts.failed;
        if (result == Result::AlreadyApplied || result == Result::ChangedSincePlan) {
          ++progressCounts.skipped;
        }
        emit(facts.objectId, agent, result, std::move(note));
        progress.Update(done, &progressCounts);
        return done < entries.size();
      },
      LogAndTell,
      // The agents not chosen are not even read; a stop request is taken
      // at once, whichever agent comes.
      [&](uint32_t id) { return ConsoleStopRequested() || FindEntry(entries, id) != entries.end(); });
  LogEndBanner();
  ConsoleSetTextSink(nullptr);
  if (readFailed) TellProblem("the chosen agents could not be read back from their temporary file");

  // The agents never met, in the plan's order: missing when the walk went
  // over every agent, else not reached.
  const WalkVerdict verdict = LastWalkVerdict(walk, !interrupted && !readFailed);
  uint64_t notReached = 0;
  for (const uint32_t id : planOrder) {
    const auto it = FindEntry(entries, id);
    const size_t index = static_cast<size_t>(it - entries.begin());
    if (met[index]) continue;
    if (!chosen.Get(it->place, &agent)) agent = PlanAgent{};
    if (verdict.wentOverAll) {
      emit(id, agent, Result::Missing, "not found on the manager");
    } else {
      ++notReached;
      emit(id, agent, Result::NotReached,
           interrupted ? "the run was interrupted first; run the same apply again"
                       : "the manager's agents could not all be read; run the same apply again");
    }
  }
  progress.Update(done, &progressCounts);

  Json summary = Json::object();
  bool allDone = verdict.wentOverAll && !logTroubleSeen;
  for (const auto& [result, count] : counts) {
    summary[result] = count;
    allDone = allDone && (result == "applied" || result == "already-applied");
  }
  writer->End({{"summary", summary}, {"interrupted", interrupted}});
  if (interrupted) {
    TellProblem("interrupted: " + std::to_string(notReached) +
                " agents not reached; run the same apply again to finish");
  }
  if (!out->Commit(&error)) return BadInput(error);
  if (verdict.listedNone) return kExitNotReached;
  return allDone ? kExitDone : kExitSomeFailed;
}
