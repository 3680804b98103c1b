// The tree store: one SQLite file per tree. Schema, statement helpers, and
// the conversion between a fixture and a tree file (KvEmuCreateTree,
// KvEmuExportTree).
//
// Agent attributes are rows keyed by (agent, encoded identifier); a NULL
// value is an attribute carried without a value. The printer of an agent
// shares the agent's row number. Every change is one transaction; the file
// runs in WAL mode, so a crash leaves each transaction wholly in or out.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "emulator/kvemu.h"
#include "emulator/kvemu_fixture.h"
#include "emulator/kvemu_store.h"
#include "printsvc/attribute_ids.h"

namespace {

const char kSchema[] =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
    "CREATE TABLE managers(id INTEGER PRIMARY KEY, name TEXT NOT NULL, agents_key INTEGER);"
    // An agent's console buffers are numbered together when the tree is
    // made: ids buffers_from up to (not including) buffers_to.
    "CREATE TABLE agents(seq INTEGER PRIMARY KEY, manager INTEGER NOT NULL,"
    " object_id INTEGER NOT NULL, models_key INTEGER, buffers_key INTEGER,"
    " buffers_from INTEGER NOT NULL, buffers_to INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX agents_by_object ON agents(manager, object_id);"
    // Enumeration pages walk a manager's agents in fixture order without a sort.
    "CREATE INDEX agents_in_order ON agents(manager, seq, object_id);"
    // No index over the attributes themselves: a changed snap-in or load
    // string rewrites its row and nothing else.
    "CREATE TABLE agent_attrs(agent INTEGER NOT NULL, oid BLOB NOT NULL, kind INTEGER NOT NULL,"
    " value TEXT, PRIMARY KEY(agent, oid)) WITHOUT ROWID;"
    // The agent and directory names again (those with a value), by which
    // printer references are made; kept with every change of a name.
    // `kind`: KVEMU_SQL_NAME_KIND_AGENT or _DIRECTORY (an integer compares
    // faster than the identifier at every step of a search).
    "CREATE TABLE agent_names(kind INTEGER NOT NULL, value TEXT NOT NULL COLLATE NOCASE,"
    " agent INTEGER NOT NULL, PRIMARY KEY(kind, value, agent)) WITHOUT ROWID;"
    "CREATE TABLE printer_attrs(agent INTEGER NOT NULL, pos INTEGER NOT NULL, oid BLOB NOT NULL,"
    " value TEXT, PRIMARY KEY(agent, pos)) WITHOUT ROWID;"
    // Found by id, and an agent's by its id range: no index to rewrite when
    // one is deleted.
    "CREATE TABLE console_buffers(id INTEGER PRIMARY KEY, agent INTEGER NOT NULL);"
    "CREATE TABLE faults(seq INTEGER PRIMARY KEY, op TEXT NOT NULL, status INTEGER NOT NULL,"
    " agent TEXT, nth INTEGER, times INTEGER);"
    "CREATE TABLE journal(seq INTEGER PRIMARY KEY, line TEXT NOT NULL);";

}  // namespace

// WAL: a commit is one append to the log file, in whole or not at all after
// a kill, and readers go on while a run writes. NORMAL: a commit is durable
// when the call returns (the kernel has the bytes); the log is synced at
// each checkpoint. Checkpoints every 10000 pages rather than 1000: each
// costs two syncs, and a page written many times between two is copied once.
const char kKvEmuStoreSettings[] =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=10000;";

