/*
 * Turns a --run choice into an open log file, a run number and the offset of that run's start
 * banner, and tells overlaps that touch the chosen runs. ChooseRuns checks the choice first, then
 * scans the file once through LocateRun; TellOverlaps reads the ChosenRuns it filled.
 */
#include "ctl/log_reader/run_choice.h"

#include <cerrno>
#include <cstring>

#include "ctl/base/problem.h"
#include "ctl/log_reader/log_runs.h"

namespace {

// A run number: digits only, at least 1. 0 when `text` is none.
int RunNumber(const std::string& text) {
  // Nine digits at most keeps std::stoi within int range; "0" or "000" give 0, which counts as no
  // run number.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stoi(text);
}

}  // namespace

bool ChooseRuns(const std::string& logPath, const std::string& choice, bool allowAll,
                ChosenRuns* chosen, std::string* error) {
  // For "last" and "all" wanted stays 0, which LocateRun takes as keeping the last banner's
  // offset.
  const int wanted = RunNumber(choice);
  chosen->all = allowAll && choice == "all";
  if (wanted == 0 && choice != "last" && !chosen->all) {
    *error = "--run " + choice + ": give last" + (allowAll ? ", all" : "") + " or a run number (1 is the oldest)";
    return false;
  }
  chosen->file.reset(std::fopen(logPath.c_str(), "rb"));
  if (!chosen->file) {
    *error = "cannot read " + logPath + ": " + std::strerror(errno);
    return false;
  }
  const RunLocation location = LocateRun(chosen->file.get(), wanted);
  if (location.error) {
    *error = "cannot read " + logPath;
    return false;
  }
  chosen->runCount = location.runs;
  chosen->overlaps = location.overlaps;
  if (location.runs == 0) {
    *error = logPath + " is not a migration log: it holds no start banner";
    return false;
  }
  if (wanted > location.runs) {
    *error = "--run " + choice + ": " + logPath + " holds " + std::to_string(location.runs) +
             (location.runs == 1 ? " run" : " runs");
    return false;
  }
  // The scan left the position at the end of the file, so the caller gets it back at its start.
  std::rewind(chosen->file.get());
  // With "last" or "all" the number is the run count, e.g. 3 runs give 3, and offset is the last
  // run's banner.
  chosen->number = wanted == 0 ? location.runs : wanted;
  chosen->offset = location.offset;
  return true;
}

void TellOverlaps(const ChosenRuns& chosen) {
  for (const RunOverlap& overlap : chosen.overlaps) {
    // Under all, every overlap is told; otherwise only those naming the run, e.g. run 2 tells
    // (1,2) and (2,3).
    const bool chosenRun = chosen.all || overlap.earlier == chosen.number || overlap.later == chosen.number;
    if (chosenRun) TellProblem(OverlapText(overlap));
  }
}
