// A plan-file source that reaches sideways into the output layer.
#include "ctl/output/output.h"
