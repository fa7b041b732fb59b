// Scaler-driver command wrappers, the closed-caption and EyeGuard state, the
// VO information decoder and the 3D, frame-packing and fixed-DCLK tests.
#include "scaler/control/scaler_drv_cmd.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vo_info.h"

namespace {

// Each block is read as consecutive 32-bit words, word k at first + 4 * k, so the histogram's 16
// words end at 0xb8023248 and the six counters at 0xb802a244.
constexpr uint32_t kHistogramFirst = 0xb802320c;
constexpr int kHistogramRegisters = 16;
constexpr uint32_t kCounterFirst = 0xb802a230;
constexpr int kCounters = 6;
constexpr uint32_t kCvt3DVgip2 = 0xb8022294;
constexpr uint32_t kCvt3DVgip2Bit = 1u << 1;
constexpr int32_t kOsdShiftMax = 25;
constexpr int32_t kOsdShiftMin = -29;
constexpr int kNear = 9;

// Settings kept on the processor side, so their getters need no firmware call. Each field is
// atomic by itself, but two fields written together, such as eyeGuard and curtain, are two
// separate steps for a reader. The three table pointers are borrowed, so a registered table must
// stay alive and in place for as long as its getter may be used.
struct DrvCmdState {
    std::atomic<uint8_t> eyeGuard{0};
    std::atomic<uint8_t> curtain{0};
    // These two arrays have no initialiser of their own; they start at zero because g has static
    // storage.
    std::atomic<uint8_t> contrast[3];
    std::atomic<uint16_t> brightness[3];
    std::atomic<uint8_t> dcrOnOff{0};
    std::atomic<const uint8_t*> pal3D{nullptr};
    std::atomic<const uint8_t*> ntsc3D{nullptr};
    std::atomic<const uint8_t*> dnrLevel{nullptr};
};
DrvCmdState g;

// Can be null when there is no share block, so callers test the pointer before they touch it.
uint8_t* slot(int command) { return static_cast<uint8_t*>(GetRPCShareMemAddr(command)); }

// The caller passes its own __LINE__; taken in here, it would name this helper instead of the
// failing wrapper.
void report_line(const char* name, int line, int ret) { printf("%s:%d,ret=%d,fail \n", name, line, ret); }

// Fills a command's slot with bytes as they are and sends it.
int send_bytes(int command, const void* bytes, size_t size)
{
    // The guard covers both the copy and the call. Released in between, another thread could
    // refill the same slot before the firmware has read it.
    ScalerChannelGuard channel(Scaler_ChannelLock());
    if (uint8_t* s = slot(command))
        memcpy(s, bytes, size);
    return SendScalerCmdByRPC(command, 0, 0);
}


// A get of one byte: the byte after a successful call, else 0.
uint8_t get_byte(int command, const char* failure)
{
    // Held until the byte has been read: the reply lies in the shared slot, and a later command
    // could replace it once the channel is free.
    ScalerChannelGuard channel(Scaler_ChannelLock());
    const int ret = SendScalerCmdByRPC(command, 0, 0);
    const uint8_t* s = slot(command);
    // A caller cannot tell this 0 from a real 0; the printed line is the one sign of failure. The
    // text must hold exactly one %d, and it shows 0 when the call went through but no slot exists.
    if (ret != 0 || s == nullptr) {
        printf(failure, ret);
        return 0;
    }
    return *s;
}

// Common path of the three table registrations. The pointer is kept before the send and stays kept
// when the send fails, so the result 1 says that a table was given, not that the firmware took it.
// The table must hold at least size bytes, since that many are copied.
int register_table(std::atomic<const uint8_t*>& kept, int command, const uint8_t* table, size_t size,
                   const char* failure)
{
    if (table == nullptr)
        return 0;
    kept = table;
    const int ret = send_bytes(command, table, size);
    if (ret != 0)
        printf(failure, ret);
    return 1;
}

bool valid_cc_channel(int channel)
{
    if (channel == 0 || channel == 1)
        return true;
    printf("VBI CC channel %d refused\n", channel);
    return false;
}

// Writes two big-endian words, a constant 1 and then the enable value, and sends no command.
// Enable 1 becomes the bytes 00 00 00 01 00 00 00 01 on a little-endian processor. The lock keeps
// the pair from being mixed with another writer's.
void write_cc_slot(uint32_t enable)
{
    const uint32_t words[2] = {SwapEndian32(1), SwapEndian32(enable)};
    ScalerChannelGuard channel(Scaler_ChannelLock());
    if (uint8_t* s = slot(SCALERIOC_VBI_SLICER_STATE))
        memcpy(s, words, sizeof words);
}

// Both values are made signed first, so a value under the target gives a small negative difference
// instead of wrapping to a huge one. The limits are inclusive: for 1920, 1911 to 1929 pass and
// 1910 does not.
bool near(uint32_t value, uint32_t target)
{
    const int d = int(value) - int(target);
    return d >= -kNear && d <= kNear;
}

// VO display modes 0-10 as mode ids (2 and 3 are crossed).
const uint8_t kVoModeIds[11] = {88, 88, 90, 89, 91, 92, 93, 94, 95, 96, 97};

}  // namespace

