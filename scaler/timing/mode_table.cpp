// Mode-table registry and timing search.
#include "scaler/timing/mode_table.h"

#include <cstdio>
#include <cstdlib>

#include "inputs/adc.h"
#include "inputs/hdmi.h"
#include "platform/io_reg.h"
#include "platform/reg_field.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/timing/mode_measure.h"
#include "scaler/timing/syncproc.h"

namespace {

// Pointers to the application's own arrays, null until registered. Rows are read through them
// later, so a registered table has to stay valid for as long as detection runs.
const void* g_tables[MODE_TABLE_TYPES];
MODE_CALLBACK g_callbacks[MODE_CALLBACK_TYPES];
ModeCurrInfo* g_curr_info[2];  // the setters' pair, by SYNCPROC_TABLE_SLOT
// Picks the table that mode_comparemode uses for an HDMI source: non-zero for the HDMI rows, 0 for
// the VGA rows. It also tells a caller which table the row from mode_searchmode_hdmi belongs to.
uint8_t g_hdmi_table_sel;

// Rows are indexed by a byte that also carries the result codes.
constexpr int kMaxRows = 254;

// Calls through the pointer without a null test, so has() must be asked first for the same type.
int call(MODE_CALLBACK_TYPE type, int a, int b = 0, int c = 0) { return g_callbacks[type](a, b, c); }
bool has(MODE_CALLBACK_TYPE type) { return g_callbacks[type] != nullptr; }

const ModeTableEntry* row_of(MODE_TABLE_TYPE type, uint8_t row)
{
    // The row count is 0 for an unregistered table, so this one test also guards the pointer
    // arithmetic below. Each lookup runs the size callback again.
    if (row >= drvif_mode_table_rows(type))
        return nullptr;
    return static_cast<const ModeTableEntry*>(g_tables[type]) + row;
}

bool frequency_match(const ModeTableEntry* e)
{
    if (e == nullptr)
        return false;
    const int fh = int(Scaler_ModeGetModeInfo(SLR_MODE_IHFREQ));
    const int fv = int(Scaler_ModeGetModeInfo(SLR_MODE_IVFREQ));
    // Both limits are inclusive. With hFreq 315 and a tolerance of 5, measured values from 310 to
    // 320 match; the vertical frequency must pass as well.
    return std::abs(fh - int(e->hFreq)) <= e->hFreqTolerance && std::abs(fv - int(e->vFreq)) <= e->vFreqTolerance;
}

bool is_interlace(uint16_t id, uint16_t base)
{
    // The ids come in two pairs, six apart: for base 88 they are 88 and 89, then 94 and 95.
    return id == base || id == base + 1 || id == base + 6 || id == base + 7;
}

bool vga_sog() { return Scaler_GetVgaSOGSupport() == 1 && VGA_GetSyncType() == VGA_SYNC_SOG; }

void print_found(uint8_t row, uint32_t id) { printf("\n mode_searchmode OK,mode index%d mode id%d\n", row, int(id)); }

uint32_t cur(uint32_t field) { return Scaler_DispGetInputInfo(field); }
// Values are cut to 16 bits here, so anything wider loses its upper part.
void set_cur(uint32_t field, uint32_t value) { Scaler_DispSetInputInfo(field, uint16_t(value)); }

}  // namespace

int SyncProc_RegTable(uint8_t slot, void* table)
{
    if (table == nullptr)
        return 0;
    // Only the pointer is kept. Records are later read straight from the caller's array, which
    // therefore has to outlive its registration.
    if (slot <= SYNCPROC_SCREEN_CURR_INFO)
        g_curr_info[slot] = static_cast<ModeCurrInfo*>(table);
    return 1;
}

int drvif_mode_regcallback(uint8_t type, MODE_CALLBACK function)
{
    if (function == nullptr)
        return 0;
    if (type < MODE_CALLBACK_TYPES)
        g_callbacks[type] = function;
    return 1;
}

int drvif_mode_regtable(uint8_t type, const void* table)
{
    if (table == nullptr)
        return 0;
    if (type < MODE_TABLE_TYPES)
        g_tables[type] = table;
    return 1;
}

