// Writing an agent's before state back.

#include "ctl/commands/restore_agent.h"

#include <memory>
#include <string>
#include <vector>

#include "migration/connection.h"
#include "printsvc/attribute_ids.h"
#include "text/code_page.h"

namespace {

// UTF-8 (as the plan holds it) as the client interface takes a text:
// zero-terminated UTF-16 code units. The plan's reader lets only valid
// UTF-8 through.
std::vector<KVUnicode> ClientText(const std::string& utf8) {
  const std::u16string utf16 = text::Utf8ToUtf16(utf8);
  std::vector<KVUnicode> units(utf16.begin(), utf16.end());
  units.push_back(0);
  return units;
}

}  // namespace

KVStatus WriteBeforeState(KVHandle ctx, uint32_t objectId, const PlanState& before, int* written,
                          const char** failedCall) {
  *written = 0;
  *failedCall = nullptr;
  // The texts and their value records stay in place until the modification
  // has been sent.
  std::vector<std::vector<KVUnicode>> texts;
  std::vector<const StateAttribute*> attributes;
  for (int i = 0; i < kStateAttributeCount; ++i) {
    if (before.values[i].kind != StateValue::Kind::kText) continue;
    texts.push_back(ClientText(before.values[i].text));
    attributes.push_back(&kStateAttributes[i]);
  }
  if (attributes.empty()) return 0;
  std::vector<ValueRecord> values(attributes.size());

  KVHandle modification = 0;
  AvpRecord avp = {};
  AvpRecord* record = &avp;
  KVStatus status = KVDPASCreateRef(ctx, 0, &modification, &record);
  if (status == 0 && modification == 0) status = -1;
  if (status != 0) *failedCall = "KVDPASCreateRef";
  for (size_t i = 0; status == 0 && i < attributes.size(); ++i) {
    status = KVDPASAddAttribute(ctx, record, attributes[i]->id, 0);
    if (status != 0) {
      *failedCall = "KVDPASAddAttribute";
      break;
    }
    values[i].kind = attributes[i]->valueKind;
    values[i].data = texts[i].data();
    values[i].size = KVUnicodeSize(texts[i].data());
    // The snap-in value is built as the migration builds it.
    if (attributes[i]->valueKind == KV_VALUE_SNAPIN) values[i].field4 = 2;
    status = KVDPASAddValue(ctx, record, 0, &values[i]);
    if (status != 0) *failedCall = "KVDPASAddValue";
  }
  if (status == 0) {
    status = KVDPPsmModifyMODObjectAttrs(ctx, ManagerRef, kOidPrinterAgentClass, objectId,
                                         modification, 1);
    if (status != 0) *failedCall = "KVDPPsmModifyMODObjectAttrs";
  }
  if (status == 0) *written = static_cast<int>(attributes.size());
  if (modification != 0) KVDPASReleaseRef(ctx, &modification);
  return status;
}
