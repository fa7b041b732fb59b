// The picture-wide operations of the scaler control: 3D mode, the power-on
// and power-off effects, test patterns, aspect ratio and source changes.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <functional>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "scaler/control/modestate/modestate_2dcvt3d.h"
#include "scaler/control/modestate/modestate_vo.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_magnifier.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d_state.h"
#include "sim/board/hw_semaphore.h"
#include "sim/video/scaler_model.h"
#include "sim/storage/settings_store.h"
#include "tests/scaler_control/first_state.h"
#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_picture_test {

namespace {

// The effect tests read only parts of this word: the eye guard must leave the low four bits set,
// and the power-on curtain must leave exactly 0x40000003.
constexpr uint32_t kEffectControl = 0xb802a800;
// Three 8-bit levels sit in the low three bytes. The top byte is not a level, and each effect must
// carry it through unchanged, which is why the tests give it odd values such as 0x5a or 0x44.
constexpr uint32_t kContrast = 0xb802a804;
// Three 10-bit items at bits 20, 10 and 0. The top two bits belong to none of them and must
// survive every step of a fade.
constexpr uint32_t kBrightness = 0xb802a808;
constexpr uint32_t kSubControl = 0xb8028200;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The scaler keeps its command ring, UI queues, forced background and 3D items outside the
// fixture, so they outlast a test. SetUp starts them afresh and TearDown puts back those that the
// calls change; a test that touches anything else has to restore it itself.
class PictureControlTest : public ScalerAppTest {
protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        Scaler_InitForceBg();
        Scaler_InitCommandRing();
        Scaler_InitUIQueues();
        regs().poke(0xb802801c, 0);  // the display is past its active lines at once
    }
    void TearDown() override
    {
        // Our own items are put back before the base fixture is torn down, the reverse of the
        // order in SetUp.
        Scaler_ClearCommands();
        // Items the calls change, back at their load values.
        Scaler_Set3DCmdTaken(1);
        Scaler_StoreTestPattern(0);
        quiet([] { Scaler_SetVoDisp(1); });
        ScalerAppTest::TearDown();
    }
    // Lists the waiting commands in the order they were posted, without taking them. The buffer
    // has SCALER_RING_ENTRIES places and a full ring holds one command fewer, so nothing is cut
    // off; an empty ring gives an empty vector.
    static std::vector<int> pending()
    {
        int out[SCALER_RING_ENTRIES];
        const int n = Scaler_GetPendingCommands(out, SCALER_RING_ENTRIES);
        return std::vector<int>(out, out + n);
    }
    // Values written to one register since the log was last cleared, oldest first. Call
    // clear_log() just before the call under test when the count matters.
    static std::vector<uint32_t> writes(uint32_t addr)
    {
        std::vector<uint32_t> out;
        for (const sim::RegAccess& a : regs().writes_of(addr))
            out.push_back(a.value);
        return out;
    }
};

// ---------------------------------------------------------------------------
// 3D mode

TEST_F(PictureControlTest, ThreeDModesPostTheirCommandAndRecord)
{
    // current is the recorded mode before the call. command is the number that must be posted, and
    // record is the mode that must be recorded afterwards, which can differ from the mode asked
    // for.
    struct Case {
        int current, mode;
        int command, record;
    };
    // Mode 11 depends on the current mode: from 3 it becomes 13 and from 4 it becomes 14, while
    // from 1 or 6 it stays 11. The command is 28 plus the recorded mode, as in 28 + 11 = 39,
    // except that 13 posts 42 and 14 posts 41.
    const Case cases[] = {{3, 11, 42, 13}, {1, 11, 39, 11}, {4, 11, 41, 14}, {6, 11, 39, 11},
                          {0, 1, 29, 1},   {0, 12, 40, 12}, {0, 14, 41, 14}, {5, 0, 28, 0}};
    for (const Case& c : cases) {
        // Each row needs an empty ring, since the check below expects its command to be the only
        // one pending.
        Scaler_ClearCommands();
        Scaler_Set3DModeRecord(c.current);
        bool ok = false;
        quiet([&] { ok = Scaler_Set3DMode(c.mode, 1); });
        EXPECT_TRUE(ok) << c.mode << " from " << c.current;
        EXPECT_EQ(pending(), std::vector<int>{c.command}) << c.mode << " from " << c.current;
        EXPECT_EQ(Scaler_Get3DMode(), c.record);
        EXPECT_EQ(Scaler_GetForceBgEntry(0)->request[0], 1) << "background held until the task shows the mode";
    }
}

// A refused call posts no command, so no task would later release a background request it left
// behind. The call has to undo the request itself, set the ready flag to 1 and keep the old mode
// record.
TEST_F(PictureControlTest, UnknownModeReleasesTheBackgroundAndNoPanelRefusesAll)
{
    Scaler_Set3DModeRecord(3);
    // 7 lies in the gap between modes 0 to 6 and 11 to 14, which the loop further down goes
    // through.
    std::string out = captured([] { EXPECT_FALSE(Scaler_Set3DMode(7, 1)); });
    // The message is checked in two pieces because the text between the second pair of brackets is
    // not fixed by this test.
    EXPECT_TRUE(contains(out, "[Scaler_Set3DMode][")) << out;
    EXPECT_TRUE(contains(out, "]unknown message.\n")) << out;
    EXPECT_EQ(Scaler_GetForceBgEntry(0)->request[0], 0);
    EXPECT_EQ(Scaler_Get3DModeReady(), 1);
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(Scaler_Get3DMode(), 3);

    // Without a 3D panel even mode 0, which posts command 28 on the default panel, is refused.
    use_panel(panel_2d());
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 11, 12, 13, 14}) {
        quiet([&] { EXPECT_FALSE(Scaler_Set3DMode(mode, 1)) << mode; });
        EXPECT_EQ(Scaler_GetForceBgEntry(0)->request[0], 0) << mode;
    }
    EXPECT_TRUE(pending().empty());
    // The mutex was released on every path: the task can take it.
    EXPECT_EQ(pthread_mutex_trylock(Scaler_GetMutex()), 0);
    // A trylock that returns 0 has also taken the mutex, so it must be given back here.
    Scaler_UnlockMutex();
}

