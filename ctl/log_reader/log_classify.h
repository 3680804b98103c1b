// What a record of the migration log is, told from its text alone: the
// reader of runs and agent blocks decides what it means where it comes.

#ifndef REGATE_CTL_LOG_READER_LOG_CLASSIFY_H_
#define REGATE_CTL_LOG_READER_LOG_CLASSIFY_H_

#include <string_view>

#include "ctl/log_reader/agent_result.h"

enum class RecordKind {
  kOther,
  kStartBanner,
  kEndBanner,
  kNotReached,
  kEnumerationFailed,
  kCallbackStart,
  kCallbackEnd,
  kAgentName,
  kLoadString,
  kModuleToken,
  kCallFailed,      // "<call> \nContinuing with next PA": the agent stops
  kStepFailed,      // "<call> FAILED", or console buffers not removed: the agent goes on
  kConversionError,
  kQueueNoMatch,
  kClosing,
  kMigrating,  // a family-gateway agent's options are read next
};

struct ClassifiedRecord {
  RecordKind kind = RecordKind::kOther;
  AgentResult result = AgentResult::kFailed;  // kClosing
  // The text after a line's head (the name, the load string, the module
  // token, the failing call, a converted agent's new load string), or a
  // start banner's family. Points into the record classified.
  std::string_view value;
};

ClassifiedRecord ClassifyRecord(std::string_view record);

// The records of an agent's block, which follow a start banner and precede
// the end banner.
bool IsAgentRecord(RecordKind kind);

#endif  // REGATE_CTL_LOG_READER_LOG_CLASSIFY_H_
