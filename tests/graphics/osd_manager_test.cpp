// OSD top-view manager on a simulated board: banners with their expiry on the
// board clock (timer messages delivered by a message loop of the test, as the
// application runs it), the banner layout, the band on the composed panel,
// the plane windows of the top view, overlays, the drawing area.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "graphics/osd/osd_manager_top_view.h"
#include "graphics/osd/osd_message_queue.h"
#include "graphics/resource/resource.h"
#include "graphics/video_output/vout_util.h"
#include "platform/setup_class.h"
#include "platform/sys_timer.h"
#include "sim/video/display_model.h"
#include "sim/storage/settings_store.h"
#include "tests/graphics/dg_fixture.h"
#include "tests/graphics/image_files.h"
#include "tests/graphics/text_fonts.h"
#include "tests/rpc/rpc_fixture.h"

namespace osd_manager_test {

namespace {

// Opaque colours with one dominant channel, so that the predicates below can still tell them apart
// after blending.
constexpr uint32_t kRed = 0xFFCC0000;
constexpr uint32_t kGreen = 0xFF00CC00;
constexpr uint32_t kBlue = 0xFF0000CC;
constexpr uint32_t kIcon = 0xFF2040E0;
constexpr uint32_t kLongBackground = 0xFF30A030;
constexpr uint32_t kShortBackground = 0xFFA03030;
// Indices into the image list built in make_resources; the order there and here must stay the
// same, since Init receives the two background indices and banners name the icon by its index.
constexpr int kIconImage = 0, kLongImage = 1, kShortImage = 2;
// Zero of the board time: at() counts its milliseconds from this second.
constexpr time_t kStart = 1700000000;

// Draw callbacks handed to PostBanner with OSD_BANNER_CALLER_DRAWN. They cover the full banner, so
// a panel pixel taken anywhere in its rows shows which banner is up.
void FillRed(surface_info_t* s) { DG_DrawRectangle(s, 0, 0, OSD_BANNER_WIDTH, OSD_BANNER_HEIGHT, kRed, 0); }
void FillGreen(surface_info_t* s) { DG_DrawRectangle(s, 0, 0, OSD_BANNER_WIDTH, OSD_BANNER_HEIGHT, kGreen, 0); }
// Red on the left half; the right half stays the colour key.
void FillLeftRed(surface_info_t* s) { DG_DrawRectangle(s, 0, 0, 640, OSD_BANNER_HEIGHT, kRed, 0); }

// Ranges rather than equality, because a composed pixel depends on the window alpha: 0xCC (204) at
// alpha 0xE0 over black gives about 179, still above 150, while the other channels stay near 0.
bool Reddish(uint32_t p) { return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 40 && (p & 0xFF) < 40; }
bool Greenish(uint32_t p) { return ((p >> 8) & 0xFF) > 150 && ((p >> 16) & 0xFF) < 40 && (p & 0xFF) < 40; }
bool Bluish(uint32_t p) { return (p & 0xFF) > 150 && ((p >> 16) & 0xFF) < 40 && ((p >> 8) & 0xFF) < 40; }

// Fixture with one initialised manager on a fresh board. Tests post banners or show windows, move
// the time with at(), and then look at the manager's state, the plane windows or the composed
// panel.
class OsdManagerTest : public DgTest {
protected:
    // The order matters: the RPC programs are up before the simulated board is used, and the
    // settings, the clock, the resources and the main surface are all in place before the manager
    // is built and initialised.
    void SetUp() override
    {
        DgTest::SetUp();
        // Each registration takes the list so far and returns the extended one; initRPCProxy must
        // get the result of the last.
        RPC_PROGRAM_NODE* registry = pli_registerRemoteMalloc(nullptr);
        registry = VIDEO_RPC_ToSystem_0_register(registry);
        registry = AUDIO_RPC_ToSystem_0_register(registry);
        registry = registerReplyProgram(registry);
        ASSERT_EQ(initRPCProxy(registry), 1);
        DG_InitGraphicMemory();
        sim::gdma().set_chip_revision(3);
        store_.set(SetupSlot::GetVideoOutputIndex, 5);
        SetupClass::SetInstance(&store_);
        // The clock is moved forward first and then its wall time is put at kStart, so each test
        // starts from the same second.
        board().clock().advance_to(timespec{kStart + 10, 0});
        board().clock().set_wall_time(timespec{kStart, 0});
        // Timers and the message queue are shared by the whole process; anything left by an
        // earlier test would otherwise be delivered by pump() in this one.
        SysTimer_Clear();
        drain();
        make_resources();

        main_ = make(1280, 1080);
        ASSERT_NE(main_, nullptr);
        // Filled row by row through px, so the row pitch of the surface need not equal its width.
        for (int y = 0; y < 1080; ++y)
            std::fill_n(&px<uint32_t>(main_, 0, y), 1280, kBlue);
        vout_ = std::make_unique<VoutUtil>();
        manager_ = std::make_unique<OsdManagerTopView>();
        // The manager gets the addresses of middle_ and main_, not copies: it writes the handles
        // of the middle windows into middle_, where the tests read them.
        EXPECT_EQ(manager_->Init(vout_.get(), middle_, kLongImage, kShortImage, 7, &main_), 0);
    }
    // Undoes SetUp from the top down. The manager goes before the VoutUtil it was given, and the
    // global pointers to fixture members are cleared before those members are destroyed.
    void TearDown() override
    {
        manager_.reset();
        vout_.reset();
        ResourceMgr::DestroyInstance();
        ResourceMgr::SetConfig(nullptr, 0, nullptr, 0, nullptr);
        SetupClass::SetInstance(nullptr);
        // The test ran inside the temporary folder, so the old working directory comes back before
        // the folder is deleted.
        EXPECT_EQ(chdir(cwd_.c_str()), 0);
        const std::string cmd = "rm -rf '" + root_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        SysTimer_Clear();
        exitRPCProxy();
        DgTest::TearDown();
    }

