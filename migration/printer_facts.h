// The printer behind an agent, as the model detection reads it: its
// reference, its adapter models, and the QTe decision made from them. The
// reads change nothing; the migration and the companion's plan share them.

#ifndef REGATE_MIGRATION_PRINTER_FACTS_H_
#define REGATE_MIGRATION_PRINTER_FACTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "migration/told_lines.h"
#include "printsvc/kvclient.h"

struct PrinterRefResult {
  KVHandle printer = 0;              // 0 when no reference could be made
  const char* failedLine = nullptr;  // the line the migration logs for the failure
  const char* failedCall = nullptr;  // the call that failed, by name
  KVStatus status = 0;               // its status
};
// The agent's printer: by the fully qualified name that the agent's
// directory-name attribute carries, else by the manager and `agentName`
// (local text, as the agent's name was read).
PrinterRefResult MakePrinterRef(KVHandle ctx, const ObjectRecord& object, const char* agentName);

// One TOL_ADAPTER_MODEL value as converted to local text.
struct AdapterModelRead {
  std::string text;  // the model buffer after the conversion
  bool converted = false;
};
struct PrinterModels {
  bool setRead = false;   // Kvdpprtgetattributeset gave a set
  bool released = false;  // the set was released again
  std::vector<AdapterModelRead> models;  // in the set's order
  // The first call of the read that failed, and its status (null and 0 when
  // none did): a model that was not read may be the one that decides.
  const char* failedCall = nullptr;
  KVStatus status = 0;
};
// Reads the printer's attribute set, converts every adapter model that holds
// a value, and releases the set.
PrinterModels ReadPrinterModels(KVHandle ctx, KVHandle printer);

struct QteDecision {
  int qte = 0;            // 1 for a Tolnet QTe print server
  std::string modelText;  // the model that decided ("REGULAR" when none did)
  ToldLines lines;        // each model on the console and in the log; read failures
};
// The last model that converted decides; only "Tolnet QTe" (any letter case,
// whole text) makes a QTe.
QteDecision DecideQte(const PrinterModels& models);

// An enumeration call that carries an object: the closing call has equal
// second and third values.
bool CallCarriesObject(uint32_t platform2, uint32_t platform3, const ObjectRecord* object);

#endif  // REGATE_MIGRATION_PRINTER_FACTS_H_
