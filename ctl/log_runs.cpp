/*
 * Splits a migration log into runs and one row per agent. Classify sorts each record by comparing
 * it with the log's fixed texts. RunReader pulls records through a LogRecordReader and can push
 * one back (Unread), so a record that ends an agent or run can start the next. NextRun skips to
 * the next start banner after reading out any agents left in the current run; NextAgent then
 * gathers one agent's records until a closing text, another agent, a banner or the end of the file
 * decides its outcome. DetailText builds capped detail strings, and LocateRun counts runs in one
 * pass.
 */
#include "ctl/log_runs.h"

#include <cstring>
#include <string_view>

#include "log/migration_log.h"
#include "migration/load_string.h"

namespace {

// ---- The log's own texts, byte for byte -----------------------------------------

const char kStartBannerHead[] = "\n\n=========================Start of Logging for ";
const char kStartBannerTail[] = ".SRX============================";
const char kEndBanner[] = "\n\n=========================End of Logging============================";
const char kNotReached[] =
    "Error occurred accessing the QORAM. Be sure that the manager's fully qualified name and "
    "tree are entered correctly.";
const char kEnumerationFailedHead[] = "Trelvo error.....:";
const char kCallbackStart[] = "Inside ObjInsCallBack....start";
const char kCallbackEnd[] = "ObjInsCallback().... end";
const char kAgentNameHead[] = "Printer Agent: ";
const char kLoadStringHead[] = "PDS Executable Parameter: ";
const char kModuleTokenHead[] = "QORA Gateway SRX: ";
const char kContinuingTail[] = " \nContinuing with next PA";
const char kFailedTail[] = " FAILED";
const char kBufferNotRemoved[] =
    "KVDPPsmDeleteMODObject \r\nPrinter Console Buffer attributes could not be removed.\r\n";
const char kConversionError[] = "Error in the conversion string";
const char kMigrating[] = "   Migrating...";
const char* const kQueueNoMatch[] = {"ZEBGATE & QTE condition", "ZEBGATE & NORMAL condition",
                                     "TOLGATE & QTE condition", "TOLGATE & NORMAL condition"};
const char kConvertedHead[] = "New GW: ";
const char kConvertedMiddle[] = "\r\nNew PH: ";
const char kConvertedTail[] = "\r\nPA Conversion Complete.\r\n";

// The closing texts of the outcomes other than 0 (outcomes above 6 close
// with none).
const struct {
  const char* text;
  AgentResult result;
} kClosingTexts[] = {
    {"The gateway for this PA was not updated because this gateway type was not selected for "
     "conversion.\r\n",
     AgentResult::kOtherGateway},
    {"This PA was not updated because it is not using the TCP-IP protocol.\r\n",
     AgentResult::kNotTcpip},
    {"The defalt KVAdmin Printer Control Snapin was modified to use the Tolvex QORA Snapin.\r\n",
     AgentResult::kSnapinOnly},
    {"There is no Gateway is configured for this PA.\r\n  The Printer Control Snapin was not "
     "modified.\r\n  The gateway for this PA was not updated.\r\n",
     AgentResult::kNoGateway},
    {"The Gateway load string for this PA is not complete or has an incorect syntax.\r\n  The "
     "Printer Control Snapin was not modified.\r\n  The gateway for this PA was not updated.\r\n",
     AgentResult::kIncompleteSyntax},
    {"Could not interpret the gateway syntax for this gatway.\r\n  If this is a valid syntax for "
     "this gateway \r\n  contact Veltrane Support to receive updates to this tool.\r\n  The "
     "gateway for this PA was not updated.\r\n",
     AgentResult::kUnknownSyntax},
    {"A failure occured while converting the gateway load strings for this PA. \r\nPlease check "
     "the load strings and update them manually if needed.\r\n",
     AgentResult::kFailed},
};

// AgentResultName and the counts index by the result's number, so this order must follow
// AgentResult's.
const char* const kResultNames[kAgentResultCount] = {
    "converted", "already-converted", "other-gateway",     "not-tcpip",      "snapin-only",
    "no-gateway", "incomplete-syntax", "unknown-syntax", "failed",         "interrupted"};

// Notes for an agent that no closing text ended: the run went on (a failing
// call's status above 6 closes with no text), or it stopped.
const char kNoClosing[] = "no closing text";
// Used for an agent still open when a new start banner or the end of the file comes; it becomes
// kInterrupted.
const char kStopped[] = "the run stopped before its closing text";

// A detail longer than this ends in "..." rather than growing with, say,
// thousands of console buffers that could not be removed.
constexpr size_t kMaxDetail = 2000;

// kOther is any record Classify does not know; NextAgent may take it as the rest of a split line.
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

bool StartsWith(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && s.compare(0, head.size(), head) == 0;
}
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct Classified {
  Kind kind = Kind::kOther;
  AgentResult result = AgentResult::kFailed;  // kClosing
  // A view into the record given to Classify, valid only while that string lives; callers copy it
  // with assign.
  std::string_view value;                     // the text after a line's head, or the family
};

// Tests run in this order and the first match wins, so a name or load-string record ending in "
// FAILED" is still a name or load string.
Classified Classify(std::string_view r) {
  Classified c;
  auto is = [&](Kind kind, std::string_view value = {}) {
    c.kind = kind;
    c.value = value;
    return c;
  };
  // The length check keeps head and tail from sharing characters, so the length below cannot wrap.
  if (StartsWith(r, kStartBannerHead) && EndsWith(r, kStartBannerTail) &&
      r.size() >= std::strlen(kStartBannerHead) + std::strlen(kStartBannerTail)) {
    // The text between head and tail becomes RunInfo::family in NextRun.
    return is(Kind::kStartBanner, r.substr(std::strlen(kStartBannerHead),
                                           r.size() - std::strlen(kStartBannerHead) -
                                               std::strlen(kStartBannerTail)));
  }
  if (r == kEndBanner) return is(Kind::kEndBanner);
  if (r == kNotReached) return is(Kind::kNotReached);
  if (StartsWith(r, kEnumerationFailedHead)) return is(Kind::kEnumerationFailed);
  if (r == kCallbackStart) return is(Kind::kCallbackStart);
  if (r == kCallbackEnd) return is(Kind::kCallbackEnd);
  if (StartsWith(r, kAgentNameHead)) return is(Kind::kAgentName, r.substr(std::strlen(kAgentNameHead)));
  if (StartsWith(r, kLoadStringHead)) {
    return is(Kind::kLoadString, r.substr(std::strlen(kLoadStringHead)));
  }
  if (StartsWith(r, kModuleTokenHead)) {
    return is(Kind::kModuleToken, r.substr(std::strlen(kModuleTokenHead)));
  }
  if (EndsWith(r, kContinuingTail)) {
    // The value is the call's text before the tail, later written as "<call> failed".
    return is(Kind::kCallFailed, r.substr(0, r.size() - std::strlen(kContinuingTail)));
  }
  if (EndsWith(r, kFailedTail) || r == kBufferNotRemoved) return is(Kind::kStepFailed);
  if (r == kConversionError) return is(Kind::kConversionError);
  if (r == kMigrating) return is(Kind::kMigrating);
  for (const char* line : kQueueNoMatch) {
    if (r == line) return is(Kind::kQueueNoMatch);
  }
  if (StartsWith(r, kConvertedHead) && EndsWith(r, kConvertedTail)) {
    const size_t middle = r.find(kConvertedMiddle);
    if (middle != std::string_view::npos) {
      // When the middle text follows the head directly (middle equals the head's length), the new
      // part is empty and the agent counts as already converted.
      c.result = middle > std::strlen(kConvertedHead) ? AgentResult::kConverted
                                                      : AgentResult::kAlreadyConverted;
      return is(Kind::kClosing, r.substr(std::strlen(kConvertedHead),
                                         middle - std::strlen(kConvertedHead)));
    }
  }
  // Each closing text must match the whole record; a partial match stays kOther.
  for (const auto& closing : kClosingTexts) {
    if (r == closing.text) {
      c.result = closing.result;
      return is(Kind::kClosing);
    }
  }
  // No match: kOther with an empty value.
  return c;
}

// A message as one line of detail: its lines trimmed and joined by blanks.
std::string OneLine(std::string_view message) {
  std::string out;
  size_t start = 0;
  // The <= lets the piece after the last newline through; empty pieces are skipped, e.g. " a\r\n b
  // \n" gives "a b".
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
  // end - start is the token's length; with no later blank npos takes the rest, e.g. "  AB CD"
  // gives "AB" and all blanks give an empty view.
  return loadString.substr(start, end == std::string_view::npos ? end : end - start);
}

// Why the migration did not convert a family-gateway load string when no
// failing call and no error line says so: the same reading of its options as
// the migration's tells whether a host value was there; with one, only a
// new load string too long for its buffer is left.
std::string UnconvertedReason(const std::string& loadString) {
  char work[kLoadStringCapacity] = {};
  // Copying at most capacity - 1 characters leaves the zero-filled last byte as the terminator.
  loadString.copy(work, kLoadStringCapacity - 1);
  LoadStringTokenizer tokenizer(work);
  // A load string with no first token gets an empty reason.
  if (tokenizer.Next(" ") == nullptr) return "";
  if (DecideGatewayOptions(tokenizer).options.hostValue == nullptr) {
    return "no host value: the first option is not ADDR=<host>";
  }
  return "the new load string would not fit in 127 characters";
}

}  // namespace

