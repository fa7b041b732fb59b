// Audio clock recovery from N/CTS and the audio output state machine.
#include <cstdio>

#include "inputs/hdmi/hdmi_regs.h"
#include "inputs/hdmi/hdmi_rx.h"

using namespace hdmi_reg;

namespace {

// Recovers the audio clock of the HDMI input and switches the sound on once the clock is stable.
// Hdmi_AudioFsm advances one state a call: wait for linear PCM packets, measure the rate twice and
// program the PLL, let it settle, open the output, then keep watching for errors. A failure in a
// later state leads back to the first, which shuts the output and starts over. The measurement
// also stores N at file scope for the PLL setup's N/CTS tracking, so it has to run first. Waits
// are blocking, so a call can take many polling periods.
constexpr uint32_t kAudioErrors = 0xeu;  // MAC status bits 3:1
constexpr uint32_t kPllUnlock = 1u << 3, kFifoErrors = 0x6u, kNotLpcm = 1u << 4, kAvMute = 1u << 6;
constexpr uint32_t kPacketArrived = 1u << 6;
constexpr uint32_t kStatusNotLpcm = 1u << 17;
constexpr uint8_t kAudioSamplePacket = 2, kAcrPacket = 1;
constexpr uint8_t kAcrBusyReg = 109;

// The values do not follow the running order, which is 0, 1, 4, 3, 5; 2 is not a state and falls
// to the default of Hdmi_AudioFsm.
enum AudioState : uint8_t {
    AUDIO_FSM_AUDIO_INIT = 0,
    AUDIO_FSM_AUDIO_FREQ = 1,
    AUDIO_FSM_AUDIO_START_OUT = 3,
    AUDIO_FSM_AUDIO_WAIT_PLL = 4,
    AUDIO_FSM_AUDIO_CHECK = 5,
};

// One row a sample rate. Hdmi_SetAudioPLL writes n and m less 2 and s halved, and joins d_high and
// d_low into one word: 29 and 220 give 0x1ddc.
struct AudioPllParam {
    uint32_t rate;
    uint8_t n, m, o, s, halve;
    uint32_t d_high, d_low;
    const char* name;
};
constexpr AudioPllParam hdmi_audiopll_param[7] = {
    {32000, 2, 20, 2, 8, 1, 29, 220, "32K"},      {44100, 2, 20, 2, 6, 1, 254, 122, "44.1K"},
    {48000, 2, 22, 2, 6, 1, 7, 64, "48K"},        {88200, 2, 20, 1, 6, 1, 254, 122, "88.2K"},
    {96000, 2, 22, 1, 6, 1, 7, 64, "96K"},        {176400, 2, 20, 1, 6, 0, 254, 122, "176.4K"},
    {192000, 2, 22, 1, 6, 0, 7, 64, "192K"},
};

// Channel-status sampling-frequency codes; the odd codes give 0.
constexpr uint32_t kCsRate[16] = {44100, 0, 48000, 32000, 22050, 0, 24000, 0,
                                  88200, 0, 96000, 0, 176400, 0, 192000, 0};

// Both limits are inclusive, and a rate that falls between two ranges is treated as unknown.
struct SnapRange {
    uint32_t low, high, rate;
};
constexpr SnapRange kSnap[] = {
    {31700, 32300, 32000},   {43500, 44600, 44100},   {47500, 48500, 48000},   {87700, 88700, 88200},
    {95500, 96500, 96000},   {175400, 177400, 176400}, {191000, 193000, 192000},
};

constexpr int kPacketTries = 6, kPacketWait = 5, kAcrPolls = 150, kLockTries = 25, kFifoTries = 5;
constexpr int kStableReads = 5;

uint32_t g_acr_n = 0;
// Settling rounds left, set by freq_step and used up by wait_pll_step.
uint32_t g_settle = 0;

void strobe() { IoReg_SetBits(kAudioPllCtrl, bit_mask(4)); }
uint32_t mac_status() { return IoReg_Read32(kMacStatus); }

void set_state(uint8_t s) { Hdmi_SetAudioState(s); }

bool lpcm() { return (mac_status() & kNotLpcm) == 0; }

// Without a linear PCM packet the state does not change, so the next call repeats the whole step
// with the output still shut.
void init_step()
{
    Hdmi_SetStatusBits(kStatusNotLpcm, 0);
    IoReg_Write32(kAudioOut, 0);
    IoReg_ClearBits(kMacOutput, bit_mask(15) | bit_mask(7) | field_mask(4, 1));
    Hdmi_AudioOutputDisable();
    IoReg_Write32(kTrack, 0xe2);
    IoReg_Write32(kAudioPllCtrl, 0x50);
    if (Hdmi_WaitAudioPacket() == 1 && lpcm())
        set_state(AUDIO_FSM_AUDIO_FREQ);
}

void freq_step()
{
    if (!lpcm()) {
        // Records the type in HDMI_STATUS, where check_step compares it with the live MAC bit.
        // init_step clears it again.
        Hdmi_SetStatusBits(kStatusNotLpcm, kStatusNotLpcm);
        set_state(AUDIO_FSM_AUDIO_INIT);
        return;
    }
    HDMI_AUDIO_FREQ r1, r2;
    uint8_t flag = 0;
    // Two readings must agree before the PLL is trusted with the rate. Two different non-zero ACR
    // rates leave ok false and restart the search.
    Hdmi_MeasureAudioFreq(&r1, &flag);
    Hdmi_MeasureAudioFreq(&r2, &flag);
    bool ok = false;
    if (r1.acr_freq != 0 && r1.acr_freq == r2.acr_freq) {
        // A stable rate alternates the two tracking modes.
        uint32_t& toggle = hdmi_rx().audio_tracking;
        // The first attempt uses N/CTS tracking (0) and a retry the other mode (1). check_step
        // resets the toggle, so a later recovery begins with 0 again.
        const int mode = toggle != 0 ? 1 : 0;
        toggle = toggle != 0 ? 0 : 1;
        ok = Hdmi_SetAudioPLL(r1.acr_freq, mode) == 1;
    } else if (r1.acr_freq == 0 || r2.acr_freq == 0) {
        // Without an ACR rate the channel-status rate stands in, always with mode 1, which does
        // not need N. A rate of 0 is not in the PLL table and so fails.
        ok = Hdmi_SetAudioPLL(r1.cs_freq, 1) == 1 && r1.cs_freq == r2.cs_freq;
    }
    if (ok) {
        set_state(AUDIO_FSM_AUDIO_WAIT_PLL);
        g_settle = 2;
    } else {
        set_state(AUDIO_FSM_AUDIO_INIT);
    }
}

void start_out_step()
{
    printf("AUDIO_FSM_AUDIO_START_OUT");
    IoReg_Write32(kAudioOut, (IoReg_Read32(kAudioOut) & 0xf0u) | 0xfu);
    const uint32_t first = IoReg_Read32(kRunningD);
    for (int i = 0; i < kStableReads && IoReg_Read32(kRunningD) != first; ++i) {
    }
    IoReg_Write32(kAudioPllD, first);
    IoReg_Write32(kTrack, 0xe2);
    IoReg_SetBits(kMacOutput, bit_mask(7) | field_mask(4, 1));
    IoReg_SetBits(kMacOutput, bit_mask(15));
    // The mask opens last, after the MAC outputs are on.
    IoReg_Write32(kAudioMask, 0xff);
    set_state(AUDIO_FSM_AUDIO_CHECK);
}

void wait_pll_step()
{
    while (g_settle != 0) {
        // Errors raised while the PLL settles are cleared here, so the test after the loop sees
        // what remains or has newly occurred.
        if ((mac_status() & kAudioErrors) != 0)
            IoReg_Write32(kMacStatus, kAudioErrors);
        Hdmi_Wait(10);
        --g_settle;
    }
    if ((mac_status() & kAudioErrors) != 0) {
        printf("Audio PLL not ready");
        set_state(AUDIO_FSM_AUDIO_INIT);
        IoReg_Write32(kMacStatus, kAudioErrors);
    } else {
        set_state(AUDIO_FSM_AUDIO_START_OUT);
    }
}

void check_step()
{
    hdmi_rx().audio_tracking = 0;
    // Leaves only the lambda, not check_step: the remaining tests still run, and a second failure
    // ends in the same state.
    auto fail = [] {
        Hdmi_AudioOutputDisable();
        set_state(AUDIO_FSM_AUDIO_INIT);
    };
    const uint32_t s = mac_status();
    if ((s & kPllUnlock) != 0) {
        printf("Audio Output Disable cause by pll unlock :%x\n", s);
        fail();
    }
    if ((s & kFifoErrors) != 0) {
        printf("Audio Output Disable cause by over_underflow :%x\n", s);
        fail();
    }
    const uint32_t avmcr = IoReg_Read32(AVMCR);
    if ((avmcr & bit_mask(5)) == 0) {
        printf("Audio Output Disable cause by AVMCR output disable:%x\n", avmcr);
        fail();
    }
    if ((s & kNotLpcm) != 0) {
        printf("Audio Output Disable cause non-Linear PCM");
        fail();
    }
    // Compares the live type with the one recorded in HDMI_STATUS, to catch a change between PCM
    // and other audio.
    if (((s & kNotLpcm) != 0) != ((HDMI_STATUS.load() & kStatusNotLpcm) != 0)) {
        printf("Audio Type change ");
        fail();
    }
}

}  // namespace

