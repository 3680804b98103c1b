// The emulator's live objects: the handles it has handed out, the attribute
// data and attribute sets it lends, the modifications being built, and the
// process-wide state that holds them. Nothing outside emulator/ includes
// this header.

#ifndef REGATE_EMULATOR_KVEMU_STATE_H_
#define REGATE_EMULATOR_KVEMU_STATE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "emulator/kvemu_fault.h"
#include "printsvc/kvclient.h"

struct Tree;  // an open tree file (kvemu_store.h)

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

#endif  // REGATE_EMULATOR_KVEMU_STATE_H_
