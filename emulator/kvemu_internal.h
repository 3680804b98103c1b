// Pieces shared by the emulator's source files: its own failure statuses,
// the open tree store, the table of live handles, the call journal and the
// fault directives. Nothing outside emulator/ includes this header.

#ifndef REGATE_EMULATOR_KVEMU_INTERNAL_H_
#define REGATE_EMULATOR_KVEMU_INTERNAL_H_

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "printsvc/kvclient.h"

// Failure statuses the emulator produces on its own; all negative.
enum : KVStatus {
  kEmuBadHandle = -301,     // unknown, zero, released or wrong-type handle
  kEmuBadArgument = -302,   // null pointer, malformed identifier or record
  kEmuUnsupported = -303,   // class, key or attribute the emulator does not keep
  kEmuNoHandles = -304,     // every handle value has been handed out once
  kEmuTooSmall = -649,      // a conversion's result does not fit
  kEmuNotFound = -601,      // tree, manager, agent, printer or object missing
  kEmuStoreFailure = -700,  // the tree file could not be read or written
};

// ---- Text ------------------------------------------------------------------
std::u16string Utf8ToUtf16(const std::string& s);
// The same into `out`, whose storage is reused.
void Utf8ToUtf16Into(const char* bytes, size_t size, std::u16string* out);
std::string Utf16ToUtf8(const std::u16string& s);
// The zero-terminated UTF-16 text at `p` (empty for null), at most `limit`
// units read.
std::u16string U16FromPtr(const KVUnicode* p, size_t limit = 1u << 16);
std::string DottedOid(const uint8_t* id);  // "2.16.840...." ("?" if malformed)
bool ValidEncodedOid(const uint8_t* id);
bool EqualsNoCase(const std::string& a, const std::string& b);

// ---- Tree store --------------------------------------------------------------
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

struct Fault {
  std::string op;
  KVStatus status = 0;
  std::string agent;    // empty: any call; else only during that agent's delivery
  uint32_t nth = 0;     // 0: from the first matching call
  uint32_t times = 0;   // 0: 1 when nth is set, else unlimited
  uint32_t seen = 0;    // matching calls so far (per process)
  uint32_t failed = 0;  // calls failed so far
};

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

// ---- Live objects ----------------------------------------------------------
enum class HandleType {
  kDirectory,
  kLibrary,
  kToUnicode,
  kToLocal,
  kManager,
  kPrinter,
  kOidSet,
  kModification
};

// The attribute data of one delivered object: owns every record, value and
// text that its AttributeRecords point to.
struct AttributeData {
  uint32_t objectId = 0;
  std::vector<std::vector<uint8_t>> ids;
  std::vector<std::u16string> texts;
  std::vector<ValueRecord> values;
  std::vector<AttributeRecord> records;
};

// One attribute to be delivered (see BuildAttributeData).
struct RawAttr {
  std::vector<uint8_t> id;
  uint32_t kind = KV_VALUE_TEXT;
  bool hasValue = false;
  std::u16string text;
};
// Fills `data` from `attrs`, fixing every pointer. An attribute without a
// value still points at an empty text value, so a caller that reads before
// testing the count reads an empty text rather than wild memory. The
// directory-name value carries its text's address in field4; the snap-in
// value carries 2 there.
// `data`'s storage is reused: ids and texts are assigned over.
void BuildAttributeData(uint32_t objectId, const RawAttr* const* attrs, size_t count,
                        AttributeData* data);
void BuildAttributeData(uint32_t objectId, const std::vector<RawAttr>& attrs, AttributeData* data);

// One modification being built: the library-owned AvpRecord the caller
// builds in, and the attributes added so far.
struct Builder {
  AvpRecord record{};
  struct Attr {
    std::vector<uint8_t> id;
    bool hasValue = false;
    uint32_t kind = 0;
    std::u16string text;
    ValueRecord val{};
    AttributeRecord rec{};
  };
  std::vector<std::unique_ptr<Attr>> attrs;  // stable addresses for `current`
};

struct Handle {
  HandleType type = HandleType::kDirectory;
  // Directory context.
  uint32_t flags = 0;
  std::string nameContext;
  std::u16string treeName;
  // Library context.
  KVHandle toUnicode = 0, toLocal = 0, directory = 0;
  // Library context (after attach), manager and printer references.
  std::shared_ptr<Tree> tree;
  int64_t managerId = 0;
  std::string managerName;
  int64_t agentSeq = 0;  // printer: the agent whose printer it is
  // OID set.
  uint32_t kind = 0;
  std::vector<std::vector<uint8_t>> oids;
  // Modification.
  std::unique_ptr<Builder> builder;
};