// Returns 1 only in the call that opens the output, otherwise 0.
int Hdmi_AudioFsm()
{
    // Tested ahead of the state, so a mute shuts the output from wherever the machine stands.
    if ((mac_status() & kAvMute) != 0) {
        printf("Audio Detect AV Mute");
        Hdmi_AudioOutputDisable();
        set_state(AUDIO_FSM_AUDIO_INIT);
        return 0;
    }
    switch (Hdmi_AudioState()) {
    case AUDIO_FSM_AUDIO_INIT: init_step(); break;
    case AUDIO_FSM_AUDIO_FREQ: freq_step(); break;
    case AUDIO_FSM_AUDIO_START_OUT: start_out_step(); return 1;
    case AUDIO_FSM_AUDIO_WAIT_PLL: wait_pll_step(); break;
    case AUDIO_FSM_AUDIO_CHECK: check_step(); break;
    default: set_state(AUDIO_FSM_AUDIO_INIT); break;
    }
    return 0;
}

void Hdmi_AudioOutputDisable()
{
    IoReg_ClearBits(kAudioMask, 0xffu);
    // The value 2 sets bit 6 and clears bit 5, the output enable that check_step looks at.
    reg_set(reg_field(AVMCR, 6, 5), 2);
    IoReg_Write32(kAudioPllCtrl, 0x50);
}

