// Registers of the NAND flash controller (0xb8010000-0xb8010348), named
// once for the controller driver: the controller level (nand_ctrl.cpp) and
// identification (nand_chip_table.cpp). Other modules reach the controller
// through nand_ctrl.h.
#pragma once

#include <cstdint>

#include "platform/reg_field.h"

constexpr uint32_t NF_ADDR0 = 0xb8010000;  // page address 7..0; window base
constexpr uint32_t NF_ADDR1 = 0xb8010004;  // page address 15..8
constexpr uint32_t NF_ADDR2 = 0xb8010008;  // page address 20..16, mode in 7..5
constexpr uint32_t NF_COL_LO = 0xb801000c;
constexpr uint32_t NF_CMD1 = 0xb8010010;
constexpr uint32_t NF_DATA = 0xb8010014;    // data byte; bit 0 = failed
constexpr uint32_t NF_MANUAL = 0xb8010018;  // manual cycles; 7 busy, 6 ready
constexpr uint32_t NF_STATUS_CMD = 0xb8010028;
constexpr uint32_t NF_ADDR3 = 0xb801002c;   // page address 23..21 in 7..5
constexpr uint32_t NF_POLL = 0xb8010030;    // status poll; bit 0 busy
constexpr uint32_t NF_BLANK = 0xb8010034;   // bit 1: page was blank
constexpr uint32_t NF_RESULT = 0xb8010038;  // bit 3: uncorrectable
constexpr uint32_t NF_COL_HI = 0xb801003c;
constexpr uint32_t NF_SECT_LO = 0xb8010100;
constexpr uint32_t NF_SECT_HI = 0xb8010104;
constexpr uint32_t NF_BUF_HANDOVER = 0xb8010110;
constexpr uint32_t NF_ECC_TYPE = 0xb8010128;  // the ECC type of the identified chip
constexpr uint32_t NF_REG_12C = 0xb801012c;
constexpr uint32_t NF_REG_13C = 0xb801013c;
constexpr uint32_t NF_CE = 0xb8010130;
constexpr uint32_t NF_AUTO = 0xb8010200;  // automatic sequence; bit 7 busy
constexpr uint32_t NF_READ_MODE = 0xb8010228;
constexpr uint32_t NF_TIMING1 = 0xb8010234;
constexpr uint32_t NF_TIMING2 = 0xb8010238;
constexpr uint32_t NF_TIMING3 = 0xb801023c;
constexpr uint32_t NF_AUTO_PREP = 0xb8010264;
constexpr uint32_t NF_SECTORS = 0xb8010270;
constexpr uint32_t NF_CMD2 = 0xb8010274;
constexpr uint32_t NF_STATUS_KEEP = 0xb801027c;
constexpr uint32_t NF_WINDOW = 0xb8010300;  // 0x10 data, 0x34 spare, 0 off
constexpr uint32_t NF_DMA_ADDR = 0xb8010304;
constexpr uint32_t NF_DMA_LEN = 0xb8010308;
constexpr uint32_t NF_DMA_CTL = 0xb801030c;  // bit 0 busy
constexpr uint32_t NF_SPARE_DMA = 0xb8010348;
// Spare DMA: bit 29 moves the spare bytes through ptr_spare_buf, bits 30:28
// are the modes identification turns on, bits 25:0 the buffer's physical
// address / 8.
constexpr RegField<> NF_SPARE_DMA_BIT31 = reg_bit(NF_SPARE_DMA, 31);
constexpr RegField<> NF_SPARE_DMA_ON = reg_bit(NF_SPARE_DMA, 29);
constexpr RegField<> NF_SPARE_DMA_MODES = reg_field(NF_SPARE_DMA, 30, 28);
constexpr RegField<> NF_SPARE_DMA_ADDR = reg_field(NF_SPARE_DMA, 25, 0);
