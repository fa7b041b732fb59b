// VIP colour handler, the DI defaults and the scale-up coefficient switch.
#include "scaler/pq/vip_handler.h"

#include <algorithm>
#include <cstdio>

#include "inputs/hdmi.h"
#include "inputs/vdc.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_picture_api.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_ratio.h"
#include "scaler/display/scaler_scale.h"
#include "scaler/pq/color_dcc.h"
#include "scaler/pq/color_di.h"
#include "scaler/pq/color_dither.h"
#include "scaler/pq/color_enhance.h"
#include "scaler/pq/color_gamma.h"
#include "scaler/pq/color_icm.h"
#include "scaler/pq/color_nr.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/color_rtnr.h"
#include "scaler/pq/color_scaleup.h"
#include "scaler/pq/color_sharpness.h"
#include "scaler/pq/scaler_color_nr.h"
#include "scaler/pq/vip_source.h"

// Applies the picture-quality settings that belong to the current input's timing class. The
// handler classifies the input, sets the histogram window, DI defaults and dither, then passes the
// class on to have tables A, B and C applied in that order, items ascending. An item's value may
// go to the source's record, to a driver call, to the firmware, or to several of these. The
// noise-reduction items keep their value in these base variables and add it to a row of the
// registered DNR level table. A separate switch turns the scale-up coefficients and DI level on or
// off without touching the records.
uint8_t nr_spatial_base, nr_temporal_base, rtnr_y_base, rtnr_c_base, vip_item47_value;
uint8_t dcc_slow_value, dcc_shigh_value, dcc_sindex_value;

namespace {

constexpr uint8_t kPanelDitherLevel = 2;
constexpr uint8_t kDiDefaults[4] = {7, 1, 1, 1};
constexpr uint8_t kSpatialMax = 16, kTemporalMax = 16, kRtnrMax = 10;
constexpr uint8_t kFromVideoDecoder = 2;
constexpr uint8_t kSrcMedia = 2;
constexpr uint32_t kMediaPreviewRatio = 14;
constexpr uint8_t kPrEgsm = 6, kNoClassEgsm = 6;
constexpr uint32_t kStatusDi = 1, kStatusVScaleDown = 0x30;
constexpr uint32_t kPipType = 2;
// Used by fwif_color_set_uzu_coef when it is switched off, and also when it is switched on but the
// class has no table A.
constexpr uint8_t kUzuCoefOff = 8, kDiLevelOff = 0;

const char kRule[] = "=========================================\n";

// What the items act on: the current display's record.
struct Target {
    // Three different keys: display goes to most driver calls, channel to the spatial and temporal
    // noise-reduction calls, and source selects the record. Swapping them would compile, as all
    // are uint8_t.
    uint8_t display, channel, source;  // source-table index
    VIP_SOURCE_TIMING timing;
    bool main() const { return display == 0; }
};

uint8_t main_source() { return uint8_t(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_UI_SOURCE)); }

// The enum's count and anything above it mean that the input matched no class. Tables A and C are
// then skipped, and table B is reduced to one fixed EGSM setting.
bool no_class(VIP_SOURCE_TIMING timing) { return timing >= VIP_SOURCE_TIMING_COUNT; }

// An immediate table command; a negative reply is reported.
void send(int command, uint8_t value, const char* name)
{
    // The failure is printed but not returned, so callers carry on: the record and the driver can
    // hold a value the firmware did not accept.
    const int ret = SendScalerCmdByRPC(command, value, 1);
    if (ret < 0)
        printf("ret = %d, update %s to driver fail !!!\n", ret, name);
}

