#include "ctl/base/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Without --code-page (and in every test that does not set one): 1252.
TEST(TextTest, Windows1252BecomesUtf8) {
  const struct {
    std::string in, out;
  } kCases[] = {
      {"PA-Lobby 10.1.2.3", "PA-Lobby 10.1.2.3"},
      {"", ""},
      {"Caf\xE9", "Caf\xC3\xA9"},                // é, Latin-1 half
      {"\x80", "\xE2\x82\xAC"},                  // euro sign
      {"\x9F", "\xC5\xB8"},                      // Y with diaeresis
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined: C1 controls
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
      {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},  // curly quotes
  };
  ASSERT_EQ(1252u, LocalCodePage());
  for (const auto& c : kCases) {
    EXPECT_EQ(c.out, LocalToUtf8(c.in)) << c.in;
    std::string back;
    EXPECT_TRUE(Utf8ToLocal(c.out, &back));
    EXPECT_EQ(c.in, back);
  }
}

// The run's code page decides both ways; what it lacks is refused.
TEST(TextTest, TheRunsCodePageDecides) {
  const struct {
    unsigned codePage;
    std::string local, utf8;
  } kCases[] = {
      {1250, "Drukarka-\xA3\xF3\x64\x9F", "Drukarka-\xC5\x81\xC3\xB3\x64\xC5\xBA"},
      {1251, "\xCF\xF0\xE8\xED\xF2\xE5\xF0", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBD\xD1\x82\xD0\xB5\xD1\x80"},
      {932, "\x95\x5C-1", "\xE8\xA1\xA8-1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.codePage);
    SetLocalCodePage(c.codePage);
    EXPECT_EQ(c.utf8, LocalToUtf8(c.local));
    std::string local;
    EXPECT_TRUE(Utf8ToLocal(c.utf8, &local));
    EXPECT_EQ(c.local, local);
    EXPECT_FALSE(Utf8ToLocal("\xE0\xB8\x81", &local));  // Thai ko kai: in none of them
  }
  SetLocalCodePage(932);
  EXPECT_EQ("A\xEF\xBF\xBD", LocalToUtf8("A\x95"));  // a lead byte at the end
  SetLocalCodePage(DefaultCodePage());
}

TEST(TextTest, Utf16BecomesUtf8) {
  const struct {
    std::vector<KVUnicode> in;
    std::string out;
  } kCases[] = {
      {{'A', 'b', '1'}, "Ab1"},
      {{}, ""},
      {{0x00E9}, "\xC3\xA9"},
      {{0x20AC}, "\xE2\x82\xAC"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},                 // a surrogate pair
      {{'x', 0xD83D}, "x\xEF\xBF\xBD"},                       // high surrogate at the end
      {{0xDE00, 'y'}, "\xEF\xBF\xBDy"},                       // lone low surrogate
      {{0xD83D, 'z', 0xDE00}, "\xEF\xBF\xBDz\xEF\xBF\xBD"},   // high without its low
      {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {{0xFFFF}, "\xEF\xBF\xBF"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.out, ClientTextToUtf8(c.in.data(), c.in.size())) << c.out;
  }
}

TEST(TextTest, ZeroTerminatedUtf16StopsAtTheTerminator) {
  const KVUnicode text[] = {'Z', 0x00FC, 'g', 0, 'x'};
  EXPECT_EQ("Z\xC3\xBCg", ClientTextToUtf8(text));
  EXPECT_EQ("", ClientTextToUtf8(nullptr));
}

}  // namespace
