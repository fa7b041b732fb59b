// The recording graph's video encoder: a video filter driving an encoder
// agent (type 22) on the video DSP. The agent writes coded pictures straight
// into the ring of the muxer's video input pin (the stream ring) and one
// 128-byte message per event into the filter's message ring; the filter
// hands the rings to the agent, controls recording, drains the messages
// into records and picture data for the muxer and configures the encoder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "filters/CMemRingAllocator.h"
#include "filters/CReferenceClock.h"
#include "filters/Include/framework.h"
#include "recording/CVideoFilter.h"

class CVideoEncoderFilter;

class CVideoEncoderOutputMuxerDataPin : public CBaseOutputPin {
public:
    // Takes the proposed type as its own, connects and, with an agent,
    // hands the rings to it. The ring set-up's result is not passed on.
    HRESULT Connect(IPin* peer, const MEDIA_TYPE* mt) override;
    // To every peer in order, the last result; E_PIN_NOT_CONNECTED without one.
    HRESULT EndOfStream(unsigned int id) override;
    HRESULT CheckMediaType(const MEDIA_TYPE* mt) override;
};

class CVideoEncoderOutputVoutPin : public CBaseOutputPin {
public:
    HRESULT Connect(IPin* peer, const MEDIA_TYPE* mt) override;
};

class CVideoEncoderInputPin : public CBaseInputPin {
public:
    // Links the upstream agent's output to the encoder agent's input.
    HRESULT ReceiveConnection(IPin* connector, const MEDIA_TYPE* mt) override;
    HRESULT Flush() override;
};

// ---- the agent's message ring ----------------------------------------------------------------

enum : uint32_t {
    VE_MSG_GENERAL_INFO = 0,
    VE_MSG_FRAME_INFO = 1,
    VE_MSG_INPUT_STATUS = 2,
    VE_MSG_END_OF_STREAM = 3,
    VE_MSG_TRANSCODE_STOP = 4,
    VE_MSG_PAUSE_INFO = 5,
    VE_MSG_AUTO_PAUSE_INFO = 6,
};
constexpr long VE_MSG_ENTRY_SIZE = 128;

// Byte offsets in a message slot (words big-endian, bytes as they lie).
enum : size_t {
    VE_GEN_SOURCE = 4,
    VE_GEN_ENCODER_TYPE = 5,
    VE_GEN_TV_SYSTEM = 6,
    VE_GEN_RC_MODE = 7,
    VE_GEN_HRES = 8,
    VE_GEN_STD_SIZE = 12,
    VE_GEN_STD_FULLNESS = 16,
    VE_GEN_BIT_RATE = 20,
    VE_GEN_M = 24,
    VE_GEN_N = 25,
    VE_GEN_GOPS_PER_VOBU = 26,
    VE_STATUS_FORMAT = 4,
    VE_STATUS_NO_SIGNAL = 8,
    VE_STATUS_WORD3 = 12,
    VE_STATUS_WSS = 16,
    VE_AUTO_PAUSE_FINISH = 4,
};

// Records handed to the muxer as private information (processor byte order).
struct VIDEO_ENC_GENINFO {
    uint32_t infoType;
    uint8_t videoInputSource;
    uint8_t encoderType;
    uint8_t TVSystemFormat;
    uint8_t videoRCMode;
    uint32_t hRes;
    uint32_t video_STD_buf_size;
    uint32_t init_STD_buf_fullness;
    uint32_t videoBitRate;
    uint8_t M;
    uint8_t N;
    uint8_t numOfGopsPerVOBU;
    uint8_t reserved27;
};
struct VIDEO_ENC_FRAMEINFO {
    uint32_t infoType;
    uint32_t pictureNumber;
    uint8_t pictureType;
    uint8_t byte9;
    uint8_t fieldCount;  // fields the picture is shown
    uint8_t byte11;
    uint32_t PTShigh;
    uint32_t PTSlow;
    uint32_t DTShigh;
    uint32_t DTSlow;
    uint32_t word28;
    uint32_t word32;
    uint8_t byte36;
    uint8_t vobuStart;  // 1 on a picture that opens a VOBU
    uint8_t byte38;
    uint8_t byte39;
    uint32_t word40;
    uint32_t word44;
    uint32_t frameSize;  // bytes of the coded picture in the stream ring
};
struct VIDEO_ENC_PAUSEINFO {
    uint32_t infoType;
    uint32_t pausedPTSHigh;
    uint32_t pausedPTSLow;
    uint32_t pausedDTSHigh;
    uint32_t pausedDTSLow;
    uint32_t resumedPTSHigh;
    uint32_t resumedPTSLow;
    uint32_t resumedDTSHigh;
    uint32_t resumedDTSLow;
    uint8_t pictureType;
    uint8_t reserved[3];
};
static_assert(sizeof(VIDEO_ENC_GENINFO) == 28, "general information record");
static_assert(offsetof(VIDEO_ENC_GENINFO, hRes) == VE_GEN_HRES, "hRes at 8");
static_assert(offsetof(VIDEO_ENC_GENINFO, M) == VE_GEN_M, "M at 24");
static_assert(sizeof(VIDEO_ENC_FRAMEINFO) == 52, "frame information record");
static_assert(offsetof(VIDEO_ENC_FRAMEINFO, PTShigh) == 12, "PTS at 12");
static_assert(offsetof(VIDEO_ENC_FRAMEINFO, vobuStart) == 37, "VOBU start at 37");
static_assert(offsetof(VIDEO_ENC_FRAMEINFO, frameSize) == 48, "frame size at 48");
static_assert(sizeof(VIDEO_ENC_PAUSEINFO) == 40, "pause information record");
static_assert(offsetof(VIDEO_ENC_PAUSEINFO, pictureType) == 36, "picture type at 36");

