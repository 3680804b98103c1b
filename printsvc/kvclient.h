// The print-services client interface: every operation the tool calls on the
// platform's five client libraries (directory client, locale library,
// print-services library, attribute library, manager and printer library),
// the records exchanged with them, and the conventions that hold for all of
// them. The tool includes only this header (and printsvc/attribute_ids.h);
// which implementation answers the calls is decided when the build is
// configured (REGATE_CLIENT), never in the code.
//
// This is a C interface, so that the platform's own C libraries can stand
// behind it: C linkage, C types only, one function per operation, and
// nothing but C data crosses it (no C++ object, no exception; memory is
// freed on the side that allocated it). It compiles as C and as C++.
//
// Linkage and calling convention. Every operation is declared
//   KV_API <result> KV_CALL <name>(...);
// and the callback type carries KV_CALL too. Both are empty unless the
// build defines them: KV_CALL is __stdcall when KV_STDCALL is defined
// (REGATE_CLIENT_CALLCONV=stdcall, 32-bit Windows only), and the emulator's
// shared library defines KV_API to export its functions. Whoever implements
// a callback declares it KV_CALL as well, or a stdcall build does not
// compile.
//
// Conventions
// -----------
// Statuses. Every operation except KVUnicodeLength and KVUnicodeSize returns
//   a KVStatus: 0 on success, non-zero on failure. Failures produced by the
//   library itself are negative. Callers test for non-zero (or for negative,
//   where the caller's contract says so).
// Handles. Contexts, references, OID sets and modification handles are
//   opaque 32-bit values (KVHandle); 0 means none. An unknown, zero or
//   already released handle gets an error status, never a crash.
// Text. Text that crosses the interface is UTF-16 (KVUnicode) terminated by
//   a zero character, except the key-3 value of the directory context and the
//   local side of the two conversions, which are 8-bit local code-page text.
// Ownership.
//   - NameRecord, AvpRecord, ValueRecord and every text they point to belong
//     to the caller and must stay in place until the call that takes them has
//     returned.
//   - ObjectRecord and the attribute data it points to belong to the library;
//     they are valid only while the enumeration callback that received them
//     runs. An AvpRecord filled from them (KVDPASMakeAVPRef) is valid as long.
//   - The record that KVDPASCreateRef makes the caller's record pointer
//     address belongs to the library and lives until its handle is released
//     with KVDPASReleaseRef.
//   - An AttributeSet returned by Kvdpprtgetattributeset belongs to the
//     library and lives until it is released with KVDPASReleaseRef.
//   - KVDPASReleaseRef takes one address: that of the caller's KVHandle
//     variable holding a modification handle, or that of the caller's
//     AttributeSet pointer variable. It zeroes what it released.
//   - The directory context, the library context, manager references,
//     printer references and OID sets live until the process ends; nothing
//     releases them. Except: printer references and OID sets made while the
//     agent enumeration (KVDPPsmEnumMODObjects) delivers an object, inside
//     its callback, are the library's to end when that callback returns;
//     a later use gets an error status.
// Callbacks. Enumerations call the callback synchronously, once per object,
//   on the calling thread, before they return. A callback may call any
//   operation, including a nested enumeration, and may delete or modify the
//   object it was given. It returns 0 to continue the enumeration.

#ifndef REGATE_PRINTSVC_KVCLIENT_H_
#define REGATE_PRINTSVC_KVCLIENT_H_

#include <stdint.h>

#ifndef KV_CALL
#if defined(KV_STDCALL)
#if defined(_WIN32) && !defined(_WIN64)
#define KV_CALL __stdcall
#else
#error "KV_STDCALL is for 32-bit Windows only"
#endif
#else
#define KV_CALL
#endif
#endif

#ifndef KV_API
#define KV_API
#endif

#ifdef __cplusplus
#define KV_STATIC_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define KV_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

typedef int32_t KVStatus;
typedef uint32_t KVHandle;
typedef uint16_t KVUnicode; /* one UTF-16 code unit */

/* Keys of the directory context. */
#define KVDS_KEY_FLAGS 1         /* value: address of a 32-bit flag word */
#define KVDS_KEY_NAME_CONTEXT 3  /* value: 8-bit text such as "[Root]" */
#define KVDS_KEY_TREE_NAME 11    /* value: address of a UTF-16 tree name */

/* The two fixed values that KVDPLibInit takes as its fifth and sixth
   arguments: the interface revision this header describes. */
#define KVDP_LIB_FIXED_1 0x00050000u
#define KVDP_LIB_FIXED_2 0x00000001u

