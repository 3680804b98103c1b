// apply, restore and verify with each client call of an unfaulted run made
// to fail once, before the attach and after it: every run's rows are facts
// about the tree, its output is whole, the report of its log agrees with
// it, and the same command run again without the fault ends the tree as an
// unfaulted run leaves it. In CI one status per call point, in turn -1 and
// 5; REGATE_FAULT_SWEEP=full tries both at every point
// (scripts/fault_sweep.sh).

#include <set>

#include "tests/fault_sweep_util.h"

namespace {

using nlohmann::json;

std::string PointText(const CallPoint& point, int32_t status) {
  return point.op + " #" + std::to_string(point.nth) + " status " + std::to_string(status);
}

// A state where each attribute is the plan's before or after.
bool EachBeforeOrAfter(const json& state, const json& agent) {
  for (const char* key : {"loadString", "ph", "snapin"}) {
    const json now = state.contains(key) ? state[key] : json("(absent)");
    const json before = agent["before"].contains(key) ? agent["before"][key] : json("(absent)");
    const json after = agent["after"].contains(key) ? agent["after"][key] : json("(absent)");
    if (now != before && now != after) return false;
  }
  return true;
}

// The document a run wrote to `path`, or null when it wrote none; a
// document cut short fails the test.
json Document(const std::string& bytes) {
  if (bytes.empty()) return json();
  const json doc = json::parse(bytes, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << "not a whole document: " << bytes;
  return doc.is_discarded() ? json() : doc;
}

// Each sweep is cut into shards of its call points (every kShards-th point),
// each a test of its own, so that no one test runs long where starting a
// process is slow (the Windows tests run under Wine).
constexpr int kShards = 16;

// Under Wine every process costs a few hundred milliseconds, so there each
// shard takes every seventh of its points (an odd stride, so that the
// statuses still alternate); the whole sweep runs on Linux and in the
// sanitizer build.
#ifdef _WIN32
constexpr size_t kStride = 7;
#else
constexpr size_t kStride = 1;
#endif

class FaultSweepTest : public FaultTest, public ::testing::WithParamInterface<int> {
 protected:
  // True for the call points of this shard.
  bool Mine(size_t index) const {
    return static_cast<int>(index % kShards) == GetParam() && (index / kShards) % kStride == 0;
  }

  // The call points of `args` run once without fault on the tree
  // `fixture`, journalled.
  std::vector<CallPoint> PointsOf(json fixture, const std::vector<std::string>& args) {
    fixture["journal"] = true;
    MakeTree(fixture);
    const RunResult r = Ctl(args);
    EXPECT_EQ(0, r.status) << r.err;
    std::string error;
    const std::vector<CallPoint> points = CallPoints(KvEmuJournal(TreeFile(), &error));
    EXPECT_EQ("", error);
    EXPECT_GT(points.size(), 50u);
    return points;
  }
  // `args` with the call `point` failing with `status`; its status is one
  // of a run's (0, 1, or 3 when no agent could be listed).
  RunResult RunFailing(const std::vector<std::string>& args, const CallPoint& point, int32_t status) {
    const RunResult r = CtlWithFaults(args, json::array({Fault(point.op, status, point.nth)}));
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 3) << r.status << r.err;
    return r;
  }
  // The sweep's tree converted by an unfaulted apply of its plan.
  json ConvertedTree() {
    MakeTree(SweepFixture());
    MakePlan();
    EXPECT_EQ(0, Ctl({"apply", "plan.json", "--log", "a.log"}).status);
    return Export();
  }
  // The same command without the fault ends every agent as `reference`.
  void ExpectFinishedBy(const std::vector<std::string>& args, const std::string& output,
                        const std::map<std::string, json>& reference) {
    const RunResult again = Ctl(args);
    EXPECT_EQ(0, again.status) << again.err << ReadFileBytes(Path(output));
    EXPECT_EQ(reference, States());
  }
};

TEST_P(FaultSweepTest, ApplyUnderEveryFailingCall) {
  const json fixture = SweepFixture();
  MakeTree(fixture);
  MakePlan();
  const std::map<std::string, json> planned = Planned();
  std::set<std::string> chosen;
  for (const auto& [name, a] : planned) {
    if (a["before"] != a["after"]) chosen.insert(name);
  }
  ASSERT_EQ(3u, chosen.size());
  const std::vector<std::string> args = {"apply", "plan.json", "--log", "a.log", "--format", "json",
                                         "--output", "apply.json"};
  const std::vector<CallPoint> points = PointsOf(fixture, args);
  const std::map<std::string, json> reference = States();
  const std::map<std::string, std::string> referenceReport = ReportedFirstRun("a.log");
  for (const std::string& name : chosen) ASSERT_EQ(planned.at(name)["after"], reference.at(name)) << name;

  for (size_t i = 0; i < points.size(); ++i) {
    if (!Mine(i)) continue;
    for (const int32_t status : Statuses(i / kShards)) {
      SCOPED_TRACE(PointText(points[i], status));
      MakeTree(fixture);
      RemoveTree(Path("a.log"));
      RemoveTree(Path("apply.json"));
      const RunResult r = RunFailing(args, points[i], status);
      const std::map<std::string, json> states = States();
      // Every agent holds its before, its after, or a state between them
      // that the next run finishes; the others are untouched.
      for (const auto& [name, state] : states) {
        const json& a = planned.at(name);
        if (chosen.count(name) == 0) {
          EXPECT_EQ(a["before"], state) << name;
        } else {
          EXPECT_TRUE(EachBeforeOrAfter(state, a)) << name << " " << state.dump();
        }
      }
      const json doc = Document(ReadFileBytes(Path("apply.json")));
      std::map<std::string, std::string> rows;
      if (!doc.is_null()) {
        for (const json& row : doc["agents"]) {
          const std::string name = row["name"];
          EXPECT_EQ(0u, rows.count(name)) << "two rows for " << name;
          rows[name] = row["result"];
          const std::string result = row["result"];
          EXPECT_NE("changed-since-plan", result) << row.dump();
          EXPECT_NE("missing", result) << row.dump();
          if (result == "applied" || result == "already-applied") {
            EXPECT_EQ(planned.at(name)["after"], states.at(name)) << row.dump();
          }
        }
        EXPECT_EQ(chosen.size(), rows.size());
      } else {
        EXPECT_NE(0, r.status);
      }
      if (r.status == 0) {
        for (const std::string& name : chosen) EXPECT_EQ(reference.at(name), states.at(name)) << name;
      }
      // One verdict: the log's reader says what the rows say.
      if (FileExists(Path("a.log"))) {
        for (const auto& [name, result] : ReportedFirstRun("a.log")) {
          const auto row = rows.find(name);
          if (name.empty()) {
            // The conversion stopped before the name was read: its block
            // has none, and it is a failed agent's.
            EXPECT_EQ("failed", result);
            continue;
          }
          if (row == rows.end()) {
            ADD_FAILURE() << name << " has a block but no row";
            continue;
          }
          if (row->second == "applied") {
            EXPECT_EQ(referenceReport.at(name), result) << name;
          } else {
            EXPECT_EQ("failed", row->second) << name;
            EXPECT_EQ("failed", result) << name;
          }
        }
      }
      ExpectFinishedBy(args, "apply.json", reference);
    }
  }
}

TEST_P(FaultSweepTest, RestoreUnderEveryFailingCall) {
  const json converted = ConvertedTree();
  const std::map<std::string, json> planned = Planned();
  const std::vector<std::string> args = {"restore", "plan.json", "--format", "json", "--output",
                                         "restore.json"};
  const std::vector<CallPoint> points = PointsOf(converted, args);
  const std::map<std::string, json> reference = States();
  std::set<std::string> chosen;
  const json restored = json::parse(ReadFileBytes(Path("restore.json")));
  for (const json& row : restored["agents"]) {
    EXPECT_EQ("restored", row["status"]) << row.dump();
    chosen.insert(row["name"]);
  }
  ASSERT_EQ(3u, chosen.size());

  for (size_t i = 0; i < points.size(); ++i) {
    if (!Mine(i)) continue;
    for (const int32_t status : Statuses(i / kShards)) {
      SCOPED_TRACE(PointText(points[i], status));
      MakeTree(converted);
      RemoveTree(Path("restore.json"));
      const RunResult r = RunFailing(args, points[i], status);
      const std::map<std::string, json> states = States();
      for (const std::string& name : chosen) {
        EXPECT_TRUE(states.at(name) == reference.at(name) || EachBeforeOrAfter(states.at(name), planned.at(name)))
            << name << " " << states.at(name).dump();
      }
      const json doc = Document(ReadFileBytes(Path("restore.json")));
      if (!doc.is_null()) {
        std::set<std::string> named;
        for (const json& row : doc["agents"]) {
          const std::string name = row["name"];
          EXPECT_TRUE(named.insert(name).second) << "two rows for " << name;
          const std::string result = row["status"];
          EXPECT_NE("changed-since-plan", result) << row.dump();
          EXPECT_NE("missing", result) << row.dump();
          if (result == "restored") {
            EXPECT_EQ(reference.at(name), states.at(name)) << row.dump();
          }
        }
        EXPECT_EQ(chosen, named);
      } else {
        EXPECT_NE(0, r.status);
      }
      if (r.status == 0) {
        for (const std::string& name : chosen) EXPECT_EQ(reference.at(name), states.at(name)) << name;
      }
      if (r.status == 3) {
        EXPECT_EQ(converted, Export());
      }
      ExpectFinishedBy(args, "restore.json", reference);
    }
  }
}

TEST_P(FaultSweepTest, VerifyUnderEveryFailingCall) {
  const json converted = ConvertedTree();
  const std::vector<std::string> args = {"verify", "a.log", "--manager", kCtlManager, "--tree",
                                         "KVTree", "--format", "json"};
  const std::vector<CallPoint> points = PointsOf(converted, args);
  const json unfaulted = json::parse(Ctl(args).out);
  ASSERT_EQ(2u, unfaulted["agents"].size());  // the two agents converted
  for (const json& row : unfaulted["agents"]) EXPECT_EQ("holds", row["result"]) << row.dump();

  MakeTree(converted);
  for (size_t i = 0; i < points.size(); ++i) {
    if (!Mine(i)) continue;
    for (const int32_t status : Statuses(i / kShards)) {
      SCOPED_TRACE(PointText(points[i], status));
      const RunResult r = RunFailing(args, points[i], status);
      const json doc = Document(r.out);
      if (!doc.is_null()) {
        std::set<std::string> named;
        for (const json& row : doc["agents"]) {
          EXPECT_TRUE(named.insert(row["name"]).second) << row.dump();
          const std::string result = row["result"];
          EXPECT_TRUE(result == "holds" || result == "failed" || result == "not-reached") << row.dump();
          if (result == "holds") {
            EXPECT_EQ(row["expected"], row["current"]);
          }
        }
        EXPECT_EQ(2u, named.size());
        if (r.status == 0) {
          EXPECT_EQ(unfaulted, doc);
        }
      } else {
        EXPECT_NE(0, r.status);
      }
      const RunResult again = Ctl(args);
      EXPECT_EQ(0, again.status) << again.err;
      EXPECT_EQ(unfaulted, json::parse(again.out));
    }
  }
  EXPECT_EQ(converted, Export());
}

INSTANTIATE_TEST_SUITE_P(Shard, FaultSweepTest, ::testing::Range(0, kShards));

}  // namespace
