// The runs of a migration log that a command works on (--run last, all or
// N), found before any output is written so that a wrong choice changes
// nothing.

#ifndef REGATE_CTL_LOG_READER_RUN_CHOICE_H_
#define REGATE_CTL_LOG_READER_RUN_CHOICE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ctl/base/file_ptr.h"
#include "ctl/log_reader/log_runs.h"

struct ChosenRuns {
  FilePtr file;         // the log, open for reading
  bool all = false;     // every run, from the first
  int number = 0;       // otherwise the one run: 1 for the oldest
  uint64_t offset = 0;  // and where its start banner starts
  int runCount = 0;     // runs in the file
  std::vector<RunOverlap> overlaps;  // every overlap of runs in the file
};

// Opens the log and finds the runs `choice` names: "last", "all" (when
// `allowAll`) or a run number. False with a one-line *error when the file
// cannot be read, holds no start banner, or has no such run, or when the
// choice is none of these.
bool ChooseRuns(const std::string& logPath, const std::string& choice, bool allowAll,
                ChosenRuns* chosen, std::string* error);

// Tells every overlap of the chosen runs on standard error, one line each.
void TellOverlaps(const ChosenRuns& chosen);

#endif  // REGATE_CTL_LOG_READER_RUN_CHOICE_H_
