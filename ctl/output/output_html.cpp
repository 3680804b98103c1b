// One self-contained HTML page an administrator can open offline or mail:
// inline CSS, no scripts, fonts or images from anywhere; the chart is inline
// SVG. Every text is escaped. Groups become sections: a heading (the
// group's "heading" member), its other plain members, the counts of its
// "summary" member as a bar chart, then its rows as a table.
//
// The page keeps within its limit whatever the number of rows, so that a
// browser opens it at once and a mail system takes it: the rows that must
// be shown are announced first (ExpectRow) and room is kept for them, the
// other rows are shown while the rest of the room lasts, and what does not
// fit is counted by class at the end of its table, with a line pointing to
// the CSV for the full list.

#include <algorithm>
#include <utility>
#include <vector>

#include "ctl/output/output_writers.h"

namespace {

std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A value as a CSS class name: letters, digits and '-' only.
std::string ClassName(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += keep ? c : '-';
  }
  return out;
}

const char kStyle[] =
    "body{font-family:system-ui,-apple-system,'Segoe UI',Arial,sans-serif;margin:2em;color:#222}"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:2em;border-bottom:1px solid #ccc}"
    "dl.meta{display:grid;grid-template-columns:max-content auto;gap:.2em 1em}"
    "dl.meta dt{font-weight:bold}dl.meta dd{margin:0}"
    "table{border-collapse:collapse;width:100%;font-size:.9em}"
    "th,td{border:1px solid #ccc;padding:.3em .5em;text-align:left;vertical-align:top}"
    "th{background:#f0f0f0}td{overflow-wrap:break-word}"
    "tr.r-failed td,tr.r-interrupted td,tr.r-differs td,tr.r-missing td{background:#fde8e8}"
    "svg.chart text{font-size:12px;fill:#222}"
    "svg.chart rect{fill:#4a7fb5}svg.chart rect.b-converted,svg.chart rect.b-holds{fill:#3c8d4f}"
    "svg.chart rect.b-failed,svg.chart rect.b-interrupted,svg.chart rect.b-differs,"
    "svg.chart rect.b-missing{fill:#c0392b}"
    "p.left-out{font-weight:bold}";

// Room kept for what a group writes besides its rows (heading, members,
// chart, table head and end, the count of rows left out), and for the end
// of the page.
constexpr uint64_t kGroupRoom = 8192;
constexpr uint64_t kEndRoom = 4096;

// "10 MB" for a limit of whole megabytes, else "<n> bytes".
std::string SizeText(uint64_t bytes) {
  return bytes % 1000000 == 0 ? std::to_string(bytes / 1000000) + " MB" : std::to_string(bytes) + " bytes";
}

class HtmlWriter : public RowWriter {
 public:
  HtmlWriter(const RowLayout& layout, Destination& out, uint64_t pageLimit)
      : layout_(layout), out_(out), pageLimit_(pageLimit) {}

  void ExpectGroup() override { ++groupsExpected_; }
  void ExpectRow(const Json& row) override { reserved_ += RowHtml(row).size(); }

