// PLACEHOLDER until the emulator lands: every call fails.
#include "printsvc/kvclient.h"

// Returns -1 without writing *context, so the caller's handle keeps whatever value it held before
// the call.
KVStatus KVDSCreateContextHandle(KVHandle* context) {
  (void)context;
  return -1;
}

// Ignores key and value and returns -1. Nothing is stored, so a later KVDSGetContext has nothing
// to read back.
KVStatus KVDSSetContext(KVHandle context, int32_t key, const void* value) {
  (void)context;
  (void)key;
  (void)value;
  return -1;
}

// Leaves the buffer at value untouched, so callers must check for the -1 status before using it.
KVStatus KVDSGetContext(KVHandle context, int32_t key, void* value) {
  (void)context;
  (void)key;
  (void)value;
  return -1;
}

// Writes neither dest nor *count. A caller that reads count after this call sees its own earlier
// value, not a converted length.
KVStatus KVLocalToUnicode(KVHandle toUnicode, KVUnicode* dest,                           uint32_t capacity, const char* src, uint32_t flags,                           uint32_t* count) {
  (void)toUnicode;
  (void)dest;
  (void)capacity;
  (void)src;
  (void)flags;
  (void)count;
  return -1;
}

// Works like KVLocalToUnicode in the other direction: it returns -1 and leaves dest and *count
// unchanged.
KVStatus KVUnicodeToLocal(KVHandle toLocal, char* dest, uint32_t capacity,                           const KVUnicode* src, uint32_t flags,                           uint32_t* count) {
  (void)toLocal;
  (void)dest;
  (void)capacity;
  (void)src;
  (void)flags;
  (void)count;
  return -1;
}

// Returns 0 for any text, including null. This function returns a count rather than a status, so a
// caller cannot tell the result apart from an empty string.
uint32_t KVUnicodeLength(const KVUnicode* text) {
  (void)text;
  return 0;
}

// Like KVUnicodeLength, returns 0 whatever text points to.
uint32_t KVUnicodeSize(const KVUnicode* text) {
  (void)text;
  return 0;
}

// Fills in none of ctx or out1 through out4. The -1 result is the only sign that nothing was set
// up, and every later KVDP call in this file takes that ctx as input.
KVStatus KVDPLibInit(int32_t a, int32_t b, int32_t c, int32_t d,                      uint32_t fixed1, uint32_t fixed2, KVHandle* ctx,                      uint32_t* out1, uint32_t* out2, uint32_t* out3,                      uint32_t* out4) {
  (void)a;
  (void)b;
  (void)c;
  (void)d;
  (void)fixed1;
  (void)fixed2;
  (void)ctx;
  (void)out1;
  (void)out2;
  (void)out3;
  (void)out4;
  return -1;
}

KVStatus KVDPNSrvSetNativeVTXContext(KVHandle ctx, KVHandle directoryContext) {
  (void)ctx;
  (void)directoryContext;
  return -1;
}

// Leaves toUnicode and toLocal unset, so they do not hold usable handles for the conversion
// functions above.
KVStatus KVDPGetConversionHandles(KVHandle ctx, KVHandle* toUnicode,                                   KVHandle* toLocal) {
  (void)ctx;
  (void)toUnicode;
  (void)toLocal;
  return -1;
}

// Returns -1 without building an oid set, and *oidSet stays as the caller left it.
KVStatus KVDPOSCreateRef(KVHandle ctx, uint32_t kind, KVHandle* oidSet) {
  (void)ctx;
  (void)kind;
  (void)oidSet;
  return -1;
}

KVStatus KVDPOSAddOid(KVHandle ctx, KVHandle oidSet, const uint8_t* id) {
  (void)ctx;
  (void)oidSet;
  (void)id;
  return -1;
}

// This attribute-set function and all of those that follow return -1 and write nothing through
// avp, handle or record.
KVStatus KVDPASMakeAVPRef(KVHandle ctx, void* attributeData, AvpRecord* avp) {
  (void)ctx;
  (void)attributeData;
  (void)avp;
  return -1;
}

KVStatus KVDPASSetAVPByAttributeId(KVHandle ctx, AvpRecord* avp,                                    const uint8_t* id) {
  (void)ctx;
  (void)avp;
  (void)id;
  return -1;
}