// The mutex as Scaler_Set3DMode leaves it, seen from the first register
// access of its body (the main background colour read of the forced
// background). That access also flips the HDMI/DVI answer, so an unlock that
// asked again would differ from the lock; where the call runs without the
// mutex the access takes it, and the call must leave it taken. Modes 0 and 5
// on a 3D panel wait for the display (a saved TV source, the flag never set)
// before the mutex: the body starts after the 3.1 s wait, under the mutex.
TEST_F(PictureControlTest, ThreeDModeLocksOnceAndWaitsForTheDisplayFirst)
{
    constexpr uint32_t kBgColour = 0xb802810c;
    struct Case {
        const char* what;
        uint8_t type;
        bool hdmi;  // drvif_IsHDMI at the start
        bool panel3d;
        int mode;
        bool heldInBody;  // false: no mutex, or no body at all
        uint64_t waitMs;
    };
    // The first two rows flip the HDMI answer in opposite directions. In row one, an unlock that
    // asked again would release a mutex the call never took. In row two it would skip the release
    // and leave the mutex held. The AV rows show that the lock does not depend on the HDMI status
    // for other sources.
    const Case cases[] = {
        {"HDMI carrying DVI, then HDMI", _SRC_HDMI, false, true, 1, false, 0},
        {"HDMI, then DVI", _SRC_HDMI, true, true, 1, true, 0},
        {"HDMI carrying DVI, mode 0", _SRC_HDMI, false, true, 0, false, 3100},
        {"AV, mode 0", _SRC_AV, false, true, 0, true, 3100},
        {"AV, mode 5", _SRC_AV, false, true, 5, true, 3100},
        {"AV, mode 1", _SRC_AV, false, true, 1, true, 0},
        {"AV, mode 0, 2D panel", _SRC_AV, false, false, 0, false, 0},
    };
    // The conversion state and the ready flag are shared by the whole process, so copies are kept
    // and put back after the last row.
    const Scaler2Dcvt3DState conversion = g_2dcvt3d;
    const int modeReady = Scaler_Get3DModeReady();
    g_2dcvt3d.vgip1SrcType = _SRC_TV;  // WaitDisplayReady waits for a saved TV source
    for (const Case& c : cases) {
        Scaler_ClearCommands();
        Scaler_InitForceBg();
        // The flag is never set during the call, so a call that waits runs to its limit: 31 counts
        // in 3100 ms, or 100 ms a count.
        Scaler_SetDisplayReady(0);
        Scaler_Set3DModeRecord(3);
        use_panel(c.panel3d ? default_panel() : panel_2d());
        set_source(0, c.type);
        HDMI_STATUS = c.hdmi ? HDMI_STATUS_HDMI : 0;
        int bodyLock = -1;  // trylock in the body: 0 free (now taken here), EBUSY held
        uint64_t bodyNs = 0;
        const uint64_t t0 = board().clock().uptime_ns();
        // The hook runs inside the call, at the moment the register is read, and returns the
        // stored value so that the scaler sees nothing unusual.
        regs().on_read(kBgColour, [&](uint32_t, uint32_t stored) {
            // Only the first read counts. A second pass would flip the HDMI status back, and its
            // trylock would overwrite a 0 with EBUSY because the hook already holds the mutex.
            if (bodyLock < 0) {
                bodyLock = pthread_mutex_trylock(Scaler_GetMutex());
                bodyNs = board().clock().uptime_ns() - t0;
                HDMI_STATUS = HDMI_STATUS ^ HDMI_STATUS_HDMI;
            }
            return stored;
        });
        const std::string out = captured([&] { Scaler_Set3DMode(c.mode, 0); });
        // The hook refers to locals of this loop pass, so it must be removed before they go out of
        // scope.
        regs().clear_hook(kBgColour);
        const uint64_t ms = (board().clock().uptime_ns() - t0) / 1000000;
        // bodyLock still at -1 means the hook never ran, so the call returned before it touched
        // the background.
        if (!c.panel3d) {
            EXPECT_EQ(bodyLock, -1) << c.what << ": no body on a 2D panel";
        } else {
            EXPECT_EQ(bodyLock, c.heldInBody ? EBUSY : 0) << c.what;
            EXPECT_GE(bodyNs / 1000000, c.waitMs) << c.what << ": the wait came first";
        }
        EXPECT_GE(ms, c.waitMs) << c.what;
        // Whether it waited at all shows in its line (the clock is shared).
        const size_t waitLine = out.find("WaitDisplayReady() wait count=31\n");
        EXPECT_EQ(waitLine != std::string::npos, c.waitMs != 0) << c.what << out;
        if (waitLine != std::string::npos) {
            EXPECT_LT(waitLine, out.find("[3D]Scaler_Set3DMode(")) << c.what << out;
        }
        // Taken in the body means the call must not have released it; else the
        // call must have left it free.
        const int after = pthread_mutex_trylock(Scaler_GetMutex());
        // If the hook took the mutex, it must still be held here, hence EBUSY. If the call took
        // it, or no body ran, it must be free, and this trylock takes it. Either way it is held
        // exactly once afterwards, which the unlock below relies on.
        EXPECT_EQ(after, bodyLock == 0 ? EBUSY : 0) << c.what << ": the unlock matched the lock";
        if (after == 0 || after == EBUSY)
            Scaler_UnlockMutex();  // held exactly once here either way
        // A second trylock proves that one unlock was enough to free the mutex.
        EXPECT_EQ(pthread_mutex_trylock(Scaler_GetMutex()), 0) << c.what;
        Scaler_UnlockMutex();
    }
    HDMI_STATUS = 0;
    g_2dcvt3d = conversion;
    Scaler_Set3DModeReady(modeReady);
    Scaler_SetDisplayReady(0);
    Scaler_InitForceBg();
}

// ---------------------------------------------------------------------------
// Effects

