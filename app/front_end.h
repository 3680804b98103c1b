// The tool's dialogue from start to end: title block, command line,
// confirmation, log check, the run with its banners and summary, final key.

#ifndef REGATE_APP_FRONT_END_H_
#define REGATE_APP_FRONT_END_H_

// Exit statuses of the tool's four ends.
constexpr int kExitUsage = 0;
constexpr int kExitCompleted = 0;  // the manager was reached
constexpr int kExitLogUnusable = 1;
constexpr int kExitManagerNotReached = 2;  // completed, manager not reached
constexpr int kExitQuit = 3;               // "n" (or end of input) at the confirmation
// 4 (kExitClientLibraries, printsvc/client_start.h): the client libraries
// cannot be used; nothing was asked, logged or changed.

// Runs the whole dialogue with the command line of main and returns the
// process exit status. Calls ConnectAndEnumerateAgents once, when the user
// confirmed and the log can be opened.
int RunFrontEnd(int argc, char** argv);

#endif  // REGATE_APP_FRONT_END_H_
