// The per-display information records and the module records beside them.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/board_ops.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_disp_info.h"

namespace {

// Scaler_InitDispInfo refuses a longer table before it changes anything.
constexpr uint8_t kMaxSourceRows = 108;

ScalerDispInfo disp_info[2];
// Display 0 until the initialisation selects it: the short-form accessors
// never reach through a missing record.
ScalerDispInfo* g_current = &disp_info[0];
// Stays 0 until Scaler_InitDispInfo sets it, so until then row() answers the empty row for every
// index.
uint8_t g_source_count;
// Kept apart from the source member of the records: changing an entry here does not change which
// row current_row() finds.
uint8_t g_disp_source_index[2];

// A numbered member: its offset in the record and its width in bytes.
struct Member {
    // read_member and write_member treat a width other than 1 or 2 as four bytes, so a listed
    // member must be 1, 2 or 4 bytes wide.
    uint16_t offset;
    uint8_t width;
};
#define M(member) {offsetof(ScalerDispInfo, member), sizeof(ScalerDispInfo::member)}
// The position in this list is the field number callers pass, so the order must follow the
// SLR_INPUT_INFO numbering, not the record's layout. Counting from 0, entry 29 is field29 and
// entry 30 is field30; an entry inserted in the middle would shift every later number onto the
// wrong member.
const Member kDispFields[SLR_INPUT_INFO_COUNT] = {
    M(hFreq), M(vFreq), M(hLen), M(vLen), M(hCount), M(vCount), M(iphActSta), M(ipvActSta),
    M(iphActWid), M(ipvActLen), M(adcClock), M(channel), M(uiSource), M(modeCurr), M(modeTableIndex),
    M(voIRatio), M(voAfd), M(memActHSta), M(memActVSta), M(memActLen), M(memActWid), M(display),
    M(failCount), M(msgCount), M(frameSync), M(capLen), M(capWid), M(dispLen), M(dispWid), M(field29),
    M(field30), M(polarity), M(autofitIVSta), M(autofitIHSta), M(orgIPVActLen), M(orgIPVActSta),
    M(orgIPHActWid), M(orgIPHActSta), M(hsyncPulseCount), M(detectHCount), M(detectVCount), M(state),
    M(pipMode), M(source), M(initSource), M(ivsDelaySave), M(bgColorR), M(bgColorG), M(bgColorB),
    M(status),
};
#undef M

// Widens without a sign: a signed byte holding -2 comes back as 254. Scaler_Get3DInfo therefore
// reads its two signed members directly.
uint32_t read_member(const void* record, Member m)
{
    const uint8_t* p = static_cast<const uint8_t*>(record) + m.offset;
    if (m.width == 1)
        return *p;
    if (m.width == 2)
        return *reinterpret_cast<const uint16_t*>(p);
    return *reinterpret_cast<const uint32_t*>(p);
}

// Keeps only the low bits that fit the member: 0x123 written to a one-byte member stores 0x23,
// with no report to the caller.
void write_member(void* record, Member m, uint32_t value)
{
    uint8_t* p = static_cast<uint8_t*>(record) + m.offset;
    if (m.width == 1)
        *p = uint8_t(value);
    else if (m.width == 2)
        *reinterpret_cast<uint16_t*>(p) = uint16_t(value);
    else
        *reinterpret_cast<uint32_t*>(p) = value;
}

struct ModeInfo {
    uint8_t modeCurr, field1;
    uint16_t ihFreq, ivFreq, ihTotal, ivTotal, ihWidth, ivHeight, ihStartPos, ivStartPos, ihCount,
        ivCount, ihSyncPulseCount;
} stModeInfo;
#define MI(member) {offsetof(ModeInfo, member), sizeof(ModeInfo::member)}
// Field numbers are positions here: 0 is modeCurr, 2 is ihFreq, 12 is ihSyncPulseCount. The struct
// may be laid out differently without harm, but this order may not change.
const Member kModeFields[] = {
    MI(modeCurr), MI(field1), MI(ihFreq), MI(ivFreq), MI(ihTotal), MI(ivTotal), MI(ihWidth),
    MI(ivHeight), MI(ihStartPos), MI(ivStartPos), MI(ihCount), MI(ivCount), MI(ihSyncPulseCount),
};
#undef MI

struct PipInfo {
    // Both parts share one word, so each setter must mask its own bits and keep the other's. 0x0b,
    // for example, means enabled with value 5.
    uint32_t enableValue;  // bit 0 enable, bits 7:1 value
    uint8_t type, field3, flag4, flag5;
} g_pip;

struct MpParam {
    uint8_t enable, lastWindow;
    uint16_t maskLo, maskHi;
    uint8_t count;
    uint16_t linePitch, windowSize;
} g_mp;
#define MP(member) {offsetof(MpParam, member), sizeof(MpParam::member)}
const Member kMpFields[] = {
    MP(enable), MP(lastWindow), MP(maskLo), MP(maskHi), MP(count), MP(linePitch), MP(windowSize),
};
#undef MP

// depth and shift are the signed members; a further signed member would need its own case in
// Scaler_Get3DInfo to keep its sign.
struct Disp3DInfo {
    uint8_t type, format, displayOn, flow;
    uint32_t lineSize, bufMain, bufSecond, bufThird, voBuf0, voBuf1, voBuf2;
    uint8_t lrSwap, disp3d;
    int8_t depth, shift;
    uint32_t field15;
} disp3d_info;
#define D3(member) {offsetof(Disp3DInfo, member), sizeof(Disp3DInfo::member)}
// Numbered by position as the other lists are, from type at 0 to field15 at 15. SLR_3D_DEPTH and
// SLR_3D_SHIFT must match the positions of depth and shift, because the getter singles them out by
// number while the setter goes through this list.
const Member k3DFields[] = {
    D3(type), D3(format), D3(displayOn), D3(flow), D3(lineSize), D3(bufMain), D3(bufSecond),
    D3(bufThird), D3(voBuf0), D3(voBuf1), D3(voBuf2), D3(lrSwap), D3(disp3d), D3(depth), D3(shift),
    D3(field15),
};
#undef D3

// The bound is deduced from the list itself, so adding an entry widens the check with no separate
// count to update.
template <size_t N>
bool listed(const Member (&)[N], uint32_t field) { return field < N; }

// Before a table is registered, and for an index at or past its row count,
// every query sees an empty row.
const InputSrcTableRow kNoRow = {};

// Returns a reference in both cases, so callers need no null check. With 5 rows registered, index
// 4 is the last real row and index 5 gives kNoRow.
const InputSrcTableRow& row(uint8_t index)
{
    const InputSrcTableRow* table = Scaler_GetInputSrcTable();
    return table != nullptr && index < g_source_count ? table[index] : kNoRow;
}

// Only displays 0 and 1 have a record: any other index answers 0 and
// writes nothing.
bool valid_display(uint32_t display)
{
    // The parameter is unsigned so that one comparison also rejects negative displays: -1 cast by
    // the callers becomes a huge number and fails.
    if (display < 2)
        return true;
    printf("[disp_info] Invalid channel\n");
    return false;
}
const InputSrcTableRow& current_row(int display)
{
    // The check comes first because the record may be indexed only after it passes.
    return valid_display(uint32_t(display)) ? row(disp_info[display].source) : kNoRow;
}

}  // namespace