TEST_F(PictureControlTest, PowerOnEyeGuardFadesInTenStepsAndRestoresExactly)
{
    // The three items cover the three ways a fade can go. 600 is not reached: ten steps end at 256
    // + 250 = 506 and the restore makes the jump. 300 is reached at step 2, where 306 is cut to
    // 300. 100 is below the start of 256, so each step holds it at 100.
    const uint32_t bright = 0xc0000000u | 600u << 20 | 300u << 10 | 100u;  // third item below the start
    regs().poke(kBrightness, bright);
    regs().poke(kContrast, 0x5a80c020u);
    regs().clear_log();
    const uint64_t t0 = board().clock().uptime_ns();
    quiet([] { Scaler_Power_On_EyeGuard(1); });
    const std::vector<sim::RegAccess> log = regs().writes_of(kBrightness);
    // This has to be an ASSERT, since the checks below index the log up to entry 10.
    ASSERT_EQ(log.size(), 12u) << "start, ten steps, restore";
    auto item = [](uint32_t v, int shift) { return (v >> shift) & 0x3ff; };
    // The start write sets all three items to 256, even the one whose saved value is 100, and
    // keeps the top two bits.
    EXPECT_EQ(log[0].value, 0xc0000000u | 256u << 20 | 256u << 10 | 256u);
    for (int step = 1; step <= 10; ++step) {
        EXPECT_EQ(item(log[step].value, 20), 256u + 25u * step) << step;
        EXPECT_EQ(item(log[step].value, 10), std::min(256u + 25u * step, 300u)) << step;
        EXPECT_EQ(item(log[step].value, 0), 100u) << "clamped to its saved value";
        // Only the gaps between steps are compared, so the time from the start write to step 1 is
        // left open. Ten steps of 300 ms match the lower bound of 3 s below.
        if (step > 1) {
            EXPECT_EQ(log[step].time_ns - log[step - 1].time_ns, 300000000u) << step;
        }
    }
    EXPECT_EQ(regs().peek(kBrightness), bright);
    EXPECT_EQ(regs().peek(kContrast), 0x5a80c020u);
    const std::vector<uint32_t> contrast = writes(kContrast);
    ASSERT_EQ(contrast.size(), 12u);
    // Each level starts at 0x10 while the top byte 0x5a stays.
    EXPECT_EQ(contrast[0], 0x5a101010u);
    EXPECT_EQ(contrast[10], 0x5a7e7e20u) << "16 + 10 x 11, the last byte held at its saved 0x20";
    EXPECT_GE(board().clock().uptime_ns() - t0, 3000000000u);
    EXPECT_EQ(regs().peek(kEffectControl) & 0xf, 0xfu);
    EXPECT_EQ(Scaler_IsEyeGuardOn(0), 0);
}

// The power-off fade goes down by the same 25 and 11 a step but stops at a floor of 256 for
// brightness and 16 for contrast. Nothing is restored at the end.
TEST_F(PictureControlTest, PowerOffEyeGuardEndsTenStepsAboveTheFloor)
{
    regs().poke(kBrightness, 0x80000000u | 512u << 20 | 512u << 10 | 200u);
    regs().poke(kContrast, 0x33808010u);
    quiet([] { Scaler_Power_Off_EyeGuard(1); });
    // 512 - 10 x 25 = 262, which is still above the floor. The third item began at 200, below the
    // floor, and comes out raised to 256.
    EXPECT_EQ(regs().peek(kBrightness), 0x80000000u | 262u << 20 | 262u << 10 | 256u);
    EXPECT_EQ(regs().peek(kContrast), 0x33121210u) << "128 - 10 x 11 = 18; 16 stays";

    // Other arguments than 1 print only the name of the call. The empty log shows that no register
    // is even read, so the log is cleared first.
    regs().clear_log();
    std::string out = captured([] { Scaler_Power_Off_EyeGuard(0); });
    EXPECT_EQ(out, "Scaler_Power_Off_EyeGuard");
    out = captured([] { Scaler_Power_Off_Curtain(2); });
    EXPECT_EQ(out, "Scaler_Power_Off_Curtain");
    EXPECT_TRUE(regs().log().empty());
}

// A curtain polls the hardware for its end. It must clean up in the same way whether the end is
// reported after a few reads or never comes and the time limit stops the wait.
TEST_F(PictureControlTest, CurtainsEndOnCompletionOrAfterTheirBound)
{
    struct Case {
        bool powerOn;
        int reads;  // before the hardware reports done; -1 never
    };
    const Case cases[] = {{true, 5}, {true, -1}, {false, 5}, {false, -1}};
    for (const Case& c : cases) {
        sim::scaler().set_curtain_reads(c.reads);
        // Three different levels, so a restore that mixed them up would show.
        regs().poke(kContrast, 0x44807060u);
        // The upper half starts with all bits set, so a missing cleanup would be visible
        // afterwards.
        regs().poke(kSubControl, 0xffff0000u);
        regs().poke(kEffectControl, 0);
        const uint64_t t0 = board().clock().uptime_ns();
        const std::string out = captured([&] {
            if (c.powerOn)
                Scaler_Power_On_Curtain(1);
            else
                Scaler_Power_Off_Curtain(1);
        });
        const uint64_t ms = (board().clock().uptime_ns() - t0) / 1000000;
        const std::string what = std::string(c.powerOn ? "on" : "off") + " " + std::to_string(c.reads);
        EXPECT_EQ(contains(out, "no completion"), c.reads < 0) << what << out;
        // Times are taken from the simulated board clock: a curtain that never reports done has to
        // wait at least 5 s, while one done after five reads stays below 100 ms.
        if (c.reads < 0) {
            EXPECT_GE(ms, 5000u) << what;
        } else {
            EXPECT_LT(ms, 100u) << what;
        }
        EXPECT_EQ(regs().peek(kSubControl) >> 16, 0u) << what << ": cleaned up";
        if (c.powerOn) {
            EXPECT_EQ(regs().peek(kContrast), 0x44807060u) << what << ": contrast restored";
            EXPECT_EQ(regs().peek(kEffectControl), 0x40000003u) << what;
            EXPECT_EQ(Scaler_IsEyeGuardOn(1), 0) << what;
        } else {
            // The three levels go to 0x0f, one below the eye guard's floor of 0x10, and the top
            // byte 0x44 is kept.
            EXPECT_EQ(regs().peek(kContrast), 0x440f0f0fu) << what << ": stays dark";
        }
    }
}

TEST_F(PictureControlTest, PowerOnEffectRunsOncePerStart)
{
    RUN_ALONE_ONCE_MARKED(first_state::kPowerEffect);
    // Marked before the call, because from then on this process can no longer show a first
    // power-on.
    first_state::Mark(first_state::kPowerEffect);
    regs().poke(kBrightness, 0);
    regs().clear_log();
    quiet([] { Scaler_PowerEffect(1, 1, 1); });
    const size_t first = writes(kBrightness).size();
    EXPECT_GT(first, 0u);
    // The log is not cleared between the two calls, so an unchanged count means that the second
    // call wrote nothing to this register.
    quiet([] { Scaler_PowerEffect(1, 1, 1); });
    EXPECT_EQ(writes(kBrightness).size(), first) << "the second power-on call returns at once";
}

// ---------------------------------------------------------------------------
// Test patterns

