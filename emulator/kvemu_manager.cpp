// Manager and printer library: attach, the two enumerations, modification
// and deletion of objects, printer references and printer attribute sets.
//
// Enumerations read one page of objects at a time (the agent enumeration
// with their attributes) and deliver each from that read unless this
// connection has changed or deleted it since, then from a fresh read; so a
// callback may delete or modify anything (the object it was given
// included), and memory does not grow with the number of objects. Every
// change is one transaction.

#include <algorithm>
#include <filesystem>

#include "emulator/kvemu_call.h"
#include "emulator/kvemu_fixture.h"
#include "emulator/kvemu_quirks.h"
#include "emulator/kvemu_state.h"
#include "emulator/kvemu_status.h"
#include "emulator/kvemu_store.h"
#include "emulator/kvemu_text.h"
#include "printsvc/attribute_ids.h"
#include "text/code_page.h"

namespace {

constexpr int kPageSize = 256;
static_assert(KV_VALUE_TEXT == 1, "KVEMU_SQL_TEXT_KIND names the text kind");

// The arguments both enumerations share: a callback, the two zeros, and a
// well-formed class identifier that is the one the enumeration serves.
KVStatus CheckEnumArguments(const uint8_t* classId, const uint8_t* servedClass,
                            KVDPEnumCallback callback, uint32_t zero, uint32_t zero2) {
  if (callback == nullptr || zero != 0 || zero2 != 0 || !ValidEncodedOid(classId)) {
    return kEmuBadArgument;
  }
  return CompareEncodedOid(classId, servedClass) != 0 ? kEmuUnsupported : 0;
}

// A further attribute of every printer, ahead of its adapter models: same
// identifier length and arc prefix as the adapter model, so a caller must
// compare the content bytes to tell them apart. Value: the agent's name.
const uint8_t kOidPrinterDescription[12] = {0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04,
                                            0x01, 0x87, 0x15, 0x0A, 0x00, 0x01};

// The file of the tree named `name` in the tree directory: the exact name,
// else a file whose name matches without regard to ASCII case. "" when the
// name is not a plain file name or no such file exists.
std::string TreePath(const std::u16string& nameW) {
  namespace fs = std::filesystem;
  std::string name = text::Utf16ToUtf8(nameW);
  if (!PlainTreeName(name)) return "";
  std::string file = name + ".kvtree";
  fs::path dir = State().treeDir.empty() ? fs::path(".") : fs::path(State().treeDir);
  std::error_code ec;
  if (fs::is_regular_file(dir / file, ec)) return (dir / file).string();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (EqualsNoCase(it->path().filename().string(), file) && it->is_regular_file(ec)) {
      return it->path().string();
    }
  }
  return "";
}

// A console-buffer enumeration's part in the tree's list of buffers deleted
// while such enumerations go on (Tree::deletedBuffers): counted in while it
// runs; the list is emptied when the last one ends.
class Watch {
 public:
  Watch(int* enums, std::vector<int64_t>* list) : enums_(enums), list_(list) { ++*enums_; }
  ~Watch() {
    if (--*enums_ == 0) list_->clear();
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  int* enums_;
  std::vector<int64_t>* list_;
};

// Attribute rows read from the store, kept for delivery: the rows are
// reused from page to page and from agent to agent (assigned over, never
// freed), so a run does not allocate per attribute.
class AttrRows {
 public:
  void Clear() { used_ = 0; }
  size_t size() const { return used_; }
  const RawAttr& operator[](size_t i) const { return rows_[i]; }
  // Reads the row of `st` whose identifier, kind and value are the columns
  // from `col` on.
  void Add(Stmt& st, int col) {
    if (used_ == rows_.size()) rows_.emplace_back();
    RawAttr& a = rows_[used_++];
    size_t n = 0;
    const uint8_t* id = st.BlobData(col, &n);
    a.id.assign(id, id + n);
    a.kind = static_cast<uint32_t>(st.Int(col + 1));
    a.hasValue = !st.IsNull(col + 2);
    if (a.hasValue) {
      const char* utf8 = st.TextData(col + 2, &n);
      text::Utf8ToUtf16(std::string_view(utf8, n), &a.text);
    } else {
      a.text.clear();
    }
  }

