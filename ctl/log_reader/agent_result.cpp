/*
 * Maps each AgentResult to its output name by indexing a table with the enumerator's value.
 */
#include "ctl/log_reader/agent_result.h"

namespace {

// The names follow the enum's order, so each enumerator's value is its index here.
const char* const kResultNames[kAgentResultCount] = {
    "converted", "already-converted", "other-gateway",     "not-tcpip",      "snapin-only",
    "no-gateway", "incomplete-syntax", "unknown-syntax", "failed",         "interrupted",
    "unattributed"};

}  // namespace

const char* AgentResultName(AgentResult result) {
  return kResultNames[static_cast<size_t>(result)];
}