TEST_F(PictureControlTest, TestPatternsColoursAndGenerator)
{
    struct Colour {
        int pattern;
        uint32_t rgb4;  // the 4-bit background colour of 0xb802810c
        uint32_t field;
    };
    // Each colour has one hex digit for red, green and blue, so pattern 1 is 0xf00 and pattern 4,
    // with all three full, is 0xfff.
    const Colour colours[] = {{1, 0xf00, 0x000}, {2, 0x0f0, 0x0f0}, {3, 0x00f, 0xf0f}, {4, 0xfff, 0xf0f}, {5, 0x000, 0xf0f}};
    for (const Colour& c : colours) {
        // 0x123 matches none of the expected colours, so a write that failed to happen would be
        // noticed.
        regs().poke(0xb802810c, 0x00000123u);
        // Bits 10 and 11 start set and bit 1 clear. The mask 0xc02 then shows that a colour
        // pattern clears the first two and sets the last.
        regs().poke(0xb8028100, 0x00000c00u);
        quiet([&] { Scaler_SetTestPattern(c.pattern); });
        EXPECT_EQ(Scaler_GetTestPattern(), c.pattern);
        EXPECT_EQ(regs().peek(0xb802810c) & 0xfff, c.rgb4) << c.pattern;
        EXPECT_EQ(regs().peek(0xb8028100) & 0xc02, 2u) << c.pattern;
    }

    // Generator: 1920 x 1080 active.
    regs().poke(0xb8028120, 100u << 16 | 2020u);
    // Both registers hold the start in the upper half and the end in the lower: 2020 - 100 = 1920
    // wide and 1100 - 20 = 1080 high.
    regs().poke(0xb8028124, 20u << 16 | 1100u);
    // A recognisable value that the generator overwrites and pattern 0 has to bring back.
    regs().poke(0xb8029028, 0x12345678u);
    std::string out = captured([] { Scaler_SetTestPattern(6); });
    // The size in hex without leading zeros: 1920 is 0x780 and 1080 is 0x438, which packs to
    // 7800438.
    EXPECT_TRUE(contains(out, "0xb8071028 = 7800438\n")) << out;
    EXPECT_EQ(regs().peek(0xb8029028), 1920u << 16 | 1080u);
    // The upper half is a count less one: 1920 / 16 - 1 = 119 for pattern 6. Pattern 7 divides by
    // 8 instead and gets 239.
    EXPECT_EQ(regs().peek(0xb8029000), (1920u / 16 - 1) << 16 | 49u);
    // Pattern 7 follows 6 with no pattern 0 between them. If it saved the register again, it would
    // store the generator's own size and the old value would be lost.
    quiet([] { Scaler_SetTestPattern(7); });
    EXPECT_EQ(regs().peek(0xb8029000), (1920u / 8 - 1) << 16 | 81u);
    EXPECT_EQ(regs().peek(0xb8029044), 1669000u);
    EXPECT_EQ(regs().peek(0xb8029048), 6190984u);
    quiet([] { Scaler_SetTestPattern(0); });
    EXPECT_EQ(regs().peek(0xb8029028), 0x12345678u) << "the value saved before the first generator pattern";
    // The low two bits were 1 under both generator patterns (49 and 81 each end in binary 01), so
    // 0 here means that they were cleared.
    EXPECT_EQ(regs().peek(0xb8029000) & 3, 0u);
    // A new value after the restore: a second pattern 0 must not write the old saved value over
    // it.
    regs().poke(0xb8029028, 0x1111u);
    quiet([] { Scaler_SetTestPattern(0); });
    EXPECT_EQ(regs().peek(0xb8029028), 0x1111u) << "restored once only";
}

// ---------------------------------------------------------------------------
// Hardware semaphore

TEST_F(PictureControlTest, VipLevelsWaitForTheHardwareSemaphore)
{
    regs().poke(kContrast, 0x99000000u);
    quiet([] { Scaler_PresetVipLevels(); });
    // All three levels become 0x70 and the top byte is kept.
    EXPECT_EQ(regs().peek(kContrast), 0x99707070u);
    EXPECT_FALSE(sim::hw_semaphore().held()) << "released after the write";

    sim::hw_semaphore().hold_by_firmware(true);
    // Put back to zero levels, otherwise the 0x70 values of the first call would hide whether the
    // write was skipped.
    regs().poke(kContrast, 0x99000000u);
    const std::string out = captured([] { Scaler_PresetVipLevels(); });
    EXPECT_TRUE(contains(out, "hardware semaphore not granted")) << out;
    EXPECT_EQ(regs().peek(kContrast), 0x99000000u) << "the protected write is skipped";
    sim::hw_semaphore().hold_by_firmware(false);
}

// Each refused case changes one property of the accepted picture: something between the two
// levels, too little white, or an uneven profile.
TEST_F(PictureControlTest, StillBlackWhitePatternNeedsTwoLevelsSpreadEvenly)
{
    // Clears all bins before storing the given ones, so nothing from the previous case stays in
    // the histogram.
    auto histogram = [](std::initializer_list<std::pair<int, uint16_t>> bins) {
        for (int i = 0; i < SCALER_HISTOGRAM_BINS; ++i)
            Scaler_StoreHistogramBin(i, 0);
        for (const auto& b : bins)
            Scaler_StoreHistogramBin(b.first, b.second);
    };
    // Each word holds two bands of 16 bits, and all are set to 100, so the profiles cannot be the
    // reason for a refusal until one band is changed below.
    for (uint32_t r = 0; r < 8; ++r) {
        regs().poke(0xb8023410 + 4 * r, 100u << 16 | 100u);  // flat profiles
        regs().poke(0xb8023430 + 4 * r, 100u << 16 | 100u);
    }
    // The counts add up to 990 in each histogram here, so only their spread differs. Here about 24
    // percent is in the white bin.
    histogram({{0, 750}, {31, 240}});
    EXPECT_EQ(Scaler_DetectStillBlackWhitePattern(), 1);
    histogram({{0, 750}, {31, 220}, {15, 20}});  // 2 percent between the two levels
    EXPECT_EQ(Scaler_DetectStillBlackWhitePattern(), 0);
    // 40 of 990 is about 4 percent white, too little for a two-level pattern.
    histogram({{0, 950}, {31, 40}});  // too little white
    EXPECT_EQ(Scaler_DetectStillBlackWhitePattern(), 0);
    // The accepted histogram is stored again first, which leaves the profile as the only cause of
    // the refusal.
    histogram({{0, 750}, {31, 240}});
    // The poke replaces the whole word, so the low band becomes 2000 and the high band 0 while the
    // other bands stay at 100.
    regs().poke(0xb8023410, 2000u);  // one band of A far above the others
    EXPECT_EQ(Scaler_DetectStillBlackWhitePattern(), 0);
    for (int i = 0; i < SCALER_HISTOGRAM_BINS; ++i)
        Scaler_StoreHistogramBin(i, 0);
}

