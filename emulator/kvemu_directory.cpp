// Directory client and print-services library start-up: the directory
// context with its keys, the library context and its conversion handles.

#include "emulator/kvemu_call.h"
#include "emulator/kvemu_quirks.h"
#include "emulator/kvemu_state.h"
#include "emulator/kvemu_status.h"
#include "emulator/kvemu_text.h"
#include "text/code_page.h"

// The fault check comes before the null check, so an injected fault is returned even when
// `context` is null, and no handle is made then.
KVStatus KV_CALL KVDSCreateContextHandle(KVHandle* context) {
  Call call("KVDSCreateContextHandle");
  if (KVStatus f = call.Fault()) return call.Done(f);
  if (context == nullptr) return call.Done(kEmuBadArgument);
  *context = NewHandle(HandleType::kDirectory);
  // A new directory context starts with the process-wide directoryFlags from the emulator state,
  // not with zero.
  FindHandle(*context, HandleType::kDirectory)->flags = State().directoryFlags;
  return call.Done(0);
}

KVStatus KV_CALL KVDSSetContext(KVHandle context, int32_t key, const void* value) {
  Call call("KVDSSetContext");
  call.Field("key", key);
  // The handle is looked up and the value traced before the fault and handle checks, so the trace
  // shows what the caller passed even when the call then fails.
  Handle* h = FindHandle(context, HandleType::kDirectory);
  // The value is read at the call; the directory context keeps a copy.
  if (value != nullptr) {
    if (key == KVDS_KEY_FLAGS) call.Hex("value", *static_cast<const uint32_t*>(value));
    if (key == KVDS_KEY_NAME_CONTEXT) call.Field("value", static_cast<const char*>(value));
    if (key == KVDS_KEY_TREE_NAME) {
      call.Field("tree", text::Utf16ToUtf8(U16FromPtr(static_cast<const KVUnicode*>(value))));
    }
  }
  if (KVStatus f = call.Fault()) return call.Done(f);
  if (h == nullptr) return call.Done(kEmuBadHandle);
  if (value == nullptr) return call.Done(kEmuBadArgument);
  switch (key) {
    case KVDS_KEY_FLAGS:
      h->flags = *static_cast<const uint32_t*>(value);
      // Besides copying the value into the handle, the caller's own address is handed to
      // KeepFlagsAddress.
      KeepFlagsAddress(value);
      return call.Done(0);
    case KVDS_KEY_NAME_CONTEXT:
      h->nameContext = static_cast<const char*>(value);
      return call.Done(0);
    case KVDS_KEY_TREE_NAME:
      h->treeName = U16FromPtr(static_cast<const KVUnicode*>(value));
      return call.Done(0);
    default:
      // Only the flags, name context and tree name keys are accepted; any other key leaves the
      // handle unchanged.
      return call.Done(kEmuUnsupported);
  }
}

KVStatus KV_CALL KVDSGetContext(KVHandle context, int32_t key, void* value) {
  Call call("KVDSGetContext");
  call.Field("key", key);
  if (KVStatus f = call.Fault()) return call.Done(f);
  Handle* h = FindHandle(context, HandleType::kDirectory);
  if (h == nullptr) return call.Done(kEmuBadHandle);
  if (value == nullptr) return call.Done(kEmuBadArgument);
  // Only the flags can be read back; the name context and tree name keys give kEmuUnsupported
  // here.
  if (key != KVDS_KEY_FLAGS) return call.Done(kEmuUnsupported);
  *static_cast<uint32_t*>(value) = h->flags;
  call.Hex("value", h->flags);
  return call.Done(0);
}

KVStatus KV_CALL KVDPLibInit(int32_t a, int32_t b, int32_t c, int32_t d, uint32_t fixed1, uint32_t fixed2,
                     KVHandle* ctx, uint32_t* out1, uint32_t* out2, uint32_t* out3,
                     uint32_t* out4) {
  Call call("KVDPLibInit");
  if (KVStatus f = call.Fault()) return call.Done(f);
  if (ctx == nullptr) return call.Done(kEmuBadArgument);
  // The library takes exactly the start-up values of the revision it implements.
  if (a != 1 || b != 3 || c != 0 || d != 0 || fixed1 != KVDP_LIB_FIXED_1 ||
      fixed2 != KVDP_LIB_FIXED_2) {
    // A mismatch returns before any handle exists, so a refused start-up creates no library or
    // conversion handles.
    return call.Done(kEmuBadArgument);
  }
  // The library handle holds the two conversion handles made with it; KVDPGetConversionHandles
  // hands out these same two.
  KVHandle lib = NewHandle(HandleType::kLibrary);
  KVHandle toUnicode = NewHandle(HandleType::kToUnicode);
  KVHandle toLocal = NewHandle(HandleType::kToLocal);
  Handle* h = FindHandle(lib, HandleType::kLibrary);
  h->toUnicode = toUnicode;
  h->toLocal = toLocal;
  *ctx = lib;
  // The four extra outputs are optional; each one given is set to 0.
  for (uint32_t* out : {out1, out2, out3, out4}) {
    if (out != nullptr) *out = 0;
  }
  return call.Done(0);
}

KVStatus KV_CALL KVDPNSrvSetNativeVTXContext(KVHandle ctx, KVHandle directoryContext) {
  Call call("KVDPNSrvSetNativeVTXContext");
  if (KVStatus f = call.Fault()) return call.Done(f);
  Handle* lib = FindHandle(ctx, HandleType::kLibrary);
  // Both handles must exist with the right type; otherwise the library keeps whatever directory
  // link it had.
  if (lib == nullptr || FindHandle(directoryContext, HandleType::kDirectory) == nullptr) {
    return call.Done(kEmuBadHandle);
  }
  lib->directory = directoryContext;
  return call.Done(0);
}

KVStatus KV_CALL KVDPGetConversionHandles(KVHandle ctx, KVHandle* toUnicode, KVHandle* toLocal) {
  Call call("KVDPGetConversionHandles");
  // Both outputs are zeroed first, so a fault, a bad handle or one null pointer still leaves 0 in
  // every output that was given.
  if (toUnicode != nullptr) *toUnicode = 0;
  if (toLocal != nullptr) *toLocal = 0;
  if (KVStatus f = call.Fault()) return call.Done(f);
  Handle* lib = FindHandle(ctx, HandleType::kLibrary);
  if (lib == nullptr) return call.Done(kEmuBadHandle);
  if (toUnicode == nullptr || toLocal == nullptr) return call.Done(kEmuBadArgument);
  *toUnicode = lib->toUnicode;
  *toLocal = lib->toLocal;
  return call.Done(0);
}
