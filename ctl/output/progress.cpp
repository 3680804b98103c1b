// The progress line on standard error.

#include "ctl/output/progress.h"

#include <cstdio>

#include "console/console.h"

namespace {

using Clock = std::chrono::steady_clock;
// 200 ms between draws is the "five times a second" of Update.
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

// "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(uint64_t seconds) {
  char text[32];
  // 100000 seconds gives 27 hours with 2800 seconds over, so "27:46:40"; 3 seconds gives "0:03".
  // The 32 bytes hold the longest uint64_t hour count, 20 digits, plus ":mm:ss" and the
  // terminator.
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
  }
  return text;
}

}  // namespace

std::string ProgressLine::Text(const char* command, uint64_t done, uint64_t total,
                               const ProgressCounts* counts, double seconds) {
  std::string text = std::string(command) + ": " + std::to_string(done);
  if (total > 0) text += "/" + std::to_string(total);
  text += " agents";
  if (counts != nullptr) {
    text += ", " + std::to_string(counts->converted) + " converted, " +
            std::to_string(counts->skipped) + " skipped, " + std::to_string(counts->failed) +
            " failed";
  }
  // Rate and time left only once there is something to go by.
  if (seconds >= 1 && done > 0) {
    // With 40 done in 2 s the rate is 20/s, and the 60 left at that rate take 3 s, "0:03". Both
    // numbers are rounded by adding 0.5 before truncating.
    const double rate = static_cast<double>(done) / seconds;
    text += ", " + std::to_string(static_cast<uint64_t>(rate + 0.5)) + "/s";
    // An unknown total of 0 is below any done that reaches here, so no time left is shown; the
    // check also keeps total - done from wrapping when done passes total.
    if (total >= done) {
      const double left = static_cast<double>(total - done) / rate;
      text += ", " + Duration(static_cast<uint64_t>(left + 0.5)) + " left";
    }
  }
  return text;
}

// lastDrawn_ starts one interval before start_, so the first Update draws at once instead of
// waiting 200 ms.
ProgressLine::ProgressLine(const char* command, uint64_t total)
    : command_(command),
      total_(total),
      shown_(ConsoleErrorIsTerminal()),
      start_(Clock::now()),
      lastDrawn_(start_ - kRedrawEvery) {}

ProgressLine::~ProgressLine() {
  Clear();
  // The callback handed to the Destination captures this, so it is taken back before the line goes
  // away.
  if (sharedWith_ != nullptr) sharedWith_->ShareTerminal(nullptr);
}

void ProgressLine::Clear() {
  if (!shown_ || drawnWidth_ == 0) return;
  // Spaces over the whole drawn width, then a carriage return, leave the cursor at the start of a
  // blank line.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawnWidth_), "");
  std::fflush(stderr);
  drawnWidth_ = 0;
}

void ProgressLine::ShareTerminalWith(Destination& out) {
  // Sharing happens only when the line is shown, out is standard output, and standard output is a
  // terminal too; otherwise rows and line never meet on one terminal line.
  if (!shown_ || !out.IsStandardOutput() || !ConsoleOutputIsTerminal()) return;
  sharedWith_ = &out;
  out.ShareTerminal([this] { Clear(); });
}

void ProgressLine::Update(uint64_t done, const ProgressCounts* counts) {
  if (!shown_) return;
  const Clock::time_point now = Clock::now();
  // Draws within the interval are skipped, except when done reaches total, so the final count
  // always shows.
  if (now - lastDrawn_ < kRedrawEvery && done != total_) return;
  lastDrawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const std::string text = Text(command_, done, total_, counts, seconds);
  // Spaces cover what a longer line before left (no terminal codes, so a
  // Windows console shows it the same).
  const size_t pad = drawnWidth_ > text.size() ? drawnWidth_ - text.size() : 0;
  std::fprintf(stderr, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
  std::fflush(stderr);
  // text.size() + pad is the larger of the old width and the new text, so the width to clear never
  // shrinks while the line is up.
  drawnWidth_ = text.size() + pad;
}
