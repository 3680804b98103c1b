// PLACEHOLDER until the front end lands.
#include "printsvc/connection.h"
int main() { return ConnectAndEnumerateAgents() == -1 ? 2 : 0; }
