#include "ctl/output/table_columns.h"

#include "ctl/base/text.h"
#include "text/code_page.h"

TableColumns::TableColumns(const std::vector<Column>& columns) : columns_(columns) {
  for (const Column& c : columns_) widths_.push_back(c.width);
  // Titles count too, except the last column's, which is never padded.
  for (size_t i = 0; i + 1 < widths_.size(); ++i) Widen(i, columns_[i].title);
}

void TableColumns::Measure(const std::vector<std::string>& cells) {
  for (size_t i = 0; i + 1 < cells.size(); ++i) Widen(i, cells[i]);
}

void TableColumns::Widen(size_t column, const std::string& text) {
  const size_t length = text::Utf8Length(text);
  if (length > widths_[column]) widths_[column] = length;
}

std::string TableColumns::Line(const std::vector<std::string>& cells) const {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    line += cells[i];
    if (i + 1 == cells.size()) break;
    const size_t length = text::Utf8Length(cells[i]);
    line.append((length < widths_[i] ? widths_[i] - length : 0) + 2, ' ');
  }
  // The last column is not padded, but a blank last cell leaves none.
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  return line;
}

std::string TableColumns::Headings() const {
  std::vector<std::string> titles, rules;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const Column& c = columns_[i];
    titles.push_back(c.title);
    // A rule is as long as its column; the last column's values are not
    // measured, so its rule keeps the declared width (the title's without).
    const size_t width = i + 1 == columns_.size() ? c.width : widths_[i];
    rules.push_back(std::string(width > 0 ? width : text::Utf8Length(c.title), '-'));
  }
  return Line(titles) + Line(rules);
}
