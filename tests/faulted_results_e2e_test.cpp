// What apply, restore and verify say when a client call fails: a result is
// a fact read back from the agent, never a guess. A failing read is a
// failure, not a change and not a missing agent; a failing enumeration set-up
// reaches no agent; apply writes nothing but the plan's after; an agent left
// half-converted is finished by the next apply; a document is never cut off.

#include <set>

#include "tests/fault_sweep_util.h"

namespace {

using nlohmann::json;

const std::vector<std::string> kApply = {"apply", "plan.json", "--log", "a.log", "--format", "json",
                                         "--output", "apply.json"};
const std::vector<std::string> kRestore = {"restore", "plan.json", "--format", "json", "--output",
                                           "restore.json"};

class FaultedResultsTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    MakeTree(SweepFixture());
    MakePlan();
  }
  // The rows of the document at `file`, by name.
  std::map<std::string, json> RowsOf(const std::string& file) const {
    std::map<std::string, json> rows;
    const json doc = json::parse(ReadFileBytes(Path(file)));
    for (const json& row : doc["agents"]) {
      const std::string name = row["name"];
      EXPECT_EQ(0u, rows.count(name)) << "two rows for " << row.dump();
      rows[name] = row;
    }
    return rows;
  }
  json After(const std::string& name) const { return Planned().at(name)["after"]; }
  json Before(const std::string& name) const { return Planned().at(name)["before"]; }
};

// 1. A model read that fails inside the conversion makes it choose another
// queue: apply writes no load string but the plan's, says so, and the next
// apply finishes the agent.
TEST_F(FaultedResultsTest, ApplyWritesNoLoadStringButThePlans) {
  ASSERT_EQ(1u, Planned().count("PA-Qte-Ser")) << plan_.dump();
  ASSERT_EQ("ZEBGATE ADDR=10.1.4.20 Ser", Before("PA-Qte-Ser")["loadString"]);
  const std::string planned = After("PA-Qte-Ser")["loadString"];
  ASSERT_NE(std::string::npos, planned.find("PRINTERNAME=Tolvex9"));
  // The first read of the models is apply's own check, the second the
  // conversion's.
  for (const json& fault : {Fault("Kvdpprtgetattributeset", -1, 2, "PA-Qte-Ser"),
                            Fault("KVDPGetConversionHandles", 5, 5, "PA-Qte-Ser")}) {
    SCOPED_TRACE(fault.dump());
    MakeTree(SweepFixture());
    const RunResult r = CtlWithFaults(kApply, json::array({fault}));
    EXPECT_EQ(1, r.status) << r.err;
    const json row = RowsOf("apply.json").at("PA-Qte-Ser");
    EXPECT_EQ("failed", row["result"]) << row.dump();
    const std::map<std::string, json> states = States();
    EXPECT_EQ(Before("PA-Qte-Ser")["loadString"], states.at("PA-Qte-Ser")["loadString"]);
    EXPECT_EQ(Before("PA-Qte-Ser")["ph"], states.at("PA-Qte-Ser")["ph"]);
    EXPECT_NE(std::string::npos, row["note"].get<std::string>().find("written: the snap-in only"))
        << row.dump();
    EXPECT_EQ("failed", ReportedFirstRun("a.log").at("PA-Qte-Ser"));

    EXPECT_EQ(0, Ctl(kApply).status);
    EXPECT_EQ("applied", RowsOf("apply.json").at("PA-Qte-Ser")["result"]);
    EXPECT_EQ(After("PA-Qte-Ser"), States().at("PA-Qte-Ser"));
  }
}

