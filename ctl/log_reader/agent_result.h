// What the log says became of one agent, and the names the output gives it.

#ifndef REGATE_CTL_LOG_READER_AGENT_RESULT_H_
#define REGATE_CTL_LOG_READER_AGENT_RESULT_H_

#include <cstddef>

enum class AgentResult {
  kConverted,         // written with its new load string
  kAlreadyConverted,  // already on the IP gateway
  kOtherGateway,      // loaded by another module
  kNotTcpip,          // "not using the TCP-IP protocol"
  kSnapinOnly,        // only the printer-control snap-in was changed
  kNoGateway,         // no gateway module in the load string
  kIncompleteSyntax,  // the load string is incomplete or wrong
  kUnknownSyntax,     // the gateway syntax could not be interpreted
  kFailed,            // a call failed, or the load string could not be converted
  kInterrupted,       // the log ends before the agent's closing text
  kUnattributed,      // runs overlap here: the agent's records cannot all be told apart
};
constexpr size_t kAgentResultCount = 11;

// "converted", "already-converted", ..., as the output names them.
const char* AgentResultName(AgentResult result);

#endif  // REGATE_CTL_LOG_READER_AGENT_RESULT_H_
