// The audio input filter: drives the audio DSP's audio-input agent, which
// captures one of the board's sound inputs (analogue-TV sound, the baseband
// ADC, SPDIF or I2S) into shared rings that the audio encoder's and the
// audio output's agents read themselves. The filter only wires the agents
// together, hands them the rings and sets the inputs up.
//
// In karaoke use the agent also delivers the microphone ("MIC", agent pin 5)
// and record ("REC", pin 14) streams to the host: two rings per stream, one
// per channel, and one frame record per frame in a message queue (pin 10)
// that both streams share. The host reads the rings itself; a reader of one
// stream parks the other stream's frame records in that stream's PTS queue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/CAudioFilter.h"
#include "filters/CReferenceClock.h"
#include "platform/hresult.h"

class CAudioInputFilter;

// A frame record of the karaoke message queue: big-endian words there; in
// the PTS queues and the caller's copy in the processor's order, with the
// host address of the frame's samples.
struct AUDIO_RPC_AIN_ELEM_FRAME_INFO {
    uint32_t infoType;      // 0 microphone frame, 1 record frame
    uint32_t timeStamp[2];  // passed on as the agent gives them
    uint32_t address;       // physical in the queue
    uint32_t length;        // bytes of the frame in each channel ring
};
static_assert(sizeof(AUDIO_RPC_AIN_ELEM_FRAME_INFO) == 20, "karaoke frame record");
static_assert(offsetof(AUDIO_RPC_AIN_ELEM_FRAME_INFO, address) == 12, "frame address at 12");

// One channel ring of a karaoke stream, as host values.
struct AIN_KARAOKE_BUF_INFO {
    uint32_t start;
    uint32_t writePointer;
    uint32_t readPointer;  // read pointer 0, the host's
    uint32_t size;
};

// The four outputs: AE (audio encoder) and AOUT (audio output) are fed agent
// to agent; MIC and REC carry karaoke data.
class CAudioInOutputPinBase : public CAudioMultiOutputPin {
public:
    explicit CAudioInOutputPinBase(long agentPin) : m_agentPinID(agentPin) {}
    long GetAgentPinID() const { return m_agentPinID; }

protected:
    // The connection the AE and AOUT pins share: the shared allocator to the
    // peers, the agent connection and the ring description.
    HRESULT ConnectToAgent(IPin* peer, const MEDIA_TYPE* mt, bool aout);

private:
    long m_agentPinID;
};

class CAudioInOutputAEPin : public CAudioInOutputPinBase {
public:
    explicit CAudioInOutputAEPin(long agentPin) : CAudioInOutputPinBase(agentPin) {}
    HRESULT Connect(IPin* peer, const MEDIA_TYPE* mt) override { return ConnectToAgent(peer, mt, false); }
};

class CAudioInOutputAOUTPin : public CAudioInOutputPinBase {
public:
    explicit CAudioInOutputAOUTPin(long agentPin) : CAudioInOutputPinBase(agentPin) {}
    HRESULT Connect(IPin* peer, const MEDIA_TYPE* mt) override { return ConnectToAgent(peer, mt, true); }
};

class CAudioInOutputMICPin : public CAudioInOutputPinBase {
public:
    explicit CAudioInOutputMICPin(long agentPin) : CAudioInOutputPinBase(agentPin) {}
};

class CAudioInOutputRECPin : public CAudioInOutputPinBase {
public:
    explicit CAudioInOutputRECPin(long agentPin) : CAudioInOutputPinBase(agentPin) {}
};

class CAudioInputFilter : public CAudioFilter {
public:
    static constexpr int kMaxChannels = 6;
    static constexpr long kRingSize = 65536;
    static constexpr long kOutputAgentPin = 5;
    static constexpr long kRecordAgentPin = 14;
    static constexpr long kFlushAgentPin = 2;
    // The audio agents read their input on pin 2.
    static constexpr long kPeerInputAgentPin = 2;
    static constexpr long kMessageAgentPin = 10;
    static constexpr long kKaraokeRingSize = 409600;
    // 49 frame records: a ring keeps one byte free.
    static constexpr long kPtsQueueSize = 1000;
    static constexpr long kMessageQueueSize = 10240;

    CAudioInputFilter();
    ~CAudioInputFilter() override;

    // Filter control. The filter never reports the pending state.
    HRESULT Stop() override;
    // Requesters 3 and 4 pause the agent; 5 sends the source configurations
    // instead; any other sends nothing. The filter is paused in every case.
    HRESULT Pause(FILTER_STATE requester) override;
    HRESULT Run() override;
    // A null clock: S_FALSE without a call. Else the clock's record goes to
    // the agent and the clock is kept; S_OK whatever the agent answered.
    HRESULT SetRefClock(IReferenceClock* clock) override;

