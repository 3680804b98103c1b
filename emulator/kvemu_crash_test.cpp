// Crash safety of the tree file: a process killed at any moment while it
// rewrites agents leaves every agent either as it was or wholly modified, and
// every modification whose call had returned is in the file.
//
// A child process does the work through the client interface only, as the
// tool does: one agent enumeration whose callback deletes the agent's console
// buffers and then modifies its load string and PH in ONE modification. It
// reports its progress on a pipe; the parent kills it (SIGKILL) at chosen
// points and reads the tree back with nothing cached. POSIX only (fork).

#ifndef _WIN32

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "emulator/kvemu_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

constexpr int kAgents = 300;
constexpr int kBuffersPerAgent = 2;
const char kManager[] = ".QORAM1.Print.Acme";

std::string AgentName(int i) { return "PA-" + std::to_string(i); }
std::string OldLoad(const std::string& agent) { return "OLDGATE ADDR=" + agent; }
std::string NewLoad(const std::string& agent) { return "NEWGATE ADDR=" + agent + " Par2"; }
std::string OldPh(const std::string& agent) { return "old ph of " + agent; }
std::string NewPh(const std::string& agent) { return "new ph of " + agent; }

std::string CrashFixture() {
  nlohmann::json agents = nlohmann::json::array();
  for (int i = 0; i < kAgents; ++i) {
    std::string name = AgentName(i);
    agents.push_back({{"id", i + 1},
                      {"name", name},
                      {"loadString", OldLoad(name)},
                      {"ph", OldPh(name)},
                      {"consoleBuffers", kBuffersPerAgent}});
  }
  nlohmann::json doc = {{"tree", "KVTree"},
                        {"managers", {{{"name", kManager}, {"agents", agents}}}}};
  return doc.dump();
}

// ---- The child: the modifier that gets killed --------------------------------

// Progress bytes on the pipe.
constexpr char kReady = 'r';      // attached; the enumeration starts
constexpr char kModifying = 'm';  // the modification call is about to be made
constexpr char kModified = 'd';   // the modification call returned success

struct ChildState {
  int fd = -1;
  KVHandle manager = 0;
} g_child;

// The child never returns into the test framework: it ends here or is killed.
[[noreturn]] void ChildExit(int code) { _exit(code); }

void Signal(char c) {
  if (write(g_child.fd, &c, 1) != 1) ChildExit(20);
}

int32_t KV_CALL DeleteBuffer(KVHandle ctx, uint32_t, uint32_t p2, uint32_t p3, ObjectRecord* obj) {
  if (p2 == p3) return 0;  // the closing call names no buffer
  if (KVDPPsmDeleteMODObject(ctx, g_child.manager, kOidConsoleBufferClass, obj->objectId) != 0) {
    ChildExit(12);
  }
  return 0;
}

int32_t KV_CALL RewriteAgent(KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* obj) {
  AvpRecord avp{};
  if (obj == nullptr || KVDPASMakeAVPRef(ctx, obj->attributeData, &avp) != 0 ||
      KVDPASSetAVPByAttributeId(ctx, &avp, kOidAgentName) != 0 || avp.current->valueCount != 1) {
    ChildExit(10);
  }
  const std::string name = Narrow(static_cast<const KVUnicode*>(avp.current->firstValue->data));
  const std::u16string wname = U(name);

  KVHandle printer = 0, buffers = 0;
  if (KVDPPrtCreateRefBasedOnPSM(ctx, g_child.manager, W(wname), &printer) != 0 ||
      KVDPOSCreateRef(ctx, 1, &buffers) != 0 ||
      KVDPPrtEnumMODObjects(ctx, printer, kOidConsoleBufferClass, 0, buffers, DeleteBuffer, 0) !=
          0) {
    ChildExit(11);
  }

  const std::u16string load = U(NewLoad(name)), ph = U(NewPh(name));
  ValueRecord loadValue{KV_VALUE_TEXT,
                        static_cast<uint32_t>(2 * (load.size() + 1)),
                        const_cast<char16_t*>(load.c_str()),
                        0,
                        0,
                        0};
  ValueRecord phValue{KV_VALUE_TEXT,
                      static_cast<uint32_t>(2 * (ph.size() + 1)),
                      const_cast<char16_t*>(ph.c_str()),
                      0,
                      0,
                      0};
  AvpRecord mine{};
  AvpRecord* record = &mine;
  KVHandle mod = 0;
  if (KVDPASCreateRef(ctx, 0, &mod, &record) != 0 ||
      KVDPASAddAttribute(ctx, record, kOidPdsExecAndParams, 0) != 0 ||
      KVDPASAddValue(ctx, record, 0, &loadValue) != 0 ||
      KVDPASAddAttribute(ctx, record, kOidPh, 0) != 0 ||
      KVDPASAddValue(ctx, record, 0, &phValue) != 0) {
    ChildExit(13);
  }
  Signal(kModifying);
  if (KVDPPsmModifyMODObjectAttrs(ctx, g_child.manager, kOidPrinterAgentClass, obj->objectId, mod,
                                  1) != 0) {
    ChildExit(14);
  }
  Signal(kModified);
  if (KVDPASReleaseRef(ctx, &mod) != 0) ChildExit(15);
  return 0;
}

