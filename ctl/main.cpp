// regatectl's command line: turns the arguments into one command's options
// and the run's local code page, and hands them to its Run* function.
// Nothing else happens here.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "ctl/base/text.h"
#include "ctl/command_line.h"
#include "ctl/commands/commands.h"
#include "printsvc/client_start.h"
#include "text/code_page.h"

namespace {

// Adds --format and --output, the options every command shares. The format
// is checked here, once, against the names the command takes; `*name`
// holds it until the parse is done.
void AddOutputOptions(CLI::App* command, OutputOptions* output, std::string* name,
                      const std::vector<std::string>& formats) {
  command->add_option("--format", *name, "Output format")
      ->default_str(*name)
      ->check(CLI::IsMember(formats));
  command->add_option("--output", output->path,
                      "Write to FILE (replaced only once the whole output is written)")
      ->type_name("FILE");
}

// Adds --code-page, which every command takes; its value is checked after
// the parse, so that a bad one is told in one line.
CLI::Option* AddCodePageOption(CLI::App* command, std::string* codePage) {
  return command->add_option("--code-page", *codePage,
                             "The local code page of the log and of the manager's texts "
                             "(default: the system's ANSI code page on Windows, 1252 elsewhere)")
      ->type_name("N");
}

// Adds --manager and --tree, the options of every command that connects.
void AddManagerOptions(CLI::App* command, std::string* manager, std::string* tree) {
  command->add_option("--manager", *manager, "The manager (.QORAMName.Context)")
      ->required()
      ->type_name("NAME");
  command->add_option("--tree", *tree, "The directory tree")->required()->type_name("TREE");
}

}  // namespace