// Returns 1 once a sample packet arrives, 0 after six waits without one.
int Hdmi_WaitAudioPacket()
{
    reg_set(reg_field(kMacPacketSelect, 15, 8), kAudioSamplePacket);
    // Clears the old arrival flag after the packet type is selected, so that a flag seen below
    // belongs to the new selection.
    IoReg_Write32(kMacPacketStatus, kPacketArrived);
    for (int i = 0;; ++i) {
        if (i == kPacketTries)
            return 0;
        Hdmi_Wait(kPacketWait);
        if ((IoReg_Read32(kMacPacketStatus) & kPacketArrived) != 0)
            break;
    }
    IoReg_Write32(kAudioPath104, 4);
    return 1;
}

int Hdmi_WaitAcrPacket()
{
    reg_set(reg_field(kMacPacketSelect, 23, 16), kAcrPacket);
    IoReg_SetBits(kMacPacketStatus, kPacketArrived);
    for (int i = 0; i < kPacketTries; ++i) {
        // Arrival alone is not enough: the busy register must also read 0. The flag is tested
        // before each wait, so a ready packet costs no delay.
        if ((IoReg_Read32(kMacPacketStatus) & kPacketArrived) != 0 && Hdmi_ReadMacReg(kAcrBusyReg) == 0)
            return 1;
        Hdmi_Wait(kPacketWait);
    }
    return 0;
}

// Snaps a measured rate to its nominal one, or 0 if it fits no range. The second argument is
// unused and the flag, if given, is always cleared.
uint32_t Hdmi_ClassifyAudioFreq(uint32_t rate, uint32_t, uint8_t* flag)
{
    if (flag != nullptr)
        *flag = 0;
    for (const SnapRange& r : kSnap)
        if (rate >= r.low && rate <= r.high)
            return r.rate;
    return 0;
}

