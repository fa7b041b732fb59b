// The audio input filter: drives the audio DSP's audio-input agent, which
// captures one of the board's sound inputs (analogue-TV sound, the baseband
// ADC, SPDIF or I2S) into shared rings that the audio encoder's and the
// audio output's agents read themselves. The filter only wires the agents
// together, hands them the rings and sets the inputs up.
#pragma once

#include <cstdint>

#include "filters/CAudioFilter.h"
#include "filters/CReferenceClock.h"
#include "platform/hresult.h"

class CAudioInputFilter;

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

    CAudioInOutputAEPin* AEPin() { return m_pAEPin; }
    CAudioInOutputAOUTPin* AOUTPin() { return m_pAOUTPin; }
    CAudioInOutputMICPin* MICPin() { return m_pMicPin; }
    CAudioInOutputRECPin* RECPin() { return m_pRecPin; }
    CMultiRingAllocator* SharedAllocator() { return m_pSharedAllocator; }
    long ChannelCount() const { return m_channelCount; }
    const AIN_BBADC_BLOCK& BBADCConfig() const { return m_bbadc; }
    const AIN_SPDIF_BLOCK& SPDIFConfig() const { return m_spdif; }
    const AIN_I2S_BLOCK& I2SConfig() const { return m_i2s; }

private:
    friend class CAudioInOutputPinBase;

    // One call whose reply is a status: S_FALSE when it did not reach the
    // agent, else S_OK with the agent's status in *status.
    template <class Arg>
    HRESULT Call(HRESULT* (*stub)(const Arg*, CLNT*), const Arg& argument, HRESULT* status);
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
    CAudioInOutputMICPin* m_pMicPin;
    CAudioInOutputRECPin* m_pRecPin;
    CMemRingAllocator* m_pMsgRing;
    BYTE* m_pMsgRingHeader;
    AIN_BBADC_BLOCK m_bbadc;
    AIN_SPDIF_BLOCK m_spdif;
    AIN_I2S_BLOCK m_i2s;
    AUDIO_RPC_SWITCH_FOCUS m_focus;
};