[[noreturn]] void RunChild(int fd) {
  g_child.fd = fd;
  KvEmuReset();  // nothing inherited from the parent: a process of its own
  KVHandle dirCtx = 0, ctx = 0, toUnicode = 0, toLocal = 0;
  uint32_t o1, o2, o3, o4;
  if (KVDSCreateContextHandle(&dirCtx) != 0 ||
      KVDPLibInit(1, 3, 0, 0, KVDP_LIB_FIXED_1, KVDP_LIB_FIXED_2, &ctx, &o1, &o2, &o3, &o4) != 0 ||
      KVDPNSrvSetNativeVTXContext(ctx, dirCtx) != 0 ||
      KVDPGetConversionHandles(ctx, &toUnicode, &toLocal) != 0) {
    ChildExit(2);
  }
  const std::u16string manager = U(kManager), tree = U("KVTree");
  NameRecord name{0, W(manager), W(tree)};
  if (KVDPPsmAttach(ctx, &name, &g_child.manager) != 0) ChildExit(3);
  KVHandle oids = 0;
  if (KVDPOSCreateRef(ctx, 2, &oids) != 0 || KVDPOSAddOid(ctx, oids, kOidAgentName) != 0 ||
      KVDPOSAddOid(ctx, oids, kOidPdsExecAndParams) != 0) {
    ChildExit(4);
  }
  Signal(kReady);
  if (KVDPPsmEnumMODObjects(ctx, g_child.manager, kOidPrinterAgentClass, 0, oids, RewriteAgent,
                            0) != 0) {
    ChildExit(5);
  }
  ChildExit(0);
}

// ---- The parent: when to kill, and what the file must then hold -------------

struct Kill {
  enum How {
    kNever,          // the child runs to its end
    kAfterModified,  // once `agents` modifications have been reported
    kInModify,       // `delay` after the child announced the modification of agent `agents`
    kAtTime,         // `delay` after the fork, whatever the child is doing
  };
  How how = kNever;
  int agents = 0;
  Micros delay{0};
};

struct Outcome {
  int reported = 0;                 // modifications the child reported as returned
  bool killed = false;              // ended by our SIGKILL (not by its own exit)
  int exitCode = -1;                // when it exited by itself
  std::vector<Micros> modifyTimes;  // announce-to-report, per agent (kNever only)
};

void SpinFor(Micros d) {
  const auto until = Clock::now() + d;
  while (Clock::now() < until) {
  }
}

