/* The client interface seen from C: the header compiles as C, its records
   have the same layout as in C++, and the operations link with C names. */

#include <stddef.h>

#include "printsvc/kvclient.h"

#include "printsvc/kvclient_c_test.h"

static int32_t KV_CALL CountObjects(KVHandle ctx, uint32_t platform1, uint32_t platform2,
                                    uint32_t platform3, ObjectRecord* object) {
  (void)ctx;
  (void)platform1;
  return platform2 != platform3 && object != NULL ? 1 : 0;
}

void KvClientLayoutFromC(size_t sizes[KV_C_RECORDS], size_t offsets[KV_C_OFFSETS]) {
  sizes[0] = sizeof(NameRecord);
  sizes[1] = sizeof(ObjectRecord);
  sizes[2] = sizeof(AttributeRecord);
  sizes[3] = sizeof(AvpRecord);
  sizes[4] = sizeof(AttributeSet);
  sizes[5] = sizeof(ValueRecord);
  offsets[0] = offsetof(NameRecord, treeName);
  offsets[1] = offsetof(ObjectRecord, attributeData);
  offsets[2] = offsetof(AttributeRecord, firstValue);
  offsets[3] = offsetof(AvpRecord, current);
  offsets[4] = offsetof(AttributeSet, attributes);
  offsets[5] = offsetof(ValueRecord, field6);
}

uint32_t KvClientUnicodeLengthFromC(const KVUnicode* text) { return KVUnicodeLength(text); }

int32_t KvClientCallbackFromC(ObjectRecord* object, uint32_t platform2, uint32_t platform3) {
  KVDPEnumCallback callback = CountObjects;
  return callback(0, 0, platform2, platform3, object);
}