    // A resource folder: the icon (64 x 40), the long and the short
    // background, a string table and the UI font (DejaVu Sans).
    void make_resources()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/ombrelt-osd-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        const std::string res = root_ + "/Resource";
        ASSERT_EQ(mkdir(res.c_str(), 0755), 0);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        ASSERT_EQ(chdir(root_.c_str()), 0);
        // Builds the bytes of a BMP of a single colour, so that one pixel is enough to recognise
        // the image.
        auto bmp = [](int w, int h, uint32_t colour) {
            imgtest::BmpShape shape;
            shape.width = w;
            shape.height = h;
            return imgtest::make_bmp(shape, [colour](int, int) { return colour; });
        };
        // The pixel checks depend on these sizes: drawn at (103, 20), the icon ends at (166, 59);
        // from x 106 the long background ends at 505 and the short one at 305.
        imgtest::write_file(res + "/icon.bmp", bmp(64, 40, kIcon));
        imgtest::write_file(res + "/long.bmp", bmp(400, 100, kLongBackground));
        imgtest::write_file(res + "/short.bmp", bmp(200, 100, kShortBackground));
        std::ofstream(res + "/ENGLISH.str") << "one\ntwo\n";
        REQUIRE_FONT(textfonts::kLatin);
        ASSERT_EQ(symlink(textfonts::kLatin, (res + "/ui.ttf").c_str()), 0);
        // Kept as characters with their own terminator because SetConfig is given plain mutable
        // char pointers.
        path_.assign(res.begin(), res.end());
        path_.push_back('\0');
        imageNames_ = {"icon.bmp", "long.bmp", "short.bmp"};
        // The pointers lead into the strings themselves, so neither the strings nor their vector
        // may change after this; even a reallocation would move short strings.
        for (std::string& n : imageNames_)
            imagePointers_.push_back(&n[0]);
        // One font file serves every font slot.
        fontNames_.assign(kResourceFontSlots, "ui.ttf");
        for (std::string& n : fontNames_)
            fontPointers_.push_back(&n[0]);
        ResourceMgr::SetConfig(path_.data(), 2, imagePointers_.data(), int(imagePointers_.size()),
                               fontPointers_.data());
    }

    static void drain()
    {
        // The low list is popped only when the high one gives nothing, and the loop ends once both
        // are empty. Messages are discarded without reaching a handler.
        OsdMessageQueue* q = OsdMessageQueue::GetInstance();
        OSD_MESSAGE m;
        while (q->HighList()->Pop(&m) || q->LowList()->Pop(&m)) {
        }
    }
    // The application's message loop: every message now waiting, timer
    // messages handed to their target.
    static void pump()
    {
        // Messages of other kinds are taken off the queue and dropped, and so is a timer message
        // whose target no longer resolves to a handler.
        OSD_MESSAGE m;
        while (OsdMessageQueue::GetInstance()->Get(&m))
            if (m.kind == OSD_MESSAGE_KIND_TIMER)
                if (TimerHandler* h = TimerHandler::FromHandle(m.target))
                    h->OnTimer(&m);
    }
    // The first update of the manager at or after `ms` of board time from the
    // start: the clock goes there, on to the next expiry of the refresh
    // timer, and the loop runs.
    void at(int64_t ms)
    {
        // Splits milliseconds into seconds and nanoseconds: 1875 becomes 1 s and 875000000 ns.
        board().clock().advance_to(timespec{kStart + ms / 1000, long(ms % 1000) * 1000000});
        // The wait is in milliseconds. The clock goes one millisecond beyond it, so a wait of 100
        // advances 101 and the timer is surely due. Without a manager timer, or with one already
        // due, the clock stays where it is.
        const int32_t wait = SysTimer_GetNextWait();
        if (manager_->TimerId() != -1 && wait > 0)
            board().clock().advance_ns(uint64_t(wait + 1) * 1000000);
        pump();
    }
    // A composed panel pixel. The picture is composed again only after the
    // windows or the engine have done something since the last one.
    uint32_t panel(int x, int y)
    {
        // The key combines the number of window log entries and of executed engine commands: 2
        // entries and 5 commands give 2000011. The large factor keeps growth in one count from
        // looking like growth in the other.
        const size_t key = sim::gdma().log().size() * 1000003u + engine().executed().size();
        if (picture_.empty() || key != pictureKey_) {
            picture_ = sim::display_model().compose();
            pictureKey_ = key;
        }
        // The picture is stored row by row at the width of the display model, which is wider than
        // the 1280 columns of the banner.
        return picture_.at(size_t(y) * size_t(sim::display_model().width()) + size_t(x));
    }
    // Asks both sides: the manager must hold a timer id and the system timer must still be active
    // under it.
    bool timer_running() const
    {
        return manager_->TimerId() != -1 &&
               SysTimer_IsActive(manager_->TimerHandle(), uint32_t(manager_->TimerId()));
    }
    // The displayed window of a plane at screen row y, null when none.
    static bool window_at(int plane, int y, sim::OsdWindow* out)
    {
        // Matches the first row of a window, not any row inside it. When no displayed window
        // starts at y the result is false and *out keeps its old content.
        for (const sim::OsdWindow& w : sim::gdma().windows(plane))
            if (w.displayed && w.rect.y == y) {
                *out = w;
                return true;
            }
        return false;
    }