// The DNR level row of the source; none without a table or for a level
// beyond the table.
const DnrLevelRow* dnr_row(uint8_t source)
{
    const uint8_t* table = Scaler_GetDnrLevelTable();
    // The level comes from the source's record, so the same base yields different sums as the
    // user's DNR level changes. A null result makes callers skip the sum, but by then they have
    // already sent the base to the firmware.
    const uint8_t level = fwif_color_get_DNR_level(source);
    if (table == nullptr || level >= DNR_LEVELS)
        return nullptr;
    // The cast comes before the addition so that level steps over whole rows, not bytes.
    return reinterpret_cast<const DnrLevelRow*>(table) + level;
}
// Together with the level check above, this keeps the last row, DNR_LEVELS - 1, inside the
// registered bytes.
static_assert(DNR_LEVELS * sizeof(DnrLevelRow) == SCALER_DNR_LEVEL_TABLE_BYTES, "the registered table's size");

// A row level plus its base, added in int and then limited.
uint8_t level_sum(uint8_t row, uint8_t base, uint8_t limit) { return uint8_t(std::min(int(row) + base, int(limit))); }

// The format is passed to printf as it is, so it must hold exactly one integer conversion, such as
// %x; v arrives there promoted to int.
void print_value(const char* format, uint8_t v)
{
    printf("%s", kRule);
    printf(format, v);
    printf("%s", kRule);
}

void apply_a(const Target& t, int item, uint8_t v)
{
    const uint8_t d = t.display, s = t.source;
    switch (item) {
    case 0:
        fwif_color_set_vip_item3(s, v);
        drvif_color_set_vip_item0(d, v);
        break;
    case 1:
        fwif_color_set_D_DCTI(s, v);
        drvif_color_set_D_DCTI(d, v);
        send(SCALERIOC_GET_TABLEDCTI, v, "SCALERIOC_GET_TABLEDCTI");
        break;
    case 2:
        fwif_color_set_gamma(s, v);
        printf("handle gamma, which_value=%d, pre_value=%d\n", v, v == 255 ? 254 : (v + 1) % 256);
        // The gamma programmed is read back from the main source's record, not taken from v. If
        // this display shows another source, v is stored but does not reach the hardware here.
        // Index, low and high are passed as 0, whereas fwif_color_set_color_temp passes the stored
        // ones.
        drvif_color_set_sgamma(d, fwif_color_get_gamma(main_source()), 0, 0, 0);
        break;
    case 3:
        fwif_color_set_ch2_peaking(s, v);
        drvif_color_set_ch2_input_peaking(d, v);
        break;
    case 4:
        // Another display does not replace the base, so its sums below use the one last left by
        // display 0, although the firmware is still sent v.
        if (t.main())
            nr_spatial_base = v;
        send(SCALERIOC_SET_TABLE_SCALEPK, v, "TABLE_SCALEPK");
        if (const DnrLevelRow* row = dnr_row(s)) {
            // A row level of 10 with base 9 gives 19, limited to 16. The limit is applied before
            // narrowing: 250 + 10 ends at 16, where an 8-bit sum would wrap to 4.
            const uint8_t y = level_sum(row->spatialY, nr_spatial_base, kSpatialMax);
            const uint8_t c = level_sum(row->spatialC, nr_spatial_base, kSpatialMax);
            fwif_color_set_DNR_spatial_y(s, y);
            fwif_color_set_DNR_spatial_c(s, c);
            const uint8_t mode = uint8_t(Scaler_DispGetStatus(d, kStatusVScaleDown));
            drvif_color_noisereduction_spatialc(t.channel, c, mode);
            drvif_color_noisereduction_spatialy(t.channel, y, mode);
        }
        break;
    case 5:
        // The base has to be stored before the sum below reads it. Row 5 and base 3 give a
        // temporal level of 8, which is what the record and the driver receive; the firmware
        // command carries the bare base of 3.
        nr_temporal_base = v;
        send(SCALERIOC_SET_TABLE_NR_TEMPORAL, v, "TableNRTemporal");
        if (const DnrLevelRow* row = dnr_row(s)) {
            const uint8_t temporal = level_sum(row->temporal, nr_temporal_base, kTemporalMax);
            fwif_color_set_DNR_temporal(s, temporal);
            drvif_color_noisereduction_temporal(t.channel, temporal);
        }
        break;
    case 6: Scaler_SetPeakingTable(v); break;
    case 7:
        fwif_color_set_dcc_level(s, v, 1);
        dcc_level_main = v;
        break;
    case 8:
        fwif_color_set_DI_mode_a(s, v);
        drvif_color_set_DI_mode_a(d, v);
        break;
    case 9:
        fwif_color_set_DI_mode_b(s, v);
        drvif_color_set_DI_mode_b(d, v);
        break;
    case 10:
        fwif_color_set_intra_range(s, v);
        drvif_color_set_DI_level(v);
        send(SCALERIOC_GET_INTRA_RANGE, v, "SCALERIOC_GET_INTRA_RANGE");
        break;
    case 11:
        fwif_color_set_DI_preset(s, v);
        drvif_color_set_DI_preset(v);
        break;
    case 12: fwif_color_set_vip_item12(s, v); break;
    case 13:
        fwif_color_set_scaler_fir_h(s, v);
        drvif_scaler_set_uzu_h_coef(d, v);
        send(SCALERIOC_GET_Scaler_FIR_H, v, "SCALERIOC_GET_Scaler_FIR_H");
        break;
    case 14:
        fwif_color_set_scaler_fir_v(s, v);
        drvif_scaler_set_uzu_v_coef(d, v);
        send(SCALERIOC_GET_Scaler_FIR_V, v, "SCALERIOC_GET_Scaler_FIR_V");
        break;
    case 15: {
        send(SCALERIOC_SET_SCALEPK_ITEM2, v, "SCALERIOC_SET_SCALEPK_ITEM2");
        fwif_color_set_uzu_peaking(s, v);
        const uint32_t pip = Scaler_PipGetInfo(kPipType);
        // For PIP types 3, 5 and 7, display 1 gets no peaking in the driver, while the record and
        // the firmware keep the table's value. With v = 4 and type 5, the record holds 4 and the
        // driver call gets 0.
        const bool pipSub = d == 1 && (pip == 3 || pip == 5 || pip == 7);
        drvif_scaler_set_uzu_peaking(d, pipSub ? 0 : v);
        break;
    }
    case 16:
    case 17:
    case 18:
    case 19:
        // These four items go straight to the video decoder's registers and are not recorded. With
        // any other input they are dropped, so the registers keep what they had.
        if (Scaler_GetInputSrcFrom() != kFromVideoDecoder)
            break;
        switch (item) {
        case 16: drvif_vdc_set_r902c(v); break;
        case 17: drvif_vdc_set_r9028(v); break;
        case 18: drvif_vdc_set_r9020(v); break;
        // Stands for item 19, since the outer cases let in nothing but 16 to 19.
        default: drvif_vdc_set_r9024(v); break;
        }
        break;
    case 20: Scaler_SetICMTable(v); break;
    default: break;
    }
}

