// Comparing an agent with its plan and writing its before state back.

#include "ctl/commands/restore_agent.h"

#include <memory>
#include <vector>

#include "ctl/plan/plan_file.h"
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

// A state member: absent, null, or a text.
const Json* Member(const Json& state, const char* key) {
  return state.is_object() && state.contains(key) ? &state[key] : nullptr;
}

bool SameMember(const Json& a, const Json& b, const char* key) {
  const Json* x = Member(a, key);
  const Json* y = Member(b, key);
  if (x == nullptr || y == nullptr) return x == y;
  return *x == *y;
}

bool HasText(const Json& state, const char* key) {
  const Json* value = Member(state, key);
  return value != nullptr && value->is_string();
}

}  // namespace

Json CurrentState(const AgentFacts& facts) {
  Json state = Json::object();
  PutAttribute(state, "loadString", facts.loadStringW);
  PutAttribute(state, "ph", facts.ph);
  PutAttribute(state, "snapin", facts.snapin);
  return state;
}

StateMatch MatchState(const Json& current, const Json& before, const Json& after) {
  bool asBefore = true;
  bool asAfter = true;
  bool eachAsOne = true;
  for (const StateAttribute& attribute : kStateAttributes) {
    const bool sameAsAfter = SameMember(current, after, attribute.key);
    asAfter = asAfter && sameAsAfter;
    // An attribute without a text before cannot be taken back, so the value
    // the migration gave it still counts as restored.
    const bool sameAsBefore = SameMember(current, before, attribute.key) ||
                              (!HasText(before, attribute.key) && sameAsAfter);
    asBefore = asBefore && sameAsBefore;
    eachAsOne = eachAsOne && (sameAsBefore || sameAsAfter);
  }
  if (asBefore) return StateMatch::Before;
  if (asAfter) return StateMatch::After;
  return eachAsOne ? StateMatch::Between : StateMatch::Neither;
}

bool ReadsBackAsBefore(const Json& current, const Json& before) {
  for (const StateAttribute& attribute : kStateAttributes) {
    if (HasText(before, attribute.key) && !SameMember(current, before, attribute.key)) return false;
  }
  return true;
}

std::string KeptAttributesNote(const Json& current, const Json& before) {
  std::string note;
  for (const StateAttribute& attribute : kStateAttributes) {
    if (HasText(before, attribute.key) || !HasText(current, attribute.key)) continue;
    note += note.empty() ? "" : "; ";
    note += std::string(attribute.key) + (Member(before, attribute.key) == nullptr
                                              ? " was absent before"
                                              : " had no value before") +
            " and cannot be removed: it stays \"" + (*Member(current, attribute.key)).get<std::string>() +
            "\"";
  }
  return note;
}

KVStatus WriteBeforeState(KVHandle ctx, uint32_t objectId, const Json& before, int* written,
                          const char** failedCall) {
  *written = 0;
  *failedCall = nullptr;
  // The texts and their value records stay in place until the modification
  // has been sent.
  std::vector<std::vector<KVUnicode>> texts;
  std::vector<const StateAttribute*> attributes;
  for (const StateAttribute& attribute : kStateAttributes) {
    if (!HasText(before, attribute.key)) continue;
    texts.push_back(Utf8ToUtf16(before[attribute.key].get<std::string>()));
    attributes.push_back(&attribute);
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
