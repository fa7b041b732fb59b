// The encoders' messages to the muxer (general, frame and pause
// information), the splice of the time line across a recording pause, and
// an audio end of stream.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "filters/CFlowManager.h"
#include "platform/mpeg_time.h"
#include "recording/CAudioEncoderFilter.h"
#include "recording/CDVDProgMux.h"
#include "recording/CVideoEncoderFilter.h"

// Takes the encoders' records into the mux context and keeps the output time line continuous.
// ParseInputMessage() sorts a record by input and type, then stores stream settings or fills the
// ring slot at the current write index, which it does not advance. A video frame record also runs
// SpliceAfterPause(), which takes the paused time out of the video stamps at once and out of the
// audio when enough frames are queued. The pause point, the accumulated shifts and the resume
// state of each audio stream are shared through the context, so a pause record must arrive before
// the frames that follow the resume.
#define DASSERT_SOURCE "CDVDProgMux"

namespace {

constexpr uint32_t kGeneralInfo = 0;
constexpr uint32_t kFrameInfo = 1;
constexpr uint32_t kPauseInfo = 5;
constexpr uint8_t kPictureB = 3;
constexpr uint32_t kRingReserve = 10;

uint32_t Low(uint64_t v) { return uint32_t(v); }

// Subtracts `amount` from the time stamp held as (high, low) words, on the
// stamps' 33-bit time line.
void Subtract(uint32_t* high, uint32_t* low, uint64_t amount)
{
    // The two words are joined first so that a borrow reaches the high word: (1, 0) less 90000
    // becomes (0, 0xFFFEA070).
    mpeg_time_split(mpeg_time(*high, *low) - amount, high, low);
}

// Copies with memcpy because the message bytes need not be aligned for the record. The length is
// not looked at here, so the caller must check it first.
template <class Record>
Record Read(const BYTE* message)
{
    Record r;
    memcpy(&r, message, sizeof r);
    return r;
}

}  // namespace

// Frame length in 90 kHz ticks: 2160 is 24 ms and 2880 is 32 ms. The splice uses it to find where
// the next audio frame should start.
uint32_t CDVDProgMuxFilter::AudioFrameTicks(uint32_t audioType)
{
    if (audioType == 17)
        return 2160;
    if (audioType == 19)
        return 150;
    return 2880;
}

// A stored record returns 0. A null message, one under four bytes, an unknown type on a known
// input or a full ring returns 1.
int CDVDProgMuxFilter::ParseInputMessage(const BYTE* message, int length, int input)
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    if (message == nullptr || length < 4)
        return 1;
    uint32_t type = 0;
    memcpy(&type, message, 4);

    if (input == MUX_INPUT_VIDEO) {
        if (type == kGeneralInfo) {
            if (length != int(sizeof(VIDEO_ENC_GENINFO))) {
                printf("Im-completed Video encoder GEN info. exit!!!!! \n");
                return 0;
            }
            auto g = Read<VIDEO_ENC_GENINFO>(message);
            c.nVideoSource = g.videoInputSource;
            c.nVideoCoding = g.encoderType;
            c.nTvSystem = g.TVSystemFormat;
            c.nRateControl = g.videoRCMode;
            c.nHorizontalRes = g.hRes;
            c.nVideoStdBufSize = g.video_STD_buf_size;
            c.nVideoStdInitFullness = g.init_STD_buf_fullness;
            c.nVideoBitRate = g.videoBitRate;
            c.nGopM = g.M;
            c.nGopN = g.N;
            c.nGopsPerVobu = g.numOfGopsPerVOBU;
            return 0;
        }
        if (type == kFrameInfo) {
            if (length != int(sizeof(VIDEO_ENC_FRAMEINFO))) {
                printf("Im-completed Video encoder Frame info. exit!!!!! \n");
                return 1;
            }
            // The ring counts as full once the write index is kRingReserve slots behind the decode
            // index: with decode at 12, a record is refused at write index 2. Being an equality,
            // the test relies on the index moving one slot at a time.
            if ((c.nVideoWrite + kRingReserve) % MUX_VIDEO_RING == c.nVideoDecode)
                return 1;
            auto f = Read<VIDEO_ENC_FRAMEINFO>(message);
            MUX_VIDEO_FRAME& e = c.videoRing[c.nVideoWrite];
            e.pictureNumber = f.pictureNumber;
            e.pictureType = f.pictureType;
            e.fields = f.fieldCount;
            e.ptsHigh = f.PTShigh;
            e.ptsLow = f.PTSlow;
            e.dtsHigh = f.DTShigh;
            e.dtsLow = f.DTSlow;
            e.vbiWord = f.word28;
            e.refFlag = f.vobuStart;
            e.extra = f.byte38;
            // The splice works on the slot just filled, so it must run after the stamps are
            // stored.
            SpliceAfterPause();
            return 0;
        }
        if (type == kPauseInfo) {
            if (length < int(sizeof(VIDEO_ENC_PAUSEINFO)))
                return 1;
            auto p = Read<VIDEO_ENC_PAUSEINFO>(message);
            c.nPausePts = mpeg_time(p.pausedPTSHigh, p.pausedPTSLow);
            c.nPauseDtsLow = p.pausedDTSLow;
            c.nResumePts = mpeg_time(p.resumedPTSHigh, p.resumedPTSLow);
            // State 0 together with a non-zero nPausePts arms the splice for the next video frame
            // at or past the pause point.
            c.nAudioResumeState[0] = c.nAudioResumeState[1] = 0;
            printf("Receive PASUE Info with PAUSE %u and RESUME %u.\n", unsigned(p.pausedPTSLow),
                   unsigned(p.resumedPTSLow));
            return 0;
        }
        printf("Unknown video input message!!!!!!!\n");
        return 1;
    }

    if (input == MUX_INPUT_MAIN_AUDIO || input == MUX_INPUT_SECOND_AUDIO) {
        const int s = input;
        if (type == kGeneralInfo) {
            if (length < int(sizeof(AUDIO_ENC_GENERAL_INFO)))
                return 1;
            auto g = Read<AUDIO_ENC_GENERAL_INFO>(message);
            c.nAudioType[s] = uint32_t(g.audioEncoderType);
            c.nAudioBitRate[s] = uint32_t(g.bitRate);
            c.nAudioSamplingRate[s] = uint32_t(g.samplingRate);
            c.nAudioMode[s] = uint32_t(g.mode);
            c.bAudioEnd = 0;
            return 0;
        }
        if (type == kFrameInfo) {
            if (length < int(sizeof(AUDIO_ENC_FRAME_INFO)))
                return 1;
            if ((c.nAudioWrite[s] + kRingReserve) % MUX_AUDIO_RING == c.nAudioMux[s])
                return 1;
            auto f = Read<AUDIO_ENC_FRAME_INFO>(message);
            MUX_AUDIO_FRAME& e = c.audioRing[s][c.nAudioWrite[s]];
            e.ptsHigh = f.PTSH;
            e.ptsLow = f.PTSL;
            // Offsets from earlier pauses come off on arrival, so the ring holds output times.
            // Frames queued before a splice is finished are corrected by the splice itself.
            Subtract(&e.ptsHigh, &e.ptsLow, c.nAudioPtsOffset[s]);
            return 0;
        }
        printf("Unknown audio input message!!!!!!!\n");
        return 1;
    }
    return 0;
}

