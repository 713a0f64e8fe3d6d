// SPDX-License-Identifier: GPL-3.0-or-later
// Changing the current chip: the select-chip packet to the programmer, and
// the chip's fields in the unit once the programmer has taken it.
#pragma once

#include <cstdint>

struct UnitContext;

// Makes chip `index` current and tells the programmer (the select-chip
// packet, built with the new device code and the previous chip's other
// fields). Refused: ExchangeFailed told, the link is reset and the previous
// chip stays. Accepted: the chip's parameters derived, the operator
// refreshed. An index outside the chip list changes nothing.
void ApplyChip(UnitContext& u, int16_t index);
