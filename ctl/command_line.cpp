/*
 * On Windows, rebuilds the arguments as UTF-8 from the wide command line and turns a UTF-8 file
 * name into the ANSI code page for the C library's file functions; elsewhere both return their
 * input unchanged.
 */
#include "ctl/command_line.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "text/code_page.h"

std::vector<std::string> CommandLineUtf8(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // If the wide command line cannot be split, the arguments come from argv as it is.
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    std::u16string units;
    // Units are copied one by one, so a surrogate pair reaches Utf16ToUtf8 whole.
    for (const wchar_t* p = wide[i]; *p != 0; ++p) units += static_cast<char16_t>(*p);
    arguments.push_back(text::Utf16ToUtf8(units));
  }
  LocalFree(wide);
  return arguments;
}

std::string PathForFiles(const std::string& utf8) {
  const unsigned ansi = GetACP();
  std::string local;
  // An ANSI code page the text module cannot convert leaves the name in UTF-8.
  if (!text::IsSupportedCodePage(ansi)) return utf8;
  text::Utf8ToLocal(ansi, utf8, &local);  // a character it lacks could not name a file anyway
  return local;
}

#else

std::vector<std::string> CommandLineUtf8(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::string PathForFiles(const std::string& utf8) { return utf8; }

#endif
