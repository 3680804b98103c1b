#include "ctl/output/table_spool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Piece = TableSpool::Piece;

// What reading a spool back gives, one string per piece.
std::vector<std::string> ReadBack(TableSpool& spool) {
  std::vector<std::string> pieces;
  Piece piece;
  while (spool.Next(&piece)) {
    if (piece == Piece::kText) pieces.push_back("text " + spool.text());
    if (piece == Piece::kHeadings) pieces.push_back("headings");
    if (piece == Piece::kRow) {
      std::string row = "row";
      for (const std::string& cell : spool.cells()) row += " [" + cell + "]";
      pieces.push_back(row);
    }
  }
  return pieces;
}

// Pieces come back in the order put, their bytes whole: empty ones, and
// bytes that look like the spool's own tags or lengths.
TEST(TableSpoolTest, GivesBackEveryPieceInOrderWithItsBytes) {
  const std::string binary("T\0R\xFF\n", 5);
  TableSpool spool(2);
  ASSERT_TRUE(spool.available());
  spool.PutText("log: m.log\n");
  spool.PutHeadings();
  spool.PutRow({"a", "b"});
  spool.PutRow({"", binary});
  spool.PutText("");
  spool.PutHeadings();
  spool.PutRow({"\xC3\xA9", ""});
  const std::vector<std::string> expected = {
      "text log: m.log\n", "headings", "row [a] [b]", "row [] [" + binary + "]",
      "text ",             "headings", "row [\xC3\xA9] []"};
  EXPECT_EQ(expected, ReadBack(spool));
  EXPECT_FALSE(spool.failed());
}

TEST(TableSpoolTest, AnEmptySpoolGivesNothingAndDoesNotFail) {
  TableSpool spool(3);
  EXPECT_TRUE(ReadBack(spool).empty());
  EXPECT_FALSE(spool.failed());
}

// A spool that ends inside a piece was cut short: reading stops there and
// says so, rather than ending the table quietly.
TEST(TableSpoolTest, APieceCutShortFailsTheReading) {
  TableSpool spool(2);
  spool.PutText("before\n");
  spool.PutRow({"only one cell"});
  spool.PutText("never read\n");
  const std::vector<std::string> expected = {"text before\n"};
  EXPECT_EQ(expected, ReadBack(spool));
  EXPECT_TRUE(spool.failed());
}

}  // namespace
