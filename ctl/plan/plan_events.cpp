// A plan's JSON events, dispatched to the header, the agents and the
// summary by where they stand.

#include "ctl/plan/plan_events.h"

#include "text/code_page.h"

namespace plan_reader {

namespace {

// Values nest at most this deep (a plan's states are the deepest, at 3).
constexpr int kMaxDepth = 8;

// The header members kept while the file is read; any other is not held.
constexpr const char* kHeaderKeys[] = {"format", "version", "family", "manager", "tree", "created", "codePage"};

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

}  // namespace

bool PlanEvents::boolean(bool value) {
  Scalar v;
  v.kind = Scalar::Kind::kBoolean;
  v.boolean = value;
  return Value(v);
}

bool PlanEvents::number_integer(int64_t value) {
  Scalar v;
  v.kind = Scalar::Kind::kSigned;
  v.signedValue = value;
  return Value(v);
}

bool PlanEvents::number_unsigned(uint64_t value) {
  Scalar v;
  v.kind = Scalar::Kind::kUnsigned;
  v.unsignedValue = value;
  return Value(v);
}

bool PlanEvents::number_float(double value, const std::string&) {
  Scalar v;
  v.kind = Scalar::Kind::kFloat;
  v.floatValue = value;
  return Value(v);
}

bool PlanEvents::string(std::string& value) {
  Scalar v;
  v.kind = Scalar::Kind::kString;
  v.text = &value;
  return Value(v);
}

bool PlanEvents::key(std::string& key) {
  if (whole_ && depth_ == 1) topKey_ = key;
  if (inSummary_ && depth_ == 2) summary_.Key(key);
  if (inAgent_) agent_.Key(depth_ - agentDepth_, key);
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
  if (inAgents_ && depth_ == 2) Refuse(AgentNumber() + " is not an object");
  if (inSummary_ && depth_ == 2) summary_.Value(value);
  if (inAgent_) agent_.Value(depth_ - agentDepth_, value);
  return true;
}

bool PlanEvents::Start(bool object) {
  if (depth_ >= kMaxDepth) {
    Refuse("the plan file nests its values more than " + std::to_string(kMaxDepth) + " deep (at byte " +
           std::to_string(Position()) + "): not a plan that regatectl wrote");
  }
  if (!whole_ && depth_ == 0 && !object) Refuse("not an agent");
  if (whole_ && depth_ == 1) StartTopMember(object);
  if (inSummary_ && depth_ == 2) summary_.ContainerValue();
  if (inAgents_ && depth_ == 2 && !object) Refuse(AgentNumber() + " is not an object");
  if (depth_ == agentDepth_ && (inAgents_ || !whole_)) {
    inAgent_ = true;
    agentStart_ = Position() - 1;  // the parser has just taken the "{"
    agent_.Begin();
  } else if (inAgent_) {
    agent_.Open(depth_ - agentDepth_, object);
  }
  ++depth_;
  return true;
}

// A member of the plan's object whose value is a container: the agents'
// array and the summary's object are read, any other is passed over.
void PlanEvents::StartTopMember(bool object) {
  if (!object && topKey_ == "agents") {
    agentsSeen_ = true;
    inAgents_ = true;
    source_->SetMark(source_->Position());
  }
  if (object && topKey_ == "summary") {
    inSummary_ = true;
    summary_.Begin();
  }
}

bool PlanEvents::End(bool object) {
  --depth_;
  if (inAgent_) agent_.Closed(depth_ - agentDepth_);
  if (inAgent_ && depth_ == agentDepth_) {
    AgentEnded();
    return true;
  }
  if (whole_ && depth_ == 1 && !object) {
    inAgents_ = false;
    source_->SetMark(source_->Position());
  }
  if (whole_ && depth_ == 1 && object && inSummary_) {
    inSummary_ = false;
    summary_.End();
  }
  return true;
}

// An agent's object closed: checked and handed over, or, read alone, kept.
void PlanEvents::AgentEnded() {
  inAgent_ = false;
  if (!whole_) {
    agentDone_ = true;
    return;
  }
  // A header already seen to be wrong names the problem better.
  if (members_.contains("format") && members_["format"] != kPlanFormat) Refuse(HeaderProblem(members_));
  const std::string problem = agent_.Problem();
  if (!problem.empty()) Refuse(AgentNumber() + " " + problem);
  ++agents_;
  summary_.CountAgent(agent_.ActionIndex());
  (*sink_)(agent_.Agent(), PlanSlice{agentStart_, Position() - agentStart_});
  source_->SetMark(source_->Position());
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
  return summary_.Problem(agents_);
}

bool PlanEvents::TakeAgent(PlanAgent* agent) {
  if (!agentDone_ || !agent_.Problem().empty()) return false;
  *agent = agent_.TakeAgent();
  return true;
}

}  // namespace plan_reader
