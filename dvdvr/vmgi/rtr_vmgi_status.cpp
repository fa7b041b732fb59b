// Stream attribute status: the video format, the audio streams and the
// sub-picture presence of the cell being presented (the head of the
// time-position queue, else the read position), translated from its VOB's
// stream information.
#include <cstring>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

namespace {

// V_ATR fields.
constexpr int kCodingShift = 14;
constexpr int kResolutionShift = 3;
constexpr uint16_t kTwoBits = 0x3;
constexpr uint16_t kThreeBits = 0x7;
constexpr uint16_t kLine21Field1 = 0x80;
constexpr uint16_t kLine21Field2 = 0x40;
// Widths by resolution code; any other code is 480 wide.
constexpr int32_t kWidths[] = {720, 704, 352, 352, 544};
// Reached for codes 5 to 7, since the three-bit field can exceed the five entries of kWidths.
constexpr int32_t kOtherWidth = 480;
constexpr int kHalfHeightCode = 3;
constexpr int32_t kHeights[2][2] = {{480, 576}, {240, 288}};  // [half height][625/50]
// Audio attribute bytes: channel code and the two further fields of the
// first byte, the coding mode in the second, the bit-rate code in the third.
constexpr uint8_t kChannelMask = 0x0F;
constexpr uint8_t kFurtherMask = 0xF0;
constexpr int kCodingModeShift = 5;
// Byte offsets into S_VOB_STI, applied to a raw byte pointer, so they hold only while that
// record's layout stays as it is.
constexpr int kStillAudioAt = 2;
constexpr int kStillPaletteAt = 6;
constexpr int kTwoStreams = 2;

// One stream record from a 3-byte audio attribute; 0 for a refused channel code.
int fill_stream(const uint8_t* atr, VR_AUDIO_STREAM* s)
{
    int channels = 0;
    if (!CRTR_VMGI::xMapAudioChannels(atr[0] & kChannelMask, &channels))
        return 0;
    s->nChannels = channels;
    // Only the channel code can refuse a stream. A bit-rate or coding code that doesn't map is
    // reported as 0 and the record still counts as filled.
    int rate = 0;
    s->nBitRate = CRTR_VMGI::xMapAudioBitrate(atr[2], &rate) ? rate : 0;
    int coding = 0;
    s->nCodingType = CRTR_VMGI::xMapAudioCoding(atr[1] >> kCodingModeShift, &coding) ? coding : 0;
    return 1;
}

}  // namespace

// On success exactly one of the two pointers is set, and callers choose the movie or still path by
// testing movie. On a 0 return both are null.
int CRTR_VMGI::xGetStatusSTI(int pgc, int cell, const M_VOB_STI** movie, const S_VOB_STI** still)
{
    *movie = nullptr;
    *still = nullptr;
    // Program chains count from 0 but cells from 1, so cell 0 is refused along with negative
    // numbers.
    if (pgc < 0 || cell <= 0 || xGetPGCI(pgc) == nullptr || xGetPGCCellEntry(pgc, cell) == nullptr)
        return 0;
    if (xGetCellType(pgc, cell) == DVR_CELL_MOVIE) {
        const M_VOBI* v = xGetCellMVOBI(pgc, cell);
        *movie = v != nullptr ? xGetMVOBSTI(v->byM_VOB_STIN) : nullptr;
        return *movie != nullptr;
    }
    // Every cell type other than movie takes this path: cell to still cell info, to its VOB group,
    // to the stream information that group names. A null at any step ends in a 0 return.
    const S_CI* ci = xGetSCellInfo(pgc, cell);
    const S_VOGI* g = ci != nullptr ? xGetSVOGI(ci->i16S_VOGI_SRPN) : nullptr;
    *still = g != nullptr ? xGetSVOBSTI(g->byS_VOB_STIN) : nullptr;
    return *still != nullptr;
}

// Takes no lock itself; both callers already hold m_oLock, which keeps the queue head in place
// between the size test and the reads. The position isn't validated here.
void CRTR_VMGI::xGetPresentedCell(int* pgc, int* cell)
{
    if (m_aTimePosQueue.GetSize() > 0) {
        *pgc = m_aTimePosQueue[0]->nPGC;
        *cell = m_aTimePosQueue[0]->nCell;
    } else {
        *pgc = m_oVrNav.oRead.nPGC;
        *cell = m_oVrNav.oRead.nCell;
    }
}

