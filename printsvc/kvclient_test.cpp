// The client interface as a C boundary: the same layouts in C and C++, the
// platform's sizes on this target, and operations and callbacks that a C
// translation unit reaches with C names.

#include <gtest/gtest.h>

#include <cstddef>

#include "printsvc/kvclient.h"
#include "printsvc/kvclient_c_test.h"

namespace {

TEST(ClientInterface, RecordsHaveOneLayoutInCAndCpp) {
  size_t sizes[KV_C_RECORDS] = {};
  size_t offsets[KV_C_OFFSETS] = {};
  KvClientLayoutFromC(sizes, offsets);
  const bool narrow = sizeof(void*) == 4;
  struct Row {
    const char* record;
    size_t size, offset, size32, size64, offset32, offset64;
  };
  const Row rows[] = {
      {"NameRecord", sizeof(NameRecord), offsetof(NameRecord, treeName), 12, 24, 8, 16},
      {"ObjectRecord", sizeof(ObjectRecord), offsetof(ObjectRecord, attributeData), 8, 16, 4, 8},
      {"AttributeRecord", sizeof(AttributeRecord), offsetof(AttributeRecord, firstValue), 20, 40,
       12, 24},
      {"AvpRecord", sizeof(AvpRecord), offsetof(AvpRecord, current), 12, 24, 4, 8},
      {"AttributeSet", sizeof(AttributeSet), offsetof(AttributeSet, attributes), 8, 16, 4, 8},
      {"ValueRecord", sizeof(ValueRecord), offsetof(ValueRecord, field6), 24, 32, 20, 28},
  };
  for (size_t i = 0; i < KV_C_RECORDS; ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(sizes[i], r.size) << r.record;
    EXPECT_EQ(offsets[i], r.offset) << r.record;
    EXPECT_EQ(r.size, narrow ? r.size32 : r.size64) << r.record;
    EXPECT_EQ(r.offset, narrow ? r.offset32 : r.offset64) << r.record;
  }
}

TEST(ClientInterface, COperationsAndCallbacksLinkAndRun) {
  const KVUnicode text[] = {'Z', 'e', 'b', 0};
  EXPECT_EQ(KvClientUnicodeLengthFromC(text), 3u);
  EXPECT_EQ(KvClientUnicodeLengthFromC(nullptr), 0u);
  ObjectRecord object{7, nullptr};
  EXPECT_EQ(KvClientCallbackFromC(&object, 1, 2), 1);
  EXPECT_EQ(KvClientCallbackFromC(&object, 2, 2), 0);  // no object carried
  EXPECT_EQ(KvClientCallbackFromC(nullptr, 1, 2), 0);
}

}  // namespace
