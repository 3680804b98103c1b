// The head of an agent: cursor, name and load string, in the order the
// conversion has always read them.

#include "migration/agent_head.h"

#include "log/log_texts.h"
#include "printsvc/attribute_ids.h"

namespace {

constexpr char kConversionFailed[] = "KVUnicodeToLocal" REGATE_LOG_CONTINUING;
constexpr char kLoadStringNotSelected[] =
    "KVDPASSetAVPByAttributeId (pKVDPOid)QORA_ATT_PDS_EXEC_AND_PARAMS" REGATE_LOG_CONTINUING;
// Outcomes of a head whose attribute is there but holds nothing to read.
constexpr int32_t kOutcomeNoName = -1;
constexpr int32_t kOutcomeNoGateway = 4;

AgentHead Failed(AgentHead head, const char* call, const char* line, int32_t status) {
  head.failedCall = call;
  if (head.failingStatus != 0) head.failingCall = call;
  head.failedLine = line;
  head.status = status;
  return head;
}

// Converts `fact`'s text into `local`; the buffer stays terminated whatever
// the library left in it.
KVStatus ToLocal(KVHandle toLocal, const AttributeFact& fact, char* local, uint32_t capacity) {
  uint32_t count = 0;
  const KVStatus status = KVUnicodeToLocal(toLocal, local, capacity, fact.text, 3, &count);
  local[capacity - 1] = '\0';
  if (status != 0) local[0] = '\0';
  return status;
}

}  // namespace

AttributeFact SelectAttribute(KVHandle ctx, AvpRecord& avp, const uint8_t* id, KVStatus* status) {
  AttributeFact fact;
  const KVStatus selected = KVDPASSetAVPByAttributeId(ctx, &avp, id);
  if (status != nullptr) *status = selected;
  if (selected != 0 || avp.current == nullptr) return fact;
  const AttributeRecord* attribute = avp.current;
  fact.state = AttributeState::NoValue;
  if (attribute->valueCount == 0 || attribute->firstValue == nullptr ||
      attribute->firstValue->data == nullptr) {
    return fact;
  }
  fact.state = AttributeState::Text;
  fact.text = static_cast<const KVUnicode*>(attribute->firstValue->data);
  return fact;
}

AgentHead ReadAgentHead(KVHandle ctx, const ObjectRecord& object, AvpRecord& avp, char* name,
                        char* loadString) {
  AgentHead head;
  name[0] = '\0';
  loadString[0] = '\0';
  KVStatus status = KVDPASMakeAVPRef(ctx, object.attributeData, &avp);
  if (status != 0) {
    head.failingStatus = status;
    return Failed(head, "KVDPASMakeAVPRef", "KVDPASMakeAVPRef" REGATE_LOG_CONTINUING, status);
  }
  head.cursorMade = true;
  head.handlesStatus = KVDPGetConversionHandles(ctx, &head.toUnicode, &head.toLocal);

  // A value that was never selected is never read.
  head.name = SelectAttribute(ctx, avp, kOidAgentName, &status);
  if (head.name.state != AttributeState::Text) {
    if (status != 0) {
      // The log's line names the conversion; the failing call is the selection.
      head.failingStatus = status;
      head = Failed(head, "KVDPASSetAVPByAttributeId", kConversionFailed, status);
      head.failedCall = "KVUnicodeToLocal";
      return head;
    }
    return Failed(head, "KVUnicodeToLocal", kConversionFailed, kOutcomeNoName);
  }
  status = ToLocal(head.toLocal, head.name, name, kAgentNameCapacity);
  if (status != 0) {
    head.failingStatus = status;
    return Failed(head, "KVUnicodeToLocal", kConversionFailed, status);
  }
  head.nameRead = true;

  head.loadString = SelectAttribute(ctx, avp, kOidPdsExecAndParams, &status);
  if (head.loadString.state != AttributeState::Text) {
    // A load-string attribute without a value names no gateway.
    head.loadStringNoValue = head.loadString.state == AttributeState::NoValue;
    head.failingStatus = status;
    return Failed(head, "KVDPASSetAVPByAttributeId", kLoadStringNotSelected,
                  status != 0 ? status : kOutcomeNoGateway);
  }
  status = ToLocal(head.toLocal, head.loadString, loadString, kLoadStringCapacity);
  if (status != 0) {
    head.failingStatus = status;
    return Failed(head, "KVUnicodeToLocal", kConversionFailed, status);
  }
  return head;
}
