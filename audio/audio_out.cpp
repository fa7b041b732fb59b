/*
 * Applies volume, balance and mute to two output paths, main and TS, which share the same routines
 * through their Path records. The guarded calls take g_outputSem, update the stored gains,
 * balances or requester masks, then reach the register writes, where a path's mutex is held while
 * the busy bit is awaited, channel halves are changed and the apply bit is set. A channel is muted
 * while at least one requester holds it, and a main volume is the sum of the compensation slots
 * less the balance. Audio_AppInit must come first, because the guarded calls fail until it creates
 * the semaphore.
 */
#include "audio/audio_out.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "audio/audio_aio.h"
#include "audio/audio_lock.h"
#include "audio/audio_tone.h"

namespace {

// ---- registers ---------------------------------------------------------------------------

// Control register of a path (AUDIO_REG_PP_CTRL, AUDIO_REG_TS_CTRL).
constexpr uint32_t kApply = 1u << 31;        // set to apply; reads 1 while busy
constexpr uint32_t kUpdateIsMute = 1u << 15;  // kind of the update: 1 mute, 0 volume
constexpr BitField<> kCtrlHighF3{28, 3}, kCtrlHighF4{26, 2}, kCtrlHighF5{16, 10};
// The two sets mirror each other: the high fields fill bits 30:16 and the low fields bits 14:0,
// which leaves bit 31 to kApply and bit 15 to kUpdateIsMute.
constexpr BitField<> kCtrlLowF3{12, 3}, kCtrlLowF4{10, 2}, kCtrlLowF5{0, 10};
// Companion register (AUDIO_REG_PP_ENABLE, AUDIO_REG_TS_ENABLE).
constexpr BitField<> kCompanionF1{0, 2}, kCompanionF2{4, 5};
constexpr uint32_t kMainStartEnables = 0x7800;  // bits 14:11
constexpr uint32_t kTsStartEnables = 0x400;     // bit 10

// Fields of the control word.
constexpr BitField<> kWordF1{10, 2}, kWordF2{12, 5}, kWordF3{17, 3}, kWordF4{20, 2}, kWordF5{22, 10};

// A channel's half-word of a volume register.
constexpr uint32_t kHalfMute = 1u << 15;
constexpr uint32_t kHalfBit14 = 1u << 14;  // written 1 by every main-path write
constexpr uint32_t kHalfBit12 = 1u << 12;  // written 1 by every write of both paths
constexpr BitField<> kHalfCoarse{6, 5};    // signed count of 6 dB steps
constexpr BitField<> kHalfFine{0, 6};      // whole dB x 8 + eighths
// Bits 10:0 of a half. The mute bit lies outside, so a volume write leaves a muted channel muted.
constexpr uint32_t kHalfGainBits = kHalfCoarse.mask() | kHalfFine.mask();

struct Channel {
    uint32_t mask;
    uint32_t reg;
    uint32_t shift;  // 16 upper half, 0 lower half
    bool hasVolume;
};
const Channel kMainChannels[] = {
    {0x01, AUDIO_REG_PP_VOL01, 16, true}, {0x02, AUDIO_REG_PP_VOL01, 0, true},
    {0x04, AUDIO_REG_PP_VOL04, 16, false}, {0x08, AUDIO_REG_PP_VOL04, 0, false},
    {0x10, AUDIO_REG_PP_VOL10, 16, true}, {0x20, AUDIO_REG_PP_VOL10, 0, true},
};
const Channel kTsChannels[] = {
    {0x01, AUDIO_REG_TS_VOL, 16, true},
    {0x02, AUDIO_REG_TS_VOL, 0, true},
};

// The handshake of a path. Its mutex serialises every change of the control
// register, so that two writers never interleave their waits and applies; it
// is taken inside the output semaphore, never around it.
struct Path {
    uint32_t ctrl;
    uint32_t companion;
    uint32_t waitLimit;    // busy polls until the time-out
    uint32_t halfSetBits;  // written 1 in a channel half by every write
    bool traceVolume;      // prints the code of each volume write
    const Channel* channels;
    size_t channelCount;
    const char* volumeName;
    const char* muteName;
    std::mutex* handshake;
};
std::mutex g_mainHandshake;
std::mutex g_tsHandshake;
const Path kMain = {
    AUDIO_REG_PP_CTRL, AUDIO_REG_PP_ENABLE, 8388609, kHalfBit14 | kHalfBit12, false, kMainChannels, 6,
    "HwpSetVolume",    "set_mute",          &g_mainHandshake,
};
const Path kTs = {
    AUDIO_REG_TS_CTRL, AUDIO_REG_TS_ENABLE, 524289, kHalfBit12, true, kTsChannels, 2,
    "HwpSetVolumeTS",  "set_mute_ts",       &g_tsHandshake,
};

// Waits until the path takes an update; false after its time-out message.
bool wait_idle(const Path& path, bool volume)
{
    uint32_t counter = 0;
    while ((IoReg_Read32(path.ctrl) & kApply) != 0) {
        // The limit counts polls, not time: on the main path the 8388609th busy read gives up. The
        // caller holds the path's mutex throughout, so other writers of the path wait as well.
        if (++counter >= path.waitLimit) {
            if (volume)
                printf("[AUDIO][APP] %s() TimeOut(0x%08x)!!!\n", path.volumeName, counter);
            else
                printf("[AUDIO][DRV] %s() TimeOut(0x%08x)!!!\n", path.muteName, counter);
            return false;
        }
    }
    return true;
}

// ---- gains ---------------------------------------------------------------------------------

int32_t clamp_gain(int32_t gain)
{
    return gain < AUDIO_VOLUME_MIN ? AUDIO_VOLUME_MIN : gain > AUDIO_VOLUME_MAX ? AUDIO_VOLUME_MAX : gain;
}

// Rounds towards minus infinity, where C++ division rounds towards zero: -100 / 8 gives -13
// instead of -12. encode needs this to keep its remainders from going negative.
int32_t floor_div(int32_t a, int32_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

struct GainCode {
    int32_t coarse;   // 6 dB steps, -12..7
    int32_t whole;    // dB above the coarse step, 0..5
    int32_t eighths;  // 0..7
};

// Splits a gain in 1/8 dB into the register's parts. For -100 (-12.5 dB): w = -13, coarse = -3,
// whole = -13 + 18 = 5 and eighths = -100 + 104 = 4, that is -18 + 5 + 0.5 dB.
GainCode encode(int32_t clamped)
{
    int32_t w = floor_div(clamped, 8);
    int32_t coarse = floor_div(w, 6);
    return {coarse, w - 6 * coarse, clamped - 8 * w};
}

// The coarse part goes in as 5-bit two's complement. For a gain of -100 it is 29 and the fine part
// 5 x 8 + 4 = 44, giving 0x76c; the fine part is at most 47 and fits its 6 bits.
uint32_t half_bits(const GainCode& c)
{
    return kHalfCoarse.put(0, uint32_t(c.coarse) & 0x1f) | kHalfFine.put(0, uint32_t(c.whole * 8 + c.eighths));
}

// One read-modify-write of a channel half: `clear` bits off, `set` bits on.
void write_half(const Channel& ch, uint32_t clear, uint32_t set)
{
    // The other half is written back as read, and two channels share a register, so this needs the
    // path's mutex.
    uint32_t v = IoReg_Read32(ch.reg);
    v = (v & ~(clear << ch.shift)) | set << ch.shift;
    IoReg_Write32(ch.reg, v);
}

const Channel* volume_channel(const Path& path, uint32_t type)
{
    for (size_t i = 0; i < path.channelCount; ++i)
        if (path.channels[i].mask == type && path.channels[i].hasVolume)
            return &path.channels[i];
    return nullptr;
}

// The volume write of either path; the TS path traces the code it writes.
void set_volume(const Path& path, uint32_t type, int32_t gain)
{
    std::lock_guard<std::mutex> handshake(*path.handshake);
    if (!wait_idle(path, true))
        return;
    int32_t clamped = clamp_gain(gain);
    // The path is idle here, so kApply reads 0 and this update does not set it by accident. It
    // must be set last, once the kind and the gain are in place.
    IoReg_ClearBits(path.ctrl, kUpdateIsMute);
    GainCode code = encode(clamped);
    if (path.traceVolume)
        printf("[AUDIO][APP] ts_vol=%d, a=%d,b=%d,c=%d\n", clamped, code.coarse, code.whole, code.eighths);
    const Channel* ch = volume_channel(path, type);
    if (ch == nullptr)
        return;
    write_half(*ch, kHalfGainBits, path.halfSetBits | half_bits(code));
    IoReg_SetBits(path.ctrl, kApply);
}

int32_t mute_update(const Path& path, uint32_t on, uint32_t mask)
{
    std::lock_guard<std::mutex> handshake(*path.handshake);
    if (!wait_idle(path, false))
        return AUDIO_ERR_FAIL;
    IoReg_SetBits(path.ctrl, kUpdateIsMute);
    for (size_t i = 0; i < path.channelCount; ++i) {
        const Channel& ch = path.channels[i];
        if ((mask & ch.mask) != 0)
            write_half(ch, kHalfMute, path.halfSetBits | ((on & 1) != 0 ? kHalfMute : 0));
    }
    IoReg_SetBits(path.ctrl, kApply);
    return 0;
}

// ---- driver state --------------------------------------------------------------------------

AudioSemaphore g_outputSem;  // requesters, compensation, balances, TS volumes

// Who holds which channel muted on one path, as a channel mask per requester. The masks are atomic
// because the status queries and balance_stops read them without the semaphore.
struct Requesters {
    std::atomic<uint32_t> masks[AUDIO_MUTE_REQUESTERS];
    uint32_t held() const
    {
        uint32_t all = 0;
        for (const auto& m : masks)
            all |= m.load();
        return all;
    }
    void clear()
    {
        for (auto& m : masks)
            m.store(0);
    }
};
Requesters g_main;
Requesters g_ts;

constexpr int kMainChannelCount = 6;
// Gains in 1/8 dB by slot and channel bit number. Columns 2 and 3 stay 0, as channels 0x04 and
// 0x08 have no volume.
int32_t g_comp[AUDIO_COMP_SLOTS][kMainChannelCount];
int32_t g_balance;
int32_t g_balanceTS;
int32_t g_volumeTS[2];  // TS channels 0x01, 0x02

std::atomic<uint32_t> g_muteTrace{1};
// The last low words accepted, which Audio_AppInit writes again at the next start.
AudioCtrlWord g_ctrlLow{AUDIO_CTRL_LOW_START};
AudioCtrlWord g_ctrlLowTS{AUDIO_CTRL_LOW_START};

std::atomic<AudioCallbackA> g_callbackA{nullptr};
std::atomic<AudioCallbackB> g_callbackB{nullptr};
std::atomic<void*> g_context{nullptr};

// The caller holds g_outputSem. The sum is not limited here; set_volume clamps it after the
// balance is taken off. Slots of -80 and -40 give -120, or -15 dB.
int32_t slot_sum(int channel)
{
    int32_t sum = 0;
    for (const auto& slot : g_comp)
        sum += slot[channel];
    return sum;
}

// Texts of the requester trace of a path.
struct RequesterTexts {
    const char* mute;
    const char* unmute;
    const char* user;
    const char* lib;
};
const RequesterTexts kMainTexts = {"[AUDIO][APP] Mute[%d] CH:0x%x\n", "[AUDIO][APP] Unmute[%d] CH:0x%x\n",
                                   "[AUDIO][USR] Mute ", "[AUDIO][LIB] Mute "};
const RequesterTexts kTsTexts = {"[AUDIO][APP] TS_Mute[%d] CH:0x%x\n", "[AUDIO][APP] TS_Unmute[%d] CH:0x%x\n",
                                 "[AUDIO][USR] TS_Mute ", "[AUDIO][LIB] TS_Mute "};

int32_t mute_core(Requesters& r, const RequesterTexts& texts, bool traced, bool mainPath, int32_t on,
                  uint32_t mask, int32_t requester)
{
    if (requester < 0 || requester >= AUDIO_MUTE_REQUESTERS)
        return AUDIO_ERR_REQUESTER;
    int32_t result;
    if (on == 1) {
        // The hold is recorded before the hardware is tried, so it stands even when the update
        // times out.
        r.masks[requester].fetch_or(mask);
        if (traced)
            printf(texts.mute, requester, mask);
        result = mainPath ? set_mute(1, mask) : set_mute_ts(1, mask);
        if (mainPath)
            Audio_MuteHook(1, mask, 0);
    } else {
        r.masks[requester].fetch_and(~mask);
        // The requester's own hold is dropped first, or it would block its own release. If
        // requester 0 holds 0x03 and requester 1 holds 0x01, requester 0 letting go of 0x03
        // releases just 0x02.
        uint32_t release = mask & ~r.held();
        if (traced)
            printf(texts.unmute, requester, release);
        result = mainPath ? set_mute(0, release) : set_mute_ts(0, release);
        if (mainPath)
            Audio_MuteHook(0, release, 0);
    }
    if (traced) {
        printf("%s\n%s", texts.user, texts.lib);
        for (int i = 0; i < AUDIO_MUTE_REQUESTERS; ++i)
            printf("(%d:0x%x)", i, r.masks[i].load());
        printf("\n");
    }
    return result;
}

const uint32_t kChannelMaskTable[33] = {
    0x003f003f, 0x003f003f, 0x003f003f, 0x003f002f, 0x003f0037, 0x003f003f, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0x0021003f, 0x0022003f, 0x0024003f, 0x0028003f, 0x0030003f, 0x003f003f,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x003f003f,
};

// Spreads one control word over two registers: fields 3 to 5 go to the control register, fields 1
// and 2 to the companion. It takes no semaphore, so Audio_AppInit can use it even when the
// creation failed.
void set_ctrl_high(const Path& path, const AudioCtrlWord& w)
{
    std::lock_guard<std::mutex> handshake(*path.handshake);
    uint32_t v = IoReg_Read32(path.ctrl);
    v = kCtrlHighF3.put(v, kWordF3.get(w.value));
    v = kCtrlHighF4.put(v, kWordF4.get(w.value));
    v = kCtrlHighF5.put(v, kWordF5.get(w.value));
    IoReg_Write32(path.ctrl, v);
    uint32_t c = IoReg_Read32(path.companion);
    c = kCompanionF1.put(c, kWordF1.get(w.value));
    c = kCompanionF2.put(c, kWordF2.get(w.value));
    IoReg_Write32(path.companion, c);
}

int32_t set_ctrl_low(const Path& path, AudioCtrlWord* stored, const AudioCtrlWord* w)
{
    if (w == nullptr)
        return AUDIO_ERR_FAIL;
    // The semaphore comes first and the path's mutex inside it; the reverse order could deadlock
    // against the volume and mute calls. Fields 1 and 2 of the word are not written here, though
    // the whole word is stored.
    AudioSemGuard lock(g_outputSem);
    if (!lock.held())
        return AUDIO_ERR_FAIL;
    {
        std::lock_guard<std::mutex> handshake(*path.handshake);
        uint32_t v = IoReg_Read32(path.ctrl);
        v = kCtrlLowF3.put(v, kWordF3.get(w->value));
        v = kCtrlLowF4.put(v, kWordF4.get(w->value));
        v = kCtrlLowF5.put(v, kWordF5.get(w->value));
        IoReg_Write32(path.ctrl, v);
    }
    *stored = *w;
    return 0;
}

}  // namespace

// ---- volume and balance --------------------------------------------------------------------

void HwpSetVolume(uint32_t type, int32_t gain) { set_volume(kMain, type, gain); }
void HwpSetVolumeTS(uint32_t type, int32_t gain) { set_volume(kTs, type, gain); }

int32_t Audio_SetVolumeCompensationSlot(uint32_t channelMask, int32_t gain, uint32_t slot)
{
    if (slot != 2)  // the limiter's steps are not traced
        printf("[AUDIO][APP] set volume_comp[%d] ch=%d,vol=%d\n", int(slot), int(channelMask), gain);
    if (slot >= AUDIO_COMP_SLOTS)
        return AUDIO_ERR_SLOT;
    AudioSemGuard lock(g_outputSem);
    if (!lock.held())
        return AUDIO_ERR_FAIL;
    int32_t g = clamp_gain(gain);
    if ((channelMask & 0x01) != 0) {
        // The slot keeps the gain without the balance, which is taken off only for the write: a
        // sum of -40 with a balance of 24 writes -64 to channel 0x01, while 0x02 stays at its own
        // sum.
        g_comp[slot][0] = g;
        if (g != AUDIO_VOLUME_MIN)
            HwpSetVolume(0x01, g_balance > 0 ? slot_sum(0) - g_balance : slot_sum(0));
    }
    if ((channelMask & 0x02) != 0) {
        g_comp[slot][1] = g;
        if (g != AUDIO_VOLUME_MIN)
            HwpSetVolume(0x02, g_balance < 0 ? slot_sum(1) + g_balance : slot_sum(1));
    }
    if ((channelMask & 0x10) != 0) {
        g_comp[slot][4] = g;
        HwpSetVolume(0x10, slot_sum(4));
    }
    if ((channelMask & 0x20) != 0) {
        g_comp[slot][5] = g;
        HwpSetVolume(0x20, slot_sum(5));
    }
    // Only slot 0 drives the mute of requester 0. Audio_MuteCore is used because the semaphore is
    // already held and is not recursive, so Audio_SetMute would wait forever.
    if (slot != 0)
        return 0;
    if (g == AUDIO_VOLUME_MIN)
        return Audio_MuteCore(1, channelMask, 0);
    // Any higher gain ends requester 0's mute on these channels, also one taken through
    // Audio_SetMute. The test saves a mute update on ordinary volume changes.
    if (g_main.masks[0].load() != 0)
        return Audio_MuteCore(0, channelMask, 0);
    return 0;
}

int32_t Audio_SetVolumeCompensation(uint32_t channelMask, int32_t gain)
{
    return Audio_SetVolumeCompensationSlot(channelMask, gain, 0);
}

int32_t Audio_SetVolumeTS(uint32_t channelMask, int32_t gain)
{
    printf("[AUDIO][APP] set ts_volume ch=%d,vol=%d\n", int(channelMask), gain);
    int32_t g = clamp_gain(gain);
    AudioSemGuard lock(g_outputSem);
    if (!lock.held())
        return AUDIO_ERR_FAIL;
    if ((channelMask & 0x01) != 0) {
        // Stored without the balance, so that Audio_SetBalanceTS can work out the volumes again.
        g_volumeTS[0] = g;
        if (g != AUDIO_VOLUME_MIN)
            HwpSetVolumeTS(0x01, g_balanceTS > 0 ? g - g_balanceTS : g);
    }
    if ((channelMask & 0x02) != 0) {
        g_volumeTS[1] = g;
        if (g != AUDIO_VOLUME_MIN)
            HwpSetVolumeTS(0x02, g_balanceTS < 0 ? g + g_balanceTS : g);
    }
    return 0;
}

namespace {

// In the gains' unit of 1/8 dB, so 50 dB; from here on the lowered channel is muted as well.
constexpr int32_t kBalanceStop = 400;

// The end stops of a balance as requester 1: the channel on the far side is
// muted, the other one released if requester 1 still holds it from the
// opposite stop.
int32_t balance_stops(int32_t b, const Requesters& r, int32_t (*set)(int32_t, uint32_t, int32_t))
{
    constexpr int kBalanceRequester = 1;
    // After -400, a balance of 500 finds 0x02 held: it is released, 0x01 is muted and 400 is
    // returned. Between the stops both are released and the balance is returned unchanged. Holds
    // of other requesters are not affected.
    uint32_t held = r.masks[kBalanceRequester].load();
    if (b >= kBalanceStop) {
        if ((held & 0x02) != 0)
            set(0, 0x02, kBalanceRequester);
        set(1, 0x01, kBalanceRequester);
        return kBalanceStop;
    }
    if (b <= -kBalanceStop) {
        if ((held & 0x01) != 0)
            set(0, 0x01, kBalanceRequester);
        set(1, 0x02, kBalanceRequester);
        return -kBalanceStop;
    }
    set(0, 0x03, kBalanceRequester);
    return b;
}

}  // namespace

int32_t Audio_SetBalance(int32_t balance)
{
    printf("[AUDIO][APP] set balance L/R : %d\n", balance);
    // Must come before the semaphore is taken, since the function passed in takes it for itself.
    int32_t b = balance_stops(balance, g_main, Audio_SetMute);
    AudioSemGuard lock(g_outputSem);
    if (!lock.held())
        return AUDIO_ERR_FAIL;
    g_balance = b;
    int32_t sum0 = slot_sum(0);
    int32_t sum1 = slot_sum(1);
    if (b >= 0) {
        HwpSetVolume(0x01, sum0 - b);
        HwpSetVolume(0x02, sum1);
    } else {
        HwpSetVolume(0x02, sum1 + b);
        HwpSetVolume(0x01, sum0);
    }
    return 0;
}

int32_t Audio_SetBalanceTS(int32_t balance)
{
    printf("[AUDIO][APP] set ts_balance L/R : %d\n", balance);
    int32_t b = balance_stops(balance, g_ts, Audio_SetMuteTS);
    AudioSemGuard lock(g_outputSem);
    if (!lock.held())
        return AUDIO_ERR_FAIL;
    g_balanceTS = b;
    if (b > 0) {
        HwpSetVolumeTS(0x01, g_volumeTS[0] - b);
        HwpSetVolumeTS(0x02, g_volumeTS[1]);
    } else {
        HwpSetVolumeTS(0x02, g_volumeTS[1] + b);
        HwpSetVolumeTS(0x01, g_volumeTS[0]);
    }
    return 0;
}

// ---- mute ----------------------------------------------------------------------------------

int32_t set_mute(uint32_t on, uint32_t channelMask)
{
    // mute_core gets here with 0 when the channels let go are still held by others; no wait or
    // apply is needed then.
    if (channelMask == 0)
        return 0;
    return mute_update(kMain, on, channelMask);
}

int32_t set_mute_ts(uint32_t on, uint32_t channelMask) { return mute_update(kTs, on, channelMask); }

// The caller must hold g_outputSem, as Audio_SetMute and Audio_SetVolumeCompensationSlot do. An on
// value other than 1 means unmute.
int32_t Audio_MuteCore(int32_t on, uint32_t channelMask, int32_t requester)
{
    return mute_core(g_main, kMainTexts, g_muteTrace.load() != 0, true, on, channelMask, requester);
}

int32_t Audio_MuteCoreTS(int32_t on, uint32_t channelMask, int32_t requester)
{
    return mute_core(g_ts, kTsTexts, true, false, on, channelMask, requester);
}

int32_t Audio_SetMute(int32_t on, uint32_t channelMask, int32_t requester)
{
    AudioSemGuard lock(g_outputSem);
    if (!lock.held())
        return AUDIO_ERR_FAIL;
    return Audio_MuteCore(on, channelMask, requester);
}

int32_t Audio_SetMuteTS(int32_t on, uint32_t channelMask, int32_t requester)
{
    AudioSemGuard lock(g_outputSem);
    if (!lock.held())
        return AUDIO_ERR_FAIL;
    return Audio_MuteCoreTS(on, channelMask, requester);
}

int32_t Audio_GetMuteStatus(uint32_t channelMask, uint32_t* out)
{
    if (out == nullptr)
        return AUDIO_ERR_FAIL;
    *out = channelMask & g_main.held();
    return 0;
}

int32_t Audio_GetMuteStatusTS(uint32_t channelMask, uint32_t* out)
{
    if (out == nullptr)
        return AUDIO_ERR_FAIL;
    *out = channelMask & g_ts.held();
    return 0;
}

int32_t Audio_IsMuted(uint32_t selector)
{
    if (selector != 0)
        return 0;
    return g_main.held() != 0 ? 1 : 0;
}

void Audio_SetMuteTrace(uint32_t on) { g_muteTrace.store(on == 1 ? 1 : 0); }

int32_t Audio_MuteHook(uint32_t, uint32_t, uint32_t) { return 0; }

// ---- control words, start and stop ---------------------------------------------------------

int32_t Audio_HwSetCtrlHigh(const AudioCtrlWord* word)
{
    if (word == nullptr)
        return AUDIO_ERR_FAIL;
    set_ctrl_high(kMain, *word);
    return 0;
}

int32_t Audio_HwSetCtrlHighTS(const AudioCtrlWord* word)
{
    if (word == nullptr)
        return AUDIO_ERR_FAIL;
    set_ctrl_high(kTs, *word);
    return 0;
}

int32_t Audio_SetCtrlLow(const AudioCtrlWord* word) { return set_ctrl_low(kMain, &g_ctrlLow, word); }
int32_t Audio_SetCtrlLowTS(const AudioCtrlWord* word) { return set_ctrl_low(kTs, &g_ctrlLowTS, word); }

int32_t Audio_AppInit()
{
    int32_t result = 0;
    if (!g_outputSem.create()) {
        perror("[AUDIO][APP] semaphore creation failed\n");
        result = AUDIO_ERR_FAIL;
    }
    Audio_ToneResetState();
    const AudioCtrlWord high{AUDIO_CTRL_HIGH_START};
    Audio_HwSetCtrlHigh(&high);
    Audio_HwSetCtrlHighTS(&high);
    const AudioCtrlWord low = g_ctrlLow;
    const AudioCtrlWord lowTS = g_ctrlLowTS;
    Audio_SetCtrlLow(&low);
    Audio_SetCtrlLowTS(&lowTS);
    printf("[AUDIO][APP] init app driver -- start ----\n");
    printf("[AUDIO][APP] init app driver -- end ------\n");
    g_balance = 0;
    g_balanceTS = 0;
    // Only the stored state is reset, without the semaphore and with no volume or mute written, so
    // this has to run before other users of the output start.
    g_main.clear();
    g_ts.clear();
    for (auto& slot : g_comp)
        for (int32_t& c : slot)
            c = 0;
    IoReg_SetBits(AUDIO_REG_PP_ENABLE, kMainStartEnables);
    IoReg_SetBits(AUDIO_REG_TS_ENABLE, kTsStartEnables);
    return result;
}

int32_t Audio_AppDeinit()
{
    // No one may hold or wait for the semaphore now, which is why AioThread is joined before.
    // Later guarded calls return AUDIO_ERR_FAIL.
    g_outputSem.destroy();
    return 0;
}

// ---- services --------------------------------------------------------------------------

uint32_t Audio_GainTableIndex(uint32_t magnitude)
{
    // The table falls, so the first entry below the magnitude ends the search and the one before
    // it is returned. For 20000, entry 8 is 20675 and entry 9 is 19518, so the result is 8, or -4
    // dB. Values at or below the last entry give 120.
    for (uint32_t i = 1; i < AUDIO_GAIN_ENTRIES; ++i)
        if (Audio_GainTable[i] < magnitude)
            return i - 1;
    return AUDIO_GAIN_ENTRIES - 1;
}

int32_t Audio_LookupChannelMasks(uint32_t selector, uint32_t* out)
{
    if (out == nullptr)
        return AUDIO_ERR_FAIL;
    // Index 32 answers a selector of 0, on which the bit search would not end. Otherwise the
    // lowest set bit counts: 0x30000 gives entry 16, 0x0021003f.
    uint32_t n = 32;
    if (selector != 0)
        for (n = 0; (selector >> n & 1) == 0; ++n) {
        }
    *out = kChannelMaskTable[n];
    return 0;
}

// Returns the callback just set, not the one it replaces.
AudioCallbackA Audio_SetCallbackA(AudioCallbackA callback)
{
    g_callbackA.store(callback);
    return callback;
}

AudioCallbackB Audio_SetCallbackB(AudioCallbackB callback)
{
    g_callbackB.store(callback);
    return callback;
}

int32_t Audio_CallCallbackA(int32_t a, int32_t b)
{
    // Loaded once, so the null test and the call use the same pointer even when another thread
    // replaces it in between. The former callback may therefore still be called shortly after the
    // change.
    AudioCallbackA cb = g_callbackA.load();
    if (cb == nullptr)
        return AUDIO_ERR_FAIL;
    cb(a, b);
    return 0;
}

int32_t Audio_CallCallbackB(int32_t a)
{
    AudioCallbackB cb = g_callbackB.load();
    if (cb == nullptr)
        return AUDIO_ERR_FAIL;
    cb(a);
    return 0;
}

void* Audio_SetContext(void* context)
{
    g_context.store(context);
    return context;
}
