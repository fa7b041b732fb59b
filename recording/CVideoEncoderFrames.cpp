// The video encoder's frame delivery: the video DSP's doorbells (program
// 300) and the drain of the agent's message ring into the muxer's records,
// picture data and the flow's signal, format and end-of-stream events.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "filters/CFlowManager.h"
#include "platform/addr32.h"
#include "platform/pli.h"
#include "recording/CAudioEncoderFilter.h"
#include "recording/CVideoEncoderFilter.h"
#include "recording/doorbell_stats.h"
#include "recording/recording_rpc.h"

// Turns the agent's messages into muxer records, picture data and flow events in two stages on
// different threads. A doorbell call finds the filter by instance ID and, apart from auto pause,
// just wakes the record flow; the payload waits in the message ring. DeliverVideoFrame then walks
// that ring slot by slot, passes each message to the handler for its type and releases the slot
// afterwards. For a picture the record goes to the muxer before the data, and the stream position
// then advances by the picture's size. Ring order is therefore delivery order, and an end of
// stream cannot overtake the pictures queued before it.
#define DASSERT_SOURCE "CVideoEncoderFilter"

namespace {

// Doorbell statistics of all video encoders, in 90 kHz ticks; they feed the
// log only. The doorbells run on the video DSP's reader threads and the
// drain on the record flow's thread.
std::atomic<int64_t> g_lastFrameDoorbell{0};
// Longest gap seen between two frame doorbells.
std::atomic<int64_t> g_maxDoorbellInterval{0};
// Longest time the muxer pin took over a frame record.
std::atomic<int64_t> g_maxProcessTime{0};

constexpr int64_t kDriftLimit = 30000;  // a third of a second
constexpr int kProgressEvery = 150;
// An input of this major type skips the check of video running ahead of audio.
constexpr int32_t kMediaTypeNoDriftCheck = 61;
constexpr uint8_t kTvSystem525 = 0x80;
constexpr uint8_t kTvSystem625 = 0x81;
constexpr uint8_t kReportedEncoderType = 0x55;
constexpr uint32_t kDefaultStdSize = 0x38000;
constexpr uint32_t kDefaultStdFullness = 0x34000;
constexpr uint8_t kVobuOpeningPicture = 2;

// The two groups are disjoint and cover 1 to 6. A format outside that range belongs to neither, so
// a change to or from it raises no PAL or NTSC event.
bool Is525(long format) { return format == 1 || format == 2 || format == 4; }
bool Is625(long format) { return format == 3 || format == 5 || format == 6; }

// Widens before shifting, since shifting a 32-bit value by 32 is undefined. High 1 and low 2 give
// 0x100000002.
int64_t Join(uint32_t high, uint32_t low) { return int64_t((uint64_t(high) << 32) | low); }

}  // namespace

// ---- message slots ------------------------------------------------------------------------

namespace {

// A view of one message in the ring, not a copy: it must not be used once ConsumeMessage has
// released the slot. word() converts to processor order, byte() reads as stored.
struct Slot {
    BYTE* p;
    uint32_t word(size_t offset) const { return pli_IPCReadULONG(p + offset); }
    uint8_t byte(size_t offset) const { return p[offset]; }
};

}  // namespace

// Called after a message is handled, because moving the ring's read pointer gives the slot up. The
// caller makes sure that at least one whole slot is available.
void CVideoEncoderFilter::ConsumeMessage(long* available)
{
    *available -= VE_MSG_ENTRY_SIZE;
    m_pMsgRead += VE_MSG_ENTRY_SIZE;
    // Slots fill the ring exactly, so the position meets the end without passing it. In a ring of
    // 32768 bytes the slot at 32640 is followed by the one at 0.
    if (m_pMsgRead >= m_pMsgEnd)
        m_pMsgRead = m_pMsgBegin;
    m_pMsgAllocator->SetReadPointer(0, m_pMsgRead);
}

// The reference clock's time, or the STC when no clock is set or the clock fails.
int64_t CVideoEncoderFilter::SystemTime()
{
    int64_t t = 0;
    if (m_pRefClock != nullptr && m_pRefClock->GetSystemTime(&t) == S_OK)
        return t;
    return int64_t(pli_getSTC());
}

