#include "emulator/kvtree_generate.h"

#include <nlohmann/json.hpp>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

// SplitMix64: a tiny generator of our own, because the standard library's
// distributions give different sequences on different standard libraries.
class Prng {
 public:
  explicit Prng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n) for n > 0 (the modulo bias is negligible here).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 11) % n); }
  // Index into a table of weights.
  template <size_t N>
  size_t Weighted(const unsigned (&weights)[N]) {
    unsigned total = 0;
    for (unsigned w : weights) total += w;
    unsigned r = Below(total);
    for (size_t i = 0; i < N; ++i) {
      if (r < weights[i]) return i;
      r -= weights[i];
    }
    return N - 1;
  }
  template <size_t N>
  const char* Pick(const char* const (&names)[N]) {
    return names[Below(N)];
  }

 private:
  uint64_t state_;
};

enum Kind { kGateway, kConverted, kOtherModule, kEmpty, kNotAddr, kKindCount };
const unsigned kKindWeights[kKindCount] = {70, 10, 8, 4, 8};

// The first agents of every fixture, so that each path is present.
const Kind kCoverageKinds[kCoverageAgents] = {
    kGateway, kGateway,     kGateway, kConverted, kGateway, kGateway,
    kGateway, kOtherModule, kGateway, kGateway,   kEmpty,   kGateway,
    kGateway, kNotAddr,     kGateway, kGateway,   kGateway, kOtherModule};

// Port tokens as written after the host value. "Parallel 1" and "Parallel 2"
// are two words; an empty entry means the load string ends after the host.
const char* const kPorts[] = {"Par1",   "Parallel 1", "Par2", "Parallel 2", "Ser",
                              "Serial", "int",        "",     "Par3"};
const unsigned kPortWeights[] = {28, 5, 14, 3, 14, 5, 16, 4, 11};
constexpr uint32_t kPortCount = sizeof(kPorts) / sizeof(kPorts[0]);
const char* const kUnknownPorts[] = {"Par3", "USB1", "LPT1", "PORT=Par1", "COM2"};

const char* const kFamilies[] = {"zebgate", "tolgate"};
const char* const kLocations[] = {"Lobby",  "Finance", "Lab",   "Dock",  "Sales",  "Legal",
                                  "Studio", "Library", "Store", "Annex", "Clinic", "Hangar"};
const char* const kOtherModules[] = {"HPGATE", "LEXGATE", "NPRINTER", "ZEBGATE.NLM", "TOLGATE.NLM"};
const char* const kQueues[] = {"Zeb0",    "Zeb1",    "Zeb2",    "Tolvex0",
                               "Tolvex1", "Tolvex2", "Tolvex9", "PASSTHROUGH"};

// Print-server model of the agent's printer.
enum Model { kQte, kRegularModel, kNoModel, kModelCount };
const unsigned kModelWeights[kModelCount] = {30, 50, 20};

