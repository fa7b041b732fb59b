// The fixed display clock of FRC mode, the display PLL option and the
// dynamic backlight (DCR) parameters of the scaler library.
#include <atomic>

#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_registry.h"

namespace {

constexpr UINT32 kDpllControl = 0xb8000540;
constexpr int kDcrTimerId = 9;

// Source kinds with their own fixed-clock permission.
enum FixDclkKind { kFixTV, kFixVO, kFixAV, kFixSV, kFixType6, kFixHDMI, kFixVGA, kFixYPbPr, kFixType16, kFixKinds };

// The permission that covers each source type 0-16; -1 where there is none.
constexpr int8_t kFixKindOfType[17] = {
    -1, kFixTV, kFixVO, kFixAV, kFixSV, -1, kFixType6, -1, kFixHDMI, kFixVGA, kFixVGA, kFixYPbPr,
    -1, -1, -1, -1, kFixType16,
};

struct FixedClock {
    std::atomic<uint8_t> mode{0};
    std::atomic<uint32_t> hz{0};
    // One initialiser for each of the nine kinds, so all start permitted. A kind added to
    // FixDclkKind without an entry here would start at 0 and read as not permitted.
    std::atomic<uint8_t> allowed[kFixKinds] = {{1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}};
};
FixedClock g_fix;

// The display PLL option: on from load, with no setter.
const uint8_t g_dpllOption = 1;

// Set by the application, read by the cycle on the timer thread.
struct DcrParams {
    std::atomic<uint8_t> enable{0};
    std::atomic<int32_t> mode{0};
    std::atomic<uint8_t> userLevel{10};
    std::atomic<uint8_t> contrastLink{0};
    std::atomic<uint8_t> levelReport{0};
    std::atomic<uint32_t> word{2500};  // stored, not read
    std::atomic<uint16_t> half{33};    // stored, not read
    std::atomic<uint8_t> byte{170};    // stored, not read
    std::atomic<uint32_t> periodMs{100};
};
DcrParams g_dcr;

// Keeps the low byte of on, and Scaler_GetFixDclkAllowed hands that byte back as stored, so a 2
// reads back as 2 and not as 1.
void allow(FixDclkKind kind, int on) { g_fix.allowed[kind] = uint8_t(on); }

}  // namespace

int Scaler_GetFixDclkMode() { return g_fix.mode; }

void Scaler_SetFixDclkMode(int flag)
{
    g_fix.mode = uint8_t(flag);
    // The panel clock is fetched only while no rate is stored, whatever the flag. A rate given
    // earlier to Scaler_SetFixDclk therefore survives this call, and storing 0 there makes the
    // next call here fetch the panel clock again.
    if (g_fix.hz == 0)
        g_fix.hz = Panel_GetPixelClock();
}

uint32_t Scaler_GetFixDclk() { return g_fix.hz; }

uint32_t Scaler_SetFixDclk(uint32_t hz)
{
    g_fix.hz = hz;
    return hz;
}

void Scaler_SetFixDclkTV(int on) { allow(kFixTV, on); }
void Scaler_SetFixDclkVO(int on) { allow(kFixVO, on); }
void Scaler_SetFixDclkAV(int on) { allow(kFixAV, on); }
void Scaler_SetFixDclkSV(int on) { allow(kFixSV, on); }
void Scaler_SetFixDclkType6(int on) { allow(kFixType6, on); }
void Scaler_SetFixDclkHDMI(int on) { allow(kFixHDMI, on); }
// One flag serves two source types, since kFixKindOfType maps both 9 and 10 to kFixVGA.
void Scaler_SetFixDclkVGA(int on) { allow(kFixVGA, on); }
void Scaler_SetFixDclkYPbPr(int on) { allow(kFixYPbPr, on); }
void Scaler_SetFixDclkType16(int on) { allow(kFixType16, on); }

int Scaler_GetFixDclkAllowed(int srcType)
{
    // sizeof gives the number of entries only because each is one byte wide; with a wider element
    // type this check would let an index past the end through.
    if (srcType < 0 || srcType >= int(sizeof kFixKindOfType))
        return 0;
    const int kind = kFixKindOfType[srcType];
    // Types mapped to -1, such as 0 or 12, must be caught before the index is used; they report 0
    // like a type out of range.
    return kind >= 0 ? g_fix.allowed[kind].load() : 0;
}

void Scaler_ApplyDpllOption()
{
    if (g_dpllOption == 0)
        return;
    // The upper four bits are cleared first so that only bit 7 of them is set afterwards; bits 2
    // and 3 end up set, bits 0 and 1 keep their value. For example 0x73 becomes 0x03, then 0x8b,
    // then 0x8f.
    IoReg_ClearBits(kDpllControl, 0xf0);
    IoReg_SetBits(kDpllControl, 0x88);
    IoReg_SetBits(kDpllControl, 0x04);
}

int Scaler_GetDcrEnable() { return g_dcr.enable; }
void Scaler_SetDcrEnable(int on) { g_dcr.enable = uint8_t(on); }
int Scaler_GetDcrMode() { return g_dcr.mode; }
void Scaler_SetDcrMode(int32_t mode) { g_dcr.mode = mode; }
int Scaler_GetDcrUserLevel() { return g_dcr.userLevel; }
void Scaler_SetDcrUserLevel(int level) { g_dcr.userLevel = uint8_t(level); }
int Scaler_GetDcrContrastLink() { return g_dcr.contrastLink; }
void Scaler_SetDcrContrastLink(int on) { g_dcr.contrastLink = uint8_t(on); }
int Scaler_GetDcrLevelReport() { return g_dcr.levelReport; }
void Scaler_SetDcrLevelReport(int level) { g_dcr.levelReport = uint8_t(level); }

void Scaler_SetDcrParams(uint32_t word, uint16_t half, uint8_t byte, uint32_t periodMs)
{
    g_dcr.word = word;
    g_dcr.half = half;
    g_dcr.byte = byte;
    g_dcr.periodMs = periodMs;
}

uint32_t Scaler_GetDcrPeriod() { return g_dcr.periodMs; }

int Scaler_GetDcrTimerId() { return kDcrTimerId; }

int Scaler_ScaleLevelByMode(uint16_t level, int mode, uint8_t step)
{
    int percent;
    // Mode 3 gets brighter with each step, and faster above level 50: at step 3, level 50 takes 57
    // percent and gives 28, level 51 takes 63 percent and gives 32. The other modes get darker,
    // from 90 percent at step 0 to 10 percent at step 4.
    if (mode == 3)
        percent = 45 + (level <= 50 ? 4 : 6) * step;
    else
        percent = 90 - 20 * step;
    // Multiplying before the division keeps the precision; the fraction is dropped once, at the
    // end.
    return uint8_t(int(level) * percent / 100);
}
