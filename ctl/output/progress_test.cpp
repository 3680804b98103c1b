// The progress line's text: counts, rate and time left, and what is left out
// while there is nothing to go by.

#include "ctl/output/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ProgressLineTest, TextOfEveryShape) {
  const ProgressCounts counts = {30, 8, 2};
  struct Case {
    const char* command;
    uint64_t done, total;
    const ProgressCounts* counts;
    double seconds;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"apply", 40, 100, &counts, 2.0, "apply: 40/100 agents, 30 converted, 8 skipped, 2 failed, 20/s, 0:03 left"},
      // Under a second: no rate and no time left yet.
      {"apply", 40, 100, &counts, 0.5, "apply: 40/100 agents, 30 converted, 8 skipped, 2 failed"},
      {"apply", 0, 100, &counts, 5.0, "apply: 0/100 agents, 30 converted, 8 skipped, 2 failed"},
      // No total (plan): no time left.
      {"plan", 1500, 0, nullptr, 3.0, "plan: 1500 agents, 500/s"},
      {"verify", 10, 10, nullptr, 1.0, "verify: 10/10 agents, 10/s, 0:00 left"},
      // Hours are shown as h:mm:ss.
      {"restore", 1, 100001, nullptr, 1.0, "restore: 1/100001 agents, 1/s, 27:46:40 left"},
      {"restore", 100, 6100, nullptr, 1.0, "restore: 100/6100 agents, 100/s, 1:00 left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, ProgressLine::Text(c.command, c.done, c.total, c.counts, c.seconds));
  }
}

TEST(ProgressLineTest, NothingOnStandardErrorThatIsNoTerminal) {
  // The test's standard error is captured, not a terminal.
  testing::internal::CaptureStderr();
  {
    ProgressLine line("apply", 3);
    for (uint64_t i = 1; i <= 3; ++i) line.Update(i);
  }
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

}  // namespace
