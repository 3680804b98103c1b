#include "ctl/log_reader/log_runs.h"

#include <cstring>
#include <string_view>

#include "log/log_texts.h"
#include "log/migration_log.h"
#include "migration/load_string.h"

namespace {

// The log's own texts are in log/log_texts.h; these tables group them as
// the reader classifies them.
const char* const kQueueNoMatch[] = {kLogQueueNoMatchZebQte, kLogQueueNoMatchZebNormal,
                                     kLogQueueNoMatchTolQte, kLogQueueNoMatchTolNormal};

// The closing texts of the outcomes other than 0 (outcomes above 6 close
// with none).
const struct {
  const char* text;
  AgentResult result;
} kClosingTexts[] = {
    {kLogClosingOtherModule, AgentResult::kOtherGateway},
    {kLogClosingNotTcpIp, AgentResult::kNotTcpip},
    {kLogClosingSnapinOnly, AgentResult::kSnapinOnly},
    {kLogClosingNoGateway, AgentResult::kNoGateway},
    {kLogClosingIncomplete, AgentResult::kIncompleteSyntax},
    {kLogClosingUnknownSyntax, AgentResult::kUnknownSyntax},
    {kLogClosingFailure, AgentResult::kFailed},
};

const char* const kResultNames[kAgentResultCount] = {
    "converted", "already-converted", "other-gateway",     "not-tcpip",      "snapin-only",
    "no-gateway", "incomplete-syntax", "unknown-syntax", "failed",         "interrupted",
    "unattributed"};

// Notes for an agent that no closing text ended: the run went on (a failing
// call's status above 6 closes with no text), or it stopped.
const char kNoClosing[] = "no closing text";
const char kStopped[] = "the run stopped before its closing text";

// A detail longer than this ends in "..." rather than growing with, say,
// thousands of console buffers that could not be removed.
constexpr size_t kMaxDetail = 2000;

// The longest name or load string that records continuing one another make.
constexpr size_t kMaxContinued = 4 * kLogMessageMax;

enum class Kind {
  kOther,
  kStartBanner,
  kEndBanner,
  kNotReached,
  kEnumerationFailed,
  kCallbackStart,
  kCallbackEnd,
  kAgentName,
  kLoadString,
  kModuleToken,
  kCallFailed,      // "<call> \nContinuing with next PA": the agent stops
  kStepFailed,      // "<call> FAILED", or console buffers not removed: the agent goes on
  kConversionError,
  kQueueNoMatch,
  kClosing,
  kMigrating,  // a family-gateway agent's options are read next
};

// The records of an agent's block, which follow a start banner and precede
// the end banner.
bool IsAgentRecord(Kind kind) {
  switch (kind) {
    case Kind::kCallbackStart:
    case Kind::kCallbackEnd:
    case Kind::kAgentName:
    case Kind::kLoadString:
    case Kind::kModuleToken:
    case Kind::kCallFailed:
    case Kind::kClosing:
    case Kind::kMigrating:
      return true;
    default:
      return false;
  }
}

bool StartsWith(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && s.compare(0, head.size(), head) == 0;
}
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct Classified {
  Kind kind = Kind::kOther;
  AgentResult result = AgentResult::kFailed;  // kClosing
  std::string_view value;                     // the text after a line's head, or the family
};

Classified Classify(std::string_view r) {
  Classified c;
  auto is = [&](Kind kind, std::string_view value = {}) {
    c.kind = kind;
    c.value = value;
    return c;
  };
  if (StartsWith(r, kLogStartBannerHead) && EndsWith(r, kLogStartBannerTail) &&
      r.size() >= std::strlen(kLogStartBannerHead) + std::strlen(kLogStartBannerTail)) {
    return is(Kind::kStartBanner, r.substr(std::strlen(kLogStartBannerHead),
                                           r.size() - std::strlen(kLogStartBannerHead) -
                                               std::strlen(kLogStartBannerTail)));
  }
  if (r == kLogEndBanner) return is(Kind::kEndBanner);
  if (r == kLogNotReached) return is(Kind::kNotReached);
  if (StartsWith(r, kLogEnumerationFailedHead)) return is(Kind::kEnumerationFailed);
  if (r == kLogCallbackStart) return is(Kind::kCallbackStart);
  if (r == kLogCallbackEnd) return is(Kind::kCallbackEnd);
  if (StartsWith(r, kLogAgentNameHead)) return is(Kind::kAgentName, r.substr(std::strlen(kLogAgentNameHead)));
  if (StartsWith(r, kLogLoadStringHead)) {
    return is(Kind::kLoadString, r.substr(std::strlen(kLogLoadStringHead)));
  }
  if (StartsWith(r, kLogModuleTokenHead)) {
    return is(Kind::kModuleToken, r.substr(std::strlen(kLogModuleTokenHead)));
  }
  if (EndsWith(r, kLogContinuingTail)) {
    return is(Kind::kCallFailed, r.substr(0, r.size() - std::strlen(kLogContinuingTail)));
  }
  if (EndsWith(r, kLogFailedTail) || r == kLogBufferNotRemoved) return is(Kind::kStepFailed);
  if (r == kLogConversionError) return is(Kind::kConversionError);
  if (r == kLogMigrating) return is(Kind::kMigrating);
  for (const char* line : kQueueNoMatch) {
    if (r == line) return is(Kind::kQueueNoMatch);
  }
  if (StartsWith(r, kLogConvertedHead) && EndsWith(r, kLogConvertedTail)) {
    const size_t middle = r.find(kLogConvertedMiddle);
    if (middle != std::string_view::npos) {
      c.result = middle > std::strlen(kLogConvertedHead) ? AgentResult::kConverted
                                                      : AgentResult::kAlreadyConverted;
      return is(Kind::kClosing, r.substr(std::strlen(kLogConvertedHead),
                                         middle - std::strlen(kLogConvertedHead)));
    }
  }
  for (const auto& closing : kClosingTexts) {
    if (r == closing.text) {
      c.result = closing.result;
      return is(Kind::kClosing);
    }
  }
  return c;
}

// A message as one line of detail: its lines trimmed and joined by blanks.
std::string OneLine(std::string_view message) {
  std::string out;
  size_t start = 0;
  while (start <= message.size()) {
    size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (!line.empty()) {
      if (!out.empty()) out += ' ';
      out.append(line);
    }
    start = end + 1;
  }
  return out;
}

// The first blank-delimited token of a load string, as the migration reads
// the module token.
std::string_view FirstToken(std::string_view loadString) {
  const size_t start = loadString.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  const size_t end = loadString.find(' ', start);
  return loadString.substr(start, end == std::string_view::npos ? end : end - start);
}

// Why the migration did not convert a family-gateway load string when no
// failing call and no error line says so: the same reading of its options as
// the migration's tells whether a host value was there; with one, only a
// new load string too long for its buffer is left.
std::string UnconvertedReason(const std::string& loadString, const std::string& family) {
  char work[kLoadStringCapacity] = {};
  loadString.copy(work, kLoadStringCapacity - 1);
  LoadStringTokenizer tokenizer(work);
  if (tokenizer.Next(" ") == nullptr) return "";
  const GatewayOptions options = DecideGatewayOptions(tokenizer).options;
  if (options.hostValue == nullptr) return "no host value: the first option is not ADDR=<host>";
  // A new load string that fits whichever queue the models chose was not
  // written for another reason: regatectl apply writes none that is not the
  // plan's, nor one after a failed step.
  for (const int qte : {0, 1}) {
    const char* queue = DecideQueueName(family.c_str(), qte, options.portToken).queueName;
    if (!DecideNewLoadString(options.hostValue, queue).made) {
      return "the new load string would not fit in 127 characters";
    }
  }
  return "the new load string was not written";
}

// Why the migration logged "Error in the conversion string": a host value
// that is neither an address nor a name, or a new load string too long.
std::string ConversionErrorReason(const std::string& loadString) {
  char work[kLoadStringCapacity] = {};
  loadString.copy(work, kLoadStringCapacity - 1);
  LoadStringTokenizer tokenizer(work);
  const char* host = tokenizer.Next(" ") == nullptr ? nullptr : DecideGatewayOptions(tokenizer).options.hostValue;
  if (host != nullptr && ClassifyHostValue(host) != -1) {
    return "the new load string would not fit in 127 characters";
  }
  return "the host value is neither an address nor a name";
}

}  // namespace

