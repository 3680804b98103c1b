// Fixture JSON <-> Fixture.
//
// The document:
//   { "tree": "KVTree",                 required; a plain file name
//     "journal": true,                  optional; records every call
//     "managers": [                     required
//       { "name": ".QORAM1.Print.Acme", required; unique without regard to case
//         "agents": [                   optional; enumerated in this order
//           { "id": 7,                  optional; 1..4294967295, unique in the tree;
//                                       assigned in order (next free) when absent
//             "name", "printer", "loadString", "ph", "snapin":
//                                       optional texts; absent = attribute not
//                                       carried, null = carried without value;
//                                       agent names unique per manager and
//                                       printer names unique per tree (no case)
//             "adapterModels": [..],    optional; texts or null, in order
//             "consoleBuffers": 2 } ] } ], optional; 0..100000
//     "faults": [                       optional
//       { "op": "KVDPPsmModifyMODObjectAttrs",  required; an operation name
//         "status": -5,                 required; non-zero 32-bit
//         "agent": "PA-Lobby",          optional
//         "nth": 1, "times": 1 } ] }    optional; >= 1
// Unknown keys are refused, so that a misspelt key cannot silently mean
// "attribute not carried".

#include "emulator/kvemu_fixture.h"

#include <nlohmann/json.hpp>
#include <set>

#include "printsvc/attribute_ids.h"

using nlohmann::json;

// ParseAgent and FixtureToJson both walk this table, so row f must be the attribute at index f of
// the kField enum in the header. The snapin attribute is the only one whose kind is not text.
const AgentField kAgentFields[kAgentFieldCount] = {
    {"name", kOidAgentName, KV_VALUE_TEXT},
    {"printer", kOidDirectoryName, KV_VALUE_TEXT},
    {"loadString", kOidPdsExecAndParams, KV_VALUE_TEXT},
    {"ph", kOidPh, KV_VALUE_TEXT},
    {"snapin", kOidPrinterControlSnapin, KV_VALUE_SNAPIN},
};

namespace {

// Upper bound for an agent's consoleBuffers; ReadUint refuses 100001 and above.
constexpr uint32_t kMaxConsoleBuffers = 100000;

// KnownOperation compares exactly, case included, against these names, so a fault directive can
// name only an operation spelled as it is here.
const char* const kOperations[] = {
    "KVDSCreateContextHandle",
    "KVDSSetContext",
    "KVDSGetContext",
    "KVLocalToUnicode",
    "KVUnicodeToLocal",
    "KVDPLibInit",
    "KVDPNSrvSetNativeVTXContext",
    "KVDPGetConversionHandles",
    "KVDPOSCreateRef",
    "KVDPOSAddOid",
    "KVDPASMakeAVPRef",
    "KVDPASSetAVPByAttributeId",
    "KVDPASCreateRef",
    "KVDPASAddAttribute",
    "KVDPASAddValue",
    "KVDPASReleaseRef",
    "KVDPPsmAttach",
    "KVDPPsmEnumMODObjects",
    "KVDPPsmModifyMODObjectAttrs",
    "KVDPPsmDeleteMODObject",
    "KVDPPrtCreateRefBasedOnFQN",
    "KVDPPrtCreateRefBasedOnPSM",
    "KVDPPrtEnumMODObjects",
    "Kvdpprtgetattributeset",
};

// Folds only ASCII A to Z and leaves other bytes, UTF-8 sequences included, as they are. The
// uniqueness checks compare these folded forms, so "M" and "m" collide.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// `s` on one line: a name the message quotes may hold line breaks.
std::string OneLine(std::string s) {
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

// Each check returns "" or the message, prefixed with the JSON path.
std::string Fail(const std::string& path, const std::string& what) {
  return OneLine("fixture: " + path + ": " + what);
}

// Returns the message for the first key that is not listed. nlohmann's default object keeps its
// keys sorted, so when there are several unknown keys the alphabetically first is named.
std::string CheckKeys(const json& obj, const std::string& path,
                      std::initializer_list<const char*> keys) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool known = false;
    for (const char* k : keys) known = known || it.key() == k;
    if (!known) return Fail(path, "unknown key \"" + it.key() + "\"");
  }
  return "";
}

std::string ReadText(const json& v, const std::string& path, FixtureAttr* out) {
  out->carried = true;
  if (v.is_null()) return "";
  if (!v.is_string()) return Fail(path, "must be a text or null");
  out->value = v.get<std::string>();
  if (out->value.find('\0') != std::string::npos) return Fail(path, "holds a zero character");
  out->hasValue = true;
  return "";
}

