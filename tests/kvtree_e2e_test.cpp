// kvtree run as a process: creating, listing, exporting and generating trees,
// the call journal, and the refusals of bad input.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using Json = nlohmann::json;

// Results of one kvtree run. `err` is left empty on Windows, because Kvtree drops the standard
// error that RunProcess captures there; that is why ExpectOneLineError checks it only under POSIX.
struct KvtreeRun {
  int status;
  std::string out;
  std::string err;  // captured on POSIX only
};

// Runs kvtree in `dir`. On POSIX a shell captures standard error as well.
KvtreeRun Kvtree(const std::vector<std::string>& args, const std::string& dir,
                 const std::string& input = "") {
#ifdef _WIN32
  // On Windows kvtree is started directly, so its exit status and standard output come straight
  // from RunProcess.
  RunResult r = RunProcess(KvtreePath(), args, input, dir);
  return {r.status, r.out, ""};
#else
  // The shell gets the kvtree path as $0 and the test's arguments as $@, so they pass through
  // unsplit. `exec` replaces the shell, so the status is kvtree's own. Standard error goes to
  // kvtree.err in `dir`, where RunProcess has already changed directory.
  std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>kvtree.err", KvtreePath()};
  shell.insert(shell.end(), args.begin(), args.end());
  RunResult r = RunProcess("/bin/sh", shell, input, dir);
  // The error file is read and then deleted, so that BadInputGetsOneLineErrorAndCreatesNothing,
  // which compares directory listings before and after each run, does not see it.
  std::string errPath = JoinPath(dir, "kvtree.err");
  std::string err = ReadFileBytes(errPath);
  std::filesystem::remove(errPath);
  return {r.status, r.out, err};
#endif
}

// Only the top-level names are listed, not recursively. They are kept in a std::set, so two
// listings compare equal whatever order the directory yields.
std::set<std::string> DirectoryEntries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// A trailing '\r' is stripped so that Windows text-mode output compares like POSIX output. A last
// line without a newline is still returned, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The table row of one agent, found by its name.
std::string RowOf(const std::string& table, const std::string& agent) {
  // Two spaces are needed on each side, so a name only matches where it stands as its own cell
  // between column gaps. The first matching line wins, and "" means no row matched.
  for (const std::string& line : Lines(table))
    if (line.find("  " + agent + "  ") != std::string::npos) return line;
  return "";
}

// The cell of `column` in `row`, by the column's start in the header line.
std::string Cell(const std::string& table, const std::string& row, const std::string& column) {
  std::vector<std::string> lines = Lines(table);
  const std::string& header = lines.at(1);
  size_t from = header.find(column);
  // The column ends where the next heading starts: the first double space after the heading, then
  // the first non-space after it. For a header "Agent  ID  Printer" and column "ID", `from` is 7
  // and `to` is 11, so the cell is four characters, with trailing spaces trimmed. A single space
  // inside a heading such as "Load string" does not end it. In the last column `to` is npos, so
  // the rest of the row is taken.
  size_t to = header.find_first_not_of(' ', header.find("  ", from));
  std::string cell = row.substr(from, to == std::string::npos ? std::string::npos : to - from);
  while (!cell.empty() && cell.back() == ' ') cell.pop_back();
  return cell;
}

// Agents of the first manager without the identifiers that were assigned.
Json WithoutIds(Json tree) {
  // `tree` is taken by value, so the caller's copy keeps its identifiers. The id is erased from
  // every agent under every manager.
  for (Json& manager : tree["managers"])
    for (Json& agent : manager["agents"]) agent.erase("id");
  return tree;
}

