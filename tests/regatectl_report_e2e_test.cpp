// regatectl report as a process: over real logs that regate wrote for
// emulated trees (with faults that make an agent fail), and over small logs
// written here for the cases a run cannot easily produce.

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/expected_log.h"
#include "tests/regatectl_test_util.h"

namespace {

using nlohmann::json;

// Load string of PA-Café and of every agent that the hand-written logs convert. The rows, the CSV
// line and Converted() expect it to turn into kNew.
const std::string kLs = "ZEBGATE ADDR=10.1.2.3 Par1";
// The new load string expected for an agent converted from kLs, both in the report rows and in the
// "New GW" record that Converted() writes.
const std::string kNew = NewGw("HOSTADDRESS", "10.1.2.3", "Zeb0");
// 255 characters: the log splits its "PDS Executable Parameter" line.
const std::string kLongLs = "ZEBGATE ADDR=10.1.2.5 Par1 NOTE=" + std::string(223, 'n');
// The same bytes that the JSON name in Agents() encodes to. The report must give the name back
// like this, even though the log stores it in another encoding.
const std::string kCafe = "PA-Caf\xC3\xA9 \xE2\x82\xAC";  // as UTF-8
// Closing text that a modification failure with status 2 leads to. PA-Mod's detail must contain it
// after the name of the failing call.
const std::string kTcpIpText = "This PA was not updated because it is not using the TCP-IP protocol.";

// Every kind of agent; PA-Mod's modification fails with status 2, which
// selects the TCP-IP closing text.
std::string Agents() {
  // The order of this array is the order that kRows and ExpectRows compare by index, so both must
  // change together.
  const json agents = json::array({
      {{"name", "PA-Caf\u00e9 \u20ac"}, {"loadString", kLs}},
      {{"name", "PA-Mod"}, {"loadString", "ZEBGATE ADDR=10.1.2.4 Par1"}},
      {{"name", "PA-Other"}, {"loadString", "TOLGATE ADDR=10.1.2.6 Par1"}},
      {{"name", "PA-Long"}, {"loadString", kLongLs}},
      {{"name", "PA-Empty"}, {"loadString", ""}},
      {{"name", "PA-Done"}, {"loadString", NewGw("HOSTADDRESS", "10.9.9.9", "Zeb1")}},
      {{"name", "PA-NoAddr"}, {"loadString", "ZEBGATE PORT=Par1"}},
  });
  // Dumped to text because CreateTree takes the tree as a JSON string.
  return agents.dump();
}
// Makes PA-Mod's modify call fail with status 2, so regate closes that agent as failed. The "nth"
// field is passed through as the emulator expects.
const char kModFault[] =
    R"([{"op": "KVDPPsmModifyMODObjectAttrs", "status": 2, "agent": "PA-Mod", "nth": 2}])";

// One agent row expected in a report, kept in the tree's order.
struct Row {
  // detailHas is a substring that the detail must contain; when it is empty, the detail itself
  // must be empty.
  std::string name, result, oldLoadString, newLoadString, detailHas;
};
// Two agents fail (PA-Mod and PA-NoAddr), and only converted agents carry a new load string.
const std::vector<Row> kRows = {
    {kCafe, "converted", kLs, kNew, ""},
    {"PA-Mod", "failed", "ZEBGATE ADDR=10.1.2.4 Par1", "", "KVDPPsmModifyMODObjectAttrs"},
    {"PA-Other", "other-gateway", "TOLGATE ADDR=10.1.2.6 Par1", "", ""},
    {"PA-Long", "converted", kLongLs, NewGw("HOSTADDRESS", "10.1.2.5", "Zeb0"), ""},
    {"PA-Empty", "no-gateway", "", "", ""},
    {"PA-Done", "already-converted", NewGw("HOSTADDRESS", "10.9.9.9", "Zeb1"), "", ""},
    {"PA-NoAddr", "failed", "ZEBGATE PORT=Par1", "", "no host value"},
};

// Compares report rows with kRows by position. It stops at once if the count differs, so indexing
// never runs past either list.
void ExpectRows(const json& agents) {
  ASSERT_EQ(kRows.size(), agents.size()) << agents.dump();
  for (size_t i = 0; i < kRows.size(); ++i) {
    const Row& r = kRows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.name, agents[i]["name"]);
    EXPECT_EQ(r.result, agents[i]["result"]);
    EXPECT_EQ(r.oldLoadString, agents[i]["oldLoadString"]);
    EXPECT_EQ(r.newLoadString, agents[i]["newLoadString"]);
    // Converting to std::string also requires "detail" to be a string in every row, including the
    // empty ones.
    const std::string detail = agents[i]["detail"];
    if (r.detailHas.empty()) {
      EXPECT_EQ("", detail);
    } else {
      EXPECT_NE(std::string::npos, detail.find(r.detailHas)) << detail;
    }
  }
}

