// The scaler control's queries and controls: 2D-to-3D depth and strength,
// the frame-sync clock parameters, the position conversions, the raw-data
// dumps, the DCR backlight cycle, the firmware callback, the ADC and zoom.
#include <unistd.h>

#include <gtest/gtest.h>


#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inputs/adc.h"
#include "inputs/vdc.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/modestate/modestate_vo.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_callback.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/timing/adc_color.h"
#include "tuning/ifd/ifd_globals.h"
#include "tests/scaler_display/scaler_app_fixture.h"
#include "sim/storage/storage_model.h"
#include "tests/common/host_file.h"
#include "tests/common/store_calls.h"

namespace scaler_control_api_test {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ControlApiTest : public ScalerAppTest {
protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        Scaler_InitForceBg();
        Scaler_InitCommandRing();
        Scaler_InitUIQueues();
        // Starting a queue keeps what earlier suites left in it.
        Scaler_ResetUIQueue(SCALER_UI_QUEUE_MAIN);
        Scaler_ResetUIQueue(SCALER_UI_QUEUE_SUB);
        regs().poke(0xb802801c, 0);  // the display is past its active lines at once
    }
    void TearDown() override
    {
        // Items the calls change, back at their load values.
        Scaler_ClearCommands();
        Scaler_Store3D_Depth(0);
        Scaler_Set2DCvt3D_DepthValue(-8);
        Scaler_Set2DCvt3D_StrengthValue(0);
        scaler_2Dcvt3D_set_userEnableStatus(0);
        Scaler_SetDcrEnable(0);
        Scaler_SetDcrMode(0);
        Scaler_SetDcrUserLevel(10);
        Scaler_SetDcrContrastLink(0);
        Scaler_DcrState() = ScalerDcrState{0, 0, 100, 1, 0};
        Scaler_TimerCancel(SCALER_TIMER_DCR);
        Scaler_StoreVPositionLevel(5);
        Scaler_SetMemExtraBufferOption(0);
        quiet([] { Scaler_SetVoDisp(1); });
        Scaler_SetUiSignalState(0);
        Scaler_StoreADCColorTable1(nullptr);
        if (screenModesUsed_)
            quiet([] { Scaler_InitDispInfo(kRows, 0, 0, 1); });  // no source rows, as at load
        ScalerAppTest::TearDown();
    }
    // The application's screen-mode records for a two-row source table.
    void use_screen_modes()
    {
        register_application();
        quiet([] { Scaler_InitDispInfo(kRows, 2, 0, 1); });
        screenModesUsed_ = true;
    }
    static inline const InputSrcTableRow kRows[2] = {};
    bool screenModesUsed_ = false;
    static std::vector<int> pending()
    {
        int out[SCALER_RING_ENTRIES];
        const int n = Scaler_GetPendingCommands(out, SCALER_RING_ENTRIES);
        return std::vector<int>(out, out + n);
    }
    // The dumps' memory block laid out `bytes` long, byte i holding
    // 0xa0 + i: its start, or null (the caller releases the memory).
    static uint8_t* dump_block(uint32_t bytes)
    {
        quiet([] { drvif_memory_init(); });
        uint32_t at = SLR_MEM_NO_ADDR;
        quiet([&] { at = drvif_memory_alloc_slot(SLR_MEM_VDC, bytes, 4); });
        uint32_t physical = 0;
        void* block = nullptr;
        if (at != SLR_MEM_NO_ADDR)
            quiet([&] { drvif_memory_get_dump_addr(&physical, &block); });
        auto* start = static_cast<uint8_t*>(block);
        for (uint32_t i = 0; start != nullptr && i < bytes; ++i)
            start[i] = uint8_t(0xa0 + i);
        return start;
    }
};

// ---------------------------------------------------------------------------
// 3D controls