 private:
  std::vector<RawAttr> rows_;
  size_t used_ = 0;
};

bool SameId(const std::vector<uint8_t>& stored, const uint8_t* id) {
  return stored.size() == 2u + id[1] && std::equal(stored.begin(), stored.end(), id);
}

// Every attribute of the agent, in one read, added to `rows`. False when
// the agent is gone.
bool ReadAgent(Tree* tree, int64_t seq, AttrRows* rows) {
  HoldRead(tree);
  Stmt st(tree,
          "SELECT a.oid, a.kind, a.value FROM agents g LEFT JOIN agent_attrs a ON a.agent = g.seq"
          " WHERE g.seq = ?");
  st.Bind(1, seq);
  bool exists = false;
  while (st.Step()) {
    exists = true;
    if (!st.IsNull(0)) rows->Add(st, 0);  // else an agent without attributes
  }
  return exists;
}

// The delivered attributes: those of `oids` the agent's rows [from, to)
// carry, in the set's order.
void Deliverable(const AttrRows& rows, size_t from, size_t to,
                 const std::vector<std::vector<uint8_t>>& oids,
                 std::vector<const RawAttr*>* chosen) {
  chosen->clear();
  for (const auto& id : oids) {
    for (size_t i = from; i < to; ++i) {
      if (!SameId(rows[i].id, id.data())) continue;
      chosen->push_back(&rows[i]);
      break;
    }
  }
}

// The agent's name value ("" when it carries none).
std::string NameOf(const AttrRows& rows, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (SameId(rows[i].id, kOidAgentName)) return text::Utf16ToUtf8(rows[i].text);
  }
  return "";
}

// Pops the delivered agent's name and forgets its data, and the printer
// references and OID sets made while the agent was delivered, however the
// delivery ends. The data is the enumeration's own, rebuilt for every
// object it delivers.
struct Delivery {
  AttributeData& data;
  bool agent;
  Delivery(AttributeData& d, const std::string* name) : data(d), agent(name != nullptr) {
    if (agent) {
      State().delivering.push_back(*name);
      BeginDeliveryHandles();
    }
    State().liveData.insert(&data);
  }
  ~Delivery() {
    State().liveData.erase(&data);
    if (agent) {
      EndDeliveryHandles();
      if (!State().delivering.empty()) State().delivering.pop_back();
    }
  }
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;
};

bool IsAgentField(const std::vector<uint8_t>& id, uint32_t* kind) {
  for (const AgentField& f : kAgentFields) {
    if (CompareEncodedOid(id.data(), f.id) == 0) {
      *kind = f.kind;
      return true;
    }
  }
  return false;
}

KVHandle NewPrinter(const std::shared_ptr<Tree>& tree, int64_t seq) {
  KVHandle h = NewHandle(HandleType::kPrinter);
  Handle* p = FindHandle(h, HandleType::kPrinter);
  if (p == nullptr) return 0;
  p->tree = tree;
  p->agentSeq = seq;
  return h;
}

}  // namespace

// What an agent enumeration read with its current page, for the calls its
// callbacks make about the page's agents (Tree::pageCaches, innermost
// enumeration last): the page, its agents' attribute rows, and for a close
// page its agents' printer attributes. An agent this connection has changed
// or deleted since the page was read is read afresh instead.
struct PageCache {
  explicit PageCache(Tree* t) : tree(t) { tree->pageCaches.push_back(this); }
  ~PageCache() {
    auto& caches = tree->pageCaches;
    caches.erase(std::find(caches.begin(), caches.end(), this));
  }
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The index in the page of the agent `seq`, or -1.
  long Find(int64_t seq) const {
    auto it = std::lower_bound(page.begin(), page.end(), std::make_pair(seq, uint32_t{0}));
    return it == page.end() || it->first != seq ? -1 : static_cast<long>(it - page.begin());
  }

  Tree* tree;
  std::vector<std::pair<int64_t, uint32_t>> page;  // (row number, object id), ascending
  std::vector<size_t> firstRow;                    // agent i's rows: [firstRow[i], firstRow[i + 1])
  AttrRows rows;
  bool printersRead = false;
  std::vector<size_t> firstPrinterRow;
  AttrRows printerRows;
  // Agents this connection has changed or deleted since the page was read,
  // and among them those renamed or deleted, whose printer is then read
  // afresh too (nothing else changes a printer). Both hold at most a page's
  // worth of changes, whatever the tree's size.
  std::vector<int64_t> changed;
  std::vector<int64_t> renamedOrGone;
  void NewPage() {
    changed.clear();
    renamedOrGone.clear();
  }
  static bool In(const std::vector<int64_t>& seqs, int64_t seq) {
    return std::find(seqs.begin(), seqs.end(), seq) != seqs.end();
  }
};

