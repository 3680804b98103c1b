// The agent table of `kvtree list`: one row per printer agent with the
// attributes the migration reads and writes, so a user can compare a tree
// before and after a run.

#ifndef REGATE_EMULATOR_KVTREE_LIST_H_
#define REGATE_EMULATOR_KVTREE_LIST_H_

#include <string>

// Renders the agents of a tree given as fixture JSON. Cells show "-" for an
// attribute the agent does not carry, "(none)" for one without a value and
// "" for the empty text. Returns "" and sets *error on malformed input.
std::string FormatAgentTable(const std::string& fixtureJson, std::string* error);

#endif  // REGATE_EMULATOR_KVTREE_LIST_H_