// A bad display or field prints a message and answers 0, which a caller cannot tell from a stored
// 0.
uint32_t Scaler_DispGetInputInfoByDisp(uint8_t display, uint32_t field)
{
    if (!valid_display(display))
        return 0;
    if (field >= SLR_INPUT_INFO_COUNT) {
        printf("[disp_info] Don't know how to get disp_info!!!\n");
        return 0;
    }
    return read_member(&disp_info[display], kDispFields[field]);
}

// Writes the whole member. For the status field this replaces every flag at once, whereas
// Scaler_DispSetStatus touches only the bits of its mask.
void Scaler_DispSetInputInfoByDisp(uint32_t display, uint32_t field, uint16_t value)
{
    if (!valid_display(display))
        return;
    if (field >= SLR_INPUT_INFO_COUNT) {
        printf("[disp_info] Don't know how to set disp_info!!!\n");
        return;
    }
    write_member(&disp_info[display], kDispFields[field], value);
}

uint32_t Scaler_DispGetInputInfo(uint32_t field)
{
    // The record's own display member picks the record, not the pointer itself.
    // Scaler_InitDispInfo sets that member to the record's index, and the two must stay equal for
    // the short forms to reach the selected display.
    return Scaler_DispGetInputInfoByDisp(g_current->display, field);
}

void Scaler_DispSetInputInfo(uint32_t field, uint16_t value)
{
    Scaler_DispSetInputInfoByDisp(g_current->display, field, value);
}

