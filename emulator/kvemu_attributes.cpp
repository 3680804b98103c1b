// Attribute library: OID sets, attribute-value references over delivered
// objects, modification builders, and the release of builders and
// attribute sets.

#include <cstring>

#include "emulator/kvemu_call.h"
#include "emulator/kvemu_quirks.h"
#include "emulator/kvemu_state.h"
#include "emulator/kvemu_status.h"
#include "emulator/kvemu_text.h"
#include "printsvc/attribute_ids.h"

namespace {

// The largest text value a modification takes, in bytes; a size beyond it
// is taken for a caller's mistake rather than read.
constexpr uint32_t kMaxValueBytes = 2u * 32768u;

std::vector<uint8_t> IdBytes(const uint8_t* id) {
  return std::vector<uint8_t>(id, id + 2u + id[1]);
}

Builder* FindBuilder(const AvpRecord* record) {
  if (record == nullptr) return nullptr;
  auto it = State().builders.find(record);
  if (it == State().builders.end()) return nullptr;
  Handle* h = FindHandle(it->second, HandleType::kModification);
  return h == nullptr ? nullptr : h->builder.get();
}

const AttributeData* LiveData(const void* p) {
  auto* data = static_cast<const AttributeData*>(p);
  return State().liveData.count(data) != 0 ? data : nullptr;
}

// A value as the caller must build it: a known kind, a data address, and a
// size that matches the terminated UTF-16 text.
bool ReadValue(const ValueRecord* v, std::u16string* text) {
  if (v == nullptr || (v->kind != KV_VALUE_TEXT && v->kind != KV_VALUE_SNAPIN)) return false;
  if (v->data == nullptr || v->size < 2 || v->size % 2 != 0 || v->size > kMaxValueBytes)
    return false;
  const KVUnicode* p = static_cast<const KVUnicode*>(v->data);
  uint32_t units = v->size / 2;
  // Terminated exactly at its stated size, not before: every unit is looked
  // at (no early exit, so the compiler can test many at a time).
  unsigned early = 0;
  for (uint32_t i = 0; i + 1 < units; ++i) early |= p[i] == 0 ? 1u : 0u;
  if (early != 0 || p[units - 1] != 0) return false;
  text->assign(p, p + units - 1);
  return true;
}

}  // namespace

void BuildAttributeData(uint32_t objectId, const RawAttr* const* attrs, size_t count,
                        AttributeData* data) {
  data->objectId = objectId;
  // Assigned over what an earlier delivery left, keeping its storage; the
  // records point into these vectors, so they are filled last.
  data->ids.resize(count);
  data->texts.resize(count);
  for (size_t i = 0; i < count; ++i) {
    data->ids[i].assign(attrs[i]->id.begin(), attrs[i]->id.end());
    if (attrs[i]->hasValue) {
      data->texts[i].assign(attrs[i]->text);
    } else {
      data->texts[i].clear();
    }
  }
  data->values.assign(count, ValueRecord{});
  data->records.assign(count, AttributeRecord{});
  for (size_t i = 0; i < count; ++i) {
    ValueRecord& v = data->values[i];
    v.kind = attrs[i]->kind;
    v.size = static_cast<uint32_t>(2 * (data->texts[i].size() + 1));
    v.data = const_cast<char16_t*>(data->texts[i].c_str());
    if (CompareEncodedOid(data->ids[i].data(), kOidDirectoryName) == 0) {
      v.field4 = reinterpret_cast<uintptr_t>(v.data);
    } else if (v.kind == KV_VALUE_SNAPIN) {
      v.field4 = 2;
    }
    AttributeRecord& r = data->records[i];
    r.platform1 = data;
    r.id = data->ids[i].data();
    r.valueCount = attrs[i]->hasValue ? 1 : 0;
    r.firstValue = &v;
  }
  ApplyDataQuirks(data);
}

void BuildAttributeData(uint32_t objectId, const std::vector<RawAttr>& attrs, AttributeData* data) {
  // Reused from call to call (building calls nothing that builds again).
  static std::vector<const RawAttr*> each;
  each.clear();
  for (const RawAttr& a : attrs) each.push_back(&a);
  BuildAttributeData(objectId, each.data(), each.size(), data);
}