class ReportTest : public RegatectlTest {
 protected:
  // The DOM of the test directory's page `file` as headless Chromium
  // renders it, given `seconds` at most.
  RunResult DumpDom(const std::string& chromium, const std::string& file, const std::string& seconds) {
    // Runs Chromium under timeout, so a browser that hangs ends with a non-zero status instead of
    // stalling the test. The profile directory lives inside the test directory.
    return RunProcess(
        "/usr/bin/timeout",
        {seconds, chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + Path("profile"), "--dump-dom", "file://" + Path(file)},
        "", dir_);
  }

  // One real run over the tree of every kind of agent.
  void MigrateEveryKind(const std::vector<std::string>& args = {}) {
    // Uses the tree of every kind of agent and PA-Mod's fault in one call, so each caller sees the
    // same seven agents.
    CreateTree(Agents(), kModFault);
    // regate still exits 0 when agents fail; only the report's status reflects failures.
    ASSERT_EQ(0, Migrate("m.log", kCtlManager, args).status);
  }
};

TEST_F(ReportTest, ReportsEveryAgentOfARealRun) {
  ASSERT_NO_FATAL_FAILURE(MigrateEveryKind());
  // The UTF-8 bytes of the name must not appear in the log. This proves the report below
  // re-encodes the name rather than copying it.
  ASSERT_EQ(std::string::npos, ReadFileBytes(Path("m.log")).find(kCafe));  // the log is Windows-1252
  const RunResult r = Ctl({"report", "m.log", "--format", "json"});
  // Status 1 because the run holds failed agents, yet the error stream stays empty: a failed agent
  // is a result, not an error.
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ("", r.err);
  const json doc = json::parse(r.out);
  EXPECT_EQ("regate-report", doc["format"]);
  EXPECT_EQ(1, doc["version"]);
  EXPECT_EQ("m.log", doc["log"]);
  ASSERT_EQ(1u, doc["runs"].size());
  const json& run = doc["runs"][0];
  EXPECT_EQ(1, run["run"]);
  EXPECT_EQ("ZEBGATE", run["family"]);
  EXPECT_EQ(true, run["managerReached"]);
  EXPECT_EQ(true, run["ended"]);
  ExpectRows(run["agents"]);
  const std::string modDetail = run["agents"][1]["detail"];
  EXPECT_NE(std::string::npos, modDetail.find(kTcpIpText)) << modDetail;
  // Counts from the seven agents: PA-Café and PA-Long converted, PA-Done already converted,
  // PA-Other and PA-Empty one each, PA-Mod and PA-NoAddr failed. Every other key must still be
  // present as 0.
  const json summary = {{"converted", 2},   {"already-converted", 1}, {"other-gateway", 1},
                        {"not-tcpip", 0},   {"snapin-only", 0},       {"no-gateway", 1},
                        {"incomplete-syntax", 0}, {"unknown-syntax", 0}, {"failed", 2},
                        {"interrupted", 0}};
  EXPECT_EQ(summary, run["summary"]);
}

TEST_F(ReportTest, ADebugModeRunReportsTheSame) {
  ASSERT_NO_FATAL_FAILURE(MigrateEveryKind({"-d"}));
  // Checks that debug mode really added its extra records before expecting that the report ignores
  // them.
  ASSERT_NE(std::string::npos, ReadFileBytes(Path("m.log")).find("Inside ObjInsCallBack....start"));
  const RunResult r = Ctl({"report", "m.log", "--format", "json"});
  EXPECT_EQ(1, r.status) << r.err;
  ExpectRows(json::parse(r.out)["runs"][0]["agents"]);
}