int Scaler_SendSlotByte(int command, uint8_t value) { return send_bytes(command, &value, 1); }

// The failure text is used as a printf format and must take exactly one int, the reply.
void Scaler_SetSlotByte(int command, uint8_t value, const char* failure)
{
    const int ret = Scaler_SendSlotByte(command, value);
    if (ret != 0)
        printf(failure, ret);
}

// ---------------------------------------------------------------------------
// Command wrappers.

int Scaler_SetDcrOnOff(uint8_t on)
{
    // Stored before the call and not taken back on failure, so Scaler_GetDcrOnOff gives the last
    // value asked for, whatever the firmware answered.
    g.dcrOnOff = on;
    const int ret = SendScalerCmdByRPC(SCALERIOC_DCR_ON_OFF, on, 1);
    if (ret != 0) {
        printf("SCALERIOC_DCR_ON_OFF fail. ret=%d\n", ret);
        return 0;
    }
    return 1;
}

int Scaler_GetDcrOnOff() { return g.dcrOnOff; }

void Scaler_SetDCL(uint32_t value)
{
    const int ret = SendScalerCmdByRPC(SCALERIOC_SET_DCL, value, 1);
    if (ret != 0)
        report_line("Scaler_SetDCL", __LINE__, ret);
}

// On failure *out is left untouched, so a caller must look at the result before using it.
int Scaler_GetDCL(uint32_t* out)
{
    if (out == nullptr)
        return 0;
    // The lock has to last until the word is copied out of the slot, not just until the call
    // returns.
    ScalerChannelGuard channel(Scaler_ChannelLock());
    const int ret = SendScalerCmdByRPC(SCALERIOC_GET_DCL, 0, 0);
    const uint8_t* s = slot(SCALERIOC_GET_DCL);
    if (ret != 0 || s == nullptr) {
        report_line("Scaler_GetDCL", __LINE__, ret);
        return 0;
    }
    // Copied bytewise because the slot is a byte pointer with no promise of 32-bit alignment.
    uint32_t word;
    memcpy(&word, s, sizeof word);
    *out = SwapEndian32(word);
    return 1;
}

void Scaler_SetCoring_LV(uint8_t level)
{
    const int ret = SendScalerCmdByRPC(SCALERIOC_SET_CORING_LV, level, 1);
    if (ret != 0)
        report_line("Scaler_SetCoring_LV", __LINE__, ret);
}

void Scaler_StopVbiCC(int channel)
{
    if (!valid_cc_channel(channel))
        return;
    Scaler_StoreVbiCCPlaying(channel, 0);
    // Both channels share one stop command, so it is sent only when neither is marked as playing.
    // With 0 and 1 playing, stopping 0 just clears its mark; stopping 1 afterwards sends the
    // command.
    if (Scaler_GetVbiCCPlaying(0) != 0 || Scaler_GetVbiCCPlaying(1) != 0)
        return;
    const int ret = SendScalerCmdByRPC(SCALERIOC_STOP_VBI_CC, 0, 0);
    if (ret != 0)
        printf("ret=%d, stop VBI CC fail !!!\n", ret);
}