    // SetupClass holds a pointer to this store from SetUp until TearDown; tests change settings
    // through it.
    sim::SettingsStore store_;
    surface_info_t* main_ = nullptr;
    // Handles of the two middle windows, written by the manager: nonzero while a window is shown,
    // 0 when it is hidden or has no size.
    int32_t middle_[2] = {0, 0};
    std::unique_ptr<VoutUtil> vout_;
    std::unique_ptr<OsdManagerTopView> manager_;
    std::string root_, cwd_;
    // Storage behind the raw pointers given to ResourceMgr::SetConfig; it has to stay alive and
    // unmoved until TearDown clears that configuration.
    std::vector<char> path_;
    std::vector<std::string> imageNames_, fontNames_;
    std::vector<char*> imagePointers_, fontPointers_;
    // Last composed panel and the key it was made under; see panel().
    std::vector<uint32_t> picture_;
    size_t pictureKey_ = 0;
};

TEST_F(OsdManagerTest, ABannerGoesAtTheFirstUpdateAfterItsTime)
{
    // The sixth argument is the display time in seconds, so this banner is due to go at 2000 ms.
    ASSERT_NE(manager_->PostBanner(OSD_BANNER_CALLER_DRAWN, 0, nullptr, 0, 0, 2, FillRed, 0, 0, -1), nullptr);
    EXPECT_EQ(manager_->GetShowFlags() & OSD_SHOW_BANNER, OSD_SHOW_BANNER);
    EXPECT_TRUE(timer_running());
    // The band: the strip (colour key, see-through) over the banner.
    EXPECT_TRUE(Reddish(panel(100, 30))) << std::hex << panel(100, 30);
    // The band is 155 rows high: the strip takes rows 0 to 29 and the banner's 125 rows run from
    // 30 to 154. Rows 29 and 155 and column 1280 are the first pixels outside the banner, and they
    // show the black panel.
    EXPECT_TRUE(Reddish(panel(1279, 154)));
    EXPECT_EQ(panel(100, 29), 0xFF000000u);
    EXPECT_EQ(panel(100, 155), 0xFF000000u);
    EXPECT_EQ(panel(1280, 100), 0xFF000000u);

    // The last of these lies 125 ms before the end, so a banner dropped too early is caught here.
    for (int64_t ms : {125, 1000, 1875}) {
        at(ms);
        ASSERT_NE(manager_->BannerSurface(), nullptr) << ms;
    }
    EXPECT_TRUE(Reddish(panel(100, 100)));
    // The end is inclusive: at exactly 2 s the banner is gone, and with no banner left the timer
    // is stopped and its id returns to -1, which at() also relies on.
    at(2000);
    EXPECT_EQ(manager_->BannerSurface(), nullptr);
    EXPECT_EQ(manager_->GetShowFlags() & OSD_SHOW_BANNER, 0u);
    EXPECT_FALSE(timer_running());
    EXPECT_EQ(manager_->TimerId(), -1);
    EXPECT_EQ(panel(100, 100), 0xFF000000u);
}

TEST_F(OsdManagerTest, ModeOneShowsOnlyTheFirstThreeSeconds)
{
    // Set before posting. The banner asks for 10 s, yet in this mode it goes at 3 s, and the timer
    // stops with it.
    ASSERT_EQ(manager_->SetMode(1), S_OK);
    manager_->PostBanner(OSD_BANNER_CALLER_DRAWN, 0, nullptr, 0, 0, 10, FillRed, 0, 0, -1);
    at(2875);
    EXPECT_NE(manager_->BannerSurface(), nullptr);
    at(3000);
    EXPECT_EQ(manager_->BannerSurface(), nullptr);
    EXPECT_FALSE(timer_running());
    EXPECT_EQ(panel(100, 100), 0xFF000000u);
}

TEST_F(OsdManagerTest, TheNewerBannerShowsThenTheOlder)
{
    manager_->PostBanner(OSD_BANNER_CALLER_DRAWN, 0, nullptr, 0, 0, 10, FillRed, 0, 0, -1);
    // Posted second, so it covers the red one although it has the shorter time.
    manager_->PostBanner(OSD_BANNER_CALLER_DRAWN, 0, nullptr, 0, 0, 2, FillGreen, 0, 0, -1);
    EXPECT_TRUE(Greenish(panel(100, 100))) << std::hex << panel(100, 100);
    at(1875);
    EXPECT_TRUE(Greenish(panel(100, 100)));
    at(2000);
    for (int y : {5, 35, 60, 100, 140, 160, 300}) for (int x : {100, 1000}) printf("DBG %d,%d %08x\n", x, y, panel(x, y));
    EXPECT_TRUE(Reddish(panel(100, 100))) << std::hex << panel(100, 100);
    EXPECT_TRUE(timer_running());
    // The red banner's time ran on while it was covered: it ends 10 s after its posting, not 10 s
    // after it came back into view.
    at(10000);
    EXPECT_EQ(panel(100, 100), 0xFF000000u);
    EXPECT_FALSE(timer_running());
}

TEST_F(OsdManagerTest, RemovingBanners)
{
    OSD_BANNER* red = manager_->PostBanner(OSD_BANNER_CALLER_DRAWN, 0, nullptr, 0, 0, 10, FillRed, 0, 0, -1);
    manager_->PostBanner(OSD_BANNER_TEXT, -1, "gone", 0, 0, 10, nullptr, 0, 0, -1);
    manager_->PostBanner(OSD_BANNER_TEXT, -1, "gone too", 0, 0, 10, nullptr, 0, 0, -1);
    // Takes both text banners at once, and the older red one beneath them comes back into view.
    ASSERT_EQ(manager_->RemoveBannersOfType(OSD_BANNER_TEXT), S_OK);
    EXPECT_TRUE(Reddish(panel(100, 100)));
    // Removes by the pointer PostBanner returned. This was the last banner, so the band is cleared
    // and the timer stopped.
    ASSERT_EQ(manager_->RemoveBanner(red), S_OK);
    EXPECT_EQ(panel(100, 100), 0xFF000000u);
    EXPECT_FALSE(timer_running());
    ASSERT_EQ(manager_->RemoveBanner(nullptr), S_OK);  // none left
    // Expired at once: gone before the call returns.
    EXPECT_EQ(manager_->PostBanner(OSD_BANNER_TEXT, -1, "now", 0, 0, 0, nullptr, 0, 0, -1), nullptr);
    EXPECT_EQ(manager_->BannerSurface(), nullptr);
}

TEST_F(OsdManagerTest, WithTheMainOsdTheBandsCarryItsStrips)
{
    ASSERT_EQ(manager_->showOSD(OSD_SHOW_MAIN), S_OK);
    EXPECT_TRUE(Bluish(panel(100, 100)));  // the top band: main OSD rows 0..154
    // Forget the commands that showed the main OSD, so that only the composition of the banner is
    // counted below.
    engine().clear_executed();
    manager_->PostBanner(OSD_BANNER_CALLER_DRAWN, 0, nullptr, 0, 0, 5, FillLeftRed, 0, 0, -1);
    // Every blit of the composition, the alpha blit of the banner over the
    // main OSD among them, passes 0 as its direction.
    size_t blits = 0;
    // The low four bits of the first word select the command and bit 28 must be set for it to
    // count; bits 24 and 25 of the second word hold the direction.
    for (const sim::SeEngine::Command& c : engine().executed()) {
        const uint32_t op = c.words[0] & 0xF;
        if ((op == 0x5 || op == 0xD) && ((c.words[0] >> 28) & 1) != 0) {
            ++blits;
            EXPECT_EQ((c.words[1] >> 24) & 3, 0u) << blits;
        }
    }
    // The exact count also proves that the loop met blits at all; with none, the direction check
    // would never have run.
    EXPECT_EQ(blits, 4u);
    EXPECT_EQ(manager_->GetShowFlags(), uint32_t(OSD_SHOW_BANNER | OSD_SHOW_MAIN));
    EXPECT_TRUE(Bluish(panel(100, 10))) << std::hex << panel(100, 10);  // the strip above the banner
    EXPECT_TRUE(Bluish(panel(100, 1000)));  // the bottom band keeps the main OSD
    sim::OsdWindow w;
    ASSERT_TRUE(window_at(2, 0, &w));
    EXPECT_EQ(w.address, manager_->BannerSurface()->desc.physAddr);
    // The top band is read from row 125 of the banner surface, below the rows where the banner
    // itself is drawn.
    EXPECT_EQ(w.srcY, 125);
    EXPECT_EQ(w.alpha, 0xE0);  // byte 1 of the alphas with the main OSD
}

TEST(OsdBannerLayout, PartsByTypeTextAndIcon)
{
    // LayoutBanner is static and works only from its arguments, so no fixture or manager is
    // needed. From the icon it gets just the displayed size.
    image_info_t icon64{};
    icon64.displayWidth = 64;
    icon64.displayHeight = 45;
    // A banner with nothing chosen by the caller: -1 in the text flags and in each layout field
    // selects the default of the banner type.
    auto banner = [](uint32_t type, const char* text) {
        OSD_BANNER b{};
        b.type = type;
        b.text = const_cast<char*>(text);
        b.textFlags = -1;
        b.layout = OSD_BANNER_LAYOUT{-1, -1, -1, -1, -1};
        return b;
    };
    OSD_BANNER b = banner(OSD_BANNER_TEXT, "0123456789");
    // The second argument is the length of the text. The text area always reaches the right edge
    // here: 180 + 1100 = 1280.
    OSD_BANNER_PARTS p = OsdManagerTopView::LayoutBanner(b, 10, &icon64);
    EXPECT_TRUE(p.drawn);
    EXPECT_EQ(p.icon.x, 103);
    EXPECT_EQ(p.icon.y, 20);
    EXPECT_EQ(p.icon.width, 64);
    EXPECT_TRUE(p.hasText);
    EXPECT_EQ(p.text.x, 180);
    EXPECT_EQ(p.text.y, 20);
    EXPECT_EQ(p.text.width, 1100);
    EXPECT_EQ(p.text.height, 54);
    EXPECT_EQ(p.fontHeight, 42);
    EXPECT_EQ(p.textFlags, 0x100010);

    // Without an icon the text moves left to 106 and gains those 74 columns: 1280 - 106 = 1174.
    p = OsdManagerTopView::LayoutBanner(b, 10, nullptr);
    EXPECT_EQ(p.text.x, 106);
    EXPECT_EQ(p.text.width, 1174);

    // Fields in order: icon x and y, text x and y, font height. The y values are screen rows and
    // become banner rows by taking off 565: 600 gives 35 and 590 gives 25.
    b.layout = OSD_BANNER_LAYOUT{90, 600, 200, 590, 30};
    b.textFlags = 5;
    p = OsdManagerTopView::LayoutBanner(b, 10, &icon64);
    EXPECT_EQ(p.icon.x, 90);
    EXPECT_EQ(p.icon.y, 35);
    EXPECT_EQ(p.text.x, 246);
    EXPECT_EQ(p.text.y, 25);
    EXPECT_EQ(p.text.width, 1280 - 246);
    EXPECT_EQ(p.fontHeight, 30);
    EXPECT_EQ(p.textFlags, 5);
    // The caller's text x of 200 holds as it is only without an icon; with the icon it was pushed
    // to 246.
    p = OsdManagerTopView::LayoutBanner(b, 10, nullptr);
    EXPECT_EQ(p.text.x, 200);

    b = banner(OSD_BANNER_TEXT, nullptr);
    EXPECT_FALSE(OsdManagerTopView::LayoutBanner(b, 0, nullptr).hasText);

    // The compact type has places of its own: icon and text share the left edge 853, and the text
    // area spans the full 125 rows.
    b = banner(OSD_BANNER_COMPACT, "ok");
    p = OsdManagerTopView::LayoutBanner(b, 2, &icon64);
    EXPECT_EQ(p.icon.x, 853);
    EXPECT_EQ(p.icon.y, 20 + 30);
    EXPECT_EQ(p.text.x, 853);
    EXPECT_EQ(p.text.width, 231);
    EXPECT_EQ(p.text.height, 125);
    EXPECT_EQ(p.fontHeight, 54);
    EXPECT_EQ(p.textFlags, 0x100011);

    // The empty type draws nothing, even with both a text and an icon present.
    EXPECT_FALSE(OsdManagerTopView::LayoutBanner(banner(OSD_BANNER_EMPTY, "x"), 1, &icon64).drawn);
}

TEST_F(OsdManagerTest, TextBannerDrawsBackgroundIconAndText)
{
    manager_->PostBanner(OSD_BANNER_TEXT, kIconImage, "ABCDEFGHIJ", 0xFFFFFFFF, 0, 5, nullptr, 0, 0, -1);
    surface_info_t* s = manager_->BannerSurface();
    ASSERT_NE(s, nullptr);
    // Drawing is queued to the engine; pixels may be read only after it has finished.
    DG_WaitComplete(s);
    // First and last pixel of the 64 x 40 icon. The alpha byte is masked off because only the
    // colour is compared.
    EXPECT_EQ(px<uint32_t>(s, 103, 20) & 0xFFFFFF, kIcon & 0xFFFFFF);
    EXPECT_EQ(px<uint32_t>(s, 166, 59) & 0xFFFFFF, kIcon & 0xFFFFFF);
    EXPECT_EQ(px<uint32_t>(s, 120, 70) & 0xFFFFFF, kLongBackground & 0xFFFFFF);  // under the icon
    // The ten characters select the long background: 400 columns from x 106, so 505 is its last
    // column and 506 and 105 are colour key again.
    EXPECT_EQ(px<uint32_t>(s, 505, 119) & 0xFFFFFF, kLongBackground & 0xFFFFFF);
    EXPECT_EQ(px<uint32_t>(s, 506, 119) & 0xFFFFFF, OSD_COLOR_KEY);
    EXPECT_EQ(px<uint32_t>(s, 105, 119) & 0xFFFFFF, OSD_COLOR_KEY);
    // White text only from x 180, in rows 20 to 73.
    int text = 0, left = 0, outside = 0;
    // Only nearly white pixels count as text, so the soft edges of the glyphs and the background
    // are passed over.
    for (int y = 0; y < OSD_BANNER_HEIGHT; ++y)
        for (int x = 0; x < OSD_BANNER_WIDTH; ++x) {
            const uint32_t p = px<uint32_t>(s, x, y);
            if (((p >> 16) & 0xFF) < 200 || ((p >> 8) & 0xFF) < 200 || (p & 0xFF) < 200)
                continue;
            ++text;
            left += x < 180;
            outside += y < 20 || y >= 74;
        }
    // Without this the two zero checks would also hold for a banner with no text drawn.
    EXPECT_GT(text, 50);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(OsdManagerTest, ShortAndMissingTexts)
{
    manager_->PostBanner(OSD_BANNER_TEXT, -1, "ABCD", 0xFFFFFFFF, 0, 5, nullptr, 0, 0, -1);
    surface_info_t* s = manager_->BannerSurface();
    ASSERT_NE(s, nullptr);
    DG_WaitComplete(s);
    // Four characters get the short background, 200 columns from x 106, so it ends at 305.
    EXPECT_EQ(px<uint32_t>(s, 300, 100) & 0xFFFFFF, kShortBackground & 0xFFFFFF);
    EXPECT_EQ(px<uint32_t>(s, 306, 100) & 0xFFFFFF, OSD_COLOR_KEY);

    // No text: nothing to copy, measure or draw, and no background.
    ASSERT_NE(manager_->PostBanner(OSD_BANNER_TEXT, kIconImage, nullptr, 0, 0, 5, nullptr, 0, 0, -1), nullptr);
    // The surface is fetched again because the newly posted banner is now the one shown.
    s = manager_->BannerSurface();
    DG_WaitComplete(s);
    EXPECT_EQ(px<uint32_t>(s, 300, 100) & 0xFFFFFF, OSD_COLOR_KEY);
    EXPECT_EQ(px<uint32_t>(s, 110, 30) & 0xFFFFFF, kIcon & 0xFFFFFF);
    ASSERT_NE(manager_->PostBanner(OSD_BANNER_COMPACT, -1, nullptr, 0, 0, 5, nullptr, 0, 0, -1), nullptr);

    // A layout of the caller's moves the icon (y counts from screen row 565).
    auto layout = std::make_unique<OSD_BANNER_LAYOUT>(OSD_BANNER_LAYOUT{600, 575, -1, -1, -1});
    // The layout is handed over with std::move, so the caller keeps no claim on it.
    OSD_BANNER* b = manager_->PostBannerEx(OSD_BANNER_TEXT, kIconImage, "x", 0, 0, 5, nullptr, 0, 0, -1,
                                           std::move(layout));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->hasLayout);
    s = manager_->BannerSurface();
    DG_WaitComplete(s);
    // Row 575 less 565 is banner row 10. At the default place neither icon nor background is left.
    EXPECT_EQ(px<uint32_t>(s, 600, 10) & 0xFFFFFF, kIcon & 0xFFFFFF);
    EXPECT_EQ(px<uint32_t>(s, 110, 30) & 0xFFFFFF, OSD_COLOR_KEY);
}

TEST_F(OsdManagerTest, BottomBandOnResolutionFour)
{
    OsdManagerTopView::SetResolutionIndex(4);
    manager_->PostBanner(OSD_BANNER_CALLER_DRAWN, 0, nullptr, 0, 0, 5, FillRed, OSD_BANNER_STYLE_BOTTOM, 0, -1);
    sim::OsdWindow w;
    // 925 + 155 = 1080, so the band ends on the last panel row.
    ASSERT_TRUE(window_at(2, 925, &w));
    EXPECT_EQ(w.rect.height, 155);
    EXPECT_EQ(w.rect.width, 1280);
    EXPECT_FALSE(window_at(2, 0, &w));
    // Banner rows first, the main OSD strip below.
    EXPECT_TRUE(Reddish(panel(100, 925)));
    // Last of the 125 banner rows: 925 + 124. The strip below it is see-through because the main
    // OSD is not shown.
    EXPECT_TRUE(Reddish(panel(100, 1049)));
    EXPECT_EQ(panel(100, 1050), 0xFF000000u);
    EXPECT_EQ(panel(100, 924), 0xFF000000u);
}

TEST_F(OsdManagerTest, ResolutionIndexFromTheOutputFormat)
{
    const struct {
        int32_t format, index;
    } cases[] = {{0, 0}, {3, 3}, {4, 3}, {10, 3}};
    // An index of -1 derives the index from the video output setting, read at the call, so the
    // setting has to be stored first. Any other value, like the 8 below, is taken as given.
    for (const auto& c : cases) {
        store_.set(SetupSlot::GetVideoOutputIndex, c.format);
        OsdManagerTopView::SetResolutionIndex(-1);
        EXPECT_EQ(OsdManagerTopView::GetResolutionIndex(), c.index) << c.format;
    }
    OsdManagerTopView::SetResolutionIndex(8);
    EXPECT_EQ(OsdManagerTopView::GetResolutionIndex(), 8);
}

TEST_F(OsdManagerTest, TopViewHalvesEveryPlaneWindow)
{
    store_.set(SetupSlot::GetVideoOutputIndex, 4);
    sim::gdma().clear_log();
    // 99 is a count the test cannot produce, so a call that never arrives fails the checks below
    // instead of passing by chance.
    size_t configsAt3217 = 99, configsAt3183 = 99;
    // The answers note how many window configurations had been logged when each call came in. This
    // turns the order of RPC calls and window writes into plain numbers.
    sim::video_dsp().set_answer(3217, [&](const sim::RpcBytes&) {
        configsAt3217 = sim::gdma().log_of(sim::kGdmaConfig).size();
        sim::RpcBytes ok;
        sim::rpc_append_word(ok, S_OK);
        return ok;
    });
    sim::video_dsp().set_answer(3183, [&](const sim::RpcBytes&) {
        configsAt3183 = sim::gdma().log_of(sim::kGdmaConfig).size();
        sim::RpcBytes ok;
        sim::rpc_append_word(ok, S_OK);
        return ok;
    });
    // Calls made during set-up are in the record too, so only the increase is checked.
    const size_t calls3216 = sim::video_dsp().calls_of(100, 3216).size();
    EXPECT_EQ(manager_->SetTopView(true), S_OK);  // plane 1 goes to the video agent last
    ASSERT_EQ(sim::video_dsp().calls_of(100, 3216).size(), calls3216 + 1);
    const sim::RpcBytes on = sim::video_dsp().calls_of(100, 3216).back();
    // The arguments start at byte 24 of the recorded call; the first is a four-byte plane number,
    // so the on flag sits at offset 4 behind it.
    EXPECT_EQ(on.at(24 + 4), 1);  // {plane 1, on, ...}
    const sim::RpcBytes p3217 = sim::video_dsp().calls_of(100, 3217).back();
    EXPECT_EQ(p3217.at(24 + 4), 1);
    EXPECT_EQ(p3217.at(24 + 5), 5);
    // Call 3217 comes before any window is changed, and 3183 for plane 1 only after planes 0 and 2
    // have been written.
    EXPECT_EQ(configsAt3217, 0u);
    EXPECT_EQ(configsAt3183, 2u);

    const auto configs = sim::gdma().log_of(sim::kGdmaConfig);
    ASSERT_EQ(configs.size(), 2u);
    const int planes[] = {0, 2};
    for (size_t i = 0; i < 2; ++i) {
        VIDEO_RPC_OSD_WINDOW_CONFIG rec{};
        memcpy(&rec, configs[i].bytes.data(), sizeof rec);
        EXPECT_EQ(rec.plane, planes[i]);
        EXPECT_EQ(rec.source.width, 1920);
        EXPECT_EQ(rec.source.height, 1080);
        EXPECT_EQ(rec.display.x, 0);
        EXPECT_EQ(rec.display.y, 0);
        // The width is kept and only the height is halved: 1080 / 2 = 540.
        EXPECT_EQ(rec.display.width, 1920);
        EXPECT_EQ(rec.display.height, 540);
    }
    const sim::RpcBytes call = sim::video_dsp().calls_of(100, 3183).back();
    // On the wire: plane, source, display (x, y, width, height as 16-bit
    // big-endian values), go.
    ASSERT_EQ(call.size(), 24u + 21u);
    EXPECT_EQ(sim::rpc_word(call, 24), 1u);
    // The display rectangle follows 4 bytes of plane and 8 of source, hence offset 12. Its width
    // begins at byte 4 and its height at byte 6: 540 is 0x021C, sent as 0x02 and 0x1C.
    EXPECT_EQ(call.at(24 + 12 + 4), 1920 >> 8);
    EXPECT_EQ(call.at(24 + 12 + 6), 540 >> 8);
    EXPECT_EQ(call.at(24 + 12 + 7), 540 & 0xFF);

    sim::gdma().clear_log();
    EXPECT_EQ(manager_->SetTopView(false), S_OK);
    // Still one call: switching off does not send 3217 again, and the windows return to the full
    // 1080 rows.
    EXPECT_EQ(sim::video_dsp().calls_of(100, 3217).size(), 1u);
    VIDEO_RPC_OSD_WINDOW_CONFIG rec{};
    memcpy(&rec, sim::gdma().log_of(sim::kGdmaConfig).at(0).bytes.data(), sizeof rec);
    EXPECT_EQ(rec.display.height, 1080);
}

TEST_F(OsdManagerTest, OverlaysTakeTheLastFreeSlot)
{
    std::vector<surface_info_t*> surfaces;
    // One surface more than the five slots, for the request that must be refused.
    for (int i = 0; i < 6; ++i)
        surfaces.push_back(make(16, 16));
    for (int i = 0; i < 5; ++i) {
        OSD_OVERLAY_REQUEST r{};
        r.x = 10 * i;
        r.width = 16;
        r.height = 16;
        r.surface = surfaces[size_t(i)];
        r.alpha = 200;
        ASSERT_EQ(manager_->AddOverlay(r), 0);
        // Slots fill from the top index down: request 0 lands in slot 4 and request 4 in slot 0.
        EXPECT_TRUE(manager_->Overlay(4 - i).active);
        EXPECT_EQ(manager_->Overlay(4 - i).surface, surfaces[size_t(i)]);
        EXPECT_EQ(manager_->Overlay(4 - i).x, 10 * i);
        EXPECT_EQ(manager_->Overlay(4 - i).alpha, 200);
    }
    // The surface identifies an overlay. A second request for it succeeds but changes nothing, so
    // slot 2 keeps x = 20.
    OSD_OVERLAY_REQUEST again{};
    again.surface = surfaces[2];
    again.x = 999;
    EXPECT_EQ(manager_->AddOverlay(again), 0);  // already there: unchanged
    EXPECT_EQ(manager_->Overlay(2).x, 20);
    OSD_OVERLAY_REQUEST sixth{};
    sixth.surface = surfaces[5];
    EXPECT_EQ(manager_->AddOverlay(sixth), -1);

    // Shown with the main OSD, each through a plane-0 handle.
    ASSERT_EQ(manager_->showOSD(OSD_SHOW_MAIN), S_OK);
    EXPECT_NE(manager_->Overlay(0).handle, 0);
    // The top four bits of a window handle are its plane.
    EXPECT_EQ(manager_->Overlay(0).handle >> 28, 0);
    // This surface was the fifth, in slot 0. Removal clears the handle as well and makes the slot
    // free for the request refused before.
    EXPECT_EQ(manager_->RemoveOverlay(surfaces[4]), 0);
    EXPECT_FALSE(manager_->Overlay(0).active);
    EXPECT_EQ(manager_->Overlay(0).handle, 0);
    EXPECT_EQ(manager_->AddOverlay(sixth), 0);
    EXPECT_EQ(manager_->Overlay(0).surface, surfaces[5]);
}

TEST_F(OsdManagerTest, MainOsdWindowsAndHiding)
{
    // The middle windows may use only the rows between the two bands. The first rectangle covers
    // rows 100 to 299; clipped to start at 155 it keeps 300 - 155 = 145 rows. The second has no
    // width and gets no handle.
    manager_->SetWindows(OSD_RECT{100, 100, 200, 200}, OSD_RECT{0, 0, 0, 50});
    ASSERT_EQ(manager_->showOSD(OSD_SHOW_MAIN | 0x80), S_OK);
    // The unknown flag 0x80 is dropped and not stored.
    EXPECT_EQ(manager_->GetShowFlags(), uint32_t(OSD_SHOW_MAIN));
    EXPECT_NE(manager_->TopHandle(), 0);
    EXPECT_NE(manager_->BottomHandle(), 0);
    EXPECT_NE(middle_[0], 0);  // clipped to the middle area
    EXPECT_EQ(middle_[1], 0);  // no size
    sim::OsdWindow w;
    ASSERT_TRUE(window_at(2, 155, &w));
    EXPECT_EQ(w.rect.x, 100);
    EXPECT_EQ(w.rect.height, 145);
    EXPECT_TRUE(Bluish(panel(10, 10)));
    EXPECT_TRUE(Bluish(panel(150, 200)));
    // Between the bands the main OSD shows only inside the middle windows; this pixel lies in none
    // of them.
    EXPECT_EQ(panel(50, 500), 0xFF000000u);
    EXPECT_TRUE(Bluish(panel(10, 1079)));

    ASSERT_EQ(manager_->Hide(OSD_SHOW_MAIN), S_OK);
    EXPECT_EQ(manager_->TopHandle(), 0);
    EXPECT_EQ(middle_[0], 0);

    manager_->showOSD(OSD_SHOW_MAIN);
    // Changing the plane while the main OSD is shown moves its windows, as the plane bits of the
    // new handle show.
    ASSERT_EQ(manager_->SetPlane(1), S_OK);
    EXPECT_EQ(manager_->GetPlane(), 1);
    EXPECT_EQ(manager_->TopHandle() >> 28, 1);
}

TEST_F(OsdManagerTest, ShowOsdPutsTheWholeSurfaceHandleInTheEnvironment)
{
    // Removes a value left by earlier code, so the one read back must come from this call. It is
    // written even with no show flags, as the full pointer in decimal.
    unsetenv("ZARN_DISPLAY_SURFACE");
    ASSERT_EQ(manager_->showOSD(0), S_OK);
    const char* value = getenv("ZARN_DISPLAY_SURFACE");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), std::to_string(reinterpret_cast<intptr_t>(main_)));
}

