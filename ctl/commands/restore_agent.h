// One agent of a restore: the plan's before state written back (where the
// agent stands is decided on its state, ctl/plan/plan_state.h).

#ifndef REGATE_CTL_COMMANDS_RESTORE_AGENT_H_
#define REGATE_CTL_COMMANDS_RESTORE_AGENT_H_

#include <cstdint>
#include <string>

#include "ctl/plan/plan_state.h"
#include "printsvc/kvclient.h"

// Writes every attribute of `before` that has a text, in one modification of
// the agent through the manager. `written` counts the attributes. Returns the
// status of the first failing call, whose name goes to `failedCall` (0 also
// when there was nothing to write). The modification is one transaction: a
// failing call writes nothing.
KVStatus WriteBeforeState(KVHandle ctx, uint32_t objectId, const PlanState& before, int* written,
                          const char** failedCall);

#endif  // REGATE_CTL_COMMANDS_RESTORE_AGENT_H_
