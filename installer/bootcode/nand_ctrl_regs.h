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

// ---- fields of the other registers ---------------------------------------------------------

// Page address: bits 7..0 in NF_ADDR0, 15..8 in NF_ADDR1, 20..16 in NF_ADDR2
// (with the address-mode code above them), 23..21 in NF_ADDR3.
constexpr BitField<> NF_PAGE_BITS_7_0 = field_bits(7, 0);
constexpr BitField<> NF_PAGE_BITS_15_8 = field_bits(15, 8);
constexpr BitField<> NF_PAGE_BITS_20_16 = field_bits(20, 16);
constexpr BitField<> NF_PAGE_BITS_23_21 = field_bits(23, 21);
constexpr RegField<> NF_ADDR0_PAGE = reg_field(NF_ADDR0, 7, 0);
constexpr RegField<> NF_ADDR1_PAGE = reg_field(NF_ADDR1, 7, 0);
constexpr RegField<> NF_ADDR2_PAGE = reg_field(NF_ADDR2, 4, 0);
constexpr RegField<> NF_ADDR2_MODE = reg_field(NF_ADDR2, 7, 5);  // address-mode code
constexpr RegField<> NF_ADDR3_PAGE = reg_field(NF_ADDR3, 7, 5);
constexpr uint32_t NF_ADDR_MODE_ID = 7;                          // the ID read's one address cycle

// Column of a single-byte read: bits 7..0 in NF_COL_LO, the rest in NF_COL_HI.
constexpr BitField<> NF_COLUMN_BITS_7_0 = field_bits(7, 0);
constexpr RegField<> NF_COL_LO_COLUMN = reg_field(NF_COL_LO, 7, 0);
constexpr RegField<> NF_COL_HI_COLUMN = reg_field(NF_COL_HI, 7, 0);

// Command bytes of the chip (NF_CMD1, NF_CMD2, NF_STATUS_CMD).
constexpr uint32_t NF_CMD_READ = 0x00;
constexpr uint32_t NF_CMD_READ_START = 0x30;
constexpr uint32_t NF_CMD_PROGRAM = 0x80;
constexpr uint32_t NF_CMD_PROGRAM_START = 0x10;
constexpr uint32_t NF_CMD_ERASE = 0x60;
constexpr uint32_t NF_CMD_ERASE_START = 0xD0;
constexpr uint32_t NF_CMD_READ_STATUS = 0x70;
constexpr uint32_t NF_CMD_READ_ID = 0x90;
constexpr uint32_t NF_CMD_RESET = 0xFF;

// Data byte of a single-byte read; bit 0 of the chip's status: failed.
constexpr RegField<> NF_DATA_BYTE = reg_field(NF_DATA, 7, 0);
constexpr RegField<> NF_DATA_FAILED = reg_bit(NF_DATA, 0);

// Manual cycles: bit 7 starts one (reads 1 while busy), bits 2:0 its kind;
// bit 6 reads 1 once the chip is ready.
constexpr RegField<> NF_MANUAL_GO = reg_bit(NF_MANUAL, 7);
constexpr RegField<> NF_MANUAL_READY = reg_bit(NF_MANUAL, 6);
constexpr RegField<> NF_MANUAL_CYCLE = reg_field(NF_MANUAL, 2, 0);
enum : uint32_t {
    NF_CYCLE_COMMAND = 0,    // the byte of NF_CMD1
    NF_CYCLE_ADDRESS = 1,    // the address bytes
    NF_CYCLE_DATA_BYTE = 2,  // one data byte into NF_DATA
    NF_CYCLE_DATA_IN = 4,    // data into the controller's buffer
};

// Status poll: the code that starts it; bit 0 reads 1 while it runs.
constexpr uint32_t NF_POLL_START = 0x0D;
constexpr RegField<> NF_POLL_BUSY = reg_bit(NF_POLL, 0);

// Blank flag: writing bit 0 clears it, bit 1 reads 1 when the page read was blank.
constexpr RegField<> NF_BLANK_CLEAR = reg_bit(NF_BLANK, 0);
constexpr RegField<> NF_BLANK_PAGE = reg_bit(NF_BLANK, 1);
// ECC result: bit 3 reads 1 when the page read was uncorrectable.
constexpr RegField<> NF_RESULT_UNCORRECTABLE = reg_bit(NF_RESULT, 3);

