// A plan's summary, read and checked against its agents.

#include "ctl/plan/plan_summary.h"

namespace plan_reader {

void PlanSummary::Begin() {
  entries_.clear();
  index_.clear();
}

// A repeated action keeps its first index and entry, and the next Value overwrites its count.
void PlanSummary::Key(const std::string& action) {
  const auto found = index_.find(action);
  if (found != index_.end()) {
    at_ = found->second;
  } else {
    at_ = entries_.size();
    index_.emplace(action, at_);
    entries_.push_back({action, false, 0});
  }
}

void PlanSummary::Value(const Scalar& value) {
  // Only an unsigned scalar counts. Any other kind clears `count`, so Problem rejects the summary;
  // the value is copied regardless.
  entries_[at_].count = value.kind == Scalar::Kind::kUnsigned;
  entries_[at_].value = value.unsignedValue;
}

void PlanSummary::ContainerValue() { entries_[at_].count = false; }

std::string PlanSummary::Problem(size_t agents) const {
  // End was never called, so no summary object closed.
  if (!seen_) return "the plan has no summary (cut short?)";
  size_t total = 0;
  for (const ActionCount& entry : entries_) {
    if (!entry.count) return "the plan's summary is not a table of counts";
    const int action = ActionIndex(entry.action);
    // An action name outside PlanActionName counts as zero agents. Agents under actions the
    // summary omits leave `total` below `agents`.
    const size_t counted = action < 0 ? 0 : counted_[action];
    if (entry.value != counted) {
      return "the plan's summary does not match its agents (\"" + entry.action + "\")";
    }
    total += counted;
  }
  if (total != agents) return "the plan's summary does not match its agents";
  return "";
}

}  // namespace plan_reader
