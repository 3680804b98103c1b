// The stack probe of runtime/stack_probe.h, for 32-bit x86 (MinGW-w64).
#include <cstdint>

#include "printsvc/kvclient.h"
#include "runtime/stack_probe.h"

// uint32_t RegateProbeStack(function, argument, uint32_t* left):
// calls function(argument) and stores in *left the bytes the call left on
// the stack (4 after cdecl, 0 after stdcall); returns the function's result.
// The stack pointer is restored from a callee-saved register whatever the
// function did to it.
extern "C" uint32_t RegateProbeStack(ClientFunction function, const void* argument, uint32_t* left);
asm(".text\n"
    ".globl _RegateProbeStack\n"
    "_RegateProbeStack:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl %esp, %esi\n"     // the stack pointer before the argument
    "  pushl 12(%ebp)\n"      // the argument
    "  call *8(%ebp)\n"       // eax: the result
    "  movl %esp, %edi\n"
    "  movl %esi, %esp\n"     // put back whatever the call did
    "  subl %edi, %esi\n"     // bytes still on the stack
    "  movl 16(%ebp), %ecx\n"
    "  movl %esi, (%ecx)\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");

ProbedConvention ProbeConvention(ClientFunction unicodeLength) {
  static const KVUnicode kText[] = {'a', 'b', 0};
  uint32_t left = 0xffffffffu;
  const uint32_t length = RegateProbeStack(unicodeLength, kText, &left);
  if (length != 2) return ProbedConvention::kUnproven;
  if (left == 4) return ProbedConvention::kCdecl;
  if (left == 0) return ProbedConvention::kStdcall;
  return ProbedConvention::kUnproven;
}
