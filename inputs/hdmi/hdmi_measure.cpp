// HDMI timing measurement: the on-line measure (one-shot, continuous,
// polarity), the active-area measure with its frequencies, the polarity and
// IHS edge choice, the 3D format of the vendor-specific infoframe, the
// per-eye timing of the 3D structures and frame packing, the pattern
// generator and the hand-over of the timing to the scaler.
#include <cstdio>

#include "inputs/hdmi/hdmi_regs.h"
#include "inputs/hdmi/hdmi_rx.h"
#include "platform/io_reg.h"
#include "platform/vl_system.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip_regs.h"

using namespace hdmi_reg;

namespace {

// On-line measure.
constexpr uint32_t kOnmsBusy = 1u << 0;
constexpr uint32_t kOnmsContinuous = 1u << 1;
// Both low bits together. A one-shot measure writes 1 to this field and the continuous measure
// writes 3, so clearing the pair stops either.
constexpr uint32_t kOnmsRun = 3u;
constexpr uint32_t kOnmsVsyncTimeout = 1u << 13;

// Auto-position (auto-fit) block.

// Sync-processor measure block 3 and the channel measure blocks.

// MAC.
constexpr uint32_t kPacketReceived = 1u << 7;
// Packet type of the HDMI vendor-specific infoframe, which carries the 3D structure.
constexpr uint32_t kVsifType = 0x81;

// Pattern generator.

constexpr int kPolls = 10;
constexpr uint32_t kPollMs = 20;
// Empty passes per count in the short form of Hdmi_Wait, so the real length of such a wait depends
// on the processor's speed.
constexpr uint32_t kBusyPasses = 70000;

// Unsigned absolute difference; a plain subtraction would wrap when the measured value is the
// smaller one.
uint32_t diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// Looked up on each call, so a change of sub_channel takes effect at the next access.
const VgipRegs& vgip() { return kVgip[hdmi_rx().sub_channel != 0 ? 1 : 0]; }

// The bounded poll: each pass waits 20 ms and counts down from 10; true when
// the busy condition cleared before the count ran out.
template <typename Busy>
bool poll_clear(Busy busy)
{
    int left = kPolls;
    do {
        Hdmi_Wait(kPollMs);
        --left;
    } while (busy() && left > 0);
    // Busy has to clear by the ninth check, after about 180 ms. A tenth pass leaves the count at 0
    // and is reported as a timeout.
    return left != 0;
}

bool onms_busy() { return (IoReg_Read32(kOnmsControl) & kOnmsBusy) != 0; }
bool auto_busy() { return (IoReg_Read32(kAutoStart) & 1u) != 0; }

// Stops the engine before clearing its status, so flags left by the previous run can't be taken
// for results of the next.
void onms_stop_and_clear()
{
    IoReg_ClearBits(kOnmsControl, kOnmsRun);
    IoReg_Write32(kOnmsStatus, 0xffffffff);
}

bool depth_changed()
{
    // Compares the depth recorded in HDMI_STATUS with the MAC's current one. A mismatch means the
    // signal changed since detection and the figures just measured can't be relied on.
    const uint32_t status = (HDMI_STATUS.load() & HDMI_STATUS_DEPTH) >> HDMI_STATUS_DEPTH_SHIFT;
    if (status != (IoReg_Read32(kMacDepth) & 0xf)) {
        printf("color depth change\n");
        return true;
    }
    return false;
}

// The capture channel's measure set-up shared by the one-shot measure and
// the sync-processor measure.
void setup_vgip_for_measure(bool bit30)
{
    const VgipRegs& v = vgip();
    // Bit 0 is dropped before the source bits change and raised again only in the last write, so
    // the channel isn't running while it is reconfigured.
    IoReg_ClearBits(v.control, bit_mask(0));
    IoReg_Mask32(v.control, ~(field_mask(30, 28) | bit_mask(1)), bit_mask(1) | (bit30 ? bit_mask(30) : 0));
    IoReg_Mask32(v.control, ~(bit_mask(31) | bit_mask(22) | bit_mask(21) | bit_mask(18) | bit_mask(16) | bit_mask(0)),
                 bit_mask(31) | bit_mask(0));
}

void setup_auto_window()
{
    IoReg_Mask32(kAutoControl, ~(field_mask(7, 6) | bit_mask(5)), hdmi_rx().sub_channel != 0 ? bit_mask(5) : 0);
    IoReg_Write32(kAutoHLimit, 3000);
    IoReg_Write32(kAutoVLimit, 1080);
}

// Sync polarity by the measure's status code (bits 9:8) and the inversion
// bits it needs.
struct PolarityRow {
    // One-hot code (1, 2, 4 or 8) stored in the timing and accepted by Hdmi_ApplyPolarity. It is
    // not the table index, which is the two-bit status code.
    uint32_t polarity;
    uint32_t vgipMask, vgipValue;  // VGIP control bits 3:2
    uint32_t onms;                 // on-line measure bits 4:3
    const char* message;
};
// Indexed by the two-bit status code. The mask says which VGIP bits a row touches, so code 2
// changes bit 2 and keeps bit 3.
constexpr PolarityRow kPolarity[4] = {
    {1, 0xc, 0xc, 3, "=== HS, VS negative ===="},
    {2, 0xc, 0x8, 2, "=== VS negtive ===="},
    {4, 0x4, 0x4, 1, "=== HS negtive ===="},
    {8, 0xc, 0x0, 0, "=== HS, VS positive ===="},
};

const PolarityRow& polarity_row(uint32_t code) { return kPolarity[code & 3]; }

void apply_polarity(const PolarityRow& row)
{
    // The capture channel and the on-line measure get matching inversion settings, so that later
    // measurements see the same sync polarity as the capture.
    IoReg_Mask32(vgip().control, ~row.vgipMask, row.vgipValue);
    reg_set(reg_field(kOnmsControl, 4, 3), row.onms);
}

// Runs the on-line measure for totals and active sizes together with the auto-position block for
// the start positions. Returns 0 on success and 2 on a timeout or depth change; in both failures
// the timing is left unwritten.
int measure_oneshot(HDMI_TIMING_INFO* t)
{
    IoReg_Write32(kOnmsStatus, 0xffffffff);
    IoReg_Write32(kOnmsTolerance, 0);
    setup_vgip_for_measure(false);
    const VgipRegs& v = vgip();
    IoReg_Write32(v.delay, 0);
    IoReg_Write32(v.vWindow, 120);
    IoReg_Write32(v.hWindow, 300);
    setup_auto_window();
    onms_stop_and_clear();
    // Clears bits 23:16 and bit 12, then sets bits 6 and 5. The run bits were cleared just before,
    // so the engine is idle during this write.
    IoReg_Write32(kOnmsControl, (IoReg_Read32(kOnmsControl) & 0xff00efff) | 0x60);
    IoReg_Write32(kAutoStart, 0x81);
    reg_set(reg_field(kOnmsControl, 1, 0), 1);
    // Both blocks must finish, because the timing combines results from each. The messages inside
    // only tell which one was late.
    if (!poll_clear([] { return onms_busy() || auto_busy(); })) {
        if ((IoReg_Read32(kOnmsStatus) & kOnmsVsyncTimeout) != 0)
            printf(" ONESHOT Measure Vsync Timeout\n");
        if (auto_busy())
            printf(" SMARFIT Measure Vsync Timeout\n");
        return 2;
    }
    if (depth_changed())
        return 2;
    // One read per register keeps total and active size from the same sample. A vertical word of
    // 0x04380464 gives 1080 active lines and 0x464 + 1 = 1125 in total.
    const uint32_t vr = IoReg_Read32(kOnmsVResult), hr = IoReg_Read32(kOnmsHResult);
    t->IVTotal = (vr & 0xfff) + 1;
    t->v_act_len = (vr >> 16) & 0xfff;
    t->IHTotal = (hr >> 3) & 0x1fff;
    t->h_act_len = (hr >> 19) & 0x1fff;
    t->IVStart = reg_get(reg_field(kAutoVResult, 27, 16));
    const uint32_t h = reg_get(reg_field(kAutoHResult, 27, 16));
    // The start position is 2 less than the register value, and raw values of 0 and 1 give 0
    // instead of wrapping.
    t->IHStart = h >= 2 ? h - 2 : 0;
    return 0;
}

int measure_continuous_start()
{
    onms_stop_and_clear();
    IoReg_Write32(kOnmsControl, (IoReg_Read32(kOnmsControl) & 0xfe00efff) | 0x110060);
    // The tolerance is 0 when the engine starts and is raised only after the run bits are set. The
    // calls made later with HDMI_MS_MODE_CONTINUOUS rely on this start having been made.
    IoReg_Write32(kOnmsTolerance, 0);
    reg_set(reg_field(kOnmsControl, 1, 0), 3);
    IoReg_Write32(kOnmsTolerance, 0xfff0);
    return 0;
}

// One snapshot of the continuous results. Two in a row are compared because the engine keeps
// updating the registers while they are read.
struct OnmsValues {
    uint32_t vTotal, hTotal, vActive, vStart, hActive;
    bool operator==(const OnmsValues& o) const
    {
        return vTotal == o.vTotal && hTotal == o.hTotal && vActive == o.vActive && vStart == o.vStart &&
               hActive == o.hActive;
    }
};

OnmsValues read_onms()
{
    OnmsValues v;
    v.vTotal = reg_get(reg_field(kOnmsVResult, 11, 0));
    v.hTotal = reg_get(reg_field(kOnmsHResult, 15, 3));
    v.vActive = reg_get(reg_field(kOnmsVResult, 27, 16));
    v.vStart = reg_get(reg_field(kOnmsVStart, 11, 0));
    v.hActive = reg_get(reg_field(kOnmsHResult, 31, 19));
    return v;
}

int measure_continuous_check(const HDMI_TIMING_INFO* t)
{
    // Reports 0, the same as a match, when continuous mode is off; despite the message, nothing is
    // restarted here.
    if ((IoReg_Read32(kOnmsControl) & kOnmsContinuous) == 0) {
        printf("HDMI ONMS continuous mode not enable!!!! re-enable it \n");
        return 0;
    }
    // The first result comes within the same bound as the other polls.
    int left = kPolls;
    // Waits only while no total has arrived and the engine still runs. After ten waits of 20 ms
    // without a result it returns 4.
    while (reg_get(reg_field(kOnmsVResult, 11, 0)) == 0 && onms_busy()) {
        if (left-- == 0)
            return 4;
        printf("%x %x\n", unsigned(IoReg_Read32(kOnmsVResult)), unsigned(IoReg_Read32(kOnmsControl) & kOnmsBusy));
        Hdmi_Wait(kPollMs);
    }
    // In continuous mode the engine should stay busy, so a stop is itself taken as a lost or
    // changed signal.
    if (!onms_busy()) {
        printf(" HDMI_MS_MODE_CONTINUOUS Measure  Stop Due to : %x\n", unsigned(IoReg_Read32(kOnmsStatus)));
        return 4;
    }
    const OnmsValues a = read_onms(), b = read_onms();
    // Two differing snapshots mean the values were changing during the reads. The check gives no
    // verdict and returns 0, leaving the decision to the next call.
    if (!(a == b))
        return 0;
    // The one-shot total has 1 added and this one hasn't, so a steady 1125-line signal compares
    // 1124 with 1125. The limit of 2 leaves one more line of slack.
    if (diff(a.vTotal, t->IVTotal) > 2) {
        printf("HDMI_MS_MODE_CONTINUOUS Vtotal %x miss match !!\n", unsigned(a.vTotal));
        return 4;
    }
    if (diff(a.hTotal, t->IHTotal) > 3) {
        printf("HDMI_MS_MODE_CONTINUOUS Htotal %x miss match !!\n", unsigned(a.hTotal));
        return 4;
    }
    // Hdmi_MeasureActive rounds an odd width down, so 1921 may be stored as 1920. A tolerance of 1
    // keeps that from looking like a change.
    if (diff(a.hActive, t->h_act_len) > 1) {
        printf("HDMI_MS_MODE_CONTINUOUS HWIDTH %x miss match !!\n", unsigned(a.hActive));
        return 4;
    }
    if (diff(a.vActive, t->v_act_len) > 1) {
        printf("HDMI_MS_MODE_CONTINUOUS VHEIGHT %x miss match !!\n", unsigned(a.vActive));
        return 4;
    }
    return 0;
}

// A one-shot run for the sync polarity only. On success it stores the code and also applies the
// matching inversion; on a timeout it returns 2 and changes neither.
int measure_polarity(HDMI_TIMING_INFO* t)
{
    IoReg_Write32(kOnmsControl, (IoReg_Read32(kOnmsControl) & 0xff00efff) | 0x60);
    onms_stop_and_clear();
    reg_set(reg_field(kOnmsControl, 1, 0), 1);
    if (!poll_clear(onms_busy)) {
        if ((IoReg_Read32(kOnmsStatus) & kOnmsVsyncTimeout) != 0)
            printf(" ONESHOT Measure Vsync Timeout\n");
        return 2;
    }
    const PolarityRow& row = polarity_row(reg_get(reg_field(kOnmsStatus, 9, 8)));
    t->polarity = row.polarity;
    apply_polarity(row);
    printf("%s\n", row.message);
    return 0;
}

// Frame-packing formats: the packed frame's size and the per-eye lines and
// active spaces.
struct ActiveSpaceRow {
    // The packed height is the eye lines plus the spaces. Progressive holds two eyes and one
    // space: 2 x 1080 + 45 = 2205. Interlaced holds four fields, with space1 twice and space2
    // once: 4 x 540 + 2 x 23 + 22 = 2228.
    const char* name;
    uint8_t progressive;
    uint32_t h_act_len, v_act_len, eye_lines, space1, space2;
};
// Hdmi_FramePackingTiming scans until the null name, so that row must stay last. The packed
// heights must differ from one another, since height alone picks the row.
constexpr ActiveSpaceRow hdmi_active_space_table[] = {
    {"1080P FramePacking", 1, 1920, 2205, 1080, 45, 0},
    {"720P FramePacking", 1, 1280, 1470, 720, 30, 0},
    {"480P FramePacking", 1, 720, 1005, 480, 45, 0},
    {"576P FramePacking", 1, 720, 1201, 576, 49, 0},
    {"1080I FramePacking", 0, 1920, 2228, 540, 23, 22},
    {"576I FramePacking", 0, 720, 1226, 288, 21, 32},
    {"480I FramePacking", 0, 720, 1028, 240, 23, 22},
    {nullptr, 0, 0, 0, 0, 0, 0},
};

void copy_h(const HDMI_TIMING_INFO* tx, HDMI_TIMING_INFO* gen)
{
    gen->IHTotal = tx->IHTotal;
    gen->h_act_len = tx->h_act_len;
    gen->IHStart = tx->IHStart;
    gen->IHFreq = tx->IHFreq;
    // The horizontal timing is unchanged, but the two eyes are shown in turn, so the vertical rate
    // doubles.
    gen->IVFreq = tx->IVFreq * 2;
}

}  // namespace

