// REGATE_CLIENT=runtime: the client libraries named by REGATE_CLIENT_LIBRARIES
// loaded when the program starts, every operation looked up once into the
// table (runtime/client_table.h), and on 32-bit Windows the libraries'
// calling convention settled, by REGATE_CLIENT_CALLCONV or by proof. Whatever
// goes wrong is found here, before the first operation, and said in one line.

#include <string>
#include <vector>

#include "printsvc/client_start.h"
#include "runtime/client_table.h"
#include "runtime/library_os.h"

#if defined(_WIN32) && !defined(_WIN64)
#include "runtime/stack_probe.h"
#define KV_RUNTIME_TWO_CONVENTIONS 1
#endif

namespace {

const char kLibrariesVariable[] = "REGATE_CLIENT_LIBRARIES";

// The names of the list, each trimmed of blanks and of one pair of double
// quotes around it (as a Windows "set" keeps them); empty names dropped.
std::vector<std::string> SplitLibraries(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    const size_t first = name.find_first_not_of(" \t");
    const size_t last = name.find_last_not_of(" \t");
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      name = name.substr(1, name.size() - 2);
    }
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

struct Library {
  std::string name;
  void* handle;
};

// Where an operation was found, and under which exported name.
struct Found {
  ClientFunction function = nullptr;
  const Library* library = nullptr;
  std::string exportedName;
};

Found FindOperation(const std::vector<Library>& libraries, int op) {
  const std::string name = kOperationNames[op];
  std::vector<std::string> candidates{name};
#ifdef KV_RUNTIME_TWO_CONVENTIONS
  // A stdcall library may export the names decorated with their argument
  // bytes, with or without the leading underscore.
  const std::string bytes = std::to_string(kOperationArgumentBytes[op]);
  candidates.push_back(name + "@" + bytes);
  candidates.push_back("_" + name + "@" + bytes);
#endif
  Found found;
  for (const Library& library : libraries) {
    for (const std::string& candidate : candidates) {
      found.function = FindClientFunction(library.handle, candidate.c_str());
      if (found.function != nullptr) {
        found.library = &library;
        found.exportedName = candidate;
        return found;
      }
    }
  }
  return found;
}

std::string LibraryList(const std::vector<Library>& libraries) {
  std::string list;
  for (const Library& library : libraries) {
    list += (list.empty() ? "'" : ", '") + library.name + "'";
  }
  return list;
}

#ifdef KV_RUNTIME_TWO_CONVENTIONS
const char kCallconvVariable[] = "REGATE_CLIENT_CALLCONV";

// "" when the convention is settled in clientStdcallGbl, else the line.
std::string SettleConvention(const Found found[kOperationCount]) {
  std::string setting;
  const bool set = ReadEnvironment(kCallconvVariable, &setting) && !setting.empty();
  if (set && setting != "stdcall" && setting != "cdecl") {
    return std::string(kCallconvVariable) + " is '" + setting +
           "': set it to stdcall or cdecl, as the client libraries' vendor states, or leave it unset";
  }
  // Proof 1: a decorated export name is a stdcall function's.
  const Found* decorated = nullptr;
  for (int op = 0; op < kOperationCount && decorated == nullptr; ++op) {
    if (found[op].exportedName != kOperationNames[op]) decorated = &found[op];
  }
  if (decorated != nullptr) {
    if (set && setting == "cdecl") {
      return std::string(kCallconvVariable) + " is cdecl, but '" + decorated->library->name +
             "' exports " + decorated->exportedName + ", a stdcall name: set it to stdcall";
    }
    clientStdcallGbl = true;
    return std::string();
  }
  if (set) {
    // Stated: trusted, and nothing called to check it (the probe is a call
    // into the library, and a stated convention needs none).
    clientStdcallGbl = setting == "stdcall";
    return std::string();
  }
  // Proof 2: the stack use of an operation without side effects.
  switch (ProbeConvention(found[kOp_KVUnicodeLength].function)) {
    case ProbedConvention::kStdcall:
      clientStdcallGbl = true;
      return std::string();
    case ProbedConvention::kCdecl:
      clientStdcallGbl = false;
      return std::string();
    case ProbedConvention::kUnproven:
      break;
  }
  return std::string("the calling convention of the client libraries cannot be proven: set ") +
         kCallconvVariable + " to stdcall or cdecl, as the libraries' vendor states";
}
#endif

}  // namespace

std::string StartClientLibraries() {
  std::string list;
  if (!ReadEnvironment(kLibrariesVariable, &list)) {
    return std::string(kLibrariesVariable) +
           " is not set: set it to the platform's client libraries, separated by ';'";
  }
  const std::vector<std::string> names = SplitLibraries(list);
  if (names.empty()) {
    return std::string(kLibrariesVariable) +
           " is empty: set it to the platform's client libraries, separated by ';'";
  }
  std::vector<Library> libraries;
  for (const std::string& name : names) {
    const OpenedLibrary opened = OpenClientLibrary(name);
    if (opened.handle == nullptr) {
      return std::string(kLibrariesVariable) + ": the library '" + name + "' " + opened.why;
    }
    libraries.push_back({name, opened.handle});
  }
  Found found[kOperationCount];
  for (int op = 0; op < kOperationCount; ++op) {
    found[op] = FindOperation(libraries, op);
    if (found[op].function == nullptr) {
      return std::string(kLibrariesVariable) + ": the operation " + kOperationNames[op] +
             " is in none of the libraries " + LibraryList(libraries) +
             ": name every client library of the platform";
    }
  }
#ifdef KV_RUNTIME_TWO_CONVENTIONS
  const std::string line = SettleConvention(found);
  if (!line.empty()) return line;
#endif
  for (int op = 0; op < kOperationCount; ++op) clientOperationsGbl[op] = found[op].function;
  return std::string();
}
