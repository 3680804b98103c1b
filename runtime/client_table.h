// The one table of client operations that REGATE_CLIENT=runtime fills when
// the program starts (runtime/client_start_runtime.cpp) and that the
// forwarders of printsvc/kvclient.h call through (runtime/forwarders.cpp).

#ifndef REGATE_RUNTIME_CLIENT_TABLE_H_
#define REGATE_RUNTIME_CLIENT_TABLE_H_

#include "runtime/operations.h"

// An operation's address as found in a library; cast to its own type at the
// call. void (*)() is the one function type every other may pass through.
using ClientFunction = void (*)();

// Each operation's address, null until the libraries are loaded.
extern ClientFunction clientOperationsGbl[kOperationCount];

// True when the libraries use __stdcall (32-bit Windows only): the
// forwarders then call stdcall and hand the libraries stdcall trampolines
// instead of the tool's own callbacks.
extern bool clientStdcallGbl;

// Each operation's name as kvclient.h declares it, and its argument bytes.
extern const char* const kOperationNames[kOperationCount];
extern const unsigned kOperationArgumentBytes[kOperationCount];

#endif  // REGATE_RUNTIME_CLIENT_TABLE_H_