// Flow events of the video encoder besides those of the flow manager.
constexpr long FE_VIDEO_ENC_END_OF_STREAM = 0;
constexpr long FE_VIDEO_ENC_AUTO_PAUSE = 14;

class CVideoEncoderFilter : public CVideoFilter {
public:
    static constexpr VIDEO_VF_TYPE kAgentType = 22;
    static constexpr long kMessageRingSize = 32768;
    static constexpr uint32_t kStreamRole = 0;
    static constexpr uint32_t kMessageRole = 2;
    static constexpr uint32_t kVbiRole = 3;

    // With noAgent the filter drives no agent and only takes its states.
    // Otherwise it creates its agent; when the firmware creates none,
    // AgentInstanceID() stays -1.
    CVideoEncoderFilter(bool noAgent, int tvFormat, int source);
    ~CVideoEncoderFilter() override;

    HRESULT GetFilterType(long* type) override;
    HRESULT Stop() override;
    HRESULT Pause(FILTER_STATE requester) override;
    HRESULT Run() override;

    // ---- recording control
    HRESULT PrepareEncode(bool transcoding);
    // Brings the read positions level with the agent's (under the drain's
    // lock, not across the agent call), then starts the agent.
    HRESULT StartEncode();
    HRESULT PauseRecord(int pauseAtVOBU);
    HRESULT ResumeRecord();
    HRESULT StopRecord();
    HRESULT IsRunnable(bool* runnable);
    bool IsMessageQueueEmpty();
    // Not the filter-control operation of that name, which stays the base's.
    HRESULT SetRefClock(IReferenceClock* clock) override;
    HRESULT GetInputStatus(bool* noSignal, long* videoFormat, long* wss);

    // ---- rings and data
    HRESULT InitRingData();
    // The VBI ring in shared memory, made and described to the agent on the
    // first call; null (and nothing kept) while that cannot be done.
    IMemRingAllocator* InitVBIRingbuffer(int size);
    bool prepareMenuData(BYTE** start, unsigned char* data, unsigned int size);
    HRESULT FlushVout();
    HRESULT CreateVideoAgent(VIDEO_VF_TYPE type);
    HRESULT InitializeVideoAgent(int tvFormat, int source);
    HRESULT ConnectUpstreamAgent(long upstreamId);

    // ---- frame delivery
    // A call of the agent: statistics, then the record flow's wake-up.
    HRESULT OnAgentMessage(int infoType);
    HRESULT NotifyAutoPause(unsigned char isFinish);
    // Drains the messages the ring holds now, under the drain's lock; the
    // last frame's PTS.
    int64_t DeliverVideoFrame(int64_t latestAudioPTS, int unused);
    // To the muxer, then flow event 0.
    HRESULT EndOfStream();

    // ---- configuration
    HRESULT SetVBV(long a, long b);
    HRESULT SetProfile(long profile);
    HRESULT ConfigVOBU(long value);
    HRESULT SetClosedGOPFrequency(long value);
    HRESULT ConfigureCCData(long a, long b, const BYTE* data);
    HRESULT SetEncodeFormat(int format);
    HRESULT SetNR(long a, long b);
    HRESULT SetTF(long a, long b);
    HRESULT SetInverseTelecineDetection(long value);
    HRESULT SetNewGOPOnSceneChange(long value);
    HRESULT SetGOPStructure(long M, long N);
    HRESULT SetBitRate(long mode, long maxRate, long targetRate, long w4, long w5);
    HRESULT SetTextParameter(const char* text);
    HRESULT SetNewResolution(long width, long height);
    HRESULT SetFrameRate(long rateCode);
    HRESULT SetAllEncoderQuality(int quality, int tvSystem);
    HRESULT SetResolution(int code);
    HRESULT GetResolution(long* code);
    HRESULT GetBitRate(long* mode, long* maxRate, long* targetRate, long* w4, long* w5);
    HRESULT GetGOPStructure(long* M, long* N);
    HRESULT GetVOBUConfig(long* value);

