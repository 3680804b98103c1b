// Text at regatectl's edge, which is UTF-8 throughout: the run's local code
// page (of --code-page, or of the plan), and the client library's UTF-16
// text (KVUnicode) and the local text of the log and of the manager handed
// to text/code_page, the one place that converts.

#ifndef REGATE_CTL_BASE_TEXT_H_
#define REGATE_CTL_BASE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "printsvc/kvclient.h"

// The local code page of this run: set once, before the command reads any
// local text (--code-page, or the plan's for apply and restore).
void SetLocalCodePage(unsigned codePage);
unsigned LocalCodePage();
// The code page a command uses without --code-page: the system's ANSI code
// page on Windows (GetACP), as the platform's library there uses it; 1252
// elsewhere.
unsigned DefaultCodePage();

// The client library's text (KVUnicode, UTF-16 code units) to UTF-8,
// through text::Utf16ToUtf8: a surrogate pair becomes one four-byte
// character; a lone surrogate becomes U+FFFD.
std::string ClientTextToUtf8(const KVUnicode* text, size_t units);
// The same for a zero-terminated text (null gives "").
std::string ClientTextToUtf8(const KVUnicode* text);

// Local text to UTF-8. Bytes that are no character of the code page (a lead
// byte at the end of a record, a lone trail byte) become U+FFFD.
std::string LocalToUtf8(std::string_view text);

// UTF-8 to the local code page (a manager or tree name from the command
// line or a plan file, as the connection takes it). False when a character
// has no form in the code page.
bool Utf8ToLocal(std::string_view utf8, std::string* local);

#endif  // REGATE_CTL_BASE_TEXT_H_
