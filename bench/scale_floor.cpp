// The floor of a whole regate run: the I/O the tool is bound to do, done
// with nothing else around it. Used by bench/scale_bench.sh.
//
//   scale_floor log <run log> <new file>
//       replays the run's migration log record by record into <new file>,
//       each record with the calls the log writer makes (open for append,
//       a look at the last byte, one write, close); prints the records and
//       the seconds taken.
//   scale_floor store <commits> <new file>
//       makes that many single-row commits in a new SQLite file with the
//       tree store's settings; prints the commits and the seconds taken.
//   scale_floor buffers <tree file>
//       prints the number of console-buffer objects in a tree (a run's
//       deletions are the count before it less the count after it).
//
// POSIX only, like the script that runs it.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emulator/kvemu.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// One record as the log writer appends it: the file opened for appending
// (created when missing), its last byte read to look for an end-of-file
// mark, the record written in one call, the file closed.
bool AppendRecord(const char* path, const char* bytes, size_t n) {
  int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    char last = 0;
    if (pread(fd, &last, 1, st.st_size - 1) != 1) last = 0;
    (void)last;  // a run's own log never ends in the mark
  }
  bool ok = write(fd, bytes, n) == static_cast<ssize_t>(n);
  return close(fd) == 0 && ok;
}

// Every record ends with the blank and CR LF that follow its message.
int ReplayLog(const char* runLog, const char* out) {
  std::FILE* in = std::fopen(runLog, "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", runLog);
    return 1;
  }
  unlink(out);
  static const char kEnd[] = " \r\n";
  std::string pending;
  char chunk[1 << 16];
  long records = 0;
  Clock::time_point start = Clock::now();
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    pending.append(chunk, got);
    size_t from = 0;
    for (size_t end; (end = pending.find(kEnd, from)) != std::string::npos; from = end + 3) {
      if (!AppendRecord(out, pending.data() + from, end + 3 - from)) {
        std::fprintf(stderr, "cannot append to %s\n", out);
        return 1;
      }
      ++records;
    }
    pending.erase(0, from);
  }
  std::fclose(in);
  if (!pending.empty() && !AppendRecord(out, pending.data(), pending.size())) return 1;
  std::printf("%ld %.3f\n", records, Seconds(start));
  return 0;
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The tree store's settings, and one row per transaction.
int SingleRowCommits(long commits, const char* out) {
  unlink(out);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(out, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      !Exec(db, kKvEmuStoreSettings) ||
      !Exec(db, "CREATE TABLE floor(id INTEGER PRIMARY KEY, value TEXT NOT NULL)")) {
    std::fprintf(stderr, "cannot make %s\n", out);
    return 1;
  }
  sqlite3_stmt *begin = nullptr, *insert = nullptr, *commit = nullptr;
  sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO floor(value) VALUES ('ZebCtrl.pc2')", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
  Clock::time_point start = Clock::now();
  for (long i = 0; i < commits; ++i) {
    for (sqlite3_stmt* st : {begin, insert, commit}) {
      if (sqlite3_step(st) != SQLITE_DONE) {
        std::fprintf(stderr, "commit %ld failed: %s\n", i, sqlite3_errmsg(db));
        return 1;
      }
      sqlite3_reset(st);
    }
  }
  double seconds = Seconds(start);
  for (sqlite3_stmt* st : {begin, insert, commit}) sqlite3_finalize(st);
  sqlite3_close(db);
  std::printf("%ld %.3f\n", commits, seconds);
  return 0;
}

int CountBuffers(const char* tree) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(tree, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT count(*) FROM console_buffers", -1, &st, nullptr) !=
          SQLITE_OK ||
      sqlite3_step(st) != SQLITE_ROW) {
    std::fprintf(stderr, "cannot read %s\n", tree);
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(sqlite3_column_int64(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "log") == 0) return ReplayLog(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "store") == 0) {
    return SingleRowCommits(std::atol(argv[2]), argv[3]);
  }
  if (argc == 3 && std::strcmp(argv[1], "buffers") == 0) return CountBuffers(argv[2]);
  std::fprintf(stderr,
               "usage: scale_floor log RUNLOG NEWFILE | store COMMITS NEWFILE | buffers TREEFILE\n");
  return 2;
}
