// The first reads of every agent, shared by the migration and the companion:
// the attribute cursor over the delivered agent, its name and its load
// string, each converted to local text exactly as the conversion needs them.

#ifndef REGATE_MIGRATION_AGENT_HEAD_H_
#define REGATE_MIGRATION_AGENT_HEAD_H_

#include <cstdint>

#include "migration/load_string.h"
#include "printsvc/kvclient.h"

// The agent's name buffer: the longest name read is 39 bytes of local text.
constexpr unsigned kAgentNameCapacity = 40;  // 39 characters + NUL

// One attribute of the delivered agent: not carried, carried without a
// value, or carried with a text.
enum class AttributeState { Absent, NoValue, Text };
struct AttributeFact {
  AttributeState state = AttributeState::Absent;
  const KVUnicode* text = nullptr;  // UTF-16, library-owned, valid during the delivery
};

// Selects `id` on the cursor and tells what the agent carries there.
// `status` (may be null) receives the selection's status.
AttributeFact SelectAttribute(KVHandle ctx, AvpRecord& avp, const uint8_t* id, KVStatus* status);

// What reading the head gave. When `status` is non-zero the agent closes with
// it as its outcome, after `failedLine` has been logged.
struct AgentHead {
  int32_t status = 0;
  const char* failedLine = nullptr;  // the migration's log line for the failure
  const char* failedCall = nullptr;  // the call that failed, by name
  bool cursorMade = false;           // `avp` is a cursor over the agent (name selected)
  bool nameRead = false;             // `name` holds the agent's name
  bool loadStringNoValue = false;    // the load-string attribute carries no value
  AttributeFact name;                // as selected, whenever the cursor was made
  AttributeFact loadString;          // as selected, whenever the name was read
  KVHandle toUnicode = 0;
  KVHandle toLocal = 0;
  // The call that failed and its status, when the head stopped at a failing
  // call rather than at what the agent carries (null and 0 otherwise).
  const char* failingCall = nullptr;
  KVStatus failingStatus = 0;
  // KVDPGetConversionHandles's status: the conversion goes on without
  // looking at it, a reader that must be sure of its reads does not.
  KVStatus handlesStatus = 0;
};

// In this order: KVDPASMakeAVPRef over the agent's data into `avp`, the
// conversion handles, the name selected and converted into `name`, the load
// string selected and converted into `loadString` (kAgentNameCapacity and
// kLoadStringCapacity bytes). Stops at the first
// failure. Both buffers are left terminated.
AgentHead ReadAgentHead(KVHandle ctx, const ObjectRecord& object, AvpRecord& avp, char* name,
                        char* loadString);

#endif  // REGATE_MIGRATION_AGENT_HEAD_H_