namespace {

// The layout above; a file of another layout is not read.
const char kFormat[] = "3";

// Bytes left free beside each agent's attributes when the tree is made: the
// attributes are written in key order, so every page would otherwise be
// full, and a load string made longer would split the page, writing three
// pages or more where one would do. A placeholder row of this size is
// written with each agent and all are deleted before the tree's one
// transaction commits; a deletion leaves its page's other rows in place.
constexpr size_t kAgentRoom = 48;

// Console-buffer objects are numbered apart from the agents, so that a
// deletion naming the wrong class finds nothing.
constexpr int64_t kFirstConsoleBufferId = 1000000;

std::string Meta(Tree* tree, const char* key) {
  Stmt st(tree, "SELECT value FROM meta WHERE key = ?");
  st.Bind(1, std::string(key));
  return st.Step() && !st.IsNull(0) ? st.Text(0) : std::string();
}

bool PutMeta(Tree* tree, const char* key, const std::string& value) {
  Stmt st(tree, "INSERT INTO meta(key, value) VALUES (?, ?)");
  st.Bind(1, std::string(key));
  st.Bind(2, value);
  return st.Exec();
}

bool WriteFixture(Tree* tree, const Fixture& fx) {
  Transaction tx(tree);
  bool ok = tx.ok() && PutMeta(tree, "format", kFormat) && PutMeta(tree, "tree", fx.tree) &&
            PutMeta(tree, "journal", std::to_string(fx.journal)) &&
            PutMeta(tree, "faults_key", fx.faultsKey ? "1" : "0");
  int64_t maxId = 0;
  for (const FixtureManager& m : fx.managers) {
    for (const FixtureAgent& a : m.agents) maxId = std::max<int64_t>(maxId, a.id);
  }
  int64_t bufferId = std::max(kFirstConsoleBufferId, maxId + 1);
  for (size_t mi = 0; ok && mi < fx.managers.size(); ++mi) {
    const FixtureManager& m = fx.managers[mi];
    Stmt sm(tree, "INSERT INTO managers(id, name, agents_key) VALUES (?, ?, ?)");
    sm.Bind(1, static_cast<int64_t>(mi + 1));
    sm.Bind(2, m.name);
    sm.Bind(3, m.agentsKey ? 1 : 0);
    ok = sm.Exec();
    for (size_t ai = 0; ok && ai < m.agents.size(); ++ai) {
      const FixtureAgent& a = m.agents[ai];
      Stmt sa(tree,
              "INSERT INTO agents(manager, object_id, models_key, buffers_key, buffers_from,"
              " buffers_to) VALUES (?, ?, ?, ?, ?, ?)");
      sa.Bind(1, static_cast<int64_t>(mi + 1));
      sa.Bind(2, static_cast<int64_t>(a.id));
      sa.Bind(3, a.modelsKey ? 1 : 0);
      sa.Bind(4, a.buffersKey ? 1 : 0);
      sa.Bind(5, bufferId);
      sa.Bind(6, bufferId + a.consoleBuffers);
      ok = sa.Exec();
      int64_t seq = sqlite3_last_insert_rowid(tree->db);
      for (int f = 0; ok && f < kAgentFieldCount; ++f) {
        if (!a.attrs[f].carried) continue;
        Stmt st(tree, "INSERT INTO agent_attrs(agent, oid, kind, value) VALUES (?, ?, ?, ?)");
        st.Bind(1, seq);
        st.BindBlob(2, kAgentFields[f].id, 2u + kAgentFields[f].id[1]);
        st.Bind(3, static_cast<int64_t>(kAgentFields[f].kind));
        if (a.attrs[f].hasValue) {
          st.Bind(4, a.attrs[f].value);
        } else {
          st.BindNull(4);
        }
        ok = st.Exec();
        if (ok && a.attrs[f].hasValue) ok = AddName(tree, seq, kAgentFields[f].id, a.attrs[f].value);
      }
      // Room for the agent to grow in its page (see kAgentRoom).
      if (ok) {
        static const uint8_t kRoom[kAgentRoom] = {};
        Stmt st(tree, "INSERT INTO agent_attrs(agent, oid, kind, value) VALUES (?, x'00', 0, ?)");
        st.Bind(1, seq);
        st.BindBlob(2, kRoom, sizeof kRoom);
        ok = st.Exec();
      }
      for (size_t i = 0; ok && i < a.adapterModels.size(); ++i) {
        Stmt st(tree, "INSERT INTO printer_attrs(agent, pos, oid, value) VALUES (?, ?, ?, ?)");
        st.Bind(1, seq);
        st.Bind(2, static_cast<int64_t>(i));
        st.BindBlob(3, kOidTolAdapterModel, sizeof kOidTolAdapterModel);
        if (a.adapterModels[i].hasValue) {
          st.Bind(4, a.adapterModels[i].value);
        } else {
          st.BindNull(4);
        }
        ok = st.Exec();
      }
      for (uint32_t b = 0; ok && b < a.consoleBuffers; ++b) {
        Stmt st(tree, "INSERT INTO console_buffers(id, agent) VALUES (?, ?)");
        st.Bind(1, bufferId++);
        st.Bind(2, seq);
        ok = st.Exec();
      }
    }
  }
  if (ok) ok = Stmt(tree, "DELETE FROM agent_attrs WHERE oid = x'00'").Exec();
  for (size_t i = 0; ok && i < fx.faults.size(); ++i) {
    const Fault& f = fx.faults[i];
    Stmt st(tree, "INSERT INTO faults(op, status, agent, nth, times) VALUES (?, ?, ?, ?, ?)");
    st.Bind(1, f.op);
    st.Bind(2, static_cast<int64_t>(f.status));
    if (f.agent.empty()) {
      st.BindNull(3);
    } else {
      st.Bind(3, f.agent);
    }
    st.Bind(4, static_cast<int64_t>(f.nth));
    st.Bind(5, static_cast<int64_t>(f.times));
    ok = st.Exec();
  }
  return ok && tx.Commit();
}

std::vector<Fault> ReadFaults(Tree* tree) {
  std::vector<Fault> faults;
  Stmt st(tree, "SELECT op, status, agent, nth, times FROM faults ORDER BY seq");
  while (st.Step()) {
    Fault f;
    f.op = st.Text(0);
    f.status = static_cast<KVStatus>(st.Int(1));
    f.agent = st.IsNull(2) ? std::string() : st.Text(2);
    f.nth = static_cast<uint32_t>(st.Int(3));
    f.times = static_cast<uint32_t>(st.Int(4));
    faults.push_back(f);
  }
  return faults;
}

FixtureAttr AttrFromRow(Stmt& st, int col) {
  FixtureAttr a;
  a.carried = true;
  a.hasValue = !st.IsNull(col);
  if (a.hasValue) a.value = st.Text(col);
  return a;
}

bool ReadFixture(Tree* tree, Fixture* fx) {
  fx->tree = Meta(tree, "tree");
  std::string journal = Meta(tree, "journal");
  fx->journal = journal.empty() ? -1 : std::stoi(journal);
  fx->faultsKey = Meta(tree, "faults_key") == "1";
  fx->faults = ReadFaults(tree);
  Stmt sm(tree, "SELECT id, name, agents_key FROM managers ORDER BY id");
  std::vector<int64_t> managerIds;
  while (sm.Step()) {
    FixtureManager m;
    managerIds.push_back(sm.Int(0));
    m.name = sm.Text(1);
    m.agentsKey = sm.Int(2) != 0;
    fx->managers.push_back(m);
  }
  for (size_t mi = 0; mi < managerIds.size(); ++mi) {
    Stmt sa(tree,
            "SELECT seq, object_id, models_key, buffers_key,"
            " (SELECT count(*) FROM console_buffers WHERE id >= buffers_from AND id < buffers_to)"
            " FROM agents WHERE manager = ? ORDER BY seq");
    sa.Bind(1, managerIds[mi]);
    while (sa.Step()) {
      FixtureAgent a;
      int64_t seq = sa.Int(0);
      a.id = static_cast<uint32_t>(sa.Int(1));
      a.modelsKey = sa.Int(2) != 0;
      a.buffersKey = sa.Int(3) != 0;
      a.consoleBuffers = static_cast<uint32_t>(sa.Int(4));
      // All of the agent's attributes in one read (a bound identifier would
      // make SQLite plan the statement again for each, to weigh the partial
      // indexes).
      Stmt st(tree, "SELECT oid, value FROM agent_attrs WHERE agent = ?");
      st.Bind(1, seq);
      while (st.Step()) {
        std::vector<uint8_t> oid = st.Blob(0);
        for (int f = 0; f < kAgentFieldCount; ++f) {
          const uint8_t* id = kAgentFields[f].id;
          if (oid.size() == 2u + id[1] && std::equal(oid.begin(), oid.end(), id)) {
            a.attrs[f] = AttrFromRow(st, 1);
          }
        }
      }
      Stmt sp(tree, "SELECT value FROM printer_attrs WHERE agent = ? ORDER BY pos");
      sp.Bind(1, seq);
      while (sp.Step()) a.adapterModels.push_back(AttrFromRow(sp, 0));
      fx->managers[mi].agents.push_back(a);
    }
  }
  return true;
}

}  // namespace