// Sector size (or the ID read's byte count): bits 7..0 in NF_SECT_LO, 13..8
// in NF_SECT_HI, whose bit 7 is set for reads.
constexpr BitField<> NF_SECTOR_BITS_7_0 = field_bits(7, 0);
constexpr BitField<> NF_SECTOR_BITS_13_8 = field_bits(13, 8);
constexpr RegField<> NF_SECT_LO_SIZE = reg_field(NF_SECT_LO, 7, 0);
constexpr RegField<> NF_SECT_HI_SIZE = reg_field(NF_SECT_HI, 5, 0);
constexpr RegField<> NF_SECT_HI_READ = reg_bit(NF_SECT_HI, 7);

// Who holds the controller's buffer, as the driver hands it over.
constexpr RegField<> NF_BUF_OWNER = reg_field(NF_BUF_HANDOVER, 1, 0);
enum : uint32_t {
    NF_BUF_IDLE = 0,       // programs, single-byte reads
    NF_BUF_CONTROLLER = 1, // before a read fills it
    NF_BUF_PROCESSOR = 2,  // after, for the processor to read
};

// Chip enables, active low: bit c low selects chip c (NF_CE_CHIP.at(c)).
constexpr RegField<> NF_CE_ALL = reg_field(NF_CE, 4, 0);
constexpr RegField<> NF_CE_CHIP = reg_bit(NF_CE, 0);

// Automatic sequences: bit 7 starts one (reads 1 while busy), bits 3:0 its kind.
constexpr RegField<> NF_AUTO_GO = reg_bit(NF_AUTO, 7);
constexpr RegField<> NF_AUTO_SEQUENCE = reg_field(NF_AUTO, 3, 0);
enum : uint32_t {
    NF_SEQ_PROGRAM_SMALL = 0x0,  // program a 512-byte page
    NF_SEQ_PROGRAM = 0x1,        // program a larger page
    NF_SEQ_READ = 0x2,           // read a larger page
    NF_SEQ_READ_SMALL = 0x3,     // read a 512-byte page
    NF_SEQ_NO_DATA = 0xA,        // command, address and command cycles: an erase or a byte read
};

// Page reads: bit 7 set (the ID, byte and spare-window reads and the
// programs clear the register).
constexpr RegField<> NF_READ_MODE_PAGE = reg_bit(NF_READ_MODE, 7);
// The ID read's slow timing, in each of NF_TIMING1..3.
constexpr uint32_t NF_TIMING_ID = 10;
// Bit 7 readies the automatic sequence started next.
constexpr RegField<> NF_AUTO_PREP_ON = reg_bit(NF_AUTO_PREP, 7);
// Status kept by the controller: bit 5 as it comes up (kept for every
// sequence), bit 4 added for an erase.
constexpr RegField<> NF_KEEP_STATUS = reg_bit(NF_STATUS_KEEP, 5);
constexpr RegField<> NF_KEEP_ERASE = reg_bit(NF_STATUS_KEEP, 4);

// Processor window onto the controller's buffers: bits 7:4 what it shows
// (0 nothing, 1 the data buffer, 3 a spare window), bits 3:0 which spare
// window.
constexpr RegField<> NF_WINDOW_SHOWS = reg_field(NF_WINDOW, 7, 4);
constexpr RegField<> NF_WINDOW_SPARE_NO = reg_field(NF_WINDOW, 3, 0);
enum : uint32_t { NF_WINDOW_OFF = 0, NF_WINDOW_DATA = 1, NF_WINDOW_SPARE = 3 };
constexpr uint32_t NF_SPARE_WINDOW_WORDS = 4;  // the spare window of the sectors' spare words

// Page DMA: bit 0 starts it (reads 1 while busy), bit 1 moves flash to memory.
constexpr RegField<> NF_DMA_GO = reg_bit(NF_DMA_CTL, 0);
constexpr RegField<> NF_DMA_TO_MEMORY = reg_bit(NF_DMA_CTL, 1);
// DMA addresses are physical addresses / 8, lengths in 512-byte units.
constexpr unsigned NF_DMA_ADDR_SHIFT = 3;
constexpr unsigned NF_DMA_LEN_SHIFT = 9;
