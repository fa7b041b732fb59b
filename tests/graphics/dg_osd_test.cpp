/*
 * Drives the window calls of the display graphics and checks the requests they send to the
 * simulated GDMA device or, on the agent path, to the simulated video DSP. DgOsdTest starts the
 * board, the library and then the RPC proxy; a test takes a handle, shows a surface through it and
 * decodes the logged request bytes back into records. Requests pile up in one log, so a test
 * clears it before the next call it measures. DgHandles needs no board: it works on the global
 * handle and palette tables alone.
 */
#include "tests/graphics/dg_fixture.h"
#include "tests/rpc/rpc_fixture.h"

namespace dg_osd_test {

namespace {

// A size mismatch fails the test but does not stop it, so the copy is bounded by the shorter of
// the two lengths; whatever a short request leaves out reads as zero.
template <typename Rec>
Rec as(const sim::GdmaRequest& r)
{
    Rec rec{};
    EXPECT_EQ(r.bytes.size(), sizeof rec);
    memcpy(&rec, r.bytes.data(), std::min(sizeof rec, r.bytes.size()));
    return rec;
}

}  // namespace

// The display graphics with the RPC proxy running, for the agent path.
class DgOsdTest : public DgTest {
protected:
    // The registry is passed from one register call to the next and must be complete before
    // initRPCProxy() gets it. The log is cleared after that, so requests made while starting do
    // not count in a test.
    void SetUp() override
    {
        DgTest::SetUp();
        RPC_PROGRAM_NODE* registry = pli_registerRemoteMalloc(nullptr);
        registry = VIDEO_RPC_ToSystem_0_register(registry);
        registry = AUDIO_RPC_ToSystem_0_register(registry);
        registry = registerReplyProgram(registry);
        ASSERT_EQ(initRPCProxy(registry), 1);
        gdma().clear_log();
        surface_ = make(256, 128);
        ASSERT_NE(surface_, nullptr);
    }
    void TearDown() override
    {
        exitRPCProxy();
        DgTest::TearDown();
    }
    static sim::GdmaModel& gdma() { return sim::gdma(); }
    static sim::DspPeer& video() { return sim::video_dsp(); }
    static std::vector<unsigned long> codes()
    {
        std::vector<unsigned long> out;
        for (const auto& r : gdma().log())
            out.push_back(r.code);
        return out;
    }
    HRESULT show(int32_t handle, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX = 0, int32_t srcY = 0)
    {
        return DG_DisplayArea(handle, x, y, w, h, surface_, srcX, srcY, 1, 255, 0, 0xff00ff);
    }
    surface_info_t* surface_ = nullptr;
};

TEST_F(DgOsdTest, FirstShowingCreatesModifiesAndDisplaysLaterOnesModify)
{
    const int32_t handle = DG_GetDisplayHandle();
    ASSERT_EQ(show(handle, 10, 20, 100, 50), S_OK);
    ASSERT_EQ(codes(), (std::vector<unsigned long>{GDMA_IOC_CREATE, GDMA_IOC_MODIFY, GDMA_IOC_DISPLAY}));
    const auto log = gdma().log();
    const auto create = as<VIDEO_RPC_OSD_WINDOW_CREATE>(log[0]);
    EXPECT_EQ(create.plane, 0);
    EXPECT_EQ(create.window.x, 10);
    EXPECT_EQ(create.window.width, 100);
    EXPECT_EQ(create.format, 39);
    EXPECT_EQ(create.colorKey, 0xff00ff);
    EXPECT_EQ(create.alpha, 255);
    // The modify goes out with go 0 and the display after it with go 1, so the window's settings
    // are sent before the request that has the go byte set. The pitch is 256 pixels of 4 bytes,
    // 1024.
    const auto modify = as<VIDEO_RPC_OSD_WINDOW_MODIFY>(log[1]);
    EXPECT_EQ(modify.go, 0);
    EXPECT_EQ(modify.windowAlpha, 255);
    EXPECT_EQ(modify.storage, VO_OSD_STORAGE_LINEAR);
    EXPECT_EQ(modify.paletteIndex, 0xFF);
    EXPECT_EQ(modify.pitch[0], 1024);
    EXPECT_EQ(uint32_t(modify.address[0]), surface_->desc.physAddr);
    EXPECT_EQ(modify.address[1], 0);
    const auto display = as<VIDEO_RPC_OSD_WINDOW_DISPLAY>(log[2]);
    EXPECT_EQ(display.go, 1);
    EXPECT_EQ(display.windowId, uint16_t(log[0].result));
    EXPECT_EQ(DG_GetDisplaySurface(handle), reinterpret_cast<intptr_t>(surface_));

    // The slot now has a window, so showing again through the same handle needs no create or
    // display: a single modify carries the new position and, being the last request, has its go
    // byte set.
    gdma().clear_log();
    ASSERT_EQ(show(handle, 30, 20, 100, 50), S_OK);
    ASSERT_EQ(codes(), (std::vector<unsigned long>{GDMA_IOC_MODIFY}));
    const auto again = as<VIDEO_RPC_OSD_WINDOW_MODIFY>(gdma().log()[0]);
    EXPECT_EQ(again.go, 1);
    EXPECT_EQ(again.window.x, 30);

    gdma().clear_log();
    EXPECT_EQ(DG_ReleaseDisplayHandle(handle), S_OK);
    ASSERT_EQ(codes(), (std::vector<unsigned long>{GDMA_IOC_DELETE}));
    EXPECT_EQ(as<VIDEO_RPC_OSD_WINDOW_ID>(gdma().log()[0]).go, 1);
    EXPECT_TRUE(gdma().windows(0).empty());
    EXPECT_EQ(DG_ReleaseDisplayHandle(handle), E_FAIL);
}

TEST_F(DgOsdTest, AWindowWhoseSurfaceWasClosedIsStillDeleted)
{
    // The surface goes before its window: the close deletes the window
    // without touching the freed surface (AddressSanitizer watches).
    surface_info_t* doomed = make(64, 32);
    const int32_t handle = DG_GetDisplayHandle();
    ASSERT_GT(handle, 0);
    ASSERT_EQ(DG_DisplayArea(handle, 0, 0, 64, 32, doomed, 0, 0, 1, 255, 0, 0xff00ff), S_OK);
    ASSERT_EQ(DG_CloseSurface(doomed), S_OK);
    gdma().clear_log();
    EXPECT_EQ(DG_ReleaseDisplayHandle(handle), S_OK);
    EXPECT_EQ(codes(), (std::vector<unsigned long>{GDMA_IOC_DELETE}));
    EXPECT_TRUE(gdma().windows(0).empty());
}

TEST_F(DgOsdTest, DeferredShowingSendsEveryGoByteZero)
{
    const int32_t handle = DG_GetDisplayHandle();
    // The same three requests as a first showing with DG_DisplayArea(), but even the display
    // carries go 0. With these arguments the create record's colour key is -1, not a colour.
    ASSERT_EQ(DG_DisplayAreaDeferred(handle, 0, 0, 64, 64, surface_, 0, 0, 0, 0, 2, 0), S_OK);
    const auto log = gdma().log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(as<VIDEO_RPC_OSD_WINDOW_CREATE>(log[0]).colorKey, -1);
    EXPECT_EQ(as<VIDEO_RPC_OSD_WINDOW_MODIFY>(log[1]).go, 0);
    EXPECT_EQ(as<VIDEO_RPC_OSD_WINDOW_DISPLAY>(log[2]).go, 0);
}

TEST_F(DgOsdTest, RegionsAreCutToTheSurfaceAndEmptyOnesRefused)
{
    // First case: a source x of -10 puts 10 columns off the surface, so the window moves from 20
    // to 30, narrows from 100 to 90 and reads from column 0. Second: the surface is 256 wide, so
    // from column 200 only 56 of the 300 columns are left.
    const struct {
        int32_t x, w, srcX;
        int16_t wx;
        uint16_t ww, sx;
    } cases[] = {
        {20, 100, -10, 30, 90, 0},   // starts left of the surface: moved and narrowed
        {0, 300, 200, 0, 56, 200},   // wider than what is left of the surface
    };
    for (const auto& c : cases) {
        const int32_t handle = DG_GetDisplayHandle();
        gdma().clear_log();
        ASSERT_EQ(show(handle, c.x, 0, c.w, 10, c.srcX), S_OK);
        const auto m = as<VIDEO_RPC_OSD_WINDOW_MODIFY>(gdma().log()[1]);
        EXPECT_EQ(m.window.x, c.wx);
        EXPECT_EQ(m.window.width, c.ww);
        EXPECT_EQ(m.srcX[0], c.sx);
    }
    const int32_t handle = DG_GetDisplayHandle();
    gdma().clear_log();
    // Nothing is left to show: column 256 is one past the last, and 10 columns from -10 end at
    // column 0. Neither call reaches the device, and the handle still has no surface.
    EXPECT_EQ(show(handle, 0, 0, 10, 10, 256), E_FAIL);
    EXPECT_EQ(show(handle, 0, 0, 10, 10, -10), E_FAIL);
    EXPECT_TRUE(gdma().log().empty());
    EXPECT_EQ(DG_GetDisplaySurface(handle), -1);
    EXPECT_EQ(console([&] { EXPECT_EQ(show(0x10000000, 0, 0, 10, 10), E_FAIL); }),
              "DG_DisplayArea: Invalid handleDes!\n");
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_DisplayArea(handle, 0, 0, 5, 5, nullptr, 0, 0, 1, 1, 0, 0), E_FAIL); }),
              "DG_DisplayArea: Invalid handleDes!\n");
    // The window records' 16-bit fields: a window past them is refused, not
    // shown elsewhere.
    surface_info_t* wide = make(17000, 2);
    surface_info_t* tall = make(2, 70000);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(tall, nullptr);
    const struct {
        const char* what;
        surface_info_t* s;
        int32_t x, y, w, h, sx, sy;
    } past[] = {
        {"a pitch of 68000 bytes", wide, 0, 0, 16, 2, 0, 0},
        {"a source corner past 65535", tall, 0, 0, 2, 4, 0, 66000},
        {"a position past 32767", surface_, 40000, 0, 10, 10, 0, 0},
        // Far edges and source corners out of the int32 range: refused, not
        // formed with a signed overflow first.
        {"x + width past 2^31", surface_, INT32_MAX - 5, 0, 10, 10, 0, 0},
        {"y + height past 2^31", surface_, 0, INT32_MAX - 5, 10, 10, 0, 0},
        {"x at -2^31 + 5", surface_, INT32_MIN + 5, 0, 10, 10, 0, 0},
    };
    for (const auto& c : past)
        EXPECT_EQ(console([&] { EXPECT_EQ(DG_DisplayArea(handle, c.x, c.y, c.w, c.h, c.s, c.sx, c.sy, 1, 255, 0, 0), E_FAIL); }),
                  "DG_DisplayArea: window past the 16-bit fields!\n")
            << c.what;
    // Edges that cross -2^31, and a source corner there that moves the
    // window right by 2^31: empty windows.
    const struct {
        const char* what;
        int32_t x, w, sx;
    } empty[] = {
        {"x + width below -2^31", INT32_MIN + 5, -10, 0},
        {"a source corner at -2^31", 0, INT32_MAX, INT32_MIN},
        {"both at -2^31", INT32_MIN, 10, INT32_MIN},
    };
    for (const auto& c : empty)
        EXPECT_EQ(console([&] { EXPECT_EQ(DG_DisplayArea(handle, c.x, 0, c.w, 10, surface_, c.sx, 0, 1, 255, 0, 0), E_FAIL); }),
                  "")
            << c.what;
    EXPECT_TRUE(gdma().log().empty());
}

