/*
 * Carries video output requests to whatever handles them. OSD, matrix and plane calls fill a
 * record and send it over the object's RPC client, which the constructor prepares, while colour,
 * zoom and ratio calls go to the scaler functions. The ratio windows are shared file-wide: storing
 * one has no effect on the scaler until the windows are applied, when the setup object's output
 * index picks the entry. That setup object is registered from outside and can be null, so its
 * users check it first.
 */
#include "graphics/video_output/vout_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/dg/dg_osd.h"
#include "platform/setup_class.h"
#include "platform/board_ops.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_api.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_ratio.h"
#include "scaler/pq/scaler_pq.h"

namespace {

// Not owned: SetInstance replaces the pointer without deleting the earlier object, and it stays
// null until the first registration.
SetupClass* g_setup = nullptr;
VIDEO_RPC_RECT g_ratioWindows[VOUT_DISPLAYS][VOUT_RATIO_ENTRIES] = {};

// The reply's status; E_FAIL when the stub gave none.
template <typename Arg>
HRESULT call(HRESULT* (*stub)(const Arg*, CLNT*), const Arg& record, CLNT* clnt)
{
    HRESULT* reply = stub(&record, clnt);
    // Both failure forms have to be ruled out before the reply is read.
    if (reply == nullptr || static_cast<void*>(reply) == RPC_CALL_FAILED)
        return E_FAIL;
    // The status is copied out first because the reply is heap memory that this function must
    // free.
    const HRESULT status = *reply;
    free(reply);
    return status;
}

// Several records hold the opposite of the caller's flag: any nonzero flag is sent as 0, and 0 as
// 1.
uint8_t negated(uint8_t flag) { return flag == 0 ? 1 : 0; }

// Asked anew on each colour call, so a setting goes to the input source shown on display 0 at that
// moment.
int current_source() { return Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_UI_SOURCE); }

// Guards both indices of g_ratioWindows; negative values are refused as well.
bool valid_ratio(int display, int index)
{
    return display >= 0 && display < VOUT_DISPLAYS && index >= 0 && index < VOUT_RATIO_ENTRIES;
}

}  // namespace

SetupClass* SetupClass::GetInstance() { return g_setup; }
void SetupClass::SetInstance(SetupClass* instance) { g_setup = instance; }

// Every RPC request passes this client, so it must be prepared before the first one.
VoutUtil::VoutUtil() : m_clnt{}, m_standard(1) { prepareCLNT(&m_clnt, 3, 100, 0); }

VoutUtil::~VoutUtil() {}

HRESULT VoutUtil::ConfigureDisplayWindow(VO_OSD_PLANE plane, VIDEO_RPC_RECT source, VIDEO_RPC_RECT display,
                                         uint8_t defer)
{
    VIDEO_RPC_OSD_WINDOW_CONFIG r{};
    r.plane = plane;
    r.source = source;
    r.display = display;
    // A deferred window is sent with go 0; with defer 0 it goes out with go 1.
    r.go = defer == 0 ? 1 : 0;
    // Planes that use the OSD device get the same record through a device request instead of RPC,
    // and that answer becomes the HRESULT.
    if (DG_OsdUsesDevice(plane))
        return HRESULT(DG_OsdDeviceRequest(GDMA_IOC_CONFIG, &r));
    return call(VIDEO_RPC_VOUT_ToAgent_ConfigureDisplayWindow_0, r, &m_clnt);
}

HRESULT VoutUtil::ConfigOSDColorMatrix(VO_OSD_MATRIX_PLANE plane, const int16_t coefficients[12])
{
    VIDEO_RPC_OSD_COLOR_MATRIX r{};
    r.plane = plane;
    // The array parameter is really a pointer, so its length goes unchecked: the caller must
    // supply as many coefficients as the record holds.
    memcpy(r.coefficients, coefficients, sizeof r.coefficients);
    return call(VIDEO_RPC_VOUT_ToAgent_ConfigOSDColorMatrix_0, r, &m_clnt);
}

