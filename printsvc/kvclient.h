// The print-services client interface: every operation the tool calls on the
// platform's five client libraries (directory client, locale library,
// print-services library, attribute library, manager and printer library),
// the records exchanged with them, and the conventions that hold for all of
// them. The tool includes only this header (and printsvc/attribute_ids.h);
// which implementation answers the calls is decided at link time.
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

#include <cstdint>

typedef int32_t KVStatus;
typedef uint32_t KVHandle;
typedef uint16_t KVUnicode;  // one UTF-16 code unit

// Keys of the directory context.
enum : int32_t {
  KVDS_KEY_FLAGS = 1,  // value: address of a 32-bit flag word
  KVDS_KEY_NAME_CONTEXT = 3,  // value: 8-bit text such as "[Root]"
  KVDS_KEY_TREE_NAME = 11,  // value: address of a UTF-16 tree name
};

// The two fixed values that KVDPLibInit takes as its fifth and sixth
// arguments: the interface revision this header describes.
enum : uint32_t {
  KVDP_LIB_FIXED_1 = 0x00050000u,
  KVDP_LIB_FIXED_2 = 0x00000001u,
};

// Value kinds of a ValueRecord.
enum : uint32_t {
  KV_VALUE_TEXT = 1,  // UTF-16 text; size = 2 * (characters + 1)
  KV_VALUE_SNAPIN = 90,  // snap-in file name; size from KVUnicodeSize
};

struct ValueRecord;

// Names an object, optionally in a tree.
struct NameRecord {
  uint32_t zero;  // always 0
  const KVUnicode* objectName;  // UTF-16 object name
  const KVUnicode* treeName;  // UTF-16 tree name, or null
};

// One enumerated object. Library-owned, valid during the callback only.
struct ObjectRecord {
  uint32_t objectId;  // the object's identifier on the manager
  void* attributeData;  // the object's attribute data (opaque)
};

// One attribute with its values.
struct AttributeRecord {
  void* platform1;  // the library's own
  const uint8_t* id;  // encoded attribute identifier (tag, length, content)
  uint32_t valueCount;  // number of values
  ValueRecord* firstValue;  // the first of valueCount consecutive values
  void* platform2;  // the library's own
};

// Attribute-value reference: a cursor over one object's attributes, or the
// record a modification is built in.
struct AvpRecord {
  void* platform1;  // the library's own
  AttributeRecord* current;  // the attribute last selected or added
  void* platform2;  // the library's own
};

// A printer's attributes (Kvdpprtgetattributeset).
struct AttributeSet {
  uint32_t count;  // number of attributes
  AttributeRecord* attributes;  // array of count records
};

// One value. For text (kind 1) `data` addresses the UTF-16 text. The value
// of the directory-name attribute carries the UTF-16 fully qualified name's
// address in `field4`. The snap-in value sets field4 to 2.
struct ValueRecord {
  uint32_t kind;
  uint32_t size;  // bytes, terminating zero character included
  void* data;
  uintptr_t field4;
  uint32_t field5;
  uint32_t field6;
};

// The enumeration callback: ctx, three values of the platform's own, and the
// object (which may be null). The second and third platform values are
// equal on a call that carries no object.
typedef int32_t (*KVDPEnumCallback)(KVHandle ctx, uint32_t platform1,
                                    uint32_t platform2, uint32_t platform3,
                                    ObjectRecord* object);

// ---- Directory client ------------------------------------------------------
KVStatus KVDSCreateContextHandle(KVHandle* context);
KVStatus KVDSSetContext(KVHandle context, int32_t key, const void* value);
KVStatus KVDSGetContext(KVHandle context, int32_t key, void* value);

// ---- Locale library ----------------------------------------------------------
// Windows-1252 both ways. `capacity` counts characters for KVLocalToUnicode
// and bytes for KVUnicodeToLocal, terminator included. When the result and
// its terminator do not fit, the call fails with a negative status, writes
// nothing past the capacity and still leaves a terminated text.
KVStatus KVLocalToUnicode(KVHandle toUnicode, KVUnicode* dest,
                          uint32_t capacity, const char* src, uint32_t flags,
                          uint32_t* count);
