// The progress line of regatectl's long commands: one line on standard error,
// rewritten in place, and only when standard error is a terminal. Nothing of
// it reaches standard output, an output file or the log.

#ifndef REGATE_CTL_OUTPUT_PROGRESS_H_
#define REGATE_CTL_OUTPUT_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "ctl/output/output.h"

// What apply counts besides the agents done.
struct ProgressCounts {
  uint64_t converted = 0;
  uint64_t skipped = 0;
  uint64_t failed = 0;
};

class ProgressLine {
 public:
  // `command` opens the line ("apply"); `total` is the number of agents the
  // command will go through, 0 when it cannot know (plan walks them all).
  ProgressLine(const char* command, uint64_t total);
  // Clears the line, so that what follows on the terminal starts clean.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `done` agents so far; `counts` adds converted, skipped and failed. The
  // line is redrawn at most five times a second.
  void Update(uint64_t done, const ProgressCounts* counts = nullptr);

  // Rows that go to standard output on a terminal too: the line is cleared
  // before each batch of whole rows, and drawn again at the next Update, so
  // rows and line never share a line of the terminal. Call before any row.
  void ShareTerminalWith(Destination& out);
  // Takes the line off the terminal until the next Update draws it.
  void Clear();

  // The line's text, as drawn (for tests): "apply: 40/100 agents, 30
  // converted, 8 skipped, 2 failed, 20/s, 0:03 left".
  static std::string Text(const char* command, uint64_t done, uint64_t total,
                          const ProgressCounts* counts, double seconds);

 private:
  const char* command_;
  uint64_t total_;
  bool shown_;  // standard error is a terminal
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
  size_t drawnWidth_ = 0;  // characters of the line on the terminal now
  Destination* sharedWith_ = nullptr;
};

#endif  // REGATE_CTL_OUTPUT_PROGRESS_H_
