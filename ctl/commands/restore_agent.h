// One agent of a restore: the first walk's decision on it (where it stands
// is decided on its state, ctl/plan/plan_state.h), the plan's before state
// written back, and what its row says once it was read back.

#ifndef REGATE_CTL_COMMANDS_RESTORE_AGENT_H_
#define REGATE_CTL_COMMANDS_RESTORE_AGENT_H_

#include <cstdint>
#include <string>

#include "ctl/plan/plan_file.h"
#include "ctl/plan/plan_state.h"
#include "migration/agent_reader.h"
#include "printsvc/kvclient.h"

// What the first walk decided for one chosen agent.
enum class Decision : uint8_t {
  Missing,           // not met on the manager
  Unchanged,         // as the plan found it
  ChangedSincePlan,  // neither before nor after: skipped
  Restore,           // written (or, in a dry run, to be written)
  WriteFailed,       // the modification failed
  ReadFailed,        // a read of the agent failed: nothing written
};

// The first walk's decision on one chosen agent.
struct AgentDecision {
  Decision decision = Decision::Missing;
  bool decided = false;  // the first walk met it
  bool forced = false;
  KVStatus status = 0;  // of the failing call
  // The failing call's name: a literal of the program, so its address holds
  // for the whole run (a decision only goes through this process's scratch
  // files).
  const char* call = nullptr;
};

// The first walk's step for one chosen agent: a failing read decides
// nothing; an agent as restored is unchanged; one changed since the plan is
// left as it is unless `force`; any other gets its before written back in
// one modification (not in a dry run).
void DecideAgent(const AgentFacts& facts, const PlanAgent& agent, bool force, bool dryRun,
                 AgentDecision* decision);

// How the second walk's reading of a written agent went.
struct ReadBack {
  const PlanState* now = nullptr;    // the state read; null when not read
  const char* failedCall = nullptr;  // the read that failed
  KVStatus status = 0;
};

// What one agent's row says.
struct RestoreRowText {
  const char* status;
  std::string note;
};

// The row of one chosen agent from its decision and its reading back.
// `firstWalk` and `bothWalks` are the verdicts of the first walk and of the
// two together (the second one's as far as it went): an agent a walk did
// not meet is missing only when it went over every agent.
RestoreRowText RowText(const AgentDecision& decision, const PlanAgent& agent, const ReadBack& read,
                       bool dryRun, const WalkVerdict& firstWalk, const WalkVerdict& bothWalks);

// Writes every attribute of `before` that has a text, in one modification of
// the agent through the manager. `written` counts the attributes. Returns the
// status of the first failing call, whose name goes to `failedCall` (0 also
// when there was nothing to write). The modification is one transaction: a
// failing call writes nothing.
KVStatus WriteBeforeState(KVHandle ctx, uint32_t objectId, const PlanState& before, int* written,
                          const char** failedCall);

#endif  // REGATE_CTL_COMMANDS_RESTORE_AGENT_H_
