// Test support for the emulator's contract tests: a fresh tree directory per
// test, a tree made from fixture JSON, and a connected library context.

#ifndef REGATE_EMULATOR_KVEMU_TEST_UTIL_H_
#define REGATE_EMULATOR_KVEMU_TEST_UTIL_H_

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "emulator/kvemu.h"
#include "printsvc/attribute_ids.h"
#include "printsvc/kvclient.h"

// Widens byte by byte, so only ASCII input comes out as the same text.
inline std::u16string U(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}
// The pointer is into the string's own buffer, so it is valid only while that string lives
// unchanged; Attach keeps its strings alive across the call.
inline const KVUnicode* W(const std::u16string& s) {
  return reinterpret_cast<const KVUnicode*>(s.c_str());
}
// Keeps only the low byte of each unit, up to the terminator; null gives an empty string.
inline std::string Narrow(const KVUnicode* p) {
  std::string out;
  for (; p != nullptr && *p != 0; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

// Two managers; agents that carry, lack and carry-without-value the
// attributes; printers by directory name and by agent name.
inline const char* kStandardFixture = R"({
  "tree": "KVTree", "journal": true,
  "managers": [
    { "name": ".QORAM1.Print.Acme",
      "agents": [
        { "id": 7, "name": "PA-Lobby", "printer": ".PR-Lobby.Print.Acme",
          "loadString": "ZEBGATE ADDR=10.1.2.3 Par1", "ph": "x", "snapin": "Old.pc2",
          "adapterModels": ["Tolnet QTe"], "consoleBuffers": 2 },
        { "name": "PA-Two", "loadString": null, "adapterModels": [null, "Tolnet"],
          "consoleBuffers": 3 },
        { "id": 9, "name": "PA-Three", "printer": null, "loadString": "QORAGW PORT=LPR" } ] },
    { "name": ".QORAM2.Print.Acme",
      "agents": [ { "id": 20, "name": "PA-Lobby", "loadString": "TOLGATE ADDR=h" } ] } ] })";

// Two builds may run the same test at once: their directories must differ.
inline long ProcessId() {
#ifdef _WIN32
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

// Each test gets its own directory named by process, suite and test, emptied and made in SetUp and
// removed in TearDown, with the emulator reset around it.
class EmuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = (std::filesystem::temp_directory_path() /
            (std::string("kvemu_") + std::to_string(ProcessId()) + "_" + info->test_suite_name() +
             "_" + info->name()))
               .string();
    // Removed first, so files left by an aborted earlier run do not reach this test.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    KvEmuReset();
    KvEmuSetTreeDirectory(dir_);
  }
  void TearDown() override {
    KvEmuReset();
    std::filesystem::remove_all(dir_);
  }

  std::string TreeFile(const std::string& tree = "KVTree") { return dir_ + "/" + tree + ".kvtree"; }

  // KvEmuCreateTree returns an empty string on success, so any message it returns fails the
  // assertion and is shown.
  void MakeTree(const char* json = kStandardFixture, const std::string& tree = "KVTree") {
    ASSERT_EQ(KvEmuCreateTree(TreeFile(tree), json), "");
  }

  // Directory context, library start-up, hand-over, conversion handles.
  void StartLibrary() {
    // The directory context must exist before the library is given it; the conversion handles
    // fetched last are the ones TextTest passes to both conversions.
    ASSERT_EQ(KVDSCreateContextHandle(&dir_ctx_), 0);
    uint32_t o1, o2, o3, o4;
    ASSERT_EQ(
        KVDPLibInit(1, 3, 0, 0, KVDP_LIB_FIXED_1, KVDP_LIB_FIXED_2, &ctx_, &o1, &o2, &o3, &o4), 0);
    ASSERT_EQ(KVDPNSrvSetNativeVTXContext(ctx_, dir_ctx_), 0);
    ASSERT_EQ(KVDPGetConversionHandles(ctx_, &to_unicode_, &to_local_), 0);
  }

  KVHandle Attach(const std::string& manager, const std::string& tree = "KVTree") {
    std::u16string m = U(manager), t = U(tree);
    NameRecord name{0, W(m), W(t)};
    KVHandle ref = 0;
    // The status goes unchecked; ref stays 0 on failure, which Connect asserts against.
    KVDPPsmAttach(ctx_, &name, &ref);
    return ref;
  }

  void Connect() {
    StartLibrary();
    manager_ = Attach(".QORAM1.Print.Acme");
    ASSERT_NE(manager_, 0u);
  }

  // EXPECT rather than ASSERT, because a function returning a value cannot use ASSERT; a failed
  // step still returns the set handle.
  KVHandle AgentOidSet() {
    KVHandle set = 0;
    EXPECT_EQ(KVDPOSCreateRef(ctx_, 2, &set), 0);
    EXPECT_EQ(KVDPOSAddOid(ctx_, set, kOidAgentName), 0);
    EXPECT_EQ(KVDPOSAddOid(ctx_, set, kOidDirectoryName), 0);
    EXPECT_EQ(KVDPOSAddOid(ctx_, set, kOidPdsExecAndParams), 0);
    return set;
  }

  std::string dir_;
  KVHandle dir_ctx_ = 0, ctx_ = 0, to_unicode_ = 0, to_local_ = 0, manager_ = 0;
};

#endif  // REGATE_EMULATOR_KVEMU_TEST_UTIL_H_