// Each test gets its own temp directory, with the demo fixture copied in as demo.json, so relative
// tree and fixture paths resolve there.
class KvtreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("kvtree");
    demo_ = ReadFileBytes(REGATE_DEMO_FIXTURE);
    // An ASSERT failing in SetUp stops the test before its body runs.
    ASSERT_FALSE(demo_.empty()) << "demo fixture not found";
    WriteFileBytes(JoinPath(dir_, "demo.json"), demo_);
  }
  void TearDown() override { RemoveTree(dir_); }

  KvtreeRun CreateDemo() { return Kvtree({"create", "DemoTree.kvtree", "demo.json"}, dir_); }

  // A failed run: one line on standard error, nothing on standard output.
  void ExpectOneLineError(const KvtreeRun& r, int status, const std::string& what) {
    // A refused run must end with the given status and print nothing on standard output. Its
    // standard error must be exactly one line, since its only newline is the last byte, and must
    // start with "kvtree: ".
    EXPECT_EQ(r.status, status) << what;
    EXPECT_EQ(r.out, "") << what;
#ifndef _WIN32
    ASSERT_FALSE(r.err.empty()) << what;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": " << r.err;
    EXPECT_EQ(r.err.rfind("kvtree: ", 0), 0u) << what << ": " << r.err;
#endif
  }

  std::string dir_;
  std::string demo_;
};

// A created tree exported again must equal the fixture it was made from.
TEST_F(KvtreeTest, CreateThenExportGivesTheFixtureBack) {
  KvtreeRun created = CreateDemo();
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.out, "");
  KvtreeRun exported = Kvtree({"export", "DemoTree.kvtree"}, dir_);
  ASSERT_EQ(exported.status, 0) << exported.err;
  // Compared as documents: key order and layout do not matter.
  EXPECT_EQ(Json::parse(exported.out), Json::parse(demo_));
}

TEST_F(KvtreeTest, ListShowsEveryAgentWithItsAttributes) {
  ASSERT_EQ(CreateDemo().status, 0);
  KvtreeRun list = Kvtree({"list", "DemoTree.kvtree"}, dir_);
  ASSERT_EQ(list.status, 0) << list.err;
  const std::string& t = list.out;
  // The title line gives the tree, the manager and the agent count; the demo fixture has 17
  // agents.
  EXPECT_EQ(Lines(t).at(0), "Tree DemoTree, manager .QORAM1.Print.Acme: 17 agents");
  struct Expect {
    const char* agent;
    const char* column;
    const char* cell;
  };
  // Each case names an agent, a column and the cell text expected. Different agents are expected
  // to show "-", "(none)" or "\"\"" in the same column, so the list keeps these cells apart.
  const Expect cases[] = {
      {"PA-Zeb-Address-Par1", "ID", "101"},
      {"PA-Zeb-Address-Par1", "Printer", ".PR-Zeb-Address-Par1.Print.Acme"},
      {"PA-Zeb-Address-Par1", "Load string", "ZEBGATE ADDR=10.1.2.3 Par1"},
      {"PA-Zeb-Address-Par1", "PH", "PH-Legacy"},
      {"PA-Zeb-Address-Par1", "Snap-in", "KVAdmin.pc2"},
      {"PA-Zeb-Address-Par1", "Console buffers", "2"},
      {"PA-Zeb-Address-Par1", "Adapter models", "Tolnet Pro"},
      {"PA-Zeb-HostName-Par2-QTe", "Printer", "-"},
      {"PA-Zeb-HostName-Par2-QTe", "Adapter models", "Tolnet QTe"},
      {"PA-Zeb-Ser-QTe", "PH", "(none)"},
      {"PA-Zeb-Parallel1-TwoWords", "PH", "-"},
      {"PA-Zeb-Serial-NoModel", "Adapter models", "-"},
      {"PA-Zeb-Serial-NoModel", "PH", "\"\""},
      {"PA-Empty-LoadString", "Load string", "\"\""},
      {"PA-Other-Vendor", "Load string", "HPGATE ADDR=10.1.8.8 Par1"},
  };
  // ASSERT_NE ends the test at the first missing agent, since Cell on an empty row would read past
  // it.
  for (const Expect& e : cases) {
    std::string row = RowOf(t, e.agent);
    ASSERT_NE(row, "") << e.agent << " missing from\n" << t;
    EXPECT_EQ(Cell(t, row, e.column), e.cell) << e.agent << " / " << e.column << "\n" << t;
  }
}

