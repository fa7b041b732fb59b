// The 3D capture stage and the DMA that writes the left and right pictures
// of a 3D input into four frame buffers for the video output.
#include <cstdio>

#include "inputs/hdmi/hdmi_regs.h"
#include "inputs/hdmi/hdmi_rx.h"
#include "inputs/hdmi/hdmi_vodma.h"
#include "platform/pli.h"
#include "platform/vl_system.h"
#include "scaler/display/scaler_vgip_regs.h"

using namespace hdmi_reg;

namespace {

// Programs the 3D capture block, the frame split windows and the buffer DMA from two timings, tx
// and gen. Hdmi_Setup3DDMA is the entry: for the DMA modes it turns away timings too small to
// carry, then runs capture, split and buffer setup in that order, because the capture step leaves
// two file-scope flags that the split step reads. The receiver's context owns the four buffers,
// and setup takes just their physical addresses. A reader learns from the DMA status which bank to
// use and gets the addresses back from the same registers that setup wrote.
constexpr uint32_t kBufferSize = 1920 * 1080 * 4;
constexpr const char* kBufferName = "HDMI_3DDMA";
constexpr uint32_t kDmaEnable = 1u << 19, kSplitEnable = 1u << 24, kApply = 1u << 21;
constexpr uint32_t kBankIndicator = 1u << 6, kGenVsync = 1u << 8, kInputVsync = 1u << 3;
constexpr uint32_t kBurst = 32, kMinWords = 12;
constexpr int kVsyncPollMs = 200;

// Indexed by the colour-depth code. 12 and 16 bit inputs count as 10 bits here, in step with
// start_dma, which gives the DMA a single bit for "deeper than 8".
constexpr uint32_t DEPTH2BITS[4] = {8, 10, 10, 10};
// Components in four pixels, since the line formulas divide the width by 4 first: 12 means three a
// pixel, 8 two, 6 one and a half.
constexpr uint32_t kComponents[4] = {12, 8, 12, 6};
constexpr uint32_t kDmaFormat[4] = {0, 1, 0, 2};

// Hdmi_3DCaptureSetup sets both for the current timing and Hdmi_3DDmaSetSplit reads them, so a
// split made before the capture setup would use the previous timing's values.
uint8_t g_fp_interlaced = 0, g_vstart_shifted = 0;

// A null context selects the receiver's own; a non-null one must point to an HDMI_3DDMA_CTX, as
// the cast is unchecked.
HDMI_3DDMA_CTX& ctx_of(void* context)
{
    return context != nullptr ? *static_cast<HDMI_3DDMA_CTX*>(context) : hdmi_rx().dma3d;
}

void free_buffers(HDMI_3DDMA_CTX& c)
{
    for (HDMI_3DDMA_BUF& b : c.buf) {
        if (b.address != nullptr)
            pli_freeContinuousMemory("", b.address);
        // Resetting the slot makes a second free do nothing and lets Hdmi_3DBufferAlloc fill it
        // again.
        b = HDMI_3DDMA_BUF{};
    }
}

// Line and pixel of a position in a window register, other bits kept.
void write_window(uint32_t addr, uint32_t position, uint32_t htotal)
{
    // The position counts pixels from the frame start: the line goes to bits 12:0, the pixel to
    // bits 28:16. htotal must not be 0.
    IoReg_Mask32(addr, ~(field_mask(12, 0) | field_mask(28, 16)),
                 ((position / htotal) & 0x1fffu) | ((position % htotal) & 0x1fffu) << 16);
}

void write_fp_window(uint32_t addr, uint32_t position, uint32_t h)
{
    // Same split as write_window in another layout: line in bits 7:0, pixel in bits 20:8. h must
    // not be 0.
    IoReg_Mask32(addr, ~field_mask(20, 0), ((position / h) & 0xffu) | ((position % h) & 0x1fffu) << 8);
}

// The line-size rule needs 12 words a line and a line length: false for a
// timing the DMA cannot carry.
bool dma_fits(const HDMI_TIMING_INFO& gen)
{
    // 128-bit words a line, rounded up. At 8 bits and 12 components, 60 pixels give (8 * 15 * 12 +
    // 127) / 128 = 12 and pass, while 56 give 11 and are refused.
    const uint32_t words =
        (DEPTH2BITS[gen.depth & 3] * (gen.h_act_len / 4) * kComponents[gen.color & 3] + 127) / 128;
    return words >= kMinWords && gen.IHTotal != 0 && gen.IVTotal != 0;
}

// Capture, split and buffers of the DMA modes; false when refused.
bool start_dma(HDMI_3DDMA_CTX& c, uint32_t mode)
{
    HDMI_TIMING_INFO& gen = *c.gen;
    if (!dma_fits(gen)) {
        printf("HDMI 3D DMA refused: %u pixels a line\n", unsigned(gen.h_act_len));
        Hdmi_Setup3DDMA(&c, HDMI_3D_OPMODE_DISABLE);
        return false;
    }
    // The DMA stops before its format and addresses change; Hdmi_Setup3DDMA starts it again when
    // all is written.
    IoReg_ClearBits(kDmaCtrl, kDmaEnable);
    reg_set(reg_field(kDmaCtrl, 18, 16), uint32_t(gen.depth != 0) << 2 | kDmaFormat[gen.color & 3]);
    Hdmi_3DCaptureSetup(c.tx, &gen);
    Hdmi_3DDmaSetSplit(&gen, hdmi_rx().frame_double);
    Hdmi_3DDmaSetBuffers(c.buf, &gen, mode);
    return true;
}

}  // namespace

