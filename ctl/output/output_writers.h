// The row writers behind MakeRowWriter, one file each. Internal to ctl/.

#ifndef REGATE_CTL_OUTPUT_OUTPUT_WRITERS_H_
#define REGATE_CTL_OUTPUT_OUTPUT_WRITERS_H_

#include <memory>

#include "ctl/output/output.h"

std::unique_ptr<RowWriter> MakeTableWriter(const RowLayout& layout, Destination& out);
std::unique_ptr<RowWriter> MakeCsvWriter(const RowLayout& layout, Destination& out);
std::unique_ptr<RowWriter> MakeJsonWriter(const RowLayout& layout, Destination& out);
std::unique_ptr<RowWriter> MakeHtmlWriter(const RowLayout& layout, Destination& out, uint64_t pageLimit);

// A JSON value as compact UTF-8 text; invalid UTF-8 becomes U+FFFD rather
// than failing the whole output.
std::string JsonText(const Json& value);

#endif  // REGATE_CTL_OUTPUT_OUTPUT_WRITERS_H_
