// The printer-control snap-in update of one agent.

#ifndef REGATE_MIGRATION_SNAPIN_H_
#define REGATE_MIGRATION_SNAPIN_H_

#include <cstdint>

#include "printsvc/kvclient.h"

// Points the agent's printer-control snap-in at the family's file. Returns 0
// or the status of the first failing call.
int32_t UpdateSnapin(KVHandle ctx, ObjectRecord* object);

#endif  // REGATE_MIGRATION_SNAPIN_H_
