// regatectl report: every agent of a migration log's runs, as the log tells
// it, with a summary per run. Rows are streamed; the HTML page, which puts
// the summary and the failed agents first, reads each run again instead of
// holding its rows, and keeps within its size limit: a first reading
// announces every failed and interrupted agent, which it shows in full; the
// others are shown while there is room and counted beyond that.

#include <string>

#include "ctl/base/problem.h"
#include "ctl/base/text.h"
#include "ctl/commands/commands.h"
#include "ctl/log_reader/log_runs.h"
#include "ctl/log_reader/run_choice.h"
#include "ctl/output/output.h"

namespace {

const RowLayout kLayout = {
    {{"run", "Run", 3},
     {"name", "Agent", 24},
     {"result", "Result", 17},
     {"gateway", "Gateway", 8},
     {"oldLoadString", "Old load string", 30},
     {"newLoadString", "New load string", 30},
     {"detail", "Detail", 0}},
    "runs",
    "agents",
    "result",
    "Migration report"};

bool NeedsAttention(AgentResult result) {
  return result == AgentResult::kFailed || result == AgentResult::kInterrupted;
}

Json AgentJson(const LoggedAgent& agent, bool withRun) {
  Json row = Json::object();
  if (withRun) row["run"] = agent.run;
  row["name"] = LocalToUtf8(agent.name);
  row["result"] = AgentResultName(agent.result);
  row["gateway"] = LocalToUtf8(agent.gateway);
  row["oldLoadString"] = LocalToUtf8(agent.oldLoadString);
  row["newLoadString"] = LocalToUtf8(agent.newLoadString);
  row["detail"] = LocalToUtf8(agent.detail);
  return row;
}

// The count of every result; `withZeros` false leaves out the results that
// did not occur.
Json Summary(const RunInfo& run, bool withZeros) {
  Json summary = Json::object();
  for (size_t i = 0; i < kAgentResultCount; ++i) {
    // "unattributed" only where runs overlap.
    const bool listed = withZeros && static_cast<AgentResult>(i) != AgentResult::kUnattributed;
    if (listed || run.counts[i] > 0) summary[AgentResultName(static_cast<AgentResult>(i))] = run.counts[i];
  }
  return summary;
}

size_t Total(const RunInfo& run) {
  size_t total = 0;
  for (size_t count : run.counts) total += count;
  return total;
}

// Whether the run's outcome asks for the administrator's attention: also a
// run that stopped before its end, whose later agents were never seen.
bool RunFailed(const RunInfo& run) {
  return run.overlapping || !run.managerReached || run.enumerationFailed || !run.ended ||
         run.counts[static_cast<size_t>(AgentResult::kFailed)] > 0 ||
         run.counts[static_cast<size_t>(AgentResult::kInterrupted)] > 0;
}

// One run as rows, in the log's order, then its summary. Returns the run.
RunInfo StreamRun(RunReader& reader, OutputFormat format, RowWriter& writer) {
  writer.BeginGroup({{"run", reader.run().number}, {"family", LocalToUtf8(reader.run().family)}});
  LoggedAgent agent;
  while (reader.NextAgent(&agent)) writer.Row(AgentJson(agent, format != OutputFormat::kJson));
  const RunInfo& run = reader.run();
  Json end = {{"managerReached", run.managerReached},
              {"ended", run.ended},
              {"end", RunEndName(run)}};
  if (!run.detail.empty()) end["connection"] = LocalToUtf8(run.detail);
  if (run.overlapping) end["overlap"] = OverlapText(run.overlap);
  end["summary"] = Summary(run, format == OutputFormat::kJson);
  if (format != OutputFormat::kJson) end["agents"] = Total(run);
  writer.EndGroup(end);
  return run;
}

// One run for the page: its summary first (a first reading), then the
// failed and interrupted agents (a second), then the others (a third).
bool PageRun(RunReader& reader, uint64_t offset, int number, RowWriter& writer, RunInfo* info) {
  LoggedAgent agent;
  while (reader.NextAgent(&agent)) {
  }
  const RunInfo run = reader.run();
  const std::string family = LocalToUtf8(run.family);
  Json header = {{"heading", "Run " + std::to_string(number) + ": " + family + ", " + RunEndName(run) +
                                 ", " + std::to_string(Total(run)) + " agents"},
                 {"family", family},
                 {"end", RunEndName(run)},
                 {"agents", Total(run)}};
  if (!run.detail.empty()) header["connection"] = LocalToUtf8(run.detail);
  if (run.overlapping) header["overlap"] = OverlapText(run.overlap);
  header["summary"] = Summary(run, false);
  writer.BeginGroup(header);
  for (bool attention : {true, false}) {
    if (!reader.SeekRun(offset, number)) return false;
    while (reader.NextAgent(&agent)) {
      if (NeedsAttention(agent.result) != attention) continue;
      if (attention) {
        writer.Row(AgentJson(agent, true));
      } else {
        writer.RowIfRoom(AgentJson(agent, true));
      }
    }
  }
  writer.EndGroup(Json::object());
  *info = run;
  return true;
}

// The page's first reading: each run it shows, and every agent of them it
// must show in full. False when the chosen run cannot be read.
bool ExpectPage(std::FILE* file, const ChosenRuns& chosen, RowWriter& writer) {
  RunReader reader(file);
  reader.SetOverlaps(chosen.overlaps);
  if (!chosen.all && !reader.SeekRun(chosen.offset, chosen.number)) return false;
  for (int run = 0; run < (chosen.all ? chosen.runCount : 1); ++run) {
    if (chosen.all && !reader.NextRun()) break;
    writer.ExpectGroup();
    LoggedAgent agent;
    while (reader.NextAgent(&agent)) {
      if (NeedsAttention(agent.result)) writer.ExpectRow(AgentJson(agent, true));
    }
  }
  return std::fseek(file, 0, SEEK_SET) == 0;
}

}  // namespace

