// The load-string logic of the migration: tokenising an agent's gateway load
// string, recognising its module, reading the host value and port, choosing
// the queue name and formatting the new IP-gateway load string. Pure text
// logic: no platform calls.
//
// Each decision comes twice over one implementation: Decide* returns the
// result and the lines to tell (the companion's plan keeps the result), and
// the classic entry point tells those lines to the console and the log and
// returns the result (the migration's driver).
//
// Every comparison is whole-token and ignores ASCII letter case only; bytes
// above 0x7F are compared exactly and are never digits or letters.

#ifndef REGATE_MIGRATION_LOAD_STRING_H_
#define REGATE_MIGRATION_LOAD_STRING_H_

#include <cstddef>
#include <cstdint>

#include "migration/told_lines.h"

// Capacity of a load string and of its working copy (255 characters + NUL).
constexpr size_t kLoadStringCapacity = 256;
// Capacity of a new load string (127 characters + NUL).
constexpr size_t kNewLoadStringCapacity = 128;

// True when `a` and `b` are equal, ignoring ASCII letter case only.
bool EqualsIgnoreAsciiCase(const char* a, const char* b);

// Splits one agent's working copy in place. The working copy belongs to the
// caller (kLoadStringCapacity bytes, NUL-terminated) and must outlive every
// token; tokens point into it. One position is shared by all reads.
class LoadStringTokenizer {
 public:
  explicit LoadStringTokenizer(char* workingCopy) : position_(workingCopy) {}
  // Skips delimiters of `delimiters`, then yields the token up to the next
  // delimiter (which is consumed, one character only) or the end of text.
  // Returns null when the end of text is reached.
  char* Next(const char* delimiters);

 private:
  char* position_;
};

enum class GatewayModuleKind { AlreadyConverted, FamilyGateway, OtherModule };

// Process-wide flag, 1 at start; set to 1 for every module that is not
// "Qoragw". Shown by the debug line for other modules.
extern int16_t tolGateCheckMGbl;

struct ModuleDecision {
  GatewayModuleKind kind;
  ToldLines lines;  // the debug line for OtherModule
};
ModuleDecision DecideGatewayModule(const char* moduleToken, const char* family);
// Tells the decision, setting tolGateCheckMGbl for every module that is not
// "Qoragw".
GatewayModuleKind ClassifyGatewayModule(const char* moduleToken,
                                        const char* family);

struct GatewayOptions {
  const char* hostValue;  // null when absent
  const char* portToken;  // null when absent
};
struct OptionsDecision {
  GatewayOptions options;
  ToldLines lines;  // "   Migrating..." on the console and in the log
};
// Reads the first option's key, the host value (when the key is "addr") and
// the port token.
OptionsDecision DecideGatewayOptions(LoadStringTokenizer& tokenizer);
// Prints and logs "   Migrating...", then reads as DecideGatewayOptions.
GatewayOptions ReadGatewayOptions(LoadStringTokenizer& tokenizer);

struct QueueDecision {
  const char* queueName;  // a literal of the queue table
  ToldLines lines;        // the block's line when no port matched
};
// The queue name for the family, the QTe indication (1 or 0) and the port
// token (null matches nothing): "PASSTHROUGH" and the block's line when
// nothing matches.
QueueDecision DecideQueueName(const char* family, int qte, const char* portToken);
// Tells DecideQueueName's line and returns its queue name.
const char* ChooseQueueName(const char* family, int qte, const char* portToken);

// 1 for a dotted address, 0 for a host name, -1 for neither.
int ClassifyHostValue(const char* text);

struct LoadStringDecision {
  bool made = false;  // false: no new load string, the agent is not written
  int hostAnswer = -1;  // ClassifyHostValue of the host value
  char text[kNewLoadStringCapacity] = {};  // the new load string, "" unless made
  ToldLines lines;  // the debug lines, and the error line when none is made
};
// The new load string for the host value and the queue name: the HOSTADDRESS
// form for an address, the HOSTNAME form for a name; none for anything else
// or when the result would not fit in 127 characters.
LoadStringDecision DecideNewLoadString(const char* hostValue, const char* queueName);

// Formats the new load string into `out` (kNewLoadStringCapacity bytes).
// Returns false, leaving `out` empty, when the host value is neither an
// address nor a name ("Error in the conversion string" is logged) or when
// the result would not fit in 127 characters (logged the same way).
bool FormatGatewayLoadString(const char* hostValue, const char* queueName,
                             char* out);

// The family's printer-control snap-in file ("ZebCtrl.pc2" or
// "TolCtrl.pc2"), or null for a family that names neither gateway.
const char* SnapinFileName(const char* family);

#endif  // REGATE_MIGRATION_LOAD_STRING_H_
