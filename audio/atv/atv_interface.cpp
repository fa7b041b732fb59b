// The analogue-TV sound interface: the user's sound selection, the status
// record and sound group the IFD reads, the application's choice of standard
// and settings, the TV front-end hand-shakes, the counted mute of the ATV path
// and the two signal watches.
#include <cstdio>

#include "audio/atv/atv_state.h"
#include "audio/audio_out.h"
#include "inputs/vdc.h"
#include "platform/board.h"
#include "tuning/ifd/ifd_tasks.h"

namespace {

// Carries the application's wishes into g_atv and reads back what the demodulator is playing. A
// sound selection is stored with a pending flag, and the matching IsSelectDone call reports 1 once
// that flag is back at 0. The play getters share one record built from the current standard, the
// detected mode and the live select field, so they tell what plays rather than what was chosen.
// Changes of standard and mute calls run under g_atvSem, while a TV state is posted through a
// pending flag and confirmed by Audio_AtvTakeTvState.
constexpr int32_t kWatchMax = 300;
// 3000 waits of 10 ms bound the wait for a TV state to about 30 seconds.
constexpr int kPostWaits = 3000;
constexpr unsigned kPostWaitUs = 10'000;

// Holds the ATV semaphore when it exists; before the start nobody else runs.
using AtvGuard = AudioSemGuard;

}  // namespace

// ---- sound selection ------------------------------------------------------------------------

int32_t Audio_AtvSelectA2(uint32_t v)
{
    // Values 1 and 2 both give choice 0, 3 gives choice 1 and 4 gives choice 2. A value above 4
    // leaves the selection and the pending flag alone and still returns 0.
    static constexpr int32_t kOn[5] = {0, 1, 1, 1, 1};
    static constexpr int32_t kChoice[5] = {0, 0, 0, 1, 2};
    if (v < 5) {
        g_atv.a2On = kOn[v];
        g_atv.a2Choice = kChoice[v];
        g_atv.a2Pending = 1;
    }
    printf("sound sel A2l %x %x \n", uint32_t(g_atv.a2On), uint32_t(g_atv.a2Choice));
    return 0;
}

int32_t Audio_AtvSelectNicam(uint32_t v)
{
    // Has one more entry than A2: 1 to 3 give choice 0, 4 gives choice 1 and 5 gives choice 2.
    static constexpr int32_t kOn[6] = {0, 1, 1, 1, 1, 1};
    static constexpr int32_t kChoice[6] = {0, 0, 0, 0, 1, 2};
    if (v < 6) {
        g_atv.nicamOn = kOn[v];
        g_atv.nicamChoice = kChoice[v];
        g_atv.nicamPending = 1;
    }
    printf("sound sel NICAM %x %x \n", uint32_t(g_atv.nicamOn), uint32_t(g_atv.nicamChoice));
    return 0;
}

int32_t Audio_AtvSelectBtsc(uint32_t v)
{
    if (v == 3) {
        printf(" not yet implement  sound selec");
        return 0;
    }
    // Value 2 sets stereo and SAP together, so a programme without SAP still plays in stereo.
    if (v <= 2) {
        g_atv.btscStereo = v >= 1 ? 1 : 0;
        g_atv.btscSap = v == 2 ? 1 : 0;
        g_atv.btscPending = 1;
    }
    printf("sound sel BTSC %x %x \n", uint32_t(g_atv.btscStereo), uint32_t(g_atv.btscSap));
    return 0;
}

int32_t Audio_AtvIsBtscSelectDone() { return g_atv.btscPending == 0 ? 1 : 0; }
int32_t Audio_AtvIsA2SelectDone() { return g_atv.a2Pending == 0 ? 1 : 0; }
int32_t Audio_AtvIsNicamSelectDone() { return g_atv.nicamPending == 0 ? 1 : 0; }

// ---- status -----------------------------------------------------------------------------------