// nlohmann stores non-negative integers as unsigned and negative ones as signed, so both branches
// are needed; a float fails the integer check. For an id, -4 gives "must be at least 1" and
// 4294967296 gives "must be between 1 and 4294967295".
std::string ReadUint(const json& v, const std::string& path, uint64_t min, uint64_t max,
                     uint64_t* out) {
  if (!v.is_number_integer()) return Fail(path, "must be an integer");
  if (v.is_number_unsigned()) {
    *out = v.get<uint64_t>();
  } else {
    int64_t i = v.get<int64_t>();
    if (i < 0) return Fail(path, "must be at least " + std::to_string(min));
    *out = static_cast<uint64_t>(i);
  }
  if (*out < min || *out > max) {
    return Fail(path, "must be between " + std::to_string(min) + " and " + std::to_string(max));
  }
  return "";
}

// idGiven tells the caller whether the id came from the document; otherwise agent->id is left
// alone so that ParseFixture can assign it later. Fields not present stay not carried.
std::string ParseAgent(const json& a, const std::string& path, FixtureAgent* agent, bool* idGiven) {
  if (!a.is_object()) return Fail(path, "must be an object");
  std::string e = CheckKeys(
      a, path,
      {"id", "name", "printer", "loadString", "ph", "snapin", "adapterModels", "consoleBuffers"});
  if (!e.empty()) return e;
  *idGiven = a.contains("id");
  if (*idGiven) {
    uint64_t id = 0;
    e = ReadUint(a["id"], path + ".id", 1, UINT32_MAX, &id);
    if (!e.empty()) return e;
    agent->id = static_cast<uint32_t>(id);
  }
  for (int f = 0; f < kAgentFieldCount; ++f) {
    if (!a.contains(kAgentFields[f].key)) continue;
    e = ReadText(a[kAgentFields[f].key], path + "." + kAgentFields[f].key, &agent->attrs[f]);
    if (!e.empty()) return e;
  }
  if (a.contains("adapterModels")) {
    const json& m = a["adapterModels"];
    if (!m.is_array()) return Fail(path + ".adapterModels", "must be an array");
    // Set before the entries are read, so that an empty array is written back as [] and not
    // dropped.
    agent->modelsKey = true;
    for (size_t i = 0; i < m.size(); ++i) {
      FixtureAttr model;
      e = ReadText(m[i], path + ".adapterModels[" + std::to_string(i) + "]", &model);
      if (!e.empty()) return e;
      agent->adapterModels.push_back(model);
    }
  }
  if (a.contains("consoleBuffers")) {
    uint64_t n = 0;
    e = ReadUint(a["consoleBuffers"], path + ".consoleBuffers", 0, kMaxConsoleBuffers, &n);
    if (!e.empty()) return e;
    // Kept so that an explicit 0 is written back, since FixtureToJson otherwise omits a zero
    // count.
    agent->buffersKey = true;
    agent->consoleBuffers = static_cast<uint32_t>(n);
  }
  return "";
}

// The checks run in order and the first failure is returned, which can leave fault partly filled.
std::string ParseFault(const json& f, const std::string& path, Fault* fault) {
  if (!f.is_object()) return Fail(path, "must be an object");
  std::string e = CheckKeys(f, path, {"op", "status", "agent", "nth", "times"});
  if (!e.empty()) return e;
  if (!f.contains("op") || !f["op"].is_string()) return Fail(path + ".op", "must be a text");
  fault->op = f["op"].get<std::string>();
  if (!KnownOperation(fault->op))
    return Fail(path + ".op", "unknown operation \"" + fault->op + "\"");
  if (!f.contains("status") || !f["status"].is_number_integer()) {
    return Fail(path + ".status", "must be an integer");
  }
  // get<int64_t> could turn an unsigned value above INT64_MAX negative. Any unsigned value above
  // INT32_MAX is therefore replaced with INT64_MAX, which the range check below refuses;
  // 4294967295, for example, is refused rather than read as some other number.
  int64_t status = f["status"].get<int64_t>();
  if (f["status"].is_number_unsigned() && f["status"].get<uint64_t>() > INT32_MAX)
    status = INT64_MAX;
  // Zero is refused, along with anything that does not fit in 32 bits.
  if (status == 0 || status < INT32_MIN || status > INT32_MAX) {
    return Fail(path + ".status", "must be a non-zero 32-bit status");
  }
  fault->status = static_cast<KVStatus>(status);
  if (f.contains("agent")) {
    // An empty agent is refused because FixtureToJson writes no "agent" key for an empty one, so
    // such a directive would not survive a round trip.
    if (!f["agent"].is_string() || f["agent"].get<std::string>().empty()) {
      return Fail(path + ".agent", "must be an agent name");
    }
    fault->agent = f["agent"].get<std::string>();
  }
  uint64_t n = 0;
  // nth and times start at 1 because FixtureToJson treats 0 as absent and omits it. n is reused
  // for both.
  if (f.contains("nth")) {
    e = ReadUint(f["nth"], path + ".nth", 1, UINT32_MAX, &n);
    if (!e.empty()) return e;
    fault->nth = static_cast<uint32_t>(n);
  }
  if (f.contains("times")) {
    e = ReadUint(f["times"], path + ".times", 1, UINT32_MAX, &n);
    if (!e.empty()) return e;
    fault->times = static_cast<uint32_t>(n);
  }
  return "";
}

