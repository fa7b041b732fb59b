// The recording graph's audio encoder: an audio filter that owns one encoder
// agent on the audio DSP. The agent reads the input ring (agent pin 2),
// writes coded frames into the ring of the muxer's input pin (pin 3) and one
// 128-byte message per event into a message ring (pin 10); the filter
// drains the messages into frame records and coded frames for the muxer.
#pragma once

#include <atomic>
#include <cstdint>

#include "filters/CAudioFilter.h"
#include "filters/CReferenceClock.h"
#include "filters/Include/framework.h"

class CAudioEncoderFilter;

class CAudioEncoderOutputPin : public CAudioOutputPin {
public:
    // Takes the proposed type as its own, connects and describes the stream
    // and message rings to the agent.
    HRESULT Connect(IPin* peer, const MEDIA_TYPE* mt) override;
    // To every peer in order, the last result; E_PIN_NOT_CONNECTED without one.
    HRESULT EndOfStream(unsigned int id) override;
    HRESULT CheckMediaType(const MEDIA_TYPE* mt) override;
};

class CAudioEncoderInputPin : public CAudioMultiInputPin {
public:
    static constexpr int32_t kAgentPin = 2;
    // Keeps the allocator and describes the input ring to the agent.
    HRESULT SetAllocator(IMemAllocator* allocator) override;
};

// Entry types of the agent's message ring.
enum : uint32_t {
    AE_MSG_GENERAL_INFO = 0,
    AE_MSG_FRAME_INFO = 1,
    AE_MSG_END_OF_STREAM = 3,
    AE_MSG_TRANSCODE_STOP = 4,
};
constexpr long AE_MSG_ENTRY_SIZE = 128;

// Records handed to the muxer as private information (processor byte order).
struct AUDIO_ENC_GENERAL_INFO {
    int32_t infoType;
    int32_t audioEncoderType;
    int32_t bitRate;
    int32_t samplingRate;
    int32_t mode;
};
struct AUDIO_ENC_FRAME_INFO {
    int32_t infoType;
    uint32_t frameNumber;
    uint32_t PTSH;
    uint32_t PTSL;
    int32_t frameSize;
    int32_t NumberOfFrame;
};
static_assert(sizeof(AUDIO_ENC_GENERAL_INFO) == 20, "general information record");
static_assert(sizeof(AUDIO_ENC_FRAME_INFO) == 24, "frame information record");
static_assert(offsetof(AUDIO_ENC_FRAME_INFO, frameSize) == 16, "frame size at 16");

class CAudioEncoderFilter : public CAudioFilter {
public:
    static constexpr int kChannels = 2;
    static constexpr long kInputRingSize = 65536;
    static constexpr long kMessageRingSize = 32768;
    static constexpr int32_t kStreamPin = 3;
    static constexpr int32_t kMessagePin = 10;

    explicit CAudioEncoderFilter(AUDIO_MODULE_TYPE type);
    ~CAudioEncoderFilter() override;

    HRESULT GetFilterType(long* type) override;
    HRESULT Stop() override;
    HRESULT Pause(FILTER_STATE requester) override;
    HRESULT Run() override;
    HRESULT SetRefClock(IReferenceClock* clock) override;
    HRESULT ProcessAgentPrivateInfo(BYTE* info, long length) override;
    HRESULT InitAgentRingBuffer() override;
    HRESULT DeliverFlush(long pinID) override;
    // To the muxer, then flow event 0.
    HRESULT EndOfStream(long pinID, long value) override;

    HRESULT CreateAudioAgent(AUDIO_MODULE_TYPE type);
    HRESULT InitInPinRingData();
    HRESULT InitOutPinRingData();

    // The application's thread starts, resumes and stops the encoder while
    // the "Record_Flow" thread drains its messages: what the drain reads
    // they set under the drain's lock, never while they call the agent.
    HRESULT PrepareEncode(bool transcoding);
    HRESULT StartEncoder();
    HRESULT ResumeEncoder();
    HRESULT PauseEncoder();
    HRESULT StopEncoder();
    HRESULT SetAutoPaused();
    bool IsMessageQueueEmpty();

