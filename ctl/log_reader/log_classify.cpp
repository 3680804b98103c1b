#include "ctl/log_reader/log_classify.h"

#include <cstring>

#include "log/log_texts.h"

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

bool StartsWith(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && s.compare(0, head.size(), head) == 0;
}
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

ClassifiedRecord Is(RecordKind kind, std::string_view value = {}) {
  ClassifiedRecord c;
  c.kind = kind;
  c.value = value;
  return c;
}

// A start banner, its family between the banner's head and tail.
bool IsStartBanner(std::string_view r, ClassifiedRecord* c) {
  const size_t head = std::strlen(kLogStartBannerHead);
  const size_t tail = std::strlen(kLogStartBannerTail);
  if (!StartsWith(r, kLogStartBannerHead) || !EndsWith(r, kLogStartBannerTail) || r.size() < head + tail) {
    return false;
  }
  *c = Is(RecordKind::kStartBanner, r.substr(head, r.size() - head - tail));
  return true;
}

// The records that start with a head and give the text after it.
bool IsHeadedLine(std::string_view r, ClassifiedRecord* c) {
  const struct {
    const char* head;
    RecordKind kind;
  } kHeaded[] = {
      {kLogAgentNameHead, RecordKind::kAgentName},
      {kLogLoadStringHead, RecordKind::kLoadString},
      {kLogModuleTokenHead, RecordKind::kModuleToken},
  };
  for (const auto& headed : kHeaded) {
    if (StartsWith(r, headed.head)) {
      *c = Is(headed.kind, r.substr(std::strlen(headed.head)));
      return true;
    }
  }
  return false;
}

// Outcome 0's closing text: the new load string between its head and its
// middle, none for an agent already converted.
bool IsConverted(std::string_view r, ClassifiedRecord* c) {
  if (!StartsWith(r, kLogConvertedHead) || !EndsWith(r, kLogConvertedTail)) return false;
  const size_t middle = r.find(kLogConvertedMiddle);
  if (middle == std::string_view::npos) return false;
  const size_t head = std::strlen(kLogConvertedHead);
  *c = Is(RecordKind::kClosing, r.substr(head, middle - head));
  c->result = middle > head ? AgentResult::kConverted : AgentResult::kAlreadyConverted;
  return true;
}

bool IsClosingText(std::string_view r, ClassifiedRecord* c) {
  for (const auto& closing : kClosingTexts) {
    if (r == closing.text) {
      *c = Is(RecordKind::kClosing);
      c->result = closing.result;
      return true;
    }
  }
  return false;
}

bool IsQueueNoMatch(std::string_view r) {
  for (const char* line : kQueueNoMatch) {
    if (r == line) return true;
  }
  return false;
}

}  // namespace

// Where two checks would match a record, the first one decides: an agent's
// name that happens to end like a failing call is a name.
ClassifiedRecord ClassifyRecord(std::string_view r) {
  ClassifiedRecord c;
  if (IsStartBanner(r, &c)) return c;
  if (r == kLogEndBanner) return Is(RecordKind::kEndBanner);
  if (r == kLogNotReached) return Is(RecordKind::kNotReached);
  if (StartsWith(r, kLogEnumerationFailedHead)) return Is(RecordKind::kEnumerationFailed);
  if (r == kLogCallbackStart) return Is(RecordKind::kCallbackStart);
  if (r == kLogCallbackEnd) return Is(RecordKind::kCallbackEnd);
  if (IsHeadedLine(r, &c)) return c;
  if (EndsWith(r, kLogContinuingTail)) {
    return Is(RecordKind::kCallFailed, r.substr(0, r.size() - std::strlen(kLogContinuingTail)));
  }
  if (EndsWith(r, kLogFailedTail) || r == kLogBufferNotRemoved) return Is(RecordKind::kStepFailed);
  if (r == kLogConversionError) return Is(RecordKind::kConversionError);
  if (r == kLogMigrating) return Is(RecordKind::kMigrating);
  if (IsQueueNoMatch(r)) return Is(RecordKind::kQueueNoMatch);
  if (IsConverted(r, &c) || IsClosingText(r, &c)) return c;
  return Is(RecordKind::kOther);
}

bool IsAgentRecord(RecordKind kind) {
  switch (kind) {
    case RecordKind::kCallbackStart:
    case RecordKind::kCallbackEnd:
    case RecordKind::kAgentName:
    case RecordKind::kLoadString:
    case RecordKind::kModuleToken:
    case RecordKind::kCallFailed:
    case RecordKind::kClosing:
    case RecordKind::kMigrating:
      return true;
    default:
      return false;
  }
}
