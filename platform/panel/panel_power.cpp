/*
 * Sequences the panel's supply, signals and backlight, and converts brightness levels to PWM duty
 * while passing the settings to the scaler driver. Shared settings tie the calls together:
 * Panel_SetBacklightRange changes the mapping, Panel_SetBacklightLevel applies it and remembers
 * both duty and level, Panel_PowerOn reuses the duty, and Panel_SetDcrTable may reuse the level. A
 * new range therefore reaches the PWM only at the next level call.
 */
#include "platform/panel/panel_power.h"

#include <cstdio>
#include <cstring>

#include "platform/io_reg.h"
#include "platform/panel/panel_regs.h"
#include "platform/pcb_mgr.h"
#include "platform/vl_system.h"
#include "platform/upper_ops.h"

DCR_TABLE_INFO dcr_table;

namespace {

uint32_t m_backlightLevelUiMax = 100;
uint32_t m_backlightLevelUiMin = 0;
uint32_t m_backlightLevelActMax = 255;
uint32_t m_backlightLevelActMin = 0;
uint32_t m_isIncreaseMode = 1;
// Negative until the pin is found, then the packed value built by find_bl_adj_pin.
int32_t m_PIN_BL_ADJ = -1;
uint8_t m_backlight_level_from_user = 0;
uint32_t m_backlightDuty = 255;
PANEL_BACKLIGHT_CALLBACK g_backlight_callback = nullptr;
PANEL_BLACK_BG_CALLBACK g_black_bg_callback = nullptr;
const uint8_t* g_dcr_source = nullptr;

// PWM channel 7, 200 Hz, 255 steps, initial duty 50.
constexpr PCB_PIN_DESC kBacklightPwm = 0x0032FFC800000707ull;
// GPIO 112, output, active low.
constexpr PCB_PIN_DESC kBacklightEnable = 0x01017003ull;

void set_backlight_duty(uint32_t duty) { pcbMgr_SetPwmDuty(kBacklightPwm, int(duty)); }

// Sends an immediate command; false (after the message) when the driver
// refused it.
bool send(int command, uint32_t value, const char* what)
{
    if (g_platformScalerControlOps->sendScalerCmd(command, value, 1) == 0)
        return true;
    printf("open /dev/scaler fail, cannot set %s\n", what);
    return false;
}

// Scales the level linearly onto the actual range, counting down from its maximum when increase
// mode is 0. With an actual range of 20 to 220, 50 percent gives 200 * 50 / 100 = 100, so duty 120
// in either direction; 25 percent gives 70 or 170.
uint8_t duty_for(int mode, uint32_t level, bool* refused)
{
    uint32_t span = m_backlightLevelActMax - m_backlightLevelActMin;
    uint32_t r;
    *refused = false;
    if (mode == 0) {
        if (level > m_backlightLevelUiMax || level < m_backlightLevelUiMin) {
            *refused = true;
            return 0;
        }
        // Panel_SetBacklightRange keeps the minimum below the maximum, so the divisor is not zero.
        r = (level - m_backlightLevelUiMin) * span / (m_backlightLevelUiMax - m_backlightLevelUiMin);
    } else {
        if (level > 100) {
            *refused = true;
            return 0;
        }
        r = span * level / 100;
    }
    return uint8_t(m_isIncreaseMode != 0 ? m_backlightLevelActMin + r : m_backlightLevelActMax - r);
}

void find_bl_adj_pin()
{
    PCB_PIN_DESC d;
    if (pcbMgr("PIN_BL_ADJ", &d) != 0)
        return;
    uint32_t iso = pcb_pin_type(d) == PCB_PIN_TYPE_ISO_GPIO ? 1 : 0;
    // Bit 16 marks an ISO GPIO, with the pin number below it: ISO pin 5 packs to 0x10005, any
    // other type of pin 5 to 5.
    m_PIN_BL_ADJ = int32_t(iso << 16 | pcb_pin_number(d));
}

}  // namespace

// Supply first, then LVDS signals, then backlight, so the lamp is not enabled before the signals
// have had time to settle. The waits are constants; the panel block's power delays are not
// consulted.
int Panel_PowerOn()
{
    pcbMgr_SetPinByName("PIN_LVDS_ON_OFF", 1);
    Vl_Sleep(30);
    IoReg_SetBits(panel_reg::kLvdsPower, panel_reg::kLvdsPowerOn);
    IoReg_SetBits(panel_reg::kLvdsPads, panel_reg::kLvdsPadsOn);
    IoReg_SetBits(panel_reg::kPanelPins, panel_reg::kPanelPinsOn);
    Vl_Sleep(200);
    set_backlight_duty(m_backlightDuty);
    Vl_Sleep(20);
    pcbMgr_SetPinByName("PIN_BL_ON_OFF", 1);
    return 1;
}

int Panel_PowerOff()
{
    pcbMgr_SetPinByName("PIN_BL_ON_OFF", 0);
    // Leaves m_backlightDuty alone, so the next Panel_PowerOn restores the last duty.
    set_backlight_duty(0);
    Vl_Sleep(200);
    IoReg_ClearBits(panel_reg::kLvdsPower, panel_reg::kLvdsPowerOn);
    IoReg_ClearBits(panel_reg::kLvdsPads, panel_reg::kLvdsPadsOn);
    IoReg_ClearBits(panel_reg::kPanelPins, panel_reg::kPanelPinsOn);
    Vl_Sleep(60);
    pcbMgr_SetPinByName("PIN_LVDS_ON_OFF", 0);
    return 1;
}