void Hdmi_MeasureAudioFreq(HDMI_AUDIO_FREQ* freq, uint8_t* flag)
{
    *freq = HDMI_AUDIO_FREQ{};
    reg_set(reg_field(kAcrStart, 1, 0), 3);
    IoReg_SetBits(kTrack340, bit_mask(3));
    IoReg_Write32(kCsDone, 7);
    // The result is ignored, because the bounded poll below decides how long to wait; after a
    // timeout the registers are still read.
    Hdmi_WaitAcrPacket();
    int polls = 0;
    for (; polls < kAcrPolls; ++polls) {
        if ((IoReg_Read32(kAcrStart) & 3u) == 0 && (IoReg_Read32(kCsDone) & 1u) != 0)
            break;
        Hdmi_Wait(1);
    }
    if (polls == kAcrPolls)
        printf("POP UP TIME OUT %x  %x \n", IoReg_Read32(kAcrStart), IoReg_Read32(kCsDone));
    printf("POP UP TIME %d \n", polls);
    const uint32_t cts = IoReg_Read32(kAcrCts) & 0xfffffu;
    const uint32_t n = IoReg_Read32(kAcrN) & 0xfffffu;
    g_acr_n = n;
    HDMI_ISR_INFO info;
    Hdmi_PhyGetStatus(&info);
    const uint32_t c = info.b;
    printf("cts=%ld\nn=%ld\nb=%ld\n", long(cts), long(n), long(c));
    // Any of the three being 0 leaves acr_freq at 0, which also avoids dividing by a zero CTS.
    // With b = 704, n = 6144 and cts = 74250 the steps give 5800, then 479, then 47900, which
    // snaps to 48000.
    if (cts != 0 && n != 0 && c != 0) {
        // In 64 bits: the clock term times N passes 32 bits for large N.
        const uint64_t rate = ((uint64_t(c) * 270000) >> 15) * n / cts * 100;
        freq->acr_freq = Hdmi_ClassifyAudioFreq(rate > UINT32_MAX ? UINT32_MAX : uint32_t(rate), c, flag);
    }
    // Both done bits are required before the channel-status code is used; otherwise cs_freq stays
    // 0.
    if ((IoReg_Read32(kCsDone) & 3u) == 3u)
        freq->cs_freq = kCsRate[IoReg_Read32(kCsCode) & 0xfu];
    printf("\n *************** SPDIF freq=%ld\n", long(freq->cs_freq));
}