TEST_F(DgOsdTest, HeldPlaneCreatesWindowsAndRefreshSendsThem)
{
    const int32_t first = DG_GetDisplayHandle();
    ASSERT_EQ(show(first, 0, 0, 64, 64), S_OK);
    gdma().clear_log();
    // From here the plane is held: a first showing sends its create alone, and the modify and
    // display wait for DG_RefreshPlane().
    EXPECT_EQ(DG_DrawPlane(0), S_OK);
    ASSERT_EQ(codes(), (std::vector<unsigned long>{GDMA_IOC_DRAW}));
    EXPECT_EQ(as<VIDEO_RPC_OSD_WINDOW_ID>(gdma().log()[0]).go, 1);

    const int32_t second = DG_GetDisplayHandle();
    ASSERT_EQ(DG_SetDisplayPalette(second, 2), S_OK);
    gdma().clear_log();
    ASSERT_EQ(show(second, 64, 0, 64, 64), S_OK);
    EXPECT_EQ(codes(), (std::vector<unsigned long>{GDMA_IOC_CREATE}));

    gdma().clear_log();
    EXPECT_EQ(DG_RefreshPlane(0), S_OK);
    ASSERT_EQ(codes(), (std::vector<unsigned long>{GDMA_IOC_MODIFY, GDMA_IOC_DISPLAY, GDMA_IOC_MODIFY,
                                                   GDMA_IOC_DISPLAY}));
    // The refresh sends a modify and a display for each of the two windows, and of the go bytes
    // checked here the final display's is the one set. Palette id 2 goes out as index 1, since ids
    // count from 1.
    const auto log = gdma().log();
    EXPECT_EQ(as<VIDEO_RPC_OSD_WINDOW_MODIFY>(log[0]).go, 0);
    EXPECT_EQ(as<VIDEO_RPC_OSD_WINDOW_DISPLAY>(log[1]).go, 0);
    EXPECT_EQ(as<VIDEO_RPC_OSD_WINDOW_MODIFY>(log[2]).paletteIndex, 1);
    EXPECT_EQ(as<VIDEO_RPC_OSD_WINDOW_DISPLAY>(log[3]).go, 1);
    gdma().clear_log();
    ASSERT_EQ(show(second, 0, 64, 64, 64), S_OK);
    EXPECT_EQ(codes(), (std::vector<unsigned long>{GDMA_IOC_MODIFY}));
}

