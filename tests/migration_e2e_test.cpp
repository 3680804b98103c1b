// The whole migration as the user runs it: each family's executable as a
// process over an emulated tree, with piped answers. Checks the console and
// log bytes, the exit status and the agents' attributes in the tree file.

#include <gtest/gtest.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "emulator/kvemu.h"
#include "tests/expected_log.h"
#include "tests/harness.h"

namespace {

const char kManager[] = ".QORAM1.Print.Acme";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The family text as the executable stores it: the configured build keeps
// the letter case it was configured with.
std::string StoredFamily(const std::string& family) {
  // Any other family name, such as the other build's, is stored in lower case as given.
  return family == REGATE_CONFIGURED_FAMILY_LOWER ? REGATE_CONFIGURED_FAMILY : family;
}

// The one record logged between the banners when the manager named in the answers is not in the
// tree.
const std::string kNotReached = Rec(
    "Error occurred accessing the QORAM. Be sure that the manager's fully qualified name and tree "
    "are entered correctly.");

// The three records that open every agent's block in the log; `module` is the gateway word as the
// log shows it, which is "QORAGW" for an agent already converted.
std::string Head(const std::string& name, const std::string& ls, const std::string& module) {
  return Rec("Printer Agent: " + name) + Rec("PDS Executable Parameter: " + ls) +
         Rec("QORA Gateway SRX: " + module);
}
// An empty `model` leaves out the adapter-model record, as for agents with no adapter models;
// `qte` chooses the QTE record over the regular-conversion one.
std::string Migrating(const std::string& model, bool qte) {
  return Rec("About to update snapin") + Rec("After UpdateSnapin:") + Rec("   Migrating...") +
         (model.empty() ? "" : Rec(model)) +
         Rec(qte ? "It is an QTE....." : "Regular Conversion....");
}

// What the tests expect of one family, built from the test parameter by MakeFamily.
struct Family {
  std::string name;    // lower case
  std::string module;  // the gateway as the agents carry it
  // The other family's gateway word: agents carrying it are logged with kOtherModuleText and left
  // unchanged.
  std::string other;
  // The snap-in written to every agent the run modifies, failed ones included.
  std::string snapin;
  // The queue that port Par1 maps to in the new load string.
  std::string parOneQueue;
  // The console title, the install advice and the gateway word in the start banner.
  std::string title, install, banner;
};

Family MakeFamily(const std::string& name) {
  // Only "tolgate" gets the Tolvex values; every other name gets the ZEB ones.
  const bool tol = name == "tolgate";
  return {name,
          Upper(name),
          tol ? "ZEBGATE" : "TOLGATE",
          tol ? "TolCtrl.pc2" : "ZebCtrl.pc2",
          tol ? "Tolvex0" : "Zeb0",
          tol ? "Tolvex Arbelon Migration Utility" : "ZEB Arbelon Migration Utility",
          tol ? " - you should install the Tolvex Arbelon package."
              : " - you should install the ZEB Arbelon package.",
          tol ? "TOLGATE" : "ZEBGATE"};
}

// The console from the start to the log check.
std::string ConsoleStart(const Family& f) {
  // The two prompts follow each other with no newline between them, because the piped answers do
  // not appear in the output.
  return "\n" + f.title + "\n\n - This utility migrates all printer agents associated with\n" +
         " - the '" + StoredFamily(f.name) + "' SRX to use Veltrane's IP Printer Gateway.\n" +
         " - In order for the migrated printer agents to work properly,\n" + f.install +
         "\n\n\nWould you like to continue? (y/n)\nLogging to: m.log\n" +
         "\nEnter the QORAM name (.QORAMName.Context): Enter the Tree name (KVTree):              ";
}
// Printed when regate exits with status 0, even when some agents failed.
const std::string kSuccessEnd =
    "\n\nMigration Utility completed successfully!\n\n\nPress any key to EXIT.\n\n";
const std::string kFailureEnd =
    "\n\n\nError:  There was an error migrating printer agents.\nError:  Please check the "
    "migration log for more information.\n\n\n\nPress any key to EXIT.\n\n";

// For example "ZEBGATE.SRX" for the zebgate family.
std::string StartBanner(const Family& f) {
  return Rec("\n\n=========================Start of Logging for " + f.banner +
             ".SRX============================");
}
const std::string kEndBanner =
    Rec("\n\n=========================End of Logging============================");

class MigrationE2eTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    family_ = MakeFamily(GetParam());
    // The directory name holds the family and the test name, so the two instantiations of a test
    // never share a tree or a log.
    dir_ = MakeTempDir("migration_e2e_" + GetParam() + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { RemoveTree(dir_); }

  std::string TreeFile() const { return JoinPath(dir_, "KVTree.kvtree"); }

  RunResult Migrate(const std::string& manager) {
    // The piped answers: "y" to continue, the manager, the tree "KVTree", then "x" for the closing
    // key press; "m.log" is relative to dir_.
    return RunProcess(RegatePath(family_.name), {"m.log"}, "y" + manager + "\nKVTree\nx", dir_);
  }

  nlohmann::json Export() const {
    std::string error;
    const std::string text = KvEmuExportTree(TreeFile(), &error);
    EXPECT_EQ("", error);
    // A failed export yields null JSON instead of a parse exception; the error itself is reported
    // by the EXPECT above.
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
  }
  nlohmann::json Agent(const std::string& name) const {
    const nlohmann::json tree = Export();
    for (const nlohmann::json& a : tree["managers"][0]["agents"]) {
      if (a.value("name", "") == name) return a;
    }
    // Null JSON when no agent has the name, so the field comparisons that follow fail.
    return nullptr;
  }

  Family family_;
  std::string dir_;
};

TEST_P(MigrationE2eTest, MigratesEveryKindOfAgentThenFindsThemConverted) {
  const Family& f = family_;
  // Already in the new gateway's form, so PA-Done is reported as already converted and its load
  // string is kept.
  const std::string converted = NewGw("HOSTADDRESS", "10.9.9.9", "Zeb1");
  // A 40-character name: its agent gets no console line and no head in the log, only the
  // KVUnicodeToLocal record and failure text near the end, and its load string stays as it was.
  const std::string name40(40, 'n');
  const std::string lsLobby = f.module + " ADDR=10.1.2.3 Par1";
  // A lower-case gateway word and extra spaces are still recognised; the host is a name, so it
  // becomes HOSTNAME.
  const std::string lsQte = Lower(f.module) + "   ADDR=prt7.acme Par2";
  const std::string lsOther = f.other + " ADDR=1.2.3.4 Par1";
  // PORT comes before ADDR: the conversion fails and the load string is kept.
  const std::string lsNoAddr = f.module + " PORT=Par1 ADDR=10.1.2.3";
  // A three-part address is neither an address nor a name: "Error in the conversion string".
  const std::string lsBadHost = f.module + " ADDR=10.1.2 Ser";
  // No port gives the PASSTHROUGH queue.
  const std::string lsNoPort = f.module + " ADDR=10.1.2.4";
  // Wraps a load string in JSON quotes; none of these strings holds a character that needs
  // escaping.
  auto q = [](const std::string& s) { return "\"" + s + "\""; };
  const std::string fixture =
      R"({"tree": "KVTree", "managers": [{"name": ")" + std::string(kManager) +
      R"(", "agents": [
        {"name": "PA-Lobby", "printer": ".PR-Lobby.Print.Acme", "loadString": )" +
      q(lsLobby) +
      R"(, "ph": "x", "snapin": "Old.pc2", "adapterModels": ["Tolnet X100"], "consoleBuffers": 2},
        {"name": "PA-QTe", "loadString": )" +
      q(lsQte) +
      R"(, "adapterModels": ["TOLNET QTE"], "consoleBuffers": 1},
        {"name": "PA-Done", "loadString": )" +
      q(converted) + R"(, "snapin": "Old.pc2"},
        {"name": "PA-Other", "loadString": )" +
      q(lsOther) + R"(, "snapin": "Old.pc2"},
        {"name": "PA-Empty", "loadString": ""},
        {"name": "PA-Null", "loadString": null},
        {"name": "PA-NoAddr", "loadString": )" +
      q(lsNoAddr) + R"(, "consoleBuffers": 1},
        {"name": "PA-BadHost", "loadString": )" +
      q(lsBadHost) + R"(},
        {"name": "PA-NoPort", "loadString": )" +
      q(lsNoPort) + R"(},
        {"name": ")" +
      name40 + R"(", "loadString": )" + q(lsLobby) + R"(}
      ]}]})";
  // An empty string means the tree was created.
  ASSERT_EQ("", KvEmuCreateTree(TreeFile(), fixture));

  const RunResult first = Migrate(kManager);
  // Status 0 although three agents fail; only the log tells them apart.
  EXPECT_EQ(0, first.status);
  const std::string newLobby = NewGw("HOSTADDRESS", "10.1.2.3", f.parOneQueue);
  // A Par2 port on a QTe printer maps to Tolvex2 in both families.
  const std::string newQte = NewGw("HOSTNAME", "prt7.acme", "Tolvex2");
  const std::string newNoPort = NewGw("HOSTADDRESS", "10.1.2.4", "PASSTHROUGH");
  EXPECT_EQ(ConsoleText(ConsoleStart(f) +
                        "Printer Agent: PA-Lobby\n   Migrating...\nTOL_ADAPTER_MODEL Tolnet X100\n"
                        "Printer Agent: PA-QTe\n   Migrating...\nTOL_ADAPTER_MODEL TOLNET QTE\n"
                        "Printer Agent: PA-Done\n \t-->Already converted\n"
                        "Printer Agent: PA-Other\nPrinter Agent: PA-Empty\nPrinter Agent: PA-Null\n"
                        "Printer Agent: PA-NoAddr\n   Migrating...\n"
                        "Printer Agent: PA-BadHost\n   Migrating...\n"
                        "Printer Agent: PA-NoPort\n   Migrating...\n" +
                        kSuccessEnd),
            first.out);
  // PA-Null's null load string makes reading the attribute fail, so its block has this record and
  // no "PDS Executable Parameter" record, unlike PA-Empty.
  const std::string selectLine = Rec(
      "KVDPASSetAVPByAttributeId (pKVDPOid)QORA_ATT_PDS_EXEC_AND_PARAMS \nContinuing with next PA");
  EXPECT_EQ(StartBanner(f) +  //
                Head("PA-Lobby", lsLobby, f.module) + Migrating("Tolnet X100", false) +
                Done(newLobby) +  //
                Head("PA-QTe", lsQte, Lower(f.module)) + Migrating("TOLNET QTE", true) +
                Done(newQte) +  //
                Head("PA-Done", converted, "QORAGW") + Done("") +
                Head("PA-Other", lsOther, f.other) + kOtherModuleText +
                Rec("Printer Agent: PA-Empty") + Rec("PDS Executable Parameter: ") +
                kNoGatewayText + Rec("Printer Agent: PA-Null") + selectLine + kNoGatewayText +
                Head("PA-NoAddr", lsNoAddr, f.module) + Migrating("", false) + kFailedText +
                Head("PA-BadHost", lsBadHost, f.module) + Migrating("", false) +
                Rec("Error in the conversion string") + kFailedText +
                Head("PA-NoPort", lsNoPort, f.module) + Migrating("", false) +
                Rec(f.banner + " & NORMAL condition") + Done(newNoPort) +
                Rec("KVUnicodeToLocal \nContinuing with next PA") + kFailedText + kEndBanner,
            ReadFileBytes(JoinPath(dir_, "m.log")));

  // The tree afterwards.
  const struct {
    // The expected attributes after the first run: console buffers are cleared and the new snap-in
    // is written even for agents whose conversion failed, while PA-Done and PA-Other keep
    // "Old.pc2".
    const char* name;
    std::string loadString;
    nlohmann::json snapin;
    int consoleBuffers;
  } after[] = {
      {"PA-Lobby", newLobby, f.snapin, 0},   {"PA-QTe", newQte, f.snapin, 0},
      {"PA-Done", converted, "Old.pc2", 0},  {"PA-Other", lsOther, "Old.pc2", 0},
      {"PA-NoAddr", lsNoAddr, f.snapin, 0},  {"PA-BadHost", lsBadHost, f.snapin, 0},
      {"PA-NoPort", newNoPort, f.snapin, 0},
  };
  for (const auto& row : after) {
    SCOPED_TRACE(row.name);
    const nlohmann::json agent = Agent(row.name);
    EXPECT_EQ(row.loadString, agent["loadString"]);
    EXPECT_EQ(row.snapin, agent.value("snapin", nlohmann::json()));
    EXPECT_EQ(row.consoleBuffers, agent.value("consoleBuffers", 0));
  }
  // The converted agent's PH is emptied.
  EXPECT_EQ("", Agent("PA-Lobby")["ph"]);
  EXPECT_EQ(lsLobby, Agent(name40)["loadString"]);

  // A second run: the converted agents are now already converted, and
  // nothing in the tree changes.
  const nlohmann::json before = Export();
  const RunResult second = Migrate(kManager);
  EXPECT_EQ(0, second.status);
  EXPECT_EQ(before, Export());
  const std::string out = second.out;
  // PA-NoPort's PASSTHROUGH form counts as converted on the second run as well.
  for (const char* name : {"PA-Lobby", "PA-QTe", "PA-Done", "PA-NoPort"}) {
    EXPECT_NE(std::string::npos, out.find(ConsoleText(std::string("Printer Agent: ") + name +
                                                      "\n \t-->Already converted\n")))
        << name;
  }
  const std::string log = ReadFileBytes(JoinPath(dir_, "m.log"));
  // On the second run PA-QTe's head shows its new load string and the QORAGW module, followed
  // directly by the already-converted Done and then PA-Done's head.
  EXPECT_NE(std::string::npos, log.find(Head("PA-QTe", newQte, "QORAGW") + Done("") +
                                        Head("PA-Done", converted, "QORAGW")));
}

TEST_P(MigrationE2eTest, UnreachableManagerEndsWithTheFailureSummary) {
  ASSERT_EQ(
      "", KvEmuCreateTree(TreeFile(),
                          R"({"tree": "KVTree", "managers": [{"name": ")" + std::string(kManager) +
                              R"(", "agents": [{"name": "PA", "loadString": "X"}]}]})"));
  // A manager the tree does not hold: exit status 2, the failure summary, only the not-reached
  // record in the log, and the tree untouched.
  const RunResult run = Migrate(".NOSUCH.Print.Acme");
  EXPECT_EQ(2, run.status);
  EXPECT_EQ(ConsoleText(ConsoleStart(family_) + kFailureEnd), run.out);
  EXPECT_EQ(StartBanner(family_) + kNotReached + kEndBanner,
            ReadFileBytes(JoinPath(dir_, "m.log")));
  EXPECT_EQ("X", Agent("PA")["loadString"]);
}

// Every test runs once for each family; GetParam supplies the lower-case name.
INSTANTIATE_TEST_SUITE_P(BothFamilies, MigrationE2eTest, ::testing::Values("zebgate", "tolgate"));

}  // namespace
