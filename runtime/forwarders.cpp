// The operations of printsvc/kvclient.h for REGATE_CLIENT=runtime: each one
// calls the address the table holds, in the libraries' calling convention.
// The callers do not change. On 32-bit Windows a stdcall library gets
// stdcall trampolines for the enumeration callbacks, which forward to the
// tool's own (cdecl) callbacks.

#include <cstdint>

#include "printsvc/kvclient.h"
#include "runtime/client_table.h"
#if defined(_WIN32) && !defined(_WIN64)
#include "runtime/client_call_x86.h"
#endif

ClientFunction clientOperationsGbl[kOperationCount] = {};
bool clientStdcallGbl = false;

#define KV_RUNTIME_NAME(index, name, bytes) #name,
const char* const kOperationNames[kOperationCount] = {KV_RUNTIME_OPERATIONS(KV_RUNTIME_NAME)};
#undef KV_RUNTIME_NAME
#define KV_RUNTIME_BYTES(index, name, bytes) bytes,
const unsigned kOperationArgumentBytes[kOperationCount] = {KV_RUNTIME_OPERATIONS(KV_RUNTIME_BYTES)};
#undef KV_RUNTIME_BYTES

namespace {

#if defined(_WIN32) && !defined(_WIN64)
#define KV_RUNTIME_TWO_CONVENTIONS 1
#endif

// One forwarder: the operation's own signature, a call through the table.
#ifdef KV_RUNTIME_TWO_CONVENTIONS
// 32-bit Windows: every argument is one 32-bit word, and the call goes
// through an assembler thunk (runtime/client_call_x86.h) that pushes the
// words and puts the stack pointer back afterwards, whichever convention
// the library has. C++ cannot be trusted with this: GCC drops the stdcall
// attribute from function types built of template parameters, and at -O2
// it merged the cdecl and the stdcall call of a forwarder into one.
template <typename T>
uint32_t Word(T* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
inline uint32_t Word(uint32_t value) { return value; }
inline uint32_t Word(int32_t value) { return static_cast<uint32_t>(value); }

template <typename R, typename... A>
R CallWords(KvOperation op, A... args) {
  const uint32_t words[] = {Word(args)...};
  return static_cast<R>(RegateCallClient(clientOperationsGbl[op], words, sizeof...(A)));
}
#define KV_FORWARD(R, name, params, args) \
  R name params { return CallWords<R> args; }
#define KV_ARGS(name, ...) (kOp_##name, __VA_ARGS__)
#else
template <typename R, typename... A>
R CallTyped(KvOperation op, A... args) {
  return reinterpret_cast<R (*)(A...)>(clientOperationsGbl[op])(args...);
}
#define KV_FORWARD(R, name, params, args) \
  R name params { return CallTyped<R> args; }
#define KV_ARGS(name, ...) (kOp_##name, __VA_ARGS__)
#endif

// The status an enumeration gets when its callbacks nest deeper than the
// trampolines keep track of (the tool nests two).
constexpr KVStatus kTooDeep = -1;

#ifdef KV_RUNTIME_TWO_CONVENTIONS
// The tool's callbacks of the enumerations now running, innermost last: a
// library calls back synchronously, on this thread, so the innermost running
// enumeration is the one calling.
constexpr int kCallbackDepth = 16;
KVDPEnumCallback callbackStack[kCallbackDepth];
int callbackDepth = 0;

int32_t __stdcall StdcallTrampoline(KVHandle ctx, uint32_t platform1, uint32_t platform2,
                                    uint32_t platform3, ObjectRecord* object) {
  if (callbackDepth == 0) return kTooDeep;  // no enumeration of ours is running
  return callbackStack[callbackDepth - 1](ctx, platform1, platform2, platform3, object);
}
#endif

// Runs one enumeration with `callback` handed over in the library's
// convention. Both enumerations have the same signature.
KVStatus Enumerate(KvOperation op, KVHandle ctx, KVHandle ref, const uint8_t* classId,
                   uint32_t zero, KVHandle oidSet, KVDPEnumCallback callback, uint32_t zero2) {
#ifdef KV_RUNTIME_TWO_CONVENTIONS
  if (!clientStdcallGbl) {
    return CallWords<KVStatus>(op, ctx, ref, classId, zero, oidSet,
                               reinterpret_cast<void*>(callback), zero2);
  }
  if (callbackDepth == kCallbackDepth) return kTooDeep;
  callbackStack[callbackDepth++] = callback;
  const KVStatus status = CallWords<KVStatus>(op, ctx, ref, classId, zero, oidSet,
                                              reinterpret_cast<void*>(StdcallTrampoline), zero2);
  --callbackDepth;
  return status;
#else
  return CallTyped<KVStatus>(op, ctx, ref, classId, zero, oidSet, callback, zero2);
#endif
}

}  // namespace

extern "C" {

KV_FORWARD(KVStatus, KVDSCreateContextHandle, (KVHandle * context),
           KV_ARGS(KVDSCreateContextHandle, context))
KV_FORWARD(KVStatus, KVDSSetContext, (KVHandle context, int32_t key, const void* value),
           KV_ARGS(KVDSSetContext, context, key, value))
KV_FORWARD(KVStatus, KVDSGetContext, (KVHandle context, int32_t key, void* value),
           KV_ARGS(KVDSGetContext, context, key, value))
KV_FORWARD(KVStatus, KVLocalToUnicode, (KVHandle toUnicode, KVUnicode* dest, uint32_t capacity, const char* src,
            uint32_t flags, uint32_t* count),
           KV_ARGS(KVLocalToUnicode, toUnicode, dest, capacity, src, flags, count))
KV_FORWARD(KVStatus, KVUnicodeToLocal, (KVHandle toLocal, char* dest, uint32_t capacity, const KVUnicode* src, uint32_t flags,
            uint32_t* count),
           KV_ARGS(KVUnicodeToLocal, toLocal, dest, capacity, src, flags, count))
KV_FORWARD(uint32_t, KVUnicodeLength, (const KVUnicode* text),
           KV_ARGS(KVUnicodeLength, text))
KV_FORWARD(uint32_t, KVUnicodeSize, (const KVUnicode* text),
           KV_ARGS(KVUnicodeSize, text))
KV_FORWARD(KVStatus, KVDPLibInit, (int32_t a, int32_t b, int32_t c, int32_t d, uint32_t fixed1, uint32_t fixed2,
            KVHandle* ctx, uint32_t* out1, uint32_t* out2, uint32_t* out3, uint32_t* out4),
           KV_ARGS(KVDPLibInit, a, b, c, d, fixed1, fixed2, ctx, out1, out2, out3, out4))
KV_FORWARD(KVStatus, KVDPNSrvSetNativeVTXContext, (KVHandle ctx, KVHandle directoryContext),
           KV_ARGS(KVDPNSrvSetNativeVTXContext, ctx, directoryContext))
KV_FORWARD(KVStatus, KVDPGetConversionHandles, (KVHandle ctx, KVHandle* toUnicode, KVHandle* toLocal),
           KV_ARGS(KVDPGetConversionHandles, ctx, toUnicode, toLocal))
KV_FORWARD(KVStatus, KVDPOSCreateRef, (KVHandle ctx, uint32_t kind, KVHandle* oidSet),
           KV_ARGS(KVDPOSCreateRef, ctx, kind, oidSet))
KV_FORWARD(KVStatus, KVDPOSAddOid, (KVHandle ctx, KVHandle oidSet, const uint8_t* id),
           KV_ARGS(KVDPOSAddOid, ctx, oidSet, id))
KV_FORWARD(KVStatus, KVDPASMakeAVPRef, (KVHandle ctx, void* attributeData, AvpRecord* avp),
           KV_ARGS(KVDPASMakeAVPRef, ctx, attributeData, avp))
KV_FORWARD(KVStatus, KVDPASSetAVPByAttributeId, (KVHandle ctx, AvpRecord* avp, const uint8_t* id),
           KV_ARGS(KVDPASSetAVPByAttributeId, ctx, avp, id))
KV_FORWARD(KVStatus, KVDPASCreateRef, (KVHandle ctx, uint32_t zero, KVHandle* handle, AvpRecord** record),
           KV_ARGS(KVDPASCreateRef, ctx, zero, handle, record))
KV_FORWARD(KVStatus, KVDPASAddAttribute, (KVHandle ctx, AvpRecord* record, const uint8_t* id, uint32_t zero),
           KV_ARGS(KVDPASAddAttribute, ctx, record, id, zero))
KV_FORWARD(KVStatus, KVDPASAddValue, (KVHandle ctx, AvpRecord* record, uint32_t zero, const ValueRecord* value),
           KV_ARGS(KVDPASAddValue, ctx, record, zero, value))
KV_FORWARD(KVStatus, KVDPASReleaseRef, (KVHandle ctx, void* ref),
           KV_ARGS(KVDPASReleaseRef, ctx, ref))
KV_FORWARD(KVStatus, KVDPPsmAttach, (KVHandle ctx, const NameRecord* name, KVHandle* managerRef),
           KV_ARGS(KVDPPsmAttach, ctx, name, managerRef))
KV_FORWARD(KVStatus, KVDPPsmModifyMODObjectAttrs, (KVHandle ctx, KVHandle managerRef, const uint8_t* classId, uint32_t objectId,
            KVHandle modification, uint32_t one),
           KV_ARGS(KVDPPsmModifyMODObjectAttrs, ctx, managerRef, classId, objectId, modification, one))
KV_FORWARD(KVStatus, KVDPPsmDeleteMODObject, (KVHandle ctx, KVHandle managerRef, const uint8_t* classId, uint32_t objectId),
           KV_ARGS(KVDPPsmDeleteMODObject, ctx, managerRef, classId, objectId))
KV_FORWARD(KVStatus, KVDPPrtCreateRefBasedOnFQN, (KVHandle ctx, const NameRecord* name, KVHandle* printerRef),
           KV_ARGS(KVDPPrtCreateRefBasedOnFQN, ctx, name, printerRef))
KV_FORWARD(KVStatus, KVDPPrtCreateRefBasedOnPSM, (KVHandle ctx, KVHandle managerRef, const KVUnicode* agentName, KVHandle* printerRef),
           KV_ARGS(KVDPPrtCreateRefBasedOnPSM, ctx, managerRef, agentName, printerRef))
KV_FORWARD(KVStatus, Kvdpprtgetattributeset, (KVHandle ctx, KVHandle printerRef, uint32_t zero, AttributeSet** set, uint32_t zero2),
           KV_ARGS(Kvdpprtgetattributeset, ctx, printerRef, zero, set, zero2))

KVStatus KVDPPsmEnumMODObjects(KVHandle ctx, KVHandle managerRef, const uint8_t* classId,
                               uint32_t zero, KVHandle oidSet, KVDPEnumCallback callback,
                               uint32_t zero2) {
  return Enumerate(kOp_KVDPPsmEnumMODObjects, ctx, managerRef, classId, zero, oidSet, callback,
                   zero2);
}
KVStatus KVDPPrtEnumMODObjects(KVHandle ctx, KVHandle printerRef, const uint8_t* classId,
                               uint32_t zero, KVHandle oidSet, KVDPEnumCallback callback,
                               uint32_t zero2) {
  return Enumerate(kOp_KVDPPrtEnumMODObjects, ctx, printerRef, classId, zero, oidSet, callback,
                   zero2);
}

}  // extern "C"
