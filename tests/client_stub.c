/* A client library that is not fit for use, for the tests of the programs'
   start-up (REGATE_CLIENT=runtime). Every operation fails, and it comes in
   two builds:
   - kvclient_stub_partial: KVDPPsmDeleteMODObject is missing;
   - kvclient_stub_unproven (32-bit Windows): every operation is there, but
     KVUnicodeLength gives the right length while taking 8 bytes off the
     stack, as neither convention does, so its convention cannot be proven.
   Never called beyond that: the programs refuse it at start. */

#if defined(_WIN32)
#define STUB_EXPORT __declspec(dllexport)
#else
#define STUB_EXPORT __attribute__((visibility("default")))
#endif

#define STUB(name) \
  STUB_EXPORT int name(void) { return -1; }

STUB(KVDSCreateContextHandle)
STUB(KVDSSetContext)
STUB(KVDSGetContext)
STUB(KVLocalToUnicode)
STUB(KVUnicodeToLocal)
STUB(KVUnicodeSize)
STUB(KVDPLibInit)
STUB(KVDPNSrvSetNativeVTXContext)
STUB(KVDPGetConversionHandles)
STUB(KVDPOSCreateRef)
STUB(KVDPOSAddOid)
STUB(KVDPASMakeAVPRef)
STUB(KVDPASSetAVPByAttributeId)
STUB(KVDPASCreateRef)
STUB(KVDPASAddAttribute)
STUB(KVDPASAddValue)
STUB(KVDPASReleaseRef)
STUB(KVDPPsmAttach)
STUB(KVDPPsmEnumMODObjects)
STUB(KVDPPsmModifyMODObjectAttrs)
STUB(KVDPPrtCreateRefBasedOnFQN)
STUB(KVDPPrtCreateRefBasedOnPSM)
STUB(KVDPPrtEnumMODObjects)
STUB(Kvdpprtgetattributeset)

#ifdef KV_STUB_COMPLETE
STUB(KVDPPsmDeleteMODObject)
#endif

#if defined(_WIN32) && !defined(_WIN64) && defined(KV_STUB_COMPLETE)
STUB_EXPORT unsigned __stdcall KVUnicodeLength(const void* text, const void* unused) {
  (void)text;
  (void)unused;
  return 2;
}
#else
STUB(KVUnicodeLength)
#endif