void apply_b(const Target& t, int item, uint8_t v)
{
    const uint8_t d = t.display, s = t.source;
    switch (item) {
    case 0: fwif_color_set_picture_item0(s, v); break;
    case 1:
        fwif_color_set_I_DCTI(s, v);
        drvif_color_set_I_DCTI(d, v);
        break;
    case 2:
        fwif_color_set_DCL_B(s, v);
        dcl_b_main = v;
        break;
    case 3:
        fwif_color_set_DCL_W(s, v);
        dcl_w_main = v;
        // Items run in ascending order, so item 2 has already set dcl_b_main and both DCL values
        // are in place when the DCC is initialised. Moving this call into item 2 would run it with
        // the previous dcl_w_main.
        drvif_color_DCC_init(d);
        break;
    case 4:
        // Recorded under display 0's source even when another display is current, while the driver
        // call below still goes to the current display.
        fwif_color_set_picture_item4(main_source(), v);
        drvif_color_set_picture_item4(d, v);
        break;
    case 5:
        rtnr_y_base = v;
        send(SCALERIOC_SET_TABLE_NR_RTNR_Y, v, "TableNR_RTNR_Y");
        if (const DnrLevelRow* row = dnr_row(s)) {
            // RTNR levels stop at 10, the last of the 11 coefficient levels. Row 4 with base 3
            // gives 7; row 8 with base 5 gives 13, limited to 10.
            const uint8_t level = level_sum(row->rtnrY, rtnr_y_base, kRtnrMax);
            fwif_color_set_RTNR_Y(s, level);
            fwif_color_rtnr_y_adjust(d, level);
        }
        break;
    case 6:
        fwif_color_set_uzu_sharp(s, v);
        drvif_scaler_set_uzu_sharp(d, v);
        break;
    case 7:
        fwif_color_set_picture_item7(s, v);
        drvif_color_set_coring(d, 0, v);
        break;
    case 8:
        fwif_color_set_picture_item8(s, v);
        drvif_color_set_coring(d, 1, v);
        break;
    case 9: {
        // For PR output without frame packing the table's value is replaced by 6, and the 6 is
        // recorded too. A later reader of the record therefore sees the value in force, not the
        // table's.
        const bool pr = drvif_scaler3d_isPROutput() != 0 && drvif_scaler3d_isVoFramePacking() == 0;
        const uint8_t mode = pr ? kPrEgsm : v;
        fwif_color_set_picture_item13(s, mode);
        drvif_color_set_picture_item13(d, mode);
        break;
    }
    case 10:
        rtnr_c_base = v;
        send(SCALERIOC_SET_TABLE_NR_RTNR_C, v, "TableNR_RTNR_C");
        if (const DnrLevelRow* row = dnr_row(s)) {
            const uint8_t level = level_sum(row->rtnrC, rtnr_c_base, kRtnrMax);
            fwif_color_set_RTNR_C(s, level);
            fwif_color_rtnr_c_adjust(d, level);
        }
        break;
    case 11:
        fwif_color_set_cds_row(s, v);
        peaking_cds_row = v;
        break;
    case 12: fwif_color_set_sgamma_index(s, v); break;
    case 13: fwif_color_set_sgamma_low(s, v); break;
    case 14: Scaler_SetSGammaHigh(v); break;
    case 16:
        // In this case the item is dropped completely: no firmware command, no record and no
        // driver call, so the earlier EGSM setting stays.
        if (Scaler_GetInputSrcType() == kSrcMedia && Scaler_GetDispRatioType() == kMediaPreviewRatio) {
            printf("Media Previrw mode, not execute EGEM!\n");
            break;
        }
        send(SCALERIOC_SET_COLOR_ITEM_78, v, "SCALERIOC_SET_COLOR_ITEM_78");
        // Here and in items 17 and 18 the record is written for display 0 alone, while the driver
        // is called for whichever display is current.
        if (t.main())
            fwif_color_set_EGSM(s, v);
        drvif_color_set_1D2D_EGSM(d, v);
        break;
    case 17:
        if (t.main())
            fwif_color_set_vip_item44(s, v);
        drvif_color_refresh_sharpness_part3(d, v);
        break;
    case 18:
        if (t.main())
            fwif_color_set_egsm_level(s, v);
        drvif_color_set_egsm_level(d, v);
        break;
    case 19:
        if (t.main())
            egsm_row = v;
        break;
    case 20:
        if (t.main()) {
            fwif_color_set_vip_item47(s, v);
            vip_item47_value = v;
        }
        // This call takes no display, so a value applied for another display reaches the same
        // setting as display 0's.
        drvif_color_spatialnr_set_nibble6(v);
        break;
    default: break;  // 15
    }
}

