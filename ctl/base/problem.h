// How every regatectl command tells a problem: one line on standard error,
// "regatectl: <problem>"; and the exit statuses every command ends with.

#ifndef REGATE_CTL_BASE_PROBLEM_H_
#define REGATE_CTL_BASE_PROBLEM_H_

#include <string>

// Exit statuses, the same for every command.
enum ExitStatus {
  kExitDone = 0,         // done, and nothing failed
  kExitSomeFailed = 1,   // done, but at least one agent failed, was skipped or differs
  kExitBadInput = 2,     // bad command line or bad input file: nothing was changed
  kExitNotReached = 3,   // the manager could not be reached, or its agents not listed at all
  // 4: the client libraries cannot be used (kExitClientLibraries,
  // printsvc/client_start.h); nothing was read from the manager or changed.
};

void TellProblem(const std::string& problem);

// Tells the problem; returns the status of bad input (2).
int BadInput(const std::string& problem);

#endif  // REGATE_CTL_BASE_PROBLEM_H_
