// The tree store: the open tree file, its statements, transactions and
// read scopes, and the names table. Nothing outside emulator/ includes this
// header.

#ifndef REGATE_EMULATOR_KVEMU_STORE_H_
#define REGATE_EMULATOR_KVEMU_STORE_H_

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "emulator/kvemu_fault.h"

// The agent-name attribute's encoded identifier as an SQL blob literal.
#define KVEMU_SQL_OID_AGENT_NAME "x'060D608648018BB81F010400030233'"
// The agent and directory names are kept a second time in the names table
// (AddName), by which printer references are made, so a changed snap-in or
// load string rewrites no index. Their kinds there, as numbers and as the
// SQL literals made from them:
#define KVEMU_NAME_KIND_AGENT 1
#define KVEMU_NAME_KIND_DIRECTORY 2
#define KVEMU_SQL_LITERAL(n) KVEMU_SQL_LITERAL_OF(n)
#define KVEMU_SQL_LITERAL_OF(n) #n
#define KVEMU_SQL_NAME_KIND_AGENT KVEMU_SQL_LITERAL(KVEMU_NAME_KIND_AGENT)
#define KVEMU_SQL_NAME_KIND_DIRECTORY KVEMU_SQL_LITERAL(KVEMU_NAME_KIND_DIRECTORY)
// The value kind of every printer attribute (KV_VALUE_TEXT), for queries.
#define KVEMU_SQL_TEXT_KIND "1"

struct PageCache;  // what an agent enumeration read with its page (kvemu_manager.cpp)

struct Tree {
  sqlite3* db = nullptr;
  std::string path;
  std::string name;
  bool journal = false;
  std::vector<Fault> faults;
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
  };
  // Keyed by the SQL literal's address; an entry stays where it is.
  std::unordered_map<const char*, Cached> stmts;
  int readScopes = 0;     // open ReadScopes
  bool readHeld = false;  // a read transaction begun by HoldRead is open
  // While console-buffer enumerations go on (bufferEnums of them), the
  // buffers this connection deleted one by one, in order; emptied when the
  // last one ends.
  int bufferEnums = 0;
  std::vector<int64_t> deletedBuffers;
  // The page caches of the agent enumerations going on, innermost last;
  // each also keeps the agents this connection changed since its page.
  std::vector<PageCache*> pageCaches;
  ~Tree();
};

// Opens an existing tree file (never creates one). nullptr on failure, with
// *error set.
std::shared_ptr<Tree> OpenTreeFile(const std::string& path, std::string* error);

// A prepared statement borrowed from the tree's cache (or a private one when
// the cached statement is busy in an outer call); reset on destruction.
class Stmt {
 public:
  Stmt(Tree* tree, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  void Bind(int i, int64_t v);
  void Bind(int i, const std::string& text);
  void BindBlob(int i, const uint8_t* data, size_t n);
  void BindNull(int i);
  bool Step();  // true while a row is available
  bool Exec();  // runs to completion; true on success
  int64_t Int(int col);
  bool IsNull(int col);
  std::string Text(int col);
  std::vector<uint8_t> Blob(int col);
  // The column's bytes where SQLite keeps them, valid until the next step
  // or reset; *size set to their number (0 and an empty string for null).
  const uint8_t* BlobData(int col, size_t* size);
  const char* TextData(int col, size_t* size);

 private:
  sqlite3_stmt* stmt_ = nullptr;
  Tree::Cached* cached_ = nullptr;
  int rc_ = SQLITE_OK;
};

// BEGIN IMMEDIATE (or a held read taken over, see ReadScope) ... COMMIT,
// rolled back unless Commit() succeeds.
class Transaction {
 public:
  explicit Transaction(Tree* tree);
  ~Transaction();
  bool ok() const { return ok_; }
  bool Commit();

 private:
  Tree* tree_;
  bool ok_ = false;
  bool done_ = false;
};

// While a ReadScope is open on a tree, the reads that call HoldRead first
// share one read transaction (one snapshot, one lock taken and let go)
// until the next change or the end of the outermost scope. The next change
// takes that transaction over (taking the write lock as BEGIN IMMEDIATE
// does) and commits it, so every change is still one transaction of its
// own, and no read transaction is open while a change commits and
// checkpoints. An agent's delivery is one scope.
class ReadScope {
 public:
  explicit ReadScope(Tree* tree);
  ~ReadScope();
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  Tree* tree_;
};
void HoldRead(Tree* tree);
// Ends the read transaction HoldRead began, if one is open. Anything that
// writes the tree outside a Transaction calls it first.
void EndHeldRead(Tree* tree);

// The names table: an agent's agent name and directory name (when they
// have a value), by which printer references find it. Called within the
// change's transaction; RemoveName before the attribute row changes or
// goes, AddName with the new value. Other attributes are passed over.
bool AddName(Tree* tree, int64_t seq, const uint8_t* id, const std::string& value);
bool RemoveName(Tree* tree, int64_t seq, const uint8_t* id);

#endif  // REGATE_EMULATOR_KVEMU_STORE_H_
