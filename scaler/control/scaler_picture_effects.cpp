// The 3D mode, the power-on and power-off effects (curtain and EyeGuard),
// the test-pattern generator and the hardware-semaphore guarded VIP levels.
#include <cstdio>

#include "platform/dtg_regs.h"
#include "platform/audio_util.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "inputs/hdmi.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_mp.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_highlight.h"

namespace {

using namespace dtg_reg;

// ---- 3D mode

// A 3D mode with the check it needs and the command and record it posts.
struct Mode3D {
    // Lookup key: the requested mode in kModes3D, but the mode currently in force in kFollow3D.
    int mode;
    int cvtFlag, format;  // Scaler_Is3DSupported arguments; cvtFlag < 0: no check
    int command;
    int record;
};
// Command numbers do not follow mode order: mode 3 posts 32 and mode 4 posts 31, mode 13 posts 42
// and mode 14 posts 41. Keep each row together when editing. Rows with cvtFlag -1 (modes 1, 12, 13
// and 14) are posted without a support check.
const Mode3D kModes3D[] = {
    {1, -1, 0, 29, 1},  {2, 0, 8, 30, 2},   {3, 0, 6, 32, 3},   {4, 0, 0, 31, 4},
    {5, 1, 0, 33, 5},   {6, 0, 9, 34, 6},   {12, -1, 0, 40, 12}, {13, -1, 0, 42, 13},
    {14, -1, 0, 41, 14},
};
// Mode 11 follows the current mode: 1 -> 11, 2 -> 12, 3 -> 13, 4 -> 14.
const Mode3D kFollow3D[] = {
    {1, -1, 0, 39, 11}, {2, -1, 0, 40, 12}, {3, -1, 0, 42, 13}, {4, -1, 0, 41, 14},
};
constexpr int kMode2D = 0, kMode2DCvt3D = 5, kModeFollow = 11;

// The command goes into the place the caller kept for it.
bool post_3d(const Mode3D& m, ScalerCommandSlot& slot)
{
    // An unsupported mode is refused here, before the ready flag, the command or the record is
    // touched, so the caller only has to undo its own preparation.
    if (m.cvtFlag >= 0 && Scaler_Is3DSupported(m.cvtFlag, m.format) == 0)
        return false;
    // The flag goes down before the command is posted; cleared afterwards, it could wipe out a
    // ready state already reported for the new mode.
    if (m.mode == kMode2DCvt3D)
        Scaler_SetDisplayReady(0);
    slot.post(m.command);
    Scaler_Set3DModeRecord(m.record);
    return true;
}

// Returns true only when a command was posted. The caller relies on this: on false it releases the
// forced background and marks the 3D mode ready again.
bool apply_3d_mode(int mode, ScalerCommandSlot& slot)
{
    if (mode == kMode2D) {
        Scaler_SetDisplayReady(0);
        Scaler_Set3D2DFinishFlag(0);
        slot.post(28);
        Scaler_Set3DModeRecord(0);
        Scaler_Set3DForceSupport(0);
        return true;
    }
    // With mode 3 in force, a request for 11 posts command 42 and records 13. Any current mode
    // outside 1-4 takes the first row, command 39 and record 11.
    if (mode == kModeFollow) {
        const int current = Scaler_Get3DMode();
        for (const Mode3D& m : kFollow3D)
            if (m.mode == current)
                return post_3d(m, slot);
        return post_3d(kFollow3D[0], slot);
    }
    for (const Mode3D& m : kModes3D)
        if (m.mode == mode)
            return post_3d(m, slot);
    printf("[%s][%d]unknown message.\n", "Scaler_Set3DMode", __LINE__);
    return false;
}

// ---- effects

constexpr uint32_t kCurtainStart = 0x3f0;        // bits 9:4
// Either bit is enough, because wait_curtain tests the masked status for non-zero.
constexpr uint32_t kCurtainOnDone = 0x180;       // bits 8 and 7
constexpr uint32_t kCurtainOffDone = 1u << 4;
constexpr uint32_t kEffectControl = 0xb802a800;  // bits 31:27 mode, 3:0 enable
// Keep mask for IoReg_Mask32: bits 26:4 survive, while the mode field and the enable bits are
// replaced together.
constexpr uint32_t kEffectKeep = 0x07fffff0;
// Mode field 16 with all four enable bits; kEffectNormal is mode field 8 with enable bits 1 and 0.
constexpr uint32_t kEffectFade = 0x8000000f;
constexpr uint32_t kEffectNormal = 0x40000003;
constexpr uint32_t kEffectEnable = 0xf;
constexpr uint32_t kVipContrast = 0xb802a804;    // bytes 2:0, top byte kept
constexpr uint32_t kVipBrightness = 0xb802a808;  // 10-bit items 29:20, 19:10, 9:0
constexpr uint32_t kVipMagnifier = 0xb802a840;
constexpr uint32_t kContrastKeep = 0xff000000;
// Bits 31:30 lie outside the three 10-bit items and are carried over on each brightness write.
constexpr uint32_t kBrightnessKeep = 0xc0000000;
constexpr int kItems = 3;
constexpr int kContrastShift[kItems] = {16, 8, 0};
constexpr int kBrightnessShift[kItems] = {20, 10, 0};
constexpr int kFadeSteps = 10;
// Ten steps of 300 ms make an EyeGuard fade last about three seconds, during which the calling
// task is blocked.
constexpr unsigned kFadeStepMs = 300;
constexpr unsigned kCurtainPollMs = 10;
// About ten seconds of polls; a curtain the hardware never finishes ends
// there and still cleans up.
constexpr int kCurtainPolls = 1000;
// Reads of the hardware semaphore before the protected write is skipped.
constexpr int kSemaphoreReads = 20000;
constexpr uint32_t kHwSemaphore = 0xb801a000;

uint32_t contrast_item(uint32_t value, int i) { return (value >> kContrastShift[i]) & 0xff; }
uint32_t brightness_item(uint32_t value, int i) { return (value >> kBrightnessShift[i]) & 0x3ff; }
uint32_t contrast_word(const uint32_t (&c)[kItems])
{
    return (c[0] & 0xff) << 16 | (c[1] & 0xff) << 8 | (c[2] & 0xff);
}
// Inverse of brightness_item for all three items: 256 in each gives 0x10040100. The masks stop an
// oversized item from spilling into its neighbour, but such a value wraps instead of saturating.
uint32_t brightness_word(const uint32_t (&b)[kItems])
{
    return (b[0] & 0x3ff) << 20 | (b[1] & 0x3ff) << 10 | (b[2] & 0x3ff);
}

// Keeps the three contrast bytes in the EyeGuard record, where restore_contrast and the EyeGuard
// fade-in read them back. It must run before the register is darkened, or the dark level would be
// saved as the normal one.
void save_contrast()
{
    const uint32_t v = IoReg_Read32(kVipContrast);
    for (int i = 0; i < kItems; ++i)
        Scaler_SetEyeGuardContrast(i, uint8_t(contrast_item(v, i)));
}

void restore_contrast()
{
    uint32_t c[kItems];
    for (int i = 0; i < kItems; ++i)
        c[i] = Scaler_GetEyeGuardContrast(i);
    // Only the three items come from the record; the top byte stays as the register holds it now.
    IoReg_Mask32(kVipContrast, kContrastKeep, contrast_word(c));
}

// The difference is cut to 16 bits, so the start offset must not exceed the panel width; otherwise
// the curtain geometry wraps to a huge value. The same holds for the height below.
uint16_t active_width() { return uint16_t(Panel_GetDispWidth() - Panel_GetHStartOffset()); }
uint16_t active_height() { return uint16_t(Panel_GetHeight() - Panel_GetVStartOffset()); }

// Polls the curtain status every 10 ms until one of `done` is set: false
// when the bound ran out.
bool wait_curtain(uint32_t done, const char* name)
{
    for (int poll = 0; poll < kCurtainPolls; ++poll) {
        // The status is read before the first sleep, so a curtain that has already finished costs
        // no delay.
        if ((IoReg_Read32(kHighlightControl2) & done) != 0)
            return true;
        Vl_Sleep(kCurtainPollMs);
    }
    printf("%s: no completion after %d polls, curtain ended\n", name, kCurtainPolls);
    return false;
}

// Takes the highlight window down by zeroing its size, offsets and window. Both curtain directions
// use it, also when called with 0 just to reset the hardware.
void curtain_cleanup()
{
    drvif_scaler_set_mp_ctrl(0);
    drvif_color_set_highlight_size(0, 0);
    drvif_color_set_highlight_offsets(0, 0, 0, 0);
    drvif_color_set_highlight_window(0, 0, 0, 0, 0, 0);
}

void start_curtain()
{
    IoReg_SetBits(kHighlightControl2, kCurtainStart);
    IoReg_Mask32(kEffectControl, kEffectKeep, kEffectFade);
    drvif_color_set_highlight_border(0, 5);
}

// ---- saved magnifier levels

uint32_t g_saved_magnifier = 0x808080;
// The initial values are what a restore writes if no save came first: 0x80 in each of the three
// low bytes and 0 in the top byte.
uint32_t g_saved_contrast = 0x808080;
// Non-zero while the two saved words hold levels not yet restored; it keeps a repeated save from
// overwriting them.
uint8_t g_magnifier_saved;
constexpr uint32_t kMagnifierControl = 0xb802a700;
constexpr uint32_t kMagnifierBits = 0x42;  // bits 6 and 1
constexpr uint32_t kColorControl = 0xb802a000;
constexpr uint32_t kColorBit28 = 1u << 28;

// ---- test pattern

constexpr uint32_t kPatternSize = 0xb8029028;  // W << 16 | H
constexpr uint32_t kPatternControl = 0xb8029000;
constexpr uint32_t kPatternEnable = 0x3;       // bits 1:0
constexpr uint32_t kScaleUpControl = 0xb8029004;
constexpr uint32_t kScaleUpBit9 = 1u << 9;
constexpr uint32_t kPatternColor1 = 0xb8029044;
constexpr uint32_t kPatternColor2 = 0xb8029048;
// Bits 27:12 are kept; the low 12 bits take the new colour and bits 31:28 become 0.
constexpr uint32_t kMainBackgroundKeep = 0x0ffff000;

// Non-zero while g_pattern_size holds the register value from before pattern 6 or 7 replaced it.
uint8_t g_pattern_saved;
uint32_t g_pattern_size;
// Set by the first power-on effect and not cleared in this file, so later power-on requests return
// at once. Power-off requests ignore it.
uint32_t g_power_effect_done;

struct PatternColor {
    uint8_t r, g, b;
};
// Indexed by pattern number minus 1, for patterns 1-5.
const PatternColor kPatternColors[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};

void restore_pattern_size()
{
    // Without a saved size there is nothing to put back, so repeated calls are harmless and do not
    // write a stale or zero size.
    if (g_pattern_saved == 0)
        return;
    IoReg_Write32(kPatternSize, g_pattern_size);
    g_pattern_saved = 0;
}

// The forced background of patterns 2-7 (the extra arguments of the call
// select nothing in the display driver).
void force_pattern_background(int pattern)
{
    drvif_scalerdisplay_force_bg(0, 1);
    IoReg_Mask32(kMainBackgroundColour, kMainBackgroundKeep, pattern == 2 ? 0x0f0 : 0xf0f);
}

}  // namespace