TEST_F(KvtreeTest, ListAfterAMigrationShowsWhatChanged) {
  ASSERT_EQ(CreateDemo().status, 0);
  // y to go on, the manager, the tree, and the final key.
  RunProcess(RegatePath("zebgate"), {"Migration.log"}, "y.QORAM1.Print.Acme\nDemoTree\nx", dir_);
  // The zebgate run is fed "y", the manager line, the tree line and the final key "x". Its result
  // is not checked here; only the tree's listing afterwards is.
  KvtreeRun list = Kvtree({"list", "DemoTree.kvtree"}, dir_);
  ASSERT_EQ(list.status, 0) << list.err;
  // The migrated agent's row is looked up once and reused for the checks of each column.
  std::string row = RowOf(list.out, "PA-Zeb-Address-Par1");
  EXPECT_EQ(Cell(list.out, row, "Load string"),
            "QORAGW PORT=LPR HOSTADDRESS=10.1.2.3 SPOLL=60 GETCOMMUNITYSTRING=tessel "
            "PRINTERNAME=Zeb0")
      << list.out;
  EXPECT_EQ(Cell(list.out, row, "PH"), "\"\"");
  EXPECT_EQ(Cell(list.out, row, "Snap-in"), "ZebCtrl.pc2");
  EXPECT_EQ(Cell(list.out, row, "Console buffers"), "0");
  // Another vendor's agent is left alone.
  EXPECT_EQ(Cell(list.out, RowOf(list.out, "PA-Other-Vendor"), "Console buffers"), "1");
}

TEST_F(KvtreeTest, CreateRefusesToOverwrite) {
  ASSERT_EQ(CreateDemo().status, 0);
  // The tree's bytes are kept so the refused second create can be shown to have left the file
  // untouched.
  std::string before = ReadFileBytes(JoinPath(dir_, "DemoTree.kvtree"));
  ExpectOneLineError(CreateDemo(), 1, "second create");
  EXPECT_EQ(ReadFileBytes(JoinPath(dir_, "DemoTree.kvtree")), before);

  // A file that is not a tree is also refused as a target and keeps its contents.
  WriteFileBytes(JoinPath(dir_, "notes.txt"), "keep me\n");
  ExpectOneLineError(Kvtree({"create", "notes.txt", "demo.json"}, dir_), 1, "create over notes");
  EXPECT_EQ(ReadFileBytes(JoinPath(dir_, "notes.txt")), "keep me\n");
}

