// PLACEHOLDER until the console module lands.
#include "app/console.h"
#include <cstdio>
#include <cstdlib>
void ConsolePrintLine(const char* t) { std::puts(t); std::fflush(stdout); }
void ConsolePrintText(const char* t) { std::fputs(t, stdout); std::fflush(stdout); }
// The end of input comes back as getchar's EOF value.
int ConsoleReadKey() { return std::getchar(); }
// Reads nothing: b gets an empty string, so it needs room for at least one byte, and the result is
// always false.
bool ConsoleReadLine(char* b, size_t) { b[0] = 0; return false; }
bool ConsoleReadWord(char* b, size_t) { b[0] = 0; return false; }
void ConsoleClearScreen() {}
void ConsoleExit(int s) { std::fflush(stdout); std::exit(s); }
