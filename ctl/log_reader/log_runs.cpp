#include "ctl/log_reader/log_runs.h"

#include <string_view>

#include "ctl/log_reader/log_classify.h"
#include "ctl/log_reader/log_reasons.h"
#include "log/migration_log.h"

namespace {

// Notes for an agent that no closing text ended: the run went on (a failing
// call's status above 6 closes with no text), or it stopped.
const char kNoClosing[] = "no closing text";
const char kStopped[] = "the run stopped before its closing text";

// The longest name or load string that records continuing one another make.
constexpr size_t kMaxContinued = 4 * kLogMessageMax;

// The first blank-delimited token of a load string, as the migration reads
// the module token.
std::string_view FirstToken(std::string_view loadString) {
  const size_t start = loadString.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  const size_t end = loadString.find(' ', start);
  return loadString.substr(start, end == std::string_view::npos ? end : end - start);
}

}  // namespace

const char* RunEndName(const RunInfo& run) {
  if (run.overlapping) return "overlapping";
  if (!run.managerReached) return "manager-not-reached";
  if (run.enumerationFailed) return "enumeration-failed";
  return run.ended ? "completed" : "interrupted";
}

RunReader::RunReader(std::FILE* file, size_t bufferSize) : records_(file, bufferSize) {}

bool RunReader::Read(const std::string** record, uint64_t* offset) {
  if (unread_) {
    unread_ = false;
  } else if (!records_.Next(&record_, &recordOffset_)) {
    return false;
  }
  *record = &record_;
  *offset = recordOffset_;
  return true;
}

void RunReader::Unread() { unread_ = true; }

void RunReader::AddRunDetail(const std::string& record) {
  runDetail_.Add(OneLine(record));
  run_.detail = runDetail_.text();
}

bool RunReader::NextRun() {
  // Agents the caller did not read count all the same.
  LoggedAgent skipped;
  while (inRun_ && NextAgent(&skipped)) {
  }
  const int number = run_.number;
  const std::string* read = nullptr;
  uint64_t offset = 0;
  while (Read(&read, &offset)) {
    const std::string& record = *read;
    const ClassifiedRecord c = ClassifyRecord(record);
    if (c.kind != RecordKind::kStartBanner) continue;
    run_.number = number;
    StartRun(offset, c.value);
    return true;
  }
  return false;
}

void RunReader::StartRun(uint64_t offset, const std::string_view family) {
  const int number = run_.number + 1;
  run_ = RunInfo();
  runDetail_.Clear();
  run_.number = number;
  run_.offset = offset;
  run_.family.assign(family);
  inRun_ = true;
  open_ = false;
  wholeSegment_ = scanning_;
  region_ = earlier_ = false;
  dangling_ = endBanners_ = 0;
  cutAtStart_ = evidence_ = false;
  evidenceOffset_ = 0;
  for (const RunOverlap& overlap : overlaps_) {
    if (overlap.later == number) {
      wholeSegment_ = region_ = true;
      // The earlier run's block open at this start goes on in this stretch.
      if (overlap.blockCut) dangling_ = 1;
    } else if (overlap.earlier != number) {
      continue;
    } else {
      earlier_ = true;
    }
    if (!run_.overlapping) run_.overlap = overlap;
    run_.overlapping = true;
  }
}

void RunReader::NoteEvidence(uint64_t offset) {
  if (!evidence_) evidenceOffset_ = offset;
  evidence_ = true;
}

bool RunReader::SeekRun(uint64_t offset, int number) {
  inRun_ = false;
  unread_ = false;
  open_ = false;
  run_ = RunInfo();
  run_.number = number - 1;
  return records_.Seek(offset) && NextRun() && run_.offset == offset;
}

bool RunReader::ReadAgentAt(uint64_t offset, int number, LoggedAgent* agent) {
  unread_ = false;
  open_ = false;
  run_ = RunInfo();
  run_.number = number;
  inRun_ = true;
  return records_.Seek(offset) && NextAgent(agent);
}

void RunReader::Open(uint64_t offset) {
  open_ = true;
  tail_ = false;
  content_ = false;
  callFailed_ = false;
  stopped_ = false;
  migrating_ = false;
  conversionError_ = false;
  continued_ = nullptr;
  detail_.Clear();
  agent_ = LoggedAgent();
  agent_.run = run_.number;
  agent_.offset = offset;
}

bool RunReader::Finish(LoggedAgent* agent, AgentResult result, const std::string& closingText,
                       const char* missingClosing) {
  open_ = false;
  if (!Attribute(&result, missingClosing)) return false;
  if (result == AgentResult::kUnattributed) {
    agent_.detail = "runs overlap here: its records cannot all be told apart from another run's";
    agent_.newLoadString.clear();
  } else {
    result = Explain(result, closingText, missingClosing);
    agent_.detail = detail_.text();
  }
  agent_.result = result;
  ++run_.counts[static_cast<size_t>(result)];
  *agent = std::move(agent_);
  return true;
}

