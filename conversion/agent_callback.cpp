// PLACEHOLDER until the agent conversion lands.
#include "conversion/agent_conversion.h"
// Zero-initialized at startup, as every namespace-scope array is.
char agentNameGbl[kAgentNameCapacity];
// Each function below ignores its arguments and returns a constant: 0, but CompareOid returns 1.
int32_t ObjInsCallback(KVHandle, uint32_t, uint32_t, uint32_t, ObjectRecord*) { return 0; }
int32_t UpdateSnapin(KVHandle, ObjectRecord*) { return 0; }
int CheckAdapterModel(KVHandle, ObjectRecord*) { return 0; }
int32_t ConsoleBufferCallback(KVHandle, uint32_t, uint32_t, uint32_t, ObjectRecord*) { return 0; }
int CompareOid(const AttributeRecord*, const uint8_t*) { return 1; }
