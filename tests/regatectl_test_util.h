// What the end-to-end tests of regatectl share: a test directory with an
// emulated tree, regate run over it to make a real migration log, and
// regatectl run as a process.

#ifndef REGATE_TESTS_REGATECTL_TEST_UTIL_H_
#define REGATE_TESTS_REGATECTL_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "emulator/kvemu.h"
#include "tests/harness.h"

constexpr char kCtlManager[] = ".QORAM1.Print.Acme";

class RegatectlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir(std::string("regatectl_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { RemoveTree(dir_); }

  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }
  std::string TreeFile() const { return Path("KVTree.kvtree"); }

  // Creates the tree KVTree with one manager holding `agentsJson` (a JSON
  // array of agents) and the fault directives `faultsJson`; the journal is on.
  void CreateTree(const std::string& agentsJson, const std::string& faultsJson = "[]") {
    ASSERT_EQ("", KvEmuCreateTree(TreeFile(), R"({"tree": "KVTree", "journal": true, "managers": [{"name": ")" +
                                                  std::string(kCtlManager) + R"(", "agents": )" +
                                                  agentsJson + R"(}], "faults": )" + faultsJson + "}"));
  }

  // regate of the zebgate family over KVTree, logging to `log`, with the
  // extra arguments `args` (such as "-d") before the log path.
  RunResult Migrate(const std::string& log, const std::string& manager = kCtlManager,
                    std::vector<std::string> args = {}) {
    args.push_back(log);
    return RunProcess(RegatePath("zebgate"), args, "y" + manager + "\nKVTree\nx", dir_);
  }

  RunResult Ctl(const std::vector<std::string>& args) {
    return RunProcess(RegatectlPath(), args, "", dir_);
  }

  nlohmann::json Export() const {
    std::string error;
    const std::string text = KvEmuExportTree(TreeFile(), &error);
    EXPECT_EQ("", error);
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
  }

  std::string dir_;
};

#endif  // REGATE_TESTS_REGATECTL_TEST_UTIL_H_
