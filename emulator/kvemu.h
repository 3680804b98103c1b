// Control surface of the print-services emulator, for kvtree and the tests.
// The tool itself never includes this header: it sees only printsvc/.
//
// A tree named T lives in the SQLite file "T.kvtree" in the tree directory
// (the working directory unless a test sets another one).

#ifndef REGATE_EMULATOR_KVEMU_H_
#define REGATE_EMULATOR_KVEMU_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Exported by the emulator's shared library (REGATE_CLIENT=shared) for the
// tests; empty everywhere else. No program may import any of it.
#ifndef KVEMU_API
#define KVEMU_API
#endif

// Directory in which the emulated directory looks for "<tree>.kvtree" files;
// empty means the working directory.
KVEMU_API void KvEmuSetTreeDirectory(const std::string& dir);

// Handle lifetimes. Printer references and OID sets made while the agent
// enumeration delivers an agent (inside its callback, nested calls and
// enumerations included) end when that delivery ends, so a run over any
// number of agents keeps a flat handle table; every other handle lives until
// it is released, or until the process ends when nothing releases it. A
// handle that has ended gets the bad-handle status (-301), never another
// object: handle values only count up and are never handed out twice (once
// they run out, calls that would make a handle fail with -304).
//
// KVDPASReleaseRef(ctx, ref) takes one address, of a modification handle or
// of an attribute set's address, and tells them apart without a guess and
// without reading past what the caller passed: every handle is odd, and
// every attribute set lives at an address aligned to 8 whose low 32 bits
// are never 0. It reads the first 4 bytes at `ref` (in bounds for a
// KVHandle and for a pointer; on the little-endian targets a pointer's low
// half): odd is a handle, released when it is a live modification; 0 is
// refused; otherwise the whole pointer is read only when those 4 bytes are
// the low half of a live set's address (a handle variable, odd or 0, never
// holds one), and it is released when it is that set. Everything else gets
// -301 and is left as it was.
// The number of live handles (for tests of that flat table).
KVEMU_API size_t KvEmuLiveHandleCount();

// The SQLite settings every tree connection runs with; the scale benchmark's
// floor (bench/scale_floor.cpp) makes its commits with the same.
KVEMU_API extern const char kKvEmuStoreSettings[];

// Forgets every handle and closes every open tree, as a new process would
// start (for in-process tests): in-process faults, the process journal and
// the directory flag word go back to their start; the tree directory stays.
KVEMU_API void KvEmuReset();

// Sets the local code page of the locale library's two conversions for this
// process, as KVEMU_CODE_PAGE does for a process that starts; 0 goes back
// to the variable's (1252 when it is not set). False, and nothing changed,
// for a code page the library does not convert.
KVEMU_API bool KvEmuSetCodePage(unsigned codePage);

// Creates the tree file `treeFile` from fixture JSON. Refuses to overwrite an
// existing file. Returns "" on success, otherwise a one-line message naming
// the problem (and then no file is left behind).
KVEMU_API std::string KvEmuCreateTree(const std::string& treeFile, const std::string& fixtureJson);

// The tree's current state as fixture JSON (pretty-printed). On failure
// returns "" and sets *error to a one-line message.
KVEMU_API std::string KvEmuExportTree(const std::string& treeFile, std::string* error);

// The recorded calls of a tree with "journal": true, oldest first. One line
// per call: the operation name first, then key=value fields that identify
// objects and attributes (object=<id>, class=<dotted oid>, attr=<dotted oid>,
// key=<n>, ...), and "status=<n>" last.
KVEMU_API std::vector<std::string> KvEmuJournal(const std::string& treeFile, std::string* error);

// Journal details. A call is journaled when it returns, so an enumeration's
// line follows the lines of the calls its callbacks made. Calls made while
// an agent is being delivered carry " agent=<name>" just before the status.
// Lines per operation (fields in this order; <oid> dotted):
//   KVDSCreateContextHandle status=
//   KVDSSetContext key=1 value=0x45 | key=3 value=[Root] | key=11 tree=<name>
//   KVDSGetContext key=1 [value=0x03 on success]
//   KVLocalToUnicode capacity=<n> flags=<n>    KVUnicodeToLocal (the same)
//   KVUnicodeLength result=<n> status=0        KVUnicodeSize result=<n> status=0
//   KVDPLibInit   KVDPNSrvSetNativeVTXContext   KVDPGetConversionHandles
//   KVDPOSCreateRef kind=<n>                   KVDPOSAddOid attr=<oid>
//   KVDPASMakeAVPRef object=<id>               KVDPASSetAVPByAttributeId object=<id> attr=<oid>
//   KVDPASCreateRef                            KVDPASAddAttribute attr=<oid>
//   KVDPASAddValue attr=<oid> kind=<n>         KVDPASReleaseRef what=modification|attributeset
//   KVDPPsmAttach tree=<t> manager=<m>         KVDPPsmEnumMODObjects class=<oid>
//   KVDPPsmModifyMODObjectAttrs class=<oid> object=<id> attr=<oid>...
//   KVDPPsmDeleteMODObject class=<oid> object=<id>
//   KVDPPrtCreateRefBasedOnFQN printer=<fqn>   KVDPPrtCreateRefBasedOnPSM manager=<m> name=<agent>
//   KVDPPrtEnumMODObjects class=<oid>          Kvdpprtgetattributeset [count=<n> on success]
// Calls made before any tree is known (directory context, start-up, the
// name conversions) are kept and written into the tree's journal when the
// attach finds the tree.

// A process-wide, in-memory journal of every call (same lines), for
// in-process tests; switching it on or off clears it.
KVEMU_API void KvEmuSetProcessJournal(bool on);
KVEMU_API std::vector<std::string> KvEmuProcessJournal();

// An in-process fault directive, applying to any call (before the attach
// too): calls of `op` fail with `status` and do nothing else. `agent`
// (non-empty) limits it to calls made while that agent is being delivered
// by the agent enumeration, and to that delivery itself (the enumeration
// then stops there with `status`). Matching calls are counted per process:
// from the `nth` (0: the first) on, `times` of them fail (0: one when nth is
// given, otherwise every one). Tree files hold the same directives.
KVEMU_API void KvEmuAddFault(const std::string& op, int32_t status, uint32_t nth = 0, uint32_t times = 0,
                   const std::string& agent = "");
KVEMU_API void KvEmuClearFaults();

// The flag word that KVDSGetContext key 1 yields for directory contexts
// created from now on (default 0x03).
KVEMU_API void KvEmuSetDirectoryFlags(uint32_t flags);

// Ways in which a client library may misbehave within its interface, for
// in-process tests of the tool's guards. All are off at start and after
// KvEmuReset.
enum class KvEmuQuirk {
  // KVUnicodeToLocal uses the whole capacity for text: a text that fills
  // the buffer or is longer leaves it full, without a terminator, status 0.
  kFillWithoutTerminator,
  // Delivered values of the attribute `attr` (dotted identifier) carry a
  // null data pointer (agent enumeration and printer attribute sets).
  kNullValueData,
  // Delivered directory-name values carry a null address in field4.
  kNullDirectoryName,
  // Kvdpprtgetattributeset hands out a set with a null array and a non-zero
  // count.
  kNullAttributeArray,
  // KVDSSetContext keeps the address given for key 1 instead of copying the
  // flag word, and every later attach reads the word through it again; the
  // attach's journal line then carries "flags=0x.." before its status.
  kKeepFlagsAddress,
};
KVEMU_API void KvEmuSetQuirk(KvEmuQuirk quirk, const std::string& attr = "");

#endif  // REGATE_EMULATOR_KVEMU_H_