void Scaler_PlayVbiCC(int channel)
{
    if (!valid_cc_channel(channel))
        return;
    // Marked before the command goes out, and the mark stays if the command fails. Unlike the
    // stop, the play command is sent on every accepted call, with the channel number as its byte.
    Scaler_StoreVbiCCPlaying(channel, 1);
    Scaler_SetSlotByte(SCALERIOC_PLAY_VBI_CC, uint8_t(channel), "ret=%d, play VBI CC fail !!!\n");
}

void Scaler_SetVbiCCBufferAddr(const uint32_t* address)
{
    if (address == nullptr)
        return;
    // The word pointed to is the buffer address itself; it is copied here in big-endian order, so
    // the caller's variable may go away after the call.
    const uint32_t big = SwapEndian32(*address);
    const int ret = send_bytes(SCALERIOC_SET_VBI_CC_BUFFER, &big, sizeof big);
    if (ret != 0)
        printf("ret=%d, set buffer address for VBI CC fail !!!\n", ret);
}

void Scaler_VbiCCSlotEnable() { write_cc_slot(1); }
void Scaler_VbiCCSlotDisable() { write_cc_slot(0); }

int Scaler_RegPal3DTable(const uint8_t* table)
{
    return register_table(g.pal3D, SCALERIOC_SET_TABLE_PAL_3D, table, SCALER_3D_TABLE_BYTES,
                          "ret = %d, Get SCALERIOC_SET_TABLE_PAL_3D fail !!!\n");
}

int Scaler_RegNtsc3DTable(const uint8_t* table)
{
    return register_table(g.ntsc3D, SCALERIOC_SET_TABLE_NTSC_3D, table, SCALER_3D_TABLE_BYTES,
                          "ret = %d, Get SCALERIOC_SET_TABLE_NTSC_3D fail !!!\n");
}

int Scaler_RegDnrLevelTable(const uint8_t* table)
{
    return register_table(g.dnrLevel, SCALERIOC_SET_TABLE_DNR_LEVEL, table, SCALER_DNR_LEVEL_TABLE_BYTES,
                          "ret = %d, Get SCALERIOC_SET_TABLE_DNR_LEVEL fail !!!\n");
}

// These give back the caller's own pointer, or null until a table has been registered.
const uint8_t* Scaler_GetPal3DTable() { return g.pal3D; }
const uint8_t* Scaler_GetNtsc3DTable() { return g.ntsc3D; }
const uint8_t* Scaler_GetDnrLevelTable() { return g.dnrLevel; }

void Scaler_SetTableNRSpatial(uint8_t value)
{
    Scaler_SetSlotByte(SCALERIOC_SET_TABLE_NR_SPATIAL, value, "ret=%d, set TableNRSpatial to driver fail !!!\n");
}

uint8_t Scaler_GetTableNRSpatial()
{
    return get_byte(SCALERIOC_GET_TABLE_NR_SPATIAL, "ret=%d, get TableNRSpatial from driver fail !!!\n");
}

void Scaler_Set_Mmap_Mode(uint32_t value)
{
    // The processor's own byte order, not swapped like the other words.
    const int ret = send_bytes(SCALERIOC_SET_MMAP_MODE, &value, sizeof value);
    if (ret != 0)
        report_line("Scaler_Set_Mmap_Mode", __LINE__, ret);
}

void Scaler_SetDccMode(uint8_t value)
{
    Scaler_SetSlotByte(SCALERIOC_SET_DCC_MODE, value, "ret=%d, set Enter_DCC_Mode to driver fail !!!\n");
}

uint8_t Scaler_GetDccMode()
{
    return get_byte(SCALERIOC_GET_DCC_MODE, "ret=%d, get Enter_DCC_Mode from driver fail !!!\n");
}