TEST_F(ReportTest, ChoosesAmongSeveralRuns) {
  // First a run that cannot reach the manager, then the real one.
  CreateTree(Agents(), kModFault);
  // An unreached manager still appends a run to m.log, which is why the log later holds 2 runs.
  ASSERT_EQ(2, Migrate("m.log", ".NOSUCH.Print.Acme").status);
  ASSERT_EQ(0, Migrate("m.log").status);
  const RunResult last = Ctl({"report", "m.log", "--format", "json"});
  const json lastDoc = json::parse(last.out);
  ASSERT_EQ(1u, lastDoc["runs"].size());
  // Without --run the report picks the last run, here numbered 2.
  EXPECT_EQ(2, lastDoc["runs"][0]["run"]);
  ExpectRows(lastDoc["runs"][0]["agents"]);

  const RunResult first = Ctl({"report", "m.log", "--run", "1", "--format", "json"});
  // A run that never reached the manager counts as a failure, even with no agents.
  EXPECT_EQ(1, first.status);
  const json firstRun = json::parse(first.out)["runs"][0];
  EXPECT_EQ(false, firstRun["managerReached"]);
  EXPECT_EQ("manager-not-reached", firstRun["end"]);
  EXPECT_TRUE(firstRun["agents"].empty());

  const json all = json::parse(Ctl({"report", "m.log", "--run", "all", "--format", "json"}).out);
  ASSERT_EQ(2u, all["runs"].size());
  EXPECT_EQ(1, all["runs"][0]["run"]);
  EXPECT_EQ(2, all["runs"][1]["run"]);

  // The page shows each run with its own heading, oldest first.
  const std::string page = Ctl({"report", "m.log", "--run", "all", "--format", "html"}).out;
  // Each heading gives run number, family, end and agent count, so the order of the two finds
  // shows that runs are oldest first.
  const size_t notReached = page.find("<h2>Run 1: ZEBGATE, manager-not-reached, 0 agents</h2>");
  EXPECT_NE(std::string::npos, notReached);
  EXPECT_LT(notReached, page.find("<h2>Run 2: ZEBGATE, completed, 7 agents</h2>"));

  const RunResult none = Ctl({"report", "m.log", "--run", "3"});
  EXPECT_EQ(2, none.status);
  EXPECT_EQ("", none.out);
  // Asking for a run past the last one is a usage error: status 2, nothing on standard output.
  EXPECT_EQ(ConsoleText("regatectl: --run 3: m.log holds 2 runs\n"), none.err);
}

TEST_F(ReportTest, WritesTableCsvAndHtml) {
  ASSERT_NO_FATAL_FAILURE(MigrateEveryKind());
  const RunResult table = Ctl({"report", "m.log"});
  EXPECT_EQ(1, table.status);
  EXPECT_NE(std::string::npos, table.out.find("run: 1, family: ZEBGATE\n"));
  // Fixed-width columns of run number, name, result and gateway, so changing column widths breaks
  // this find.
  EXPECT_NE(std::string::npos, table.out.find("1    PA-Mod                    failed             ZEBGATE"));
  EXPECT_NE(std::string::npos, table.out.find("\nsummary:\n  converted: 2\n  already-converted: 1\n"));

  const RunResult csv = Ctl({"report", "m.log", "--format", "csv"});
  EXPECT_EQ(1, csv.status);
  // The CSV must start with exactly these bytes and this header, ending in CRLF.
  EXPECT_EQ(0u, csv.out.find("\xEF\xBB\xBFrun,name,result,gateway,oldLoadString,newLoadString,detail\r\n"));
  EXPECT_NE(std::string::npos, csv.out.find("\r\n1," + kCafe + ",converted,ZEBGATE," + kLs + "," + kNew + ",\r\n"));
  EXPECT_NE(std::string::npos,
            csv.out.find("\r\n1,PA-Mod,failed,ZEBGATE,ZEBGATE ADDR=10.1.2.4 Par1,,"
                         "KVDPPsmModifyMODObjectAttrs failed; " + kTcpIpText + "\r\n"));
  size_t lines = 0;
  // Counts the CRLF line ends. Header plus one per agent gives 1 + 7 = 8, which also means no
  // field contains an embedded CRLF.
  for (size_t at = csv.out.find("\r\n"); at != std::string::npos; at = csv.out.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(1 + kRows.size(), lines);

  const RunResult html = Ctl({"report", "m.log", "--format", "html"});
  EXPECT_EQ(1, html.status);
  EXPECT_EQ(0u, html.out.find("<!DOCTYPE html>"));
  EXPECT_NE(std::string::npos, html.out.find("<h2>Run 1: ZEBGATE, completed, 7 agents</h2>"));
  // Failed agents come first.
  EXPECT_LT(html.out.find("<td>PA-NoAddr</td>"), html.out.find("<td>" + kCafe + "</td>"));
  EXPECT_LT(html.out.find("<td>PA-Mod</td>"), html.out.find("<td>PA-Other</td>"));
}

TEST_F(ReportTest, AnAllGoodRunExitsZero) {
  // Only a converted agent and an other-gateway agent, so neither result counts as a failure and
  // every format exits 0.
  CreateTree(R"([{"name": "PA-1", "loadString": "ZEBGATE ADDR=10.1.2.3 Par1"},
                 {"name": "PA-2", "loadString": "TOLGATE ADDR=10.1.2.3 Par1"}])");
  ASSERT_EQ(0, Migrate("m.log").status);
  for (const char* format : {"table", "csv", "json", "html"}) {
    const RunResult r = Ctl({"report", "m.log", "--format", format});
    EXPECT_EQ(0, r.status) << format << r.err;
    EXPECT_NE(std::string::npos, r.out.find("PA-2")) << format;
  }
}