    // Nothing to do for these: each logs its name and answers S_OK.
    HRESULT ProcessAgentPrivateInfo(BYTE* info, long length) override;
    HRESULT InitAgentRingBuffer() override;
    HRESULT EndOfStream(long pinID, long value) override;
    HRESULT DeliverFlush(long pinID) override;
    HRESULT UpdateWritePtr();
    HRESULT UpdateReadPtr();

    HRESULT CreateAudioAgent(AUDIO_MODULE_TYPE type);
    // Enables the sources and sets up one channel pair of pins and rings;
    // must come before the AE or AOUT pin is connected.
    HRESULT InitInputSources(bool bbadc, bool spdif, bool i2s, bool tv);
    // Each copies the whole configuration when its source is enabled; else
    // the refusal line and S_FALSE.
    HRESULT SetBBADCConfig(const AIN_BBADC_BLOCK* config);
    HRESULT SetSPDIFConfig(const AIN_SPDIF_BLOCK* config);
    HRESULT SetI2SConfig(const AIN_I2S_BLOCK* config);
    // The configurations of the enabled sources, BBADC, SPDIF, I2S in order.
    HRESULT ApplySourceConfig();
    HRESULT SwitchFocus(const long focus[5]);
    HRESULT SetMute(char mute);
    // Sends SET_ATV_CLOCK {instance id, clock}: clock 0 for FM or AM sound,
    // 9 for NICAM, 10 for FM with high deviation. The agent's status, or
    // S_FALSE when the call fails.
    HRESULT SetATVClock(long clock);
    HRESULT SetFsClockSrc(char fs_id, long clk_src, long third);
    HRESULT InOutChSelect(int select, int a, int b);
    // Channel 0..1 and a block whose first long is 0..12, else E_FAIL
    // without a call.
    HRESULT SetParamBlock(unsigned char group, int channel, const int32_t block[11]);
    HRESULT FlushAgent();

    // The peer agent connection of the AE or AOUT pin.
    HRESULT ConnectToAEAgent();
    HRESULT ConnectToAOUTAgent();
    // Describes the rings of a connected output pin to the agent.
    HRESULT InitRingData(CAudioInOutputPinBase* pin);
    HRESULT InitRefClock();

    // ---- karaoke capture. Pin ids 5 (MIC) and 14 (REC); any other id is
    // logged and ignored.
    // Sets up the REC and then the MIC rings and PTS queues and the message
    // queue with the agent; S_FALSE (and no later stream) when a set-up
    // call did not reach it, or when karaoke is set up already or its pins
    // are gone (Karaoke_DeInit).
    HRESULT Karaoke_Init();
    // Destroys the MIC and REC pins, rings and PTS queues and takes the
    // message queue from the agent; S_FALSE when that call did not reach it
    // (the queue stays).
    HRESULT Karaoke_DeInit();
    // Both channel rings' positions.
    HRESULT Karaoke_BufGetInfo(int pinID, AIN_KARAOKE_BUF_INFO info[2]);
    // Bytes readable in the channel-0 ring (0 for an unknown pin).
    long Karaoke_BufGetRdSize(int pinID);
    // The frame record of the first of `size` bytes read, consuming the
    // records of the rest; the PTS queue first, then the message queue.
    // S_FALSE when no record could be had.
    HRESULT Karaoke_GetPtsInfo(int pinID, long size, AUDIO_RPC_AIN_ELEM_FRAME_INFO* record);
    // Moves read pointer 0 of both channel rings on by `size`.
    HRESULT Karaoke_UpdateBufRptr(int pinID, long size);
    // Drops what is readable now and its frame records.
    HRESULT Karaoke_Flush(int pinID);
    // The next message-queue record of the stream, parking the other
    // stream's on the way; S_FALSE when the queue is empty or the other
    // stream's PTS queue is full. A record whose frame does not lie in its
    // stream's ring is dropped.
    HRESULT Karaoke_GetMsgQInfo(int pinID, AUDIO_RPC_AIN_ELEM_FRAME_INFO* record);