// ---------------------------------------------------------------------------
// 3D mode

bool Scaler_Set3DMode(int mode, int apply)
{
    // HDMI carrying DVI runs without the mutex; the answer is taken once so
    // the unlock matches the lock.
    const bool locked = !(drvif_IsHDMI() == 0 && Scaler_GetInputSrcType() == _SRC_HDMI);
    // Without 3D support in the panel no mode is applied, not even mode 0, and the call returns
    // false.
    const bool supported = Panel_Get3DSupport() != 0;
    // The display-ready wait (up to 3.1 s) runs before the mutex is taken,
    // so the task that sets the flag can run meanwhile.
    if (supported && (mode == kMode2D || mode == kMode2DCvt3D))
        WaitDisplayReady();
    if (locked)
        Scaler_LockMutex();
    printf("[3D]%s(%d)\n", "Scaler_Set3DMode", mode);
    Scaler_Set3DModeHook();
    bool ok = false;
    // A mode change ends with its command: with the ring full the call is
    // refused before it changes anything.
    ScalerCommandSlot slot;
    // The slot is obtained after the mutex and checked before the first state change, so a refusal
    // needs no undoing.
    if (supported && !slot.held()) {
        printf("[3D]%s(%d): command ring full, nothing changed\n", "Scaler_Set3DMode", mode);
    } else if (supported) {
        // The background is forced and both progress flags are cleared before the command is
        // posted, so whatever takes the command finds them already reset.
        Scaler_ForceBg(0, 0, 1);
        Scaler_Set3DModeReady(0);
        Scaler_Set3DCmdTaken(0);
        // Muting needs apply to be 1 in both cases: either a source other than VO really changes
        // mode, or the user-enabled 2D-to-3D path is past state 3. The comparison with the current
        // mode has to come before apply_3d_mode records the new one.
        if ((Scaler_GetInputSrcType() != _SRC_VO && mode != Scaler_Get3DMode() && apply == 1) ||
            (scaler_2Dcvt3D_get_userEnableStatus() != 0 && scaler_2Dcvt3D_get_vgip2CurState() > 3 && apply == 1))
            SetAudioMute(0, 1);
        ok = apply_3d_mode(mode, slot);
        // With no command posted, nothing would complete the change, so the background and the
        // ready flag are put back here. After success both are left as they are.
        if (!ok) {
            Scaler_ForceBg(0, 0, 0);
            Scaler_Set3DModeReady(1);
        }
    }
    if (locked)
        Scaler_UnlockMutex();
    return ok;
}

