// The audio input filter: its agent, pins and shared rings, the source
// configurations, the focus switch and the agent's control calls.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filters/Include/framework.h"
#include "platform/pli.h"
#include "recording/audio_input_filter.h"

namespace {

constexpr const char* kSource = "CAudioInFilter.cpp";

template <class R>
R* Reached(R* reply)
{
    return static_cast<void*>(reply) == RPC_CALL_FAILED ? nullptr : reply;
}

// Writes a log text as a line of its own.
void Line(const char* text)
{
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        fputs(text, stdout);
    else
        printf("%s\n", text);
}

void Status(HRESULT status, const char* good, const char* bad) { Line(status == S_OK ? good : bad); }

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
    kept = *config;
    return S_OK;
}

}  // namespace

// ---- pins -----------------------------------------------------------------------------

HRESULT CAudioInOutputPinBase::ConnectToAgent(IPin* peer, const MEDIA_TYPE* mt, bool aout)
{
    DASSERT_AT(m_pFilter != nullptr, kSource, aout ? 2498 : 2530);
    CAudioInputFilter* filter = static_cast<CAudioInputFilter*>(m_pFilter);
    if (aout)
        filter->InitRefClock();
    if (mt != nullptr) {
        m_mt.majortype = mt->majortype;
        m_mt.subtype = mt->subtype;
    }
    HRESULT hr = CAudioMultiOutputPin::Connect(peer, mt);
    if (hr != S_OK)
        return hr;
    SetAllocator(filter->m_pSharedAllocator);
    if (filter->m_pSharedAllocator->IsCommitted() != S_OK)
        filter->m_pSharedAllocator->Commit();
    if (aout)
        filter->ConnectToAOUTAgent();
    else
        filter->ConnectToAEAgent();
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
      m_pMicPin(nullptr),
      m_pRecPin(nullptr),
      m_pMsgRing(nullptr),
      m_pMsgRingHeader(nullptr),
      m_bbadc{},
      m_spdif{},
      m_i2s{},
      m_focus{}
{
    m_rateFirst = 0;
    m_rateSecond = 256;

    m_pAOUTPin = new CAudioInOutputAOUTPin(kOutputAgentPin);
    char aoutName[] = "CAudioInFilter::OutAOUTPin";
    AddPin(m_pAOUTPin, aoutName);
    m_pAEPin = new CAudioInOutputAEPin(kOutputAgentPin);
    char aeName[] = "CAudioInFilter::OutAEPin";
    AddPin(m_pAEPin, aeName);

    m_pMicPin = new CAudioInOutputMICPin(kOutputAgentPin);
    char micName[] = "CAudioInFilter::m_pOutputMicPin";
    AddPin(m_pMicPin, micName);
    m_pRecPin = new CAudioInOutputRECPin(kRecordAgentPin);
    char recName[] = "CAudioInFilter::m_pOutputRecPin";
    AddPin(m_pRecPin, recName);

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
    m_focus = {-1, {255, 255, 255, 255, 0}};

    prepareCLNT(&m_clnt, RPC_BLOCK | RPC_INTR_RING | RPC_AUDIO_CPU, RPC_PROG_AUDIO_AGENT, 0);
    CreateAudioAgent(8);
}

CAudioInputFilter::~CAudioInputFilter()
{
    int32_t id = int32_t(m_instanceID);
    HRESULT* reply = Reached(AUDIO_RPC_TOAGENT_DESTROY(&id, &m_clnt));
    DASSERT_AT(reply != nullptr, kSource, 131);
    free(reply);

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
    for (long i = 1; i < m_channelCount; ++i) {
        delete m_aoutChannelPins[i];
        delete m_aeChannelPins[i];
        delete m_channelAllocators[i];
    }
    delete m_pSharedAllocator;
    // The karaoke pins have no use without the karaoke capture.
    delete m_pMicPin;
    delete m_pRecPin;
    m_pRecordClock = nullptr;
    VP_RemoveFromFilterMap(m_instanceID);
}

// ---- agent calls ----------------------------------------------------------------------

template <class Arg>
HRESULT CAudioInputFilter::Call(HRESULT* (*stub)(const Arg*, CLNT*), const Arg& argument, HRESULT* status)
{
    HRESULT* reply = Reached(stub(&argument, &m_clnt));
    if (reply == nullptr)
        return S_FALSE;
    *status = *reply;
    free(reply);
    return S_OK;
}

HRESULT CAudioInputFilter::CreateAudioAgent(AUDIO_MODULE_TYPE type)
{
    m_instanceID = -1;
    AUDIO_RPC_CREATE argument = {-1, type};
    m_instanceID = 0;
    RPC_STATUS_LONG* reply = Reached(AIN_RPC_TOAGENT_CREATE_0(&argument, &m_clnt));
    if (reply == nullptr) {
        Line("[AIN] AIN_RPC_TOAGENT_CREATE_0 fail");
        return S_FALSE;
    }
    printf("[AIN] AIN_RPC_TOAGENT_CREATE_0 send successful, insID: %ld\n", long(reply->value));
    HRESULT status = reply->status;
    if (status == S_OK) {
        m_instanceID = reply->value;
        VP_AddToFilterMap(this, m_instanceID);
    }
    free(reply);
    return status;
}

HRESULT CAudioInputFilter::ToState(HRESULT* (*stub)(const int32_t*, CLNT*), const char* request, const char* good,
                                   const char* bad, FILTER_STATE state)
{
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
    CReferenceClock* reference = dynamic_cast<CReferenceClock*>(clock);
    if (reference == nullptr)
        return S_FALSE;
    long physical = 0;
    reference->GetClockRecord(&physical, nullptr, nullptr);
    AUDIO_RPC_REFCLOCK argument = {int32_t(m_instanceID), 0, int32_t(physical)};
    HRESULT status = S_OK;
    if (Call(AUDIO_RPC_TOAGENT_SETREFCLOCK, argument, &status) != S_OK)
        return S_FALSE;
    Status(status, "[AIN] SetRefClock, hr = S_OK ", "[AIN] SetRefClock, hr != S_OK !!!!!!!!!!!!!! ");
    m_pRecordClock = reference;
    return S_OK;
}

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
    m_channelPairs = 1;
    long needed = 2 * m_channelPairs;
    if (m_channelCount < needed) {
        DisconnectOutputs();
        long first = m_channelCount;
        if (m_channelCount == 0) {
            m_aoutChannelPins[0] = m_pAOUTPin;
            m_aeChannelPins[0] = m_pAEPin;
            m_channelAllocators[0] = new CMultiRingAllocator(false);
            first = 1;
        }
        for (long i = first; i < needed; ++i) {
            char name[PIN_NAME_SIZE];
            snprintf(name, sizeof name, "CAudioInFilter::OutAOUTPin:CHPin%ld", i);
            CBaseOutputPin* pin = new CBaseOutputPin;
            m_aoutChannelPins[i] = pin;
            AddPin(pin, name);
            m_pAOUTPin->AddSubPin(pin);
        }
        for (long i = first; i < needed; ++i) {
            char name[PIN_NAME_SIZE];
            snprintf(name, sizeof name, "CAudioInFilter::OutAEPin:CHPin%ld", i);
            CBaseOutputPin* pin = new CBaseOutputPin;
            m_aeChannelPins[i] = pin;
            AddPin(pin, name);
            m_pAEPin->AddSubPin(pin);
        }
        CMultiRingAllocator* shared = static_cast<CMultiRingAllocator*>(m_channelAllocators[0]);
        for (long i = first; i < needed; ++i) {
            CMemRingAllocator* ring = new CMemRingAllocator(false);
            m_channelAllocators[i] = ring;
            shared->AddAllocator(ring);
        }
        if (m_pSharedAllocator == nullptr)
            m_pSharedAllocator = shared;
        char ringName[] = "AudioIn";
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
    bool first = true;
    if (m_bbadcEnabled) {
        AUDIO_RPC_BBADC_CONFIG argument = {id, m_bbadc};
        if (Call(AIN_RPC_TOAGENT_BBADC_CONFIG, argument, &status) != S_OK)
            return S_FALSE;
        first = false;
        Status(status, "[AIN] BBADC_Config, hr = S_OK ", "[AIN] BBADC_Config, hr != S_OK !!!!!!!!!!!!!! ");
    }
    if (m_spdifEnabled) {
        AUDIO_RPC_SPDIF_CONFIG argument = {id, m_spdif};
        if (Call(AIN_RPC_TOAGENT_SPDIF_CONFIG, argument, &status) != S_OK) {
            if (first)
                return S_FALSE;
        } else {
            Status(status, "[AIN] SPDIF_Config, hr = S_OK ", "[AIN] SPDIF_Config, hr != S_OK !!!!!!!!!!!!!! ");
        }
        first = false;
    }
    if (m_i2sEnabled) {
        AUDIO_RPC_I2S_CONFIG argument = {id, m_i2s};
        if (Call(AIN_RPC_TOAGENT_I2S_CONFIG, argument, &status) != S_OK) {
            if (first)
                return S_FALSE;
        } else {
            Status(status, "[AIN] I2S_Config, hr = S_OK ", "[AIN] I2S_Config, hr != S_OK !!!!!!!!!!!!!! ");
        }
    }
    return S_OK;
}

HRESULT CAudioInputFilter::SwitchFocus(const long focus[5])
{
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
        printf("[AIN] unknown PB source(%lx), can't switch focus ! \n", source);
        return S_FALSE;
    }

    AUDIO_RPC_SWITCH_FOCUS argument = {int32_t(m_instanceID), {}};
    for (int i = 0; i < 5; ++i)
        argument.focus[i] = int32_t(focus[i]);
    if (memcmp(&argument, &m_focus, sizeof argument) == 0)
        return S_OK;
    printf("[AIN] AIN_RPC_TOAGENT_SWITCH_FOCUS: %d-%d......\n", int(argument.focus[0]), int(argument.focus[4]));
    HRESULT status = S_OK;
    if (Call(AIN_RPC_TOAGENT_SWITCH_FOCUS, argument, &status) != S_OK)
        return S_FALSE;
    Status(status, "[AIN] AIN_RPC_TOAGENT_SWITCH_FOCUS, hr = S_OK ",
           "[AIN] AIN_RPC_TOAGENT_SWITCH_FOCUS, hr != S_OK !!!!!!!!!!!!!! ");
    if (status == S_OK)
        m_focus = argument;
    return status;
}