int Panel_SetBacklightRange(uint32_t ui_max, uint32_t ui_min, uint32_t act_max, uint32_t act_min, uint32_t increase)
{
    // Checked before anything is stored, so a refused call leaves the old range whole.
    if (ui_max > 255 || ui_min > 255 || act_max > 255 || act_min > 255 || act_min >= act_max || ui_min >= ui_max)
        return 0;
    m_backlightLevelUiMax = ui_max;
    m_backlightLevelUiMin = ui_min;
    m_backlightLevelActMax = act_max;
    m_backlightLevelActMin = act_min;
    // Only the low byte counts: 0x100 selects decreasing mode. The mode is sent to the driver by
    // Panel_SetBacklightLevel, not here.
    m_isIncreaseMode = increase & 0xFF;
    if (!send(SCALERIOC_BL_ACT_MAX, act_max, "m_backlightLevelActMax"))
        return 0;
    if (!send(SCALERIOC_BL_ACT_MIN, act_min, "m_backlightLevelActMin"))
        return 0;
    return 1;
}

int Panel_SetBacklightLevel(int mode, uint32_t level)
{
    bool refused;
    uint8_t duty = duty_for(mode, level, &refused);
    if (refused)
        return 0;
    if (mode == 0) {
        printf("m_backlightLevelUiMax = %x\n", m_backlightLevelUiMax);
        printf("m_backlightLevelUiMin = %x\n", m_backlightLevelUiMin);
        printf("m_backlightLevelActMax = %x\n", m_backlightLevelActMax);
        printf("m_backlightLevelActMin = %x\n", m_backlightLevelActMin);
    }
    printf("level=%x\n", level);
    printf("mapping=%x\n", duty);
    printf("panelAPI");

    // The hardware is changed before the driver is told, so a 0 returned for a failed send means
    // the new duty is already in force, and the callback has not run.
    set_backlight_duty(duty);
    m_backlightDuty = duty;
    pcbMgr_SetPin(kBacklightEnable, 1);

    // Looked up again on each accepted level until found; while it is missing, its command is
    // skipped without failing the call.
    if (m_PIN_BL_ADJ < 0)
        find_bl_adj_pin();
    // Holds the level as given, not the duty. Accepted levels are at most 255, so the cast loses
    // nothing.
    m_backlight_level_from_user = uint8_t(level);

    if (m_PIN_BL_ADJ >= 0 &&
        (g_platformScalerControlOps->sendScalerCmd(SCALERIOC_PIN_BL_ADJ, uint32_t(m_PIN_BL_ADJ), 1) & 0xFF) != 0) {
        printf("open /dev/scaler fail, cannot set m_PIN_BL_ADJ\n");
        return 0;
    }
    if (!send(SCALERIOC_BL_INCREASE_MODE, m_isIncreaseMode, "m_isIncreaseMode"))
        return 0;
    if (!send(SCALERIOC_BL_LEVEL_FROM_USER, m_backlight_level_from_user, "m_backlight_level_from_user"))
        return 0;
    if (g_backlight_callback != nullptr)
        g_backlight_callback(duty);
    return 1;
}

int Panel_SetDcrTable(const uint8_t* table)
{
    if (table == nullptr)
        return 0;
    g_dcr_source = table;
    memcpy(dcr_table.DCR_TABLE, table, sizeof dcr_table.DCR_TABLE);
    printf(" [DCR] dcr_table.DCR_TABLE[0][0] =  %d\n", dcr_table.DCR_TABLE[0][0]);

    // The table travels through shared memory, so it must be copied there before the command that
    // announces it. A null slot keeps ret at -1 and takes the same failure path as a refused
    // command.
    void* slot = g_platformScalerControlOps->shareMemAddr(SCALERIOC_DCR_TABLE);
    int ret = -1;
    if (slot != nullptr) {
        memcpy(slot, dcr_table.DCR_TABLE, sizeof dcr_table.DCR_TABLE);
        ret = g_platformScalerControlOps->sendScalerCmd(SCALERIOC_DCR_TABLE, 0, 0);
    }
    if (ret != 0) {
        printf("ret=%d, set DCR_Table  to driver fail !!!\n", ret);
        return 0;
    }

    uint8_t select_dcr_mode = dcr_table.DCR_TABLE[4][0];
    printf(" [DCR] select_dcr_mode=%d\n", select_dcr_mode);
    // Mode 0 caps at 100, mode 1 at the last accepted user level (0 before the first one), and any
    // other mode at 0.
    uint32_t dcr_max = select_dcr_mode == 0 ? 100 : select_dcr_mode == 1 ? m_backlight_level_from_user : 0;
    printf(" [DCR] m_DCR_Max_Value=%d\n", dcr_max);
    ret = g_platformScalerControlOps->sendScalerCmd(SCALERIOC_DCR_MAX_VALUE, dcr_max, 1);
    if (ret != 0) {
        printf("ret=%d, set SCALERIOC_DCR_MAX_VALUE  to driver fail !!!\n", ret);
        return 0;
    }
    return 1;
}

// Replaces any earlier callback; null turns it off. It runs inside Panel_SetBacklightLevel, after
// the sends succeed.
void Panel_SetBacklightCallback(PANEL_BACKLIGHT_CALLBACK fn) { g_backlight_callback = fn; }
void Panel_SetBlackBgCallback(PANEL_BLACK_BG_CALLBACK fn) { g_black_bg_callback = fn; }
PANEL_BLACK_BG_CALLBACK Panel_GetBlackBgCallback() { return g_black_bg_callback; }