TEST_F(KvtreeTest, BadInputGetsOneLineErrorAndCreatesNothing) {
  // Each fixture has one defect of JSON syntax, shape, value range, duplicate id, value type or a
  // fault lacking its operation. Each one must make create fail with status 1.
  const std::pair<const char*, const char*> fixtures[] = {
      {"malformed.json", "{\"tree\": \"T\", \"managers\": ["},
      {"not-an-object.json", "[1, 2]"},
      {"managers-not-array.json", R"({"tree": "T", "managers": 5})"},
      {"negative-buffers.json",
       R"({"tree": "T", "managers": [{"name": ".M", "agents": [{"name": "A", "consoleBuffers": -1}]}]})"},
      {"duplicate-ids.json",
       R"({"tree": "T", "managers": [{"name": ".M", "agents": [{"id": 3, "name": "A"}, {"id": 3, "name": "B"}]}]})"},
      {"load-string-number.json",
       R"({"tree": "T", "managers": [{"name": ".M", "agents": [{"name": "A", "loadString": 42}]}]})"},
      {"fault-without-op.json",
       R"({"tree": "T", "managers": [{"name": ".M", "agents": []}], "faults": [{"status": -5}]})"},
  };
  for (const auto& f : fixtures) WriteFileBytes(JoinPath(dir_, f.first), f.second);
  // A tree file with arbitrary text, which export and list must refuse without changing it.
  WriteFileBytes(JoinPath(dir_, "garbage.kvtree"), "this is not a tree file\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // In these cases, status 1 goes with missing or unreadable files and status 2 with a bad command
  // line, such as an unknown verb, wrong argument counts, or --agents values that are negative,
  // not numeric, empty, led by a space or too large.
  std::vector<Case> cases = {
      {{"create", "T.kvtree", "missing.json"}, 1},
      {{"export", "missing.kvtree"}, 1},
      {{"list", "missing.kvtree"}, 1},
      {{"journal", "missing.kvtree"}, 1},
      {{"export", "garbage.kvtree"}, 1},
      {{"list", "garbage.kvtree"}, 1},
      {{"frobnicate", "T.kvtree"}, 2},
      {{"create", "T.kvtree"}, 2},
      {{"create", "T.kvtree", "demo.json", "extra"}, 2},
      {{"export"}, 2},
      {{"generate"}, 2},
      {{"generate", "--seed", "4"}, 2},
      {{"generate", "--agents"}, 2},
      {{"generate", "--agents", "-3"}, 2},
      {{"generate", "--agents", "12x"}, 2},
      {{"generate", "--agents", ""}, 2},
      {{"generate", "--agents", " 12"}, 2},
      {{"generate", "--agents", "1000001"}, 2},
      {{"generate", "--agents", "99999999999999999999999"}, 2},
      {{"generate", "--agents", "5", "--seed", "abc"}, 2},
      {{"generate", "--agents", "5", "--colour", "red"}, 2},
  };
  // Every bad fixture is also tried with create, which must fail with status 1.
  for (const auto& f : fixtures) cases.push_back({{"create", "T.kvtree", f.first}, 1});
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    // The directory listing and garbage.kvtree are recorded before each run, so a refused run that
    // leaves a file behind (such as T.kvtree) or alters one is caught.
    std::set<std::string> before = DirectoryEntries(dir_);
    std::string garbage = ReadFileBytes(JoinPath(dir_, "garbage.kvtree"));
    ExpectOneLineError(Kvtree(c.args, dir_), c.status, what);
    EXPECT_EQ(DirectoryEntries(dir_), before) << what;
    EXPECT_EQ(ReadFileBytes(JoinPath(dir_, "garbage.kvtree")), garbage) << what;
  }
}

// --help prints its usage text with status 0. With no arguments, kvtree exits with status 2 and
// prints nothing on standard output.
TEST_F(KvtreeTest, HelpAndNoArguments) {
  KvtreeRun help = Kvtree({"--help"}, dir_);
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"kvtree create TREEFILE FIXTURE.json", "kvtree generate --agents N",
                           "\"GenTree\"", "\".QORAM1.Print.Acme\"", "Exit status"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  KvtreeRun bare = Kvtree({}, dir_);
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
}

