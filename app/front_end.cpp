#include "app/front_end.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "migration/gateway_family.h"
#include "migration/load_string.h"
#include "log/migration_log.h"
#include "log/log_texts.h"
#include "migration/connection.h"
#include "migration/run_banners.h"
#include "printsvc/client_start.h"

namespace {

const char kExitPrompt[] = "\n\nPress any key to EXIT.\n\n";

bool FamilyIs(const char* name) { return EqualsIgnoreAsciiCase(GatewayFamily, name); }

void PrintTitleBlock() {
  const bool tolvex = FamilyIs("tolgate");
  ConsolePrintLine("");
  ConsolePrintLine(tolvex ? "Tolvex Arbelon Migration Utility" : "ZEB Arbelon Migration Utility");
  ConsolePrintLine("");
  ConsolePrintLine(" - This utility migrates all printer agents associated with");
  const std::string family =
      std::string(" - the '") + GatewayFamily + "' SRX to use Veltrane's IP Printer Gateway.";
  ConsolePrintLine(family.c_str());
  ConsolePrintLine(" - In order for the migrated printer agents to work properly,");
  ConsolePrintLine(tolvex ? " - you should install the Tolvex Arbelon package."
                          : " - you should install the ZEB Arbelon package.");
}

void PrintUsage() {
  ConsolePrintLine("Usage:");
  ConsolePrintLine("   regate.exe <log file>");
  ConsolePrintLine("");
  ConsolePrintLine("   (default: \"C:\\Migration.log\")");
  ConsolePrintLine("");
}

// What the command line asked for. `logPath` is the last path argument as
// given (the default when there is none); it is kept whole so that a path too
// long for logFileGbl is reported, never cut into another file's name.
struct CommandLine {
  bool usage = false;
  const char* logPath = kDefaultLogPath;
};

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-d") == 0 || std::strcmp(arg, "-D") == 0) {
      debugGbl = true;
    } else if (std::strcmp(arg, "?") == 0 || std::strcmp(arg, "/?") == 0) {
      line.usage = true;
      return line;
    } else {
      line.logPath = arg;
    }
  }
  return line;
}

void PrintWithPath(const char* before, const char* path, const char* after) {
  const std::string text = std::string(before) + path + after;
  ConsolePrintText(text.c_str());
}

enum class Answer { kYes, kNo, kNoInput };

// Asks until the answer is yes or no, or no key can ever be read again.
Answer AskToContinue() {
  ConsolePrintText("Would you like to continue? (y/n)");
  for (;;) {
    const int key = ConsoleReadKey();
    ConsolePrintText("\n");
    if (key == 'y' || key == 'Y') return Answer::kYes;
    if (key == 'n' || key == 'N') return Answer::kNo;
    if (key == kConsoleEof) return Answer::kNoInput;
    ConsolePrintText("\nIncorrect choice .. Continue (y/n)");
  }
}

void PrintFailureSummary() {
  ConsolePrintLine("");
  ConsolePrintLine("");
  ConsolePrintText("\n");
  ConsolePrintText("Error:  There was an error migrating printer agents.\n");
  ConsolePrintText("Error:  Please check the migration log for more information.\n");
  ConsolePrintText("\n");
}

}  // namespace

int RunFrontEnd(int argc, char** argv) {
  ManagerRef = 0;
  ConsoleClearScreen();
  PrintTitleBlock();
  SetLogPath(kDefaultLogPath);

  const CommandLine line = ReadCommandLine(argc, argv);
  if (line.usage) {
    PrintUsage();
    return kExitUsage;
  }
  // The client libraries, before the first prompt: a site that named them
  // wrongly learns it before anything is asked, logged or changed.
  const std::string clientProblem = StartClientLibraries();
  if (!clientProblem.empty()) {
    std::fprintf(stderr, "%s\n", clientProblem.c_str());
    return kExitClientLibraries;
  }
  const bool pathFits = SetLogPath(line.logPath);
  ConsolePrintLine("");
  ConsolePrintLine("");

  const Answer answer = AskToContinue();
  if (answer != Answer::kYes) {
    // The end of input counts as "no", and then no final key is awaited:
    // none can ever come.
    ConsolePrintText(kExitPrompt);
    if (answer == Answer::kNo) ConsoleReadKey();
    return kExitQuit;
  }

  PrintWithPath("Logging to: ", line.logPath, "\n");
  if (!pathFits || !LogFileUsable()) {
    PrintWithPath("\nError:  Unable to access the specified log file: ", line.logPath, "\n");
    ConsolePrintText("\n\nPress any key to EXIT\n\n");
    ConsoleReadKey();
    return kExitLogUnusable;
  }
  LogStartBanner();

  const int32_t result = ConnectAndEnumerateAgents();
  if (result == -1) {
    PrintFailureSummary();
  } else {
    ConsolePrintLine("\n\nMigration Utility completed successfully!");
  }
  LogEndBanner();

  ConsolePrintText(kExitPrompt);
  ConsoleReadKey();
  return result == -1 ? kExitManagerNotReached : kExitCompleted;
}
