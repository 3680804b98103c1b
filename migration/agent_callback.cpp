// The agent enumeration's callback: converts one printer agent end to end and
// closes it with exactly one outcome, whose text goes to the log.

#include <cstring>

#include "console/console.h"
#include "log/bounded_text.h"
#include "log/log_texts.h"
#include "migration/adapter_model.h"
#include "migration/agent_callback.h"
#include "migration/agent_head.h"
#include "migration/gateway_family.h"
#include "migration/load_string.h"
#include "migration/snapin.h"
#include "log/migration_log.h"
#include "printsvc/attribute_ids.h"
#include "migration/connection.h"

char agentNameGbl[kAgentNameCapacity];

namespace {

constexpr unsigned kUnicodeTextCapacity = 256;  // UTF-16 characters
// Every closing text fits one log record; the PH text is always empty.
constexpr size_t kClosingTextCapacity = 2 * kNewLoadStringCapacity + 64;
// Holds the longest line whole: "PDS Executable Parameter: " and a load
// string of 255 characters. Lines above one log record are split over
// several records, so the agent's old load string is never cut.
constexpr size_t kLineCapacity = 32 + kLoadStringCapacity;

// Outcomes the driver sets itself; every other one is a failing call's status.
constexpr int32_t kOutcomeDone = 0;
constexpr int32_t kOutcomeOtherModule = 1;
constexpr int32_t kOutcomeNoGateway = 4;
constexpr int32_t kOutcomeNoHost = -3;
// The host value is neither an address nor a name (or the new load string
// would not fit): nothing is written. A caller's write check that refuses
// the new load string closes the agent the same way.
constexpr int32_t kOutcomeNoNewLoadString = -5;
constexpr int32_t kOutcomeNotWritten = kOutcomeNoNewLoadString;

constexpr char kConversionFailed[] = "KVUnicodeToLocal" REGATE_LOG_CONTINUING;

// Everything that lives for one agent, zero-filled when the agent starts.
struct AgentWork {
  KVHandle toUnicode;
  KVHandle toLocal;
  AvpRecord avp;          // cursor over the agent's attributes; never released
  KVHandle modification;  // released at the close when non-zero
  char loadString[kLoadStringCapacity];
  char workingCopy[kLoadStringCapacity];  // the tokenizer cuts this one
  char newLoadString[kNewLoadStringCapacity];
  char phText[kNewLoadStringCapacity];  // always empty
  KVUnicode newLoadStringW[kUnicodeTextCapacity];
  KVUnicode phTextW[kUnicodeTextCapacity];
  int32_t snapinStatus;  // the snap-in update's status, when it ran
  bool snapinRan;
  bool loadStringWritten;
  const ConversionHooks* hooks;  // null for the migration
  std::string* refused;          // the write check's reason, when it refused
};

void LogFilledLine(const char* prefix, const char* text) {
  char line[kLineCapacity];
  BoundedText(line, sizeof line).Add(prefix).Add(text);
  LogAlwaysSplit(line);
}

// The line of the call that stopped the agent being converted, for the
// caller of ConvertDeliveredAgent; null while no call has failed.
const char* failedLineOfAgent = nullptr;
// The line of the first step that failed while the agent went on.
const char* stepFailedLineOfAgent = nullptr;

// A failing call: its line goes to the log and its status becomes the outcome.
int32_t Fail(const char* line, int32_t status) {
  LogAlways(line);
  failedLineOfAgent = line;
  return status;
}

// Builds and sends the one modification that carries the new load string
// and the empty PH text. Returns the outcome.
int32_t WriteNewLoadString(KVHandle ctx, const ObjectRecord& object, AgentWork& w) {
  // The record pointer starts at the callback's own record; the library may
  // point it elsewhere.
  AvpRecord* record = &w.avp;
  KVStatus status = KVDPASCreateRef(ctx, 0, &w.modification, &record);
  if (status == 0 && w.modification == 0) status = -1;
  // A half-built modification would write the PH text without the load
  // string, so every building step stops the agent when it fails.
  if (status != 0) return Fail("KVDPASCreateRef" REGATE_LOG_CONTINUING, status);
  const struct {
    const uint8_t* id;
    KVUnicode* text;
  } attributes[] = {{kOidPdsExecAndParams, w.newLoadStringW}, {kOidPh, w.phTextW}};
  // The value records and their texts stay in place until the modification
  // has been sent.
  ValueRecord values[2] = {};
  for (size_t i = 0; i < 2; ++i) {
    status = KVDPASAddAttribute(ctx, record, attributes[i].id, 0);
    if (status != 0) return Fail("KVDPASAddAttribute" REGATE_LOG_CONTINUING, status);
    values[i].kind = KV_VALUE_TEXT;
    values[i].size = 2 * (KVUnicodeLength(attributes[i].text) + 1);
    values[i].data = attributes[i].text;
    status = KVDPASAddValue(ctx, record, 0, &values[i]);
    if (status != 0) return Fail("KVDPASAddValue" REGATE_LOG_CONTINUING, status);
  }
  status = KVDPPsmModifyMODObjectAttrs(ctx, ManagerRef, kOidPrinterAgentClass, object.objectId,
                                       w.modification, 1);
  if (status != 0) return Fail("KVDPPsmModifyMODObjectAttrs" REGATE_LOG_CONTINUING, status);
  w.loadStringWritten = true;
  LogDebug(1, "must clean up");
  return kOutcomeDone;
}

// The family gateway's way from the options to the written agent.
int32_t ConvertFamilyGateway(KVHandle ctx, ObjectRecord& object, LoadStringTokenizer& tokenizer,
                             AgentWork& w) {
  const GatewayOptions options = ReadGatewayOptions(tokenizer);
  // The model detection also cleans up the console buffers, so it runs even
  // when the agent cannot be converted for lack of a host value.
  const int qte = CheckAdapterModel(ctx, &object) == 1 ? 1 : 0;
  LogAlways(qte == 1 ? "It is an QTE....." : "Regular Conversion....");
  if (options.hostValue == nullptr) return kOutcomeNoHost;

  LogDebug(1, "Begin of conversion if...:");
  uint32_t count = 0;
  KVStatus status =
      KVLocalToUnicode(w.toUnicode, w.phTextW, kUnicodeTextCapacity, w.phText, 3, &count);
  if (status != 0) return Fail(kConversionFailed, status);
  const char* queueName = ChooseQueueName(GatewayFamily, qte, options.portToken);
  if (!FormatGatewayLoadString(options.hostValue, queueName, w.newLoadString)) {
    w.newLoadString[0] = '\0';
    return kOutcomeNoNewLoadString;
  }
  status = KVLocalToUnicode(w.toUnicode, w.newLoadStringW, kUnicodeTextCapacity, w.newLoadString, 3,
                            &count);
  if (status != 0) return Fail(kConversionFailed, status);
  if (w.hooks != nullptr && w.hooks->beforeLoadStringWrite) {
    *w.refused = w.hooks->beforeLoadStringWrite(w.newLoadStringW, w.phTextW, w.snapinStatus,
                                                stepFailedLineOfAgent);
    if (!w.refused->empty()) return kOutcomeNotWritten;
  }
  return WriteNewLoadString(ctx, object, w);
}

// The snap-in update of an agent whose load string is already converted,
// with the update's own records; it closes as converted to that load string.
int32_t WriteSnapinOfConvertedAgent(KVHandle ctx, ObjectRecord& object, AgentWork& w) {
  LogAlways("About to update snapin");
  w.snapinStatus = UpdateSnapin(ctx, &object);
  w.snapinRan = true;
  LogAlways("After UpdateSnapin:");
  if (w.snapinStatus != 0) return kOutcomeNotWritten;
  BoundedText(w.newLoadString, sizeof w.newLoadString).Add(w.loadString);
  return kOutcomeDone;
}

// Steps from the agent's attributes to its outcome; the close is the caller's.
int32_t ConvertAgent(KVHandle ctx, ObjectRecord& object, AgentWork& w) {
  const AgentHead head = ReadAgentHead(ctx, object, w.avp, agentNameGbl, w.loadString);
  w.toUnicode = head.toUnicode;
  w.toLocal = head.toLocal;
  if (head.nameRead) {
    char consoleLine[sizeof(kLogAgentNameHead) + 1 + kAgentNameCapacity];
    BoundedText(consoleLine, sizeof consoleLine).Add(kLogAgentNameHead).Add(agentNameGbl).Add("\n");
    ConsolePrintText(consoleLine);
    LogFilledLine(kLogAgentNameHead, agentNameGbl);
  }
  if (head.status != 0) return Fail(head.failedLine, head.status);

  std::memcpy(w.workingCopy, w.loadString, sizeof(w.workingCopy));
  LogFilledLine(kLogLoadStringHead, w.loadString);

  LoadStringTokenizer tokenizer(w.workingCopy);
  const char* moduleToken = tokenizer.Next(" ");
  if (moduleToken == nullptr) return kOutcomeNoGateway;
  LogFilledLine(kLogModuleTokenHead, moduleToken);

  switch (ClassifyGatewayModule(moduleToken, GatewayFamily)) {
    case GatewayModuleKind::AlreadyConverted:
      ConsolePrintText(" \t-->Already converted\n");
      if (w.hooks != nullptr && w.hooks->snapinOfConvertedAgent) {
        return WriteSnapinOfConvertedAgent(ctx, object, w);
      }
      return kOutcomeDone;
    case GatewayModuleKind::OtherModule:
      return kOutcomeOtherModule;
    case GatewayModuleKind::FamilyGateway:
      break;
  }
  // The snap-in is replaced at once, whatever happens to the load string.
  LogAlways("About to update snapin");
  w.snapinStatus = UpdateSnapin(ctx, &object);
  w.snapinRan = true;
  LogAlways("After UpdateSnapin:");
  return ConvertFamilyGateway(ctx, object, tokenizer, w);
}

// Appends the outcome's closing text (nothing above 6).
void LogClosingText(int32_t outcome, const AgentWork& w) {
  switch (outcome) {
    case 0: {
      char text[kClosingTextCapacity];
      BoundedText(text, sizeof text)
          .Add(kLogConvertedHead)
          .Add(w.newLoadString)
          .Add(kLogConvertedMiddle)
          .Add(w.phText)
          .Add(kLogConvertedTail);
      LogAlways(text);
      break;
    }
    case 1:
      LogAlways(kLogClosingOtherModule);
      break;
    case 2:
      LogAlways(kLogClosingNotTcpIp);
      break;
    case 3:
      LogAlways(kLogClosingSnapinOnly);
      break;
    case 4:
      LogAlways(kLogClosingNoGateway);
      break;
    case 5:
      LogAlways(kLogClosingIncomplete);
      break;
    case 6:
      LogAlways(kLogClosingUnknownSyntax);
      break;
    default:
      if (outcome < 0) LogAlways(kLogClosingFailure);
      break;
  }
}

}  // namespace

