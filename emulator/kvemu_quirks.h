// The misbehaviours of kvemu.h's KvEmuQuirk, as the emulator's operations
// ask for them. Nothing outside emulator/ includes this header.

#ifndef REGATE_EMULATOR_KVEMU_QUIRKS_H_
#define REGATE_EMULATOR_KVEMU_QUIRKS_H_

#include "emulator/kvemu.h"
#include "emulator/kvemu_call.h"
#include "emulator/kvemu_state.h"

bool QuirkOn(KvEmuQuirk quirk);
void ClearQuirks();
// Delivered attribute data: null value data, null directory-name address.
void ApplyDataQuirks(AttributeData* data);
// A printer attribute set: null array.
void ApplySetQuirks(AttributeSet* set);
// KVDSSetContext key 1: keeps `flags` (the caller's address) when asked to.
void KeepFlagsAddress(const void* flags);
// The attach: reads the kept flag word again into the journal line.
void ReadKeptFlags(Call& call);

#endif  // REGATE_EMULATOR_KVEMU_QUIRKS_H_
