/*
 * BadInput prints through TellProblem, then hands back kExitBadInput for the caller's exit.
 */
#include "ctl/base/problem.h"

#include <cstdio>

void TellProblem(const std::string& problem) {
  std::fprintf(stderr, "regatectl: %s\n", problem.c_str());
}

int BadInput(const std::string& problem) {
  TellProblem(problem);
  return kExitBadInput;
}
