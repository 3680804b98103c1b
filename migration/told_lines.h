// Lines a decision hands back for the migration to tell. A decision returns
// its result and these lines; the migration writes them in order to the
// console and the log, the companion keeps the result and drops the lines.

#ifndef REGATE_MIGRATION_TOLD_LINES_H_
#define REGATE_MIGRATION_TOLD_LINES_H_

#include <string>
#include <vector>

enum class Channel {
  Console,     // written to the console character for character
  Log,         // one log record (LogAlways)
  LogSplit,    // as many log records as the text needs (LogAlwaysSplit)
  Debug,       // one log record in debug mode only
  DebugSplit,  // as many records as needed, in debug mode only
};

struct ToldLine {
  Channel channel;
  std::string text;
};
using ToldLines = std::vector<ToldLine>;

// Writes every line to its channel, in order.
void Tell(const ToldLines& lines);

#endif  // REGATE_MIGRATION_TOLD_LINES_H_
