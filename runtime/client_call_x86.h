// 32-bit x86: a call of a client operation in either convention.

#ifndef REGATE_RUNTIME_CLIENT_CALL_X86_H_
#define REGATE_RUNTIME_CLIENT_CALL_X86_H_

#include <cstdint>

#include "runtime/client_table.h"

// Calls `function` with the `count` 32-bit words of `words` as its
// arguments, first word first, and returns what it left in EAX. The stack
// pointer is put back from a callee-saved register after the call, so the
// same call serves a cdecl function (which leaves its arguments) and a
// stdcall function (which takes them off).
extern "C" uint32_t RegateCallClient(ClientFunction function, const uint32_t* words,
                                     uint32_t count);

#endif  // REGATE_RUNTIME_CLIENT_CALL_X86_H_
