// The console services that need nothing but the C standard streams, shared
// by the POSIX and the Windows side: output, the line and word prompts, and
// the process end. All input goes through the one stdin stream so that keys
// read from a pipe and the prompts take their bytes from the same buffer.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long output to a file or a pipe may wait in the buffer while the tool
// keeps printing, so that a reader of the pipe (tee) still sees progress.
constexpr Clock::duration kFlushInterval = std::chrono::milliseconds(100);
Clock::time_point lastFlush;

void FlushOutput() {
  std::fflush(stdout);
  lastFlush = Clock::now();
}

// After every print: a terminal gets the text at once; a file or a pipe
// when the interval since the last flush has passed.
void FlushWhenDue() {
  static const bool terminal = ConsoleOutputIsTerminal();
  if (terminal || Clock::now() - lastFlush >= kFlushInterval) FlushOutput();
}

bool IsWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void ConsolePrintLine(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  FlushWhenDue();
}

void ConsolePrintText(const char* text) {
  std::fputs(text, stdout);
  FlushWhenDue();
}

bool ConsoleReadLine(char* buffer, size_t capacity) {
  FlushOutput();  // the prompt before its answer
  size_t used = 0;
  bool fits = capacity > 0;
  int c = std::getc(stdin);
  if (c == EOF) {
    if (fits) buffer[0] = '\0';
    return false;
  }
  for (; c != EOF && c != '\n'; c = std::getc(stdin)) {
    // A line written on Windows ends in CR LF: a CR right before the line
    // feed or the end of input ends the line and is not part of it.
    if (c == '\r') {
      const int next = std::getc(stdin);
      if (next == '\n' || next == EOF) break;
      std::ungetc(next, stdin);
    }
    // Keep one byte for the terminator; the rest of a long line is consumed.
    if (fits && used + 1 < capacity) {
      buffer[used++] = static_cast<char>(c);
    } else {
      fits = false;
    }
  }
  if (capacity > 0) buffer[fits ? used : 0] = '\0';
  return fits;
}

bool ConsoleReadWord(char* buffer, size_t capacity) {
  FlushOutput();
  if (capacity > 0) buffer[0] = '\0';
  int c = std::getc(stdin);
  while (c != EOF && IsWhiteSpace(c)) c = std::getc(stdin);
  if (c == EOF) return false;

  size_t used = 0;
  bool fits = capacity > 0;
  for (; c != EOF && !IsWhiteSpace(c); c = std::getc(stdin)) {
    if (fits && used + 1 < capacity) {
      buffer[used++] = static_cast<char>(c);
    } else {
      fits = false;
    }
  }
  // The delimiter stays for the next read, as with scanf's %s.
  if (c != EOF) std::ungetc(c, stdin);
  if (capacity > 0) buffer[fits ? used : 0] = '\0';
  return fits;
}

void ConsoleExit(int status) {
  FlushOutput();
  std::exit(status);
}