// ---- control calls --------------------------------------------------------------------

HRESULT CAudioInputFilter::SetMute(char mute)
{
    printf("[AIN] AIN_RPC_TOAGENT_MUTE: %d......\n", int(mute));
    AUDIO_RPC_INSTANCE_BYTE argument = {int32_t(m_instanceID), int8_t(mute)};
    HRESULT status = S_OK;
    if (Call(AIN_RPC_TOAGENT_MUTE, argument, &status) != S_OK)
        return S_FALSE;
    Status(status, "[AIN] AIN_RPC_TOAGENT_MUTE, hr = S_OK ", "[AIN] AIN_RPC_TOAGENT_MUTE, hr != S_OK !!!!!!!!!!!!!! ");
    return status;
}

HRESULT CAudioInputFilter::SetATVClock(long clock)
{
    printf("[AIN] AIN_RPC_TOAGENT_SET_ATV_CLOCK: %d......\n", int(clock));
    AUDIO_RPC_INSTANCE_VALUE argument = {int32_t(m_instanceID), int32_t(clock)};
    HRESULT status = S_OK;
    if (Call(AIN_RPC_TOAGENT_SET_ATV_CLOCK, argument, &status) != S_OK)
        return S_FALSE;
    Status(status, "[AIN] AIN_RPC_TOAGENT_SET_ATV_CLOCK, hr = S_OK ",
           "[AIN] AIN_RPC_TOAGENT_SET_ATV_CLOCK, hr != S_OK !!!!!!!!!!!!!! ");
    return status;
}