  void Begin(const Json& header) override {
    out_.Write("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
               Escape(layout_.title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" +
               Escape(layout_.title) + "</h1>\n");
    Meta(header);
    if (layout_.rowsKey.empty()) TableStart();
  }

  void BeginGroup(const Json& header) override {
    if (groupsExpected_ > 0) --groupsExpected_;
    out_.Write("<section>\n");
    if (header.contains("heading")) out_.Write("<h2>" + Escape(CellText(header["heading"])) + "</h2>\n");
    Meta(header);
    if (header.contains("summary") && header["summary"].is_object()) Chart(header["summary"]);
    TableStart();
  }

  void Row(const Json& row) override {
    const std::string line = RowHtml(row);
    reserved_ -= std::min<uint64_t>(reserved_, line.size());
    Show(row, line, 0);
  }

  void RowIfRoom(const Json& row) override { Show(row, RowHtml(row), reserved_); }

  void EndGroup(const Json& members) override {
    out_.Write("</tbody>\n</table>\n");
    LeftOut();
    Meta(members);
    out_.Write("</section>\n");
  }

  void End(const Json& members) override {
    if (layout_.rowsKey.empty()) {
      out_.Write("</tbody>\n</table>\n");
      LeftOut();
    }
    Meta(members);
    out_.Write("</body>\n</html>\n");
  }

 private:
  std::string RowHtml(const Json& row) const {
    std::string line = "<tr";
    if (!layout_.classKey.empty() && row.contains(layout_.classKey)) {
      line += " class=\"r-" + ClassName(CellText(row[layout_.classKey])) + "\"";
    }
    line += ">";
    for (const Column& c : layout_.columns) {
      line += "<td>" + Escape(row.contains(c.key) ? CellText(row[c.key]) : "") + "</td>";
    }
    return line + "</tr>\n";
  }

  // Writes `line` when it fits with `keep` bytes left for rows still to
  // come; otherwise counts the row by its class.
  void Show(const Json& row, const std::string& line, uint64_t keep) {
    const uint64_t after = out_.written() + line.size() + keep + groupsExpected_ * kGroupRoom + kEndRoom;
    if (after <= pageLimit_) {
      out_.Write(line);
      return;
    }
    const std::string cls =
        !layout_.classKey.empty() && row.contains(layout_.classKey) ? CellText(row[layout_.classKey]) : "";
    auto it = std::find_if(leftOut_.begin(), leftOut_.end(), [&](const auto& e) { return e.first == cls; });
    if (it == leftOut_.end()) it = leftOut_.insert(leftOut_.end(), {cls, 0});
    ++it->second;
  }

  // The rows of the table just ended that did not fit, by class.
  void LeftOut() {
    if (leftOut_.empty()) return;
    uint64_t total = 0;
    std::string counts;
    for (const auto& [cls, count] : leftOut_) {
      total += count;
      if (!cls.empty()) counts += (counts.empty() ? ": " : ", ") + Escape(cls) + " " + std::to_string(count);
    }
    const std::string& rows = layout_.rowsKey.empty() ? layout_.itemsKey : layout_.rowsKey;
    out_.Write("<p class=\"left-out\">" + std::to_string(total) + " more " + Escape(rows) +
               " are not shown, to keep this page within " + SizeText(pageLimit_) + counts +
               ". The CSV output (--format csv) lists every one.</p>\n");
    leftOut_.clear();
  }

  // The plain members as a definition list; "format", "version", "heading"
  // and structured members are shown elsewhere or not at all.
  void Meta(const Json& members) {
    std::string list;
    for (const auto& [key, value] : members.items()) {
      if (key == "format" || key == "version" || key == "heading" || value.is_structured()) continue;
      list += "<dt>" + Escape(key) + "</dt><dd>" + Escape(CellText(value)) + "</dd>";
    }
    if (!list.empty()) out_.Write("<dl class=\"meta\">" + list + "</dl>\n");
  }

  void TableStart() {
    std::string line = "<table>\n<thead><tr>";
    for (const Column& c : layout_.columns) line += "<th>" + Escape(c.title) + "</th>";
    out_.Write(line + "</tr></thead>\n<tbody>\n");
  }

  // One bar per non-zero count, longest bar for the largest count.
  void Chart(const Json& counts) {
    constexpr int kLabelWidth = 140, kBarSpace = 320, kRow = 22;
    long long largest = 0;
    int bars = 0;
    for (const auto& [name, value] : counts.items()) {
      if (!value.is_number() || value.get<long long>() <= 0) continue;
      largest = std::max(largest, value.get<long long>());
      ++bars;
    }
    if (bars == 0) return;
    const int height = bars * kRow;
    std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" +
                      std::to_string(kLabelWidth + kBarSpace + 80) + "\" height=\"" +
                      std::to_string(height) + "\">\n";
    int y = 0;
    for (const auto& [name, value] : counts.items()) {
      if (!value.is_number() || value.get<long long>() <= 0) continue;
      const long long count = value.get<long long>();
      const long long width = std::max<long long>(1, count * kBarSpace / largest);
      const std::string label = Escape(name);
      svg += "<g><title>" + label + ": " + std::to_string(count) + "</title><text x=\"0\" y=\"" +
             std::to_string(y + 15) + "\">" + label + "</text><rect class=\"b-" + ClassName(name) +
             "\" x=\"" + std::to_string(kLabelWidth) + "\" y=\"" + std::to_string(y + 3) +
             "\" width=\"" + std::to_string(width) + "\" height=\"16\"/><text x=\"" +
             std::to_string(kLabelWidth + width + 6) + "\" y=\"" + std::to_string(y + 15) +
             "\" class=\"count\">" + std::to_string(count) + "</text></g>\n";
      y += kRow;
    }
    out_.Write(svg + "</svg>\n");
  }

  const RowLayout& layout_;
  Destination& out_;
  const uint64_t pageLimit_;
  uint64_t reserved_ = 0;        // bytes of the announced rows not yet shown
  uint64_t groupsExpected_ = 0;  // announced groups not yet begun
  std::vector<std::pair<std::string, uint64_t>> leftOut_;  // of the table at hand
};

}  // namespace

std::unique_ptr<RowWriter> MakeHtmlWriter(const RowLayout& layout, Destination& out, uint64_t pageLimit) {
  return std::make_unique<HtmlWriter>(layout, out, pageLimit);
}
