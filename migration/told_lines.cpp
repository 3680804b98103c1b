/*
 * Writes a decision's told lines in their given order, each to the console or log writer its
 * channel names, with the debug channels at level 1.
 */
#include "migration/told_lines.h"

#include "console/console.h"
#include "log/migration_log.h"

void Tell(const ToldLines& lines) {
  for (const ToldLine& line : lines) {
    const char* text = line.text.c_str();
    switch (line.channel) {
      case Channel::Console:
        ConsolePrintText(text);
        break;
      case Channel::Log:
        LogAlways(text);
        break;
      case Channel::LogSplit:
        LogAlwaysSplit(text);
        break;
      case Channel::Debug:
        LogDebug(1, text);
        break;
      case Channel::DebugSplit:
        LogDebugSplit(1, text);
        break;
    }
  }
}
