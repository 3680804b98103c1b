// The names of the migration's actions in a plan.

#include "migration/plan_action.h"

const char* PlanActionName(PlanAction action) {
  switch (action) {
    case PlanAction::Convert:
      return "convert";
    case PlanAction::AlreadyConverted:
      return "already-converted";
    case PlanAction::OtherGateway:
      return "other-gateway";
    case PlanAction::NoGateway:
      return "no-gateway";
    case PlanAction::NotConvertible:
      return "not-convertible";
    // Unreadable breaks out of the switch and shares the closing return with any value outside the
    // enumeration, so both come back as "unreadable".
    case PlanAction::Unreadable:
      break;
  }
  return "unreadable";
}
