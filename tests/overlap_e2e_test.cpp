// Two regate processes logging to one file at the same time, over two trees:
// regatectl report and verify mark both runs overlapping and exit 1, never
// give an agent a result it did not have, and read the runs before and after
// them exactly as they read those runs alone.

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "emulator/kvemu.h"
#include "tests/regatectl_test_util.h"

namespace {

using nlohmann::json;

// Every agent's name says what becomes of it, so that any row can be
// checked: <tree>-<kind>-<n>.
struct Kind {
  const char* tag;
  const char* result;
};
const Kind kKinds[] = {{"conv", "converted"},
                       {"other", "other-gateway"},
                       {"none", "no-gateway"},
                       {"noaddr", "failed"}};

std::string LoadString(const std::string& tag, int n) {
  if (tag == "conv") return "ZEBGATE ADDR=10.1." + std::to_string(n / 200) + "." + std::to_string(n % 200 + 1) + " Par1";
  if (tag == "other") return "TOLGATE ADDR=10.2.3.4 Par1";
  if (tag == "none") return "";
  return "ZEBGATE PORT=Par1";
}

std::string Agents(const std::string& tree, int count) {
  json agents = json::array();
  for (int n = 0; n < count; ++n) {
    const std::string tag = kKinds[n % 4].tag;
    agents.push_back({{"name", tree + "-" + tag + "-" + std::to_string(n)}, {"loadString", LoadString(tag, n)}});
  }
  return agents.dump();
}

// The result an agent's name promises.
std::string ExpectedResult(const std::string& name) {
  for (const Kind& kind : kKinds) {
    if (name.find(std::string("-") + kind.tag + "-") != std::string::npos) return kind.result;
  }
  return "(unknown agent " + name + ")";
}

// The big run lasts long enough (a few seconds, longer under Wine) for the
// small one to start and end inside it; each test checks that it did.
constexpr int kBig = 20000;

class OverlapE2eTest : public RegatectlTest {
 protected:
  // A tree of `count` agents in its own directory `name`.
  std::string Tree(const std::string& name, int count) {
    const std::string dir = Path(name);
    std::filesystem::create_directory(dir);
    EXPECT_EQ("", KvEmuCreateTree(JoinPath(dir, "KVTree.kvtree"),
                                  R"({"tree": "KVTree", "managers": [{"name": ")" + std::string(kCtlManager) +
                                      R"(", "agents": )" + Agents(name, count) + "}]}"));
    return dir;
  }
  RunResult MigrateIn(const std::string& dir) {
    return RunProcess(RegatePath("zebgate"), {Path("shared.log")}, "y" + std::string(kCtlManager) + "\nKVTree\nx",
                      dir);
  }
  // The report of every run, through a file: the report of a big run is
  // more than the harness takes from standard output.
  json Report(const std::string& log, int* status) {
    const RunResult r = Ctl({"report", log, "--run", "all", "--format", "json", "--output", Path("report.json")});
    *status = r.status;
    return json::parse(ReadFileBytes(Path("report.json")));
  }
};

