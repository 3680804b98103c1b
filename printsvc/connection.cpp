// PLACEHOLDER until the connection lands.
#include "printsvc/connection.h"
KVHandle DirectoryContext, LibraryContext, ManagerRef;
KVUnicode ManagerNameW[kNameWCapacity], TreeNameW[kNameWCapacity];
int32_t ConnectAndEnumerateAgents() { return -1; }
