// The console services that differ between systems, Windows side: a key
// from the console with _getch, and clearing the console with "cls".

#include <conio.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "console/console.h"

namespace {

// True when standard input is a real console. _isatty is not enough: it is
// also true for the NUL device, from which _getch would never return.
bool StdinIsConsole() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  return input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) != 0;
}

}  // namespace

int ConsoleReadKey() {
  std::fflush(stdout);
  if (StdinIsConsole()) {
    const int key = _getch();
    // Function and arrow keys arrive as a prefix (0 or 0xE0) and a code;
    // one key press is one key, so the code is taken as well.
    if (key == 0x00 || key == 0xE0) _getch();
    return key & 0xFF;
  }
  const int c = std::getc(stdin);
  return c == EOF ? kConsoleEof : c;
}

namespace {
// Set by the console's control handler (its own thread), read by the
// program between its steps.
volatile LONG stopRequested = 0;
BOOL WINAPI NoteStopRequest(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      InterlockedExchange(&stopRequested, 1);
      return TRUE;  // handled: the process is not ended
    default:
      // Closing the window ends the process as soon as the handler returns,
      // whatever it answers: nothing to note.
      return FALSE;
  }
}
}  // namespace

namespace {

bool IsConsole(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

bool ConsoleErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

bool ConsoleOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

void ConsoleCatchStopRequests() { SetConsoleCtrlHandler(NoteStopRequest, TRUE); }

bool ConsoleStopRequested() { return InterlockedCompareExchange(&stopRequested, 0, 0) != 0; }

void ConsoleClearScreen() {
  std::fflush(stdout);
  // The result is of no interest: an uncleared screen changes nothing.
  const int ignored = std::system("cls");
  (void)ignored;
}
