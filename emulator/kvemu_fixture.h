// The fixture document: a whole emulated tree as JSON, parsed and checked
// into plain structs, and written back out. No storage here.

#ifndef REGATE_EMULATOR_KVEMU_FIXTURE_H_
#define REGATE_EMULATOR_KVEMU_FIXTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/kvemu_fault.h"

// One optional attribute: not carried, carried with no value (JSON null), or
// carried with one text value.
struct FixtureAttr {
  bool carried = false;
  bool hasValue = false;
  std::string value;  // UTF-8
};

// The agent attributes a fixture names, in this order (index into
// FixtureAgent::attrs): JSON key, identifier, value kind.
struct AgentField {
  const char* key;
  const uint8_t* id;
  uint32_t kind;
};
constexpr int kAgentFieldCount = 5;
extern const AgentField kAgentFields[kAgentFieldCount];
enum { kFieldName = 0, kFieldPrinter, kFieldLoadString, kFieldPh, kFieldSnapin };

struct FixtureAgent {
  uint32_t id = 0;
  FixtureAttr attrs[kAgentFieldCount];
  bool modelsKey = false;  // "adapterModels" present
  std::vector<FixtureAttr> adapterModels;
  bool buffersKey = false;  // "consoleBuffers" present
  uint32_t consoleBuffers = 0;
};

struct FixtureManager {
  std::string name;
  bool agentsKey = false;
  std::vector<FixtureAgent> agents;
};

struct Fixture {
  std::string tree;
  int journal = -1;  // -1 absent, 0 false, 1 true
  std::vector<FixtureManager> managers;
  bool faultsKey = false;
  std::vector<Fault> faults;
};

// Parses and checks a fixture. Returns "" or a one-line message naming the
// problem.
std::string ParseFixture(const std::string& json, Fixture* out);
// Parses and checks a fault document, {"faults": [...]}, whose directives
// follow the fixture's rules; appends them to `out`. Returns "" or a
// one-line message naming the problem.
std::string ParseFaultDocument(const std::string& json, std::vector<Fault>* out);
// The fixture as pretty-printed JSON.
std::string FixtureToJson(const Fixture& fixture);
// True for a name usable as "<name>.kvtree" in a directory: not empty, no
// separators, no "..", no control characters.
bool PlainTreeName(const std::string& name);
// The operation names a fault directive may name.
bool KnownOperation(const std::string& op);

#endif  // REGATE_EMULATOR_KVEMU_FIXTURE_H_
