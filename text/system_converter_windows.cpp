// The system's converter on Windows: MultiByteToWideChar and
// WideCharToMultiByte, strict (MB_ERR_INVALID_CHARS; WC_NO_BEST_FIT_CHARS
// with the default character reported, WC_ERR_INVALID_CHARS for UTF-8).

#include <windows.h>

#include <climits>
#include <string>

#include "text/system_converter.h"

namespace text {

// Nonzero from IsValidCodePage means Windows has that code page installed.
bool SystemKnowsCodePage(unsigned codePage) { return IsValidCodePage(codePage) != 0; }

bool SystemToUtf16(unsigned codePage, const char* bytes, size_t size, std::u16string* out) {
  out->clear();
  if (size == 0) return true;
  // Both API lengths are int, so an input too long to keep its length and its result counts within
  // int is refused rather than truncated.
  if (size > INT_MAX / 2) return false;
  const int length = static_cast<int>(size);
  // A first call with no buffer only measures; with MB_ERR_INVALID_CHARS it returns 0 for any
  // invalid or cut-off sequence.
  const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, length, nullptr, 0);
  if (units <= 0) return false;
  out->resize(static_cast<size_t>(units));
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, length,
                             reinterpret_cast<wchar_t*>(&(*out)[0]), units) == units;
}

bool SystemFromUtf16(unsigned codePage, const char16_t* units, size_t size, std::string* out) {
  out->clear();
  if (size == 0) return true;
  if (size > INT_MAX / 4) return false;
  const wchar_t* from = reinterpret_cast<const wchar_t*>(units);
  const int length = static_cast<int>(size);
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;  // UTF-8 takes none
  const int bytes = WideCharToMultiByte(codePage, flags, from, length, nullptr, 0, nullptr, usedDefaultOut);
  // usedDefault set means some character would have become the default character, so it is refused
  // and code_page.cpp substitutes '?' itself.
  if (bytes <= 0 || usedDefault) return false;
  out->resize(static_cast<size_t>(bytes));
  // The filling call repeats both checks: it must write exactly the measured count with no default
  // character.
  return WideCharToMultiByte(codePage, flags, from, length, &(*out)[0], bytes, nullptr, usedDefaultOut) ==
             bytes &&
         !usedDefault;
}

}  // namespace text
