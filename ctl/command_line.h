// regatectl's arguments as text: UTF-8 for the command line's parser, and
// file names back in the form the file functions take.

#ifndef REGATE_CTL_COMMAND_LINE_H_
#define REGATE_CTL_COMMAND_LINE_H_

#include <string>
#include <vector>

// The arguments, the program's name first, as UTF-8. On Windows they are
// read from the wide command line (GetCommandLineW), so that a name is
// taken as the user typed it whatever the console's code page; elsewhere
// they are `argv` as it is.
std::vector<std::string> CommandLineUtf8(int argc, char** argv);

// A file name from the command line (UTF-8) as the C library's file
// functions take it: on Windows in the ANSI code page, as `argv` gave it
// before; elsewhere as it is.
std::string PathForFiles(const std::string& utf8);

#endif  // REGATE_CTL_COMMAND_LINE_H_
