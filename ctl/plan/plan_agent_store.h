// The agents a command chose from a plan, kept in a scratch file while it
// runs: added once, in the plan's order, as the plan file is read and
// checked; taken back one at a time by place. What the command acts on is
// then exactly what was checked, whatever happens to the plan file
// meanwhile, and reading an agent back costs no JSON parsing. Nothing is
// held in memory but the file's buffer.

#ifndef REGATE_CTL_PLAN_PLAN_AGENT_STORE_H_
#define REGATE_CTL_PLAN_PLAN_AGENT_STORE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ctl/base/scratch_file.h"
#include "ctl/plan/plan_file.h"

class PlanAgentStore {
 public:
  // False when no scratch file can be made.
  bool Open();
  // Adds `agent` and gives its place. False when the file cannot take it.
  bool Add(const PlanAgent& agent, uint64_t* place);
  // The agent added at `place`. False when it cannot be read back.
  bool Get(uint64_t place, PlanAgent* agent);

 private:
  bool Lost();

  ScratchFile file_;
  std::vector<char> buffer_;  // the file's buffer, which outlives it
  std::string record_;
  uint64_t end_ = 0;       // where the next agent goes
  uint64_t at_ = 0;        // where the file stands
  bool reading_ = false;   // the file was last read (not written)
};

// An agent as one record of the store, and back. Decoding checks every
// length against the record; false when the record is not one.
void EncodePlanAgent(const PlanAgent& agent, std::string* record);
bool DecodePlanAgent(const char* record, size_t size, PlanAgent* agent);

#endif  // REGATE_CTL_PLAN_PLAN_AGENT_STORE_H_
