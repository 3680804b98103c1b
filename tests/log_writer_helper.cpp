// A writer of the migration log for the shared-log test:
//   log_writer_helper <log path> <writer name> <records>
// appends the records "<writer name> record <n> <filler>" (n from 0) to the
// log as fast as it can, so that several writers started at once append at
// the same time. The filler's length varies, up to a nearly full record.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/migration_log.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: log_writer_helper <log path> <writer name> <records>\n");
    return 2;
  }
  std::snprintf(logFileGbl, sizeof logFileGbl, "%s", argv[1]);
  const int records = std::atoi(argv[3]);
  for (int n = 0; n < records; ++n) {
    const std::string message = std::string(argv[2]) + " record " + std::to_string(n) + " " +
                                std::string(static_cast<size_t>((n * 37) % 200), 'f');
    LogAlways(message.c_str());
  }
  return 0;
}