Tree::~Tree() {
  for (auto& entry : stmts) sqlite3_finalize(entry.second.stmt);
  if (db != nullptr) sqlite3_close(db);
}

std::shared_ptr<Tree> OpenTreeFile(const std::string& path, std::string* error) {
  auto tree = std::make_shared<Tree>();
  tree->path = path;
  // The emulator runs on its caller's one thread: SQLite need not count its
  // memory under a lock (takes effect only before SQLite's first use) nor
  // lock the connection around every call.
  static const bool single = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)single;
  // Only an existing file: the emulated directory never creates a tree.
  if (sqlite3_open_v2(path.c_str(), &tree->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = "cannot open tree file " + path;
    return nullptr;
  }
  sqlite3_busy_timeout(tree->db, 5000);
  sqlite3_exec(tree->db, kKvEmuStoreSettings, nullptr, nullptr, nullptr);
  const std::string format = Meta(tree.get(), "format");
  if (format.empty()) {
    *error = path + " is not a tree file";
    return nullptr;
  }
  if (format != kFormat) {
    // An older layout is never read half right: the tree is made again from
    // its fixture (export it with the kvtree that made it).
    *error = path + " is a tree file of format " + format + ", this emulator reads format " +
             kFormat + ": create it again from its fixture";
    return nullptr;
  }
  tree->name = Meta(tree.get(), "tree");
  tree->journal = Meta(tree.get(), "journal") == "1";
  tree->faults = ReadFaults(tree.get());
  return tree;
}