// The directory carries the process id: the same test may be running in
// another build at the same time.
class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = (std::filesystem::temp_directory_path() /
            ("kvemu_crash_" + std::to_string(getpid()) + "_" + info->name()))
               .string();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    KvEmuReset();
    master_ = dir_ + "/master.kvtree";
    ASSERT_EQ(KvEmuCreateTree(master_, CrashFixture()), "");
  }
  void TearDown() override {
    KvEmuReset();
    KvEmuSetTreeDirectory("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A fresh copy of the tree in a directory of its own; the child runs
  // against it and is killed as `kill` says.
  Outcome RunTrial(int trial, const Kill& kill, std::string* treeFile) {
    std::string trialDir = dir_ + "/trial" + std::to_string(trial);
    std::filesystem::create_directories(trialDir);
    *treeFile = trialDir + "/KVTree.kvtree";
    std::filesystem::copy_file(master_, *treeFile);
    KvEmuReset();
    KvEmuSetTreeDirectory(trialDir);

    Outcome out;
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "pipe failed";
      return out;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      RunChild(fds[1]);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      ADD_FAILURE() << "fork failed";
      return out;
    }
    bool sent = false;
    auto killNow = [&] {
      if (!sent) ::kill(pid, SIGKILL);
      sent = true;
    };
    if (kill.how == Kill::kAtTime) {
      std::this_thread::sleep_for(kill.delay);
      killNow();
    }
    int announced = 0;
    Clock::time_point announcedAt;
    char c;
    while (read(fds[0], &c, 1) == 1) {  // EOF once the child has ended
      if (c == kModified) {
        ++out.reported;
        if (kill.how == Kill::kNever)
          out.modifyTimes.push_back(std::chrono::duration_cast<Micros>(Clock::now() - announcedAt));
      } else if (c == kModifying) {
        ++announced;
        announcedAt = Clock::now();
      }
      if (sent) continue;  // draining what the child wrote before it died
      if (kill.how == Kill::kAfterModified && out.reported == kill.agents &&
          (c == kModified || (kill.agents == 0 && c == kReady))) {
        killNow();
      } else if (kill.how == Kill::kInModify && c == kModifying && announced == kill.agents + 1) {
        SpinFor(kill.delay);
        killNow();
      }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) out.exitCode = WEXITSTATUS(status);
    return out;
  }

  // The tree file after the child has ended, read with nothing cached.
  void CheckTree(const std::string& treeFile, const Outcome& out) {
    KvEmuReset();
    if (!out.killed) {
      ASSERT_EQ(out.exitCode, 0) << "the child failed before it was killed";
    }
    std::string error;
    const std::string text = KvEmuExportTree(treeFile, &error);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(text.empty());
    ExpectIntact(treeFile);
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << "export is not JSON";
    ASSERT_EQ(doc["managers"].size(), 1u);
    const nlohmann::json& agents = doc["managers"][0]["agents"];
    ASSERT_EQ(agents.size(), static_cast<size_t>(kAgents));

    // Each agent: both attributes old or both new, never one of each.
    std::vector<bool> isNew(kAgents, false);
    for (int i = 0; i < kAgents; ++i) {
      const nlohmann::json& a = agents[i];
      const std::string name = AgentName(i);
      ASSERT_EQ(a.value("name", ""), name);
      const std::string load = a.value("loadString", "<absent>");
      const std::string ph = a.value("ph", "<absent>");
      const bool loadNew = load == NewLoad(name), phNew = ph == NewPh(name);
      ASSERT_TRUE(loadNew || load == OldLoad(name)) << name << " load string: " << load;
      ASSERT_TRUE(phNew || ph == OldPh(name)) << name << " PH: " << ph;
      ASSERT_EQ(loadNew, phNew) << name << " half modified: load string " << load << ", PH " << ph;
      isNew[i] = loadNew;
    }

    // The enumeration goes in tree order, so the modified agents are the
    // first ones: every reported one, and at most the one in flight beyond.
    const int modified = static_cast<int>(std::count(isNew.begin(), isNew.end(), true));
    for (int i = 0; i < kAgents; ++i) {
      ASSERT_EQ(isNew[i], i < modified) << AgentName(i) << " out of order";
    }
    EXPECT_GE(modified, out.reported) << "a modification that had returned is lost";
    EXPECT_LE(modified, out.reported + 1);
    if (!out.killed) {
      EXPECT_EQ(modified, kAgents);
    }

    // Console buffers go before the agent's modification, one deletion each.
    for (int i = 0; i < kAgents; ++i) {
      const int buffers = agents[i].value("consoleBuffers", 0);
      if (i < modified) {
        EXPECT_EQ(buffers, 0) << AgentName(i);
      } else if (i == modified) {
        EXPECT_LE(buffers, kBuffersPerAgent) << AgentName(i);
      } else {
        EXPECT_EQ(buffers, kBuffersPerAgent) << AgentName(i);
      }
    }
  }

  // SQLite's own check of the whole file.
  static void ExpectIntact(const std::string& treeFile) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(treeFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    std::string result;
    while (sqlite3_step(st) == SQLITE_ROW) {
      result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(result, "ok");
  }

  void Trial(const Kill& kill, Outcome* out = nullptr) {
    SCOPED_TRACE("trial " + std::to_string(trials_) + ": kill mode " + std::to_string(kill.how) +
                 ", agents " + std::to_string(kill.agents) + ", delay " +
                 std::to_string(kill.delay.count()) + "us");
    std::string treeFile;
    Outcome o = RunTrial(trials_++, kill, &treeFile);
    CheckTree(treeFile, o);
    if (o.killed) ++killed_;
    if (out != nullptr) *out = o;
  }

  std::string dir_, master_;
  int trials_ = 0;
  int killed_ = 0;
};

TEST_F(CrashTest, UndisturbedRunModifiesEveryAgent) {
  Outcome out;
  Trial({Kill::kNever}, &out);
  EXPECT_FALSE(out.killed);
  EXPECT_EQ(out.reported, kAgents);
}

TEST_F(CrashTest, KillAfterReportedModificationsKeepsThemAll) {
  for (int agents : {0, 1, 17, 150, kAgents - 1}) {
    Trial({Kill::kAfterModified, agents});
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(killed_, 0) << "no trial killed the child while it ran";
}

// Kills that land inside the modification call: the child announces it just
// before the call, and the kill follows after a delay swept from zero to a
// little more than the time the call takes here.
TEST_F(CrashTest, KillInsideTheModificationLeavesTheAgentOldOrWhollyNew) {
  Outcome baseline;
  Trial({Kill::kNever}, &baseline);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<Micros> times = baseline.modifyTimes;
  ASSERT_FALSE(times.empty());
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  const int64_t median = std::max<int64_t>(times[times.size() / 2].count(), 10);
  constexpr int kSteps = 64;
  for (int i = 0; i < kSteps; ++i) {
    Trial({Kill::kInModify, i % 7, Micros(median * 5 * i / (4 * kSteps))});
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(killed_, 0) << "no trial killed the child while it ran";
}

// Kills at moments unrelated to the child's progress.
TEST_F(CrashTest, KillAtTimedMomentsMidRun) {
  const auto start = Clock::now();
  Trial({Kill::kNever});
  ASSERT_FALSE(HasFatalFailure());
  const int64_t run = std::chrono::duration_cast<Micros>(Clock::now() - start).count();
  for (int percent : {3, 20, 45, 70}) {
    Trial({Kill::kAtTime, 0, Micros(run * percent / 100)});
    if (HasFatalFailure()) return;
  }
}

}  // namespace

#endif  // _WIN32
