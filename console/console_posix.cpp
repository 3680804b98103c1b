// The console services that differ between systems, POSIX side: a key from
// the terminal without echo and without Enter, and clearing a terminal.

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "console/console.h"

namespace {

// The terminal settings in force before a key read; a fatal signal during
// the read puts them back before the process ends, so an interrupted tool
// never leaves the terminal without echo.
struct termios savedTerminal;
const int kRestoreSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int kRestoreSignalCount = sizeof kRestoreSignals / sizeof kRestoreSignals[0];

extern "C" void RestoreTerminalAndRaise(int signalNumber) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

constexpr int kEscape = 0x1B;
// The bytes of one escape sequence arrive together: a byte that is not
// pending within this time after the one before belongs to the next key.
constexpr int kSequenceWaitMs = 50;
// Longest run of parameter and intermediate bytes taken as one sequence.
constexpr int kSequenceMax = 32;

// A byte read after ESC that does not belong to its sequence: the next key.
int pushedBackKey = kConsoleEof;

// One byte from the terminal, waiting at most `waitMs` milliseconds
// (forever when negative); kConsoleEof when none came.
int ReadTerminalByte(int waitMs) {
  if (waitMs >= 0) {
    pollfd ready = {STDIN_FILENO, POLLIN, 0};
    int count;
    do {
      count = poll(&ready, 1, waitMs);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return kConsoleEof;
  }
  unsigned char byte = 0;
  ssize_t got;
  do {
    got = read(STDIN_FILENO, &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got == 1 ? byte : kConsoleEof;
}

bool IsFinalByte(int c) { return c >= 0x40 && c <= 0x7E; }

// An arrow or function key sends ESC and a CSI (ESC [ parameters final) or
// SS3 (ESC O final) sequence. The pending rest of such a sequence is taken
// with its ESC, so that one key press is one key, as _getch takes the two
// codes of such a key on Windows. A lone ESC stays one key; a pending byte
// that cannot continue the sequence is kept for the next key read.
void TakeSequenceRest() {
  int c = ReadTerminalByte(kSequenceWaitMs);
  if (c == '[') {
    // Parameter and intermediate bytes (0x20..0x3F), then the final byte.
    int taken = 0;
    do {
      c = ReadTerminalByte(kSequenceWaitMs);
    } while (c >= 0x20 && c <= 0x3F && ++taken < kSequenceMax);
  } else if (c == 'O') {
    c = ReadTerminalByte(kSequenceWaitMs);
  } else {
    pushedBackKey = c;  // no sequence follows this ESC
    return;
  }
  if (c != kConsoleEof && !IsFinalByte(c)) pushedBackKey = c;
}

int ReadStreamByte() {
  const int c = std::getc(stdin);
  return c == EOF ? kConsoleEof : c;
}

// Reads one byte straight from the terminal in non-canonical mode without
// echo. Like a console key read, it bypasses whatever the line prompts left
// in the stdin buffer.
int ReadTerminalKey() {
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return ReadStreamByte();
  struct termios raw = savedTerminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  struct sigaction restore = {};
  restore.sa_handler = RestoreTerminalAndRaise;
  sigemptyset(&restore.sa_mask);
  struct sigaction previous[kRestoreSignalCount];
  for (int i = 0; i < kRestoreSignalCount; ++i) {
    sigaction(kRestoreSignals[i], &restore, &previous[i]);
  }

  int key = kConsoleEof;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    key = pushedBackKey != kConsoleEof ? pushedBackKey : ReadTerminalByte(-1);
    pushedBackKey = kConsoleEof;
    if (key == kEscape) TakeSequenceRest();
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  } else {
    key = ReadStreamByte();
  }

  for (int i = 0; i < kRestoreSignalCount; ++i) {
    sigaction(kRestoreSignals[i], &previous[i], nullptr);
  }
  return key;
}

}  // namespace

int ConsoleReadKey() {
  std::fflush(stdout);
  if (isatty(STDIN_FILENO)) return ReadTerminalKey();
  return ReadStreamByte();
}

namespace {
// Set by the signal handler, read by the program between its steps.
volatile sig_atomic_t stopRequested = 0;
void NoteStopRequest(int) { stopRequested = 1; }
}  // namespace

bool ConsoleErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

bool ConsoleOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

void ConsoleCatchStopRequests() {
  struct sigaction action = {};
  action.sa_handler = NoteStopRequest;
  sigemptyset(&action.sa_mask);
  // A file or database call the signal arrives in is carried on, not failed.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool ConsoleStopRequested() { return stopRequested != 0; }

void ConsoleClearScreen() {
  if (!isatty(STDOUT_FILENO)) return;
  // Cursor home, then erase the whole screen.
  std::fputs("\x1b[H\x1b[2J", stdout);
  std::fflush(stdout);
}