TEST_F(DgOsdTest, OutputPathFollowsChipRevisionAndPlane)
{
    // Planes 0 and 2 go to the device at revision 3, as does plane 2 at 0x10004; plane 1 at
    // revision 3 and both planes tried at revision 2 go through the agent.
    const struct {
        uint32_t revision;
        int32_t plane;
        bool device;
    } cases[] = {{3, 0, true}, {3, 1, false}, {3, 2, true}, {2, 0, false}, {2, 2, false}, {0x10004, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.revision << " plane " << c.plane);
        regs().poke(DG_CHIP_REVISION_REGISTER, c.revision);
        gdma().clear_log();
        // Calls to the video DSP are not cleared between cases, so the creates are counted as a
        // difference. The handle is new in each case, which makes a device showing the full three
        // requests.
        const size_t agentCreates = video().calls_of(100, 3184).size();
        const int32_t handle = DG_AllocDisplayHandle(c.plane);
        ASSERT_EQ(show(handle, 0, 0, 32, 32), S_OK);
        EXPECT_EQ(gdma().log().size(), c.device ? 3u : 0u);
        EXPECT_EQ(video().calls_of(100, 3184).size() - agentCreates, c.device ? 0u : 1u);
    }
}

TEST_F(DgOsdTest, RefusedCreationLeavesTheSlotWithoutWindow)
{
    gdma().refuse_create(true);
    const int32_t handle = DG_GetDisplayHandle();
    EXPECT_EQ(show(handle, 0, 0, 32, 32), E_FAIL);
    // A failed create must not leave a window id behind: with -1 in the slot, the next showing
    // through the handle can create the window instead of modifying one that does not exist.
    EXPECT_EQ(g_displayPlanes[0].slot[0].windowId, -1);
    EXPECT_EQ(codes(), (std::vector<unsigned long>{GDMA_IOC_CREATE}));
    gdma().refuse_create(false);
    EXPECT_EQ(show(handle, 0, 0, 32, 32), S_OK);
}