// Builds the record field by field, because some values do not come from the message: the encoder
// type is a constant and hRes is the filter's own code.
void CVideoEncoderFilter::DeliverGeneralInfo(BYTE* message)
{
    Slot m{message};
    VIDEO_ENC_GENINFO info = {};
    info.infoType = m.word(0);
    info.videoInputSource = m.byte(VE_GEN_SOURCE);
    info.encoderType = kReportedEncoderType;
    info.TVSystemFormat = m.byte(VE_GEN_TV_SYSTEM);
    // 0 becomes 0x80 and 1 becomes 0x81; other values pass through unchanged.
    if (info.TVSystemFormat == 0)
        info.TVSystemFormat = kTvSystem525;
    else if (info.TVSystemFormat == 1)
        info.TVSystemFormat = kTvSystem625;
    info.videoRCMode = m.byte(VE_GEN_RC_MODE);
    info.hRes = uint32_t(m_hResCode);
    info.video_STD_buf_size = m.word(VE_GEN_STD_SIZE);
    // Zero counts as not given here and for the fullness below, so the muxer gets 0x38000 and
    // 0x34000 instead.
    if (info.video_STD_buf_size == 0)
        info.video_STD_buf_size = kDefaultStdSize;
    info.init_STD_buf_fullness = m.word(VE_GEN_STD_FULLNESS);
    if (info.init_STD_buf_fullness == 0)
        info.init_STD_buf_fullness = kDefaultStdFullness;
    info.videoBitRate = m.word(VE_GEN_BIT_RATE);
    info.M = m.byte(VE_GEN_M);
    info.N = m.byte(VE_GEN_N);
    info.numOfGopsPerVOBU = m.byte(VE_GEN_GOPS_PER_VOBU);
    printf("[VE] got GenInfo");
    printf("         GenInfo->encoderType = %d\n", int(info.encoderType));
    printf("         GenInfo->videoInputSource = %d \n", int(info.videoInputSource));
    printf("         GenInfo->TVSystemFormat = %d \n", int(info.TVSystemFormat));
    printf("         GenInfo->hRes = %d \n", int(info.hRes));
    printf("         GenInfo->videoRCMode = %d \n", int(info.videoRCMode));
    printf("         GenInfo->video_STD_buf_size= %d \n", int(info.video_STD_buf_size));
    printf("         GenInfo->init_STD_buf_fullness= %d \n", int(info.init_STD_buf_fullness));
    printf("         GenInfo->videoBitRate= %d\n", int(info.videoBitRate));
    printf("         GenInfo->M = %d\n", int(info.M));
    printf("         GenInfo->N = %d\n", int(info.N));
    printf("         GenInfo->numOfGopsPerVOBU = %d \n\n\n", int(info.numOfGopsPerVOBU));
    m_pOutMuxerPin->DeliverPrivateInfo(reinterpret_cast<BYTE*>(&info), int(sizeof info));
}

