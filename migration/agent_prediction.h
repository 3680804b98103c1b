// What a migration run would do to one agent now, predicted from the
// agent's facts with the migration's own decisions, changing nothing: the
// reads are those of the conversion; the snap-in update, the console-buffer
// deletions and the modification are left out and only described.

#ifndef REGATE_MIGRATION_AGENT_PREDICTION_H_
#define REGATE_MIGRATION_AGENT_PREDICTION_H_

#include <cstdint>
#include <string>

#include "migration/agent_reader.h"
#include "migration/load_string.h"
#include "migration/plan_action.h"
#include "printsvc/kvclient.h"

struct AgentPrediction {
  PlanAction action = PlanAction::Unreadable;
  int32_t outcome = 0;     // the conversion's outcome for the agent
  std::string reason;      // why, for every action but convert (local text)
  bool familyGateway = false;  // the snap-in is written and the printer examined
  bool printerRead = false;    // the printer's models were read (see PredictionReads)
  int qte = 0;                 // meaningful when printerRead
  const char* queueName = nullptr;  // the chosen queue, when a host value was found
  uint32_t consoleBuffers = 0;      // objects the migration would delete
  const char* snapinFile = nullptr;  // the snap-in written, when familyGateway
  // Convert: the new load string as written (local text and UTF-16).
  char newLoadString[kNewLoadStringCapacity] = {};
  KVUnicode newLoadStringW[kLoadStringCapacity] = {};
  // The first read of the printer, its console buffers or the conversion
  // that failed, and its status (null and 0 when none did): the prediction
  // then rests on a read that did not happen. A printer the manager does
  // not know fails the same way, so this alone proves no fault.
  const char* failedCall = nullptr;
  int32_t failedStatus = 0;
};

// What a prediction reads. The console buffers are counted for the plan to
// show; they decide nothing, so a caller that only needs the decisions skips
// that enumeration (consoleBuffers stays 0). The printer's models decide
// only the queue name, so such a caller also skips the printer altogether
// when there is no host to convert or when the port gives the same queue
// whatever the models say (printerRead stays false, qte 0).
enum class PredictionReads { kAll, kDecisionsOnly };

// Predicts what the migration of `family` would do to the agent whose facts
// a walk delivered (call during the visit).
AgentPrediction PredictAgent(KVHandle ctx, const AgentFacts& facts, const char* family,
                             PredictionReads reads = PredictionReads::kAll);

#endif  // REGATE_MIGRATION_AGENT_PREDICTION_H_