void Scaler_SetTVAutoNRMode(uint8_t value)
{
    Scaler_SetSlotByte(SCALERIOC_SET_TV_AUTONR_MODE, value, "ret=%d, set Enter_TVAUTONR_Mode to driver fail !!!\n");
}

uint8_t Scaler_GetTVAutoNRMode()
{
    return get_byte(SCALERIOC_GET_TV_AUTONR_MODE, "ret=%d, get Enter_TVAUTONR_Mode from driver fail !!!\n");
}

void Scaler_SetAutoMAFlag4(uint8_t value)
{
    Scaler_SetSlotByte(SCALERIOC_SET_AUTOMA_FLAG4, value, "ret=%d, set Enter_AutoMA flag 4 to driver fail !!!\n");
}

void Scaler_SetAutoMAFlag3(uint8_t value)
{
    Scaler_SetSlotByte(SCALERIOC_SET_AUTOMA_FLAG3, value, "ret=%d, set Enter_AutoMA flag 3 to driver fail !!!\n");
}

void Scaler_SetAutoMAFlag2(uint8_t value)
{
    Scaler_SetSlotByte(SCALERIOC_SET_AUTOMA_FLAG2, value, "ret=%d, set Enter_AutoMA flag 2 to driver fail !!!\n");
}

void Scaler_SetAutoMAFlag1(uint8_t value)
{
    Scaler_SetSlotByte(SCALERIOC_SET_AUTOMA_FLAG1, value, "ret=%d, set Enter_AutoMA 1 flag to driver fail !!!\n");
}

uint8_t Scaler_GetAutoMAFlag4()
{
    return get_byte(SCALERIOC_GET_AUTOMA_FLAG4, "ret=%d, get Enter_AutoMA flag 4 from driver fail !!!\n");
}

uint8_t Scaler_GetAutoMAFlag3()
{
    return get_byte(SCALERIOC_GET_AUTOMA_FLAG3, "ret=%d, get Enter_AutoMA flag 3 from driver fail !!!\n");
}

uint8_t Scaler_GetAutoMAFlag2()
{
    const uint8_t value =
        get_byte(SCALERIOC_GET_AUTOMA_FLAG2, "ret=%d, get Enter_AutoMA flag 2 from driver fail !!!\n");
    printf("get Enter_AutoMA 2 flag from driver successfully: %d\n", value);
    return value;
}

uint8_t Scaler_GetAutoMAFlag1()
{
    const uint8_t value =
        get_byte(SCALERIOC_GET_AUTOMA_FLAG1, "ret=%d, get Enter_AutoMA flag 1 from driver fail !!!\n");
    printf("get Enter_AutoMA 1 flag from driver successfully: %d\n", value);
    return value;
}

uint8_t Scaler_GetAutoMAFlag()
{
    return get_byte(SCALERIOC_GET_AUTOMA_FLAG, "ret=%d, get Enter_AutoMA flag from driver fail !!!\n");
}

void Scaler_SetHistogramFlag(uint8_t value)
{
    Scaler_SetSlotByte(SCALERIOC_SET_HIST_FLAG, value, "ret=%d, set histogram flag to driver fail !!!\n");
}

uint8_t Scaler_GetHistogramFlag()
{
    return get_byte(SCALERIOC_GET_HIST_FLAG, "ret=%d, get Enter_Hist flag from driver fail !!!\n");
}

// Goes through a word array, so the bytes need no alignment. Every 4 bytes are swapped as one
// word, so ScalerVoInfo must consist of 32-bit fields alone; a narrower field would come out
// scrambled.
void Scaler_VoInfoFromBytes(const uint8_t* bytes, ScalerVoInfo* info)
{
    uint32_t words[sizeof(ScalerVoInfo) / 4];
    memcpy(words, bytes, sizeof words);
    for (uint32_t& w : words)
        w = SwapEndian32(w);
    memcpy(info, words, sizeof words);
}