namespace {

// Tells every agent enumeration going on that this connection changed the
// agent `seq` (its name among its attributes: `renamedOrGone`) or deleted it.
void NoteAgentChanged(Tree* tree, int64_t seq, bool renamedOrGone) {
  for (PageCache* cache : tree->pageCaches) {
    cache->changed.push_back(seq);
    if (renamedOrGone) cache->renamedOrGone.push_back(seq);
  }
}

// One transaction; the journal line is written after it has ended.
KVStatus ApplyModification(Handle* manager, uint32_t objectId, const Builder& builder) {
  Tree* tree = manager->tree.get();
  Transaction tx(tree);
  if (!tx.ok()) return kEmuStoreFailure;
  int64_t seq = 0;
  {
    Stmt find(tree, "SELECT seq FROM agents WHERE manager = ? AND object_id = ?");
    find.Bind(1, manager->managerId);
    find.Bind(2, static_cast<int64_t>(objectId));
    if (!find.Step()) return kEmuNotFound;
    seq = find.Int(0);
  }
  bool renamed = false;
  for (const auto& a : builder.attrs) {
    uint32_t kind = 0;
    IsAgentField(a->id, &kind);
    renamed = renamed || SameId(a->id, kOidAgentName);
    const std::string value = a->hasValue ? text::Utf16ToUtf8(a->text) : std::string();
    if (!RemoveName(tree, seq, a->id.data())) return kEmuStoreFailure;
    Stmt st(tree,
            "INSERT OR REPLACE INTO agent_attrs(agent, oid, kind, value) VALUES (?, ?, ?, ?)");
    st.Bind(1, seq);
    st.BindBlob(2, a->id.data(), a->id.size());
    st.Bind(3, static_cast<int64_t>(a->hasValue ? a->kind : kind));
    if (a->hasValue) {
      st.Bind(4, value);
    } else {
      st.BindNull(4);
    }
    if (!st.Exec()) return kEmuStoreFailure;
    if (a->hasValue && !AddName(tree, seq, a->id.data(), value)) return kEmuStoreFailure;
  }
  if (!tx.Commit()) return kEmuStoreFailure;
  NoteAgentChanged(tree, seq, renamed);
  return 0;
}

KVStatus DeleteObject(Handle* manager, const uint8_t* classId, uint32_t objectId) {
  Tree* tree = manager->tree.get();
  Transaction tx(tree);
  if (!tx.ok()) return kEmuStoreFailure;
  if (CompareEncodedOid(classId, kOidConsoleBufferClass) == 0) {
    Stmt st(tree,
            "DELETE FROM console_buffers WHERE id = ? AND "
            "(SELECT manager FROM agents WHERE seq = console_buffers.agent) = ?");
    st.Bind(1, static_cast<int64_t>(objectId));
    st.Bind(2, manager->managerId);
    if (!st.Exec()) return kEmuStoreFailure;
    if (sqlite3_changes(tree->db) == 0) return kEmuNotFound;
    if (!tx.Commit()) return kEmuStoreFailure;
    if (tree->bufferEnums > 0) tree->deletedBuffers.push_back(objectId);
    return 0;
  } else if (CompareEncodedOid(classId, kOidPrinterAgentClass) == 0) {
    int64_t seq = 0;
    {
      Stmt find(tree, "SELECT seq FROM agents WHERE manager = ? AND object_id = ?");
      find.Bind(1, manager->managerId);
      find.Bind(2, static_cast<int64_t>(objectId));
      if (!find.Step()) return kEmuNotFound;
      seq = find.Int(0);
    }
    if (!RemoveName(tree, seq, kOidAgentName) || !RemoveName(tree, seq, kOidDirectoryName)) {
      return kEmuStoreFailure;
    }
    for (const char* sql :
         {"DELETE FROM agent_attrs WHERE agent = ?", "DELETE FROM printer_attrs WHERE agent = ?",
          "DELETE FROM console_buffers WHERE id >= (SELECT buffers_from FROM agents WHERE seq = ?1)"
          " AND id < (SELECT buffers_to FROM agents WHERE seq = ?1)",
          "DELETE FROM agents WHERE seq = ?"}) {
      Stmt st(tree, sql);
      st.Bind(1, seq);
      if (!st.Exec()) return kEmuStoreFailure;
    }
    if (!tx.Commit()) return kEmuStoreFailure;
    NoteAgentChanged(tree, seq, /*renamedOrGone=*/true);
    return 0;
  }
  return kEmuUnsupported;
}

// Splits the rows of `st` (row number in column 0, ascending; the attribute
// from column 1 on) among the page's agents: agent i's at
// rows[(*firstRow)[i], (*firstRow)[i + 1]). Rows of agents not in the page
// (another manager's) are passed over.
bool SplitRows(Stmt& st, const std::vector<std::pair<int64_t, uint32_t>>& page, AttrRows* rows,
               std::vector<size_t>* firstRow) {
  rows->Clear();
  firstRow->assign(1, 0);
  size_t at = 0;  // the page's agent whose rows are being read
  while (st.Step()) {
    const int64_t seq = st.Int(0);
    for (; at < page.size() && page[at].first < seq; ++at) firstRow->push_back(rows->size());
    if (at == page.size()) break;
    if (page[at].first == seq) rows->Add(st, 1);
  }
  for (; at < page.size(); ++at) firstRow->push_back(rows->size());
  return st.ok();
}

// The attribute rows of a page of agents (ascending row numbers), split
// among them. A page whose agents lie close together is read as one range
// of the attribute table; one whose range is mostly other managers' agents
// through the manager's agents instead, so that it never reads much more
// than it keeps. True in `*dense` for the first kind.
bool ReadPageAttrs(Tree* tree, int64_t managerId,
                   const std::vector<std::pair<int64_t, uint32_t>>& page, AttrRows* rows,
                   std::vector<size_t>* firstRow, bool* dense) {
  const int64_t lo = page.front().first, hi = page.back().first;
  *dense = hi - lo < 2 * static_cast<int64_t>(page.size());
  Stmt st(tree, *dense ? "SELECT agent, oid, kind, value FROM agent_attrs"
                         " WHERE agent >= ?2 AND agent <= ?3 ORDER BY agent"
                       : "SELECT g.seq, a.oid, a.kind, a.value FROM agents g JOIN agent_attrs a"
                         " ON a.agent = g.seq WHERE g.manager = ?1 AND g.seq >= ?2 AND g.seq <= ?3"
                         " ORDER BY g.seq");
  if (!*dense) st.Bind(1, managerId);
  st.Bind(2, lo);
  st.Bind(3, hi);
  return SplitRows(st, page, rows, firstRow);
}

// The printer attributes of a close page's agents, in one range of the
// printer table (kind column: the text kind every printer value has).
bool ReadPagePrinters(Tree* tree, const std::vector<std::pair<int64_t, uint32_t>>& page,
                      AttrRows* rows, std::vector<size_t>* firstRow) {
  Stmt st(tree, "SELECT agent, oid, " KVEMU_SQL_TEXT_KIND ", value FROM printer_attrs"
                " WHERE agent >= ? AND agent <= ? ORDER BY agent, pos");
  st.Bind(1, page.front().first);
  st.Bind(2, page.back().first);
  return SplitRows(st, page, rows, firstRow);
}

}  // namespace