int CRTR_VMGI::GetVideoStatus(VR_VIDEO_STATUS* out)
{
    COsalMutexGuard guard(&m_oLock);
    int pgc = 0, cell = 0;
    xGetPresentedCell(&pgc, &cell);
    const M_VOB_STI* movie = nullptr;
    const S_VOB_STI* still = nullptr;
    if (!xGetStatusSTI(pgc, cell, &movie, &still)) {
        VMGI_FAILED();
        return 0;
    }
    const uint16_t atr = movie != nullptr ? movie->i16V_ATR : still->i16V_ATR;
    // nUnset_32 and nUnset_44 are never written, so they keep what the caller had in them.
    out->nStreamNs = 1;
    out->nCurStream = 1;
    out->nZero_36 = 0;
    out->nZero_60 = 0;
    out->abOne[0] = out->abOne[1] = 1;
    out->nCodingType = (atr >> kCodingShift & kTwoBits) == 0 ? VR_VIDEO_CODING_MPEG1 : VR_VIDEO_CODING_MPEG2;
    // Folded to 0 or 1 because it also indexes the second dimension of kHeights.
    const int tv625 = TvSystem(atr) != 0 ? 1 : 0;
    out->nTvSystem = tv625;
    const bool wide = (atr >> kAspectAttrShift & kAspectAttrMask) != kAspect4x3;
    out->nAspectX = wide ? 16 : 4;
    out->nAspectY = wide ? 9 : 3;
    const int resolution = atr >> kResolutionShift & kThreeBits;
    // For example, resolution code 3 with 625/50 gives 352 by 288, while code 2 gives 352 by 576,
    // as only code 3 halves the height.
    out->nWidth = resolution < int(sizeof kWidths / sizeof kWidths[0]) ? kWidths[resolution] : kOtherWidth;
    out->nHeight = kHeights[resolution == kHalfHeightCode ? 1 : 0][tv625];
    out->byLine21Field1 = (atr & kLine21Field1) != 0 ? 1 : 0;
    out->byLine21Field2 = (atr & kLine21Field2) != 0 ? 1 : 0;
    return 1;
}

// On a 0 return after the lookup, out may already be partly written, so its contents count only
// when 1 is returned.
int CRTR_VMGI::xGetAudioStatus(int pgc, int cell, VR_AUDIO_STATUS* out)
{
    // GetAudioStatus calls in with m_oLock already held, so the lock must allow the same thread to
    // take it twice.
    COsalMutexGuard guard(&m_oLock);
    const M_VOB_STI* movie = nullptr;
    const S_VOB_STI* still = nullptr;
    if (!xGetStatusSTI(pgc, cell, &movie, &still)) {
        VMGI_FAILED();
        return 0;
    }
    memset(out->aStream, 0, sizeof out->aStream);
    if (movie != nullptr) {
        out->nStreamNs = movie->byAST_Ns;
        if (!fill_stream(movie->A_ATR0, &out->aStream[0])) {
            VMGI_FAILED();
            return 0;
        }
        if (movie->byAST_Ns == kTwoStreams) {
            if (!fill_stream(movie->A_ATR1, &out->aStream[1])) {
                VMGI_FAILED();
                return 0;
            }
            out->aStream[1].nSampleRate = VR_AUDIO_SAMPLE_RATE;
        }
    } else {
        const uint8_t* atr = reinterpret_cast<const uint8_t*>(still) + kStillAudioAt;
        // The two masks together cover the whole first byte. Bytes 00 1F therefore mean no audio,
        // as 0x1F >> 5 is 0, while 00 20 gives coding mode 1 and one stream.
        if ((atr[0] & (kChannelMask | kFurtherMask)) == 0 && (atr[1] >> kCodingModeShift) == 0) {
            out->nStreamNs = 0;
        } else {
            out->nStreamNs = 1;
            if (!fill_stream(atr, &out->aStream[0])) {
                VMGI_FAILED();
                return 0;
            }
            // Drops the rate fill_stream mapped from the third byte; a still's stream always
            // reports 0.
            out->aStream[0].nBitRate = 0;
        }
    }
    // Streams are numbered from 1, with 0 meaning none is current.
    out->nCurStream = out->nStreamNs > 0 ? 1 : 0;
    if (out->nStreamNs > 0)
        out->aStream[0].nSampleRate = VR_AUDIO_SAMPLE_RATE;
    return 1;
}

int CRTR_VMGI::GetAudioStatus(VR_AUDIO_STATUS* out, bool useReadPos)
{
    COsalMutexGuard guard(&m_oLock);
    int pgc = m_oVrNav.oRead.nPGC, cell = m_oVrNav.oRead.nCell;
    if (!useReadPos)
        xGetPresentedCell(&pgc, &cell);
    if (pgc < 0 || cell <= 0) {
        VMGI_FAILED();
        return 0;
    }
    return xGetAudioStatus(pgc, cell, out);
}

// Unlike the video and audio queries, this has no fallback to the read position: an empty queue
// returns 2, distinct from 0 for a failed lookup.
int CRTR_VMGI::GetSpicStatus(VR_SPIC_STATUS* out)
{
    COsalMutexGuard guard(&m_oLock);
    if (m_aTimePosQueue.GetSize() == 0) {
        VMGI_FAILED();
        return 2;
    }
    const TM_INFO* head = m_aTimePosQueue[0];
    const M_VOB_STI* movie = nullptr;
    const S_VOB_STI* still = nullptr;
    if (!xGetStatusSTI(head->nPGC, head->nCell, &movie, &still)) {
        VMGI_FAILED();
        return 0;
    }
    memset(out->abStream, 0, sizeof out->abStream);
    out->abTrail[0] = 0;
    out->abTrail[1] = 1;
    bool present = false;
    if (movie != nullptr) {
        // Exactly one stream counts as present; any other number is reported as none.
        present = movie->bySPST_Ns == 1;
    } else {
        present = xHasSpicPalette(reinterpret_cast<const uint8_t*>(still) + kStillPaletteAt);
    }
    out->nStreamNs = present ? 1 : 0;
    out->nCurStream = present ? 1 : 0;
    if (present) {
        // Fills the first 12 bytes of the cleared area; without a sub-picture the area stays all
        // zero.
        const int32_t first[3] = {VR_SPIC_CODING, 0, 0};
        memcpy(out->abStream, first, sizeof first);
    }
    return 1;
}
