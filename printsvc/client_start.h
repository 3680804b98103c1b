// Readying the client libraries before the first operation of printsvc/kvclient.h.
//
// Builds that link the libraries (the emulator, its shared library, the
// site's libraries named when the build was configured) have nothing to do.
// A build that finds them at run time (REGATE_CLIENT=runtime) loads them here
// from REGATE_CLIENT_LIBRARIES and fills its table of operations; until then
// no operation may be called.

#ifndef REGATE_PRINTSVC_CLIENT_START_H_
#define REGATE_PRINTSVC_CLIENT_START_H_

#include <string>

// The programs' exit status when the client libraries cannot be used: the
// run ends before anything was asked, logged or changed.
constexpr int kExitClientLibraries = 4;

// "" when every operation can be called; otherwise the one line (without its
// line feed) that names the variable, library or operation and says why not.
// Called once, before the first operation.
std::string StartClientLibraries();

#endif  // REGATE_PRINTSVC_CLIENT_START_H_
