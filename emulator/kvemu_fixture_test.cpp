// Fixture JSON -> tree file -> fixture JSON, and the fixtures refused.

#include <fstream>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "emulator/kvemu_test_util.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class FixtureTest : public EmuTest {};

// Compares parsed JSON, so spacing and key order in the export do not matter.
TEST_F(FixtureTest, ExportGivesBackTheFixtureWithAssignedIdentifiers) {
  MakeTree();
  // Preset to "x" so that the check proves the export cleared it.
  std::string error = "x";
  json out = json::parse(KvEmuExportTree(TreeFile(), &error));
  EXPECT_EQ(error, "");
  json want = json::parse(kStandardFixture);
  // The agent without an id got the first free one, in order.
  want["managers"][0]["agents"][1]["id"] = 1;
  EXPECT_EQ(out, want) << out.dump(2);
}

// Each pair must come back apart: a manager without "agents" and one with [], "adapterModels": []
// and consoleBuffers 0 next to an agent with only an id, and an empty "faults" array.
TEST_F(FixtureTest, RoundTripKeepsAbsentAndEmptyApart) {
  const char* fx = R"({"tree":"T","managers":[{"name":"M"},{"name":"N","agents":[]},
    {"name":"O","agents":[{"id":3,"adapterModels":[],"consoleBuffers":0},{"id":4}]}],"faults":[]})";
  MakeTree(fx, "T");
  std::string error;
  EXPECT_EQ(json::parse(KvEmuExportTree(TreeFile("T"), &error)), json::parse(fx));
}

// journal false must come back as false, not as absent, and the positive status 2 is accepted.
TEST_F(FixtureTest, FaultsRoundTrip) {
  const char* fx = R"({"tree":"T","journal":false,"managers":[],"faults":[
    {"op":"KVDPPsmModifyMODObjectAttrs","status":-5,"agent":"PA-Lobby","nth":1,"times":1},
    {"op":"KVDPLibInit","status":2}]})";
  MakeTree(fx, "T");
  std::string error;
  EXPECT_EQ(json::parse(KvEmuExportTree(TreeFile("T"), &error)), json::parse(fx));
}

TEST_F(FixtureTest, RefusesToOverwriteAndToExportWhatIsNoTree) {
  MakeTree();
  std::string before = KvEmuExportTree(TreeFile(), nullptr);
  // Creating over an existing tree file is refused and leaves its contents exactly as exported
  // before.
  EXPECT_NE(KvEmuCreateTree(TreeFile(), R"({"tree":"KVTree","managers":[]})"), "");
  EXPECT_EQ(KvEmuExportTree(TreeFile(), nullptr), before);

  std::string error;
  EXPECT_EQ(KvEmuExportTree(dir_ + "/missing.kvtree", &error), "");
  EXPECT_NE(error, "");
  EXPECT_FALSE(fs::exists(dir_ + "/missing.kvtree"));  // never created by a read
  // A file that is not a database is refused on export with a message, not read as an empty tree.
  std::ofstream(dir_ + "/junk.kvtree") << "not a database";
  EXPECT_EQ(KvEmuExportTree(dir_ + "/junk.kvtree", &error), "");
  EXPECT_NE(error, "");
  // Reading the journal of a missing file reports an error too.
  KvEmuJournal(dir_ + "/missing.kvtree", &error);
  EXPECT_NE(error, "");
}

