// regatectl apply as a process: a plan carried out in stages ends exactly as
// one regate run over a copy of the same tree (tree, log blocks, report);
// agents changed since the plan are left alone; a second apply changes
// nothing; bad input changes nothing; an interrupted or killed run started
// again ends as one uninterrupted run.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/kvtree_generate.h"
#include "tests/regatectl_test_util.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>
#endif

namespace {

using nlohmann::json;

constexpr char kEndBanner[] = "\r\n\r\n=========================End of Logging";
constexpr char kEndRecord[] =
    "\r\n\r\n=========================End of Logging============================ \r\n";
constexpr char kStartBanner[] = "\r\n\r\n=========================Start of Logging for ZEBGATE.SRX";

// A log's agent blocks by agent name, in the log's order: from the record
// "Printer Agent: NAME" up to the next agent or banner.
std::map<std::string, std::vector<std::string>> AgentBlocks(const std::string& log) {
  const std::string head = "Printer Agent: ";
  std::vector<size_t> starts;
  for (size_t p = log.find(head); p != std::string::npos; p = log.find(head, p + 1)) {
    if (p == 0 || log[p - 1] == '\n') starts.push_back(p);
  }
  std::map<std::string, std::vector<std::string>> blocks;
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] : log.size();
    end = std::min(end, log.find("\r\n\r\n=====", starts[i]));
    const std::string block = log.substr(starts[i], end - starts[i]);
    const size_t nameEnd = block.find(" \r\n");
    blocks[block.substr(head.size(), nameEnd - head.size())].push_back(block);
  }
  return blocks;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

class ApplyTest : public RegatectlTest {
 protected:
  // The tree from `fixture` twice: KVTree for apply, and Copy.kvtree beside
  // it, migrated once by regate as the reference.
  void MakeTrees(json fixture) {
    fixture["tree"] = "KVTree";
    ASSERT_EQ("", KvEmuCreateTree(TreeFile(), fixture.dump()));
    referenceDir_ = Path("reference");
    std::filesystem::create_directories(referenceDir_);
    ASSERT_EQ("", KvEmuCreateTree(JoinPath(referenceDir_, "KVTree.kvtree"), fixture.dump()));
    original_ = Export();
  }
  // Rewrites the tree file from `tree` (an export), as if an administrator
  // had changed it by hand.
  void ReplaceTree(const json& tree) {
    RemoveTree(TreeFile());
    for (const char* side : {"-wal", "-shm"}) RemoveTree(TreeFile() + side);
    ASSERT_EQ("", KvEmuCreateTree(TreeFile(), tree.dump()));
  }
  void MakeDemoTrees() { MakeTrees(json::parse(ReadFileBytes(REGATE_DEMO_FIXTURE))); }
  // A generated tree of `agents` under the tests' manager.
  void MakeGeneratedTrees(uint64_t agents, uint64_t seed) {
    std::ostringstream fixture;
    GenerateFixture(agents, seed, fixture);
    json generated = json::parse(fixture.str());
    generated["managers"][0]["name"] = kCtlManager;
    MakeTrees(generated);
  }

  // regate over the reference copy; its log is reference/m.log.
  void MigrateReference() {
    const RunResult r = RunProcess(RegatePath("zebgate"), {"m.log"},
                                   std::string("y") + kCtlManager + "\nKVTree\nx", referenceDir_);
    ASSERT_EQ(0, r.status) << r.out;
    referenceLog_ = ReadFileBytes(JoinPath(referenceDir_, "m.log"));
    std::string error;
    reference_ = json::parse(KvEmuExportTree(JoinPath(referenceDir_, "KVTree.kvtree"), &error));
    ASSERT_EQ("", error);
  }

  void MakePlan() {
    const RunResult plan = Ctl({"plan", "--manager", kCtlManager, "--tree", "KVTree", "--format",
                                "json", "--output", "plan.json"});
    ASSERT_EQ(0, plan.status) << plan.err;
    plan_ = json::parse(ReadFileBytes(Path("plan.json")));
  }

