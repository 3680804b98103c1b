#include "text/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
  unsigned codePage;
  const char* local;  // the name's bytes in the code page
  const char* utf8;
};

// The names of the tests' trees, in their own code pages.
const NameCase kNames[] = {
    {1250, "Drukarka-\xA3\xF3\x64\x9F", "Drukarka-\xC5\x81\xC3\xB3\x64\xC5\xBA"},  // Łódź
    {1251, "\xCF\xF0\xE8\xED\xF2\xE5\xF0", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBD\xD1\x82\xD0\xB5\xD1\x80"},
    {1253, "\xC5\xEA\xF4\xF5\xF0\xF9\xF4\xDE\xF2",
     "\xCE\x95\xCE\xBA\xCF\x84\xCF\x85\xCF\x80\xCF\x89\xCF\x84\xCE\xAE\xCF\x82"},
    // 表示: the second byte of 表 is 0x5C, a backslash when read alone.
    {932, "\x95\x5C\x8E\xA6", "\xE8\xA1\xA8\xE7\xA4\xBA"},
    {1252, "\x80 \xE9", "\xE2\x82\xAC \xC3\xA9"},
    {936, "\xB4\xF2\xD3\xA1", "\xE6\x89\x93\xE5\x8D\xB0"},  // 打印
    {65001, "\xC5\x81", "\xC5\x81"},
};

TEST(CodePage, NamesGoBothWaysExactly) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(text::LocalToUtf8(c.codePage, c.local), c.utf8);
    std::string local;
    EXPECT_TRUE(text::Utf8ToLocal(c.codePage, c.utf8, &local));
    EXPECT_EQ(local, c.local);
  }
}

TEST(CodePage, ParsesOnlyTheNumberOfASupportedCodePage) {
  const struct {
    const char* text;
    bool taken;
    unsigned codePage;
  } cases[] = {
      {"1250", true, 1250}, {"932", true, 932},   {"874", true, 874},    {"1258", true, 1258},
      {"949", true, 949},   {"950", true, 950},   {"936", true, 936},    {"65001", true, 65001},
      {"99999", false, 0},  {"abc", false, 0},    {"-1", false, 0},      {"", false, 0},
      {"+1252", false, 0},  {" 1252", false, 0},  {"1252 ", false, 0},   {"1259", false, 0},
      {"437", false, 0},    {"4294968548", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned codePage = 0;
    EXPECT_EQ(text::ParseCodePage(c.text, &codePage), c.taken);
    EXPECT_EQ(codePage, c.codePage);
  }
}

TEST(CodePage, BytesThatAreNoCharacterBecomeReplacementCharacters) {
  const struct {
    unsigned codePage;
    std::string local;
    const char* utf8;
  } cases[] = {
      {932, "A\x95", "A\xEF\xBF\xBD"},                // a lead byte at the end
      {932, "\x95 B", "\xEF\xBF\xBD B"},              // a lead byte before no trail byte
      {932, "\x95\x5C\x95", "\xE8\xA1\xA8\xEF\xBF\xBD"},  // 表, then a lead byte alone
      {936, "\xB4", "\xEF\xBF\xBD"},
      {65001, "a\xC5", "a\xEF\xBF\xBD"},
      {65001, "\xFF\xC5\x81", "\xEF\xBF\xBD\xC5\x81"},
      // Undefined bytes 0x80-0x9F of a single-byte code page: the C1
      // control of the same value, both ways.
      {1252, "\x81\x8D", "\xC2\x81\xC2\x8D"},
      {1250, "\x98", "\xC2\x98"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    EXPECT_EQ(text::LocalToUtf8(c.codePage, c.local), c.utf8);
  }
  std::string local;
  EXPECT_TRUE(text::Utf8ToLocal(1252, "\xC2\x81\xC2\x8D", &local));
  EXPECT_EQ(local, "\x81\x8D");
}

TEST(CodePage, MissingCharactersBecomeAQuestionMarkNeverALookAlike) {
  const struct {
    unsigned codePage;
    std::u16string text;
    const char* local;
  } cases[] = {
      {1252, u"Drukarka-\u0141\u00F3d\u017A", "Drukarka-?\xF3" "d?"},  // Ł and ź: no best fit L, z
      {932, u"\u00A5", "?"},                // not 0x5C, the backslash
      {932, u"\u301C", "?"},                // not the full-width tilde's 81 60
      {1251, u"\u0141", "?"},
      {1253, u"A\U0001F5A8", "A?"},         // a surrogate pair is one character
      {1252, u"a\xD800" u"b", "a?b"},       // a lone surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    std::string local;
    const text::LocalResult r = text::Utf16ToLocal(c.codePage, c.text, 255, &local);
    EXPECT_EQ(local, c.local);
    EXPECT_FALSE(r.exact);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.units, c.text.size());
  }
}

TEST(CodePage, TheLimitNeverCutsACharacter) {
  // 表 twice: four bytes in 932.
  const std::u16string twice = u"\u8868\u8868";
  const struct {
    size_t limit;
    const char* local;
    size_t units;
    bool complete;
  } cases[] = {
      {4, "\x95\x5C\x95\x5C", 2, true},
      {3, "\x95\x5C", 1, false},
      {2, "\x95\x5C", 1, false},
      {1, "", 0, false},
      {0, "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    std::string local = "x";  // appended to
    const text::LocalResult r = text::Utf16ToLocal(932, twice, c.limit, &local);
    EXPECT_EQ(local, std::string("x") + c.local);
    EXPECT_EQ(r.units, c.units);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_TRUE(r.exact);
  }
  std::string ascii;
  const text::LocalResult r = text::Utf16ToLocal(1252, u"abcdef", 4, &ascii);
  EXPECT_EQ(ascii, "abcd");
  EXPECT_FALSE(r.complete);
}

TEST(CodePage, Utf8AndUtf16) {
  EXPECT_EQ(text::Utf16ToUtf8(u"a\U0001F5A8\u00E9"), "a\xF0\x9F\x96\xA8\xC3\xA9");
  EXPECT_EQ(text::Utf16ToUtf8(u"a\xDC00" u"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(text::Utf8ToUtf16("a\xF0\x9F\x96\xA8"), u"a\U0001F5A8");
  EXPECT_EQ(text::Utf8ToUtf16("\xE8\xA1"), u"\xFFFD\xFFFD");
  EXPECT_EQ(text::Utf8ToUtf16(""), u"");
}

TEST(CodePage, Utf8LengthCountsCharacters) {
  EXPECT_EQ(0u, text::Utf8Length(""));
  EXPECT_EQ(3u, text::Utf8Length("abc"));
  EXPECT_EQ(4u, text::Utf8Length("Caf\xC3\xA9"));
  EXPECT_EQ(2u, text::Utf8Length("\xF0\x9F\x98\x80!"));
}

}  // namespace
