// The manager connection: the two prompts, the directory context, the
// library start-up, the attach and the enumeration of the manager's agents.

#include "migration/connection.h"

#include <cstdio>

#include "console/console.h"
#include "migration/agent_callback.h"
#include "log/migration_log.h"
#include "log/log_texts.h"
#include "printsvc/attribute_ids.h"

KVHandle DirectoryContext = 0;
uint32_t DirectoryFlags = 0;
KVHandle LibraryContext = 0;
KVHandle ManagerRef = 0;
KVUnicode ManagerNameW[kNameWCapacity];
KVUnicode TreeNameW[kNameWCapacity];

namespace {

// Local text of the answers: 199 characters and the terminator.
constexpr size_t kNameCapacity = 200;
constexpr size_t kEnumFailureCapacity = 256;

constexpr char kManagerPrompt[] = "\nEnter the QORAM name (.QORAMName.Context): ";
constexpr char kTreePrompt[] = "Enter the Tree name (KVTree):              ";
// Both prompts are 43 characters wide so the answers line up.
static_assert(sizeof(kManagerPrompt) - 2 == 43, "manager prompt width");
static_assert(sizeof(kTreePrompt) - 1 == 43, "tree prompt width");


}  // namespace

uint32_t AdjustDirectoryFlags(uint32_t flags) { return (flags & ~0x02u) | 0x44u; }

bool ConnectManager(const char* managerName, const char* treeName, const LineSink& failed) {
  if (KVDSCreateContextHandle(&DirectoryContext) != 0) failed("KVDSCreateContextHandle" REGATE_LOG_FAILED);
  if (KVDSSetContext(DirectoryContext, KVDS_KEY_NAME_CONTEXT, "[Root]") != 0) {
    failed("KVDSSetContext" REGATE_LOG_FAILED);
  }
  // Without the flag word neither the flags nor the tree name are written.
  uint32_t flags = 0;
  const bool flagsRead = KVDSGetContext(DirectoryContext, KVDS_KEY_FLAGS, &flags) == 0;
  if (!flagsRead) {
    failed("KVDSGetContext" REGATE_LOG_FAILED);
  } else {
    // The library may keep the word's address, so it lives with the context.
    DirectoryFlags = AdjustDirectoryFlags(flags);
    if (KVDSSetContext(DirectoryContext, KVDS_KEY_FLAGS, &DirectoryFlags) != 0) {
      failed("KVDSSetContext" REGATE_LOG_FAILED);
    }
  }

  uint32_t unused[4] = {0, 0, 0, 0};
  if (KVDPLibInit(1, 3, 0, 0, KVDP_LIB_FIXED_1, KVDP_LIB_FIXED_2, &LibraryContext, &unused[0],
                  &unused[1], &unused[2], &unused[3]) < 0) {
    // The context may be unusable: taking the conversion handles from it
    // would act on garbage, so the run stops here.
    failed("KVDPLibInit" REGATE_LOG_FAILED);
    return false;
  }
  if (KVDPNSrvSetNativeVTXContext(LibraryContext, DirectoryContext) < 0) {
    failed("KVDPNSrvSetNativeVTXContext" REGATE_LOG_FAILED);
  }

  KVHandle toUnicode = 0;
  KVHandle toLocal = 0;
  KVDPGetConversionHandles(LibraryContext, &toUnicode, &toLocal);
  uint32_t count = 0;
  if (KVLocalToUnicode(toUnicode, ManagerNameW, kNameWCapacity, managerName, 3, &count) < 0) {
    failed("KVLocalToUnicode" REGATE_LOG_FAILED);
  }
  if (KVLocalToUnicode(toUnicode, TreeNameW, kNameWCapacity, treeName, 3, &count) < 0) {
    failed("KVLocalToUnicode" REGATE_LOG_FAILED);
  }
  // Key 11 is set only now, so that the context carries the entered tree
  // name rather than the empty buffer it held before the conversion.
  if (flagsRead && KVDSSetContext(DirectoryContext, KVDS_KEY_TREE_NAME, TreeNameW) != 0) {
    failed("KVDSSetContext" REGATE_LOG_FAILED);
  }

  const NameRecord attach = {0, ManagerNameW, TreeNameW};
  KVDPPsmAttach(LibraryContext, &attach, &ManagerRef);  // the reference decides
  if (ManagerRef == 0) {
    failed(kLogNotReached);
    return false;
  }
  return true;
}

KVStatus EnumerateAgents(const uint8_t* const* oids, size_t oidCount, KVDPEnumCallback callback,
                         const LineSink& failed, OidSetFailure onSetFailure) {
  const bool strict = onSetFailure == OidSetFailure::kStop;
  KVHandle oidSet = 0;
  KVStatus setStatus = KVDPOSCreateRef(LibraryContext, 2, &oidSet);
  if (setStatus != 0 || oidSet == 0) {
    failed("KVDPOSCreateRef" REGATE_LOG_FAILED);
    if (strict) return setStatus != 0 ? setStatus : -1;
  }
  for (size_t i = 0; i < oidCount; ++i) {
    setStatus = KVDPOSAddOid(LibraryContext, oidSet, oids[i]);
    if (setStatus != 0) {
      failed("KVDPOSAddOid" REGATE_LOG_FAILED);
      if (strict) return setStatus;
    }
  }

  const KVStatus status = KVDPPsmEnumMODObjects(LibraryContext, ManagerRef, kOidPrinterAgentClass,
                                                0, oidSet, callback, 0);
  if (status < 0 || (strict && status != 0)) {
    char text[kEnumFailureCapacity];
    std::snprintf(text, sizeof(text), REGATE_LOG_ENUMERATION_FAILED_HEAD "%s\r\n%s\r\n%s",
                  "Error attaching to selected QORA Manager or VTX Tree.",
                  "Check to ensure that the selected QORA Manager is loaded and running",
                  "and that you are authenticated to the specified tree.");
    failed(text);
  }
  return status;
}

int32_t ConnectWithNames(const char* managerName, const char* treeName) {
  if (!ConnectManager(managerName, treeName, LogAlways)) return -1;
  const uint8_t* const agentOids[] = {kOidAgentName, kOidDirectoryName, kOidPdsExecAndParams};
  EnumerateAgents(agentOids, sizeof(agentOids) / sizeof(agentOids[0]), ObjInsCallback, LogAlways);
  return 0;
}

int32_t ConnectAndEnumerateAgents() {
  // A refused answer (end of input, or longer than 199 characters) leaves the
  // name empty, so the attach fails instead of using a cut or undefined name.
  char line[kNameCapacity];
  ConsolePrintText(kManagerPrompt);
  if (!ConsoleReadLine(line, sizeof(line))) line[0] = '\0';
  const char* start = line;
  while (*start == ' ') ++start;
  char managerName[kNameCapacity];
  std::snprintf(managerName, sizeof(managerName), "%s", start);

  char treeName[kNameCapacity];
  ConsolePrintText(kTreePrompt);
  if (!ConsoleReadWord(treeName, sizeof(treeName))) treeName[0] = '\0';

  return ConnectWithNames(managerName, treeName);
}
