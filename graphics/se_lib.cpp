// Register commands, blits, fills and blend settings of the command library.
#include "graphics/se_lib.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "graphics/se_driver.h"
#include "platform/board.h"
#include "platform/io_reg.h"
#include "platform/reg_field.h"

namespace {

// Last colour format written per queue, plus one (0 until one is written):
// index q for the buffer queues 0..31, 32 + slot for request queues. The
// engine's read-back lags behind what is queued but not yet flushed.
std::atomic<uint32_t> g_format[64];

// A request queue id is (slot << 16) | 1, so 0x30001 maps to 32 + 3 = 35, while buffer queue 0
// maps to 0. The masks with 31 keep the index inside the 64 entries for any q.
uint32_t format_index(SEINFO_CMDQUEUE q) { return (q & 0xf) == 1 ? 32 + ((q >> 16) & 31) : (q & 31); }

// Video-output sync value, read from "vo_sync" on first use.
std::atomic<uint32_t> g_vo_sync{0};

constexpr uint32_t VO_SYNC_DEFAULT = 0x38000001;
// Serves twice in SE_WaitCmdDone: as the length of the spin between two polls and as the number of
// polls made before the clock is read.
constexpr int WAIT_PAUSE_LOOPS = 1000;

// When this holds, the packers load dfb_alpha into the source alpha register.
bool dfb_alpha_flag(const uint8_t* flags) { return flags[1] || flags[5] || flags[6]; }

// Flag 0 lands at bit `top` and flag 7 at top - 7: top 27 fills bits 27 to 20, top 15 fills bits
// 15 to 8. Just bit 0 of each flag byte is packed.
uint32_t dfb_flag_bits(const uint8_t* flags, int top)
{
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint32_t(flags[i] & 1) << (top - i);
    return v;
}

// The callers need this for modulation modes 1 and 2 alone. It queues four register commands, so
// it has to run before the blit that uses the coefficients is issued.
void write_coefficients(SEINFO_CMDQUEUE q, const uint32_t* coeff)
{
    const uint32_t regs[4] = {SEREG_SRC_CLR_RED, SEREG_SRC_CLR_GREEN, SEREG_SRC_CLR_BLUE, SEREG_SRC_CLR_ALPHA};
    for (int i = 0; i < 4; ++i) {
        CheckSourceColorComponentCoeff(coeff[i]);
        SE_WriteRegister(q, false, regs[i] + 4 * q, coeff[i]);
    }
}

// Exchanges the low four bits and keeps the size and mode fields already packed above them.
void set_opcode(uint32_t* words, uint32_t opcode) { words[0] = (words[0] & ~0xFu) | opcode; }

}  // namespace

// ---- shared helpers of the library -------------------------------------------------


HRESULT se_issue(SEINFO_CMDQUEUE q, uint32_t* words, uint32_t used)
{
    // Each command goes out as a full block; the words it does not use become NOPs.
    for (uint32_t i = used; i < SE_BLOCK_WORDS; ++i)
        words[i] = SE_NOP;
    // The count is the command itself plus one per NOP, which fits a block of eight words: used =
    // 2 gives 7, one command and six NOPs. It feeds the issued counter that se_checkfinish
    // compares with the executed one, so a wrong `used` would upset the waits. The length se_write
    // returns is not passed on.
    se_write(q, words, SE_BLOCK_WORDS * 4, int32_t(9 - used));
    return S_OK;
}

// Coordinates and sizes have 12 bits. Larger values wrap instead of spilling into the neighbouring
// field: 4096 becomes 0.
uint32_t se_rect_field(uint32_t value) { return value & 0xFFF; }

// ---- register commands ----------------------------------------------------------

HRESULT SE_WriteRegister(SEINFO_CMDQUEUE q, bool bank, uint32_t offset, uint32_t value)
{
    uint32_t w[SE_BLOCK_WORDS] = {};
    // With `bank` set the offset has 8 bits, otherwise 12. It sits at bit 4, below the bank bit at
    // 16: offset 0x458 without bank gives 0x4580.
    uint32_t field = bank ? (offset & 0xFF) : (offset & 0xFFF);
    w[0] = SECMD_WRITE_REGISTER | uint32_t(bank) << 16 | field << 4;
    w[1] = value;
    return se_issue(q, w, 2);
}

