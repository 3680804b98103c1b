// Sites in other languages, end to end: trees whose agent, printer and
// manager names are Polish (1250), Cyrillic (1251), Greek (1253) and
// Japanese (932), migrated by regate with the emulated library in that code
// page (KVEMU_CODE_PAGE), then planned, reported in every format, verified,
// restored and applied by regatectl --code-page: every name exactly, in the
// log's and the console's local bytes and in regatectl's UTF-8.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/regatectl_test_util.h"
#include "text/code_page.h"

namespace {

using json = nlohmann::json;

struct SiteAgent {
  std::string name;  // UTF-8
  std::string printer;
  std::string loadString;
  bool readable;  // false: the name does not fit the 40-byte buffer in the code page
};

struct Site {
  unsigned codePage;
  std::string manager;  // UTF-8
  std::vector<SiteAgent> agents;
};

// Nineteen double-byte characters fill 38 of the agent name's 40 bytes; a
// twentieth needs 41 with the terminator.
const std::string kJapanese19 =
    "\xE5\xA4\xA7\xE9\x98\xAA\xE6\x94\xAF\xE5\xBA\x97\xE8\xA1\xA8"  // 大阪支店表
    "\xE3\x83\x97\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xBF"              // プリンタ
    "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE4\xBA\x94"  // 一二三四五
    "\xE5\x85\xAD\xE4\xB8\x83\xE5\x85\xAB\xE4\xB9\x9D\xE5\x8D\x81";  // 六七八九十
const std::string kHyo = "\xE8\xA1\xA8";  // 表: 95 5C in 932, a backslash second

const Site kSites[] = {
    {1250,
     ".QORAM-\xC5\x81\xC3\xB3\x64\xC5\xBA.Druk",  // Łódź
     {{"Drukarka-\xC5\x81\xC3\xB3\x64\xC5\xBA", ".PR-\xC5\xBB\xC3\xB3\xC5\x82\xC4\x87.Druk",
       "ZEBGATE ADDR=10.1.2.3 Par1", true},
      {"Krak\xC3\xB3w-\xC5\x9A\x63iana", ".PR-Krak\xC3\xB3w.Druk", "ZEBGATE ADDR=10.1.2.4 Ser", true}}},
    {1251,
     ".QORAM-\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2.Druk",  // Київ
     {{"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBD\xD1\x82\xD0\xB5\xD1\x80-\xD0\x9A\xD0\xB8\xD1\x97\xD0\xB2",
       ".PR-\xD0\x91\xD1\x83\xD1\x85.Druk", "ZEBGATE ADDR=10.1.2.3 Par1", true},
      {"\xD0\x91\xD1\x83\xD1\x85\xD0\xB3\xD0\xB0\xD0\xBB\xD1\x82\xD0\xB5\xD1\x80\xD0\xB8\xD1\x8F-2",
       ".PR-2.Druk", "ZEBGATE ADDR=10.1.2.4 Ser", true}}},
    {1253,
     ".QORAM-\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.Druk",  // Αθήνα
     {{"\xCE\x95\xCE\xBA\xCF\x84\xCF\x85\xCF\x80\xCF\x89\xCF\x84\xCE\xAE\xCF\x82-"
       "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1",
       ".PR-\xCE\x9B\xCE\xBF\xCE\xB3.Druk", "ZEBGATE ADDR=10.1.2.3 Par1", true},
      {"\xCE\x9B\xCE\xBF\xCE\xB3\xCE\xB9\xCF\x83\xCF\x84\xCE\xAE\xCF\x81\xCE\xB9\xCE\xBF-2", ".PR-2.Druk",
       "ZEBGATE ADDR=10.1.2.4 Ser", true}}},
    {932,
     ".QORAM-" + kHyo + ".Druk",
     {{kHyo + "\xE7\xA4\xBA-1", ".PR-" + kHyo + ".Druk", "ZEBGATE ADDR=10.1.2.3 Par1", true},
      {kJapanese19, ".PR-19.Druk", "ZEBGATE ADDR=10.1.2.4 Ser", true},
      {kHyo + kJapanese19, ".PR-20.Druk", "ZEBGATE ADDR=10.1.2.5 Par2", false}}},
};

void PrintTo(const Site& site, std::ostream* os) { *os << "code page " << site.codePage; }

std::string Local(unsigned codePage, const std::string& utf8) {
  std::string local;
  EXPECT_TRUE(text::Utf8ToLocal(codePage, utf8, &local)) << utf8;
  return local;
}

// The code page of the emulated library in every process the test starts.
void SetLibraryCodePage(unsigned codePage) {
  const std::string value = codePage == 0 ? "" : std::to_string(codePage);
#ifdef _WIN32
  _putenv_s("KVEMU_CODE_PAGE", value.c_str());
#else
  if (codePage == 0) {
    unsetenv("KVEMU_CODE_PAGE");
  } else {
    setenv("KVEMU_CODE_PAGE", value.c_str(), 1);
  }
#endif
}

class SiteTest : public RegatectlTest {
 protected:
  void TearDown() override {
    SetLibraryCodePage(0);
    RegatectlTest::TearDown();
  }

