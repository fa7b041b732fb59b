// IF demodulator driver state, debug facilities, raw tuner message, block
// getters and the clock, power and reset operations.
#include "tuning/ifd/ifd_globals.h"

#include <cstdio>
#include <cstring>

#include "platform/io_reg.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "tuning/ifd/ifd_lock.h"
#include "tuning/ifd/ifd_regs.h"
#include "tuning/ifd/ifd_startup.h"
#include "tuning/ifd/ifd_tasks.h"
#include "tuning/tuner/tuner.h"

// Holds the driver's state record, the stored raw tuner message and the name table, and offers
// small operations on them and on system registers. Operations that change driver state together
// with registers, tasks or the tuner take IfdLock, which is recursive, so they may call others
// that lock again; the debug mask and the system register sequences go without it. A raw message
// is first stored cell by cell and then sent by drvif_ifd_raw_tuner_write. The clock, power and
// reset operations are short step tables which run() executes in order.
IFD_DRV_STATE ifd_drv_state = {IFD_DEBUG_MASK_DEFAULT, 1, 2, IFD_STANDARD_NONE, IFD_GROUP_DELAY_NONE};
// The initial length 9 stands for a full message, the address byte and eight data bytes, all zero
// until the raw setters fill them.
IFD_TUNER_RAW_WRITE tuner_raw_write = {IFD_RAW_WRITE_MAX, 0, {}};
uint8_t g_ifd_debug_node;