// Nothing that a retry depends on may move before the muxer has accepted the record: the stream
// position and the count of delivered pictures advance at the very end. A refused picture comes
// through here again from the top on the next drain.
bool CVideoEncoderFilter::DeliverFrameInfo(BYTE* message, long available, int64_t latestAudioPTS)
{
    Slot m{message};
    VIDEO_ENC_FRAMEINFO info;
    static_assert(sizeof info <= size_t(VE_MSG_ENTRY_SIZE), "the record lies in one slot");
    // The plain copy brings over the byte fields; the loop then overwrites the word fields with
    // converted values. Bytes 00 00 01 2C at offset 48 become a frameSize of 300.
    memcpy(&info, message, sizeof info);
    for (size_t offset = 0; offset < sizeof info; offset += 4) {
        // Words to the processor's byte order; the byte groups at 8 and 36 stay.
        if (offset == 8 || offset == 36)
            continue;
        uint32_t w = m.word(offset);
        memcpy(reinterpret_cast<BYTE*>(&info) + offset, &w, 4);
    }
    // A type 2 picture is marked as opening a VOBU whatever the agent sent; for other types the
    // agent's own flag stands.
    if (info.pictureType == kVobuOpeningPicture)
        info.vobuStart = 1;

    // A picture larger than the stream ring cannot lie in it: the message
    // is dropped rather than moving the write position out of the ring.
    if (int64_t(info.frameSize) > int64_t(m_streamSize)) {
        printf("[VE] picture %u of %u bytes does not fit the stream ring of %ld bytes: dropped\n",
               unsigned(info.pictureNumber), unsigned(info.frameSize), m_streamSize);
        // True lets the drain consume the message. The expected number does not advance, so the
        // following picture is logged as a gap and the count picks up from there.
        return true;
    }

    unsigned long expected = m_nextPictureNumber.load();
    if (info.pictureNumber != expected) {
        printf("[VE] pictureNumber not continuous!!!!! correct: %d, now: %d\n", int(expected),
               int(info.pictureNumber));
        printf("[VE] got FrameInfo");
        printf("         FrameInfo->pictureNumber= %d\n", int(info.pictureNumber));
        printf("         FrameInfo->pictureType= %d \n", int(info.pictureType));
        printf("         FrameInfo->PTShigh= %u \n", unsigned(info.PTShigh));
        printf("         FrameInfo->PTSlow= %u \n", unsigned(info.PTSlow));
        printf("         FrameInfo->DTShigh= %u \n", unsigned(info.DTShigh));
        printf("         FrameInfo->DTSlow= %u \n", unsigned(info.DTSlow));
        printf("         FrameInfo->frameSize= %d \n", int(info.frameSize));
        // Adopts the agent's number so that one gap is reported once. If 7 is expected and 9
        // arrives, the count becomes 9 now and 10 after delivery, which matches the next picture.
        m_nextPictureNumber.store(info.pictureNumber);
    }
    // True for pictures 1, 151, 301 and so on.
    if (info.pictureNumber % kProgressEvery == 1) {
        BYTE* r = nullptr;
        BYTE* w = nullptr;
        long readable = 0;
        long writable = 0;
        if (m_pStreamAllocator != nullptr) {
            m_pStreamAllocator->GetReadInfo(0, &r, &readable);
            m_pStreamAllocator->GetWriteInfo(&w, &writable);
        }
        // The "off" value is the number of messages still queued behind this one: 384 available
        // bytes give 2.
        printf("[VE] %d(%d) (PTS: %u(%lld)), off: %ld, r: 0x%x(%ld), w: 0x%x(%ld)\n\n", int(info.pictureNumber),
               int(m_nextPictureNumber.load()), unsigned(info.DTSlow), (long long)SystemTime(),
               (available - VE_MSG_ENTRY_SIZE) / VE_MSG_ENTRY_SIZE, ptr_to_addr32(r), readable, ptr_to_addr32(w),
               writable);
    }
    int64_t pts = Join(info.PTShigh, info.PTSlow);
    if (m_inputMediaType.majortype != kMediaTypeNoDriftCheck) {
        if (pts - latestAudioPTS > kDriftLimit && (m_driftWarnings & 0x1F) == 0) {
            printf("Receive too much video than audio. Something wrong!!!!");
            printf("Latest audio is 0x%x and latest video is 0x%x\n", unsigned(uint32_t(latestAudioPTS)),
                   unsigned(uint32_t(pts)));
            ++m_driftWarnings;
        }
    }
    // Set before delivery, so the PTS returned by the drain includes a picture the muxer has just
    // refused.
    m_lastVideoPTS = pts;

    int64_t t0 = int64_t(pli_getSTC());
    if (m_pOutMuxerPin->DeliverPrivateInfo(reinterpret_cast<BYTE*>(&info), int(sizeof info)) != S_OK) {
        printf("The Muxer input video queue is full!!!");
        // Returns before any picture data is delivered, so the record and its data stay together
        // on the retry.
        return false;
    }
    int64_t t = int64_t(pli_getSTC()) - t0;
    if (RaiseMax(g_maxProcessTime, t))
        printf("[VIDEO] New Max processTime %d \n", int(uint32_t(t)));
    // m_pStreamWrite is where the next undelivered picture starts, not where the agent is writing.
    // A picture that crosses the ring's end is still passed as one start address with its full
    // length.
    m_pOutMuxerPin->Deliver(m_pStreamWrite, long(info.frameSize));
    // The step must equal the coded size exactly, or later pictures would be read from the wrong
    // place. One subtraction is enough because frameSize is at most the ring size: in a ring of
    // 1000 bytes, offset 900 plus 300 wraps to 200.
    m_pStreamWrite += info.frameSize;
    if (m_pStreamWrite >= m_pStreamEnd)
        m_pStreamWrite -= m_streamSize;
    m_nextPictureNumber.fetch_add(1);
    return true;
}

