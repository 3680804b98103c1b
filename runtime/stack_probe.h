// 32-bit Windows: which calling convention a library's KVUnicodeLength uses,
// told from its stack use. Called through a small assembler thunk that notes
// the stack pointer before and after and puts it back either way, so a call
// in the wrong convention cannot harm the program: a cdecl function leaves
// its argument on the stack, a stdcall function takes it off.

#ifndef REGATE_RUNTIME_STACK_PROBE_H_
#define REGATE_RUNTIME_STACK_PROBE_H_

#include "runtime/client_table.h"

enum class ProbedConvention { kCdecl, kStdcall, kUnproven };

// Calls `unicodeLength` once on a two-character text. Proven only when the
// result is 2 and the stack moved by exactly one convention's amount.
ProbedConvention ProbeConvention(ClientFunction unicodeLength);

#endif  // REGATE_RUNTIME_STACK_PROBE_H_