// ---------------------------------------------------------------------------
// Effects

void Scaler_PowerEffect(int kind, int enable, int powerOn)
{
    // The latch is set before the kind is looked at, so the first power-on call uses it up even if
    // its kind selects no effect. Any powerOn value other than 1 counts as power-off.
    if (powerOn == 1) {
        if (g_power_effect_done != 0)
            return;
        g_power_effect_done = 1;
    }
    if (kind == 1) {
        if (powerOn == 1)
            Scaler_Power_On_EyeGuard(uint8_t(enable));
        else
            Scaler_Power_Off_EyeGuard(uint8_t(enable));
    } else if (kind == 2) {
        if (powerOn == 1)
            Scaler_Power_On_Curtain(uint8_t(enable));
        else
            Scaler_Power_Off_Curtain(uint8_t(enable));
    }
}

// Opens the picture from the middle: a narrow window is set up, the contrast is darkened, and the
// hardware moves the edges while this call polls. It blocks until the curtain is done or the poll
// limit is reached.
void Scaler_Power_On_Curtain(uint8_t on)
{
    printf("Scaler_Power_On_Curtain");
    const uint16_t w = active_width();
    const uint16_t h = active_height();
    if (on == 1) {
        Scaler_SetEyeGuardMode(2, 1);
        start_curtain();
        drvif_color_set_highlight_offsets(-2, 4, 0, 0);
        drvif_color_set_highlight_size(4, uint16_t(h - 2));
        // Saved just before the darkening write, so that restore_contrast returns the real level.
        save_contrast();
        IoReg_Mask32(kVipContrast, kContrastKeep, 0x0f0f0f);
        // The forced background is released only once contrast is down to 0x0f, so the picture
        // does not show at full level before the curtain starts.
        Scaler_ForceBg(0, 0, 0);
        // The start window is 4 wide around the centre, matching the size set above: an active
        // width of 1920 gives 958 to 962.
        drvif_color_set_highlight_window(1, uint16_t(w / 2 - 2), 0, uint16_t(w / 2 + 2), h, 0);
        // The result is ignored on purpose of order: contrast and EyeGuard mode are restored after
        // a timeout just as after completion.
        wait_curtain(kCurtainOnDone, "Scaler_Power_On_Curtain");
        restore_contrast();
        Scaler_SetEyeGuardMode(2, 0);
    }
    // Also reached when on is not 1, which makes such a call a plain reset of the curtain and the
    // effect control.
    curtain_cleanup();
    IoReg_Mask32(kEffectControl, kEffectKeep, kEffectNormal);
}

