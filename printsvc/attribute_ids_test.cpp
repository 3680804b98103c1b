// The encoded identifiers compared as the tool compares them: length and
// content bytes, never the tag, and a null record as unequal.

#include "printsvc/attribute_ids.h"

#include <gtest/gtest.h>

namespace {

// Checks CompareOid against a table of encoded identifiers and then against null inputs, expecting
// 0, -1 or 1 in each case. Each row sets only the record's id field. A tag byte that differs still
// compares equal, while a different length or content byte orders the two.
TEST(CompareOid, ComparesLengthAndContentButNotTag) {
  const uint8_t model[] = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x87, 0x15, 0x0A, 0x00, 0x0F};
  // Differs from model in its first (tag) byte alone, and the row still expects 0.
  const uint8_t otherTag[] = {0x07, 0x0A, 0x2B, 0x06, 0x01, 0x04,
                              0x01, 0x87, 0x15, 0x0A, 0x00, 0x0F};
  // Only the last content byte differs: lower here gives -1, higher on the next line gives 1.
  const uint8_t lower[] = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x87, 0x15, 0x0A, 0x00, 0x0E};
  const uint8_t higher[] = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x87, 0x15, 0x0A, 0x00, 0xF0};
  // Both hold zero-length content under different tags, and the row expects them equal.
  const uint8_t emptyA[] = {0x06, 0x00};
  const uint8_t emptyB[] = {0x05, 0x00};
  struct Row {
    const uint8_t* attribute;
    const uint8_t* id;
    int expected;
  } rows[] = {
      {model, kOidTolAdapterModel, 0},
      {otherTag, kOidTolAdapterModel, 0},
      {lower, kOidTolAdapterModel, -1},
      {higher, kOidTolAdapterModel, 1},
      {kOidDirectoryName, kOidTolAdapterModel, 1},  // length 0x0D against 0x0A
      {kOidPdsExecAndParams, kOidPh, -1},
      {emptyA, emptyB, 0},
  };
  for (const Row& row : rows) {
    // Zero-initialized so that every field but id is null or zero.
    AttributeRecord record = {};
    record.id = row.attribute;
    EXPECT_EQ(row.expected, CompareOid(&record, row.id));
  }
}

TEST(CompareOid, NullRecordOrIdentifierIsUnequal) {
  AttributeRecord record = {};
  record.id = kOidTolAdapterModel;
  // A null record or a null identifier yields 1, never 0, so it never matches.
  EXPECT_EQ(1, CompareOid(nullptr, kOidTolAdapterModel));
  EXPECT_EQ(1, CompareOid(&record, nullptr));
}

}  // namespace
