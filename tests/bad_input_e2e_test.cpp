// regatectl report and restore over files that are damaged or hostile: each
// gives one clear line and a defined status, and what can be read is read.
// (Files of many gigabytes are measured by bench/bad_input_bench.sh.)

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/expected_log.h"
#include "tests/regatectl_test_util.h"

namespace {

using nlohmann::json;

// Each damaged log is built from a start banner, agent blocks for another gateway and an end
// banner, all taken from the shared expected-log helpers.
const std::string kStart = StartBannerRec("ZEBGATE");
const std::string& kEnd = kEndBannerRec;
std::string Other(const std::string& name) { return OtherModuleBlock(name); }

using BadInputTest = RegatectlTest;

TEST_F(BadInputTest, DamagedLogsAreReadAsFarAsTheyGo) {
  // The length 8 keeps the NUL: "PA-" is 3 bytes, the NUL is 1 and "-nul" is 4. Without the
  // length, the name would end after "PA-".
  const std::string nulName = std::string("PA-\0-nul", 8);
  const struct {
    const char* what;
    std::string log;
    int status;
    // Each entry is the agent's name and its result joined by one space, as the loop below builds
    // them from the JSON report.
    std::vector<std::string> agents;  // "name result"
    std::string end;
  } cases[] = {
      {"the last record cut by a kill", kStart + Other("PA-1") + "Printer Ag", 1, {"PA-1 other-gateway"},
       "interrupted"},
      {"NUL bytes in a name and between records", kStart + Other(nulName) + std::string(300, '\0') + " \r\n" + kEnd, 0,
       {nulName + " other-gateway"}, "completed"},
      {"bytes Windows-1252 does not define", kStart + Other("PA-\x81\x8D\x8F\x90\x9D") + kEnd, 0,
       {"PA-\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D other-gateway"}, "completed"},
      {"a line of 200,000 bytes between agents",
       kStart + Other("PA-1") + std::string(200000, 'x') + " \r\n" + Other("PA-2") + kEnd, 0,
       {"PA-1 other-gateway", "PA-2 other-gateway"}, "completed"},
      {"a record of 100,000 lines between agents",
       kStart + Other("PA-1") + [] {
         std::string lines;
         for (int i = 0; i < 100000; ++i) lines += "y\r\n";
         return lines;
       }() + " \r\n" + Other("PA-2") + kEnd,
       0, {"PA-1 other-gateway", "PA-2 other-gateway"}, "completed"},
  };
  // The same file name is rewritten for each case, so each run reads only that case's bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Path("bad.log"), c.log);
    const RunResult r = Ctl({"report", "bad.log", "--format", "json"});
    EXPECT_EQ(c.status, r.status) << r.err;
    // Only the report's first run is compared. Its end field says whether the log completed or was
    // interrupted.
    const json run = json::parse(r.out)["runs"][0];
    std::vector<std::string> agents;
    for (const json& agent : run["agents"]) {
      agents.push_back(agent["name"].get<std::string>() + " " + agent["result"].get<std::string>());
    }
    EXPECT_EQ(c.agents, agents);
    EXPECT_EQ(c.end, run["end"]);
  }
}

TEST_F(BadInputTest, FilesThatAreNoLogOrNoPlanAreRefusedWithOneLine) {
  // Every plan case starts from this prefix, which leaves the agents array open for the hostile
  // agent that follows.
  const std::string head = R"({"format": "regate-plan", "version": 1, "manager": "M", "tree": "T", "agents": [)";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string file;
    std::string message;
  } cases[] = {
      {"a log without a start banner", {"report", "bad.file"}, std::string(100000, '\0'),
       "bad.file is not a migration log: it holds no start banner"},
      {"a plan nested 100,000 deep", {"restore", "bad.file", "--dry-run"},
       head + R"({"id": 1, "x": )" + std::string(100000, '['), "nests its values more than 8 deep"},
      {"a plan agent of 2 MiB", {"restore", "bad.file", "--dry-run"},
       head + R"({"id": 1, "name": ")" + std::string(2 << 20, 'n') + R"("}]})",
       "holds an agent or a member larger than 1 MiB"},
      {"a plan number no double holds", {"restore", "bad.file", "--dry-run"},
       head + R"({"id": 1e400}]})", "holds a number too large to read"},
  };
  // The 2 << 20 case holds 2,097,152 bytes of name, twice the 1 MiB limit. 1e400 lies beyond the
  // largest double, about 1.8e308.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Path("bad.file"), c.file);
    const RunResult r = Ctl(c.args);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    // Exactly one newline in standard error means the refusal is one line, however large or deep
    // the file.
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  }
}

}  // namespace
