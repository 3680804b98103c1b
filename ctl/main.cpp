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

// Every command's options as the parse fills them, and its subcommand.
struct Commands {
  PlanOptions plan;
  RestoreOptions restore;
  ApplyOptions apply;
  ReportOptions report;
  VerifyOptions verify;
  CLI::App* planCommand = nullptr;
  CLI::App* restoreCommand = nullptr;
  CLI::App* applyCommand = nullptr;
  CLI::App* reportCommand = nullptr;
  CLI::App* verifyCommand = nullptr;
  // Each command's --format as typed (plan, restore, apply, report,
  // verify), checked by the parse.
  std::string formatNames[5] = {"table", "table", "table", "table", "table"};
  std::string codePageText;
  std::vector<CLI::Option*> codePageOptions;
};

void AddPlan(CLI::App& app, Commands* c) {
  c->planCommand = app.add_subcommand("plan", "Show what a migration would do now, agent by agent (read-only)");
  AddManagerOptions(c->planCommand, &c->plan.manager, &c->plan.tree);
  c->planCommand->add_option("--family", c->plan.family, "Gateway family (default: the build's)")
      ->check(CLI::IsMember({"zebgate", "tolgate"}, CLI::ignore_case));
  AddOutputOptions(c->planCommand, &c->plan.output, &c->formatNames[0], {"table", "csv", "json"});
}

void AddRestore(CLI::App& app, Commands* c) {
  CLI::App* command = c->restoreCommand =
      app.add_subcommand("restore", "Write agents back as a plan file recorded them");
  command->add_option("plan", c->restore.planPath, "The plan (JSON) made before the migration")
      ->required()
      ->type_name("PLAN.json");
  command->add_option("--agent", c->restore.agents, "Restore only this agent (repeatable)")->type_name("NAME");
  command->add_flag("--force", c->restore.force, "Also restore agents changed since the plan");
  command->add_flag("--dry-run", c->restore.dryRun, "Show what would be written, write nothing");
  AddOutputOptions(command, &c->restore.output, &c->formatNames[1], {"table", "csv", "json"});
}

void AddApply(CLI::App& app, Commands* c) {
  CLI::App* command = c->applyCommand =
      app.add_subcommand("apply", "Convert the agents a reviewed plan changes, unless they changed since");
  command->add_option("plan", c->apply.planPath, "The reviewed plan (JSON)")->required()->type_name("PLAN.json");
  command->add_option("--agent", c->apply.agents, "Apply only to this agent (repeatable)")->type_name("NAME");
  command->add_option("--limit", c->apply.limit, "Only the first N chosen agents, in plan order")->type_name("N");
  command->add_option("--log", c->apply.logPath, "The migration log (default: regate's)")->type_name("FILE");
  AddOutputOptions(command, &c->apply.output, &c->formatNames[2], {"table", "csv", "json"});
}

void AddReport(CLI::App& app, Commands* c) {
  CLI::App* command = c->reportCommand =
      app.add_subcommand("report", "Report every agent of a migration log's runs");
  command->add_option("log", c->report.logPath, "The migration log")->required()->type_name("LOG");
  command->add_option("--run", c->report.run, "last, all, or N (1 = the oldest run in the log)")
      ->default_str(c->report.run);
  AddOutputOptions(command, &c->report.output, &c->formatNames[3], {"table", "csv", "json", "html"});
}

void AddVerify(CLI::App& app, Commands* c) {
  CLI::App* command = c->verifyCommand = app.add_subcommand(
      "verify", "Check that the agents a run converted still hold their new load string (read-only)");
  command->add_option("log", c->verify.logPath, "The migration log")->required()->type_name("LOG");
  AddManagerOptions(command, &c->verify.manager, &c->verify.tree);
  command->add_option("--run", c->verify.run, "last, or N (1 = the oldest run in the log)")
      ->default_str(c->verify.run);
  AddOutputOptions(command, &c->verify.output, &c->formatNames[4], {"table", "csv", "json"});
}

// What the parse left to settle: --code-page (one line when it is bad), the
// formats as values, the run's code page, and the file names as the file
// functions take them. False when the command line is bad.
bool SettleOptions(Commands* c) {
  unsigned codePage = 0;
  for (CLI::Option* option : c->codePageOptions) {
    if (option->count() > 0 && !text::ParseCodePage(c->codePageText, &codePage)) {
      std::fprintf(stderr,
                   "regatectl: --code-page %s: give the number of a Windows code page regatectl converts "
                   "(874, 1250 to 1258, 932, 936, 949, 950 or 65001)\n",
                   c->codePageText.c_str());
      return false;
    }
  }
  SetLocalCodePage(codePage != 0 ? codePage : DefaultCodePage());
  OutputOptions* outputs[] = {&c->plan.output, &c->restore.output, &c->apply.output, &c->report.output,
                              &c->verify.output};
  for (size_t i = 0; i < 5; ++i) ParseOutputFormat(c->formatNames[i], true, &outputs[i]->format);
  c->plan.codePage = c->restore.codePage = c->apply.codePage = c->report.codePage = c->verify.codePage =
      codePage;
  // File names go to the file functions as the system's ANSI text.
  for (std::string* path : {&c->restore.planPath, &c->apply.planPath, &c->apply.logPath, &c->report.logPath,
                            &c->verify.logPath, &c->plan.output.path, &c->restore.output.path,
                            &c->apply.output.path, &c->report.output.path, &c->verify.output.path}) {
    *path = PathForFiles(*path);
  }
  return true;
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
  Commands c;
  AddPlan(app, &c);
  AddRestore(app, &c);
  AddApply(app, &c);
  AddReport(app, &c);
  AddVerify(app, &c);
  for (CLI::App* command : {c.planCommand, c.restoreCommand, c.applyCommand, c.reportCommand, c.verifyCommand}) {
    c.codePageOptions.push_back(AddCodePageOption(command, &c.codePageText));
  }
  try {
    app.parse(static_cast<int>(argvUtf8.size()), argvUtf8.data());
  } catch (const CLI::ParseError& e) {
    // --help and --version end with 0; every other parse error is a bad
    // command line, whatever number CLI11 gives it.
    const int printed = app.exit(e);
    return printed == 0 ? kExitDone : kExitBadInput;
  }
  if (!SettleOptions(&c)) return kExitBadInput;

  // Every command but report talks to the manager: the client libraries
  // first, so that a site that named them wrongly learns it before anything
  // is read, written or changed.
  if (!c.reportCommand->parsed()) {
    const std::string clientProblem = StartClientLibraries();
    if (!clientProblem.empty()) {
      std::fprintf(stderr, "%s\n", clientProblem.c_str());
      return kExitClientLibraries;
    }
  }
  if (c.planCommand->parsed()) return RunPlan(c.plan);
  if (c.restoreCommand->parsed()) return RunRestore(c.restore);
  if (c.applyCommand->parsed()) return RunApply(c.apply);
  if (c.reportCommand->parsed()) return RunReport(c.report);
  return RunVerify(c.verify);
}