TEST_F(DgOsdTest, ReleasingAnUnusedHandleOnlyFreesTheSlot)
{
    const int32_t handle = DG_GetDisplayHandle();
    EXPECT_EQ(DG_ReleaseDisplayHandleDeferred(handle), S_OK);
    EXPECT_TRUE(gdma().log().empty());
    EXPECT_EQ(DG_IsPlaneInUse(0), 0);
    EXPECT_EQ(DG_GetDisplayHandle(), handle);
}

TEST_F(DgOsdTest, OsdPaletteBlockIsCleared)
{
    // The 256-entry pass fills the block with a non-zero colour; the 16-entry pass then shows that
    // the entries after its own are zero, not left over from the first.
    std::vector<uint32_t> colours(256, 0x11223344);
    for (int32_t count : {256, 16}) {  // the second block reuses the first one's memory
        EXPECT_EQ(DG_SetOsdPalette(1, colours.data(), count), S_OK);
        const auto calls = video().calls_of(100, 3131);
        ASSERT_FALSE(calls.empty());
        const uint32_t phys = sim::rpc_word(calls.back(), 24 + 4);
        const uint32_t* block = reinterpret_cast<const uint32_t*>(board().mem().at(phys, 1024));
        EXPECT_EQ(block[count - 1], 0x11223344u);
        if (count < 256) {
            EXPECT_EQ(block[count], 0u);
            EXPECT_EQ(block[255], 0u);
        }
    }
    EXPECT_EQ(DG_SetOsdPalette(0, colours.data(), 16), E_FAIL);
    EXPECT_EQ(DG_SetOsdPalette(1, nullptr, 16), E_FAIL);
    EXPECT_EQ(DG_SetOsdPalette(1, colours.data(), 257), E_FAIL);
}