void apply_c(const Target& t, int item, uint8_t v)
{
    const uint8_t d = t.display, s = t.source;
    switch (item) {
    case 0: fwif_color_set_peaking_noise_threshold(s, v); break;
    case 1: fwif_color_set_peaking_noise_mode(s, v); break;
    case 2: fwif_color_set_dnoise_mode(s, v); break;
    case 3: drvif_color_set_vip_pair_enable(v); break;
    case 4: drvif_color_set_vip_pair_level(v); break;
    case 5: drvif_color_rtnr_set_mode(v); break;
    case 6: Scaler_SetVipByte58(v); break;
    case 7:
        send(SCALERIOC_SET_TABLE_UNSHP_MASK, v, "TABLE_UnShpMask");
        fwif_color_set_unsharp_mask(s, v);
        drvif_color_set_unsharp_mask(v);
        break;
    case 8:
        // Stored before Scaler_SetMpegNR_H runs, so code that reads the base from there on sees
        // the new value; item 9 follows the same order for the vertical level.
        mpegnr_h_base = v;
        send(SCALERIOC_SET_TABLE_MPEGNR_H, v, "TABLE_MPEGNR_H");
        Scaler_SetMpegNR_H(v);
        break;
    case 9:
        mpegnr_v_base = v;
        send(SCALERIOC_SET_COLOR_ITEM_111, v, "TABLE_MPEGNR_V");
        Scaler_SetMpegNR_V(v);
        break;
    case 10: Scaler_SetDNRTable(v); break;
    case 11: Scaler_SetVipByte67(v); break;
    case 12: Scaler_SetVipByte68(v); break;
    case 13:
        print_value("Scaler_SetNew_RTNR_style=%x\n", v);
        Scaler_SetNew_RTNR_style(v);
        break;
    case 14:
        print_value("VIP_QUALITY_FUNCTION_newRTNR_mixWeight=%x\n", v);
        Scaler_SetNewRTNR_mixWeight(v);
        break;
    case 15:
        // The mode is set to 1 before the S-curve values of items 15, 16 and 18 are handed over.
        Scaler_SetDccMode(1);
        print_value("VIP_QUALITY_FUNCTION_DCC_Slow=%x\n", v);
        fwif_color_set_DCC_Slow(s, v);
        dcc_slow_value = v;
        break;
    case 16:
        print_value("VIP_QUALITY_FUNCTION_DCC_Shigh=%x\n", v);
        fwif_color_set_DCC_Shigh(s, v);
        dcc_shigh_value = v;
        // Item 15 makes no such call itself: its dcc_slow_value is already stored when this one
        // runs. Item 18 repeats the initialisation because dcc_sindex_value changes after this
        // point.
        drvif_color_DCC_init(d);
        break;
    case 17: Scaler_SetTVAutoNRMode(v); break;
    case 18:
        print_value("VIP_QUALITY_FUNCTION_DCC_Sindex=%x\n", v);
        fwif_color_set_DCC_Sindex(s, v);
        dcc_sindex_value = v;
        drvif_color_DCC_init(d);
        break;
    default: break;  // 19, 20
    }
}

