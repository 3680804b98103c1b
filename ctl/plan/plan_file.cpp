// Writing the states of a plan and reading a plan file back agent by agent.

#include "ctl/plan/plan_file.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

#include "ctl/base/text.h"
#include "migration/plan_action.h"
#include "printsvc/attribute_ids.h"
#include "text/code_page.h"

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
// would be most of a plan file's reading time. It also bounds what the
// parser may hold: it stops the parse when the value being built grows past
// kMaxHeldBytes since the mark, the end of the last value let go of. The
// common byte costs one comparison; the chunk's end and the bound are found
// together, past `stop_`.
class ByteSource {
 public:
  explicit ByteSource(std::FILE* file) : file_(file), chunk_(kChunk) {}
  int Next() {
    if (at_ < stop_) return static_cast<unsigned char>(chunk_[at_++]);
    return NextPastStop();
  }
  // The index of the byte last handed out (the file's size once the end was).
  int64_t Position() const { return base_ + static_cast<int64_t>(at_) - 1 + (endHandedOut_ ? 1 : 0); }
  void SetMark(int64_t mark) {
    mark_ = mark;
    SetStop();
  }
  // True once the end of the file was handed to the parser.
  bool EndHandedOut() const { return endHandedOut_; }

 private:
  // The chunk's end, or the first byte past the bound if that comes first.
  void SetStop() {
    const int64_t bound = mark_ + kMaxHeldBytes + 1 - base_;
    stop_ = bound < static_cast<int64_t>(size_) ? static_cast<size_t>(std::max<int64_t>(bound, 0)) : size_;
  }
  [[noreturn]] void Refuse() const {
    throw PlanProblem{"the plan file holds an agent or a member larger than 1 MiB (at byte " +
                      std::to_string(mark_) + "): not a plan that regatectl wrote"};
  }
  int NextPastStop() {
    if (at_ == size_) {
      base_ += static_cast<int64_t>(size_);
      at_ = 0;
      size_ = std::fread(chunk_.data(), 1, chunk_.size(), file_);
      SetStop();
      if (size_ == 0) {
        if (base_ - mark_ > kMaxHeldBytes) Refuse();
        endHandedOut_ = true;
        return EOF;
      }
      if (at_ < stop_) return static_cast<unsigned char>(chunk_[at_++]);
    }
    Refuse();
  }

  static constexpr size_t kChunk = 64 * 1024;
  std::FILE* file_;
  std::vector<char> chunk_;
  int64_t base_ = 0;  // the file's index of chunk_[0]
  size_t size_ = 0;   // bytes in chunk_
  size_t at_ = 0;     // the next byte to hand out
  size_t stop_ = 0;
  int64_t mark_ = 0;
  bool endHandedOut_ = false;
};

// The bytes of a ByteSource as an input iterator for the parser.
class FileBytes {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  explicit FileBytes(ByteSource* source) : source_(source), c_(source == nullptr ? EOF : source->Next()) {}
  char operator*() const { return static_cast<char>(c_); }
  FileBytes& operator++() {
    c_ = source_->Next();
    return *this;
  }
  bool operator==(const FileBytes& other) const { return (c_ == EOF) == (other.c_ == EOF); }
  bool operator!=(const FileBytes& other) const { return !(*this == other); }

 private:
  ByteSource* source_;
  int c_;
};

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
  if (header.contains("codePage") &&
      (!header["codePage"].is_number_unsigned() || header["codePage"].get<uint64_t>() > 65535 ||
       !text::IsSupportedCodePage(header["codePage"].get<unsigned>()))) {
    return "the plan's \"codePage\" " + header["codePage"].dump() + " is not a code page regatectl converts";
  }
  return "";
}

// The members of an agent that the tools take.
enum Member : int {
  kOtherMember = -1,
  kId,
  kName,
  kAction,
  kBefore,
  kAfter,
  kOutcome,
  kConsoleBuffers,
  kMemberCount
};
constexpr std::string_view kMemberKeys[kMemberCount] = {"id",    "name",    "action",        "before",
                                                        "after", "outcome", "consoleBuffers"};

