// The load-string logic: tokenising, module recognition, option reading,
// queue choice, host classification and formatting of the new load string.
//
// Character tests are written out here rather than taken from <cctype>: the
// locale must not change what counts as a digit or a letter, and a plain
// `char` above 0x7F is negative, which <cctype> does not accept.

#include "migration/load_string.h"

#include <cstring>

#include "log/bounded_text.h"
#include "log/log_texts.h"

int16_t tolGateCheckMGbl = 1;

namespace {

// Folds A..Z to a..z; every other byte, 0x80..0xFF included, is unchanged.
unsigned char FoldAsciiCase(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// True when `c` is one of the characters of `set`. The terminating NUL is
// never a delimiter.
bool IsDelimiter(char c, const char* set) {
  for (; *set != '\0'; ++set) {
    if (*set == c) return true;
  }
  return false;
}

// One block of the queue-name table: a family and QTe indication, the port
// names in the order they are tried, and the line logged when none matches.
struct QueueRow {
  const char* port;
  const char* queue;
};

struct QueueBlock {
  const char* family;
  int qte;
  const QueueRow* rows;
  size_t rowCount;
  const char* noMatchLine;
};

const QueueRow kZebgateQte[] = {
    {"Parallel 1", "Tolvex1"}, {"Par1", "Tolvex1"},   {"Parallel 2", "Tolvex2"},
    {"Par2", "Tolvex2"},       {"Serial", "Tolvex9"}, {"Ser", "Tolvex9"},
};
const QueueRow kZebgateNormal[] = {
    {"int", "Zeb0"},  {"Parallel 1", "Zeb0"}, {"Par1", "Zeb0"}, {"Parallel 2", "Zeb1"},
    {"Par2", "Zeb1"}, {"Serial", "Zeb2"},     {"Ser", "Zeb2"},
};
const QueueRow kTolgateQte[] = {
    {"Parallel 1", "Tolvex1"}, {"Par1", "Tolvex1"},   {"Parallel 2", "Tolvex2"},
    {"Par2", "Tolvex2"},       {"Serial", "Tolvex9"}, {"Ser", "Tolvex9"},
};
const QueueRow kTolgateNormal[] = {
    {"int", "Tolvex0"},  {"Parallel 1", "Tolvex0"}, {"Par1", "Tolvex0"}, {"Parallel 2", "Tolvex1"},
    {"Par2", "Tolvex1"}, {"Serial", "Tolvex2"},     {"Ser", "Tolvex2"},
};

template <size_t N>
constexpr size_t CountOf(const QueueRow (&)[N]) {
  return N;
}

const QueueBlock kQueueBlocks[] = {
    {"zebgate", 1, kZebgateQte, CountOf(kZebgateQte), kLogQueueNoMatchZebQte},
    {"zebgate", 0, kZebgateNormal, CountOf(kZebgateNormal), kLogQueueNoMatchZebNormal},
    {"tolgate", 1, kTolgateQte, CountOf(kTolgateQte), kLogQueueNoMatchTolQte},
    {"tolgate", 0, kTolgateNormal, CountOf(kTolgateNormal), kLogQueueNoMatchTolNormal},
};

const char kPassthrough[] = "PASSTHROUGH";
// The module recognition sets tolGateCheckMGbl to this for every module
// that is not "Qoragw".
constexpr int16_t kTolGateCheckAfterRecognition = 1;

}  // namespace

bool EqualsIgnoreAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (FoldAsciiCase(*a) != FoldAsciiCase(*b)) return false;
  }
  return *a == *b;
}

char* LoadStringTokenizer::Next(const char* delimiters) {
  while (*position_ != '\0' && IsDelimiter(*position_, delimiters)) ++position_;
  // At the end the position stays on the terminator, so every later read
  // yields nothing as well.
  if (*position_ == '\0') return nullptr;
  char* token = position_;
  while (*position_ != '\0' && !IsDelimiter(*position_, delimiters)) ++position_;
  if (*position_ != '\0') {
    // Only the one delimiter that ended the token is consumed; the next read
    // skips further ones only if they belong to its own set.
    *position_ = '\0';
    ++position_;
  }
  return token;
}

ModuleDecision DecideGatewayModule(const char* moduleToken, const char* family) {
  ModuleDecision d = {GatewayModuleKind::AlreadyConverted, {}};
  if (EqualsIgnoreAsciiCase(moduleToken, "Qoragw")) return d;
  if (EqualsIgnoreAsciiCase(moduleToken, family)) {
    d.kind = GatewayModuleKind::FamilyGateway;
    return d;
  }
  d.kind = GatewayModuleKind::OtherModule;
  // The line shows the flag as the recognition leaves it.
  char line[64];
  BoundedText(line, sizeof line)
      .Add("in else of Tolgate if...:tolGateCheckMGbl =")
      .Add(kTolGateCheckAfterRecognition);
  d.lines.push_back({Channel::Debug, line});
  return d;
}