// Takes no lock itself: the caller must hold the channel from the command until this returns, as
// Scaler_GetVoInfoFromDriver does. Without a slot, info keeps its old contents.
void Scaler_ReadVoInfoSlot(ScalerVoInfo* info)
{
    if (const uint8_t* s = slot(SCALERIOC_GETVOINFO))
        Scaler_VoInfoFromBytes(s, info);
}

int Scaler_DecodeVoInfo(const ScalerVoInfo& info)
{
    bool good = true;
    // The limit matches the 11 entries of kVoModeIds and keeps the index inside it. An unknown
    // mode leaves the current mode id as it was, while the remaining fields are still applied.
    if (info.mode > 10) {
        printf("unknown display mode!!!\n");
        good = false;
    } else {
        Scaler_SetCurDispModeCurr(kVoModeIds[info.mode]);
    }
    Scaler_DispSetStatus(int(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL)), SLR_DISP_10BIT, 0);
    // The input fields take 16 bits, so only the low half of each word is carried over here and
    // below.
    Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPH_ACT_STA, uint16_t(info.h_start));
    Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPV_ACT_STA, uint16_t(info.v_start));
    Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPH_ACT_WID, uint16_t(info.h_width));
    Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPV_ACT_LEN, uint16_t(info.v_length));
    Scaler_DispSetInputInfo(SLR_INPUT_H_LEN, uint16_t(info.h_total));
    Scaler_DispSetInputInfo(SLR_INPUT_V_LEN, uint16_t(info.v_total));
    const int display = Scaler_GetCurDisplay();
    // 0 clears the 4:2:2 status and 1 sets it; with another value the status of the previous
    // signal stays.
    if (info.chroma_fmt == 0) {
        Scaler_DispSetStatus(display, SLR_DISP_422, 0);
    } else if (info.chroma_fmt == 1) {
        Scaler_DispSetStatus(display, SLR_DISP_422, 1);
    } else {
        printf("impossible chorma format!!!\n");
        good = false;
    }
    // A progressive picture needs no deinterlacing, so both marks are cleared. An interlaced one
    // sets only its own mark and leaves SLR_DISP_DI as it stands.
    if (info.progressive != 0) {
        Scaler_DispSetStatus(display, SLR_DISP_INTERLACE, 0);
        Scaler_DispSetStatus(display, SLR_DISP_DI, 0);
    } else {
        Scaler_DispSetStatus(display, SLR_DISP_INTERLACE, 1);
    }
    Scaler_DispSetInputInfo(SLR_INPUT_H_FREQ, uint16_t(info.h_freq));
    Scaler_DispSetInputInfo(SLR_INPUT_V_FREQ, uint16_t(info.v_freq));
    Scaler_DispSetInputInfo(SLR_INPUT_VO_I_RATIO, uint16_t(info.i_ratio));
    Scaler_DispSetInputInfo(SLR_INPUT_VO_AFD, uint16_t(info.afd));
    return good ? 1 : 0;
}

// pixel_clk and source are shown here although Scaler_DecodeVoInfo makes no use of them.
void Scaler_PrintVoInfo(const ScalerVoInfo& info)
{
    printf("mode=%d\n", int(info.mode));
    printf("h_start=%d\n", int(info.h_start));
    printf("v_start=%d\n", int(info.v_start));
    printf("h_width=%d\n", int(info.h_width));
    printf("v_length=%d\n", int(info.v_length));
    printf("h_total=%d\n", int(info.h_total));
    printf("v_total=%d\n", int(info.v_total));
    printf("chroma_fmt=%d\n", int(info.chroma_fmt));
    printf("progressive=%d\n", int(info.progressive));
    printf("h_freq=%d\n", int(info.h_freq));
    printf("v_freq=%d\n", int(info.v_freq));
    printf("pixel_clk=%d\n", int(info.pixel_clk));
    printf("i_ratio=%d\n", int(info.i_ratio));
    printf("source=%d\n", int(info.source));
    printf("afd=%d\n", int(info.afd));
}

