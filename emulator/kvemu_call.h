// One call of an operation: the process's first call takes the fault file
// and the code page, every call is checked against the fault directives and
// written to the journal. Nothing outside emulator/ includes this header.

#ifndef REGATE_EMULATOR_KVEMU_CALL_H_
#define REGATE_EMULATOR_KVEMU_CALL_H_

#include <cstdint>
#include <string>

#include "printsvc/kvclient.h"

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

#endif  // REGATE_EMULATOR_KVEMU_CALL_H_
