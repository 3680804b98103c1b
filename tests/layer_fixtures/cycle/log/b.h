#include "console/a.h"
