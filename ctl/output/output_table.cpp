// Aligned columns for a console. Every column is as wide as its widest
// value (TableColumns has the rules), whatever the length of the values, so
// the rows are only laid out once all of them are known: each row waits in
// a TableSpool as it comes while the widths are measured, and End writes
// the whole table from it. Memory holds one row and the widths, never the
// rows.
//
// Should no scratch file be available, rows are written as they come with
// the declared widths, a longer value pushing the rest of its own row right.

#include "ctl/output/output_writers.h"
#include "ctl/output/table_columns.h"
#include "ctl/output/table_spool.h"

namespace {

class TableWriter : public RowWriter {
 public:
  TableWriter(const RowLayout& layout, Destination& out)
      : layout_(layout), out_(out), columns_(layout.columns), spool_(layout.columns.size()) {}

  void Begin(const Json& header) override {
    for (const auto& [key, value] : header.items()) {
      if (key == "format" || key == "version" || value.is_structured()) continue;
      Text(key + ": " + CellText(value) + "\n");
    }
    if (layout_.rowsKey.empty()) Headings();
  }

  void BeginGroup(const Json& header) override {
    std::string line;
    for (const auto& [key, value] : header.items()) {
      if (value.is_structured()) continue;
      line += (line.empty() ? "" : ", ") + key + ": " + CellText(value);
    }
    Text("\n" + line + "\n");
    Headings();
  }

  void Row(const Json& row) override {
    std::vector<std::string> cells;
    cells.reserve(layout_.columns.size());
    for (const Column& c : layout_.columns) {
      cells.push_back(row.contains(c.key) ? CellText(row[c.key]) : "");
    }
    if (!spool_.available()) {
      out_.Write(columns_.Line(cells));
      return;
    }
    columns_.Measure(cells);
    spool_.PutRow(cells);
  }

  void EndGroup(const Json& members) override { Members(members); }

  void End(const Json& members) override {
    Members(members);
    if (spool_.available()) Replay();
  }

 private:
  void Text(const std::string& bytes) {
    if (spool_.available()) {
      spool_.PutText(bytes);
    } else {
      out_.Write(bytes);
    }
  }

  void Headings() {
    if (spool_.available()) {
      spool_.PutHeadings();
    } else {
      out_.Write(columns_.Headings());
    }
  }

  // Summary members: "key: value", an object as indented lines beneath.
  void Members(const Json& members) {
    for (const auto& [key, value] : members.items()) {
      if (value.is_object()) {
        Text(key + ":\n");
        for (const auto& [sub, subValue] : value.items()) {
          Text("  " + sub + ": " + CellText(subValue) + "\n");
        }
      } else {
        Text(key + ": " + CellText(value) + "\n");
      }
    }
  }

  // Lays the spooled pieces out with the measured widths. A scratch file
  // that cannot be read back ends the output short, which the destination's
  // check of the written bytes cannot see, so it is said on the output.
  void Replay() {
    TableSpool::Piece piece;
    while (spool_.Next(&piece)) {
      switch (piece) {
        case TableSpool::Piece::kText:
          out_.Write(spool_.text());
          break;
        case TableSpool::Piece::kHeadings:
          out_.Write(columns_.Headings());
          break;
        case TableSpool::Piece::kRow:
          out_.Write(columns_.Line(spool_.cells()));
          break;
      }
    }
    if (spool_.failed()) out_.Fail("the table's rows could not be read back from a temporary file");
    spool_.Close();
  }

  const RowLayout& layout_;
  Destination& out_;
  TableColumns columns_;
  TableSpool spool_;
};

}  // namespace

std::unique_ptr<RowWriter> MakeTableWriter(const RowLayout& layout, Destination& out) {
  return std::make_unique<TableWriter>(layout, out);
}