// ---------------------------------------------------------------------------
// Aspect ratio and sources

TEST_F(PictureControlTest, VoAspectRatioSendsTheModeOfAFrameSyncedVoSource)
{
    set_source(0, _SRC_VO);
    info(0, SLR_INPUT_FRAMESYNC, 1);
    quiet([] { Scaler_SendVoAspectRatio(0, 13); });
    EXPECT_EQ(Scaler_GetRatioType(), 17u) << "13 is taken as 17";
    struct Case {
        int ratio;
        uint8_t mode;
    };
    // The mode is the ratio less 11: 15 gives 4, 16 gives 5 and 17 gives 6. The ratio stood at 17
    // before the loop, so each pass is a real change from the one before.
    for (const Case& c : {Case{15, 4}, Case{16, 5}, Case{17, 6}}) {
        // The slots of earlier sends stay in the list, so the test compares the growth and the
        // last entry, not the total.
        const size_t before = command_slots(21).size();
        int result = 0;
        quiet([&] { result = Scaler_SendVoAspectRatio(0, c.ratio); });
        EXPECT_EQ(result, 1) << c.ratio;
        const auto slots = command_slots(21);
        ASSERT_EQ(slots.size(), before + 1) << c.ratio;
        EXPECT_EQ(slots.back().at(0), c.mode) << c.ratio;
    }
    // A ratio without a mode after one was sent sends 0 once.
    const size_t before = command_slots(21).size();
    quiet([] { EXPECT_EQ(Scaler_SendVoAspectRatio(0, 2), 1); });
    // The repeated call answers 0 and adds no slot; the count checked below covers both calls.
    quiet([] { EXPECT_EQ(Scaler_SendVoAspectRatio(0, 2), 0); });
    const auto slots = command_slots(21);
    ASSERT_EQ(slots.size(), before + 1);
    EXPECT_EQ(slots.back().at(0), 0);
}

TEST_F(PictureControlTest, MainSourceChangeRestartsTheMainDisplay)
{
    set_source(0, _SRC_AV);
    set_source(1, _SRC_TV);
    // Ticks for both displays are pending before the change. Only the main one may be dropped,
    // since the sub display keeps running.
    Scaler_PostCommand(_UI2FL_MAIN_TICK);
    Scaler_PostCommand(_UI2FL_SUB_TICK);
    // A message and a fail count from the old source, both of which the change must clear so that
    // they are not applied to the new one.
    Scaler_PostUIMessage(SCALER_UI_QUEUE_MAIN, SCALER_UI_DISPLAY_READY, 0);
    info(0, SLR_INPUT_FAIL_COUNT, 3);
    ScalerTvScanState record{2, 5};
    const std::string out = captured([&] { EXPECT_EQ(Scaler_ChangeMainSource(1, &record, 0), 1); });
    EXPECT_TRUE(contains(out, "Scaler_ChangeMainSource(index=1, mode=2, std=5)\n")) << out;
    EXPECT_TRUE(contains(out, "Enable VDC mode change interrupt")) << out;
    // The order matters: the surviving sub tick keeps its place and the source change comes after
    // it.
    EXPECT_EQ(pending(), (std::vector<int>{_UI2FL_SUB_TICK, _UI2FL_MAIN_SRC_CHANGE}));
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_STATE), 1u);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_FAIL_COUNT), 0u);
    EXPECT_EQ(Scaler_GetDispSourceIndex(0), 1);
    SCALER_UI_MSG m;
    EXPECT_FALSE(Scaler_GetUIMessage(SCALER_UI_QUEUE_MAIN, &m)) << "UI queue 0 flushed";
    EXPECT_EQ(Scaler_GetTVScanState(), 2u);
    EXPECT_EQ(Scaler_GetVoDisp(), 1);
}

// With the 2D-to-3D switch on, VGIP2 state 2 is the road's own switch of the
// main display to the VO row: that switch, without a record, resets nothing.
// A record, another row or another VGIP2 state is a real source change: the
// source-changed flag is set and the change state cleared; under state 2 the
// road is also stopped with its warning.
TEST_F(PictureControlTest, MainSourceChangeUnderTheConversionResetsOnlyARealChange)
{
    struct Case {
        int vgip2;
        uint8_t index;  // row 0 AV, row 1 the first VO row
        bool record;
        bool reset, stopped;
    };
    // Only the first row meets all the conditions of the road's own switch: state 2, the VO row
    // and no record. Rows two and three each break one of them under state 2, so the road is also
    // stopped. The last two have another state, so there is a reset but no stop.
    const Case cases[] = {
        {2, 1, false, false, false}, {2, 1, true, true, true}, {2, 0, false, true, true},
        {4, 1, false, true, false},  {0, 1, false, true, false},
    };
    // The VO row is looked up within the counted rows: a table of its own,
    // the count put back afterwards.
    static InputSrcTableRow rows[8] = {};
    // The source type is held in srcId from bit 8 upwards.
    rows[0].srcId = _SRC_AV << 8;
    rows[1].srcId = _SRC_VO << 8;
    const uint8_t count = Scaler_GetInputSrcCount();
    // The saved count is later put back together with this table, so it must not exceed the eight
    // rows that exist.
    ASSERT_LE(count, 8);
    quiet([] { Scaler_InitDispInfo(rows, 2, 0, 1); });
    const Scaler2Dcvt3DState conversion = g_2dcvt3d;
    for (const Case& c : cases) {
        const std::string what = "state " + std::to_string(c.vgip2) + " row " + std::to_string(c.index) +
                                 (c.record ? " with a record" : "");
        // Every case starts from a fresh state, because a stopped road leaves srcEnable at 0 and
        // would change the next case. Both enables are then set to turn the conversion on.
        g_2dcvt3d = Scaler2Dcvt3DState::start();
        g_2dcvt3d.userEnable = 1;
        g_2dcvt3d.srcEnable = 1;
        g_2dcvt3d.vgip2CurState = c.vgip2;
        g_2dcvt3d.vgip1SrcIdx = 0;
        // A value other than 0, so that a cleared change state can be told from an untouched one.
        modestate_set_2Dcvt3D_changeState(2);
        ScalerTvScanState record{0, 2};
        const std::string out = captured([&] {
            EXPECT_EQ(Scaler_ChangeMainSource(c.index, c.record ? &record : nullptr, 0), 1) << what;
        });
        EXPECT_EQ(contains(out, "[2D3D] WARN: ST RESET!!, newSrc=[" + std::to_string(c.index) + "]\n"), c.stopped)
            << what << out;
        EXPECT_EQ(g_2dcvt3d.srcChangeFlag, c.reset ? 1 : 0) << what;
        EXPECT_EQ(modestate_get_2Dcvt3D_state(), c.reset ? 0 : 2) << what;
        EXPECT_EQ(g_2dcvt3d.srcEnable, c.stopped ? 0 : 1) << what;
        EXPECT_EQ(Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY), c.index) << what;
        EXPECT_EQ(pthread_mutex_trylock(Scaler_GetMutex()), 0) << what;
        Scaler_UnlockMutex();
        Scaler_ClearCommands();
    }
    g_2dcvt3d = conversion;
    modestate_set_2Dcvt3D_changeState(0);
    // The old count goes back with the test's own table; the display indices and the forced
    // background follow.
    quiet([&] { Scaler_InitDispInfo(rows, count, 0, 0); });
    Scaler_SetDispSourceIndex(SLR_MAIN_DISPLAY, 0);
    Scaler_SetDispSourceIndex(SLR_SUB_DISPLAY, 1);
    Scaler_InitForceBg();
}

