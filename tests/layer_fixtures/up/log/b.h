#include "migration/c.h"
