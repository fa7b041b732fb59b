// The NAND parts the boot-code writer supports, and their identification.
#pragma once

#include <cstddef>

#include "installer/bootcode/nand_ctrl.h"

constexpr size_t NAND_CHIP_TABLE_ROWS = 45;
extern const nand_chip_desc nand_chip_table[NAND_CHIP_TABLE_ROWS];

// The first row matching the ID bytes (at least six), or null.
const nand_chip_desc* nand_find_chip(const uint8_t* id);

// Resets the controller, identifies the chips on the four chip enables, sets
// the geometry and the boot-area size and allocates the driver's buffers.
// 0 with the matched row in *handle; -1 no controller, no known chip (handle
// null) or a block size without a boot area; -2 out of contiguous memory.
int do_identify_n(const nand_chip_desc** handle);
