// The console module: the few operating-system services the tool needs at
// the console. One implementation per system (console_posix.cpp,
// console_windows.cpp); everything else in the tool is portable.
//
// All input comes from the C standard input stream, so keys and the line and
// word prompts share one buffer: piped input feeds each key as one byte.

#ifndef REGATE_CONSOLE_CONSOLE_H_
#define REGATE_CONSOLE_CONSOLE_H_

#include <cstddef>

// Returned by ConsoleReadKey when no key can ever be read again.
constexpr int kConsoleEof = -1;

// Writes `text`, a line feed, and flushes standard output.
void ConsolePrintLine(const char* text);
// Writes `text` character for character, nothing added, and flushes.
void ConsolePrintText(const char* text);

// Reads one key without echo and without waiting for Enter: from a real
// console (Windows) or terminal (POSIX) directly; otherwise one byte from
// standard input. Returns the key's 8-bit code (0..255) or kConsoleEof.
int ConsoleReadKey();

// Reads one line from standard input into `buffer` (capacity `capacity`,
// terminator included), without its line feed. Reading stops at the line
// feed or the end of input; a carriage return right before either is not
// part of the line (CR LF line ends); a line that does not fit is consumed to its end
// and reported by returning false, with `buffer` left empty. Returns false at
// the end of input before any character, also with `buffer` empty.
bool ConsoleReadLine(char* buffer, size_t capacity);

// Reads one word from standard input like scanf's %s: skips white space
// (line feeds and carriage returns included), then reads up to the next
// white-space character, which stays unread. A word that does not fit is consumed and reported by
// returning false with `buffer` empty; so is the end of input.
bool ConsoleReadWord(char* buffer, size_t capacity);

// Clears the console: Windows runs "cls" through the command interpreter;
// POSIX clears only when standard output is a terminal and writes nothing at
// all to a redirected standard output.
void ConsoleClearScreen();

// Where ConsolePrintLine and ConsolePrintText send their text instead of
// standard output (the line's text and its line feed as two calls); null
// gives standard output back. For a program whose standard output carries
// something else (regatectl's rows).
using ConsoleTextSink = void (*)(const char* text);
void ConsoleSetTextSink(ConsoleTextSink sink);

// True when standard error is a terminal (a console on Windows), where a
// progress line may be rewritten in place.
bool ConsoleErrorIsTerminal();
// True when standard output is a terminal (a console on Windows).
bool ConsoleOutputIsTerminal();

// From this call on, an interrupt (Ctrl-C; Ctrl-Break on Windows) or a
// termination request (SIGTERM, SIGHUP on POSIX) no longer ends the process:
// it is only noted, for ConsoleStopRequested. The program then finishes
// what it is doing and ends by itself.
void ConsoleCatchStopRequests();
// True once an interrupt or termination request has arrived.
bool ConsoleStopRequested();

// Flushes standard output and ends the process with `status`.
[[noreturn]] void ConsoleExit(int status);

#endif  // REGATE_CONSOLE_CONSOLE_H_