  void Use(const Site& site) {
    site_ = &site;
    SetLibraryCodePage(site.codePage);
  }
  const Site& site() const { return *site_; }
  std::string CodePage() const { return std::to_string(site().codePage); }

  void CreateSiteTree() {
    json agents = json::array();
    int id = 101;
    for (const SiteAgent& a : site().agents) {
      agents.push_back({{"id", id++},
                        {"name", a.name},
                        {"printer", a.printer},
                        {"loadString", a.loadString},
                        {"ph", "PH-Legacy"},
                        {"snapin", "KVAdmin.pc2"},
                        {"adapterModels", {"Tolnet Pro"}}});
    }
    const json fixture = {{"tree", "KVTree"},
                          {"journal", true},
                          {"managers", {{{"name", site().manager}, {"agents", agents}}}}};
    std::remove(TreeFile().c_str());
    ASSERT_EQ("", KvEmuCreateTree(TreeFile(), fixture.dump()));
  }

  RunResult CtlIn(std::vector<std::string> args) {
    args.push_back("--code-page");
    args.push_back(CodePage());
    return Ctl(args);
  }

  json JsonOf(const RunResult& run) {
    EXPECT_NE(std::string::npos, run.out.find("\"codePage\":" + CodePage())) << run.out;
    return json::parse(run.out);
  }

  void MakePlan() {
    const RunResult plan = CtlIn({"plan", "--manager", site().manager, "--tree", "KVTree", "--format",
                                  "json", "--output", "plan.json"});
    ASSERT_EQ(AllReadable() ? 0 : 1, plan.status) << plan.err;  // an unreadable agent counts as failed
  }

  bool AllReadable() const {
    return std::all_of(site().agents.begin(), site().agents.end(), [](const SiteAgent& a) { return a.readable; });
  }

  const Site* site_ = nullptr;
};

class CodePageTest : public SiteTest, public ::testing::WithParamInterface<Site> {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    Use(GetParam());
  }
};

