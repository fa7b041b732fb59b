// The VIP source classification: which kind of input is on screen and, within
// the kind, its timing class. Recomputed from the live scaler, decoder, HDMI
// and 3D state on every call.
#include "scaler/pq/vip_source.h"

#include <cstdio>

#include "inputs/hdmi.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vo_info.h"

namespace {

// Sorts the input on screen into one class number for the picture-quality tables. The public check
// settles the source type first, from the display asked for or from the current one, where an
// active 3D mode answers at once from its 3D structure. Otherwise the type and the current timing
// mode go to a classifier for decoder, component, media or HDMI input, and types without one of
// their own end in the HDMI rules. Nothing is cached, so two calls can differ when the input
// changes between them.
constexpr UINT32 kVdcModeStatus = 0xb80191c4;

// Mode ids of the registered timing tables.
enum : uint32_t {
    // The HDMI classifier tests 96 to 102 as a range, so the order and the gaps of these ids
    // matter, not just the names.
    kMode480i = 88, kMode576i = 89, kMode480p = 90, kMode576p = 91, kMode720p50 = 92, kMode720p60 = 93,
    kMode1080i50 = 94, kMode1080i60 = 95, kMode1080p50 = 96, kMode1080p60 = 97, kModeHdmiLast = 102,
    kModeUnlisted = 106,
};
// The decoder's colour-standard code that splits the 480i classes.
constexpr uint8_t kStandardSplit = 1;
// Handled exactly like _SRC_SV when the class is chosen.
constexpr uint8_t kSrcSVideoAlt = 5;
constexpr uint32_t kFormatMediaA = 19, kFormatMediaB = 20;

// Class bases.
enum : VIP_SOURCE_TIMING {
    // Each media base is followed by six more classes reached by adding a timing offset: 21 to 27
    // and 28 to 34. Moving a base or putting a new class inside those spans would make two inputs
    // share a number.
    kAv480i = 0, kAv = 1, kSv480i = 2, kSv = 3, kTv480i = 4, kTv = 5,
    kYPbPr480i = 6, kYPbPr576i = 7, kYPbPr480p = 8, kYPbPr576p = 9, kYPbPrOther = 10, kYPbPr1080i = 11,
    kYPbPr1080p = 12,
    kHdmi480i = 13, kHdmi576i = 14, kHdmi480p = 15, kHdmi576p = 16, kHdmi720p = 17, kHdmi1080i = 18,
    kHdmi1080p = 19, kPc = 20,
    kMediaA = 21, kMediaB = 28, kMediaBVoSource = 35,
    kAv480iStd1 = 45, kSv480iStd1 = 46, kTv480iStd1 = 47,
    k3DPackingUnknown = 48, k3DPacking1 = 49, k3DPacking3 = 50, k3DPacking2 = 51, k3DTopBottom = 52,
    k3DSideFull = 53, k3DSideHalf = 54,
};

// Offset of a media-path class from its base by timing.
VIP_SOURCE_TIMING timing_offset(uint32_t mode)
{
    // 480i and unlisted timings both give 0, the base class itself. A 1080i60 picture gives 5, so
    // on base 28 it becomes class 33.
    switch (mode) {
    case kMode576i: return 1;
    case kMode480p: return 2;
    case kMode576p: return 3;
    case kMode720p50: case kMode720p60: return 4;
    case kMode1080i50: case kMode1080i60: return 5;
    case kMode1080p50: case kMode1080p60: return 6;
    default: return 0;
    }
}

VIP_SOURCE_TIMING class_3d()
{
    // The structure sits in bits 5:2, above the two bits the caller tests for 3D being on. A mode
    // word of 0x21 gives structure 8.
    const uint8_t structure = uint8_t((Scaler3DMode >> 2) & 0xf);
    switch (structure) {
    case HDMI3D_FRAME_PACKING:
        switch (Scaler_GetFramePackingType()) {
        case 1: return k3DPacking1;
        case 2: return k3DPacking2;
        case 3: return k3DPacking3;
        default: return k3DPackingUnknown;
        }
    case HDMI3D_TOP_AND_BOTTOM: return k3DTopBottom;
    case HDMI3D_SIDE_BY_SIDE_HALF: return k3DSideHalf;
    case HDMI3D_SIDE_BY_SIDE_FULL: return k3DSideFull;
    // An unknown structure takes the class of packing type 1, while a frame packing of unknown
    // type has the separate class 48.
    default: return k3DPacking1;
    }
}

// A decoder source: the 480i class split by the colour standard, else one
// class for every other timing.
VIP_SOURCE_TIMING class_decoder(uint32_t mode, VIP_SOURCE_TIMING at480i, VIP_SOURCE_TIMING at480iStd1,
                                VIP_SOURCE_TIMING other)
{
    if (mode != kMode480i)
        return other;
    // The colour standard is read only for 480i; other timings have returned before this.
    return drvif_scalerVideo_readMode() == kStandardSplit ? at480iStd1 : at480i;
}

VIP_SOURCE_TIMING class_ypbpr(uint32_t mode)
{
    switch (mode) {
    case kMode480i: return kYPbPr480i;
    case kMode576i: return kYPbPr576i;
    case kMode480p: return kYPbPr480p;
    case kMode576p: return kYPbPr576p;
    case kMode1080i50: case kMode1080i60: return kYPbPr1080i;
    case kMode1080p50: case kMode1080p60: return kYPbPr1080p;
    // Both 720p timings land here too, as component input has no class of its own for them.
    default: return kYPbPrOther;
    }
}

// Besides HDMI itself, this takes the types and media formats that class_2d could not place.
VIP_SOURCE_TIMING class_hdmi(uint32_t mode)
{
    const int isHdmi = drvif_IsHDMI();
    const uint32_t format = drvif_Hdmi_GetVideoFormat();
    const int audioLock = drvif_Hdmi_IsAudioLock();
    printf("$$$$$$ drvif_IsHDMI()=%d\t\t\t     $$$$$$$$\n", isHdmi);
    printf("$$$$$$ video_format=%d                             $$$$$$$$\n", int(format));
    printf("$$$$$$ drvif_Hdmi_IsAudioLock() =%d    $$$$$$$$\n", audioLock);
    printf("$$$$$$ Scaler_DispGetInputInfo() =%d    $$$$$$$$\n", int(mode));
    // A video format or an audio lock is enough to count as video. With mode 97, format 0 and a
    // locked audio the class is 19; with the audio unlocked as well it is 20, the PC class.
    if (isHdmi != 1 || (format == 0 && audioLock == 0))
        return kPc;
    switch (mode) {
    case kMode480i: return kHdmi480i;
    case kMode576i: return kHdmi576i;
    case kMode480p: return kHdmi480p;
    case kMode576p: return kHdmi576p;
    case kMode720p50: case kMode720p60: return kHdmi720p;
    case kMode1080i50: case kMode1080i60: return kHdmi1080i;
    // An unlisted timing has no size to go by, so the frame packing type picks between the 720p,
    // 1080p and PC classes.
    case kModeUnlisted:
        switch (Scaler_GetFramePackingType()) {
        case 1: return kHdmi720p;
        case 2: return kHdmi1080p;
        default: return kPc;
        }
    // Ids 96 and 97 have no case above and are caught by this range, together with 98 to 102.
    default: return mode >= kMode1080p50 && mode <= kModeHdmiLast ? kHdmi1080p : kPc;
    }
}

VIP_SOURCE_TIMING class_2d(uint8_t type, uint32_t mode)
{
    switch (type) {
    case _SRC_TV: return class_decoder(mode, kTv480i, kTv480iStd1, kTv);
    case _SRC_AV: return class_decoder(mode, kAv480i, kAv480iStd1, kAv);
    case _SRC_SV: case kSrcSVideoAlt: return class_decoder(mode, kSv480i, kSv480iStd1, kSv);
    case _SRC_VGA: return kPc;
    case _SRC_YPBPR: return class_ypbpr(mode);
    default: break;
    }
    // Media classes need both a VO source and an origin of 0. If either test fails, or the format
    // is neither of the two known ones, control drops to the HDMI rules below.
    if (type == _SRC_VO && Scaler_VOFrom() == 0) {
        const uint32_t format = Scaler_InputSrcFormat(uint8_t(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_UI_SOURCE)));
        if (format == kFormatMediaA)
            return VIP_SOURCE_TIMING(kMediaA + timing_offset(mode));
        // With the VO source flag at 1 the timing no longer matters: every mode gives 35 instead
        // of 28 to 34.
        if (format == kFormatMediaB)
            return VIP_SOURCE_TIMING(Scaler_GetVoSrcFlag() == 1 ? kMediaBVoSource : kMediaB + timing_offset(mode));
    }
    return class_hdmi(mode);
}