HRESULT CAudioInputFilter::SetFsClockSrc(char fs_id, long clk_src, long third)
{
    printf("[AIN] AIN_RPC_TOAGENT_SET_FS_CLOCKSRC: fs_id = 0x%08x, clk_src = 0x%08x......\n",
           unsigned(int(static_cast<signed char>(fs_id))), unsigned(clk_src));
    AUDIO_RPC_FS_CLOCKSRC argument = {int32_t(m_instanceID), int8_t(fs_id), int32_t(clk_src), int32_t(third)};
    HRESULT status = S_OK;
    if (Call(AIN_RPC_TOAGENT_SET_FS_CLOCKSRC, argument, &status) != S_OK)
        return S_FALSE;
    Status(status, "[AIN] AIN_RPC_TOAGENT_SET_FS_CLOCKSRC, hr = S_OK ",
           "[AIN] AIN_RPC_TOAGENT_SET_FS_CLOCKSRC, hr != S_OK !!!!!!!!!!!!!! ");
    return status;
}

HRESULT CAudioInputFilter::InOutChSelect(int select, int a, int b)
{
    printf("[AIN] AIN_RPC_TOAGENT_INOUT_CH_SELECT: %x/%x/%x\n", unsigned(select), unsigned(a), unsigned(b));
    AUDIO_RPC_LONG4 argument = {{int32_t(m_instanceID), select, a, b}};
    HRESULT status = S_OK;
    if (Call(AIN_RPC_TOAGENT_INOUT_CH_SELECT, argument, &status) != S_OK)
        return S_FALSE;
    Status(status, "[AIN] AIN_RPC_TOAGENT_INOUT_CH_SELECT, hr = S_OK ",
           "[AIN] AIN_RPC_TOAGENT_INOUT_CH_SELECT, hr != S_OK !!!!!!!!!!!!!! ");
    return status;
}

HRESULT CAudioInputFilter::SetParamBlock(unsigned char group, int channel, const int32_t block[11])
{
    if (channel < 0 || channel > 1 || block[0] < 0 || block[0] > 12)
        return E_FAIL;
    AUDIO_RPC_PROC224 argument = {};
    argument.instanceID = int32_t(m_instanceID);
    argument.kind = 1;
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
    AUDIO_RPC_RINGBUFFER_HEADER record = {};
    record.instanceID = int32_t(m_instanceID);
    DASSERT_AT(Connected(pin), kSource, 440);
    long list[AUDIO_RPC_HEADER_LIST] = {};
    long count = 0;
    GetRingHeaderList(static_cast<IPin*>(pin), list, &count);
    for (long i = 0; i < count; ++i)
        record.HeaderList[i] = int32_t(list[i]);
    record.listSize = int32_t(count);
    record.pinID = int32_t(pin->GetAgentPinID());

    // The agents that read the rings: one per connected output.
    BYTE* header = nullptr;
    m_pSharedAllocator->GetBufferHeader(&header, nullptr);
    if (header != nullptr)
        pli_IPCWriteULONG(header + offsetof(BUF_HEADER, readerCount),
                          uint32_t((Connected(m_pAOUTPin) ? 1 : 0) + (Connected(m_pAEPin) ? 1 : 0)));
    record.readIdx = -1;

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