int32_t Audio_AtvGetSoundInfo(AtvSoundInfo* info)
{
    if (info == nullptr)
        return 0;
    const int32_t code = g_atv.current;
    const uint32_t ucode = uint32_t(code);
    const uint32_t s = kAtvSelect.get(IoReg_Read32(ATV_REG_CTRL));
    *info = AtvSoundInfo{};
    info->standard = code;
    info->nicam = uint8_t(Audio_AtvIsNicamStandard(ucode));
    auto output_mono = [] {
        // Audio_AtvApplyBtsc puts 2 in both output fields when stereo is not selected, which is
        // how mono output is told from stereo here.
        uint32_t o = IoReg_Read32(ATV_REG_OUTPUT);
        return kAtvOutA.get(o) == 2 && kAtvOutB.get(o) == 2;
    };
    if (info->nicam != 0) {
        info->kind = 1;
        info->digital = s != 0 ? 1 : 0;
        const int32_t mode = g_atv.nicamMode;
        // For a dual programme the select field reverses dual_select: choice 1 is select 3 and
        // output 3, choice 2 is select 1 and output 4, choice 0 is select 2 and output 2. Select 0
        // is the analogue path and keeps output 0.
        info->nicam_mode = mode == 1 || mode == 2 ? mode : 0;
        if (mode == 1)
            info->output = s == 0 ? 0 : 1;
        else if (mode == 2)
            info->output = s == 0 ? 0 : s == 3 ? 3 : s == 2 ? 2 : 4;
    } else if (Audio_AtvIsBtscStandard(ucode)) {
        info->kind = 3;
        const int32_t state = g_atv.btscState;
        info->analog_mode = state == 1 || state == 3 || state == 4 ? state : 0;
        // Output 5 stands for SAP. State 3 without the SAP selection is left at select 2 by
        // Audio_AtvApplyBtsc and so reads as output 0.
        if (state == 3)
            info->output = s == 2 ? 0 : 5;
        else if (state == 4)
            info->output = s == 3 || s == 0 ? 5 : output_mono() ? 0 : 1;
        else if (state == 1)
            info->output = s == 0 || output_mono() ? 0 : 1;
    } else if (Audio_AtvIsA2Standard(ucode)) {
        info->kind = 2;
        const int32_t mode = g_atv.a2Mode;
        info->analog_mode = mode == 1 || mode == 2 ? mode : 0;
        if (mode == 1)
            info->output = s == 0 ? 0 : 1;
        else if (mode == 2)
            info->output = s == 3 ? 3 : s == 2 ? 2 : 4;
    } else {
        // Code 3 and codes above 15 pass none of the four standard tests and end up as kind 4.
        info->kind = Audio_AtvIsMonoStandard(ucode) ? 0 : 4;
    }
    return 0;
}

int32_t Audio_AtvGetPlayCode(int32_t* out)
{
    AtvSoundInfo info;
    Audio_AtvGetSoundInfo(&info);
    // Outputs 1 to 4 become codes 2 to 5. A NICAM standard with a non-zero select but no known
    // mode has output 0 and digital 1, which gives code 1.
    int32_t code = info.output >= 1 && info.output <= 4 ? info.output + 1 : info.digital == 1 ? 1 : 0;
    if (out != nullptr)
        *out = code;
    return 0;
}

int32_t Audio_AtvGetPlayMode(int32_t* out)
{
    AtvSoundInfo info;
    Audio_AtvGetSoundInfo(&info);
    // Output 5 reads as 0 here; Audio_AtvGetStereoSap is the getter that reports it, as 2.
    if (out != nullptr)
        *out = info.output >= 1 && info.output <= 4 ? info.output : 0;
    return 0;
}

int32_t Audio_AtvGetStereoSap(int32_t* out)
{
    AtvSoundInfo info;
    Audio_AtvGetSoundInfo(&info);
    if (out != nullptr)
        *out = info.output == 1 ? 1 : info.output == 5 ? 2 : 0;
    return 0;
}

int32_t Audio_AtvIsDetectionDone() { return g_atv.detectionDone == 1 ? 1 : 0; }

int32_t Audio_AtvGetSoundGroup()
{
    // Asks the hardware instead of g_atv.current, which also refreshes the register snapshots in
    // g_atv. The code ranges below repeat the group column of kStandards and must change with it.
    int32_t code = Audio_AtvReadHwStandard();
    if (code >= 0 && code <= 3)
        return ATV_GROUP_MN;
    if (code >= 4 && code <= 6)
        return ATV_GROUP_BG;
    if (code >= 7 && code <= 11)
        return ATV_GROUP_DK;
    if (code == 12 || code == 13)
        return ATV_GROUP_L;
    if (code == 14 || code == 15)
        return ATV_GROUP_I;
    return ATV_GROUP_OTHER;
}

int32_t Audio_AtvIsSignalGood()
{
    // An unlocked input counts as level 46, just under the limit of 48, so it is a bad poll. Each
    // call moves the counter by one within 0 to 300, and the signal is good only at 0: from 300 it
    // takes 300 good polls, and one bad poll at 0 ends it.
    uint32_t level = drvif_vdc_is_locked() == 1 ? kAtvLevel.get(IoReg_Read32(ATV_REG_ANALOG)) : 46;
    int32_t& c = g_atv.goodCounter;
    if (level < 48)
        c = c < kWatchMax ? c + 1 : kWatchMax;
    else
        c = c > 0 ? c - 1 : 0;
    return c == 0 ? 1 : 0;
}