void Scaler_Power_Off_Curtain(uint8_t on)
{
    printf("Scaler_Power_Off_Curtain");
    const uint16_t w = active_width();
    const uint16_t h = active_height();
    if (on == 1) {
        start_curtain();
        // Offsets have the opposite signs to the power-on curtain, and the window starts almost
        // full width, 2 to 1918 for an active width of 1920, so the edges close inwards.
        drvif_color_set_highlight_offsets(2, -4, 0, 0);
        drvif_color_set_highlight_size(4, uint16_t(h - 2));
        drvif_color_set_highlight_window(1, 2, 0, uint16_t(w - 2), h, 0);
        // Contrast is not saved here and stays at 0x0f after the curtain has closed. The effect
        // control also stays in fade mode; only a call with 0 sets it back to normal.
        IoReg_Mask32(kVipContrast, kContrastKeep, 0x0f0f0f);
        wait_curtain(kCurtainOffDone, "Scaler_Power_Off_Curtain");
        curtain_cleanup();
    } else if (on == 0) {
        curtain_cleanup();
        IoReg_Mask32(kEffectControl, kEffectKeep, kEffectNormal);
    }
}

// Fades in from brightness 256 and contrast 16 to the levels found in the registers. The starting
// levels are written before the forced background is released, so the first visible picture is
// already dim.
void Scaler_Power_On_EyeGuard(uint8_t on)
{
    printf("Scaler_Power_On_EyeGuard");
    if (on != 1)
        return;
    Scaler_SetEyeGuardMode(1, 1);
    IoReg_SetBits(kEffectControl, kEffectEnable);
    const uint32_t bright = IoReg_Read32(kVipBrightness);
    uint32_t savedB[kItems], savedC[kItems], b[kItems], c[kItems];
    for (int i = 0; i < kItems; ++i) {
        savedB[i] = brightness_item(bright, i);
        Scaler_SetEyeGuardBrightness(i, uint16_t(savedB[i]));
        b[i] = 256;
    }
    IoReg_Mask32(kVipBrightness, kBrightnessKeep, brightness_word(b));
    save_contrast();
    for (int i = 0; i < kItems; ++i) {
        savedC[i] = Scaler_GetEyeGuardContrast(i);
        c[i] = 0x10;
    }
    IoReg_Mask32(kVipContrast, kContrastKeep, contrast_word(c));
    Scaler_ForceBg(0, 0, 0);
    for (int step = 0; step < kFadeSteps; ++step) {
        for (int i = 0; i < kItems; ++i) {
            // Each step adds 25 to brightness and 11 to contrast, capped at the saved level. A
            // target below the start, such as brightness 200, is therefore reached in the first
            // step.
            b[i] = b[i] + 25 < savedB[i] ? b[i] + 25 : savedB[i];
            c[i] = c[i] + 11 < savedC[i] ? c[i] + 11 : savedC[i];
        }
        IoReg_Mask32(kVipBrightness, kBrightnessKeep, brightness_word(b));
        IoReg_Mask32(kVipContrast, kContrastKeep, contrast_word(c));
        Vl_Sleep(kFadeStepMs);
    }
    // Ten steps add at most 250 and 110, so brightness stops at 506 and contrast at 126. This last
    // write brings higher targets, such as 512 and 128, to their exact value.
    IoReg_Mask32(kVipBrightness, kBrightnessKeep, brightness_word(savedB));
    IoReg_Mask32(kVipContrast, kContrastKeep, contrast_word(savedC));
    Scaler_SetEyeGuardMode(1, 0);
}