// The action's place among PlanActionName's, or -1.
int ActionIndex(std::string_view action) {
  for (int a = 0; a < kPlanActionCount; ++a) {
    if (action == PlanActionName(static_cast<PlanAction>(a))) return a;
  }
  return -1;
}

// The header members kept while the file is read; any other is not held.
constexpr const char* kHeaderKeys[] = {"format", "version", "family", "manager", "tree", "created", "codePage"};

// How a member's last value was given: as in an object read whole, a member
// given twice counts with its last value.
enum class Given : uint8_t { kAbsent, kBad, kGood };

// A scalar value as the reading meets it.
struct Scalar {
  enum class Kind : uint8_t { kNull, kBoolean, kSigned, kUnsigned, kFloat, kString };
  Kind kind = Kind::kNull;
  bool boolean = false;
  int64_t signedValue = 0;
  uint64_t unsignedValue = 0;
  double floatValue = 0;
  const std::string* text = nullptr;

  Json ToJson() const {
    switch (kind) {
      case Kind::kNull:
        return Json(nullptr);
      case Kind::kBoolean:
        return Json(boolean);
      case Kind::kSigned:
        return Json(signedValue);
      case Kind::kUnsigned:
        return Json(unsignedValue);
      case Kind::kFloat:
        return Json(floatValue);
      case Kind::kString:
        break;
    }
    return Json(*text);
  }
};

// Plan JSON read as a stream of events (the parser's SAX interface), holding
// only what the tools take: the header's scalar members, the agent being
// read and the summary. Reads a whole plan file, or one agent alone.
class PlanEvents {
 public:
  using AgentSink = std::function<void(const PlanAgent& agent, PlanSlice slice)>;

  // A whole file, read from `source`: its mark is moved to the end of each
  // value let go of.
  PlanEvents(ByteSource* source, const AgentSink* sink)
      : whole_(true), agentDepth_(2), source_(source), sink_(sink) {}
  // One agent alone.
  PlanEvents() : whole_(false), agentDepth_(0) {}

  // The parser's events.
  bool null() { return Value(Scalar{}); }
  bool boolean(bool value) {
    Scalar v;
    v.kind = Scalar::Kind::kBoolean;
    v.boolean = value;
    return Value(v);
  }
  bool number_integer(int64_t value) {
    Scalar v;
    v.kind = Scalar::Kind::kSigned;
    v.signedValue = value;
    return Value(v);
  }
  bool number_unsigned(uint64_t value) {
    Scalar v;
    v.kind = Scalar::Kind::kUnsigned;
    v.unsignedValue = value;
    return Value(v);
  }
  bool number_float(double value, const std::string&) {
    Scalar v;
    v.kind = Scalar::Kind::kFloat;
    v.floatValue = value;
    return Value(v);
  }
  bool string(std::string& value) {
    Scalar v;
    v.kind = Scalar::Kind::kString;
    v.text = &value;
    return Value(v);
  }
  bool binary(Json::binary_t&) { return Value(Scalar{Scalar::Kind::kBoolean}); }
  bool start_object(size_t) { return Start(true); }
  bool start_array(size_t) { return Start(false); }
  bool end_object() { return End(true); }
  bool end_array() { return End(false); }
  bool key(std::string& key);
  // The parser's own error, thrown as it is (a parse error, or a number out
  // of range) for the caller to name.
  template <class Error>
  bool parse_error(size_t, const std::string&, const Error& error) {
    throw error;
  }

  // After the whole file: what the header and the summary say.
  std::string Finish(PlanHeader* header) const;
  // After one agent alone: the agent, when it is one that a file may hold.
  bool TakeAgent(PlanAgent* agent);

 private:
  bool Value(const Scalar& value);
  bool Start(bool object);
  bool End(bool object);
  void AgentValue(const Scalar& value);
  std::string AgentProblem() const;
  [[noreturn]] void Refuse(std::string message) const { throw PlanProblem{std::move(message)}; }
  int64_t Position() const { return source_ != nullptr ? source_->Position() : 0; }