void CheckSupportedColorFormat(SEINFO_COLOR_FORMAT format)
{
    // The whole value is compared, before SE_SetColorFormat cuts it to four bits, so 18 is refused
    // and not taken for 2.
    static const uint32_t accepted[] = {2, 4, 5, 6, 7, 8, 9, 10, 11, 15};
    for (uint32_t code : accepted)
        if (code == format)
            return;
    printf("CheckSupportedColorFormat(): ?????????????? (colorFormat=%d)\n", int(format));
    SE_CHECK_FAILED();
}

HRESULT SE_SetColorFormat(SEINFO_CMDQUEUE q, SEINFO_COLOR_FORMAT format, uint32_t order_a, uint32_t order_b, uint32_t,
                          uint32_t, const uint8_t* opts)
{
    CheckSupportedColorFormat(format);
    // Format 5 with order_a 1, order_b 2 and no opts gives 0x75: the format, bit 4, the order bit
    // 5 and its companion bit 6.
    uint32_t v = (format & 0xF) | 1u << 4;
    // An order of 2 leaves both the value bit and its companion clear; any other value sets the
    // companion and packs bit 0 of the order.
    if (order_a != 2)
        v |= (order_a & 1) << 5 | 1u << 6;
    if (order_b != 2)
        v |= (order_b & 1) << 13 | 1u << 14;
    // Four more pairs in bits 15 to 22: opts[0] uses 15 and 16, opts[3] uses 21 and 22. With null,
    // all eight bits stay clear.
    if (opts != nullptr)
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(opts[i] & 1) << (15 + 2 * i) | 1u << (16 + 2 * i);
    // Recorded when the command is queued, so that the output alpha checks of later blits see this
    // format before the engine does.
    g_format[format_index(q)].store((format & 0xF) + 1);
    return SE_WriteRegister(q, false, SEREG_COLOR_FORMAT, v);
}

SEINFO_COLOR_FORMAT SE_CurrentColorFormat(SEINFO_CMDQUEUE q)
{
    // The remembered format wins; the engine is asked only for a queue that has had none written
    // through SE_SetColorFormat.
    uint32_t shadow = g_format[format_index(q)].load();
    if (shadow != 0)
        return shadow - 1;
    uint32_t offset = SEREG_COLOR_FORMAT + 4 * q;
    // Ids from 8 up, among them request queues of slot 1 and higher, report 0 without a register
    // read. Format 0 does not pass CheckSelectOutputAlpha when output alpha mode 1 is wanted.
    if (q >= 8)
        return 0;
    return IoReg_Read32(SE_REG_BASE + offset) & 0xF;
}

HRESULT SE_SetSurfaceSlot(SEINFO_CMDQUEUE q, uint32_t slot, uint32_t address, uint16_t pitch, bool flag)
{
    // There are four slots, with registers 4 bytes apart; a larger number wraps, so 5 addresses
    // slot 1.
    slot &= 3;
    SE_WriteRegister(q, false, SEREG_SLOT_ADDRESS + 4 * slot, address);
    return SE_WriteRegister(q, false, SEREG_SLOT_PITCH + 4 * slot, uint32_t(pitch) | uint32_t(flag) << 16);
}

HRESULT SE_SetRectRegisters(SEINFO_CMDQUEUE q, bool enable, uint32_t n, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // The four values are interleaved: register A takes a and c, register B takes b and d, each
    // pair with the first value at bit 12. The enable bit travels in A, which is written first.
    n &= 3;
    SE_WriteRegister(q, false, SEREG_RECT_A + 4 * n, uint32_t(enable) << 24 | se_rect_field(a) << 12 | se_rect_field(c));
    return SE_WriteRegister(q, false, SEREG_RECT_B + 4 * n, se_rect_field(b) << 12 | se_rect_field(d));
}