TEST_F(FixtureTest, ATreeOfAnotherFormatIsRefusedWithWhatToDo) {
  MakeTree();
  sqlite3* db = nullptr;
  // Rewrites the format entry of the meta table directly with SQLite, so the file no longer
  // matches the format the emulator expects.
  ASSERT_EQ(sqlite3_open_v2(TreeFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE meta SET value = '1' WHERE key = 'format'", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  std::string error;
  EXPECT_EQ(KvEmuExportTree(TreeFile(), &error), "");
  EXPECT_NE(error.find("format 1"), std::string::npos) << error;
  EXPECT_NE(error.find("create it again from its fixture"), std::string::npos) << error;
}

struct BadFixture {
  const char* json;
  const char* mentions;  // a word the message must contain
};

class BadFixtureTest : public EmuTest, public ::testing::WithParamInterface<BadFixture> {};

// Every bad fixture must give a one-line message containing mentions, and must leave the directory
// empty, so no half-made tree file survives a refusal.
TEST_P(BadFixtureTest, RefusedWithOneLineAndNoFile) {
  std::string error = KvEmuCreateTree(TreeFile(), GetParam().json);
  EXPECT_NE(error, "");
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_EQ(error.find('\r'), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(dir_)) << "a file was left behind";
}

// Wraps an agent list in tree T with one manager M, by string literal concatenation.
#define AGENTS(a) R"({"tree":"T","managers":[{"name":"M","agents":[)" a "]}]}"
// The misspelt "loadstring" is refused as an unknown key rather than read as "attribute not
// carried". 4294967296 is one past the largest id, "nth": 0 is below its minimum of 1, and
// "K\r\nT\n" checks that a quoted name is flattened to one line.
INSTANTIATE_TEST_SUITE_P(
    Rules, BadFixtureTest,
    ::testing::Values(
        BadFixture{"{\"tree\": \"T\",", "malformed"}, BadFixture{"[]", "document"},
        BadFixture{R"({"managers":[]})", "tree"},
        BadFixture{R"({"tree":"a/b","managers":[]})", "plain"},
        BadFixture{R"({"tree":"..","managers":[]})", "plain"},
        BadFixture{R"({"tree":"","managers":[]})", "plain"},
        // A name the message quotes, with line breaks in it.
        BadFixture{R"({"tree":"K\r\nT\n","managers":[]})", "plain"},
        BadFixture{R"({"tree":"T","managers":[{"name":"M\r"},{"name":"m\r"}]})", "duplicate manager"},
        BadFixture{R"({"tree":"T"})", "managers"},
        BadFixture{R"({"tree":"T","managers":[],"extra":1})", "extra"},
        BadFixture{R"({"tree":"T","journal":"yes","managers":[]})", "journal"},
        BadFixture{R"({"tree":"T","managers":[{"name":"M"},{"name":"m"}]})", "duplicate manager"},
        BadFixture{R"({"tree":"T","managers":[{"agents":[]}]})", "name"},
        BadFixture{AGENTS(R"({"id":1},{"id":1})"), "duplicate object identifier"},
        BadFixture{AGENTS(R"({"id":0})"), "id"}, BadFixture{AGENTS(R"({"id":-4})"), "id"},
        BadFixture{AGENTS(R"({"id":4294967296})"), "id"},
        BadFixture{AGENTS(R"({"name":"A"},{"name":"a"})"), "duplicate agent name"},
        BadFixture{AGENTS(R"({"printer":".P"},{"printer":".p"})"), "duplicate printer"},
        BadFixture{AGENTS(R"({"loadString":5})"), "loadString"},
        BadFixture{AGENTS(R"({"loadstring":"x"})"), "loadstring"},
        BadFixture{AGENTS(R"({"adapterModels":"x"})"), "adapterModels"},
        BadFixture{AGENTS(R"({"adapterModels":[1]})"), "adapterModels[0]"},
        BadFixture{AGENTS(R"({"consoleBuffers":-1})"), "consoleBuffers"},
        BadFixture{AGENTS(R"({"ph":"a\u0000b"})"), "zero"},
        BadFixture{R"({"tree":"T","managers":[],"faults":[{"op":"KVNothing","status":-1}]})",
                   "unknown operation"},
        BadFixture{R"({"tree":"T","managers":[],"faults":[{"op":"KVDPLibInit","status":0}]})",
                   "status"},
        BadFixture{
            R"({"tree":"T","managers":[],"faults":[{"op":"KVDPLibInit","status":-1,"nth":0}]})",
            "nth"}));

}  // namespace
