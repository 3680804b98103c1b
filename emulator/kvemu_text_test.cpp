// The locale library: its code page both ways, capacities at their limits.

#include <algorithm>
#include <cstring>
#include <string>

#include "emulator/kvemu_test_util.h"
#include "text/code_page.h"

namespace {

class TextTest : public EmuTest {
 protected:
  void SetUp() override {
    EmuTest::SetUp();
    StartLibrary();
  }
};

TEST_F(TextTest, LocalToUnicodeMapsTheHighBlockAndLatin1) {
  KVUnicode out[16];
  uint32_t count = 99;
  const char src[] = "A\x80\x9F\xE9\x81";
  ASSERT_EQ(KVLocalToUnicode(to_unicode_, out, 16, src, 3, &count), 0);
  EXPECT_EQ(count, 5u);
  const KVUnicode want[] = {'A', 0x20AC, 0x0178, 0x00E9, 0x0081, 0};
  EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
}

TEST_F(TextTest, UnicodeToLocalMapsBackAndReplacesWhatHasNoByte) {
  const KVUnicode src[] = {'A', 0x20AC, 0x0178, 0x00E9, 0x4E2D, 0xD83D, 0xDE00, 'z', 0};
  char out[16];
  uint32_t count = 0;
  ASSERT_EQ(KVUnicodeToLocal(to_local_, out, 16, src, 3, &count), 0);
  EXPECT_STREQ(out, "A\x80\x9F\xE9??z");
  EXPECT_EQ(count, 7u);
}

// Capacity counts characters to Unicode and bytes to local, terminator
// included: exact fit succeeds, one short fails with a terminated prefix
// and no write past the capacity.
TEST_F(TextTest, CapacityLimits) {
  const char src[] = "ABCDE";  // 5 characters + terminator
  for (uint32_t cap : {6u, 5u, 1u}) {
    SCOPED_TRACE(cap);
    KVUnicode wide[8];
    for (auto& u : wide) u = 0x7777;
    KVStatus st = KVLocalToUnicode(to_unicode_, wide, cap, src, 3, nullptr);
    EXPECT_EQ(st == 0, cap == 6);
    if (st != 0) {
      EXPECT_LT(st, 0);
    }
    EXPECT_EQ(wide[cap - 1], 0);
    EXPECT_EQ(wide[cap], 0x7777);  // nothing past the capacity
    EXPECT_EQ(Narrow(wide), std::string(src, cap - 1));

    char narrow[8];
    std::memset(narrow, '#', sizeof narrow);
    std::u16string w = U(src);
    st = KVUnicodeToLocal(to_local_, narrow, cap, W(w), 3, nullptr);
    EXPECT_EQ(st == 0, cap == 6);
    if (st != 0) {
      EXPECT_LT(st, 0);
    }
    EXPECT_EQ(narrow[cap - 1], '\0');
    EXPECT_EQ(narrow[cap], '#');
    EXPECT_EQ(std::string(narrow), std::string(src, cap - 1));
  }
  KVUnicode untouched = 0x7777;
  EXPECT_LT(KVLocalToUnicode(to_unicode_, &untouched, 0, "", 3, nullptr), 0);
  EXPECT_EQ(untouched, 0x7777);
  char c = '#';
  std::u16string empty;
  EXPECT_LT(KVUnicodeToLocal(to_local_, &c, 0, W(empty), 3, nullptr), 0);
  EXPECT_EQ(c, '#');
}

TEST_F(TextTest, WrongOrUnknownHandlesFailWithATerminatedResult) {
  KVUnicode wide[4] = {1, 1, 1, 1};
  EXPECT_LT(KVLocalToUnicode(to_local_, wide, 4, "ab", 3, nullptr), 0);  // the other handle
  EXPECT_EQ(wide[0], 0);
  EXPECT_LT(KVLocalToUnicode(0, wide, 4, "ab", 3, nullptr), 0);
  char narrow[4] = "xx";
  std::u16string ab = U("ab");
  EXPECT_LT(KVUnicodeToLocal(to_unicode_, narrow, 4, W(ab), 3, nullptr), 0);
  EXPECT_EQ(narrow[0], '\0');
  EXPECT_LT(KVUnicodeToLocal(to_local_, nullptr, 4, W(ab), 3, nullptr), 0);
  EXPECT_LT(KVLocalToUnicode(to_unicode_, wide, 4, nullptr, 3, nullptr), 0);
}

TEST_F(TextTest, LengthAndSize) {
  std::u16string s = U("ZebCtrl.pc2");
  EXPECT_EQ(KVUnicodeLength(W(s)), 11u);
  EXPECT_EQ(KVUnicodeSize(W(s)), 24u);
  std::u16string e;
  EXPECT_EQ(KVUnicodeLength(W(e)), 0u);
  EXPECT_EQ(KVUnicodeSize(W(e)), 2u);
  EXPECT_EQ(KVUnicodeLength(nullptr), 0u);
  EXPECT_EQ(KVUnicodeSize(nullptr), 0u);
}


// The store keeps UTF-8, the interface hands out UTF-16: every kind of
// sequence, and what a malformed one becomes.
TEST(StoreTextTest, Utf8AndUtf16BothWays) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
    std::string back;  // the UTF-8 the UTF-16 gives again
  };
  const Case cases[] = {
      {"empty", "", u"", ""},
      {"ascii", "ZebCtrl.pc2", u"ZebCtrl.pc2", "ZebCtrl.pc2"},
      {"two bytes", "caf\xC3\xA9", u"caf\u00E9", "caf\xC3\xA9"},
      {"three bytes", "\xE2\x82\xAC" "1", u"\u20AC1", "\xE2\x82\xAC" "1"},
      {"four bytes, a pair", "a\xF0\x9F\x98\x80", u"a\xD83D\xDE00", "a\xF0\x9F\x98\x80"},
      {"bad continuation", "\xC3(", u"\uFFFD(", "\xEF\xBF\xBD("},
      {"cut short at the end", "ab\xE2\x82", u"ab\uFFFD\uFFFD", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"lone continuation", "\x80x", u"\uFFFDx", "\xEF\xBF\xBDx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::Utf8ToUtf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(text::Utf16ToUtf8(c.utf16), c.back) << c.name;
  }
  // A lone surrogate has no UTF-8 form; only unit after unit of 3 bytes
  // fills the widest output.
  EXPECT_EQ(text::Utf16ToUtf8(std::u16string(1, u'\xD800') + u"z"), "\xEF\xBF\xBDz");
  EXPECT_EQ(text::Utf16ToUtf8(std::u16string(40, u'\x20AC')).size(), 120u);
}

