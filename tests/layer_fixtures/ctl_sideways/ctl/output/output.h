// The output layer.
#include "ctl/base/json.h"
