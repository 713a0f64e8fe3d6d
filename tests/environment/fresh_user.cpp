// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program starts as a user who has set nothing up for vertan: no
// $VERTAN_DATA, and a configuration folder that does not exist, so neither an
// installed catalogue nor the machine's own ~/.config/vertan/vertan.ports can
// reach a test unless the test puts it there. The programs that tests start
// (the end-to-end tests) inherit the same environment.
#include <stdlib.h>

namespace {

const bool kFreshUser = [] {
    ::unsetenv("VERTAN_DATA");
    ::setenv("XDG_CONFIG_HOME", VERTAN_BINARY_DIR "/tests/no-such-config", 1);
    return true;
}();

}  // namespace
