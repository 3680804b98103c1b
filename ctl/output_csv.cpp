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

#include "ctl/output_writers.h"

namespace {

bool RunsAsFormula(const std::string& text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
}

std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

class CsvWriter : public RowWriter {
 public:
  CsvWriter(const RowLayout& layout, Destination& out) : layout_(layout), out_(out) {}

  void Begin(const Json&) override {
    std::string line = "\xEF\xBB\xBF";
    for (size_t i = 0; i < layout_.columns.size(); ++i) {
      line += (i == 0 ? "" : ",") + Field(layout_.columns[i].key);
    }
    out_.Write(line + "\r\n");
  }
  void BeginGroup(const Json&) override {}
  void Row(const Json& row) override {
    std::string line;
    for (size_t i = 0; i < layout_.columns.size(); ++i) {
      const std::string& key = layout_.columns[i].key;
      std::string text = row.contains(key) ? CellText(row[key]) : "";
      if (row.contains(key) && row[key].is_string() && RunsAsFormula(text)) text.insert(0, 1, '\'');
      line += (i == 0 ? "" : ",") + Field(text);
    }
    out_.Write(line + "\r\n");
  }
  void EndGroup(const Json&) override {}
  void End(const Json&) override {}

 private:
  const RowLayout& layout_;
  Destination& out_;
};

}  // namespace

std::unique_ptr<RowWriter> MakeCsvWriter(const RowLayout& layout, Destination& out) {
  return std::make_unique<CsvWriter>(layout, out);
}