void Scaler_SetCurDisplay(int display)
{
    // Any other number leaves the present selection in place, without a message.
    if (display == 0 || display == 1)
        g_current = &disp_info[display];
}
ScalerDispInfo* Scaler_GetCurDispInfo() { return g_current; }
// Compares the pointer instead of reading the display member, so the answer holds even before the
// records are initialised.
int Scaler_GetCurDisplay() { return g_current == &disp_info[1] ? 1 : 0; }

int Scaler_SetCurDispModeCurr(uint8_t mode)
{
    g_current->modeCurr = mode;
    return 1;
}

uint32_t Scaler_DispGetStatus(int display, uint32_t mask)
{
    if (!valid_display(uint32_t(display)))
        return 0;
    uint16_t status = disp_info[display].status;
    // This mask names a multi-bit field, so the answer is its number and not 0 or 1. Bits 0x20
    // within the field, for example, read as 2.
    if (mask == SLR_DISP_VSCALE_MODE)
        return (status & SLR_DISP_VSCALE_MODE) >> 4;
    // A combined condition rather than a plain bit test: 1 only while the interlace flag is set
    // and the DI flag is clear. It must be handled before the general test below.
    if (mask == SLR_DISP_INTERLACE_NO_DI)
        return (status & SLR_DISP_DI) == 0 && (status & SLR_DISP_INTERLACE) != 0 ? 1 : 0;
    // With several bits in the mask, one set bit is enough for 1.
    return (status & mask) != 0 ? 1 : 0;
}

void Scaler_DispSetStatus(int display, uint32_t mask, uint16_t value)
{
    if (!valid_display(uint32_t(display)))
        return;
    uint16_t& status = disp_info[display].status;
    // Clears the old field before putting in the new number; a plain OR would mix the two. The
    // other flags are kept.
    if (mask == SLR_DISP_VSCALE_MODE)
        status = uint16_t((status & ~SLR_DISP_VSCALE_MODE) | (uint32_t(value) << 4));
    else if (value == 1)
        status = uint16_t(status | mask);
    else if (value == 0)
        status = uint16_t(status & ~mask);
}

int Scaler_DispGetScaleFlag(int display, uint32_t bit)
{
    if (!valid_display(uint32_t(display)))
        return 0;
    // Only the low eight bits of the argument count, matching the one-byte flags: asking for 0x100
    // answers 0.
    return (disp_info[display].scaleFlags & (bit & 0xff)) != 0 ? 1 : 0;
}

void Scaler_DispSetScaleFlag(int display, uint8_t bit, uint8_t on)
{
    if (!valid_display(uint32_t(display)))
        return;
    uint8_t& flags = disp_info[display].scaleFlags;
    // Unlike Scaler_DispSetStatus, any nonzero value sets the bits.
    flags = on != 0 ? uint8_t(flags | bit) : uint8_t(flags & ~bit);
}

// Answers the value just stored, or 0 when the display has no record.
uint8_t Scaler_DispSetClockAdjust(int display, uint8_t value)
{
    if (!valid_display(uint32_t(display)))
        return 0;
    disp_info[display].clockAdjust = value;
    return value;
}

uint8_t Scaler_DispGetClockAdjust(int display)
{
    return valid_display(uint32_t(display)) ? disp_info[display].clockAdjust : 0;
}

// The pointer is not null even for a bad index: it then points to the shared empty row.
const InputSrcTableRow* Scaler_SrcTableGetRow(uint8_t index) { return &row(index); }
const InputSrcTableRow* Scaler_SrcAuxTableGetRow(uint8_t index) { return &Scaler_GetSrcAuxTable()[index]; }
uint32_t Scaler_InputSrcFormat(uint8_t index) { return row(index).inputFormat; }
uint16_t Scaler_SrcTableGetSource(uint8_t index) { return row(index).srcId; }
uint16_t Scaler_SrcTableGetId(uint8_t index) { return row(index).srcKey; }
// srcId packs two bytes, the type above the from part: 0x0203 gives type 2 here and 3 from
// Scaler_SrcTableGetFrom.
uint8_t Scaler_SrcTableGetType(uint8_t index) { return uint8_t(row(index).srcId >> 8); }
uint8_t Scaler_SrcTableGetFrom(uint8_t index) { return uint8_t(row(index).srcId & 0xff); }
uint32_t Scaler_DispGetInputSrcFormat(int display) { return current_row(display).inputFormat; }
uint8_t Scaler_DispGetInputSrcType(int display) { return uint8_t(current_row(display).srcId >> 8); }
uint8_t Scaler_DispGetInputSrcFrom(int display) { return uint8_t(current_row(display).srcId & 0xff); }
uint8_t Scaler_GetInputSrcType() { return Scaler_DispGetInputSrcType(g_current->display); }
uint8_t Scaler_GetInputSrcFrom() { return Scaler_DispGetInputSrcFrom(g_current->display); }
// Narrows the format to its low byte; Scaler_DispGetInputSrcFormat gives the full value.
uint8_t Scaler_GetInputSrcFormat() { return uint8_t(Scaler_DispGetInputSrcFormat(g_current->display)); }
uint8_t Scaler_GetInputSrcCount() { return g_source_count; }
void Scaler_SetDispSourceIndex(int display, uint8_t index)
{
    if (valid_display(uint32_t(display)))
        g_disp_source_index[display] = index;
}
uint8_t Scaler_GetDispSourceIndex(int display)
{
    return valid_display(uint32_t(display)) ? g_disp_source_index[display] : 0;
}