HRESULT VoutUtil::Proc3216(uint8_t value)
{
    VIDEO_RPC_PROC3216 r{};
    r.plane = 1;
    r.byte = value;
    // The mode is 0 when the panel query answers exactly 1, and 1 for every other answer.
    r.mode = Panel_Get3DPRPanel() == 1 ? 0 : 1;
    return call(VIDEO_RPC_VOUT_ToAgent_Proc3216_0, r, &m_clnt);
}

HRESULT VoutUtil::Proc3217(uint8_t a, uint8_t b)
{
    VIDEO_RPC_PLANE_BYTES r{};
    r.plane = 1;
    r.first = a;
    r.second = b;
    return call(VIDEO_RPC_VOUT_ToAgent_Proc3217_0, r, &m_clnt);
}

// These three accept their arguments, send nothing and report success.
HRESULT VoutUtil::NopPlane(int32_t) { return S_OK; }
HRESULT VoutUtil::NopValueFlag(int32_t, int32_t) { return S_OK; }
HRESULT VoutUtil::NopPlaneValue(int32_t, int32_t) { return S_OK; }

HRESULT VoutUtil::Proc3140(VIDEO_RPC_RECT rect, VO_OSD_COLOR_FORMAT format, int32_t value, uint8_t flag)
{
    VIDEO_RPC_PROC3140 r{};
    r.rect = rect;
    r.format = format;
    r.value = value;
    r.flag = flag;
    return call(VIDEO_RPC_VOUT_ToAgent_Proc3140_0, r, &m_clnt);
}

HRESULT VoutUtil::Proc3151(uint8_t first, uint8_t second, VIDEO_RPC_RECT rect, VO_OSD_COLOR_FORMAT format,
                           int32_t value, uint8_t byte, uint16_t a, uint16_t b, uint16_t c, int32_t address,
                           uint8_t flag)
{
    VIDEO_RPC_PROC3150 r{};
    r.first = first;
    r.second = second;
    r.rect = rect;
    r.format = format;
    r.value = value;
    r.byte = byte;
    r.shorts[0] = a;
    r.shorts[1] = b;
    r.shorts[2] = c;
    r.address = address;
    // The one field that is not passed on as given: the record takes the inverted flag.
    r.flag = negated(flag);
    return call(VIDEO_RPC_VOUT_ToAgent_Proc3151_0, r, &m_clnt);
}

HRESULT VoutUtil::Proc3161(uint8_t value, uint8_t flag)
{
    const VIDEO_RPC_USHORT_BYTE r{value, negated(flag)};
    return call(VIDEO_RPC_VOUT_ToAgent_Proc3161_0, r, &m_clnt);
}

HRESULT VoutUtil::Proc3171(uint8_t value, uint16_t a, uint16_t b, uint16_t c, int32_t word, uint8_t flag)
{
    VIDEO_RPC_PROC3170 r{};
    // The byte is widened to share the array with the three 16-bit values.
    r.v[0] = value;
    r.v[1] = a;
    r.v[2] = b;
    r.v[3] = c;
    r.value = word;
    r.flag = negated(flag);
    return call(VIDEO_RPC_VOUT_ToAgent_Proc3171_0, r, &m_clnt);
}

HRESULT VoutUtil::Proc3181(uint8_t value, uint8_t flag)
{
    const VIDEO_RPC_USHORT_BYTE r{value, negated(flag)};
    return call(VIDEO_RPC_VOUT_ToAgent_Proc3181_0, r, &m_clnt);
}

HRESULT VoutUtil::Proc3182(VIDEO_RPC_RECT source, VIDEO_RPC_RECT target, uint8_t flag)
{
    const VIDEO_RPC_PROC3182 r{source, target, negated(flag)};
    return call(VIDEO_RPC_VOUT_ToAgent_Proc3182_0, r, &m_clnt);
}

HRESULT VoutUtil::Proc3190(char first, char second, const uint8_t block[16], VO_OSD_MATRIX_PLANE plane,
                           int32_t value)
{
    VIDEO_RPC_PROC3190 r{};
    r.first = first;
    r.second = second;
    // Copies as many bytes as the record's field holds, so block must be at least that long.
    memcpy(r.colors, block, sizeof r.colors);
    r.plane = plane;
    r.value = value;
    return call(VIDEO_RPC_VOUT_ToAgent_Proc3190_0, r, &m_clnt);
}