/* Value kinds of a ValueRecord. */
#define KV_VALUE_TEXT 1u    /* UTF-16 text; size = 2 * (characters + 1) */
#define KV_VALUE_SNAPIN 90u /* snap-in file name; size from KVUnicodeSize */

typedef struct ValueRecord ValueRecord;

/* Names an object, optionally in a tree. */
typedef struct NameRecord {
  uint32_t zero;               /* always 0 */
  const KVUnicode* objectName; /* UTF-16 object name */
  const KVUnicode* treeName;   /* UTF-16 tree name, or null */
} NameRecord;

/* One enumerated object. Library-owned, valid during the callback only. */
typedef struct ObjectRecord {
  uint32_t objectId;   /* the object's identifier on the manager */
  void* attributeData; /* the object's attribute data (opaque) */
} ObjectRecord;

/* One attribute with its values. */
typedef struct AttributeRecord {
  void* platform1;         /* the library's own */
  const uint8_t* id;       /* encoded attribute identifier (tag, length, content) */
  uint32_t valueCount;     /* number of values */
  ValueRecord* firstValue; /* the first of valueCount consecutive values */
  void* platform2;         /* the library's own */
} AttributeRecord;

/* Attribute-value reference: a cursor over one object's attributes, or the
   record a modification is built in. */
typedef struct AvpRecord {
  void* platform1;          /* the library's own */
  AttributeRecord* current; /* the attribute last selected or added */
  void* platform2;          /* the library's own */
} AvpRecord;

/* A printer's attributes (Kvdpprtgetattributeset). */
typedef struct AttributeSet {
  uint32_t count;              /* number of attributes */
  AttributeRecord* attributes; /* array of count records */
} AttributeSet;

/* One value. For text (kind 1) `data` addresses the UTF-16 text. The value
   of the directory-name attribute carries the UTF-16 fully qualified name's
   address in `field4`. The snap-in value sets field4 to 2. */
struct ValueRecord {
  uint32_t kind;
  uint32_t size; /* bytes, terminating zero character included */
  void* data;
  uintptr_t field4;
  uint32_t field5;
  uint32_t field6;
};

/* The layouts are the platform's: fields in this order, every field 32 bits
   wide on 32-bit targets; on 64-bit targets addresses are 64 bits wide and
   aligned to 8. */
#define KV_SIZE(size32, size64) (sizeof(void*) == 4 ? (size32) : (size64))
KV_STATIC_ASSERT(sizeof(void*) == 4 || sizeof(void*) == 8, "32-bit or 64-bit addresses");
KV_STATIC_ASSERT(sizeof(NameRecord) == KV_SIZE(12, 24), "NameRecord layout");
KV_STATIC_ASSERT(sizeof(ObjectRecord) == KV_SIZE(8, 16), "ObjectRecord layout");
KV_STATIC_ASSERT(sizeof(AttributeRecord) == KV_SIZE(20, 40), "AttributeRecord layout");
KV_STATIC_ASSERT(sizeof(AvpRecord) == KV_SIZE(12, 24), "AvpRecord layout");
KV_STATIC_ASSERT(sizeof(AttributeSet) == KV_SIZE(8, 16), "AttributeSet layout");
KV_STATIC_ASSERT(sizeof(ValueRecord) == KV_SIZE(24, 32), "ValueRecord layout");

/* The enumeration callback: ctx, three values of the platform's own, and the
   object (which may be null). The second and third platform values are
   equal on a call that carries no object. */
typedef int32_t(KV_CALL* KVDPEnumCallback)(KVHandle ctx, uint32_t platform1,
                                           uint32_t platform2, uint32_t platform3,
                                           ObjectRecord* object);

/* ---- Directory client ---------------------------------------------------- */
KV_API KVStatus KV_CALL KVDSCreateContextHandle(KVHandle* context);
KV_API KVStatus KV_CALL KVDSSetContext(KVHandle context, int32_t key, const void* value);
KV_API KVStatus KV_CALL KVDSGetContext(KVHandle context, int32_t key, void* value);

/* ---- Locale library ------------------------------------------------------ */
/* Windows-1252 both ways. `capacity` counts characters for KVLocalToUnicode
   and bytes for KVUnicodeToLocal, terminator included. When the result and
   its terminator do not fit, the call fails with a negative status, writes
   nothing past the capacity and still leaves a terminated text. */
KV_API KVStatus KV_CALL KVLocalToUnicode(KVHandle toUnicode, KVUnicode* dest,
                                         uint32_t capacity, const char* src,
                                         uint32_t flags, uint32_t* count);
KV_API KVStatus KV_CALL KVUnicodeToLocal(KVHandle toLocal, char* dest, uint32_t capacity,
                                         const KVUnicode* src, uint32_t flags,
                                         uint32_t* count);