// In bytes: one 16-bit count word and one 16-bit word per source code, so 10 codes need 22 bytes.
uint32_t Scaler_GetSrcTypeListSize() { return uint32_t(board_getSourceCodeCount() + 1) * 2; }

void Scaler_SendSrcTypeList()
{
    // The slot holds the board's source-code count of rows; a longer table
    // sends only what fits, and word 0 says how many rows that is.
    uint32_t rows = g_source_count;
    // Turns the byte size back into rows, leaving out the count word: 22 bytes are 11 words, hence
    // 10 rows.
    const uint32_t fit = Scaler_GetSrcTypeListSize() / 2 - 1;
    if (rows > fit)
        rows = fit;
    std::vector<uint16_t> list(rows + 1);
    // Every word is byte-swapped for the receiver, the count included, and the count is the
    // clamped one so that it matches the words that follow.
    list[0] = SwapEndian16(uint16_t(rows));
    for (uint32_t i = 0; i < rows; ++i)
        list[i + 1] = SwapEndian16(Scaler_SrcTableGetSource(uint8_t(i)));
    void* slot = GetRPCShareMemAddr(SCALERIOC_SET_SRC_TYPE);
    // Without a shared-memory slot nothing is sent and no command is issued.
    if (slot == nullptr)
        return;
    // The list must be in the slot before the command goes out, since the command passes no data
    // of its own.
    memcpy(slot, list.data(), list.size() * 2);
    int ret = SendScalerCmdByRPC(SCALERIOC_SET_SRC_TYPE, 0, 0);
    // A failure is only printed; the function returns nothing, so Scaler_InitDispInfo carries on
    // and still answers 1.
    if (ret < 0)
        printf("ret = %d, set src_type to driver fail !!!\n", ret);
}

uint32_t Scaler_ModeGetModeInfo(uint32_t field)
{
    // An unlisted field answers 0 without a message, and the setter ignores it just as quietly.
    return listed(kModeFields, field) ? read_member(&stModeInfo, kModeFields[field]) : 0;
}

void Scaler_ModeSetModeInfo(uint32_t field, uint32_t value)
{
    if (listed(kModeFields, field))
        write_member(&stModeInfo, kModeFields[field], value);
}

uint32_t Scaler_PipGetInfo(uint32_t field)
{
    switch (field) {
    case SLR_PIP_ENABLE: return g_pip.enableValue & 1u;
    case SLR_PIP_VALUE: return (g_pip.enableValue >> 1) & 0x7fu;
    case SLR_PIP_TYPE: return g_pip.type;
    case SLR_PIP_FIELD3: return g_pip.field3;
    case SLR_PIP_FLAG4: return g_pip.flag4;
    case SLR_PIP_FLAG5: return g_pip.flag5;
    default: return 0;
    }
}

void Scaler_PipSetInfo(uint32_t field, uint32_t value)
{
    switch (field) {
    // Only bit 0 of the argument counts, so 2 switches the enable off. Bits 7:1 keep their value.
    case SLR_PIP_ENABLE: g_pip.enableValue = (g_pip.enableValue & ~1u) | (value & 1u); break;
    // The value is cut to seven bits before the shift so that it cannot reach past bit 7: 5 is
    // stored as 0x0a, and 0x80 as 0.
    case SLR_PIP_VALUE: g_pip.enableValue = (g_pip.enableValue & ~0xfeu) | ((value & 0x7fu) << 1); break;
    case SLR_PIP_TYPE: g_pip.type = uint8_t(value); break;
    case SLR_PIP_FIELD3: g_pip.field3 = uint8_t(value); break;
    case SLR_PIP_FLAG4: g_pip.flag4 = uint8_t(value); break;
    case SLR_PIP_FLAG5: g_pip.flag5 = uint8_t(value); break;
    default: break;
    }
}