  // The names of the agents the plan changes, in its order.
  std::vector<std::string> Changed() const {
    std::vector<std::string> names;
    for (const json& a : plan_["agents"]) {
      if (a["before"] != a["after"]) names.push_back(a["name"]);
    }
    return names;
  }

  RunResult Apply(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"apply", "plan.json", "--log", "a.log", "--format", "json",
                                     "--output", "apply.json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Ctl(args);
  }
  json Rows() const { return json::parse(ReadFileBytes(Path("apply.json")))["agents"]; }
  std::map<std::string, std::string> ResultsByName() const {
    std::map<std::string, std::string> results;
    for (const json& row : Rows()) results[row["name"]] = row["result"];
    return results;
  }

  // Each agent's result in the report of every run of `log` (dir relative).
  std::map<std::string, std::string> Report(const std::string& dir, const std::string& log) {
    const RunResult r = RunProcess(RegatectlPath(), {"report", log, "--run", "all", "--format", "json"},
                                   "", dir);
    // 1 when a run has failed agents: the reference's demo run has some.
    EXPECT_LE(r.status, 1) << r.err;
    std::map<std::string, std::string> results;
    const json doc = json::parse(r.out);
    for (const json& run : doc["runs"]) {
      for (const json& agent : run["agents"]) results[agent["name"]] = agent["result"];
    }
    return results;
  }

  // What a whole staged apply must end as: the reference tree, the
  // reference's block once for every agent the plan changes and for no
  // other, the same report.
  void ExpectAsOneRegateRun() {
    EXPECT_EQ(reference_, Export());
    const auto blocks = AgentBlocks(ReadFileBytes(Path("a.log")));
    const auto referenceBlocks = AgentBlocks(referenceLog_);
    const std::vector<std::string> changed = Changed();
    EXPECT_EQ(std::set<std::string>(changed.begin(), changed.end()).size(), blocks.size());
    for (const std::string& name : changed) {
      SCOPED_TRACE(name);
      ASSERT_EQ(1u, blocks.count(name));
      EXPECT_EQ(referenceBlocks.at(name), blocks.at(name));
    }
    ExpectSameReport();
  }
  // Every row shows its agent's id and load strings as the plan holds them,
  // and no note: nothing of one row is left in the next.
  void ExpectRowsShowThePlan(const json& rows) const {
    std::map<std::string, json> planned;
    for (const json& a : plan_["agents"]) planned[a["name"]] = a;
    auto loadString = [](const json& state) {
      return state.contains("loadString") ? state["loadString"] : json(nullptr);
    };
    for (const json& row : rows) {
      SCOPED_TRACE(row.dump());
      const json& a = planned.at(row["name"]);
      EXPECT_EQ(a["id"], row["id"]);
      EXPECT_EQ(loadString(a["before"]), row["oldLoadString"]);
      EXPECT_EQ(loadString(a["after"]), row["newLoadString"]);
      EXPECT_TRUE(row["note"].is_null());
    }
  }
  void ExpectSameReport() {
    const std::map<std::string, std::string> reported = Report(dir_, "a.log");
    const std::map<std::string, std::string> referenceReported = Report(referenceDir_, "m.log");
    const std::vector<std::string> changed = Changed();
    EXPECT_EQ(std::set<std::string>(changed.begin(), changed.end()).size(), reported.size());
    for (const auto& [name, result] : reported) EXPECT_EQ(referenceReported.at(name), result) << name;
  }

  std::string referenceDir_;
  std::string referenceLog_;
  json original_;
  json reference_;
  json plan_;
};

