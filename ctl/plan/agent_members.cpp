// An agent's members as the parser's events bring them.

#include "ctl/plan/agent_members.h"

#include <cstdint>

namespace plan_reader {

namespace {

// Each key's position matches the Member enum's value from kId to kConsoleBuffers, because Key
// stores the matching index m straight into member_.
constexpr std::string_view kMemberKeys[] = {"id",    "name",    "action",        "before",
                                            "after", "outcome", "consoleBuffers"};

}  // namespace

// Call this whenever a new agent object opens, because the flags and state from the previous agent
// carry over. Id, name, action and the states are not cleared here: Problem refuses the agent
// unless each was given again. Outcome and console buffers are optional, so they are reset to
// absent.
void AgentMembers::Begin() {
  for (Given& given : given_) given = Given::kAbsent;
  idTooLarge_ = false;
  actionIndex_ = -1;
  agent_.hasOutcome = false;
  agent_.outcome = 0;
  agent_.hasConsoleBuffers = false;
  agent_.consoleBuffers = 0;
  member_ = kOtherMember;
  state_ = -1;
}

// Level-2 keys are looked at only while a before or after object is open. There, a key that no
// state has marks that state invalid, and attribute_ stays -1 so its value is ignored.
void AgentMembers::Key(int level, std::string_view key) {
  if (level == 1) {
    member_ = kOtherMember;
    for (int m = 0; m < kMemberCount; ++m) {
      if (key == kMemberKeys[m]) member_ = m;
    }
    // A repeated key starts over from absent, so only its last value counts. For example, "id": 1
    // followed by "id": "x" ends as kBad.
    if (member_ != kOtherMember) given_[member_] = Given::kAbsent;
  } else if (state_ >= 0 && level == 2) {
    attribute_ = -1;
    for (int a = 0; a < kStateAttributeCount; ++a) {
      if (key == kStateAttributes[a].key) attribute_ = a;
    }
    if (attribute_ < 0) stateKeyUnknown_[state_] = true;
  }
}

void AgentMembers::Value(int level, const Scalar& value) {
  if (level == 1 && member_ != kOtherMember) {
    given_[member_] = MemberValue(value) ? Given::kGood : Given::kBad;
  } else if (state_ >= 0 && level == 2 && attribute_ >= 0) {
    AttributeValue(value);
  }
}

// Takes a member's scalar value; false when it is not of the member's type
// (a state that is not an object among them).
bool AgentMembers::MemberValue(const Scalar& v) {
  using Kind = Scalar::Kind;
  // A scalar before or after falls through to default, because a state must be an object.
  switch (member_) {
    case kId:
      if (v.kind != Kind::kUnsigned) return false;
      // For example, 4294967296 is flagged here. The cast below wraps the id, but Problem then
      // refuses the agent.
      idTooLarge_ = v.unsignedValue > UINT32_MAX;
      agent_.id = static_cast<uint32_t>(v.unsignedValue);
      return true;
    case kName:
      if (v.kind != Kind::kString && v.kind != Kind::kNull) return false;
      agent_.named = v.kind == Kind::kString;
      if (agent_.named) {
        agent_.name = *v.text;
      } else {
        agent_.name.clear();
      }
      return true;
    case kAction:
      if (v.kind != Kind::kString) return false;
      agent_.action = *v.text;
      actionIndex_ = plan_reader::ActionIndex(agent_.action);
      return true;
    case kOutcome:
      // An outcome of the wrong type, or unsigned above INT64_MAX, still returns true. It counts
      // as absent (hasOutcome false) without making the agent invalid.
      agent_.hasOutcome = v.kind == Kind::kSigned || (v.kind == Kind::kUnsigned && v.unsignedValue <= INT64_MAX);
      agent_.outcome = !agent_.hasOutcome        ? 0
                       : v.kind == Kind::kSigned ? v.signedValue
                                                 : static_cast<int64_t>(v.unsignedValue);
      return true;
    case kConsoleBuffers:
      agent_.hasConsoleBuffers = v.kind == Kind::kUnsigned;
      agent_.consoleBuffers = agent_.hasConsoleBuffers ? v.unsignedValue : 0;
      return true;
    default:
      return false;
  }
}

// A string becomes text and null becomes no value. Any other scalar is stored as no value and
// marks the state invalid.
void AgentMembers::AttributeValue(const Scalar& v) {
  StateValue& value = State().values[attribute_];
  const bool text = v.kind == Scalar::Kind::kString;
  stateValueBad_[state_][attribute_] = !text && v.kind != Scalar::Kind::kNull;
  value.kind = text ? StateValue::Kind::kText : StateValue::Kind::kNoValue;
  if (text) {
    value.text = *v.text;
  } else {
    value.text.clear();
  }
}

// Containers deeper than an attribute's value are ignored; only their opening marks that value
// bad.
void AgentMembers::Open(int level, bool object) {
  if (level == 1 && member_ != kOtherMember) {
    ContainerMember(object);
  } else if (state_ >= 0 && level == 2 && attribute_ >= 0) {
    stateValueBad_[state_][attribute_] = true;
  }
}

// A member's value that is a container: only the states are.
void AgentMembers::ContainerMember(bool object) {
  // Any member given as a container is bad, except a before or after object.
  given_[member_] = Given::kBad;
  if (member_ == kOutcome) {
    agent_.hasOutcome = false;
    agent_.outcome = 0;
  }
  if (member_ == kConsoleBuffers) {
    agent_.hasConsoleBuffers = false;
    agent_.consoleBuffers = 0;
  }
  if (object && (member_ == kBefore || member_ == kAfter)) {
    given_[member_] = Given::kGood;
    state_ = member_ == kBefore ? 0 : 1;
    // A repeated state replaces the earlier one whole, including its validity flags.
    State() = PlanState{};
    stateKeyUnknown_[state_] = false;
    for (bool& bad : stateValueBad_[state_]) bad = false;
    attribute_ = -1;
  }
}

void AgentMembers::Closed(int level) {
  // The state's object has closed, so later level-2 keys belong to no state.
  if (level == 1) state_ = -1;
}

// The members the tools rely on, with their types.
std::string AgentMembers::Problem() const {
  // Checks run in a fixed order, and the first one that fails is reported.
  if (given_[kId] != Given::kGood) return "has no id";
  if (idTooLarge_) return "has an id too large for an agent";
  if (given_[kName] != Given::kGood) return "has no name";
  if (given_[kAction] != Given::kGood) return "has no action";
  if (actionIndex_ < 0) return "has an action no plan has";
  for (const int which : {0, 1}) {
    bool valid = given_[which == 0 ? kBefore : kAfter] == Given::kGood && !stateKeyUnknown_[which];
    for (const bool bad : stateValueBad_[which]) valid = valid && !bad;
    if (!valid) return std::string("has no valid \"") + (which == 0 ? "before" : "after") + "\" state";
  }
  return "";
}

}  // namespace plan_reader