TEST_F(ControlApiTest, TwoDToThreeDDepthAndStrengthAreClamped)
{
    struct Case {
        int depth, stored;
    };
    for (const Case& c : {Case{20, 15}, Case{-20, -15}, Case{7, 7}}) {
        const std::string out = captured([&] { Scaler_Set2DCvt3D_Depth(c.depth); });
        EXPECT_EQ(Scaler_Get2DCvt3D_Depth(), c.stored) << c.depth;
        EXPECT_TRUE(contains(out, "** WARN: Scaler_Set2DCvt3D_Depth(" + std::to_string(c.stored) + ") **\n"))
            << "the user's switch is off: " << out;
    }
    quiet([] { Scaler_Set2DCvt3D_Strength(40); });
    EXPECT_EQ(Scaler_Get2DCvt3D_Strength(), 30);
    quiet([] { Scaler_Set2DCvt3D_Strength(12); });
    EXPECT_EQ(Scaler_Get2DCvt3D_Strength(), 12);

    use_panel(panel_2d());  // no 120 Hz: nothing stored
    quiet([] { Scaler_Set2DCvt3D_Depth(3); });
    quiet([] { Scaler_Set2DCvt3D_Strength(3); });
    EXPECT_EQ(Scaler_Get2DCvt3D_Depth(), 7);
    EXPECT_EQ(Scaler_Get2DCvt3D_Strength(), 12);
}

// The 3D depth is held to -15..15, as the 2D-to-3D depth is, and the inset
// it gives the main window to the 255 pixels the window takes: a large
// depth never wraps to a small inset.
TEST_F(ControlApiTest, ThreeDDepthIsClampedAndItsInsetHeld)
{
    const uint8_t mode3D = Scaler3DMode;
    set_3d(2, HDMI3D_SIDE_BY_SIDE_FULL, 1);
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
    const uint32_t width = uint32_t(Panel_GetDispWidth() - Panel_GetHStartOffset());
    info(0, SLR_INPUT_IPH_ACT_WID, 0);  // no scaling of the depth
    struct Case {
        int depth;
        uint16_t memWidth;
        int stored;
        uint32_t inset;
    };
    // The inset is |depth| x width x 2 / memory width, doubled.
    const Case cases[] = {
        {7, uint16_t(width), 7, 28},     {15, uint16_t(width), 15, 60},  {63, uint16_t(width), 15, 60},
        {64, uint16_t(width), 15, 60},   {-100, uint16_t(width), -15, 60}, {200, uint16_t(width), 15, 60},
        {-3, uint16_t(width), -3, 12},   {15, 100, 15, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " over " << c.memWidth);
        Scaler_Store3D_Depth(0);
        info(0, SLR_INPUT_MEM_ACT_WID, c.memWidth);
        const std::string out = captured([&] { Scaler_Set3D_Depth(c.depth); });
        EXPECT_EQ(int8_t(Scaler_Get3D_Depth()), c.stored);
        EXPECT_TRUE(contains(out, "[3D]AP call Scaler_Set3D_Depth(" + std::to_string(c.stored) + ")\n")) << out;
        EXPECT_EQ(Scaler_GetDispActiveHStart() - Panel_GetConfigByte33(), c.inset);
        EXPECT_EQ(Scaler_GetDispActiveHEnd() - Panel_GetConfigByte33(), width - c.inset);
    }
    info(0, SLR_INPUT_MEM_ACT_WID, 0);
    Scaler3DMode = mode3D;
    Scaler_Set3DModeRecord(0);
}

TEST_F(ControlApiTest, LeftRightSwapOnlyInThreeDModesOneToFive)
{
    for (int mode : {0, 1, 3, 5, 6, 11}) {
        Scaler_ClearCommands();
        Scaler_Set3DModeRecord(mode);
        const int want = mode >= 1 && mode <= 5 ? 1 : 0;
        EXPECT_EQ(Scaler_Set3DLRInverse(), want) << mode;
        EXPECT_EQ(pending(), want ? std::vector<int>{_UI2FL_LR_INVERSE} : std::vector<int>{}) << mode;
    }
}

TEST_F(ControlApiTest, ExtraBufferIsOffInTheThreeDModesOfAThreeDPanel)
{
    Scaler_SetMemExtraBufferOption(1);
    Scaler_Set3DModeRecord(12);
    EXPECT_EQ(Scaler_IsMemExtraBufferOn(), 0);
    Scaler_Set3DModeRecord(6);
    EXPECT_EQ(Scaler_IsMemExtraBufferOn(), 1);
    Scaler_SetMemExtraBufferOption(0);
    EXPECT_EQ(Scaler_IsMemExtraBufferOn(), 0);
}

// ---------------------------------------------------------------------------
// Frame-sync last-line clock parameters