const char* AgentResultName(AgentResult result) {
  return kResultNames[static_cast<size_t>(result)];
}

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
  AgentRow skipped;
  while (inRun_ && NextAgent(&skipped)) {
  }
  const int number = run_.number;
  const std::string* read = nullptr;
  uint64_t offset = 0;
  while (Read(&read, &offset)) {
    const std::string& record = *read;
    const Classified c = Classify(record);
    if (c.kind != Kind::kStartBanner) continue;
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

bool RunReader::ReadAgentAt(uint64_t offset, int number, AgentRow* agent) {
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
  agent_ = AgentRow();
  agent_.run = run_.number;
  agent_.offset = offset;
}

void DetailText::Add(const std::string& item) {
  if (!last_.empty() && item == last_) {
    ++repeats_;
    const std::string count = " (" + std::to_string(repeats_ + 1) + " times)";
    if (lastEnd_ + count.size() <= kMaxDetail) {
      text_.resize(lastEnd_);
      text_ += count;
    }
    return;
  }
  last_ = item;
  repeats_ = 0;
  if (text_.size() >= kMaxDetail) return;
  std::string piece = (text_.empty() ? "" : "; ") + item;
  if (text_.size() + piece.size() > kMaxDetail) piece = piece.substr(0, kMaxDetail - text_.size()) + "...";
  text_ += piece;
  lastEnd_ = text_.size();
}

bool RunReader::Finish(AgentRow* agent, AgentResult result, const std::string& closingText,
                       const char* missingClosing) {
  open_ = false;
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
    if (broken || missingClosing == kStopped || dangling_ > 0) result = AgentResult::kUnattributed;
  } else if (earlier_ && missingClosing == kStopped) {
    // The block open when the later run started goes on among its records.
    result = AgentResult::kUnattributed;
  }
  if (result == AgentResult::kUnattributed) {
    agent_.result = result;
    agent_.detail = "runs overlap here: its records cannot all be told apart from another run's";
    agent_.newLoadString.clear();
    ++run_.counts[static_cast<size_t>(result)];
    *agent = std::move(agent_);
    return true;
  }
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
  agent_.result = result;
  agent_.detail = detail_.text();
  ++run_.counts[static_cast<size_t>(result)];
  *agent = std::move(agent_);
  return true;
}

