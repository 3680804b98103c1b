#include "ctl/output/table_spool.h"

#include <cstdint>

namespace {

// Each piece behind a tag byte.
enum Tag : char {
  kText = 'T',      // bytes to write as they are: length, bytes
  kHeadings = 'H',  // the column titles and their rules
  kRow = 'R',       // one row: each cell as length, bytes
};

}  // namespace

TableSpool::TableSpool(size_t columns) : file_(OpenScratchFile()), cells_(columns) {}

void TableSpool::PutText(const std::string& bytes) {
  std::fputc(kText, file_.get());
  PutBytes(bytes);
}

void TableSpool::PutHeadings() { std::fputc(kHeadings, file_.get()); }

void TableSpool::PutRow(const std::vector<std::string>& cells) {
  std::fputc(kRow, file_.get());
  for (const std::string& cell : cells) PutBytes(cell);
}

// A write that fails shows in the file's error flag, which StartReading
// checks before anything is read back.
void TableSpool::PutBytes(const std::string& bytes) {
  const uint64_t size = bytes.size();
  std::fwrite(&size, sizeof size, 1, file_.get());
  std::fwrite(bytes.data(), 1, bytes.size(), file_.get());
}

bool TableSpool::GetBytes(std::string* bytes) {
  uint64_t size = 0;
  if (std::fread(&size, sizeof size, 1, file_.get()) != 1) return false;
  bytes->resize(size);
  return std::fread(&(*bytes)[0], 1, size, file_.get()) == size;
}

bool TableSpool::StartReading() {
  reading_ = true;
  std::FILE* file = file_.get();
  failed_ = !(std::fflush(file) == 0 && std::ferror(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0);
  return !failed_;
}

bool TableSpool::Next(Piece* piece) {
  if (!reading_ && !StartReading()) return false;
  if (failed_) return false;
  const int tag = std::fgetc(file_.get());
  bool ok = true;
  if (tag == EOF) {
    failed_ = std::ferror(file_.get()) != 0;
    return false;
  } else if (tag == kText) {
    *piece = Piece::kText;
    ok = GetBytes(&text_);
  } else if (tag == kHeadings) {
    *piece = Piece::kHeadings;
  } else if (tag == kRow) {
    *piece = Piece::kRow;
    for (std::string& cell : cells_) ok = ok && GetBytes(&cell);
  } else {
    ok = false;
  }
  failed_ = !ok;
  return ok;
}