int32_t Audio_AtvIsSignalStrong()
{
    // Works like the watch above, so the result depends on how often it is called. Without lock
    // the strength is 0 and the IFD is not asked.
    uint32_t strength = drvif_vdc_is_locked() == 1 ? drvif_ifd_get_signal_strength(0) : 0;
    int32_t& c = g_atv.strongCounter;
    if (strength == 2)
        c = c > 0 ? c - 1 : 0;
    else
        c = c < kWatchMax ? c + 1 : kWatchMax;
    return c == 0 ? 1 : 0;
}

// ---- settings ---------------------------------------------------------------------------------

int32_t Audio_AtvSetSoundStandard(int32_t group, int32_t code)
{
    printf("[AUDIO][ATV] set sound std( %x %x )\n", uint32_t(group), uint32_t(code));
    printf("[AUDIO][ATV] ( Mono %x %x)\n", uint32_t(g_atv.monoOnly), uint32_t(g_atv.autoChange));
    // Mono-only turns code 6 into 4, for example, but leaves BTSC code 1 as it is, since its table
    // row names itself.
    if (g_atv.monoOnly != 0)
        code = Audio_AtvMonoStandardOf(code);
    AtvGuard lock(g_atvSem);
    // Uses the variant that takes no semaphore, as it is held here. This adds one to the mute
    // count and nothing in this method takes it off again.
    atv_tv_mute(1, kAtvBothChannels);
    Audio_AtvSetToneWindow(0, 0, 0);
    Audio_AtvSetPlayChannel();
    Audio_AtvClearIfdFlag();
    Audio_AtvClearStatus();
    g_atv.regionGroup = group % 6;
    g_atv.requested = code & 0xff;
    // The two path calls write different bits: 3 and 4 touch bit 8, 0 and 2 touch bits 9 and 10,
    // so the second keeps the first.
    Audio_AtvSelectPath(g_atv.requested == 12 || g_atv.requested == 13 ? 4 : 3);
    Audio_AtvSelectPath(g_atv.requested == ATV_STD_MN_BTSC ? 0 : 2);
    Audio_AtvSetDetectMode(0);
    reg_set(ATV_REG_STANDARD, kAtvStdSet, uint32_t(g_atv.requested));
    if (g_atv.requested != ATV_STD_NONE) {
        g_atv.scanRestart = 1;
        g_atv.detectionDone = 0;
        atv_set_clock(0);
    }
    return 0;
}

void Audio_AtvSetAutoChange(int32_t on) { g_atv.autoChange = on == 1 ? 127 : 0; }
void Audio_AtvSetMonoOnly(int32_t on) { g_atv.monoOnly = on == 1 ? 1 : 0; }
void Audio_AtvSetAudioInputFilter(CAudioInputFilter* filter) { g_atv.filter = filter; }

void Audio_AtvChangeCapabilities(uint32_t clear, uint32_t set)
{
    printf("[AUDIO][ATV] change flag %x  %x \n", clear, set);
    // Clearing comes before setting, so a bit in both masks ends up set. To change a two-bit
    // deviation field, clear both bits: clear 0x180 and set 0x100 gives M/N deviation kind 2.
    g_atv.caps = (g_atv.caps & ~clear) | set;
    printf("[AUDIO][ATV] new flag %x  \n", g_atv.caps);
}

void Audio_AtvSetLowThreshold(int32_t on)
{
    // Any non-zero value switches this on, unlike the neighbouring setters that accept just 1.
    if (on != 0)
        g_atvConfig.flags |= ATV_CFG_LOW_THRESHOLD;
    else
        g_atvConfig.flags &= ~ATV_CFG_LOW_THRESHOLD;
    printf("[AUDIO][ATV] flag %x  \n", g_atvConfig.flags);
}

void Audio_AtvSetPrintTrace(int32_t on)
{
    g_atv.trace = on == 1 ? g_atv.trace | 2 : g_atv.trace & ~2u;
    printf("audio tv printf %x \n", uint32_t(on));
}

void Audio_AtvSetScanTrace(int32_t on)
{
    g_atv.trace = on == 1 ? g_atv.trace | 1 : g_atv.trace & ~1u;
    printf("audio tv sw scan %x \n", uint32_t(on));
}