bool RunReader::NextAgent(AgentRow* agent) {
  if (!inRun_) return false;
  const std::string* read = nullptr;
  uint64_t offset = 0;
  while (Read(&read, &offset)) {
    const std::string& record = *read;
    const Classified c = Classify(record);
    if (continued_ != nullptr) {
      std::string* text = continued_;
      continued_ = nullptr;
      // The rest of a line the log split: a record that is nothing else.
      if (c.kind == Kind::kOther) {
        text->append(record);
        // The tool splits lines of at most a few hundred characters; a
        // longer chain is not its own, and is not followed further.
        if (record.size() == kLogMessageMax && text->size() < kMaxContinued) continued_ = text;
        if (text == &agent_.gateway && agent_.gateway.size() >= FirstToken(agent_.oldLoadString).size()) {
          continued_ = nullptr;
        }
        continue;
      }
    }
    if (endBanners_ > 0 && IsAgentRecord(c.kind)) {
      // An agent's record after the run's end banner: another run's.
      NoteEvidence(offset);
    }
    switch (c.kind) {
      case Kind::kStartBanner:
        // The run never ended: the next one starts.
        Unread();
        inRun_ = false;
        cutAtStart_ = open_;
        return open_ && Finish(agent, AgentResult::kInterrupted, "", kStopped);
      case Kind::kEndBanner:
        run_.ended = true;
        if (++endBanners_ > 1) NoteEvidence(offset);  // one run writes one
        // Where runs overlap, the stretch goes on to the next start banner.
        if (!wholeSegment_) inRun_ = false;
        if (open_ && Finish(agent, AgentResult::kFailed, "", kNoClosing)) return true;
        if (!wholeSegment_) return false;
        continue;
      case Kind::kNotReached:
        run_.managerReached = false;
        AddRunDetail(record);
        continue;
      case Kind::kEnumerationFailed:
        run_.enumerationFailed = true;
        AddRunDetail(record);
        continue;
      case Kind::kCallbackStart:
      case Kind::kCallbackEnd:
        if (open_ && (content_ || c.kind == Kind::kCallbackEnd)) {
          // An agent that closed without a text: a failing call's status
          // above 6.
          if (c.kind == Kind::kCallbackStart) Unread();
          if (Finish(agent, AgentResult::kFailed, "", kNoClosing)) return true;
          continue;
        }
        if (c.kind == Kind::kCallbackStart && !open_) Open(offset);
        continue;
      case Kind::kAgentName:
        if (open_ && content_) {
          Unread();
          if (Finish(agent, AgentResult::kFailed, "", kNoClosing)) return true;
          continue;
        }
        if (!open_) Open(offset);
        content_ = true;
        agent_.name.assign(c.value);
        continue;
      case Kind::kLoadString:
      case Kind::kModuleToken: {
        OpenTail(offset);
        content_ = true;
        std::string* text = c.kind == Kind::kLoadString ? &agent_.oldLoadString : &agent_.gateway;
        text->assign(c.value);
        // A line of 254 characters may go on in the next record.
        if (record.size() == kLogMessageMax) {
          continued_ = text;
          if (text == &agent_.gateway && text->size() >= FirstToken(agent_.oldLoadString).size()) {
            continued_ = nullptr;
          }
        }
        continue;
      }
      case Kind::kCallFailed:
        if (open_ && stopped_) {
          // The agent at hand stopped at its failing call and closed with
          // no text: this call is the next agent's.
          Unread();
          if (Finish(agent, AgentResult::kFailed, "", kNoClosing)) return true;
          continue;
        }
        OpenTail(offset);
        content_ = true;
        callFailed_ = true;
        stopped_ = true;
        detail_.Add(OneLine(c.value) + " failed");
        continue;
      case Kind::kStepFailed:
        if (!open_) {
          // Before any agent: a connection step.
          AddRunDetail(record);
          continue;
        }
        content_ = true;
        callFailed_ = true;
        detail_.Add(OneLine(record));
        continue;
      case Kind::kConversionError:
        conversionError_ = true;
        if (open_) detail_.Add(ConversionErrorReason(agent_.oldLoadString) + " (" + record + ")");
        continue;
      case Kind::kQueueNoMatch:
        if (open_) detail_.Add("port not recognised, queue PASSTHROUGH (" + record + ")");
        continue;
      case Kind::kClosing:
        OpenTail(offset);
        if (c.result == AgentResult::kConverted) agent_.newLoadString.assign(c.value);
        if (Finish(agent, c.result, record, nullptr)) return true;
        continue;
      case Kind::kMigrating:
        migrating_ = open_;
        continue;
      case Kind::kOther:
        continue;
    }
  }
  // The end of the file without the end banner.
  inRun_ = false;
  return open_ && Finish(agent, AgentResult::kInterrupted, "", kStopped);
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
    AgentRow agent;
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