// Logs written here, each a few records.
std::string Start() {
  // The start banner is what the report splits runs on; a file without one is rejected.
  return Rec("\n\n=========================Start of Logging for ZEBGATE.SRX============================");
}
// Without this closing banner a run reads as interrupted.
const std::string kEnd = Rec("\n\n=========================End of Logging============================");
std::string Converted(const std::string& name) {
  // The four records of one converted agent, in log order, closed by the new load string.
  return Rec("Printer Agent: " + name) + Rec("PDS Executable Parameter: " + kLs) +
         Rec("QORA Gateway SRX: ZEBGATE") + Done(kNew);
}

TEST_F(ReportTest, ReadsLogsAsOldWritersAndCutRunsLeftThem) {
  // Each case gives the log, the expected status, the result of each agent in the reported run
  // (the last run) and how that run ended.
  const struct {
    const char* what;
    std::string log;
    int status;
    std::vector<std::string> results;
    std::string end;
  } kCases[] = {
      {"an old text-mode writer's end-of-file mark", Start() + Converted("PA-1") + kEnd + "\x1A", 0,
       {"converted"}, "completed"},
      {"a mark between two runs", Start() + Converted("PA-0") + kEnd + "\x1A" + Start() + Converted("PA-1") + kEnd, 0,
       {"converted"}, "completed"},
      {"the last run cut in an agent", Start() + Converted("PA-1") + Rec("Printer Agent: PA-2"), 1,
       {"converted", "interrupted"}, "interrupted"},
      {"the last run cut between agents", Start() + Converted("PA-1"), 1, {"converted"}, "interrupted"},
      {"a name in Windows-1252", Start() + Converted("PA-\xE9\x80") + kEnd, 0, {"converted"}, "completed"},
  };
  // Each case overwrites c.log, so after the loop c.log holds the Windows-1252 case.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(Path("c.log"), c.log);
    const RunResult r = Ctl({"report", "c.log", "--format", "json"});
    EXPECT_EQ(c.status, r.status) << r.err;
    const json run = json::parse(r.out)["runs"][0];
    ASSERT_EQ(c.results.size(), run["agents"].size());
    // For "a mark between two runs" only PA-1 is expected, because the default report is the last
    // run.
    for (size_t i = 0; i < c.results.size(); ++i) EXPECT_EQ(c.results[i], run["agents"][i]["result"]);
    EXPECT_EQ(c.end, run["end"]);
  }
  // The two Windows-1252 bytes of the name must come back as five UTF-8 bytes.
  EXPECT_EQ("PA-\xC3\xA9\xE2\x82\xAC",
            json::parse(Ctl({"report", "c.log", "--format", "json"}).out)["runs"][0]["agents"][0]["name"]);
}