// Indexed directly by tuner ID, with entry 0 as the fallback name; debug node n is entry 82 + n,
// so node 5 is entry 87, "AGC_RF". A tuner name added in the middle shifts all later IDs and the
// nodes, and IFD_NAME_DEBUG_NODE_BASE has to move with it. Too many names fail to compile, but a
// missing one leaves a null pointer at the end.
const char* const ifd_name_table[IFD_NAME_TABLE_SIZE] = {
    "NULL",
    "XUGUANG_DFT_96H_116CW_DIF", "XUGUANG_TDQ6K_T116CW", "XUGUANG_TDQ_6FT_W116H", "XUGUANG_TDQ_6FT_W116H_BJT",
    "XUGUANG_TDQ_6ID_GW115HR", "XUGUANG_TDQ_6ID_GW115HR_BJT", "XUGUANG_TDQ_6PD_LW115CWADC",
    "XUGUANG_HFT_98H_115CW_BJT", "XUGUANG_HFT3_86H_115CW_BJT", "XUGUANG_TDQ_B6_116H_BJT", "XUGUANG_HFT8B_115CW",
    "XUGUANG_HFT8B1_V116CW_BJT", "XUGUANG_DVT_8ADC1_T41F0HS", "XUGUANG_DVT_8ADC1_W41F9", "XUGUANG_DMCT_6A111S_BJT",
    "XUGUANG_HFT2_8F_115CW", "XUGUANG_HFT_86H_115HR", "ALPS_TDAG4_D01A", "ALPS_TDAU3XD01A", "LG_TDTK_C842D_DIF",
    "LG_TDTC_G29D", "LG_TDTK_H801F", "LG_TDTR_T032D", "LG_TDTR_T032D_DIF", "KEH_FTDC3S20V04", "KEH_FTDC3S20V04_BJT2",
    "KEH_FTDC3S20BV04", "KEH_FTDC3S20BV04_BJT", "KEH_FTDC3S20BV04_BJT2", "KEH_TDQ_6FT_W116H_BJT", "TCL_F17CT_2DA_E",
    "TCL_F25WT_13NXR_E", "TCL_F25WT_13NXR_E_BJT2", "TCL_F25WT_3DXR_E", "TCL_F25WT_3DXR_E_BJT2",
    "TCL_F25WT_3BXR_E_BJT2", "TCL_F41CT_2_E", "TCL_F41CT_2_E_BJT", "TCL_F41CT_2_E_TIamp", "TCL_F41CT_2B_E",
    "TCL_F21WT_3DKR_BJT", "TCL_F41CT_6N_E", "TCL_F41CT_6N_E_BJT", "TCL_F86WT_2_E_BJT", "TCL_F86WT_17_E_DIF",
    "TCL_F86WT_13N_E_BJT", "TCL_DA89CT_6_E_BJT", "TCL_F35CT_6N_E_BJT", "TCL_F35CT_2_E_BJT", "TCL_F13WP_2DP_E",
    "TCL_DTC86WT_2_E_DIF", "LINGHUA_TDP_1H1E", "LINGHUA_TDP_1H1E_BJT", "LINGHUA_TDP_2A1RE_BJT",
    "QINGJIA_AFT7_W000G", "QINGJIA_AFT7_W305G", "CDT_3FC2I2", "CDT_3FC2I2_BJT", "SHARP_2403", "SHARP_2403_BJT",
    "SHARP_2403_DIF", "SHARP_2406", "SHARP_8402", "CHANGHONG_DTI1_E4I12VH", "CHANGHONG_TAF8_C4I13VH",
    "CHANGHONG_TAF8_C4I13VH_BJT", "NUTUNE_TH2603_BJT", "NUTUNE_FH2608", "NUTUNE_FA2333_RFAGC", "NUTUNE_TT2124",
    "PANASONIC_ENV56XXXD8F", "PANASONIC_ENV56XXXD8F_RFAGC", "GDC_ET_9K2E_C01WK", "NXP_TDA18272", "NXP_TDA18273",
    "RAFAEL_RT810", "SONY_RX201", "MAXLINEAR_MXL301RF", "MAXIM_MAX3543", "XCEIVE_XC5200", "ENTR_EN402X",
    // debug nodes 0-25
    "ADC_OUT", "FIFO_OUT", "DGAIN_OUT", "DEMOD_OUT", "CVBS_OUT", "AGC_RF", "AGC_IF", "AGC_LOOP1_LPF_OUT",
    "AGC_LOOP1_MAX_OUT", "AGC_LOOP1_DGAIN", "AGC_LOOP1_DIFF_ERR", "AGC_LOOP1_ERR0", "AGC_LOOP1_PEAK_ERR",
    "AGC_LOOP1_PEAK", "AGC_LOOP1_LPF_OUT_DGAINED", "AGC_LOOP2_DGAIN", "AGC_LOOP2_DIFF_ERR", "AGC_LOOP2_PEAK_ERR",
    "AGC_LOOP2_PEAK", "CR_COS", "CR_LPF_OUT", "CR_PHASE_ERROR", "SIF_OUT", "IFD_RESERVE_1", "IFD_RESERVE_2",
    "IFD_RESERVE_3",
};

