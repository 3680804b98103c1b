// The agent enumeration's callback and the conversion of one delivered
// agent behind it, with the hooks a caller that converts to a reviewed plan
// hands it.

#ifndef REGATE_MIGRATION_AGENT_CALLBACK_H_
#define REGATE_MIGRATION_AGENT_CALLBACK_H_

#include <cstdint>
#include <functional>
#include <string>

#include "migration/agent_head.h"
#include "printsvc/kvclient.h"

// The current agent's name in local text; written per agent by
// ObjInsCallback, read by CheckAdapterModel for the same agent.
extern char agentNameGbl[kAgentNameCapacity];

// What converting one delivered agent gave.
struct ConversionResult {
  int32_t outcome = 0;  // the outcome the agent closed with (0: done)
  // The log line of the call that stopped the conversion; null when none did.
  const char* failedLine = nullptr;
  // The log line of the first step that failed while the conversion went on
  // (a printer reference, a console buffer left); null when none did. The
  // log's reader counts such an agent as failed, so callers do too.
  const char* stepFailedLine = nullptr;
  int32_t snapinStatus = 0;        // the snap-in update's status (0 also when it did not run)
  bool snapinWritten = false;      // the snap-in update ran and succeeded
  bool loadStringWritten = false;  // the modification with the new load string and PH succeeded
  // Why the write check kept the new load string from being written ("" when
  // it did not): the agent closed with the failure text, nothing more written.
  std::string refused;
};

// What a caller that converts to a reviewed plan asks of the conversion;
// the migration itself passes none, and its calls and log stay as they are.
struct ConversionHooks {
  // Asked just before the new load string and PH are written, with what is
  // about to be written (UTF-16) and what happened so far: "" writes them;
  // any other text is the reason not to, and the agent closes with the
  // failure text and outcome -5, nothing more written.
  std::function<std::string(const KVUnicode* newLoadStringW, const KVUnicode* phW,
                            int32_t snapinStatus, const char* stepFailedLine)>
      beforeLoadStringWrite;
  // An agent whose load string is already converted gets the snap-in
  // written, with the records of the snap-in update, and closes as
  // converted to the load string it holds (a run that wrote the load string
  // and not the snap-in is finished so). A failing update closes it with the
  // failure text and outcome -5.
  bool snapinOfConvertedAgent = false;
};

// Converts one agent the enumeration delivered (`object` may be null):
// everything the agent callback does for it, the same calls in the same
// order and the same log records, closing text included, unless `hooks`
// (null for the migration) change what is written.
ConversionResult ConvertDeliveredAgent(KVHandle ctx, ObjectRecord* object,
                                       const ConversionHooks* hooks = nullptr);

// Logs the line of a step that failed while the agent's conversion goes on,
// and keeps the first such line for ConvertDeliveredAgent's result.
void LogStepFailed(const char* line);

// The agent enumeration's callback: ConvertDeliveredAgent. Always returns 0.
int32_t KV_CALL ObjInsCallback(KVHandle ctx, uint32_t platform1, uint32_t platform2,
                               uint32_t platform3, ObjectRecord* object);

#endif  // REGATE_MIGRATION_AGENT_CALLBACK_H_
