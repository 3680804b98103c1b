// regatectl's commands, as the command line hands them over. Each Run*
// function does the whole command and returns the process exit status
// (see ExitStatus). main.cpp only turns arguments into these options.

#ifndef REGATE_CTL_COMMANDS_COMMANDS_H_
#define REGATE_CTL_COMMANDS_COMMANDS_H_

#include <string>
#include <vector>

#include "ctl/base/problem.h"
#include "ctl/output/output.h"

// Where and how a command writes its rows. The command line has checked
// the format: html only for report.
struct OutputOptions {
  OutputFormat format = OutputFormat::kTable;
  std::string path;  // empty: standard output
};

struct PlanOptions {
  std::string manager;
  std::string tree;
  std::string family;  // zebgate | tolgate; empty: the build's family
  unsigned codePage = 0;  // --code-page; 0: not given
  OutputOptions output;
};
int RunPlan(const PlanOptions& options);

struct RestoreOptions {
  std::string planPath;
  std::vector<std::string> agents;  // empty: every agent of the plan
  bool force = false;
  bool dryRun = false;
  unsigned codePage = 0;  // --code-page; 0: not given
  OutputOptions output;
};
int RunRestore(const RestoreOptions& options);

struct ApplyOptions {
  std::string planPath;
  std::vector<std::string> agents;  // empty: every agent the plan changes
  std::string limit;                // empty: no limit; else a whole number >= 1
  std::string logPath;              // empty: the migration's default log
  unsigned codePage = 0;  // --code-page; 0: not given
  OutputOptions output;
};
int RunApply(const ApplyOptions& options);

struct ReportOptions {
  std::string logPath;
  std::string run = "last";  // last | all | N (1 = the oldest run in the file)
  unsigned codePage = 0;  // --code-page; 0: not given
  OutputOptions output;
};
int RunReport(const ReportOptions& options);

struct VerifyOptions {
  std::string logPath;
  std::string manager;
  std::string tree;
  std::string run = "last";  // last | N
  unsigned codePage = 0;  // --code-page; 0: not given
  OutputOptions output;
};
int RunVerify(const VerifyOptions& options);

#endif  // REGATE_CTL_COMMANDS_COMMANDS_H_
