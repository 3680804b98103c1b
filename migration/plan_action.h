// What the migration does to one agent, as a plan names it. Pure names: the
// readers of plan files use them without the client libraries.

#ifndef REGATE_MIGRATION_PLAN_ACTION_H_
#define REGATE_MIGRATION_PLAN_ACTION_H_

enum class PlanAction {
  Convert,           // the new load string, PH and snap-in are written
  AlreadyConverted,  // the module is already the IP gateway
  OtherGateway,      // another gateway module: left alone
  NoGateway,         // no module in the load string
  NotConvertible,    // the family's gateway, but no new load string
  Unreadable,        // the name or the load string cannot be read
};
constexpr int kPlanActionCount = 6;
// "convert", "already-converted", "other-gateway", "no-gateway",
// "not-convertible", "unreadable".
const char* PlanActionName(PlanAction action);

#endif  // REGATE_MIGRATION_PLAN_ACTION_H_
