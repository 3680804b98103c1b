// The client operations: statuses, out-values, records and lifetimes.

#include <sqlite3.h>

#include <cstring>
#include <functional>

#include "emulator/kvemu_test_util.h"

namespace {

// Enumeration callbacks are plain functions: they run the test's lambda.
std::function<int32_t(KVHandle, uint32_t, uint32_t, uint32_t, ObjectRecord*)> g_on_object;
// A plain function, not a lambda, so that it can carry KV_CALL and be handed to the library as an
// enumeration callback. It hands every argument to g_on_object and returns its value to the
// library. A test must set g_on_object before it enumerates: calling an empty std::function throws
// std::bad_function_call.
int32_t KV_CALL Forward(KVHandle ctx, uint32_t p1, uint32_t p2, uint32_t p3, ObjectRecord* obj) {
  return g_on_object(ctx, p1, p2, p3, obj);
}

// The attribute's first value as ASCII, "<none>" without a value, "<absent>"
// when the object does not carry it.
std::string ReadAttr(KVHandle ctx, void* data, const uint8_t* id) {
  // Zero-initialized so that MakeAVPRef starts from an empty record. The strings in angle brackets
  // are markers that no stored text in these fixtures equals, so a test can tell a missing
  // attribute, a missing value and unusable data apart from real text.
  AvpRecord avp{};
  if (KVDPASMakeAVPRef(ctx, data, &avp) != 0) return "<bad data>";
  if (KVDPASSetAVPByAttributeId(ctx, &avp, id) != 0) return "<absent>";
  // Checked before firstValue is followed, because an attribute without values has nothing to
  // point at.
  if (avp.current->valueCount == 0) return "<none>";
  const ValueRecord& v = *avp.current->firstValue;
  std::string text = Narrow(static_cast<const KVUnicode*>(v.data));
  // The size is in bytes and counts the terminator. For example, "PA-Two" has 6 characters, so the
  // value must report 2 * (6 + 1) = 14 bytes.
  EXPECT_EQ(v.size, 2 * (text.size() + 1));
  return text;
}

// A modification of one text attribute; returns the modify status.
KVStatus ModifyText(KVHandle ctx, KVHandle manager, uint32_t object, const uint8_t* id,
                    const std::string& text) {
  // The record passed in is only a starting point. CreateRef replaces the pointer with a record
  // that the library owns, and all the attribute and value calls below go to that record.
  AvpRecord mine{};
  AvpRecord* record = &mine;
  KVHandle mod = 0;
  EXPECT_EQ(KVDPASCreateRef(ctx, 0, &mod, &record), 0);
  // w stays in scope until the modify call has returned, so the value's data pointer stays valid
  // for the whole time the library might read it.
  std::u16string w = U(text);
  // The size is in bytes, including the terminator. "QORAGW PORT=LPR" has 15 characters, so its
  // size is 32. An empty text gives 2, which is the terminator alone.
  ValueRecord v{KV_VALUE_TEXT,
                static_cast<uint32_t>(2 * (w.size() + 1)),
                const_cast<char16_t*>(w.c_str()),
                0,
                0,
                0};
  // The attribute has to be added first: AddValue adds to the attribute added last, and it fails
  // on a record that has no attribute yet.
  EXPECT_EQ(KVDPASAddAttribute(ctx, record, id, 0), 0);
  EXPECT_EQ(KVDPASAddValue(ctx, record, 0, &v), 0);
  // The last argument must be 1. The all-or-nothing test shows that 0 is refused.
  KVStatus st = KVDPPsmModifyMODObjectAttrs(ctx, manager, kOidPrinterAgentClass, object, mod, 1);
  // The handle is released whatever the modify returned, so no handle stays live after a failed
  // modify. EXPECT is used rather than ASSERT because this function returns a value.
  EXPECT_EQ(KVDPASReleaseRef(ctx, &mod), 0);
  return st;
}

// A value read with a plain SQLite connection of its own.
std::string FreshRead(const std::string& file, uint32_t object, const uint8_t* id) {
  // This connection is separate and read-only. It sees only what has been committed to the tree
  // file, never the emulator's own state in memory.
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  // agent_attrs rows are joined to their agent through seq, so that the test can look them up by
  // the object id the client uses.
  sqlite3_prepare_v2(db,
                     "SELECT value FROM agent_attrs JOIN agents ON seq = agent "
                     "WHERE object_id = ? AND oid = ?",
                     -1, &st, nullptr);
  sqlite3_bind_int64(st, 1, object);
  // The oid is bound as its encoded bytes. id[1] is taken as the length of the rest, plus the two
  // leading bytes, so an id with id[1] = 5 binds 7 bytes. SQLITE_TRANSIENT makes SQLite take its
  // own copy.
  sqlite3_bind_blob(st, 2, id, 2 + id[1], SQLITE_TRANSIENT);
  std::string out = "<absent>";
  if (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    out = t == nullptr ? "<none>" : reinterpret_cast<const char*>(t);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

class ClientTest : public EmuTest {
 protected:
  // g_on_object is cleared before the base teardown. Otherwise a lambda that refers to a finished
  // test's locals could still be called through Forward.
  void TearDown() override {
    g_on_object = nullptr;
    EmuTest::TearDown();
  }
};

TEST_F(ClientTest, DirectoryContextKeys) {
  // This sets the flags that a directory context gets when it is created. It does not change
  // contexts that already exist, as the second context later in this test shows.
  KvEmuSetDirectoryFlags(0x03);
  KVHandle dc = 0;
  ASSERT_EQ(KVDSCreateContextHandle(&dc), 0);
  EXPECT_NE(dc, 0u);
  uint32_t flags = 0;
  ASSERT_EQ(KVDSGetContext(dc, KVDS_KEY_FLAGS, &flags), 0);
  EXPECT_EQ(flags, 0x03u);
  uint32_t set = 0x45;
  EXPECT_EQ(KVDSSetContext(dc, KVDS_KEY_FLAGS, &set), 0);
  ASSERT_EQ(KVDSGetContext(dc, KVDS_KEY_FLAGS, &flags), 0);
  EXPECT_EQ(flags, 0x45u);
  EXPECT_EQ(KVDSSetContext(dc, KVDS_KEY_NAME_CONTEXT, "[Root]"), 0);
  std::u16string tree = U("KVTree");
  EXPECT_EQ(KVDSSetContext(dc, KVDS_KEY_TREE_NAME, W(tree)), 0);
  // Each of these is refused: an unknown key, a null value, reading the name key into a number,
  // handle 0, a handle that was never created, and a null out-pointer.
  EXPECT_LT(KVDSSetContext(dc, 99, &set), 0);
  EXPECT_LT(KVDSSetContext(dc, KVDS_KEY_FLAGS, nullptr), 0);
  EXPECT_LT(KVDSGetContext(dc, KVDS_KEY_NAME_CONTEXT, &flags), 0);
  EXPECT_LT(KVDSSetContext(0, KVDS_KEY_FLAGS, &set), 0);
  EXPECT_LT(KVDSGetContext(dc + 1000, KVDS_KEY_FLAGS, &flags), 0);
  EXPECT_LT(KVDSCreateContextHandle(nullptr), 0);
  KvEmuSetDirectoryFlags(0xFF);
  KVHandle dc2 = 0;
  ASSERT_EQ(KVDSCreateContextHandle(&dc2), 0);
  ASSERT_EQ(KVDSGetContext(dc2, KVDS_KEY_FLAGS, &flags), 0);
  EXPECT_EQ(flags, 0xFFu);
}

TEST_F(ClientTest, LibraryStartUpAndConversionHandles) {
  KVHandle ctx = 0;
  uint32_t o[4] = {7, 7, 7, 7};
  // The last two inputs must be the two fixed constants. When they are wrong, the call fails and
  // leaves ctx at 0.
  EXPECT_LT(KVDPLibInit(1, 3, 0, 0, 0, 0, &ctx, &o[0], &o[1], &o[2], &o[3]), 0);
  EXPECT_EQ(ctx, 0u);
  // A first argument of 0 is refused even when the fixed constants are right.
  EXPECT_LT(
      KVDPLibInit(0, 3, 0, 0, KVDP_LIB_FIXED_1, KVDP_LIB_FIXED_2, &ctx, &o[0], &o[1], &o[2], &o[3]),
      0);
  ASSERT_EQ(
      KVDPLibInit(1, 3, 0, 0, KVDP_LIB_FIXED_1, KVDP_LIB_FIXED_2, &ctx, &o[0], &o[1], &o[2], &o[3]),
      0);
  EXPECT_NE(ctx, 0u);
  KVHandle u = 0, l = 0;
  ASSERT_EQ(KVDPGetConversionHandles(ctx, &u, &l), 0);
  EXPECT_NE(u, 0u);
  EXPECT_NE(l, 0u);
  // The two conversion handles are distinct from each other, and neither is 0.
  EXPECT_NE(u, l);
  KVHandle u2 = 5, l2 = 5;
  // The out-values start at 5, which shows that a refusal writes 0 to both of them rather than
  // leaving them as they were.
  EXPECT_LT(KVDPGetConversionHandles(u, &u2, &l2), 0);  // not a library context
  EXPECT_EQ(u2, 0u);
  EXPECT_EQ(l2, 0u);
  KVHandle dc = 0;
  ASSERT_EQ(KVDSCreateContextHandle(&dc), 0);
  // Only a library context paired with a live directory context is accepted. A context of 0, or a
  // directory context in the library's place, is refused.
  EXPECT_EQ(KVDPNSrvSetNativeVTXContext(ctx, dc), 0);
  EXPECT_LT(KVDPNSrvSetNativeVTXContext(ctx, 0), 0);
  EXPECT_LT(KVDPNSrvSetNativeVTXContext(dc, dc), 0);
}

TEST_F(ClientTest, AttachNeedsTreeAndManager) {
  MakeTree();
  StartLibrary();
  // Attach returns the manager handle, or 0 on failure. Both the manager name and the tree name
  // are matched without regard to case.
  EXPECT_NE(Attach(".QORAM1.Print.Acme"), 0u);
  EXPECT_NE(Attach(".qoram2.PRINT.acme", "kvtree"), 0u);  // no regard to case
  EXPECT_EQ(Attach(".QORAM3.Print.Acme"), 0u);
  EXPECT_EQ(Attach(""), 0u);
  EXPECT_EQ(Attach(".QORAM1.Print.Acme", "Other"), 0u);
  // Each of these tree names is refused before any file is made: an empty name, parent-directory
  // parts, path separators and a control character. The check for "Other" below confirms that an
  // unknown tree creates no file.
  for (const char* bad : {"", "..", "../KVTree", "a/KVTree", "a\\b", "KV\x01Tree"}) {
    EXPECT_EQ(Attach(".QORAM1.Print.Acme", bad), 0u) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(TreeFile("Other")));  // never created
  std::u16string m = U(".QORAM1.Print.Acme"), t = U("KVTree");
  NameRecord rec{0, W(m), W(t)};
  KVHandle ref = 0;
  // A null context, a null record or a null out-pointer is refused, and ref stays 0.
  EXPECT_LT(KVDPPsmAttach(0, &rec, &ref), 0);
  EXPECT_LT(KVDPPsmAttach(ctx_, nullptr, &ref), 0);
  EXPECT_LT(KVDPPsmAttach(ctx_, &rec, nullptr), 0);
  EXPECT_EQ(ref, 0u);
  // No tree in the record: the tree set on the handed-over directory context.
  ASSERT_EQ(KVDSSetContext(dir_ctx_, KVDS_KEY_TREE_NAME, W(t)), 0);
  NameRecord noTree{0, W(m), nullptr};
  EXPECT_EQ(KVDPPsmAttach(ctx_, &noTree, &ref), 0);
  EXPECT_NE(ref, 0u);
}

TEST_F(ClientTest, AgentEnumerationDeliversTheOidSetAttributesInFixtureOrder) {
  MakeTree();
  Connect();
  KVHandle set = AgentOidSet();
  std::vector<std::string> seen;
  g_on_object = [&](KVHandle ctx, uint32_t, uint32_t p2, uint32_t p3, ObjectRecord* obj) {
    EXPECT_EQ(ctx, ctx_);
    // Every call in this enumeration delivers an object, so p2 and p3 always differ here. The
    // console-buffer enumeration further down marks its closing call with p2 == p3.
    EXPECT_NE(p2, p3);
    EXPECT_NE(obj, nullptr);
    std::string line = std::to_string(obj->objectId) + " " +
                       ReadAttr(ctx, obj->attributeData, kOidAgentName) + " " +
                       ReadAttr(ctx, obj->attributeData, kOidDirectoryName) + " " +
                       ReadAttr(ctx, obj->attributeData, kOidPdsExecAndParams) + " " +
                       ReadAttr(ctx, obj->attributeData, kOidPh);  // not in the set
    seen.push_back(line);
    return 0;
  };
  ASSERT_EQ(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "7 PA-Lobby .PR-Lobby.Print.Acme ZEBGATE ADDR=10.1.2.3 Par1 <absent>",
                      "1 PA-Two <absent> <none> <absent>",
                      "9 PA-Three <none> QORAGW PORT=LPR <absent>"}));
}

TEST_F(ClientTest, DirectoryNameValueCarriesTheNameInItsFourthField) {
  MakeTree();
  Connect();
  KVHandle set = AgentOidSet();
  int checked = 0;
  g_on_object = [&](KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) -> int32_t {
    AvpRecord avp{};
    EXPECT_EQ(KVDPASMakeAVPRef(ctx, obj->attributeData, &avp), 0);
    if (obj->objectId == 7) {
      EXPECT_EQ(KVDPASSetAVPByAttributeId(ctx, &avp, kOidDirectoryName), 0);
      EXPECT_EQ(CompareEncodedOid(avp.current->id, kOidDirectoryName), 0);
      EXPECT_EQ(avp.current->valueCount, 1u);
      const ValueRecord& v = *avp.current->firstValue;
      EXPECT_EQ(v.kind, KV_VALUE_TEXT);
      // The value's data and its fourth field are separate pointers. This test checks that the
      // fourth field, read as UTF-16, holds the directory name.
      EXPECT_EQ(Narrow(reinterpret_cast<const KVUnicode*>(v.field4)), ".PR-Lobby.Print.Acme");
      // A miss keeps the earlier selection.
      AttributeRecord* before = avp.current;
      EXPECT_LT(KVDPASSetAVPByAttributeId(ctx, &avp, kOidPrinterControlSnapin), 0);
      EXPECT_EQ(avp.current, before);
      ++checked;
    }
    return 0;
  };
  ASSERT_EQ(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  // Without this count, the test would pass even if agent 7 were never delivered.
  EXPECT_EQ(checked, 1);
}

TEST_F(ClientTest, AttributeDataLivesOnlyDuringItsCallback) {
  MakeTree();
  Connect();
  KVHandle set = AgentOidSet();
  void* kept = nullptr;
  g_on_object = [&](KVHandle, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) {
    kept = obj->attributeData;
    // A non-zero return stops the enumeration, yet the enumeration still returns 0.
    return 1;  // stop after the first
  };
  ASSERT_EQ(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  AvpRecord avp{};
  // Data kept from a callback that has ended is refused, not read.
  EXPECT_LT(KVDPASMakeAVPRef(ctx_, kept, &avp), 0);
  int dummy = 0;
  // An address the emulator never handed out is refused as well.
  EXPECT_LT(KVDPASMakeAVPRef(ctx_, &dummy, &avp), 0);
  // A record whose platform1 points at foreign memory is refused when an attribute is selected
  // through it.
  avp.platform1 = &dummy;
  EXPECT_LT(KVDPASSetAVPByAttributeId(ctx_, &avp, kOidAgentName), 0);
}

TEST_F(ClientTest, EnumerationRefusesBadArguments) {
  MakeTree();
  Connect();
  KVHandle set = AgentOidSet();
  // Any delivery fails the test, so each refusal below has to happen before the first object is
  // delivered.
  g_on_object = [](KVHandle, uint32_t, uint32_t, uint32_t, ObjectRecord*) {
    ADD_FAILURE() << "no callback expected";
    return 0;
  };
  // These are refused in turn: manager 0, oid set 0, a null callback, the console-buffer class on
  // a manager, and an oid set handle in the library context's place.
  EXPECT_LT(KVDPPsmEnumMODObjects(ctx_, 0, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  EXPECT_LT(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, 0, Forward, 0), 0);
  EXPECT_LT(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, nullptr, 0), 0);
  EXPECT_LT(KVDPPsmEnumMODObjects(ctx_, manager_, kOidConsoleBufferClass, 0, set, Forward, 0), 0);
  EXPECT_LT(KVDPPsmEnumMODObjects(set, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  KVHandle s2 = 0;
  // A second argument of 7 is refused, and so is a null context. s2 stays 0.
  EXPECT_LT(KVDPOSCreateRef(ctx_, 7, &s2), 0);
  EXPECT_LT(KVDPOSCreateRef(0, 2, &s2), 0);
  EXPECT_EQ(s2, 0u);
  const uint8_t badOid[] = {0x05, 0x01, 0x01};
  // The three-byte badOid is refused, and so is a manager handle in the oid set's place.
  EXPECT_LT(KVDPOSAddOid(ctx_, set, badOid), 0);
  EXPECT_LT(KVDPOSAddOid(ctx_, manager_, kOidAgentName), 0);
}

TEST_F(ClientTest, ModificationIsInTheFileWhenTheCallReturns) {
  MakeTree();
  Connect();
  ASSERT_EQ(ModifyText(ctx_, manager_, 7, kOidPdsExecAndParams, "QORAGW PORT=LPR"), 0);
  // The separate read-only connection already sees the new value, so the write was committed
  // before the modify call returned.
  EXPECT_EQ(FreshRead(TreeFile(), 7, kOidPdsExecAndParams), "QORAGW PORT=LPR");
  // A second, independent connection sees it too.
  EXPECT_NE(KvEmuExportTree(TreeFile(), nullptr).find("QORAGW PORT=LPR"), std::string::npos);
  // Persistence across a new "process".
  KvEmuReset();
  KvEmuSetTreeDirectory(dir_);
  Connect();
  KVHandle set = AgentOidSet();
  std::string load;
  g_on_object = [&](KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) {
    if (obj->objectId == 7) load = ReadAttr(ctx, obj->attributeData, kOidPdsExecAndParams);
    return 0;
  };
  ASSERT_EQ(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  EXPECT_EQ(load, "QORAGW PORT=LPR");
}

TEST_F(ClientTest, ModificationAppliesAllOrNothing) {
  MakeTree();
  Connect();
  AvpRecord mine{};
  AvpRecord* record = &mine;
  KVHandle mod = 0;
  ASSERT_EQ(KVDPASCreateRef(ctx_, 0, &mod, &record), 0);
  EXPECT_NE(record, &mine);  // a library-owned record
  std::u16string load = U("NEW"), snap = U("ZebCtrl.pc2");
  // The sizes follow the bytes rule: "NEW" is (3 + 1) * 2 = 8, and "ZebCtrl.pc2" is (11 + 1) * 2 =
  // 24.
  ValueRecord v1{KV_VALUE_TEXT, 8, const_cast<char16_t*>(load.c_str()), 0, 0, 0};
  ValueRecord v2{KV_VALUE_SNAPIN, 24, const_cast<char16_t*>(snap.c_str()), 2, 0, 0};
  ASSERT_EQ(KVDPASAddAttribute(ctx_, record, kOidPdsExecAndParams, 0), 0);
  EXPECT_EQ(CompareEncodedOid(record->current->id, kOidPdsExecAndParams), 0);
  ASSERT_EQ(KVDPASAddValue(ctx_, record, 0, &v1), 0);
  EXPECT_EQ(record->current->valueCount, 1u);
  ASSERT_EQ(KVDPASAddAttribute(ctx_, record, kOidPrinterControlSnapin, 0), 0);
  ASSERT_EQ(KVDPASAddValue(ctx_, record, 0, &v2), 0);
  ASSERT_EQ(KVDPASAddAttribute(ctx_, record, kOidTolAdapterModel, 0), 0);  // not an agent's
  ASSERT_EQ(KVDPASAddValue(ctx_, record, 0, &v1), 0);
  // The third attribute is not one an agent carries, so the whole modify is refused. The file
  // reads below show that the first two attributes keep their fixture values.
  EXPECT_LT(KVDPPsmModifyMODObjectAttrs(ctx_, manager_, kOidPrinterAgentClass, 7, mod, 1), 0);
  EXPECT_EQ(FreshRead(TreeFile(), 7, kOidPdsExecAndParams), "ZEBGATE ADDR=10.1.2.3 Par1");
  EXPECT_EQ(FreshRead(TreeFile(), 7, kOidPrinterControlSnapin), "Old.pc2");
  // Unknown object, wrong class, wrong last argument: nothing written either.
  EXPECT_LT(KVDPPsmModifyMODObjectAttrs(ctx_, manager_, kOidPrinterAgentClass, 8, mod, 1), 0);
  EXPECT_LT(KVDPPsmModifyMODObjectAttrs(ctx_, manager_, kOidConsoleBufferClass, 7, mod, 1), 0);
  EXPECT_LT(KVDPPsmModifyMODObjectAttrs(ctx_, manager_, kOidPrinterAgentClass, 7, mod, 0), 0);
  // Agent 20 lives on the other manager.
  EXPECT_LT(ModifyText(ctx_, manager_, 20, kOidPh, ""), 0);
  // A successful release writes 0 back to the handle.
  EXPECT_EQ(KVDPASReleaseRef(ctx_, &mod), 0);
  EXPECT_EQ(mod, 0u);

  // Two known attributes together.
  record = &mine;
  ASSERT_EQ(KVDPASCreateRef(ctx_, 0, &mod, &record), 0);
  ASSERT_EQ(KVDPASAddAttribute(ctx_, record, kOidPdsExecAndParams, 0), 0);
  ASSERT_EQ(KVDPASAddValue(ctx_, record, 0, &v1), 0);
  ASSERT_EQ(KVDPASAddAttribute(ctx_, record, kOidPrinterControlSnapin, 0), 0);
  ASSERT_EQ(KVDPASAddValue(ctx_, record, 0, &v2), 0);
  // With only agent attributes in the record, both values are written by one modify call.
  ASSERT_EQ(KVDPPsmModifyMODObjectAttrs(ctx_, manager_, kOidPrinterAgentClass, 7, mod, 1), 0);
  EXPECT_EQ(FreshRead(TreeFile(), 7, kOidPdsExecAndParams), "NEW");
  EXPECT_EQ(FreshRead(TreeFile(), 7, kOidPrinterControlSnapin), "ZebCtrl.pc2");
  EXPECT_EQ(KVDPASReleaseRef(ctx_, &mod), 0);
}

TEST_F(ClientTest, ValueRecordsAreChecked) {
  MakeTree();
  Connect();
  AvpRecord mine{};
  AvpRecord* record = &mine;
  KVHandle mod = 0;
  ASSERT_EQ(KVDPASCreateRef(ctx_, 0, &mod, &record), 0);
  std::u16string text = U("abc");
  char16_t* p = const_cast<char16_t*>(text.c_str());
  // Size 8 fits "abc": 3 characters plus the terminator is 4 units, or 8 bytes. So does every case
  // in the bad list differ from good in one field only.
  ValueRecord good{KV_VALUE_TEXT, 8, p, 0, 0, 0};
  EXPECT_LT(KVDPASAddValue(ctx_, record, 0, &good), 0);  // no attribute yet
  ASSERT_EQ(KVDPASAddAttribute(ctx_, record, kOidPh, 0), 0);
  const ValueRecord bad[] = {
      {KV_VALUE_TEXT, 6, p, 0, 0, 0},   // size one character short
      {KV_VALUE_TEXT, 10, p, 0, 0, 0},  // size past the terminator
      {KV_VALUE_TEXT, 7, p, 0, 0, 0},   // odd size
      {KV_VALUE_TEXT, 0, p, 0, 0, 0},
      {KV_VALUE_TEXT, 8, nullptr, 0, 0, 0},
      {3, 8, p, 0, 0, 0},  // unknown kind
  };
  for (const ValueRecord& v : bad) EXPECT_LT(KVDPASAddValue(ctx_, record, 0, &v), 0) << v.size;
  EXPECT_LT(KVDPASAddValue(ctx_, record, 0, nullptr), 0);
  // A second argument of 1 is refused.
  EXPECT_LT(KVDPASAddValue(ctx_, record, 1, &good), 0);
  EXPECT_EQ(KVDPASAddValue(ctx_, record, 0, &good), 0);
  // kOidPh already has its one value, so a second value is refused.
  EXPECT_LT(KVDPASAddValue(ctx_, record, 0, &good), 0);  // single-valued
  AvpRecord stranger{};
  // A record that was not made by CreateRef is refused for attributes and for values.
  EXPECT_LT(KVDPASAddAttribute(ctx_, &stranger, kOidPh, 0), 0);
  EXPECT_LT(KVDPASAddAttribute(ctx_, nullptr, kOidPh, 0), 0);
  EXPECT_LT(KVDPASAddValue(ctx_, &stranger, 0, &good), 0);
  // Released: its record and handle are dead.
  KVHandle copy = mod;
  ASSERT_EQ(KVDPASReleaseRef(ctx_, &mod), 0);
  // After the release, both the library-owned record and the old handle value are refused, and
  // releasing the copy a second time fails.
  EXPECT_LT(KVDPASAddAttribute(ctx_, record, kOidPh, 0), 0);
  EXPECT_LT(KVDPPsmModifyMODObjectAttrs(ctx_, manager_, kOidPrinterAgentClass, 7, copy, 1), 0);
  EXPECT_LT(KVDPASReleaseRef(ctx_, &copy), 0);
  KVHandle zero = 0;
  EXPECT_LT(KVDPASReleaseRef(ctx_, &zero), 0);
  // The cast gives the null pointer the handle-pointer type, unlike the untyped nullptr passed in
  // the release test further down.
  EXPECT_LT(KVDPASReleaseRef(ctx_, static_cast<KVHandle*>(nullptr)), 0);
  EXPECT_LT(KVDPASCreateRef(ctx_, 0, nullptr, &record), 0);
  EXPECT_LT(KVDPASCreateRef(0, 0, &mod, &record), 0);
}

TEST_F(ClientTest, PrinterReferencesByDirectoryNameAndByAgentName) {
  MakeTree();
  Connect();
  std::u16string fqn = U(".pr-lobby.PRINT.acme"), none = U(".PR-None.Print.Acme");
  NameRecord byName{0, W(fqn), nullptr};
  KVHandle printer = 0;
  // The directory name is matched without regard to case.
  ASSERT_EQ(KVDPPrtCreateRefBasedOnFQN(ctx_, &byName, &printer), 0);
  EXPECT_NE(printer, 0u);
  NameRecord missing{0, W(none), nullptr};
  KVHandle p2 = 0;
  // A name that matches nothing is refused, and the out-handle stays 0.
  EXPECT_LT(KVDPPrtCreateRefBasedOnFQN(ctx_, &missing, &p2), 0);
  EXPECT_EQ(p2, 0u);
  std::u16string two = U("pa-two"), other = U("PA-Nobody");
  // Looking up through the manager works by agent name, also without regard to case. Manager 0, an
  // unknown name and a null name are each refused.
  ASSERT_EQ(KVDPPrtCreateRefBasedOnPSM(ctx_, manager_, W(two), &p2), 0);
  EXPECT_NE(p2, 0u);
  KVHandle p3 = 0;
  EXPECT_LT(KVDPPrtCreateRefBasedOnPSM(ctx_, manager_, W(other), &p3), 0);
  EXPECT_LT(KVDPPrtCreateRefBasedOnPSM(ctx_, 0, W(two), &p3), 0);
  EXPECT_LT(KVDPPrtCreateRefBasedOnPSM(ctx_, manager_, nullptr, &p3), 0);
  EXPECT_EQ(p3, 0u);

  // The set holds a further attribute first, then the adapter models in order.
  AttributeSet* set = nullptr;
  // PA-Two's set has three attributes. The first has an oid of the same length as the adapter
  // model's but a different one. The next two are adapter models: one without a value and one with
  // "Tolnet".
  ASSERT_EQ(Kvdpprtgetattributeset(ctx_, p2, 0, &set, 0), 0);
  ASSERT_EQ(set->count, 3u);
  EXPECT_NE(CompareEncodedOid(set->attributes[0].id, kOidTolAdapterModel), 0);
  EXPECT_EQ(set->attributes[0].id[1], kOidTolAdapterModel[1]);  // same length
  EXPECT_EQ(CompareEncodedOid(set->attributes[1].id, kOidTolAdapterModel), 0);
  EXPECT_EQ(set->attributes[1].valueCount, 0u);
  EXPECT_EQ(CompareEncodedOid(set->attributes[2].id, kOidTolAdapterModel), 0);
  ASSERT_EQ(set->attributes[2].valueCount, 1u);
  EXPECT_EQ(Narrow(static_cast<const KVUnicode*>(set->attributes[2].firstValue->data)), "Tolnet");
  AttributeSet* copy = set;
  // Releasing a set writes null back to its pointer. A second release through a kept copy fails,
  // and so does a release of the null pointer.
  ASSERT_EQ(KVDPASReleaseRef(ctx_, &set), 0);
  EXPECT_EQ(set, nullptr);
  EXPECT_LT(KVDPASReleaseRef(ctx_, &copy), 0);  // already released
  EXPECT_LT(KVDPASReleaseRef(ctx_, &set), 0);   // null
  // Printer 0, and a manager handle in the printer's place, are both refused, and set stays null.
  EXPECT_LT(Kvdpprtgetattributeset(ctx_, 0, 0, &set, 0), 0);
  EXPECT_LT(Kvdpprtgetattributeset(ctx_, manager_, 0, &set, 0), 0);
  EXPECT_EQ(set, nullptr);
}

// KVDPASReleaseRef takes one address and tells a modification handle from
// an attribute set by what it holds. Every address that is neither a live
// handle nor a live set gets an error status, leaves what it addresses as
// it was, and releases nothing else.
TEST_F(ClientTest, ReleaseRefTellsAHandleFromASetAndRefusesEverythingElse) {
  MakeTree();
  Connect();
  KVHandle printer = 0;
  std::u16string two = U("PA-Two");
  ASSERT_EQ(KVDPPrtCreateRefBasedOnPSM(ctx_, manager_, W(two), &printer), 0);
  AvpRecord mine{};
  AvpRecord* record = &mine;
  KVHandle liveHandle = 0;
  ASSERT_EQ(KVDPASCreateRef(ctx_, 0, &liveHandle, &record), 0);
  AttributeSet* liveSet = nullptr;
  ASSERT_EQ(Kvdpprtgetattributeset(ctx_, printer, 0, &liveSet, 0), 0);
  // What the emulator hands out has the shape the release relies on.
  EXPECT_EQ(liveHandle & 1u, 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(liveSet) % 8, 0u);
  EXPECT_NE(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(liveSet)), 0u);

  // This handle and this set are made and then released at once, so the test has values that are
  // known to be dead.
  KVHandle released = 0;
  AvpRecord* r2 = &mine;
  ASSERT_EQ(KVDPASCreateRef(ctx_, 0, &released, &r2), 0);
  KVHandle releasedCopy = released;
  ASSERT_EQ(KVDPASReleaseRef(ctx_, &released), 0);
  AttributeSet* releasedSet = nullptr;
  ASSERT_EQ(Kvdpprtgetattributeset(ctx_, printer, 0, &releasedSet, 0), 0);
  AttributeSet* releasedSetCopy = releasedSet;
  ASSERT_EQ(KVDPASReleaseRef(ctx_, &releasedSet), 0);

  // Eight readable bytes behind every address, whatever the case holds.
  struct Case {
    const char* what;
    uint64_t bytes;
  };
  // This copies a pointer's bytes into a 64-bit value. On a platform with smaller pointers, the
  // bytes that are not copied stay zero.
  auto asBytes = [](const void* p, size_t n) {
    uint64_t v = 0;
    std::memcpy(&v, p, n);
    return v;
  };
  const Case refused[] = {
      {"a released handle", releasedCopy},
      {"a released set", asBytes(&releasedSetCopy, sizeof releasedSetCopy)},
      {"zero", 0},
      {"an even value no set can have", 2},
      {"an odd value that is no handle", 0xFFFFFFF1u},
      {"random bytes", 0x5A17C0DE93E1F00Dull},
      {"a live printer reference", printer},
      {"a live set's address plus 8", asBytes(&liveSet, sizeof liveSet) + 8},
  };
  // The count before the refusals, so the test can show that no refused call released anything.
  const size_t liveBefore = KvEmuLiveHandleCount();
  for (const Case& c : refused) {
    uint64_t slot = c.bytes;
    EXPECT_LT(KVDPASReleaseRef(ctx_, &slot), 0) << c.what;
    // A refusal leaves the slot unchanged. Unlike a successful release, it does not write 0 to it.
    EXPECT_EQ(slot, c.bytes) << c.what;
  }
  EXPECT_LT(KVDPASReleaseRef(ctx_, nullptr), 0);
  EXPECT_LT(KVDPASReleaseRef(0, &liveHandle), 0);  // no library context
  EXPECT_EQ(KvEmuLiveHandleCount(), liveBefore);

  // The live ones are still there, and each is released once.
  EXPECT_EQ(liveSet->count, 3u);
  ASSERT_EQ(KVDPASReleaseRef(ctx_, &liveSet), 0);
  EXPECT_EQ(liveSet, nullptr);
  ASSERT_EQ(KVDPASReleaseRef(ctx_, &liveHandle), 0);
  EXPECT_EQ(liveHandle, 0u);
  // The count goes down by exactly 1 after both releases. So the set's release does not change
  // KvEmuLiveHandleCount, and only the handle's release does.
  EXPECT_EQ(KvEmuLiveHandleCount(), liveBefore - 1);
}

TEST_F(ClientTest, NestedConsoleBufferCleanupInsideTheAgentEnumeration) {
  MakeTree();
  Connect();
  KVHandle set = AgentOidSet();
  std::vector<std::string> events;
  // Inner: delete every console buffer delivered; note the closing call.
  static std::vector<std::string>* s_events;
  static KVHandle s_manager;
  s_events = &events;
  s_manager = manager_;
  // A named function rather than a lambda: a callback carries KV_CALL.
  struct Inner {
    static int32_t KV_CALL Delete(KVHandle ctx, uint32_t, uint32_t p2, uint32_t p3,
                                  ObjectRecord* obj) {
      // p2 == p3 marks the closing call of the buffer enumeration. It carries no object to delete,
      // and deleting object 0 is refused, as the next test shows.
      if (p2 == p3) {
        s_events->push_back("end");
        return 0;
      }
      KVStatus st = KVDPPsmDeleteMODObject(ctx, s_manager, kOidConsoleBufferClass, obj->objectId);
      s_events->push_back(st == 0 ? "deleted" : "failed");
      return 0;
    }
  };
  KVDPEnumCallback inner = Inner::Delete;
  g_on_object = [&](KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) {
    std::string name = ReadAttr(ctx, obj->attributeData, kOidAgentName);
    events.push_back(name);
    std::u16string wname = U(name);
    KVHandle printer = 0;
    EXPECT_EQ(KVDPPrtCreateRefBasedOnPSM(ctx, manager_, W(wname), &printer), 0);
    KVHandle buffers = 0;
    // An oid set made with 1 as its second argument, used only for the console-buffer enumeration.
    EXPECT_EQ(KVDPOSCreateRef(ctx, 1, &buffers), 0);
    EXPECT_EQ(KVDPPrtEnumMODObjects(ctx, printer, kOidConsoleBufferClass, 0, buffers, inner, 0), 0);
    // Modifying the agent being delivered leaves its data usable.
    EXPECT_EQ(ModifyText(ctx, manager_, obj->objectId, kOidPh, ""), 0);
    EXPECT_EQ(ReadAttr(ctx, obj->attributeData, kOidAgentName), name);
    return 0;
  };
  ASSERT_EQ(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  // PA-Lobby had two buffers, PA-Two three and PA-Three none. Each inner enumeration still ends
  // with its closing call, even when it delivered nothing.
  EXPECT_EQ(events,
            (std::vector<std::string>{"PA-Lobby", "deleted", "deleted", "end", "PA-Two", "deleted",
                                      "deleted", "deleted", "end", "PA-Three", "end"}));
  std::string out = KvEmuExportTree(TreeFile(), nullptr);
  // No agent is left with two buffers, and at least one now has zero.
  EXPECT_EQ(out.find("\"consoleBuffers\": 2"), std::string::npos);
  EXPECT_NE(out.find("\"consoleBuffers\": 0"), std::string::npos);
  EXPECT_EQ(FreshRead(TreeFile(), 9, kOidPh), "");
}

TEST_F(ClientTest, DeletingAgentsDuringTheEnumerationIsSafe) {
  MakeTree();
  Connect();
  KVHandle set = AgentOidSet();
  std::vector<uint32_t> seen;
  g_on_object = [&](KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) {
    seen.push_back(obj->objectId);
    // Agent 1 comes right after agent 7 in fixture order. Deleting it here means it is skipped, so
    // only 7 and 9 are delivered.
    if (obj->objectId == 7) {  // itself and the next one
      EXPECT_EQ(KVDPPsmDeleteMODObject(ctx, manager_, kOidPrinterAgentClass, 7), 0);
      EXPECT_EQ(KVDPPsmDeleteMODObject(ctx, manager_, kOidPrinterAgentClass, 1), 0);
      // The agent's own data stays readable for the rest of the callback after the agent has been
      // deleted.
      EXPECT_EQ(ReadAttr(ctx, obj->attributeData, kOidAgentName), "PA-Lobby");
    }
    return 0;
  };
  ASSERT_EQ(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  EXPECT_EQ(seen, (std::vector<uint32_t>{7, 9}));
  // Each of these is refused: an agent already deleted, an agent on the other manager, a non-class
  // oid used as the class, and manager 0.
  EXPECT_LT(KVDPPsmDeleteMODObject(ctx_, manager_, kOidPrinterAgentClass, 7), 0);
  EXPECT_LT(KVDPPsmDeleteMODObject(ctx_, manager_, kOidPrinterAgentClass, 20), 0);  // other manager
  EXPECT_LT(KVDPPsmDeleteMODObject(ctx_, manager_, kOidAgentName, 9), 0);
  EXPECT_LT(KVDPPsmDeleteMODObject(ctx_, 0, kOidPrinterAgentClass, 9), 0);
  // The closing call of the buffer enumeration names no object.
  EXPECT_LT(KVDPPsmDeleteMODObject(ctx_, manager_, kOidConsoleBufferClass, 0), 0);
}

// The enumeration reads a page of agents at once, yet an agent that this
// process changed after that read is delivered as changed, also when the
// change was made between the page reads of nested enumerations.
TEST_F(ClientTest, AnAgentChangedDuringTheEnumerationIsDeliveredAsChanged) {
  MakeTree();
  Connect();
  KVHandle set = AgentOidSet();
  int depth = 0;
  std::string lastDelivered;
  g_on_object = [&](KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) {
    // Deliveries from the inner enumerations neither record anything nor recurse. So lastDelivered
    // can only come from the outer enumeration's delivery of agent 9.
    if (depth > 0) return 0;
    if (obj->objectId == 9) lastDelivered = ReadAttr(ctx, obj->attributeData, kOidPdsExecAndParams);
    if (obj->objectId == 7) {
      ++depth;
      // The first inner enumeration reads its page before the change, and the second one after it.
      // The outer enumeration then delivers agent 9 with the new value, although it read its own
      // page before either of them.
      EXPECT_EQ(KVDPPsmEnumMODObjects(ctx, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
      EXPECT_EQ(ModifyText(ctx, manager_, 9, kOidPdsExecAndParams, "QORAGW PORT=LPR SPOLL=60"), 0);
      EXPECT_EQ(KVDPPsmEnumMODObjects(ctx, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
      --depth;
    }
    return 0;
  };
  ASSERT_EQ(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  EXPECT_EQ(lastDelivered, "QORAGW PORT=LPR SPOLL=60");
}

TEST_F(ClientTest, EnumerationPagesThroughManyAgents) {
  std::string fx = R"({"tree":"KVTree","managers":[{"name":".QORAM1.Print.Acme","agents":[)";
  // These agents have no ids in the fixture. The increasing check shows that their ids rise, and
  // that no agent is repeated where one page joins the next.
  for (int i = 0; i < 600; ++i) {
    fx += (i ? "," : "") + std::string("{\"name\":\"A") + std::to_string(i) + "\"}";
  }
  fx += "]}]}";
  MakeTree(fx.c_str());
  Connect();
  KVHandle set = AgentOidSet();
  uint32_t count = 0, lastId = 0;
  g_on_object = [&](KVHandle, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) {
    EXPECT_GT(obj->objectId, lastId);
    lastId = obj->objectId;
    ++count;
    return 0;
  };
  ASSERT_EQ(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  EXPECT_EQ(count, 600u);
}


// Pages read after many agents were deleted (a page then spans far more
// row numbers than it holds agents), beside another manager's agents:
// every remaining agent comes with its own attributes and no other's, the
// agents without a load string or without any attribute included.
TEST_F(ClientTest, SparsePagesDeliverEachAgentItsOwnAttributes) {
  std::string fx = R"({"tree":"KVTree","managers":[{"name":".QORAM1.Print.Acme","agents":[)";
  // Ids run from 1 to 900. Every tenth agent has no name, and even ids get a load string ending in
  // i % 7 x's. For example, 30 has no name and the load string "ZEBGATE ADDR=host-xx", while 3 is
  // named A3 and has no load string.
  for (int i = 1; i <= 900; ++i) {
    fx += (i > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(i);
    if (i % 10 != 0) fx += ",\"name\":\"A" + std::to_string(i) + "\"";
    if (i % 2 == 0) fx += ",\"loadString\":\"ZEBGATE ADDR=host-" + std::string(i % 7, 'x') + "\"";
    fx += "}";
  }
  // The second manager's agent 5000 must never show up in this manager's enumeration.
  fx += R"(]},{"name":".QORAM2.Print.Acme","agents":[{"id":5000,"name":"Other"}]}]})";
  MakeTree(fx.c_str());
  Connect();
  KVHandle set = AgentOidSet();
  g_on_object = [&](KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) {
    // The first pass deletes every agent whose id is not a multiple of 3, leaving 300 agents
    // spread thinly over the row numbers.
    if (obj->objectId % 3 != 0) {
      EXPECT_EQ(KVDPPsmDeleteMODObject(ctx, manager_, kOidPrinterAgentClass, obj->objectId), 0);
    }
    return 0;
  };
  ASSERT_EQ(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  std::vector<uint32_t> seen;
  g_on_object = [&](KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) {
    const uint32_t i = obj->objectId;
    seen.push_back(i);
    EXPECT_EQ(ReadAttr(ctx, obj->attributeData, kOidAgentName),
              i % 10 != 0 ? "A" + std::to_string(i) : "<absent>")
        << i;
    EXPECT_EQ(ReadAttr(ctx, obj->attributeData, kOidPdsExecAndParams),
              i % 2 == 0 ? "ZEBGATE ADDR=host-" + std::string(i % 7, 'x') : "<absent>")
        << i;
    return 0;
  };
  ASSERT_EQ(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  std::vector<uint32_t> want;
  // The survivors are 3, 6, …, 900, delivered in id order, with none missing and no others.
  for (uint32_t i = 3; i <= 900; i += 3) want.push_back(i);
  EXPECT_EQ(seen, want);
}


// A printer's attribute set as "description|value|value..." ("-" for an
// attribute without a value), or "status N".
std::string PrinterSet(KVHandle ctx, KVHandle printer) {
  AttributeSet* set = nullptr;
  // On failure, the status number becomes the string, so a test can compare a failure just as it
  // compares a set.
  const KVStatus st = Kvdpprtgetattributeset(ctx, printer, 0, &set, 0);
  if (st != 0) return "status " + std::to_string(st);
  std::string out;
  for (uint32_t i = 0; i < set->count; ++i) {
    const AttributeRecord& a = set->attributes[i];
    if (i > 0) out += "|";
    out += a.valueCount == 0 ? "-" : Narrow(static_cast<const KVUnicode*>(a.firstValue->data));
  }
  // The set is released only after its values have been copied into out, because the release frees
  // what the pointers point to.
  EXPECT_EQ(KVDPASReleaseRef(ctx, &set), 0);
  return out;
}

KVHandle PrinterOf(KVHandle ctx, KVHandle manager, const std::string& agentName) {
  std::u16string name = U(agentName);
  KVHandle printer = 0;
  // Returns 0 when the agent is not found, after reporting the name. A later PrinterSet on 0 then
  // yields a status string.
  EXPECT_EQ(KVDPPrtCreateRefBasedOnPSM(ctx, manager, W(name), &printer), 0) << agentName;
  return printer;
}

// While the agents are delivered, a printer's set is the stored one: for
// the agent delivered and for a later one in the page, after the agent's
// own attributes changed, after it was renamed (the new name), and once it
// is deleted (not found).
TEST_F(ClientTest, PrinterSetsDuringTheEnumerationAreTheStoredOnes) {
  MakeTree();
  Connect();
  // PA-Lobby's set has two attributes and PA-Two's has three. "-" is PA-Two's adapter model
  // without a value.
  const std::string lobby = "PA-Lobby|Tolnet QTe", two = "PA-Two|-|Tolnet";
  ASSERT_EQ(PrinterSet(ctx_, PrinterOf(ctx_, manager_, "PA-Lobby")), lobby);
  ASSERT_EQ(PrinterSet(ctx_, PrinterOf(ctx_, manager_, "PA-Two")), two);
  KVHandle set = AgentOidSet();
  std::vector<std::string> seen;
  g_on_object = [&](KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) {
    if (obj->objectId != 7) return 0;
    // The reference is taken once, before the changes. The sets read later through it show whether
    // it follows the rename and the deletion.
    KVHandle own = PrinterOf(ctx, manager_, "PA-Lobby");
    seen.push_back(PrinterSet(ctx, own));
    seen.push_back(PrinterSet(ctx, PrinterOf(ctx, manager_, "PA-Two")));
    EXPECT_EQ(ModifyText(ctx, manager_, 7, kOidPdsExecAndParams, "QORAGW PORT=LPR"), 0);
    seen.push_back(PrinterSet(ctx, own));
    EXPECT_EQ(ModifyText(ctx, manager_, 7, kOidAgentName, "PA-Renamed"), 0);
    seen.push_back(PrinterSet(ctx, own));
    EXPECT_EQ(KVDPPsmDeleteMODObject(ctx, manager_, kOidPrinterAgentClass, 7), 0);
    seen.push_back(PrinterSet(ctx, own));
    return 0;
  };
  ASSERT_EQ(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, Forward, 0), 0);
  // Changing the load string leaves the set as it was, since the load string is not part of it.
  // After the rename, the same reference shows the new name, and after the deletion its set read
  // fails with -601.
  EXPECT_EQ(seen, (std::vector<std::string>{lobby, two, lobby, "PA-Renamed|Tolnet QTe",
                                            "status " + std::to_string(-601)}));
}


// Printer references find agents by the names they carry now: a renamed
// agent by its new agent or directory name only (in any case), an agent
// whose name lost its value or that was deleted not at all.
TEST_F(ClientTest, PrinterReferencesFollowRenamesAndDeletions) {
  MakeTree();
  Connect();
  // These return only whether the lookup worked. The printer handles they get are not released.
  auto byPsm = [&](const std::string& name) {
    std::u16string w = U(name);
    KVHandle printer = 0;
    return KVDPPrtCreateRefBasedOnPSM(ctx_, manager_, W(w), &printer) == 0;
  };
  auto byFqn = [&](const std::string& name) {
    std::u16string w = U(name);
    NameRecord record{0, W(w), nullptr};
    KVHandle printer = 0;
    return KVDPPrtCreateRefBasedOnFQN(ctx_, &record, &printer) == 0;
  };
  ASSERT_TRUE(byPsm("PA-Lobby"));
  ASSERT_TRUE(byFqn(".PR-Lobby.Print.Acme"));
  ASSERT_EQ(ModifyText(ctx_, manager_, 7, kOidAgentName, "PA-New"), 0);
  ASSERT_EQ(ModifyText(ctx_, manager_, 7, kOidDirectoryName, ".PR-Moved.Print.Acme"), 0);
  EXPECT_FALSE(byPsm("PA-Lobby"));  // the other manager's PA-Lobby is not this manager's
  EXPECT_TRUE(byPsm("pa-NEW"));
  EXPECT_FALSE(byFqn(".PR-Lobby.Print.Acme"));
  EXPECT_TRUE(byFqn(".pr-moved.PRINT.acme"));
  EXPECT_EQ(PrinterSet(ctx_, PrinterOf(ctx_, manager_, "PA-New")), "PA-New|Tolnet QTe");

  // The same name again, in another case: found, and only once over.
  ASSERT_EQ(ModifyText(ctx_, manager_, 7, kOidAgentName, "pa-new"), 0);
  EXPECT_TRUE(byPsm("PA-NEW"));

  // A name without a value names nothing.
  AvpRecord mine{};
  AvpRecord* record = &mine;
  KVHandle mod = 0;
  ASSERT_EQ(KVDPASCreateRef(ctx_, 0, &mod, &record), 0);
  // An attribute added with no value: the modify then keeps the agent name attribute, but with no
  // value.
  ASSERT_EQ(KVDPASAddAttribute(ctx_, record, kOidAgentName, 0), 0);
  ASSERT_EQ(KVDPPsmModifyMODObjectAttrs(ctx_, manager_, kOidPrinterAgentClass, 7, mod, 1), 0);
  ASSERT_EQ(KVDPASReleaseRef(ctx_, &mod), 0);
  EXPECT_FALSE(byPsm("pa-new"));
  // The directory name still finds the agent after the agent name has lost its value.
  EXPECT_TRUE(byFqn(".PR-Moved.Print.Acme"));

  ASSERT_TRUE(byPsm("PA-Three"));
  // Once deleted, an agent cannot be found by either its agent name or its directory name.
  ASSERT_EQ(KVDPPsmDeleteMODObject(ctx_, manager_, kOidPrinterAgentClass, 9), 0);
  EXPECT_FALSE(byPsm("PA-Three"));
  ASSERT_EQ(KVDPPsmDeleteMODObject(ctx_, manager_, kOidPrinterAgentClass, 7), 0);
  EXPECT_FALSE(byFqn(".PR-Moved.Print.Acme"));
}

}  // namespace