// This setter and the ones below it, up to SE_WriteReg54C, queue the value unmasked; SE_BitBltEx
// cuts its alpha values to 8 bits itself.
HRESULT SE_SetColorKey(SEINFO_CMDQUEUE q, uint32_t value) { return SE_WriteRegister(q, false, SEREG_COLOR_KEY, value); }
HRESULT SE_SetConstColor(SEINFO_CMDQUEUE q, uint32_t value) { return SE_WriteRegister(q, false, SEREG_CONST_COLOR, value); }
HRESULT SE_SetSrcAlphaValue(SEINFO_CMDQUEUE q, uint32_t value) { return SE_WriteRegister(q, false, SEREG_SRC_ALPHA, value); }
HRESULT SE_SetDstAlphaValue(SEINFO_CMDQUEUE q, uint32_t value) { return SE_WriteRegister(q, false, SEREG_DST_ALPHA, value); }
HRESULT SE_SetOutputAlphaValue(SEINFO_CMDQUEUE q, uint32_t value)
{
    return SE_WriteRegister(q, false, SEREG_OUTPUT_ALPHA, value);
}
HRESULT SE_WriteReg4EC(SEINFO_CMDQUEUE q, uint32_t value) { return SE_WriteRegister(q, false, SEREG_4EC, value); }
HRESULT SE_WriteReg4BC(SEINFO_CMDQUEUE q, uint32_t value) { return SE_WriteRegister(q, false, SEREG_4BC, value); }
HRESULT SE_WriteReg54C(SEINFO_CMDQUEUE q, uint32_t value) { return SE_WriteRegister(q, false, SEREG_54C, value); }

HRESULT SE_LoadClut(SEINFO_CMDQUEUE q, uint32_t kind, uint32_t address)
{
    uint32_t w[SE_BLOCK_WORDS] = {};
    w[0] = SECMD_PALETTE_FETCH | (kind & 3) << 4 | 1u << 6;
    // Bit 31 of the address is dropped: 0x80001000 is sent as 0x00001000.
    w[1] = address & 0x7FFFFFFF;
    return se_issue(q, w, 2);
}

HRESULT SE_Command4(SEINFO_CMDQUEUE q, bool flag)
{
    uint32_t w[SE_BLOCK_WORDS] = {};
    w[0] = SECMD_COMMAND4 | uint32_t(flag) << 4;
    return se_issue(q, w, 1);
}

HRESULT SE_PadQueue(SEINFO_CMDQUEUE q, int n)
{
    // A lone zero word is the one command QueueCmd stores without a length word in front. The
    // count of 0 leaves the issued counter alone, and n of 0 or less writes nothing.
    const uint32_t zero = 0;
    for (int i = 0; i < n; ++i)
        se_write(q, &zero, 4, 0);
    return S_OK;
}

HRESULT SE_Flush(SEINFO_CMDQUEUE q)
{
    // se_flush acts on queue 0 alone. For any other id nothing is sent and the result is still
    // S_OK; request queues go out through SE_SubmitQueue.
    se_flush(q);
    return S_OK;
}

HRESULT SE_WaitCmdDone(SEINFO_CMDQUEUE q)
{
    timespec start{};
    board_clock_gettime(CLOCK_MONOTONIC, &start);
    for (int polls = 0;; ++polls) {
        // se_checkfinish masks off bits 28 to 31, so the queue number has no effect and the target
        // 0/0 means everything issued. Commands still in the command buffer are not issued yet:
        // call SE_Flush first if they are to be waited for.
        if (se_checkfinish(0, (q & 0xF) << 28))
            return S_OK;
        // The volatile counter keeps the compiler from removing the empty loop.
        for (volatile int i = 0; i < WAIT_PAUSE_LOOPS; i = i + 1) {
        }
        // Short waits end within the first 1000 polls without reading the clock or sleeping. After
        // that each round checks the limit and sleeps for a millisecond.
        if (polls < WAIT_PAUSE_LOOPS)
            continue;
        timespec now{};
        board_clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative and then corrects the seconds: from 1.9 s to 3.1 s
        // is 2000000 - 800000 = 1200000 us.
        int64_t waited_us = (int64_t(now.tv_sec) - start.tv_sec) * 1000000 + (now.tv_nsec - start.tv_nsec) / 1000;
        if (waited_us >= int64_t(SE_WAIT_LIMIT_US)) {
            printf("SE_WaitCmdDone: the engine did not finish\n");
            return E_FAIL;
        }
        board_usleep(1000);
    }
}