    // Quality 0-5; E_FAIL without a call for any other.
    HRESULT SetAllEncoderQuality(int quality, bool rateUnspecified);
    HRESULT GetEncoderQuality(long* bitRate, long* samplingRate);
    HRESULT SendCommand(long a, long b, long c, long d, long e, long f, long g);
    HRESULT SetTextParameter(const char* text);
    HRESULT SetEncoderParameter();
    HRESULT GetEncoderParameter();

    // A call of the agent (procedure 11, 12 or 13): statistics, then the
    // record flow's wake-up.
    HRESULT OnAgentMessage(int type);
    // Drains the entries the message ring holds now, under the drain's
    // lock; the last frame's PTS.
    int64_t DeliverAudioFrame();

    int EncoderState() const { return m_encoderState; }
    CAudioEncoderOutputPin* OutputPin() { return m_pOutputPin; }
    CAudioEncoderInputPin* InputPin() { return m_pInputPin; }
    CMemRingAllocator* MessageRing() { return m_pMsgRing; }
    CMemRingAllocator* StreamRing() { return m_pStreamRing; }
    BYTE* StreamPosition() { return m_pStreamPos; }
    unsigned long ExpectedFrameNumber() const { return m_expectedFrameNumber; }

private:
    friend class CAudioEncoderOutputPin;
    friend class CAudioEncoderInputPin;

    // One encoder call {instance id, 0}; S_FALSE when it did not reach the
    // agent, else the agent's status in *status.
    HRESULT CallEncoder(HRESULT* (*stub)(const AUDIO_RPC_INSTANCE_VALUE*, CLNT*), HRESULT* status);
    HRESULT CallInstance(HRESULT* (*stub)(const int32_t*, CLNT*), HRESULT* status);
    // Run, Pause and Stop: the agent's procedure, logged with its own texts,
    // then the filter takes the state; S_FALSE when the call did not reach it.
    HRESULT ToState(HRESULT* (*stub)(const int32_t*, CLNT*), const char* procedure, const char* good,
                    const char* bad, FILTER_STATE state);
    HRESULT SendRingHeader(AUDIO_RPC_RINGBUFFER_HEADER* record, HRESULT* status);
    // The end of stream the filter gives itself, and its state reset;
    // the caller holds the drain's lock.
    void EndStream();
    // Brings the stream position and the message read position (with the
    // rings' read pointers) level with the agent's write positions: what an
    // earlier recording left unread is dropped. The caller holds the
    // drain's lock.
    void LevelReadPositions();
    BYTE* AdvanceStream(BYTE* p, long size);
    void ConsumeMessage(long* available);
    int64_t SystemTime();
    void ReleaseMessageRing();

    CAudioEncoderOutputPin* m_pOutputPin;
    CAudioEncoderInputPin* m_pInputPin;
    IPin* m_channelPins[kChannels];
    IMemRingAllocator* m_channelAllocators[kChannels];
    CMultiRingAllocator* m_pInputAllocator;
    int m_encoderState;
    CLNT m_clnt;
    CMemRingAllocator* m_pStreamRing;
    BYTE* m_pStreamLower;
    BYTE* m_pStreamUpper;
    long m_streamSize;
    BYTE* m_pStreamPos;
    AUDIO_MODULE_TYPE m_moduleType;
    bool m_bFromAEPin;
    long m_bitRate;
    long m_samplingRate;
    // Counted by the record flow's drain, read by the DSP's doorbell.
    std::atomic<unsigned long> m_expectedFrameNumber;
    bool m_bGeneralInfoSeen;
    bool m_bForwardGeneralInfo;
    CMemRingAllocator* m_pMsgRing;
    BYTE* m_pMsgRingLower;
    BYTE* m_pMsgRingUpper;
    BYTE* m_pMsgReadPos;
    long m_msgRingSize;
    BYTE* m_pMsgRingHeader;
    int64_t m_lastPTS;
    IReferenceClock* m_pRefClock;
    // The drain's state: the stream position, the message read position and
    // the message ring's read pointer, the last PTS and the general-info
    // flags. The drain holds it for its whole run; the encoder control
    // holds it while it resets that state, and never across an agent call.
    COsalMutex m_drainLock;
};

// Wakes the "Record_Flow" thread of a record flow manager; false for any
// other flow manager.
bool RecordFlow_WakeUp(IFlowManager* manager);
