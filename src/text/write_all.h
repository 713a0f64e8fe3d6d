// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a whole block to a file descriptor.
#pragma once

#include <cstddef>

// Writes all `size` bytes of `data` to `fd`, again after an interrupted or a
// short write. True when every byte went; false at the first failure, with
// errno saying why (EIO when the system took no byte and named no error).
// For descriptors that block; one that would block counts as a failure.
bool WriteAll(int fd, const void* data, std::size_t size);
