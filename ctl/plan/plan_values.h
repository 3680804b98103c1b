// The values of a plan as its reader meets them: a scalar as the parser
// hands it over, and an action by its place among PlanActionName's (the
// agents and the summary both count by it).

#ifndef REGATE_CTL_PLAN_PLAN_VALUES_H_
#define REGATE_CTL_PLAN_PLAN_VALUES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "ctl/base/json.h"

namespace plan_reader {

struct Scalar {
  enum class Kind : uint8_t { kNull, kBoolean, kSigned, kUnsigned, kFloat, kString };
  Kind kind = Kind::kNull;
  bool boolean = false;
  int64_t signedValue = 0;
  uint64_t unsignedValue = 0;
  double floatValue = 0;
  const std::string* text = nullptr;  // the parser's, for kString

  Json ToJson() const;
};

// The action's place among PlanActionName's, or -1.
int ActionIndex(std::string_view action);

}  // namespace plan_reader

#endif  // REGATE_CTL_PLAN_PLAN_VALUES_H_