TEST_F(OverlapE2eTest, ConcurrentRunsAreOverlappingAndNoAgentGetsAWrongResult) {
  const std::string alone = Tree("C", 8);
  const std::string big = Tree("A", kBig);
  const std::string small = Tree("B", 200);
  const std::string log = Path("shared.log");

  // A run alone before them.
  ASSERT_EQ(0, MigrateIn(alone).status);
  const std::string beforeBytes = ReadFileBytes(log);

  // The big run starts; once its agents are being written, the small one
  // starts beside it.
  RunResult bigRun;
  std::thread first([&] { bigRun = MigrateIn(big); });
  for (int i = 0; i < 4000 && ReadFileBytes(log).find("Printer Agent: A-") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const RunResult smallRun = MigrateIn(small);
  first.join();
  ASSERT_EQ(0, bigRun.status) << bigRun.err;
  ASSERT_EQ(0, smallRun.status) << smallRun.err;
  const std::string both = ReadFileBytes(log);
  // The precondition of the test: the small run's start banner came before
  // the big run's end banner.
  const std::string startBanner = "\r\n\r\n=========================Start of Logging";
  const std::string endBanner = "\r\n\r\n=========================End of Logging";
  const size_t secondStart = both.find(startBanner, both.find(startBanner, beforeBytes.size()) + 1);
  ASSERT_NE(std::string::npos, secondStart);
  ASSERT_LT(secondStart, both.find(endBanner, beforeBytes.size())) << "the runs did not run at once";

  // A run alone after them.
  ASSERT_EQ(0, MigrateIn(alone).status);
  const std::string all = ReadFileBytes(log);
  WriteFileBytes(Path("before.log"), beforeBytes);
  WriteFileBytes(Path("after.log"), all.substr(both.size()));

  int status = 0;
  const json report = Report(log, &status);
  EXPECT_EQ(1, status);
  ASSERT_EQ(4u, report["runs"].size());
  const json& runs = report["runs"];

  // Before and after: exactly as alone.
  int aloneStatus = 0;
  json beforeAlone = Report(Path("before.log"), &aloneStatus);
  EXPECT_EQ(1, aloneStatus);  // its tree has agents that fail
  json afterAlone = Report(Path("after.log"), &aloneStatus);
  EXPECT_EQ(1, aloneStatus);  // its tree has agents that fail
  EXPECT_EQ(beforeAlone["runs"][0]["agents"], runs[0]["agents"]);
  EXPECT_EQ(beforeAlone["runs"][0]["summary"], runs[0]["summary"]);
  EXPECT_EQ("completed", runs[0]["end"]);
  afterAlone["runs"][0]["run"] = 4;
  EXPECT_EQ(afterAlone["runs"][0], runs[3]);
  EXPECT_EQ(8u, runs[3]["agents"].size());

  // The two that overlapped: marked, told where, and every result given is
  // the agent's own.
  size_t attributed = 0, unattributed = 0;
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ("overlapping", runs[i]["end"]);
    const std::string overlap = runs[i]["overlap"];
    EXPECT_NE(std::string::npos, overlap.find("runs 2 and 3 overlap in this log from byte " +
                                              std::to_string(secondStart)))
        << overlap;
    EXPECT_NE(std::string::npos, overlap.find("each run needs a log of its own")) << overlap;
    for (const json& agent : runs[i]["agents"]) {
      const std::string name = agent["name"];
      if (agent["result"] == "unattributed") {
        ++unattributed;
        continue;
      }
      ++attributed;
      EXPECT_EQ(ExpectedResult(name), agent["result"]) << name;
    }
  }
  EXPECT_LE(attributed + unattributed, kBig + 200u);
  EXPECT_GT(attributed, 0u);
  EXPECT_NE(std::string::npos,
            Ctl({"report", log, "--run", "all", "--output", Path("report.txt")}).err.find("runs 2 and 3 overlap"));
}

// verify of the later run, against its own tree: the agents it holds are
// its own; those converted by the other run are not called missing.
TEST_F(OverlapE2eTest, VerifyOfAnOverlappingRunProvesOnlyWhatItCan) {
  const std::string big = Tree("A", kBig);
  const std::string small = Tree("B", 200);
  const std::string log = Path("shared.log");
  RunResult bigRun;
  std::thread first([&] { bigRun = MigrateIn(big); });
  for (int i = 0; i < 4000 && ReadFileBytes(log).find("Printer Agent: A-") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(0, MigrateIn(small).status);
  first.join();
  ASSERT_EQ(0, bigRun.status);
  const std::string bytes = ReadFileBytes(log);
  ASSERT_LT(bytes.find("Start of Logging", bytes.find("Start of Logging") + 1), bytes.find("End of Logging"))
      << "the runs did not run at once";

  const RunResult r = RunProcess(RegatectlPath(),
                                 {"verify", log, "--run", "2", "--manager", kCtlManager, "--tree", "KVTree",
                                  "--format", "json", "--output", Path("verify.json")},
                                 "", small);
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("runs 1 and 2 overlap")) << r.err;
  const json doc = json::parse(ReadFileBytes(Path("verify.json")));
  EXPECT_EQ("overlapping", doc["runEnd"]);
  size_t holds = 0;
  for (const json& agent : doc["agents"]) {
    const std::string name = agent["name"];
    if (agent["result"] == "holds") {
      ++holds;
      EXPECT_EQ("B-", name.substr(0, 2)) << name;
    } else {
      EXPECT_EQ("unattributed", agent["result"]) << name;
      EXPECT_EQ("A-", name.substr(0, 2)) << name;
    }
  }
  // Where every block of the small run was cut by the big run's records,
  // none of its agents can be proved: then all are unattributed.
  EXPECT_EQ(doc["summary"]["converted"].get<size_t>(), holds + doc["summary"]["unattributed"].get<size_t>());
  EXPECT_EQ(0, doc["summary"]["missing"]);
  EXPECT_EQ(0, doc["summary"]["differs"]);
}

}  // namespace