int main(int argc, char** argv) {
  // On Windows the arguments come from the wide command line, as typed
  // whatever the console's code page, as UTF-8; elsewhere they are already.
  const std::vector<std::string> arguments = CommandLineUtf8(argc, argv);
  std::vector<const char*> argvUtf8;
  for (const std::string& a : arguments) argvUtf8.push_back(a.c_str());

  CLI::App app{"regatectl: plan, apply, report, verify and restore migrations of printer agents"};
  app.set_version_flag("--version", "regatectl " REGATECTL_VERSION);
  app.require_subcommand(1);

  // Each command's --format as typed, checked by the parse.
  std::string formatNames[] = {"table", "table", "table", "table", "table"};

  PlanOptions plan;
  CLI::App* planCommand =
      app.add_subcommand("plan", "Show what a migration would do now, agent by agent (read-only)");
  AddManagerOptions(planCommand, &plan.manager, &plan.tree);
  planCommand->add_option("--family", plan.family, "Gateway family (default: the build's)")
      ->check(CLI::IsMember({"zebgate", "tolgate"}, CLI::ignore_case));
  AddOutputOptions(planCommand, &plan.output, &formatNames[0], {"table", "csv", "json"});

  RestoreOptions restore;
  CLI::App* restoreCommand =
      app.add_subcommand("restore", "Write agents back as a plan file recorded them");
  restoreCommand->add_option("plan", restore.planPath, "The plan (JSON) made before the migration")
      ->required()
      ->type_name("PLAN.json");
  restoreCommand->add_option("--agent", restore.agents, "Restore only this agent (repeatable)")
      ->type_name("NAME");
  restoreCommand->add_flag("--force", restore.force, "Also restore agents changed since the plan");
  restoreCommand->add_flag("--dry-run", restore.dryRun, "Show what would be written, write nothing");
  AddOutputOptions(restoreCommand, &restore.output, &formatNames[1], {"table", "csv", "json"});

  ApplyOptions apply;
  CLI::App* applyCommand = app.add_subcommand(
      "apply", "Convert the agents a reviewed plan changes, unless they changed since");
  applyCommand->add_option("plan", apply.planPath, "The reviewed plan (JSON)")
      ->required()
      ->type_name("PLAN.json");
  applyCommand->add_option("--agent", apply.agents, "Apply only to this agent (repeatable)")
      ->type_name("NAME");
  applyCommand->add_option("--limit", apply.limit, "Only the first N chosen agents, in plan order")
      ->type_name("N");
  applyCommand->add_option("--log", apply.logPath, "The migration log (default: regate's)")
      ->type_name("FILE");
  AddOutputOptions(applyCommand, &apply.output, &formatNames[2], {"table", "csv", "json"});

  ReportOptions report;
  CLI::App* reportCommand =
      app.add_subcommand("report", "Report every agent of a migration log's runs");
  reportCommand->add_option("log", report.logPath, "The migration log")->required()->type_name("LOG");
  reportCommand->add_option("--run", report.run, "last, all, or N (1 = the oldest run in the log)")
      ->default_str(report.run);
  AddOutputOptions(reportCommand, &report.output, &formatNames[3], {"table", "csv", "json", "html"});

  VerifyOptions verify;
  CLI::App* verifyCommand = app.add_subcommand(
      "verify", "Check that the agents a run converted still hold their new load string (read-only)");
  verifyCommand->add_option("log", verify.logPath, "The migration log")->required()->type_name("LOG");
  AddManagerOptions(verifyCommand, &verify.manager, &verify.tree);
  verifyCommand->add_option("--run", verify.run, "last, or N (1 = the oldest run in the log)")
      ->default_str(verify.run);
  AddOutputOptions(verifyCommand, &verify.output, &formatNames[4], {"table", "csv", "json"});

  std::string codePageText;
  std::vector<CLI::Option*> codePageOptions;
  for (CLI::App* command : {planCommand, restoreCommand, applyCommand, reportCommand, verifyCommand}) {
    codePageOptions.push_back(AddCodePageOption(command, &codePageText));
  }

  try {
    app.parse(static_cast<int>(argvUtf8.size()), argvUtf8.data());
  } catch (const CLI::ParseError& e) {
    // --help and --version end with 0; every other parse error is a bad
    // command line, whatever number CLI11 gives it.
    const int printed = app.exit(e);
    return printed == 0 ? kExitDone : kExitBadInput;
  }

  unsigned codePage = 0;
  for (CLI::Option* option : codePageOptions) {
    if (option->count() > 0 && !text::ParseCodePage(codePageText, &codePage)) {
      std::fprintf(stderr,
                   "regatectl: --code-page %s: give the number of a Windows code page regatectl converts "
                   "(874, 1250 to 1258, 932, 936, 949, 950 or 65001)\n",
                   codePageText.c_str());
      return kExitBadInput;
    }
  }
  SetLocalCodePage(codePage != 0 ? codePage : DefaultCodePage());
  OutputOptions* outputs[] = {&plan.output, &restore.output, &apply.output, &report.output, &verify.output};
  for (size_t i = 0; i < 5; ++i) ParseOutputFormat(formatNames[i], true, &outputs[i]->format);
  plan.codePage = restore.codePage = apply.codePage = report.codePage = verify.codePage = codePage;
  // File names go to the file functions as the system's ANSI text.
  for (std::string* path : {&restore.planPath, &apply.planPath, &apply.logPath, &report.logPath,
                            &verify.logPath, &plan.output.path, &restore.output.path, &apply.output.path,
                            &report.output.path, &verify.output.path}) {
    *path = PathForFiles(*path);
  }

  // Every command but report talks to the manager: the client libraries
  // first, so that a site that named them wrongly learns it before anything
  // is read, written or changed.
  if (!reportCommand->parsed()) {
    const std::string clientProblem = StartClientLibraries();
    if (!clientProblem.empty()) {
      std::fprintf(stderr, "%s\n", clientProblem.c_str());
      return kExitClientLibraries;
    }
  }
  if (planCommand->parsed()) return RunPlan(plan);
  if (restoreCommand->parsed()) return RunRestore(restore);
  if (applyCommand->parsed()) return RunApply(apply);
  if (reportCommand->parsed()) return RunReport(report);
  return RunVerify(verify);
}
