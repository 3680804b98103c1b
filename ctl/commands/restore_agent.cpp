// Writing an agent's before state back.

#include "ctl/commands/restore_agent.h"

#include <memory>
#include <vector>

#include "migration/connection.h"
#include "printsvc/attribute_ids.h"

namespace {

// UTF-8 (as the plan holds it) to zero-terminated UTF-16. Bytes that do not
// form a character become U+FFFD.
std::vector<KVUnicode> Utf8ToUtf16(const std::string& text) {
  std::vector<KVUnicode> out;
  out.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    uint32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid || code > 0x10FFFF) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<KVUnicode>(0xD800 + (code >> 10)));
      out.push_back(static_cast<KVUnicode>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<KVUnicode>(code));
    }
  }
  out.push_back(0);
  return out;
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
    texts.push_back(Utf8ToUtf16(before.values[i].text));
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