const char* AgentResultName(AgentResult result) {
  // No range check: result must be an enumerator below kAgentResultCount.
  return kResultNames[static_cast<size_t>(result)];
}

// An unreached manager outranks an enumeration failure, which outranks the end banner; a run with
// none of these is interrupted.
const char* RunEndName(const RunInfo& run) {
  if (!run.managerReached) return "manager-not-reached";
  if (run.enumerationFailed) return "enumeration-failed";
  return run.ended ? "completed" : "interrupted";
}

RunReader::RunReader(std::FILE* file, size_t bufferSize) : records_(file, bufferSize) {}

// After Unread the same record and offset come back without reading; record_ and recordOffset_
// keep them for that.
bool RunReader::Read(std::string* record, uint64_t* offset) {
  if (unread_) {
    unread_ = false;
  } else if (!records_.Next(&record_, &recordOffset_)) {
    return false;
  }
  *record = record_;
  *offset = recordOffset_;
  return true;
}

// Only one record can be pushed back; calling twice before Read still repeats one record.
void RunReader::Unread() { unread_ = true; }

void RunReader::AddRunDetail(const std::string& record) {
  runDetail_.Add(OneLine(record));
  // run_.detail is refreshed on each add, so it is current whenever run_ is read.
  run_.detail = runDetail_.text();
}