// Items 8 to 12 of table A: both DI modes, the intra range, the DI preset and item 12, which is
// merely recorded.
bool di_item(int item) { return item >= 8 && item <= 12; }

}  // namespace

void fwif_vip_color_handler()
{
    printf("\n==========fwif_vip_color_handler================\n");
    printf("==========drvif_Hdmi_IsAudioLock=%d================\n", drvif_Hdmi_IsAudioLock());

    const uint8_t display = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
    // Classified once and passed on, so the DI defaults and all three tables work from the same
    // class even if the input changes meanwhile.
    const VIP_SOURCE_TIMING timing = fwif_vip_source_check(3, 0);

    fwif_color_set_hist_window(display, uint16_t(Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_MEM_ACT_WID)),
                               uint16_t(Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_MEM_ACT_LEN)));
    drvif_color_vip_misc_init();
    // The DI defaults go in before the tables. They use picture items 9 to 12, which are separate
    // settings from table A's items 9 to 12.
    fwif_color_set_di_defaults(timing, kDiDefaults);
    drvif_color_set_dither_level(kPanelDitherLevel);
    drvif_color_set_dither();

    fwif_vip_apply_tables(timing);
}

void fwif_vip_apply_tables(VIP_SOURCE_TIMING timing)
{
    Target t;
    // Display, channel and source all describe the current display, so the caller must have made
    // the intended one current. They are read once, which keeps the three tables on one target.
    t.display = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
    t.channel = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL));
    t.source = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_UI_SOURCE));
    t.timing = timing;

    // Each table is asked for once; every item is read when it is applied.
    const VipTable* a = fwif_color_get_vip_table(COLOR_CALLBACK_VIP_TABLE_A, t.timing);
    printf("VIP_SOURCE_TIMING=%d\n", t.timing);
    if (a != nullptr && !no_class(t.timing)) {
        // Sampled before the loop, so the DI items are applied or skipped as a group. When skipped
        // they are not recorded either, and the tables must be applied again once DI becomes
        // active.
        const bool diActive = Scaler_DispGetStatus(t.display, kStatusDi) != 0;
        for (int item = 0; item < int(VIP_TABLE_ITEMS); ++item)
            if (diActive || !di_item(item))
                apply_a(t, item, a->item[item]);
    }

    const VipTable* b = fwif_color_get_vip_table(COLOR_CALLBACK_VIP_TABLE_B, t.timing);
    if (b != nullptr) {
        // Without a class none of the table's items is read; the table merely has to exist for
        // EGSM to be set to 6.
        if (no_class(t.timing))
            drvif_color_set_1D2D_EGSM(t.display, kNoClassEgsm);
        else
            for (int item = 0; item < int(VIP_TABLE_ITEMS); ++item)
                apply_b(t, item, b->item[item]);
    }

    const VipTable* c = fwif_color_get_vip_table(COLOR_CALLBACK_VIP_TABLE_C, t.timing);
    if (c != nullptr && !no_class(t.timing))
        for (int item = 0; item < int(VIP_TABLE_ITEMS); ++item)
            apply_c(t, item, c->item[item]);
}