KVStatus KV_CALL KVDPPsmAttach(KVHandle ctx, const NameRecord* name, KVHandle* managerRef) {
  Call call("KVDPPsmAttach", /*always=*/true);
  EmuState& s = State();
  Handle* lib = FindHandle(ctx, HandleType::kLibrary);
  std::u16string treeW, managerW;
  if (name != nullptr) {
    managerW = U16FromPtr(name->objectName);
    treeW = U16FromPtr(name->treeName);
  }
  // Without a tree in the record, the tree handed over with the directory context.
  if (treeW.empty() && lib != nullptr) {
    if (Handle* dir = FindHandle(lib->directory, HandleType::kDirectory)) treeW = dir->treeName;
  }
  call.Field("tree", text::Utf16ToUtf8(treeW)).Field("manager", text::Utf16ToUtf8(managerW));
  ReadKeptFlags(call);
  std::string path = TreePath(treeW);
  std::shared_ptr<Tree> tree;
  if (!path.empty()) {
    std::string error;
    tree = OpenTreeShared(path, &error);
  }
  if (tree) {  // the tree is known from here on: its journal and faults apply
    s.currentTree = tree;
    FlushPendingJournal();
  }
  if (KVStatus f = call.Fault()) return call.Done(f);
  if (lib == nullptr) return call.Done(kEmuBadHandle);
  if (name == nullptr || name->zero != 0 || name->objectName == nullptr || managerRef == nullptr) {
    return call.Done(kEmuBadArgument);
  }
  if (!tree) return call.Done(kEmuNotFound);
  Stmt st(tree.get(), "SELECT id, name FROM managers WHERE name = ? COLLATE NOCASE");
  st.Bind(1, text::Utf16ToUtf8(managerW));
  if (!st.Step()) return call.Done(kEmuNotFound);
  KVHandle h = NewHandle(HandleType::kManager);
  Handle* m = FindHandle(h, HandleType::kManager);
  if (m == nullptr) return call.Done(kEmuNoHandles);
  m->tree = tree;
  m->managerId = st.Int(0);
  m->managerName = st.Text(1);
  FindHandle(ctx, HandleType::kLibrary)->tree = tree;
  *managerRef = h;
  return call.Done(0);
}