TEST_F(ReportTest, BadInputEndsWithOneLineAndStatusTwo) {
  WriteFileBytes(Path("notes.txt"), "Printer Agent: x \r\nNew GW: y \r\n");
  WriteFileBytes(Path("c.log"), Start() + Converted("PA-1") + kEnd);
  const struct {
    std::vector<std::string> args;
    std::string error;
  } kCases[] = {
      {{"report", "notes.txt"}, "regatectl: notes.txt is not a migration log: it holds no start banner"},
      {{"report", "missing.log"}, "regatectl: cannot read missing.log: "},
      {{"report", "c.log", "--run", "2"}, "regatectl: --run 2: c.log holds 1 run"},
      {{"report", "c.log", "--run", "latest"}, "regatectl: --run latest: give last, all or a run number"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    const RunResult r = Ctl(c.args);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    // Matched at position 0 because some messages, such as the one for missing.log, go on with the
    // system's reason.
    EXPECT_EQ(0u, r.err.find(c.error)) << r.err;
    // Exactly one newline: the whole error is a single line.
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  }
  // A bad command line is status 2 too.
  EXPECT_EQ(2, Ctl({"report", "c.log", "--format", "xml"}).status);
  EXPECT_EQ(2, Ctl({"report"}).status);
  EXPECT_EQ(2, Ctl({"nosuchcommand"}).status);
  // Help is not an error and exits 0.
  EXPECT_EQ(0, Ctl({"report", "--help"}).status);
}

TEST_F(ReportTest, OutputFileIsReplacedOnlyOnSuccess) {
  WriteFileBytes(Path("c.log"), Start() + Converted("PA-1") + kEnd);
  WriteFileBytes(Path("r.json"), "old");
  // A run number the log does not hold fails with status 2 and leaves the existing output file as
  // it was.
  EXPECT_EQ(2, Ctl({"report", "c.log", "--run", "5", "--format", "json", "--output", "r.json"}).status);
  EXPECT_EQ("old", ReadFileBytes(Path("r.json")));
  const RunResult r = Ctl({"report", "c.log", "--format", "json", "--output", "r.json"});
  EXPECT_EQ(0, r.status) << r.err;
  // With --output set, nothing goes to standard output.
  EXPECT_EQ("", r.out);
  EXPECT_EQ("PA-1", json::parse(ReadFileBytes(Path("r.json")))["runs"][0]["agents"][0]["name"]);
  // A directory that does not exist makes the write fail, reported as status 2.
  const RunResult noDir = Ctl({"report", "c.log", "--output", JoinPath("nodir", "r.txt")});
  EXPECT_EQ(2, noDir.status);
  EXPECT_NE(std::string::npos, noDir.err.find("cannot write")) << noDir.err;
}

// The HTML page as a browser renders it.
TEST_F(ReportTest, HtmlRendersInABrowser) {
#ifdef _WIN32
  GTEST_SKIP() << "no browser on the Windows leg: the page is checked in headless Chromium on Linux";
#else
  const std::string chromium = "/usr/bin/chromium";
  if (!FileExists(chromium)) GTEST_SKIP() << chromium << " is not installed: the browser test did not run";
  ASSERT_NO_FATAL_FAILURE(MigrateEveryKind());
  ASSERT_EQ(1, Ctl({"report", "m.log", "--format", "html", "--output", "report.html"}).status);
  const RunResult page = DumpDom(chromium, "report.html", "120");
  ASSERT_EQ(0, page.status) << page.err;
  const std::string& dom = page.out;
  EXPECT_NE(std::string::npos, dom.find("Run 1: ZEBGATE, completed, 7 agents")) << dom;
  // The chart's counts.
  for (const char* bar : {"converted: 2", "failed: 2", "already-converted: 1", "other-gateway: 1", "no-gateway: 1"}) {
    // Each bar of the chart carries a title of "result: count" taken from the run's summary.
    EXPECT_NE(std::string::npos, dom.find(std::string("<title>") + bar + "</title>")) << bar;
  }
  // A failed agent with its detail, first in the table.
  const size_t mod = dom.find("<tr class=\"r-failed\"><td>1</td><td>PA-Mod</td>");
  EXPECT_NE(std::string::npos, mod);
  EXPECT_NE(std::string::npos, dom.find("KVDPPsmModifyMODObjectAttrs failed; " + kTcpIpText, mod));
  EXPECT_LT(mod, dom.find("<td>PA-Other</td>"));
  // A name with characters beyond ASCII, rendered as themselves.
  EXPECT_NE(std::string::npos, dom.find("<td>" + kCafe + "</td>"));
#endif
}

// A run of a million agents, some failed and the last one cut short: the
// page stays within 10 MB, shows every failed and interrupted agent, counts
// the converted ones it leaves out, and opens in a browser.
TEST_F(ReportTest, HtmlOfAMillionAgentsKeepsWithinTenMegabytesAndOpensInABrowser) {
#ifdef _WIN32
  GTEST_SKIP() << "no browser on the Windows leg: the page is checked in headless Chromium on Linux";
#else
  const std::string chromium = "/usr/bin/chromium";
  if (!FileExists(chromium)) GTEST_SKIP() << chromium << " is not installed: the browser test did not run";
#ifdef __SANITIZE_ADDRESS__
  // Instrumented, a million agents take minutes; a hundred thousand still
  // make a page twice the limit.
  constexpr size_t kAgents = 100000;
#else
  constexpr size_t kAgents = 1000000;
#endif
  // Agent i fails when i % 997 == 0. For a million agents, i runs 0 to 999,998, giving 1,004
  // failed and 998,995 converted.
  constexpr size_t kEveryFailed = 997;
  size_t failed = 0;
  {
    std::string log = Start();
    // The log is written in pieces so a million agents never sit in memory at once.
    std::FILE* file = std::fopen(Path("big.log").c_str(), "wb");
    ASSERT_NE(nullptr, file);
    for (size_t i = 0; i + 1 < kAgents; ++i) {
      const std::string name = "P" + std::to_string(i);
      if (i % kEveryFailed == 0) {
        log += Rec("Printer Agent: " + name) + Rec("PDS Executable Parameter: " + kLs) +
               Rec("QORA Gateway SRX: ZEBGATE") + kFailedText;
        ++failed;
      } else {
        log += Converted(name);
      }
      // Flushes whenever the buffer passes 1 << 20 = 1,048,576 bytes.
      if (log.size() > (1 << 20)) {
        ASSERT_EQ(log.size(), std::fwrite(log.data(), 1, log.size(), file));
        log.clear();
      }
    }
    // Only the name record of PA-Cut is written, so the report marks it interrupted and the run as
    // interrupted, with status 1.
    log += Rec("Printer Agent: PA-Cut");  // the log ends inside this agent
    ASSERT_EQ(log.size(), std::fwrite(log.data(), 1, log.size(), file));
    ASSERT_EQ(0, std::fclose(file));
  }
  const RunResult report = Ctl({"report", "big.log", "--format", "html", "--output", "big.html"});
  ASSERT_EQ(1, report.status) << report.err;
  const std::string html = ReadFileBytes(Path("big.html"));
  // The page must stay at or under 10,000,000 bytes but above 9,000,000.
  EXPECT_LE(html.size(), 10000000u);
  EXPECT_GT(html.size(), 9000000u);  // the room is used, not wasted
  // A larger timeout than for the small page, since the browser has about ten megabytes to render.
  const RunResult page = DumpDom(chromium, "big.html", "300");
  ASSERT_EQ(0, page.status) << page.err;
  const std::string& dom = page.out;
  const auto CountOf = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    // Advances one byte past each match, so overlapping matches would also be counted.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // The heading's count includes PA-Cut: kAgents agents in all.
  EXPECT_NE(std::string::npos, dom.find("Run 1: ZEBGATE, interrupted, " + std::to_string(kAgents) + " agents"));
  EXPECT_EQ(failed, CountOf(dom, "<tr class=\"r-failed\">"));
  EXPECT_NE(std::string::npos, dom.find("<tr class=\"r-interrupted\"><td>1</td><td>PA-Cut</td>"));
  // The converted agents shown and the ones counted make all of them.
  const size_t shown = CountOf(dom, "<tr class=\"r-converted\">");
  const std::string leftOut = " more agents are not shown, to keep this page within 10 MB: converted ";
  const size_t at = dom.find(leftOut);
  ASSERT_NE(std::string::npos, at) << dom.substr(dom.size() - 2000);
  // stoul reads the number just after "converted ". The converted rows shown plus those left out
  // must equal kAgents − 1 − failed, which is 998,995 for a million agents.
  EXPECT_EQ(kAgents - 1 - failed, shown + std::stoul(dom.substr(at + leftOut.size())));
  const std::string line = dom.substr(at, dom.find("</p>", at) - at);
  EXPECT_NE(std::string::npos, line.find("The CSV output (--format csv) lists every one.")) << line;
  // No failed count in the note means no failed agent was left out.
  EXPECT_EQ(std::string::npos, line.find("failed")) << line;  // none of them left out
  // The left-out note appears exactly once on the page.
  EXPECT_EQ(1u, CountOf(dom, "class=\"left-out\""));
#endif
}

}  // namespace