// 2. A read that fails while apply or restore checks an agent is a failure
// with the call's name, never a change; nothing is written.
TEST_F(FaultedResultsTest, AFailingReadIsAFailureNotAChange) {
  // A selection that fails is made again (an attribute not carried fails
  // twice): one that then succeeds was read after all. PA-Reg-Par2 has no PH,
  // so apply's selections are name, load string, PH twice, snap-in; once
  // converted it has one, so restore's are name, load string, PH, snap-in,
  // then the read-back's name.
  const struct {
    const char* op;
    uint32_t nth;
    const char* apply;    // apply's result
    const char* restore;  // restore's
  } rows[] = {
      {"KVDPASSetAVPByAttributeId", 1, "failed", "failed"},
      {"KVDPASSetAVPByAttributeId", 2, "failed", "failed"},
      {"KVDPASSetAVPByAttributeId", 4, "applied", "restored"},
      {"KVDPASSetAVPByAttributeId", 5, "applied", "failed"},
      {"KVUnicodeToLocal", 1, "failed", "failed"},
      {"KVDPASMakeAVPRef", 1, "failed", "failed"},
      {"KVDPGetConversionHandles", 1, "failed", "failed"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(std::string(c.op) + " #" + std::to_string(c.nth));
    MakeTree(SweepFixture());
    const bool fails = std::string(c.apply) == "failed";
    const RunResult r = CtlWithFaults(kApply, json::array({Fault(c.op, -1, c.nth, "PA-Reg-Par2")}));
    EXPECT_EQ(fails ? 1 : 0, r.status) << r.err;
    const json row = RowsOf("apply.json").at("PA-Reg-Par2");
    EXPECT_EQ(c.apply, row["result"]) << row.dump();
    if (fails) {
      EXPECT_EQ(0u, row["note"].get<std::string>().find(c.op)) << row.dump();
      EXPECT_EQ(Before("PA-Reg-Par2"), States().at("PA-Reg-Par2"));
    }

    // restore over the converted tree: the same read failing.
    ASSERT_EQ(0, Ctl(kApply).status);
    const RunResult restore = CtlWithFaults(kRestore, json::array({Fault(c.op, -1, c.nth, "PA-Reg-Par2")}));
    const bool restoreFails = std::string(c.restore) == "failed";
    EXPECT_EQ(restoreFails ? 1 : 0, restore.status) << restore.err;
    const json restored = RowsOf("restore.json").at("PA-Reg-Par2");
    EXPECT_EQ(c.restore, restored["status"]) << restored.dump();
    if (restoreFails) {
      // Failing in the first walk nothing is written; in the read-back the
      // note says it was.
      const std::string note = restored["note"];
      const bool written = note.rfind("written; reading it back failed: ", 0) == 0;
      EXPECT_NE(std::string::npos, note.find(c.op)) << note;
      // (A PH the agent had no value for before stays.)
      EXPECT_EQ((written ? Before("PA-Reg-Par2") : After("PA-Reg-Par2"))["loadString"],
                States().at("PA-Reg-Par2")["loadString"]);
      EXPECT_EQ(fails, !written);
    }
  }
  // A printer read that fails while apply checks the decision.
  MakeTree(SweepFixture());
  const RunResult r =
      CtlWithFaults(kApply, json::array({Fault("Kvdpprtgetattributeset", -1, 1, "PA-Qte-Ser")}));
  EXPECT_EQ(1, r.status);
  const json row = RowsOf("apply.json").at("PA-Qte-Ser");
  EXPECT_EQ("failed", row["result"]) << row.dump();
  EXPECT_EQ(0u, row["note"].get<std::string>().find("Kvdpprtgetattributeset")) << row.dump();
  EXPECT_EQ(Before("PA-Qte-Ser"), States().at("PA-Qte-Ser"));
}

// 3. A failing set-up of the enumeration lists no agent: every chosen agent
// has one row, not-reached, the status is 3, and nothing is written.
TEST_F(FaultedResultsTest, AFailingEnumerationReachesNoAgent) {
  for (const char* op : {"KVDPOSCreateRef", "KVDPOSAddOid", "KVDPPsmEnumMODObjects"}) {
    for (const int32_t status : {-1, 5}) {
      SCOPED_TRACE(std::string(op) + " " + std::to_string(status));
      MakeTree(SweepFixture());
      const json tree = Export();
      RunResult r = CtlWithFaults(kApply, json::array({Fault(op, status, 1)}));
      EXPECT_EQ(3, r.status) << r.err;
      std::map<std::string, json> rows = RowsOf("apply.json");
      EXPECT_EQ(3u, rows.size());
      for (const auto& [name, row] : rows) EXPECT_EQ("not-reached", row["result"]) << row.dump();
      EXPECT_EQ(tree, Export());

      ASSERT_EQ(0, Ctl(kApply).status);
      const json converted = Export();
      r = CtlWithFaults(kRestore, json::array({Fault(op, status, 1)}));
      EXPECT_EQ(3, r.status) << r.err;
      rows = RowsOf("restore.json");
      EXPECT_EQ(3u, rows.size());
      for (const auto& [name, row] : rows) EXPECT_EQ("not-reached", row["status"]) << row.dump();
      EXPECT_EQ(converted, Export());
    }
  }
}

// 4. A snap-in write that fails stops apply before the load string, and
// report says failed as apply does; an agent left with the new load string
// and the old snap-in (as the migration leaves it) is finished by apply.
TEST_F(FaultedResultsTest, AHalfConvertedAgentIsFinishedByTheNextApply) {
  for (const json& fault : {Fault("KVDPPsmModifyMODObjectAttrs", -1, 1, "PA-Reg-Par2"),
                            Fault("KVDPASCreateRef", 5, 1, "PA-Reg-Par2"),
                            Fault("KVDPASAddValue", -1, 1, "PA-Reg-Par2")}) {
    SCOPED_TRACE(fault.dump());
    MakeTree(SweepFixture());
    RemoveTree(Path("a.log"));
    EXPECT_EQ(1, CtlWithFaults(kApply, json::array({fault})).status);
    EXPECT_EQ("failed", RowsOf("apply.json").at("PA-Reg-Par2")["result"]);
    EXPECT_EQ("failed", ReportedFirstRun("a.log").at("PA-Reg-Par2"));
    EXPECT_EQ(Before("PA-Reg-Par2"), States().at("PA-Reg-Par2"));
    EXPECT_EQ(0, Ctl(kApply).status);
    EXPECT_EQ(After("PA-Reg-Par2"), States().at("PA-Reg-Par2"));
  }

  // The migration itself goes on past a failed snap-in write.
  json tree = SweepFixture();
  tree["faults"] = json::array({Fault("KVDPPsmModifyMODObjectAttrs", -1, 1, "PA-Reg-Par2")});
  MakeTree(tree);
  Migrate("m.log");
  json half = After("PA-Reg-Par2");
  half["snapin"] = Before("PA-Reg-Par2")["snapin"];
  ASSERT_EQ(half, States().at("PA-Reg-Par2"));
  tree = Export();
  tree["faults"] = json::array();
  MakeTree(tree);
  RemoveTree(Path("a.log"));
  const RunResult r = Ctl(kApply);
  EXPECT_EQ(0, r.status) << r.err;
  const std::map<std::string, json> rows = RowsOf("apply.json");
  EXPECT_EQ("applied", rows.at("PA-Reg-Par2")["result"]);
  EXPECT_EQ(After("PA-Reg-Par2"), States().at("PA-Reg-Par2"));
  EXPECT_EQ("converted", ReportedFirstRun("a.log").at("PA-Reg-Par2"));
  // Nothing else was touched, and verify holds it.
  EXPECT_EQ("already-applied", rows.at("PA-Qte-Ser")["result"]);
  const RunResult v = Ctl({"verify", "a.log", "--manager", kCtlManager, "--tree", "KVTree", "--format", "json"});
  EXPECT_EQ(0, v.status) << v.out;
  EXPECT_EQ("holds", json::parse(v.out)["agents"][0]["result"]);
}

// 5. verify says failed, never missing, when a read of the agent fails; a
// failing enumeration set-up still closes its document.
TEST_F(FaultedResultsTest, VerifySaysFailedWhenAReadFails) {
  ASSERT_EQ(0, Ctl(kApply).status);
  const std::vector<std::string> verify = {"verify", "a.log", "--manager", kCtlManager,
                                           "--tree", "KVTree", "--format", "json"};
  for (const char* op : {"KVDPASSetAVPByAttributeId", "KVUnicodeToLocal", "KVDPASMakeAVPRef"}) {
    SCOPED_TRACE(op);
    const RunResult r = CtlWithFaults(verify, json::array({Fault(op, -1, 1, "PA-Reg-Par2")}));
    EXPECT_EQ(1, r.status) << r.err;
    const json doc = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    std::set<std::string> results;
    for (const json& row : doc["agents"]) results.insert(row["result"]);
    EXPECT_EQ(0u, results.count("missing")) << r.out;
    EXPECT_EQ(0u, results.count("differs")) << r.out;
    EXPECT_NE(std::string::npos, r.err.find(op)) << r.err;
  }
  for (const char* format : {"json", "csv", "table"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = verify;
    args.back() = format;
    const RunResult r = CtlWithFaults(args, json::array({Fault("KVDPOSCreateRef", -1, 1)}));
    EXPECT_EQ(3, r.status) << r.err;
    if (std::string(format) == "json") {
      const json doc = json::parse(r.out, nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << r.out;
      for (const json& row : doc["agents"]) EXPECT_EQ("not-reached", row["result"]);
      EXPECT_EQ(2u, doc["agents"].size());
    } else {
      EXPECT_NE(std::string::npos, r.out.find("not-reached")) << r.out;
    }
  }
}

}  // namespace