void LogStepFailed(const char* line) {
  LogAlways(line);
  if (stepFailedLineOfAgent == nullptr) stepFailedLineOfAgent = line;
}

ConversionResult ConvertDeliveredAgent(KVHandle ctx, ObjectRecord* object,
                                       const ConversionHooks* hooks) {
  LogDebug(1, kLogCallbackStart);
  ConversionResult result;
  AgentWork w = {};
  w.hooks = hooks;
  w.refused = &result.refused;
  failedLineOfAgent = nullptr;
  stepFailedLineOfAgent = nullptr;
  const int32_t outcome = object == nullptr ? kOutcomeDone : ConvertAgent(ctx, *object, w);
  LogClosingText(outcome, w);
  if (w.modification != 0) KVDPASReleaseRef(ctx, &w.modification);
  LogDebug(1, kLogCallbackEnd);
  result.outcome = outcome;
  result.snapinWritten = w.snapinRan && w.snapinStatus == 0;
  result.loadStringWritten = w.loadStringWritten;
  result.failedLine = failedLineOfAgent;
  result.stepFailedLine = stepFailedLineOfAgent;
  result.snapinStatus = w.snapinStatus;
  return result;
}

int32_t KV_CALL ObjInsCallback(KVHandle ctx, uint32_t platform1, uint32_t platform2, uint32_t platform3,
                       ObjectRecord* object) {
  (void)platform1;
  (void)platform2;
  (void)platform3;
  ConvertDeliveredAgent(ctx, object);
  return 0;
}
