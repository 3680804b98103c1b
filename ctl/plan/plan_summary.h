// A plan's summary, {action: count}, as the parser's events bring it, and
// checked against the agents read: it closes the file, so a plan cut between
// agents and closed again by hand no longer matches it.

#ifndef REGATE_CTL_PLAN_PLAN_SUMMARY_H_
#define REGATE_CTL_PLAN_PLAN_SUMMARY_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ctl/plan/plan_values.h"
#include "migration/plan_action.h"

namespace plan_reader {

class PlanSummary {
 public:
  // The summary's object opens: a summary given twice counts as its last.
  void Begin();
  void Key(const std::string& action);
  void Value(const Scalar& value);
  // The value of the last key is a container: no count.
  void ContainerValue();
  void End() { seen_ = true; }

  // An agent read, by the place of its action (see ActionIndex).
  void CountAgent(int actionIndex) { ++counted_[actionIndex]; }
  // Once the file was read: "" when the summary counts `agents` agents, by
  // action, as they were read.
  std::string Problem(size_t agents) const;

 private:
  // Each action in the order first given, with its last value.
  struct ActionCount {
    std::string action;
    bool count = false;  // the value is a whole number of 0 or more
    uint64_t value = 0;
  };
  bool seen_ = false;
  std::vector<ActionCount> entries_;
  std::map<std::string, size_t> index_;
  size_t at_ = 0;  // the entry whose value comes next
  size_t counted_[kPlanActionCount] = {};
};

}  // namespace plan_reader

#endif  // REGATE_CTL_PLAN_PLAN_SUMMARY_H_
