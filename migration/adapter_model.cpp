// Print-server model detection: the agent's printer reference, the deletion
// of the printer's console-buffer objects, and the adapter-model read that
// tells a Tolnet QTe from a regular print server.

#include <cstdio>

#include "console/console.h"
#include "migration/agent_conversion.h"
#include "migration/load_string.h"
#include "log/migration_log.h"
#include "printsvc/attribute_ids.h"
#include "migration/connection.h"

namespace {

constexpr unsigned kAgentNameWCapacity = 80;  // UTF-16 characters
constexpr uint32_t kModelCapacity = 256;      // bytes of local text
constexpr char kModelConsoleFormat[] = "TOL_ADAPTER_MODEL %s\n";
constexpr char kRegularModel[] = "REGULAR";

// The printer of the agent: by the fully qualified name that the agent's
// directory-name attribute carries, else by manager and agent name. Returns
// 0 when no reference could be made (the failure is logged).
KVHandle MakePrinterRef(KVHandle ctx, ObjectRecord* object) {
  KVHandle printer = 0;
  AvpRecord avp = {};
  KVDPASMakeAVPRef(ctx, object->attributeData, &avp);
  const KVStatus selected = KVDPASSetAVPByAttributeId(ctx, &avp, kOidDirectoryName);
  const AttributeRecord* attribute = avp.current;
  // A directory name without an address names no printer.
  if (selected == 0 && attribute != nullptr && attribute->valueCount != 0 &&
      attribute->firstValue != nullptr && attribute->firstValue->field4 != 0) {
    // The directory name's text sits in the value's fourth field.
    const NameRecord name = {0, reinterpret_cast<const KVUnicode*>(attribute->firstValue->field4),
                             nullptr};
    if (KVDPPrtCreateRefBasedOnFQN(ctx, &name, &printer) != 0) {
      LogAlways("KVDPPrtCreateRefBasedOnFQN FAILED");
    }
    return printer;
  }
  KVHandle toUnicode = 0;
  KVHandle toLocal = 0;
  KVDPGetConversionHandles(ctx, &toUnicode, &toLocal);
  KVUnicode agentNameW[kAgentNameWCapacity] = {};
  uint32_t count = 0;
  KVLocalToUnicode(toUnicode, agentNameW, kAgentNameWCapacity, agentNameGbl, 3, &count);
  if (KVDPPrtCreateRefBasedOnPSM(ctx, ManagerRef, agentNameW, &printer) != 0) {
    LogAlways("KVDPPrtCreateRefBasedOnPSM FAILED");
  }
  return printer;
}

// Prints and logs every adapter model of the set; the last one readable
// decides. Returns the model text ("REGULAR" when none was read).
const char* ScanAdapterModels(KVHandle ctx, const AttributeSet* set, char* model) {
  KVHandle toUnicode = 0;
  KVHandle toLocal = 0;
  KVDPGetConversionHandles(ctx, &toUnicode, &toLocal);
  const char* modelText = kRegularModel;
  // A set without its array holds no attribute, whatever its count says.
  const uint32_t attributeCount = set->attributes == nullptr ? 0 : set->count;
  for (uint32_t i = 0; i < attributeCount; ++i) {
    const AttributeRecord* attribute = &set->attributes[i];
    if (attribute->valueCount == 0) continue;
    if (CompareOid(attribute, kOidTolAdapterModel) != 0) continue;
    const ValueRecord* value = attribute->firstValue;
    // A value without text is no value.
    if (value != nullptr && value->data == nullptr) continue;
    model[0] = '\0';
    uint32_t count = 0;
    const KVStatus status =
        value == nullptr ? -1
                         : KVUnicodeToLocal(toLocal, model, kModelCapacity,
                                            static_cast<const KVUnicode*>(value->data), 0, &count);
    model[kModelCapacity - 1] = '\0';
    char line[sizeof(kModelConsoleFormat) + kModelCapacity];
    std::snprintf(line, sizeof(line), kModelConsoleFormat, model);
    ConsolePrintText(line);
    LogAlwaysSplit(model);
    // A model that could not be converted is not trusted: it counts as a
    // regular print server.
    modelText = status == 0 ? model : kRegularModel;
  }
  return modelText;
}

}  // namespace

int CompareOid(const AttributeRecord* record, const uint8_t* id) {
  if (record == nullptr) return 1;
  return CompareEncodedOid(record->id, id);
}

int32_t ConsoleBufferCallback(KVHandle ctx, uint32_t platform1, uint32_t platform2,
                              uint32_t platform3, ObjectRecord* object) {
  (void)platform1;
  if (platform2 == platform3 || object == nullptr) return 0;  // a call without an object
  // The object is the manager's: it is deleted through the manager reference.
  if (KVDPPsmDeleteMODObject(ctx, ManagerRef, kOidConsoleBufferClass, object->objectId) != 0) {
    LogAlways(
        "KVDPPsmDeleteMODObject \r\nPrinter Console Buffer attributes could not be removed.\r\n");
  } else {
    LogDebug(1, "Printer Console Buffer attributes were successfully updated.\r\n");
  }
  return 0;
}

int CheckAdapterModel(KVHandle ctx, ObjectRecord* object) {
  if (object == nullptr) return 0;
  const KVHandle printer = MakePrinterRef(ctx, object);
  // Without a printer there is nothing to clean up and no model to read.
  if (printer == 0) return 0;

  KVHandle oidSet = 0;
  KVDPOSCreateRef(ctx, 1, &oidSet);
  KVDPPrtEnumMODObjects(ctx, printer, kOidConsoleBufferClass, 0, oidSet, ConsoleBufferCallback, 0);

  const char* modelText = kRegularModel;
  char model[kModelCapacity];
  AttributeSet* set = nullptr;
  if (Kvdpprtgetattributeset(ctx, printer, 0, &set, 0) != 0 || set == nullptr) {
    ConsolePrintText("MainDlg::GetPrinterAttributes(): Kvdpprtgetattributeset failed\n");
  } else {
    modelText = ScanAdapterModels(ctx, set, model);
    if (KVDPASReleaseRef(ctx, &set) != 0) ConsolePrintText("KVDPASReleaseRef failed\n");
  }
  return EqualsIgnoreAsciiCase(modelText, "Tolnet QTe") ? 1 : 0;
}
