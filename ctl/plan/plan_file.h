// The plan file: what `regatectl plan --format json` writes and `regatectl
// restore` reads back. One JSON document,
//   {"format": "regate-plan", "version": 1, "family", "manager", "tree",
//    "codePage", "created", "agents": [agent, ...], "summary": {action: count}}
// where each agent is
//   {"id", "name", "before": state, "action", "outcome", "qte", "queueName",
//    "after": state, "consoleBuffers", "reason"}
// and a state holds "loadString", "ph" and "snapin": a key is absent when the
// agent does not carry the attribute and null when it carries no value.

#ifndef REGATE_CTL_PLAN_PLAN_FILE_H_
#define REGATE_CTL_PLAN_PLAN_FILE_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "ctl/base/json.h"
#include "ctl/plan/plan_state.h"

constexpr char kPlanFormat[] = "regate-plan";
constexpr int kPlanVersion = 1;

// The plan's header members (everything before "agents").
struct PlanHeader {
  std::string family;
  std::string manager;
  std::string tree;
  std::string created;
  unsigned codePage = 0;  // the local code page of the plan's run; 0: the plan names none
};

// What the tools take from an agent of a plan. The plan's other members are
// for the reader of the file.
struct PlanAgent {
  uint32_t id = 0;
  bool named = false;  // false: the plan records no name (null)
  std::string name;    // UTF-8, when named
  std::string action;  // one of PlanActionName's
  PlanState before;
  PlanState after;
  // The conversion's outcome and the console buffers the plan expects;
  // false when the member is absent or not a whole number.
  bool hasOutcome = false;
  int64_t outcome = 0;
  bool hasConsoleBuffers = false;
  uint64_t consoleBuffers = 0;  // 0 unless hasConsoleBuffers; outcome likewise
};
bool operator==(const PlanAgent& a, const PlanAgent& b);

// Where an agent's object lies in the plan file, for reading it again alone.
struct PlanSlice {
  int64_t offset = 0;
  int64_t length = 0;
};

// Reads a plan file from `file` (opened in binary mode) agent by agent: each
// agent is handed to `agent` with its place in the file as it is read, and
// nothing of it is held afterwards; the header members are checked once the
// whole file has been read (act on the agents only then). Returns "" or a
// one-line message naming the problem (not a plan, another version, empty,
// cut short, not JSON, an agent without its members, a summary that does not
// match the agents). What it holds at once is bounded whatever the file.
std::string ReadPlanFile(std::FILE* file, PlanHeader* header,
                         const std::function<void(const PlanAgent& agent, PlanSlice slice)>& agent);

// The agent at `slice` of a plan file already read whole by ReadPlanFile,
// whole or as the tools take it. False when it cannot be read again or is
// no longer an agent that ReadPlanFile accepts.
bool ReadPlanAgent(std::FILE* file, PlanSlice slice, Json* agent);
bool ReadPlanAgent(std::FILE* file, PlanSlice slice, PlanAgent* agent);

#endif  // REGATE_CTL_PLAN_PLAN_FILE_H_