TEST_F(ControlApiTest, LastLineClockParametersFollowTheModeOnLargePanels)
{
    struct Case {
        uint16_t mode;
        int dpll, dclkOffset;
    };
    const Case cases[] = {{93, 47, 7}, {94, 32, 7}, {95, 32, 4}, {96, 31, 7}, {97, 31, 7}, {98, 47, 7}};
    for (uint8_t type : {uint8_t(_SRC_YPBPR), uint8_t(_SRC_HDMI)}) {
        set_source(0, type);
        for (const Case& c : cases) {
            info(0, SLR_INPUT_MODE_CURR, c.mode);
            EXPECT_EQ(Scaler_GetSyncLastLineDpllParam(), c.dpll) << int(type) << " " << c.mode;
            EXPECT_EQ(Scaler_GetSyncLastLineDclkOffset(), c.dclkOffset) << int(type) << " " << c.mode;
        }
    }
    set_source(0, _SRC_VGA);
    info(0, SLR_INPUT_MODE_CURR, 95);
    EXPECT_EQ(Scaler_GetSyncLastLineDpllParam(), 47);
    EXPECT_EQ(Scaler_GetSyncLastLineDclkOffset(), 7);

    PANEL_PARAMETER p = default_panel();
    p.iWIDTH = 1366;
    p.iHEIGHT = 768;
    p.iH_ACTIVE_END = p.iH_ACTIVE_START + 1366;
    use_panel(p);
    set_source(0, _SRC_YPBPR);
    for (const Case& c : cases) {
        info(0, SLR_INPUT_MODE_CURR, c.mode);
        EXPECT_EQ(Scaler_GetSyncLastLineDpllParam(), 47) << c.mode;
        EXPECT_EQ(Scaler_GetSyncLastLineDclkOffset(), 7) << c.mode;
    }
}

// ---------------------------------------------------------------------------
// User positions

TEST_F(ControlApiTest, VPositionLevelMapsThroughTheCaptureMargins)
{
    use_screen_modes();
    set_source(0, _SRC_TV);
    Scaler_SetCaptureMargin(2, 160);  // IPV maximum
    Scaler_SetCaptureMargin(3, 100);  // IPV minimum
    Scaler_SetTVVPositionRange(10);
    struct Case {
        uint8_t level, byte;
        int8_t read;  // the level read back, truncated on the way
    };
    // h = 5: below it 128 - (5 - v) x 28 / 10, above it 128 + (v - 5) x 32 / 10;
    // back: 5 -+ |P - 128| x 10 / 28 or / 32.
    for (const Case& c : {Case{2, 120, 3}, Case{5, 128, 5}, Case{9, 140, 8}}) {
        Scaler_SetVPositionLevel(c.level, 0);
        Scaler_SetVPositionLevel(c.level, 1);
        EXPECT_EQ(screenModes_[0].vPosition, c.byte) << int(c.level);
        EXPECT_EQ(Scaler_GetVPosition(), c.read) << int(c.level);
        EXPECT_EQ(Scaler_GetLastVPositionLevel(), c.read);
    }
}

TEST_F(ControlApiTest, DegenerateRangesAndMarginsAnswerTheCentre)
{
    use_screen_modes();
    set_source(0, _SRC_TV);
    Scaler_SetTVVPositionRange(1);  // h = 0
    Scaler_SetVPositionLevel(3, 0);
    screenModes_[0].vPosition = 77;
    Scaler_SetVPositionLevel(3, 1);
    EXPECT_EQ(screenModes_[0].vPosition, 128);
    EXPECT_EQ(Scaler_GetVPosition(), 0);
    Scaler_SetTVVPositionRange(10);

    set_source(0, _SRC_VGA);
    Scaler_SetCaptureMargin(2, 128);
    Scaler_SetCaptureMargin(3, 128);
    for (uint8_t p : {uint8_t(90), uint8_t(128), uint8_t(200)}) {
        screenModes_[0].vPosition = p;
        EXPECT_EQ(Scaler_GetVPosition(), 50) << int(p);
        EXPECT_EQ(Scaler_GetVgaVPositionPercent(Scaler_GetLastVPositionLevel()), 50) << int(p);
    }
}

// ---------------------------------------------------------------------------
// Raw-data dumps

constexpr const char* kUsb = "/mnt/usbmounts/sda1";
constexpr uint32_t kCaptureControl = 0xb8027220;

