// A plan's JSON read as a stream of events (the parser's SAX interface),
// holding only what the tools take: the header's scalar members, the agent
// being read and the summary. Reads a whole plan file, handing each agent
// over as it closes, or one agent alone. The events are dispatched here by
// where they stand; AgentMembers and PlanSummary take their parts.

#ifndef REGATE_CTL_PLAN_PLAN_EVENTS_H_
#define REGATE_CTL_PLAN_PLAN_EVENTS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "ctl/base/json.h"
#include "ctl/plan/agent_members.h"
#include "ctl/plan/plan_bytes.h"
#include "ctl/plan/plan_file.h"
#include "ctl/plan/plan_summary.h"
#include "ctl/plan/plan_values.h"

namespace plan_reader {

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
  bool boolean(bool value);
  bool number_integer(int64_t value);
  bool number_unsigned(uint64_t value);
  bool number_float(double value, const std::string&);
  bool string(std::string& value);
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
  void StartTopMember(bool object);
  bool End(bool object);
  void AgentEnded();
  std::string AgentNumber() const { return "agent " + std::to_string(agents_ + 1) + " of the plan"; }
  [[noreturn]] void Refuse(std::string message) const { throw PlanProblem{std::move(message)}; }
  int64_t Position() const { return source_ != nullptr ? source_->Position() : 0; }

  const bool whole_;
  const int agentDepth_;  // the depth at which an agent object opens
  ByteSource* source_ = nullptr;
  const AgentSink* sink_ = nullptr;
  int depth_ = 0;  // containers open

  // The top level of a whole file.
  std::string topKey_;
  Json members_ = Json::object();  // the header's scalar members
  bool inAgents_ = false;
  bool agentsSeen_ = false;
  size_t agents_ = 0;  // agents read whole
  int64_t agentStart_ = 0;
  bool inSummary_ = false;
  PlanSummary summary_;

  // The agent being read.
  bool inAgent_ = false;
  bool agentDone_ = false;
  AgentMembers agent_;
};

}  // namespace plan_reader

#endif  // REGATE_CTL_PLAN_PLAN_EVENTS_H_
