// The plan file: what `regatectl plan --format json` writes and `regatectl
// restore` reads back. One JSON document,
//   {"format": "regate-plan", "version": 1, "family", "manager", "tree",
//    "created", "agents": [agent, ...], "summary": {action: count}}
// where each agent is
//   {"id", "name", "before": state, "action", "outcome", "qte", "queueName",
//    "after": state, "consoleBuffers", "reason"}
// and a state holds "loadString", "ph" and "snapin": a key is absent when the
// agent does not carry the attribute and null when it carries no value.

#ifndef REGATE_CTL_PLAN_FILE_H_
#define REGATE_CTL_PLAN_FILE_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "ctl/output.h"
#include "migration/agent_head.h"

constexpr char kPlanFormat[] = "regate-plan";
constexpr int kPlanVersion = 1;

// An agent attribute that a plan records, in the order of a state.
struct StateAttribute {
  const char* key;  // member of a state
  const uint8_t* id;
  uint32_t valueKind;  // the kind the migration writes it with
};
constexpr int kStateAttributeCount = 3;
extern const StateAttribute kStateAttributes[kStateAttributeCount];

// Puts `fact` into `state` under `key`: nothing when absent, null without a
// value, else the text as UTF-8.
void PutAttribute(Json& state, const char* key, const AttributeFact& fact);
// A state member as a table or CSV cell: "(absent)", "(no value)" or the text.
std::string StateCell(const Json& state, const char* key);

// The plan's header members (everything before "agents").
struct PlanHeader {
  std::string family;
  std::string manager;
  std::string tree;
  std::string created;
};

// Where an agent's object lies in the plan file, for reading it again alone.
struct PlanSlice {
  int64_t offset = 0;
  int64_t length = 0;
};

// Reads a plan file from `file` (opened in binary mode) agent by agent: each
// agent object is handed to `agent` with its place in the file as it is
// parsed, so that only one agent is held at a time; the header members are
// checked once the whole file has been read (act on the agents only then).
// Returns "" or a one-line message naming the problem (not a plan, another
// version, empty, cut short, not JSON, an agent without its members, a
// summary that does not match the agents).
std::string ReadPlanFile(std::FILE* file, PlanHeader* header,
                         const std::function<void(const Json& agent, PlanSlice slice)>& agent);

// The agent object at `slice` of a plan file already read whole by
// ReadPlanFile. False when it cannot be read again.
bool ReadPlanAgent(std::FILE* file, PlanSlice slice, Json* agent);

#endif  // REGATE_CTL_PLAN_FILE_H_