TEST_F(ApplyTest, StagedApplyOfTheDemoEndsAsOneRegateRun) {
  MakeDemoTrees();
  MigrateReference();
  MakePlan();
  const std::vector<std::string> changed = Changed();
  ASSERT_GT(changed.size(), 3u);

  const RunResult first = Apply({"--limit", "3"});
  EXPECT_EQ(0, first.status) << first.err;
  EXPECT_EQ("", first.err);  // no terminal: no progress line
  json rows = Rows();
  ASSERT_EQ(3u, rows.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(changed[i], rows[i]["name"]);
    EXPECT_EQ("applied", rows[i]["result"]) << rows[i].dump();
  }
  const json summary = json::parse(ReadFileBytes(Path("apply.json")))["summary"];
  EXPECT_EQ(json({{"applied", 3}}), summary);

  const RunResult rest = Apply();
  EXPECT_EQ(0, rest.status) << rest.err;
  rows = Rows();
  ASSERT_EQ(changed.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(changed[i], rows[i]["name"]);
    EXPECT_EQ(i < 3 ? "already-applied" : "applied", rows[i]["result"]) << rows[i].dump();
  }
  ExpectRowsShowThePlan(rows);
  ExpectAsOneRegateRun();
  const std::string log = ReadFileBytes(Path("a.log"));
  EXPECT_EQ(2u, Count(log, kStartBanner));
  EXPECT_EQ(2u, Count(log, kEndBanner));
  EXPECT_EQ(0u, log.rfind(kStartBanner, 0));

  // A second apply of the whole plan changes nothing and says so.
  const json tree = Export();
  const RunResult again = Apply();
  EXPECT_EQ(0, again.status) << again.err;
  for (const json& row : Rows()) EXPECT_EQ("already-applied", row["result"]) << row.dump();
  EXPECT_EQ(tree, Export());
  const std::string logAfter = ReadFileBytes(Path("a.log"));
  EXPECT_EQ(AgentBlocks(log), AgentBlocks(logAfter));
  EXPECT_EQ(3u, Count(logAfter, kEndBanner));
}

// Under Wine, where every process and file call is slower, a fifth of it.
#ifdef _WIN32
constexpr uint64_t kGeneratedAgents = 2000;
#else
constexpr uint64_t kGeneratedAgents = 10000;
#endif

TEST_F(ApplyTest, StagedApplyOfTenThousandAgentsEndsAsOneRegateRun) {
  MakeGeneratedTrees(kGeneratedAgents, 7);
  MigrateReference();
  MakePlan();
  ASSERT_GT(Changed().size(), kGeneratedAgents / 10);
  const RunResult first = Apply({"--limit", "10"});
  EXPECT_EQ(0, first.status) << first.err;
  const RunResult rest = Apply();
  EXPECT_EQ(0, rest.status) << rest.err;
  std::map<std::string, size_t> results;
  for (const json& row : Rows()) ++results[row["result"].get<std::string>()];
  EXPECT_EQ(10u, results["already-applied"]);
  EXPECT_EQ(Changed().size() - 10, results["applied"]);
  ExpectAsOneRegateRun();
}

TEST_F(ApplyTest, AgentsChangedSinceThePlanAreLeftAlone) {
  MakeDemoTrees();
  MakePlan();
  const std::vector<std::string> changed = Changed();
  // One agent's load string, another's PH and a third one's snap-in changed
  // by hand after review.
  json tree = Export();
  for (json& a : tree["managers"][0]["agents"]) {
    if (a["name"] == changed[0]) a["loadString"] = "ZEBGATE ADDR=10.7.7.7 Par1";
    if (a["name"] == changed[1]) a["ph"] = "set by hand";
    if (a["name"] == changed[2]) a["snapin"] = "Other.pc2";
  }
  ReplaceTree(tree);

  EXPECT_EQ(1, Apply().status);
  std::map<std::string, std::string> results = ResultsByName();
  EXPECT_EQ("changed-since-plan", results[changed[0]]);
  EXPECT_EQ("changed-since-plan", results[changed[1]]);
  EXPECT_EQ("changed-since-plan", results[changed[2]]);
  for (size_t i = 3; i < changed.size(); ++i) EXPECT_EQ("applied", results[changed[i]]);
  const json after = Export();
  const auto blocks = AgentBlocks(ReadFileBytes(Path("a.log")));
  for (size_t i = 0; i < 3; ++i) {
    for (const json& a : after["managers"][0]["agents"]) {
      for (const json& b : tree["managers"][0]["agents"]) {
        if (a["name"] == b["name"] && a["name"] == changed[i]) {
          EXPECT_EQ(b, a);  // not a byte of it written
        }
      }
    }
    EXPECT_EQ(0u, blocks.count(changed[i]));
  }
  // Never forced: a second run leaves them as well.
  EXPECT_EQ(1, Apply().status);
  EXPECT_EQ(after, Export());
}

