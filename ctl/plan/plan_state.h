// The state of an agent as a plan records it: its load string, PH and
// snap-in, each absent, carried without a value, or a text. Plan writes the
// states, apply and restore compare an agent read now with them; where the
// agent stands between a plan's before and after is decided here once.

#ifndef REGATE_CTL_PLAN_PLAN_STATE_H_
#define REGATE_CTL_PLAN_PLAN_STATE_H_

#include <cstdint>
#include <string>

#include "ctl/base/json.h"
#include "migration/agent_head.h"

// An agent attribute that a plan records, in the order of a state.
struct StateAttribute {
  const char* key;  // member of a state
  const uint8_t* id;
  uint32_t valueKind;  // the kind the migration writes it with
};
constexpr int kStateAttributeCount = 3;
extern const StateAttribute kStateAttributes[kStateAttributeCount];
// Where each attribute stands in kStateAttributes.
enum StateAttributeIndex { kStateLoadString, kStatePh, kStateSnapin };

// One attribute of a plan's state: absent, carried without a value, or a
// text.
struct StateValue {
  enum class Kind : uint8_t { kAbsent, kNoValue, kText };
  Kind kind = Kind::kAbsent;
  std::string text;  // UTF-8, for kText
};
bool operator==(const StateValue& a, const StateValue& b);

// A state as the tools compare it: one value for each of kStateAttributes,
// in that order, whatever the order of the members in the file.
struct PlanState {
  StateValue values[kStateAttributeCount];
};
bool operator==(const PlanState& a, const PlanState& b);
inline bool operator!=(const PlanState& a, const PlanState& b) { return !(a == b); }

// The state of an agent as read now (see AttributeFact).
PlanState StateOf(const AttributeFact& loadString, const AttributeFact& ph, const AttributeFact& snapin);

// A value as a table or CSV cell: "(absent)", "(no value)" or the text.
std::string StateCell(const StateValue& value);

// `state` as a plan's JSON state: an absent attribute has no member, one
// without a value is null. The attributes that `laidOver` carries come
// first, then the others, each part in the order of kStateAttributes: a
// state made by changing a copy of `laidOver` keeps its members where they
// were and gains the new ones at its end.
Json StateJson(const PlanState& state, const PlanState& laidOver = PlanState{});

// Where an agent's state now stands between a plan's before and after.
enum class StateStand {
  kAfter,        // exactly the plan's after
  kSnapinLast,   // the after with the before's snap-in: the snap-in write
                 // failed and the conversion went on (a plan that changes
                 // only the snap-in finds its agents so)
  kBefore,       // exactly as the plan found it
  kSnapinFirst,  // the before with the after's snap-in: stopped between the
                 // conversion's writes
  kBetween,      // otherwise each attribute its before or its after (a
                 // restore stopped by a failing call)
  kElsewhere,    // changed since the plan
};
// A state that fits more than one stand (the plan changes little) takes the
// first in the order above: what is left to write decides.
StateStand StandOf(const PlanState& now, const PlanState& before, const PlanState& after);

// What restore takes for restored: every attribute as before, or, when it
// had no text before, as after. Such an attribute cannot be removed through
// the client interface, so the value the migration gave it stays.
bool CountsAsRestored(const PlanState& now, const PlanState& before, const PlanState& after);
// True when every attribute that had a text before reads back as that text.
bool ReadsBackAsBefore(const PlanState& now, const PlanState& before);
// The attributes that had no text before and hold one now, as a note of
// what stays; "" when there are none.
std::string KeptAttributesNote(const PlanState& now, const PlanState& before);

#endif  // REGATE_CTL_PLAN_PLAN_STATE_H_
