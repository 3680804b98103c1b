// The emulator's process-wide state: the table of live handles, the open
// trees, the call journal and the fault directives, and the control
// functions of kvemu.h that act on them.

#include <cassert>
#include <cstdio>

#include "emulator/kvemu.h"
#include "emulator/kvemu_call.h"
#include "emulator/kvemu_quirks.h"
#include "emulator/kvemu_state.h"
#include "emulator/kvemu_store.h"
#include "emulator/kvemu_text.h"

namespace {

// Calls made before any tree is known are kept for the tree that the attach
// finds; bounded so a process that never attaches does not grow.
constexpr size_t kPendingLimit = 4096;

bool Matches(const Fault& f, const char* op, bool deliveryOnly) {
  if (f.op != op) return false;
  const EmuState& s = State();
  if (f.agent.empty()) return !deliveryOnly;
  return !s.delivering.empty() && EqualsNoCase(f.agent, s.delivering.back());
}

// Counts the call against the directive; true when it is to fail.
bool Fires(Fault& f) {
  ++f.seen;
  uint32_t first = f.nth == 0 ? 1 : f.nth;
  uint32_t limit = f.times != 0 ? f.times : (f.nth != 0 ? 1 : UINT32_MAX);
  if (f.seen < first || f.failed >= limit) return false;
  ++f.failed;
  return true;
}

// The common case, a run without fault directives, costs a call no more
// than this test.
bool NoFaults() {
  const EmuState& s = State();
  return s.faults.empty() && (!s.currentTree || s.currentTree->faults.empty());
}

KVStatus CheckFaults(const char* op, bool deliveryOnly) {
  if (NoFaults()) return 0;
  EmuState& s = State();
  KVStatus status = 0;
  // Every matching directive counts the call, even when an earlier one fires.
  for (Fault& f : s.faults) {
    if (Matches(f, op, deliveryOnly) && Fires(f) && status == 0) status = f.status;
  }
  if (s.currentTree) {
    for (Fault& f : s.currentTree->faults) {
      if (Matches(f, op, deliveryOnly) && Fires(f) && status == 0) status = f.status;
    }
  }
  return status;
}

// FindHandle's memory of the handles it found last, a slot per handle's
// low bits: nearly every call looks up its library context, and many a
// conversion handle or the manager, again and again. An entry of the table
// never moves and a handle value is never reused, so a slot's address is
// right until its handle is erased, which EraseHandle and KvEmuReset see to.
struct RecentHandle {
  KVHandle value = 0;  // 0: empty (0 is never a handle)
  Handle* entry = nullptr;
};
constexpr size_t kRecentHandles = 16;
RecentHandle g_recent[kRecentHandles];

// Handles are odd: the bit above the lowest spreads them over every slot.
RecentHandle& RecentSlot(KVHandle h) { return g_recent[(h >> 1) % kRecentHandles]; }

void WriteTreeJournal(Tree* tree, const std::string& line) {
  EndHeldRead(tree);
  Stmt st(tree, "INSERT INTO journal(line) VALUES (?)");
  st.Bind(1, line);
  st.Exec();
}

// The parts of a call's journal line that build strings, kept out of line
// (never inlined) so that a call whose line goes nowhere, the common case,
// does not pay for their set-up.
[[gnu::noinline]] void AddDecimalField(Call& call, const char* key, int64_t value) {
  call.Field(key, std::to_string(value));
}

[[gnu::noinline]] void AddOidField(Call& call, const char* key, const uint8_t* id) {
  call.Field(key, DottedOid(id));
}

[[gnu::noinline]] void JournalCall(const char* op, const std::string& fields, KVStatus status) {
  std::string line = op;
  line += fields;
  const EmuState& s = State();
  if (!s.delivering.empty()) line += " agent=" + s.delivering.back();
  line += " status=" + std::to_string(status);
  JournalLine(line);
}

}  // namespace

EmuState& State() {
  static EmuState state;
  return state;
}

KVHandle NewHandle(HandleType type) {
  EmuState& s = State();
  if (s.nextHandle == 0) return 0;  // every value has been handed out once
  KVHandle h = s.nextHandle;
  // Odd values only; past the last one, none any more.
  s.nextHandle = h == 0xFFFFFFFFu ? 0 : h + 2;
  // Made in place: a Handle is big enough for a move to cost.
  Handle& entry = s.handles.try_emplace(h).first->second;
  entry.type = type;
  // The maker looks it up next, as a rule.
  RecentSlot(h) = RecentHandle{h, &entry};
  // Only the agent enumeration can tell when these are no longer needed:
  // the tool makes them per agent and has no call to release them.
  if (!s.deliveryStarts.empty() &&
      (type == HandleType::kPrinter || type == HandleType::kOidSet)) {
    s.deliveryHandles.push_back(h);
  }
  return h;
}

void BeginDeliveryHandles() {
  EmuState& s = State();
  s.deliveryStarts.push_back(s.deliveryHandles.size());
}

void EndDeliveryHandles() {
  EmuState& s = State();
  if (s.deliveryStarts.empty()) return;  // a reset during the delivery
  const size_t start = s.deliveryStarts.back();
  s.deliveryStarts.pop_back();
  for (size_t i = start; i < s.deliveryHandles.size(); ++i) EraseHandle(s.deliveryHandles[i]);
  s.deliveryHandles.resize(start);
}