// An attribute set handed out by Kvdpprtgetattributeset. Its address is
// aligned to 8 and its low 32 bits are never 0 (see KVDPASReleaseRef).
struct alignas(8) OwnedSet {
  AttributeSet set{};
  AttributeData data;
};

struct EmuState {
  std::string treeDir;
  // Values only count up: a released or ended handle never comes back as
  // another object. When they run out, no handle is made any more. Every
  // handle is odd (KVDPASReleaseRef tells a handle from a set by it).
  KVHandle nextHandle = 0x1001;
  // A handle's entry stays where it is; erased only by EraseHandle (or a
  // reset), as FindHandle remembers entries.
  std::unordered_map<KVHandle, Handle> handles;
  // The printer references and OID sets made during the agent deliveries in
  // progress, which end with them: those of the innermost delivery from
  // deliveryStarts.back() on. Flat, so that delivering an agent reuses the
  // storage of the one before.
  std::vector<KVHandle> deliveryHandles;
  std::vector<size_t> deliveryStarts;
  std::set<const AttributeData*> liveData;  // attribute data of deliveries in progress
  std::map<const AvpRecord*, KVHandle> builders;
  std::map<const AttributeSet*, std::unique_ptr<OwnedSet>> sets;
  // The low 32 bits of every live set's address, for KVDPASReleaseRef.
  std::multiset<uint32_t> setsByLowHalf;
  std::map<std::string, std::shared_ptr<Tree>> openTrees;  // by path
  std::shared_ptr<Tree> currentTree;  // the tree of the last attach: journal and faults
  bool processJournalOn = false;
  std::vector<std::string> processJournal;
  std::vector<std::string> pending;     // calls made before any tree was known
  std::vector<Fault> faults;            // in-process directives
  std::vector<std::string> delivering;  // agent names being delivered (innermost last)
  uint32_t directoryFlags = 0x03;
};

EmuState& State();
// A new live handle of `type`; 0 once the handle values have run out.
// Printer references and OID sets made during an agent's delivery belong
// to that delivery (see EndDeliveryHandles).
KVHandle NewHandle(HandleType type);
// An agent's delivery starts: handles made from now on belong to it.
void BeginDeliveryHandles();
// The delivery ends: the handles that belong to it are forgotten.
void EndDeliveryHandles();
Handle* FindHandle(KVHandle h, HandleType type);  // nullptr unless live and of that type
void EraseHandle(KVHandle h);  // the handle ends (no matter whether it was live)
std::shared_ptr<Tree> OpenTreeShared(const std::string& path, std::string* error);

// ---- One call: fault check and journal line ----------------------------------
// Acts at the process's first client call only: adds the directives of the
// fault file named by KVEMU_FAULTS to the process's, or ends the process
// (status 70, one line on standard error) when that file is not right.
void ApplyFaultFileOnce();
// Acts at the process's first client call only: takes the local code page
// from KVEMU_CODE_PAGE, or ends the process (status 70, one line on
// standard error) when it names no code page the library converts.
void ApplyCodePageOnce();
// The local code page of the two conversions.
unsigned EmuCodePage();

// True when a call's line goes anywhere: the process journal is on, or no
// tree is known yet (the line is kept for it), or the tree keeps a journal.
bool JournalWanted();

class Call {
 public:
  // The fields are gathered only when the line will be written; `always`
  // gathers them anyway, for a call that may itself make the journal wanted
  // (the attach, which finds the tree).
  explicit Call(const char* op, bool always = false) : op_(op) {
    ApplyFaultFileOnce();
    ApplyCodePageOnce();
    gather_ = always || JournalWanted();
  }
  Call& Field(const char* key, const std::string& value);
  Call& Field(const char* key, int64_t value);
  Call& Hex(const char* key, uint32_t value);
  Call& Oid(const char* key, const uint8_t* id);  // dotted
  // The status of a directive that fails this call, or 0.
  KVStatus Fault();
  // Journals the call with `status` and returns it.
  KVStatus Done(KVStatus status);

 private:
  const char* op_;
  bool gather_ = true;
  std::string fields_;
};

// Status of a directive for `op` that names the agent now being delivered,
// or 0 (for the delivery of one agent by an enumeration).
KVStatus DeliveryFault(const char* op);
void JournalLine(const std::string& line);
// The attach found its tree: pending pre-attach calls go into its journal.
void FlushPendingJournal();

#endif  // REGATE_EMULATOR_KVEMU_INTERNAL_H_