void print_inputs(uint8_t type, uint8_t from, uint32_t mode)
{
    static const char kRule[] = "=====================================================================";
    printf("%s\n", kRule);
    printf(":::==== fwif_vip_source_check ====:::\n");
    printf(":::==== input_src_type=%d, input_src_from=%d ====:::\n", type, from);
    printf(":::==== Scaler_VOFrom()=%d ====:::\n", Scaler_VOFrom());
    printf(":::==== drvif_scalerVideo_readMode()=%d====:::\n", drvif_scalerVideo_readMode());
    printf(":::==== Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR)=%d====:::\n", int(mode));
    printf(":::==== Scaler_InputSrcFormat=%d====:::\n",
           int(Scaler_InputSrcFormat(uint8_t(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_UI_SOURCE)))));
    printf("%s\n", kRule);
}

}  // namespace

// A register value of 0x10 yields 1, the standard that moves 480i decoder input to classes 45 to
// 47.
uint8_t drvif_scalerVideo_readMode() { return uint8_t((IoReg_Read32(kVdcModeStatus) >> 4) & 7); }

VIP_SOURCE_TIMING fwif_vip_source_check(uint8_t display, uint8_t useDisplay)
{
    uint8_t type, from;
    // While this is set, the type and origin come from the vgip1 getters on both paths below, not
    // from the display.
    const bool savedMainPath = scaler_2Dcvt3D_get_vgip2EnableStatus() != 0;
    if (useDisplay == 1) {
        type = savedMainPath ? scaler_2Dcvt3D_get_vgip1SrcType() : Scaler_DispGetInputSrcType(display);
        from = savedMainPath ? scaler_2Dcvt3D_get_vgip1SrcFrom() : Scaler_DispGetInputSrcFrom(display);
    } else {
        // Both the panel support and a non-zero value in the low two mode bits are needed. This
        // return skips the source type, the timing mode and the log of inputs; the path for flag 1
        // never looks at the 3D state.
        if (Panel_Get3DSupport() != 0 && (Scaler3DMode & 3) != 0) {
            printf("\n VIP Cheak source Enter 3D PQ setting !!! ");
            return class_3d();
        }
        type = savedMainPath ? scaler_2Dcvt3D_get_vgip1SrcType() : Scaler_GetInputSrcType();
        from = savedMainPath ? scaler_2Dcvt3D_get_vgip1SrcFrom() : Scaler_GetInputSrcFrom();
    }
    const uint32_t mode = Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR);
    print_inputs(type, from, mode);
    // The origin was read for the log alone; the class depends on the type and the mode.
    const VIP_SOURCE_TIMING code = class_2d(type, mode);
    printf("VIP source timing=%d\n", code);
    return code;
}