TEST_F(ApplyTest, AnAgentWhosePrinterChangedIsLeftAlone) {
  // The agent is as the plan found it, but its print server is now a QTe:
  // the migration would choose another queue than the one reviewed.
  MakeDemoTrees();
  MakePlan();
  json tree = Export();
  for (json& a : tree["managers"][0]["agents"]) {
    if (a["name"] == "PA-Zeb-Address-Par1") a["adapterModels"] = json::array({"Tolnet QTe"});
  }
  ReplaceTree(tree);
  EXPECT_EQ(1, Apply().status);
  const json rows = Rows();
  ASSERT_EQ("PA-Zeb-Address-Par1", rows[0]["name"]);
  EXPECT_EQ("changed-since-plan", rows[0]["result"]);
  EXPECT_NE(std::string::npos, rows[0]["note"].get<std::string>().find("the printer changed"))
      << rows[0].dump();
  EXPECT_EQ("applied", rows[1]["result"]);
  const json after = Export();
  EXPECT_EQ(tree["managers"][0]["agents"][0], after["managers"][0]["agents"][0]);
  EXPECT_EQ(0u, AgentBlocks(ReadFileBytes(Path("a.log"))).count("PA-Zeb-Address-Par1"));
}

TEST_F(ApplyTest, AnAgentLeftBetweenItsTwoWritesIsFinished) {
  // A run stopped between the conversion's snap-in write and its load
  // string write leaves the agent as before but with the new snap-in. One
  // stopped after the snap-in write of an agent whose load string cannot be
  // converted leaves it as the plan's after, but with its console buffers.
  MakeDemoTrees();
  MigrateReference();
  MakePlan();
  std::map<std::string, json> afterOf;
  size_t snapinOnly = 0;
  for (const json& a : plan_["agents"]) {
    if (a["action"] == "convert") afterOf[a["name"]] = a["after"];
    if (a["action"] == "not-convertible" && a["consoleBuffers"] > 0 && a["before"] != a["after"]) {
      afterOf[a["name"]] = a["after"];
      ++snapinOnly;
    }
  }
  ASSERT_GT(snapinOnly, 0u);
  json tree = Export();
  for (json& a : tree["managers"][0]["agents"]) {
    const auto it = afterOf.find(a["name"]);
    if (it != afterOf.end() && it->second.contains("snapin")) a["snapin"] = it->second["snapin"];
  }
  ReplaceTree(tree);
  const RunResult r = Apply();
  EXPECT_EQ(0, r.status) << r.err;
  for (const json& row : Rows()) EXPECT_EQ("applied", row["result"]) << row.dump();
  EXPECT_EQ(reference_, Export());
  const auto blocks = AgentBlocks(ReadFileBytes(Path("a.log")));
  const auto referenceBlocks = AgentBlocks(referenceLog_);
  for (const auto& [name, block] : blocks) EXPECT_EQ(referenceBlocks.at(name), block) << name;
}

TEST_F(ApplyTest, ChoosesByNameAndLimitAndTellsMissingAgents) {
  MakeDemoTrees();
  MakePlan();
  const std::vector<std::string> changed = Changed();
  const RunResult named =
      Apply({"--agent", changed[4], "--agent", changed[2], "--agent", changed[3], "--limit", "2"});
  EXPECT_EQ(0, named.status) << named.err;
  json rows = Rows();
  ASSERT_EQ(2u, rows.size());  // the first two named, in the plan's order
  EXPECT_EQ(changed[2], rows[0]["name"]);
  EXPECT_EQ(changed[3], rows[1]["name"]);

  // An agent the plan does not change is named: told, not an error.
  std::string unchangedName;
  for (const json& a : plan_["agents"]) {
    if (a["before"] == a["after"]) unchangedName = a["name"];
  }
  const RunResult unchanged = Apply({"--agent", unchangedName});
  EXPECT_EQ(0, unchanged.status);
  EXPECT_NE(std::string::npos, unchanged.err.find("does not change this agent")) << unchanged.err;
  EXPECT_EQ(0u, Rows().size());

  // An agent deleted since the plan is missing.
  json tree = Export();
  json& agents = tree["managers"][0]["agents"];
  agents.erase(std::remove_if(agents.begin(), agents.end(),
                              [&](const json& a) { return a["name"] == changed[0]; }),
               agents.end());
  ReplaceTree(tree);
  EXPECT_EQ(1, Apply().status);
  const std::map<std::string, std::string> results = ResultsByName();
  EXPECT_EQ("missing", results.at(changed[0]));
  EXPECT_EQ("already-applied", results.at(changed[2]));
  EXPECT_EQ("applied", results.at(changed[1]));
}