// Converting into a string that held a longer text leaves only the new one.
TEST(StoreTextTest, ConversionIntoReusedStorage) {
  std::u16string out = u"a much longer earlier value";
  const std::string next = "\xC3\xA9t\xC3\xA9";
  text::Utf8ToUtf16(next, &out);
  EXPECT_EQ(out, u"\u00E9t\u00E9");
  text::Utf8ToUtf16("", &out);
  EXPECT_TRUE(out.empty());
}

}  // namespace

namespace {

// Texts long enough to be converted many units at a time, with ASCII runs
// before, between and after characters that need the table (or have no
// byte), at every capacity from none to ample: each result is the
// terminated prefix that fits, nothing is written past it, and only a
// text that fits whole succeeds.
TEST_F(TextTest, MixedTextsAtEveryCapacityToLocal) {
  const std::string run = "ZEBGATE ADDR=192.168.10.20 PORT=9100 ";
  struct Case {
    const char* name;
    std::u16string text;
    std::string local;
  };
  const std::u16string wideRun(run.begin(), run.end());
  const Case cases[] = {
      {"ascii", wideRun, run},
      {"high block last", wideRun + u"\u20AC", run + "\x80"},
      {"high block first", u"\u0178" + wideRun, "\x9F" + run},
      {"latin-1 and a pair between", wideRun + u"\u00E9\xD83D\xDE00" + wideRun,
       run + "\xE9?" + run},
      {"no byte in the middle", u"AB\u4E2DCD", "AB?CD"},
  };
  for (const Case& c : cases) {
    const size_t len = c.local.size();
    for (uint32_t cap = 0; cap <= len + 2; ++cap) {
      SCOPED_TRACE(std::string(c.name) + " capacity " + std::to_string(cap));
      char out[128];
      ASSERT_LT(len + 2, sizeof out);
      std::memset(out, '#', sizeof out);
      uint32_t count = 99;
      const KVStatus st = KVUnicodeToLocal(to_local_, out, cap, W(c.text), 3, &count);
      const size_t fits = cap == 0 ? 0 : std::min<size_t>(len, cap - 1);
      EXPECT_EQ(st == 0, cap > len);
      if (st != 0) {
        EXPECT_LT(st, 0);
      }
      EXPECT_EQ(count, fits);
      EXPECT_EQ(std::string(out, fits), c.local.substr(0, fits));
      if (cap > 0) {
        EXPECT_EQ(out[fits], '\0');
      }
      EXPECT_EQ(out[cap == 0 ? 0 : fits + 1], '#');
    }
  }
}

TEST_F(TextTest, MixedTextsToUnicode) {
  const std::string run = "ZEBGATE ADDR=192.168.10.20 PORT=9100 ";
  const std::u16string wideRun(run.begin(), run.end());
  const struct {
    std::string local;
    std::u16string wide;
  } cases[] = {
      {run, wideRun},
      {run + "\x80", wideRun + u"\u20AC"},
      {"\x9F" + run + "\xE9", u"\u0178" + wideRun + u"\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    KVUnicode out[128];
    uint32_t count = 0;
    ASSERT_EQ(KVLocalToUnicode(to_unicode_, out, 128, c.local.c_str(), 3, &count), 0);
    EXPECT_EQ(count, c.wide.size());
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), c.wide);
  }
}

