// The OSD top-view manager: lays transient banners (an icon, a background
// image and text, or a strip the caller draws) over the main OSD surface at
// the top or the bottom of the screen and shows them, with strips and two
// middle windows of the main OSD, through DG display windows; keeps up to
// five overlay windows of other surfaces, a free drawing area on plane 0,
// the display windows of the OSD planes (halved in height in top view), and
// a 125 ms timer of the OSD message queue that expires the banners. One
// instance at most; the host application creates it, sets
// g_pOsdManagerTopView for the scaler's OSD-on-top switch and hands the
// timer messages whose target is its handle to OnTimer.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/dg/dg_types.h"
#include "graphics/image/dg_bitmap.h"
#include "graphics/osd/timer_handler.h"
#include "platform/hresult.h"
#include "platform/osal.h"
#include "rpc/agents/video_agent.h"

class VoutUtil;

// Banner types; only those with a bit of OSD_BANNER_SHOWN_TYPES are shown.
enum : uint32_t {
    OSD_BANNER_TEXT = 0x01,
    OSD_BANNER_COMPACT = 0x08,
    OSD_BANNER_CALLER_DRAWN = 0x20,
    OSD_BANNER_EMPTY = 0x40,
    OSD_BANNER_SHOWN_TYPES = 0x69,
};

// Show flags.
enum : uint32_t {
    OSD_SHOW_BANNER = 0x01,
    OSD_SHOW_MAIN = 0x02,
    OSD_SHOW_KEPT = 0x44,   // bits 2 and 6, kept for the caller
    OSD_SHOW_MASK = 0x47,
};

constexpr int32_t OSD_BANNER_STYLE_BOTTOM = 32;
constexpr int32_t OSD_BANNER_WIDTH = 1280;
constexpr int32_t OSD_BANNER_HEIGHT = 125;
constexpr int32_t OSD_STRIP_HEIGHT = 30;
constexpr int32_t OSD_BAND_HEIGHT = 155;      // strip + banner
constexpr int32_t OSD_BANNER_SURFACE_HEIGHT = 280;  // drawn banner, then the composed band
constexpr uint32_t OSD_COLOR_KEY = 0xFF00FF;
constexpr uint32_t OSD_REFRESH_MS = 125;
constexpr int OSD_OVERLAY_SLOTS = 5;
constexpr int OSD_RESOLUTIONS = 11;

// Draws a caller-drawn banner into the banner surface (rows 0..124).
typedef void (*OSD_BANNER_DRAW)(surface_info_t* bannerSurface);

// Layout values of PostBannerEx; -1 keeps a default.
struct OSD_BANNER_LAYOUT {
    int32_t imageX;
    int32_t imageY;
    int32_t textX;
    int32_t textY;
    int32_t fontHeight;
};

struct OSD_BANNER {
    OSD_BANNER* next;      // next older banner
    uint32_t type;
    int64_t posted;        // seconds of the board's time of day
    int64_t expiry;        // posted + duration
    uint32_t redraw;       // nonzero: drawn again at every update
    int32_t style;         // OSD_BANNER_STYLE_BOTTOM, else top
    int32_t image;         // resource image index of the icon
    OSD_BANNER_DRAW draw;  // caller-drawn banners
    char* text;            // owned UTF-8 copy, or null
    uint32_t color1;
    uint32_t color2;
    int32_t textFlags;     // -1: default
    bool hasLayout;
    OSD_BANNER_LAYOUT layout;
};

struct OVERLAY_SLOT {
    bool active;
    int32_t handle;
    int32_t x, y, width, height;
    surface_info_t* surface;
    int32_t srcX, srcY;
    int32_t alphaMode;
    uint8_t alpha;
    int32_t keyMode;
    uint32_t key;
};

// AddOverlay's record: two words the manager does not use, then the window.
struct OSD_OVERLAY_REQUEST {
    int32_t reserved[2];
    int32_t x, y, width, height;
    surface_info_t* surface;
    int32_t srcX, srcY;
    int32_t alphaMode;
    uint8_t alpha;
    int32_t keyMode;
    uint32_t key;
};

struct OSD_RECT {
    int32_t x, y, width, height;
};

// Where DrawBanner puts the parts of a banner in the banner surface.
struct OSD_BANNER_PARTS {
    bool drawn;             // a text or compact banner
    int32_t background;     // resource image index, -1 for none
    OSD_RECT icon;          // position; width and height from the icon
    bool hasText;
    OSD_RECT text;
    int32_t fontHeight;
    int32_t textFlags;
};

// Screen height, OSD width and plane source window by resolution index;
// plane destination window by video output format.
struct OSD_RESOLUTION {
    int32_t screenHeight;
    int32_t osdWidth;
    VIDEO_RPC_RECT source;
    VIDEO_RPC_RECT destination;
};
extern const OSD_RESOLUTION kOsdResolutions[OSD_RESOLUTIONS];

class OsdManagerTopView;
// Read by the scaler's OSD-on-top switch; set by the host application.
extern OsdManagerTopView* g_pOsdManagerTopView;

class OsdManagerTopView : public TimerHandler {
public:
    OsdManagerTopView();
    ~OsdManagerTopView() override;