void Scaler_Power_Off_EyeGuard(uint8_t on)
{
    printf("Scaler_Power_Off_EyeGuard");
    if (on != 1)
        return;
    const uint32_t bright = IoReg_Read32(kVipBrightness);
    const uint32_t contrast = IoReg_Read32(kVipContrast);
    uint32_t stepB[kItems], stepC[kItems];
    for (int i = 0; i < kItems; ++i) {
        const uint32_t l = brightness_item(bright, i);
        const uint32_t k = contrast_item(contrast, i);
        // A tenth of the distance to the floor, rounded down: brightness 512 gives 25 and contrast
        // 128 gives 11. After ten steps they stand at 262 and 18, just above the floors of 256 and
        // 16. Levels at or below a floor get step 0.
        stepB[i] = l > 256 ? (l - 256) / 10 : 0;
        stepC[i] = k > 16 ? (k - 16) / 10 : 0;
    }
    for (int step = 0; step < kFadeSteps; ++step) {
        // The registers are read again in each step and hold the running level, so no separate
        // copy is kept between steps.
        const uint32_t vb = IoReg_Read32(kVipBrightness);
        uint32_t b[kItems];
        for (int i = 0; i < kItems; ++i) {
            b[i] = (brightness_item(vb, i) - stepB[i]) & 0x3ff;
            // Holds the floor; a level that began below 256 is set to 256 in the first step.
            if (b[i] <= 256)
                b[i] = 256;
        }
        IoReg_Write32(kVipBrightness, (vb & kBrightnessKeep) | brightness_word(b));
        const uint32_t vc = IoReg_Read32(kVipContrast);
        uint32_t c[kItems];
        for (int i = 0; i < kItems; ++i) {
            c[i] = (contrast_item(vc, i) - stepC[i]) & 0xff;
            if (c[i] <= 16)
                c[i] = 16;
        }
        IoReg_Write32(kVipContrast, (vc & kContrastKeep) | contrast_word(c));
        Vl_Sleep(kFadeStepMs);
    }
}