TEST_F(ApplyTest, FailedCallIsTheAgentsResultWithItsLine) {
  MakeDemoTrees();
  MakePlan();
  // A call that stops the agent, and a step that fails while the conversion
  // goes on (a console buffer left), each on an agent of its own that the
  // plan changes and whose printer has console buffers: the log's reader
  // counts both agents failed, and so does apply, with the line the log
  // holds.
  const struct {
    const char* op;
    uint32_t nth;
    const char* note;
  } rows[] = {
      // The agent's second modification (load string and PH).
      {"KVDPPsmModifyMODObjectAttrs", 2,
       "KVDPPsmModifyMODObjectAttrs (status 2); written: the snap-in only, the load string not; "
       "run the same apply again"},
      // A step failed: the load string is kept back, so the next run
      // finishes the agent.
      {"KVDPPsmDeleteMODObject", 1,
       "KVDPPsmDeleteMODObject (a step failed); written: the snap-in only, the load string not; "
       "run the same apply again"},
  };
  json tree = Export();
  std::vector<std::string> withBuffers;
  for (const std::string& name : Changed()) {
    for (const json& a : tree["managers"][0]["agents"]) {
      if (a["name"] == name && a.value("consoleBuffers", 0) > 0) withBuffers.push_back(name);
    }
  }
  ASSERT_GE(withBuffers.size(), 2u);
  tree["faults"] = json::array();
  std::map<std::string, std::string> notes;
  for (size_t i = 0; i < 2; ++i) {
    tree["faults"].push_back({{"op", rows[i].op}, {"status", 2}, {"agent", withBuffers[i]}, {"nth", rows[i].nth}});
    notes[withBuffers[i]] = rows[i].note;
  }
  ReplaceTree(tree);
  EXPECT_EQ(1, Apply().status);
  const std::map<std::string, std::string> reported = Report(dir_, "a.log");
  for (const json& r : Rows()) {
    SCOPED_TRACE(r.dump());
    const auto note = notes.find(r["name"]);
    if (note == notes.end()) {
      EXPECT_EQ("applied", r["result"]);
      EXPECT_TRUE(r["note"].is_null());  // a failed row's note is not carried on
      continue;
    }
    EXPECT_EQ("failed", r["result"]);
    EXPECT_EQ(note->second, r["note"]);
    EXPECT_EQ("failed", reported.at(note->first));
  }
}

