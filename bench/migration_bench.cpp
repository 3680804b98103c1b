// The agent enumeration over generated trees of 1000 and 10000 agents, in
// process: time per agent and the peak resident memory of the enumeration.
//
// Memory: the kernel's peak-RSS mark (VmHWM) is reset before the measured
// enumeration (Linux), so peak_rss_kB is the process's peak during the
// enumeration and enum_growth_kB what the enumeration added to the resident
// set it started with; a flat growth across tree sizes means it streams.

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

#include "emulator/kvemu.h"
#include "emulator/kvtree_generate.h"
#include "printsvc/attribute_ids.h"
#include "printsvc/kvclient.h"

namespace {

// One generated tree file per size, made once per process.
std::string TreeDirectory(uint64_t agents) {
  static std::map<uint64_t, std::string> made;
  auto it = made.find(agents);
  if (it != made.end()) return it->second;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("regate-bench-" + std::to_string(agents));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ostringstream fixture;
  GenerateFixture(agents, /*seed=*/1, fixture);
  std::string error = KvEmuCreateTree(
      (dir / (std::string(kGeneratedTreeName) + ".kvtree")).string(), fixture.str());
  if (!error.empty()) {
    std::fprintf(stderr, "cannot create the bench tree: %s\n", error.c_str());
    std::exit(1);
  }
  return made[agents] = dir.string();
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

KVHandle gToLocal = 0;
uint64_t gDelivered = 0;

// Reads what every agent callback reads first: the agent's name and its
// load string.
int32_t ReadAgent(KVHandle ctx, uint32_t, uint32_t, uint32_t, ObjectRecord* object) {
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

// Connects as the tool does and returns the manager reference (0 on failure).
KVHandle Connect(KVHandle* ctx) {
  KVHandle directory = 0;
  KVDSCreateContextHandle(&directory);
  KVDSSetContext(directory, KVDS_KEY_NAME_CONTEXT, "[Root]");
  uint32_t out[4];
  KVDPLibInit(1, 3, 0, 0, KVDP_LIB_FIXED_1, KVDP_LIB_FIXED_2, ctx, &out[0], &out[1], &out[2],
              &out[3]);
  KVDPNSrvSetNativeVTXContext(*ctx, directory);
  KVHandle toUnicode = 0;
  KVDPGetConversionHandles(*ctx, &toUnicode, &gToLocal);
  KVUnicode manager[256];
  KVUnicode tree[256];
  uint32_t count = 0;
  KVLocalToUnicode(toUnicode, manager, 256, kGeneratedManagerName, 3, &count);
  KVLocalToUnicode(toUnicode, tree, 256, kGeneratedTreeName, 3, &count);
  NameRecord name = {0, manager, tree};
  KVHandle managerRef = 0;
  KVDPPsmAttach(*ctx, &name, &managerRef);
  return managerRef;
}

void BM_AgentEnumeration(benchmark::State& state) {
  const uint64_t agents = static_cast<uint64_t>(state.range(0));
  KvEmuSetTreeDirectory(TreeDirectory(agents));
  long peak = 0;
  long growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    KvEmuReset();
    KVHandle ctx = 0;
    KVHandle managerRef = Connect(&ctx);
    if (managerRef == 0) {
      state.SkipWithError("the manager of the generated tree was not reached");
      break;
    }
    KVHandle oidSet = 0;
    KVDPOSCreateRef(ctx, 2, &oidSet);
    for (const uint8_t* id : {kOidAgentName, kOidDirectoryName, kOidPdsExecAndParams})
      KVDPOSAddOid(ctx, oidSet, id);
    gDelivered = 0;
    ResetPeakResident();
    long before = StatusKb("VmRSS:");
    state.ResumeTiming();

    KVStatus status =
        KVDPPsmEnumMODObjects(ctx, managerRef, kOidPrinterAgentClass, 0, oidSet, ReadAgent, 0);

    state.PauseTiming();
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
  // What the enumeration added to the resident set at its peak.
  state.counters["enum_growth_kB"] = static_cast<double>(growth);
}
BENCHMARK(BM_AgentEnumeration)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
