// Plan agents as records of a scratch file: a 4-byte length, then the
// agent's fields in a fixed order, integers in the machine's own byte order
// (the file never leaves the process), texts as a 4-byte length and their
// bytes.

#include "ctl/plan/plan_agent_store.h"

#include <cstring>

namespace {

constexpr size_t kFileBuffer = 256 * 1024;
// No agent of a checked plan comes near this (a plan file refuses agents
// over 1 MiB).
constexpr uint32_t kMaxRecord = 4u << 20;

enum Flag : uint8_t { kNamed = 1, kHasOutcome = 2, kHasConsoleBuffers = 4 };

template <class T>
void Put(std::string* record, T value) {
  record->append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(std::string* record, const std::string& text) {
  Put(record, static_cast<uint32_t>(text.size()));
  record->append(text);
}

// Reads a record's fields in order, never past its end.
class Fields {
 public:
  Fields(const char* data, size_t size) : at_(data), end_(data + size) {}
  template <class T>
  bool Take(T* value) {
    if (static_cast<size_t>(end_ - at_) < sizeof(T)) return false;
    std::memcpy(value, at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  bool TakeText(std::string* text) {
    uint32_t size = 0;
    if (!Take(&size) || static_cast<size_t>(end_ - at_) < size) return false;
    text->assign(at_, size);
    at_ += size;
    return true;
  }
  bool AtEnd() const { return at_ == end_; }

 private:
  const char* at_;
  const char* end_;
};

}  // namespace

void EncodePlanAgent(const PlanAgent& agent, std::string* record) {
  record->clear();
  Put(record, agent.id);
  Put(record, static_cast<uint8_t>((agent.named ? kNamed : 0) | (agent.hasOutcome ? kHasOutcome : 0) |
                                   (agent.hasConsoleBuffers ? kHasConsoleBuffers : 0)));
  Put(record, agent.outcome);
  Put(record, agent.consoleBuffers);
  PutText(record, agent.name);
  PutText(record, agent.action);
  for (const PlanState* state : {&agent.before, &agent.after}) {
    for (const StateValue& value : state->values) {
      Put(record, static_cast<uint8_t>(value.kind));
      PutText(record, value.text);
    }
  }
}

bool DecodePlanAgent(const char* record, size_t size, PlanAgent* agent) {
  Fields fields(record, size);
  uint8_t flags = 0;
  if (!fields.Take(&agent->id) || !fields.Take(&flags) || !fields.Take(&agent->outcome) ||
      !fields.Take(&agent->consoleBuffers) || !fields.TakeText(&agent->name) ||
      !fields.TakeText(&agent->action)) {
    return false;
  }
  agent->named = (flags & kNamed) != 0;
  agent->hasOutcome = (flags & kHasOutcome) != 0;
  agent->hasConsoleBuffers = (flags & kHasConsoleBuffers) != 0;
  for (PlanState* state : {&agent->before, &agent->after}) {
    for (StateValue& value : state->values) {
      uint8_t kind = 0;
      if (!fields.Take(&kind) || kind > static_cast<uint8_t>(StateValue::Kind::kText) ||
          !fields.TakeText(&value.text)) {
        return false;
      }
      value.kind = static_cast<StateValue::Kind>(kind);
    }
  }
  return fields.AtEnd();
}

bool PlanAgentStore::Lost() {
  at_ = UINT64_MAX;  // where the file stands is not known: the next call moves it
  return false;
}

bool PlanAgentStore::Open() {
  file_ = OpenScratchFile();
  if (!file_) return false;
  buffer_.resize(kFileBuffer);
  std::setvbuf(file_.get(), buffer_.data(), _IOFBF, buffer_.size());
  return true;
}

bool PlanAgentStore::Add(const PlanAgent& agent, uint64_t* place) {
  if (!file_) return false;
  EncodePlanAgent(agent, &record_);
  // A file read last must be moved before it is written.
  if ((reading_ || at_ != end_) && !SeekScratchFile(file_.get(), end_)) return Lost();
  reading_ = false;
  const uint32_t size = static_cast<uint32_t>(record_.size());
  if (std::fwrite(&size, sizeof size, 1, file_.get()) != 1 ||
      std::fwrite(record_.data(), 1, record_.size(), file_.get()) != record_.size()) {
    return Lost();
  }
  *place = end_;
  end_ += sizeof size + record_.size();
  at_ = end_;
  return true;
}

bool PlanAgentStore::Get(uint64_t place, PlanAgent* agent) {
  if (!file_ || place >= end_) return false;
  // The agents are mostly taken back in the order they were added: the file
  // is moved only when they are not, or when it was written last.
  if ((!reading_ || at_ != place) && !SeekScratchFile(file_.get(), place)) return Lost();
  reading_ = true;
  uint32_t size = 0;
  if (std::fread(&size, sizeof size, 1, file_.get()) != 1 || size > kMaxRecord ||
      size > end_ - place - sizeof size) {
    return Lost();
  }
  record_.resize(size);
  if (std::fread(&record_[0], 1, size, file_.get()) != size) return Lost();
  at_ = place + sizeof size + size;
  return DecodePlanAgent(record_.data(), record_.size(), agent);
}
