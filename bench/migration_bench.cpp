// The migration over generated trees of 1000 and 10000 agents, in process:
// time per agent and peak resident memory.
//
//   BM_AgentEnumeration  the emulator's agent enumeration with a callback
//                        that only reads each agent's name and load string;
//   BM_Migration         the real agent callback (ObjInsCallback): snap-in,
//                        console-buffer cleanup, model, new load string and
//                        the migration log, on a fresh copy of the tree for
//                        every iteration.
//
// Memory: the kernel's peak-RSS mark (VmHWM) is reset before the measured
// enumeration (Linux), so peak_rss_kB is the process's peak during the
// enumeration and enum_growth_kB what the enumeration added to the resident
// set it started with; a growth that stays flat as the tree grows means the
// enumeration streams.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "migration/agent_callback.h"
#include "emulator/kvemu.h"
#include "emulator/kvtree_generate.h"
#include "log/migration_log.h"
#include "printsvc/attribute_ids.h"
#include "migration/connection.h"
#include "printsvc/kvclient.h"

namespace {

namespace fs = std::filesystem;

const std::string kTreeFile = std::string(kGeneratedTreeName) + ".kvtree";

// One generated tree per size, made once per process and never modified.
fs::path PristineTree(uint64_t agents) {
  static std::map<uint64_t, fs::path> made;
  auto it = made.find(agents);
  if (it != made.end()) return it->second;
  fs::path dir = fs::temp_directory_path() / ("regate-bench-" + std::to_string(agents));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ostringstream fixture;
  GenerateFixture(agents, /*seed=*/1, fixture);
  std::string error = KvEmuCreateTree((dir / kTreeFile).string(), fixture.str());
  if (!error.empty()) {
    std::fprintf(stderr, "cannot create the bench tree: %s\n", error.c_str());
    std::exit(1);
  }
  return made[agents] = dir / kTreeFile;
}

// A fresh copy of the pristine tree in its own directory, which becomes the
// emulator's tree directory. Every handle is closed first.
fs::path FreshTreeCopy(uint64_t agents) {
  fs::path pristine = PristineTree(agents);
  fs::path dir = pristine.parent_path() / "work";
  KvEmuReset();
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(pristine, dir / kTreeFile);
  fs::path wal = pristine;
  wal += "-wal";
  if (fs::exists(wal)) fs::copy_file(wal, dir / (kTreeFile + "-wal"));
  KvEmuSetTreeDirectory(dir.string());
  return dir;
}

// A /proc/self/status field in kB ("VmHWM:" peak, "VmRSS:" current), or -1
// where /proc is absent.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0)
      return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  return -1;
}

void ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// The migration prints a few lines per agent; they would bury the results.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
#ifndef _WIN32
    saved_ = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
#endif
  }
  ~QuietStdout() {
    std::fflush(stdout);
#ifndef _WIN32
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
#endif
  }

 private:
  int saved_ = -1;
};

KVHandle gToLocal = 0;
uint64_t gDelivered = 0;

// Reads what every agent callback reads first: the agent's name and its
// load string.
int32_t KV_CALL ReadAgent(KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* object) {
  if (object == nullptr) return 0;
  AvpRecord avp = {};
  char text[256];
  if (KVDPASMakeAVPRef(ctx, object->attributeData, &avp) != 0) return 0;
  for (const uint8_t* id : {kOidAgentName, kOidPdsExecAndParams}) {
    if (KVDPASSetAVPByAttributeId(ctx, &avp, id) == 0 && avp.current->valueCount > 0) {
      uint32_t count = 0;
      KVUnicodeToLocal(gToLocal, text, sizeof text,
                       static_cast<const KVUnicode*>(avp.current->firstValue->data), 3, &count);
      benchmark::DoNotOptimize(text);
    }
  }
  ++gDelivered;
  return 0;
}

// The real agent callback, counted.
int32_t KV_CALL MigrateAgent(KVHandle ctx, uint32_t a, uint32_t b, uint32_t c, ObjectRecord* object) {
  ++gDelivered;
  return ObjInsCallback(ctx, a, b, c, object);
}

// Connects as the tool does, fills the process-wide connection state the
// agent callback reads, and returns the agent OID set (0 when the manager
// was not reached).
KVHandle Connect() {
  KVDSCreateContextHandle(&DirectoryContext);
  KVDSSetContext(DirectoryContext, KVDS_KEY_NAME_CONTEXT, "[Root]");
  uint32_t out[4];
  KVDPLibInit(1, 3, 0, 0, KVDP_LIB_FIXED_1, KVDP_LIB_FIXED_2, &LibraryContext, &out[0], &out[1],
              &out[2], &out[3]);
  KVDPNSrvSetNativeVTXContext(LibraryContext, DirectoryContext);
  KVHandle toUnicode = 0;
  KVDPGetConversionHandles(LibraryContext, &toUnicode, &gToLocal);
  uint32_t count = 0;
  KVLocalToUnicode(toUnicode, ManagerNameW, kNameWCapacity, kGeneratedManagerName, 3, &count);
  KVLocalToUnicode(toUnicode, TreeNameW, kNameWCapacity, kGeneratedTreeName, 3, &count);
  NameRecord name = {0, ManagerNameW, TreeNameW};
  ManagerRef = 0;
  KVDPPsmAttach(LibraryContext, &name, &ManagerRef);
  if (ManagerRef == 0) return 0;
  KVHandle oidSet = 0;
  KVDPOSCreateRef(LibraryContext, 2, &oidSet);
  for (const uint8_t* id : {kOidAgentName, kOidDirectoryName, kOidPdsExecAndParams})
    KVDPOSAddOid(LibraryContext, oidSet, id);
  return oidSet;
}

void Enumerate(benchmark::State& state, KVDPEnumCallback callback) {
  const uint64_t agents = static_cast<uint64_t>(state.range(0));
  long peak = 0;
  long growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = FreshTreeCopy(agents);
    std::snprintf(logFileGbl, sizeof logFileGbl, "%s", (dir / "Migration.log").string().c_str());
    KVHandle oidSet = Connect();
    if (oidSet == 0) {
      state.SkipWithError("the manager of the generated tree was not reached");
      break;
    }
    gDelivered = 0;
    KVStatus status;
    long before;
    {
      QuietStdout quiet;
      ResetPeakResident();
      before = StatusKb("VmRSS:");
      state.ResumeTiming();
      status = KVDPPsmEnumMODObjects(LibraryContext, ManagerRef, kOidPrinterAgentClass, 0, oidSet,
                                     callback, 0);
      state.PauseTiming();
    }
    long hwm = StatusKb("VmHWM:");
    peak = std::max(peak, hwm);
    growth = std::max(growth, hwm - before);
    if (status != 0 || gDelivered != agents) {
      state.SkipWithError("the enumeration did not deliver every agent");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["per_agent"] = benchmark::Counter(
      static_cast<double>(agents),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_rss_kB"] = static_cast<double>(peak);
  state.counters["enum_growth_kB"] = static_cast<double>(growth);
}

void BM_AgentEnumeration(benchmark::State& state) { Enumerate(state, ReadAgent); }
BENCHMARK(BM_AgentEnumeration)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Migration(benchmark::State& state) { Enumerate(state, MigrateAgent); }
BENCHMARK(BM_Migration)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
