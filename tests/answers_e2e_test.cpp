// Answers piped from a file written on Windows: every line ends in CR LF.
// The run is the same, byte for byte, as with LF line ends.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "emulator/kvemu.h"
#include "tests/expected_log.h"
#include "tests/harness.h"

namespace {

const char kFixture[] = R"({"tree": "KVTree", "managers": [{"name": ".QORAM1.Print.Acme",
  "agents": [{"name": "PA-1", "printer": ".P1.Print.Acme", "loadString": "ZEBGATE ADDR=10.1.2.3 Par1"},
             {"name": "PA-2", "loadString": "OTHER"}]}]})";

struct Outcome {
  RunResult run;
  std::string log;
  nlohmann::json tree;
};

// Migrates a fresh copy of the tree with `answers` piped in.
Outcome MigrateWith(const std::string& name, const std::string& answers) {
  const std::string dir = MakeTempDir("answers_e2e_" + name);
  const std::string treeFile = JoinPath(dir, "KVTree.kvtree");
  EXPECT_EQ("", KvEmuCreateTree(treeFile, kFixture));
  Outcome outcome;
  outcome.run = RunProcess(RegatePath("zebgate"), {"m.log"}, answers, dir);
  outcome.log = ReadFileBytes(JoinPath(dir, "m.log"));
  std::string error;
  const std::string exported = KvEmuExportTree(treeFile, &error);
  EXPECT_EQ("", error);
  if (!exported.empty()) outcome.tree = nlohmann::json::parse(exported);
  RemoveTree(dir);
  return outcome;
}

TEST(AnswersE2eTest, CrLfAnswersMigrateAsLfAnswersDo) {
  const Outcome lf = MigrateWith("lf", "y  .QORAM1.Print.Acme\nKVTree\nx");
  const Outcome crlf = MigrateWith("crlf", "y  .QORAM1.Print.Acme\r\nKVTree\r\nx");
  EXPECT_EQ(0, crlf.run.status);
  EXPECT_EQ(lf.run.out, crlf.run.out);
  EXPECT_EQ(lf.log, crlf.log);
  EXPECT_EQ(lf.tree, crlf.tree);
  // And the run did migrate: the manager and the tree were found.
  EXPECT_NE(std::string::npos,
            crlf.log.find(Done(NewGw("HOSTADDRESS", "10.1.2.3", "Zeb0"))));
  EXPECT_EQ(NewGw("HOSTADDRESS", "10.1.2.3", "Zeb0"),
            crlf.tree["managers"][0]["agents"][0]["loadString"]);
  EXPECT_NE(std::string::npos,
            crlf.run.out.find(ConsoleText("Migration Utility completed successfully!\n")));
}

}  // namespace