namespace {

// Debug output port and code of nodes 0-22; the others route nothing.
struct DebugRoute {
    uint8_t port;
    uint8_t code;
};
// The position in this table is the node number: node 19 gives port 0, code 17, and node 22 gives
// port 1, code 32. Entries must not be reordered without the node names in ifd_name_table.
constexpr DebugRoute kDebugRoutes[] = {
    {2, 0},  {0, 0},  {0, 16}, {0, 48}, {0, 66}, {0, 85}, {0, 84},  {0, 91},  {0, 83},  {0, 88},  {0, 101}, {0, 92},
    {0, 96}, {0, 97}, {0, 93}, {0, 103}, {0, 89}, {0, 106}, {0, 107}, {0, 17}, {0, 23}, {0, 26}, {1, 32},
};
constexpr uint8_t kRoutedNodes = sizeof kDebugRoutes / sizeof kDebugRoutes[0];
static_assert(kRoutedNodes == 23, "nodes 0-22 are routed");
// 82 + 25 + 1 = 108: the last node's name is the last entry, so a node that passed the range check
// cannot index past the table.
static_assert(IFD_NAME_DEBUG_NODE_BASE + IFD_DEBUG_NODE_MAX + 1 == IFD_NAME_TABLE_SIZE, "names of every node");

// Copies text into a buffer of `size` bytes, always terminated.
void copy_text(char* out, int size, const char* text)
{
    // The size is checked while still signed; a negative one would become a huge size_t in the
    // cast below.
    if (out == nullptr || size <= 0)
        return;
    // A longer text is cut to size - 1 characters. The text goes through "%s", so percent signs in
    // it are not read as conversions.
    snprintf(out, size_t(size), "%s", text);
}

// ---- system register sequences ----

enum class SysAct : uint8_t { Clear, Set, Field, Write, Sleep };
// One step of a sequence. Fields that an act does not use are given as 0.
struct SysStep {
    SysAct act;
    uint32_t reg;
    uint32_t mask;   // bits cleared or set; the field of Field
    uint32_t value;  // Field: the value in place; Write: the value; Sleep: ms
};
struct SysSequence {
    const SysStep* steps;
    size_t count;
};

constexpr uint32_t kPinMux800 = 0xb8000800;
constexpr uint32_t kPortCtl61100 = 0xb8061100;
constexpr uint32_t kLevelHigh1973c = 0xb801973c;
constexpr uint32_t kLevelLow19738 = 0xb8019738;
// Codes of a four-bit selector. pin_mux_is_on compares with the on code exactly, so any other
// code, including the 0xf written for off, reads back as off.
constexpr uint32_t kPinMuxOn = 6;
constexpr uint32_t kPinMuxOff = 0xf;

// Runs the steps strictly in order and returns after the last. A Sleep step blocks the caller, and
// each register step is an access of its own, so other code can see the registers between two
// steps.
void run(const SysStep* steps, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const SysStep& s = steps[i];
        switch (s.act) {
        case SysAct::Clear: IoReg_ClearBits(s.reg, s.mask); break;
        case SysAct::Set: IoReg_SetBits(s.reg, s.mask); break;
        // The mask names the field to change, so its inverse is what is kept. The value is trimmed
        // to the field and cannot spill into neighbouring bits.
        case SysAct::Field: IoReg_Mask32(s.reg, ~s.mask, s.value & s.mask); break;
        case SysAct::Write: IoReg_Write32(s.reg, s.value); break;
        case SysAct::Sleep: Vl_Sleep(s.value); break;
        }
    }
}

// Takes the length from the braced list, so a caller needs no count. The list is a temporary that
// lives until the call returns, which is enough because the steps are executed before that.
template <size_t N>
void run(const SysStep (&steps)[N])
{
    run(steps, N);
}

uint8_t pin_mux_is_on(unsigned lo) { return reg_get(kPinMux800, BitField<>(lo, 4)) == kPinMuxOn; }

// Switches the four-bit field that starts at bit lo of 0xb8000800. For lo = 20 the mask is
// 0xf00000 and the on value 0x600000. Turning on leaves the port register alone; only turning off
// clears portBit.
void pin_mux(uint8_t on, unsigned lo, uint32_t portBit)
{
    const uint32_t mask = field_mask(lo + 3, lo);
    if (on) {
        const SysStep s[] = {{SysAct::Field, kPinMux800, mask, kPinMuxOn << lo}};
        run(s);
    } else {
        // The port bit is cleared while the selector still has its old code, and only then does
        // the selector change to 0xf; the order of these two entries is the order on the hardware.
        const SysStep s[] = {{SysAct::Clear, kPortCtl61100, portBit, 0},
                             {SysAct::Field, kPinMux800, mask, kPinMuxOff << lo}};
        run(s);
    }
}

// Locks for one byte only. A caller that fills several cells holds no lock between them unless it
// takes IfdLock around the whole group, which the recursive mutex permits.
void store_raw(uint8_t& cell, uint8_t v)
{
    IfdLock g;
    cell = v;
}

uint8_t load_raw(const uint8_t& cell)
{
    IfdLock g;
    return cell;
}

}  // namespace

