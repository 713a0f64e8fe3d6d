// core may not use the text-mode framework.
#include "tv/view.h"
