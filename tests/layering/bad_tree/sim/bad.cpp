// the emulator never uses ops.
#include "sim_line.h"
#include "ops/operation.h"
