// Print-server model detection: the agent's printer reference, the deletion
// of the printer's console-buffer objects, and the adapter-model read that
// tells a Tolnet QTe from a regular print server.

#include "migration/adapter_model.h"
#include "migration/agent_callback.h"
#include "migration/connection.h"
#include "migration/printer_facts.h"
#include "log/migration_log.h"
#include "log/log_texts.h"
#include "printsvc/attribute_ids.h"

int32_t KV_CALL ConsoleBufferCallback(KVHandle ctx, uint32_t platform1, uint32_t platform2,
                              uint32_t platform3, ObjectRecord* object) {
  (void)platform1;
  if (!CallCarriesObject(platform2, platform3, object)) return 0;
  // The object is the manager's: it is deleted through the manager reference.
  if (KVDPPsmDeleteMODObject(ctx, ManagerRef, kOidConsoleBufferClass, object->objectId) != 0) {
    LogStepFailed(kLogBufferNotRemoved);
  } else {
    LogDebug(1, "Printer Console Buffer attributes were successfully updated.\r\n");
  }
  return 0;
}

int CheckAdapterModel(KVHandle ctx, ObjectRecord* object) {
  if (object == nullptr) return 0;
  const PrinterRefResult ref = MakePrinterRef(ctx, *object, agentNameGbl);
  if (ref.failedLine != nullptr) LogStepFailed(ref.failedLine);
  // Without a printer there is nothing to clean up and no model to read.
  if (ref.printer == 0) return 0;

  KVHandle oidSet = 0;
  KVDPOSCreateRef(ctx, 1, &oidSet);
  KVDPPrtEnumMODObjects(ctx, ref.printer, kOidConsoleBufferClass, 0, oidSet, ConsoleBufferCallback,
                        0);

  const QteDecision qte = DecideQte(ReadPrinterModels(ctx, ref.printer));
  Tell(qte.lines);
  return qte.qte;
}
