// Registers of the panel layer, each named once with its fields: the display
// timing generator (D domain, named in platform/dtg_regs.h), the display
// PLL, the LVDS transmitter with its pads and power, the 27 MHz counter, and
// the open-cell panel interface's set-up sequence.
#pragma once

#include <cstdint>

#include "platform/dtg_regs.h"
#include "platform/reg_field.h"

namespace panel_reg {

// The display timing generator and the main display (the D domain) are
// named in platform/dtg_regs.h.
using namespace dtg_reg;

// ---- display PLL ------------------------------------------------------------------------------

constexpr uint32_t kDpllCodes = 0xb8000530;
constexpr BitField<> kDpllM = field_bits(29, 20);  // M - 2
constexpr BitField<> kDpllN = field_bits(19, 12);  // N - 2
constexpr BitField<> kDpllBand = field_bits(10, 8);
constexpr uint32_t kDpllControl = 0xb8000534;
constexpr RegField<> kDpllBits23_22 = reg_field(kDpllControl, 23, 22);
constexpr RegField<> kDpllBits21_20 = reg_field(kDpllControl, 21, 20);
constexpr RegField<> kDpllBit17 = reg_bit(kDpllControl, 17);
constexpr RegField<> kDpllBit14 = reg_bit(kDpllControl, 14);
constexpr RegField<> kDpllDivider = reg_field(kDpllControl, 13, 12);  // 0 for divide 1 ... 3 for 8
constexpr RegField<> kDpllBit6 = reg_bit(kDpllControl, 6);
constexpr RegField<> kDpllBit3 = reg_bit(kDpllControl, 3);
constexpr RegField<> kDpllBit0 = reg_bit(kDpllControl, 0);
constexpr uint32_t kDpllOffset = 0xb8000540;
constexpr RegField<> kDpllWrite = reg_bit(kDpllOffset, 31);
constexpr RegField<> kDpllDdsOffset = reg_field(kDpllOffset, 27, 16);  // 2048 the centre
constexpr RegField<> kDpllLastLineTune = reg_bit(kDpllOffset, 15);
constexpr RegField<> kDpllTuning = reg_field(kDpllOffset, 13, 8);
constexpr RegField<> kDpllLoad2 = reg_bit(kDpllOffset, 2);
constexpr RegField<> kDpllLoad0 = reg_bit(kDpllOffset, 0);
constexpr uint32_t kDpllLoads = bit_mask(2) | bit_mask(0);  // writing 1 loads the new values
constexpr uint32_t kDpllFinalKeep = field_mask(7, 3) | bit_mask(1);  // the bits the last write of a set-up keeps

// ---- LVDS transmitter, pads and power ---------------------------------------------------------

constexpr uint32_t kOutputBlock = 0xb802d000;          // display output (LVDS) block
constexpr uint32_t kLvdsControl = kOutputBlock + 0x00c;  // whole-word modes; bits 3:0 the four ports
constexpr uint32_t kLvdsFourPorts = field_mask(3, 0);
constexpr RegField<> kLvdsOptionBit6 = reg_bit(kLvdsControl, 6);  // iCONFIG_BIT6
constexpr RegField<> kLvdsMirror = reg_bit(kLvdsControl, 7);
constexpr uint32_t kLvdsPortModes = kOutputBlock + 0x010;
constexpr RegField<> kLvdsPortMode = reg_field(kLvdsPortModes, 22, 20);

constexpr uint32_t kLvdsPhyBlock = 0xb8000950;
constexpr uint32_t kLvdsPhy95c = kLvdsPhyBlock + 0x0c;
constexpr uint32_t kLvdsPhyBits31_30 = field_mask(31, 30);
constexpr uint32_t kLvdsPhy960 = kLvdsPhyBlock + 0x10;
constexpr uint32_t kLvdsPads = kLvdsPhyBlock + 0x14;
constexpr uint32_t kLvdsPadsOn = bit_mask(6);
constexpr uint32_t kLvdsPhy96c = kLvdsPhyBlock + 0x1c;
constexpr uint32_t kLvdsPower = kLvdsPhyBlock + 0x24;
constexpr uint32_t kLvdsPowerOn = field_mask(5, 4);
constexpr uint32_t kLvdsPowerAll = field_mask(7, 0);
constexpr uint32_t kPanelPins = 0xb801bce0;
constexpr uint32_t kPanelPinsOn = field_mask(7, 0);

// The free-running 27 MHz counter.
constexpr uint32_t kCounter27M = 0xb801b638;

// ---- open-cell panel interface ----------------------------------------------------------------

constexpr uint32_t kPinMuxBlock = 0xb8000800;
constexpr uint32_t kPinMux80c = kPinMuxBlock + 0x0c;
constexpr uint32_t kPinMux80cOpenCell = field_mask(15, 12);
constexpr uint32_t kGpioDirection = 0xb801bc00;   // bit 1: output
constexpr uint32_t kGpioOutputData = 0xb801bc14;  // the level driven
constexpr uint32_t kGpio14 = bit_mask(14);
constexpr uint32_t kOpenCellDa40 = 0xb800da40;

struct RegWrite {
    uint32_t addr, value;
};

// The plain writes of the open-cell set-up, in order (after the pin-mux and
// GPIO 14 steps).
constexpr RegWrite kOpenCellWrites[] = {
    {kLvdsControl, 0x00360040},
    {kLvdsPortModes, 0x002503BF},
    {kDtgPortMap, 0x00000437},
    {kDclkSelect, 0},
    {kPinMuxBlock + 0x090, 0},
    {kPinMuxBlock + 0x094, 0},
    {kPinMuxBlock + 0x098, 0},
    {kPinMuxBlock + 0x09c, 0},
    {kPinMuxBlock + 0x0a0, 0},
    {kPinMuxBlock + 0x0a4, 0},
    {kPinMuxBlock + 0x0a8, 0},
    {kPinMuxBlock + 0x0ac, 0},
    {kLvdsPhy95c, 0x00300300},
    {kLvdsPhy960, 0xAF000000},
    {kLvdsPads, 0x0F2233CF},
    {kLvdsPower, 0x000000F5},
    {kOpenCellDa40, 0x02000202},
    {kOutputBlock + 0x1f0, 0x00000061},
    {kOutputBlock + 0x1f4, 0xFFAA8080},
    {kDpllCodes, 0x01F01700},
    {kOutputBlock + 0x1f0, 0x00000071},
    {kDtgPortMap, 0x0000049D},
    {kLvdsPortModes, 0x002D03BF},
    {kDtgControl, 0x03530400},
    {kDtg024, 0x00FFFFFF},
    {kPinMuxBlock + 0x0a0, 0x43000000},
    {kPinMuxBlock + 0x0a8, 0x00004040},
    {kPinMuxBlock + 0x0ac, 0x40400000},
    {kPinMuxBlock + 0x090, 0x40000000},
    {kOutputBlock + 0x050, 0x00000000},
    {kOutputBlock + 0x0b8, 0x04990368},
    {kOutputBlock + 0x0bc, 0x00120014},
    {kOutputBlock + 0x0c0, 0x00000180},
    {kOutputBlock + 0x178, 0x052E0380},
    {kOutputBlock + 0x17c, 0x00140016},
    {kOutputBlock + 0x180, 0x00001080},
    {kOutputBlock + 0x164, 0x01500528},
    {kOutputBlock + 0x168, 0x00000546},
    {kOutputBlock + 0x16c, 0x00000080},
    {kOutputBlock + 0x07c, 0x00500200},
    {kOutputBlock + 0x080, 0x00000546},
    {kOutputBlock + 0x084, 0x00000080},
    {kOutputBlock + 0x0e0, 0x029F0110},
    {kOutputBlock + 0x0e4, 0x00000546},
    {kOutputBlock + 0x0e8, 0x00000080},
    {kOutputBlock + 0x124, 0x00000546},
    {kOutputBlock + 0x128, 0x00000080},
    {kOutputBlock + 0x090, 0x07E007E0},
    {kOutputBlock + 0x094, 0x00090009},
    {kOutputBlock + 0x098, 0x00000480},
    {kOutputBlock + 0x09c, 0},
    {kOutputBlock + 0x0a0, 0},
    {kOutputBlock + 0x054, 0x0080008A},
    {kOutputBlock + 0x058, 0x00000546},
    {kOutputBlock + 0x05c, 0x00000080},
    {kOutputBlock + 0x050, 0x00000003},
};

}  // namespace panel_reg
