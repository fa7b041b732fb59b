// Install of the boot code alone, for NAND boards that boot from SPI flash:
// the package's bootloader archive goes through the boot-code writer; the
// NAND images, the firmware table and the install signatures stay as they are.
#pragma once

#include <cstdint>

// 0, the result of GetNandInfo when that fails, else -22 with g_error_text set.
int update_nand_xml_boot_only(char* text, const char* package, const char* url, uint32_t flags);