bool SE_GetEngineStatus(uint32_t* status)
{
    // The result is false only when both low bits are set. The two bits are stored in either case,
    // and a null pointer skips the store.
    uint32_t v = IoReg_Read32(SE_REG_BASE + SEREG_ENGINE_STATUS) & 3;
    if (status != nullptr)
        *status = v;
    return v != 3;
}

// ---- entry points this engine does not provide ---------------------------------------

HRESULT SE_SetConvCoeff(SEINFO_CMDQUEUE) { SE_CHECK_FAILED(); }
// None of these bodies has a return statement of its own, so SE_CHECK_FAILED must not fall through
// to the closing brace.
size_t SE_GetBitStreamLength(uint32_t) { SE_CHECK_FAILED(); }
HRESULT SE_SetSourceAlpha2(SEINFO_CMDQUEUE, uint32_t)
{
    SE_CHECK_FAILED();
}
HRESULT SE_SetSourceColor2(SEINFO_CMDQUEUE, uint32_t)
{
    SE_CHECK_FAILED();
}
HRESULT SE_SetFelicsDmaInfo(SEINFO_CMDQUEUE, SEINFO_DMAINFO, uint32_t)
{
    SE_CHECK_FAILED();
}
HRESULT SE_DvbSubtitleDecode(SEINFO_CMDQUEUE, void*, SE_PROCINFO*, uint32_t, uint16_t, SEINFO_NO_COLORMODIFY_EN)
{
    SE_CHECK_FAILED();
}
HRESULT SE_Bitmap(SEINFO_CMDQUEUE, void*, SE_PROCINFO*, SEINFO_BITMAP_SRC, SEINFO_BITMAP_DIR, SEINFO_BITMAP_ENDIAN,
                  uint32_t, SEINFO_BGCOLOR_EN, uint32_t, SEINFO_FGCOLOR_EN, uint32_t, SEINFO_BITMAP_32BIT_EN)
{
    SE_CHECK_FAILED();
}
HRESULT SE_Felics(SEINFO_CMDQUEUE, void*, SE_PROCINFO*, SEINFO_COMPRESSMODE, SEINFO_CONVERT_YUV_EN,
                  SEINFO_FELICS_ALPHA_EN, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    SE_CHECK_FAILED();
}

// ---- parameter checks -------------------------------------------------------------

void CheckSelectOutputAlpha(SEINFO_OUTPUT_ALPHAMODE output_alpha, SEINFO_COLOR_FORMAT format)
{
    // Output alpha mode 1 is accepted with formats 5, 6 and 7 only; other modes pass with any
    // format.
    if (output_alpha != 1 || format == 5 || format == 6 || format == 7)
        return;
    printf("CheckSelectOutputAlpha(): ?????????????? (outputAlpha=%d,colorFormat=%d)\n", int(output_alpha), int(format));
    SE_CHECK_FAILED();
}

void CheckSelectAlphaDfbFeature(uint32_t dfb, SEINFO_ALPHAMODE mode)
{
    // Alpha modes 6 and 7 need the enable value to be exactly 1.
    if (dfb == 1 || (mode != 6 && mode != 7))
        return;
    printf("CheckSelectAlphaDfbFeature(): ?????????????? (bDfbEnable=%d,alphaMode=%d)\n", int(dfb), int(mode));
    SE_CHECK_FAILED();
}

void CheckDfbColorKey(uint32_t dfb, SEINFO_COLORKEY key)
{
    if (dfb == 1 || key != 3)
        return;
    printf("CheckDfbColorKey(): ?????????????? (bDfbEnable=%d,colorKey=%d)\n", int(dfb), int(key));
    SE_CHECK_FAILED();
}

// Every value the two 9-bit fields can hold is a valid coefficient.
void CheckSourceColorComponentCoeff(uint32_t) {}

// ---- blit ------------------------------------------------------------------------------

