// Handle lifetimes: printer references and OID sets made while the agent
// enumeration delivers an agent end with that delivery; every other handle
// lives on; an ended handle gets the bad-handle status and its value never
// names another object.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "emulator/kvemu_test_util.h"

namespace {

// The bad-handle status the emulator gives for an unknown, zero, released or wrong-type handle;
// every ended handle in these tests must get exactly this value.
constexpr KVStatus kBadHandle = -301;

// The current test's per-agent logic. ForwardAgent is a plain function pointer and cannot capture,
// so it forwards here; TearDown clears it so a lambda holding a finished test's locals is never
// called.
std::function<int32_t(KVHandle, ObjectRecord*)> g_on_agent;
// Index and the two flag arguments are dropped; a nonzero return from g_on_agent makes the
// enumeration stop and return 0.
int32_t KV_CALL ForwardAgent(KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) {
  return g_on_agent(ctx, obj);
}
// Returns 0 so every buffer is delivered. It reads nothing, so the buffer enumeration's closing
// call, whose record has no attribute data, is harmless.
int32_t KV_CALL IgnoreBuffer(KVHandle, uint32_t, uint32_t, uint32_t, ObjectRecord*) { return 0; }

// The name carried by a delivered agent.
std::u16string AgentName(KVHandle ctx, ObjectRecord* obj) {
  // Positions an AVP reference on the agent-name attribute of the delivered data; empty when the
  // reference cannot be made, the attribute was not delivered, or it has no value.
  AvpRecord avp{};
  if (KVDPASMakeAVPRef(ctx, obj->attributeData, &avp) != 0 ||
      KVDPASSetAVPByAttributeId(ctx, &avp, kOidAgentName) != 0 || avp.current->valueCount == 0) {
    return u"";
  }
  // The value is read as zero-terminated UTF-16 and copied, so the result outlives the delivery's
  // data, which is rebuilt for the next agent.
  return reinterpret_cast<const char16_t*>(avp.current->firstValue->data);
}

// A fixture of `agents` agents with a printer and two console buffers each.
std::string ManyAgents(int agents) {
  // Agent i is named "PA-i" and its printer ".PR-i.Print.Acme", e.g. i = 12 gives "PA-12" and
  // ".PR-12.Print.Acme"; HandleTableStaysFlatOverManyAgents rebuilds the printer name from the
  // agent name on that pattern.
  std::string json = R"({"tree": "KVTree", "managers": [{"name": ".QORAM1.Print.Acme", "agents": [)";
  for (int i = 1; i <= agents; ++i) {
    if (i > 1) json += ",";
    json += R"({"name": "PA-)" + std::to_string(i) + R"(", "printer": ".PR-)" +
            std::to_string(i) + R"(.Print.Acme", "loadString": "ZEBGATE ADDR=h", "consoleBuffers": 2})";
  }
  // Closes the agents array, the manager, the managers array and the root object.
  return json + "]}]}";
}

class LifetimeTest : public EmuTest {
 protected:
  void TearDown() override {
    g_on_agent = nullptr;
    EmuTest::TearDown();
  }

  // On failure the expectation is recorded and 0 returned, which any later use refuses with the
  // bad-handle status.
  KVHandle PrinterOf(const std::u16string& agent) {
    KVHandle printer = 0;
    EXPECT_EQ(KVDPPrtCreateRefBasedOnPSM(ctx_, manager_, W(agent), &printer), 0);
    return printer;
  }

  KVHandle NewOidSet() {
    KVHandle set = 0;
    EXPECT_EQ(KVDPOSCreateRef(ctx_, 1, &set), 0);
    return set;
  }

  // Delivers every agent of the fixture's manager to g_on_agent through ForwardAgent.
  KVStatus EnumerateAgents() {
    return KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, AgentOidSet(),
                                 ForwardAgent, 0);
  }

  // Every operation that takes a printer reference or an OID set, with the
  // status it gets for `printer` and `set`; `validPrinter`/`validSet` fill
  // the other argument.
  std::vector<std::pair<std::string, KVStatus>> Uses(KVHandle printer, KVHandle set,
                                                     KVHandle validPrinter, KVHandle validSet) {
    AttributeSet* attrs = nullptr;
    // Only the status is kept; a set that was handed out is released at once so none outlives this
    // helper.
    KVStatus got = Kvdpprtgetattributeset(ctx_, printer, 0, &attrs, 0);
    if (attrs != nullptr) KVDPASReleaseRef(ctx_, &attrs);
    // Each entry uses exactly one tested handle and fills the other argument with a valid one, so
    // a refusal can only come from the handle under test.
    return {
        {"add oid", KVDPOSAddOid(ctx_, set, kOidAgentName)},
        {"buffers of printer", KVDPPrtEnumMODObjects(ctx_, printer, kOidConsoleBufferClass, 0,
                                                     validSet, IgnoreBuffer, 0)},
        {"buffers with set", KVDPPrtEnumMODObjects(ctx_, validPrinter, kOidConsoleBufferClass, 0,
                                                   set, IgnoreBuffer, 0)},
        {"attribute set", got},
        {"agents with set", KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set,
                                                  IgnoreBuffer, 0)},
    };
  }
};