uint32_t Scaler_MpGetParam(uint32_t index)
{
    return listed(kMpFields, index) ? read_member(&g_mp, kMpFields[index]) : 0;
}

void Scaler_MpSetParam(uint32_t index, uint32_t value)
{
    // The value is cut to the member's width, so the byte members keep only its low eight bits.
    if (listed(kMpFields, index))
        write_member(&g_mp, kMpFields[index], value);
}

uint32_t Scaler_Get3DInfo(uint32_t field)
{
    if (!listed(k3DFields, field)) {
        printf("[disp3d_info] Don't know how to get disp3d_info!!!\n");
        return 0;
    }
    // The two signed members are sign-extended here: a depth of -3 answers 0xfffffffd, which a
    // caller can cast back to int. Through read_member it would arrive as 253.
    if (field == SLR_3D_DEPTH)
        return uint32_t(int32_t(disp3d_info.depth));
    if (field == SLR_3D_SHIFT)
        return uint32_t(int32_t(disp3d_info.shift));
    return read_member(&disp3d_info, k3DFields[field]);
}

void Scaler_Set3DInfo(uint32_t field, uint32_t value)
{
    if (!listed(k3DFields, field)) {
        printf("[disp3d_info] Don't know how to set disp3d_info!!!\n");
        return;
    }
    // Negative numbers need no special case when storing: -3 passed as 0xfffffffd is cut to 0xfd,
    // which the signed byte holds as -3.
    write_member(&disp3d_info, k3DFields[field], value);
}

// Answers 0 with nothing changed for a null table or too many rows, else 1. A count of 0 is
// accepted and makes every row the empty one.
int Scaler_InitDispInfo(const InputSrcTableRow* table, uint8_t count, uint8_t mainIndex, uint8_t subIndex)
{
    if (table == nullptr || count > kMaxSourceRows)
        return 0;
    // The table and its count must be in place first: sending the list and looking up the initial
    // UI sources below both go through row(), which would otherwise answer from the former table
    // or the empty row.
    Scaler_RegInputSrcTable(table);
    g_source_count = count;
    Scaler_SendSrcTypeList();
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);

    // Only the members named here are reset; the others, such as the measured timings, keep what
    // they held if this runs again.
    ScalerDispInfo& main = disp_info[SLR_MAIN_DISPLAY];
    main.display = SLR_MAIN_DISPLAY;
    main.source = mainIndex;
    main.state = 1;
    main.channel = SLR_CH1;
    main.status = 0;
    // An index past the table is not refused: it takes the empty row's zero as its UI source.
    main.uiSource = row(mainIndex).initUiSrc;

    // Clears the enable bit alone; the PIP value and type survive, as do the other multi-picture
    // parameters beside g_mp.enable.
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 0);
    g_mp.enable = 0;

    ScalerDispInfo& sub = disp_info[SLR_SUB_DISPLAY];
    sub.display = SLR_SUB_DISPLAY;
    sub.source = subIndex;
    sub.state = 0;
    sub.channel = SLR_CH2;
    sub.frameSync = 0;
    sub.status = 0;
    sub.pipMode = 1;
    sub.uiSource = row(subIndex).initUiSrc;

    if (Panel_Get3DSupport() != 0) {
        // voBuf2 and shift must outlive the reset, so they are saved before the assignment zeroes
        // the whole record and put back after it. On a panel without 3D support the record is left
        // untouched.
        const uint32_t voBuf2 = disp3d_info.voBuf2;
        const int8_t shift = disp3d_info.shift;
        disp3d_info = {};
        disp3d_info.voBuf2 = voBuf2;
        disp3d_info.shift = shift;
    }
    // Both start equal to the records' source members and may differ later, as
    // Scaler_SetDispSourceIndex changes only this copy.
    g_disp_source_index[SLR_MAIN_DISPLAY] = mainIndex;
    g_disp_source_index[SLR_SUB_DISPLAY] = subIndex;
    return 1;
}
