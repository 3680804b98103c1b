// Aligned columns for a console. Widths are declared up front, so each row
// is written as it comes; a value longer than its column is never cut, it
// only pushes the rest of its own row to the right.

#include "ctl/output_writers.h"
#include "ctl/text.h"

namespace {

class TableWriter : public RowWriter {
 public:
  TableWriter(const RowLayout& layout, Destination& out) : layout_(layout), out_(out) {}

  void Begin(const Json& header) override {
    for (const auto& [key, value] : header.items()) {
      if (key == "format" || key == "version" || value.is_structured()) continue;
      out_.Write(key + ": " + CellText(value) + "\n");
    }
    if (layout_.rowsKey.empty()) Headings();
  }

  void BeginGroup(const Json& header) override {
    std::string line;
    for (const auto& [key, value] : header.items()) {
      if (value.is_structured()) continue;
      line += (line.empty() ? "" : ", ") + key + ": " + CellText(value);
    }
    out_.Write("\n" + line + "\n");
    Headings();
  }

  void Row(const Json& row) override {
    std::vector<std::string> cells;
    cells.reserve(layout_.columns.size());
    for (const Column& c : layout_.columns) {
      cells.push_back(row.contains(c.key) ? CellText(row[c.key]) : "");
    }
    Line(cells);
  }

  void EndGroup(const Json& members) override { Members(members); }
  void End(const Json& members) override { Members(members); }

 private:
  void Headings() {
    std::vector<std::string> titles, rules;
    for (const Column& c : layout_.columns) {
      titles.push_back(c.title);
      rules.push_back(std::string(c.width > 0 ? c.width : Utf8Length(c.title), '-'));
    }
    Line(titles);
    Line(rules);
  }

  void Line(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      line += cells[i];
      if (i + 1 == cells.size()) break;
      const size_t length = Utf8Length(cells[i]);
      const size_t width = layout_.columns[i].width;
      line.append((length < width ? width - length : 0) + 2, ' ');
    }
    // The last column is not padded, but a blank last cell leaves none.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out_.Write(line + "\n");
  }

  // Summary members: "key: value", an object as indented lines beneath.
  void Members(const Json& members) {
    for (const auto& [key, value] : members.items()) {
      if (value.is_object()) {
        out_.Write(key + ":\n");
        for (const auto& [sub, subValue] : value.items()) {
          out_.Write("  " + sub + ": " + CellText(subValue) + "\n");
        }
      } else {
        out_.Write(key + ": " + CellText(value) + "\n");
      }
    }
  }

  const RowLayout& layout_;
  Destination& out_;
};

}  // namespace

std::unique_ptr<RowWriter> MakeTableWriter(const RowLayout& layout, Destination& out) {
  return std::make_unique<TableWriter>(layout, out);
}
