/*
 * Records are raw bytes, recordSize_ each; record i starts at byte i * recordSize_, so Read seeks
 * there and returns false unless all count records arrive.
 */
#include "ctl/base/record_file.h"

bool RecordFile::Open() {
  file_ = OpenScratchFile();
  return file_ != nullptr;
}

bool RecordFile::Append(const void* records, size_t count) {
  return std::fwrite(records, recordSize_, count, file_.get()) == count;
}

bool RecordFile::Flush() { return std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0; }

bool RecordFile::Read(uint64_t index, void* records, size_t count) {
  return SeekScratchFile(file_.get(), index * recordSize_) &&
         std::fread(records, recordSize_, count, file_.get()) == count;
}