HRESULT VoutUtil::Proc3200(uint16_t first, uint16_t second)
{
    const VIDEO_RPC_USHORT_PAIR r{first, second};
    return call(VIDEO_RPC_VOUT_ToAgent_Proc3200_0, r, &m_clnt);
}

HRESULT VoutUtil::Proc3210()
{
    // The stub takes a pointer to an argument even though this request has no data, so a zero byte
    // is sent.
    const char none = 0;
    return call(VIDEO_RPC_VOUT_ToAgent_Proc3210_0, none, &m_clnt);
}

// The value itself serves as the record; the helper's template takes its type from it.
HRESULT VoutUtil::Proc3218(uint8_t value) { return call(VIDEO_RPC_VOUT_ToAgent_Proc3218_0, value, &m_clnt); }

HRESULT VoutUtil::Proc3258(int16_t value) { return call(VIDEO_RPC_VOUT_ToAgent_Proc3258_0, value, &m_clnt); }

HRESULT VoutUtil::SetVideoStandard(int32_t standard, uint8_t, uint8_t, uint8_t, uint8_t, int32_t, int32_t, int32_t)
{
    // Only remembers the standard. The remaining parameters are ignored and no request is sent.
    m_standard = standard;
    return S_OK;
}

HRESULT VoutUtil::SetFormat3d(int32_t format)
{
    printf("\t\t[%s:%d,%s] format = %d\n", "VoutUtil", 1330, "SetFormat3d", int(format));
    // The format is only logged; what takes effect is the standard found from the settings.
    return SetVideoStandardFromSettings();
}

HRESULT VoutUtil::SetVideoStandardFromSettings()
{
    SetupClass* setup = SetupClass::GetInstance();
    if (setup == nullptr)
        return S_OK;
    const int tvSystem = setup->GetTvSystemSetting().tvSystem;
    int standard = -1, flag = 0;
    board_getVideoStandard(0, &standard, &flag);
    // Reset so that an answer from the lookup for system 0 cannot pass for one about the
    // configured system. If the second lookup leaves -1, the stored standard stays as it was.
    standard = -1;
    board_getVideoStandard(tvSystem, &standard, &flag);
    if (standard != -1)
        SetVideoStandard(standard);
    return S_OK;
}

