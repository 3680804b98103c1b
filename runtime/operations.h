// The operations of printsvc/kvclient.h as one list, in the header's order:
// X(index, name, bytes of arguments on 32-bit Windows). The bytes make the
// decorated names a stdcall library exports (KVDPLibInit@44); every argument
// is 32 bits wide there.

#ifndef REGATE_RUNTIME_OPERATIONS_H_
#define REGATE_RUNTIME_OPERATIONS_H_

#define KV_RUNTIME_OPERATIONS(X)          \
  X(0, KVDSCreateContextHandle, 4)        \
  X(1, KVDSSetContext, 12)                \
  X(2, KVDSGetContext, 12)                \
  X(3, KVLocalToUnicode, 24)              \
  X(4, KVUnicodeToLocal, 24)              \
  X(5, KVUnicodeLength, 4)                \
  X(6, KVUnicodeSize, 4)                  \
  X(7, KVDPLibInit, 44)                   \
  X(8, KVDPNSrvSetNativeVTXContext, 8)    \
  X(9, KVDPGetConversionHandles, 12)      \
  X(10, KVDPOSCreateRef, 12)              \
  X(11, KVDPOSAddOid, 12)                 \
  X(12, KVDPASMakeAVPRef, 12)             \
  X(13, KVDPASSetAVPByAttributeId, 12)    \
  X(14, KVDPASCreateRef, 16)              \
  X(15, KVDPASAddAttribute, 16)           \
  X(16, KVDPASAddValue, 16)               \
  X(17, KVDPASReleaseRef, 8)              \
  X(18, KVDPPsmAttach, 12)                \
  X(19, KVDPPsmEnumMODObjects, 28)        \
  X(20, KVDPPsmModifyMODObjectAttrs, 24)  \
  X(21, KVDPPsmDeleteMODObject, 16)       \
  X(22, KVDPPrtCreateRefBasedOnFQN, 12)   \
  X(23, KVDPPrtCreateRefBasedOnPSM, 16)   \
  X(24, KVDPPrtEnumMODObjects, 28)        \
  X(25, Kvdpprtgetattributeset, 20)

enum KvOperation {
#define KV_RUNTIME_ENUM(index, name, bytes) kOp_##name = index,
  KV_RUNTIME_OPERATIONS(KV_RUNTIME_ENUM)
#undef KV_RUNTIME_ENUM
  kOperationCount
};

#endif  // REGATE_RUNTIME_OPERATIONS_H_
