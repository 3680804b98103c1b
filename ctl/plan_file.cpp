// Writing the states of a plan and reading a plan file back agent by agent.

#include "ctl/plan_file.h"

#include <iterator>
#include <map>
#include <vector>

#include "ctl/text.h"
#include "printsvc/attribute_ids.h"

const StateAttribute kStateAttributes[kStateAttributeCount] = {
    {"loadString", kOidPdsExecAndParams, KV_VALUE_TEXT},
    {"ph", kOidPh, KV_VALUE_TEXT},
    {"snapin", kOidPrinterControlSnapin, KV_VALUE_SNAPIN},
};

void PutAttribute(Json& state, const char* key, const AttributeFact& fact) {
  switch (fact.state) {
    case AttributeState::Absent:
      break;
    case AttributeState::NoValue:
      state[key] = nullptr;
      break;
    case AttributeState::Text:
      state[key] = Utf16ToUtf8(fact.text);
      break;
  }
}

std::string StateCell(const Json& state, const char* key) {
  if (!state.is_object() || !state.contains(key)) return "(absent)";
  const Json& value = state[key];
  return value.is_string() ? value.get<std::string>() : "(no value)";
}

namespace {

// What the parser holds at once is bounded, whatever the file: an agent, or
// a member of the plan other than the agents, is at most this many bytes of
// the file (a real agent takes well under a kilobyte), and values nest at
// most this deep (a plan's states are the deepest, at 3).
constexpr int64_t kMaxHeldBytes = 1 << 20;
constexpr int kMaxDepth = 8;

// A problem found while parsing; ends the parse.
struct PlanProblem {
  std::string message;
};

// A file read in large chunks and handed out byte by byte: the parser takes
// every byte through an iterator, and a call into the C library per byte
// would be most of a plan file's reading time.
class ByteSource {
 public:
  explicit ByteSource(std::FILE* file) : file_(file), chunk_(kChunk) {}
  int Next() {
    if (at_ == size_) {
      at_ = 0;
      size_ = std::fread(chunk_.data(), 1, chunk_.size(), file_);
      if (size_ == 0) {
        endHandedOut_ = true;
        return EOF;
      }
    }
    return static_cast<unsigned char>(chunk_[at_++]);
  }
  // True once the end of the file was handed to the parser.
  bool EndHandedOut() const { return endHandedOut_; }

 private:
  static constexpr size_t kChunk = 64 * 1024;
  std::FILE* file_;
  std::vector<char> chunk_;
  size_t size_ = 0;
  size_t at_ = 0;
  bool endHandedOut_ = false;
};

// The bytes of a file as an input iterator for the parser, counting how many
// it has handed over, so that an agent's place in the file is known. It
// stops the parse when the value being built grows past kMaxHeldBytes since
// `*mark`, the end of the last value handed over.
class FileBytes {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  FileBytes(ByteSource* source, int64_t* position, const int64_t* mark)
      : source_(source), position_(position), mark_(mark), c_(source == nullptr ? EOF : source->Next()) {}
  char operator*() const { return static_cast<char>(c_); }
  FileBytes& operator++() {
    c_ = source_->Next();
    ++*position_;
    if (*position_ - *mark_ > kMaxHeldBytes) {
      throw PlanProblem{"the plan file holds an agent or a member larger than 1 MiB (at byte " +
                        std::to_string(*mark_) + "): not a plan that regatectl wrote"};
    }
    return *this;
  }
  bool operator==(const FileBytes& other) const { return (c_ == EOF) == (other.c_ == EOF); }
  bool operator!=(const FileBytes& other) const { return !(*this == other); }

 private:
  ByteSource* source_;
  int64_t* position_;    // index of the byte under the iterator
  const int64_t* mark_;  // where the value being held starts
  int c_;
};

bool IsState(const Json& state) {
  if (!state.is_object()) return false;
  for (const auto& [key, value] : state.items()) {
    bool known = false;
    for (const StateAttribute& attribute : kStateAttributes) known |= key == attribute.key;
    if (!known || !(value.is_string() || value.is_null())) return false;
  }
  return true;
}

// The members restore relies on, with their types.
std::string AgentProblem(const Json& agent) {
  if (!agent.is_object()) return "is not an object";
  if (!agent.contains("id") || !agent["id"].is_number_unsigned()) return "has no id";
  if (!agent.contains("name") || !(agent["name"].is_string() || agent["name"].is_null())) {
    return "has no name";
  }
  if (!agent.contains("action") || !agent["action"].is_string()) return "has no action";
  for (const char* state : {"before", "after"}) {
    if (!agent.contains(state) || !IsState(agent[state])) {
      return std::string("has no valid \"") + state + "\" state";
    }
  }
  return "";
}

std::string HeaderProblem(const Json& header) {
  if (!header.contains("format") || header["format"] != kPlanFormat) {
    return "not a regate plan (its \"format\" is not \"regate-plan\")";
  }
  if (!header.contains("version") || header["version"] != kPlanVersion) {
    return "plan version " + (header.contains("version") ? header["version"].dump() : "(none)") +
           " is not supported; this regatectl reads version 1";
  }
  for (const char* key : {"manager", "tree"}) {
    if (!header.contains(key) || !header[key].is_string()) {
      return std::string("the plan names no ") + key;
    }
  }
  return "";
}

}  // namespace