// Runs inside a board root (DumpsInTheBoardRunner): no stick's folder
// first, then a dump of 6 bytes next to the first 8 bytes of the block in
// /ref.bin.
TEST_F(ControlApiTest, DISABLED_DumpInBoard)
{
    if (getenv("OMBRELT_IN_BOARD") == nullptr)
        GTEST_SKIP() << "runs inside a board root only";
    const uint8_t* bytes = dump_block(64);
    ASSERT_NE(bytes, nullptr);

    // The stick's folder holds a FAT file system once it is there.
    sim::StorageModel::get().set_statfs(kUsb, {sim::kFsTypeFat});
    std::filesystem::remove_all(kUsb);
    regs().poke(kCaptureControl, 0);
    std::string out = captured([] { xDumpVDRawData(6); });
    printf("no stick: %d, freeze released: %d\n", contains(out, "no USB stick at /mnt/usbmounts/sda1: no dump") ? 1 : 0,
           (regs().peek(kCaptureControl) & 2) == 0 ? 1 : 0);

    std::filesystem::create_directories(kUsb);
    out = captured([] { xDumpVDRawData(6); });
    printf("dumped: %d\n", contains(out, "write to file /mnt/usbmounts/sda1/DMA_") ? 1 : 0);
    std::ofstream("/ref.bin", std::ios::binary).write(reinterpret_cast<const char*>(bytes), 8);
    // A size past the block's end copies the block only.
    out = captured([] { xDumpIFDRawData(1u << 20); });
    printf("clamped: %d, block %u\n", contains(out, "clamped to the block's") ? 1 : 0,
           drvif_memory_get_slot(SLR_MEM_VDC).size);
    quiet([] { drvif_memory_release(); });
}

TEST_F(ControlApiTest, DumpsInTheBoardRunner)
{
    // The source tree from this file's path as the compiler had it, relative
    // to the test folder of the build where the program lives.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path file(__FILE__);
    const std::filesystem::path source =
        (file.is_absolute() ? file : self.parent_path() / file).lexically_normal().parent_path().parent_path().parent_path();
    char root[] = "/tmp/ombrelt-dump.XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    const std::string exe = std::string(root) + "/scaler_control_tests";
    // A link to the program where the file system allows it, else a copy.
    std::error_code ec;
    std::filesystem::create_hard_link(self, exe, ec);
    if (ec)
        std::filesystem::copy_file(self, exe);
    const std::string log = std::string(root) + ".log";
    // The inner run takes every test of its filter, whatever shard this one is.
    const std::string cmd = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX OMBRELT_IN_BOARD=1 '" + (source / "sim/tools/run-board").string() + "' '" + root +
                            "' /scaler_control_tests --gtest_also_run_disabled_tests"
                            " --gtest_filter=ControlApiTest.DISABLED_DumpInBoard > '" + log + "' 2>&1";
    const int status = system(cmd.c_str());
    const std::string text = host_file::Text(log);
    ASSERT_EQ(status, 0) << text;
    EXPECT_TRUE(contains(text, "no stick: 1, freeze released: 1")) << text;
    EXPECT_TRUE(contains(text, "dumped: 1")) << text;
    char name[8] = {};
    drvif_vdc_get_dump_name(name);
    const std::string dump = std::string(root) + kUsb + "/DMA_" + name + ".bin";
    EXPECT_EQ(std::filesystem::file_size(dump, ec), 8u) << "6 bytes round up to two words";
    const std::string compare = "cmp '" + dump + "' '" + root + "/ref.bin'";
    EXPECT_EQ(system(compare.c_str()), 0) << compare;
    const size_t at = text.find("clamped: 1, block ");
    ASSERT_NE(at, std::string::npos) << text;
    const uintmax_t block = std::stoul(text.substr(at + 18));
    char node[32] = {};
    drvif_ifd_get_debug_node_name(node, sizeof node);
    EXPECT_EQ(std::filesystem::file_size(std::string(root) + kUsb + "/IFD_" + node + ".bin", ec), block);
    std::filesystem::remove_all(root);
    std::filesystem::remove(log);
}

// A board root of the test's own with the stick's folder, and a dump block
// of known bytes.
class RawDumpTest : public ControlApiTest {
protected:
    static constexpr uint32_t kBlockBytes = 9000;  // three writes of the dump
    static constexpr const char* kOld = "an earlier dump of this name\n";
    static constexpr const char* kOther = "a file of the user's\n";

    void SetUp() override
    {
        ControlApiTest::SetUp();
        char root[] = "/tmp/ombrelt-stick.XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        root_ = root;
        std::filesystem::create_directories(root_ + kUsb);
        setenv("BOARD_ROOT", root_.c_str(), 1);
        store().reset();
        store().set_statfs(kUsb, {sim::kFsTypeFat});
        const uint8_t* bytes = dump_block(kBlockBytes);
        ASSERT_NE(bytes, nullptr);
        block_.assign(bytes, bytes + kBlockBytes);
        char name[8] = {};
        drvif_vdc_get_dump_name(name);
        dump_ = std::string(kUsb) + "/DMA_" + name + ".bin";
    }
    void TearDown() override
    {
        quiet([] { drvif_memory_release(); });
        store().reset();
        unsetenv("BOARD_ROOT");
        std::filesystem::remove_all(root_);
        ControlApiTest::TearDown();
    }