// ---- debug facilities ---------------------------------------------------------------

uint32_t drvif_ifd_set_debug_mask(uint32_t mask)
{
    // Replaces the whole mask. To add a category the caller combines it with the current mask: the
    // default 0x2 with IFD_DEBUG_AFC gives 0x12.
    ifd_drv_state.debug_mask = mask;
    return mask;
}

uint32_t drvif_ifd_get_debug_mask() { return ifd_drv_state.debug_mask; }

// The argument is unsigned, so the upper bound is the only check needed. A refused node leaves
// both the stored number and the output registers as they were.
void drvif_ifd_set_debug_node(uint8_t node)
{
    if (node > IFD_DEBUG_NODE_MAX) {
        printf("[IFD] debug node %d refused (0-%d)\n", node, IFD_DEBUG_NODE_MAX);
        return;
    }
    // Held over both steps, so that two callers cannot leave the number of one node stored with
    // the routing of another.
    IfdLock g;
    g_ifd_debug_node = node;
    drvif_ifd_route_debug_node(node);
}

uint8_t drvif_ifd_get_debug_node() { return g_ifd_debug_node; }

void drvif_ifd_get_debug_node_name(char* out, int size)
{
    // The variable is visible outside this file, so its range is checked again before it is used
    // as an index; a value above 25 gives the name of node 0.
    uint8_t node = g_ifd_debug_node <= IFD_DEBUG_NODE_MAX ? g_ifd_debug_node : 0;
    copy_text(out, size, ifd_name_table[IFD_NAME_DEBUG_NODE_BASE + node]);
}

void drvif_ifd_route_debug_node(uint8_t node)
{
    // Node 0 switches the output off yet still selects its port 2, code 0. Nodes 23-25 switch it
    // on but have no route, so the previous selection stays.
    ifd_set_debug_out_enable(node != 0 ? 1 : 0);
    if (node < kRoutedNodes)
        ifd_set_debug_out_select(kDebugRoutes[node].port, kDebugRoutes[node].code);
}

// ---- switches ---------------------------------------------------------------------

uint8_t drvif_ifd_set_agc_task_enable(uint8_t on)
{
    // Held over the task call and the flag, so starting, stopping and the recorded state cannot
    // interleave with another caller.
    IfdLock g;
    if (on)
        drvif_ifd_agc_task();
    else
        drvif_ifd_agc_task_stop(1);
    // Stored after the task was run or stopped, and stored as given: any non-zero value starts the
    // task and is what the getter then returns.
    ifd_drv_state.agc_task_enable = on;
    return on;
}

uint8_t drvif_ifd_get_agc_task_enable() { return ifd_drv_state.agc_task_enable; }

uint8_t drvif_ifd_set_video_level_control(uint8_t on)
{
    store_raw(g_ifd_video_level_ctl, on);
    return on;
}

uint8_t drvif_ifd_get_video_level_control() { return load_raw(g_ifd_video_level_ctl); }

// ---- raw tuner message ------------------------------------------------------------

#define IFD_RAW_ACCESSORS(name, cell)                                                                              \
    uint8_t drvif_ifd_raw_set_##name(uint8_t v)                                                                    \
    {                                                                                                              \
        store_raw(cell, v);                                                                                        \
        return v;                                                                                                  \
    }                                                                                                              \
    uint8_t drvif_ifd_raw_get_##name() { return load_raw(cell); }
