// regatectl's one output layer: where a command's output goes (standard
// output, or a file replaced only once the whole output is written) and how
// its rows are written (table, csv, json, html). No writer holds more than
// the row at hand, so memory does not grow with the number of rows: CSV,
// JSON and HTML write each row as it comes; the table measures its columns
// first, its rows waiting in a scratch file until End lays them out.

#ifndef REGATE_CTL_OUTPUT_OUTPUT_H_
#define REGATE_CTL_OUTPUT_OUTPUT_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/base/json.h"

// ---- Destination -------------------------------------------------------------

// Standard output, or a file: the bytes go to a temporary file in the same
// directory, which Commit renames over the path. Until then the path keeps
// its old content; a destination destroyed without a successful Commit
// removes its temporary file.
class Destination {
 public:
  // An empty path means standard output (switched to binary, so the bytes
  // are the same on every system). Null, with *error set, when the
  // temporary file cannot be created.
  static std::unique_ptr<Destination> Open(const std::string& path, std::string* error);
  ~Destination();
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  void Write(std::string_view bytes);
  // For standard output on the terminal that also shows a progress line:
  // from now on the bytes go out in whole lines, each batch flushed at once
  // after `beforeLines` has run (it clears the progress line), so that the
  // two never share a line. An empty function undoes it.
  void ShareTerminal(std::function<void()> beforeLines);
  bool IsStandardOutput() const { return path_.empty(); }
  // Bytes handed to Write so far.
  uint64_t written() const { return written_; }
  // Marks the output as failed for a reason Write cannot see (a writer's
  // own scratch file lost, say): Commit then fails with `why`.
  void Fail(const std::string& why);
  // Flushes everything; for a file, closes it and renames it over the path.
  // False with *error when any write, the flush, the close or the rename
  // failed (the path is then untouched).
  bool Commit(std::string* error);

 private:
  Destination(std::FILE* file, std::string path, std::string tempPath);
  std::FILE* file_;       // owned, except for standard output
  std::string path_;      // empty for standard output
  std::string tempPath_;  // removed unless renamed
  bool committed_ = false;
  uint64_t written_ = 0;
  std::string failure_;  // set by Fail
  std::function<void()> beforeLines_;  // set by ShareTerminal
  std::string partLine_;  // a line begun but not ended, while shared
};

// ---- Rows ----------------------------------------------------------------------

enum class OutputFormat { kTable, kCsv, kJson, kHtml };

// "table", "csv", "json", and "html" when `htmlAllowed`. False otherwise.
bool ParseOutputFormat(const std::string& text, bool htmlAllowed, OutputFormat* format);

struct Column {
  std::string key;    // member of a row object; heading in CSV
  std::string title;  // heading in the table and the HTML page
  size_t width;       // table: the least width; the widest value widens the column
};

// The shape of a command's rows.
struct RowLayout {
  std::vector<Column> columns;
  std::string itemsKey;  // JSON: the document's array ("agents", "runs")
  std::string rowsKey;   // JSON: the array inside each group; empty without groups
  std::string classKey;  // HTML: the column whose value names each row's class
  std::string title;     // HTML: the page title
};

// A row is a JSON object holding at least the layout's column keys; table,
// CSV and HTML show a string as it is, a number or a boolean in its JSON
// form and null as an empty cell.
//
// Call order: Begin, then rows (or groups of rows: BeginGroup, rows,
// EndGroup), then End. JSON writes
//   { header members, itemsKey: [ rows | { group header members, rowsKey:
//   [ rows ], group end members } ... ], end members }
// with every element serialised as it comes.
//
// The HTML page keeps within a size (`pageLimit`): rows given to Row are
// shown while they fit; rows given to RowIfRoom only while they fit beside
// every row and group announced with Expect* and not yet written. Rows
// that do not fit are counted by class, and each group says how many and
// where the full list is (the CSV). The other formats write every row.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void Begin(const Json& header) = 0;
  virtual void BeginGroup(const Json& header) = 0;
  virtual void Row(const Json& row) = 0;
  virtual void EndGroup(const Json& members) = 0;
  virtual void End(const Json& members) = 0;

  // A group and a row that will come later, announced before Begin.
  virtual void ExpectGroup() {}
  virtual void ExpectRow(const Json&) {}
  virtual void RowIfRoom(const Json& row) { Row(row); }
};

// The HTML page's size at most, in bytes.
constexpr uint64_t kPageLimit = 10000000;

// The writer for `format` into `out`, which must outlive it.
std::unique_ptr<RowWriter> MakeRowWriter(OutputFormat format, const RowLayout& layout,
                                         Destination& out, uint64_t pageLimit = kPageLimit);

// A cell's text as table, CSV and HTML show it.
std::string CellText(const Json& value);

#endif  // REGATE_CTL_OUTPUT_OUTPUT_H_