  const bool whole_;
  const int agentDepth_;  // the depth at which an agent object opens
  ByteSource* source_ = nullptr;
  const AgentSink* sink_ = nullptr;
  int depth_ = 0;  // containers open

  // The top level of a whole file.
  std::string topKey_;
  Json members_ = Json::object();  // the header's scalar members (kHeaderKeys)
  bool inAgents_ = false;
  bool agentsSeen_ = false;
  size_t agents_ = 0;
  size_t counted_[kPlanActionCount] = {};
  int64_t agentStart_ = 0;

  // The summary, while it is read and once it was read whole: each action
  // in the order first given, with its last value.
  struct SummaryEntry {
    std::string action;
    bool count = false;  // the value is a whole number of 0 or more
    uint64_t value = 0;
  };
  bool inSummary_ = false;
  bool summarySeen_ = false;
  std::vector<SummaryEntry> summary_;
  std::map<std::string, size_t> summaryIndex_;
  size_t summaryAt_ = 0;  // the entry whose value comes next

  // The agent being read.
  bool inAgent_ = false;
  bool agentDone_ = false;
  PlanAgent agent_;
  Given given_[kMemberCount] = {};
  bool idTooLarge_ = false;
  int actionIndex_ = -1;  // the action's place among PlanActionName's
  int member_ = kOtherMember;  // whose value comes next
  // A state being read: its object is open at agentDepth_ + 1.
  PlanState* state_ = nullptr;
  int attribute_ = -1;  // whose value comes next, -1 for a member no state has
  bool stateKeyUnknown_[2] = {};
  bool stateValueBad_[2][kStateAttributeCount] = {};
};

bool PlanEvents::key(std::string& key) {
  if (whole_ && depth_ == 1) topKey_ = key;
  if (inSummary_ && depth_ == 2) {
    const auto found = summaryIndex_.find(key);
    if (found != summaryIndex_.end()) {
      summaryAt_ = found->second;
    } else {
      summaryAt_ = summary_.size();
      summaryIndex_.emplace(key, summaryAt_);
      summary_.push_back({key, false, 0});
    }
  }
  if (!inAgent_) return true;
  if (depth_ == agentDepth_ + 1) {
    member_ = kOtherMember;
    const std::string_view name = key;
    for (int m = 0; m < kMemberCount; ++m) {
      if (name == kMemberKeys[m]) member_ = m;
    }
    if (member_ != kOtherMember) given_[member_] = Given::kAbsent;
  } else if (state_ != nullptr && depth_ == agentDepth_ + 2) {
    const int which = state_ == &agent_.before ? 0 : 1;
    attribute_ = -1;
    const std::string_view name = key;
    for (int a = 0; a < kStateAttributeCount; ++a) {
      if (name == kStateAttributes[a].key) attribute_ = a;
    }
    if (attribute_ < 0) stateKeyUnknown_[which] = true;
  }
  return true;
}

bool PlanEvents::Value(const Scalar& value) {
  if (depth_ == 0) {
    if (whole_) Refuse("not a regate plan (not a JSON object)");
    Refuse("not an agent");
  }
  if (whole_ && depth_ == 1) {
    for (const char* key : kHeaderKeys) {
      if (topKey_ == key) members_[key] = value.ToJson();
    }
    return true;
  }
  if (inAgents_ && depth_ == 2) {
    Refuse("agent " + std::to_string(agents_ + 1) + " of the plan is not an object");
  }
  if (inSummary_ && depth_ == 2) {
    summary_[summaryAt_].count = value.kind == Scalar::Kind::kUnsigned;
    summary_[summaryAt_].value = value.unsignedValue;
  }
  if (inAgent_) AgentValue(value);
  return true;
}