    static sim::StorageModel& store() { return sim::StorageModel::get(); }
    std::string host(const std::string& board_path) const { return root_ + board_path; }
    // The stick as the user left it: an earlier dump of the name and a file
    // of the user's, nothing else.
    void fresh_stick() const
    {
        std::filesystem::remove_all(host(kUsb));
        std::filesystem::create_directories(host(kUsb));
        std::ofstream(host(dump_), std::ios::binary) << kOld;
        std::ofstream(host(std::string(kUsb) + "/notes.txt"), std::ios::binary) << kOther;
    }
    std::vector<std::string> stick_files() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(host(kUsb)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The bytes a whole dump of `size` holds: the block rounded up to words.
    std::string whole(uint32_t size) const
    {
        return std::string(block_.begin(), block_.begin() + (size + 3) / 4 * 4);
    }

    std::string root_, dump_;
    std::vector<uint8_t> block_;
};

// A dump goes to the stick only when its remount went through and its folder
// holds a FAT file system; otherwise nothing is written and it says why.
TEST_F(RawDumpTest, NoStickNoDump)
{
    const struct {
        const char* name;
        int remount;  // wait status of the board's mount
        sim::StatfsAnswer stick;
        const char* says;
    } cases[] = {
        {"remount fails", 32 << 8, {sim::kFsTypeFat},
         "[xDumpVDRawData] remount of /mnt/usbmounts/sda1 failed: no dump\n"},
        {"the root file system's folder", 0, {sim::kFsTypeExt},
         "[xDumpVDRawData] no USB stick at /mnt/usbmounts/sda1: no dump\n"},
        {"statfs fails", 0, {sim::kFsTypeFat, -1, -1, EIO},
         "[xDumpVDRawData] no USB stick at /mnt/usbmounts/sda1: no dump\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store().script_run("mount", {c.remount});
        store().set_statfs(kUsb, c.stick);
        regs().poke(kCaptureControl, 0);
        const std::string out = captured([] { xDumpVDRawData(16); });
        EXPECT_TRUE(contains(out, c.says)) << out;
        EXPECT_FALSE(contains(out, "write to file")) << out;
        EXPECT_TRUE(stick_files().empty());
        EXPECT_EQ(regs().peek(kCaptureControl) & 2, 0u);
        ASSERT_FALSE(store().runs().empty());
        EXPECT_EQ(store().runs().back(), (std::vector<std::string>{"mount", "-t", "vfat", "-o", "remount", "/dev/sda1",
                                                                   "/mnt/usbmounts/sda1"}));
    }
    store().set_statfs(kUsb, {sim::kFsTypeFat});
    const std::string out = captured([] { xDumpVDRawData(kBlockBytes - 2); });
    EXPECT_TRUE(contains(out, "write to file " + dump_ + ", size = " + std::to_string(kBlockBytes - 2) + "\n")) << out;
    EXPECT_EQ(host_file::Text(host(dump_)), whole(kBlockBytes - 2));
}

// Every storage call of a dump over an earlier one fails in turn: once,
// from there on, as the process ending there and as a power cut there (only
// what was synced survives, in each way the storage model can lose the
// rest). Each time the stick holds the earlier dump or the whole new one
// under the name, the user's file as it was, and a dump that did not end
// whole said so; after a power cut once the dump said it was written, the
// new one is there.
TEST_F(RawDumpTest, FailedDumpsLeaveNoFileThatLooksWhole)
{
    using store_calls::Mode;
    using sim::StoreCall;
    const std::vector<StoreCall> kinds = {StoreCall::Open,  StoreCall::Close,  StoreCall::Write, StoreCall::Lseek,
                                          StoreCall::Fsync, StoreCall::Unlink, StoreCall::Rename, StoreCall::Stat,
                                          StoreCall::Chmod, StoreCall::Fstat,  StoreCall::Ftruncate};
    const auto counted = [&](StoreCall call, const std::string& path) {
        return path.rfind(kUsb, 0) == 0 && std::find(kinds.begin(), kinds.end(), call) != kinds.end();
    };
    const std::string fresh = whole(kBlockBytes);
    const std::string success = "write to file " + dump_ + ", size = " + std::to_string(kBlockBytes) + "\n";
    // What the stick holds: the name's content, and whether the rest is as
    // the user left it (the user's file, no other file under a dump's name).
    const auto judge = [&](bool ran_here, const std::string& out) {
        store_calls::Verdict v;
        const std::string now = std::filesystem::exists(host(dump_)) ? host_file::Text(host(dump_)) : "<none>";
        const bool others = host_file::Text(host(std::string(kUsb) + "/notes.txt")) == kOther;
        bool names = true;
        for (const std::string& n : stick_files())
            names = names && (n == "notes.txt" || n == dump_.substr(dump_.rfind('/') + 1) ||
                              (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0));
        v.outcome = now == fresh ? "new" : now == kOld ? "old" : "torn";
        const bool reported = !ran_here || contains(out, success) || contains(out, "write file Error!\n");
        const bool whole_if_told = !ran_here || !contains(out, success) || now == fresh;
        v.ok = v.outcome != "torn" && others && names && reported && whole_if_told;
        if (ran_here && !contains(out, success))
            v.outcome += ", reported";
        return v;
    };

    // The clean dump's calls on the stick, in order.
    fresh_stick();
    store_calls::Calls order;
    store().set_observer([&](StoreCall call, const std::string& path) {
        if (counted(call, path))
            order.emplace_back(call, path);
    });
    std::string out = captured([] { xDumpVDRawData(kBlockBytes); });
    store().set_observer(nullptr);
    ASSERT_TRUE(contains(out, success)) << out;
    ASSERT_EQ(host_file::Text(host(dump_)), fresh);
    ASSERT_GE(order.size(), 10u);

    // The power cut runs each of its variants: the stick keeps what was
    // synced, and a dump that said it was written is there whole.
    store_calls::SweepOptions options;
    options.modes = {Mode::Once, Mode::From, Mode::Cut, Mode::Power};
    store_calls::sweep(
        "dump", 6, order,
        [&](Mode mode, int k) {
            fresh_stick();
            store().set_counted_fault(store_calls::counted_rule(mode, k, kinds, kUsb));
            std::string text;
            const bool cut = store_calls::run_in(
                mode, k, [&] { text = captured([] { xDumpVDRawData(kBlockBytes); }); }, "dump");
            store().set_counted_fault({});
            store_calls::Verdict v = judge(!cut, text);
            if (mode == Mode::Power && store_calls::at_end(k, order) && v.outcome != "new") {
                v.outcome += ", told written";
                v.ok = false;
            }
            return v;
        },
        options);
}

// ---------------------------------------------------------------------------
// DCR

constexpr uint32_t kHistogram = 0xb802320c;

void set_histogram(int bin, uint16_t count)
{
    for (uint32_t r = 0; r < 16; ++r)
        sim::Board::get().regs().poke(kHistogram + 4 * r, 0);
    const uint32_t reg = kHistogram + 4u * uint32_t(bin / 2);
    sim::Board::get().regs().poke(reg, bin % 2 == 0 ? count : uint32_t(count) << 16);
}

// The last backlight percent the cycle set ("level=%x"), -1 for none.
int last_backlight(const std::string& out)
{
    const size_t at = out.rfind("level=");
    return at == std::string::npos ? -1 : int(std::stoul(out.substr(at + 6), nullptr, 16));
}

TEST_F(ControlApiTest, DcrPictureLevelFromTheHistogram)
{
    struct Case {
        int bin;
        uint16_t count;
        int apl;
    };
    Scaler_SetDcrEnable(1);
    for (const Case& c : {Case{31, 500, 100}, Case{0, 3200, 3}, Case{0, 31, 0}, Case{15, 1000, 50}}) {
        set_histogram(c.bin, c.count);
        quiet([] { Scaler_DcrTimerCallback(SCALER_TIMER_DCR, 0); });
        EXPECT_EQ(Scaler_DcrState().apl, c.apl) << c.bin << " x " << c.count;
    }
}

TEST_F(ControlApiTest, DcrTracksTheLevelAndStepsOnAModeChange)
{
    Scaler_SetDcrEnable(1);
    struct Step {
        int mode;
        uint8_t level;  // before the cycle
        int bin;        // all counts in this bin give the APL
        uint8_t after;
        int backlight;  // the last percent set, -1 none
    };
    // Bin b with 32 counts gives APL (b + 1) x 100 / 32.
    const Step steps[] = {
        {0, 50, 18, 53, 53},   // APL 59: three towards it
        {0, 50, 16, 50, -1},   // APL 53: closer than 4, nothing moves
        {2, 80, 25, 80, 56},   // mode 0 -> 2, APL 81: no move, 80 x 7 / 10
        {2, 80, 28, 83, 66},   // APL 90: 83 x 8 / 10
    };
    for (const Step& s : steps) {
        Scaler_SetDcrMode(s.mode);
        Scaler_DcrState().backlight = s.level;
        set_histogram(s.bin, 32);
        const std::string out = captured([] { Scaler_DcrTimerCallback(SCALER_TIMER_DCR, 0); });
        EXPECT_EQ(Scaler_DcrState().backlight, s.after) << s.mode << "/" << int(s.level);
        EXPECT_EQ(last_backlight(out), s.backlight) << s.mode << "/" << int(s.level) << out;
        uint32_t ms = 0;
        EXPECT_TRUE(Scaler_TimerGetArmed(SCALER_TIMER_DCR, &ms, nullptr));
        EXPECT_EQ(ms, 100u);
    }

    // Mode 4: backlight 100, the conversion field back to its base, stopped
    // (the timer that ran this cycle is not armed again).
    Scaler_TimerCancel(SCALER_TIMER_DCR);
    Scaler_SetDcrMode(4);
    const std::string out = captured([] { Scaler_DcrTimerCallback(SCALER_TIMER_DCR, 0); });
    EXPECT_EQ(Scaler_DcrState().backlight, 100);
    EXPECT_EQ(last_backlight(out), 100);
    EXPECT_FALSE(Scaler_TimerGetArmed(SCALER_TIMER_DCR, nullptr, nullptr));
}

TEST_F(ControlApiTest, DcrRearmsWithoutWorkWhileTheTaskHoldsTheMutex)
{
    Scaler_SetDcrEnable(1);
    set_histogram(20, 32);
    Scaler_DcrState().backlight = 10;
    Scaler_LockMutex();
    quiet([] { Scaler_DcrTimerCallback(SCALER_TIMER_DCR, 0); });
    Scaler_UnlockMutex();
    EXPECT_EQ(Scaler_DcrState().backlight, 10) << "no register work outside the mutex";
    EXPECT_TRUE(Scaler_TimerGetArmed(SCALER_TIMER_DCR, nullptr, nullptr)) << "tried again next period";
}

// ---------------------------------------------------------------------------
// Firmware callback

TEST_F(ControlApiTest, FirmwareCallbackActsOnTaggedVoEvents)
{
    VIDEO_RPC_SCALER_CALLBACK arg{};
    HRESULT result = 0;
    CVoSetInfoFailFlag();
    const int readyBefore = CVoGetVoReadyFlag();
    arg.values[0] = 0x55000;
    arg.values[1] = 4423;
    quiet([] { Scaler_SetVoDisp(0); });
    std::string out = captured([&] { EXPECT_EQ(Scaler_RPCCallback(&arg, nullptr, &result), nullptr); });
    EXPECT_TRUE(contains(out, "IGNORE VO_RDY!!")) << out;
    EXPECT_EQ(CVoGetInfoFailFlag(), 1) << "the VO flags are left alone";
    EXPECT_EQ(CVoGetVoReadyFlag(), readyBefore);
    quiet([] { Scaler_SetVoDisp(1); });
    quiet([&] { Scaler_RPCCallback(&arg, nullptr, &result); });
    EXPECT_EQ(CVoGetInfoFailFlag(), 0);
    EXPECT_EQ(CVoGetVoReadyFlag(), 1);

    arg.values[1] = 4425;
    quiet([&] { Scaler_RPCCallback(&arg, nullptr, &result); });
    SCALER_UI_MSG m{};
    ASSERT_TRUE(Scaler_GetUIMessage(SCALER_UI_QUEUE_MAIN, &m));
    EXPECT_EQ(m.code, 303u);

    arg.values[0] = 0x55001;
    out = captured([&] { Scaler_RPCCallback(&arg, nullptr, &result); });
    EXPECT_FALSE(Scaler_GetUIMessage(SCALER_UI_QUEUE_MAIN, &m)) << "an untagged record is ignored";
}

// ---------------------------------------------------------------------------
// ADC and zoom

TEST_F(ControlApiTest, AdcFieldsFollowTheRoutingSelector)
{
    set_source(0, _SRC_VGA);
    static AdcColorData vga{};
    ASSERT_EQ(Scaler_RegTable(1, &vga), 1);
    struct Case {
        uint32_t selector;
        void (*set)(uint16_t);
        uint32_t reg;
        unsigned shift;
    };
    const Case cases[] = {
        {3, Scaler_SetADCOffset1, ADC_OFFSET_01, 0},   // channel 3
        {1, Scaler_SetADCGain0, ADC_GAIN_01, 16},      // channel 1
        {5, Scaler_SetADCOffset2, ADC_OFFSET_01, 0},   // channel 3
        {0, Scaler_SetADCGain2, ADC_GAIN_2, 0},        // channel 2
    };
    for (const Case& c : cases) {
        for (uint32_t reg : {ADC_GAIN_01, ADC_GAIN_2, ADC_OFFSET_01, ADC_OFFSET_2})
            regs().poke(reg, 0);
        regs().poke(0xb8020050, c.selector << 12);
        quiet([&] { c.set(345); });
        EXPECT_EQ((regs().peek(c.reg) >> c.shift) & 0x3ff, 345u) << c.selector;
    }
    EXPECT_EQ(vga.offset[1], 345);
    EXPECT_EQ(vga.gain[0], 345);
}

TEST_F(ControlApiTest, AdcPhaseIsMirroredAboveSixtyThreeAndClamped)
{
    use_screen_modes();
    set_source(0, _SRC_VGA);
    struct Case {
        uint8_t phase, programmed, stored;
    };
    // The ADC phase field (0xb802010c bits 6:0) takes the phase at divider 2.
    info(0, SLR_INPUT_H_COUNT, 1716);
    select_adc_clk_div = 2;
    for (const Case& c : {Case{70, 57, 70}, Case{10, 10, 10}, Case{127, 0, 127}, Case{200, 0, 127}}) {
        quiet([&] { Scaler_SetADCPhase(c.phase); });
        EXPECT_EQ(regs().peek(0xb802010c) & 0x7f, c.programmed) << int(c.phase);
        EXPECT_EQ(screenModes_[0].adcPhase, c.stored) << int(c.phase);
    }
}

TEST_F(ControlApiTest, AdcClockChangeGivesUpAfterItsBudget)
{
    use_screen_modes();
    set_source(0, _SRC_VGA);
    regs().script_reads(0xb802120c, {0x4});  // a measure error that never clears
    const std::string out = captured([] { Scaler_SetADCClock(140); });
    regs().script_reads(0xb802120c, {});
    EXPECT_TRUE(contains(out, "error timeout count  = ff")) << out;
    EXPECT_EQ(screenModes_[0].adcClock, 140);
    int clears = 0;
    for (const sim::RegAccess& w : regs().writes_of(0xb802120c))
        clears += w.value == 0x3f ? 1 : 0;
    EXPECT_EQ(clears, 11) << "the budget of 10 gives eleven clears";
    EXPECT_EQ(regs().peek(0xb8027220) & 2, 0u) << "capture released";
    EXPECT_EQ(Scaler_GetSetAdcClockBusy(), 0);
    EXPECT_EQ(pthread_mutex_trylock(Scaler_GetMutex()), 0);
    Scaler_UnlockMutex();
}

// A zoom-size callback that answers what the test sets; with nothing set it
// leaves the sizes as they are, as if no callback were registered.
uint8_t g_zoom_size[2];
bool g_zoom_set;
void zoom_size(uint8_t* hv)
{
    if (g_zoom_set) {
        hv[0] = g_zoom_size[0];
        hv[1] = g_zoom_size[1];
    }
}

TEST_F(ControlApiTest, ZoomPresetsAndTheZoomSizeCallback)
{
    // The zoom's capture window (200 - ratio percent) shows the ratios.
    std::string out = captured([] { EXPECT_EQ(Scaler_SetZoomRatio(3), 1); });
    EXPECT_TRUE(contains(out, " 70.000000 70.000000\n")) << "zoomed to 130 x 130: " << out;
    ASSERT_EQ(Scaler_RegTable(59, reinterpret_cast<void*>(&zoom_size)), 1);
    g_zoom_size[0] = 90;
    g_zoom_size[1] = 95;
    g_zoom_set = true;
    out = captured([] { Scaler_SetZoomRatio(0); });
    g_zoom_set = false;
    EXPECT_TRUE(contains(out, " 90.000000 95.000000\n")) << "zoomed to 110 x 105: " << out;
}

}  // namespace

}  // namespace scaler_control_api_test
