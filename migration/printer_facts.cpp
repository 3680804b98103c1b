// Reads of the printer behind an agent and the QTe decision.

#include "migration/printer_facts.h"

#include "log/bounded_text.h"
#include "log/log_texts.h"
#include "migration/connection.h"
#include "migration/load_string.h"
#include "printsvc/attribute_ids.h"

namespace {

// The capacity handed to KVLocalToUnicode for the agent's name when the reference is made through
// the manager.
constexpr unsigned kAgentNameWCapacity = 80;  // UTF-16 characters
constexpr uint32_t kModelCapacity = 256;      // bytes of local text
// Each model's console line is this prefix, the model text and a newline. The line buffer in
// DecideQte is sizeof(prefix) + kModelCapacity = 19 + 256 = 275 bytes. The longest line is 18
// prefix characters, 255 model characters, a newline and the terminator, which is also 275.
constexpr char kModelConsolePrefix[] = "TOL_ADAPTER_MODEL ";
constexpr char kRegularModel[] = "REGULAR";

}  // namespace

PrinterRefResult MakePrinterRef(KVHandle ctx, const ObjectRecord& object, const char* agentName) {
  PrinterRefResult result;
  AvpRecord avp = {};
  KVDPASMakeAVPRef(ctx, object.attributeData, &avp);
  const KVStatus selected = KVDPASSetAVPByAttributeId(ctx, &avp, kOidDirectoryName);
  const AttributeRecord* attribute = avp.current;
  // A directory name without an address names no printer.
  if (selected == 0 && attribute != nullptr && attribute->valueCount != 0 &&
      attribute->firstValue != nullptr && attribute->firstValue->field4 != 0) {
    // The directory name's text sits in the value's fourth field.
    const NameRecord name = {0, reinterpret_cast<const KVUnicode*>(attribute->firstValue->field4),
                             nullptr};
    // On success the result carries the reference and status 0. On failure both names are set, so
    // the caller can log the line and report the call.
    result.status = KVDPPrtCreateRefBasedOnFQN(ctx, &name, &result.printer);
    if (result.status != 0) {
      result.failedLine = "KVDPPrtCreateRefBasedOnFQN" REGATE_LOG_FAILED;
      result.failedCall = "KVDPPrtCreateRefBasedOnFQN";
    }
    return result;
  }
  // This is the fallback when the directory name could not be selected or has no value or text.
  // The agent's local-text name is converted to UTF-16 and the reference is made through the
  // manager.
  KVHandle toUnicode = 0;
  KVHandle toLocal = 0;
  KVDPGetConversionHandles(ctx, &toUnicode, &toLocal);
  KVUnicode agentNameW[kAgentNameWCapacity] = {};
  uint32_t count = 0;
  KVLocalToUnicode(toUnicode, agentNameW, kAgentNameWCapacity, agentName, 3, &count);
  result.status = KVDPPrtCreateRefBasedOnPSM(ctx, ManagerRef, agentNameW, &result.printer);
  if (result.status != 0) {
    result.failedLine = "KVDPPrtCreateRefBasedOnPSM" REGATE_LOG_FAILED;
    result.failedCall = "KVDPPrtCreateRefBasedOnPSM";
  }
  return result;
}

PrinterModels ReadPrinterModels(KVHandle ctx, KVHandle printer) {
  PrinterModels read;
  AttributeSet* set = nullptr;
  const KVStatus setStatus = Kvdpprtgetattributeset(ctx, printer, 0, &set, 0);
  if (setStatus != 0 || set == nullptr) {
    read.failedCall = "Kvdpprtgetattributeset";
    // A call that reports 0 but gives no set still fails, with -1. setRead stays false, so
    // DecideQte tells only the failure and keeps REGULAR.
    read.status = setStatus != 0 ? setStatus : -1;
    return read;
  }
  read.setRead = true;
  KVHandle toUnicode = 0;
  KVHandle toLocal = 0;
  KVDPGetConversionHandles(ctx, &toUnicode, &toLocal);
  // A set without its array holds no attribute, whatever its count says.
  const uint32_t attributeCount = set->attributes == nullptr ? 0 : set->count;
  for (uint32_t i = 0; i < attributeCount; ++i) {
    const AttributeRecord* attribute = &set->attributes[i];
    if (attribute->valueCount == 0) continue;
    // Only attributes that have a value and carry the TOL_ADAPTER_MODEL identifier are read, and
    // only the first value of each is converted.
    if (CompareOid(attribute, kOidTolAdapterModel) != 0) continue;
    const ValueRecord* value = attribute->firstValue;
    // A value without text is no value.
    if (value != nullptr && value->data == nullptr) continue;
    char model[kModelCapacity];
    model[0] = '\0';
    uint32_t count = 0;
    // A null first value is not skipped. It is recorded as a failed read with status -1, so it
    // still takes its place in models and resets the decision to REGULAR.
    const KVStatus status =
        value == nullptr ? -1
                         : KVUnicodeToLocal(toLocal, model, kModelCapacity,
                                            static_cast<const KVUnicode*>(value->data), 0, &count);
    // This terminator caps a model at 255 characters even when the conversion fills the whole
    // buffer.
    model[kModelCapacity - 1] = '\0';
    // Only the first failure is kept. Later failures still add an entry marked as not converted.
    if (status != 0 && read.failedCall == nullptr) {
      read.failedCall = "KVUnicodeToLocal";
      read.status = status;
    }
    read.models.push_back({model, status == 0});
  }
  // The release outcome is recorded rather than returned, and DecideQte turns a failed release
  // into a console line.
  read.released = KVDPASReleaseRef(ctx, &set) == 0;
  return read;
}

QteDecision DecideQte(const PrinterModels& read) {
  QteDecision d;
  d.modelText = kRegularModel;
  // Without a set no model lines are told, qte stays 0 and the model stays REGULAR.
  if (!read.setRead) {
    d.lines.push_back(
        {Channel::Console, "MainDlg::GetPrinterAttributes(): Kvdpprtgetattributeset failed\n"});
    return d;
  }
  d.lines.reserve(2 * read.models.size() + 1);  // two per model, and a release failure
  for (const AdapterModelRead& model : read.models) {
    char line[sizeof(kModelConsolePrefix) + kModelCapacity];
    BoundedText(line, sizeof line).Add(kModelConsolePrefix).Add(model.text.c_str()).Add("\n");
    d.lines.push_back({Channel::Console, line});
    d.lines.push_back({Channel::LogSplit, model.text});
    // A model that could not be converted is not trusted: it counts as a
    // regular print server.
    d.modelText = model.converted ? model.text : kRegularModel;
  }
  if (!read.released) d.lines.push_back({Channel::Console, "KVDPASReleaseRef failed\n"});
  // The comparison covers the whole text in any letter case: "TOLNET QTE" gives 1, "Tolnet QTe2"
  // gives 0. With models "Tolnet QTe" then "X", the last one, X, decides and gives 0.
  d.qte = EqualsIgnoreAsciiCase(d.modelText.c_str(), "Tolnet QTe") ? 1 : 0;
  return d;
}

// Returns true for every call except the closing one, and only when an object came with it. For
// example, (5, 7, obj) gives true, and (7, 7, obj) or (5, 7, null) gives false.
bool CallCarriesObject(uint32_t platform2, uint32_t platform3, const ObjectRecord* object) {
  return platform2 != platform3 && object != nullptr;
}