// Each line makes a setter and a getter for one cell. Setters accept any byte; the length is
// checked only when the message is sent.
IFD_RAW_ACCESSORS(len, tuner_raw_write.raw_len)
IFD_RAW_ACCESSORS(addr, tuner_raw_write.raw_addr)
IFD_RAW_ACCESSORS(data0, tuner_raw_write.raw_data[0])
IFD_RAW_ACCESSORS(data1, tuner_raw_write.raw_data[1])
IFD_RAW_ACCESSORS(data2, tuner_raw_write.raw_data[2])
IFD_RAW_ACCESSORS(data3, tuner_raw_write.raw_data[3])
IFD_RAW_ACCESSORS(data4, tuner_raw_write.raw_data[4])
IFD_RAW_ACCESSORS(data5, tuner_raw_write.raw_data[5])
IFD_RAW_ACCESSORS(data6, tuner_raw_write.raw_data[6])
IFD_RAW_ACCESSORS(data7, tuner_raw_write.raw_data[7])
#undef IFD_RAW_ACCESSORS

int drvif_ifd_raw_tuner_write()
{
    // Held until the transfer returns, so the setters cannot change the message halfway and the
    // binding's fields stay as set here.
    IfdLock g;
    if (!drvif_ifd_tuner_ready())
        return 0;
    const uint8_t len = tuner_raw_write.raw_len;
    // Must come before the subtraction below: a length of 0 would give -1 as the copy size, and
    // one above 9 would overrun the eight data bytes.
    if (len < 1 || len > IFD_RAW_WRITE_MAX) {
        printf("[IFD] raw tuner write of %d bytes refused (1-%d)\n", len, IFD_RAW_WRITE_MAX);
        return 0;
    }
    // Dereferenced only after drvif_ifd_tuner_ready has confirmed a module.
    TUNER_I2C* i2c = ifd_active_tuner()->i2c;
    if (i2c == nullptr || i2c->write == nullptr)
        return 0;
    uint8_t msg[IFD_RAW_WRITE_MAX - 1] = {};
    // raw_len counts the address byte, so a length of 3 copies two data bytes and sets the
    // transfer length to 2. A length of 1 copies nothing and leaves only the address.
    memcpy(msg, tuner_raw_write.raw_data, len - 1u);
    // The binding belongs to the active module. Its sub-address width, address and length are
    // overwritten here and not put back afterwards.
    i2c->subAddrWidth = TUNER_SUBADDR_NONE;
    i2c->addr = tuner_raw_write.raw_addr;
    i2c->length = uint8_t(len - 1);
    return i2c->write(i2c, msg);
}

// ---- tuner selection --------------------------------------------------------------

uint8_t drvif_ifd_get_tuner_name(char* out)
{
    // Read once, so that the name and the returned record index belong to the same ID even if the
    // selection changes during the call.
    uint8_t id = g_tuner_selected_id;
    // Only IDs 1-81 name a tuner module; the rest of the table names debug nodes.
    copy_text(out, IFD_TUNER_NAME_SIZE, id < IFD_NAME_DEBUG_NODE_BASE ? ifd_name_table[id] : ifd_name_table[0]);
    return drvif_ifd_user_data_find(id);
}

void drvif_ifd_select_first_tuner()
{
    IfdLock g;
    // Has to come first: the ID stored next is read from the parameter block that this selection
    // is for.
    drvif_ifd_user_data_select(0);
    g_tuner_selected_id = g_ifd_user_data.tuner.ID;
}

void drvif_ifd_tuner_set_freq_khz(uint32_t khz)
{
    IfdLock g;
    // Without a ready module the request is dropped, not kept for later.
    if (!drvif_ifd_tuner_ready())
        return;
    TUNER_MODULE* m = ifd_active_tuner();
    m->SetRfFreqHz(m, khz * 10);
}

// ---- 0xb80321d4, 0xb80321f0 ---------------------------------------------------------

uint8_t drvif_ifd_get_r1d4_b0() { return ifd_get_r1d4_b0(); }

uint8_t drvif_ifd_set_r1d4_b0(uint8_t v)
{
    // Keeps the register and its copy in the parameter block in step for other holders of the
    // lock.
    IfdLock g;
    ifd_set_r1d4_b0(v);
    g_ifd_user_data.r1d4_b0 = v;
    return v;
}

