// The step of one agent of an apply, and the notes that say what happened.

#include "ctl/commands/apply_agent.h"

#include <string>

#include "ctl/base/text.h"
#include "migration/agent_callback.h"
#include "migration/agent_prediction.h"
#include "migration/gateway_family.h"
#include "migration/load_string.h"

namespace {

// True when the agent's name now is the one the plan recorded (a name
// without a value is recorded as none).
bool SameName(const AgentFacts& facts, const PlanAgent& planAgent) {
  if (facts.nameW.state != AttributeState::Text) return !planAgent.named;
  return planAgent.named && ClientTextToUtf8(facts.nameW.text) == planAgent.name;
}

// True when the conversion may run on an agent that stands so: as the plan
// found it, as its after, or stopped between the conversion's writes (the
// snap-in written and the load string not, or the other way round).
bool OnConversionPath(StateStand stand) {
  return stand == StateStand::kBefore || stand == StateStand::kAfter || stand == StateStand::kSnapinFirst ||
         stand == StateStand::kSnapinLast;
}

// A failing read of the agent, the printer or the conversion as a note.
std::string ReadFailedNote(const char* call, int32_t status) {
  return std::string(call) + " failed (status " + std::to_string(status) +
         ") while the agent was read; nothing written, run the same apply again";
}

// An agent whose new snap-in is all that the plan changes (its load string
// cannot be converted) still has console buffers that the plan counted:
// a run stopped after its snap-in write, before the deletions. Its state is
// already the plan's after, but the conversion has not finished; run again,
// it writes the same snap-in and deletes them, as the migration would. When
// the count cannot be read, the conversion runs again as well: it writes
// nothing but the plan's after.
bool ConsoleBuffersLeft(const AgentFacts& facts, const PlanAgent& planAgent) {
  if (planAgent.action != PlanActionName(PlanAction::NotConvertible)) return false;
  if (!planAgent.hasConsoleBuffers || planAgent.consoleBuffers == 0) return false;
  const AgentPrediction p = PredictAgent(facts.ctx, facts, GatewayFamily);
  return p.failedCall != nullptr || p.consoleBuffers > 0;
}

// What the migration would write to the agent now, when that is not what the
// plan recorded: its agent attributes are as the plan found them, but the
// decision also reads the printer (its adapter models choose the queue).
// "" when the migration would still do what the plan says. `readFailed` is
// set when the difference rests on a read that failed: nothing is known to
// have changed then.
std::string DecisionChange(const AgentFacts& facts, const PlanAgent& planAgent, bool* readFailed) {
  const AgentPrediction p =
      PredictAgent(facts.ctx, facts, GatewayFamily, PredictionReads::kDecisionsOnly);
  std::string change;
  if (planAgent.action != PlanActionName(p.action)) {
    change = std::string("the migration would now be ") + PlanActionName(p.action) +
             ", not as planned; left as it is";
  } else if (p.action == PlanAction::Convert) {
    const std::string now = ClientTextToUtf8(p.newLoadStringW);
    const StateValue& after = planAgent.after.values[kStateLoadString];
    if (after.kind != StateValue::Kind::kText || after.text != now) {
      change = "the migration would now write \"" + now + "\" (the printer changed); left as it is";
    }
  }
  *readFailed = !change.empty() && p.failedCall != nullptr;
  if (*readFailed) return ReadFailedNote(p.failedCall, p.failedStatus);
  return change;
}

// A failing call's log line as the first line of a note.
std::string FailedLineText(const char* line) {
  std::string text = line;
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return LocalToUtf8(text);
}

// A failing call's log line as one line of a note, with its status.
std::string FailedCallNote(const char* line, int32_t status) {
  return FailedLineText(line) + " (status " + std::to_string(status) + ")";
}

// True when `text` (UTF-16) is the text `value` of the plan holds.
bool SameText(const KVUnicode* text, const StateValue& value) {
  return value.kind == StateValue::Kind::kText && ClientTextToUtf8(text) == value.text;
}

// The write check apply gives the conversion: the load string and PH are
// written only when they are the plan's after and every step before them
// succeeded, so that an agent is left either as the plan's after or in a
// state the next apply finishes.
ConversionHooks PlanBoundHooks(const PlanAgent& planAgent, bool snapinOfConvertedAgent) {
  ConversionHooks hooks;
  hooks.snapinOfConvertedAgent = snapinOfConvertedAgent;
  hooks.beforeLoadStringWrite = [&planAgent](const KVUnicode* loadStringW, const KVUnicode* phW,
                                             int32_t snapinStatus,
                                             const char* stepFailedLine) -> std::string {
    if (snapinStatus != 0) {
      return "the snap-in update failed (status " + std::to_string(snapinStatus) + ")";
    }
    if (stepFailedLine != nullptr) return FailedLineText(stepFailedLine) + " (a step failed)";
    const StateValue& after = planAgent.after.values[kStateLoadString];
    if (!SameText(loadStringW, after)) {
      return "the conversion chose \"" + ClientTextToUtf8(loadStringW) + "\", the plan says \"" +
             after.text + "\"";
    }
    if (!SameText(phW, planAgent.after.values[kStatePh])) {
      return "the conversion chose the PH \"" + ClientTextToUtf8(phW) + "\", not the plan's";
    }
    return "";
  };
  return hooks;
}

// What the conversion wrote, for a note.
std::string WrittenText(const ConversionResult& r) {
  if (r.loadStringWritten) {
    return r.snapinWritten ? "written: the snap-in, the load string and the PH"
                           : "written: the load string and the PH";
  }
  return r.snapinWritten ? "written: the snap-in only, the load string not"
                         : "written: nothing";
}

// Why a conversion that ran did not leave the agent as the plan's after.
// "" when it did.
std::string ConversionProblem(const ConversionResult& r, const PlanAgent& planAgent) {
  const std::string again = "; " + WrittenText(r) + "; run the same apply again";
  if (!r.refused.empty()) return r.refused + again;
  if (r.failedLine != nullptr) return FailedCallNote(r.failedLine, r.outcome) + again;
  // The agent went on past a failed step; the log's reader counts it failed.
  if (r.stepFailedLine != nullptr) {
    return FailedLineText(r.stepFailedLine) + " (the conversion went on)" + again;
  }
  if (r.snapinStatus != 0) {
    return "the snap-in update failed (status " + std::to_string(r.snapinStatus) + ")" + again;
  }
  if (!planAgent.hasOutcome || planAgent.outcome != r.outcome) {
    return "the conversion closed with outcome " + std::to_string(r.outcome) + ", the plan expected " +
           (planAgent.hasOutcome ? std::to_string(planAgent.outcome) : std::string("none"));
  }
  return "";
}

}  // namespace

