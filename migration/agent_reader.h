// Read-only access to a manager's agents for the companion: the connection
// steps of a run with failures sent to the caller, and a walk over every
// agent that hands each agent's facts to a visitor. Nothing here modifies or
// deletes anything, and nothing writes the migration log; a visitor may
// (regatectl apply converts agents during the visit).

#ifndef REGATE_MIGRATION_AGENT_READER_H_
#define REGATE_MIGRATION_AGENT_READER_H_

#include <cstdint>
#include <functional>

#include "migration/agent_head.h"
#include "migration/connection.h"
#include "printsvc/kvclient.h"

// One agent as the walk delivers it. Pointers are valid during the visit only.
struct AgentFacts {
  KVHandle ctx = 0;  // the context the enumeration delivered the agent with
  uint32_t objectId = 0;
  ObjectRecord* object = nullptr;  // for further reads during the visit
  // The migration's own reads of the name and the load string: when
  // head.status is non-zero the migration would close the agent with it.
  AgentHead head;
  const char* name = "";        // local text; "" unless head.nameRead
  const char* loadString = "";  // local text; "" unless the head was read whole
  // The attributes as the agent carries them, as UTF-16.
  AttributeFact nameW;
  AttributeFact loadStringW;
  AttributeFact ph;
  AttributeFact snapin;
  // The first call that failed while the walk read the agent, and its
  // status: null and 0 when every read succeeded. When set, the attributes
  // above may not be what the agent carries.
  const char* failedCall = nullptr;
  KVStatus failedStatus = 0;
};

using AgentVisitor = std::function<void(const AgentFacts& facts)>;

// Enumerates the agents of the manager reached by ConnectManager and visits
// each one, in the manager's order. Failure lines of the enumeration go to
// `failed`. Returns the enumeration's status: anything but 0 means the walk
// did not go over every agent (a failing set-up of the OID set ends it before
// the first agent, with that call's status). Not reentrant: one walk at a
// time.
KVStatus WalkAgents(const AgentVisitor& visit, const LineSink& failed);

// WalkAgents whose visitor answers whether to go on: false ends the
// enumeration after that agent. `wanted`, when given, is asked first with
// each agent's id: an agent it declines is neither read nor visited.
using AgentStopVisitor = std::function<bool(const AgentFacts& facts)>;
using AgentWanted = std::function<bool(uint32_t objectId)>;
KVStatus WalkAgentsWhile(const AgentStopVisitor& visit, const LineSink& failed,
                         const AgentWanted& wanted = nullptr);

// The agents the last walk's enumeration delivered, wanted or not: 0 after a
// failing walk means the manager's agents could not be listed at all.
uint64_t AgentsDeliveredByLastWalk();

// What a walk that has ended tells of the agents it did not meet. Every
// command that walks asks it here, so that "missing" and "not-reached" mean
// the same everywhere.
struct WalkVerdict {
  // The enumeration went over every agent and the visitor saw each whole:
  // an agent not met is not on the manager.
  bool wentOverAll = false;
  // The enumeration failed before it delivered any agent: the manager's
  // agents could not be listed at all.
  bool listedNone = false;
};

// The verdict of the last walk, from its status. `sawEachWhole` is false
// when the visitor itself stopped the walk or could not take an agent it
// was handed (interrupted, a scratch file failing, an agent without a
// name): the walk then did not go over every agent either.
WalkVerdict LastWalkVerdict(KVStatus status, bool sawEachWhole = true);

// The word for an agent that a walk with `verdict` never met: "missing" or
// "not-reached".
const char* UnmetAgentResult(const WalkVerdict& verdict);

#endif  // REGATE_MIGRATION_AGENT_READER_H_
