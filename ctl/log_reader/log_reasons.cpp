#include "ctl/log_reader/log_reasons.h"

#include "migration/load_string.h"

// The same reading of its options as the migration's tells whether a host
// value was there; with one, only a new load string too long for its buffer
// is left.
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