KVStatus KV_CALL KVDPPsmEnumMODObjects(KVHandle ctx, KVHandle managerRef, const uint8_t* classId,
                               uint32_t zero, KVHandle oidSet, KVDPEnumCallback callback,
                               uint32_t zero2) {
  Call call("KVDPPsmEnumMODObjects");
  call.Oid("class", classId);
  if (KVStatus f = call.Fault()) return call.Done(f);
  Handle* manager = FindHandle(managerRef, HandleType::kManager);
  Handle* set = FindHandle(oidSet, HandleType::kOidSet);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr || manager == nullptr || set == nullptr) {
    return call.Done(kEmuBadHandle);
  }
  if (KVStatus bad = CheckEnumArguments(classId, kOidPrinterAgentClass, callback, zero, zero2)) {
    return call.Done(bad);
  }
  // Copies: the callback may do anything, handles and tree map included.
  std::shared_ptr<Tree> tree = manager->tree;
  int64_t managerId = manager->managerId;
  std::vector<std::vector<uint8_t>> oids = set->oids;
  int64_t last = 0;
  uint32_t index = 0;
  // Reused from page to page: the page with its agents' and printers' rows,
  // a fresh read's rows, the attributes chosen and the data delivered.
  PageCache cache(tree.get());
  std::vector<std::pair<int64_t, uint32_t>>& page = cache.page;
  std::vector<size_t>& firstRow = cache.firstRow;
  AttrRows& rows = cache.rows;
  AttrRows fresh;
  std::vector<const RawAttr*> chosen;
  AttributeData data;
  for (;;) {
    page.clear();
    {
      // The page and its agents' attributes from one snapshot.
      ReadScope pageReads(tree.get());
      HoldRead(tree.get());
      Stmt st(tree.get(),
              "SELECT seq, object_id FROM agents WHERE manager = ? AND seq > ? ORDER BY seq "
              "LIMIT ?");
      st.Bind(1, managerId);
      st.Bind(2, last);
      st.Bind(3, kPageSize);
      while (st.Step()) page.emplace_back(st.Int(0), static_cast<uint32_t>(st.Int(1)));
      if (!st.ok()) return call.Done(kEmuStoreFailure);
      if (page.empty()) break;
      bool dense = false;
      if (!ReadPageAttrs(tree.get(), managerId, page, &rows, &firstRow, &dense)) {
        return call.Done(kEmuStoreFailure);
      }
      // A close page's printers come with it, for the calls the callbacks
      // make about its agents; a thinned-out page's are read when asked for.
      cache.printersRead =
          dense && ReadPagePrinters(tree.get(), page, &cache.printerRows, &cache.firstPrinterRow);
      cache.NewPage();
    }
    for (size_t i = 0; i < page.size(); ++i) {
      const auto& [seq, objectId] = page[i];
      last = seq;
      ReadScope reads(tree.get());  // the agent's read and its delivery
      // The page's read serves unless this connection has changed or
      // deleted the agent since.
      const AttrRows* agentRows = &rows;
      size_t from = firstRow[i], to = firstRow[i + 1];
      if (PageCache::In(cache.changed, seq)) {
        fresh.Clear();
        if (!ReadAgent(tree.get(), seq, &fresh)) continue;  // deleted by an earlier callback
        agentRows = &fresh;
        from = 0;
        to = fresh.size();
      }
      Deliverable(*agentRows, from, to, oids, &chosen);
      const std::string agentName = NameOf(*agentRows, from, to);
      Delivery delivery(data, &agentName);
      // A directive naming this agent stops the enumeration at its delivery.
      if (KVStatus f = DeliveryFault("KVDPPsmEnumMODObjects")) return call.Done(f);
      BuildAttributeData(objectId, chosen.data(), chosen.size(), &delivery.data);
      ObjectRecord record{objectId, &delivery.data};
      if (callback(ctx, ++index, 1, 0, &record) != 0) return call.Done(0);
    }
    if (page.size() < static_cast<size_t>(kPageSize)) break;
  }
  return call.Done(0);
}