/* Characters before the terminating zero; 0 for null. */
KV_API uint32_t KV_CALL KVUnicodeLength(const KVUnicode* text);
/* Bytes including the terminating zero character; 0 for null. */
KV_API uint32_t KV_CALL KVUnicodeSize(const KVUnicode* text);

/* ---- Print-services library ---------------------------------------------- */
KV_API KVStatus KV_CALL KVDPLibInit(int32_t a, int32_t b, int32_t c, int32_t d,
                                    uint32_t fixed1, uint32_t fixed2, KVHandle* ctx,
                                    uint32_t* out1, uint32_t* out2, uint32_t* out3,
                                    uint32_t* out4);
KV_API KVStatus KV_CALL KVDPNSrvSetNativeVTXContext(KVHandle ctx, KVHandle directoryContext);
/* The library context's pair of conversion handles, to-Unicode first. On an
   unknown context both are set to 0 and the status is negative. */
KV_API KVStatus KV_CALL KVDPGetConversionHandles(KVHandle ctx, KVHandle* toUnicode,
                                                 KVHandle* toLocal);

/* ---- Attribute library --------------------------------------------------- */
KV_API KVStatus KV_CALL KVDPOSCreateRef(KVHandle ctx, uint32_t kind, KVHandle* oidSet);
KV_API KVStatus KV_CALL KVDPOSAddOid(KVHandle ctx, KVHandle oidSet, const uint8_t* id);
KV_API KVStatus KV_CALL KVDPASMakeAVPRef(KVHandle ctx, void* attributeData, AvpRecord* avp);
KV_API KVStatus KV_CALL KVDPASSetAVPByAttributeId(KVHandle ctx, AvpRecord* avp,
                                                  const uint8_t* id);
/* Makes a modification handle. On entry *record addresses a caller's
   AvpRecord; on return it addresses the record to build the modification in
   (possibly a library-owned one). */
KV_API KVStatus KV_CALL KVDPASCreateRef(KVHandle ctx, uint32_t zero, KVHandle* handle,
                                        AvpRecord** record);
KV_API KVStatus KV_CALL KVDPASAddAttribute(KVHandle ctx, AvpRecord* record,
                                           const uint8_t* id, uint32_t zero);
KV_API KVStatus KV_CALL KVDPASAddValue(KVHandle ctx, AvpRecord* record, uint32_t zero,
                                       const ValueRecord* value);
/* Releases what `ref` addresses: a KVHandle variable holding a modification
   handle (set to 0 on success), or an AttributeSet pointer variable holding
   a set from Kvdpprtgetattributeset (set to null on success). Anything else,
   a released handle or set included, gets an error status. */
KV_API KVStatus KV_CALL KVDPASReleaseRef(KVHandle ctx, void* ref);

/* ---- Manager and printer library ----------------------------------------- */
KV_API KVStatus KV_CALL KVDPPsmAttach(KVHandle ctx, const NameRecord* name,
                                      KVHandle* managerRef);
KV_API KVStatus KV_CALL KVDPPsmEnumMODObjects(KVHandle ctx, KVHandle managerRef,
                                              const uint8_t* classId, uint32_t zero,
                                              KVHandle oidSet, KVDPEnumCallback callback,
                                              uint32_t zero2);
KV_API KVStatus KV_CALL KVDPPsmModifyMODObjectAttrs(KVHandle ctx, KVHandle managerRef,
                                                    const uint8_t* classId,
                                                    uint32_t objectId,
                                                    KVHandle modification, uint32_t one);
KV_API KVStatus KV_CALL KVDPPsmDeleteMODObject(KVHandle ctx, KVHandle managerRef,
                                               const uint8_t* classId, uint32_t objectId);
KV_API KVStatus KV_CALL KVDPPrtCreateRefBasedOnFQN(KVHandle ctx, const NameRecord* name,
                                                   KVHandle* printerRef);
KV_API KVStatus KV_CALL KVDPPrtCreateRefBasedOnPSM(KVHandle ctx, KVHandle managerRef,
                                                   const KVUnicode* agentName,
                                                   KVHandle* printerRef);
KV_API KVStatus KV_CALL KVDPPrtEnumMODObjects(KVHandle ctx, KVHandle printerRef,
                                              const uint8_t* classId, uint32_t zero,
                                              KVHandle oidSet, KVDPEnumCallback callback,
                                              uint32_t zero2);
KV_API KVStatus KV_CALL Kvdpprtgetattributeset(KVHandle ctx, KVHandle printerRef,
                                               uint32_t zero, AttributeSet** set,
                                               uint32_t zero2);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* REGATE_PRINTSVC_KVCLIENT_H_ */
