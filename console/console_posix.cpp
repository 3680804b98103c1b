// The console services that differ between systems, POSIX side: a key from
// the terminal without echo and without Enter, and clearing a terminal.

#include <errno.h>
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
    unsigned char byte = 0;
    ssize_t got;
    do {
      got = read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1) key = byte;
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

void ConsoleClearScreen() {
  if (!isatty(STDOUT_FILENO)) return;
  // Cursor home, then erase the whole screen.
  std::fputs("\x1b[H\x1b[2J", stdout);
  std::fflush(stdout);
}