KVStatus KV_CALL KVDPPsmModifyMODObjectAttrs(KVHandle ctx, KVHandle managerRef, const uint8_t* classId,
                                     uint32_t objectId, KVHandle modification, uint32_t one) {
  Call call("KVDPPsmModifyMODObjectAttrs");
  call.Oid("class", classId).Field("object", objectId);
  Handle* mod = FindHandle(modification, HandleType::kModification);
  if (mod != nullptr) {
    for (const auto& a : mod->builder->attrs) call.Oid("attr", a->id.data());
  }
  if (KVStatus f = call.Fault()) return call.Done(f);
  Handle* manager = FindHandle(managerRef, HandleType::kManager);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr || manager == nullptr || mod == nullptr) {
    return call.Done(kEmuBadHandle);
  }
  if (one != 1 || !ValidEncodedOid(classId)) return call.Done(kEmuBadArgument);
  if (CompareEncodedOid(classId, kOidPrinterAgentClass) != 0) return call.Done(kEmuUnsupported);
  // Only the attributes an agent keeps; anything else refuses the whole
  // modification before the store is touched.
  for (const auto& a : mod->builder->attrs) {
    uint32_t kind = 0;
    if (!IsAgentField(a->id, &kind)) return call.Done(kEmuUnsupported);
  }
  return call.Done(ApplyModification(manager, objectId, *mod->builder));
}

KVStatus KV_CALL KVDPPsmDeleteMODObject(KVHandle ctx, KVHandle managerRef, const uint8_t* classId,
                                uint32_t objectId) {
  Call call("KVDPPsmDeleteMODObject");
  call.Oid("class", classId).Field("object", objectId);
  if (KVStatus f = call.Fault()) return call.Done(f);
  Handle* manager = FindHandle(managerRef, HandleType::kManager);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr || manager == nullptr) {
    return call.Done(kEmuBadHandle);
  }
  if (!ValidEncodedOid(classId)) return call.Done(kEmuBadArgument);
  return call.Done(DeleteObject(manager, classId, objectId));
}

KVStatus KV_CALL KVDPPrtCreateRefBasedOnFQN(KVHandle ctx, const NameRecord* name, KVHandle* printerRef) {
  Call call("KVDPPrtCreateRefBasedOnFQN");
  const std::string fqn =
      name == nullptr ? std::string() : text::Utf16ToUtf8(U16FromPtr(name->objectName));
  call.Field("printer", fqn);
  if (KVStatus f = call.Fault()) return call.Done(f);
  Handle* lib = FindHandle(ctx, HandleType::kLibrary);
  if (lib == nullptr) return call.Done(kEmuBadHandle);
  if (name == nullptr || name->zero != 0 || name->objectName == nullptr || printerRef == nullptr) {
    return call.Done(kEmuBadArgument);
  }
  std::shared_ptr<Tree> tree = lib->tree;
  std::u16string treeW = U16FromPtr(name->treeName);
  if (!treeW.empty()) {
    std::string error, path = TreePath(treeW);
    tree = path.empty() ? nullptr : OpenTreeShared(path, &error);
  }
  if (!tree) return call.Done(kEmuNotFound);
  HoldRead(tree.get());
  Stmt st(tree.get(),
          "SELECT agent FROM agent_names WHERE kind = " KVEMU_SQL_NAME_KIND_DIRECTORY
          " AND value = ? LIMIT 1");
  st.Bind(1, fqn);
  if (!st.Step()) return call.Done(kEmuNotFound);
  *printerRef = NewPrinter(tree, st.Int(0));
  return call.Done(*printerRef != 0 ? 0 : kEmuNoHandles);
}