void EraseHandle(KVHandle h) {
  RecentHandle& slot = RecentSlot(h);
  if (slot.value == h) slot = RecentHandle{};
  State().handles.erase(h);
}

namespace {

// FindHandle's way when the handle's slot remembers another one (or none).
[[gnu::noinline]] Handle* FindAndRemember(KVHandle h) {
  if (h == 0) return nullptr;
  auto& handles = State().handles;
  auto it = handles.find(h);
  if (it == handles.end()) return nullptr;
  RecentSlot(h) = RecentHandle{h, &it->second};
  return &it->second;
}

}  // namespace

Handle* FindHandle(KVHandle h, HandleType type) {
  // An empty slot holds value 0 and no entry, so 0 finds nothing either way.
  const RecentHandle& slot = RecentSlot(h);
  Handle* entry = slot.value == h ? slot.entry : FindAndRemember(h);
  // A remembered entry that is no longer the table's means that something
  // erased a handle without EraseHandle.
  assert(entry == nullptr || State().handles.find(h) != State().handles.end());
  return entry != nullptr && entry->type == type ? entry : nullptr;
}

std::shared_ptr<Tree> OpenTreeShared(const std::string& path, std::string* error) {
  EmuState& s = State();
  auto it = s.openTrees.find(path);
  if (it != s.openTrees.end()) return it->second;
  std::shared_ptr<Tree> tree = OpenTreeFile(path, error);
  if (tree) s.openTrees[path] = tree;
  return tree;
}

void JournalLine(const std::string& line) {
  EmuState& s = State();
  if (s.processJournalOn) s.processJournal.push_back(line);
  if (s.currentTree) {
    if (s.currentTree->journal) WriteTreeJournal(s.currentTree.get(), line);
  } else if (s.pending.size() < kPendingLimit) {
    s.pending.push_back(line);
  }
}

// Called by the attach once the tree is known: the calls made before it go
// into the tree's journal first.
void FlushPendingJournal() {
  EmuState& s = State();
  if (s.currentTree && s.currentTree->journal) {
    Transaction tx(s.currentTree.get());
    for (const std::string& line : s.pending) WriteTreeJournal(s.currentTree.get(), line);
    tx.Commit();
  }
  s.pending.clear();
}

bool JournalWanted() {
  const EmuState& s = State();
  return s.processJournalOn || !s.currentTree || s.currentTree->journal;
}

Call& Call::Field(const char* key, const std::string& value) {
  if (!gather_) return *this;
  fields_ += ' ';
  fields_ += key;
  fields_ += '=';
  fields_ += value;
  return *this;
}

Call& Call::Field(const char* key, int64_t value) {
  if (gather_) AddDecimalField(*this, key, value);
  return *this;
}

Call& Call::Oid(const char* key, const uint8_t* id) {
  if (gather_) AddOidField(*this, key, id);
  return *this;
}

Call& Call::Hex(const char* key, uint32_t value) {
  if (!gather_) return *this;
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(value));
  return Field(key, std::string(buf));
}

KVStatus Call::Fault() { return CheckFaults(op_, false); }

KVStatus Call::Done(KVStatus status) {
  if (JournalWanted()) JournalCall(op_, fields_, status);
  return status;
}

KVStatus DeliveryFault(const char* op) { return CheckFaults(op, true); }

// ---- Control functions (kvemu.h) ---------------------------------------------

void KvEmuSetTreeDirectory(const std::string& dir) { State().treeDir = dir; }

size_t KvEmuLiveHandleCount() { return State().handles.size(); }

void KvEmuReset() {
  EmuState& s = State();
  // Handles are numbered on from where they were, so a handle of the old
  // "process" never names an object of the new one.
  KVHandle next = s.nextHandle;
  std::string dir = s.treeDir;
  s.sets.clear();
  s.builders.clear();
  s.handles.clear();
  for (RecentHandle& slot : g_recent) slot = RecentHandle{};
  s.liveData.clear();
  s.currentTree.reset();
  s.openTrees.clear();
  s = EmuState{};
  ClearQuirks();
  KvEmuSetCodePage(0);
  s.nextHandle = next;
  s.treeDir = dir;
}

void KvEmuSetProcessJournal(bool on) {
  State().processJournalOn = on;
  State().processJournal.clear();
}

std::vector<std::string> KvEmuProcessJournal() { return State().processJournal; }

void KvEmuAddFault(const std::string& op, int32_t status, uint32_t nth, uint32_t times,
                   const std::string& agent) {
  Fault f;
  f.op = op;
  f.status = status;
  f.nth = nth;
  f.times = times;
  f.agent = agent;
  State().faults.push_back(f);
}

void KvEmuClearFaults() { State().faults.clear(); }

void KvEmuSetDirectoryFlags(uint32_t flags) { State().directoryFlags = flags; }

std::vector<std::string> KvEmuJournal(const std::string& treeFile, std::string* error) {
  std::vector<std::string> lines;
  std::string err;
  std::shared_ptr<Tree> tree = OpenTreeFile(treeFile, &err);
  if (!tree) {
    if (error != nullptr) *error = err;
    return lines;
  }
  Stmt st(tree.get(), "SELECT line FROM journal ORDER BY seq");
  while (st.Step()) lines.push_back(st.Text(0));
  if (error != nullptr) error->clear();
  return lines;
}