TEST_P(CodePageTest, EveryNameIsExactInRegateAndInEveryCommandsOutput) {
  CreateSiteTree();
  const json before = Export();
  MakePlan();
  const json plan = json::parse(ReadFileBytes(Path("plan.json")));
  EXPECT_EQ(site().codePage, plan["codePage"]);
  EXPECT_EQ(site().manager, plan["manager"]);
  ASSERT_EQ(site().agents.size(), plan["agents"].size());
  for (size_t i = 0; i < site().agents.size(); ++i) {
    const SiteAgent& a = site().agents[i];
    EXPECT_EQ(a.name, plan["agents"][i]["name"]);
    EXPECT_EQ(a.readable ? "convert" : "unreadable", plan["agents"][i]["action"]) << a.name;
  }

  // regate: the manager typed in local bytes; console and log carry every
  // readable name in the code page's bytes, 表's 0x5C included.
  const RunResult run = Migrate("m.log", Local(site().codePage, site().manager));
  ASSERT_EQ(0, run.status) << run.err;
  const std::string log = ReadFileBytes(Path("m.log"));
  for (const SiteAgent& a : site().agents) {
    if (!a.readable) continue;
    const std::string local = Local(site().codePage, a.name);
    EXPECT_NE(std::string::npos, run.out.find("Printer Agent: " + local)) << a.name;
    EXPECT_NE(std::string::npos, log.find(local)) << a.name;
    EXPECT_EQ(std::string::npos, log.find(a.name)) << "UTF-8 in the log: " << a.name;
  }
  const json migrated = Export();

  // report, in every format: the names as UTF-8, never a replacement.
  for (const char* format : {"table", "csv", "json", "html"}) {
    SCOPED_TRACE(format);
    const RunResult report = CtlIn({"report", "m.log", "--format", format});
    EXPECT_EQ(AllReadable() ? 0 : 1, report.status) << report.err;  // the unreadable agent failed
    for (const SiteAgent& a : site().agents) {
      if (a.readable) {
        EXPECT_NE(std::string::npos, report.out.find(a.name)) << a.name;
      }
    }
    EXPECT_EQ(std::string::npos, report.out.find("\xEF\xBF\xBD"));
    if (std::string(format) == "html") {
      EXPECT_NE(std::string::npos, report.out.find("<dt>codePage</dt><dd>" + CodePage() + "</dd>"));
    }
  }
  const json report = JsonOf(CtlIn({"report", "m.log", "--format", "json"}));
  for (const json& row : report["runs"][0]["agents"]) {
    const auto it = std::find_if(site().agents.begin(), site().agents.end(),
                                 [&](const SiteAgent& a) { return a.name == row["name"]; });
    if (it != site().agents.end()) {
      EXPECT_EQ("converted", row["result"]) << row.dump();
    }
  }

  // verify: every converted agent met by its exact name.
  const json verify = JsonOf(
      CtlIn({"verify", "m.log", "--manager", site().manager, "--tree", "KVTree", "--format", "json"}));
  std::vector<std::string> held;
  for (const json& row : verify["agents"]) {
    EXPECT_EQ("holds", row["result"]) << row.dump();
    held.push_back(row["name"]);
  }
  for (const SiteAgent& a : site().agents) {
    if (a.readable) {
      EXPECT_EQ(1, std::count(held.begin(), held.end(), a.name)) << a.name;
    }
  }

  // --agent takes a name as typed: one agent, by its exact name.
  const RunResult one =
      CtlIn({"restore", "plan.json", "--dry-run", "--agent", site().agents[0].name, "--format", "json"});
  EXPECT_EQ(0, one.status) << one.err;
  const json oneRows = JsonOf(one)["agents"];
  ASSERT_EQ(1u, oneRows.size());
  EXPECT_EQ(site().agents[0].name, oneRows[0]["name"]);

  // restore: every converted agent back as the plan found it.
  const RunResult restored = CtlIn({"restore", "plan.json", "--format", "json"});
  EXPECT_EQ(0, restored.status) << restored.err;
  const json restoredRows = JsonOf(restored)["agents"];
  for (const json& row : restoredRows) {
    const bool changed = row["status"] == "restored";
    const bool known = std::any_of(site().agents.begin(), site().agents.end(), [&](const SiteAgent& a) {
      return a.name == row["name"] && (a.readable ? changed : row["status"] == "unchanged");
    });
    EXPECT_TRUE(known) << row.dump();
  }
  EXPECT_EQ(before, Export());

  // apply the same plan: the tree ends as regate left it, row by exact name.
  const RunResult applied = Ctl({"apply", "plan.json", "--log", "a.log", "--format", "json"});
  EXPECT_EQ(0, applied.status) << applied.err;
  std::vector<std::string> appliedNames;
  const json appliedRows = JsonOf(applied)["agents"];
  for (const json& row : appliedRows) {
    EXPECT_EQ("applied", row["result"]) << row.dump();
    appliedNames.push_back(row["name"]);
  }
  for (const SiteAgent& a : site().agents) {
    EXPECT_EQ(a.readable ? 1 : 0, std::count(appliedNames.begin(), appliedNames.end(), a.name)) << a.name;
  }
  EXPECT_EQ(migrated, Export());
  const std::string applyLog = ReadFileBytes(Path("a.log"));
  for (const SiteAgent& a : site().agents) {
    if (a.readable) {
      EXPECT_NE(std::string::npos, applyLog.find(Local(site().codePage, a.name))) << a.name;
    }
  }
}

// apply and restore work in the plan's code page: another one on the
// command line is refused before anything is changed.
TEST_P(CodePageTest, APlanRefusesAnotherCodePage) {
  CreateSiteTree();
  MakePlan();
  const json before = Export();
  for (const char* command : {"apply", "restore"}) {
    SCOPED_TRACE(command);
    const RunResult run = Ctl({command, "plan.json", "--code-page", site().codePage == 1252 ? "1250" : "1252"});
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("code page " + CodePage())) << run.err;
  }
  EXPECT_EQ(before, Export());
}

INSTANTIATE_TEST_SUITE_P(Sites, CodePageTest, ::testing::ValuesIn(kSites),
                         [](const ::testing::TestParamInfo<Site>& info) {
                           return "CodePage" + std::to_string(info.param.codePage);
                         });

