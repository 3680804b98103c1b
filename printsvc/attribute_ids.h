// The attribute and class identifiers the tool uses, as the BER-encoded bytes
// the platform stores: tag 0x06, one length byte, then the content bytes.

#ifndef REGATE_PRINTSVC_ATTRIBUTE_IDS_H_
#define REGATE_PRINTSVC_ATTRIBUTE_IDS_H_

#include <cstdint>

#include "printsvc/kvclient.h"

// 2.16.840.1.187423.1.4.0.3: the printer-agent class.
extern const uint8_t kOidPrinterAgentClass[13];
// 2.16.840.1.187423.1.4.0.34: the console-buffer class.
extern const uint8_t kOidConsoleBufferClass[13];
// 2.16.840.1.187423.1.4.0.3.2.51: the agent's name (text).
extern const uint8_t kOidAgentName[15];
// 2.16.840.1.187423.1.4.0.3.2.67: the agent's fully qualified directory name.
extern const uint8_t kOidDirectoryName[15];
// 2.16.840.1.187423.1.4.0.3.2.4: QORA_ATT_PDS_EXEC_AND_PARAMS, the load string.
extern const uint8_t kOidPdsExecAndParams[15];
// 2.16.840.1.187423.1.4.0.3.2.5: the PH attribute.
extern const uint8_t kOidPh[15];
// 2.16.840.1.187423.1.4.0.3.2.26: the printer-control snap-in.
extern const uint8_t kOidPrinterControlSnapin[15];
// 1.3.6.1.4.1.917.10.0.15: TOL_ADAPTER_MODEL, the print-server adapter model.
extern const uint8_t kOidTolAdapterModel[12];

// Two encoded identifiers are equal when their length bytes and content
// bytes are equal; the tag byte is not compared. Returns 0 when equal, 1 when
// the length bytes differ, otherwise -1 or 1 as the first differing content
// byte of `a` is lower or higher (unsigned). Null compares unequal (1).
int CompareEncodedOid(const uint8_t* a, const uint8_t* b);

// CompareEncodedOid of an attribute record's identifier (as the library
// hands the records out) and `id`; a null record compares unequal (1).
int CompareOid(const AttributeRecord* record, const uint8_t* id);

// Total encoded size (tag + length byte + content) of a non-null identifier.
inline unsigned EncodedOidSize(const uint8_t* id) { return 2u + id[1]; }

#endif  // REGATE_PRINTSVC_ATTRIBUTE_IDS_H_
