// The audio input filter: its agent, pins and shared rings, the source
// configurations, the focus switch, the agent's control calls and the
// karaoke capture.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filters/Include/framework.h"
#include "filters/agent_reply.h"
#include "platform/addr32.h"
#include "platform/pli.h"
#include "recording/audio_input_filter.h"

namespace {

// Given to DASSERT_AT together with literal line numbers, which therefore stay as they are when
// code in this file moves.
constexpr const char* kSource = "CAudioInFilter.cpp";

// Turns the RPC_CALL_FAILED marker into null, so that callers have one value to test. A reply that
// is not null is the caller's to release with free, as Call, CreateAudioAgent and the destructor
// do.
template <class R>
R* Reached(R* reply)
{
    return static_cast<void*>(reply) == RPC_CALL_FAILED ? nullptr : reply;
}

// Writes a log text as a line of its own.
void Line(const char* text)
{
    // A text that already ends in a newline goes out unchanged, which avoids an empty line after
    // it. The test for n > 0 keeps text[n - 1] from reading before an empty text.
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        fputs(text, stdout);
    else
        printf("%s\n", text);
}

void Status(HRESULT status, const char* good, const char* bad) { Line(status == S_OK ? good : bad); }

// The agent's status of the control call `name`, said in its usual line.
void SayStatus(HRESULT status, const char* name)
{
    if (status == S_OK)
        printf("[AIN] %s, hr = S_OK \n", name);
    else
        printf("[AIN] %s, hr != S_OK !!!!!!!!!!!!!! \n", name);
}

// Passes null for both outputs because only the status matters here; ConnectToAgent asks for the
// pin array and then has to delete it.
bool Connected(IPin* pin) { return pin->ConnectedPins(nullptr, nullptr) == S_OK; }

// Keeps a source's configuration block; a source not enabled keeps its old
// one and the call says so.
template <class Block>
HRESULT StoreConfig(bool enabled, Block& kept, const Block* config, const char* failLine)
{
    if (!enabled) {
        Line(failLine);
        return S_FALSE;
    }
    // The block is copied, so the caller's need not outlive the call. The agent learns of it only
    // when ApplySourceConfig runs, which is on a Pause requested by FILTER_FLOW_RUN.
    kept = *config;
    return S_OK;
}

}  // namespace

// ---- pins -----------------------------------------------------------------------------

HRESULT CAudioInOutputPinBase::ConnectToAgent(IPin* peer, const MEDIA_TYPE* mt, bool aout)
{
    DASSERT_AT(m_pFilter != nullptr, kSource, aout ? 2498 : 2530);
    CAudioInputFilter* filter = static_cast<CAudioInputFilter*>(m_pFilter);
    // The pins hand out the rings InitInputSources makes.
    if (filter->m_pSharedAllocator == nullptr) {
        printf("[AIN] %s pin not connected: InitInputSources has not been called\n", aout ? "AOUT" : "AE");
        return E_FAIL;
    }
    // Only the AOUT pin prepares the flow's clock, and does so before it connects; connecting the
    // AE pin leaves the clock alone.
    if (aout)
        filter->InitRefClock();
    TakeMediaType(mt);
    HRESULT hr = CAudioMultiOutputPin::Connect(peer, mt);
    if (hr != S_OK)
        return hr;
    // Both outputs hand out the same shared allocator. The first pin to connect commits it and the
    // second finds it committed, and this comes before the agent is told about the rings.
    SetAllocator(filter->m_pSharedAllocator);
    if (filter->m_pSharedAllocator->IsCommitted() != S_OK)
        filter->m_pSharedAllocator->Commit();
    if (aout)
        filter->ConnectToAOUTAgent();
    else
        filter->ConnectToAEAgent();
    // Has to follow the base Connect: InitRingData asserts that this pin is connected and counts
    // the connected outputs as ring readers.
    filter->InitRingData(this);
    return S_OK;
}

// ---- construction ---------------------------------------------------------------------

CAudioInputFilter::CAudioInputFilter()
    : m_pAOUTPin(nullptr),
      m_pAEPin(nullptr),
      m_aoutChannelPins{},
      m_aeChannelPins{},
      m_clnt{},
      m_pSharedAllocator(nullptr),
      m_channelAllocators{},
      m_channelCount(0),
      m_pFlowClock(nullptr),
      m_pRecordClock(nullptr),
      m_channelPairs(0),
      m_bbadcEnabled(false),
      m_spdifEnabled(false),
      m_i2sEnabled(false),
      m_tvEnabled(false),
      m_karaoke{},
      m_pKaraokeReader(nullptr),
      m_pMsgRing(nullptr),
      m_pMsgRingHeader(nullptr),
      m_bbadc{},
      m_spdif{},
      m_i2s{},
      m_focus{}
{
    CAgentReplyBound bound;
    m_rateFirst = 0;
    m_rateSecond = 256;

    m_pAOUTPin = new CAudioInOutputAOUTPin(kOutputAgentPin);
    char aoutName[] = "CAudioInFilter::OutAOUTPin";
    AddPin(m_pAOUTPin, aoutName);
    m_pAEPin = new CAudioInOutputAEPin(kOutputAgentPin);
    char aeName[] = "CAudioInFilter::OutAEPin";
    AddPin(m_pAEPin, aeName);

    // The MIC pin has the same agent pin id as the AOUT and AE pins, and only the REC pin uses
    // kRecordAgentPin. The karaoke methods look up their stream by these two ids, so there
    // kOutputAgentPin means MIC.
    m_karaoke[kMic].pin = new CAudioInOutputMICPin(kOutputAgentPin);
    char micName[] = "CAudioInFilter::m_pOutputMicPin";
    AddPin(m_karaoke[kMic].pin, micName);
    m_karaoke[kRec].pin = new CAudioInOutputRECPin(kRecordAgentPin);
    char recName[] = "CAudioInFilter::m_pOutputRecPin";
    AddPin(m_karaoke[kRec].pin, recName);

    // Every byte the agent receives is defined: what the constructor does
    // not name stays zero.
    m_bbadc.port.b[1] = 3;
    m_bbadc.pair.first = 48000;
    m_bbadc.pair.second = 24;
    m_bbadc.value[0] = 1;
    m_bbadc.value[1] = 1;
    m_spdif.port.b[1] = 3;
    m_spdif.b[0] = 1;
    m_spdif.b[1] = 1;
    m_i2s.port.b[1] = 3;
    // With instance id -1 this cannot equal an argument built for a created agent, so the first
    // SwitchFocus after a successful creation is sent and not taken for a repeat.
    m_focus = {-1, {255, 255, 255, 255, 0}};

    // The client handle must be prepared first, since CreateAudioAgent makes its call through it.
    prepareCLNT(&m_clnt, RPC_BLOCK | RPC_INTR_RING | RPC_AUDIO_CPU, RPC_PROG_AUDIO_AGENT, 0);
    CreateAudioAgent(8);
}