// The stored picture position and size of the settings become the new main
// source's initial levels; without a settings object the change goes on.
TEST_F(PictureControlTest, MainSourceChangeTakesTheStoredPositionAndSize)
{
    set_source(0, _SRC_AV);
    set_source(1, _SRC_VO);
    // Read before the change, because the stored settings overwrite these levels and they outlast
    // the test.
    const int hLevel = Scaler_GetHPositionLevel(), vLevel = Scaler_GetVPositionLevel();
    const int hDefault = SrMediaTable_GetHDefaultLevel(), vDefault = SrMediaTable_GetVDefaultLevel();
    sim::SettingsStore store;
    store.set(SetupSlot::GetPictureHPosition, 7);
    store.set(SetupSlot::GetPictureVPosition, 3);
    store.set(SetupSlot::GetPictureHSize, 2);
    store.set(SetupSlot::GetPictureVSize, 4);
    // The store is a local object, so the instance must be cleared before it goes out of scope.
    // Clearing it right after the call also sets up the second half, which runs without settings.
    SetupClass::SetInstance(&store);
    std::string out = captured([] { EXPECT_EQ(Scaler_ChangeMainSource(1, nullptr, 0), 1); });
    SetupClass::SetInstance(nullptr);
    EXPECT_TRUE(contains(out, "SrMediaTable_SetPositionInitialValue H:7, V:3\n")) << out;
    EXPECT_TRUE(contains(out, "SrMediaTable_SetSizeInitialValue H:2, V:4\n")) << out;
    EXPECT_EQ(Scaler_GetHPositionLevel(), 7);
    EXPECT_EQ(Scaler_GetVPositionLevel(), 3);
    // The size levels do not appear unchanged as defaults: 2 gives 8 and 4 gives 6, so each pair
    // adds up to 10.
    EXPECT_EQ(SrMediaTable_GetHDefaultLevel(), 8);
    EXPECT_EQ(SrMediaTable_GetVDefaultLevel(), 6);
    // Each stored value is fetched exactly once during a source change.
    for (SetupSlot slot : {SetupSlot::GetPictureHPosition, SetupSlot::GetPictureVPosition,
                           SetupSlot::GetPictureHSize, SetupSlot::GetPictureVSize})
        EXPECT_EQ(store.calls(slot), 1) << int(slot);

    out = captured([] { EXPECT_EQ(Scaler_ChangeMainSource(0, nullptr, 0), 1); });
    EXPECT_TRUE(contains(out, "Scaler_ChangeMainSource: no settings, stored position and size not applied\n"))
        << out;
    EXPECT_EQ(Scaler_GetDispSourceIndex(0), 0);
    // The levels are the process's: back as the other tests expect them.
    Scaler_SetHPositionLevel(hLevel, 0);
    Scaler_SetVPositionLevel(uint8_t(vLevel), 0);
    SrMediaTable_SetHDefaultLevel(hDefault, 0);
    SrMediaTable_SetVDefaultLevel(vDefault, 0);
}

TEST_F(PictureControlTest, PipModeChangesOnlyOnANewMode)
{
    // A ratio other than 255, so the check can tell a saved and restored type from the value that
    // PIP sets.
    Scaler_SetRatioType(6);
    quiet([] { Scaler_PipSetMode(3); });
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_PIP_TYPE_CHANGE});
    EXPECT_EQ(Scaler_PipGetInfo(SLR_PIP_ENABLE), 1u);
    EXPECT_EQ(Scaler_GetRatioType(), 255u) << "PIP shows no aspect ratio";
    Scaler_ClearCommands();
    // Asking for the current mode still counts as success, so the answer is 1 though no command is
    // posted.
    quiet([] { EXPECT_EQ(Scaler_PipSetMode(3), 1); });
    EXPECT_TRUE(pending().empty()) << "the current mode posts nothing";
    quiet([] { Scaler_PipSetMode(0); });
    EXPECT_EQ(Scaler_PipGetInfo(SLR_PIP_ENABLE), 0u);
    EXPECT_EQ(Scaler_GetRatioType(), 6u) << "the saved ratio type comes back";
    // The type is put back by hand, since the fixture does not reset the PIP items.
    Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
}