KVStatus KV_CALL KVDPOSCreateRef(KVHandle ctx, uint32_t kind, KVHandle* oidSet) {
  Call call("KVDPOSCreateRef");
  call.Field("kind", kind);
  if (KVStatus f = call.Fault()) return call.Done(f);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr) return call.Done(kEmuBadHandle);
  if (oidSet == nullptr) return call.Done(kEmuBadArgument);
  if (kind != 1 && kind != 2) return call.Done(kEmuUnsupported);
  KVHandle h = NewHandle(HandleType::kOidSet);
  if (h == 0) return call.Done(kEmuNoHandles);
  FindHandle(h, HandleType::kOidSet)->kind = kind;
  *oidSet = h;
  return call.Done(0);
}

KVStatus KV_CALL KVDPOSAddOid(KVHandle ctx, KVHandle oidSet, const uint8_t* id) {
  Call call("KVDPOSAddOid");
  call.Oid("attr", id);
  if (KVStatus f = call.Fault()) return call.Done(f);
  Handle* set = FindHandle(oidSet, HandleType::kOidSet);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr || set == nullptr) {
    return call.Done(kEmuBadHandle);
  }
  if (!ValidEncodedOid(id)) return call.Done(kEmuBadArgument);
  set->oids.push_back(IdBytes(id));
  return call.Done(0);
}

KVStatus KV_CALL KVDPASMakeAVPRef(KVHandle ctx, void* attributeData, AvpRecord* avp) {
  Call call("KVDPASMakeAVPRef");
  const AttributeData* data = LiveData(attributeData);
  if (data != nullptr) call.Field("object", data->objectId);
  if (KVStatus f = call.Fault()) return call.Done(f);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr) return call.Done(kEmuBadHandle);
  if (data == nullptr || avp == nullptr) return call.Done(kEmuBadArgument);
  avp->platform1 = const_cast<AttributeData*>(data);
  avp->current = nullptr;
  avp->platform2 = nullptr;
  return call.Done(0);
}

KVStatus KV_CALL KVDPASSetAVPByAttributeId(KVHandle ctx, AvpRecord* avp, const uint8_t* id) {
  Call call("KVDPASSetAVPByAttributeId");
  const AttributeData* data = avp == nullptr ? nullptr : LiveData(avp->platform1);
  if (data != nullptr) call.Field("object", data->objectId);
  call.Oid("attr", id);
  if (KVStatus f = call.Fault()) return call.Done(f);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr) return call.Done(kEmuBadHandle);
  if (data == nullptr || !ValidEncodedOid(id)) return call.Done(kEmuBadArgument);
  // A miss leaves the record's selection as it was.
  for (const AttributeRecord& r : data->records) {
    if (CompareEncodedOid(r.id, id) == 0) {
      avp->current = const_cast<AttributeRecord*>(&r);
      return call.Done(0);
    }
  }
  return call.Done(kEmuNotFound);
}

KVStatus KV_CALL KVDPASCreateRef(KVHandle ctx, uint32_t zero, KVHandle* handle, AvpRecord** record) {
  Call call("KVDPASCreateRef");
  if (KVStatus f = call.Fault()) return call.Done(f);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr) return call.Done(kEmuBadHandle);
  if (zero != 0 || handle == nullptr || record == nullptr) return call.Done(kEmuBadArgument);
  KVHandle h = NewHandle(HandleType::kModification);
  Handle* mod = FindHandle(h, HandleType::kModification);
  if (mod == nullptr) return call.Done(kEmuNoHandles);
  mod->builder = std::make_unique<Builder>();
  mod->builder->record.platform1 = mod->builder.get();
  State().builders[&mod->builder->record] = h;
  *handle = h;
  *record = &mod->builder->record;
  return call.Done(0);
}