void PlanEvents::AgentValue(const Scalar& v) {
  using Kind = Scalar::Kind;
  if (depth_ == agentDepth_ + 1) {
    if (member_ == kOtherMember) return;
    Given& given = given_[member_];
    given = Given::kBad;
    switch (member_) {
      case kId:
        if (v.kind != Kind::kUnsigned) return;
        idTooLarge_ = v.unsignedValue > UINT32_MAX;
        agent_.id = static_cast<uint32_t>(v.unsignedValue);
        break;
      case kName:
        if (v.kind != Kind::kString && v.kind != Kind::kNull) return;
        agent_.named = v.kind == Kind::kString;
        if (agent_.named) {
          agent_.name = *v.text;
        } else {
          agent_.name.clear();
        }
        break;
      case kAction:
        if (v.kind != Kind::kString) return;
        agent_.action = *v.text;
        actionIndex_ = ActionIndex(agent_.action);
        break;
      case kOutcome:
        agent_.hasOutcome = v.kind == Kind::kSigned ||
                            (v.kind == Kind::kUnsigned && v.unsignedValue <= INT64_MAX);
        agent_.outcome = !agent_.hasOutcome              ? 0
                         : v.kind == Kind::kSigned ? v.signedValue
                                                   : static_cast<int64_t>(v.unsignedValue);
        break;
      case kConsoleBuffers:
        agent_.hasConsoleBuffers = v.kind == Kind::kUnsigned;
        agent_.consoleBuffers = agent_.hasConsoleBuffers ? v.unsignedValue : 0;
        break;
      default:  // a state that is not an object
        return;
    }
    given = Given::kGood;
    return;
  }
  if (state_ != nullptr && depth_ == agentDepth_ + 2 && attribute_ >= 0) {
    const int which = state_ == &agent_.before ? 0 : 1;
    StateValue& value = state_->values[attribute_];
    stateValueBad_[which][attribute_] = v.kind != Kind::kString && v.kind != Kind::kNull;
    value.kind = v.kind == Kind::kString ? StateValue::Kind::kText : StateValue::Kind::kNoValue;
    if (v.kind == Kind::kString) {
      value.text = *v.text;
    } else {
      value.text.clear();
    }
  }
}

bool PlanEvents::Start(bool object) {
  if (depth_ >= kMaxDepth) {
    Refuse("the plan file nests its values more than " + std::to_string(kMaxDepth) + " deep (at byte " +
           std::to_string(Position()) + "): not a plan that regatectl wrote");
  }
  if (!whole_ && depth_ == 0 && !object) Refuse("not an agent");
  if (whole_ && depth_ == 1 && !object && topKey_ == "agents") {
    agentsSeen_ = true;
    inAgents_ = true;
    source_->SetMark(source_->Position());
  }
  if (whole_ && depth_ == 1 && object && topKey_ == "summary") {
    inSummary_ = true;
    summary_.clear();
    summaryIndex_.clear();
  }
  if (inSummary_ && depth_ == 2) summary_[summaryAt_].count = false;
  if (inAgents_ && depth_ == 2 && !object) {
    Refuse("agent " + std::to_string(agents_ + 1) + " of the plan is not an object");
  }
  if (depth_ == agentDepth_ && (inAgents_ || !whole_)) {
    inAgent_ = true;
    agentStart_ = Position() - 1;  // the parser has just taken the "{"
    for (Given& given : given_) given = Given::kAbsent;
    idTooLarge_ = false;
    actionIndex_ = -1;
    agent_.hasOutcome = false;
    agent_.outcome = 0;
    agent_.hasConsoleBuffers = false;
    agent_.consoleBuffers = 0;
    member_ = kOtherMember;
    state_ = nullptr;
  } else if (inAgent_ && depth_ == agentDepth_ + 1 && member_ != kOtherMember) {
    // A member's value that is a container: only the states are.
    given_[member_] = Given::kBad;
    if (member_ == kOutcome) {
      agent_.hasOutcome = false;
      agent_.outcome = 0;
    }
    if (member_ == kConsoleBuffers) {
      agent_.hasConsoleBuffers = false;
      agent_.consoleBuffers = 0;
    }
    if (object && (member_ == kBefore || member_ == kAfter)) {
      given_[member_] = Given::kGood;
      state_ = member_ == kBefore ? &agent_.before : &agent_.after;
      const int which = member_ == kBefore ? 0 : 1;
      *state_ = PlanState{};
      stateKeyUnknown_[which] = false;
      for (bool& bad : stateValueBad_[which]) bad = false;
      attribute_ = -1;
    }
  } else if (state_ != nullptr && depth_ == agentDepth_ + 2 && attribute_ >= 0) {
    stateValueBad_[state_ == &agent_.before ? 0 : 1][attribute_] = true;
  }
  ++depth_;
  return true;
}