void Hdmi_3DBufferAlloc()
{
    HdmiRxState& rx = hdmi_rx();
    HDMI_3DDMA_CTX& c = rx.dma3d;
    // With 3D switched off no buffers are wanted, and the release below also gives back those of
    // an earlier call.
    rx.buffers_3d = rx.off_3d == 0 ? 1 : 0;
    if (rx.buffers_3d != 0) {
        for (int i = 0; i < 4; ++i) {
            HDMI_3DDMA_BUF& b = c.buf[i];
            // Slots already filled are kept, so repeated calls do not allocate twice.
            if (b.address == nullptr) {
                b.address = pli_allocContinuousMemory(kBufferName, kBufferSize, &b.uncached, &b.physical);
                b.size = kBufferSize;
                printf("[HDMI-3D] buf[%d]=%x(%d KB)\n", i, unsigned(reinterpret_cast<uintptr_t>(b.address)),
                       int(kBufferSize / 1024));
            }
            if (b.address == nullptr) {
                printf("malloc HDMI buffer fail .......................................");
                // All four or none: one failed allocation leads to the release of those that
                // succeeded.
                rx.buffers_3d = 0;
                break;
            }
        }
    }
    if (rx.buffers_3d == 0)
        free_buffers(c);
    // The timings are attached even without buffers, since the mode without DMA uses them too.
    c.tx = &rx.tx;
    c.gen = &rx.gen;
}

void Hdmi_3DBufferFree()
{
    free_buffers(hdmi_rx().dma3d);
    hdmi_rx().buffers_3d = 0;
}

