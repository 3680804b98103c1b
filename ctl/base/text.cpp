/*
 * Holds the run's code page in one file-scope variable, starting as text::kWesternCodePage;
 * LocalToUtf8 and Utf8ToLocal pass it to text/code_page, so they follow the last SetLocalCodePage.
 * Client text needs no code page: it is UTF-16.
 */
#include "ctl/base/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "text/code_page.h"

namespace {

unsigned g_localCodePage = text::kWesternCodePage;

}  // namespace

void SetLocalCodePage(unsigned codePage) { g_localCodePage = codePage; }

unsigned LocalCodePage() { return g_localCodePage; }

unsigned DefaultCodePage() {
#ifdef _WIN32
  const unsigned ansi = GetACP();
  // An ANSI code page that text/code_page cannot convert falls back to the Western one.
  if (text::IsSupportedCodePage(ansi)) return ansi;
#endif
  return text::kWesternCodePage;
}

std::string ClientTextToUtf8(const KVUnicode* text, size_t units) {
  return text::Utf16ToUtf8(std::u16string(text, text + units));
}

std::string ClientTextToUtf8(const KVUnicode* text) {
  if (text == nullptr) return "";
  size_t units = 0;
  while (text[units] != 0) ++units;
  return ClientTextToUtf8(text, units);
}

std::string LocalToUtf8(std::string_view text) { return text::LocalToUtf8(g_localCodePage, text); }

bool Utf8ToLocal(std::string_view utf8, std::string* local) {
  return text::Utf8ToLocal(g_localCodePage, utf8, local);
}