void CVideoEncoderFilter::HandleInputStatus(BYTE* message)
{
    Slot m{message};
    long format = long(int32_t(m.word(VE_STATUS_FORMAT)));
    uint32_t noSignal = m.word(VE_STATUS_NO_SIGNAL);
    printf("CVideoEncoderFilter::DeliverVideoFrame =VIDEOENCODER_VideoVBID_WSS_Info==");
    printf("[VE] status: (%d, %d, %d, %d, %d)\n", int(format), int(noSignal), int(m.word(VE_STATUS_WORD3)),
           int(m.word(VE_STATUS_WSS)), int(m_videoFormat));
    bool lost = noSignal != 0;
    // Signal events are raised on a change, not on every status message.
    if (lost != m_bNoSignal) {
        if (!lost) {
            printf("[VE] notify FE_RECORD_SIGNAL");
            RaiseEvent(FE_RECORD_SIGNAL, 0, nullptr);
        } else {
            printf("[VE] notify FE_RECORD_NOSIGNAL");
            RaiseEvent(FE_RECORD_NOSIGNAL, 0, nullptr);
        }
    }
    m_bNoSignal = lost;
    // Without a signal the format and WSS values keep their last state, so when the signal returns
    // its format is compared with the one from before the loss.
    if (lost)
        return;
    long old = m_videoFormat;
    // From format 1 to 3 both the PAL event and the format change are raised; from 1 to 2 the line
    // system stays the same and just the format change follows.
    if (Is525(old) && Is625(format)) {
        printf("[VE] notify FE_RECORD_PAL");
        RaiseEvent(FE_RECORD_PAL, 0, nullptr);
    } else if (Is625(old) && Is525(format)) {
        printf("[VE] notify FE_RECORD_NTSC");
        RaiseEvent(FE_RECORD_NTSC, 0, nullptr);
    }
    // The first status with a signal raises the event even if its format equals the initial value.
    if (!m_bFormatKnown || format != old) {
        m_bFormatKnown = true;
        printf("[VE] notify FE_RECORD_VIDEO_FORMAT_CHANGE");
        RaiseEvent(FE_RECORD_VIDEO_FORMAT_CHANGE, 0, nullptr);
    }
    m_videoFormat = format;
    m_wssStatus = long(int32_t(m.word(VE_STATUS_WSS)));
}

void CVideoEncoderFilter::DeliverPauseInfo(BYTE* message)
{
    Slot m{message};
    VIDEO_ENC_PAUSEINFO info = {};
    info.infoType = m.word(0);
    // The order of this table is the order of the words in the message: entry 0 is read from
    // offset 4, entry 7 from offset 32.
    uint32_t* words[] = {&info.pausedPTSHigh,  &info.pausedPTSLow,  &info.pausedDTSHigh,  &info.pausedDTSLow,
                         &info.resumedPTSHigh, &info.resumedPTSLow, &info.resumedDTSHigh, &info.resumedDTSLow};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i)
        *words[i] = m.word(4 + 4 * i);
    // The message holds the type as a full word, so its value lies in the last byte, at offset 39;
    // the record keeps it as a single byte at 36.
    info.pictureType = uint8_t(m.word(36));
    printf("[VE] get PauseInfo");
    printf("   pausedPTSHigh: %u\n", unsigned(info.pausedPTSHigh));
    printf("   pausedPTSLow: %u\n", unsigned(info.pausedPTSLow));
    printf("   pausedDTSHigh: %u\n", unsigned(info.pausedDTSHigh));
    printf("   pausedDTSLow: %u\n", unsigned(info.pausedDTSLow));
    printf("   resumedPTSHigh: %u\n", unsigned(info.resumedPTSHigh));
    printf("   resumedPTSLow: %u\n", unsigned(info.resumedPTSLow));
    printf("   resumedDTSHigh: %u\n", unsigned(info.resumedDTSHigh));
    printf("   resumedDTSLow: %u\n", unsigned(info.resumedDTSLow));
    printf("   pictureType: %d\n", int(info.pictureType));
    m_pOutMuxerPin->DeliverPrivateInfo(reinterpret_cast<BYTE*>(&info), int(sizeof info));
}