void CDVDProgMuxFilter::SpliceAfterPause()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    MUX_VIDEO_FRAME& e = c.videoRing[c.nVideoWrite];
    // A one-shot flag: this frame keeps the encoder's stamps, and the next one is handled
    // normally.
    if (c.bSkipSplice != 0) {
        c.bSkipSplice = 0;
        return;
    }

    if (c.nPausePts != 0 && c.nAudioResumeState[0] == 0) {
        const MUX_VIDEO_FRAME& before = c.videoRing[(c.nVideoWrite + MUX_VIDEO_RING - 1) % MUX_VIDEO_RING];
        // The pause point moves to the end of the picture in the slot before: two fields at 3003
        // ticks a frame add 3003.
        uint64_t d = uint64_t(before.fields) * c.nFrameTicks / 2;
        uint64_t p = mpeg_time(c.nPausePts + d);
        // The encoder's stamps wrap at 2^33: a resume just after the wrap
        // follows a pause just before it.
        if (mpeg_time_diff(mpeg_time(e.ptsHigh, e.ptsLow), p) >= 0) {
            // Equal PTS and DTS at the pause mean that B pictures shown before it may still follow
            // the first reference picture after it in decode order. The hold lets them keep the
            // old shift.
            if (c.nPauseDtsLow == Low(c.nPausePts)) {
                c.bHoldB = 1;
                c.nHoldPts = c.nPausePts;
            } else {
                c.bHoldB = 0;
                c.nHoldPts = 0;
            }
            // The gap is the time to cut out. With a pause at 90000, one frame of 3003 and a
            // resume at 183003, p is 93003 and the gap 90000, so the first resumed frame lands on
            // 93003.
            uint32_t gap = Low(c.nResumePts) - Low(p);
            // From here on the pause point is an output time, using the shift before this gap,
            // because the audio ring it is compared with holds output times.
            c.nPausePts = mpeg_time(p - c.nPtsShift);
            c.nPrevPtsShift = c.nPtsShift;
            c.nPtsShift += gap;
            c.nAudioResumeState[0] = 1;
            if (c.bSecondAudio != 0)
                c.nAudioResumeState[1] = 1;
        }
    }

    if (c.bHoldB == 0) {
        Subtract(&e.ptsHigh, &e.ptsLow, c.nPtsShift);
        Subtract(&e.dtsHigh, &e.dtsLow, c.nPtsShift);
    } else if (e.pictureType == kPictureB) {
        // The picture stamped with the pause time is the last one on the old side. It ends the
        // hold but still takes the old shift.
        if (mpeg_time(e.ptsHigh, e.ptsLow) == c.nHoldPts) {
            c.bHoldB = 0;
            c.nHoldPts = 0;
        }
        Subtract(&e.ptsHigh, &e.ptsLow, c.nPrevPtsShift);
        Subtract(&e.dtsHigh, &e.dtsLow, c.nPrevPtsShift);
    } else {
        // A reference picture during the hold is shown after the pause but decoded among pictures
        // from before it, so its two stamps take different shifts.
        Subtract(&e.ptsHigh, &e.ptsLow, c.nPtsShift);
        Subtract(&e.dtsHigh, &e.dtsLow, c.nPrevPtsShift);
    }

    int streams = c.bSecondAudio != 0 ? 2 : 1;
    for (int s = 0; s < streams; ++s) {
        if (c.nAudioResumeState[s] != 1)
            continue;
        MUX_AUDIO_FRAME* ring = c.audioRing[s];
        const uint32_t write = c.nAudioWrite[s];
        const uint32_t dur = AudioFrameTicks(c.nAudioType[s]);
        // Finds the first valid frame at or after the pause point; the frame before it fixes where
        // the resumed audio has to continue.
        uint32_t i0 = c.nAudioMux[s];
        while (i0 != write && (ring[i0].valid == 0 ||
                               mpeg_time_diff(mpeg_time(ring[i0].ptsHigh, ring[i0].ptsLow), c.nPausePts) < 0))
            i0 = (i0 + 1) % MUX_AUDIO_RING;
        const uint32_t prev = (i0 + MUX_AUDIO_RING - 1) % MUX_AUDIO_RING;
        // Without the frame before the pause point, or the frames after it,
        // the splice waits for the next frame record: their data comes in
        // under this same lock.
        if (ring[prev].valid == 0 || i0 == write) {
            printf("Try again!!!!!!\n");
            return;
        }
        const uint32_t expected = ring[prev].ptsLow + dur;
        uint32_t i = i0;
        // The total audio offset that would result if sound resumed at frame i. Frames are passed
        // over while this falls more than one frame short of the video shift. With 2880-tick
        // frames, a shift of 90000 and no earlier offset, 86880 is passed over and 89760 is taken.
        auto candidate = [&] { return c.nAudioPtsOffset[s] + (ring[i].ptsLow - expected); };
        while (candidate() + dur < c.nPtsShift && i != write) {
            i = (i + 1) % MUX_AUDIO_RING;
            if (i == write)
                break;
        }
        // Nothing has been changed for this stream yet, so the search can simply be repeated at
        // the next video frame.
        if (i == write) {
            printf("Try again!!!!!!\n");
            return;
        }
        for (uint32_t k = i0; k != i; k = (k + 1) % MUX_AUDIO_RING)
            ring[k].valid = 0;
        const uint32_t shift = ring[i].ptsLow - expected;
        // Raising the offset covers frames still to arrive; the loop below corrects those already
        // queued.
        c.nAudioPtsOffset[s] += shift;
        printf("Audio interval is %u and video interval is %u adn dif is %d\n", unsigned(c.nAudioPtsOffset[s]),
               unsigned(c.nPtsShift), int(c.nAudioPtsOffset[s] - c.nPtsShift));
        printf(" Resumed audio Index is %d  with PTS %u\n", int(i), unsigned(ring[i].ptsLow - shift));
        for (uint32_t k = i; k != write; k = (k + 1) % MUX_AUDIO_RING)
            Subtract(&ring[k].ptsHigh, &ring[k].ptsLow, shift);
        c.nAudioResumeState[s] = 2;
        // The streams share the pause point, so it is cleared only after the last one is spliced.
        // A stream still waiting returns earlier and keeps it.
        if (s == streams - 1)
            c.nPausePts = 0;
    }
}

void CDVDProgMuxFilter::AudioEndOfStream()
{
    DVDMUX_CONTEXT& c = *m_pCtx;
    // Audio without any video cannot make a recording, so both streams are marked ended and the
    // flow manager is told to stop.
    if (c.bVideoSeen == 0 && c.bAudioSeen != 0) {
        printf("Receive audio EOS but without any video!!!!\n");
        printf("Will flush received audio and reset!\n");
        c.bVideoEnd = 1;
        c.bAudioEnd = 1;
        m_targetState = FILTER_STOPPED;
        if (m_pFlowManager != nullptr)
            m_pFlowManager->Notify(FE_RECORD_STOP, 0, nullptr);
    }
    c.bAudioEnd = 1;
    // The video may have ended with less than a pack of audio queued: its
    // last packs wait for no more audio.
    if (RecordingMark() != FILTER_STOPPED)
        ReadyCheck(false);
}
