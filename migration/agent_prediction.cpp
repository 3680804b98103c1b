// The migration's road for one agent, walked without writing: the same reads
// and the same decisions as ObjInsCallback, in the same order.

#include "migration/agent_prediction.h"

#include <cstring>

#include "migration/printer_facts.h"
#include "printsvc/attribute_ids.h"

namespace {

// The conversion's own outcomes (see agent_callback.cpp).
constexpr int32_t kOutcomeOtherModule = 1;
constexpr int32_t kOutcomeNoGateway = 4;
constexpr int32_t kOutcomeNoHost = -3;
constexpr int32_t kOutcomeNoNewLoadString = -5;

// The console-buffer objects of the printer being counted; the enumeration's
// callback carries no context of its own.
uint32_t consoleBufferCount = 0;

int32_t KV_CALL CountConsoleBuffer(KVHandle, uint32_t, uint32_t platform2, uint32_t platform3,
                           ObjectRecord* object) {
  if (CallCarriesObject(platform2, platform3, object)) ++consoleBufferCount;
  return 0;
}

// Keeps the first failing read.
void NoteFailure(AgentPrediction* p, const char* call, int32_t status) {
  if (call == nullptr || status == 0 || p->failedCall != nullptr) return;
  p->failedCall = call;
  p->failedStatus = status;
}

// The printer's console buffers, counted with the enumeration the migration
// deletes them from, over an OID set of its own as the migration's.
uint32_t CountConsoleBuffers(KVHandle ctx, KVHandle printer, AgentPrediction* p) {
  KVHandle oidSet = 0;
  KVStatus status = KVDPOSCreateRef(ctx, 1, &oidSet);
  if (status != 0) NoteFailure(p, "KVDPOSCreateRef", status);
  consoleBufferCount = 0;
  status =
      KVDPPrtEnumMODObjects(ctx, printer, kOidConsoleBufferClass, 0, oidSet, CountConsoleBuffer, 0);
  if (status != 0) NoteFailure(p, "KVDPPrtEnumMODObjects", status);
  return consoleBufferCount;
}

// True when what the printer's models say can change the decisions: there
// is a host to convert, and the port gives one queue for a QTe print server
// and another for the rest.
bool PrinterCanDecide(const char* family, const GatewayOptions& options) {
  if (options.hostValue == nullptr) return false;
  const char* qteQueue = DecideQueueName(family, 1, options.portToken).queueName;
  const char* otherQueue = DecideQueueName(family, 0, options.portToken).queueName;
  return std::strcmp(qteQueue, otherQueue) != 0;
}

AgentPrediction Decided(AgentPrediction p, PlanAction action, int32_t outcome, std::string reason) {
  p.action = action;
  p.outcome = outcome;
  p.reason = std::move(reason);
  return p;
}

std::string StatusText(const char* call, int32_t status) {
  return std::string(call) + " failed with status " + std::to_string(status);
}

}  // namespace

AgentPrediction PredictAgent(KVHandle ctx, const AgentFacts& facts, const char* family,
                             PredictionReads reads) {
  AgentPrediction p;
  const AgentHead& head = facts.head;
  if (head.status != 0) {
    if (head.loadStringNoValue) {
      return Decided(p, PlanAction::NoGateway, head.status, "the load string has no value");
    }
    return Decided(p, PlanAction::Unreadable, head.status,
                   std::string(head.nameRead     ? "load string: "
                               : head.cursorMade ? "name: "
                                                 : "attributes: ") +
                       StatusText(head.failedCall, head.status));
  }

  char workingCopy[kLoadStringCapacity];
  std::memcpy(workingCopy, facts.loadString, sizeof(workingCopy));
  LoadStringTokenizer tokenizer(workingCopy);
  const char* moduleToken = tokenizer.Next(" ");
  if (moduleToken == nullptr) {
    return Decided(p, PlanAction::NoGateway, kOutcomeNoGateway, "the load string names no module");
  }
  switch (DecideGatewayModule(moduleToken, family).kind) {
    case GatewayModuleKind::AlreadyConverted:
      return Decided(p, PlanAction::AlreadyConverted, 0, "");
    case GatewayModuleKind::OtherModule:
      return Decided(p, PlanAction::OtherGateway, kOutcomeOtherModule,
                     std::string("gateway module ") + moduleToken);
    case GatewayModuleKind::FamilyGateway:
      break;
  }

  p.familyGateway = true;
  p.snapinFile = SnapinFileName(family);
  const GatewayOptions options = DecideGatewayOptions(tokenizer).options;
  if (reads == PredictionReads::kAll || PrinterCanDecide(family, options)) {
    p.printerRead = true;
    const PrinterRefResult printer = MakePrinterRef(ctx, *facts.object, facts.name);
    NoteFailure(&p, printer.failedCall, printer.status);
    if (printer.printer != 0) {
      if (reads == PredictionReads::kAll) {
        p.consoleBuffers = CountConsoleBuffers(ctx, printer.printer, &p);
      }
      const PrinterModels models = ReadPrinterModels(ctx, printer.printer);
      NoteFailure(&p, models.failedCall, models.status);
      p.qte = DecideQte(models).qte;
    }
  }
  if (options.hostValue == nullptr) {
    return Decided(p, PlanAction::NotConvertible, kOutcomeNoHost,
                   "the first option is not ADDR=<host>");
  }
  p.queueName = DecideQueueName(family, p.qte, options.portToken).queueName;
  const LoadStringDecision made = DecideNewLoadString(options.hostValue, p.queueName);
  if (!made.made) {
    return Decided(p, PlanAction::NotConvertible, kOutcomeNoNewLoadString,
                   made.hostAnswer == -1
                       ? std::string("host value ") + options.hostValue +
                             " is neither an address nor a host name"
                       : "the new load string would be longer than 127 characters");
  }
  std::memcpy(p.newLoadString, made.text, sizeof(p.newLoadString));
  uint32_t count = 0;
  const KVStatus status = KVLocalToUnicode(head.toUnicode, p.newLoadStringW, kLoadStringCapacity,
                                           p.newLoadString, 3, &count);
  if (status != 0) {
    NoteFailure(&p, "KVLocalToUnicode", status);
    return Decided(p, PlanAction::NotConvertible, status,
                   "new load string: " + StatusText("KVLocalToUnicode", status));
  }
  return Decided(p, PlanAction::Convert, 0, "");
}
