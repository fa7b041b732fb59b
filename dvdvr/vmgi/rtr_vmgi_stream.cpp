// MPEG-2 stream inspection of recorded packs: the pack header, the first
// video packet of a pack, the video sequence header and the frame counts
// between the time codes of successive GOP headers. Every read stays inside
// the 2048-byte pack the caller read from the movie VRO file; nothing here
// changes the management information or takes the model's lock.
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

namespace {

// Start codes: the 00 00 01 prefix and the codes behind it.
constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kVideoStream = 0xE0;
constexpr uint8_t kSequenceExtension = 0xB5;
constexpr int kStartCodeBytes = 4;

// The pack header is taken as 14 bytes, a system header behind it as 24.
constexpr int kPackHeaderBytes = 14;
constexpr int kSystemHeaderBytes = 24;

// Sequence header: size fields at bytes 4-6, the frame rate code in the low
// nibble of byte 7, the two matrix flags at the end of its fixed part.
constexpr int kSeqWidthAt = 4;
constexpr int kSeqRateAt = 7;
constexpr uint8_t kSeqRateMask = 0x0F;
constexpr uint8_t kRate25 = 3;     // 25 Hz: 625/50
constexpr uint8_t kRate2997 = 4;   // 29.97 Hz: 525/60
constexpr int kSeqFlagsAt = 11;    // the byte holding the intra-matrix flag
constexpr uint8_t kIntraMatrixFlag = 0x02;
constexpr uint8_t kNonIntraMatrixFlag = 0x01;
constexpr int kMatrixBytes = 64;
constexpr int kSeqFixedBytes = 8;  // behind the start code

constexpr uint8_t kTv525 = 0;

// Labels of a sequence header's 4-bit aspect code, -1 for a forbidden or
// reserved one. MPEG-2 codes the display aspect: 1 square samples (at the
// format's picture sizes nearest 4:3), 2 4:3, 3 16:9, 4 2.21:1 (nearest
// 16:9). MPEG-1 codes the sample aspect: 3 and 6 are the 16:9 ones of 625
// and 525 lines, the others show nearest 4:3.
constexpr int8_t kMpeg2Aspects[16] = {-1, 0, 0, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
constexpr int8_t kMpeg1Aspects[16] = {-1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, -1};

constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;

bool prefix_at(const uint8_t* p)
{
    return p[0] == 0x00 && p[1] == 0x00 && p[2] == 0x01;
}

}  // namespace

int CRTR_VMGI::xCheckPKTHeader(const uint8_t* pack)
{
    if (prefix_at(pack) && pack[3] == kPackStart)
        return 1;
    VMGI_FAILED();
    return 0;
}

int CRTR_VMGI::xCheck_Video_PKT(const uint8_t* pack, int* offset)
{
    *offset = kPackHeaderBytes;
    if (!prefix_at(pack + kPackHeaderBytes)) {
        VMGI_FAILED();
        return 0;
    }
    if (pack[kPackHeaderBytes + 3] == kSystemHeader)
        *offset = kPackHeaderBytes + kSystemHeaderBytes;
    return pack[*offset + 3] == kVideoStream ? 1 : -1;
}

int CRTR_VMGI::xGetVSeqInfo(const uint8_t* seq, int available, int* length, uint16_t* width, uint16_t* height,
                            uint8_t* tvSystem, uint8_t* extension)
{
    // The fixed part must fit before anything of it is read.
    if (available < kStartCodeBytes + kSeqFixedBytes) {
        VMGI_FAILED();
        return 0;
    }
    *length = kStartCodeBytes;
    *width = static_cast<uint16_t>(seq[kSeqWidthAt] << 4 | seq[kSeqWidthAt + 1] >> 4);
    *height = static_cast<uint16_t>((seq[kSeqWidthAt + 1] & 0x0F) << 8 | seq[kSeqWidthAt + 2]);
    switch (seq[kSeqRateAt] & kSeqRateMask) {
    case kRate2997:
        *tvSystem = kTv525;
        break;
    case kRate25:
        *tvSystem = vmgi::kTv625;
        break;
    default:
        VMGI_FAILED();
        return 0;
    }
    // Each loaded matrix moves the window of the next flag (and the end of
    // the header) on by 64 bytes.
    int window = 0;
    if (seq[kSeqFlagsAt] & kIntraMatrixFlag) {
        window += kMatrixBytes;
        if (kStartCodeBytes + kSeqFixedBytes + window > available) {
            VMGI_FAILED();
            return 0;
        }
    }
    if (seq[kSeqFlagsAt + window] & kNonIntraMatrixFlag)
        window += kMatrixBytes;
    const int total = kStartCodeBytes + kSeqFixedBytes + window;
    if (total > available) {
        VMGI_FAILED();
        return 0;
    }
    *length = total;
    // A sequence extension cut off by the pack end is not seen.
    *extension = total + kStartCodeBytes <= available && prefix_at(seq + total) &&
                 seq[total + 3] == kSequenceExtension;
    return 1;
}

int CRTR_VMGI::xMapVideoAspect(int code, bool mpeg2, int* aspect)
{
    if (code < 0 || code >= int(sizeof kMpeg2Aspects))
        return 0;
    const int label = mpeg2 ? kMpeg2Aspects[code] : kMpeg1Aspects[code];
    if (label < 0)
        return 0;
    *aspect = label;
    return 1;
}

int CRTR_VMGI::xGetGOPTable(VR_GOP_TC* previous, VR_GOP_TC* current, const uint8_t* timeCode, int index,
                            int frameRate, int* difference)
{
    if (index > 1)
        *previous = *current;
    *difference = 0;
    current->hours = static_cast<uint8_t>((timeCode[0] & 0x7C) >> 2);
    current->minutes = static_cast<uint8_t>((timeCode[0] & 0x03) << 4 | timeCode[1] >> 4);
    current->seconds = static_cast<uint8_t>((timeCode[1] & 0x07) << 3 | timeCode[2] >> 5);
    current->pictures = static_cast<uint8_t>((timeCode[2] & 0x1F) << 1 | timeCode[3] >> 7);
    if (index <= 1)
        return 1;
    *difference = xDiffGOPTimeCode(*current, previous, frameRate);
    if (*difference == 0) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xDiffGOPTimeCode_GetHour(VR_GOP_TC* tc)
{
    if (tc->hours == 0)
        return 0;
    --tc->hours;
    tc->minutes = static_cast<uint8_t>(tc->minutes + kMinutesPerHour);
    return 1;
}

int CRTR_VMGI::xDiffGOPTimeCode_GetMinute(VR_GOP_TC* tc)
{
    if (tc->minutes == 0 && !xDiffGOPTimeCode_GetHour(tc))
        return 0;
    --tc->minutes;
    tc->seconds = static_cast<uint8_t>(tc->seconds + kSecondsPerMinute);
    return 1;
}

int CRTR_VMGI::xDiffGOPTimeCode_GetSecond(VR_GOP_TC* tc, int frameRate)
{
    if (tc->seconds == 0 && !xDiffGOPTimeCode_GetMinute(tc))
        return 0;
    --tc->seconds;
    tc->pictures = static_cast<uint8_t>(tc->pictures + frameRate);
    return 1;
}

uint8_t CRTR_VMGI::xDiffGOPTimeCode(VR_GOP_TC current, const VR_GOP_TC* previous, int frameRate)
{
    VR_GOP_TC& d = current;
    if (d.pictures < previous->pictures && !xDiffGOPTimeCode_GetSecond(&d, frameRate)) {
        VMGI_FAILED();
        return 0;
    }
    d.pictures = static_cast<uint8_t>(d.pictures - previous->pictures);
    if (d.seconds < previous->seconds && !xDiffGOPTimeCode_GetMinute(&d)) {
        VMGI_FAILED();
        return 0;
    }
    d.seconds = static_cast<uint8_t>(d.seconds - previous->seconds);
    if (d.minutes < previous->minutes && !xDiffGOPTimeCode_GetHour(&d)) {
        VMGI_FAILED();
        return 0;
    }
    d.minutes = static_cast<uint8_t>(d.minutes - previous->minutes);
    if (d.hours < previous->hours) {
        VMGI_FAILED();
        return 0;
    }
    d.hours = static_cast<uint8_t>(d.hours - previous->hours);
    // Every step in 8 bits, as the VOBU's playback time field holds it.
    uint8_t frames = static_cast<uint8_t>(d.hours * kMinutesPerHour + d.minutes);
    frames = static_cast<uint8_t>(frames * kSecondsPerMinute + d.seconds);
    frames = static_cast<uint8_t>(frames * frameRate + d.pictures);
    return frames;
}
