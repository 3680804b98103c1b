// The client libraries are linked into the program: nothing to load.
#include "printsvc/client_start.h"

std::string StartClientLibraries() { return std::string(); }
