// Test support for the driver tests: one emulated tree per test in a fresh
// directory, a log file beside it, the console captured, and the tree's
// journal and exported state read back afterwards.

#ifndef REGATE_MIGRATION_EMULATED_TREE_TEST_UTIL_H_
#define REGATE_MIGRATION_EMULATED_TREE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "emulator/kvemu.h"
#include "log/migration_log.h"
#include "printsvc/attribute_ids.h"
#include "migration/connection.h"
#include "printsvc/kvclient.h"
#include "tests/expected_log.h"
#include "tests/harness.h"

// The operation names of journal lines, in order.
inline std::vector<std::string> Ops(const std::vector<std::string>& journal) {
  std::vector<std::string> ops;
  for (const std::string& line : journal) ops.push_back(line.substr(0, line.find(' ')));
  return ops;
}

// `ops` without the operations that only measure or hand out handles.
inline std::vector<std::string> WithoutHelpers(const std::vector<std::string>& ops) {
  std::vector<std::string> kept;
  for (const std::string& op : ops) {
    if (op != "KVUnicodeLength" && op != "KVUnicodeSize" && op != "KVDPGetConversionHandles") {
      kept.push_back(op);
    }
  }
  return kept;
}

inline size_t CountOf(const std::vector<std::string>& ops, const std::string& op) {
  size_t n = 0;
  for (const std::string& o : ops) n += o == op;
  return n;
}

// Journal lines from the first line that starts with `op` onwards (all of
// them when none does).
inline std::vector<std::string> From(const std::vector<std::string>& ops, const std::string& op) {
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i] == op) return std::vector<std::string>(ops.begin() + i, ops.end());
  }
  return {};
}

class EmulatedTreeTest : public ::testing::Test {
 protected:
  static constexpr const char* kManager = ".QORAM1.Print.Acme";
  static constexpr const char* kTree = "KVTree";

  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = MakeTempDir(name);
    KvEmuReset();
    KvEmuClearFaults();
    KvEmuSetTreeDirectory(dir_);
    logPath_ = JoinPath(dir_, "migration.log");
    std::snprintf(logFileGbl, sizeof(logFileGbl), "%s", logPath_.c_str());
    debugGbl = false;
    ManagerRef = 0;
    LibraryContext = 0;
  }

  void TearDown() override {
    KvEmuReset();
    KvEmuSetTreeDirectory("");
    debugGbl = false;
    RemoveTree(dir_);
  }

  std::string TreeFile() const { return JoinPath(dir_, std::string(kTree) + ".kvtree"); }

  // A tree with one manager holding `agentsJson` (a JSON array), the journal
  // on, and `faultsJson` (a JSON array).
  void CreateTree(const std::string& agentsJson, const std::string& faultsJson = "[]") {
    const std::string fixture = std::string("{\"tree\": \"") + kTree +
                                "\", \"journal\": true, \"managers\": [{\"name\": \"" + kManager +
                                "\", \"agents\": " + agentsJson + "}], \"faults\": " + faultsJson +
                                "}";
    ASSERT_EQ("", KvEmuCreateTree(TreeFile(), fixture));
  }

  // Runs the connection below the prompts; the console is captured.
  int32_t Run(const char* manager = kManager, const char* tree = kTree) {
    ::testing::internal::CaptureStdout();
    const int32_t result = ConnectWithNames(manager, tree);
    console_ = ::testing::internal::GetCapturedStdout();
    return result;
  }

  // Attaches like the connection does and enumerates the agents with
  // `callback` instead of the agent driver, for tests of the steps it calls.
  void EnumerateWith(KVDPEnumCallback callback) {
    uint32_t unused = 0;
    ASSERT_EQ(0, KVDPLibInit(1, 3, 0, 0, KVDP_LIB_FIXED_1, KVDP_LIB_FIXED_2, &LibraryContext,
                             &unused, &unused, &unused, &unused));
    KVHandle toUnicode = 0, toLocal = 0;
    ASSERT_EQ(0, KVDPGetConversionHandles(LibraryContext, &toUnicode, &toLocal));
    uint32_t count = 0;
    ASSERT_EQ(0, KVLocalToUnicode(toUnicode, ManagerNameW, kNameWCapacity, kManager, 3, &count));
    ASSERT_EQ(0, KVLocalToUnicode(toUnicode, TreeNameW, kNameWCapacity, kTree, 3, &count));
    const NameRecord attach = {0, ManagerNameW, TreeNameW};
    KVDPPsmAttach(LibraryContext, &attach, &ManagerRef);
    ASSERT_NE(0u, ManagerRef);
    KVHandle set = 0;
    ASSERT_EQ(0, KVDPOSCreateRef(LibraryContext, 2, &set));
    for (const uint8_t* oid : {kOidAgentName, kOidDirectoryName, kOidPdsExecAndParams}) {
      ASSERT_EQ(0, KVDPOSAddOid(LibraryContext, set, oid));
    }
    ::testing::internal::CaptureStdout();
    const KVStatus status = KVDPPsmEnumMODObjects(LibraryContext, ManagerRef, kOidPrinterAgentClass,
                                                  0, set, callback, 0);
    console_ = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(0, status);
  }

  std::string Log() const { return ReadFileBytes(logPath_); }

  std::vector<std::string> Journal() const {
    std::string error;
    std::vector<std::string> lines = KvEmuJournal(TreeFile(), &error);
    EXPECT_EQ("", error);
    return lines;
  }

  nlohmann::json Agents() const {
    std::string error;
    const std::string exported = KvEmuExportTree(TreeFile(), &error);
    EXPECT_EQ("", error);
    return nlohmann::json::parse(exported)["managers"][0]["agents"];
  }

  // The exported agent called `name` (null when there is none).
  nlohmann::json Agent(const std::string& name) const {
    for (const nlohmann::json& agent : Agents()) {
      if (agent.contains("name") && agent["name"] == name) return agent;
    }
    return nullptr;
  }

  std::string dir_;
  std::string logPath_;
  std::string console_;
};

#endif  // REGATE_MIGRATION_EMULATED_TREE_TEST_UTIL_H_
