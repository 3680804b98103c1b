// A plan-file source that reaches up to the commands above it.
#include "ctl/commands/commands.h"
