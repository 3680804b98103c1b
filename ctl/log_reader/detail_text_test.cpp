/*
 * Tests DetailText's joining, repeat counting and bound, and OneLine's trimming, each case on a
 * fresh object.
 */
#include "ctl/log_reader/detail_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DetailTextTest, JoinsItemsAndCountsARepeatInsteadOfRepeatingIt) {
  const struct {
    std::vector<std::string> items;
    std::string text;
  } kCases[] = {
      {{}, ""},
      {{"a"}, "a"},
      {{"a", "b"}, "a; b"},
      {{"a", "a", "a"}, "a (3 times)"},
      {{"a", "a", "b", "a"}, "a (2 times); b; a"},
      {{"a", "b", "b"}, "a; b (2 times)"},
  };
  for (const auto& c : kCases) {
    DetailText detail;
    for (const std::string& item : c.items) detail.Add(item);
    EXPECT_EQ(c.text, detail.text()) << testing::PrintToString(c.items);
  }
}

// Thousands of items do not make the detail grow past its bound; a repeat
// past it is no longer counted, so the text stops changing.
TEST(DetailTextTest, StaysWithinItsBound) {
  DetailText detail;
  for (int i = 0; i < 5000; ++i) detail.Add("item " + std::to_string(i));
  // Items of about ten characters pass the bound early; the piece crossing it is cut at 2000 and
  // gets "...", giving 2003.
  EXPECT_EQ(2003u, detail.text().size());
  EXPECT_EQ("...", detail.text().substr(2000));
  const std::string bounded = detail.text();
  // This repeats the last item added, but its count no longer fits within the bound, so the text
  // stays as it was.
  detail.Add("item 4999");
  EXPECT_EQ(bounded, detail.text());
  // Clear also resets the remembered item, so the next item is neither counted as a repeat nor
  // preceded by "; ".
  detail.Clear();
  detail.Add("x");
  EXPECT_EQ("x", detail.text());
}

TEST(DetailTextTest, OneLineTrimsEachLineAndJoinsThemWithBlanks) {
  const struct {
    const char* message;
    const char* line;
  } kCases[] = {
      {"", ""},
      {"one", "one"},
      {"  padded  ", "padded"},
      {"KVDPPsmDeleteMODObject \r\nBuffers could not be removed.\r\n",
       "KVDPPsmDeleteMODObject Buffers could not be removed."},
      {"a\n\n \r\nb", "a b"},
  };
  // Blanks and carriage returns are trimmed at both ends of each line, and empty lines add
  // nothing.
  for (const auto& c : kCases) EXPECT_EQ(c.line, OneLine(c.message)) << c.message;
}

}  // namespace