TEST_F(OsdManagerTest, DrawingArea)
{
    EXPECT_EQ(manager_->ShowDrawArea(0, 0, 10, 10, false), E_FAIL);  // no surface yet
    surface_info_t* d = manager_->GetDrawSurface(300, 200);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(*manager_->GetDrawSurfaceField(), d);
    DG_WaitComplete(d);
    // The far corner stands for the whole surface: a new drawing surface is filled with the colour
    // key.
    EXPECT_EQ(px<uint32_t>(d, 299, 199) & 0xFFFFFF, OSD_COLOR_KEY);
    EXPECT_EQ(manager_->GetDrawSurface(100, 100), d);  // big enough already
    ASSERT_EQ(DG_DrawRectangle(d, 0, 0, 100, 100, kGreen, 0), S_OK);
    ASSERT_EQ(manager_->ShowDrawArea(600, 500, 100, 100, false), S_OK);
    sim::OsdWindow w;
    ASSERT_TRUE(window_at(0, 500, &w));
    EXPECT_EQ(w.rect.x, 600);
    EXPECT_EQ(w.alpha, 0);  // per-pixel alpha

    // Hiding keeps the rectangle, so EnableDrawArea can bring the window back; ResetDrawArea
    // forgets it.
    ASSERT_EQ(manager_->HideDrawArea(), S_OK);
    EXPECT_FALSE(window_at(0, 500, &w));
    ASSERT_EQ(manager_->EnableDrawArea(true), S_OK);  // the stored rectangle again
    EXPECT_TRUE(window_at(0, 500, &w));
    ASSERT_EQ(manager_->ResetDrawArea(), S_OK);
    EXPECT_FALSE(window_at(0, 500, &w));
    ASSERT_EQ(manager_->EnableDrawArea(false), S_OK);  // no rectangle: nothing shown
    EXPECT_FALSE(window_at(0, 500, &w));
}