// A "faults" array, of a fixture or of a fault file.
std::string ParseFaultArray(const json& faults, std::vector<Fault>* out) {
  if (!faults.is_array()) return Fail("faults", "must be an array");
  for (size_t i = 0; i < faults.size(); ++i) {
    Fault fault;
    const std::string e = ParseFault(faults[i], "faults[" + std::to_string(i) + "]", &fault);
    if (!e.empty()) return e;
    out->push_back(fault);
  }
  return "";
}

// The JSON object in `text`, or the message naming why there is none.
std::string ParseDocument(const std::string& text, json* doc) {
  try {
    *doc = json::parse(text);
  } catch (const json::exception& e) {
    return OneLine(std::string("fixture: malformed JSON: ") + e.what());
  }
  if (!doc->is_object()) return Fail("document", "must be an object");
  return "";
}

// For carried attributes only: this writes null for carried-without-value, so the caller must skip
// attributes that are absent.
json TextOrNull(const FixtureAttr& a) { return a.hasValue ? json(a.value) : json(nullptr); }

}  // namespace

// Any ".." anywhere is refused, so "a..b" fails too. Bytes from 0x80 up pass, so UTF-8 names are
// allowed, while "a/b", "" and "K\r\nT\n" all fail.
bool PlainTreeName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find("..") != std::string::npos) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

bool KnownOperation(const std::string& op) {
  for (const char* known : kOperations) {
    if (op == known) return true;
  }
  return false;
}

// The checks follow the document's order and the first problem is returned; out may then be partly
// filled. Agent ids are assigned only after every manager has been read, so an id given later in
// the document is never handed to an earlier agent that has none.
std::string ParseFixture(const std::string& text, Fixture* out) {
  json doc;
  std::string e = ParseDocument(text, &doc);
  if (!e.empty()) return e;
  e = CheckKeys(doc, "document", {"tree", "journal", "managers", "faults"});
  if (!e.empty()) return e;
  if (!doc.contains("tree") || !doc["tree"].is_string()) return Fail("tree", "must be a text");
  out->tree = doc["tree"].get<std::string>();
  if (!PlainTreeName(out->tree)) return Fail("tree", "\"" + out->tree + "\" is not a plain name");
  if (doc.contains("journal")) {
    if (!doc["journal"].is_boolean()) return Fail("journal", "must be true or false");
    out->journal = doc["journal"].get<bool>() ? 1 : 0;
  }
  if (!doc.contains("managers") || !doc["managers"].is_array()) {
    return Fail("managers", "must be an array");
  }
  // Manager names, printer names and ids must be unique across the whole tree, but agent names
  // only within their manager (agentNames below).
  std::set<std::string> managerNames, printerNames;
  std::set<uint32_t> ids;
  // These pointers into manager.agents stay valid only because out->managers and each agents
  // vector are sized once and never grown afterwards. Growing either vector after this point would
  // invalidate them.
  std::vector<FixtureAgent*> unnumbered;
  const json& managers = doc["managers"];
  out->managers.resize(managers.size());
  for (size_t m = 0; m < managers.size(); ++m) {
    std::string path = "managers[" + std::to_string(m) + "]";
    const json& mj = managers[m];
    FixtureManager& manager = out->managers[m];
    if (!mj.is_object()) return Fail(path, "must be an object");
    e = CheckKeys(mj, path, {"name", "agents"});
    if (!e.empty()) return e;
    if (!mj.contains("name") || !mj["name"].is_string() || mj["name"].get<std::string>().empty()) {
      return Fail(path + ".name", "must be a non-empty text");
    }
    manager.name = mj["name"].get<std::string>();
    // Names are compared folded, so "m" after "M", or "m\r" after "M\r", is a duplicate; the
    // message quotes the name as written.
    if (!managerNames.insert(Lower(manager.name)).second) {
      return Fail(path + ".name", "duplicate manager \"" + manager.name + "\"");
    }
    // A manager without "agents" keeps agentsKey false and gets no array on export.
    if (!mj.contains("agents")) continue;
    if (!mj["agents"].is_array()) return Fail(path + ".agents", "must be an array");
    manager.agentsKey = true;
    const json& agents = mj["agents"];
    manager.agents.resize(agents.size());
    std::set<std::string> agentNames;
    for (size_t a = 0; a < agents.size(); ++a) {
      std::string apath = path + ".agents[" + std::to_string(a) + "]";
      FixtureAgent& agent = manager.agents[a];
      bool idGiven = false;
      e = ParseAgent(agents[a], apath, &agent, &idGiven);
      if (!e.empty()) return e;
      if (idGiven) {
        if (!ids.insert(agent.id).second) {
          return Fail(apath + ".id", "duplicate object identifier " + std::to_string(agent.id));
        }
      } else {
        unnumbered.push_back(&agent);
      }
      const FixtureAttr& name = agent.attrs[kFieldName];
      // Only names with a value are checked, so several absent or null names are allowed.
      if (name.hasValue && !agentNames.insert(Lower(name.value)).second) {
        return Fail(apath + ".name", "duplicate agent name \"" + name.value + "\"");
      }
      const FixtureAttr& printer = agent.attrs[kFieldPrinter];
      if (printer.hasValue && !printerNames.insert(Lower(printer.value)).second) {
        return Fail(apath + ".printer", "duplicate printer \"" + printer.value + "\"");
      }
    }
  }
  // Agents without an identifier get the next free ones, in fixture order.
  uint32_t next = 1;
  // next only increases, so assigned ids rise in fixture order: with ids 1 and 3 given, three
  // unnumbered agents get 2, 4 and 5.
  for (FixtureAgent* agent : unnumbered) {
    while (ids.count(next) != 0) ++next;
    agent->id = next;
    ids.insert(next);
  }
  // Faults are parsed last; faultsKey lets an empty array survive export.
  if (doc.contains("faults")) {
    out->faultsKey = true;
    return ParseFaultArray(doc["faults"], &out->faults);
  }
  return "";
}