bool RunReader::Attribute(AgentResult* result, const char* missingClosing) {
  // A block that another block's start cut off before its closing text: one
  // run never writes that (a block ends in its closing text, or in a
  // failing call's line), so a second run's records are mixed in.
  const bool broken = missingClosing == kNoClosing && !callFailed_;
  if (broken) {
    ++dangling_;
    NoteEvidence(recordOffset_);
  }
  if (region_) {
    // Only a whole block proves its result: one that began with its first
    // record, ended in its own closing, and came while no block broken
    // before could still send its closing text into it.
    if (tail_) {
      // The rest of a broken block: counted with it already.
      if (missingClosing == nullptr && dangling_ > 0) --dangling_;
      return false;
    }
    if (broken || missingClosing == kStopped || dangling_ > 0) *result = AgentResult::kUnattributed;
  } else if (earlier_ && missingClosing == kStopped) {
    // The block open when the later run started goes on among its records.
    *result = AgentResult::kUnattributed;
  }
  return true;
}

AgentResult RunReader::Explain(AgentResult result, const std::string& closingText,
                               const char* missingClosing) {
  // A failing call's line decides, whatever the closing text says: the
  // call's status may have selected another outcome's text.
  if (callFailed_) result = AgentResult::kFailed;
  if (missingClosing != nullptr && !callFailed_) detail_.Add(missingClosing);
  if (result == AgentResult::kFailed && !callFailed_ && !conversionError_ && migrating_) {
    detail_.Add(UnconvertedReason(agent_.oldLoadString, run_.family));
  }
  const bool explained = result == AgentResult::kConverted ||
                         result == AgentResult::kAlreadyConverted ||
                         result == AgentResult::kOtherGateway || result == AgentResult::kNoGateway;
  if (!explained && !closingText.empty()) detail_.Add(OneLine(closingText));
  return result;
}

bool RunReader::NextAgent(LoggedAgent* agent) {
  if (!inRun_) return false;
  const std::string* read = nullptr;
  uint64_t offset = 0;
  while (Read(&read, &offset)) {
    const std::string& record = *read;
    const ClassifiedRecord c = ClassifyRecord(record);
    if (Continues(c.kind, record)) continue;
    if (endBanners_ > 0 && IsAgentRecord(c.kind)) {
      // An agent's record after the run's end banner: another run's.
      NoteEvidence(offset);
    }
    const Step step = Take(c, record, offset, agent);
    if (step != Step::kNext) return step == Step::kAgent;
  }
  // The end of the file without the end banner.
  inRun_ = false;
  return open_ && Finish(agent, AgentResult::kInterrupted, "", kStopped);
}

bool RunReader::Continues(RecordKind kind, const std::string& record) {
  if (continued_ == nullptr) return false;
  std::string* text = continued_;
  continued_ = nullptr;
  if (kind != RecordKind::kOther) return false;
  text->append(record);
  // The tool splits lines of at most a few hundred characters; a longer
  // chain is not its own, and is not followed further.
  FollowIfSplit(text, record.size() == kLogMessageMax && text->size() < kMaxContinued);
  return true;
}

void RunReader::FollowIfSplit(std::string* text, bool split) {
  // A module token is whole once it is as long as the load string's first
  // token: a record after it is not its rest.
  const bool whole = split && text == &agent_.gateway &&
                     agent_.gateway.size() >= FirstToken(agent_.oldLoadString).size();
  continued_ = split && !whole ? text : nullptr;
}

RunReader::Step RunReader::Take(const ClassifiedRecord& c, const std::string& record, uint64_t offset,
                                LoggedAgent* agent) {
  switch (c.kind) {
    case RecordKind::kStartBanner:
      // The run never ended: the next one starts.
      Unread();
      inRun_ = false;
      cutAtStart_ = open_;
      return open_ && Finish(agent, AgentResult::kInterrupted, "", kStopped) ? Step::kAgent : Step::kRunEnd;
    case RecordKind::kEndBanner:
      return TakeEndBanner(offset, agent);
    case RecordKind::kNotReached:
      run_.managerReached = false;
      AddRunDetail(record);
      return Step::kNext;
    case RecordKind::kEnumerationFailed:
      run_.enumerationFailed = true;
      AddRunDetail(record);
      return Step::kNext;
    case RecordKind::kCallbackStart:
    case RecordKind::kCallbackEnd:
      return TakeCallback(c.kind, offset, agent);
    case RecordKind::kAgentName:
      return TakeName(c.value, offset, agent);
    case RecordKind::kLoadString:
    case RecordKind::kModuleToken:
      TakeLoadText(c, record.size() == kLogMessageMax, offset);
      return Step::kNext;
    case RecordKind::kCallFailed:
      return TakeCallFailed(c.value, offset, agent);
    case RecordKind::kStepFailed:
      TakeStepFailed(record);
      return Step::kNext;
    case RecordKind::kConversionError:
      conversionError_ = true;
      if (open_) detail_.Add(ConversionErrorReason(agent_.oldLoadString) + " (" + record + ")");
      return Step::kNext;
    case RecordKind::kQueueNoMatch:
      if (open_) detail_.Add("port not recognised, queue PASSTHROUGH (" + record + ")");
      return Step::kNext;
    case RecordKind::kClosing:
      OpenTail(offset);
      if (c.result == AgentResult::kConverted) agent_.newLoadString.assign(c.value);
      return Given(Finish(agent, c.result, record, nullptr));
    case RecordKind::kMigrating:
      migrating_ = open_;
      return Step::kNext;
    case RecordKind::kOther:
      return Step::kNext;
  }
  return Step::kNext;
}