std::string ReadPlanFile(std::FILE* file, PlanHeader* header,
                         const std::function<void(const Json& agent, PlanSlice slice)>& agent) {
  const int first = std::fgetc(file);
  if (first == EOF) return "the plan file is empty";
  std::rewind(file);
  ByteSource source(file);

  Json members = Json::object();  // the top level's scalar members
  std::string topKey;
  bool inAgents = false;
  bool agentsSeen = false;
  size_t agents = 0;
  int64_t position = 0;
  int64_t mark = 0;  // the end of the last value the parser let go of
  int64_t agentStart = 0;
  Json summary;
  std::map<std::string, size_t> counted;
  const Json::parser_callback_t callback = [&](int depth, Json::parse_event_t event,
                                               Json& parsed) -> bool {
    if (depth >= kMaxDepth && (event == Json::parse_event_t::object_start ||
                               event == Json::parse_event_t::array_start)) {
      throw PlanProblem{"the plan file nests its values more than " + std::to_string(kMaxDepth) +
                        " deep (at byte " + std::to_string(position) + "): not a plan that regatectl wrote"};
    }
    if (depth == 0 && event == Json::parse_event_t::value) {
      throw PlanProblem{"not a regate plan (not a JSON object)"};
    }
    if (depth == 1 && event == Json::parse_event_t::key) {
      topKey = parsed.get<std::string>();
      return true;
    }
    if (depth == 1 && event == Json::parse_event_t::value) {
      members[topKey] = parsed;
      return false;
    }
    if (depth == 1 && event == Json::parse_event_t::array_start && topKey == "agents") {
      agentsSeen = true;
      inAgents = true;
      mark = position;
      return true;
    }
    if (depth == 1 && event == Json::parse_event_t::array_end) {
      inAgents = false;
      mark = position;
      return false;
    }
    if (depth == 1 && event == Json::parse_event_t::object_end && topKey == "summary") {
      summary = parsed;
      return false;
    }
    if (inAgents && depth == 2 && event == Json::parse_event_t::value) {
      throw PlanProblem{"agent " + std::to_string(agents + 1) + " of the plan is not an object"};
    }
    if (inAgents && depth == 2 && event == Json::parse_event_t::object_start) {
      agentStart = position - 1;  // the parser has just taken the "{"
      return true;
    }
    if (inAgents && depth == 2 && event == Json::parse_event_t::object_end) {
      ++agents;
      // A header already seen to be wrong names the problem better.
      if (members.contains("format") && members["format"] != kPlanFormat) {
        throw PlanProblem{HeaderProblem(members)};
      }
      const std::string problem = AgentProblem(parsed);
      if (!problem.empty()) {
        throw PlanProblem{"agent " + std::to_string(agents) + " of the plan " + problem};
      }
      ++counted[parsed["action"].get<std::string>()];
      agent(parsed, PlanSlice{agentStart, position - agentStart});
      mark = position;
      return false;  // only one agent is held at a time
    }
    return true;
  };

  try {
    const Json top = Json::parse(FileBytes(&source, &position, &mark),
                                 FileBytes(nullptr, &position, &mark), callback);
    (void)top;  // its agents were handed over and discarded as they came
  } catch (const PlanProblem& problem) {
    return problem.message;
  } catch (const Json::parse_error& e) {
    if (source.EndHandedOut()) return "the plan file ends too early (cut short?)";
    return "the plan file is not valid JSON (at byte " + std::to_string(e.byte) + ")";
  } catch (const Json::out_of_range&) {
    // A number beyond what a double holds, such as 1e400.
    return "the plan file holds a number too large to read (at byte " + std::to_string(position) + ")";
  }
  // The header may stand anywhere in the object; nothing has been acted on
  // before the whole file is read, so it is checked here.
  const std::string problem = HeaderProblem(members);
  if (!problem.empty()) return problem;
  if (!agentsSeen) return "the plan has no \"agents\"";
  header->family = members.value("family", "");
  header->manager = members["manager"].get<std::string>();
  header->tree = members["tree"].get<std::string>();
  header->created = members.value("created", "");
  // The summary closes the file: a plan cut between agents and closed again
  // by hand no longer matches it.
  if (!summary.is_object()) return "the plan has no summary (cut short?)";
  size_t total = 0;
  for (const auto& [action, count] : summary.items()) {
    if (!count.is_number_unsigned()) return "the plan's summary is not a table of counts";
    total += count.get<size_t>();
    const auto it = counted.find(action);
    if (count.get<size_t>() != (it == counted.end() ? 0 : it->second)) {
      return "the plan's summary does not match its agents (\"" + action + "\")";
    }
  }
  if (total != agents) return "the plan's summary does not match its agents";
  return "";
}

bool ReadPlanAgent(std::FILE* file, PlanSlice slice, Json* agent) {
  if (slice.length <= 0 || std::fseek(file, static_cast<long>(slice.offset), SEEK_SET) != 0) {
    return false;
  }
  std::string bytes(static_cast<size_t>(slice.length), '\0');
  if (std::fread(&bytes[0], 1, bytes.size(), file) != bytes.size()) return false;
  *agent = Json::parse(bytes, nullptr, false);
  return agent->is_object();
}
