// Synthetic tree fixtures for benchmarks and scale tests: N printer agents
// with a realistic mix of every migration path, the same bytes for the same
// seed on every platform.

#ifndef REGATE_EMULATOR_KVTREE_GENERATE_H_
#define REGATE_EMULATOR_KVTREE_GENERATE_H_

#include <cstdint>
#include <ostream>

// Every generated fixture describes this tree and this one manager.
constexpr const char kGeneratedTreeName[] = "GenTree";
constexpr const char kGeneratedManagerName[] = ".QORAM1.Print.Acme";

// The largest agent count `kvtree generate` accepts.
constexpr uint64_t kMaxGeneratedAgents = 1000000;

// The first kCoverageAgents agents walk through every path (each gateway
// family, host kind, port name, print-server model, printer lookup and
// non-gateway load string) whatever the seed; later agents are drawn at
// random with realistic weights.
constexpr uint64_t kCoverageAgents = 18;

// Writes the fixture JSON (one agent per line) to `out`.
void GenerateFixture(uint64_t agents, uint64_t seed, std::ostream& out);

#endif  // REGATE_EMULATOR_KVTREE_GENERATE_H_
