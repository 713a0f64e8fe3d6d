// SPDX-License-Identifier: GPL-3.0-or-later
// The strong checksums of a result (text/checksums.h) over the data it
// moved: the first bytes of the buffer, which hold what was read from the
// chip or what was programmed into it.
#pragma once

#include <cstdint>

#include "cli/result.h"

struct UnitContext;

// CRC-32 and SHA-256 of the first `bytes` bytes of the buffer into `r`.
void AttachBufferChecksums(UnitContext& u, OperationResult& r, int64_t bytes);
