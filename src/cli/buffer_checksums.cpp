// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/buffer_checksums.h"

#include <algorithm>

#include "buffer/page_buffer.h"
#include "core/unit.h"
#include "text/checksums.h"

// Runs CRC-32 and SHA-256 together over the leading bytes, page by page, and stores both as hex;
// without buffer pages the result is left untouched.
void AttachBufferChecksums(UnitContext& u, OperationResult& r, int64_t bytes) {
    if (!u.BufferPages) return;
    const PageCollection& pages = *u.BufferPages;
    Crc32 crc;
    Sha256 sha;
    for (int page = 0; bytes > 0 && page < pages.Count(); ++page) {
        // The last page may be partial, and only its leading part counts.
        const auto n = static_cast<std::size_t>(std::min<int64_t>(bytes, kPageSize));
        crc.Add(pages.At(page), n);
        sha.Add(pages.At(page), n);
        bytes -= static_cast<int64_t>(n);
    }
    r.Crc32 = crc.Hex();
    r.Sha256 = sha.Hex();
}