// Maps a standard to its frame size; 4, for example, gives 720 by 576. The values 12, 28 and those
// above 30 have none and return S_FALSE with the outputs untouched. Either output pointer may be
// null.
HRESULT VoutUtil::GetStandardSize(uint32_t standard, uint32_t* width, uint32_t* height)
{
    uint32_t w = 0, h = 0;
    if (standard <= 2 || standard == 10) {
        w = 720;
        h = 480;
    } else if ((standard >= 3 && standard <= 9) || standard == 11) {
        w = 720;
        h = 576;
    } else if (standard >= 13 && standard <= 17) {
        w = 1280;
        h = 720;
    } else if ((standard >= 18 && standard <= 22) || standard == 25 || standard == 26 || standard == 27 ||
               standard == 29 || standard == 30) {
        w = 1920;
        h = 1080;
    } else if (standard == 23) {
        w = 640;
        h = 480;
    } else if (standard == 24) {
        w = 800;
        h = 600;
    } else {
        return S_FALSE;
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return S_OK;
}

void VoutUtil::SetRatioWindow(int display, int index, VIDEO_RPC_RECT rect)
{
    // An index out of range is ignored without notice.
    if (valid_ratio(display, index))
        g_ratioWindows[display][index] = rect;
}

VIDEO_RPC_RECT VoutUtil::GetRatioWindow(int display, int index)
{
    // A bad index gives an empty rectangle, the same answer as an entry that was not set.
    return valid_ratio(display, index) ? g_ratioWindows[display][index] : VIDEO_RPC_RECT{};
}

void VoutUtil::ForceBackground(int display, int requester, int on) { Scaler_ForceBg(display, requester, on); }

HRESULT VoutUtil::SetPlaneWindow(VO_VIDEO_PLANE plane, int32_t layer, VIDEO_RPC_RECT rect, uint8_t enable)
{
    // Layers from 7 up are not windows but ratio numbers shifted by 7, so layer 9 means ratio 2.
    // With enable set it goes to Scaler_SetAspectRatio, otherwise to Scaler_SetRatioType; plane
    // and rect are unused.
    if (layer >= 7) {
        if (enable != 0)
            Scaler_SetAspectRatio(layer - 7);
        else
            Scaler_SetRatioType(layer - 7);
        return S_OK;
    }
    // Switching off a lower layer sends nothing and still reports success.
    if (enable == 0)
        return S_OK;
    VIDEO_RPC_VOUT_PLANE_WINDOW r{};
    r.plane = plane;
    r.layer = layer;
    r.window = rect;
    r.flag = 0;
    return call(VIDEO_RPC_VOUT_ToAgent_Proc3100_0, r, &m_clnt);
}

HRESULT VoutUtil::SetBrightness(int32_t value, uint8_t)
{
    // The value is stored for the current source first; the update call that follows is shared
    // with contrast, as saturation and hue share theirs.
    fwif_color_set_brightness(current_source(), value);
    fwif_color_update_brightness_contrast(0);
    return S_OK;
}

HRESULT VoutUtil::SetContrast(int32_t value, uint8_t)
{
    fwif_color_set_contrast(current_source(), value);
    fwif_color_update_brightness_contrast(0);
    return S_OK;
}

HRESULT VoutUtil::SetSaturation(int32_t value, uint8_t)
{
    fwif_color_set_saturation(current_source(), value);
    fwif_color_update_saturation_hue(0);
    return S_OK;
}

HRESULT VoutUtil::SetHue(int32_t value, uint8_t)
{
    fwif_color_set_hue(current_source(), value);
    fwif_color_update_saturation_hue(0);
    return S_OK;
}

HRESULT VoutUtil::SetZoom(int display, int level)
{
    // Menu levels 1 to 4 pick the scaler's zoom levels 1, 2, 3 and 5.
    static const int kScalerLevel[5] = {0, 1, 2, 3, 5};
    // Level 4 gives 5, while 0, 7 or a negative level gives 0. Other displays are left alone.
    if (display == 0)
        Scaler_SetZoomRatio(level >= 1 && level <= 4 ? kScalerLevel[level] : 0);
    return S_OK;
}

HRESULT VoutUtil::SetRatioWindowOffset(int display, VIDEO_RPC_RECT rect)
{
    if (display == 0) {
        // The position is narrowed to 16 bits. Setting the current ratio again afterwards makes
        // the scaler work with the new offset.
        Scaler_SetRatioWindowOffset({uint16_t(rect.x), uint16_t(rect.y), rect.width, rect.height});
        Scaler_SetAspectRatio(Scaler_GetEffectiveRatioType());
    }
    return S_OK;
}

HRESULT VoutUtil::ApplyRatioWindow()
{
    SetupClass* setup = SetupClass::GetInstance();
    // The video output format index picks the ratio windows.
    int i = setup != nullptr ? setup->GetVideoOutputIndex() : 0;
    // The index bound is the same for both displays, so one check covers the two reads below. An
    // index outside the table leaves the scaler as it is.
    if (!valid_ratio(0, i))
        return S_OK;
    SetRatioWindowOffset(0, g_ratioWindows[0][i]);
    SetRatioWindowOffset(1, g_ratioWindows[1][i]);
    return S_OK;
}

HRESULT VoutUtil::SetMagicPicture(int mode, int)
{
    Scaler_SetMagicPicture(mode);
    return S_OK;
}

SCALER_APP_CALLBACK VoutUtil::RegisterCallback(int group, int index, SCALER_APP_CALLBACK function)
{
    return Scaler_RegCallback(group, index, function);
}