TEST_F(ApplyTest, BadInputChangesNothing) {
  MakeDemoTrees();
  MakePlan();
  WriteFileBytes(Path("cut.json"), ReadFileBytes(Path("plan.json")).substr(0, 300));
  WriteFileBytes(Path("other.json"), R"({"format": "something-else"})");
  json otherFamily = plan_;
  otherFamily["family"] = "tolgate";
  WriteFileBytes(Path("tolgate.json"), otherFamily.dump());
  std::filesystem::create_directories(Path("logdir"));
  const std::vector<std::string> changed = Changed();
  struct Case {
    std::vector<std::string> args;
    std::string errHas;
  };
  const std::vector<Case> cases = {
      {{"apply", "plan.json", "--log", "a.log", "--agent", "PA-Nobody"}, "PA-Nobody: the plan has no such agent"},
      {{"apply", "plan.json", "--log", "a.log", "--limit", "0"}, "--limit 0: give a whole number"},
      {{"apply", "plan.json", "--log", "a.log", "--limit", "-3"}, "--limit -3"},
      {{"apply", "plan.json", "--log", "a.log", "--limit", "ten"}, "--limit ten"},
      {{"apply", "plan.json", "--log", "logdir"}, "--log logdir: the log cannot be opened"},
      {{"apply", "plan.json", "--log", std::string(300, 'l')}, "the log cannot be opened"},
      {{"apply", "plan.json", "--log", "a.log", "--format", "html"}, ""},
      {{"apply", "missing.json", "--log", "a.log"}, "missing.json: cannot be opened"},
      {{"apply", "tolgate.json", "--log", "a.log"}, "the plan is for the tolgate family; this regatectl converts zebgate"},
      {{"apply", "--log", "a.log"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = Ctl(c.args);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.errHas)) << r.err;
    EXPECT_FALSE(FileExists(Path("a.log")));
    EXPECT_EQ(original_, Export());
  }
  // A plan file restore refuses is refused in the same words.
  for (const char* plan : {"cut.json", "other.json"}) {
    SCOPED_TRACE(plan);
    const RunResult restore = Ctl({"restore", plan});
    const RunResult apply = Ctl({"apply", plan, "--log", "a.log"});
    EXPECT_EQ(2, restore.status);
    EXPECT_EQ(2, apply.status);
    EXPECT_FALSE(restore.err.empty());
    EXPECT_EQ(restore.err, apply.err);
    EXPECT_FALSE(FileExists(Path("a.log")));
    EXPECT_EQ(original_, Export());
  }
}

TEST_F(ApplyTest, ManagerNotReachedIsStatusThreeWithBanners) {
  MakeDemoTrees();
  MakePlan();
  json plan = plan_;
  plan["manager"] = ".NoSuch.Manager";
  WriteFileBytes(Path("plan.json"), plan.dump());
  const RunResult r = Apply();
  EXPECT_EQ(3, r.status);
  const std::string log = ReadFileBytes(Path("a.log"));
  EXPECT_EQ(0u, log.rfind(kStartBanner, 0));
  EXPECT_NE(std::string::npos, log.find("Error occurred accessing the QORAM."));
  EXPECT_TRUE(EndsWith(log, kEndRecord));
  EXPECT_EQ(original_, Export());
}

#ifndef _WIN32
// Starts apply as a process of its own, standard output and error to files.
pid_t StartApply(const std::string& dir) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    freopen("apply.out", "w", stdout);
    freopen("apply.err", "w", stderr);
    freopen("/dev/null", "r", stdin);
    const std::string exe = RegatectlPath();
    execl(exe.c_str(), exe.c_str(), "apply", "plan.json", "--log", "a.log", "--format", "json",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

int WaitStatus(pid_t child) {
  int raw = 0;
  waitpid(child, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
}

// Runs regatectl in `dir` with standard error on a terminal, standard output
// to out.txt (or to the terminal too) and nothing on standard input; returns
// what the terminal got.
std::string RunWithErrorOnTerminal(const std::string& dir, const std::vector<std::string>& args,
                                   bool outputToo = false) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
  const std::string slaveName = ptsname(master);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int tty = open(slaveName.c_str(), O_RDWR);
    if (tty < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(tty, 2);
    if (outputToo) {
      dup2(tty, 1);
    } else {
      freopen("out.txt", "w", stdout);
    }
    freopen("/dev/null", "r", stdin);
    const std::string exe = RegatectlPath();
    std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  std::string seen;
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // the terminal's last holder has gone
    seen.append(buffer, static_cast<size_t>(got));
  }
  waitpid(child, nullptr, 0);
  close(master);
  return seen;
}

TEST_F(ApplyTest, ProgressLineOnlyOnATerminalNeverInTheOutput) {
  MakeGeneratedTrees(2000, 3);
  MakePlan();
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"plan", "--manager", kCtlManager, "--tree", "KVTree", "--format", "json"}, "\rplan: "},
      {{"apply", "plan.json", "--log", "a.log", "--format", "json"}, "\rapply: "},
      {{"verify", "a.log", "--manager", kCtlManager, "--tree", "KVTree", "--format", "json"}, "\rverify: "},
      {{"restore", "plan.json", "--dry-run", "--format", "json"}, "\rrestore: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::string terminal = RunWithErrorOnTerminal(dir_, c.args);
    EXPECT_NE(std::string::npos, terminal.find(c.line)) << terminal;
    // The line is cleared at the end: the last bytes are blanks between two
    // carriage returns.
    ASSERT_GT(terminal.size(), 2u);
    EXPECT_EQ('\r', terminal.back());
    const std::string out = ReadFileBytes(Path("out.txt"));
    EXPECT_EQ(std::string::npos, out.find('\r'));
    EXPECT_NO_THROW(json::parse(out));
  }
  // The apply's counts: everything converted, the selection as the total.
  const std::string terminal = RunWithErrorOnTerminal(dir_, {"apply", "plan.json", "--log", "b.log"});
  EXPECT_NE(std::string::npos, terminal.find(" converted, ")) << terminal;
  EXPECT_EQ(std::string::npos, ReadFileBytes(Path("a.log")).find("apply: "));
}

