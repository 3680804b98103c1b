// Quirks: a client library that fills a text buffer to its last byte, hands
// out null pointers where records usually point somewhere, or keeps the
// address of a value it was given. Switched on by in-process tests only.

#include "emulator/kvemu_quirks.h"

#include "emulator/kvemu_text.h"
#include "printsvc/attribute_ids.h"

namespace {

constexpr unsigned kQuirkCount = static_cast<unsigned>(KvEmuQuirk::kKeepFlagsAddress) + 1;

struct Quirks {
  bool on[kQuirkCount] = {};
  std::string nullDataAttr;  // dotted identifier for kNullValueData
  const uint32_t* keptFlags = nullptr;
};

Quirks& TheQuirks() {
  static Quirks quirks;
  return quirks;
}

}  // namespace

void KvEmuSetQuirk(KvEmuQuirk quirk, const std::string& attr) {
  Quirks& q = TheQuirks();
  q.on[static_cast<unsigned>(quirk)] = true;
  if (quirk == KvEmuQuirk::kNullValueData) q.nullDataAttr = attr;
}

bool QuirkOn(KvEmuQuirk quirk) { return TheQuirks().on[static_cast<unsigned>(quirk)]; }

void ClearQuirks() { TheQuirks() = Quirks{}; }

void ApplyDataQuirks(AttributeData* data) {
  const Quirks& q = TheQuirks();
  // Every delivery comes here; only in-process tests switch these on.
  if (!q.on[static_cast<unsigned>(KvEmuQuirk::kNullValueData)] &&
      !q.on[static_cast<unsigned>(KvEmuQuirk::kNullDirectoryName)]) {
    return;
  }
  for (size_t i = 0; i < data->records.size(); ++i) {
    ValueRecord& value = data->values[i];
    const uint8_t* id = data->records[i].id;
    if (q.on[static_cast<unsigned>(KvEmuQuirk::kNullValueData)] && DottedOid(id) == q.nullDataAttr) {
      value.data = nullptr;
    }
    if (q.on[static_cast<unsigned>(KvEmuQuirk::kNullDirectoryName)] &&
        CompareEncodedOid(id, kOidDirectoryName) == 0) {
      value.field4 = 0;
    }
  }
}

void ApplySetQuirks(AttributeSet* set) {
  if (QuirkOn(KvEmuQuirk::kNullAttributeArray) && set->count != 0) set->attributes = nullptr;
}

void KeepFlagsAddress(const void* flags) {
  if (QuirkOn(KvEmuQuirk::kKeepFlagsAddress)) {
    TheQuirks().keptFlags = static_cast<const uint32_t*>(flags);
  }
}

void ReadKeptFlags(Call& call) {
  if (const uint32_t* kept = TheQuirks().keptFlags) call.Hex("flags", *kept);
}
