// The commands: ctl/plan must not include this.
#include "ctl/plan/plan_file.h"