KVStatus KV_CALL KVDPPrtCreateRefBasedOnPSM(KVHandle ctx, KVHandle managerRef, const KVUnicode* agentName,
                                    KVHandle* printerRef) {
  Call call("KVDPPrtCreateRefBasedOnPSM");
  Handle* manager = FindHandle(managerRef, HandleType::kManager);
  if (manager != nullptr) call.Field("manager", manager->managerName);
  const std::string name = text::Utf16ToUtf8(U16FromPtr(agentName));
  call.Field("name", name);
  if (KVStatus f = call.Fault()) return call.Done(f);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr || manager == nullptr) {
    return call.Done(kEmuBadHandle);
  }
  if (agentName == nullptr || printerRef == nullptr) return call.Done(kEmuBadArgument);
  HoldRead(manager->tree.get());
  // CROSS JOIN keeps the names table the outer loop: walking the manager's
  // agents instead would cost a probe per agent.
  Stmt st(manager->tree.get(),
          "SELECT a.agent FROM agent_names a CROSS JOIN agents g ON g.seq = a.agent"
          " WHERE a.kind = " KVEMU_SQL_NAME_KIND_AGENT " AND a.value = ? AND g.manager = ? LIMIT 1");
  st.Bind(1, name);
  st.Bind(2, manager->managerId);
  if (!st.Step()) return call.Done(kEmuNotFound);
  *printerRef = NewPrinter(manager->tree, st.Int(0));
  return call.Done(*printerRef != 0 ? 0 : kEmuNoHandles);
}

KVStatus KV_CALL KVDPPrtEnumMODObjects(KVHandle ctx, KVHandle printerRef, const uint8_t* classId,
                               uint32_t zero, KVHandle oidSet, KVDPEnumCallback callback,
                               uint32_t zero2) {
  Call call("KVDPPrtEnumMODObjects");
  call.Oid("class", classId);
  if (KVStatus f = call.Fault()) return call.Done(f);
  Handle* printer = FindHandle(printerRef, HandleType::kPrinter);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr || printer == nullptr ||
      FindHandle(oidSet, HandleType::kOidSet) == nullptr) {
    return call.Done(kEmuBadHandle);
  }
  if (KVStatus bad = CheckEnumArguments(classId, kOidConsoleBufferClass, callback, zero, zero2)) {
    return call.Done(bad);
  }
  std::shared_ptr<Tree> tree = printer->tree;
  int64_t agentSeq = printer->agentSeq;
  int64_t last = 0;
  uint32_t index = 0;
  Watch watch(&tree->bufferEnums, &tree->deletedBuffers);
  AttributeData data;  // each buffer's, rebuilt for every delivery
  for (bool firstPage = true;; firstPage = false) {
    std::vector<int64_t> page;
    bool agentFound = false;
    HoldRead(tree.get());
    {
      // The agent's row and a page of its buffers in one read (one lower
      // bound, so the search starts at it).
      Stmt st(tree.get(),
              "SELECT b.id FROM agents g LEFT JOIN console_buffers b"
              " ON b.id > max(g.buffers_from - 1, ?) AND b.id < g.buffers_to"
              " WHERE g.seq = ? ORDER BY b.id LIMIT ?");
      st.Bind(1, last);
      st.Bind(2, agentSeq);
      st.Bind(3, kPageSize);
      while (st.Step()) {
        agentFound = true;
        if (!st.IsNull(0)) page.push_back(st.Int(0));
      }
      if (!st.ok()) return call.Done(kEmuStoreFailure);
    }
    if (firstPage && !agentFound) return call.Done(kEmuNotFound);
    // Only a change made since the page was read can have deleted one of
    // its buffers. The buffers deleted one by one are known by their ids;
    // after any other change the store is asked.
    const int changesAtPage = sqlite3_total_changes(tree->db);
    const size_t deletedAtPage = tree->deletedBuffers.size();
    for (int64_t id : page) {
      last = id;
      const std::vector<int64_t>& deleted = tree->deletedBuffers;
      const size_t byId = deleted.size() - deletedAtPage;
      if (std::find(deleted.begin() + deletedAtPage, deleted.end(), id) != deleted.end()) {
        continue;  // deleted by an earlier callback
      }
      if (sqlite3_total_changes(tree->db) - changesAtPage != static_cast<int>(byId)) {
        HoldRead(tree.get());
        Stmt st(tree.get(), "SELECT 1 FROM console_buffers WHERE id = ?");
        st.Bind(1, id);
        if (!st.Step()) continue;  // deleted by an earlier callback
      }
      Delivery delivery(data, nullptr);
      BuildAttributeData(static_cast<uint32_t>(id), nullptr, 0, &delivery.data);
      ObjectRecord record{static_cast<uint32_t>(id), &delivery.data};
      if (callback(ctx, ++index, 1, 0, &record) != 0) return call.Done(0);
    }
    if (page.size() < static_cast<size_t>(kPageSize)) break;
  }
  // The closing call carries no object: equal second and third values, and
  // a record that names no object (identifier 0, no attribute data).
  ObjectRecord end{0, nullptr};
  callback(ctx, ++index, 0, 0, &end);
  return call.Done(0);
}

