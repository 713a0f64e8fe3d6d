// app may use tv and ops, never term.
#include "ops/operation.h"
#include "term/memory_backend.h"
#include "tv/view.h"
