// The read-only walk over a manager's agents.

#include "migration/agent_reader.h"

#include "printsvc/attribute_ids.h"

namespace {

// The visitor of the walk in progress: the enumeration's callback carries no
// context of its own.
const AgentStopVisitor* currentVisitor = nullptr;
const AgentWanted* currentWanted = nullptr;

// The agent's attributes the walk asks the enumeration for: the agent OID
// set of a run, then PH and snap-in, which the migration only writes.
const uint8_t* const kWalkOids[] = {kOidAgentName, kOidDirectoryName, kOidPdsExecAndParams, kOidPh,
                                    kOidPrinterControlSnapin};

int32_t KV_CALL VisitAgent(KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* object) {
  if (object == nullptr || currentVisitor == nullptr) return 0;
  if (*currentWanted && !(*currentWanted)(object->objectId)) return 0;
  char name[kAgentNameCapacity];
  char loadString[kLoadStringCapacity];
  AvpRecord avp = {};
  AgentFacts facts;
  facts.ctx = ctx;
  facts.objectId = object->objectId;
  facts.object = object;
  facts.head = ReadAgentHead(ctx, *object, avp, name, loadString);
  if (facts.head.nameRead) facts.name = name;
  if (facts.head.status == 0) facts.loadString = loadString;
  if (facts.head.cursorMade) {
    // What the head did not select is selected here.
    facts.nameW = facts.head.name;
    facts.loadStringW = facts.head.nameRead
                            ? facts.head.loadString
                            : SelectAttribute(ctx, avp, kOidPdsExecAndParams, nullptr);
    facts.ph = SelectAttribute(ctx, avp, kOidPh, nullptr);
    facts.snapin = SelectAttribute(ctx, avp, kOidPrinterControlSnapin, nullptr);
  }
  // Non-zero ends the enumeration.
  return (*currentVisitor)(facts) ? 0 : 1;
}

}  // namespace

KVStatus WalkAgents(const AgentVisitor& visit, const LineSink& failed) {
  return WalkAgentsWhile(
      [&visit](const AgentFacts& facts) {
        visit(facts);
        return true;
      },
      failed);
}

KVStatus WalkAgentsWhile(const AgentStopVisitor& visit, const LineSink& failed,
                         const AgentWanted& wanted) {
  currentVisitor = &visit;
  currentWanted = &wanted;
  const KVStatus status =
      EnumerateAgents(kWalkOids, sizeof(kWalkOids) / sizeof(kWalkOids[0]), VisitAgent, failed);
  currentVisitor = nullptr;
  currentWanted = nullptr;
  return status;
}
