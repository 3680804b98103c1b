// RegateCallClient of runtime/client_call_x86.h (MinGW-w64, i686).
#include "runtime/client_call_x86.h"

asm(".text\n"
    ".globl _RegateCallClient\n"
    "_RegateCallClient:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  pushl %ebx\n"
    "  movl %esp, %esi\n"      // the stack pointer to put back
    "  movl 12(%ebp), %edi\n"  // words
    "  movl 16(%ebp), %ecx\n"  // count
    // The callee finds its arguments on a 16-byte boundary.
    "  leal 0(,%ecx,4), %eax\n"
    "  subl %eax, %esp\n"
    "  andl $-16, %esp\n"
    "  addl %eax, %esp\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%edi,%ecx,4)\n"  // the last word first
    "  jmp 1b\n"
    "2:\n"
    "  call *8(%ebp)\n"        // eax: the result
    "  movl %esi, %esp\n"
    "  popl %ebx\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebp\n"
    "  ret\n");
