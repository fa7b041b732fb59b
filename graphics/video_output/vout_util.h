// Video-output utilities: one object per user over the video agent's output
// procedures, each wrapper filling one argument record, calling the agent
// and returning the status of its reply; the OSD display window also goes
// to "/dev/gdma0" by the output path rule.
#pragma once

#include <cstdint>

#include "platform/hresult.h"
#include "rpc/agents/video_agent.h"
#include "scaler/control/scaler_api.h"

constexpr int VOUT_DISPLAYS = 2;
// Equals the number of aspect-ratio values, 0 to 10, that SetupClass::GetAspectRatio can return.
constexpr int VOUT_RATIO_ENTRIES = 11;

// Each object holds its own client handle and standard. The static methods have no object and so
// can use neither; what they set is shared by all users.
class VoutUtil {
public:
    VoutUtil();
    ~VoutUtil();

    HRESULT ConfigureDisplayWindow(VO_OSD_PLANE plane, VIDEO_RPC_RECT source, VIDEO_RPC_RECT display, uint8_t defer);
    // The array parameter is really a pointer, so the compiler does not check its length: the
    // caller must supply twelve readable values.
    HRESULT ConfigOSDColorMatrix(VO_OSD_MATRIX_PLANE plane, const int16_t coefficients[12]);
    HRESULT Proc3216(uint8_t value);
    HRESULT Proc3217(uint8_t a, uint8_t b);
    HRESULT NopPlane(int32_t plane);
    HRESULT NopValueFlag(int32_t value, int32_t flag);
    HRESULT NopPlaneValue(int32_t plane, int32_t value);

    HRESULT Proc3140(VIDEO_RPC_RECT rect, VO_OSD_COLOR_FORMAT format, int32_t value, uint8_t flag);
    HRESULT Proc3151(uint8_t first, uint8_t second, VIDEO_RPC_RECT rect, VO_OSD_COLOR_FORMAT format, int32_t value,
                     uint8_t byte, uint16_t a, uint16_t b, uint16_t c, int32_t address, uint8_t flag);
    HRESULT Proc3161(uint8_t value, uint8_t flag);
    HRESULT Proc3171(uint8_t value, uint16_t a, uint16_t b, uint16_t c, int32_t word, uint8_t flag);
    HRESULT Proc3181(uint8_t value, uint8_t flag);
    HRESULT Proc3182(VIDEO_RPC_RECT source, VIDEO_RPC_RECT target, uint8_t flag);
    // As with the colour matrix, the size in brackets is not enforced; block must point to 16
    // readable bytes.
    HRESULT Proc3190(char first, char second, const uint8_t block[16], VO_OSD_MATRIX_PLANE plane, int32_t value);
    HRESULT Proc3200(uint16_t first, uint16_t second);
    HRESULT Proc3210();
    HRESULT Proc3218(uint8_t value);
    HRESULT Proc3258(int16_t value);

    HRESULT SetVideoStandard(int32_t standard, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, uint8_t board = 0,
                             int32_t format = 0, int32_t x = 0, int32_t y = 0);
    HRESULT SetFormat3d(int32_t format);
    HRESULT SetVideoStandardFromSettings();
    // Needs no object, so a size can be looked up before any client exists. The standard is
    // unsigned here but signed in m_standard; a negative value would convert to a very large one.
    static HRESULT GetStandardSize(uint32_t standard, uint32_t* width, uint32_t* height);
    // Reads this object's own copy without asking the agent, so a standard set through another
    // VoutUtil does not show here.
    int32_t GetVideoStandard() const { return m_standard; }

    // Layers 7 and above set the scaler's aspect ratio instead.
    HRESULT SetPlaneWindow(VO_VIDEO_PLANE plane, int32_t layer, VIDEO_RPC_RECT rect, uint8_t enable);

    // Picture settings of the current source of display 0.
    HRESULT SetBrightness(int32_t value, uint8_t unused = 0);
    HRESULT SetContrast(int32_t value, uint8_t unused = 0);
    HRESULT SetSaturation(int32_t value, uint8_t unused = 0);
    HRESULT SetHue(int32_t value, uint8_t unused = 0);
    HRESULT SetZoom(int display, int level);
    HRESULT SetRatioWindowOffset(int display, VIDEO_RPC_RECT rect);
    HRESULT ApplyRatioWindow();
    HRESULT SetMagicPicture(int mode, int unused = 0);
    static SCALER_APP_CALLBACK RegisterCallback(int group, int index, SCALER_APP_CALLBACK function);

    static void SetRatioWindow(int display, int index, VIDEO_RPC_RECT rect);
    // Returns a copy: changing the result leaves the stored window alone until it is passed back
    // through SetRatioWindow.
    static VIDEO_RPC_RECT GetRatioWindow(int display, int index);
    static void ForceBackground(int display, int requester, int on);

private:
    CLNT m_clnt;
    int32_t m_standard;
};
