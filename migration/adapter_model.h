// Print-server model detection for the agent being converted: the printer's
// console-buffer objects deleted, and its adapter model read.

#ifndef REGATE_MIGRATION_ADAPTER_MODEL_H_
#define REGATE_MIGRATION_ADAPTER_MODEL_H_

#include <cstdint>

#include "printsvc/kvclient.h"

// Deletes the printer's console-buffer objects and answers 1 when its
// adapter model is "Tolnet QTe", else 0. The printer is found by the
// agent's directory name, else by agentNameGbl.
int CheckAdapterModel(KVHandle ctx, ObjectRecord* object);

// The console-buffer enumeration's callback. Always returns 0.
int32_t KV_CALL ConsoleBufferCallback(KVHandle ctx, uint32_t platform1, uint32_t platform2,
                                      uint32_t platform3, ObjectRecord* object);

#endif  // REGATE_MIGRATION_ADAPTER_MODEL_H_
