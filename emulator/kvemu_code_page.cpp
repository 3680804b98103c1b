// KVEMU_CODE_PAGE: the local code page of the emulated locale library, as a
// Windows code page number (1252 when the variable is not set), as a
// workstation's ANSI code page gives it to the platform's library. A value
// that is no supported code page ends the process at its first client call
// with one line on standard error and status 70, as a bad fault file does:
// a test never runs quietly in another code page than it asked for.

#include <cstdio>
#include <cstdlib>

#include "emulator/kvemu.h"
#include "emulator/kvemu_call.h"
#include "text/code_page.h"

namespace {

constexpr char kVariable[] = "KVEMU_CODE_PAGE";
constexpr int kBadCodePageStatus = 70;  // EX_SOFTWARE: the test set-up is wrong

unsigned g_codePage = 0;  // 0: not read yet

// The code page the variable names, or 0 when it names none.
unsigned CodePageFromEnvironment() {
  const char* value = std::getenv(kVariable);
  if (value == nullptr) return text::kWesternCodePage;
  unsigned codePage = 0;
  return text::ParseCodePage(value, &codePage) ? codePage : 0;
}

}  // namespace

void ApplyCodePageOnce() {
  if (g_codePage != 0) return;
  g_codePage = CodePageFromEnvironment();
  if (g_codePage == 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "kvemu: %s=%s: not a code page this library converts\n", kVariable,
                 std::getenv(kVariable));
    std::fflush(stderr);
    std::_Exit(kBadCodePageStatus);
  }
}

unsigned EmuCodePage() {
  ApplyCodePageOnce();
  return g_codePage;
}

bool KvEmuSetCodePage(unsigned codePage) {
  if (codePage == 0) {
    g_codePage = 0;  // read from the environment again at the next call
    return true;
  }
  if (!text::IsSupportedCodePage(codePage)) return false;
  g_codePage = codePage;
  return true;
}