// Runs when the drain reaches the message, after the pictures ahead of it. The count returns to 0
// for the next recording, which also keeps OnAgentMessage from measuring the idle time in between.
// The statistics cleared here are shared by all encoders.
void CVideoEncoderFilter::EndStream()
{
    printf("[VE] call EndOfStream() ");
    EndOfStream();
    m_nextPictureNumber.store(0);
    g_lastFrameDoorbell.store(0);
    g_maxDoorbellInterval.store(0);
    g_maxProcessTime.store(0);
}

// The muxer pin is told before the flow event is raised. A failed event is reported, but the
// result is S_OK either way.
HRESULT CVideoEncoderFilter::EndOfStream()
{
    m_pOutMuxerPin->EndOfStream(0);
    HRESULT hr = RaiseEvent(FE_VIDEO_ENC_END_OF_STREAM, 0, nullptr);
    DASSERT_REPORT(hr == S_OK);
    return S_OK;
}

int64_t CVideoEncoderFilter::DeliverVideoFrame(int64_t latestAudioPTS, int)
{
    // Held for the whole drain, so the deliveries and events below happen with this lock taken.
    COsalMutexGuard drain(&m_drainLock);
    if (m_pMsgAllocator == nullptr)
        return m_lastVideoPTS;
    BYTE* position = nullptr;
    long available = 0;
    if (m_pMsgAllocator->GetReadInfo(0, &position, &available) != S_OK || position == nullptr)
        return m_lastVideoPTS;
    // The agent writes whole slots that never straddle the ring's end; a
    // read position off the slot grid or a partial slot is not read.
    if (position < m_pMsgBegin || position >= m_pMsgEnd || (position - m_pMsgBegin) % VE_MSG_ENTRY_SIZE != 0)
        return m_lastVideoPTS;
    // Each drain starts from the ring's own read pointer, which ConsumeMessage keeps in step with
    // m_pMsgRead.
    m_pMsgRead = position;
    // Rounds down to whole slots: 300 bytes become 256, two messages.
    available -= available % VE_MSG_ENTRY_SIZE;

    while (available >= VE_MSG_ENTRY_SIZE) {
        BYTE* message = m_pMsgRead;
        uint32_t infoType = pli_IPCReadULONG(message);
        switch (infoType) {
        case VE_MSG_GENERAL_INFO:
            DeliverGeneralInfo(message);
            break;
        case VE_MSG_FRAME_INFO:
            // Leaves without consuming, so this message and those behind it wait in order for the
            // next drain.
            if (!DeliverFrameInfo(message, available, latestAudioPTS))
                return m_lastVideoPTS;
            break;
        case VE_MSG_INPUT_STATUS:
            HandleInputStatus(message);
            break;
        case VE_MSG_END_OF_STREAM:
            EndStream();
            break;
        case VE_MSG_TRANSCODE_STOP:
            printf("[VE] notify FE_TRANSCODE_VE_STOP");
            RaiseEvent(FE_TRANSCODE_VE_STOP, 0, nullptr);
            break;
        case VE_MSG_PAUSE_INFO:
            DeliverPauseInfo(message);
            break;
        // Logged and dropped here; the flow event for an auto pause comes from NotifyAutoPause.
        case VE_MSG_AUTO_PAUSE_INFO:
            printf("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
            printf("[VE] msg queue got AutoPauseInfo. isFinish: %d !!!!!!!!!\n\n",
                   int(message[VE_AUTO_PAUSE_FINISH]));
            break;
        // An unknown type is still consumed below, otherwise it would block the ring for good.
        default:
            printf("[VE] receive error message from msg buffer!!! infoType: %d\n", int(infoType));
            // The cases above cover 0 to 6, so the condition is false whenever this line is
            // reached.
            DASSERT_REPORT(infoType <= VE_MSG_AUTO_PAUSE_INFO);
            break;
        }
        ConsumeMessage(&available);
    }
    return m_lastVideoPTS;
}

// ---- doorbells ----------------------------------------------------------------------------

HRESULT CVideoEncoderFilter::OnAgentMessage(int infoType)
{
    // Runs on a DSP reader thread, so it touches atomics and leaves the rings to the drain.
    if (infoType == int(VE_MSG_FRAME_INFO)) {
        int64_t now = int64_t(pli_getSTC());
        int64_t interval = now - g_lastFrameDoorbell.load();
        unsigned long picture = m_nextPictureNumber.load();
        // Until a picture has been delivered the previous doorbell time is zero or stale, and the
        // interval would be meaningless. At 90 kHz an interval of 3003 ticks is about 33 ms.
        if (picture != 0 && RaiseMax(g_maxDoorbellInterval, interval))
            printf("[VIDEO] Max Receiving Time: %d, frameNumber: %d\n", int(uint32_t(interval)), int(picture));
        g_lastFrameDoorbell.store(now);
    }
    RecordFlow_WakeUp(m_pFlowManager);
    return S_OK;
}

HRESULT CVideoEncoderFilter::NotifyAutoPause(unsigned char isFinish)
{
    // Raised straight from the doorbell, not through the ring, so the event can arrive before
    // pictures still queued there have been delivered.
    long param = isFinish;
    return RaiseEvent(FE_VIDEO_ENC_AUTO_PAUSE, 1, &param);
}

namespace {

// The map is keyed by instance ID and holds video filters in general; the cast gives null for one
// that is not an encoder.
CVideoEncoderFilter* FindEncoder(int32_t instanceID)
{
    return dynamic_cast<CVideoEncoderFilter*>(g_videoFilterInstanceMap.FindFilter(instanceID));
}

// The type selects the timing in OnAgentMessage; the message itself is read later from the ring.
HRESULT Doorbell(int32_t instanceID, uint32_t infoType)
{
    CVideoEncoderFilter* filter = FindEncoder(instanceID);
    return filter != nullptr ? filter->OnAgentMessage(int(infoType)) : E_FAIL;
}

}  // namespace

// As in the handlers below, the status goes into the caller's result and that pointer is returned,
// so an unknown instance is answered with E_FAIL.
void* VIDEO_RPC_ToSystem_ENC_EndOfStream_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    printf("[RPCFunction] video get EndOfStream!! ");
    *result = Doorbell(argp->instanceID, VE_MSG_END_OF_STREAM);
    return result;
}