    // ---- inspection
    CVideoEncoderOutputMuxerDataPin* MuxerPin() { return m_pOutMuxerPin; }
    CVideoEncoderOutputVoutPin* VoutPin() { return m_pOutVoutPin; }
    CVideoEncoderInputPin* InputPin() { return m_pInPin; }
    CMemRingAllocator* MessageRing() { return m_pMsgAllocator; }
    CMemRingAllocator* StreamRing() { return m_pStreamAllocator; }
    BYTE* StreamPosition() const { return m_pStreamWrite; }
    int RecordState() const { return m_recordState; }
    int EncodeFormat() const { return m_encodeFormat; }
    unsigned long NextPictureNumber() const { return m_nextPictureNumber.load(); }

private:
    friend class CVideoEncoderInputPin;

    // One agent call on m_clnt: S_FALSE when no answer came, else S_OK and
    // the agent's status in *status.
    template <class A>
    HRESULT Call(HRESULT* (*stub)(const A*, CLNT*), const A& argument, HRESULT* status);
    HRESULT SendRing(CMemRingAllocator* ring, uint32_t role, HRESULT* status, long* physical);
    // Stop, Pause and Run: the agent's procedure (named in the log) unless
    // there is no agent, then the filter takes the state; S_FALSE when the
    // agent did not answer. A filter whose agent could not be created
    // stops, but refuses to pause or run (E_FAIL).
    HRESULT ToState(HRESULT* (*stub)(const int32_t*, CLNT*), const char* procedure, FILTER_STATE state);
    void ReleaseMessageRing();
    void ReleaseVBIRing();
    // The muxer pin's first connected input, the reader of the DSP's rings (null if none).
    IMemInputPin* MuxerReader();
    void ConsumeMessage(long* available);
    int64_t SystemTime();
    void DeliverGeneralInfo(BYTE* message);
    // False when the muxer refused the record: the message stays unread.
    bool DeliverFrameInfo(BYTE* message, long available, int64_t latestAudioPTS);
    void HandleInputStatus(BYTE* message);
    void DeliverPauseInfo(BYTE* message);
    void EndStream();
    // The stream position and the message read position (with the ring's
    // read pointer) level with the agent's: what an earlier recording left
    // is dropped. The caller holds the drain's lock.
    void LevelReadPositions();
    HRESULT SetLong(HRESULT* (*stub)(const VIDEO_RPC_LONG_PAIR*, CLNT*), const char* name, long value);
    HRESULT SetPair(HRESULT* (*stub)(const VIDEO_RPC_LONG3*, CLNT*), const char* format, long a, long b);

    CVideoEncoderOutputMuxerDataPin* m_pOutMuxerPin;
    CVideoEncoderOutputVoutPin* m_pOutVoutPin;
    CVideoEncoderInputPin* m_pInPin;
    CMemRingAllocator* m_pStreamAllocator;
    BYTE* m_pStreamBegin;
    BYTE* m_pStreamEnd;
    long m_streamSize;
    BYTE* m_pStreamWrite;
    BYTE* m_pStreamHeader;
    CLNT m_clnt;
    int m_recordState;
    CMemRingAllocator* m_pMsgAllocator;
    BYTE* m_pMsgBegin;
    BYTE* m_pMsgEnd;
    long m_msgSize;
    BYTE* m_pMsgRead;
    BYTE* m_pMsgHeader;
    CMemRingAllocator* m_pVBIAllocator;
    int m_hResCode;
    int m_encodeFormat;
    int m_resolutionCode;
    long m_bitRate[5];
    long m_vobuConfig;
    long m_gopM;
    long m_gopN;
    bool m_bNoAgent;
    std::atomic<unsigned long> m_nextPictureNumber;
    // The input's status: set by the drain, read by the application.
    std::atomic<bool> m_bNoSignal;
    std::atomic<long> m_videoFormat;
    bool m_bFormatKnown;
    std::atomic<long> m_wssStatus;
    int64_t m_lastVideoPTS;
    MEDIA_TYPE m_inputMediaType;
    IReferenceClock* m_pRefClock;
    unsigned long m_driftWarnings;
    // The drain's state: the stream position, the message read position and
    // the message ring's read pointer, the last PTS. The "Record_Flow"
    // thread drains under it; StartEncode levels that state under it, and
    // never across an agent call.
    COsalMutex m_drainLock;
};

template <class A>
HRESULT CVideoEncoderFilter::Call(HRESULT* (*stub)(const A*, CLNT*), const A& argument, HRESULT* status)
{
    HRESULT* reply = stub(&argument, &m_clnt);
    if (static_cast<void*>(reply) == RPC_CALL_FAILED || reply == nullptr)
        return S_FALSE;
    *status = *reply;
    free(reply);
    return S_OK;
}