int Scaler_GetVoInfoFromDriver()
{
    // A reference to the shared record, so the words read below stay available to its other
    // readers after this returns.
    ScalerVoInfo& info = Scaler_GetVoInfo();
    {
        // The inner block ends the lock right after the slot is copied; decoding and printing then
        // work on the record without holding up other commands.
        ScalerChannelGuard channel(Scaler_ChannelLock());
        const int ret = SendScalerCmdByRPC(SCALERIOC_GETVOINFO, 0, 0);
        // Only a negative reply counts as failure here, whereas get_byte refuses any reply other
        // than 0.
        if (ret < 0 || slot(SCALERIOC_GETVOINFO) == nullptr) {
            printf("ret=%d, get VO info from driver fail !!!\n", ret);
            return 0;
        }
        Scaler_ReadVoInfoSlot(&info);
    }
    // The decoder's answer does not change the result: 1 means the information was fetched, and an
    // unknown mode or chroma format shows in the printed lines.
    Scaler_DecodeVoInfo(info);
    Scaler_PrintVoInfo(info);
    return 1;
}

// ---------------------------------------------------------------------------
int Scaler_SetVoAspectMode(uint8_t mode) { return send_bytes(SCALERIOC_SET_VO_RATIO, &mode, 1); }

// EyeGuard and curtain.

void Scaler_SetEyeGuardContrast(int item, uint8_t value)
{
    if (item >= 0 && item < 3)
        g.contrast[item] = value;
    else
        printf("Set EG Contrast Error!\n");
}

void Scaler_SetEyeGuardBrightness(int item, uint16_t value)
{
    if (item >= 0 && item < 3)
        g.brightness[item] = value;
    else
        printf("Set EG Brightness Error!\n");
}

// An item outside 0 to 2 reads as 0 without a message, while the setters print one and store
// nothing.
uint8_t Scaler_GetEyeGuardContrast(int item) { return item >= 0 && item < 3 ? g.contrast[item].load() : 0; }
uint16_t Scaler_GetEyeGuardBrightness(int item) { return item >= 0 && item < 3 ? g.brightness[item].load() : 0; }

// The eye guard and the curtain exclude each other: choosing one clears the other, and mode 0
// clears both. Any value of on other than 1 means off. Mode 2 with on 1 leaves eyeGuard 0 and
// curtain 1; an unknown mode changes neither.
void Scaler_SetEyeGuardMode(int mode, int on)
{
    switch (mode) {
    case 0: g.eyeGuard = 0; g.curtain = 0; break;
    case 1: g.eyeGuard = on == 1 ? 1 : 0; g.curtain = 0; break;
    case 2: g.eyeGuard = 0; g.curtain = on == 1 ? 1 : 0; break;
    default: printf("EG Mode Error!\n"); break;
    }
}

// Index 0 asks for the eye guard alone, index 1 for either of the two. After mode 2 is switched
// on, index 0 gives 0 and index 1 gives 1.
int Scaler_IsEyeGuardOn(int index)
{
    if (index == 0)
        return g.eyeGuard == 1 ? 1 : 0;
    if (index == 1)
        return g.curtain == 1 || g.eyeGuard == 1 ? 1 : 0;
    printf("EG Index Error!\n");
    return 0;
}

void Scaler_Set3DOsdShiftWay(int way)
{
    Scaler_Store3DOsdShiftWay(way);
    scaler_2Dcvt3D_set_osdShiftWay(uint8_t(way));
}

void Scaler_Set3DOsdShiftEnable(int on)
{
    Scaler_Store3DOsdShiftEnable(on);
    scaler_2Dcvt3D_set_osdShiftEnable(uint8_t(on));
}

void Scaler_Set3DOsdShiftValue(int value)
{
    // Clamped before both uses, so the stored and the applied value agree: 40 becomes 25 and -40
    // becomes -29.
    const int32_t v = value > kOsdShiftMax ? kOsdShiftMax : value < kOsdShiftMin ? kOsdShiftMin : value;
    Scaler_Store3DOsdShiftValue(v);
    scaler_2Dcvt3D_set_osdShiftValue(v);
}