void* VIDEO_RPC_ToSystem_ENC_GeneralInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    printf("[RPCFunction] video get GenInfo!! ");
    *result = Doorbell(argp->instanceID, VE_MSG_GENERAL_INFO);
    return result;
}

void* VIDEO_RPC_ToSystem_ENC_FrameInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = Doorbell(argp->instanceID, VE_MSG_FRAME_INFO);
    return result;
}

// The VBI and WSS doorbell announces an input status message, type 2, which HandleInputStatus
// processes.
void* VIDEO_RPC_ToSystem_ENC_VbiWssInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = Doorbell(argp->instanceID, VE_MSG_INPUT_STATUS);
    return result;
}

void* VIDEO_RPC_ToSystem_ENC_PauseInfo_0(RPC_TOSYSTEM_INSTANCE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = Doorbell(argp->instanceID, VE_MSG_PAUSE_INFO);
    return result;
}

// Unlike the other doorbells, this one carries its payload in the argument and does not wake the
// record flow itself.
void* VIDEO_RPC_ToSystem_ENC_AutoPauseInfo_0(VIDEO_RPC_AUTOPAUSE_INFO* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    printf("[RPCFunction] video get AutoPauseInfo!! info->isFinish: %d\n", int(argp->isFinish));
    CVideoEncoderFilter* filter = FindEncoder(argp->instanceID);
    *result = filter != nullptr ? filter->NotifyAutoPause(argp->isFinish) : E_FAIL;
    return result;
}
