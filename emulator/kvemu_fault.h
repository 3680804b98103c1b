// A fault directive: which calls fail, with which status, and how often.
// A tree file, KVEMU_FAULTS and the in-process controls give them alike.
// Nothing outside emulator/ includes this header.

#ifndef REGATE_EMULATOR_KVEMU_FAULT_H_
#define REGATE_EMULATOR_KVEMU_FAULT_H_

#include <cstdint>
#include <string>

#include "printsvc/kvclient.h"

struct Fault {
  std::string op;
  KVStatus status = 0;
  std::string agent;    // empty: any call; else only during that agent's delivery
  uint32_t nth = 0;     // 0: from the first matching call
  uint32_t times = 0;   // 0: 1 when nth is set, else unlimited
  uint32_t seen = 0;    // matching calls so far (per process)
  uint32_t failed = 0;  // calls failed so far
};

#endif  // REGATE_EMULATOR_KVEMU_FAULT_H_