// ---------------------------------------------------------------------------
// VIP levels under the hardware semaphore, and the magnifier's saved levels

bool Scaler_TakeHwSemaphore(const char* name)
{
    // A non-zero read counts as the grant. The loop spins without sleeping, so its limit is a
    // number of reads, not a time. After true the caller must call Scaler_GiveHwSemaphore; after
    // false it must not touch the protected levels.
    for (int read = 0; read < kSemaphoreReads; ++read)
        if (IoReg_Read32(kHwSemaphore) != 0)
            return true;
    printf("%s: hardware semaphore not granted, VIP levels left alone\n", name);
    return false;
}

void Scaler_GiveHwSemaphore() { IoReg_Write32(kHwSemaphore, 0); }

void Scaler_PresetVipLevels()
{
    if (!Scaler_TakeHwSemaphore("Scaler_PresetVipLevels"))
        return;
    IoReg_Mask32(kVipContrast, kContrastKeep, 0x707070);
    Scaler_GiveHwSemaphore();
}

void Scaler_SaveMagnifierLevels()
{
    // Only the first save since the last restore reads the registers; a second one would capture
    // levels already changed for the magnifier. The control bits below are cleared on every call.
    if (g_magnifier_saved == 0) {
        g_saved_magnifier = IoReg_Read32(kVipMagnifier);
        g_saved_contrast = IoReg_Read32(kVipContrast);
        g_magnifier_saved = 1;
    }
    IoReg_ClearBits(kMagnifierControl, kMagnifierBits);
}

void Scaler_RestoreMagnifierLevels()
{
    // On failure the saved flag stays set, so the levels are kept for a later restore.
    if (!Scaler_TakeHwSemaphore("Scaler_RestoreMagnifierLevels"))
        return;
    // Whole words go back, including the top bytes, unlike the masked contrast writes elsewhere.
    IoReg_Write32(kVipMagnifier, g_saved_magnifier);
    IoReg_Write32(kVipContrast, g_saved_contrast);
    g_magnifier_saved = 0;
    const uint32_t color = IoReg_Read32(kColorControl);
    drv_scaler_wait_dline();
    IoReg_Write32(kColorControl, color & ~kColorBit28);
    IoReg_SetBits(kMagnifierControl, kMagnifierBits);
    Scaler_GiveHwSemaphore();
}