// The lines a terminal shows after `bytes`: a carriage return moves to the
// line's start and what follows writes over it; blank lines are left out.
std::vector<std::string> ScreenLines(const std::string& bytes) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column < line.size()) {
        line[column] = c;
      } else {
        line.push_back(c);
      }
      ++column;
    }
  }
  std::vector<std::string> shown;
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) shown.push_back(line);
  }
  return shown;
}

// Rows written to the terminal that shows the progress line: every row
// stands whole on a line of its own, and no progress text is left.
TEST_F(ApplyTest, RowsOnTheTerminalNeverShareALineWithTheProgress) {
  MakeGeneratedTrees(3000, 5);
  MakePlan();
  const std::vector<std::string> changed = Changed();
  for (const char* format : {"csv", "table"}) {
    SCOPED_TRACE(format);
    const std::string log = std::string(format) + ".log";
    const std::string terminal =
        RunWithErrorOnTerminal(dir_, {"apply", "plan.json", "--log", log, "--format", format}, true);
    // The progress line was drawn at least once.
    ASSERT_NE(std::string::npos, terminal.find("\rapply: ")) << terminal.substr(0, 2000);
    const std::vector<std::string> lines = ScreenLines(terminal);
    // A row starts with the agent's id.
    size_t rows = 0;
    for (const std::string& line : lines) {
      EXPECT_EQ(std::string::npos, line.find("apply: ")) << line;
      const size_t first = line.find_first_not_of(' ');
      if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first])) &&
          line.find("applied") != std::string::npos) {
        ++rows;
      }
    }
    // The first apply converts them all; the second finds them applied.
    EXPECT_EQ(changed.size(), rows);
    if (std::string(format) == "csv") {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ("\xEF\xBB\xBFid,name,result,oldLoadString,newLoadString,note", lines[0]);
      for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(5, std::count(lines[i].begin(), lines[i].end(), ',')) << lines[i];
        EXPECT_TRUE(lines[i].find(",applied,") != std::string::npos) << lines[i];
      }
    }
  }
}

// No prompt and no key: standard input is never read. It is a file here
// whose open description the child shares, so any read would move its
// offset.
TEST_F(ApplyTest, NeverReadsStandardInput) {
  MakeDemoTrees();
  MakePlan();
  WriteFileBytes(Path("answers.txt"), "y\nyes\nx\n\n");
  const int input = open(Path("answers.txt").c_str(), O_RDONLY);
  ASSERT_GE(input, 0);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(127);
    dup2(input, 0);
    freopen("apply.out", "w", stdout);
    freopen("apply.err", "w", stderr);
    const std::string exe = RegatectlPath();
    execl(exe.c_str(), exe.c_str(), "apply", "plan.json", "--log", "a.log", "--format", "json",
          "--output", "apply.json", static_cast<char*>(nullptr));
    _exit(127);
  }
  int raw = 0;
  waitpid(child, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw));
  // The demo tree has agents whose conversion fails: 1, and rows for all.
  EXPECT_LE(WEXITSTATUS(raw), 1) << ReadFileBytes(Path("apply.err"));
  EXPECT_EQ(Changed().size(), Rows().size());
  EXPECT_EQ(0, lseek(input, 0, SEEK_CUR));
  close(input);
}