bool SE_PackBlitBlend(SEINFO_CMDQUEUE q, uint32_t* w, const SE_BLIT_BLEND* b)
{
    // False tells SE_BitBltEx that word 3 is unused and the plain opcode stays.
    if (b == nullptr)
        return false;
    // Modulation takes precedence: when it is set, bDfbEnable, the flags and the factors are not
    // looked at.
    if (b->modulation_mode != 0) {
        w[3] = (b->modulation_mode & 3) << 30 | uint32_t(b->modulation_option & 1) << 29;
        set_opcode(w, SECMD_BITBLT_BLEND);
        // Bit 29 was preset from `sync` by SE_BitBltEx; in a blended blit word1_option decides it
        // instead.
        w[1] = field_bit(29).put(w[1], b->word1_option & 1);
        if (b->modulation_mode == 1 || b->modulation_mode == 2)
            write_coefficients(q, b->coeff);
        return true;
    }
    if (b->bDfbEnable != 1)
        return false;
    // The modes are read back from the packed words, so the caller must have filled words 0 and 2
    // before. Being passed 1, all three checks succeed.
    CheckSelectAlphaDfbFeature(1, (w[0] >> 29) & 7);
    CheckSelectAlphaDfbFeature(1, (w[2] >> 27) & 7);
    CheckDfbColorKey(1, (w[2] >> 25) & 3);
    set_opcode(w, SECMD_BITBLT_BLEND);
    w[1] = field_bit(29).put(w[1], b->word1_option & 1);
    // SE_OPERATION_KEEP leaves bits 26 and 27 as SE_BitBltEx packed them.
    if (b->operation != SE_OPERATION_KEEP)
        w[1] = field_bits(27, 26).put(w[1], b->operation);
    // Flags fill bits 27 to 20, factor1 bits 19 to 16 and factor2 bits 15 to 12; flags[4], for
    // example, is bit 23.
    w[3] = 1u << 28 | dfb_flag_bits(b->dfb_flags, 27) | (b->factor1 & 0xF) << 16 | (b->factor2 & 0xF) << 12;
    // Queued after SE_BitBltEx's own source alpha write and before the blit, so this value is the
    // one in force.
    if (dfb_alpha_flag(b->dfb_flags))
        SE_WriteRegister(q, false, SEREG_SRC_ALPHA, b->dfb_alpha);
    if (b->dfb_flags[4])
        SE_WriteRegister(q, false, SEREG_CONST_COLOR, b->dfb_color);
    return true;
}

// Writes the sync value for the blit about to be queued.
static void vo_sync(SEINFO_CMDQUEUE q, const SE_RECT& d, uint32_t direction, uint32_t sync)
{
    // The variable is parsed as hexadecimal and kept. A text that yields 0 looks like "not read
    // yet" and is read again on the next call.
    if (g_vo_sync.load() == 0) {
        const char* env = getenv("vo_sync");
        g_vo_sync.store(env != nullptr ? uint32_t(strtoul(env, nullptr, 16)) : VO_SYNC_DEFAULT);
    }
    // A local copy, so the adjustments for one blit do not pile up. With the default, sync
    // 0x03000000, direction 2 and height 720, it becomes 0x3C000001 and then 0x3C0002D1.
    uint32_t v = g_vo_sync.load();
    switch (sync >> 24) {
    case 3: v |= 0x04000000; break;
    case 2: v |= 0x40000000; break;
    default: break;
    }
    if (direction == 2 || direction == 3)
        v += d.height;
    printf("%s: syncVoMargin=%08x\n", "SE_BitBltEx", v);
    SE_WriteRegister(q, false, q == 1 ? SEREG_VO_SYNC + 4 : SEREG_VO_SYNC, v);
    // These values are read straight from the engine, while the write above is only queued.
    printf("%s: vo location is %08x, %08x, %08x\n", "SE_BitBltEx", IoReg_Read32(SE_REG_BASE + SEREG_VO_LOCATION),
           IoReg_Read32(SE_REG_BASE + SEREG_VO_LOCATION + 4), IoReg_Read32(SE_REG_BASE + SEREG_VO_LOCATION + 8));
}

