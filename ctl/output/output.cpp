/*
 * Sends a command's bytes to standard output, or to a temporary file beside the target that Commit
 * renames over it, and picks the row writer for a format. Write holds back partial lines while the
 * terminal is shared, and Fail records a reason that makes Commit refuse. Commit comes last: it
 * closes the file, and a Destination destroyed without a successful Commit deletes its temporary.
 */
#include "ctl/output/output.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "ctl/output/output_writers.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Big enough that a large report costs few system calls.
constexpr size_t kOutputBuffer = 1 << 16;

int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// Replaces `to` with `from` in one step, also when `to` exists.
bool ReplaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // MOVEFILE_REPLACE_EXISTING lets the move replace an existing file, as rename does on POSIX;
  // MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
         0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

std::unique_ptr<Destination> Destination::Open(const std::string& path, std::string* error) {
  if (path.empty()) {
#ifdef _WIN32
    // Binary mode keeps the C runtime from turning each "\n" into CR LF, which would make CSV's
    // own CR LF into CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::setvbuf(stdout, nullptr, _IOFBF, kOutputBuffer);
    return std::unique_ptr<Destination>(new Destination(stdout, "", ""));
  }
  // The temporary sits beside the file, so the rename stays on one volume;
  // the process id keeps two runs from sharing it.
  std::string tempPath = path + "." + std::to_string(ProcessId()) + ".tmp";
  std::FILE* file = std::fopen(tempPath.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IOFBF, kOutputBuffer);
  return std::unique_ptr<Destination>(new Destination(file, path, std::move(tempPath)));
}

Destination::Destination(std::FILE* file, std::string path, std::string tempPath)
    : file_(file), path_(std::move(path)), tempPath_(std::move(tempPath)) {}

Destination::~Destination() {
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
  if (!committed_ && !tempPath_.empty()) std::remove(tempPath_.c_str());
}

void Destination::Write(std::string_view bytes) {
  // Counted as handed over, before any holding back, so the HTML writer can measure its page from
  // written() while a line still waits in partLine_.
  written_ += bytes.size();
  if (file_ == nullptr) return;
  if (!beforeLines_) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    return;
  }
  partLine_.append(bytes.data(), bytes.size());
  // Only whole lines go out: given "a\nb", "a\n" is written after beforeLines_ runs, and "b" waits
  // in partLine_ for its newline.
  const size_t end = partLine_.rfind('\n');
  if (end == std::string::npos) return;
  beforeLines_();
  std::fwrite(partLine_.data(), 1, end + 1, file_);
  std::fflush(file_);
  partLine_.erase(0, end + 1);
}

void Destination::ShareTerminal(std::function<void()> beforeLines) {
  // Undoing the sharing writes any pending part line at once, so nothing stays behind in
  // partLine_.
  if (!beforeLines && file_ != nullptr && !partLine_.empty()) {
    std::fwrite(partLine_.data(), 1, partLine_.size(), file_);
    partLine_.clear();
  }
  beforeLines_ = std::move(beforeLines);
}

void Destination::Fail(const std::string& why) {
  if (failure_.empty()) failure_ = why;
}

bool Destination::Commit(std::string* error) {
  const std::string name = path_.empty() ? "standard output" : path_;
  if (!failure_.empty()) {
    *error = "cannot write " + name + ": " + failure_;
    return false;
  }
  // A last line without its newline still goes out, after the progress line is cleared.
  if (!partLine_.empty()) {
    if (beforeLines_) beforeLines_();
    std::fwrite(partLine_.data(), 1, partLine_.size(), file_);
    partLine_.clear();
  }
  bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  // errno is saved right after the flush, because the close and the rename can overwrite it; the
  // message shows the first failure's error.
  int savedErrno = errno;
  if (file_ != stdout) {
    // Closed even when the flush failed, and file_ is nulled so the destructor does not close it
    // again; the rename runs only when everything before it succeeded.
    ok = std::fclose(file_) == 0 && ok;
    if (!ok && savedErrno == 0) savedErrno = errno;
    file_ = nullptr;
    if (ok && !ReplaceFile(tempPath_, path_)) {
      ok = false;
      savedErrno = errno;
    }
  }
  if (!ok) {
    *error = "cannot write " + name + (savedErrno != 0 ? std::string(": ") + std::strerror(savedErrno) : "");
    return false;
  }
  committed_ = true;
  return true;
}

bool ParseOutputFormat(const std::string& text, bool htmlAllowed, OutputFormat* format) {
  const struct {
    const char* name;
    OutputFormat format;
  } kFormats[] = {{"table", OutputFormat::kTable},
                  {"csv", OutputFormat::kCsv},
                  {"json", OutputFormat::kJson},
                  {"html", OutputFormat::kHtml}};
  for (const auto& f : kFormats) {
    if (text == f.name && (htmlAllowed || f.format != OutputFormat::kHtml)) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

std::string JsonText(const Json& value) {
  // Compact (indent -1); invalid UTF-8 is replaced with U+FFFD instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string CellText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return JsonText(value);
}

std::unique_ptr<RowWriter> MakeRowWriter(OutputFormat format, const RowLayout& layout,
                                         Destination& out, uint64_t pageLimit) {
  switch (format) {
    case OutputFormat::kCsv:
      return MakeCsvWriter(layout, out);
    case OutputFormat::kJson:
      return MakeJsonWriter(layout, out);
    case OutputFormat::kHtml:
      return MakeHtmlWriter(layout, out, pageLimit);
    case OutputFormat::kTable:
      break;
  }
  return MakeTableWriter(layout, out);
}
