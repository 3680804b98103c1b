// The manager and tree names a command connects with: UTF-8 as typed on
// the command line or kept in a plan, local text as the connection takes
// them.

#ifndef REGATE_CTL_COMMANDS_MANAGER_NAMES_H_
#define REGATE_CTL_COMMANDS_MANAGER_NAMES_H_

#include <string>

struct LocalNames {
  std::string manager;
  std::string tree;
};

// Both names in `codePage`, each at most 199 bytes there (the connection's
// 200-byte buffers). "" or the problem, one line: a name with a character
// the code page lacks could never reach the manager.
std::string ManagerNamesToLocal(unsigned codePage, const std::string& manager, const std::string& tree,
                                LocalNames* local);

struct PlanHeader;

// For apply and restore: the run's local code page (`*codePage`), which is
// the plan's (`given` is --code-page, 0 for none, and may only repeat it),
// and the plan's names as local text. A plan that records no code page is
// said so on standard error. "" or the problem.
std::string PlanNamesToLocal(const std::string& planPath, const PlanHeader& header, unsigned given,
                             LocalNames* local, unsigned* codePage);

#endif  // REGATE_CTL_COMMANDS_MANAGER_NAMES_H_
