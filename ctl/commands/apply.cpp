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
#include "ctl/commands/apply_agent.h"
#include "ctl/commands/commands.h"
#include "ctl/commands/manager_names.h"
#include "ctl/output/output.h"
#include "ctl/output/progress.h"
#include "ctl/plan/plan_agent_store.h"
#include "ctl/plan/plan_file.h"
#include "log/migration_log.h"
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

constexpr size_t kPlanBuffer = 256 * 1024;

// One chosen agent: 16 bytes, so 100,000 of them take 1.6 MB.
struct Chosen {
  uint32_t id = 0;
  uint64_t place = 0;  // in the store of chosen agents
};

// The agents a run acts on, chosen from the whole plan file before anything
// changes: the agents the plan changes, named by --agent if any, the first
// --limit of them in the plan's order. Each is kept as checked: the run acts
// on them, whatever happens to the file meanwhile.
struct ChosenAgents {
  PlanHeader header;
  std::vector<Chosen> byId;               // sorted by id
  std::vector<uint32_t> planOrder;        // their ids in the plan's order
  PlanAgentStore store;                   // each agent as checked
  std::set<std::string> unchangedNamed;   // --agent names the plan leaves as they are
};

// The chosen agent `id` in `byId`, or end().
std::vector<Chosen>::const_iterator FindChosen(const std::vector<Chosen>& byId, uint32_t id) {
  const auto it = std::lower_bound(byId.begin(), byId.end(), id,
                                   [](const Chosen& c, uint32_t value) { return c.id < value; });
  return it != byId.end() && it->id == id ? it : byId.end();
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
class ApplyRow {
 public:
  explicit ApplyRow(OutputFormat format) : format_(format) {
    // All members first: the object keeps them in a vector, which may move
    // while it grows.
    for (size_t i = 0; i < kCells; ++i) row_[kLayout.columns[i].key] = nullptr;
    for (size_t i = 0; i < kCells; ++i) cells_[i] = &row_[kLayout.columns[i].key];
  }

  const Json& Set(uint32_t id, const PlanAgent& planAgent, ApplyResult result, const std::string& note) {
    *cells_[0] = id;
    if (planAgent.named) {
      SetText(cells_[1], planAgent.name);
    } else {
      *cells_[1] = nullptr;
    }
    *cells_[2] = ApplyResultName(result);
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

// Reads the plan file whole, checking it, and chooses its agents. "" or the
// problem (bad input).
std::string ChooseAgents(const ApplyOptions& options, uint64_t limit, ChosenAgents* chosen) {
  // The buffer outlives the file.
  std::vector<char> planBuffer(kPlanBuffer);
  FilePtr file(std::fopen(options.planPath.c_str(), "rb"));
  if (!file) return options.planPath + ": cannot be opened";
  std::setvbuf(file.get(), planBuffer.data(), _IOFBF, planBuffer.size());
  const std::set<std::string> named(options.agents.begin(), options.agents.end());
  std::set<std::string> found;
  bool kept = chosen->store.Open();
  const std::string problem = ReadPlanFile(file.get(), &chosen->header, [&](const PlanAgent& agent, PlanSlice) {
    if (!named.empty()) {
      const std::string name = agent.named ? agent.name : "";
      if (named.count(name) == 0) return;
      found.insert(name);
      if (agent.before == agent.after) {
        chosen->unchangedNamed.insert(name);
        return;
      }
    }
    if (agent.before == agent.after) return;
    if (limit != 0 && chosen->byId.size() >= limit) return;
    Chosen c{agent.id, 0};
    kept = kept && chosen->store.Add(agent, &c.place);
    chosen->byId.push_back(c);
  });
  file.reset();
  if (!problem.empty()) return options.planPath + ": " + problem;
  if (!kept) return "cannot keep the chosen agents in a temporary file";
  for (const std::string& name : named) {
    if (found.count(name) == 0) return "--agent " + name + ": the plan has no such agent";
  }
  std::vector<Chosen>& byId = chosen->byId;
  chosen->planOrder.reserve(byId.size());
  for (const Chosen& c : byId) chosen->planOrder.push_back(c.id);
  std::sort(byId.begin(), byId.end(), [](const Chosen& a, const Chosen& b) { return a.id < b.id; });
  for (size_t i = 1; i < byId.size(); ++i) {
    if (byId[i].id == byId[i - 1].id) {
      return options.planPath + ": agent id " + std::to_string(byId[i].id) + " appears twice";
    }
  }
  return "";
}

// What the run needs before it changes anything: the plan for this build's
// family, the names in the plan's code page (the run's from now on), a log
// that can be opened, and the output, so that a destination that cannot be
// made stops the run while nothing has changed. "" or the problem.
std::string PrepareRun(const ApplyOptions& options, const PlanHeader& header, LocalNames* names,
                       std::string* logPath, std::unique_ptr<Destination>* out) {
  if (!EqualsIgnoreAsciiCase(header.family.c_str(), GatewayFamily)) {
    return options.planPath + ": the plan is for the " + header.family + " family; this regatectl converts " +
           GatewayFamily;
  }
  unsigned codePage = 0;
  const std::string namesProblem = PlanNamesToLocal(options.planPath, header, options.codePage, names, &codePage);
  if (!namesProblem.empty()) return namesProblem;
  SetLocalCodePage(codePage);
  *logPath = options.logPath.empty() ? kDefaultLogPath : options.logPath;
  if (!SetLogPath(logPath->c_str()) || !LogFileUsable()) return "--log " + *logPath + ": the log cannot be opened";
  std::string error;
  *out = Destination::Open(options.output.path, &error);
  return *out ? "" : error;
}

// One run over the chosen agents: the walk, a step per agent met, the rows
// of those never met, and the summary.
class ApplyRun {
 public:
  ApplyRun(ChosenAgents& chosen, Destination& out, RowWriter& writer, OutputFormat format)
      : chosen_(chosen), out_(out), writer_(writer), row_(format), met_(chosen.byId.size(), false),
        progress_("apply", chosen.byId.size()) {
    progress_.ShareTerminalWith(out);
  }

  // The walk ends when every chosen agent is met or a stop was requested;
  // the agents not chosen are not even read.
  KVStatus Walk() {
    return WalkAgentsWhile([this](const AgentFacts& facts) { return Visit(facts); }, LogAndTell,
                           [this](uint32_t id) {
                             return ConsoleStopRequested() || FindChosen(chosen_.byId, id) != chosen_.byId.end();
                           });
  }
  void AgentsNotMet(const WalkVerdict& verdict);
  int Finish(const WalkVerdict& verdict);

  bool interrupted() const { return interrupted_; }
  bool readFailed() const { return readFailed_; }

 private:
  bool Visit(const AgentFacts& facts);
  void Emit(uint32_t id, const PlanAgent& agent, ApplyResult result, const std::string& note) {
    ++counts_[ApplyResultName(result)];
    writer_.Row(row_.Set(id, agent, result, note));
  }

  ChosenAgents& chosen_;
  Destination& out_;
  RowWriter& writer_;
  ApplyRow row_;
  PlanAgent agent_;        // the plan's agent at hand, its text kept from agent to agent
  std::vector<bool> met_;  // whether each chosen agent was met, by its place in byId
  std::map<std::string, uint64_t> counts_;
  ProgressCounts progressCounts_;
  ProgressLine progress_;
  uint64_t done_ = 0;
  uint64_t notReached_ = 0;
  bool interrupted_ = false;
  bool readFailed_ = false;
};

// One agent the walk delivers: a chosen one, met for the first time, gets
// its step and its row at once. False ends the walk.
bool ApplyRun::Visit(const AgentFacts& facts) {
  const std::vector<Chosen>& byId = chosen_.byId;
  if (done_ == byId.size()) return false;
  if (ConsoleStopRequested()) {
    interrupted_ = true;
    return false;
  }
  const auto it = FindChosen(byId, facts.objectId);
  if (it == byId.end()) return true;
  const size_t index = static_cast<size_t>(it - byId.begin());
  if (met_[index]) return true;
  if (!chosen_.store.Get(it->place, &agent_) || agent_.id != facts.objectId) {
    readFailed_ = true;
    return false;
  }
  met_[index] = true;
  ++done_;
  AgentApplied applied = ApplyAgent(facts, agent_);
  if (applied.result == ApplyResult::Applied) ++progressCounts_.converted;
  if (applied.result == ApplyResult::Failed) ++progressCounts_.failed;
  if (applied.result == ApplyResult::AlreadyApplied || applied.result == ApplyResult::ChangedSincePlan) {
    ++progressCounts_.skipped;
  }
  Emit(facts.objectId, agent_, applied.result, std::move(applied.note));
  progress_.Update(done_, &progressCounts_);
  return done_ < byId.size();
}

// The agents never met, in the plan's order: missing when the walk went
// over every agent, else not reached.
void ApplyRun::AgentsNotMet(const WalkVerdict& verdict) {
  for (const uint32_t id : chosen_.planOrder) {
    const auto it = FindChosen(chosen_.byId, id);
    const size_t index = static_cast<size_t>(it - chosen_.byId.begin());
    if (met_[index]) continue;
    if (!chosen_.store.Get(it->place, &agent_)) agent_ = PlanAgent{};
    if (verdict.wentOverAll) {
      Emit(id, agent_, ApplyResult::Missing, "not found on the manager");
    } else {
      ++notReached_;
      Emit(id, agent_, ApplyResult::NotReached,
           interrupted_ ? "the run was interrupted first; run the same apply again"
                        : "the manager's agents could not all be read; run the same apply again");
    }
  }
  progress_.Update(done_, &progressCounts_);
}

int ApplyRun::Finish(const WalkVerdict& verdict) {
  Json summary = Json::object();
  bool allDone = verdict.wentOverAll && !logTroubleSeen;
  for (const auto& [result, count] : counts_) {
    summary[result] = count;
    allDone = allDone && (result == "applied" || result == "already-applied");
  }
  writer_.End({{"summary", summary}, {"interrupted", interrupted_}});
  if (interrupted_) {
    TellProblem("interrupted: " + std::to_string(notReached_) +
                " agents not reached; run the same apply again to finish");
  }
  std::string error;
  if (!out_.Commit(&error)) return BadInput(error);
  if (verdict.listedNone) return kExitNotReached;
  return allDone ? kExitDone : kExitSomeFailed;
}

}  // namespace

int RunApply(const ApplyOptions& options) {
  // Options.
  uint64_t limit = 0;
  if (!options.limit.empty()) {
    limit = ParseLimit(options.limit);
    if (limit == 0) return BadInput("--limit " + options.limit + ": give a whole number of 1 or more");
  }
  // The agents, chosen from the whole plan before anything changes.
  ChosenAgents chosen;
  const std::string choiceProblem = ChooseAgents(options, limit, &chosen);
  if (!choiceProblem.empty()) return BadInput(choiceProblem);

  // The run prepared: names, code page, log and output.
  LocalNames names;
  std::string logPath;
  std::unique_ptr<Destination> out;
  const std::string runProblem = PrepareRun(options, chosen.header, &names, &logPath, &out);
  if (!runProblem.empty()) return BadInput(runProblem);
  for (const std::string& name : chosen.unchangedNamed) {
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
  std::unique_ptr<RowWriter> writer = MakeRowWriter(options.output.format, kLayout, *out);
  writer->Begin({{"format", "regate-apply"},
                 {"version", 1},
                 {"plan", options.planPath},
                 {"manager", chosen.header.manager},
                 {"tree", chosen.header.tree},
                 {"codePage", LocalCodePage()},
                 {"log", LocalToUtf8(logPath)}});

  // The walk, one step per chosen agent met.
  ApplyRun run(chosen, *out, *writer, options.output.format);
  const KVStatus walk = run.Walk();
  LogEndBanner();
  ConsoleSetTextSink(nullptr);
  if (run.readFailed()) TellProblem("the chosen agents could not be read back from their temporary file");

  // The agents not met, then the end.
  const WalkVerdict verdict = LastWalkVerdict(walk, !run.interrupted() && !run.readFailed());
  run.AgentsNotMet(verdict);
  return run.Finish(verdict);
}