int RunReport(const ReportOptions& options) {
  const OutputFormat format = options.output.format;
  ChosenRuns chosen;
  std::string error;
  if (!ChooseRuns(options.logPath, options.run, true, &chosen, &error)) return BadInput(error);
  std::unique_ptr<Destination> out = Destination::Open(options.output.path, &error);
  if (!out) return BadInput(error);

  TellOverlaps(chosen);
  std::unique_ptr<RowWriter> writer = MakeRowWriter(format, kLayout, *out);
  if (format == OutputFormat::kHtml && !ExpectPage(chosen.file.get(), chosen, *writer)) {
    return BadInput("cannot read " + options.logPath);
  }
  RunReader reader(chosen.file.get());
  reader.SetOverlaps(chosen.overlaps);
  writer->Begin({{"format", "regate-report"}, {"version", 1}, {"log", options.logPath}, {"codePage", LocalCodePage()}});
  bool failed = false;
  const int first = chosen.all ? 1 : chosen.number;
  const int last = chosen.all ? chosen.runCount : chosen.number;
  if (!chosen.all && !reader.SeekRun(chosen.offset, chosen.number)) {
    return BadInput("cannot read " + options.logPath);
  }
  for (int number = first; number <= last; ++number) {
    if (chosen.all && !reader.NextRun()) break;
    RunInfo run;
    if (format == OutputFormat::kHtml) {
      const uint64_t offset = reader.run().offset;
      // The last reading ends where the next run starts.
      if (!PageRun(reader, offset, number, *writer, &run)) return BadInput("cannot read " + options.logPath);
    } else {
      run = StreamRun(reader, format, *writer);
    }
    failed = failed || RunFailed(run);
  }
  writer->End(Json::object());
  writer.reset();
  if (!out->Commit(&error)) return BadInput(error);
  return failed ? kExitSomeFailed : kExitDone;
}