int32_t Audio_AtvSetPlayChannel()
{
    printf("[AUDIO][ATV] Audio_AtvSetPlayChannel is still underconstruction");
    return 0;
}

// Drops the count without touching the real mute; an atv_tv_mute(0) must follow to release it.
void atv_reset_tv_mute() { g_atv.muteCount = 0; }

void Audio_AtvResetTvMute()
{
    AtvGuard lock(g_atvSem);
    atv_reset_tv_mute();
}

// ---- mute -------------------------------------------------------------------------------------

void atv_tv_mute(int32_t on, uint32_t channelMask)
{
    int32_t before = g_atv.muteCount;
    if (on == 1)
        ++g_atv.muteCount;
    else if (g_atv.muteCount > 0)
        --g_atv.muteCount;
    printf("[AUDIO][ATV] tv Mute = %x \n", uint32_t(g_atv.muteCount));
    // Nested calls reach the output at the edges: on, on, off, off gives counts 1, 2, 1, 0, and
    // the first and last are passed on. An off at count 0 is passed on too.
    if ((before == 0 && g_atv.muteCount == 1) || g_atv.muteCount == 0)
        Audio_SetMute(on, channelMask, kAtvMuteRequester);
}

void Audio_AtvTvMute(int32_t on, uint32_t channelMask)
{
    AtvGuard lock(g_atvSem);
    atv_tv_mute(on, channelMask);
}

// ---- TV front-end hand-shakes -------------------------------------------------------------------

void Audio_AtvPostTvState(int32_t state)
{
    // The state is stored before the flag, so a taker that sees the flag finds the new state.
    g_atvTv.requested.store(state);
    g_atvTv.pending.store(1);
    printf("TV wait change status %d \n", int(state));
    // Calling this on the thread that runs Audio_AtvTakeTvState would use up the whole wait. A
    // timeout ends the loop the same way as a confirmation.
    for (int waits = 0; g_atvTv.pending.load() != 0 && waits < kPostWaits; ++waits) {
        printf("TVwait change status %d \n", int(state));
        board_usleep(kPostWaitUs);
    }
    printf("TV change  %x finish \n", uint32_t(state));
}

void Audio_AtvTakeTvState()
{
    if (g_atvTv.pending.load() != 0) {
        // The state takes force before the flag drops, so a poster released by the flag can rely
        // on it.
        g_atvTv.inForce.store(g_atvTv.requested.load());
        g_atvTv.pending.store(0);
    }
}

void Audio_AtvEnterAtv()
{
    printf("[audio ] enter atv  ");
    Audio_AtvPostTvState(1);
}

void Audio_AtvExitAutoScan()
{
    printf("[audio ] exit auto scan");
    // Standard, stage and the configured thresholds are put back before state 1 is posted;
    // entering the scan posts state 0 first and resets afterwards.
    Audio_AtvResetStandard();
    atv_set_stage(0);
    Audio_AtvSetDetectThresholds(g_atvConfig.thresholdHigh, g_atvConfig.thresholdLow);
    Audio_AtvPostTvState(1);
}

void Audio_AtvEnterAutoScan()
{
    printf("[audio ] enter auto scan ");
    Audio_AtvPostTvState(0);
    Audio_AtvResetStandard();
    atv_set_stage(0);
    Audio_AtvSetDetectMode(0);
}

void Audio_AtvCleanTvSource()
{
    printf("clean TV source ");
    // Posted before the semaphore is taken, so other users of it are not held up during the wait.
    Audio_AtvPostTvState(0);
    AtvGuard lock(g_atvSem);
    Audio_AtvClearStatus();
    Audio_AtvResetStandard();
    // Zeroing the count first makes the closing atv_tv_mute(0) reach the output however many mutes
    // were outstanding.
    atv_reset_tv_mute();
    Audio_AtvResetOutputSelect();
    atv_tv_mute(0, kAtvBothChannels);
}

void Audio_AtvResetIfdInit()
{
    AtvGuard lock(g_atvSem);
    g_atv.ifdInit = 0;
}

void Audio_AtvSetIfdInit()
{
    AtvGuard lock(g_atvSem);
    // Goes from 0 to 1 once; a repeat just prints until Audio_AtvResetIfdInit clears it.
    if (g_atv.ifdInit != 0) {
        printf("[AUDIO][ATV] error change wait ifd state");
    } else {
        printf("[AUDIO][ATV] chang  IFD init to first time ");
        g_atv.ifdInit = 1;
    }
}