uint8_t drvif_mode_table_rows(uint8_t type)
{
    // The type is tested first because g_tables is indexed next. The two ModeCurrInfo types are
    // refused here as well, since their records are not ModeTableEntry rows.
    if (type > MODE_TABLE_YPBPR || g_tables[type] == nullptr || !has(MODE_CB_TABLE_SIZE))
        return 0;
    // VGA and YPbPr both pass 0, so the count is the one for the current source, whichever of the
    // two types was asked for.
    const int rows = call(MODE_CB_TABLE_SIZE, type == MODE_TABLE_HDMI ? 1 : 0);
    // An out-of-range size becomes 0 instead of being cut to a byte, where 300 would turn into 44
    // rows.
    return rows >= 1 && rows <= kMaxRows ? uint8_t(rows) : 0;
}

const ModeTableEntry* drvif_mode_vga_row(uint8_t row) { return row_of(MODE_TABLE_VGA, row); }
const ModeTableEntry* drvif_mode_ypbpr_row(uint8_t row) { return row_of(MODE_TABLE_YPBPR, row); }
const ModeTableEntry* drvif_mode_hdmi_row(uint8_t row) { return row_of(MODE_TABLE_HDMI, row); }

ModeCurrInfo* SyncProc_GetVgaModeCurrInfo(uint32_t row)
{
    ModeCurrInfo* table = g_curr_info[SYNCPROC_VGA_CURR_INFO];
    return table != nullptr && row < drvif_mode_table_rows(MODE_TABLE_VGA) ? table + row : nullptr;
}

ModeCurrInfo* SyncProc_GetScreenModeCurrInfo(uint32_t index)
{
    ModeCurrInfo* table = g_curr_info[SYNCPROC_SCREEN_CURR_INFO];
    return table != nullptr && index < Scaler_GetInputSrcCount() ? table + index : nullptr;
}

uint8_t drvif_mode_get_ypbpr_mode_id(uint8_t row)
{
    const ModeTableEntry* e = drvif_mode_ypbpr_row(row);
    // The id is narrowed to a byte, and 0 stands for a missing row.
    return e != nullptr ? uint8_t(e->modeId) : 0;
}

uint8_t drvif_mode_get_hdmi_table_sel() { return g_hdmi_table_sel; }
void drvif_mode_set_hdmi_table_sel(uint8_t sel) { g_hdmi_table_sel = sel; }

int mode_comparemode(uint8_t row)
{
    const uint8_t type = Scaler_GetInputSrcType();
    if (type == _SRC_VGA) {
        // The notification goes out before the frequency test, so it is sent for rows that then
        // fail to match too.
        if (vga_sog() && has(MODE_CB_SOG_NOTIFY))
            call(MODE_CB_SOG_NOTIFY, 2, row);
        // Frequencies are a precondition: the application's check can reject a row that passes
        // them but cannot accept one that fails.
        if (!frequency_match(drvif_mode_vga_row(row)))
            return 0;
        const uint32_t period = field_bits(10, 0).get(IoReg_Read32(SYNCPROC_STABLE_RESULT));
        printf("mode_index = %x\n", row);
        printf("####### usHighPulsePeriod = %x\n", period);
        printf("\n =========> info->Polarity1 = %x\n", cur(SLR_INPUT_POLARITY));
        // Without the application's check the frequencies decide.
        return has(MODE_CB_VGA_CHECK) ? call(MODE_CB_VGA_CHECK, row, VGA_GetSyncType(), int(period)) : 1;
    }
    if (type == _SRC_HDMI && g_hdmi_table_sel != 0) {
        if (!frequency_match(drvif_mode_hdmi_row(row)))
            return 0;
        return has(MODE_CB_HDMI_CHECK) ? call(MODE_CB_HDMI_CHECK, row) : 1;
    }
    // With the selector at 0 the VGA rows name an HDMI-input timing by frequency alone; neither
    // the VGA nor the HDMI check callback is asked.
    if (type == _SRC_HDMI)
        return frequency_match(drvif_mode_vga_row(row)) ? 1 : 0;
    return frequency_match(drvif_mode_ypbpr_row(row)) ? 1 : 0;
}