TEST_F(DgOsdTest, SubPictureDominationIsSentAndRemembered)
{
    // The argument 5 is remembered as 1, so the value read back is a flag, not the argument.
    EXPECT_EQ(console([] { EXPECT_EQ(DG_switchSPDomination(5), S_OK); }),
              "+DG_switchSPDomination\n-DG_switchSPDomination\n");
    EXPECT_EQ(DG_GetSPDomination(), 1);
    EXPECT_EQ(video().calls_of(100, 3259).size(), 1u);
    DG_switchSPDomination(0);
    EXPECT_EQ(DG_GetSPDomination(), 0);
}

class DgHandles : public testing::Test {
protected:
    // The tables are global to the process, so they are reset before the test and again after it,
    // when it has left a made-up surface pointer in them.
    void SetUp() override { dg_reset_display_tables(); }
    void TearDown() override { dg_reset_display_tables(); }
};

TEST_F(DgHandles, HandleTableAndPaletteIds)
{
    EXPECT_EQ(DG_GetDisplayHandle(), 1);
    // A plane has 16 slots, so the seventeenth request fails. The plane number sits in the bits
    // from 28 up and each plane's slots count from 1: the first handle of plane 2 is 0x20000001.
    for (int i = 2; i <= 16; ++i)
        EXPECT_EQ(DG_GetDisplayHandle(), i);
    EXPECT_EQ(DG_GetDisplayHandle(), -1);
    EXPECT_EQ(DG_AllocDisplayHandle(2), (2 << 28) + 1);
    EXPECT_EQ(DG_AllocDisplayHandle(3), -1);
    EXPECT_EQ(DG_AllocDisplayHandle(-1), -1);
    EXPECT_EQ(DG_GetDisplaySurface(1), -1);
    EXPECT_EQ(DG_GetDisplaySurface(0x10000000), -2);
    EXPECT_EQ(DG_SetDisplayPalette(1, 1), S_OK);
    EXPECT_EQ(g_displayPlanes[0].slot[0].paletteIndex, 0);
    EXPECT_EQ(DG_SetDisplayPalette(1, 0), E_FAIL);
    EXPECT_EQ(DG_SetDisplayPalette(0x10000000, 1), E_FAIL);
    EXPECT_EQ(DG_IsPlaneInUse(0), 1);
    EXPECT_EQ(DG_IsPlaneInUse(1), 0);
    auto* shown = reinterpret_cast<surface_info_t*>(intptr_t(0x1000));
    g_displayPlanes[0].slot[0].surface = shown;
    EXPECT_EQ(DG_GetPlaneSurface(0), intptr_t(0x1000));
    EXPECT_EQ(DG_GetPlaneSurface(1), 0);
    EXPECT_EQ(DG_GetPlaneSurface(3), 0);

    for (int32_t id = 1; id <= 4; ++id)
        EXPECT_EQ(DG_AllocPaletteId(), id);
    EXPECT_EQ(DG_AllocPaletteId(), -1);
    EXPECT_EQ(DG_FreePaletteId(2), S_OK);
    EXPECT_EQ(DG_AllocPaletteId(), 2);
    EXPECT_EQ(DG_FreePaletteId(5), E_FAIL);
    EXPECT_EQ(DG_FreePaletteId(0), E_FAIL);
}

}  // namespace dg_osd_test