bool PlanEvents::End(bool object) {
  --depth_;
  if (inAgent_ && depth_ == agentDepth_ + 1) state_ = nullptr;
  if (inAgent_ && depth_ == agentDepth_) {
    inAgent_ = false;
    if (!whole_) {
      agentDone_ = true;
      return true;
    }
    ++agents_;
    // A header already seen to be wrong names the problem better.
    if (members_.contains("format") && members_["format"] != kPlanFormat) Refuse(HeaderProblem(members_));
    const std::string problem = AgentProblem();
    if (!problem.empty()) Refuse("agent " + std::to_string(agents_) + " of the plan " + problem);
    ++counted_[actionIndex_];
    (*sink_)(agent_, PlanSlice{agentStart_, Position() - agentStart_});
    source_->SetMark(source_->Position());
    return true;
  }
  if (whole_ && depth_ == 1 && !object) {
    inAgents_ = false;
    source_->SetMark(source_->Position());
  }
  if (whole_ && depth_ == 1 && object && inSummary_) {
    inSummary_ = false;
    summarySeen_ = true;
  }
  return true;
}

// The members the tools rely on, with their types.
std::string PlanEvents::AgentProblem() const {
  if (given_[kId] != Given::kGood) return "has no id";
  if (idTooLarge_) return "has an id too large for an agent";
  if (given_[kName] != Given::kGood) return "has no name";
  if (given_[kAction] != Given::kGood) return "has no action";
  if (actionIndex_ < 0) return "has an action no plan has";
  for (const int which : {0, 1}) {
    bool valid = given_[which == 0 ? kBefore : kAfter] == Given::kGood && !stateKeyUnknown_[which];
    for (const bool bad : stateValueBad_[which]) valid = valid && !bad;
    if (!valid) return std::string("has no valid \"") + (which == 0 ? "before" : "after") + "\" state";
  }
  return "";
}

std::string PlanEvents::Finish(PlanHeader* header) const {
  // The header may stand anywhere in the object; nothing has been acted on
  // before the whole file is read, so it is checked here.
  const std::string problem = HeaderProblem(members_);
  if (!problem.empty()) return problem;
  if (!agentsSeen_) return "the plan has no \"agents\"";
  const auto text = [&](const char* key) {
    return members_.contains(key) && members_[key].is_string() ? members_[key].get<std::string>() : "";
  };
  header->family = text("family");
  header->manager = text("manager");
  header->tree = text("tree");
  header->created = text("created");
  header->codePage = members_.contains("codePage") ? members_["codePage"].get<unsigned>() : 0;
  // The summary closes the file: a plan cut between agents and closed again
  // by hand no longer matches it.
  if (!summarySeen_) return "the plan has no summary (cut short?)";
  size_t total = 0;
  for (const SummaryEntry& entry : summary_) {
    if (!entry.count) return "the plan's summary is not a table of counts";
    const int action = ActionIndex(entry.action);
    const size_t counted = action < 0 ? 0 : counted_[action];
    if (entry.value != counted) {
      return "the plan's summary does not match its agents (\"" + entry.action + "\")";
    }
    total += counted;
  }
  if (total != agents_) return "the plan's summary does not match its agents";
  return "";
}

bool PlanEvents::TakeAgent(PlanAgent* agent) {
  if (!agentDone_ || !AgentProblem().empty()) return false;
  *agent = std::move(agent_);
  return true;
}

}  // namespace

