/*
 * Turns posted banners, show flags and windows of the main OSD into DG display calls. Posting,
 * removing and timer ticks lead to Update, which drops expired banners from the head of the list,
 * draws the newest into the banner surface and, when forced, goes on to UpdateLayers. UpdateLayers
 * passes both screen bands to ShowBand, which has ComposeBanner merge the banner with the main
 * OSD. m_showFlags carries what is shown from one call to the next, and m_style decides which band
 * holds the banner. m_lock is taken before m_listLock, never after it. Init has to come before
 * anything that reaches UpdateLayers, because m_vout is dereferenced there.
 */
#include "graphics/osd/osd_manager_top_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/time.h>

#include "graphics/dg/dg.h"
#include "graphics/osd/osd_message_queue.h"
#include "graphics/resource/resource.h"
#include "graphics/text/render.h"
#include "graphics/video_output/vout_util.h"
#include "platform/board.h"
#include "platform/board_assert.h"
#include "platform/osal_guard.h"
#include "platform/setup_class.h"
#include "platform/sys_timer.h"

#define OSD_ASSERT(expr)                                                              \
    do {                                                                              \
        if (!(expr))                                                                  \
            __assert_fail(#expr, "OsdManagerTopView", __LINE__, __PRETTY_FUNCTION__); \
    } while (0)

// The source window of a row is read by resolution index and the destination by output format, so
// the two need not come from the same row. Index 3 with format 5 scales a 1280x720 source to
// 1920x1080.
const OSD_RESOLUTION kOsdResolutions[OSD_RESOLUTIONS] = {
    {576, 720, {0, 0, 720, 576}, {0, 0, 720, 480}},
    {576, 720, {0, 0, 720, 576}, {0, 0, 720, 576}},
    {720, 1280, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
    {720, 1280, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
    {1080, 1280, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
    {1080, 1280, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
    {576, 1280, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
    {600, 800, {0, 0, 800, 600}, {0, 0, 800, 600}},
    {576, 0, {0, 0, 1366, 768}, {0, 0, 1366, 768}},
    {576, 0, {0, 0, 3840, 2160}, {0, 0, 3840, 2160}},
    {576, 0, {0, 0, 4096, 2160}, {0, 0, 4096, 2160}},
};

OsdManagerTopView* g_pOsdManagerTopView = nullptr;

namespace {

int32_t g_resolutionIndex = 5;
bool g_instanceExists = false;

constexpr int32_t kDefaultResolution = 5;
constexpr uint32_t kBlitCopy = 11;
// 565 is 720 - 155, the first row of the bottom band on a 720-row screen. A layout y of 585
// therefore lands on row 20 of the banner surface.
constexpr int32_t kLayoutYOrigin = 565;  // layout y values count from the banner's screen row

int64_t NowSeconds()
{
    // Whole seconds only, so a banner can last up to a second less than asked: posted at 100.9 for
    // 5 seconds, it expires once the clock reads 105.
    timeval tv{};
    board_gettimeofday(&tv);
    return tv.tv_sec;
}

// The settings store's video output format; an answer outside the tables
// (or no store) counts as the default format.
int32_t OutputFormat()
{
    SetupClass* setup = SetupClass::GetInstance();
    const int32_t format = setup != nullptr ? setup->GetVideoOutputIndex() : kDefaultResolution;
    return format >= 0 && format < OSD_RESOLUTIONS ? format : kDefaultResolution;
}

int32_t Or(int32_t value, int32_t fallback) { return value != -1 ? value : fallback; }

surface_info_t* CreateArgbSurface(int32_t width, int32_t height)
{
    SURFACEDESC desc{};
    desc.size = sizeof desc;
    desc.width = width;
    desc.height = height;
    desc.colorKey = OSD_COLOR_KEY;
    desc.pixelFormat = ARGB8888;
    desc.memoryType = DG_MEMORY_LINEAR;
    return DG_CreateSurface(&desc);
}

void CloseSurface(surface_info_t** surface)
{
    if (*surface != nullptr)
        DG_CloseSurface(*surface);
    *surface = nullptr;
}

// Releases a display handle without committing its plane.
void ReleaseDeferred(int32_t* handle)
{
    if (*handle != 0)
        DG_ReleaseDisplayHandleDeferred(*handle);
    *handle = 0;
}

// A handle of the plane when *handle has none; false when none is free.
bool TakeHandle(int32_t* handle, int32_t plane)
{
    if (*handle == 0) {
        // On failure *handle stays 0, so the next update simply tries again.
        const int32_t h = DG_AllocDisplayHandle(plane);
        if (h == -1)
            return false;
        *handle = h;
    }
    return true;
}

OSD_RECT Intersect(const OSD_RECT& a, const OSD_RECT& b)
{
    if (a.width == 0 || a.height == 0)
        return OSD_RECT{0, 0, 0, 0};
    // Rectangles that only touch give x1 == x0 or y1 == y0 and count as empty. A window {0, 100,
    // 1280, 200} cut to a middle area {0, 155, 1280, 410} becomes {0, 155, 1280, 145}.
    const int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0)
        return OSD_RECT{0, 0, 0, 0};
    return OSD_RECT{x0, y0, x1 - x0, y1 - y0};
}

void FreeBanner(OSD_BANNER* banner)
{
    // The text comes from strdup and the record from new, hence the two kinds of release.
    free(banner->text);
    delete banner;
}

}  // namespace

// ---- construction ------------------------------------------------------------------------

OsdManagerTopView::OsdManagerTopView()
{
    if (g_instanceExists)
        __assert_fail("0", "OsdManagerTopView", __LINE__, __PRETTY_FUNCTION__);
    osal_MutexCreate(&m_listLock);
    osal_MutexCreate(&m_lock);
    // Construction resets the static index, so a SetResolutionIndex call made earlier has no
    // lasting effect.
    g_resolutionIndex = kDefaultResolution;
    g_instanceExists = true;
}

OsdManagerTopView::~OsdManagerTopView()
{
    // The timer goes first, while the queue can still be given this object's handle.
    KillTimer();
    CloseSurface(&m_bannerSurface);
    CloseSurface(&m_backupSurface);
    CloseSurface(&m_drawSurface);
    ReleaseDrawHandle();
    while (m_banners != nullptr) {
        OSD_BANNER* next = m_banners->next;
        FreeBanner(m_banners);
        m_banners = next;
    }
    g_instanceExists = false;
    osal_MutexDestroy(&m_listLock);
    osal_MutexDestroy(&m_lock);
}

HRESULT OsdManagerTopView::Init(VoutUtil* vout, int32_t* middleHandles, int32_t longImage, int32_t shortImage,
                                int32_t initValue, surface_info_t** mainSurface)
{
    m_vout = vout;
    // Only pointers are kept: middleHandles is the caller's array of two handles, and mainSurface
    // is followed at each use, so the caller can swap the main surface without calling Init again.
    // Both must outlive the manager's use of them.
    m_middleHandles = middleHandles;
    m_longImage = longImage;
    m_shortImage = shortImage;
    m_initValue = initValue;
    m_mainSurface = mainSurface;
    return 0;
}

void OsdManagerTopView::SetResolutionIndex(int32_t index)
{
    // -1 derives the index from the output format but caps it at 3, so format 5 (1080 rows) gives
    // a 720-row, 1280-wide OSD that the plane scales up. Any other index outside the table leaves
    // the current one in place.
    if (index == -1) {
        index = OutputFormat();
        if (index >= 4)
            index = 3;
    }
    if (index >= 0 && index < OSD_RESOLUTIONS)
        g_resolutionIndex = index;
}

int32_t OsdManagerTopView::GetResolutionIndex() { return g_resolutionIndex; }

const OSD_RESOLUTION& OsdManagerTopView::Resolution() const { return kOsdResolutions[g_resolutionIndex]; }

VIDEO_RPC_RECT OsdManagerTopView::Destination() const
{
    // Follows the output format and not the resolution index. In top view the height is halved,
    // for example 1080 to 540.
    VIDEO_RPC_RECT d = kOsdResolutions[OutputFormat()].destination;
    if (m_topView)
        d.height = uint16_t(d.height / 2);
    return d;
}

HRESULT OsdManagerTopView::ConfigurePlane(int32_t plane)
{
    return m_vout->ConfigureDisplayWindow(plane, Resolution().source, Destination(), 0);
}

// ---- display windows ---------------------------------------------------------------------

HRESULT OsdManagerTopView::SetTopView(bool on)
{
    // Set before the planes are configured, because Destination reads it.
    m_topView = on;
    m_vout->Proc3216(on ? 1 : 0);
    if (on)
        m_vout->Proc3217(1, 5);
    HRESULT result = S_OK;
    // The returned result is that of plane 1, the last one configured.
    for (int32_t plane : {0, 2, 1})
        result = ConfigurePlane(plane);
    return result;
}

HRESULT OsdManagerTopView::showOSD(uint32_t flags)
{
    OsalMutexGuard guard(&m_lock);
    UpdateLayers(flags);
    // The handle's whole value: a surface handle is a 64-bit pointer here.
    const intptr_t surface = m_mainSurface != nullptr ? reinterpret_cast<intptr_t>(*m_mainSurface) : 0;
    // Published in decimal through the process environment. setenv copies the string, so the local
    // may go out of scope.
    const std::string value = std::to_string(surface);
    const int set = setenv("ZARN_DISPLAY_SURFACE", value.c_str(), 1);
    OSD_ASSERT(set == 0);
    return S_OK;
}

HRESULT OsdManagerTopView::Hide(uint32_t flags)
{
    OsalMutexGuard guard(&m_lock);
    // UpdateLayers can only add flags, so they are cleared here first. A hidden banner stays in
    // the list: ordinary timer ticks do not bring it back, but a forced Update does.
    m_showFlags &= ~flags;
    UpdateLayers(0);
    return S_OK;
}

HRESULT OsdManagerTopView::SetAlphaMode(int32_t mode)
{
    OsalMutexGuard guard(&m_lock);
    m_alphaMode = mode;
    UpdateLayers(0);
    return S_OK;
}

HRESULT OsdManagerTopView::SetAlpha(uint32_t mask, uint8_t alpha0, uint8_t alpha1, uint8_t alpha2)
{
    OsalMutexGuard guard(&m_lock);
    // Bit i of mask selects byte i of m_alphas. Byte 0 applies to a banner shown without the main
    // OSD, byte 1 to everything that contains the main OSD. Mask 2 with alpha1 0x80 turns 0xE0E0E0
    // into 0xE080E0. Values that are already set cause no display update.
    const uint8_t values[3] = {alpha0, alpha1, alpha2};
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        const uint32_t shift = 8u * uint32_t(i);
        if ((mask & (1u << i)) == 0 || ((m_alphas >> shift) & 0xFF) == values[i])
            continue;
        m_alphas = (m_alphas & ~(0xFFu << shift)) | uint32_t(values[i]) << shift;
        changed = true;
    }
    if (changed)
        UpdateLayers(0);
    return S_OK;
}

HRESULT OsdManagerTopView::SetColorKeyMode(int32_t mode)
{
    // Stored only; the next layer update passes it to DG.
    m_keyMode = mode;
    return S_OK;
}

HRESULT OsdManagerTopView::SetPlane(int32_t plane)
{
    // Handles belong to the plane they were allocated on, so all of them are given back here and
    // UpdateLayers takes new ones on the new plane. If none was held, nothing was on screen and
    // the new plane is first configured at the next update. The drawing area stays off until
    // GetDrawSurface or EnableDrawArea turns it on again.
    m_plane = plane;
    m_drawShown = false;
    bool released = m_drawHandle != 0;
    ReleaseDrawHandle();
    for (int32_t* handle : {&m_topHandle, &m_bottomHandle, m_middleHandles, m_middleHandles + 1}) {
        if (handle == nullptr || *handle == 0)
            continue;
        DG_ReleaseDisplayHandle(*handle);
        *handle = 0;
        released = true;
    }
    if (released)
        UpdateLayers(0);
    return S_OK;
}

HRESULT OsdManagerTopView::SetWindows(const OSD_RECT& first, const OSD_RECT& second)
{
    OsalMutexGuard guard(&m_lock);
    const OSD_RECT given[2] = {first, second};
    // A window with one zero side is stored as all zeros, so later checks see one form of empty.
    // The new windows appear at the next layer update.
    for (int i = 0; i < 2; ++i)
        m_windows[i] = given[i].width != 0 && given[i].height != 0 ? given[i] : OSD_RECT{0, 0, 0, 0};
    return S_OK;
}

HRESULT OsdManagerTopView::SetMode(int32_t mode)
{
    OsalMutexGuard guard(&m_lock);
    if (mode != m_mode) {
        m_mode = mode;
        // Mode 1 limits how long a banner is visible, and Update stops the timer once that time is
        // over. Leaving the mode must therefore show the banner again and restart the timer;
        // entering it takes effect at the next tick.
        if (mode != 1) {
            Update(true);
            RestartTimer();
        }
    }
    return S_OK;
}

// ---- banners -----------------------------------------------------------------------------

OSD_BANNER* OsdManagerTopView::PostBanner(uint32_t type, int32_t image, const char* text, uint32_t color1,
                                          uint32_t color2, int32_t durationSeconds, OSD_BANNER_DRAW draw,
                                          int32_t style, uint32_t redraw, int32_t textFlags)
{
    return PostBannerEx(type, image, text, color1, color2, durationSeconds, draw, style, redraw, textFlags, nullptr);
}

OSD_BANNER* OsdManagerTopView::PostBannerEx(uint32_t type, int32_t image, const char* text, uint32_t color1,
                                            uint32_t color2, int32_t durationSeconds, OSD_BANNER_DRAW draw,
                                            int32_t style, uint32_t redraw, int32_t textFlags,
                                            std::unique_ptr<OSD_BANNER_LAYOUT> layout)
{
    OsalMutexGuard guard(&m_lock);
    // This local record is copied into the list, and the copy takes over the strdup'd text, so it
    // must not be freed here.
    OSD_BANNER b{};
    b.type = type;
    b.posted = NowSeconds();
    b.expiry = b.posted + durationSeconds;
    b.redraw = redraw;
    b.style = style;
    b.image = image;
    // A draw function takes precedence: text, colours and text flags are then ignored. DrawBanner
    // calls it for the caller-drawn type only, with m_lock held and possibly before this call
    // returns.
    if (draw != nullptr) {
        b.draw = draw;
    } else {
        b.text = text != nullptr ? strdup(text) : nullptr;
        b.color1 = color1;
        b.color2 = color2;
        b.textFlags = textFlags;
    }
    b.layout = OSD_BANNER_LAYOUT{-1, -1, -1, -1, -1};
    if (layout != nullptr) {
        b.hasLayout = true;
        b.layout = *layout;
    }
    OSD_BANNER* pushed = nullptr;
    PushBanner(b, &pushed);
    // With a duration of 0, expiry equals the posting time and this call already removes the
    // banner, so the result is null. The timer is started even then; its first tick finds nothing
    // to show and stops it.
    Update(true);
    RestartTimer();
    // A banner already expired is gone again: no pointer to freed memory.
    return InList(pushed) ? pushed : nullptr;
}

HRESULT OsdManagerTopView::RemoveBanner(OSD_BANNER* banner)
{
    OsalMutexGuard guard(&m_lock);
    // Null stands for the newest banner. A pointer that is no longer in the list changes nothing.
    if (banner == nullptr)
        banner = m_banners;
    if (banner != nullptr && UnlinkBanner(banner))
        Update(true);
    return S_OK;
}

HRESULT OsdManagerTopView::RemoveBannersOfType(uint32_t type)
{
    OsalMutexGuard guard(&m_lock);
    // The type is compared as a whole value, not bit by bit.
    UnlinkBannersOfType(type);
    Update(true);
    return S_OK;
}

void OsdManagerTopView::PushBanner(const OSD_BANNER& banner, OSD_BANNER** pushed)
{
    OsalMutexGuard guard(&m_listLock);
    // New banners go to the head, so the list runs from newest to oldest and only the newest is
    // shown.
    OSD_BANNER* copy = new OSD_BANNER(banner);
    copy->next = m_banners;
    m_banners = copy;
    *pushed = copy;
}

bool OsdManagerTopView::PeekBanner(OSD_BANNER* out)
{
    OsalMutexGuard guard(&m_listLock);
    // The copy shares its text pointer with the list entry, so it is usable only while that entry
    // exists. Update relies on m_lock to keep other callers from removing it meanwhile.
    if (m_banners == nullptr)
        return false;
    *out = *m_banners;
    return true;
}

bool OsdManagerTopView::InList(const OSD_BANNER* banner)
{
    OsalMutexGuard guard(&m_listLock);
    // Compares addresses without reading through the pointer, so a banner that has already been
    // freed can be asked about.
    for (const OSD_BANNER* b = m_banners; b != nullptr; b = b->next)
        if (b == banner)
            return true;
    return false;
}

bool OsdManagerTopView::UnlinkBanner(OSD_BANNER* banner)
{
    OsalMutexGuard guard(&m_listLock);
    // The banner is read only after its address was found in the list, which makes a stale pointer
    // a plain miss.
    for (OSD_BANNER** link = &m_banners; *link != nullptr; link = &(*link)->next) {
        if (*link != banner)
            continue;
        *link = banner->next;
        FreeBanner(banner);
        return true;
    }
    return false;
}

void OsdManagerTopView::UnlinkBannersOfType(uint32_t type)
{
    OsalMutexGuard guard(&m_listLock);
    // After a removal link stays put, since it already points to the following entry; this handles
    // neighbours of the same type and matches at the head.
    for (OSD_BANNER** link = &m_banners; *link != nullptr;) {
        OSD_BANNER* b = *link;
        if (b->type == type) {
            *link = b->next;
            FreeBanner(b);
        } else {
            link = &b->next;
        }
    }
}

// ---- the timer ---------------------------------------------------------------------------

void OsdManagerTopView::KillTimer()
{
    if (m_timerId != -1)
        OsdMessageQueue::GetInstance()->KillTimer(TimerHandle(), uint32_t(m_timerId));
    m_timerId = -1;
}

void OsdManagerTopView::RestartTimer()
{
    // Stopping the old timer first keeps one timer at most and starts the interval afresh.
    KillTimer();
    m_timerId = int32_t(OsdMessageQueue::GetInstance()->SetTimer(TimerHandle(), SYS_TIMER_ALLOCATE_ID,
                                                                 OSD_REFRESH_MS));
}

int OsdManagerTopView::OnTimer(const OSD_MESSAGE* message)
{
    OsalMutexGuard guard(&m_lock);
    // A message still queued from a timer that was stopped carries another id and is ignored.
    if (message != nullptr && OsdMessageTimerId(*message) == uint32_t(m_timerId))
        Update(false);
    return 0;
}

HRESULT OsdManagerTopView::Recompose()
{
    OsalMutexGuard guard(&m_lock);
    // Brings the composed rows up to date with the main OSD without redrawing the banner or
    // touching display handles.
    ComposeBanner(m_showFlags);
    return S_OK;
}

// ---- update and drawing ------------------------------------------------------------------

void OsdManagerTopView::Update(bool force)
{
    const int64_t now = NowSeconds();
    OSD_BANNER head{};
    bool found = false, unlinked = false;
    // Only the head is tested, so an older banner can outlive its expiry unseen. If A expires at
    // 105 and a newer B at 111, A stays in the list until B goes at 111, and is then dropped in
    // the same loop.
    while (PeekBanner(&head)) {
        if (now < head.expiry) {
            found = true;
            break;
        }
        unlinked |= UnlinkBanner(m_banners);
    }
    bool visible = found && (head.type & OSD_BANNER_SHOWN_TYPES) != 0;
    // In mode 1 a banner shows for three clock seconds whatever its duration: posted at 100, it is
    // visible at 100, 101 and 102, and at 103 the test 100 < 100 fails. It remains in the list
    // until it expires.
    if (visible && m_mode == 1)
        visible = now - 3 < head.posted;

    if (!visible) {
        KillTimer();
        m_showFlags &= ~OSD_SHOW_BANNER;
        // The bands must stop showing the banner surface before it is closed below.
        UpdateLayers(0);
        CloseSurface(&m_bannerSurface);
        CloseSurface(&m_backupSurface);
        return;
    }
    if (m_bannerSurface == nullptr)
        m_bannerSurface = CreateArgbSurface(OSD_BANNER_WIDTH, OSD_BANNER_SURFACE_HEIGHT);
    if (m_backupSurface == nullptr)
        m_backupSurface = CreateArgbSurface(OSD_BANNER_WIDTH, OSD_BANNER_HEIGHT);
    if (head.style != m_style) {
        // The band moves: take it off its old place once.
        const uint32_t saved = m_showFlags;
        m_showFlags &= ~OSD_SHOW_BANNER;
        // Runs while m_style still holds the old style, because UpdateLayers picks the band from
        // it.
        UpdateLayers(0);
        m_showFlags = saved;
        m_style = head.style;
        force = true;
    }
    // A plain tick keeps the banner pixels as they are. They are drawn again when forced, when an
    // expired banner uncovered an older one, or when the banner asks for it.
    if (force || unlinked || head.redraw != 0)
        DrawBanner(head);
    // Without force the band is only composed again, so changes in the main OSD behind the banner
    // show through at the next tick while the display handles stay as they are.
    if (force)
        UpdateLayers(OSD_SHOW_BANNER);
    else
        ComposeBanner(m_showFlags);
}

OSD_BANNER_PARTS OsdManagerTopView::LayoutBanner(const OSD_BANNER& banner, int32_t textLength,
                                                 const image_info_t* icon)
{
    OSD_BANNER_PARTS p{};
    // DrawBanner chooses the background afterwards, from the text length.
    p.background = -1;
    const OSD_BANNER_LAYOUT& l = banner.layout;
    const bool hasText = banner.text != nullptr && textLength > 0;
    const int32_t iconWidth = icon != nullptr ? icon->displayWidth : 0;
    const int32_t iconHeight = icon != nullptr ? icon->displayHeight : 0;
    if (banner.type == OSD_BANNER_TEXT) {
        p.drawn = true;
        p.icon = OSD_RECT{Or(l.imageX, 103), l.imageY != -1 ? l.imageY - kLayoutYOrigin : 20, iconWidth, iconHeight};
        p.hasText = hasText;
        p.fontHeight = Or(l.fontHeight, 42);
        p.textFlags = Or(banner.textFlags, 0x100010);
        // With an icon 40 wide and no layout, the text starts at 40 + 116 = 156 and gets 1280 -
        // 156 = 1124 columns. A given textX of 200 is moved to 246 beside an icon but used
        // unchanged without one.
        const int32_t x = icon != nullptr ? (l.textX != -1 ? l.textX + 46 : iconWidth + 116) : Or(l.textX, 106);
        p.text = OSD_RECT{x, l.textY != -1 ? l.textY - kLayoutYOrigin : 20, icon != nullptr ? OSD_BANNER_WIDTH - x : 1174,
                          54};
        return p;
    }
    if (banner.type == OSD_BANNER_COMPACT) {
        p.drawn = true;
        // Centres the icon in the 105 rows from row 20 down to the end of the banner: a height of
        // 45 gives (105 - 45) / 2 = 30, so it starts at row 50. Taller icons start at row 20. The
        // text shares the icon's corner and is drawn over it; layout values are not used for this
        // type.
        const int32_t down = iconHeight < 105 ? (105 - iconHeight) / 2 : 0;
        p.icon = OSD_RECT{853, 20 + down, iconWidth, iconHeight};
        p.hasText = hasText;
        p.text = OSD_RECT{853, 20, 231, 125};
        p.fontHeight = 54;
        p.textFlags = Or(banner.textFlags, 0x100011);
    }
    return p;
}

void OsdManagerTopView::DrawBanner(const OSD_BANNER& banner)
{
    surface_info_t* s = m_bannerSurface;
    // Everything starts as colour key, so whatever is not painted stays transparent. The early
    // returns below thus leave an empty banner, not the previous one.
    DG_DrawRectangle(s, 0, 0, OSD_BANNER_WIDTH, OSD_BANNER_HEIGHT, OSD_COLOR_KEY, 0);
    if (banner.type == OSD_BANNER_CALLER_DRAWN) {
        if (banner.draw != nullptr)
            banner.draw(s);
        return;
    }
    ResourceMgr* resources = ResourceMgr::GetInstance();
    FontRenderer* font = nullptr;
    // Tested before the icon is fetched, so this return has no image to release.
    if (resources == nullptr || !resources->GetFont(&font, -1) || font == nullptr)
        return;
    image_info_t* icon = nullptr;
    // A failed lookup counts as no icon, which also moves the text of a text banner to its
    // position without one.
    if (!resources->GetImage(banner.image, &icon))
        icon = nullptr;
    // Length in bytes, not characters. Over 6 takes the long background, 2 to 6 the short one,
    // less than 2 none; a single three-byte UTF-8 character takes the short one, three of them (9
    // bytes) the long one.
    const int32_t length = banner.text != nullptr ? int32_t(strlen(banner.text)) : 0;
    OSD_BANNER_PARTS parts = LayoutBanner(banner, length, icon);
    if (!parts.drawn) {
        if (icon != nullptr)
            resources->ReleaseImage(banner.image);
        return;
    }
    if (banner.type == OSD_BANNER_TEXT)
        parts.background = length > 6 ? m_longImage : length >= 2 ? m_shortImage : -1;

    image_info_t* background = nullptr;
    if (parts.background != -1 && resources->GetImage(parts.background, &background) && background != nullptr) {
        DG_DrawImageKeyed(s, 106, 20, background->displayWidth, background->displayHeight, background, DG_KEY_SOURCE,
                          OSD_COLOR_KEY);
        resources->ReleaseImage(parts.background);
    }
    if (icon != nullptr) {
        const OSD_RECT& r = parts.icon;
        // Filled with 0 first because the icon is drawn keyed on the destination value 0.
        DG_DrawRectangle(s, r.x, r.y, r.width, r.height, 0, 0);
        DG_DrawImageKeyed(s, r.x, r.y, r.width, r.height, icon, DG_KEY_DESTINATION, 0);
        resources->ReleaseImage(banner.image);
    }
    if (parts.hasText) {
        const OSD_RECT& r = parts.text;
        font->DrawTextInRect(s, r.x, r.y, r.width, r.height, int(banner.color1), int(banner.color2), banner.text, 3,
                             parts.textFlags, parts.fontHeight, nullptr, 0, 0, 0, 0, 0x4000, 16, 0.0f, -1.0f, -1, -1,
                             -1, -1, -1, -1);
    }
}

// Band rows in the banner surface: the drawn banner at 0..124, the composed
// band below it, with the main OSD strip above the banner (top style) or
// below it (bottom style).
void OsdManagerTopView::ComposeBanner(uint32_t flags)
{
    const bool bottom = m_style == OSD_BANNER_STYLE_BOTTOM;
    const int32_t bannerRow = bottom ? OSD_BANNER_HEIGHT : OSD_BANNER_HEIGHT + OSD_STRIP_HEIGHT;
    const int32_t stripRow = bottom ? OSD_BANNER_HEIGHT + OSD_BANNER_HEIGHT : OSD_BANNER_HEIGHT;
    surface_info_t* s = m_bannerSurface;
    if ((flags & OSD_SHOW_MAIN) == 0) {
        // Rows 0 to 124 are only read here, so the band can be composed again and again from one
        // drawing. Without the main OSD the strip is filled with the colour key.
        DG_BitBlt(s, 0, bannerRow, OSD_BANNER_WIDTH, OSD_BANNER_HEIGHT, s, 0, 0, 0, kBlitCopy, 0, 0);
        DG_DrawRectangle(s, 0, stripRow, OSD_BANNER_WIDTH, OSD_STRIP_HEIGHT, OSD_COLOR_KEY, 0);
        return;
    }
    surface_info_t* main = m_mainSurface != nullptr ? *m_mainSurface : nullptr;
    const int32_t h = Resolution().screenHeight;
    // Main OSD rows that lie behind the banner and the strip. With 720 rows, bottom style takes
    // rows 565 to 689 for the banner and 690 to 719 for the strip; top style takes 30 to 154 and 0
    // to 29.
    const int32_t underY = bottom ? h - OSD_BAND_HEIGHT : OSD_STRIP_HEIGHT;
    const int32_t stripY = bottom ? h - OSD_STRIP_HEIGHT : 0;
    // The blend happens in the backup surface: main OSD first, then the banner over it with its
    // colour key left out. Blending onto the drawn banner itself would spoil it for the next
    // round.
    DG_BitBlt(m_backupSurface, 0, 0, Resolution().osdWidth, OSD_BANNER_HEIGHT, main, 0, 0, underY, kBlitCopy, 0, 0);
    DG_AlphaBlt(m_backupSurface, 0, 0, OSD_BANNER_WIDTH, OSD_BANNER_HEIGHT, s, 0, 0, 0, 1, 255, 0, 0, 0, 0,
                OSD_COLOR_KEY, 0, 0);
    DG_BitBlt(s, 0, stripRow, OSD_BANNER_WIDTH, OSD_STRIP_HEIGHT, main, 0, 0, stripY, kBlitCopy, 0, 0);
    DG_BitBlt(s, 0, bannerRow, OSD_BANNER_WIDTH, OSD_BANNER_HEIGHT, m_backupSurface, 0, 0, 0, kBlitCopy, 0, 0);
}

void OsdManagerTopView::ShowBand(uint32_t flags, int32_t* handle, int32_t y)
{
    const uint8_t mainAlpha = uint8_t(m_alphas >> 8);
    if ((flags & OSD_SHOW_BANNER) != 0) {
        // A band that includes main OSD pixels uses the main alpha, so it matches the other band
        // and the middle windows.
        const uint8_t alpha = (flags & OSD_SHOW_MAIN) != 0 ? mainAlpha : uint8_t(m_alphas);
        ComposeBanner(flags);
        if (!TakeHandle(handle, m_plane))
            return;
        // The copies into the surface have to be finished before it goes on screen.
        DG_WaitComplete(m_bannerSurface);
        DG_DisplayAreaDeferred(*handle, 0, y, OSD_BANNER_WIDTH, OSD_BAND_HEIGHT, m_bannerSurface, 0,
                               OSD_BANNER_HEIGHT, m_alphaMode, alpha, m_keyMode, OSD_COLOR_KEY);
        return;
    }
    if ((flags & OSD_SHOW_MAIN) != 0) {
        if (!TakeHandle(handle, m_plane))
            return;
        surface_info_t* main = m_mainSurface != nullptr ? *m_mainSurface : nullptr;
        DG_DisplayArea(*handle, 0, y, Resolution().osdWidth, OSD_BAND_HEIGHT, main, 0, y, m_alphaMode, mainAlpha,
                       m_keyMode, OSD_COLOR_KEY);
        // Overlays are handled along with whichever band has no banner. UpdateLayers makes at
        // least one such call each time, so they appear with the main OSD and disappear with it.
        // They take their handles from plane 0, not m_plane.
        for (OVERLAY_SLOT& o : m_overlays) {
            if (!o.active || !TakeHandle(&o.handle, 0))
                continue;
            DG_DisplayArea(o.handle, o.x, o.y, o.width, o.height, o.surface, o.srcX, o.srcY, o.alphaMode, o.alpha,
                           o.keyMode, int32_t(o.key));
        }
        return;
    }
    ReleaseDeferred(handle);
    for (OVERLAY_SLOT& o : m_overlays)
        if (o.active)
            ReleaseDeferred(&o.handle);
}

void OsdManagerTopView::UpdateLayers(uint32_t flags)
{
    // Flags accumulate here and bits outside the mask are dropped; passing 0 refreshes what is
    // already shown.
    m_showFlags |= flags & OSD_SHOW_MASK;
    const uint32_t f = m_showFlags;
    const int32_t h = Resolution().screenHeight;
    // Only one band gets the banner flag. The other shows its part of the main OSD or gives its
    // handle back.
    if (m_style == OSD_BANNER_STYLE_BOTTOM) {
        ShowBand(f & ~OSD_SHOW_BANNER, &m_topHandle, 0);
        ShowBand(f, &m_bottomHandle, h - OSD_BAND_HEIGHT);
    } else {
        ShowBand(f, &m_topHandle, 0);
        ShowBand(f & ~OSD_SHOW_BANNER, &m_bottomHandle, h - OSD_BAND_HEIGHT);
    }
    if (m_middleHandles != nullptr) {
        if ((f & OSD_SHOW_MAIN) != 0) {
            // The main OSD between the two bands: with 720 rows, rows 155 to 564. The windows are
            // cut to it so that they never overlap a band.
            const OSD_RECT middle{0, OSD_BAND_HEIGHT, Resolution().osdWidth, h - 2 * OSD_BAND_HEIGHT};
            OSD_RECT parts[2];
            int last = 0;
            for (int i = 0; i < 2; ++i) {
                parts[i] = Intersect(m_windows[i], middle);
                const bool sized = m_windows[i].width != 0 && m_windows[i].height != 0;
                // A window that no longer reaches the middle area still counts while it holds a
                // handle, so the loop below gets to release it.
                if (sized && (parts[i].width != 0 || m_middleHandles[i] != 0))
                    last = i;
            }
            surface_info_t* main = m_mainSurface != nullptr ? *m_mainSurface : nullptr;
            for (int i = 0; i <= last; ++i) {
                const OSD_RECT& r = parts[i];
                if (r.width == 0) {
                    ReleaseDeferred(&m_middleHandles[i]);
                    continue;
                }
                if (!TakeHandle(&m_middleHandles[i], m_plane))
                    break;
                DG_DisplayArea(m_middleHandles[i], r.x, r.y, r.width, r.height, main, r.x, r.y, m_alphaMode,
                               uint8_t(m_alphas >> 8), m_keyMode, OSD_COLOR_KEY);
            }
        } else {
            ReleaseDeferred(&m_middleHandles[0]);
            ReleaseDeferred(&m_middleHandles[1]);
        }
    }
    // Repeated at every update, so a changed resolution index, output format or top view setting
    // reaches the current plane.
    ConfigurePlane(m_plane);
}

// ---- overlays and the drawing area -------------------------------------------------------

int32_t OsdManagerTopView::AddOverlay(const OSD_OVERLAY_REQUEST& request)
{
    OsalMutexGuard guard(&m_lock);
    // A surface already present reports success, but its slot keeps the old position and settings;
    // to change them, remove it first.
    for (const OVERLAY_SLOT& o : m_overlays)
        if (o.active && o.surface == request.surface)
            return 0;
    // Slots fill from the last to the first. The overlay gets its handle and appears at the next
    // layer update that shows the main OSD; -1 means that all slots are taken.
    for (int i = OSD_OVERLAY_SLOTS - 1; i >= 0; --i) {
        OVERLAY_SLOT& o = m_overlays[i];
        if (o.active)
            continue;
        o = OVERLAY_SLOT{true,          0,           request.x,         request.y,     request.width,
                         request.height, request.surface, request.srcX, request.srcY, request.alphaMode,
                         request.alpha, request.keyMode, request.key};
        return 0;
    }
    return -1;
}

int32_t OsdManagerTopView::RemoveOverlay(surface_info_t* surface)
{
    OsalMutexGuard guard(&m_lock);
    for (OVERLAY_SLOT& o : m_overlays) {
        if (!o.active || o.surface != surface)
            continue;
        // The handle is released at once, without waiting for a layer update. The surface itself
        // stays open, as it belongs to the caller.
        o.active = false;
        if (o.handle != 0)
            DG_ReleaseDisplayHandle(o.handle);
        o.handle = 0;
    }
    return 0;
}

void OsdManagerTopView::ReleaseDrawHandle()
{
    if (m_drawHandle != 0)
        DG_ReleaseDisplayHandle(m_drawHandle);
    m_drawHandle = 0;
}

surface_info_t* OsdManagerTopView::GetDrawSurface(int32_t width, int32_t height)
{
    OsalMutexGuard guard(&m_lock);
    m_drawShown = true;
    // Forgets the old position, so EnableDrawArea shows nothing until ShowDrawArea has given a new
    // one.
    m_drawRect = OSD_RECT{-1, -1, -1, -1};
    if (m_drawSurface == nullptr || width > m_drawWidth || height > m_drawHeight) {
        // The surface only grows, each side by itself: 600x200 followed by a request for 400x300
        // gives 600x300. Growing closes the old surface, so pointers from earlier calls become
        // invalid. After a failed creation the size is 0 and the next call tries again.
        const int32_t w = std::max(width, m_drawWidth), h = std::max(height, m_drawHeight);
        CloseSurface(&m_drawSurface);
        m_drawSurface = CreateArgbSurface(w, h);
        m_drawWidth = m_drawSurface != nullptr ? w : 0;
        m_drawHeight = m_drawSurface != nullptr ? h : 0;
    }
    if (m_drawSurface != nullptr)
        DG_DrawRectangle(m_drawSurface, 0, 0, m_drawWidth, m_drawHeight, OSD_COLOR_KEY, 0);
    return m_drawSurface;
}

HRESULT OsdManagerTopView::ShowDrawArea(int32_t x, int32_t y, int32_t width, int32_t height, bool prepared)
{
    OsalMutexGuard guard(&m_lock);
    if (m_drawSurface == nullptr)
        return E_FAIL;
    // Remembered even while the area is hidden, so that EnableDrawArea can show it later.
    m_drawRect = OSD_RECT{x, y, width, height};
    if (!m_drawShown)
        return S_OK;
    if (!TakeHandle(&m_drawHandle, 0))
        return E_FAIL;
    if (prepared)
        return DG_DisplayAreaDeferred(m_drawHandle, x, y, width, height, m_drawSurface, 0, 0, 2, 0, 2,
                                      OSD_COLOR_KEY);
    return DG_DisplayArea(m_drawHandle, x, y, width, height, m_drawSurface, 0, 0, 2, 0, 2, OSD_COLOR_KEY);
}

HRESULT OsdManagerTopView::EnableDrawArea(bool prepared)
{
    OsalMutexGuard guard(&m_lock);
    if (m_drawSurface == nullptr)
        return S_OK;
    m_drawShown = true;
    const OSD_RECT& r = m_drawRect;
    // The -1 values mark a position not set yet. ShowDrawArea takes m_lock again, so the mutex
    // must let its holder lock it a second time.
    if (r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0)
        return ShowDrawArea(r.x, r.y, r.width, r.height, prepared);
    return S_OK;
}

HRESULT OsdManagerTopView::HideDrawArea()
{
    OsalMutexGuard guard(&m_lock);
    // Keeps the rectangle, so EnableDrawArea can bring the area back where it was.
    m_drawShown = false;
    ReleaseDrawHandle();
    return S_OK;
}

HRESULT OsdManagerTopView::ResetDrawArea()
{
    OsalMutexGuard guard(&m_lock);
    // Forgets the rectangle but leaves m_drawShown alone, so if the area was enabled, the next
    // ShowDrawArea displays it directly.
    m_drawRect = OSD_RECT{-1, -1, -1, -1};
    ReleaseDrawHandle();
    return S_OK;
}