CAudioInputFilter::~CAudioInputFilter()
{
    CAgentReplyBound bound;
    int32_t id = int32_t(m_instanceID);
    if (m_instanceID != -1) {
        // Only the arrival of the reply is checked; the status inside it is not looked at. The
        // block is skipped for id -1, which is what CreateAudioAgent leaves behind when no agent
        // was gained.
        HRESULT* reply = Reached(AUDIO_RPC_TOAGENT_DESTROY(&id, &m_clnt));
        DASSERT_AT(reply != nullptr, kSource, 131);
        free(reply);
    }

    CAudioInOutputPinBase* outputs[] = {m_pAOUTPin, m_pAEPin};
    for (CAudioInOutputPinBase* pin : outputs) {
        if (Connected(pin)) {
            AUDIO_RPC_RINGBUFFER_HEADER record = {};
            record.instanceID = id;
            record.pinID = int32_t(pin->GetAgentPinID());
            HRESULT status = S_OK;
            Call(AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER, record, &status);
            pin->Disconnect();
        }
        delete pin;
    }
    // Slot 0 holds the AOUT pin, the AE pin and the shared allocator, which are deleted on their
    // own, so the loop starts at 1. With two channels it deletes just slot 1, and with a count of
    // 0 it does not run.
    for (long i = 1; i < m_channelCount; ++i) {
        delete m_aoutChannelPins[i];
        delete m_aeChannelPins[i];
        delete m_channelAllocators[i];
    }
    delete m_pSharedAllocator;
    // What Karaoke_DeInit did not take: the agent no longer writes it.
    for (KaraokeStream& stream : m_karaoke)
        DestroyKaraokeStream(stream);
    // Still set when Karaoke_DeInit was not called or could not reach the agent; otherwise it is
    // null and the delete does nothing.
    delete m_pMsgRing;
    delete m_pKaraokeReader;
    m_pRecordClock = nullptr;
    VP_RemoveFromFilterMap(this, m_instanceID);
}

// ---- agent calls ----------------------------------------------------------------------

template <class Arg>
HRESULT CAudioInputFilter::Call(HRESULT* (*stub)(const Arg*, CLNT*), const Arg& argument, HRESULT* status)
{
    // Two results are kept apart. S_FALSE means that no reply came and *status is untouched; S_OK
    // means only that the agent answered, with its own verdict in *status. Callers preset status
    // and look at both.
    HRESULT* reply = Reached(stub(&argument, &m_clnt));
    if (reply == nullptr)
        return S_FALSE;
    *status = *reply;
    free(reply);
    return S_OK;
}

// Folds the two results of Call into one: S_FALSE for a call that did not arrive, else the agent's
// status. An S_FALSE from the agent itself looks the same to the caller, except that SayStatus has
// then logged a line.
template <class Arg>
HRESULT CAudioInputFilter::Control(HRESULT* (*stub)(const Arg*, CLNT*), const Arg& argument, const char* name)
{
    HRESULT status = S_OK;
    if (Call(stub, argument, &status) != S_OK)
        return S_FALSE;
    SayStatus(status, name);
    return status;
}

HRESULT CAudioInputFilter::CreateAudioAgent(AUDIO_MODULE_TYPE type)
{
    // Without an agent the id stays -1: no later call, nor the destruction,
    // names an agent that may be another filter's.
    m_instanceID = -1;
    AUDIO_RPC_CREATE argument = {-1, type};
    RPC_STATUS_LONG* reply = Reached(AIN_RPC_TOAGENT_CREATE_0(&argument, &m_clnt));
    if (reply == nullptr) {
        Line("[AIN] AIN_RPC_TOAGENT_CREATE_0 fail");
        return S_FALSE;
    }
    printf("[AIN] AIN_RPC_TOAGENT_CREATE_0 send successful, insID: %ld\n", long(reply->value));
    HRESULT status = reply->status;
    // The new id is kept only if the agent reports S_OK and the filter map accepts it. For an id
    // already taken, -1 is put back and E_FAIL returned, so the destructor will not send DESTROY
    // to the other filter's agent.
    if (status == S_OK) {
        m_instanceID = reply->value;
        // An id another filter holds is not this filter's agent.
        if (!VP_AddToFilterMap(this, m_instanceID)) {
            printf("[AIN] AIN_RPC_TOAGENT_CREATE_0: instance %ld is another filter's\n", m_instanceID);
            m_instanceID = -1;
            status = E_FAIL;
        }
    }
    // Released only here because both the status and the value are read out of the reply above.
    free(reply);
    return status;
}

// Shared by Stop, Run and the agent branch of Pause. The filter takes the new state as soon as the
// agent answers, and a status other than S_OK only selects the other log text. If the agent is not
// reached, m_state and m_targetState keep their values and S_FALSE is returned.
HRESULT CAudioInputFilter::ToState(HRESULT* (*stub)(const int32_t*, CLNT*), const char* request, const char* good,
                                   const char* bad, FILTER_STATE state)
{
    CAgentReplyBound bound;
    Line(request);
    HRESULT status = S_OK;
    if (Call(stub, int32_t(m_instanceID), &status) != S_OK)
        return S_FALSE;
    Status(status, good, bad);
    m_state = state;
    m_targetState = state;
    return S_OK;
}

HRESULT CAudioInputFilter::Stop()
{
    return ToState(AUDIO_RPC_TOAGENT_STOP, "[AIN] AUDIO_RPC_TOAGENT_STOP", "[AIN] AUDIO_RPC_TOAGENT_STOP, hr = S_OK",
                   "[AIN] AUDIO_RPC_TOAGENT_STOP, hr != S_OK!!!!!!!!", FILTER_STOPPED);
}

HRESULT CAudioInputFilter::Pause(FILTER_STATE requester)
{
    CAgentReplyBound bound;
    // The requester decides what a pause means. A flow that stops or pauses sends PAUSE to the
    // agent. A flow on its way to running sends the stored source configurations instead and no
    // PAUSE. Any other requester changes only the filter's own state.
    if (requester == FILTER_FLOW_STOP || requester == FILTER_FLOW_PAUSE)
        return ToState(AUDIO_RPC_TOAGENT_PAUSE, "[AIN] AUDIO_RPC_TOAGENT_PAUSE",
                       "[AIN] AUDIO_RPC_TOAGENT_PAUSE, hr = S_OK",
                       "[AIN] AUDIO_RPC_TOAGENT_PAUSE, hr != S_OK !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!", FILTER_PAUSED);
    if (requester == FILTER_FLOW_RUN)
        ApplySourceConfig();
    m_state = FILTER_PAUSED;
    m_targetState = FILTER_PAUSED;
    return S_OK;
}

HRESULT CAudioInputFilter::Run()
{
    return ToState(AUDIO_RPC_TOAGENT_RUN, "[AIN] AUDIO_RPC_TOAGENT_RUN", "[AIN] AUDIO_RPC_TOAGENT_RUN, hr = S_OK",
                   "[AIN] AUDIO_RPC_TOAGENT_RUN, hr != S_OK !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!", FILTER_RUNNING);
}

