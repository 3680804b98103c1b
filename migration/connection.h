// The manager connection: prompts for the manager and the tree, prepares the
// directory context and the print-services library, attaches to the manager
// and enumerates its printer agents through ObjInsCallback.
//
// The connection state below is created once per process and never released.

#ifndef REGATE_MIGRATION_CONNECTION_H_
#define REGATE_MIGRATION_CONNECTION_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "printsvc/kvclient.h"

constexpr unsigned kNameWCapacity = 256;  // UTF-16 characters

extern KVHandle DirectoryContext;
// The directory context's flag word as handed over for key 1; the directory
// client may keep its address, as it may keep TreeNameW's for key 11.
extern uint32_t DirectoryFlags;
extern KVHandle LibraryContext;
extern KVHandle ManagerRef;  // 0 until the manager is reached
extern KVUnicode ManagerNameW[kNameWCapacity];
extern KVUnicode TreeNameW[kNameWCapacity];

// Returns 0 when a manager reference was obtained (whatever the enumeration
// did), -1 when not.
int32_t ConnectAndEnumerateAgents();

// Where the connection's failure lines go: regate logs them; the companion
// collects or prints them and never writes the migration log.
using LineSink = std::function<void(const char* line)>;

// The connection steps of a run up to the attach: directory context, library
// start-up, name conversions, attach. Each failure line goes to `failed`, in
// the order the steps meet them. True when the manager was reached
// (ManagerRef non-zero).
bool ConnectManager(const char* managerName, const char* treeName, const LineSink& failed);

// What a failing set-up of the agent OID set does. A run goes on and
// enumerates with whatever set it has, as it always has; a reader that
// trusts what each agent carries cannot take a set that lacks an attribute
// (the agents would seem not to carry it), so it stops before enumerating.
enum class OidSetFailure { kEnumerateAnyway, kStop };

// Enumerates the reached manager's printer agents with `callback`, asking for
// the attributes `oids` (an OID set of kind 2). Failure lines go to `failed`.
// Returns the enumeration's status; with kStop, a failing set-up returns its
// status (-1 when the set is no handle) without enumerating, and a positive
// enumeration status also counts as a failure and is told.
KVStatus EnumerateAgents(const uint8_t* const* oids, size_t oidCount, KVDPEnumCallback callback,
                         const LineSink& failed,
                         OidSetFailure onSetFailure = OidSetFailure::kEnumerateAnyway);

// Everything below the two prompts, given the manager and tree names in local
// text (each at most 199 characters; an empty name is refused by the attach).
int32_t ConnectWithNames(const char* managerName, const char* treeName);

// The directory context's new flag word: bit 0x02 cleared, 0x04 and 0x40 set.
uint32_t AdjustDirectoryFlags(uint32_t flags);

#endif  // REGATE_MIGRATION_CONNECTION_H_