GatewayModuleKind ClassifyGatewayModule(const char* moduleToken, const char* family) {
  const ModuleDecision d = DecideGatewayModule(moduleToken, family);
  if (d.kind != GatewayModuleKind::AlreadyConverted) tolGateCheckMGbl = kTolGateCheckAfterRecognition;
  Tell(d.lines);
  return d.kind;
}

OptionsDecision DecideGatewayOptions(LoadStringTokenizer& tokenizer) {
  OptionsDecision d = {{nullptr, nullptr}, {}};
  // Built in place: an initializer list would copy each line once more.
  d.lines.reserve(2);
  d.lines.push_back({Channel::Console, REGATE_LOG_MIGRATING "\n"});
  d.lines.push_back({Channel::Log, kLogMigrating});
  // The key read does not skip blanks (its set is "="), so blanks between the
  // module token and the key arrive here and are dropped; blanks before the
  // "=" stay part of the key.
  char* key = tokenizer.Next("=");
  if (key != nullptr) {
    while (*key == ' ') ++key;
    if (EqualsIgnoreAsciiCase(key, "addr")) d.options.hostValue = tokenizer.Next(" ");
  }
  d.options.portToken = tokenizer.Next(" ");
  return d;
}

GatewayOptions ReadGatewayOptions(LoadStringTokenizer& tokenizer) {
  const OptionsDecision d = DecideGatewayOptions(tokenizer);
  Tell(d.lines);
  return d.options;
}

QueueDecision DecideQueueName(const char* family, int qte, const char* portToken) {
  const int qteBlock = qte != 0 ? 1 : 0;
  for (const QueueBlock& block : kQueueBlocks) {
    if (block.qte != qteBlock || !EqualsIgnoreAsciiCase(family, block.family)) continue;
    // A missing port token matches no row.
    if (portToken != nullptr) {
      for (size_t i = 0; i < block.rowCount; ++i) {
        if (EqualsIgnoreAsciiCase(portToken, block.rows[i].port)) return {block.rows[i].queue, {}};
      }
    }
    return {kPassthrough, {{Channel::Log, block.noMatchLine}}};
  }
  // Not reached: the build admits only the two families above.
  return {kPassthrough, {}};
}

const char* ChooseQueueName(const char* family, int qte, const char* portToken) {
  const QueueDecision d = DecideQueueName(family, qte, portToken);
  Tell(d.lines);
  return d.queueName;
}

int ClassifyHostValue(const char* text) {
  if (text == nullptr) return -1;
  int dots = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '.') {
      ++dots;
    } else if (!IsAsciiDigit(*p)) {
      return 0;
    }
  }
  return dots == 3 ? 1 : -1;
}

LoadStringDecision DecideNewLoadString(const char* hostValue, const char* queueName) {
  LoadStringDecision d;
  d.lines.reserve(3);  // the most lines a decision tells
  d.hostAnswer = ClassifyHostValue(hostValue);
  // A host value can be longer than one log record; split it so no byte of
  // it is lost from the log.
  d.lines.push_back({Channel::DebugSplit, hostValue == nullptr ? "" : hostValue});
  char line[64];
  BoundedText(line, sizeof line)
      .Add("Before converting to the new load string answer=")
      .Add(d.hostAnswer);
  d.lines.push_back({Channel::Debug, line});
  const ToldLine error = {Channel::Log, kLogConversionError};
  if (d.hostAnswer == -1) {
    d.lines.push_back(error);
    return d;
  }
  BoundedText text(d.text, sizeof d.text);
  text.Add("QORAGW PORT=LPR ")
      .Add(d.hostAnswer == 1 ? "HOSTADDRESS=" : "HOSTNAME=")
      .Add(hostValue)
      .Add(" SPOLL=60 GETCOMMUNITYSTRING=tessel PRINTERNAME=")
      .Add(queueName);
  if (!text.Fits()) {
    // Refused rather than cut: a cut string would name the wrong printer.
    d.text[0] = '\0';
    d.lines.push_back(error);
    return d;
  }
  d.made = true;
  return d;
}

bool FormatGatewayLoadString(const char* hostValue, const char* queueName, char* out) {
  const LoadStringDecision d = DecideNewLoadString(hostValue, queueName);
  Tell(d.lines);
  std::memcpy(out, d.text, kNewLoadStringCapacity);
  return d.made;
}

const char* SnapinFileName(const char* family) {
  if (EqualsIgnoreAsciiCase(family, "tolgate")) return "TolCtrl.pc2";
  if (EqualsIgnoreAsciiCase(family, "zebgate")) return "ZebCtrl.pc2";
  return nullptr;
}