// The same seed gives the same output and another seed differs. --seed 1, given before --agents,
// matches no seed at all, so option order does not matter.
TEST_F(KvtreeTest, GenerateIsDeterministicAndItsFixtureBecomesATree) {
  KvtreeRun a = Kvtree({"generate", "--agents", "300", "--seed", "11"}, dir_);
  KvtreeRun b = Kvtree({"generate", "--agents", "300", "--seed", "11"}, dir_);
  KvtreeRun c = Kvtree({"generate", "--agents", "300", "--seed", "12"}, dir_);
  KvtreeRun d = Kvtree({"generate", "--seed", "1", "--agents", "300"}, dir_);
  KvtreeRun dflt = Kvtree({"generate", "--agents", "300"}, dir_);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out, c.out);
  EXPECT_EQ(d.out, dflt.out);  // the default seed is 1

  // The generated agents all sit under the first manager.
  Json fixture = Json::parse(a.out);
  EXPECT_EQ(fixture["managers"][0]["agents"].size(), 300u);
  WriteFileBytes(JoinPath(dir_, "gen.json"), a.out);
  KvtreeRun created = Kvtree({"create", "GenTree.kvtree", "gen.json"}, dir_);
  ASSERT_EQ(created.status, 0) << created.err;
  KvtreeRun exported = Kvtree({"export", "GenTree.kvtree"}, dir_);
  ASSERT_EQ(exported.status, 0) << exported.err;
  Json back = Json::parse(exported.out);
  // The export, with ids removed, equals the generated fixture, so create adds the ids and leaves
  // every other field as generated.
  EXPECT_EQ(WithoutIds(back), fixture);
  // Identifiers are assigned in fixture order, each once.
  long long last = 0;
  // Starting from 0, each id must exceed the one before, so ids are positive and strictly rising
  // in fixture order.
  for (const Json& agent : back["managers"][0]["agents"]) {
    long long id = agent.at("id").get<long long>();
    EXPECT_GT(id, last);
    last = id;
  }
  KvtreeRun list = Kvtree({"list", "GenTree.kvtree"}, dir_);
  EXPECT_EQ(Lines(list.out).at(0), "Tree GenTree, manager .QORAM1.Print.Acme: 300 agents");
}

// The fixture's "journal" flag turns recording on, and a tree just created has journaled nothing
// yet.
TEST_F(KvtreeTest, JournalListsTheRecordedCalls) {
  Json demo = Json::parse(demo_);
  demo["journal"] = true;
  WriteFileBytes(JoinPath(dir_, "journal.json"), demo.dump());
  ASSERT_EQ(Kvtree({"create", "DemoTree.kvtree", "journal.json"}, dir_).status, 0);
  KvtreeRun empty = Kvtree({"journal", "DemoTree.kvtree"}, dir_);
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "");

  // The zebgate migration makes the calls that fill the journal.
  RunProcess(RegatePath("zebgate"), {"Migration.log"}, "y.QORAM1.Print.Acme\nDemoTree\nx", dir_);
  KvtreeRun journal = Kvtree({"journal", "DemoTree.kvtree"}, dir_);
  ASSERT_EQ(journal.status, 0) << journal.err;
  std::vector<std::string> lines = Lines(journal.out);
  ASSERT_FALSE(lines.empty());
  std::set<std::string> operations;
  // Each line must start with an operation name beginning "KV" or "Kv". It must end with "
  // status=" followed only by digits or minus signs; the 8 skips that prefix, and npos means
  // nothing else follows.
  for (const std::string& line : lines) {
    std::string op = line.substr(0, line.find(' '));
    EXPECT_TRUE(op.rfind("KV", 0) == 0 || op.rfind("Kv", 0) == 0) << line;
    operations.insert(op);
    size_t status = line.rfind(" status=");
    ASSERT_NE(status, std::string::npos) << line;
    EXPECT_EQ(line.find_first_not_of("-0123456789", status + 8), std::string::npos) << line;
  }
  // The operations are kept in a set, so a count of 1 only proves that each of these four appears
  // at least once.
  for (const char* op : {"KVDPPsmEnumMODObjects", "KVDPPsmModifyMODObjectAttrs",
                         "KVDPPsmDeleteMODObject", "Kvdpprtgetattributeset"})
    EXPECT_EQ(operations.count(op), 1u) << op;

  // A tree without a journal records nothing.
  std::filesystem::create_directory(JoinPath(dir_, "quiet"));
  // A tree made from the plain demo fixture, without the journal flag, goes in a subdirectory so
  // it does not overwrite the journaled DemoTree.kvtree.
  ASSERT_EQ(Kvtree({"create", "quiet/DemoTree.kvtree", "demo.json"}, dir_).status, 0);
  KvtreeRun quiet = Kvtree({"journal", "quiet/DemoTree.kvtree"}, dir_);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
}

}  // namespace