namespace {

// The printer of the agent `seq` as the innermost agent enumeration whose
// page holds that agent read it: its object id, and after the description
// already in `attrs`, the printer's attributes. False when no page holds it,
// or it has changed since, or its page's printers were not read.
bool PrinterFromPage(Tree* tree, int64_t seq, uint32_t* objectId, std::vector<RawAttr>* attrs) {
  for (auto c = tree->pageCaches.rbegin(); c != tree->pageCaches.rend(); ++c) {
    const PageCache& cache = **c;
    const long i = cache.Find(seq);
    if (i < 0) continue;
    if (!cache.printersRead || PageCache::In(cache.renamedOrGone, seq)) return false;
    *objectId = cache.page[i].second;
    for (size_t r = cache.firstRow[i]; r < cache.firstRow[i + 1]; ++r) {
      if (SameId(cache.rows[r].id, kOidAgentName)) (*attrs)[0].text = cache.rows[r].text;
    }
    for (size_t r = cache.firstPrinterRow[i]; r < cache.firstPrinterRow[i + 1]; ++r) {
      attrs->push_back(cache.printerRows[r]);
    }
    return true;
  }
  return false;
}

}  // namespace

KVStatus KV_CALL Kvdpprtgetattributeset(KVHandle ctx, KVHandle printerRef, uint32_t zero,
                                AttributeSet** set, uint32_t zero2) {
  Call call("Kvdpprtgetattributeset");
  if (KVStatus f = call.Fault()) return call.Done(f);
  Handle* printer = FindHandle(printerRef, HandleType::kPrinter);
  if (FindHandle(ctx, HandleType::kLibrary) == nullptr || printer == nullptr) {
    return call.Done(kEmuBadHandle);
  }
  if (set == nullptr || zero != 0 || zero2 != 0) return call.Done(kEmuBadArgument);
  uint32_t objectId = 0;
  std::vector<RawAttr> attrs(1);
  attrs[0].id.assign(kOidPrinterDescription,
                     kOidPrinterDescription + sizeof kOidPrinterDescription);
  attrs[0].hasValue = true;  // the agent's name; empty when it has none
  if (!PrinterFromPage(printer->tree.get(), printer->agentSeq, &objectId, &attrs)) {
    HoldRead(printer->tree.get());
    // The agent's row, its name and its printer's attributes in one read.
    Stmt st(printer->tree.get(),
            "SELECT g.object_id, n.value, p.oid, p.value FROM agents g"
            " LEFT JOIN agent_attrs n ON n.agent = g.seq AND n.oid = " KVEMU_SQL_OID_AGENT_NAME
            " LEFT JOIN printer_attrs p ON p.agent = g.seq WHERE g.seq = ? ORDER BY p.pos");
    st.Bind(1, printer->agentSeq);
    if (!st.Step()) return call.Done(kEmuNotFound);
    objectId = static_cast<uint32_t>(st.Int(0));
    attrs[0].text = text::Utf8ToUtf16(st.Text(1));
    do {
      if (st.IsNull(2)) continue;  // a printer without attributes of its own
      RawAttr a;
      a.id = st.Blob(2);
      a.hasValue = !st.IsNull(3);
      if (a.hasValue) a.text = text::Utf8ToUtf16(st.Text(3));
      attrs.push_back(std::move(a));
    } while (st.Step());
  }
  auto owned = std::make_unique<OwnedSet>();
  // A set whose address has low 32 bits of 0 could not be told from a
  // released handle: such an allocation is kept aside (never used) and
  // another one taken.
  std::unique_ptr<OwnedSet> aside;
  if (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&owned->set)) == 0) {
    aside = std::move(owned);
    owned = std::make_unique<OwnedSet>();
  }
  BuildAttributeData(objectId, attrs, &owned->data);
  owned->set.count = static_cast<uint32_t>(owned->data.records.size());
  owned->set.attributes = owned->data.records.data();
  ApplySetQuirks(&owned->set);
  *set = &owned->set;
  State().setsByLowHalf.insert(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*set)));
  State().sets[&owned->set] = std::move(owned);
  call.Field("count", static_cast<int64_t>(attrs.size()));
  return call.Done(0);
}