// Returns 0 for the known modes, also when start_dma refuses the timing, and 7 for an unknown
// mode.
int Hdmi_Setup3DDMA(void* context, uint32_t mode)
{
    HdmiRxState& rx = hdmi_rx();
    switch (mode) {
    case HDMI_3D_OPMODE_DISABLE:
        printf("HDMI_3D_OPMODE_DISABLE");
        IoReg_ClearBits(kDmaCtrl, kDmaEnable);
        IoReg_ClearBits(k3DCtrl, kSplitEnable);
        return 0;
    case HDMI_3D_OPMODE_HW:
    case HDMI_3D_OPMODE_HW_2DONLY_L:
    case HDMI_3D_OPMODE_HW_2DONLY_R: {
        HDMI_3DDMA_CTX& c = ctx_of(context);
        if (c.tx == nullptr) {
            c.tx = &rx.tx;
            c.gen = &rx.gen;
        }
        static const char* const kNames[4] = {"", "HDMI_3D_OPMODE_HW", "HDMI_3D_OPMODE_HW_2DONLY_L",
                                              "HDMI_3D_OPMODE_HW_2DONLY_R"};
        printf("%s", kNames[mode]);
        if (mode != HDMI_3D_OPMODE_HW)
            c.mode_2d = mode;
        if (!start_dma(c, mode))
            return 0;
        // Bits 22:20 take 4 for both pictures, 6 for left only and 7 for right only.
        if (mode == HDMI_3D_OPMODE_HW) {
            reg_set(reg_field(kDmaCtrl, 22, 20), 4);
            IoReg_SetBits(kDmaCtrl, kDmaEnable);
        } else if (mode == HDMI_3D_OPMODE_HW_2DONLY_L) {
            IoReg_SetBits(kDmaCtrl, 1u << 22);
            reg_set(reg_field(kDmaCtrl, 22, 20), 6);
        } else {
            reg_set(reg_field(kDmaCtrl, 22, 20), 7);
        }
        Hdmi_SetupVODMA(c.gen);
        return 0;
    }
    // Capture and split without buffers. The split follows tx here, not gen as in the DMA modes,
    // and is left out while tx has no line length.
    case HDMI_3D_OPMODE_HW_NODMA: {
        HDMI_3DDMA_CTX& c = ctx_of(context);
        if (c.tx == nullptr) {
            c.tx = &rx.tx;
            c.gen = &rx.gen;
        }
        printf("HDMI_3D_OPMODE_HW_NODMA");
        Hdmi_3DCaptureSetup(c.tx, c.gen);
        if (c.tx->IHTotal != 0)
            Hdmi_3DDmaSetSplit(c.tx, rx.frame_double);
        printf("%s %d\n", "Hdmi_Setup3DDMA", __LINE__);
        return 0;
    }
    default: return 7;
    }
}

void Hdmi_3DCaptureSetup(const HDMI_TIMING_INFO* tx, const HDMI_TIMING_INFO* gen)
{
    g_fp_interlaced = gen->fmt3d == HDMI3D_FRAME_PACKING && gen->progressive == 0 ? 1 : 0;
    g_vstart_shifted = 0;
    // The apply bit stays low while the fields below change and is raised after the last of them.
    IoReg_ClearBits(k3DCtrl, kApply);
    IoReg_ClearBits(kVgip[hdmi_rx().sub_channel != 0 ? 1 : 0].control, field_mask(3, 2));
    // The code is one-hot; other values leave the polarity field as it was.
    switch (tx->polarity) {
    case 1: reg_set(reg_field(k3DCtrl, 23, 22), 3); break;
    case 2: reg_set(reg_field(k3DCtrl, 23, 22), 2); break;
    case 4: reg_set(reg_field(k3DCtrl, 23, 22), 1); break;
    case 8: reg_set(reg_field(k3DCtrl, 23, 22), 0); break;
    default: break;
    }
    // HDMI3D_NONE is 15, so plain 2D on both sides is written as structure 0 instead.
    const bool both2d = tx->fmt3d == HDMI3D_NONE && gen->fmt3d == HDMI3D_NONE;
    reg_set(reg_field(k3DCtrl, 19, 16), both2d ? 0 : gen->fmt3d);
    reg_set(reg_field(k3DCtrl, 20, 20), gen->progressive != 0 ? 1 : 0);
    reg_set(reg_field(k3DCtrl, 15, 0), (gen->v_act_space1 & 0xff) << 8 | (gen->v_act_space2 & 0xff));
    uint32_t lines = gen->v_act_len, pixels = gen->h_act_len;
    // gen holds the size of one picture, so the halved direction is doubled to cover both: 960
    // pixels side by side become 1920.
    if (gen->fmt3d == HDMI3D_SIDE_BY_SIDE_HALF)
        pixels *= 2;
    else if (gen->fmt3d == HDMI3D_TOP_AND_BOTTOM)
        lines *= 2;
    IoReg_Mask32(k3DActive, bit_mask(15) | bit_mask(31), (lines & 0x7fffu) << 16 | (pixels & 0x7fffu));
    if (g_fp_interlaced != 0 && tx->IHTotal != 0) {
        // Signed: a window above the first line starts at line 0.
        const int64_t h = tx->IHTotal;
        int64_t start = (int64_t(tx->IVTotal) * h + 1) / 2 -
                        (int64_t(gen->IVStart) + gen->v_act_space1 + 2 * int64_t(gen->v_act_len)) * gen->IHTotal;
        if (start < 0)
            start = 0;
        const int64_t end = start + 2 * h;
        // The end was fixed before this shift, so the window grows from two lines to four: 7..9
        // becomes 5..9. The flag makes the split step park its own windows.
        if (hdmi_rx().to_2d == 1 && start > 2 * h) {
            printf("[FP1080i] V.start=%d->%d\n", int(start / h), int((start - 2 * h) / h));
            g_vstart_shifted = 1;
            start -= 2 * h;
        }
        write_fp_window(kFpStart, uint32_t(start), uint32_t(h));
        write_fp_window(kFpEnd, uint32_t(end), uint32_t(h));
    }
    IoReg_SetBits(k3DCtrl, kApply);
}