HRESULT SE_BitBltEx(SEINFO_CMDQUEUE q, void*, SE_RECT d, void*, SE_RECT s, SEINFO_ALPHAMODE src_alpha_mode,
                    uint32_t src_alpha, SEINFO_ALPHAMODE dst_alpha_mode, uint32_t dst_alpha,
                    SEINFO_OUTPUT_ALPHAMODE output_alpha_mode, uint32_t output_alpha, uint32_t src_slot_switch,
                    uint32_t direction, uint32_t, SEINFO_COLORKEY color_key, uint32_t operation,
                    const SE_BLIT_BLEND* blend, uint32_t sync)
{
    uint32_t w[SE_BLOCK_WORDS] = {};
    if (sync != 0)
        vo_sync(q, d, direction, sync);
    // The destination alone gives the size; of `s` only the position and, with src_slot_switch,
    // the slot are used.
    w[0] = (src_slot_switch & 1) << 28 | se_rect_field(d.height) << 16 | se_rect_field(d.width) << 4 | SECMD_BITBLT;
    w[1] = uint32_t(sync != 0) << 29 | uint32_t(d.slot & 3) << 30 | (output_alpha_mode & 1) << 28 |
           se_rect_field(d.x) | se_rect_field(d.y) << 12;
    CheckSelectOutputAlpha(output_alpha_mode, SE_CurrentColorFormat(q));
    w[2] = se_rect_field(s.x) | se_rect_field(s.y) << 12;
    // One constant source mode is enough for this branch: the other mode, the colour key and both
    // alpha values are then ignored, and `operation` is used instead.
    if (src_alpha_mode == SE_ALPHA_CONSTANT_SOURCE || dst_alpha_mode == SE_ALPHA_CONSTANT_SOURCE) {
        w[2] |= 1u << 24;
        w[1] |= (operation & 3) << 26;
    } else {
        w[2] |= (src_alpha_mode & 7) << 27 | (color_key & 3) << 25;
        w[0] |= (dst_alpha_mode & 7) << 29;
        SE_WriteRegister(q, false, SEREG_SRC_ALPHA, src_alpha & 0xFF);
        SE_WriteRegister(q, false, SEREG_DST_ALPHA, dst_alpha & 0xFF);
    }
    if (output_alpha_mode == 1)
        SE_WriteRegister(q, false, SEREG_OUTPUT_ALPHA, output_alpha & 0xFF);
    // Without the slot switch, direction and source slot stay out of the command; vo_sync has
    // still used the direction.
    if (src_slot_switch == 1) {
        w[1] |= (direction & 3) << 24;
        w[2] |= uint32_t(s.slot & 3) << 30;
    }
    // Must come after all fields are packed, since it reads and replaces some of them, and before
    // se_issue, so that its register writes precede the blit.
    bool blended = SE_PackBlitBlend(q, w, blend);
    return se_issue(q, w, blended ? 4 : 3);
}

HRESULT SE_SimpleBlt(SEINFO_CMDQUEUE q, void*, SE_RECT r, void*, SE_RECT p, uint32_t mode)
{
    uint32_t w[SE_BLOCK_WORDS] = {};
    // Unlike SE_BitBltEx, word 0 holds the position of `r` and word 1 its size. The size of `p` is
    // not used.
    w[0] = SECMD_SIMPLE_BLIT | se_rect_field(r.x) << 4 | se_rect_field(r.y) << 16 | (mode & 3) << 28 |
           uint32_t(r.slot & 3) << 30;
    w[1] = se_rect_field(r.width) | se_rect_field(r.height) << 12;
    w[2] = se_rect_field(p.x) << 4 | se_rect_field(p.y) << 16 | uint32_t(p.slot & 3) << 30;
    return se_issue(q, w, 3);
}

// ---- stretch and conversion blend words ------------------------------------------------