TEST_F(LifetimeTest, PrinterAndOidSetOfADeliveryEndWithIt) {
  MakeTree();
  Connect();
  // Made before the enumeration, these belong to no delivery and must stay live throughout.
  const KVHandle outerPrinter = PrinterOf(u"PA-Three");
  const KVHandle outerSet = NewOidSet();
  KVHandle printer = 0, set = 0;
  std::vector<std::pair<std::string, KVStatus>> inside;
  g_on_agent = [&](KVHandle, ObjectRecord* obj) {
    // Only PA-Lobby's delivery makes handles, so exactly one printer reference and one OID set end
    // with it.
    if (AgentName(ctx_, obj) != u"PA-Lobby") return 0;
    printer = PrinterOf(u"PA-Lobby");
    set = NewOidSet();
    inside = Uses(printer, set, outerPrinter, outerSet);
    return 0;
  };
  ASSERT_EQ(EnumerateAgents(), 0);
  // Zero would mean the callback never reached PA-Lobby, and the later checks would prove nothing.
  ASSERT_NE(printer, 0u);
  ASSERT_NE(set, 0u);
  const auto after = Uses(printer, set, outerPrinter, outerSet);
  ASSERT_EQ(inside.size(), after.size());
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(after[i].first);
    // Inside the delivery every use succeeds; after the enumeration returns the same uses get the
    // bad-handle status.
    EXPECT_EQ(inside[i].second, 0);
    EXPECT_EQ(after[i].second, kBadHandle);
  }
  // Those made outside any delivery live on.
  for (const auto& [what, status] : Uses(outerPrinter, outerSet, outerPrinter, outerSet)) {
    SCOPED_TRACE(what);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(LifetimeTest, HandleTableStaysFlatOverManyAgents) {
  // With 300 agents and a page of 256, the enumeration crosses a page boundary.
  MakeTree(ManyAgents(300).c_str());
  Connect();
  // Made before the baseline is taken, so it is counted in `before`.
  KVHandle set = AgentOidSet();
  const size_t before = KvEmuLiveHandleCount();
  size_t peak = 0;
  int delivered = 0;
  g_on_agent = [&](KVHandle, ObjectRecord* obj) {
    // The tool's own pattern: a printer reference by directory name, an
    // OID set for the console-buffer enumeration, the attribute set.
    std::u16string fqn = u".PR-" + AgentName(ctx_, obj).substr(3) + u".Print.Acme";
    NameRecord name{0, W(fqn), nullptr};
    KVHandle printer = 0;
    EXPECT_EQ(KVDPPrtCreateRefBasedOnFQN(ctx_, &name, &printer), 0);
    KVHandle buffers = NewOidSet();
    EXPECT_EQ(KVDPPrtEnumMODObjects(ctx_, printer, kOidConsoleBufferClass, 0, buffers,
                                    IgnoreBuffer, 0),
              0);
    AttributeSet* attrs = nullptr;
    EXPECT_EQ(Kvdpprtgetattributeset(ctx_, printer, 0, &attrs, 0), 0);
    EXPECT_EQ(KVDPASReleaseRef(ctx_, &attrs), 0);
    // Sampled while this delivery's printer reference and OID set are both live.
    peak = std::max(peak, KvEmuLiveHandleCount());
    ++delivered;
    return 0;
  };
  ASSERT_EQ(KVDPPsmEnumMODObjects(ctx_, manager_, kOidPrinterAgentClass, 0, set, ForwardAgent, 0),
            0);
  EXPECT_EQ(delivered, 300);
  // before + 2 shows the previous delivery's two handles had already ended, so the table never
  // grows with the number of agents.
  EXPECT_EQ(peak, before + 2);
  EXPECT_EQ(KvEmuLiveHandleCount(), before);
}

TEST_F(LifetimeTest, OtherHandlesAndAttributeSetsOutliveTheDelivery) {
  MakeTree();
  Connect();
  KVHandle modification = 0;
  AttributeSet* attrs = nullptr;
  g_on_agent = [&](KVHandle, ObjectRecord* obj) {
    if (AgentName(ctx_, obj) != u"PA-Lobby") return 0;
    AvpRecord mine{};
    AvpRecord* record = &mine;
    EXPECT_EQ(KVDPASCreateRef(ctx_, 0, &modification, &record), 0);
    EXPECT_EQ(KVDPASAddAttribute(ctx_, record, kOidPh, 0), 0);
    // The printer reference made here ends with the delivery, but the attribute set taken through
    // it must not.
    EXPECT_EQ(Kvdpprtgetattributeset(ctx_, PrinterOf(u"PA-Lobby"), 0, &attrs, 0), 0);
    return 0;
  };
  ASSERT_EQ(EnumerateAgents(), 0);
  // The set's printer has ended; the set is the caller's until released.
  ASSERT_NE(attrs, nullptr);
  // The set is read after its printer has ended, so its records and texts must live in the set's
  // own storage.
  ASSERT_EQ(attrs->count, 2u);
  EXPECT_EQ(Narrow(static_cast<const KVUnicode*>(attrs->attributes[1].firstValue->data)),
            "Tolnet QTe");
  EXPECT_EQ(KVDPASReleaseRef(ctx_, &attrs), 0);
  // The modification handle made inside the delivery still applies after it has ended.
  EXPECT_EQ(KVDPPsmModifyMODObjectAttrs(ctx_, manager_, kOidPrinterAgentClass, 7, modification, 1),
            0);
  EXPECT_EQ(KVDPASReleaseRef(ctx_, &modification), 0);
  // The manager and library handles were never scoped.
  EXPECT_EQ(EnumerateAgents(), 0);
}

TEST_F(LifetimeTest, NestedDeliveryEndsOnlyItsOwnHandles) {
  MakeTree();
  Connect();
  KVHandle outer = 0, inner = 0, outerStatusAfterInner = 0;
  int depth = 0;
  g_on_agent = [&](KVHandle, ObjectRecord* obj) {
    if (AgentName(ctx_, obj) != u"PA-Lobby") return 0;
    // Depth 1 means the nested enumeration is delivering PA-Lobby: make the inner printer and
    // recurse no further.
    if (depth == 1) {
      inner = PrinterOf(u"PA-Two");
      return 0;
    }
    outer = PrinterOf(u"PA-Three");
    ++depth;
    // The nested enumeration's deliveries end only their own handles; `outer`, made in the
    // enclosing delivery, must survive.
    EXPECT_EQ(EnumerateAgents(), 0);
    --depth;
    AttributeSet* attrs = nullptr;
    outerStatusAfterInner = Kvdpprtgetattributeset(ctx_, outer, 0, &attrs, 0);
    if (attrs != nullptr) KVDPASReleaseRef(ctx_, &attrs);
    AttributeSet* innerAttrs = nullptr;
    EXPECT_EQ(Kvdpprtgetattributeset(ctx_, inner, 0, &innerAttrs, 0), kBadHandle);
    return 0;
  };
  ASSERT_EQ(EnumerateAgents(), 0);
  ASSERT_NE(inner, 0u);
  EXPECT_EQ(outerStatusAfterInner, 0);
  AttributeSet* attrs = nullptr;
  EXPECT_EQ(Kvdpprtgetattributeset(ctx_, outer, 0, &attrs, 0), kBadHandle);
  // A refused call leaves the caller's pointer untouched, still null.
  EXPECT_EQ(attrs, nullptr);
}

TEST_F(LifetimeTest, EndedHandleValuesNeverComeBack) {
  MakeTree();
  Connect();
  std::vector<KVHandle> ended;
  g_on_agent = [&](KVHandle, ObjectRecord* obj) {
    ended.push_back(PrinterOf(AgentName(ctx_, obj)));
    ended.push_back(NewOidSet());
    return 0;
  };
  for (int run = 0; run < 3; ++run) ASSERT_EQ(EnumerateAgents(), 0);
  // Three runs, three agents per run, a printer reference and an OID set per delivery.
  ASSERT_EQ(ended.size(), 3u * 3u * 2u);
  // Handles made afterwards, of both kinds, take new values.
  std::vector<KVHandle> fresh;
  for (int i = 0; i < 20; ++i) {
    fresh.push_back(PrinterOf(u"PA-Two"));
    fresh.push_back(NewOidSet());
  }
  std::set<KVHandle> all(ended.begin(), ended.end());
  all.insert(fresh.begin(), fresh.end());
  // The set holds 18 + 40 = 58 values only when no fresh handle reused an ended value.
  EXPECT_EQ(all.size(), ended.size() + fresh.size());
  for (KVHandle h : ended) {
    AttributeSet* attrs = nullptr;
    // Each ended value is refused both as a printer reference and as an OID set.
    EXPECT_EQ(Kvdpprtgetattributeset(ctx_, h, 0, &attrs, 0), kBadHandle) << h;
    EXPECT_EQ(KVDPOSAddOid(ctx_, h, kOidPh), kBadHandle) << h;
  }
}

constexpr KVStatus kNotFound = -601;

// A handle that has just been used, and so is fresh in the emulator's
// memory of recent look-ups, is refused all the same once it has ended.
TEST_F(LifetimeTest, ReleasedModificationIsRefusedRightAfterUse) {
  MakeTree();
  Connect();
  KVHandle modification = 0;
  AvpRecord* record = nullptr;
  ASSERT_EQ(KVDPASCreateRef(ctx_, 0, &modification, &record), 0);
  ASSERT_EQ(KVDPASAddAttribute(ctx_, record, kOidPh, 0), 0);
  // Using the handle makes it the most recent look-up just before its release.
  ASSERT_EQ(KVDPPsmModifyMODObjectAttrs(ctx_, manager_, kOidPrinterAgentClass, 7, modification, 1),
            0);
  // Released through a copy: the release zeroes the variable it is given, and `modification` keeps
  // the old value for the later checks.
  KVHandle released = modification;
  ASSERT_EQ(KVDPASReleaseRef(ctx_, &released), 0);
  EXPECT_EQ(released, 0u);
  EXPECT_EQ(KVDPPsmModifyMODObjectAttrs(ctx_, manager_, kOidPrinterAgentClass, 7, modification, 1),
            kBadHandle);
  released = modification;
  // Releasing the same value a second time is refused too.
  EXPECT_EQ(KVDPASReleaseRef(ctx_, &released), kBadHandle);
  // Handles made afterwards, whatever values they take, are live.
  for (int i = 0; i < 40; ++i) {
    KVHandle next = 0;
    ASSERT_EQ(KVDPASCreateRef(ctx_, 0, &next, &record), 0);
    // Whatever values the new handles take, none is the released one, and each works until
    // released.
    ASSERT_NE(next, modification);
    EXPECT_EQ(KVDPPsmModifyMODObjectAttrs(ctx_, manager_, kOidPrinterAgentClass, 7, next, 1), 0);
    EXPECT_EQ(KVDPASReleaseRef(ctx_, &next), 0);
  }
}

TEST_F(LifetimeTest, HandlesUsedBeforeAResetAreRefusedAfterIt) {
  MakeTree();
  Connect();
  const KVHandle oldCtx = ctx_, oldLocal = to_local_, oldUnicode = to_unicode_,
                 oldManager = manager_;
  const KVUnicode text[] = {'P', 'A', 0};
  char local[8];
  KVUnicode wide[8];
  // Each old handle is used once before the reset, so each is fresh among recent look-ups when it
  // is refused afterwards.
  ASSERT_EQ(KVUnicodeToLocal(oldLocal, local, 8, text, 3, nullptr), 0);
  ASSERT_EQ(KVLocalToUnicode(oldUnicode, wide, 8, "PA", 3, nullptr), 0);
  // Not found rather than bad handle: the handles are good and object 999 does not exist, so a
  // later -301 can only come from a handle.
  ASSERT_EQ(KVDPPsmDeleteMODObject(ctx_, manager_, kOidPrinterAgentClass, 999), kNotFound);
  const auto oldUses = [&] {
    KVHandle u = 0, l = 0;
    return std::vector<std::pair<std::string, KVStatus>>{
        {"to local", KVUnicodeToLocal(oldLocal, local, 8, text, 3, nullptr)},
        {"to unicode", KVLocalToUnicode(oldUnicode, wide, 8, "PA", 3, nullptr)},
        {"conversion handles", KVDPGetConversionHandles(oldCtx, &u, &l)},
        {"old manager", KVDPPsmDeleteMODObject(ctx_, oldManager, kOidPrinterAgentClass, 999)},
    };
  };
  KvEmuReset();
  // Points the emulator at the test's tree directory again, which Connect needs to find the tree.
  KvEmuSetTreeDirectory(dir_);
  for (const auto& [what, status] : oldUses()) {
    SCOPED_TRACE("before new handles: " + what);
    EXPECT_EQ(status, kBadHandle);
  }
  // Old values must still be refused while the new connection's handles are live, whatever values
  // those take.
  Connect();  // the new process's handles, in use beside the old values
  for (const auto& [what, status] : oldUses()) {
    SCOPED_TRACE("beside new handles: " + what);
    EXPECT_EQ(status, kBadHandle);
  }
  // The new manager gives not found, not bad handle, so the new handles work.
  EXPECT_EQ(KVDPPsmDeleteMODObject(ctx_, manager_, kOidPrinterAgentClass, 999), kNotFound);
}

}  // namespace
