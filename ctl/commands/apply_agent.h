// One agent of an apply: the agent as read now, held against its plan, and
// converted by the migration's own per-agent conversion only when it stands
// as the plan found it, or between its before and after.

#ifndef REGATE_CTL_COMMANDS_APPLY_AGENT_H_
#define REGATE_CTL_COMMANDS_APPLY_AGENT_H_

#include <cstdint>
#include <string>

#include "ctl/plan/plan_file.h"
#include "migration/agent_reader.h"

enum class ApplyResult : uint8_t {
  NotReached,  // not met before the run ended (interrupted, or the walk failed)
  Missing,     // the walk went over every agent without meeting it
  Applied,
  AlreadyApplied,
  ChangedSincePlan,
  Failed,
};

const char* ApplyResultName(ApplyResult result);

struct AgentApplied {
  ApplyResult result = ApplyResult::ChangedSincePlan;
  std::string note;  // "" when there is nothing to say
};

// The step of one chosen agent that the walk met: a read that failed is
// failed and nothing is written; the plan's after is already-applied; its
// before, or a state between before and after, is converted when the
// migration would still do what the plan says, with apply's write check
// (the load string and PH only when they are the plan's after); anything
// else is changed-since-plan.
AgentApplied ApplyAgent(const AgentFacts& facts, const PlanAgent& planAgent);

#endif  // REGATE_CTL_COMMANDS_APPLY_AGENT_H_
