// Scratch files: where regatectl puts what it must see twice but may not
// hold (table rows while their widths are measured, the records of a sorted
// pass). Each is an anonymous file, read and written in binary mode, that
// disappears when it is closed or the process ends.

#ifndef REGATE_CTL_BASE_SCRATCH_FILE_H_
#define REGATE_CTL_BASE_SCRATCH_FILE_H_

#include <cstdint>
#include <cstdio>
#include <memory>

#include "ctl/base/file_ptr.h"

using ScratchFile = FilePtr;

// A new, empty scratch file open for update in the system's temporary
// directory; null when none can be made.
ScratchFile OpenScratchFile();

// Moves `file` to byte `offset`, also past 2 GiB where long is 32 bits.
bool SeekScratchFile(std::FILE* file, uint64_t offset);

#endif  // REGATE_CTL_BASE_SCRATCH_FILE_H_