// Walks the table of the current source from row 0 and stops at the first match, so the order of
// the rows sets their priority. The return value is the row index; the mode id goes to
// SLR_MODE_MODECURR.
uint8_t mode_searchmode()
{
    const uint8_t type = Scaler_GetInputSrcType();
    // An int, so that -1 can mean "none yet" without taking a row number.
    int found = -1;
    uint16_t id = 0;
    bool interlace = false;
    if (type == _SRC_VGA) {
        const uint8_t size = drvif_mode_table_rows(MODE_TABLE_VGA);
        if (size != 0) {
            printf("start_index=%d  end_index=%d tabsize=%d size=%d\n", 0, size - 1, 4, int(sizeof(ModeTableEntry)));
            for (uint8_t row = 0; row < size && found < 0; ++row) {
                // A skipped row is not compared at all, so its sync-on-green notification is not
                // sent either.
                if (has(MODE_CB_VGA_SKIP) && call(MODE_CB_VGA_SKIP, row) != 0)
                    continue;
                if (mode_comparemode(row) != 0)
                    found = row;
            }
        }
        if (found >= 0) {
            // The row is used without a null test, which relies on the size callback still giving
            // a count above it.
            id = drvif_mode_vga_row(uint8_t(found))->modeId;
            interlace = is_interlace(id, MODE_VGA_INTERLACE_BASE);
        }
    } else if (type == _SRC_YPBPR) {
        const uint8_t size = drvif_mode_table_rows(MODE_TABLE_YPBPR);
        if (size != 0) {
            printf("start_index=%d  end_index=%d \n", 0, size - 1);
            for (uint8_t row = 0; row < size && found < 0; ++row)
                if (mode_comparemode(row) != 0)
                    found = row;
        }
        if (found >= 0) {
            id = drvif_mode_get_ypbpr_mode_id(uint8_t(found));
            interlace = is_interlace(id, MODE_YPBPR_INTERLACE_BASE);
        }
    }
    // Sources other than VGA and YPbPr also end here, because no table was searched for them.
    if (found < 0) {
        printf("\n No support in timing table ");
        return _MODE_NOSUPPORT;
    }
    const uint8_t display = uint8_t(cur(SLR_INPUT_CHANNEL));
    Scaler_DispSetStatus(display, SLR_DISP_INTERLACE, interlace ? 1 : 0);
    Scaler_DispSetStatus(display, SLR_DISP_10BIT, 0);
    print_found(uint8_t(found), id);
    printf("Interlace mode =%x\n", Scaler_DispGetStatus(display, SLR_DISP_INTERLACE));
    Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, id);
    return uint8_t(found);
}

uint8_t mode_searchmode_hdmi()
{
    const uint8_t vgaRows = drvif_mode_table_rows(MODE_TABLE_VGA);
    if (drvif_IsHDMI() == 1) {
        // Must be set before the loop, since mode_comparemode reads it to choose the table. It
        // stays 1 when a row is returned from this loop.
        g_hdmi_table_sel = 1;
        const uint8_t hdmiRows = drvif_mode_table_rows(MODE_TABLE_HDMI);
        for (uint8_t row = 0; row < hdmiRows; ++row) {
            const uint16_t id = drvif_mode_hdmi_row(row)->modeId;
            // The comparison runs first, so the HDMI check callback may still be asked about the
            // row that is never accepted.
            if (mode_comparemode(row) != 0 && id != MODE_HDMI_NEVER) {
                set_cur(SLR_INPUT_MODE_CURR, id);
                print_found(row, id);
                return row;
            }
        }
    }
    // Reached for a non-HDMI signal and for an HDMI signal with no matching HDMI row; both are
    // then looked up in the VGA table.
    g_hdmi_table_sel = 0;
    for (uint8_t row = 0; row < vgaRows; ++row) {
        if (mode_comparemode(row) != 0) {
            const uint16_t id = drvif_mode_vga_row(row)->modeId;
            set_cur(SLR_INPUT_MODE_CURR, id);
            print_found(row, id);
            return row;
        }
    }
    set_cur(SLR_INPUT_MODE_CURR, MODE_NOT_IN_TABLE);
    // One past the last VGA row means "not found"; with no VGA table this is 0, so callers should
    // rely on MODE_NOT_IN_TABLE to tell the cases apart.
    return vgaRows;
}