// Returns 0 for a rate not in the table, before any register is touched, and 1 otherwise, even if
// the PLL or FIFO never became stable. wait_pll_step makes that judgement.
int Hdmi_SetAudioPLL(uint32_t rate, int mode)
{
    const AudioPllParam* p = nullptr;
    for (const AudioPllParam& row : hdmi_audiopll_param)
        if (row.rate == rate)
            p = &row;
    if (p == nullptr) {
        printf("Unsupport audio freq = %d\n", int(rate));
        return 0;
    }
    IoReg_SetBits(kAudioPath108, bit_mask(6));
    IoReg_ClearBits(kMacOutput, bit_mask(5));
    IoReg_ClearBits(kTrack, field_mask(3, 2));
    strobe();
    // The output enable stays off while the PLL is reprogrammed; both tracking branches set it
    // again.
    IoReg_ClearBits(AVMCR, bit_mask(5));
    IoReg_ClearBits(kTrack, bit_mask(4));
    strobe();
    IoReg_ClearBits(kTrack350, bit_mask(1));

    IoReg_Mask32(kAudioPllPower, ~field_mask(13, 11), bit_mask(2) | bit_mask(0));
    reg_set(reg_field(kAudioPllCtrl, 6, 5), 0);
    IoReg_Write32(kAudioPllS, 0);
    strobe();
    Hdmi_Wait(1);
    reg_set(reg_field(kAudioPllCtrl, 6, 5), 2);
    // 0x50 holds the 2 just written to bits 6:5 together with bit 4, the strobe.
    IoReg_Write32(kAudioPllCtrl, 0x50);

    IoReg_Write32(kAudioPllD, p->d_high << 8 | p->d_low);
    strobe();

    IoReg_Mask32(kAudioPllDiv, ~(field_mask(31, 22) | field_mask(15, 6)),
                 uint32_t(p->m - 2) << 22 | uint32_t(p->o) << 14);
    strobe();
    IoReg_ClearBits(kAudioPllDiv, field_mask(13, 6) | bit_mask(16));
    // n is stored less 2, so a smaller n would wrap; bit 16 covers that case instead.
    if (p->n >= 2)
        reg_set(reg_field(kAudioPllDiv, 13, 6), uint32_t(p->n - 2));
    else
        IoReg_SetBits(kAudioPllDiv, bit_mask(16));
    strobe();

    // s is stored halved, with bit 7 for the halve flag: the 48K row gives 3 | 0x80 = 0x83.
    IoReg_Write32(kAudioPllS, uint32_t(p->s / 2) | (p->halve != 0 ? 0x80u : 0u));
    IoReg_Write32(kAudioPath130, 0xf800);

    reg_set(reg_field(kAudioPllDiv, 2, 0), 3);
    strobe();
    reg_set(reg_field(kAudioPllDiv, 5, 3), 3);
    strobe();
    reg_set(reg_field(kAudioPllPower, 18, 17), 3);
    strobe();
    IoReg_Mask32(kAudioPllPower, ~(bit_mask(3) | bit_mask(1) | bit_mask(0)), bit_mask(3) | bit_mask(1));
    reg_set(reg_field(kAudioPllPower, 16, 15), 2);
    Hdmi_Wait(1);
    // Bits 11, 12 and 13 were cleared at the start and now rise one at a time, with a wait between
    // them.
    IoReg_SetBits(kAudioPllPower, bit_mask(11));
    Hdmi_Wait(1);
    IoReg_SetBits(kAudioPllPower, bit_mask(12));
    Hdmi_Wait(1);
    IoReg_SetBits(kAudioPllPower, bit_mask(13));
    printf(" m = %x\n o = %x\n s = %x\n ", unsigned(p->m), unsigned(p->o), unsigned(p->s));

    Hdmi_Wait(1);
    IoReg_ClearBits(kAudioPllPower, bit_mask(2));
    IoReg_SetBits(kTrack350, bit_mask(1));
    Hdmi_Wait(1);

    if (mode == 0) {
        printf("\n *****N/CTS Trend& Boundary Tracking*****");
        const uint32_t s2 = p->halve != 0 ? 2u * p->s : p->s;
        printf("S = %d , ACR_N=%d , \thdmi_audiopll_param[i].O = %d\n", int(s2), int(g_acr_n), int(p->o));
        const uint64_t product = uint64_t(g_acr_n) * s2 * p->o * 2;
        const uint32_t icode = product == 0 ? 2u : uint32_t((uint64_t(1) << 22) / product);
        printf("I Code = %d\n", int(icode));
        IoReg_Write32(kICode, icode);
        IoReg_Write32(kTrack32c, 0x2000);
        IoReg_Write32(kTrack, 0xfe);
        strobe();
        IoReg_Write32(kTrack34c, 0x1e);
        int tries = 0;
        // The unlock flag is cleared, then read after a wait, so it shows the present state. Setup
        // goes on even after 25 failed tries.
        for (; tries < kLockTries; ++tries) {
            IoReg_Write32(kMacStatus, kPllUnlock);
            IoReg_Write32(kLockWatch, 0xff);
            Hdmi_Wait(20);
            if ((mac_status() & kPllUnlock) == 0)
                break;
        }
        if (tries == kLockTries)
            printf("PLL not lock = %x\n", IoReg_Read32(kLockWatch));
        else
            printf("PLL lock count = %d\n", tries);
        IoReg_Write32(kTrack324, 0x74);
        IoReg_SetBits(AVMCR, bit_mask(6));
        IoReg_SetBits(AVMCR, bit_mask(5));
        Hdmi_Wait(1);
        IoReg_Write32(kTrack330, 5);
        IoReg_Write32(kTrack334, 0x2ff);
        IoReg_Write32(kTrack338, 5);
        IoReg_Write32(kTrack33c, 0x2ff);
        IoReg_Write32(kTrack344, 1);
        reg_set(reg_field(kTrack, 3, 2), 3);
    } else {
        printf("\n ***** TREND_BOUND Tracking*****");
        IoReg_Write32(kTrack324, 0x74);
        IoReg_SetBits(AVMCR, bit_mask(6) | bit_mask(5));
        Hdmi_Wait(1);
        IoReg_Write32(kTrack330, 5);
        IoReg_Write32(kTrack334, 0x2ff);
        IoReg_Write32(kTrack338, 1);
        IoReg_Write32(kTrack33c, 0x2ff);
        IoReg_Write32(kTrack344, 1);
        IoReg_Write32(kTrack, 0xee);
        reg_set(reg_field(kTrack, 3, 2), 3);
    }
    strobe();
    Hdmi_Wait(20);
    // Bit 5 was cleared at the start and is set again only now that tracking runs.
    IoReg_SetBits(kMacOutput, bit_mask(5));

    int tries = 0;
    for (; tries < kFifoTries; ++tries) {
        IoReg_Write32(kLockWatch, 0xff);
        Hdmi_Wait(20);
        if ((mac_status() & kAudioErrors) == 0)
            break;
        // Clears the errors after a failed try, so the next one counts only new ones.
        IoReg_Write32(kMacStatus, kAudioErrors);
    }
    if (tries == kFifoTries)
        printf("FIFO Unstable  = %x \n", mac_status());
    else
        printf("FIFO timeout count = %d\n", tries);
    printf("HDMI_HDMI_AVMCR_VADDR = %x\n", IoReg_Read32(AVMCR));
    return 1;
}