void Hdmi_Wait(uint32_t count)
{
    // From 10 upward the thread sleeps for that many milliseconds. Shorter waits spin without
    // giving up the processor, and the volatile counter keeps the compiler from removing the empty
    // loop.
    if (count >= 10) {
        Vl_Sleep(count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        for (volatile uint32_t pass = 0; pass < kBusyPasses; pass = pass + 1) {
        }
}

int Hdmi_OnlineMeasure(HDMI_TIMING_INFO* timing, int mode)
{
    HdmiRxState& rx = hdmi_rx();
    // A zero clock count means there is no input clock to measure, so every mode reports 4 without
    // touching the hardware.
    if (rx.b == 0)
        return 4;
    // A null timing selects the shared receiver timing, for the continuous check as reference and
    // for the other measures as destination.
    if (timing == nullptr)
        timing = &rx.tx;
    switch (mode) {
    case HDMI_MS_ONESHOT: return measure_oneshot(timing);
    case HDMI_MS_CONTINUOUS_START: return measure_continuous_start();
    case HDMI_MS_MODE_CONTINUOUS: return measure_continuous_check(timing);
    case HDMI_MS_POLARITY: return measure_polarity(timing);
    default: return 0;
    }
}

// Takes a one-shot measure and accepts it only if pixel repeat, depth and interlace were the same
// before and after. Returns 1 on success; after a failure the timing may already hold new values
// and shouldn't be used.
int Hdmi_MeasureActive(HDMI_TIMING_INFO* t, int computeFreq)
{
    HdmiRxState& rx = hdmi_rx();
    const uint32_t repeat = Hdmi_GetPixelRepeat();
    const uint32_t depth = Hdmi_GetRawColorDepth();
    if (Hdmi_OnlineMeasure(t, HDMI_MS_ONESHOT) != 0)
        return 0;
    // Zero sizes mean no usable picture. The test also protects the divisions by both totals
    // further down.
    if (t->h_act_len == 0 || t->v_act_len == 0 || t->IVTotal == 0 || t->IHTotal == 0) {
        printf("\nWrong Timing \n( IHWidth == %x) || (IVHeight == %x)\n", unsigned(t->h_act_len),
               unsigned(t->v_act_len));
        printf("\n( IHTotal == %x) || (IVTotal== %x)\n", unsigned(t->IHTotal), unsigned(t->IVTotal));
        return 0;
    }
    if (Hdmi_GetPixelRepeat() != repeat) {
        printf("down sample number change\n");
        return 0;
    }
    if (Hdmi_GetRawColorDepth() != depth) {
        printf("color depth change\n");
        return 0;
    }
    const int interlaced = (HDMI_STATUS.load() & HDMI_STATUS_INTERLACED) != 0 ? 1 : 0;
    // Compares the recorded interlace flag with a fresh detection, because the totals mean
    // something different if the scan type has changed.
    if (interlaced != Hdmi_DetectInterlace(2)) {
        printf("interlace change\n");
        return 0;
    }
    t->progressive = interlaced != 0 ? 0 : 1;
    // Forces an even width by dropping the last pixel of an odd one.
    if ((t->h_act_len & 1) != 0)
        --t->h_act_len;
    if (computeFreq != 0) {
        // Raw depth codes 4 to 7 select rows 0 to 3; any other code is treated as 8-bit.
        const HdmiDepthClock& row = kHdmiDepthClock[depth >= 4 && depth <= 7 ? depth - 4 : 0];
        const uint32_t f = (repeat + 1) * t->IHTotal;
        // The division comes before the multiplication by the count to stay within 32 bits, at the
        // cost of a small error. At 8 bits and a count of 1408 it gives 148498944 Hz; with 2200
        // pixels per line, hFreq rounds to 67500.
        const uint32_t pixelClock = uint32_t(row.num) * 27000000u / (uint32_t(row.den) * 256u) * rx.b;
        const uint32_t hFreq = (pixelClock + f / 2) / f;
        // Line rate in units of 100 Hz and frame rate in tenths of a hertz, both rounded: 67500 Hz
        // with 1125 lines gives 675 and 600.
        t->IHFreq = (hFreq + 50) / 100;
        t->IVFreq = (hFreq * 10 + t->IVTotal / 2) / t->IVTotal;
    } else {
        t->IHFreq = 0;
        t->IVFreq = 0;
    }
    printf("IVTotal: %u\n", unsigned(t->IVTotal));
    printf("IHTotal: %u\n", unsigned(t->IHTotal));
    printf("IHWidth:%u\n", unsigned(t->h_act_len));
    printf("IVHeight:%u\n", unsigned(t->v_act_len));
    printf("IVStart:%u\n", unsigned(t->IVStart));
    printf("IHStart:%u\n", unsigned(t->IHStart));
    if (t->IHFreq != 0)
        printf("IHFreq:%u\n", unsigned(t->IHFreq));
    if (t->IVFreq != 0)
        printf("IVFreq:%u\n", unsigned(t->IVFreq));
    return 1;
}

// Polarity through sync-processor block 3 instead of the on-line measure. Returns 1 on success and
// 0 on a timeout, unlike measure_polarity, where 0 is success.
int Hdmi_MeasurePolarity(HDMI_TIMING_INFO* t)
{
    IoReg_Write32(kMs3Status, 0xff);
    IoReg_ClearBits(kMs3Control, bit_mask(15) | bit_mask(14) | bit_mask(11));
    IoReg_Mask32(kMs3Control, ~(field_mask(19, 16) | bit_mask(13) | bit_mask(9)), bit_mask(19));
    IoReg_Mask32(kMs3Control, ~(bit_mask(13) | bit_mask(10) | bit_mask(9)), bit_mask(22) | bit_mask(9));
    int steps = 0;
    // Bit 9 was set to start the measure and reads as set while it runs. The loop allows 15 waits
    // of 10 ms.
    while ((IoReg_Read32(kMs3Control) & bit_mask(9)) != 0) {
        if (++steps > 15)
            return 0;
        Hdmi_Wait(10);
    }
    IoReg_SetBits(kMs3Control, bit_mask(12));
    bool popped = false;
    // Bit 12 asks for the result and must read 0 again before the status is used. These ten reads
    // have no wait between them, so the hardware has to answer quickly.
    for (int i = 0; i < 10 && !popped; ++i)
        popped = (IoReg_Read32(kMs3Control) & bit_mask(12)) == 0;
    if (!popped) {
        printf("Popup Timeout\n");
        return 0;
    }
    const uint32_t result = IoReg_Read32(kMs3Status);
    printf("=== ulResult:%x ====\n", unsigned(result));
    const PolarityRow& row = polarity_row((result >> 8) & 3);
    t->polarity = row.polarity;
    apply_polarity(row);
    printf("%s\n", row.message);
    return 1;
}

void Hdmi_SelectIhsEdge()
{
    Hdmi_WaitVgipReady();
    uint32_t bounce = 0;
    for (int pass = 0; pass < 3; ++pass) {
        Hdmi_WaitVgipReady();
        const uint32_t status = IoReg_Read32(vgip().status);
        printf("bounce_tmp = %x %d\n", unsigned(status & 0xff), pass);
        // Flags from three samples are gathered with OR, so bit 2 seen in a single one is enough
        // to choose the positive edge. Bits 1 and 0 are collected for the printout only.
        bounce |= status & 7;
    }
    printf("bounce_status = %x %d\n", unsigned(bounce), 3);
    if ((bounce & bit_mask(2)) != 0) {
        reg_set(reg_field(vgip().control, 5, 4), 2);
        printf("Positive edge of IHS to sync\n");
    } else {
        reg_set(reg_field(vgip().control, 5, 4), 0);
        printf("Negative edge of IHS to sync\n");
    }
}

// Measures with the channel block, sync-processor block 3 and the auto-position block at once.
// With a null timing the results are printed instead of stored. Returns 1 on success; on failure
// the timing is not written.
int Hdmi_VgipMeasure(HDMI_TIMING_INFO* t, int flag)
{
    const VgipRegs& v = vgip();
    const ChannelMeasure& cm = kChannelMeasure[hdmi_rx().sub_channel != 0 ? 1 : 0];
    // The flag picks one of two set-ups: 0 sets bit 30 of the capture control and leaves bit 19 of
    // block 3 clear, nonzero does the reverse.
    setup_vgip_for_measure(flag == 0);
    IoReg_Write32(v.vWindow, 120);
    IoReg_Write32(v.hWindow, 300);
    IoReg_Mask32(kMs3Control, ~(field_mask(19, 16) | bit_mask(13) | bit_mask(9)), flag != 0 ? bit_mask(19) : 0);
    reg_set(reg_field(cm.control, 9, 0), 0x62);
    setup_auto_window();
    // Old status flags are cleared before the start, since the same registers are tested for
    // errors after the run.
    IoReg_Write32(kMs3Status, 0xff);
    IoReg_Write32(cm.status, 0xff);
    IoReg_Mask32(cm.control, ~(bit_mask(17) | bit_mask(16) | bit_mask(13) | bit_mask(10) | bit_mask(9)),
                 bit_mask(17) | bit_mask(16) | bit_mask(9));
    IoReg_Write32(kAutoStart, 0x81);
    IoReg_Mask32(kMs3Control, ~(bit_mask(22) | bit_mask(13) | bit_mask(10) | bit_mask(9)),
                 bit_mask(22) | bit_mask(13) | bit_mask(9));
    // Totals, active sizes and start positions come from different blocks, so the measure counts
    // as running until all three are idle.
    auto busy = [&] {
        return (IoReg_Read32(cm.control) & bit_mask(9)) != 0 || (IoReg_Read32(kMs3Control) & bit_mask(9)) != 0 ||
               auto_busy();
    };
    int steps = 0;
    while (busy()) {
        if (++steps > 10) {
            printf("Measure Timeout\n");
            return 0;
        }
        Hdmi_Wait(10);
    }
    if (depth_changed())
        return 0;
    // Any of bits 1, 4 and 5 rejects the run. The channel block's status is tested with the same
    // mask.
    if ((IoReg_Read32(kMs3Status) & 0x32) != 0) {
        printf("Error MS3STUS: %x\n", unsigned(IoReg_Read32(kMs3Status)));
        return 0;
    }
    if ((IoReg_Read32(cm.status) & 0x32) != 0) {
        printf("Error MSxSTUS: %x\n", unsigned(IoReg_Read32(cm.status)));
        return 0;
    }
    // Both blocks are asked for their results and must clear bit 12 before the result registers
    // are read; otherwise the values could belong to an earlier measure.
    IoReg_SetBits(cm.control, bit_mask(12));
    IoReg_SetBits(kMs3Control, bit_mask(12));
    steps = 0;
    while ((IoReg_Read32(cm.control) & bit_mask(12)) != 0 || (IoReg_Read32(kMs3Control) & bit_mask(12)) != 0) {
        if (++steps > 10) {
            printf("Popup Timeout\n");
            return 0;
        }
        Hdmi_Wait(10);
    }
    const uint32_t vStart = reg_get(reg_field(kAutoVResult, 27, 16));
    const uint32_t hField = reg_get(reg_field(kAutoHResult, 27, 16));
    const uint32_t hStart = hField >= 2 ? hField - 2 : 0;
    // The size registers hold one less than the count, so a raw 1079 becomes 1080 lines. The
    // totals below get the same correction.
    const uint32_t vHeight = reg_get(reg_field(kMs3VResult, 27, 16)) + 1,
                   hWidth = reg_get(reg_field(kMs3HResult, 11, 0)) + 1;
    const uint32_t vTotal = reg_get(reg_field(cm.result, 27, 16)) + 1,
                   hTotal = reg_get(reg_field(cm.result, 15, 4)) + 1;
    if (t != nullptr) {
        t->IVStart = vStart;
        t->IHStart = hStart;
        t->v_act_len = vHeight;
        t->h_act_len = hWidth;
        t->IVTotal = vTotal;
        t->IHTotal = hTotal;
    } else {
        printf("VGIP Measure Result\n");
        printf("VSTA = %u\n", unsigned(vStart));
        printf("HSTA = %u\n", unsigned(hStart));
        printf("VHEIGHT = %u\n", unsigned(vHeight));
        printf("HWIDTH = %u\n", unsigned(hWidth));
        printf("VTOTAL = %u\n", unsigned(vTotal));
        printf("HTOTAL = %u\n", unsigned(hTotal));
    }
    return 1;
}

// Mode 1 starts the check and mode 2 prints both CRC words with the state of bit 3, then sets that
// bit again. Other modes do nothing.
void Hdmi_MacCrcCheck(int mode)
{
    if (mode == 1) {
        IoReg_SetBits(kMacCrcControl, bit_mask(0) | bit_mask(3));
    } else if (mode == 2) {
        const uint32_t control = IoReg_Read32(kMacCrcControl);
        printf("MAC CRC = %x %x nonstatble = %u\n", unsigned(IoReg_Read32(kMacCrc1)), unsigned(IoReg_Read32(kMacCrc2)),
               unsigned((control >> 3) & 1));
        IoReg_SetBits(kMacCrcControl, bit_mask(3));
    }
}

// Mode 3 only arms the packet window and returns -1, and a later mode 4 call collects the result
// without waiting. Mode 0 arms and then waits up to 120 ms. Unlike mode 4, it returns the
// structure without passing it through Hdmi_Supported3DStructure.
int Hdmi_Get3DFormat(int mode)
{
    auto structure = [] {
        // Format value 2 marks a 3D video format in the infoframe. Only then do bits 7:4 of the
        // packet word hold a structure; otherwise they have another meaning and are ignored.
        return reg_get(reg_field(kMacPacketFormat, 10, 8)) == 2 ? int(reg_get(reg_field(kMacPacketWord, 7, 4)))
                                                                : int(HDMI3D_NONE);
    };
    auto received = [] { return (IoReg_Read32(kMacPacketStatus) & kPacketReceived) != 0; };
    if (mode == 3 || mode == 0) {
        reg_set(reg_field(kMacPacketSelect, 23, 16), kVsifType);
        // Writes the received flag after the type is selected, so that a flag seen later stands
        // for a packet of this type and not for an earlier one.
        IoReg_Write32(kMacPacketStatus, kPacketReceived);
        if (mode == 3)
            return -1;
        for (int i = 0; i < 12; ++i) {
            Hdmi_Wait(10);
            if (received())
                return structure();
        }
        return HDMI3D_NONE;
    }
    if (mode == 4)
        return received() ? int(Hdmi_Supported3DStructure(uint32_t(structure()))) : int(HDMI3D_NONE);
    return -1;
}

uint32_t Hdmi_Supported3DStructure(uint32_t structure)
{
    // The range test comes first because shifting a mask by too large an amount is undefined.
    if (structure < 16 && (HDMI_3D_SUPPORT_MASK >> structure & 1u) != 0)
        return structure;
    printf("3D mode %d not support\n", int(structure));
    return HDMI3D_NONE;
}

// Finds the packed format by its active height and derives one eye's timing. Returns 0 when a row
// matches and 10 when the fallback at the end was used. The active spaces are written to both
// timings.
int Hdmi_FramePackingTiming(HDMI_TIMING_INFO* tx, HDMI_TIMING_INFO* gen)
{
    printf("tx_timing->h_act_len = %u\n", unsigned(tx->h_act_len));
    printf("tx_timing->v_act_len = %u\n", unsigned(tx->v_act_len));
    for (int i = 0; hdmi_active_space_table[i].name != nullptr; ++i) {
        const ActiveSpaceRow& row = hdmi_active_space_table[i];
        printf(" hdmi_active_space_table[%d].h_act_len = %u\n", i, unsigned(row.h_act_len));
        printf(" hdmi_active_space_table[%d].v_act_len = %u\n", i, unsigned(row.v_act_len));
        if (row.v_act_len != tx->v_act_len)
            continue;
        // A packed frame holds two progressive eyes or four interlaced fields. A total of 2250
        // lines thus becomes 1125 or 562, and the vertical rate rises by the same factor, which
        // keeps the line rate unchanged.
        const uint32_t divisor = row.progressive != 0 ? 2 : 4;
        gen->v_act_len = row.eye_lines;
        gen->v_act_space1 = tx->v_act_space1 = row.space1;
        gen->v_act_space2 = tx->v_act_space2 = row.space2;
        gen->progressive = row.progressive;
        gen->IVFreq = tx->IVFreq * divisor;
        gen->IVTotal = tx->IVTotal / divisor;
        gen->IHFreq = tx->IHFreq;
        gen->h_act_len = tx->h_act_len;
        gen->IHTotal = tx->IHTotal;
        gen->IHStart = tx->IHStart;
        gen->IVStart = tx->IVStart;
        gen->depth = tx->depth;
        gen->color = tx->color;
        printf("%s \n", row.name);
        return 0;
    }
    gen->progressive = 1;
    gen->IVFreq = tx->IVFreq * 2;
    gen->IVTotal = tx->IVTotal / 2;
    gen->IHFreq = tx->IHFreq;
    gen->h_act_len = tx->h_act_len;
    gen->IHTotal = tx->IHTotal;
    gen->IHStart = tx->IHStart;
    gen->IVStart = tx->IVStart;
    // A start below the height would wrap the unsigned difference.
    gen->v_act_len = tx->v_act_len > tx->IVStart ? (tx->v_act_len - tx->IVStart) / 2 : 0;
    gen->v_act_space1 = tx->v_act_space1 = tx->IVStart;
    gen->v_act_space2 = tx->v_act_space2 = 0;
    printf("Unknow frame packing fomat and force to 2D\n");
    return 10;
}

// First settles the output format and operating mode from the receiver's 3D settings, then derives
// the generated timing from that format. The timing step depends on gen->fmt3d, so the two parts
// can't be swapped.
void Hdmi_Set3DTiming(HDMI_TIMING_INFO* tx, HDMI_TIMING_INFO* gen)
{
    HdmiRxState& rx = hdmi_rx();
    // A structure the receiver cannot derive a timing for is shown as 2D.
    tx->fmt3d = Hdmi_Supported3DStructure(tx->fmt3d);
    // HDMI3D_NONE lies above the real structure codes, so the comparison means that the input
    // carries a supported 3D structure.
    const bool input3d = tx->fmt3d < HDMI3D_NONE;
    switch (rx.policy_3d) {
    case 0:
        gen->fmt3d = HDMI3D_NONE;
        rx.opmode = HDMI_3D_OPMODE_DISABLE;
        break;
    case 1:
        rx.opmode = HDMI_3D_OPMODE_DISABLE;
        gen->fmt3d = tx->fmt3d == HDMI3D_FRAME_PACKING ? uint32_t(HDMI3D_FRAME_PACKING) : uint32_t(HDMI3D_NONE);
        break;
    case 2:
        // The order of the tests sets the priority: missing buffers or 3D switched off wins over
        // everything, forcing applies only to 2D input, and reduction to one eye only to 3D input.
        if (rx.buffers_3d == 0 || rx.off_3d != 0) {
            gen->fmt3d = HDMI3D_NONE;
        } else if (rx.force_3d != 0 && !input3d) {
            gen->fmt3d = rx.force_fmt;
            rx.opmode = HDMI_3D_OPMODE_HW;
        } else if (rx.to_2d != 0 && input3d) {
            rx.opmode = rx.left_eye != 0 ? HDMI_3D_OPMODE_HW_2DONLY_L : HDMI_3D_OPMODE_HW_2DONLY_R;
        } else {
            gen->fmt3d = tx->fmt3d;
            rx.opmode = input3d ? HDMI_3D_OPMODE_HW : HDMI_3D_OPMODE_DISABLE;
        }
        break;
    default: break;
    }
    gen->colorimetry = tx->colorimetry;
    gen->color = tx->color;
    gen->depth = tx->depth;
    // Cleared for all formats so that a value from an earlier side-by-side input can't linger;
    // only the half format fills it in again.
    gen->sbs_word1 = 0;
    switch (gen->fmt3d) {
    case HDMI3D_FRAME_PACKING: Hdmi_FramePackingTiming(tx, gen); break;
    case HDMI3D_FIELD_ALTERNATIVE:
        printf("HDMI3D_FIELD_ALTERNATIVE\n");
        gen->progressive = tx->progressive;
        gen->IVTotal = tx->IVTotal >> 1;
        gen->v_act_len = tx->v_act_len;
        gen->IVStart = tx->IVStart;
        copy_h(tx, gen);
        break;
    case HDMI3D_LINE_ALTERNATIVE:
        gen->progressive = tx->progressive;
        gen->IVTotal = tx->IVTotal >> 1;
        // The eyes share the frame line by line, so each has half the height while the start line
        // stays the same.
        gen->v_act_len = tx->v_act_len >> 1;
        gen->IVStart = tx->IVStart;
        copy_h(tx, gen);
        break;
    case HDMI3D_TOP_AND_BOTTOM:
        printf("HDMI3D_TOP_AND_BOTTOM\n");
        gen->progressive = tx->progressive;
        gen->IVTotal = tx->IVTotal >> 1;
        gen->v_act_len = tx->v_act_len >> 1;
        // The eyes are stacked, so one eye gets half the total, half the height and half the start
        // offset.
        gen->IVStart = tx->IVStart >> 1;
        copy_h(tx, gen);
        break;
    case HDMI3D_SIDE_BY_SIDE_FULL:
    case HDMI3D_SIDE_BY_SIDE_HALF:
        printf(gen->fmt3d == HDMI3D_SIDE_BY_SIDE_FULL ? "HDMI3D_SIDE_BY_SIDE_FULL\n" : "HDMI3D_SIDE_BY_SIDE_HALF\n");
        gen->progressive = tx->progressive;
        // The eyes sit next to each other, so the width, horizontal total and start are halved.
        // The line total is halved too while the rate doubles: 1125 lines at 60 Hz become 562 at
        // 120 Hz, and the line rate stays as it was.
        gen->IVTotal = tx->IVTotal >> 1;
        gen->v_act_len = tx->v_act_len;
        gen->IVStart = tx->IVStart;
        gen->IHTotal = tx->IHTotal >> 1;
        gen->h_act_len = tx->h_act_len >> 1;
        gen->IHStart = tx->IHStart >> 1;
        gen->IVFreq = tx->IVFreq * 2;
        gen->IHFreq = tx->IHFreq;
        if (gen->fmt3d == HDMI3D_SIDE_BY_SIDE_HALF) {
            gen->sbs_word1 = tx->sbs_word1;
            gen->sbs_word2 = tx->sbs_word2;
        }
        break;
    case HDMI3D_NONE:
        // A 3D input shown as 2D is marked progressive; a real 2D input keeps its own scan type.
        gen->progressive = !input3d ? tx->progressive : 1;
        gen->IVTotal = tx->IVTotal;
        gen->IHTotal = tx->IHTotal;
        gen->v_act_len = tx->v_act_len;
        gen->h_act_len = tx->h_act_len;
        gen->IVStart = tx->IVStart;
        gen->IHStart = tx->IHStart;
        gen->IVFreq = tx->IVFreq;
        gen->IHFreq = tx->IHFreq;
        break;
    default: break;
    }
    // Tested last because gen->progressive is known only after Hdmi_FramePackingTiming has run.
    // This mode makes Hdmi_SetScalerTiming use the generated timing instead of the input's.
    if (rx.policy_3d == 1 && tx->fmt3d == HDMI3D_FRAME_PACKING && gen->fmt3d == HDMI3D_FRAME_PACKING &&
        gen->progressive == 0)
        rx.opmode = HDMI_3D_OPMODE_HW_NODMA;
}

void hdmi_ptg_setup(HDMI_TIMING_INFO* tx, HDMI_TIMING_INFO* gen, uint32_t pattern)
{
    // Packs two 13-bit values into one register word: 2200 and 1125 give 0x08980465. Larger values
    // lose their upper bits.
    auto halves = [](uint32_t high, uint32_t low) { return (high & 0x1fff) << 16 | (low & 0x1fff); };
    // The generator is off while its timing, colours and mode change, and starts again with the
    // last write of the function.
    IoReg_ClearBits(kPtgControl, bit_mask(0));
    printf("%s %d\n", "hdmi_ptg_setup", __LINE__);
    IoReg_Write32(kPtgTotal, halves(tx->IHTotal, tx->IVTotal));
    IoReg_Write32(kPtgH, halves(gen->IHStart, gen->h_act_len));
    IoReg_Write32(kPtgV, halves(gen->IVStart, gen->v_act_len));
    IoReg_Write32(kPtgWindowH, halves(tx->IHStart, tx->h_act_len));
    IoReg_Write32(kPtgWindowV, halves(tx->IVStart, tx->v_act_len));
    static const uint32_t kColours1[7] = {0xb48080, 0xa28e2c, 0xa27f2c, 0x338e2c, 0xa28e2c, 0xa28e44, 0xa2662c};
    static const uint32_t kColours2[7] = {0xb48020, 0xa2302c, 0x708e2c, 0xa2502c, 0xa28e60, 0xa2702c, 0x338e2c};
    switch (pattern) {
    case 1:
    case 2: {
        for (uint32_t i = 0; i < 7; ++i) {
            IoReg_Write32(kPtgColours1 + 4 * i, kColours1[i]);
            IoReg_Write32(kPtgColours2 + 4 * i, kColours2[i]);
        }
        // Pattern 1 divides the width and pattern 2 the height into eighths: 1920 pixels give bars
        // of 240. The size field is 11 bits wide.
        const uint32_t size = pattern == 1 ? tx->h_act_len / 8 : tx->v_act_len / 8;
        reg_set(reg_field(kPtgBar1, 10, 0), size);
        reg_set(reg_field(kPtgBar2, 10, 0), size);
        const uint32_t mode = pattern == 1 ? 3 : 2;
        reg_set(reg_field(kPtgMode1, 2, 0), mode);
        reg_set(reg_field(kPtgMode2, 2, 0), mode);
        if (pattern == 1)
            IoReg_ClearBits(kPtgMode2, bit_mask(7));
        break;
    }
    case 3:
    case 4: IoReg_Mask32(kPtgMode1, ~(bit_mask(7) | 7u), pattern == 3 ? 4u : 5u); break;
    case 5:
        reg_set(reg_field(kPtgMode1, 2, 0), 6);
        reg_set(reg_field(kPtgMode1, 2, 0), 7);
        break;
    case 6: reg_set(reg_field(kPtgMode1, 2, 0), 7); break;
    default: IoReg_Mask32(kPtgMode1, ~(bit_mask(7) | 7u), bit_mask(7)); break;
    }
    // Bit 1 is set for interlaced input. Bit 0 stays clear here, so the generator starts only
    // after the 10 ms wait.
    IoReg_Mask32(kPtgControl, ~(field_mask(3, 2) | bit_mask(12) | bit_mask(1) | bit_mask(0)),
                 tx->progressive == 0 ? bit_mask(1) : 0);
    Hdmi_Wait(10);
    IoReg_SetBits(kPtgControl, bit_mask(0));
}

uint8_t Hdmi_IsSubChannel() { return Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) != 0 ? 1 : 0; }

// Hands one timing to the scaler's mode and display records. Both must come from the same source,
// so it is chosen once at the top; the measurement must be finished before this call.
void Hdmi_SetScalerTiming()
{
    HdmiRxState& rx = hdmi_rx();
    const HDMI_TIMING_INFO* t;
    // Only in this mode does the scaler receive the per-eye timing directly. In the others it is
    // given the timing of the incoming signal, 3D or not.
    if (rx.opmode == HDMI_3D_OPMODE_HW_NODMA) {
        t = &rx.gen;
        printf("use gen timing %u\n", unsigned(t->IVTotal));
    } else {
        t = &rx.tx;
        printf("use tx timing %u\n", unsigned(t->IVTotal));
    }
    Scaler_ModeSetModeInfo(SLR_MODE_IVSTARTPOS, t->IVStart);
    Scaler_ModeSetModeInfo(SLR_MODE_IHSTARTPOS, t->IHStart);
    Scaler_ModeSetModeInfo(SLR_MODE_IVHEIGHT, t->v_act_len);
    Scaler_ModeSetModeInfo(SLR_MODE_IHWIDTH, t->h_act_len);
    Scaler_ModeSetModeInfo(SLR_MODE_IVTOTAL, t->IVTotal);
    Scaler_ModeSetModeInfo(SLR_MODE_IHTOTAL, t->IHTotal);
    // The count entries repeat the totals, so they have to change together with them.
    Scaler_ModeSetModeInfo(SLR_MODE_IHCOUNT, t->IHTotal);
    Scaler_ModeSetModeInfo(SLR_MODE_IVCOUNT, t->IVTotal);
    Scaler_ModeSetModeInfo(SLR_MODE_IVFREQ, t->IVFreq);
    Scaler_ModeSetModeInfo(SLR_MODE_IHFREQ, t->IHFreq);
    // The display record takes 16-bit values, so the timing fields are narrowed here; ordinary
    // video timings fit easily.
    Scaler_DispSetInputInfo(SLR_INPUT_POLARITY, uint16_t(t->polarity));
    Scaler_DispSetInputInfo(SLR_INPUT_V_LEN, uint16_t(t->IVTotal));
    Scaler_DispSetInputInfo(SLR_INPUT_H_LEN, uint16_t(t->IHTotal));
    Scaler_DispSetInputInfo(SLR_INPUT_IPV_ACT_LEN, uint16_t(t->v_act_len));
    Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPV_ACT_LEN, uint16_t(t->v_act_len));
    Scaler_DispSetInputInfo(SLR_INPUT_IPH_ACT_WID, uint16_t(t->h_act_len));
    Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPH_ACT_WID, uint16_t(t->h_act_len));
    Scaler_DispSetInputInfo(SLR_INPUT_IPV_ACT_STA, uint16_t(t->IVStart));
    Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPV_ACT_STA, uint16_t(t->IVStart));
    Scaler_DispSetInputInfo(SLR_INPUT_IPH_ACT_STA, uint16_t(t->IHStart));
    Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPH_ACT_STA, uint16_t(t->IHStart));
    Scaler_DispSetInputInfo(SLR_INPUT_V_FREQ, uint16_t(t->IVFreq));
    Scaler_DispSetInputInfo(SLR_INPUT_H_FREQ, uint16_t(t->IHFreq));
    Scaler_DispSetInputInfo(SLR_INPUT_V_COUNT, uint16_t(t->IVTotal));
    Scaler_DispSetInputInfo(SLR_INPUT_H_COUNT, uint16_t(t->IHTotal));
    const int display = Scaler_GetCurDisplay();
    Scaler_DispSetStatus(display, SLR_DISP_INTERLACE, t->progressive == 0 ? 1 : 0);
    // Colour space 1 is 4:2:2. It is taken from HDMI_STATUS and not from the timing's own colour
    // field.
    Scaler_DispSetStatus(display, SLR_DISP_422, (HDMI_STATUS.load() & HDMI_STATUS_COLOR_SPACE) == 1 ? 1 : 0);
}

// The core's sync inversion by a polarity code (1, 2, 4, 8); another code
// changes nothing.
void Hdmi_ApplyPolarity(uint32_t polarity)
{
    // Searches by the stored one-hot code because the table index is the hardware's status code:
    // polarity 4 is row 2. It lets a polarity measured earlier be applied again without another
    // measure.
    for (const PolarityRow& row : kPolarity)
        if (row.polarity == polarity) {
            apply_polarity(row);
            return;
        }
}