TEST_F(PictureControlTest, SubSourceSwapAndSubWindowNeedPip)
{
    set_source(0, _SRC_AV, 1);
    set_source(1, _SRC_TV, 2);
    Scaler_SetDispSourceIndex(0, 0);
    Scaler_SetDispSourceIndex(1, 1);
    Scaler_PostCommand(_UI2FL_MAIN_TICK);
    // With PIP off the swap is refused, and the pending list below shows that it did not remove
    // the main tick either.
    quiet([] { EXPECT_FALSE(Scaler_SwapMainSub()); });
    // The sub source change succeeds with PIP off but posts no command; the same call posts one
    // near the end of the test, once PIP is on.
    quiet([] { EXPECT_EQ(Scaler_ChangeSubSource(1, nullptr), 1); });
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK}) << "PIP off: the sub display is not started";
    Scaler_PipSetInfo(SLR_PIP_TYPE, 2);
    quiet([] { EXPECT_FALSE(Scaler_SetSubWindowInfo(9)); });

    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    Scaler_PipSetInfo(SLR_PIP_TYPE, 4);
    quiet([] { EXPECT_TRUE(Scaler_SetSubWindowInfo(9)); });
    EXPECT_EQ(Scaler_PipGetInfo(SLR_PIP_VALUE), 9u);
    quiet([] { EXPECT_TRUE(Scaler_SwapMainSub()); });
    // The two displays have traded rows: main went from 0 to 1 and sub from 1 to 0.
    EXPECT_EQ(Scaler_GetDispSourceIndex(0), 1);
    EXPECT_EQ(Scaler_GetDispSourceIndex(1), 0);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_SWAP}) << "pending ticks of both displays removed";
    EXPECT_EQ(Scaler_GetForceBgEntry(1)->request[0], 1);
    quiet([] { Scaler_ChangeSubSource(1, nullptr); });
    EXPECT_EQ(pending(), (std::vector<int>{_UI2FL_SWAP, _UI2FL_SUB_SRC_CHANGE}));
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_STATE), 1u);
    Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
    Scaler_PipSetInfo(SLR_PIP_VALUE, 0);
}

// What the calls that end with a command change, apart from the registers.
struct ControlState {
    uint8_t mainIndex, subIndex;
    int mode3D, ready3D, cmdTaken, displayReady, finished2D, autoColour;
    uint8_t mainBg, subBg;
    uint32_t mainState, subState, pipType, pipEnable, ratio;
    // Compares all 15 fields. A new field must be added to both lists here as well as to
    // control_state() and, if a call can change it, to restore(); a field left out of the
    // comparison would let a change go unnoticed.
    bool operator==(const ControlState& o) const
    {
        return std::tie(mainIndex, subIndex, mode3D, ready3D, cmdTaken, displayReady, finished2D, autoColour, mainBg,
                        subBg, mainState, subState, pipType, pipEnable, ratio) ==
               std::tie(o.mainIndex, o.subIndex, o.mode3D, o.ready3D, o.cmdTaken, o.displayReady, o.finished2D,
                        o.autoColour, o.mainBg, o.subBg, o.mainState, o.subState, o.pipType, o.pipEnable, o.ratio);
    }
};

// The values are matched to the fields by position, so they must follow the order of the
// declaration. Two swapped fields of the same type would still compile.
ControlState control_state()
{
    return {Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY),
            Scaler_GetDispSourceIndex(SLR_SUB_DISPLAY),
            Scaler_Get3DMode(),
            Scaler_Get3DModeReady(),
            Scaler_Get3DCmdTaken(),
            Scaler_GetDisplayReady(),
            Scaler_Get3D2DFinishFlag(),
            Scaler_IsAutoColorPending(),
            Scaler_GetForceBgEntry(SLR_MAIN_DISPLAY)->request[0],
            Scaler_GetForceBgEntry(SLR_SUB_DISPLAY)->request[0],
            Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_STATE),
            Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_STATE),
            Scaler_PipGetInfo(SLR_PIP_TYPE),
            Scaler_PipGetInfo(SLR_PIP_ENABLE),
            Scaler_GetRatioType()};
}

// Puts the items back one by one through their setters. No command is needed for this, so it works
// whatever the ring holds.
void restore(const ControlState& s)
{
    Scaler_SetDispSourceIndex(SLR_MAIN_DISPLAY, s.mainIndex);
    Scaler_SetDispSourceIndex(SLR_SUB_DISPLAY, s.subIndex);
    Scaler_Set3DModeRecord(s.mode3D);
    Scaler_Set3DModeReady(s.ready3D);
    Scaler_Set3DCmdTaken(s.cmdTaken);
    Scaler_SetDisplayReady(s.displayReady);
    Scaler_Set3D2DFinishFlag(s.finished2D);
    Scaler_SetAutoColorPending(s.autoColour);
    // The two background requests are not taken from the snapshot but started afresh, as SetUp
    // does before the snapshot is made.
    Scaler_InitForceBg();
    Scaler_DispSetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_STATE, s.mainState);
    Scaler_DispSetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_STATE, s.subState);
    Scaler_PipSetInfo(SLR_PIP_TYPE, s.pipType);
    Scaler_PipSetInfo(SLR_PIP_ENABLE, s.pipEnable);
    Scaler_SetRatioType(uint8_t(s.ratio));
}