// Measures, searches, then stores the result in disp_info. On success the sync path is left
// running; a failed measure or search resets it before returning.
uint8_t drvif_mode_detectmode(uint8_t input)
{
    printf("drvif_mode_detectmode");
    uint8_t result = _MODE_NOSIGNAL;
    if (drvif_mode_offlinemeasure(input, 0) == _MODE_SUCCESS) {
        const uint8_t row = mode_searchmode();
        printf("\ndrvif_mode_detectmode result = %d\n", row);
        if (row != _MODE_NOSUPPORT && row != _MODE_NOSIGNAL) {
            printf("\ndrvif_mode_detectmode result = %d\n", row);
            const ModeTableEntry* e =
                Scaler_GetInputSrcType() == _SRC_VGA ? drvif_mode_vga_row(row) : drvif_mode_ypbpr_row(row);
            set_cur(SLR_INPUT_MODE_CURR, e->modeId);
            // The index has to be stored before drvif_mode_set_timing_info, which reads it back to
            // find the row.
            set_cur(SLR_INPUT_MODE_TABLE_INDEX, row);
            set_cur(SLR_INPUT_HSYNC_PULSE_COUNT, Scaler_ModeGetModeInfo(SLR_MODE_IHSYNCPULSECOUNT));
            set_cur(SLR_INPUT_DETECT_H_COUNT, Scaler_ModeGetModeInfo(SLR_MODE_IHCOUNT));
            set_cur(SLR_INPUT_DETECT_V_COUNT, Scaler_ModeGetModeInfo(SLR_MODE_IVCOUNT));
            drvif_mode_set_timing_info();
            return _MODE_SUCCESS;
        }
        result = row;
    }
    SyncProc_ResetSync();
    return result;
}

void drvif_mode_set_timing_info()
{
    // Works from the stored row index and not from an argument, so it can be run again for the
    // same mode. An index outside the table leaves disp_info untouched.
    const uint8_t row = uint8_t(cur(SLR_INPUT_MODE_TABLE_INDEX));
    const bool vga = Scaler_GetInputSrcType() == _SRC_VGA;
    const ModeTableEntry* e = vga ? drvif_mode_vga_row(row) : drvif_mode_ypbpr_row(row);
    if (e == nullptr)
        return;
    set_cur(SLR_INPUT_IPH_ACT_STA, e->hStart);
    set_cur(SLR_INPUT_IPH_ACT_WID, uint16_t(e->hActive));
    set_cur(SLR_INPUT_IPV_ACT_STA, e->vStart);
    set_cur(SLR_INPUT_IPV_ACT_LEN, uint16_t(e->vActive));
    set_cur(SLR_INPUT_H_FREQ, e->hFreq);
    set_cur(SLR_INPUT_V_FREQ, e->vFreq);
    // The ADC clock is given as samples per line, so it starts out equal to the horizontal total.
    set_cur(SLR_INPUT_ADC_CLOCK, e->hTotal);
    set_cur(SLR_INPUT_H_LEN, e->hTotal);
    set_cur(SLR_INPUT_V_LEN, e->vTotal);
    if (vga) {
        // Only the horizontal start is taken from an auto-adjusted record; the other values set
        // above stay those of the table.
        const ModeCurrInfo* user = SyncProc_GetVgaModeCurrInfo(row);
        if (user != nullptr && user->adjusted != 0)
            set_cur(SLR_INPUT_IPH_ACT_STA, user->hStart);
        Scaler_LoadUserModePosition(row);
    }
    // Read back from disp_info and not from the row, so the ORG copies include an auto-adjusted
    // horizontal start.
    const uint32_t hs = cur(SLR_INPUT_IPH_ACT_STA), hw = cur(SLR_INPUT_IPH_ACT_WID);
    const uint32_t vs = cur(SLR_INPUT_IPV_ACT_STA), vw = cur(SLR_INPUT_IPV_ACT_LEN);
    set_cur(SLR_INPUT_ORG_IPH_ACT_STA, hs);
    set_cur(SLR_INPUT_ORG_IPH_ACT_WID, hw);
    set_cur(SLR_INPUT_ORG_IPV_ACT_STA, vs);
    set_cur(SLR_INPUT_ORG_IPV_ACT_LEN, vw);
    printf("**HS=%x,HW=%x,VS=%x,VW=%x\n", hs, hw, vs, vw);
    printf("**IHFreq=%x,IVFreq=%x,IHTotal=%x,IVTotal=%x,ADC_CLOCK:%x\n", cur(SLR_INPUT_H_FREQ),
           cur(SLR_INPUT_V_FREQ), cur(SLR_INPUT_H_LEN), cur(SLR_INPUT_V_LEN), cur(SLR_INPUT_ADC_CLOCK));
    // Only reports the inconsistency; the values stay in use. A vertical total of 525 with start
    // 35 and 480 lines passes (515), while start 50 gives 530 and prints the note.
    if (e->vTotal < uint32_t(e->vStart) + uint16_t(e->vActive)) {
        printf("\n/*================================");
        printf("  Note:Mode Table ERROR!!!\n  (ivst:%d+ivlen:%d)>ivtotal:%d\n", e->vStart, int(uint16_t(e->vActive)),
               e->vTotal);
        printf("================================*/");
    }
}