KVStatus KVDPASCreateRef(KVHandle ctx, uint32_t zero, KVHandle* handle,                          AvpRecord** record) {
  (void)ctx;
  (void)zero;
  (void)handle;
  (void)record;
  return -1;
}

KVStatus KVDPASAddAttribute(KVHandle ctx, AvpRecord* record,                             const uint8_t* id, uint32_t zero) {
  (void)ctx;
  (void)record;
  (void)id;
  (void)zero;
  return -1;
}

KVStatus KVDPASAddValue(KVHandle ctx, AvpRecord* record, uint32_t zero,                         const ValueRecord* value) {
  (void)ctx;
  (void)record;
  (void)zero;
  (void)value;
  return -1;
}

// Two overloads share this name: this one takes a KVHandle pointer, the next takes an AttributeSet
// pointer-pointer. Both return -1 and leave the pointed-to value as it was.
KVStatus KVDPASReleaseRef(KVHandle ctx, KVHandle* handle) {
  (void)ctx;
  (void)handle;
  return -1;
}

KVStatus KVDPASReleaseRef(KVHandle ctx, AttributeSet** set) {
  (void)ctx;
  (void)set;
  return -1;
}

// Does not set *managerRef, so no manager reference for the PSM enumerate, modify and delete calls
// below comes from here.
KVStatus KVDPPsmAttach(KVHandle ctx, const NameRecord* name,                        KVHandle* managerRef) {
  (void)ctx;
  (void)name;
  (void)managerRef;
  return -1;
}

// Never calls callback, so no objects are reported, and the call returns -1.
KVStatus KVDPPsmEnumMODObjects(KVHandle ctx, KVHandle managerRef,                                const uint8_t* classId, uint32_t zero,                                KVHandle oidSet, KVDPEnumCallback callback,                                uint32_t zero2) {
  (void)ctx;
  (void)managerRef;
  (void)classId;
  (void)zero;
  (void)oidSet;
  (void)callback;
  (void)zero2;
  return -1;
}

KVStatus KVDPPsmModifyMODObjectAttrs(KVHandle ctx, KVHandle managerRef,                                      const uint8_t* classId, uint32_t objectId,                                      KVHandle modification, uint32_t one) {
  (void)ctx;
  (void)managerRef;
  (void)classId;
  (void)objectId;
  (void)modification;
  (void)one;
  return -1;
}

// Deletes nothing and returns -1.
KVStatus KVDPPsmDeleteMODObject(KVHandle ctx, KVHandle managerRef,                                 const uint8_t* classId, uint32_t objectId) {
  (void)ctx;
  (void)managerRef;
  (void)classId;
  (void)objectId;
  return -1;
}

// Both printer-reference constructors return -1 and leave *printerRef unwritten.
KVStatus KVDPPrtCreateRefBasedOnFQN(KVHandle ctx, const NameRecord* name,                                     KVHandle* printerRef) {
  (void)ctx;
  (void)name;
  (void)printerRef;
  return -1;
}

KVStatus KVDPPrtCreateRefBasedOnPSM(KVHandle ctx, KVHandle managerRef,                                     const KVUnicode* agentName,                                     KVHandle* printerRef) {
  (void)ctx;
  (void)managerRef;
  (void)agentName;
  (void)printerRef;
  return -1;
}

// As with the PSM enumeration, never calls callback and returns -1.
KVStatus KVDPPrtEnumMODObjects(KVHandle ctx, KVHandle printerRef,                                const uint8_t* classId, uint32_t zero,                                KVHandle oidSet, KVDPEnumCallback callback,                                uint32_t zero2) {
  (void)ctx;
  (void)printerRef;
  (void)classId;
  (void)zero;
  (void)oidSet;
  (void)callback;
  (void)zero2;
  return -1;
}

// Leaves *set unchanged, so after the -1 status it does not hold a set returned by this call.
KVStatus Kvdpprtgetattributeset(KVHandle ctx, KVHandle printerRef,                                 uint32_t zero, AttributeSet** set,                                 uint32_t zero2) {
  (void)ctx;
  (void)printerRef;
  (void)zero;
  (void)set;
  (void)zero2;
  return -1;
}
