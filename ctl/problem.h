// How every regatectl command tells a problem: one line on standard error,
// "regatectl: <problem>".

#ifndef REGATE_CTL_PROBLEM_H_
#define REGATE_CTL_PROBLEM_H_

#include <string>

void TellProblem(const std::string& problem);

// Tells the problem; returns the status of bad input (2).
int BadInput(const std::string& problem);

#endif  // REGATE_CTL_PROBLEM_H_
