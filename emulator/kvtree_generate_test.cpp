/*
 * Checks the fixture generator from outside. Each test renders a fixture into a string, parses it
 * back as JSON and inspects the agents of its single manager. PathsOf sorts one agent into the
 * migration paths that its load string and attributes take, and kEveryPath lists each path a run
 * must reach. The tests check that the first kCoverageAgents agents reach all of them for several
 * seeds and that a large fixture keeps the weighted mix. They also check that names are unique and
 * texts fit, that output is byte-for-byte repeatable per seed, and that zero or one agent still
 * gives valid JSON.
 */
#include "emulator/kvtree_generate.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// Collects the streamed output of GenerateFixture into one string, so tests can compare bytes or
// parse it.
std::string Generate(uint64_t agents, uint64_t seed) {
  std::ostringstream out;
  GenerateFixture(agents, seed, out);
  return out.str();
}

// Splits on any whitespace, as stream extraction does, so runs of blanks or tabs count as one
// separator and a blank-only string gives no words; "  a  b " gives {"a", "b"}.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Casts to unsigned char before tolower, because passing tolower a negative char value is
// undefined.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsDotted(const std::string& host) {
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

// The paths a migration can take, as seen from an agent's data.
std::set<std::string> PathsOf(const Json& agent) {
  // The load string adds one or more paths, and adapter models, console buffers and printer lookup
  // each add one more, so each agent yields several paths at once.
  std::set<std::string> paths;
  std::string load = agent.at("loadString").get<std::string>();
  std::vector<std::string> w = Words(load);
  // The checks run in order and each load string lands in the first case that matches: empty or
  // blank-only, already converted to QORAGW, some other module, a gateway family whose first
  // option is not ADDR=, and then a proper gateway.
  if (w.empty()) {
    paths.insert("empty load string");
  } else if (Lower(w[0]) == "qoragw") {
    paths.insert("already converted");
  } else if (Lower(w[0]) != "zebgate" && Lower(w[0]) != "tolgate") {
    paths.insert("other module");
  } else if (w.size() < 2 || Lower(w[1]).rfind("addr=", 0) != 0) {
    paths.insert("first option not addr");
  } else {
    paths.insert("gateway " + Lower(w[0]));
    // substr(5) drops the five characters of "ADDR=" in whatever case they were written.
    std::string host = w[1].substr(5);
    paths.insert(IsDotted(host) ? "dotted address" : "host name");
    // The port as written, two-word names included; absent when none.
    std::string port = w.size() > 2 ? w[2] : "(absent)";
    // Two-word ports such as "Parallel 1" arrive as separate words, so the third and fourth words
    // are joined; "ZEBGATE ADDR=h Parallel 1" gives the port "Parallel 1".
    if (w.size() > 3) port += " " + w[3];
    static const std::set<std::string> known = {"Par1", "Parallel 1", "Par2", "Parallel 2",
                                                "Ser",  "Serial",     "int",  "(absent)"};
    // Anything outside the known list, such as "USB1" or "PORT=Par1", counts as the unknown-port
    // path.
    paths.insert("port " + (known.count(port) ? port : "unknown"));
  }
  // Only an array holding exactly "Tolnet QTe" counts as a QTe print server; any other value
  // counts as regular, and a missing attribute as no model.
  auto models = agent.find("adapterModels");
  if (models == agent.end())
    paths.insert("no adapter model");
  else if (*models == Json::array({"Tolnet QTe"}))
    paths.insert("QTe print server");
  else
    paths.insert("regular print server");
  paths.insert(agent.at("consoleBuffers").get<int>() > 0 ? "console buffers"
                                                         : "no console buffers");
  paths.insert(agent.contains("printer") ? "printer by directory name"
                                         : "printer by manager and agent name");
  return paths;
}

// Every path string PathsOf can produce; the tests require each one to appear.
const char* const kEveryPath[] = {"empty load string",
                                  "already converted",
                                  "other module",
                                  "first option not addr",
                                  "gateway zebgate",
                                  "gateway tolgate",
                                  "dotted address",
                                  "host name",
                                  "port Par1",
                                  "port Parallel 1",
                                  "port Par2",
                                  "port Parallel 2",
                                  "port Ser",
                                  "port Serial",
                                  "port int",
                                  "port unknown",
                                  "port (absent)",
                                  "QTe print server",
                                  "regular print server",
                                  "no adapter model",
                                  "console buffers",
                                  "no console buffers",
                                  "printer by directory name",
                                  "printer by manager and agent name"};