TEST_F(OsdManagerTest, AlphasAndTimerMessagesOfOthers)
{
    manager_->PostBanner(OSD_BANNER_CALLER_DRAWN, 0, nullptr, 0, 0, 5, FillRed, 0, 0, -1);
    const uint32_t before = panel(100, 100);
    // A lower window alpha lets more of the black panel through, so the red channel falls.
    ASSERT_EQ(manager_->SetAlpha(0x1, 0x40, 0x99, 0x99), S_OK);
    const uint32_t after = panel(100, 100);
    EXPECT_LT((after >> 16) & 0xFF, (before >> 16) & 0xFF);
    // A message of another timer leaves the banner alone.
    OSD_MESSAGE m{};
    m.kind = OSD_MESSAGE_KIND_TIMER;
    OsdMessageSetTimerId(m, uint32_t(manager_->TimerId()) + 1);
    // The clock is now past the banner's 5 s, so only the foreign timer id keeps the first message
    // from removing it. OnTimer returns 0 in both cases; the surface shows the difference.
    board().clock().advance_to(timespec{kStart + 6, 0});
    EXPECT_EQ(manager_->OnTimer(&m), 0);
    EXPECT_NE(manager_->BannerSurface(), nullptr);
    OsdMessageSetTimerId(m, uint32_t(manager_->TimerId()));
    EXPECT_EQ(manager_->OnTimer(&m), 0);
    EXPECT_EQ(manager_->BannerSurface(), nullptr);
}

using OsdManagerDeathTest = OsdManagerTest;

TEST_F(OsdManagerDeathTest, OnlyOneManager)
{
    // The fixture already owns a manager, so constructing another must hit the assertion.
    // EXPECT_DEATH runs the statement in a child process, which leaves the fixture's manager
    // untouched.
    EXPECT_DEATH({ OsdManagerTopView second; }, "Assertion `0' failed");
}

}  // namespace

}  // namespace osd_manager_test
