// A plan's values as its reader meets them.

#include "ctl/plan/plan_values.h"

#include "migration/plan_action.h"

namespace plan_reader {

Json Scalar::ToJson() const {
  switch (kind) {
    case Kind::kNull:
      return Json(nullptr);
    case Kind::kBoolean:
      return Json(boolean);
    case Kind::kSigned:
      return Json(signedValue);
    case Kind::kUnsigned:
      return Json(unsignedValue);
    case Kind::kFloat:
      return Json(floatValue);
    case Kind::kString:
      break;
  }
  // Only kString reaches here, and `text` must then point at a live string.
  return Json(*text);
}

int ActionIndex(std::string_view action) {
  for (int a = 0; a < kPlanActionCount; ++a) {
    // Linear search: the index returned is the one CountAgent and counted_ use, matching
    // PlanAction's numbering.
    if (action == PlanActionName(static_cast<PlanAction>(a))) return a;
  }
  return -1;
}

}  // namespace plan_reader
