/*
 * Tests BoundedText on guarded buffers: tables of pieces at small capacities, decimal values up to
 * the int limits, and a sweep that compares it with snprintf over capacities 1 to 340. Every
 * buffer handed to BoundedText is followed by guard bytes, so a write past the capacity shows up
 * as a failed guard check.
 */
#include "log/bounded_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kGuard = '#';
constexpr size_t kGuardBytes = 8;

// A buffer of `capacity` bytes followed by guard bytes that must stay.
struct Guarded {
  // The vector holds capacity + kGuardBytes bytes, all kGuard, but BoundedText is told only
  // `capacity`, so any change in the tail means a write past the end.
  explicit Guarded(size_t capacity) : capacity(capacity), bytes(capacity + kGuardBytes, kGuard) {}
  bool GuardIntact() const {
    for (size_t i = capacity; i < bytes.size(); ++i) {
      if (bytes[i] != kGuard) return false;
    }
    return true;
  }
  size_t capacity;
  std::vector<char> bytes;
};

TEST(BoundedTextTest, PiecesAtTheCapacity) {
  struct Case {
    size_t capacity;
    std::vector<const char*> pieces;
    const char* text;
    bool fits;
  } cases[] = {
      {1, {}, "", true},
      {1, {""}, "", true},
      {1, {"a"}, "", false},  // room for the terminator only
      {4, {"abc"}, "abc", true},
      {4, {"abcd"}, "abc", false},
      {4, {"ab", "c"}, "abc", true},
      {4, {"ab", "cd"}, "abc", false},
      {4, {"ab", "cd", "e"}, "abc", false},   // nothing more once full
      {4, {"abcd", ""}, "abc", false},        // a cut stays reported
      {8, {"100%", " %s"}, "100% %s", true},  // no format is read
      {8, {"\r\n", "\n"}, "\r\n\n", true},
  };
  for (const Case& c : cases) {
    // The trace names the capacity and expected text, so a failing row of the table can be told
    // apart.
    SCOPED_TRACE(std::to_string(c.capacity) + " " + c.text);
    Guarded buffer(c.capacity);
    BoundedText text(buffer.bytes.data(), c.capacity);
    for (const char* piece : c.pieces) text.Add(piece);
    EXPECT_STREQ(buffer.bytes.data(), c.text);
    EXPECT_EQ(text.Text(), buffer.bytes.data());
    EXPECT_EQ(text.Length(), std::strlen(c.text));
    EXPECT_EQ(text.Fits(), c.fits);
    EXPECT_TRUE(buffer.GuardIntact());
  }
}

TEST(BoundedTextTest, Numbers) {
  struct Case {
    int value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-1, "-1"},
      {10, "10"},
      {-205, "-205"},
      {INT_MAX, "2147483647"},
      {INT_MIN, "-2147483648"},
  };
  for (const Case& c : cases) {
    // 16 bytes fit the longest case, "=-2147483648" (12 characters plus terminator), so Fits must
    // stay true for every value.
    char buffer[16];
    BoundedText text(buffer, sizeof buffer);
    text.Add("=").Add(c.value);
    EXPECT_EQ(std::string(buffer), std::string("=") + c.text);
    EXPECT_TRUE(text.Fits());
  }
}

// Every split of the same pieces over every capacity gives what snprintf
// gives, cut included, and reports a cut exactly when snprintf's length
// reaches the capacity.
TEST(BoundedTextTest, SameTextAsSnprintf) {
  const std::string longPiece(300, 'x');
  const struct {
    const char* prefix;
    const char* middle;
    int number;
  } inputs[] = {
      {"Printer Agent: ", "PA-Finance-1", 0},
      {"answer=", "", -1},
      {"", longPiece.c_str(), INT_MIN},
      {"New GW: ", "QORAGW PORT=LPR", 12345},
  };
  for (const auto& in : inputs) {
    // Capacity runs to 340 so the 300-character piece followed by INT_MIN (311 characters) is seen
    // both cut and whole.
    for (size_t capacity = 1; capacity <= 340; ++capacity) {
      SCOPED_TRACE(std::string(in.prefix) + " capacity " + std::to_string(capacity));
      std::vector<char> expected(capacity);
      const int length =
          std::snprintf(expected.data(), capacity, "%s%s%d", in.prefix, in.middle, in.number);
      Guarded buffer(capacity);
      BoundedText text(buffer.bytes.data(), capacity);
      text.Add(in.prefix).Add(in.middle).Add(in.number);
      ASSERT_STREQ(buffer.bytes.data(), expected.data());
      // snprintf returns the length before any cut, so the text fits exactly when that length is
      // below the capacity: "answer=-1" is 9 long and fits at capacity 10 but not at 9.
      ASSERT_EQ(text.Fits(), static_cast<size_t>(length) < capacity);
      ASSERT_TRUE(buffer.GuardIntact());
    }
  }
}

}  // namespace
