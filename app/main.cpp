// The tool's entry point: the dialogue runs in RunFrontEnd, and the process
// ends through the console module with the status it returns.

#include "console/console.h"
#include "app/front_end.h"

int main(int argc, char** argv) { ConsoleExit(RunFrontEnd(argc, argv)); }
