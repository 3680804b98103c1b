// Where a table's pieces wait until its column widths are known: a scratch
// file holding, in order, text to write as it is, the places of the column
// headings, and rows as their cells. Memory holds one piece, never the rows.

#ifndef REGATE_CTL_OUTPUT_TABLE_SPOOL_H_
#define REGATE_CTL_OUTPUT_TABLE_SPOOL_H_

#include <cstddef>
#include <string>
#include <vector>

#include "ctl/base/scratch_file.h"

class TableSpool {
 public:
  enum class Piece { kText, kHeadings, kRow };

  // Opens a scratch file for rows of `columns` cells; see available().
  explicit TableSpool(size_t columns);

  // False when no scratch file could be made: nothing can wait then.
  bool available() const { return file_ != nullptr; }

  void PutText(const std::string& bytes);
  void PutHeadings();
  void PutRow(const std::vector<std::string>& cells);

  // Reading back, once everything is put: the next piece in the order put,
  // its bytes in text() or cells(). False at the end, or when the file
  // cannot be read (then failed()).
  bool Next(Piece* piece);
  const std::string& text() const { return text_; }
  const std::vector<std::string>& cells() const { return cells_; }
  bool failed() const { return failed_; }

  // Closes the scratch file.
  void Close() { file_.reset(); }

 private:
  void PutBytes(const std::string& bytes);
  bool GetBytes(std::string* bytes);
  bool StartReading();

  ScratchFile file_;
  bool reading_ = false;
  bool failed_ = false;
  std::string text_;
  std::vector<std::string> cells_;
};

#endif  // REGATE_CTL_OUTPUT_TABLE_SPOOL_H_
