// An agent's state: its JSON and cell forms, and where a state read now stands between
// a plan's before and after, as apply and restore decide on it.

#include "ctl/plan/plan_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A state written short: each attribute "-" for absent, "~" for no value,
// else its text.
PlanState S(const char* loadString, const char* ph, const char* snapin) {
  PlanState state;
  const char* texts[kStateAttributeCount] = {loadString, ph, snapin};
  for (int i = 0; i < kStateAttributeCount; ++i) {
    const std::string text = texts[i];
    StateValue& value = state.values[i];
    // Only "-" and "~" are special. Any other string, "" included, is a text, so "" gives an empty
    // text and not an absent value.
    value.kind = text == "-"   ? StateValue::Kind::kAbsent
                 : text == "~" ? StateValue::Kind::kNoValue
                               : StateValue::Kind::kText;
    if (value.kind == StateValue::Kind::kText) value.text = text;
  }
  return state;
}

TEST(PlanStateTest, StatesKeepAbsentNullAndText) {
  // The non-ASCII code unit checks that StateOf converts to UTF-8: the expected JSON and cell hold
  // its two-byte UTF-8 form.
  const KVUnicode cafe[] = {'C', 'a', 'f', 0xE9, 0};
  // The load string and snap-in stay absent, so only ph can appear in the JSON.
  const AttributeFact absent = {AttributeState::Absent, nullptr};
  const struct {
    AttributeFact fact;
    const char* json;
    const char* cell;
  } cases[] = {
      {{AttributeState::Absent, nullptr}, "{}", "(absent)"},
      {{AttributeState::NoValue, nullptr}, R"({"ph":null})", "(no value)"},
      {{AttributeState::Text, cafe}, "{\"ph\":\"Caf\xC3\xA9\"}", "Caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const PlanState state = StateOf(absent, c.fact, absent);
    // With the default laidOver, every attribute is in StateJson's second pass, so members come in
    // the order of kStateAttributes.
    EXPECT_EQ(c.json, StateJson(state).dump());
    EXPECT_EQ(c.cell, StateCell(state.values[kStatePh]));
  }
}

TEST(PlanStateTest, JsonKeepsTheMembersOfTheStateItIsLaidOver) {
  // The expected strings pin member order. Over S("old", "-", "t"), the carried loadString and
  // snapin come first and ph comes last. The last case shows that a member absent from the state
  // is left out even when laidOver carries it.
  const struct {
    PlanState state;
    PlanState laidOver;
    const char* json;
  } cases[] = {
      {S("-", "-", "-"), S("-", "-", "-"), "{}"},
      {S("-", "~", "-"), S("-", "-", "-"), R"({"ph":null})"},
      {S("L", "", "s"), S("-", "-", "-"), R"({"loadString":"L","ph":"","snapin":"s"})"},
      // A plan's after over its before: the new members come last.
      {S("new", "", "s"), S("-", "~", "-"), R"({"ph":"","loadString":"new","snapin":"s"})"},
      {S("new", "", "s"), S("old", "-", "t"), R"({"loadString":"new","snapin":"s","ph":""})"},
      // A member the state lacks is not written, whatever the other carries.
      {S("-", "p", "-"), S("old", "~", "t"), R"({"ph":"p"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(c.json, StateJson(c.state, c.laidOver).dump());
  }
}

TEST(PlanStateTest, StandsBetweenBeforeAndAfter) {
  // The before and after differ in every attribute, so each stand can be told apart. The snap-in
  // goes from absent to text, which makes the snap-in-only mixes distinct.
  const PlanState before = S("old", "~", "-");
  const PlanState after = S("new", "", "snap");
  // The "no change" case has before equal to after. All four whole-state checks match, and kAfter
  // wins because it is tested first.
  const struct {
    const char* name;
    PlanState before;
    PlanState after;
    PlanState now;
    StateStand stand;
  } cases[] = {
      {"after", before, after, after, StateStand::kAfter},
      {"snap-in write failed", before, after, S("new", "", "-"), StateStand::kSnapinLast},
      {"before", before, after, before, StateStand::kBefore},
      {"stopped between the writes", before, after, S("old", "~", "snap"), StateStand::kSnapinFirst},
      {"load string after, PH before", before, after, S("new", "~", "-"), StateStand::kBetween},
      {"PH after, the rest before", before, after, S("old", "", "-"), StateStand::kBetween},
      {"load string changed", before, after, S("other", "~", "-"), StateStand::kElsewhere},
      {"PH gone", before, after, S("old", "-", "-"), StateStand::kElsewhere},
      {"snap-in changed", before, after, S("new", "", "other"), StateStand::kElsewhere},
      // A plan that changes only the snap-in: its before is the after with
      // the before's snap-in, and only the snap-in is left to write.
      {"snap-in only, before", S("L", "~", "a"), S("L", "~", "b"), S("L", "~", "a"), StateStand::kSnapinLast},
      {"snap-in only, after", S("L", "~", "a"), S("L", "~", "b"), S("L", "~", "b"), StateStand::kAfter},
      {"no change", before, before, before, StateStand::kAfter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.stand, StandOf(c.now, c.before, c.after));
  }
}

TEST(PlanStateTest, RestoreCountsWhatCannotBeRemovedAsRestored) {
  // The same before and after as the stand test: ph had no value before and snapin was absent, so
  // both may count as restored at their after values.
  const PlanState before = S("old", "~", "-");
  const PlanState after = S("new", "", "snap");
  // Each case runs all three functions on one `now`. restored, readsBack and note can disagree, as
  // in "PH neither".
  const struct {
    const char* name;
    PlanState now;
    bool restored;
    bool readsBack;
    const char* note;
  } cases[] = {
      {"as before", before, true, true, ""},
      {"after", after, false, false,
       "ph had no value before and cannot be removed: it stays \"\"; "
       "snapin was absent before and cannot be removed: it stays \"snap\""},
      {"texts back, the rest as after", S("old", "", "snap"), true, true,
       "ph had no value before and cannot be removed: it stays \"\"; "
       "snapin was absent before and cannot be removed: it stays \"snap\""},
      {"load string not back", S("new", "~", "-"), false, false, ""},
      {"PH neither", S("old", "x", "-"), false, true,
       "ph had no value before and cannot be removed: it stays \"x\""},
      {"snap-in without a value", S("old", "~", "~"), false, true, ""},
  };
  // In "PH neither", ph "x" matches neither side, so it is not restored. It still reads back,
  // because ph had no text before, and the note names it. In "snap-in without a value", the
  // snap-in is kNoValue, neither its before nor its after, so it is not restored; it holds no
  // text, so it gets no note.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.restored, CountsAsRestored(c.now, before, after));
    EXPECT_EQ(c.readsBack, ReadsBackAsBefore(c.now, before));
    EXPECT_EQ(c.note, KeptAttributesNote(c.now, before));
  }
}

}  // namespace
