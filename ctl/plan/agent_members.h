// An agent of a plan as the parser's events bring it: the members the tools
// take (PlanAgent), each checked for its type, whatever their order; any
// other member is passed over. A member given twice counts with its last
// value, as in an object read whole.

#ifndef REGATE_CTL_PLAN_AGENT_MEMBERS_H_
#define REGATE_CTL_PLAN_AGENT_MEMBERS_H_

#include <string>
#include <string_view>

#include "ctl/plan/plan_file.h"
#include "ctl/plan/plan_values.h"

namespace plan_reader {

// Levels count from the agent's object: its members' keys and values are at
// level 1, a state's at level 2.
class AgentMembers {
 public:
  // The agent's object opens.
  void Begin();
  void Key(int level, std::string_view key);
  void Value(int level, const Scalar& value);
  // A container opens as a value at `level`.
  void Open(int level, bool object);
  // A container closed, leaving `level` open.
  void Closed(int level);

  // Once the object closed: "" when the agent has every member the tools
  // rely on, with its type, else what it lacks ("has no id").
  std::string Problem() const;
  int ActionIndex() const { return actionIndex_; }
  const PlanAgent& Agent() const { return agent_; }
  PlanAgent TakeAgent() { return std::move(agent_); }

 private:
  enum Member : int {
    kOtherMember = -1,
    kId,
    kName,
    kAction,
    kBefore,
    kAfter,
    kOutcome,
    kConsoleBuffers,
    kMemberCount
  };
  // How a member's last value was given.
  enum class Given : uint8_t { kAbsent, kBad, kGood };

  bool MemberValue(const Scalar& value);
  void AttributeValue(const Scalar& value);
  void ContainerMember(bool object);
  PlanState& State() { return state_ == 0 ? agent_.before : agent_.after; }

  PlanAgent agent_;
  Given given_[kMemberCount] = {};
  bool idTooLarge_ = false;
  int actionIndex_ = -1;       // the action's place among PlanActionName's
  int member_ = kOtherMember;  // whose value comes next
  // The state being read (0 before, 1 after, -1 none): its object is open
  // at level 2.
  int state_ = -1;
  int attribute_ = -1;  // whose value comes next, -1 for a member no state has
  bool stateKeyUnknown_[2] = {};
  bool stateValueBad_[2][kStateAttributeCount] = {};
};

}  // namespace plan_reader

#endif  // REGATE_CTL_PLAN_AGENT_MEMBERS_H_
