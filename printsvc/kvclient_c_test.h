/* What the C translation unit of the client-interface test reports. */

#ifndef REGATE_PRINTSVC_KVCLIENT_C_TEST_H_
#define REGATE_PRINTSVC_KVCLIENT_C_TEST_H_

#include <stddef.h>

#include "printsvc/kvclient.h"

#define KV_C_RECORDS 6
#define KV_C_OFFSETS 6

#ifdef __cplusplus
extern "C" {
#endif

/* sizeof each record, and the offset of a field late in each, as C sees them
   (NameRecord, ObjectRecord, AttributeRecord, AvpRecord, AttributeSet,
   ValueRecord). */
void KvClientLayoutFromC(size_t sizes[KV_C_RECORDS], size_t offsets[KV_C_OFFSETS]);
/* KVUnicodeLength called from C. */
uint32_t KvClientUnicodeLengthFromC(const KVUnicode* text);
/* A KV_CALL callback of C's called through KVDPEnumCallback. */
int32_t KvClientCallbackFromC(ObjectRecord* object, uint32_t platform2, uint32_t platform3);

#ifdef __cplusplus
}
#endif

#endif /* REGATE_PRINTSVC_KVCLIENT_C_TEST_H_ */
