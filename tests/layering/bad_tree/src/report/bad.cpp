// the report is no face: it never uses the command line.
#include "cli/result.h"