bool RunReader::NextRun() {
  // Agents the caller did not read count all the same.
  AgentRow skipped;
  // Draining stops at the end banner, at the next start banner (pushed back) or at the end of the
  // file, so the search below starts past the current run.
  while (inRun_ && NextAgent(&skipped)) {
  }
  // Each banner found is the previous number plus one; SeekRun sets number - 1 so the run it finds
  // gets number.
  const int number = run_.number;
  std::string record;
  uint64_t offset = 0;
  while (Read(&record, &offset)) {
    const Classified c = Classify(record);
    if (c.kind != Kind::kStartBanner) continue;
    run_ = RunInfo();
    runDetail_.Clear();
    run_.number = number + 1;
    run_.offset = offset;
    // Copied, since c.value points into record, which the next Read overwrites.
    run_.family.assign(c.value);
    inRun_ = true;
    open_ = false;
    return true;
  }
  return false;
}

bool RunReader::SeekRun(uint64_t offset, int number) {
  inRun_ = false;
  unread_ = false;
  open_ = false;
  run_ = RunInfo();
  run_.number = number - 1;
  // inRun_ is false here, so NextRun skips draining; a banner further on than offset gives another
  // offset and fails the check.
  return records_.Seek(offset) && NextRun() && run_.offset == offset;
}