// The field is reduced to 0 or 1 here. The setters of b4 and b8 write the register alone and,
// unlike that of b0, keep no copy in the parameter block.
uint8_t drvif_ifd_get_r1d4_b4() { return ifd_get_r1d4_b4() != 0 ? 1 : 0; }
void drvif_ifd_set_r1d4_b4(uint8_t v) { ifd_set_r1d4_b4(v); }
uint8_t drvif_ifd_get_r1d4_b8() { return ifd_get_r1d4_b8() != 0 ? 1 : 0; }
void drvif_ifd_set_r1d4_b8(uint8_t v) { ifd_set_r1d4_b8(v); }
uint32_t drvif_ifd_get_r1f0() { return IoReg_Read32(IFD_REG(0x1f0)); }

// ---- block getters ------------------------------------------------------------------

#define IFD_DEFINE_USER_GETTER(field) \
    int drvif_ifd_user_get_##field() { return int(g_ifd_user_data.field); }
// Expands the header's field list into one getter per field, each reading the parameter block and
// not the register. A field added to that list gets its declaration and its definition together.
IFD_USER_GETTERS(IFD_DEFINE_USER_GETTER)
#undef IFD_DEFINE_USER_GETTER

int drvif_ifd_user_get_r208_b0() { return g_ifd_user_data.r208_b0 != 0 ? 1 : 0; }

// ---- clock, power and reset ---------------------------------------------------------

void drvif_ifd_sys_clear_2a000_b30() { run({{SysAct::Clear, 0xb802a000, bit_mask(30), 0}}); }

void drvif_ifd_sys_clear_118_b18()
{
    run({{SysAct::Clear, 0xb8000118, bit_mask(18), 0}, {SysAct::Clear, 0xb8000108, field_mask(20, 18), 0}});
}

void drvif_ifd_sys_set_20104_b0() { run({{SysAct::Set, 0xb8020104, bit_mask(0), 0}}); }
void drvif_ifd_sys_clear_964_b4() { run({{SysAct::Clear, 0xb8000964, field_mask(7, 4), 0}}); }
void drvif_ifd_sys_clear_508_b0() { run({{SysAct::Clear, 0xb8000508, bit_mask(0), 0}}); }
void drvif_ifd_sys_set_534_b0() { run({{SysAct::Set, 0xb8000534, bit_mask(0), 0}}); }
void drvif_ifd_sys_clear_4f8_b0() { run({{SysAct::Clear, 0xb80004f8, bit_mask(0), 0}}); }

void drvif_ifd_sys_clear_114_b16()
{
    // The two fields are cleared before the two enable-style bits are set; the table order is the
    // write order.
    run({{SysAct::Clear, 0xb8000114, field_mask(19, 16), 0},
         {SysAct::Clear, 0xb8000118, field_mask(15, 13), 0},
         {SysAct::Set, 0xb8000518, bit_mask(0), 0},
         {SysAct::Set, 0xb80004e8, bit_mask(0), 0}});
}

void drvif_ifd_sys_clear_4b8_b1() { run({{SysAct::Clear, 0xb80004b8, bit_mask(1), 0}}); }

void drvif_ifd_sys_clear_118_b16()
{
    run({{SysAct::Clear, 0xb8000118, field_mask(17, 16), 0}, {SysAct::Clear, 0xb80004a8, bit_mask(0), 0}});
}

// Bits 0, 4 and 12 (mask 0x1011) go in one step, so they change together.
void drvif_ifd_sys_clear_450() { run({{SysAct::Clear, 0xb8000450, bit_mask(0) | bit_mask(4) | bit_mask(12), 0}}); }
void drvif_ifd_sys_clear_424() { run({{SysAct::Clear, 0xb8000424, field_mask(1, 0), 0}}); }

void drvif_ifd_sys_clear_110_b3()
{
    run({{SysAct::Clear, 0xb8000110, bit_mask(3), 0}, {SysAct::Clear, 0xb8000414, field_mask(1, 0), 0}});
}