Stmt::Stmt(Tree* tree, const char* sql) {
  Tree::Cached& c = tree->stmts[sql];
  if (c.stmt != nullptr && !c.inUse) {
    c.inUse = true;
    cached_ = &c;
    stmt_ = c.stmt;
    return;
  }
  if (sqlite3_prepare_v2(tree->db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    stmt_ = nullptr;
    rc_ = SQLITE_ERROR;
    return;
  }
  if (c.stmt == nullptr) {  // first use: this one becomes the cached statement
    c.stmt = stmt_;
    c.inUse = true;
    cached_ = &c;
  }
}

Stmt::~Stmt() {
  if (stmt_ == nullptr) return;
  if (cached_ != nullptr) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    cached_->inUse = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

void Stmt::Bind(int i, int64_t v) {
  if (stmt_) sqlite3_bind_int64(stmt_, i, v);
}
void Stmt::Bind(int i, const std::string& text) {
  if (stmt_)
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
void Stmt::BindBlob(int i, const uint8_t* data, size_t n) {
  if (stmt_) sqlite3_bind_blob(stmt_, i, data, static_cast<int>(n), SQLITE_TRANSIENT);
}
void Stmt::BindNull(int i) {
  if (stmt_) sqlite3_bind_null(stmt_, i);
}
bool Stmt::Step() {
  if (stmt_ == nullptr || (rc_ != SQLITE_OK && rc_ != SQLITE_ROW)) return false;
  rc_ = sqlite3_step(stmt_);
  return rc_ == SQLITE_ROW;
}
bool Stmt::Exec() {
  while (Step()) {
  }
  return rc_ == SQLITE_DONE;
}
int64_t Stmt::Int(int col) { return sqlite3_column_int64(stmt_, col); }
bool Stmt::IsNull(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::string Stmt::Text(int col) {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), n);
}
const uint8_t* Stmt::BlobData(int col, size_t* size) {
  // The pointer first: asking for it may convert the value, which changes
  // its size.
  const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
  *size = p == nullptr ? 0 : static_cast<size_t>(sqlite3_column_bytes(stmt_, col));
  static const uint8_t kNone = 0;
  return p == nullptr ? &kNone : p;
}
const char* Stmt::TextData(int col, size_t* size) {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  *size = p == nullptr ? 0 : static_cast<size_t>(sqlite3_column_bytes(stmt_, col));
  return p == nullptr ? "" : reinterpret_cast<const char*>(p);
}
std::vector<uint8_t> Stmt::Blob(int col) {
  const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + n);
}

ReadScope::ReadScope(Tree* tree) : tree_(tree) { ++tree->readScopes; }

ReadScope::~ReadScope() {
  if (--tree_->readScopes == 0) EndHeldRead(tree_);
}

void HoldRead(Tree* tree) {
  if (tree->readScopes == 0 || tree->readHeld || !sqlite3_get_autocommit(tree->db)) return;
  tree->readHeld = Stmt(tree, "BEGIN").Exec();
}

void EndHeldRead(Tree* tree) {
  if (!tree->readHeld) return;
  tree->readHeld = false;
  if (!Stmt(tree, "COMMIT").Exec()) Stmt(tree, "ROLLBACK").Exec();
}

// Prepared once per tree like every other statement.
Transaction::Transaction(Tree* tree) : tree_(tree) {
  if (tree->readHeld) {
    // The held read transaction becomes this one: a statement that writes
    // nothing takes the write lock now, as BEGIN IMMEDIATE would. It fails
    // when another connection holds that lock or has written since the
    // read's snapshot; then the read ends and the change begins afresh.
    tree->readHeld = false;
    ok_ = Stmt(tree, "UPDATE meta SET value = value WHERE 0").Exec();
    if (ok_) return;
    Stmt(tree, "ROLLBACK").Exec();
  }
  ok_ = Stmt(tree, "BEGIN IMMEDIATE").Exec();
}

Transaction::~Transaction() {
  if (ok_ && !done_) Stmt(tree_, "ROLLBACK").Exec();
}

bool Transaction::Commit() {
  if (!ok_ || done_) return false;
  done_ = Stmt(tree_, "COMMIT").Exec();
  return done_;
}

// ---- Names ---------------------------------------------------------------------

namespace {

// The names table's kind of the attribute `id`, or 0 for an attribute it
// does not keep.
int NameKind(const uint8_t* id) {
  if (CompareEncodedOid(id, kOidAgentName) == 0) return KVEMU_NAME_KIND_AGENT;
  if (CompareEncodedOid(id, kOidDirectoryName) == 0) return KVEMU_NAME_KIND_DIRECTORY;
  return 0;
}

}  // namespace

bool AddName(Tree* tree, int64_t seq, const uint8_t* id, const std::string& value) {
  const int kind = NameKind(id);
  if (kind == 0) return true;
  Stmt st(tree, "INSERT INTO agent_names(kind, value, agent) VALUES (?, ?, ?)");
  st.Bind(1, kind);
  st.Bind(2, value);
  st.Bind(3, seq);
  return st.Exec();
}

bool RemoveName(Tree* tree, int64_t seq, const uint8_t* id) {
  const int kind = NameKind(id);
  if (kind == 0) return true;
  // Found by its value, which the attribute row still holds.
  Stmt st(tree,
          "DELETE FROM agent_names WHERE kind = ?3 AND agent = ?1"
          " AND value = (SELECT value FROM agent_attrs WHERE agent = ?1 AND oid = ?2)");
  st.Bind(1, seq);
  st.BindBlob(2, id, 2u + id[1]);
  st.Bind(3, kind);
  return st.Exec();
}

// ---- Control functions (kvemu.h) ---------------------------------------------

std::string KvEmuCreateTree(const std::string& treeFile, const std::string& fixtureJson) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(treeFile, ec)) return "tree file " + treeFile + " already exists";
  Fixture fx;
  std::string error = ParseFixture(fixtureJson, &fx);
  if (!error.empty()) return error;
  // Built under a temporary name and renamed, so no half-written tree is
  // ever visible under the real name.
  std::string temp = treeFile + ".creating";
  fs::remove(temp, ec);
  bool ok = false;
  {
    auto tree = std::make_shared<Tree>();
    if (sqlite3_open_v2(temp.c_str(), &tree->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) == SQLITE_OK &&
        sqlite3_exec(tree->db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK) {
      ok = WriteFixture(tree.get(), fx);
    }
  }
  if (!ok) {
    fs::remove(temp, ec);
    return "cannot write tree file " + treeFile;
  }
  if (fs::exists(treeFile, ec)) {
    fs::remove(temp, ec);
    return "tree file " + treeFile + " already exists";
  }
  fs::rename(temp, treeFile, ec);
  if (ec) {
    fs::remove(temp, ec);
    return "cannot write tree file " + treeFile;
  }
  return "";
}

std::string KvEmuExportTree(const std::string& treeFile, std::string* error) {
  std::string err;
  std::shared_ptr<Tree> tree = OpenTreeFile(treeFile, &err);
  Fixture fx;
  if (!tree || !ReadFixture(tree.get(), &fx)) {
    if (error != nullptr) *error = err.empty() ? "cannot read tree file " + treeFile : err;
    return "";
  }
  if (error != nullptr) error->clear();
  return FixtureToJson(fx);
}
