// libFuzzer target: arbitrary bytes as a migration log, read as `report`
// reads it (every run, every agent) in the code page and written in the
// output format that the first byte picks. Build and run with .ci/fuzz.sh.
//
// Checked on every input besides the sanitizers: the runs found while
// locating them are the runs read; a run read again from its start banner
// gives the same agents with the same results (the page and verify rely on
// it); every agent read again alone at its offset, as verify does, is the
// same agent; every count of a run adds up to its agents; every local text
// becomes valid UTF-8 (it reads back as the same text).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ctl/base/text.h"
#include "ctl/log_reader/log_runs.h"
#include "ctl/output/output.h"
#include "tests/fuzz_check.h"
#include "text/code_page.h"

namespace {

// The code pages the first byte chooses among, above its two format bits.
const unsigned kCodePages[] = {1252, 932, 1250, 936, 949, 950, 1251, 1253, 874, 65001, 1258};

// The local text as the output gets it, checked to be valid UTF-8.
std::string CheckedUtf8(const std::string& local) {
  const std::string utf8 = LocalToUtf8(local);
  FUZZ_CHECK(text::Utf16ToUtf8(text::Utf8ToUtf16(utf8)) == utf8);
  return utf8;
}

const RowLayout kLayout = {{{"run", "Run", 3},
                            {"name", "Agent", 24},
                            {"result", "Result", 17},
                            {"detail", "Detail", 0}},
                           "runs",
                           "agents",
                           "result",
                           "Fuzz"};

struct Seen {
  std::string name;
  AgentResult result;
  uint64_t offset;
  std::string newLoadString;
};

// The overlaps LocateRun found lie between one run and the next, and what
// shows one comes after it starts.
void CheckOverlaps(const RunLocation& location) {
  for (const RunOverlap& overlap : location.overlaps) {
    FUZZ_CHECK(overlap.earlier + 1 == overlap.later && overlap.later <= location.runs);
    FUZZ_CHECK(overlap.evidence >= overlap.from);
  }
}

// Writes the run at hand as a group, checking that its counts add up to its
// agents; what it read of each agent, to read it again.
std::vector<Seen> WriteRun(RunReader& reader, int number, RowWriter& writer) {
  writer.BeginGroup({{"run", number}, {"family", CheckedUtf8(reader.run().family)}});
  std::vector<Seen> seen;
  LoggedAgent agent;
  while (reader.NextAgent(&agent)) {
    seen.push_back({agent.name, agent.result, agent.offset, agent.newLoadString});
    writer.Row({{"run", agent.run},
                {"name", CheckedUtf8(agent.name)},
                {"result", AgentResultName(agent.result)},
                {"detail", CheckedUtf8(agent.detail)}});
  }
  const RunInfo& run = reader.run();
  size_t total = 0;
  for (size_t count : run.counts) total += count;
  FUZZ_CHECK(total == seen.size());
  writer.EndGroup({{"end", RunEndName(run)}, {"agents", total}});
  return seen;
}

// The run read again from its start banner gives the same agents and the
// same end; every converted agent read alone at its offset is the same.
void CheckReadAgain(const RunInfo& run, const std::vector<Seen>& seen, RunReader& again, RunReader& alone) {
  FUZZ_CHECK(again.SeekRun(run.offset, run.number));
  LoggedAgent agent;
  size_t i = 0;
  while (again.NextAgent(&agent)) {
    FUZZ_CHECK(i < seen.size());
    FUZZ_CHECK(agent.name == seen[i].name && agent.result == seen[i].result &&
               agent.offset == seen[i].offset);
    ++i;
  }
  FUZZ_CHECK(i == seen.size());
  FUZZ_CHECK(std::string(RunEndName(again.run())) == RunEndName(run));
  for (const Seen& s : seen) {
    if (s.result != AgentResult::kConverted) continue;
    FUZZ_CHECK(alone.ReadAgentAt(s.offset, run.number, &agent));
    FUZZ_CHECK(agent.name == s.name && agent.newLoadString == s.newLoadString);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const OutputFormat format = static_cast<OutputFormat>(data[0] % 4);
  const size_t pages = sizeof kCodePages / sizeof kCodePages[0];
  SetLocalCodePage(kCodePages[(data[0] / 4) % pages]);
  // One stream per reader: a reader reads on from where its stream stands.
  std::FILE* files[3];
  for (std::FILE*& file : files) {
    file = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb");
    FUZZ_CHECK(file != nullptr);
  }
  const RunLocation location = LocateRun(files[0], 0);
  CheckOverlaps(location);

  std::string error;
  std::unique_ptr<Destination> out = Destination::Open("", &error);
  std::unique_ptr<RowWriter> writer = MakeRowWriter(format, kLayout, *out);
  writer->Begin({{"format", "fuzz"}});
  // A small buffer, so that records cross its end.
  RunReader reader(files[0], 64);
  RunReader again(files[1], 97);
  RunReader alone(files[2], 31);
  reader.SetOverlaps(location.overlaps);
  again.SetOverlaps(location.overlaps);
  int runs = 0;
  while (reader.NextRun()) {
    ++runs;
    FUZZ_CHECK(reader.run().number == runs);
    const std::vector<Seen> seen = WriteRun(reader, runs, *writer);
    CheckReadAgain(reader.run(), seen, again, alone);
  }
  FUZZ_CHECK(runs == location.runs);
  writer->End({{"runs", runs}});
  writer.reset();
  out->Commit(&error);
  for (std::FILE* f : files) std::fclose(f);
  return 0;
}
