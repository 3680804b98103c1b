// Why the migration did not convert an agent, where its log gives no reason
// of its own: the load string read again with the migration's own decisions.

#ifndef REGATE_CTL_LOG_READER_LOG_REASONS_H_
#define REGATE_CTL_LOG_READER_LOG_REASONS_H_

#include <string>

// A family-gateway load string that no failing call and no error line
// explains: no host value, or a new load string too long for its buffer, or
// (empty) a load string without a token.
std::string UnconvertedReason(const std::string& loadString, const std::string& family);

// Why the migration logged "Error in the conversion string": a host value
// that is neither an address nor a name, or a new load string too long.
std::string ConversionErrorReason(const std::string& loadString);

#endif  // REGATE_CTL_LOG_READER_LOG_REASONS_H_
