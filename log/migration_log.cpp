// PLACEHOLDER until the log lands.
#include "log/migration_log.h"
char logFileGbl[kLogPathCapacity];
bool debugGbl = false;
void WriteLogRecord(const char*) {}
void LogDebug(unsigned char, const char*) {}
void LogAlways(const char*) {}
void LogDebugSplit(unsigned char, const char*) {}
void LogAlwaysSplit(const char*) {}
bool LogFileUsable() { return false; }
