// The manager connection: prompts for the manager and the tree, prepares the
// directory context and the print-services library, attaches to the manager
// and enumerates its printer agents through ObjInsCallback.
//
// The connection state below is created once per process and never released.

#ifndef REGATE_PRINTSVC_CONNECTION_H_
#define REGATE_PRINTSVC_CONNECTION_H_

#include <cstdint>

#include "printsvc/kvclient.h"

constexpr unsigned kNameWCapacity = 256;  // UTF-16 characters

extern KVHandle DirectoryContext;
extern KVHandle LibraryContext;
extern KVHandle ManagerRef;  // 0 until the manager is reached
extern KVUnicode ManagerNameW[kNameWCapacity];
extern KVUnicode TreeNameW[kNameWCapacity];

// Returns 0 when a manager reference was obtained (whatever the enumeration
// did), -1 when not.
int32_t ConnectAndEnumerateAgents();

#endif  // REGATE_PRINTSVC_CONNECTION_H_
