// Aligned columns for a console. Every column is as wide as its widest
// value (at least its declared width and its title), whatever the length of
// the values, so the rows are only laid out once all of them are known: each
// row goes to a scratch file as it comes while the widths are measured, and
// End writes the whole table from it. Memory holds one row and the widths,
// never the rows. Widths count characters of UTF-8 text, not bytes.
//
// The last column is never padded, so its values do not widen anything.
// Should no scratch file be available, rows are written as they come with
// the declared widths, a longer value pushing the rest of its own row right.

#include <cstdint>

#include "ctl/base/scratch_file.h"
#include "ctl/base/text.h"
#include "ctl/output/output_writers.h"

namespace {

// What the scratch file holds, each piece behind a tag byte.
enum Tag : char {
  kText = 'T',      // bytes to write as they are: length, bytes
  kHeadings = 'H',  // the column titles and their rules
  kRow = 'R',       // one row: each cell as length, bytes
};

class TableWriter : public RowWriter {
 public:
  TableWriter(const RowLayout& layout, Destination& out)
      : layout_(layout), out_(out), spool_(OpenScratchFile()) {
    for (const Column& c : layout_.columns) widths_.push_back(c.width);
    // Titles count too, except the last column's, which is never padded.
    for (size_t i = 0; i + 1 < widths_.size(); ++i) Widen(i, layout_.columns[i].title);
  }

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
    if (!spool_) {
      Line(cells);
      return;
    }
    for (size_t i = 0; i + 1 < cells.size(); ++i) Widen(i, cells[i]);
    Put(kRow);
    for (const std::string& cell : cells) PutBytes(cell);
  }

  void EndGroup(const Json& members) override { Members(members); }

  void End(const Json& members) override {
    Members(members);
    if (spool_) Replay();
  }

 private:
  void Widen(size_t column, const std::string& text) {
    const size_t length = Utf8Length(text);
    if (length > widths_[column]) widths_[column] = length;
  }

  void Text(const std::string& bytes) {
    if (!spool_) {
      out_.Write(bytes);
      return;
    }
    Put(kText);
    PutBytes(bytes);
  }

  void Headings() {
    if (!spool_) {
      WriteHeadings();
      return;
    }
    Put(kHeadings);
  }

  void WriteHeadings() {
    std::vector<std::string> titles, rules;
    for (size_t i = 0; i < layout_.columns.size(); ++i) {
      const Column& c = layout_.columns[i];
      titles.push_back(c.title);
      const size_t last = i + 1 == layout_.columns.size() ? c.width : widths_[i];
      rules.push_back(std::string(last > 0 ? last : Utf8Length(c.title), '-'));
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
      line.append((length < widths_[i] ? widths_[i] - length : 0) + 2, ' ');
    }
    // The last column is not padded, but a blank last cell leaves none.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out_.Write(line + "\n");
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

  void Put(char tag) { std::fputc(tag, spool_.get()); }
  void PutBytes(const std::string& bytes) {
    const uint64_t size = bytes.size();
    std::fwrite(&size, sizeof size, 1, spool_.get());
    std::fwrite(bytes.data(), 1, bytes.size(), spool_.get());
  }
  bool GetBytes(std::string* bytes) {
    uint64_t size = 0;
    if (std::fread(&size, sizeof size, 1, spool_.get()) != 1) return false;
    bytes->resize(size);
    return std::fread(&(*bytes)[0], 1, size, spool_.get()) == size;
  }

  // Lays the spooled pieces out with the measured widths. A scratch file
  // that cannot be read back ends the output short, which the destination's
  // check of the written bytes cannot see, so it is said on the output.
  void Replay() {
    std::FILE* spool = spool_.get();
    bool ok = std::fflush(spool) == 0 && std::ferror(spool) == 0 && std::fseek(spool, 0, SEEK_SET) == 0;
    std::string bytes;
    std::vector<std::string> cells(layout_.columns.size());
    for (int tag; ok && (tag = std::fgetc(spool)) != EOF;) {
      if (tag == kText && GetBytes(&bytes)) {
        out_.Write(bytes);
      } else if (tag == kHeadings) {
        WriteHeadings();
      } else if (tag == kRow) {
        for (std::string& cell : cells) ok = ok && GetBytes(&cell);
        if (ok) Line(cells);
      } else {
        ok = false;
      }
    }
    if (!ok || std::ferror(spool)) out_.Fail("the table's rows could not be read back from a temporary file");
    spool_.reset();
  }

  const RowLayout& layout_;
  Destination& out_;
  ScratchFile spool_;
  std::vector<size_t> widths_;
};

}  // namespace

std::unique_ptr<RowWriter> MakeTableWriter(const RowLayout& layout, Destination& out) {
  return std::make_unique<TableWriter>(layout, out);
}