KVStatus KVUnicodeToLocal(KVHandle toLocal, char* dest, uint32_t capacity,
                          const KVUnicode* src, uint32_t flags,
                          uint32_t* count);
// Characters before the terminating zero; 0 for null.
uint32_t KVUnicodeLength(const KVUnicode* text);
// Bytes including the terminating zero character; 0 for null.
uint32_t KVUnicodeSize(const KVUnicode* text);

// ---- Print-services library ------------------------------------------------
KVStatus KVDPLibInit(int32_t a, int32_t b, int32_t c, int32_t d,
                     uint32_t fixed1, uint32_t fixed2, KVHandle* ctx,
                     uint32_t* out1, uint32_t* out2, uint32_t* out3,
                     uint32_t* out4);
KVStatus KVDPNSrvSetNativeVTXContext(KVHandle ctx, KVHandle directoryContext);
// The library context's pair of conversion handles, to-Unicode first. On an
// unknown context both are set to 0 and the status is negative.
KVStatus KVDPGetConversionHandles(KVHandle ctx, KVHandle* toUnicode,
                                  KVHandle* toLocal);

// ---- Attribute library -----------------------------------------------------
KVStatus KVDPOSCreateRef(KVHandle ctx, uint32_t kind, KVHandle* oidSet);
KVStatus KVDPOSAddOid(KVHandle ctx, KVHandle oidSet, const uint8_t* id);
KVStatus KVDPASMakeAVPRef(KVHandle ctx, void* attributeData, AvpRecord* avp);
KVStatus KVDPASSetAVPByAttributeId(KVHandle ctx, AvpRecord* avp,
                                   const uint8_t* id);
// Makes a modification handle. On entry *record addresses a caller's
// AvpRecord; on return it addresses the record to build the modification in
// (possibly a library-owned one).
KVStatus KVDPASCreateRef(KVHandle ctx, uint32_t zero, KVHandle* handle,
                         AvpRecord** record);
KVStatus KVDPASAddAttribute(KVHandle ctx, AvpRecord* record,
                            const uint8_t* id, uint32_t zero);
KVStatus KVDPASAddValue(KVHandle ctx, AvpRecord* record, uint32_t zero,
                        const ValueRecord* value);
// Releases a modification handle (sets *handle to 0) ...
KVStatus KVDPASReleaseRef(KVHandle ctx, KVHandle* handle);
// ... or an attribute set (sets *set to null).
KVStatus KVDPASReleaseRef(KVHandle ctx, AttributeSet** set);

// ---- Manager and printer library ---------------------------------------------
KVStatus KVDPPsmAttach(KVHandle ctx, const NameRecord* name,
                       KVHandle* managerRef);
KVStatus KVDPPsmEnumMODObjects(KVHandle ctx, KVHandle managerRef,
                               const uint8_t* classId, uint32_t zero,
                               KVHandle oidSet, KVDPEnumCallback callback,
                               uint32_t zero2);
KVStatus KVDPPsmModifyMODObjectAttrs(KVHandle ctx, KVHandle managerRef,
                                     const uint8_t* classId, uint32_t objectId,
                                     KVHandle modification, uint32_t one);
KVStatus KVDPPsmDeleteMODObject(KVHandle ctx, KVHandle managerRef,
                                const uint8_t* classId, uint32_t objectId);
KVStatus KVDPPrtCreateRefBasedOnFQN(KVHandle ctx, const NameRecord* name,
                                    KVHandle* printerRef);
KVStatus KVDPPrtCreateRefBasedOnPSM(KVHandle ctx, KVHandle managerRef,
                                    const KVUnicode* agentName,
                                    KVHandle* printerRef);
KVStatus KVDPPrtEnumMODObjects(KVHandle ctx, KVHandle printerRef,
                               const uint8_t* classId, uint32_t zero,
                               KVHandle oidSet, KVDPEnumCallback callback,
                               uint32_t zero2);
KVStatus Kvdpprtgetattributeset(KVHandle ctx, KVHandle printerRef,
                                uint32_t zero, AttributeSet** set,
                                uint32_t zero2);

#endif  // REGATE_PRINTSVC_KVCLIENT_H_