class ApplyCrashTest : public ApplyTest {
 protected:
  // A generated tree of `agents`, the reference migrated, the plan made.
  void SetUpGenerated(uint64_t agents) {
    MakeGeneratedTrees(agents, 11);
    MigrateReference();
    MakePlan();
  }
  // Waits until the log holds `blocks` more agent blocks than when called
  // (or the child ended).
  void WaitForBlocks(pid_t child, size_t blocks) {
    blocks += Count(ReadFileBytes(Path("a.log")), "\r\nPrinter Agent: ");
    for (int i = 0; i < 3000; ++i) {
      if (Count(ReadFileBytes(Path("a.log")), "\r\nPrinter Agent: ") >= blocks) return;
      if (waitpid(child, nullptr, WNOHANG) == child) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

TEST_F(ApplyCrashTest, InterruptFinishesTheAgentAndWritesTheEndBanner) {
  SetUpGenerated(3000);
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const pid_t child = StartApply(dir_);
    WaitForBlocks(child, 20);
    kill(child, signal);
    const int status = WaitStatus(child);
    ASSERT_EQ(1, status) << ReadFileBytes(Path("apply.err"));
    const std::string log = ReadFileBytes(Path("a.log"));
    // The run's last record is its end banner, after whole agent blocks
    // only (a converted or a failed agent may come last).
    EXPECT_TRUE(EndsWith(log, kEndRecord));
    for (const auto& [name, result] : Report(dir_, "a.log")) EXPECT_NE("interrupted", result) << name;
    const json out = json::parse(ReadFileBytes(Path("apply.out")));
    EXPECT_TRUE(out["interrupted"].get<bool>());
    EXPECT_GT(out["summary"]["not-reached"].get<int>(), 0);
    EXPECT_NE(std::string::npos, ReadFileBytes(Path("apply.err")).find("agents not reached"));
  }
  WriteFileBytes(Path("apply.json"), "");
  EXPECT_EQ(0, Apply().status);
  ExpectAsOneRegateRun();
}

TEST_F(ApplyCrashTest, KilledAtRandomMomentsAndStartedAgainEndsAsOneRun) {
  SetUpGenerated(3000);
  std::mt19937 random(20261213);
  int kills = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t child = StartApply(dir_);
    // A whole run takes about a tenth of a second (a few times that under
    // the sanitizers): the kills fall anywhere in it, most before its end.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    kill(child, SIGKILL);
    const int status = WaitStatus(child);
    if (status == -SIGKILL) {
      ++kills;
      continue;
    }
    ASSERT_EQ(0, status) << ReadFileBytes(Path("apply.err"));
    break;
  }
  EXPECT_GT(kills, 0);
  // Started again once, it finishes: every agent as the one regate run left it.
  ASSERT_EQ(0, Apply().status);
  for (const json& row : Rows()) {
    EXPECT_TRUE(row["result"] == "applied" || row["result"] == "already-applied") << row.dump();
  }
  EXPECT_EQ(reference_, Export());
  // Every agent's whole block is in the log, byte for byte, and no agent
  // was converted twice; only an agent killed after its write and before
  // its closing text (at most one per kill) has a cut block instead.
  const auto blocks = AgentBlocks(ReadFileBytes(Path("a.log")));
  const auto referenceBlocks = AgentBlocks(referenceLog_);
  int cut = 0;
  for (const std::string& name : Changed()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(1u, blocks.count(name));
    const std::string& whole = referenceBlocks.at(name)[0];
    const std::vector<std::string>& seen = blocks.at(name);
    const size_t wholeCount = static_cast<size_t>(std::count(seen.begin(), seen.end(), whole));
    EXPECT_LE(wholeCount, 1u);
    if (wholeCount == 0) ++cut;
    for (const std::string& block : seen) {
      if (block != whole) {
        EXPECT_EQ(0u, whole.rfind(block, 0)) << "not a cut of the whole block";
      }
    }
  }
  EXPECT_LE(cut, kills);
}
#endif

}  // namespace