HRESULT CAudioInputFilter::SetRefClock(IReferenceClock* clock)
{
    // A clock of another class, or null, gives S_FALSE before any call is made, and the previous
    // record clock stays in place.
    CReferenceClock* reference = dynamic_cast<CReferenceClock*>(clock);
    if (reference == nullptr)
        return S_FALSE;
    long physical = 0;
    // What the agent receives is the physical address of the clock's record, not the host object.
    // The pointer is kept only after the agent has answered, and it is borrowed: the destructor
    // clears it without deleting the clock.
    reference->GetClockRecord(&physical, nullptr, nullptr);
    AUDIO_RPC_REFCLOCK argument = {int32_t(m_instanceID), 0, int32_t(physical)};
    HRESULT status = S_OK;
    if (Call(AUDIO_RPC_TOAGENT_SETREFCLOCK, argument, &status) != S_OK)
        return S_FALSE;
    SayStatus(status, "SetRefClock");
    m_pRecordClock = reference;
    return S_OK;
}

// From here to UpdateReadPtr each handler only logs its name and returns S_OK, so the caller gets
// no sign that nothing else was done. The call that does send a flush to the agent is FlushAgent.
HRESULT CAudioInputFilter::ProcessAgentPrivateInfo(BYTE*, long)
{
    Line("[AIN] ProcessAgentPrivateInfo ????????");
    return S_OK;
}

HRESULT CAudioInputFilter::InitAgentRingBuffer()
{
    Line("[AIN] InitAgentRingBuffer ????????????????");
    return S_OK;
}

HRESULT CAudioInputFilter::EndOfStream(long, long)
{
    Line("[AIN] EndOfStream ??????????????");
    return S_OK;
}

HRESULT CAudioInputFilter::DeliverFlush(long)
{
    Line("[AIN] DeliverFlush ?????????????????");
    return S_OK;
}

HRESULT CAudioInputFilter::UpdateWritePtr()
{
    Line("[AIN] UpdateWritePtr ?????????????");
    return S_OK;
}

HRESULT CAudioInputFilter::UpdateReadPtr()
{
    Line("[AIN] UpdateReadPtr ???????????");
    return S_OK;
}

// ---- sources and rings ----------------------------------------------------------------

void CAudioInputFilter::DisconnectOutputs()
{
    if (Connected(m_pAOUTPin))
        m_pAOUTPin->Disconnect();
    if (Connected(m_pAEPin))
        m_pAEPin->Disconnect();
}

HRESULT CAudioInputFilter::InitInputSources(bool bbadc, bool spdif, bool i2s, bool tv)
{
    m_bbadcEnabled = bbadc;
    m_spdifEnabled = spdif;
    m_i2sEnabled = i2s;
    m_tvEnabled = tv;
    // One pair makes needed 2. The first call finds a count of 0, fills slot 0 and then adds slot
    // 1. A later call finds the count at 2, so it changes only the enable flags and leaves
    // connections, pins and rings alone.
    m_channelPairs = 1;
    long needed = 2 * m_channelPairs;
    if (m_channelCount < needed) {
        // The outputs are disconnected before the pin and ring arrays change, so a caller that had
        // them connected must connect them again afterwards.
        DisconnectOutputs();
        long first = m_channelCount;
        if (m_channelCount == 0) {
            // Slot 0 reuses the two main pins. Its allocator is at once the ring of channel 0 and
            // the parent to which the other channels' rings are added; the static_cast below
            // relies on this slot being a CMultiRingAllocator.
            m_aoutChannelPins[0] = m_pAOUTPin;
            m_aeChannelPins[0] = m_pAEPin;
            m_channelAllocators[0] = new CMultiRingAllocator(false);
            first = 1;
        }
        for (long i = first; i < needed; ++i)
            m_aoutChannelPins[i] = AddChannelPin<CBaseOutputPin>(m_pAOUTPin, "CAudioInFilter::OutAOUTPin:CHPin%ld", i);
        for (long i = first; i < needed; ++i)
            m_aeChannelPins[i] = AddChannelPin<CBaseOutputPin>(m_pAEPin, "CAudioInFilter::OutAEPin:CHPin%ld", i);
        CMultiRingAllocator* shared = static_cast<CMultiRingAllocator*>(m_channelAllocators[0]);
        for (long i = first; i < needed; ++i) {
            CMemRingAllocator* ring = new CMemRingAllocator(false);
            m_channelAllocators[i] = ring;
            shared->AddAllocator(ring);
        }
        if (m_pSharedAllocator == nullptr)
            m_pSharedAllocator = shared;
        char ringName[] = "AudioIn";
        // Sets only the size and the name. The commit waits until the first output pin connects.
        m_pSharedAllocator->SetBuffer(nullptr, kRingSize, ringName);
        m_channelCount = needed;
    }
    if (m_channelCount > needed) {
        DisconnectOutputs();
        for (long i = needed; i < m_channelCount; ++i) {
            delete m_aoutChannelPins[i];
            delete m_aeChannelPins[i];
            delete m_channelAllocators[i];
        }
        m_channelCount = needed;
    }
    return S_OK;
}

// The three configuration setters work only after InitInputSources has enabled their source. The
// flags start as false, so an earlier call is refused with S_FALSE and the defaults from the
// constructor stay.
HRESULT CAudioInputFilter::SetBBADCConfig(const AIN_BBADC_BLOCK* config)
{
    return StoreConfig(m_bbadcEnabled, m_bbadc, config, "[AIN] BBADC config fail! ");
}

HRESULT CAudioInputFilter::SetSPDIFConfig(const AIN_SPDIF_BLOCK* config)
{
    return StoreConfig(m_spdifEnabled, m_spdif, config, "[AIN] SPDIF config fail! ");
}

HRESULT CAudioInputFilter::SetI2SConfig(const AIN_I2S_BLOCK* config)
{
    return StoreConfig(m_i2sEnabled, m_i2s, config, "[AIN] I2S config fail! ");
}

HRESULT CAudioInputFilter::ApplySourceConfig()
{
    HRESULT status = S_OK;
    int32_t id = int32_t(m_instanceID);
    // True until an enabled source has been handled. An unreached agent ends the method with
    // S_FALSE only on the first enabled source; later ones are passed over. With BBADC and I2S
    // enabled and only the I2S call lost, the result is still S_OK. A refusal by the agent is just
    // logged.
    bool first = true;
    if (m_bbadcEnabled) {
        AUDIO_RPC_BBADC_CONFIG argument = {id, m_bbadc};
        if (Call(AIN_RPC_TOAGENT_BBADC_CONFIG, argument, &status) != S_OK)
            return S_FALSE;
        first = false;
        SayStatus(status, "BBADC_Config");
    }
    if (m_spdifEnabled) {
        AUDIO_RPC_SPDIF_CONFIG argument = {id, m_spdif};
        if (Call(AIN_RPC_TOAGENT_SPDIF_CONFIG, argument, &status) != S_OK) {
            if (first)
                return S_FALSE;
        } else {
            SayStatus(status, "SPDIF_Config");
        }
        first = false;
    }
    if (m_i2sEnabled) {
        AUDIO_RPC_I2S_CONFIG argument = {id, m_i2s};
        if (Call(AIN_RPC_TOAGENT_I2S_CONFIG, argument, &status) != S_OK) {
            if (first)
                return S_FALSE;
        } else {
            SayStatus(status, "I2S_Config");
        }
    }
    return S_OK;
}

