#include "ctl/output/table_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Cells = std::vector<std::string>;

// Every width rule, each case a set of columns, the rows measured, and the
// headings and lines laid out afterwards.
TEST(TableColumnsTest, EachColumnIsAsWideAsItsWidestValueTitleOrDeclaredWidth) {
  const struct {
    const char* rule;
    std::vector<Column> columns;
    std::vector<Cells> rows;
    std::string expected;  // the headings, then every row
  } kCases[] = {
      {"declared widths hold when everything fits",
       {{"a", "A", 4}, {"b", "B", 3}},
       {{"x", "y"}},
       "A     B\n----  ---\nx     y\n"},
      {"a title wider than its declared width widens the column",
       {{"a", "Title", 2}, {"b", "B", 1}},
       {{"x", "y"}},
       "Title  B\n-----  -\nx      y\n"},
      {"the widest value widens it, counted in characters, not bytes",
       {{"a", "A", 1}, {"b", "B", 1}},
       {{"\xC3\xA9t\xC3\xA9", "1"}, {"ab", "2"}},
       "A    B\n---  -\n\xC3\xA9t\xC3\xA9  1\nab   2\n"},
      {"neither the last column's values nor its title widen it",
       {{"a", "A", 1}, {"b", "B", 2}},
       {{"x", "a long last value"}},
       "A  B\n-  --\nx  a long last value\n"},
      {"a last column without a width is ruled as long as its title",
       {{"a", "A", 1}, {"b", "Note", 0}},
       {{"x", ""}},
       "A  Note\n-  ----\nx\n"},
      {"a blank last cell leaves no trailing blanks",
       {{"a", "A", 3}, {"b", "B", 1}, {"c", "C", 1}},
       {{"x", "", ""}},
       "A    B  C\n---  -  -\nx\n"},
  };
  for (const auto& c : kCases) {
    TableColumns columns(c.columns);
    for (const Cells& row : c.rows) columns.Measure(row);
    std::string laidOut = columns.Headings();
    for (const Cells& row : c.rows) laidOut += columns.Line(row);
    EXPECT_EQ(c.expected, laidOut) << c.rule;
  }
}

// Lines laid out before a wider value comes keep the widths known then:
// the table writer measures every row before it lays out any.
TEST(TableColumnsTest, LinesFollowTheWidthsMeasuredSoFar) {
  const std::vector<Column> layout = {{"a", "A", 1}, {"b", "B", 1}};
  TableColumns columns(layout);
  EXPECT_EQ("x  1\n", columns.Line({"x", "1"}));
  columns.Measure({"wide", "2"});
  EXPECT_EQ("x     1\n", columns.Line({"x", "1"}));
  EXPECT_EQ("wide  2\n", columns.Line({"wide", "2"}));
}

}  // namespace