// The module or key as an administrator might have typed it.
std::string Spelled(Prng& rng, const std::string& lower) {
  std::string s = lower;
  switch (rng.Below(4)) {
    case 0:
      break;
    case 1:
      s[0] = static_cast<char>(s[0] - 'a' + 'A');
      break;
    default:
      for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return s;
}

std::string DottedAddress(Prng& rng) {
  return std::to_string(10 + rng.Below(3) * 82) + "." + std::to_string(rng.Below(256)) + "." +
         std::to_string(rng.Below(256)) + "." + std::to_string(1 + rng.Below(254));
}

std::string HostName(Prng& rng, const std::string& location) {
  std::string loc = location;
  for (char& c : loc) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  switch (rng.Below(3)) {
    case 0:
      return "prt" + std::to_string(rng.Below(1000));
    case 1:
      return loc + "-prt" + std::to_string(rng.Below(100));
    default:
      return loc + "-prt" + std::to_string(rng.Below(100)) + ".acme.example";
  }
}

struct AgentPlan {
  Kind kind;
  size_t family;  // index into kFamilies
  bool dotted;    // host as a dotted address, else a host name
  size_t port;    // index into kPorts
  Model model;
  uint32_t consoleBuffers;
  bool printerByDirectoryName;
};

// The coverage agents take each dimension's values in turn; later agents
// draw them.
AgentPlan Plan(Prng& rng, uint64_t i) {
  AgentPlan p;
  if (i < kCoverageAgents) {
    p.kind = kCoverageKinds[i];
    uint64_t gateways = 0;  // gateway agents before this one
    for (uint64_t k = 0; k < i; ++k) gateways += kCoverageKinds[k] == kGateway;
    p.family = (p.kind == kGateway ? gateways : i) % 2;
    p.dotted = (gateways / 2) % 2 == 0;
    p.port = gateways % kPortCount;
    p.model = static_cast<Model>(i % kModelCount);
    p.consoleBuffers = static_cast<uint32_t>(i % 4);
    p.printerByDirectoryName = (i / 3) % 2 == 0;
    return p;
  }
  p.kind = static_cast<Kind>(rng.Weighted(kKindWeights));
  p.family = rng.Below(2);
  p.dotted = rng.Below(10) < 7;
  p.port = rng.Weighted(kPortWeights);
  p.model = static_cast<Model>(rng.Weighted(kModelWeights));
  p.consoleBuffers = rng.Below(10) < 4 ? 0 : 1 + rng.Below(4);
  p.printerByDirectoryName = rng.Below(10) < 7;
  return p;
}

std::string GatewayLoadString(Prng& rng, const AgentPlan& p, const std::string& location) {
  std::string s = Spelled(rng, kFamilies[p.family]) + " " + Spelled(rng, "addr") + "=" +
                  (p.dotted ? DottedAddress(rng) : HostName(rng, location));
  std::string port = kPorts[p.port];
  if (port == "Par3") port = rng.Pick(kUnknownPorts);  // the no-match row
  if (!port.empty()) s += " " + port;
  return s;
}

std::string LoadStringFor(Prng& rng, const AgentPlan& p, const std::string& location) {
  std::string family = Spelled(rng, kFamilies[p.family]);
  switch (p.kind) {
    case kGateway:
      return GatewayLoadString(rng, p, location);
    case kConverted:
      return "QORAGW PORT=LPR " +
             (p.dotted ? "HOSTADDRESS=" + DottedAddress(rng)
                       : "HOSTNAME=" + HostName(rng, location)) +
             " SPOLL=60 GETCOMMUNITYSTRING=tessel PRINTERNAME=" + rng.Pick(kQueues);
    case kOtherModule:
      return std::string(rng.Pick(kOtherModules)) + " ADDR=" + DottedAddress(rng) + " Par1";
    case kEmpty:
      return rng.Below(2) ? "" : "   ";
    case kNotAddr:
    default:
      switch (rng.Below(4)) {
        case 0:
          return family + " PORT=Par1 ADDR=" + DottedAddress(rng);
        case 1:
          return family + " " + DottedAddress(rng) + " Par1";
        case 2:
          return family + " HOST=" + HostName(rng, location) + " Ser";
        default:
          return family;
      }
  }
}

Json Agent(Prng& rng, uint64_t i) {
  AgentPlan p = Plan(rng, i);
  std::string location = rng.Pick(kLocations);
  std::string name = "PA-" + location + "-" + std::to_string(i + 1);
  Json a;
  a["name"] = name;
  if (p.printerByDirectoryName)
    a["printer"] = ".PR-" + location + "-" + std::to_string(i + 1) + ".Print.Acme";
  a["loadString"] = LoadStringFor(rng, p, location);
  switch (rng.Below(4)) {  // PH text as earlier tools left it
    case 0:
      break;
    case 1:
      a["ph"] = nullptr;
      break;
    default:
      a["ph"] = "";
  }
  if (rng.Below(10) < 8) a["snapin"] = rng.Below(4) ? "KVAdmin.pc2" : "PrtCtrl.pc2";
  if (p.model == kQte) a["adapterModels"] = {"Tolnet QTe"};
  if (p.model == kRegularModel) a["adapterModels"] = {rng.Below(2) ? "Tolnet Pro" : "Tolnet LX"};
  a["consoleBuffers"] = p.consoleBuffers;
  return a;
}

}  // namespace

void GenerateFixture(uint64_t agents, uint64_t seed, std::ostream& out) {
  // Streamed agent by agent: a million agents never sit in memory at once.
  out << "{\n  \"tree\": \"" << kGeneratedTreeName << "\",\n  \"journal\": false,\n"
      << "  \"managers\": [\n    {\n      \"name\": \"" << kGeneratedManagerName << "\",\n"
      << "      \"agents\": [";
  Prng rng(seed);
  for (uint64_t i = 0; i < agents; ++i) {
    out << (i ? ",\n        " : "\n        ") << Agent(rng, i).dump();
  }
  out << (agents ? "\n      ]\n    }\n  ]\n}\n" : "]\n    }\n  ]\n}\n");
}
