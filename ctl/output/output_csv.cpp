// RFC 4180 for spreadsheets: a byte-order mark first (so spreadsheet
// programs read UTF-8), one heading row of column keys, CR LF after every
// row, and a field quoted when it holds a comma, a quote, CR or LF, with its
// quotes doubled. CSV carries rows only: headers and summaries are left out.
//
// Names and load strings come from whoever administers the directory, not
// from the person who opens the file, and a spreadsheet runs a cell that
// begins with '=', '+', '-' or '@' (or a tab or CR before one) as a formula.
// Such a text cell gets a leading "'", which a spreadsheet shows as text.
// Numbers are the tool's own and stay numbers (an outcome of -5 is -5).

#include <string_view>

#include "ctl/output/output_writers.h"

namespace {

bool RunsAsFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
}

// Appends `text` as one field, after a "'" when `guarded`.
void AppendField(std::string* line, std::string_view text, bool guarded) {
  const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) *line += '"';
  if (guarded) *line += '\'';
  if (!quoted) {
    *line += text;
  } else {
    for (const char c : text) {
      if (c == '"') *line += '"';
      *line += c;
    }
    *line += '"';
  }
}

class CsvWriter : public RowWriter {
 public:
  CsvWriter(const RowLayout& layout, Destination& out) : layout_(layout), out_(out) {}

  void Begin(const Json&) override {
    std::string line = "\xEF\xBB\xBF";
    for (size_t i = 0; i < layout_.columns.size(); ++i) {
      if (i != 0) line += ',';
      AppendField(&line, layout_.columns[i].key, false);
    }
    out_.Write(line + "\r\n");
  }
  void BeginGroup(const Json&) override {}
  void Row(const Json& row) override {
    line_.clear();
    for (size_t i = 0; i < layout_.columns.size(); ++i) {
      if (i != 0) line_ += ',';
      const auto cell = row.find(layout_.columns[i].key);
      if (cell == row.end() || cell->is_null()) continue;
      if (cell->is_string()) {
        const std::string& text = cell->get_ref<const std::string&>();
        AppendField(&line_, text, RunsAsFormula(text));
      } else {
        AppendField(&line_, CellText(*cell), false);
      }
    }
    line_ += "\r\n";
    out_.Write(line_);
  }
  void EndGroup(const Json&) override {}
  void End(const Json&) override {}

 private:
  const RowLayout& layout_;
  Destination& out_;
  std::string line_;  // the row being written, its room kept from row to row
};

}  // namespace

std::unique_ptr<RowWriter> MakeCsvWriter(const RowLayout& layout, Destination& out) {
  return std::make_unique<CsvWriter>(layout, out);
}
