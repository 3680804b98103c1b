// The typed state of an agent, its JSON and cell forms, and where it stands
// between a plan's before and after.

#include "ctl/plan/plan_state.h"

#include "ctl/base/text.h"
#include "printsvc/attribute_ids.h"

const StateAttribute kStateAttributes[kStateAttributeCount] = {
    {"loadString", kOidPdsExecAndParams, KV_VALUE_TEXT},
    {"ph", kOidPh, KV_VALUE_TEXT},
    {"snapin", kOidPrinterControlSnapin, KV_VALUE_SNAPIN},
};

// Text is compared only when both values are kText, so two kNoValue or two kAbsent values are
// equal whatever their text holds.
bool operator==(const StateValue& a, const StateValue& b) {
  return a.kind == b.kind && (a.kind != StateValue::Kind::kText || a.text == b.text);
}

bool operator==(const PlanState& a, const PlanState& b) {
  // Values are compared position by position, so both states must list the same attribute at each
  // index, in the order of kStateAttributes.
  for (int i = 0; i < kStateAttributeCount; ++i) {
    if (!(a.values[i] == b.values[i])) return false;
  }
  return true;
}

PlanState StateOf(const AttributeFact& loadString, const AttributeFact& ph, const AttributeFact& snapin) {
  PlanState state;
  // The facts are laid out in the order of kStateAttributes, so values[i] lines up with
  // kStateAttributes[i] and with StateAttributeIndex.
  const AttributeFact* facts[kStateAttributeCount] = {&loadString, &ph, &snapin};
  for (int i = 0; i < kStateAttributeCount; ++i) {
    StateValue& value = state.values[i];
    switch (facts[i]->state) {
      // An absent fact leaves the value as constructed: kAbsent with empty text.
      case AttributeState::Absent:
        break;
      case AttributeState::NoValue:
        value.kind = StateValue::Kind::kNoValue;
        break;
      case AttributeState::Text:
        value.kind = StateValue::Kind::kText;
        value.text = ClientTextToUtf8(facts[i]->text);
        break;
    }
  }
  return state;
}

std::string StateCell(const StateValue& value) {
  switch (value.kind) {
    case StateValue::Kind::kAbsent:
      return "(absent)";
    case StateValue::Kind::kNoValue:
      return "(no value)";
    case StateValue::Kind::kText:
      break;
  }
  // Only kText reaches here, and an empty text returns "", which cannot be mistaken for "(absent)"
  // or "(no value)".
  return value.text;
}

Json StateJson(const PlanState& state, const PlanState& laidOver) {
  Json json = Json::object();
  // Two passes over the attributes: first those that `laidOver` carries (not absent there), then
  // the rest. For example, S("new", "", "s") over S("-", "~", "-") writes ph in the first pass,
  // then loadString and snapin in the second.
  for (const bool carriedBefore : {true, false}) {
    for (int i = 0; i < kStateAttributeCount; ++i) {
      const StateValue& value = state.values[i];
      const bool carried = laidOver.values[i].kind != StateValue::Kind::kAbsent;
      // An attribute absent from `state` never gets a member, whatever `laidOver` holds for it.
      if (value.kind == StateValue::Kind::kAbsent || carried != carriedBefore) continue;
      // kNoValue is written as null.
      json[kStateAttributes[i].key] =
          value.kind == StateValue::Kind::kText ? Json(value.text) : Json(nullptr);
    }
  }
  return json;
}

namespace {

// `state` with the snap-in of `snapinOf`.
PlanState WithSnapinOf(const PlanState& state, const PlanState& snapinOf) {
  PlanState mixed = state;
  mixed.values[kStateSnapin] = snapinOf.values[kStateSnapin];
  return mixed;
}

}  // namespace

StateStand StandOf(const PlanState& now, const PlanState& before, const PlanState& after) {
  // The order of these checks decides ties. When only the snap-in differs, `before` equals
  // WithSnapinOf(after, before), so it is reported as kSnapinLast rather than kBefore. When before
  // equals after, kAfter wins.
  if (now == after) return StateStand::kAfter;
  if (now == WithSnapinOf(after, before)) return StateStand::kSnapinLast;
  if (now == before) return StateStand::kBefore;
  if (now == WithSnapinOf(before, after)) return StateStand::kSnapinFirst;
  // None of the four whole-state shapes matched. One attribute that matches neither side makes it
  // kElsewhere; otherwise each attribute is on one side or the other.
  for (int i = 0; i < kStateAttributeCount; ++i) {
    if (!(now.values[i] == before.values[i]) && !(now.values[i] == after.values[i])) {
      return StateStand::kElsewhere;
    }
  }
  return StateStand::kBetween;
}

bool CountsAsRestored(const PlanState& now, const PlanState& before, const PlanState& after) {
  for (int i = 0; i < kStateAttributeCount; ++i) {
    const bool hadText = before.values[i].kind == StateValue::Kind::kText;
    // An attribute with text before must be back to exactly that. One without text before may also
    // equal its after: before ph kNoValue, after "", now "" passes.
    if (!(now.values[i] == before.values[i]) && (hadText || !(now.values[i] == after.values[i]))) {
      return false;
    }
  }
  return true;
}

bool ReadsBackAsBefore(const PlanState& now, const PlanState& before) {
  for (int i = 0; i < kStateAttributeCount; ++i) {
    const StateValue& was = before.values[i];
    // Attributes that had no text before are not checked at all.
    if (was.kind == StateValue::Kind::kText && !(now.values[i] == was)) return false;
  }
  return true;
}

std::string KeptAttributesNote(const PlanState& now, const PlanState& before) {
  std::string note;
  for (int i = 0; i < kStateAttributeCount; ++i) {
    const StateValue& was = before.values[i];
    // Skips attributes that had text before, and those that hold no text now. A kNoValue now over
    // an absent before is not noted.
    if (was.kind == StateValue::Kind::kText || now.values[i].kind != StateValue::Kind::kText) continue;
    // Adds "; " before each entry after the first.
    note += note.empty() ? "" : "; ";
    note += std::string(kStateAttributes[i].key) +
            (was.kind == StateValue::Kind::kAbsent ? " was absent before" : " had no value before") +
            " and cannot be removed: it stays \"" + now.values[i].text + "\"";
  }
  return note;
}