void Hdmi_3DDmaSetSplit(const HDMI_TIMING_INFO* t, uint32_t frameDouble)
{
    // The frame is cut into n parts: 4 gives one window, 8 gives three, and the 2 of interlaced
    // frame packing shown as 2D gives one.
    uint32_t n = 4;
    const bool fp2d = g_fp_interlaced != 0 && hdmi_rx().to_2d != 0;
    if (frameDouble != 0) {
        n = 8;
    } else if (fp2d) {
        n = 2;
        printf("[HDMI] FP1080i 3Dto2D mode");
    }
    uint32_t start, end;
    if (g_vstart_shifted != 0 || t->fmt3d == HDMI3D_NONE) {
        start = end = t->IHTotal * 4095;
    } else {
        start = (t->IVTotal * t->IHTotal + n / 2) / n;
        end = start + 3 * t->IHTotal;
    }
    reg_set(reg_field(kSplitCtrl, 20, 0), 3);
    const uint32_t windows = n == 2 ? (fp2d ? 1 : 0) : n / 2 - 1;
    if (t->IHTotal != 0)
        for (uint32_t i = 0; i < windows; ++i) {
            write_window(kSplit0 + 8 * i, start, t->IHTotal);
            write_window(kSplit0 + 8 * i + 4, end, t->IHTotal);
        }
    IoReg_SetBits(k3DCtrl, kSplitEnable);
    reg_set(reg_field(kSplitCtrl, 25, 25), frameDouble != 0 ? 1 : 0);
    IoReg_SetBits(kSplitCtrl, bit_mask(24));
}

int Hdmi_3DDmaSetBuffers(const HDMI_3DDMA_BUF* buf, const HDMI_TIMING_INFO* gen, uint32_t mode)
{
    IoReg_ClearBits(kDmaCtrl, kDmaEnable);
    if (mode == HDMI_3D_OPMODE_HW_2DONLY_L) {
        IoReg_Write32(kLeft0, buf[0].physical);
        IoReg_Write32(kLeft1, buf[1].physical);
        IoReg_Write32(kRight0, 0);
        IoReg_Write32(kRight1, 0);
    } else if (mode == HDMI_3D_OPMODE_HW_2DONLY_R) {
        IoReg_Write32(kRight0, buf[0].physical);
        IoReg_Write32(kRight1, buf[1].physical);
        IoReg_Write32(kLeft0, 0);
        IoReg_Write32(kLeft1, 0);
    } else if (mode == HDMI_3D_OPMODE_HW) {
        // Bank 0 is buffers 0 and 1, bank 1 is buffers 2 and 3, left before right.
        // Hdmi_Get3DReadBuffers relies on this pairing.
        IoReg_Write32(kLeft0, buf[0].physical);
        IoReg_Write32(kRight0, buf[1].physical);
        IoReg_Write32(kLeft1, buf[2].physical);
        IoReg_Write32(kRight1, buf[3].physical);
    }
    const uint32_t bits = DEPTH2BITS[gen->depth & 3], comps = kComponents[gen->color & 3];
    printf("DEPTH2BITS[timing->depth] = %d\n", int(bits));
    printf("components[timing->color] = %d\n", int(comps));
    const uint32_t words = (bits * (gen->h_act_len / 4) * comps + 127) / 128;
    printf("h_act_len = %d\n", int(words));
    // Below 12 words the unsigned subtraction that follows would wrap.
    if (words < kMinWords)
        return 0;
    // The remainder is kept at 12..43 words, so the last transfer is never too short. 240 words
    // give num = 7 and rem = 16, as 7 * 32 + 16 = 240.
    const uint32_t rem = (words - kMinWords) % kBurst + kMinWords, num = (words - kMinWords) / kBurst;
    printf("len = %d\n", int(kBurst));
    printf("rem = %d\n", int(rem));
    printf("num = %d\n", int(num));
    reg_set(reg_field(kDmaCtrl, 13, 8), kBurst);
    reg_set(reg_field(kDmaCtrl, 5, 0), rem);
    IoReg_Mask32(kDmaBurst, field_mask(31, 15), kBurst << 8 | (num & 0xffu));
    IoReg_Write32(kDmaStatus, 0x1f);
    return 0;
}

