// What the tests of apply, restore and verify under failing calls share: a
// small tree whose agents take every road of the conversion, the agents'
// states as the tree holds them, runs of regatectl with a fault file
// (KVEMU_FAULTS, so that calls before the attach fail as well as the ones
// after it), and the call points of an unfaulted run read from the journal.

#ifndef REGATE_TESTS_FAULT_SWEEP_UTIL_H_
#define REGATE_TESTS_FAULT_SWEEP_UTIL_H_

#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/regatectl_test_util.h"

// A QTe print server on a port whose queue the model decides (Tolvex9, or
// Zeb2 when the model is not read), a regular one reached by its manager
// and name, one whose load string cannot be converted (its snap-in is all
// the plan changes), one of another vendor and one already converted.
inline nlohmann::json SweepFixture() {
  return nlohmann::json::parse(R"({"tree": "KVTree", "journal": false, "managers": [{"name": ".QORAM1.Print.Acme",
    "agents": [
      {"id": 201, "name": "PA-Qte-Ser", "printer": ".PR-Qte-Ser.Print.Acme",
       "loadString": "ZEBGATE ADDR=10.1.4.20 Ser", "ph": "PH-Legacy", "snapin": "KVAdmin.pc2",
       "adapterModels": ["Tolnet QTe"], "consoleBuffers": 2},
      {"id": 202, "name": "PA-Reg-Par2",
       "loadString": "ZEBGATE ADDR=finance-prt1.acme.example Par2", "snapin": "KVAdmin.pc2",
       "adapterModels": ["Tolnet Pro"], "consoleBuffers": 1},
      {"id": 203, "name": "PA-Port-First", "printer": ".PR-Port-First.Print.Acme",
       "loadString": "ZEBGATE PORT=Par1 ADDR=10.1.3.3", "snapin": "KVAdmin.pc2",
       "adapterModels": ["Tolnet Pro"], "consoleBuffers": 1},
      {"id": 204, "name": "PA-Other", "printer": ".PR-Other.Print.Acme",
       "loadString": "HPGATE ADDR=10.1.8.8 Par1", "snapin": "HpCtrl.pc2", "consoleBuffers": 1},
      {"id": 205, "name": "PA-Done", "printer": ".PR-Done.Print.Acme",
       "loadString": "QORAGW PORT=LPR HOSTADDRESS=10.1.9.9 SPOLL=60 GETCOMMUNITYSTRING=tessel PRINTERNAME=Zeb0",
       "ph": "", "snapin": "ZebCtrl.pc2", "adapterModels": ["Tolnet Pro"], "consoleBuffers": 0}
    ]}]})");
}

// One client call of a run: the operation and which of its calls.
struct CallPoint {
  std::string op;
  uint32_t nth;
};

// Every call of a journal that can fail, as (operation, nth call of it).
// KVUnicodeLength and KVUnicodeSize return a length, not a status.
inline std::vector<CallPoint> CallPoints(const std::vector<std::string>& journal) {
  std::map<std::string, uint32_t> counts;
  std::vector<CallPoint> points;
  for (const std::string& line : journal) {
    const std::string op = line.substr(0, line.find(' '));
    if (op == "KVUnicodeLength" || op == "KVUnicodeSize") continue;
    points.push_back({op, ++counts[op]});
  }
  return points;
}

class FaultTest : public RegatectlTest {
 protected:
  // A fresh tree from `fixture` (an export or a fixture), its old files gone.
  void MakeTree(const nlohmann::json& fixture) {
    RemoveTree(TreeFile());
    for (const char* side : {"-wal", "-shm"}) RemoveTree(TreeFile() + side);
    ASSERT_EQ("", KvEmuCreateTree(TreeFile(), fixture.dump()));
  }

  // Each agent's state as a plan writes it (no member when absent, null
  // without a value), by name.
  std::map<std::string, nlohmann::json> States() const {
    std::map<std::string, nlohmann::json> states;
    const nlohmann::json tree = Export();
    for (const nlohmann::json& a : tree["managers"][0]["agents"]) {
      nlohmann::json state = nlohmann::json::object();
      for (const char* key : {"loadString", "ph", "snapin"}) {
        if (a.contains(key)) state[key] = a[key];
      }
      states[a["name"]] = state;
    }
    return states;
  }

  // regatectl with `faults` (a JSON array of directives) failing calls from
  // the process's first one; no fault file when empty.
  RunResult CtlWithFaults(const std::vector<std::string>& args, const nlohmann::json& faults) {
    if (faults.empty()) return Ctl(args);
    const std::string file = Path("faults.json");
    WriteFileBytes(file, nlohmann::json({{"faults", faults}}).dump());
    SetFaultFile(file);
    const RunResult r = Ctl(args);
    SetFaultFile("");
    return r;
  }

  void MakePlan() {
    const RunResult plan = Ctl({"plan", "--manager", kCtlManager, "--tree", "KVTree", "--format",
                                "json", "--output", "plan.json"});
    ASSERT_EQ(0, plan.status) << plan.err;
    plan_ = nlohmann::json::parse(ReadFileBytes(Path("plan.json")));
  }
  // The plan's agents by name.
  std::map<std::string, nlohmann::json> Planned() const {
    std::map<std::string, nlohmann::json> planned;
    for (const nlohmann::json& a : plan_["agents"]) planned[a["name"]] = a;
    return planned;
  }

  // Each agent's result in the first run of the log `log`.
  std::map<std::string, std::string> ReportedFirstRun(const std::string& log) {
    const RunResult r = Ctl({"report", log, "--run", "all", "--format", "json"});
    std::map<std::string, std::string> results;
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out;
    if (doc.is_discarded() || doc["runs"].empty()) return results;
    for (const nlohmann::json& agent : doc["runs"][0]["agents"]) results[agent["name"]] = agent["result"];
    return results;
  }

  // The statuses to try at call point `index`: both in the full sweep, one
  // of them in turn otherwise.
  static std::vector<int32_t> Statuses(size_t index) {
    const char* full = std::getenv("REGATE_FAULT_SWEEP");
    if (full != nullptr && std::string(full) == "full") return {-1, 5};
    return {index % 2 == 0 ? -1 : 5};
  }

  static void SetFaultFile(const std::string& value) {
#ifdef _WIN32
    _putenv_s("KVEMU_FAULTS", value.c_str());
#else
    if (value.empty()) {
      unsetenv("KVEMU_FAULTS");
    } else {
      setenv("KVEMU_FAULTS", value.c_str(), 1);
    }
#endif
  }

  nlohmann::json plan_;
};

// A fault directive.
inline nlohmann::json Fault(const std::string& op, int32_t status, uint32_t nth,
                            const std::string& agent = "") {
  nlohmann::json f = {{"op", op}, {"status", status}, {"nth", nth}};
  if (!agent.empty()) f["agent"] = agent;
  return f;
}

#endif  // REGATE_TESTS_FAULT_SWEEP_UTIL_H_