void fwif_color_set_di_defaults(VIP_SOURCE_TIMING source, const uint8_t values[4])
{
    const uint8_t channel = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL));
    const uint8_t index = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_UI_SOURCE));
    // values[0] is used for timing classes 1 and 5 alone. With the handler's defaults of 7, 1, 1,
    // 1, class 5 gets 7 and class 3 gets 0; the other three values apply to every class.
    const uint8_t item9 = source == 5 || source == 1 ? values[0] : 0;
    drvif_color_set_picture_item9(channel, item9);
    fwif_color_set_picture_item9(index, item9);
    drvif_color_set_picture_item10(channel, values[1]);
    fwif_color_set_picture_item10(index, values[1]);
    drvif_color_set_picture_item11(values[2]);
    fwif_color_set_picture_item11(index, values[2]);
    drvif_color_set_picture_item12(values[3]);
    fwif_color_set_picture_item12(index, values[3]);
}

void fwif_color_set_uzu_coef(uint8_t on)
{
    const uint8_t display = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
    const VIP_SOURCE_TIMING timing = fwif_vip_source_check(3, 0);
    // Switching off skips the lookup and leaves a null, so off and a missing table share one path:
    // 8 for both coefficients and 0 for the DI level.
    const VipTable* a = on != 0 ? fwif_color_get_vip_table(COLOR_CALLBACK_VIP_TABLE_A, timing) : nullptr;
    drvif_scaler_set_uzu_h_coef(display, a != nullptr ? a->item[13] : kUzuCoefOff);
    drvif_scaler_set_uzu_v_coef(display, a != nullptr ? a->item[14] : kUzuCoefOff);
    // Restores table A's item 10 whether or not DI is active, unlike fwif_vip_apply_tables.
    // Neither the records nor the firmware are told of the switch, so the records keep the table
    // values while it is off.
    drvif_color_set_DI_level(a != nullptr ? a->item[10] : kDiLevelOff);
}