bool SE_PackStretchBlend(SEINFO_CMDQUEUE q, uint32_t* w, const SE_STRETCH_BLEND* b)
{
    // False leaves `w` untouched. Otherwise bits are ORed into word 1 and word 4 is overwritten,
    // so the caller needs at least five words with word 1 already set up.
    if (b == nullptr || !(b->blend_enable == 1 || b->modulation_mode != 0 || b->bDfbEnable == 1))
        return false;
    w[1] |= uint32_t(b->blend_enable & 1) << 24;
    CheckSelectAlphaDfbFeature(b->bDfbEnable, b->dst_alpha_mode);
    CheckSelectAlphaDfbFeature(b->bDfbEnable, b->src_alpha_mode);
    CheckDfbColorKey(b->bDfbEnable, b->color_key_mode);
    CheckSelectOutputAlpha(b->output_alpha_mode, SE_CurrentColorFormat(q));
    uint32_t bw = 0;
    // A constant source on either side sets bit 19 and takes const_operation; the alpha modes, the
    // colour key and `operation` are left out.
    if (b->dst_alpha_mode == SE_ALPHA_CONSTANT_SOURCE || b->src_alpha_mode == SE_ALPHA_CONSTANT_SOURCE) {
        bw |= 1u << 19 | (b->const_operation & 3) << 25;
    } else {
        bw |= (b->src_alpha_mode & 7) << 22 | (b->dst_alpha_mode & 7) << 29 | (b->color_key_mode & 3) << 20;
        if (b->operation != SE_OPERATION_KEEP)
            bw |= (b->operation & 3) << 25;
    }
    // Below bit 16 come the flags in 15 to 8, factor1 in 7 to 4 and factor2 in 3 to 0.
    bw |= uint32_t(b->option & 1) << 28 | (b->modulation_mode & 3) << 17 | uint32_t(b->option2 & 1) << 16 |
          dfb_flag_bits(b->dfb_flags, 15) | (b->factor1 & 0xF) << 4 | (b->factor2 & 0xF) |
          uint32_t(b->output_alpha_mode == 1) << 27;
    w[1] |= uint32_t(b->bDfbEnable & 1) << 25;
    w[4] = bw;
    if (dfb_alpha_flag(b->dfb_flags))
        SE_WriteRegister(q, false, SEREG_SRC_ALPHA, b->dfb_alpha);
    if (b->dfb_flags[4])
        SE_WriteRegister(q, false, SEREG_CONST_COLOR, b->dfb_color);
    if (b->modulation_mode == 1 || b->modulation_mode == 2)
        write_coefficients(q, b->coeff);
    return true;
}

bool SE_PackConvBlend(SEINFO_CMDQUEUE q, uint32_t* w, const SE_CONV_BLEND* b)
{
    if (b == nullptr || b->blend_enable != 1)
        return false;
    uint32_t bw = uint32_t(b->option & 1) << 28;
    w[1] |= 1u << 4 | uint32_t(b->bDfbEnable & 1) << 3;
    CheckSelectOutputAlpha(b->output_alpha_mode, SE_CurrentColorFormat(q));
    // The short form: modulation, flags, factors and `operation` are ignored, and only the option
    // bit and the mode fields reach word 4.
    if (b->bDfbEnable != 1) {
        if (b->const_source == 1) {
            bw |= 1u << 19 | (b->const_operation & 3) << 25;
        } else {
            bw |= (b->src_alpha_mode & 7) << 22 | (b->dst_alpha_mode & 7) << 29 | (b->color_key_mode & 3) << 20;
            SE_WriteRegister(q, false, SEREG_SRC_ALPHA, b->src_alpha);
            SE_WriteRegister(q, false, SEREG_DST_ALPHA, b->dst_alpha);
        }
        w[4] = bw;
        return true;
    }
    // const_source is not consulted on this path.
    bw |= (b->src_alpha_mode & 7) << 22 | (b->dst_alpha_mode & 7) << 29 | (b->color_key_mode & 3) << 20;
    if (b->operation != SE_OPERATION_KEEP)
        bw |= (b->operation & 3) << 25;
    // Written before the dfb_alpha test below, so that dfb_alpha replaces src_alpha when flag 1, 5
    // or 6 is set.
    SE_WriteRegister(q, false, SEREG_SRC_ALPHA, b->src_alpha);
    SE_WriteRegister(q, false, SEREG_DST_ALPHA, b->dst_alpha);
    bw |= (b->modulation_mode & 3) << 17 | uint32_t(b->option2 & 1) << 16 | dfb_flag_bits(b->dfb_flags, 15) |
          (b->factor1 & 0xF) << 4 | (b->factor2 & 0xF);
    w[4] = bw;
    if (dfb_alpha_flag(b->dfb_flags))
        SE_WriteRegister(q, false, SEREG_SRC_ALPHA, b->dfb_alpha);
    if (b->dfb_flags[4])
        SE_WriteRegister(q, false, SEREG_CONST_COLOR, b->dfb_color);
    if (b->modulation_mode == 1 || b->modulation_mode == 2)
        write_coefficients(q, b->coeff);
    return true;
}