HRESULT CAudioInputFilter::SwitchFocus(const long focus[5])
{
    // The checks use the low 16 bits, while the loop further down sends the whole word. A focus[0]
    // of 0x10002 is checked as source 2 but reaches the agent as 0x10002.
    long source = focus[0] & 0xffff;
    if (source == AIN_FOCUS_TV) {
        if (!m_tvEnabled) {
            Line("[AIN] TV don't config, can't switch focus ! ");
            return S_FALSE;
        }
    } else if (source == AIN_FOCUS_BBADC) {
        if (!m_bbadcEnabled) {
            Line("[AIN] BBADC don't config, can't switch focus ! ");
            return S_FALSE;
        }
        // The chosen input is also kept in the source's configuration block, so the next
        // ApplySourceConfig sends the same choice. This happens before the repeat check and before
        // the agent has answered. BBADC keeps 16 bits of focus[4], while SPDIF and I2S keep one
        // signed byte: 0x1ff stays 0x1ff here but becomes -1 there.
        m_bbadc.value[1] = int32_t(focus[4] & 0xffff);
    } else if (source == AIN_FOCUS_SPDIF) {
        if (!m_spdifEnabled) {
            Line("[AIN] SPDIF don't config, can't switch focus ! ");
            return S_FALSE;
        }
        m_spdif.b[0] = int8_t(focus[4]);
    } else if (source >= AIN_FOCUS_I2S_FIRST && source <= AIN_FOCUS_I2S_LAST) {
        if (!m_i2sEnabled) {
            Line("[AIN] I2S don't config, can't switch focus ! ");
            return S_FALSE;
        }
        m_i2s.b[1] = int8_t(focus[4]);
    } else if (source != AIN_FOCUS_NO_PORT) {
        // Only sources that match none of the cases end here. AIN_FOCUS_NO_PORT needs no enabled
        // source and goes on to be sent.
        printf("[AIN] unknown PB source(%lx), can't switch focus ! \n", source);
        return S_FALSE;
    }

    AUDIO_RPC_SWITCH_FOCUS argument = {int32_t(m_instanceID), {}};
    for (int i = 0; i < 5; ++i)
        argument.focus[i] = int32_t(focus[i]);
    // Compares the instance id and all five words with the last switch the agent accepted; an
    // identical request returns S_OK without a call.
    if (memcmp(&argument, &m_focus, sizeof argument) == 0)
        return S_OK;
    printf("[AIN] AIN_RPC_TOAGENT_SWITCH_FOCUS: %d-%d......\n", int(argument.focus[0]), int(argument.focus[4]));
    const HRESULT status = Control(AIN_RPC_TOAGENT_SWITCH_FOCUS, argument, "AIN_RPC_TOAGENT_SWITCH_FOCUS");
    // Only an accepted switch is remembered. After a refused or lost call the same request differs
    // from m_focus and is sent again.
    if (status == S_OK)
        m_focus = argument;
    return status;
}

// ---- control calls --------------------------------------------------------------------

HRESULT CAudioInputFilter::SetMute(char mute)
{
    printf("[AIN] AIN_RPC_TOAGENT_MUTE: %d......\n", int(mute));
    AUDIO_RPC_INSTANCE_BYTE argument = {int32_t(m_instanceID), int8_t(mute)};
    return Control(AIN_RPC_TOAGENT_MUTE, argument, "AIN_RPC_TOAGENT_MUTE");
}

HRESULT CAudioInputFilter::SetATVClock(long clock)
{
    printf("[AIN] AIN_RPC_TOAGENT_SET_ATV_CLOCK: %d......\n", int(clock));
    AUDIO_RPC_INSTANCE_VALUE argument = {int32_t(m_instanceID), int32_t(clock)};
    return Control(AIN_RPC_TOAGENT_SET_ATV_CLOCK, argument, "AIN_RPC_TOAGENT_SET_ATV_CLOCK");
}

HRESULT CAudioInputFilter::SetFsClockSrc(char fs_id, long clk_src, long third)
{
    // The cast to signed char makes the log the same whether plain char is signed or not: an fs_id
    // of 0x80 prints as 0xffffff80.
    printf("[AIN] AIN_RPC_TOAGENT_SET_FS_CLOCKSRC: fs_id = 0x%08x, clk_src = 0x%08x......\n",
           unsigned(int(static_cast<signed char>(fs_id))), unsigned(clk_src));
    AUDIO_RPC_FS_CLOCKSRC argument = {int32_t(m_instanceID), int8_t(fs_id), int32_t(clk_src), int32_t(third)};
    return Control(AIN_RPC_TOAGENT_SET_FS_CLOCKSRC, argument, "AIN_RPC_TOAGENT_SET_FS_CLOCKSRC");
}

HRESULT CAudioInputFilter::InOutChSelect(int select, int a, int b)
{
    printf("[AIN] AIN_RPC_TOAGENT_INOUT_CH_SELECT: %x/%x/%x\n", unsigned(select), unsigned(a), unsigned(b));
    AUDIO_RPC_LONG4 argument = {{int32_t(m_instanceID), select, a, b}};
    return Control(AIN_RPC_TOAGENT_INOUT_CH_SELECT, argument, "AIN_RPC_TOAGENT_INOUT_CH_SELECT");
}

HRESULT CAudioInputFilter::SetParamBlock(unsigned char group, int channel, const int32_t block[11])
{
    // The channel must be 0 or 1 and the type in block[0] from 0 to 12; otherwise E_FAIL is
    // returned and the agent is not called. The remaining ten words of the block are passed on
    // unchecked as the parameters.
    if (channel < 0 || channel > 1 || block[0] < 0 || block[0] > 12)
        return E_FAIL;
    AUDIO_RPC_PROC224 argument = {};
    argument.instanceID = int32_t(m_instanceID);
    argument.kind = 1;
    // Packs the group into the high four bits and the channel into the low ones: group 2 and
    // channel 1 give 0x21. Just the low four bits of the group survive the cast, so 0x12 would
    // give 0x21 as well.
    argument.channel = uint8_t((group << 4) + channel);
    argument.parameterType = block[0];
    for (int i = 0; i < 10; ++i)
        argument.parameters[i] = block[i + 1];
    HRESULT status = S_OK;
    if (Call(AUDIO_RPC_TOAGENT_PROC224, argument, &status) != S_OK)
        return S_FALSE;
    return status;
}

