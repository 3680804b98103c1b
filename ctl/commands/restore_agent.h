// One agent of a restore: its state as read now, compared with the plan's
// before and after states, and the before state written back.

#ifndef REGATE_CTL_COMMANDS_RESTORE_AGENT_H_
#define REGATE_CTL_COMMANDS_RESTORE_AGENT_H_

#include <cstdint>
#include <string>

#include "ctl/base/json.h"
#include "migration/agent_reader.h"
#include "printsvc/kvclient.h"

// The agent's state now, in the plan's form (see ctl/plan_file.h).
Json CurrentState(const AgentFacts& facts);

enum class StateMatch {
  Before,   // as the plan found it (what cannot be removed may stay as migrated)
  After,    // exactly as the migration leaves it
  Between,  // each attribute as before or as after: a conversion stopped
            // between its writes, or a restore stopped by a failing call
  Neither,  // changed since the plan
};
StateMatch MatchState(const Json& current, const Json& before, const Json& after);

// True when every attribute that had a text before reads back as that text.
bool ReadsBackAsBefore(const Json& current, const Json& before);

// The attributes that had no text before and hold one now: they cannot be
// removed through the client interface, so they stay. "" when there are none.
std::string KeptAttributesNote(const Json& current, const Json& before);

// Writes every attribute of `before` that has a text, in one modification of
// the agent through the manager. `written` counts the attributes. Returns the
// status of the first failing call, whose name goes to `failedCall` (0 also
// when there was nothing to write). The modification is one transaction: a
// failing call writes nothing.
KVStatus WriteBeforeState(KVHandle ctx, uint32_t objectId, const Json& before, int* written,
                          const char** failedCall);

#endif  // REGATE_CTL_COMMANDS_RESTORE_AGENT_H_