KVStatus KV_CALL KVDPASAddAttribute(KVHandle ctx, AvpRecord* record, const uint8_t* id, uint32_t zero) {
  Call call("KVDPASAddAttribute");
  call.Oid("attr", id);
  if (KVStatus f = call.Fault()) return call.Done(f);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr) return call.Done(kEmuBadHandle);
  Builder* b = FindBuilder(record);
  if (b == nullptr) return call.Done(kEmuBadHandle);
  if (zero != 0 || !ValidEncodedOid(id)) return call.Done(kEmuBadArgument);
  auto attr = std::make_unique<Builder::Attr>();
  attr->id = IdBytes(id);
  attr->rec.platform1 = b;
  attr->rec.id = attr->id.data();
  attr->rec.firstValue = &attr->val;
  record->current = &attr->rec;
  b->attrs.push_back(std::move(attr));
  return call.Done(0);
}

KVStatus KV_CALL KVDPASAddValue(KVHandle ctx, AvpRecord* record, uint32_t zero, const ValueRecord* value) {
  Call call("KVDPASAddValue");
  Builder* b = FindBuilder(record);
  if (b != nullptr && !b->attrs.empty()) call.Oid("attr", b->attrs.back()->id.data());
  if (value != nullptr) call.Field("kind", value->kind);
  if (KVStatus f = call.Fault()) return call.Done(f);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr || b == nullptr) {
    return call.Done(kEmuBadHandle);
  }
  if (zero != 0 || b->attrs.empty()) return call.Done(kEmuBadArgument);
  Builder::Attr& attr = *b->attrs.back();
  // Every attribute the emulated agents keep is single-valued.
  if (attr.hasValue) return call.Done(kEmuUnsupported);
  if (!ReadValue(value, &attr.text)) {
    attr.text.clear();
    return call.Done(kEmuBadArgument);
  }
  attr.hasValue = true;
  attr.kind = value->kind;
  attr.val = *value;
  attr.val.data = const_cast<char16_t*>(attr.text.c_str());
  attr.rec.valueCount = 1;
  return call.Done(0);
}

// One address for two kinds of thing (see kvemu.h): only the first four
// bytes at `ref` are read until they name one of the live sets' addresses.
// Every handle is odd and every set's address is even, with low 32 bits that
// are never 0, so those four bytes tell a handle from a set; a handle
// variable never holds the low half of a set's address, so the whole
// pointer is read only where the caller passed one.
KVStatus KV_CALL KVDPASReleaseRef(KVHandle ctx, void* ref) {
  static_assert(sizeof(KVHandle) == 4, "a handle is 32 bits");
  static_assert(sizeof(AttributeSet*) >= sizeof(KVHandle), "a set's address holds a handle");
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "KVDPASReleaseRef reads an address's low half first: little-endian targets only"
#endif
  Call call("KVDPASReleaseRef");
  uint32_t low = 0;
  if (ref != nullptr) std::memcpy(&low, ref, sizeof low);
  const bool isHandle = (low & 1u) != 0;
  call.Field("what", std::string(isHandle ? "modification" : "attributeset"));
  if (KVStatus f = call.Fault()) return call.Done(f);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr) return call.Done(kEmuBadHandle);
  if (ref == nullptr) return call.Done(kEmuBadArgument);
  if (isHandle) {
    Handle* mod = FindHandle(low, HandleType::kModification);
    if (mod == nullptr) return call.Done(kEmuBadHandle);
    State().builders.erase(&mod->builder->record);
    EraseHandle(low);
    const KVHandle none = 0;
    std::memcpy(ref, &none, sizeof none);
    return call.Done(0);
  }
  if (low == 0 || (low & 7u) != 0 || State().setsByLowHalf.count(low) == 0) return call.Done(kEmuBadHandle);
  AttributeSet* set = nullptr;
  std::memcpy(&set, ref, sizeof set);
  auto it = State().sets.find(set);
  if (it == State().sets.end()) return call.Done(kEmuBadHandle);
  State().setsByLowHalf.erase(State().setsByLowHalf.find(low));
  State().sets.erase(it);
  AttributeSet* const none = nullptr;
  std::memcpy(ref, &none, sizeof none);
  return call.Done(0);
}
