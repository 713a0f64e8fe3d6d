// SPDX-License-Identifier: GPL-3.0-or-later
// The digest a job keeps of its image: the SHA-256 of the file's bytes, as
// lower-case hex (text/checksums.h computes it, and the CRC-32 and SHA-256
// the record keeps of what went into a chip).
#pragma once

#include <string>

#include "text/checksums.h"

// The SHA-256 of a whole file's bytes; false when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string* hex);
