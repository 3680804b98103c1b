// The failure statuses the emulator produces on its own, beside those a
// fault directive names; all negative. Nothing outside emulator/ includes
// this header.

#ifndef REGATE_EMULATOR_KVEMU_STATUS_H_
#define REGATE_EMULATOR_KVEMU_STATUS_H_

#include "printsvc/kvclient.h"

enum : KVStatus {
  kEmuBadHandle = -301,     // unknown, zero, released or wrong-type handle
  kEmuBadArgument = -302,   // null pointer, malformed identifier or record
  kEmuUnsupported = -303,   // class, key or attribute the emulator does not keep
  kEmuNoHandles = -304,     // every handle value has been handed out once
  kEmuTooSmall = -649,      // a conversion's result does not fit
  kEmuNotFound = -601,      // tree, manager, agent, printer or object missing
  kEmuStoreFailure = -700,  // the tree file could not be read or written
};

#endif  // REGATE_EMULATOR_KVEMU_STATUS_H_