RunReader::Step RunReader::TakeEndBanner(uint64_t offset, LoggedAgent* agent) {
  run_.ended = true;
  if (++endBanners_ > 1) NoteEvidence(offset);  // one run writes one
  // Where runs overlap, the stretch goes on to the next start banner.
  if (!wholeSegment_) inRun_ = false;
  if (open_ && Finish(agent, AgentResult::kFailed, "", kNoClosing)) return Step::kAgent;
  return wholeSegment_ ? Step::kNext : Step::kRunEnd;
}

RunReader::Step RunReader::TakeCallback(RecordKind kind, uint64_t offset, LoggedAgent* agent) {
  if (open_ && (content_ || kind == RecordKind::kCallbackEnd)) {
    // An agent that closed without a text: a failing call's status above 6.
    if (kind == RecordKind::kCallbackStart) Unread();
    return Given(Finish(agent, AgentResult::kFailed, "", kNoClosing));
  }
  if (kind == RecordKind::kCallbackStart && !open_) Open(offset);
  return Step::kNext;
}

RunReader::Step RunReader::TakeName(std::string_view name, uint64_t offset, LoggedAgent* agent) {
  if (open_ && content_) {
    // The agent at hand closed without a text: this name is the next one's.
    Unread();
    return Given(Finish(agent, AgentResult::kFailed, "", kNoClosing));
  }
  if (!open_) Open(offset);
  content_ = true;
  agent_.name.assign(name);
  return Step::kNext;
}

void RunReader::TakeLoadText(const ClassifiedRecord& c, bool split, uint64_t offset) {
  OpenTail(offset);
  content_ = true;
  std::string* text = c.kind == RecordKind::kLoadString ? &agent_.oldLoadString : &agent_.gateway;
  text->assign(c.value);
  // A line of 254 characters may go on in the next record.
  FollowIfSplit(text, split);
}

RunReader::Step RunReader::TakeCallFailed(std::string_view call, uint64_t offset, LoggedAgent* agent) {
  if (open_ && stopped_) {
    // The agent at hand stopped at its failing call and closed with no
    // text: this call is the next agent's.
    Unread();
    return Given(Finish(agent, AgentResult::kFailed, "", kNoClosing));
  }
  OpenTail(offset);
  content_ = true;
  callFailed_ = true;
  stopped_ = true;
  detail_.Add(OneLine(call) + " failed");
  return Step::kNext;
}

void RunReader::TakeStepFailed(const std::string& record) {
  if (!open_) {
    // Before any agent: a connection step.
    AddRunDetail(record);
    return;
  }
  content_ = true;
  callFailed_ = true;
  detail_.Add(OneLine(record));
}

void RunReader::OpenTail(uint64_t offset) {
  if (open_) return;
  Open(offset);
  // Where runs overlap, a block begins with its agent's name (or the
  // callback's start): anything else is the rest of a block cut off.
  tail_ = region_;
}

RunLocation LocateRun(std::FILE* file, int wanted) {
  // One reading finds the runs and their overlaps: every run is read whole,
  // past its end banner up to the next start banner.
  RunLocation location;
  std::rewind(file);
  RunReader reader(file);
  reader.scanning_ = true;
  // Whether the run before may still be writing: it wrote no end banner in
  // its stretch, or it overlaps the one before it and not both end banners
  // came.
  bool previousOpen = false;
  bool previousCut = false;
  while (reader.NextRun()) {
    LoggedAgent agent;
    while (reader.NextAgent(&agent)) {
    }
    const RunInfo& run = reader.run();
    location.runs = run.number;
    if (wanted == 0 || run.number == wanted) location.offset = run.offset;
    bool overlapping = false;
    if (previousOpen && reader.evidence_) {
      location.overlaps.push_back({run.number - 1, run.number, run.offset, reader.evidenceOffset_, previousCut});
      overlapping = true;
    }
    previousOpen = reader.endBanners_ == 0 || (overlapping && reader.endBanners_ < 2);
    previousCut = reader.cutAtStart_;
  }
  location.error = std::ferror(file) != 0;
  std::rewind(file);
  return location;
}

std::vector<RunOverlap> FindOverlaps(std::FILE* file) { return LocateRun(file, 0).overlaps; }

std::string OverlapText(const RunOverlap& overlap) {
  return "runs " + std::to_string(overlap.earlier) + " and " + std::to_string(overlap.later) +
         " overlap in this log from byte " + std::to_string(overlap.from) +
         " (their records interleave; first seen at byte " + std::to_string(overlap.evidence) +
         "): agents whose records cannot be told apart are unattributed, and those after byte " +
         std::to_string(overlap.from) + " are listed under run " + std::to_string(overlap.later) +
         " whichever run wrote them; each run needs a log of its own for a full report";
}