void Scaler_Set2DCvt3DVgip2Flag(int flag)
{
    Scaler_Store2DCvt3DVgip2Flag(flag);
    // Bit 0 of the flag lands in bit 1 of the register, and the mask keeps the other bits. Flag 1
    // writes 0x2; an even flag clears the bit.
    IoReg_Mask32(kCvt3DVgip2, ~kCvt3DVgip2Bit, (uint32_t(flag) & 1u) << 1);
}

// ---------------------------------------------------------------------------
// Tests and readers.

int Scaler_GetFramePackingType()
{
    const uint32_t w = Scaler_DispGetInputInfo(SLR_INPUT_ORG_IPH_ACT_WID);
    const uint32_t l = Scaler_DispGetInputInfo(SLR_INPUT_ORG_IPV_ACT_LEN);
    const bool interlaced = Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_INTERLACE) != 0;
    // A frame-packed picture stacks both eyes with a gap between them: 2 * 1080 + 45 = 2205 lines
    // here and 2 * 720 + 30 = 1470 below. A measured 1915 x 2200 still counts, being 5 off on each
    // side.
    if (!interlaced && near(w, 1920) && near(l, 2205))
        return 2;
    if (!interlaced && near(w, 1280) && near(l, 1470))
        return 1;
    // The size alone does not decide this case: bits 2 to 5 of Scaler3DMode must also be 0. A mode
    // of 0x24 holds 9 there and gives 0.
    if (interlaced && near(w, 1920) && near(l, 540) && ((Scaler3DMode >> 2) & 0xfu) == 0)
        return 3;
    return 0;
}

int Scaler_Is3DSupported(int cvtFlag, int format)
{
    if (Panel_Get3DSupport() == 0)
        return 1;
    // Once the vgip2 state has reached 2 and a conversion is asked for or running, the source,
    // mode and scan type come from the values kept for vgip1; otherwise from the current input.
    const bool saved = scaler_2Dcvt3D_get_vgip2CurState() >= 2 &&
                       (cvtFlag != 0 || drvif_scaler3d_get_2Dcvt3DMode() != 0);
    const uint8_t src = saved ? scaler_2Dcvt3D_get_vgip1SrcType() : Scaler_GetInputSrcType();
    const int32_t mode = saved ? scaler_2Dcvt3D_get_vgip1ModeCurr() : int32_t(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR));
    const bool interlaced = saved ? scaler_2Dcvt3D_get_vgip1Interlace() != 0
                                  : Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_INTERLACE) != 0;
    const bool noPacking = Scaler_GetFramePackingType() == 0;
    if (cvtFlag != 0) {
        // For a conversion, HDMI modes up to 87 and 104 are refused, and 106 unless the picture is
        // frame packed. The plain 3D test further down lacks 104, so that mode goes on to the
        // format checks there.
        if (src == _SRC_HDMI && (mode <= 87 || mode == 104 || (mode == 106 && noPacking))) {
            printf("[2D3D] DVI TIMING[%d]\n", int(mode));
            return 0;
        }
        return 1;
    }
    if (src == _SRC_HDMI && (mode <= 87 || (mode == 106 && noPacking))) {
        printf("[3D] DVI TIMING[%d]\n", int(mode));
        return 0;
    }
    int result = 1;
    // On this kind of panel format 9 is accepted from the VO source alone; other formats keep the
    // 1 set above.
    if (Panel_Get3DPRPanel() == 0) {
        if (format == 9)
            result = src == _SRC_VO ? 1 : 0;
    } else {
        // Forced support skips the format checks but comes after the HDMI timing refusals, so it
        // cannot lift those. It also returns without the result line printed at the end.
        if (Scaler_Get3DForceSupport() != 0)
            return 1;
        // Format 0 needs an HDMI source and an exact frame-packing size, without the margin
        // Scaler_GetFramePackingType allows: 1919 x 2205 passes there and fails here. Format 9 is
        // refused on this panel, and the remaining formats keep 1.
        if (format == 0) {
            const bool vgip2 = scaler_2Dcvt3D_get_vgip2CurState() >= 2;
            const uint32_t w = vgip2 ? scaler_2Dcvt3D_get_vgip1Width() : Scaler_DispGetInputInfo(SLR_INPUT_IPH_ACT_WID);
            const uint32_t l = vgip2 ? scaler_2Dcvt3D_get_vgip1Length() : Scaler_DispGetInputInfo(SLR_INPUT_IPV_ACT_LEN);
            const bool packed = interlaced ? (w == 1920 && l == 540)
                                           : ((w == 1920 && l == 2205) || (w == 1280 && l == 1470));
            result = src == _SRC_HDMI && packed ? 1 : 0;
        } else if (format == 9) {
            result = 0;
        }
    }
    printf("[3D]IsSupport[src/2d3d/3dtype][%d/%d/%d]=%d\n", src, cvtFlag, format, result);
    return result;
}

