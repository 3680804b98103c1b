// The columns of a console table and every rule about their widths. A column
// is as wide as its widest value, at least its declared width and its title;
// widths count characters of UTF-8 text, not bytes. The last column is never
// padded, so neither its values nor its title widen anything. Cells are
// separated by two blanks; a line has no trailing blanks.
//
// How wide a table may grow is decided here and nowhere else: the table
// writer only measures rows and asks for lines.

#ifndef REGATE_CTL_OUTPUT_TABLE_COLUMNS_H_
#define REGATE_CTL_OUTPUT_TABLE_COLUMNS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "ctl/output/output.h"

class TableColumns {
 public:
  // The declared widths, widened by the titles.
  explicit TableColumns(const std::vector<Column>& columns);

  // Widens the columns to a row's cells (one per column).
  void Measure(const std::vector<std::string>& cells);

  // One row laid out with the widths so far, ending in "\n".
  std::string Line(const std::vector<std::string>& cells) const;
  // The titles' line and the rules beneath them, each ending in "\n".
  std::string Headings() const;

 private:
  void Widen(size_t column, const std::string& text);

  const std::vector<Column>& columns_;
  std::vector<size_t> widths_;
};

#endif  // REGATE_CTL_OUTPUT_TABLE_COLUMNS_H_
