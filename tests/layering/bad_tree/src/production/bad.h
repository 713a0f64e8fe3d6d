// production lies below the report.
#include "production/record.h"
#include "report/report.h"