void Scaler_ApplyMagnifierPreset()
{
    // A non-zero magnifier mode clears the same two bits as the save does, and mode 0 sets them as
    // the restore does. The saved levels are not involved.
    if (Scaler_GetMagnifierMode() != 0)
        IoReg_ClearBits(kMagnifierControl, kMagnifierBits);
    else
        IoReg_SetBits(kMagnifierControl, kMagnifierBits);
}

// ---------------------------------------------------------------------------
// Test pattern

void Scaler_SetTestPattern(int pattern, int, int, int)
{
    // The number is stored before it is checked, so a value outside 0-7 is recorded although it
    // changes no register.
    Scaler_StoreTestPattern(pattern);
    if (pattern == 0) {
        // Undoes patterns 6 and 7: the saved size returns, scale-up bit 9 is set again and the
        // generator is disabled, before the forced background is released.
        restore_pattern_size();
        IoReg_SetBits(kScaleUpControl, kScaleUpBit9);
        IoReg_ClearBits(kPatternControl, kPatternEnable);
        Scaler_ForceBg(0, 0, 0);
    } else if (pattern >= 1 && pattern <= 5) {
        if (pattern >= 2)
            force_pattern_background(pattern);
        // Of the solid colours only pattern 5 puts the size back; patterns 1-4 leave the saved
        // size pending for pattern 5 or 0.
        if (pattern == 5)
            restore_pattern_size();
        const PatternColor& c = kPatternColors[pattern - 1];
        drvif_scalerdisplay_set_bg_color(0, 0, c.r, c.g, c.b);
        // The event bits and the force bit are dropped from the value read, then the force bit
        // alone is set, so the event bits are written as 0.
        IoReg_Mask32(kMainControl, ~(kMainEvents | kMainForceBg), kMainForceBg);
        IoReg_ClearBits(kDtg024Bits23_16.reg, kDtg024Bits23_16.mask());
        drvif_scalerdisplay_dbuffer_apply(1);
    } else if (pattern == 6 || pattern == 7) {
        // Switching between 6 and 7 without this check would save the pattern's own size as the
        // original one.
        if (g_pattern_saved == 0) {
            g_pattern_size = IoReg_Read32(kPatternSize);
            g_pattern_saved = 1;
        }
        const uint32_t h = IoReg_Read32(kMainPictureWindowH);
        const uint32_t v = IoReg_Read32(kMainPictureWindowV);
        // Size is end minus start of the main picture window, cut to 16 bits so that each value
        // fits its half of the size register.
        const uint32_t width = (kWindowHEnd.get(h) - kWindowHStart.get(h)) & 0xffff;
        const uint32_t length = (kWindowVEnd.get(v) - kWindowVStart.get(v)) & 0xffff;
        printf("0xb8071028 = %x\n", width << 16 | length);
        if (pattern == 7) {
            force_pattern_background(pattern);
            IoReg_Write32(kPatternColor1, 1669000);
            IoReg_Write32(kPatternColor2, 6190984);
        }
        IoReg_Write32(kPatternSize, width << 16 | length);
        // The upper half holds the number of 16-wide units less one for pattern 6, and of 8-wide
        // units for pattern 7: width 1920 gives 119 and 239. A width below one unit would wrap to
        // 0xffff. Both low constants have enable bit 0 set, so the size is written first.
        IoReg_Write32(kPatternControl, pattern == 6 ? ((width >> 4) - 1) << 16 | 49 : ((width >> 3) - 1) << 16 | 81);
        // The force bit is cleared last, after size and control are in place, and this also
        // applies to pattern 7, which forced a background earlier.
        IoReg_ClearBits(kMainControl, (kMainGuard15 | kMainEvents | kMainForceBg));
        IoReg_ClearBits(kScaleUpControl, kScaleUpBit9);
    }
}