// Unlike in a fixture, "faults" is the only key allowed here, and it is required.
std::string ParseFaultDocument(const std::string& text, std::vector<Fault>* out) {
  json doc;
  std::string e = ParseDocument(text, &doc);
  if (!e.empty()) return e;
  e = CheckKeys(doc, "document", {"faults"});
  if (!e.empty()) return e;
  if (!doc.contains("faults")) return Fail("faults", "missing");
  return ParseFaultArray(doc["faults"], out);
}

// Ids are always written, so assigned ones persist and a second parse-and-write gives the same
// text. Optional keys are written only when their presence flag is set or they hold something. Key
// order follows nlohmann's sorted objects, not the input, and the text ends with a newline.
std::string FixtureToJson(const Fixture& fixture) {
  json doc = json::object();
  doc["tree"] = fixture.tree;
  // A journal of -1 writes nothing; 0 and 1 write false and true.
  if (fixture.journal >= 0) doc["journal"] = fixture.journal == 1;
  doc["managers"] = json::array();
  for (const FixtureManager& m : fixture.managers) {
    json mj = json::object();
    mj["name"] = m.name;
    if (m.agentsKey || !m.agents.empty()) {
      mj["agents"] = json::array();
      for (const FixtureAgent& a : m.agents) {
        json aj = json::object();
        aj["id"] = a.id;
        for (int f = 0; f < kAgentFieldCount; ++f) {
          if (a.attrs[f].carried) aj[kAgentFields[f].key] = TextOrNull(a.attrs[f]);
        }
        if (a.modelsKey || !a.adapterModels.empty()) {
          aj["adapterModels"] = json::array();
          for (const FixtureAttr& model : a.adapterModels)
            aj["adapterModels"].push_back(TextOrNull(model));
        }
        if (a.buffersKey || a.consoleBuffers != 0) aj["consoleBuffers"] = a.consoleBuffers;
        mj["agents"].push_back(aj);
      }
    }
    doc["managers"].push_back(mj);
  }
  if (fixture.faultsKey || !fixture.faults.empty()) {
    doc["faults"] = json::array();
    for (const Fault& f : fixture.faults) {
      json fj = json::object();
      fj["op"] = f.op;
      fj["status"] = f.status;
      if (!f.agent.empty()) fj["agent"] = f.agent;
      if (f.nth != 0) fj["nth"] = f.nth;
      if (f.times != 0) fj["times"] = f.times;
      doc["faults"].push_back(fj);
    }
  }
  return doc.dump(2) + "\n";
}