int Scaler_IsFRCLastLineTuneAllowed()
{
    // The low two bits pick the rule: kind 0 is refused in conversion mode 2, kinds 1 and 2 on a
    // frame-sequential panel. Kind 3 meets neither refusal, so the option alone decides.
    const uint8_t kind = Scaler3DMode & 0x3u;
    if (kind == 0 && drvif_scaler3d_get_2Dcvt3DMode() == 2)
        return 0;
    if ((kind == 1 || kind == 2) && drvif_scaler3d_isFrameSeqPanel() != 0)
        return 0;
    return Scaler_GetFRCLastLineTuneOption() == 1 ? 1 : 0;
}

int Scaler_IsFixDclkMode(int display)
{
    // Each condition is a veto: the option off, the sub display, the main display running in frame
    // sync, or last-line tuning not allowed. Only after these does the permission of the current
    // input source decide.
    if (Scaler_GetFixDclkMode() == 0 || display == SLR_SUB_DISPLAY ||
        Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC) == 1 ||
        Scaler_IsFRCLastLineTuneAllowed() == 0)
        return 0;
    return Scaler_GetFixDclkAllowed(Scaler_GetInputSrcType());
}

int Scaler_Is2DCvt3DActive() { return Panel_Get3DSupport() != 0 && drvif_scaler3d_get_2Dcvt3DMode() != 0 ? 1 : 0; }

void Scaler_ReadHistogram()
{
    // Each register packs two bins, the even one in its low half, so 16 reads fill bins 0 to 31.
    // For k = 1, a value of 0x00050003 stores 3 in bin 2 and 5 in bin 3.
    for (int k = 0; k < kHistogramRegisters; ++k) {
        const uint32_t value = IoReg_Read32(kHistogramFirst + 4u * uint32_t(k));
        Scaler_StoreHistogramBin(2 * k, uint16_t(value & 0xffffu));
        Scaler_StoreHistogramBin(2 * k + 1, uint16_t(value >> 16));
    }
}

// The registers are read one after another, so the sum is no single snapshot if they move
// meanwhile. It wraps modulo 2^32.
uint32_t Scaler_ReadCounterSum()
{
    uint32_t sum = 0;
    for (int k = 0; k < kCounters; ++k)
        sum += IoReg_Read32(kCounterFirst + 4u * uint32_t(k));
    return sum;
}

uint16_t Scaler_GetDispVActEnd() { return uint16_t(reg_get(dtg_reg::kMainPictureWindowV, dtg_reg::kWindowVEnd)); }

uint16_t Scaler_GetDispVActLen()
{
    // Start and end come from one read, so both belong to the same window setting; two reads could
    // straddle a change. A start of 40 and an end of 1120 give 1080.
    const uint32_t value = IoReg_Read32(dtg_reg::kMainPictureWindowV);
    return uint16_t(dtg_reg::kWindowVEnd.get(value) - dtg_reg::kWindowVStart.get(value));
}