void drvif_ifd_sys_clear_110_b1()
{
    run({{SysAct::Clear, 0xb8000110, bit_mask(1), 0}, {SysAct::Clear, 0xb800040c, field_mask(1, 0), 0}});
}

void drvif_ifd_sys_clear_404() { run({{SysAct::Clear, 0xb8000404, field_mask(1, 0), 0}}); }
// The selector and port bits run crosswise: the field at bit 20 uses port bit 1, the field at bit
// 28 uses port bit 0.
void drvif_ifd_sys_set_800_b20(uint8_t on) { pin_mux(on, 20, bit_mask(1)); }
void drvif_ifd_sys_set_800_b28(uint8_t on) { pin_mux(on, 28, bit_mask(0)); }

void drvif_ifd_sys_set_19738(uint32_t v)
{
    // For v = 0x2a5 the upper part 2 is written as 0x20 and the lower part as 0xa5; bits above 9
    // are dropped. These are two separate writes, so for a moment the new upper bits stand beside
    // the old lower ones.
    run({{SysAct::Field, kLevelHigh1973c, field_mask(5, 4), ((v >> 8) & 3u) << 4},
         {SysAct::Field, kLevelLow19738, field_mask(7, 0), v & 0xffu}});
}

void drvif_ifd_sys_set_1973c_b7(uint8_t on)
{
    run({{SysAct::Field, kLevelHigh1973c, bit_mask(7), on ? bit_mask(7) : 0}});
}
void drvif_ifd_sys_wait_10ms() { run({{SysAct::Sleep, 0, 0, 10}}); }

// The three release operations share a pattern: bit 0 of 0xb8060050 is set, 200 ms pass, then the
// target bits are set. The wait lies between the two, so the caller is blocked for at least that
// long.
void drvif_ifd_sys_release_498()
{
    run({{SysAct::Set, 0xb8060050, bit_mask(0), 0},
         {SysAct::Sleep, 0, 0, 200},
         {SysAct::Set, 0xb8000498, bit_mask(0), 0}});
}

void drvif_ifd_sys_release_488()
{
    run({{SysAct::Set, 0xb8060050, bit_mask(0), 0},
         {SysAct::Sleep, 0, 0, 200},
         {SysAct::Set, 0xb8000488, bit_mask(0), 0},
         {SysAct::Set, 0xb8000558, bit_mask(0), 0}});
}

void drvif_ifd_sys_release_470()
{
    run({{SysAct::Set, 0xb8060050, bit_mask(0), 0},
         {SysAct::Sleep, 0, 0, 200},
         {SysAct::Set, 0xb8000470, bit_mask(0), 0}});
}

void drvif_ifd_sys_write_20000() { run({{SysAct::Write, 0xb8020000, 0, 8}}); }

void drvif_ifd_sys_write_110_118()
{
    // Whole-register writes: unlike the clear operations they discard every other bit of these
    // registers. 0x3c08000 leaves bits 25:22 and bit 15 set.
    run({{SysAct::Write, 0xb8000110, 0, 0}, {SysAct::Write, 0xb8000114, 0, 0x3c08000}, {SysAct::Write, 0xb8000118, 0, 0}});
}

uint8_t drvif_ifd_sys_test_800_b20() { return pin_mux_is_on(20); }
uint8_t drvif_ifd_sys_test_800_b28() { return pin_mux_is_on(28); }

uint32_t drvif_ifd_sys_get_19738()
{
    // Joins the parts as drvif_ifd_sys_set_19738 split them: 0x20 and 0xa5 give 0x2a5. The two
    // reads are separate, so a write in between can mix old and new parts.
    return (((IoReg_Read32(kLevelHigh1973c) >> 4) & 3u) << 8) | (IoReg_Read32(kLevelLow19738) & 0xffu);
}

uint8_t drvif_ifd_sys_test_1973c_b7() { return IoReg_Read32(kLevelHigh1973c) >= 128 ? 1 : 0; }