// Stored texts longer than a vector register's worth, ASCII or with one
// character that is not, at the start, in the middle or last.
TEST(StoreTextTest, LongTextsBothWays) {
  const std::string run = "ZEBGATE ADDR=192.168.10.20 PORT=9100 QUEUE=";
  const std::u16string wideRun(run.begin(), run.end());
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"ascii", run + run, wideRun + wideRun},
      {"first", "\xC3\xA9" + run, u"\u00E9" + wideRun},
      {"middle", run + "\xE2\x82\xAC" + run, wideRun + u"\u20AC" + wideRun},
      {"last", run + run + "\xC3\xA9", wideRun + wideRun + u"\u00E9"},
      {"a unit wider than a byte", run + "\xC4\x80", wideRun + u"\u0100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(text::Utf16ToUtf8(c.utf16), c.utf8);
    std::u16string reused = u"left over from an earlier, longer text of many units";
    text::Utf8ToUtf16(c.utf8, &reused);
    EXPECT_EQ(reused, c.utf16);
  }
}

}  // namespace

namespace {

// The library in another code page (KVEMU_CODE_PAGE; in process,
// KvEmuSetCodePage), each name there and back, at the agent name's 40 bytes.
class CodePageTextTest : public TextTest {
 protected:
  void TearDown() override {
    KvEmuSetCodePage(0);
    TextTest::TearDown();
  }
};

TEST_F(CodePageTextTest, NamesInEachCodePageBothWays) {
  const struct {
    unsigned codePage;
    std::string local;
    std::u16string wide;
  } cases[] = {
      {1250, "Drukarka-\xA3\xF3\x64\x9F", u"Drukarka-\u0141\u00F3d\u017A"},
      {1251, "\xCF\xF0\xE8\xED\xF2\xE5\xF0", u"\u041F\u0440\u0438\u043D\u0442\u0435\u0440"},
      {1253, "\xC5\xEA\xF4\xF5\xF0\xF9\xF4\xDE\xF2", u"\u0395\u03BA\u03C4\u03C5\u03C0\u03C9\u03C4\u03AE\u03C2"},
      {932, "\x95\x5C\x8E\xA6", u"\u8868\u793A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    ASSERT_TRUE(KvEmuSetCodePage(c.codePage));
    KVUnicode wide[64];
    ASSERT_EQ(KVLocalToUnicode(to_unicode_, wide, 64, c.local.c_str(), 3, nullptr), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), c.wide);
    char local[64];
    ASSERT_EQ(KVUnicodeToLocal(to_local_, local, 64, W(c.wide), 3, nullptr), 0);
    EXPECT_EQ(std::string(local), c.local);
    // What the code page lacks is '?', the rest as it is.
    const std::u16string withThai = c.wide + u"\u0E01";
    ASSERT_EQ(KVUnicodeToLocal(to_local_, local, 64, W(withThai), 3, nullptr), 0);
    EXPECT_EQ(std::string(local), c.local + "?");
  }
  EXPECT_FALSE(KvEmuSetCodePage(99999));
  EXPECT_FALSE(KvEmuSetCodePage(437));
}

// 表 is two bytes in 932: 19 of them and the terminator fill 39 of the
// agent name's 40 bytes, 20 need 41 and fail, never with half a character.
TEST_F(CodePageTextTest, DoubleByteNamesAtTheFortyByteBuffer) {
  ASSERT_TRUE(KvEmuSetCodePage(932));
  for (size_t characters : {19u, 20u}) {
    SCOPED_TRACE(characters);
    const std::u16string name(characters, u'\u8868');
    char buffer[41];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t count = 0;
    const KVStatus st = KVUnicodeToLocal(to_local_, buffer, 40, W(name), 3, &count);
    EXPECT_EQ(st == 0, characters == 19);
    EXPECT_EQ(count, 38u);
    EXPECT_EQ(buffer[38], '\0');
    EXPECT_EQ(buffer[40], '#');
    for (size_t i = 0; i < 38; i += 2) EXPECT_EQ(std::string(buffer + i, 2), "\x95\x5C");
  }
  // One byte short of an ASCII letter and a double-byte character: the
  // letter is kept, the character left out whole.
  const std::u16string mixed = u"A\u8868";
  char small[3] = {'#', '#', '#'};
  EXPECT_LT(KVUnicodeToLocal(to_local_, small, 3, W(mixed), 3, nullptr), 0);
  EXPECT_EQ(std::string(small, 2), std::string("A\0", 2));
  // Bytes that are no character: U+FFFD, the rest read afresh.
  KVUnicode wide[8];
  ASSERT_EQ(KVLocalToUnicode(to_unicode_, wide, 8, "A\x95", 3, nullptr), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)), u"A\uFFFD");
}

}  // namespace