bool operator==(const StateValue& a, const StateValue& b) {
  return a.kind == b.kind && (a.kind != StateValue::Kind::kText || a.text == b.text);
}

bool operator==(const PlanState& a, const PlanState& b) {
  for (int i = 0; i < kStateAttributeCount; ++i) {
    if (!(a.values[i] == b.values[i])) return false;
  }
  return true;
}

bool operator==(const PlanAgent& a, const PlanAgent& b) {
  return a.id == b.id && a.named == b.named && a.name == b.name && a.action == b.action &&
         a.before == b.before && a.after == b.after && a.hasOutcome == b.hasOutcome &&
         a.outcome == b.outcome && a.hasConsoleBuffers == b.hasConsoleBuffers &&
         a.consoleBuffers == b.consoleBuffers;
}

std::string StateValueCell(const StateValue& value) {
  switch (value.kind) {
    case StateValue::Kind::kAbsent:
      return "(absent)";
    case StateValue::Kind::kNoValue:
      return "(no value)";
    case StateValue::Kind::kText:
      break;
  }
  return value.text;
}

PlanState StateOf(const AttributeFact& loadString, const AttributeFact& ph, const AttributeFact& snapin) {
  PlanState state;
  const AttributeFact* facts[kStateAttributeCount] = {&loadString, &ph, &snapin};
  for (int i = 0; i < kStateAttributeCount; ++i) {
    StateValue& value = state.values[i];
    switch (facts[i]->state) {
      case AttributeState::Absent:
        break;
      case AttributeState::NoValue:
        value.kind = StateValue::Kind::kNoValue;
        break;
      case AttributeState::Text:
        value.kind = StateValue::Kind::kText;
        value.text = Utf16ToUtf8(facts[i]->text);
        break;
    }
  }
  return state;
}

std::string ReadPlanFile(std::FILE* file, PlanHeader* header,
                         const std::function<void(const PlanAgent& agent, PlanSlice slice)>& agent) {
  const int first = std::fgetc(file);
  if (first == EOF) return "the plan file is empty";
  std::rewind(file);
  ByteSource source(file);
  PlanEvents events(&source, &agent);
  try {
    Json::sax_parse(FileBytes(&source), FileBytes(nullptr), &events);
  } catch (const PlanProblem& problem) {
    return problem.message;
  } catch (const Json::parse_error& e) {
    if (source.EndHandedOut()) return "the plan file ends too early (cut short?)";
    return "the plan file is not valid JSON (at byte " + std::to_string(e.byte) + ")";
  } catch (const Json::out_of_range&) {
    // A number beyond what a double holds, such as 1e400.
    return "the plan file holds a number too large to read (at byte " + std::to_string(source.Position()) + ")";
  }
  return events.Finish(header);
}

namespace {

// The bytes of `slice`, or false.
bool SliceBytes(std::FILE* file, PlanSlice slice, std::string* bytes) {
  if (slice.length <= 0 || slice.length > kMaxHeldBytes ||
      std::fseek(file, static_cast<long>(slice.offset), SEEK_SET) != 0) {
    return false;
  }
  bytes->resize(static_cast<size_t>(slice.length));
  return std::fread(&(*bytes)[0], 1, bytes->size(), file) == bytes->size();
}

}  // namespace

bool ReadPlanAgent(std::FILE* file, PlanSlice slice, Json* agent) {
  std::string bytes;
  if (!SliceBytes(file, slice, &bytes)) return false;
  *agent = Json::parse(bytes, nullptr, false);
  return agent->is_object();
}

bool ReadPlanAgent(std::FILE* file, PlanSlice slice, PlanAgent* agent) {
  std::string bytes;
  if (!SliceBytes(file, slice, &bytes)) return false;
  PlanEvents events;
  try {
    if (!Json::sax_parse(bytes, &events)) return false;
  } catch (const PlanProblem&) {
    return false;
  } catch (const Json::exception&) {
    return false;
  }
  return events.TakeAgent(agent);
}
