// The console services that need nothing but the C standard streams, shared
// by the POSIX and the Windows side: output, the line and word prompts, and
// the process end. All input goes through the one stdin stream so that keys
// read from a pipe and the prompts take their bytes from the same buffer.

#include <cstdio>
#include <cstdlib>

#include "console/console.h"

namespace {

bool IsWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

namespace {
ConsoleTextSink textSink = nullptr;
}  // namespace

void ConsoleSetTextSink(ConsoleTextSink sink) { textSink = sink; }

void ConsolePrintLine(const char* text) {
  if (textSink != nullptr) {
    textSink(text);
    textSink("\n");
    return;
  }
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void ConsolePrintText(const char* text) {
  if (textSink != nullptr) {
    textSink(text);
    return;
  }
  std::fputs(text, stdout);
  std::fflush(stdout);
}

bool ConsoleReadLine(char* buffer, size_t capacity) {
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
  std::fflush(stdout);
  std::exit(status);
}