// Bytes that are no character of code page 932 in the log: U+FFFD in every
// format, never a crash, the rest of the run as it was.
TEST_F(SiteTest, BytesThatAreNoCharacterInTheLogAreShownAsReplacements) {
  Use(kSites[3]);
  ASSERT_EQ(932u, site().codePage);
  CreateSiteTree();
  ASSERT_EQ(0, Migrate("m.log", Local(932, site().manager)).status);
  const std::string log = ReadFileBytes(Path("m.log"));
  const std::string name = Local(932, site().agents[0].name);
  const struct {
    const char* what;
    std::string bytes;  // what the name's bytes become
    std::string utf8;   // what report shows
  } cases[] = {
      {"a lead byte at the end of the name", name + "\x95", site().agents[0].name + "\xEF\xBF\xBD"},
      {"a lead byte before a blank", "\x95 " + name, "\xEF\xBF\xBD " + site().agents[0].name},
      {"a trail byte without its lead byte", name.substr(1), "\\" + site().agents[0].name.substr(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string broken = log;
    for (size_t at = broken.find(name); at != std::string::npos; at = broken.find(name, at + c.bytes.size())) {
      broken.replace(at, name.size(), c.bytes);
    }
    WriteFileBytes(Path("broken.log"), broken);
    for (const char* format : {"table", "csv", "json", "html"}) {
      SCOPED_TRACE(format);
      const RunResult report = CtlIn({"report", "broken.log", "--format", format});
      EXPECT_EQ(1, report.status) << report.err;  // the 20-character name failed, as before
      EXPECT_NE(std::string::npos, report.out.find(c.utf8)) << report.out;
    }
  }
}

// A plan made before plans recorded their code page held the manager's
// local bytes read as Windows-1252: apply and restore take them back through
// 1252, so they reach the manager in any code page, and say so.
TEST_F(SiteTest, AnOlderPlanWithoutACodePageStillReachesItsManager) {
  Use(kSites[0]);
  CreateSiteTree();
  MakePlan();
  json plan = json::parse(ReadFileBytes(Path("plan.json")));
  plan.erase("codePage");
  plan["manager"] = text::LocalToUtf8(1252, Local(1250, site().manager));  // as it was written
  WriteFileBytes(Path("old.json"), plan.dump());
  const RunResult restore = CtlIn({"restore", "old.json", "--dry-run", "--format", "json"});
  EXPECT_EQ(0, restore.status) << restore.err;
  EXPECT_EQ(1, std::count(restore.err.begin(), restore.err.end(), '\n')) << restore.err;
  EXPECT_NE(std::string::npos, restore.err.find("older plan")) << restore.err;
  const json rows = JsonOf(restore)["agents"];
  ASSERT_EQ(site().agents.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(site().agents[i].name, rows[i]["name"]);
}

// A name with characters the code page lacks: the migration logs it with
// '?' for them, and plan says so beside the exact name.
TEST_F(SiteTest, PlanTellsWhatBecomesOfCharactersTheCodePageLacks) {
  static const Site kPolishIn1252 = {1252, kCtlManager, {{kSites[0].agents[0]}}};
  Use(kPolishIn1252);
  CreateSiteTree();
  MakePlan();
  const json agent = json::parse(ReadFileBytes(Path("plan.json")))["agents"][0];
  EXPECT_EQ(site().agents[0].name, agent["name"]);
  EXPECT_NE(std::string::npos, agent["reason"].get<std::string>().find(
                                   "code page 1252 lacks characters of the name: the migration logs it as "
                                   "Drukarka-?\xC3\xB3\x64?"))
      << agent.dump();
  ASSERT_EQ(0, Migrate("m.log").status);
  EXPECT_NE(std::string::npos, ReadFileBytes(Path("m.log")).find("Printer Agent: Drukarka-?\xF3\x64?"));
}

// A KVEMU_CODE_PAGE that names no code page ends every program at its first
// client call: one line on standard error, status 70.
TEST_F(SiteTest, AnUnknownLibraryCodePageEndsTheProcess) {
  CreateTree("[]");
  for (const char* value : {"99999", "abc", "-1", "437"}) {
    SCOPED_TRACE(value);
#ifdef _WIN32
    _putenv_s("KVEMU_CODE_PAGE", value);
#else
    setenv("KVEMU_CODE_PAGE", value, 1);
#endif
    for (const RunResult& run :
         {Migrate("m.log"), Ctl({"plan", "--manager", kCtlManager, "--tree", "KVTree"})}) {
      EXPECT_EQ(70, run.status);
      EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
      EXPECT_EQ(0u, run.err.find(std::string("kvemu: KVEMU_CODE_PAGE=") + value)) << run.err;
    }
  }
}

// Every command refuses a --code-page that names no code page it converts,
// in one line, before it reads or changes anything.
TEST_F(RegatectlTest, AnUnknownCodePageIsRefusedInOneLine) {
  for (const char* value : {"99999", "abc", "-1", "", "437", "1252x"}) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"plan", "--manager", ".M", "--tree", "T"},
                                               {"report", "m.log"},
                                               {"verify", "m.log", "--manager", ".M", "--tree", "T"},
                                               {"restore", "plan.json"},
                                               {"apply", "plan.json"}}) {
      std::vector<std::string> full = args;
      full.push_back("--code-page");
      full.push_back(value);
      SCOPED_TRACE(args[0] + " --code-page '" + value + "'");
      const RunResult run = Ctl(full);
      EXPECT_EQ(2, run.status);
      EXPECT_EQ("", run.out);
      EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
      EXPECT_EQ(0u, run.err.find("regatectl: --code-page ")) << run.err;
    }
  }
}

}  // namespace