const char* ApplyResultName(ApplyResult result) {
  switch (result) {
    case ApplyResult::NotReached:
      return "not-reached";
    case ApplyResult::Missing:
      return "missing";
    case ApplyResult::Applied:
      return "applied";
    case ApplyResult::AlreadyApplied:
      return "already-applied";
    case ApplyResult::ChangedSincePlan:
      return "changed-since-plan";
    case ApplyResult::Failed:
      return "failed";
  }
  return "failed";
}

AgentApplied ApplyAgent(const AgentFacts& facts, const PlanAgent& planAgent) {
  AgentApplied applied;
  if (facts.failedCall != nullptr) {
    applied.result = ApplyResult::Failed;
    applied.note = ReadFailedNote(facts.failedCall, facts.failedStatus);
    return applied;
  }
  const StateStand stand =
      StandOf(StateOf(facts.loadStringW, facts.ph, facts.snapin), planAgent.before, planAgent.after);
  const bool sameName = SameName(facts, planAgent);
  if (sameName && stand == StateStand::kAfter && !ConsoleBuffersLeft(facts, planAgent)) {
    applied.result = ApplyResult::AlreadyApplied;
    return applied;
  }
  if (!sameName || !OnConversionPath(stand)) {
    applied.note = "changed since the plan; left as it is";
    return applied;
  }
  // The load string is already the plan's after: only the snap-in is left
  // to write, and there is nothing to decide.
  const bool snapinOnly = stand == StateStand::kSnapinLast;
  bool readFailed = false;
  if (!snapinOnly) applied.note = DecisionChange(facts, planAgent, &readFailed);
  if (readFailed) applied.result = ApplyResult::Failed;
  if (!applied.note.empty()) return applied;
  const ConversionHooks hooks = PlanBoundHooks(planAgent, snapinOnly);
  const ConversionResult r = ConvertDeliveredAgent(facts.ctx, facts.object, &hooks);
  applied.note = ConversionProblem(r, planAgent);
  applied.result = applied.note.empty() ? ApplyResult::Applied : ApplyResult::Failed;
  return applied;
}