HRESULT CAudioInputFilter::FlushAgent()
{
    // Always names kFlushAgentPin, so callers cannot choose a pin. S_FALSE means the call did not
    // arrive; a refusal by the agent shows only in the log.
    AUDIO_RPC_FLUSH argument = {int32_t(m_instanceID), int32_t(kFlushAgentPin)};
    HRESULT status = S_OK;
    if (Call(AUDIO_RPC_TOAGENT_FLUSH, argument, &status) != S_OK)
        return S_FALSE;
    Status(status, "[AIN] AUDIO_RPC_TOAGENT_FLUSH, hr = S_OK",
           "[AIN] AUDIO_RPC_TOAGENT_FLUSH, hr != S_OK !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
    return S_OK;
}

// ---- connections ----------------------------------------------------------------------

HRESULT CAudioInputFilter::ConnectToAgent(CAudioInOutputPinBase* pin, const char* side, int assertLine)
{
    // The first connected pin stands for the peer. The array handed out by ConnectedPins is
    // deleted here once that pin's filter is known. Without a peer, info stays zeroed and the cast
    // gives null, which is what the assert tests.
    IPin** pins = nullptr;
    ULONG n = 0;
    pin->ConnectedPins(&pins, &n);
    PIN_INFO info = {};
    if (n > 0)
        pins[0]->QueryPinInfo(&info);
    delete[] pins;
    CAudioFilter* peer = dynamic_cast<CAudioFilter*>(info.filter);
    DASSERT_AT(peer != nullptr, kSource, assertLine);

    AUDIO_RPC_CONNECTION argument = {};
    argument.instanceID = int32_t(m_instanceID);
    argument.outputPin = int32_t(pin->GetAgentPinID());
    // The peer's instance id is read at this moment, so its agent has to exist before the pins are
    // connected. The peer's input pin is the fixed kPeerInputAgentPin and is not asked of the
    // peer.
    argument.peerInstance = int32_t(peer->GetInstanceID());
    argument.peerInputPin = int32_t(kPeerInputAgentPin);
    argument.reserved = 0;
    printf("[AIN] RPC_CONNECT to %s, %ld %ld %ld %ld\n", side, long(argument.peerInstance), long(argument.instanceID),
           long(argument.outputPin), long(argument.peerInputPin));
    HRESULT status = S_OK;
    if (Call(RPC_CONNECT, argument, &status) != S_OK)
        return S_FALSE;
    Status(status, "[AIN] RPC_CONNECT, hr = S_OK ", "[AIN] RPC_CONNECT, hr != S_OK !!!!!!!!!!!!!!!!!");
    return status;
}

HRESULT CAudioInputFilter::InitRingData(CAudioInOutputPinBase* pin)
{
    DASSERT_AT(Connected(pin), kSource, 440);
    const AUDIO_RPC_RINGBUFFER_HEADER record = RingHeaderRecord(pin->GetAgentPinID(), static_cast<IPin*>(pin), -1);

    // The agents that read the rings: one per connected output.
    BYTE* header = nullptr;
    // The count is worked out afresh at each connect: 1 when AOUT alone is connected, 2 once AE
    // has joined the same rings. It is written into the shared header before the agent receives
    // the record.
    m_pSharedAllocator->GetBufferHeader(&header, nullptr);
    if (header != nullptr)
        pli_IPCWriteULONG(header + offsetof(BUF_HEADER, readerCount),
                          uint32_t((Connected(m_pAOUTPin) ? 1 : 0) + (Connected(m_pAEPin) ? 1 : 0)));

    printf("[AIN] AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER, , listSize: %ld\n", long(record.listSize));
    HRESULT status = S_OK;
    if (Call(AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER, record, &status) != S_OK)
        return S_FALSE;
    Status(status, "[AIN] AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER, hr = S_OK ",
           "[AIN] AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER, hr != S_OK !!!!!!!!!!!!!!!");
    return S_OK;
}

HRESULT CAudioInputFilter::InitRefClock()
{
    // A flow without a clock is accepted: the settings are skipped and the result is still S_OK.
    GetRefClock(&m_pFlowClock);
    if (m_pFlowClock != nullptr) {
        m_pFlowClock->SetPresentationTime(-1);
        m_pFlowClock->ScheduleStart(-1);
        const BYTE mode[4] = {0, 1, 1, 0};
        m_pFlowClock->SetClockMode(mode);
    }
    return S_OK;
}

HRESULT CAudioInputFilter::ConnectToAEAgent() { return ConnectToAgent(m_pAEPin, "AE", 613); }
HRESULT CAudioInputFilter::ConnectToAOUTAgent() { return ConnectToAgent(m_pAOUTPin, "AO", 554); }

// ---- karaoke capture ------------------------------------------------------------------

namespace {

constexpr long kFrameRecordSize = sizeof(AUDIO_RPC_AIN_ELEM_FRAME_INFO);
// A record travels through the message ring as 32-bit words in this order: type, two time stamp
// words, physical address and length.
constexpr int kFrameWords = 5;
// The frame address's bits that name physical memory.
constexpr uint32_t kFramePhysicalMask = 0x1fffffff;
// Karaoke_Init and Karaoke_DeInit use the same selector and differ only in the middle value:
// 0x4020/7/7 switches on and 0x4020/0/7 switches off.
constexpr int kKaraokeChSelect = 0x4020;
constexpr int kKaraokeChannelsOn = 7;
constexpr int kKaraokeChannelsOff = 0;
constexpr int kKaraokeChannelsOut = 7;
constexpr uint32_t kMessageRingRole = 2;

// What tells the two streams apart, by stream index.
struct KaraokeText {
    long pinID;
    uint32_t infoType;  // of its frame records
    const char* tag;
    const char* subPinName;
    int refusedLine;  // a refused read handle of the PTS queue
    int assertLine;
    const char* fullWarning;
    const char* emptyWarning;
};
// The rows must stand in the order of kMic and kRec, because the same index is used for this table
// and for m_karaoke. The infoType column decides to which stream a record from the agent belongs.
const KaraokeText kKaraokeText[] = {
    {CAudioInputFilter::kOutputAgentPin, 0, "[AIN][MIC]", "CAudioInputFilter::OutMicPin:CHPin%ld", 1717, 1718,
     "[PB] Warning!!! MicPtsQ full ...", "[MIC] Warning! msgQ empty!!!"},
    {CAudioInputFilter::kRecordAgentPin, 1, "[AIN][REC]", "CAudioInputFilter::OutRecPin:CHPin%ld", 1637, 1638,
     "[TS] Warning!!! RecPtsQ full ...", "[REC] Warning! msgQ empty!!!"},
};

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// `p` moved on by `n` bytes, back by the ring's size at its end.
BYTE* Advance(CMemRingAllocator* ring, BYTE* p, long n)
{
    BYTE* begin = nullptr;
    long size = 0;
    ring->GetBuffer(&begin, &size);
    BYTE* next = p + n;
    // A position exactly at the end also goes back to the start. In a ring of 100 bytes, 20 bytes
    // on from offset 90 gives 10, and 10 bytes on gives 0. The size is subtracted only once, so n
    // must lie between 0 and the ring's size.
    return Address(next) >= Address(begin) + uintptr_t(size) ? next - size : next;
}

// The ring's own buffer of `size` bytes, committed, read pointer 0 at its start.
void CommitRing(CMemRingAllocator* ring, long size)
{
    ring->SetBuffer(nullptr, size);
    ring->Commit();
    ring->SyncReadPointer(0);
}

void PrintPositions(const char* tag, CMemRingAllocator* ring)
{
    BYTE* begin = nullptr;
    long size = 0;
    ring->GetBuffer(&begin, &size);
    printf("%s st/ed/sz/rp/wp = %x/%x/%x/%x/%x\n", tag, unsigned(Address(begin)), unsigned(Address(begin) + size),
           unsigned(size), unsigned(Address(ring->GetReadPointer(0))), unsigned(Address(ring->GetWritePointer())));
}

}  // namespace

CMemRingAllocator* CAudioInputFilter::KaraokeRing(int pinID, int channel)
{
    // Gives null for an unknown pin or channel, and also for a known one while karaoke is not set
    // up, because the slots are then empty.
    for (int i = 0; i < kKaraokeStreams; ++i)
        if (kKaraokeText[i].pinID == pinID && channel >= 0 && channel < 2)
            return m_karaoke[i].channelAllocators[channel];
    return nullptr;
}

CMemRingAllocator* CAudioInputFilter::PtsQueue(int pinID)
{
    for (int i = 0; i < kKaraokeStreams; ++i)
        if (kKaraokeText[i].pinID == pinID)
            return m_karaoke[i].ptsQueue;
    return nullptr;
}

CAudioInputFilter::KaraokeStream* CAudioInputFilter::Karaoke(int pinID, const char* operation, bool quiet)
{
    for (int i = 0; i < kKaraokeStreams; ++i) {
        if (kKaraokeText[i].pinID != pinID)
            continue;
        // The allocator serves as the mark that the stream is set up. This message appears even
        // with quiet, which silences only the one about an unknown pin.
        if (m_karaoke[i].allocator == nullptr) {
            printf("[%s] karaoke not initialised\n", operation);
            return nullptr;
        }
        return &m_karaoke[i];
    }
    if (!quiet)
        printf("[%s] unknown pinID:%d\n", operation, pinID);
    return nullptr;
}

void CAudioInputFilter::DropPin(IPin* pin)
{
    // Called before a pin is deleted, so that the filter's list keeps no pointer to freed memory.
    m_pins.Remove(pin);
    m_pinListValid.store(false);
}

HRESULT CAudioInputFilter::InitKaraokeStream(int index)
{
    const KaraokeText& text = kKaraokeText[index];
    KaraokeStream& stream = m_karaoke[index];
    printf("%s init ...\n", text.tag);

    stream.ptsQueue = new CMemRingAllocator(true);
    CommitRing(stream.ptsQueue, kPtsQueueSize);
    // The queue's writer measures its room against this reader.
    IReadPointerHandle* handle = nullptr;
    // Registers m_pKaraokeReader as a reader of the queue, which is why Karaoke_Init creates that
    // pin before it sets up a stream.
    if (stream.ptsQueue->GetReadPointerHandle(&handle, m_pKaraokeReader) != S_OK) {
        printf("%s line#%d\n", text.tag, text.refusedLine);
        DASSERT_AT(handle != nullptr, kSource, text.assertLine);
    }
    PrintPositions(text.tag, stream.ptsQueue);

    stream.channelPins[0] = stream.pin;
    stream.channelPins[1] = AddChannelPin<CBaseOutputPin>(stream.pin, text.subPinName, 1);

    CMultiRingAllocator* rings = new CMultiRingAllocator(false);
    CMemRingAllocator* second = new CMemRingAllocator(false);
    // Slot 0 and stream.allocator name one object. It must be deleted through only one of them, as
    // DestroyKaraokeStream does.
    stream.channelAllocators[0] = rings;
    stream.channelAllocators[1] = second;
    CommitRing(second, kKaraokeRingSize);
    rings->AddAllocator(second);
    stream.allocator = rings;
    CommitRing(rings, kKaraokeRingSize);
    rings->DumpBufferInfo();

    // Built only after both rings are committed and joined, because the record describes the two
    // of them to the agent; the lines printed below show one header entry for each.
    const AUDIO_RPC_RINGBUFFER_HEADER record = RingHeaderRecord(text.pinID, static_cast<IMemAllocator*>(rings), -1);
    printf("%s instanceID = %ld\n", text.tag, long(record.instanceID));
    printf("%s pinID      = %ld\n", text.tag, long(record.pinID));
    printf("%s listSize   = %ld\n", text.tag, long(record.listSize));
    for (int i = 0; i < 2; ++i)
        printf("%s HeaderList[%d] = 0x%08x\n", text.tag, i, unsigned(record.HeaderList[i]));
    HRESULT status = S_OK;
    // S_FALSE is kept for a call that did not arrive, and Karaoke_Init then stops. A refusal by
    // the agent is only logged and the set-up goes on. In both cases the rings made above remain
    // in the stream until it is destroyed.
    if (Call(AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER, record, &status) != S_OK)
        return S_FALSE;
    if (status == S_OK)
        printf("%s AIN_RPC_TOAGENT_INITRINGBUFFERHEADER, hr = S_OK \n", text.tag);
    else
        printf("%s AIN_RPC_TOAGENT_INITRINGBUFFERHEADER, hr != S_OK !!!!!!!!!!!!!!!\n", text.tag);
    return S_OK;
}

HRESULT CAudioInputFilter::SendMessageQueue(long headerPhysical)
{
    AUDIO_RPC_RINGBUFFER_HEADER record = {};
    record.instanceID = int32_t(m_instanceID);
    record.pinID = int32_t(kMessageAgentPin);
    record.readIdx = 0;
    // The agent is given the physical address of the queue's buffer header. The list size stays 1
    // even for the 0 that Karaoke_DeInit passes.
    record.HeaderList[0] = int32_t(headerPhysical);
    record.listSize = 1;
    printf("[AIN][MsgQ] instanceID = %ld\n", long(record.instanceID));
    printf("[AIN][MsgQ] pinID      = %ld\n", long(record.pinID));
    printf("[AIN][MsgQ] listSize   = %ld\n", long(record.listSize));
    printf("[AIN][MsgQ] HeaderList = 0x%08x\n", unsigned(record.HeaderList[0]));
    HRESULT status = S_OK;
    if (Call(AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER, record, &status) != S_OK)
        return S_FALSE;
    Status(status, "[AIN][MsgQ] AIN_RPC_TOAGENT_INITRINGBUFFERHEADER, hr = S_OK",
           "[AIN][MsgQ] AIN_RPC_TOAGENT_INITRINGBUFFERHEADER, hr != S_OK !!!!!!!");
    return S_OK;
}

HRESULT CAudioInputFilter::Karaoke_Init()
{
    Line("Karaoke_Init ...");
    // The MIC and REC pins come only from the constructor, and a second
    // set-up would lose the first one's rings.
    if (m_karaoke[kMic].pin == nullptr || m_karaoke[kRec].pin == nullptr) {
        Line("Karaoke_Init: the karaoke pins are gone after Karaoke_DeInit");
        return S_FALSE;
    }
    if (m_karaoke[kMic].ptsQueue != nullptr || m_karaoke[kRec].ptsQueue != nullptr || m_pMsgRing != nullptr) {
        Line("Karaoke_Init: karaoke is set up already");
        return S_FALSE;
    }
    InOutChSelect(kKaraokeChSelect, kKaraokeChannelsOn, kKaraokeChannelsOut);
    // The reader outlives Karaoke_DeInit and is deleted only with the filter.
    if (m_pKaraokeReader == nullptr)
        m_pKaraokeReader = new CBaseInputPin;
    // REC comes first, and if its agent call does not arrive, neither the MIC stream nor the
    // message queue is made.
    if (InitKaraokeStream(kRec) != S_OK || InitKaraokeStream(kMic) != S_OK)
        return S_FALSE;

    Line("[AIN][MsgQ] init ...");
    m_pMsgRing = new CMemRingAllocator(false);
    CommitRing(m_pMsgRing, kMessageQueueSize);
    m_pMsgRing->DumpBufferInfo();
    PrintPositions("[AIN][MsgQ]", m_pMsgRing);
    long physical = 0;
    // One header is fetched under two addresses: the host pointer, through which the role is
    // written here, and the physical one for the agent. The role is in place before the queue is
    // announced.
    m_pMsgRing->GetBufferHeader(&m_pMsgRingHeader, &physical);
    if (m_pMsgRingHeader != nullptr)
        pli_IPCWriteULONG(m_pMsgRingHeader + offsetof(BUF_HEADER, ringRole), kMessageRingRole);
    return SendMessageQueue(physical);
}

void CAudioInputFilter::DestroyKaraokeStream(KaraokeStream& stream)
{
    if (stream.pin != nullptr) {
        if (Connected(stream.pin))
            stream.pin->Disconnect();
        DropPin(stream.pin);
        delete stream.pin;
    }
    // This also removes the ring in channel slot 0, which is the same object; only slot 1 needs a
    // delete of its own.
    delete stream.allocator;
    if (stream.channelPins[1] != nullptr) {
        DropPin(stream.channelPins[1]);
        delete stream.channelPins[1];
    }
    delete stream.channelAllocators[1];
    delete stream.ptsQueue;
    // Clearing the pointers makes a second call harmless, so the destructor can run after
    // Karaoke_DeInit. It also leaves pin null, which is how Karaoke_Init recognises that the pins
    // are gone.
    stream = KaraokeStream{};
}

HRESULT CAudioInputFilter::Karaoke_DeInit()
{
    Line("Karaoke_DeInit ...");
    InOutChSelect(kKaraokeChSelect, kKaraokeChannelsOff, kKaraokeChannelsOut);
    DestroyKaraokeStream(m_karaoke[kMic]);
    DestroyKaraokeStream(m_karaoke[kRec]);
    if (m_pMsgRing == nullptr)
        return S_OK;
    if (m_pMsgRingHeader != nullptr)
        pli_IPCWriteULONG(m_pMsgRingHeader + offsetof(BUF_HEADER, ringRole), kMessageRingRole);
    // A header list of {0}: the agent stops using the queue.
    if (SendMessageQueue(0) != S_OK)
        return S_FALSE;
    // Deleted only once the agent has answered the call above. If the agent was not reached, the
    // ring stays allocated, since the agent may still write into it, and the destructor frees it
    // after DESTROY.
    delete m_pMsgRing;
    m_pMsgRing = nullptr;
    m_pMsgRingHeader = nullptr;
    return S_OK;
}

bool CAudioInputFilter::FrameAddress(const KaraokeStream& stream, uint32_t physical, uint32_t length, uint32_t* host)
{
    if (stream.allocator == nullptr)
        return false;
    BYTE* begin = nullptr;
    long size = 0;
    stream.allocator->GetBuffer(&begin, &size);
    // Drops the top three address bits before the conversion to a host pointer: 0xa0100000 becomes
    // 0x00100000.
    const uintptr_t p = Address(stream.allocator->FromPhysical(physical & kFramePhysicalMask));
    // The frame must start inside the ring and be shorter than it, but it may run past the end and
    // continue at the start. With 4096 bytes, offset 4095 and length 4095 pass, while an offset or
    // a length of 4096 does not. On refusal *host is left unchanged.
    if (begin == nullptr || p < Address(begin) || p - Address(begin) >= uintptr_t(size) || length >= uint32_t(size))
        return false;
    *host = ptr_to_addr32(reinterpret_cast<void*>(p));
    return true;
}

HRESULT CAudioInputFilter::Karaoke_GetMsgQInfo(int pinID, AUDIO_RPC_AIN_ELEM_FRAME_INFO* record)
{
    if (m_pMsgRing == nullptr) {
        Line("[Karaoke_GetMsgQInfo] karaoke not initialised");
        return S_FALSE;
    }
    // Each pass handles the oldest record in one of three ways: a record with an unusable address
    // is dropped, one for the requested pin is returned, and one for the other stream is moved to
    // that stream's PTS queue. The loop ends with a matching record, an empty ring or a full
    // queue.
    for (;;) {
        BYTE* rp = nullptr;
        long readable = 0;
        m_pMsgRing->GetReadInfo(0, &rp, &readable);
        // The agent publishes whole records; less than one is none yet.
        if (readable < kFrameRecordSize) {
            Line("[Karaoke_GetMsgQInfo] MsgQ is empty now...");
            return S_FALSE;
        }
        uint32_t w[kFrameWords];
        // Each word is located through Advance because a record may wrap around the ring's end.
        // With 8 bytes left before the end, words 0 and 1 come from there and words 2 to 4 from
        // the start.
        for (int i = 0; i < kFrameWords; ++i)
            w[i] = pli_IPCReadULONG(Advance(m_pMsgRing, rp, 4 * i));
        if (w[0] != 0 && w[0] != 1) {
            printf("[AI_Filter] receive error message from msg buffer!!! infoType: %d\n", int(w[0]));
            DASSERT_AT(w[0] == 0 || w[0] == 1, kSource, 2472);
        }
        const int owner = w[0] == kKaraokeText[kMic].infoType ? kMic : kRec;
        AUDIO_RPC_AIN_ELEM_FRAME_INFO frame = {w[0], {w[1], w[2]}, 0, w[4]};
        // The address starts as 0 and is filled in by FrameAddress, so only a host address inside
        // the stream's ring is passed on. A refused record is logged and then consumed at the
        // bottom of the loop; otherwise it would block the records behind it.
        if (!FrameAddress(m_karaoke[owner], w[3], w[4], &frame.address)) {
            printf("[Karaoke_GetMsgQInfo] frame record refused: type %u address 0x%08x length %u\n", unsigned(w[0]),
                   unsigned(w[3]), unsigned(w[4]));
        } else if (kKaraokeText[owner].pinID == pinID) {
            record->timeStamp[0] = frame.timeStamp[0];
            record->timeStamp[1] = frame.timeStamp[1];
            record->address = frame.address;
            record->length = frame.length;
            // The read pointer moves only after the values are copied, because the agent may reuse
            // the space from then on.
            m_pMsgRing->SetReadPointer(0, Advance(m_pMsgRing, rp, kFrameRecordSize));
            return S_OK;
        } else {
            CMemRingAllocator* queue = m_karaoke[owner].ptsQueue;
            BYTE* wp = nullptr;
            long room = 0;
            queue->GetWriteInfo(&wp, &room);
            // Room for exactly one record is refused too, so the queue is never filled to the last
            // byte, where the write position would meet the read position as in an empty ring. The
            // message ring's pointer is not moved, so the record stays and is met again by a later
            // call, when the other stream's reader may have made room.
            if (room <= kFrameRecordSize) {
                Line(kKaraokeText[owner].fullWarning);
                return S_FALSE;
            }
            // What is parked is the converted frame, with the host address already in it, so
            // TakeFrameRecord can copy it out unchanged.
            memcpy(wp, &frame, sizeof frame);
            queue->SetWritePointer(Advance(queue, wp, kFrameRecordSize));
        }
        m_pMsgRing->SetReadPointer(0, Advance(m_pMsgRing, rp, kFrameRecordSize));
    }
}

HRESULT CAudioInputFilter::TakeFrameRecord(int stream, int pinID, AUDIO_RPC_AIN_ELEM_FRAME_INFO* record)
{
    CMemRingAllocator* queue = m_karaoke[stream].ptsQueue;
    BYTE* rp = nullptr;
    long readable = 0;
    queue->GetReadInfo(0, &rp, &readable);
    // Parked records come first: they were taken from the message ring earlier and are older than
    // whatever it still holds for this stream. Reading the ring first would return the frames out
    // of order.
    if (readable >= kFrameRecordSize) {
        memcpy(record, rp, sizeof *record);
        queue->SetReadPointer(0, Advance(queue, rp, kFrameRecordSize));
        return S_OK;
    }
    HRESULT hr = Karaoke_GetMsgQInfo(pinID, record);
    if (hr != S_OK)
        Line(kKaraokeText[stream].emptyWarning);
    return hr;
}

HRESULT CAudioInputFilter::Karaoke_GetPtsInfo(int pinID, long size, AUDIO_RPC_AIN_ELEM_FRAME_INFO* record)
{
    KaraokeStream* stream = Karaoke(pinID, "Karaoke_GetPtsInfo");
    if (stream == nullptr)
        return S_FALSE;
    const int index = int(stream - m_karaoke);
    *record = AUDIO_RPC_AIN_ELEM_FRAME_INFO{};
    // A request for no bytes gives a zeroed record and S_OK, and consumes nothing.
    if (size == 0)
        return S_OK;
    // The caller gets the record of the first frame, whose time stamp belongs to the start of the
    // bytes read. A length of 0 ends the call here, as it would cover nothing.
    HRESULT hr = TakeFrameRecord(index, pinID, record);
    if (hr != S_OK || record->length == 0)
        return hr;
    // The records of the rest of the bytes read are consumed.
    long covered = long(record->length);
    // Takes records until their lengths reach size. For 3000 bytes in frames of 1024 the sum goes
    // 1024, 2048, 3072, so three records are used up. The whole last record is consumed even where
    // the read ends inside its frame.
    while (covered < size) {
        AUDIO_RPC_AIN_ELEM_FRAME_INFO scratch = {};
        hr = TakeFrameRecord(index, pinID, &scratch);
        if (hr != S_OK || scratch.length == 0)
            break;
        covered += long(scratch.length);
    }
    // This is the result of the last record tried. If the records run out early the caller sees
    // S_FALSE, although *record already holds the first frame.
    return hr;
}

long CAudioInputFilter::Karaoke_BufGetRdSize(int pinID)
{
    KaraokeStream* stream = Karaoke(pinID, "Karaoke_BufGetRdSize");
    if (stream == nullptr)
        return 0;
    long readable = 0;
    // Channel 0 speaks for both, because Karaoke_UpdateBufRptr moves the two read pointers by the
    // same amount.
    stream->channelAllocators[0]->GetReadInfo(0, nullptr, &readable);
    return readable;
}

HRESULT CAudioInputFilter::Karaoke_UpdateBufRptr(int pinID, long size)
{
    // Asks quietly because the branch below prints its own message for an unknown pin, with the
    // size in it.
    KaraokeStream* stream = Karaoke(pinID, "Karaoke_UpdateBufRptr", true);
    if (stream == nullptr) {
        if (pinID != kOutputAgentPin && pinID != kRecordAgentPin)
            printf("[Karaoke_UpdateBufRptr] unknown pinID:%d,size:%d\n", pinID, int(size));
        return S_OK;
    }
    if (size == 0)
        return S_OK;
    // Both channels move together so that their samples stay paired. The size should be no more
    // than Karaoke_BufGetRdSize reported: it is not checked here, and Advance wraps only once.
    for (CMemRingAllocator* ring : stream->channelAllocators)
        ring->SetReadPointer(0, Advance(ring, ring->GetReadPointer(0), size));
    return S_OK;
}

HRESULT CAudioInputFilter::Karaoke_BufGetInfo(int pinID, AIN_KARAOKE_BUF_INFO info[2])
{
    KaraokeStream* stream = Karaoke(pinID, "Karaoke_BufGetInfo");
    // An unknown pin or a stream not set up also returns S_OK, and info is then left as the caller
    // passed it.
    if (stream == nullptr)
        return S_OK;
    for (int i = 0; i < 2; ++i) {
        CMemRingAllocator* ring = stream->channelAllocators[i];
        BYTE* begin = nullptr;
        long size = 0;
        ring->GetBuffer(&begin, &size);
        info[i] = {ptr_to_addr32(begin), ptr_to_addr32(ring->GetWritePointer()), ptr_to_addr32(ring->GetReadPointer(0)),
                   uint32_t(size)};
    }
    return S_OK;
}

HRESULT CAudioInputFilter::Karaoke_Flush(int pinID)
{
    if (pinID != kOutputAgentPin && pinID != kRecordAgentPin) {
        printf("[Karaoke_Flush] unknown pinID:%d\n", pinID);
        return S_OK;
    }
    AIN_KARAOKE_BUF_INFO info[2];
    Karaoke_BufGetInfo(pinID, info);
    // The amount is read once and used for both the frame records and the ring pointers, which
    // keeps time stamps and audio in step. Audio that arrives after this point is not dropped.
    const long readable = Karaoke_BufGetRdSize(pinID);
    if (readable > 0) {
        AUDIO_RPC_AIN_ELEM_FRAME_INFO scratch;
        Karaoke_GetPtsInfo(pinID, readable, &scratch);
        Karaoke_UpdateBufRptr(pinID, readable);
    }
    return S_OK;
}
