// An open C file that closes itself when its owner goes.

#ifndef REGATE_CTL_BASE_FILE_PTR_H_
#define REGATE_CTL_BASE_FILE_PTR_H_

#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

#endif  // REGATE_CTL_BASE_FILE_PTR_H_