// Reads one agent from offset without its run's banner; run_ is blank apart from number, so its
// counts then hold only this agent.
bool RunReader::ReadAgentAt(uint64_t offset, int number, AgentRow* agent) {
  unread_ = false;
  open_ = false;
  run_ = RunInfo();
  run_.number = number;
  inRun_ = true;
  return records_.Seek(offset) && NextAgent(agent);
}

// offset is that of the record that opened the agent: a callback start, name, load string, failing
// call or closing.
void RunReader::Open(uint64_t offset) {
  open_ = true;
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

// Adjacent repeats collapse into a count: adding "x" three times gives "x (3 times)", each repeat
// rewriting the count after lastEnd_. Other items are joined by "; ".
void DetailText::Add(const std::string& item) {
  if (!last_.empty() && item == last_) {
    ++repeats_;
    const std::string count = " (" + std::to_string(repeats_ + 1) + " times)";
    // A count that would pass kMaxDetail is dropped and the previous count stays.
    if (lastEnd_ + count.size() <= kMaxDetail) {
      text_.resize(lastEnd_);
      text_ += count;
    }
    return;
  }
  last_ = item;
  repeats_ = 0;
  // Once full, new items are ignored, but last_ still moves on so repeats are matched against the
  // newest item.
  if (text_.size() >= kMaxDetail) return;
  std::string piece = (text_.empty() ? "" : "; ") + item;
  // The cut keeps text_ at kMaxDetail before "..." is added, e.g. 1990 used and a 30-character
  // piece keeps 10.
  if (text_.size() + piece.size() > kMaxDetail) piece = piece.substr(0, kMaxDetail - text_.size()) + "...";
  text_ += piece;
  lastEnd_ = text_.size();
}

void RunReader::Finish(AgentRow* agent, AgentResult result, const std::string& closingText,
                       const char* missingClosing) {
  // A failing call's line decides, whatever the closing text says: the
  // call's status may have selected another outcome's text.
  if (callFailed_) result = AgentResult::kFailed;
  // After a failing call its own line explains the outcome, so no missing-closing note is added.
  if (missingClosing != nullptr && !callFailed_) detail_.Add(missingClosing);
  // Only an agent that reached its options (a Migrating line) and failed with nothing else said
  // gets the reason worked out from its old load string.
  if (result == AgentResult::kFailed && !callFailed_ && !conversionError_ && migrating_) {
    detail_.Add(UnconvertedReason(agent_.oldLoadString));
  }
  // These four outcomes leave their closing text out of the detail; the others add it as one line.
  const bool explained = result == AgentResult::kConverted ||
                         result == AgentResult::kAlreadyConverted ||
                         result == AgentResult::kOtherGateway || result == AgentResult::kNoGateway;
  if (!explained && !closingText.empty()) detail_.Add(OneLine(closingText));
  agent_.result = result;
  agent_.detail = detail_.text();
  // Indexed by the result's number, as kResultNames is.
  ++run_.counts[static_cast<size_t>(result)];
  open_ = false;
  *agent = std::move(agent_);
}

bool RunReader::NextAgent(AgentRow* agent) {
  if (!inRun_) return false;
  std::string record;
  uint64_t offset = 0;
  while (Read(&record, &offset)) {
    const Classified c = Classify(record);
    // continued_ points at the old load string or the gateway while a full-length line may go on;
    // only a kOther record continues it, any other kind ends the continuation and is handled
    // below.
    if (continued_ != nullptr) {
      std::string* text = continued_;
      continued_ = nullptr;
      // The rest of a line the log split: a record that is nothing else.
      if (c.kind == Kind::kOther) {
        text->append(record);
        // A continuation of full length may itself go on.
        if (record.size() == kLogMessageMax) continued_ = text;
        // The gateway stops growing once it is as long as the old load string's first token.
        if (text == &agent_.gateway && agent_.gateway.size() >= FirstToken(agent_.oldLoadString).size()) {
          continued_ = nullptr;
        }
        continue;
      }
    }
    switch (c.kind) {
      case Kind::kStartBanner:
        // The run never ended: the next one starts.
        Unread();
        inRun_ = false;
        if (open_) {
          Finish(agent, AgentResult::kInterrupted, "", kStopped);
          return true;
        }
        return false;
      case Kind::kEndBanner:
        run_.ended = true;
        inRun_ = false;
        if (open_) {
          // The run ended but this agent had no closing text, so it counts as failed.
          Finish(agent, AgentResult::kFailed, "", kNoClosing);
          return true;
        }
        return false;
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
        // An open agent closes at a callback end, or at a callback start once it has content; a
        // start with no content yet belongs to the agent already open.
        if (open_ && (content_ || c.kind == Kind::kCallbackEnd)) {
          // An agent that closed without a text: a failing call's status
          // above 6.
          if (c.kind == Kind::kCallbackStart) Unread();
          Finish(agent, AgentResult::kFailed, "", kNoClosing);
          return true;
        }
        if (c.kind == Kind::kCallbackStart && !open_) Open(offset);
        continue;
      case Kind::kAgentName:
        // A name after content means a new agent: this one is closed and the name pushed back.
        if (open_ && content_) {
          Unread();
          Finish(agent, AgentResult::kFailed, "", kNoClosing);
          return true;
        }
        if (!open_) Open(offset);
        content_ = true;
        agent_.name.assign(c.value);
        continue;
      case Kind::kLoadString:
      case Kind::kModuleToken: {
        if (!open_) Open(offset);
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
        // A second stopping call in one agent starts the next agent.
        if (open_ && stopped_) {
          // The agent at hand stopped at its failing call and closed with
          // no text: this call is the next agent's.
          Unread();
          Finish(agent, AgentResult::kFailed, "", kNoClosing);
          return true;
        }
        if (!open_) Open(offset);
        content_ = true;
        callFailed_ = true;
        stopped_ = true;
        // e.g. a value "Foo()" adds "Foo() failed".
        detail_.Add(OneLine(c.value) + " failed");
        continue;
      case Kind::kStepFailed:
        if (!open_) {
          // Before any agent: a connection step.
          AddRunDetail(record);
          continue;
        }
        content_ = true;
        // Unlike kCallFailed, stopped_ stays false: the agent goes on, yet Finish still makes it
        // failed.
        callFailed_ = true;
        detail_.Add(OneLine(record));
        continue;
      case Kind::kConversionError:
        conversionError_ = true;
        // Outside an agent only the flag is set, and the next Open clears it.
        if (open_) detail_.Add("the host value is neither an address nor a name (" + record + ")");
        continue;
      case Kind::kQueueNoMatch:
        if (open_) detail_.Add("port not recognised, queue PASSTHROUGH (" + record + ")");
        continue;
      case Kind::kClosing:
        // A closing with no open agent still makes a row, opened at the closing's own offset.
        if (!open_) Open(offset);
        if (c.result == AgentResult::kConverted) agent_.newLoadString.assign(c.value);
        Finish(agent, c.result, record, nullptr);
        return true;
      case Kind::kMigrating:
        // Set only while an agent is open; Open clears it for the next.
        migrating_ = open_;
        continue;
      case Kind::kOther:
        continue;
    }
  }
  // The end of the file without the end banner.
  inRun_ = false;
  if (open_) {
    // An agent still open at the end of the file counts as interrupted.
    Finish(agent, AgentResult::kInterrupted, "", kStopped);
    return true;
  }
  return false;
}

// Scans the whole file from its start with a fresh reader. wanted 0 keeps the last banner's
// offset, e.g. banners at 0, 500 and 900 give 900; wanted above the count leaves offset 0, which
// ChooseRuns rejects.
RunLocation LocateRun(std::FILE* file, int wanted) {
  RunLocation location;
  std::rewind(file);
  LogRecordReader records(file);
  std::string record;
  uint64_t offset = 0;
  while (records.Next(&record, &offset)) {
    if (Classify(record).kind != Kind::kStartBanner) continue;
    ++location.runs;
    if (wanted == 0 || location.runs == wanted) location.offset = offset;
  }
  // ferror tells a read error from a plain end of file; the runs counted so far are still
  // returned.
  location.error = std::ferror(file) != 0;
  return location;
}