    HRESULT Init(VoutUtil* vout, int32_t* middleHandles, int32_t longImage, int32_t shortImage, int32_t initValue,
                 surface_info_t** mainSurface);
    static void SetResolutionIndex(int32_t index);
    static int32_t GetResolutionIndex();
    HRESULT SetTopView(bool on);
    HRESULT showOSD(uint32_t flags);
    HRESULT Hide(uint32_t flags);
    HRESULT SetAlphaMode(int32_t mode);
    HRESULT SetAlpha(uint32_t mask, uint8_t alpha0, uint8_t alpha1, uint8_t alpha2);
    HRESULT SetColorKeyMode(int32_t mode);
    HRESULT SetPlane(int32_t plane);
    HRESULT SetWindows(const OSD_RECT& first, const OSD_RECT& second);
    HRESULT SetMode(int32_t mode);
    // The banner in the list; null when it has expired already.
    OSD_BANNER* PostBanner(uint32_t type, int32_t image, const char* text, uint32_t color1, uint32_t color2,
                           int32_t durationSeconds, OSD_BANNER_DRAW draw, int32_t style, uint32_t redraw,
                           int32_t textFlags);
    OSD_BANNER* PostBannerEx(uint32_t type, int32_t image, const char* text, uint32_t color1, uint32_t color2,
                             int32_t durationSeconds, OSD_BANNER_DRAW draw, int32_t style, uint32_t redraw,
                             int32_t textFlags, std::unique_ptr<OSD_BANNER_LAYOUT> layout);
    HRESULT RemoveBanner(OSD_BANNER* banner);
    HRESULT RemoveBannersOfType(uint32_t type);
    int32_t AddOverlay(const OSD_OVERLAY_REQUEST& request);
    int32_t RemoveOverlay(surface_info_t* surface);
    surface_info_t* GetDrawSurface(int32_t width, int32_t height);
    HRESULT ShowDrawArea(int32_t x, int32_t y, int32_t width, int32_t height, bool prepared);
    HRESULT EnableDrawArea(bool prepared);
    HRESULT HideDrawArea();
    HRESULT ResetDrawArea();
    int32_t GetPlane() const { return m_plane; }
    uint32_t GetShowFlags() const { return m_showFlags; }
    surface_info_t** GetDrawSurfaceField() { return &m_drawSurface; }
    int OnTimer(const OSD_MESSAGE* message) override;
    HRESULT Recompose();

    // Where the parts of a banner go: its text length in bytes and its icon
    // (null when none).
    static OSD_BANNER_PARTS LayoutBanner(const OSD_BANNER& banner, int32_t textLength, const image_info_t* icon);

    // ---- internal, exposed for tests --------------------------------------------------
    int32_t TimerId() const { return m_timerId; }
    surface_info_t* BannerSurface() const { return m_bannerSurface; }
    const OVERLAY_SLOT& Overlay(int index) const { return m_overlays[index]; }
    int32_t TopHandle() const { return m_topHandle; }
    int32_t BottomHandle() const { return m_bottomHandle; }

private:
    void Update(bool force);
    void DrawBanner(const OSD_BANNER& banner);
    void ComposeBanner(uint32_t flags);
    void ShowBand(uint32_t flags, int32_t* handle, int32_t y);
    void UpdateLayers(uint32_t flags);
    HRESULT ConfigurePlane(int32_t plane);
    void RestartTimer();
    void KillTimer();
    void ReleaseDrawHandle();
    const OSD_RESOLUTION& Resolution() const;
    VIDEO_RPC_RECT Destination() const;

    // Banner list, under the list lock.
    void PushBanner(const OSD_BANNER& banner, OSD_BANNER** pushed);
    bool PeekBanner(OSD_BANNER* out);
    bool InList(const OSD_BANNER* banner);
    bool UnlinkBanner(OSD_BANNER* banner);
    void UnlinkBannersOfType(uint32_t type);

    int32_t m_plane = 2;
    OSD_BANNER* m_banners = nullptr;
    int32_t m_timerId = -1;
    int32_t m_initValue = 0;
    surface_info_t** m_mainSurface = nullptr;
    surface_info_t* m_bannerSurface = nullptr;
    surface_info_t* m_backupSurface = nullptr;
    surface_info_t* m_drawSurface = nullptr;
    int32_t m_drawWidth = 0;
    int32_t m_drawHeight = 0;
    int32_t m_drawHandle = 0;
    int32_t* m_middleHandles = nullptr;
    int32_t m_topHandle = 0;
    int32_t m_bottomHandle = 0;
    VoutUtil* m_vout = nullptr;
    int32_t m_longImage = -1;
    int32_t m_shortImage = -1;
    osal_mutex_t m_listLock;
    osal_mutex_t m_lock;
    int32_t m_style = 0;
    OSD_RECT m_windows[2] = {};
    int32_t m_mode = 0;
    int32_t m_keyMode = 0;
    OVERLAY_SLOT m_overlays[OSD_OVERLAY_SLOTS] = {};
    int32_t m_alphaMode = 1;
    uint32_t m_showFlags = 0;
    uint32_t m_alphas = 0xE0E0E0;
    OSD_RECT m_drawRect = {-1, -1, -1, -1};
    bool m_drawShown = false;
    bool m_topView = false;
};
