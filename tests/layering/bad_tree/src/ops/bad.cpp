// ops may not use the screen program.
#include "app/messages.h"
#include "ops/operation.h"
