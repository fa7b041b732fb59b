// Registers of the frame-sync modules, by block, and the small helpers they
// share.
#pragma once

#include <cstdint>

#include "platform/dtg_regs.h"
#include "platform/panel/panel_regs.h"
#include "platform/reg_field.h"
#include "scaler/display/scaler_disp_info.h"

namespace framesync {

// Display PLL (its registers are named in platform/panel/panel_regs.h).
namespace dpll {
using namespace panel_reg;
constexpr uint32_t kOptions = 0xb80004a0;  // bit 5: pulse the control bit 0

inline uint16_t offset() { return uint16_t(reg_get(kDpllDdsOffset)); }
// Writes the offset field and loads it.
inline void load_offset(uint16_t offset)
{
    reg_update(kDpllOffset, {{kDpllDdsOffset, offset}, kDpllLoad2(1), kDpllLoad0(1)});
}
inline void load() { IoReg_SetBits(kDpllOffset, kDpllLoads); }
// An offset raised by `step`: the 12-bit field stops at its top instead of
// wrapping round to a small offset.
constexpr uint32_t kOffsetMax = kDpllDdsOffset.max();
inline uint16_t offset_up(uint32_t offset, uint32_t step)
{
    return uint16_t(offset + step > kOffsetMax ? kOffsetMax : offset + step);
}
// Writes the 6-bit tuning field together with the load bits.
inline void load_tuning(uint32_t value)
{
    reg_update(kDpllOffset, {{kDpllTuning, value}, kDpllLoad2(1), kDpllLoad0(1)});
}
inline uint32_t m_code() { return reg_get(kDpllCodes, kDpllM); }
inline uint32_t n_code() { return reg_get(kDpllCodes, kDpllN); }
inline uint32_t o_code() { return reg_get(kDpllDivider); }
}  // namespace dpll

// Off-line measure.
namespace offline {
constexpr uint32_t kControl = 0xb8021100;  // bit 21 busy, 19:16 source, 13 mode, 12 pop-up, 10:9 start
constexpr uint32_t kStatus = 0xb802110c;   // bit 10 error
constexpr uint32_t kSetup = 0xb8021118;    // bits 7:6
constexpr uint32_t kActiveTime = 0xb802111c;  // bits 23:0
constexpr uint32_t kBusy = bit_mask(21);
constexpr uint32_t kPopup = bit_mask(12);
constexpr uint32_t kError = bit_mask(10);
}  // namespace offline

// D domain: display timing (its registers are named in platform/dtg_regs.h).
namespace dtg {
using namespace dtg_reg;

inline uint32_t dv_total() { return reg_get(kDtgVTotal, kDtgVTotalField); }
inline void set_dv_total(uint32_t lines) { reg_set(kDtgVTotal, kDtgVTotalField, lines); }
// H total - 1 and the last-line length.
inline void set_last_line(uint32_t hTotal, uint32_t lastLine)
{
    reg_update(kDtgHTotals, {{kDtgHTotal, hTotal - 1}, {kDtgHTotalLastLine, lastLine}});
}
inline uint32_t iv2dv() { return reg_get(kDtgIv2DvLines); }
inline void set_iv2dv(uint32_t lines) { reg_set(kDtgIv2DvLines, lines); }
}  // namespace dtg

// Capture (VGIP) and capture memory of a channel (0 CH1, 1 CH2).
struct ChannelRegs {
    uint32_t vgipStatus;   // bit 26 input VS; 14:12, 25:24
    uint32_t vgipVActive;  // V start 27:16
    uint32_t syncStatus;   // bits 2:0 frame-sync status, write 1 to clear
    uint32_t memControl;   // bits 2:1, bit 3
    uint32_t memFormat;    // bits 1:0
};
constexpr ChannelRegs kChannel[2] = {
    {0xb8022214, 0xb802221c, 0xb8025200, 0xb8027328, 0xb802732c},
    {0xb8022248, 0xb8022250, 0xb8025428, 0xb8027428, 0xb802742c},
};
constexpr uint32_t kMemApply = 0xb8027330;  // bit 0
constexpr uint32_t kInputVs = bit_mask(26);
constexpr uint32_t kSyncStatusBits = field_mask(2, 0);
// The capture-memory acknowledgement is polled at most this often.
constexpr uint32_t kMemAckReads = 65535;
// Input-VS misses and polls that end a frame measure.
constexpr int kMeasureMissLimit = 5;
constexpr int kMeasurePolls = 4095;

inline uint32_t info(uint32_t f) { return Scaler_DispGetInputInfo(f); }
inline uint8_t current_display() { return uint8_t(info(SLR_INPUT_DISPLAY)); }
// The channel of the current display (0 CH1).
inline const ChannelRegs& channel() { return kChannel[info(SLR_INPUT_CHANNEL) != 0 ? 1 : 0]; }
// The VGIP status of a display index (0 CH1, else CH2).
inline uint32_t vgip_of_display(uint8_t display) { return kChannel[display == 0 ? 0 : 1].vgipStatus; }
// Waits for one input-VS event of a VGIP status register: 1 seen, 0 timed out.
int wait_input_vs(uint32_t vgipStatus, int times = 1);

}  // namespace framesync