// A call whose work ends with a command, with the ring full: refused with
// its failure answer before it changes anything (no register written, the
// state and the ring as they were), saying so. With one place free it posts
// its command last and answers success.
TEST_F(PictureControlTest, CallsEndingWithACommandAreRefusedWhileTheRingIsFull)
{
    constexpr int kFiller = 99;  // a command no call removes
    // Static, because the lambdas in the call column become plain function pointers and cannot
    // capture a local variable.
    static ScalerTvScanState record{2, 5};
    // The sub source change posts a command only while PIP is on, and the swap is refused without
    // it, so both need this state first.
    const auto pip = [] {
        Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
        Scaler_PipSetInfo(SLR_PIP_TYPE, 4);
    };
    const struct {
        std::function<void()> prepare;
        int (*call)();  // 1 done, 0 refused; -1 for a call without an answer
        int command;
        const char* says;
        void (*undo)() = [] {};  // what the done call changed that restore does not
    } cases[] = {
        {[] {}, [] { return Scaler_ChangeMainSource(1, nullptr, 0); }, _UI2FL_MAIN_SRC_CHANGE,
         "Scaler_ChangeMainSource: command ring full, nothing changed\n"},
        {[] {}, [] { return Scaler_ChangeMainSource(1, &record, 0); }, _UI2FL_MAIN_SRC_CHANGE,
         "Scaler_ChangeMainSource: command ring full, nothing changed\n"},
        {pip, [] { return Scaler_ChangeSubSource(0, nullptr); }, _UI2FL_SUB_SRC_CHANGE,
         "Scaler_ChangeSubSource: command ring full, nothing changed\n"},
        {[] {}, [] { return Scaler_Set3DMode(1, 0) ? 1 : 0; }, 29,
         "[3D]Scaler_Set3DMode(1): command ring full, nothing changed\n"},
        {[] { Scaler_Set3DModeRecord(3); }, [] { return Scaler_Set3DMode(0, 0) ? 1 : 0; }, 28,
         "[3D]Scaler_Set3DMode(0): command ring full, nothing changed\n"},
        {[] {}, [] { return int(Scaler_SetAspectRatio(2)); }, _UI2FL_ASPECT_RATIO,
         "Scaler_SetAspectRatio: command ring full, nothing changed\n"},
        {pip, [] { return Scaler_SwapMainSub() ? 1 : 0; }, _UI2FL_SWAP,
         "Scaler_SwapMainSub: command ring full, nothing changed\n"},
        {[] {}, [] { return Scaler_PipSetMode(3); }, _UI2FL_PIP_TYPE_CHANGE,
         "Scaler_PipSetMode: command ring full, nothing changed\n",
         [] { quiet([] { Scaler_PipSetMode(0); }); }},  // gives the saved ratio back
        {[] {}, [] { return Scaler_RestartDisplay(0), -1; }, _UI2FL_MAIN_SRC_CHANGE,
         "Scaler_RestartDisplay(0): command ring full, nothing changed\n"},
        {[] {}, [] { return Scaler_AutoColor(); }, _UI2FL_ADC_AUTOCOLOR_START,
         "Scaler command ring full: command 23 dropped\n"},
        {[] { Scaler_Set3DModeRecord(2); }, [] { return Scaler_Set3DLRInverse(); }, _UI2FL_LR_INVERSE,
         "Scaler command ring full: command 48 dropped\n"},
    };
    set_source(0, _SRC_AV, 1);
    set_source(1, _SRC_TV, 2);
    // Taken before any prepare step, so that restore() also removes what the steps change.
    const ControlState start = control_state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        c.prepare();
        // Cleared after the prepare step, so that only fillers are in the ring when it is filled.
        Scaler_ClearCommands();
        // The ring takes one command fewer than its number of entries, so this fills it
        // completely.
        for (int i = 0; i < SCALER_RING_ENTRIES - 1; ++i)
            Scaler_PostCommand(kFiller);
        const std::vector<int> full = pending();
        ASSERT_EQ(full.size(), size_t(SCALER_RING_ENTRIES - 1));
        // Taken after the prepare step: the refused call is compared with the state it found, not
        // with the start of the test.
        const ControlState before = control_state();
        regs().clear_log();
        // -1 stays the mark for a call without an answer. Scaler_RestartDisplay yields it through
        // the comma operator, and its answer is then not checked.
        int answer = -1;
        const std::string out = captured([&] { answer = c.call(); });
        if (answer != -1) {
            EXPECT_EQ(answer, 0) << out;
        }
        EXPECT_TRUE(contains(out, c.says)) << out;
        EXPECT_EQ(pending(), full);
        EXPECT_TRUE(control_state() == before);
        // Only writes are counted, since a refused call may still read registers.
        size_t writes = 0;
        for (const sim::RegAccess& a : regs().log())
            writes += a.kind == sim::RegAccess::Write ? 1 : 0;
        EXPECT_EQ(writes, 0u);

        // Taking one filler frees exactly one place. The state was not changed by the refusal, so
        // the same call can now run without being prepared again.
        Scaler_TakeCommand();
        quiet([&] { answer = c.call(); });
        if (answer != -1) {
            EXPECT_EQ(answer, 1);
        }
        const std::vector<int> after = pending();
        ASSERT_FALSE(after.empty());
        // Only the last entry is compared, because a call may also remove pending commands of its
        // own kind from the ring.
        EXPECT_EQ(after.back(), c.command);
        // Runs before restore(), because it goes through the scaler and changes PIP items and the
        // ratio, which restore() then sets to their start values.
        c.undo();
        restore(start);
        // The call let the mutex go on both paths.
        ASSERT_EQ(pthread_mutex_trylock(Scaler_GetMutex()), 0);
        Scaler_UnlockMutex();
    }
    Scaler_ClearCommands();
}

TEST_F(PictureControlTest, MagicPictureNeedsTheMagnifierRecord)
{
    std::string out = captured([] { Scaler_SetMagicPicture(2); });
    // A record may already be registered in this process, so the refusal is checked only when
    // there is none.
    if (Scaler_GetMagnifierRecord() == nullptr) {
        EXPECT_TRUE(contains(out, "no magnifier record registered")) << out;
        EXPECT_FALSE(contains(out, "mScalerSetMAG()")) << out;
    }
    // Static, because the scaler keeps using the registered object after the call: the mode set
    // later shows up in this very record.
    static ScalerMagnifierRecord record{};
    ASSERT_EQ(Scaler_RegTable(54, &record), 1);
    // Starts at a mode other than 2, since the same mode would change nothing.
    record.mode = 0;
    out = captured([] { Scaler_SetMagicPicture(2); });
    EXPECT_TRUE(contains(out, "Scaler_SetMagicPicture=2\n")) << out;
    EXPECT_EQ(record.mode, 2);
    EXPECT_TRUE(contains(out, "mScalerSetMAG()=2\n")) << out;
    out = captured([] { Scaler_SetMagicPicture(2); });
    EXPECT_FALSE(contains(out, "mScalerSetMAG()")) << "the same mode changes nothing";

    // The sizes follow the record's panel width.
    record.panelWidth = 1366;
    // The active area again as start and end: 1366 - 0 wide and 768 - 0 high.
    regs().poke(0xb8028120, 0u << 16 | 1366u);
    regs().poke(0xb8028124, 0u << 16 | 768u);
    Scaler_InitMagnifierSizes();
    const ScalerMagnifierSizes& sizes = Scaler_GetMagnifierSizes();
    // Each size is what remains of the panel after whole steps: 1366 - 980 = 386 and 768 - 588 =
    // 180 for the steps of 196, then 1366 - 1080 = 286 and 768 - 720 = 48 for the steps of 360.
    EXPECT_EQ(sizes.aw, 1366 - 5 * 196);
    EXPECT_EQ(sizes.ah, 768 - 3 * 196);
    EXPECT_EQ(sizes.bw, 1366 - 3 * 360);
    EXPECT_EQ(sizes.bh, 768 - 2 * 360);
    record.panelWidth = 1712;  // the other widths take the 1366 steps
    Scaler_InitMagnifierSizes();
    EXPECT_EQ(Scaler_GetMagnifierSizes().aw, 1366 - 5 * 196);

    // The mode is switched off while the record is still registered, because the call needs it.
    // Only then is the record emptied and its pointer dropped.
    quiet([] { Scaler_SetMagicPicture(0); });
    record = ScalerMagnifierRecord{};
    Scaler_StoreMagnifierTable(nullptr);  // later suites start without a record
}

}  // namespace

}  // namespace scaler_picture_test