int Hdmi_Get3DReadBuffers(void* context, uint32_t* left, uint32_t* right)
{
    HDMI_3DDMA_CTX& c = ctx_of(context);
    const bool bank0 = (IoReg_Read32(kDmaStatus) & kBankIndicator) != 0;
    switch (c.mode_2d) {
    case HDMI_3D_OPMODE_HW_2DONLY_L:
        *left = IoReg_Read32(bank0 ? kLeft0 : kLeft1);
        *right = 0;
        break;
    // A single picture is handed over in *left, even when it is the right eye's.
    case HDMI_3D_OPMODE_HW_2DONLY_R:
        *left = IoReg_Read32(bank0 ? kRight0 : kRight1);
        *right = 0;
        break;
    case HDMI_3D_OPMODE_HW:
        *left = IoReg_Read32(bank0 ? kLeft0 : kLeft1);
        *right = IoReg_Read32(bank0 ? kRight0 : kRight1);
        printf("buffer = %x %x\n", unsigned(c.buf[bank0 ? 0 : 2].physical), unsigned(c.buf[bank0 ? 1 : 3].physical));
        break;
    // Both outputs stay untouched for other modes, so the caller should preset them.
    default: break;
    }
    return 0;
}

uint32_t Hdmi_Get3DDmaFlag() { return (IoReg_Read32(kDmaStatus) >> 7) & 1u; }
int Hdmi_3DReserved() { return 0; }

int Hdmi_WaitInputVsync()
{
    // Writing the bit clears the old event, so the loop waits for a new vsync. It gives up after
    // 200 polls and returns 0 either way.
    IoReg_Write32(kMacTmdsStatus, kInputVsync);
    for (int ms = 0; ms < kVsyncPollMs && (IoReg_Read32(kMacTmdsStatus) & kInputVsync) == 0; ++ms)
        Vl_Sleep(1);
    return 0;
}

int Hdmi_CheckGenVsync()
{
    // Ten rounds, each ending at the first poll that sees either vsync. A message appears when
    // just one of the two was seen; a round in which neither came passes silently.
    for (int i = 0; i < 10; ++i) {
        IoReg_Write32(kMacTmdsStatus, kInputVsync);
        IoReg_Write32(kDmaStatus, kGenVsync);
        uint32_t in = 0, gen = 0;
        for (int ms = 0; ms < kVsyncPollMs; ++ms) {
            in = IoReg_Read32(kMacTmdsStatus) & kInputVsync;
            gen = IoReg_Read32(kDmaStatus) & kGenVsync;
            if (in != 0 || gen != 0)
                break;
            Vl_Sleep(1);
        }
        if ((in != 0) != (gen != 0))
            printf("Gen VSync is not equal to Real VSync");
    }
    return 0;
}

uint8_t Hdmi_IsFpInterlaced() { return g_fp_interlaced; }
uint8_t Hdmi_SetFpInterlaced(const HDMI_TIMING_INFO* gen)
{
    g_fp_interlaced = gen->fmt3d == HDMI3D_FRAME_PACKING && gen->progressive == 0 ? 1 : 0;
    return g_fp_interlaced;
}
uint8_t Hdmi_IsVStartShifted() { return g_vstart_shifted; }
uint8_t Hdmi_SetVStartShifted(uint8_t value)
{
    g_vstart_shifted = value;
    return g_vstart_shifted;
}
