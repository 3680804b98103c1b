// The read-only walk over a manager's agents.

#include "migration/agent_reader.h"

#include <cstring>

#include "printsvc/attribute_ids.h"

namespace {

// The visitor of the walk in progress: the enumeration's callback carries no
// context of its own.
const AgentStopVisitor* currentVisitor = nullptr;
const AgentWanted* currentWanted = nullptr;
uint64_t delivered = 0;

// The agent's attributes the walk asks the enumeration for: the agent OID
// set of a run, then PH and snap-in, which the migration only writes.
const uint8_t* const kWalkOids[] = {kOidAgentName, kOidDirectoryName, kOidPdsExecAndParams, kOidPh,
                                    kOidPrinterControlSnapin};

// Keeps the first failing read of the agent.
void NoteFailure(AgentFacts* facts, const char* call, KVStatus status) {
  if (status == 0 || facts->failedCall != nullptr) return;
  facts->failedCall = call;
  facts->failedStatus = status;
}

// A selection fails both when the agent does not carry the attribute and
// when the call itself fails; its status tells them apart by nothing. So a
// selection that fails is made once more: an attribute the agent does not
// carry fails again, a call that failed once now finds it.
AttributeFact Select(KVHandle ctx, AvpRecord& avp, const uint8_t* id) {
  KVStatus status = 0;
  const AttributeFact fact = SelectAttribute(ctx, avp, id, &status);
  if (status == 0) return fact;
  return SelectAttribute(ctx, avp, id, nullptr);
}

// True when the attribute the head's failing selection was after is there
// after all: the selection failed as a call.
bool HeadSelectionFailed(KVHandle ctx, AvpRecord& avp, const AgentHead& head) {
  if (head.failingCall == nullptr || std::strcmp(head.failingCall, "KVDPASSetAVPByAttributeId") != 0) {
    return true;
  }
  KVStatus again = 0;
  SelectAttribute(ctx, avp, head.nameRead ? kOidPdsExecAndParams : kOidAgentName, &again);
  return again == 0;
}

int32_t KV_CALL VisitAgent(KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* object) {
  if (object == nullptr || currentVisitor == nullptr) return 0;
  ++delivered;
  if (*currentWanted && !(*currentWanted)(object->objectId)) return 0;
  char name[kAgentNameCapacity];
  char loadString[kLoadStringCapacity];
  AvpRecord avp = {};
  AgentFacts facts;
  facts.ctx = ctx;
  facts.objectId = object->objectId;
  facts.object = object;
  facts.head = ReadAgentHead(ctx, *object, avp, name, loadString);
  NoteFailure(&facts, "KVDPGetConversionHandles", facts.head.handlesStatus);
  if (HeadSelectionFailed(ctx, avp, facts.head)) {
    NoteFailure(&facts, facts.head.failingCall, facts.head.failingStatus);
  }
  if (facts.head.nameRead) facts.name = name;
  if (facts.head.status == 0) facts.loadString = loadString;
  if (facts.head.cursorMade) {
    // What the head did not select is selected here.
    facts.nameW = facts.head.name;
    if (facts.head.nameRead) facts.loadStringW = facts.head.loadString;
    if (!facts.head.nameRead) facts.loadStringW = Select(ctx, avp, kOidPdsExecAndParams);
    facts.ph = Select(ctx, avp, kOidPh);
    facts.snapin = Select(ctx, avp, kOidPrinterControlSnapin);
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
  delivered = 0;
  const KVStatus status = EnumerateAgents(kWalkOids, sizeof(kWalkOids) / sizeof(kWalkOids[0]),
                                          VisitAgent, failed, OidSetFailure::kStop);
  currentVisitor = nullptr;
  currentWanted = nullptr;
  return status;
}

uint64_t AgentsDeliveredByLastWalk() { return delivered; }

WalkVerdict LastWalkVerdict(KVStatus status, bool sawEachWhole) {
  WalkVerdict verdict;
  verdict.wentOverAll = status == 0 && sawEachWhole;
  verdict.listedNone = status != 0 && delivered == 0;
  return verdict;
}

const char* UnmetAgentResult(const WalkVerdict& verdict) {
  return verdict.wentOverAll ? "missing" : "not-reached";
}