// The seeds include 0 and the all-ones value to show that coverage comes from the fixed plan of
// the first agents, not from random draws.
TEST(GenerateFixture, EveryPathIsPresentInTheCoverageAgentsForAnySeed) {
  for (uint64_t seed : {0ull, 1ull, 7ull, 123456789ull, ~0ull}) {
    Json fixture = Json::parse(Generate(kCoverageAgents, seed));
    std::map<std::string, int> seen;
    for (const Json& agent : fixture["managers"][0]["agents"])
      for (const std::string& p : PathsOf(agent)) ++seen[p];
    for (const char* path : kEveryPath) EXPECT_GT(seen[path], 0) << path << ", seed " << seed;
  }
}

// With 3000 weighted agents, each path must occur more than 10 times, gateways must make up over
// 1800 (60 percent) and empty load strings fewer than 300 (10 percent).
TEST(GenerateFixture, LargeFixtureKeepsARealisticMix) {
  Json fixture = Json::parse(Generate(3000, 42));
  const Json& agents = fixture["managers"][0]["agents"];
  ASSERT_EQ(agents.size(), 3000u);
  std::map<std::string, int> seen;
  for (const Json& agent : agents)
    for (const std::string& p : PathsOf(agent)) ++seen[p];
  for (const char* path : kEveryPath) EXPECT_GT(seen[path], 10) << path;
  // Gateways of the two families dominate, as on a real manager.
  EXPECT_GT(seen["gateway zebgate"] + seen["gateway tolgate"], 1800);
  EXPECT_LT(seen["empty load string"], 300);
}

TEST(GenerateFixture, FixedTreeAndManagerUniqueNamesAndFittingTexts) {
  Json fixture = Json::parse(Generate(2000, 9));
  EXPECT_EQ(fixture["tree"], kGeneratedTreeName);
  EXPECT_EQ(fixture["journal"], false);
  EXPECT_FALSE(fixture.contains("faults"));
  ASSERT_EQ(fixture["managers"].size(), 1u);
  EXPECT_EQ(fixture["managers"][0]["name"], kGeneratedManagerName);
  std::set<std::string> names, printers;
  for (const Json& agent : fixture["managers"][0]["agents"]) {
    std::string name = agent["name"];
    EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
    // The migration holds agent names in 39 characters, load strings in 255.
    EXPECT_LE(name.size(), 39u);
    EXPECT_LE(agent["loadString"].get<std::string>().size(), 255u);
    // Printer directory names must be unique among the agents that carry one; agents without the
    // attribute are not counted.
    if (agent.contains("printer")) {
      EXPECT_TRUE(printers.insert(agent["printer"].get<std::string>()).second);
    }
  }
  EXPECT_EQ(names.size(), 2000u);
}

// Equal seeds must give identical bytes and different seeds different bytes.
TEST(GenerateFixture, SameSeedSameBytesOtherSeedOtherBytes) {
  EXPECT_EQ(Generate(200, 5), Generate(200, 5));
  EXPECT_NE(Generate(200, 5), Generate(200, 6));
  // A longer fixture starts with the shorter one's agents.
  std::string shorter = Generate(50, 5);
  std::string longer = Generate(200, 5);
  // The prefix ends at the last '}' before the closing "\n      ]" of the agents array, that is,
  // right after the shorter fixture's final agent; it matches because agent i draws from the same
  // generator state however many agents follow.
  std::string prefix = shorter.substr(0, shorter.rfind('}', shorter.find("\n      ]")) + 1);
  EXPECT_EQ(longer.compare(0, prefix.size(), prefix), 0);
}

// Zero agents exercises the separate closing text that GenerateFixture writes when no agent line
// came before it.
TEST(GenerateFixture, ZeroAndOneAgentAreValidDocuments) {
  for (uint64_t n : {0ull, 1ull}) {
    Json fixture = Json::parse(Generate(n, 1));
    EXPECT_EQ(fixture["managers"][0]["agents"].size(), n);
  }
}

}  // namespace
