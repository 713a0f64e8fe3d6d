// the Python module never uses the command line.
#include "chips/chip_lookup.h"
#include "cli/result.h"