    CAudioInOutputAEPin* AEPin() { return m_pAEPin; }
    CAudioInOutputAOUTPin* AOUTPin() { return m_pAOUTPin; }
    CAudioInOutputMICPin* MICPin() { return static_cast<CAudioInOutputMICPin*>(m_karaoke[kMic].pin); }
    CAudioInOutputRECPin* RECPin() { return static_cast<CAudioInOutputRECPin*>(m_karaoke[kRec].pin); }
    // A stream's channel ring (0 or 1) and PTS queue; null before
    // Karaoke_Init or for an unknown pin id.
    CMemRingAllocator* KaraokeRing(int pinID, int channel);
    CMemRingAllocator* PtsQueue(int pinID);
    CMemRingAllocator* MessageQueue() { return m_pMsgRing; }
    CMultiRingAllocator* SharedAllocator() { return m_pSharedAllocator; }
    long ChannelCount() const { return m_channelCount; }
    const AIN_BBADC_BLOCK& BBADCConfig() const { return m_bbadc; }
    const AIN_SPDIF_BLOCK& SPDIFConfig() const { return m_spdif; }
    const AIN_I2S_BLOCK& I2SConfig() const { return m_i2s; }

private:
    friend class CAudioInOutputPinBase;

    enum { kMic = 0, kRec = 1, kKaraokeStreams = 2 };
    // The members of one karaoke stream; all but the pin made by Karaoke_Init.
    struct KaraokeStream {
        CAudioInOutputPinBase* pin;
        IPin* channelPins[2];                   // the pin, then its sub-pin
        CMemRingAllocator* channelAllocators[2];  // the multi ring, then its sub-ring
        CMultiRingAllocator* allocator;         // channel 0: the ring set the agent gets
        CMemRingAllocator* ptsQueue;
    };
    // The stream of a pin id when its rings exist, else null with a line
    // ("unknown pinID" unless `quiet`).
    KaraokeStream* Karaoke(int pinID, const char* operation, bool quiet = false);
    HRESULT InitKaraokeStream(int stream);
    HRESULT SendMessageQueue(long headerPhysical);
    void DestroyKaraokeStream(KaraokeStream& stream);
    // One record from the PTS queue, else from the message queue.
    HRESULT TakeFrameRecord(int stream, int pinID, AUDIO_RPC_AIN_ELEM_FRAME_INFO* record);
    // The host address of a frame at `physical` of `length` bytes, when it
    // starts in the stream's ring and fits in it.
    bool FrameAddress(const KaraokeStream& stream, uint32_t physical, uint32_t length, uint32_t* host);
    // Takes a pin out of the filter's pin list before it is destroyed.
    void DropPin(IPin* pin);

    // One call whose reply is a status: S_FALSE when it did not reach the
    // agent, else S_OK with the agent's status in *status.
    template <class Arg>
    HRESULT Call(HRESULT* (*stub)(const Arg*, CLNT*), const Arg& argument, HRESULT* status);
    // One control call said in a line "[AIN] <name>, hr = S_OK " or
    // "[AIN] <name>, hr != S_OK !!!!!!!!!!!!!! ": S_FALSE when it did not
    // reach the agent, else the agent's status.
    template <class Arg>
    HRESULT Control(HRESULT* (*stub)(const Arg*, CLNT*), const Arg& argument, const char* name);
    HRESULT ToState(HRESULT* (*stub)(const int32_t*, CLNT*), const char* request, const char* good,
                    const char* bad, FILTER_STATE state);
    HRESULT ConnectToAgent(CAudioInOutputPinBase* pin, const char* side, int assertLine);
    void DisconnectOutputs();

    CAudioInOutputAOUTPin* m_pAOUTPin;
    CAudioInOutputAEPin* m_pAEPin;
    IPin* m_aoutChannelPins[kMaxChannels];
    IPin* m_aeChannelPins[kMaxChannels];
    CLNT m_clnt;
    CMultiRingAllocator* m_pSharedAllocator;
    IMemRingAllocator* m_channelAllocators[kMaxChannels];
    long m_channelCount;
    IReferenceClock* m_pFlowClock;
    CReferenceClock* m_pRecordClock;
    long m_channelPairs;
    bool m_bbadcEnabled;
    bool m_spdifEnabled;
    bool m_i2sEnabled;
    bool m_tvEnabled;
    KaraokeStream m_karaoke[kKaraokeStreams];
    // Owner of the PTS queues' read handles.
    CBaseInputPin* m_pKaraokeReader;
    CMemRingAllocator* m_pMsgRing;
    BYTE* m_pMsgRingHeader;
    AIN_BBADC_BLOCK m_bbadc;
    AIN_SPDIF_BLOCK m_spdif;
    AIN_I2S_BLOCK m_i2s;
    AUDIO_RPC_SWITCH_FOCUS m_focus;
};
