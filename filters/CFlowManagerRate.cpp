// The flow manager's playback rate. From the seeking capabilities of the
// flow's source and decoder it derives a source rate (how fast the source
// delivers) and a decode rate (how fast the decoder plays): beyond the
// decoder's own range the source rate grows and the decode rate shrinks,
// their product over 256 staying the requested rate.
#include <cstdio>

#include "filters/CFlowManager.h"

namespace {

constexpr const char* kSource = "CFlowManager";

constexpr long kParameterRate = 0;           // SetParameter id of the new rate
constexpr long kAudioDecoderMaxForward = 512;  // taken for an audio decoder that gives none
constexpr double kMaxDecodeRate = 42;        // halve the decode rate while above this

struct Rates {
    long source;
    long decode;
};

// numerator / denominator, refused for a zero denominator.
bool Divide(int64_t numerator, int64_t denominator, long* quotient)
{
    if (denominator == 0)
        return false;
    *quotient = long(numerator / denominator);
    return true;
}

// The source runs at a multiple of `step` (signed like the rate) and the
// decoder makes up the rest; then the decode rate is halved, and the source
// rate doubled, while it is above what a decoder plays beyond its range.
// With a step of 1 the decoder plays at its highest forward rate instead.
bool StepRates(long rate, long step, long sourceRate, const SEEKING_CAPABILITIES& decoder, Rates* rates)
{
    int64_t source = sourceRate;
    long decode = 0;
    if (!Divide(int64_t(rate) * 256, source, &decode))
        return false;
    while (double(decode) > kMaxDecodeRate) {
        decode /= 2;
        source *= 2;
    }
    if (step == 1) {
        decode = decoder.maxForwardRate;
        long stepped = 0;
        if (!Divide(int64_t(rate) * 256, decoder.maxForwardRate, &stepped))
            return false;
        source = stepped;
    }
    rates->source = long(source);
    rates->decode = decode;
    return true;
}

}  // namespace

// The filter's rate interface when it offers one and answers its type.
IFilterSeeking* CFlowManager::SeekingOf(IBaseFilter* filter, long* type)
{
    IFilterSeeking* seeking = dynamic_cast<IFilterSeeking*>(filter);
    if (seeking == nullptr || filter->GetFilterType(type) != S_OK)
        return nullptr;
    return seeking;
}

// The source's capabilities into `source`, the main decoder's into
// `decoder` (an audio decoder's when there is no main decoder).
void CFlowManager::GatherCapabilities(SEEKING_CAPABILITIES* source, SEEKING_CAPABILITIES* decoder)
{
    *source = SEEKING_CAPABILITIES{};
    *decoder = SEEKING_CAPABILITIES{};
    bool mainDecoderSeen = false;
    for (int i = 0; i < m_IFilterArr.GetSize(); ++i) {
        IBaseFilter* filter = m_IFilterArr[i];
        DASSERT_AT(filter != nullptr, kSource, 574);
        long type = 0;
        IFilterSeeking* seeking = SeekingOf(filter, &type);
        if (seeking == nullptr)
            continue;
        if (type == FILTER_TYPE_SOURCE) {
            *source = SEEKING_CAPABILITIES{};
            seeking->GetCapabilities(source);
        } else if (type == FILTER_TYPE_MAIN_DECODER) {
            *decoder = SEEKING_CAPABILITIES{};
            seeking->GetCapabilities(decoder);
            mainDecoderSeen = true;
        } else if (type == FILTER_TYPE_AUDIO_DECODER && !mainDecoderSeen) {
            *decoder = SEEKING_CAPABILITIES{};
            seeking->GetCapabilities(decoder);
            if (decoder->maxForwardRate == 0)
                decoder->maxForwardRate = kAudioDecoderMaxForward;
        }
    }
}

HRESULT CFlowManager::SetRate(long rate)
{
    COsalMutexGuard guard(&m_rateLock);
    if (rate == 0) {
        printf("Somebody set rate equal to 0, auto reset rate to 256 (1X)\n");
        rate = FLOW_RATE_NORMAL;
    }
    if (rate == m_rate.load())
        return S_OK;

    for (int i = 0; i < m_IFilterArr.GetSize(); ++i) {
        IBaseFilter* filter = m_IFilterArr[i];
        DASSERT_AT(filter != nullptr, kSource, 567);
        filter->SetParameter(kParameterRate, &rate, 4);
    }

    SEEKING_CAPABILITIES source, decoder;
    GatherCapabilities(&source, &decoder);
    Rates rates = {FLOW_RATE_NORMAL, FLOW_RATE_NORMAL};
    if (rate > 0) {
        if (rate <= decoder.maxForwardRate) {
            rates = {FLOW_RATE_NORMAL, rate};
        } else {
            const long step = source.forwardStep;
            if (step == 0)
                return E_FAIL;
            // The smallest multiple of the step not below the rate.
            int64_t stepped = (int64_t(rate - 1) / step + 1) * step;
            if (!StepRates(rate, step, long(stepped), decoder, &rates)) {
                printf("CFlowManager::SetRate: no rate of source and decoder gives %ld\n", rate);
                return E_FAIL;
            }
        }
    } else {
        const long step = source.reverseStep;
        if (step == 0) {
            printf("Capability says cannot reverse\n");
            return E_FAIL;
        }
        if (decoder.maxReverseRate >= -rate && source.maxReverseRate >= FLOW_RATE_NORMAL) {
            rates = {-FLOW_RATE_NORMAL, rate};
        } else {
            int64_t stepped = (int64_t(rate + 1) / step - 1) * step;
            if (!StepRates(rate, step, long(stepped), decoder, &rates)) {
                printf("CFlowManager::SetRate: no rate of source and decoder gives %ld\n", rate);
                return E_FAIL;
            }
        }
    }

    m_rate.store(rate);
    printf("sourceRate= %d, decodeRate= %d\n", int(rates.source), int(rates.decode));

    const bool sourceStepsByOne = (rate > FLOW_RATE_NORMAL && source.forwardStep == 1) ||
                                  (rate < 0 && source.reverseStep == 1);
    for (int i = 0; i < m_IFilterArr.GetSize(); ++i) {
        IBaseFilter* filter = m_IFilterArr[i];
        DASSERT_AT(filter != nullptr, kSource, 661);
        long type = 0;
        IFilterSeeking* seeking = SeekingOf(filter, &type);
        if (seeking == nullptr)
            continue;
        long value = rate;
        if (type == FILTER_TYPE_SOURCE)
            value = rates.source;
        else if (type == FILTER_TYPE_MAIN_DECODER)
            value = rates.decode;
        else if (type == FILTER_TYPE_RATE_FOLLOWER && sourceStepsByOne)
            value = rates.decode;
        seeking->SetRate(value, value);
    }

    long newRate = rate;
    Notify(FE_RATE_CHANGED, 1, &newRate);
    return S_OK;
}

HRESULT CFlowManager::GetRate(long* rate)
{
    DASSERT_AT(rate != nullptr, kSource, __LINE__);
    *rate = m_rate.load();
    return S_OK;
}

HRESULT CFlowManager::CanSetRate(long rate)
{
    SEEKING_CAPABILITIES source, decoder;
    GatherCapabilities(&source, &decoder);
    if (rate >= 0 && rate <= FLOW_RATE_NORMAL)
        return S_OK;
    const bool forward = rate > 0;
    const long step = forward ? source.forwardStep : source.reverseStep;
    if (step == 0)
        return forward && rate <= decoder.maxForwardRate ? S_OK : E_FAIL;
    if (step == 1)
        return S_OK;
    const int64_t speedUp = (forward ? source.maxForwardSource : source.maxReverseSource) / 256;
    const int64_t reach = speedUp * decoder.maxForwardRate;
    return reach >= (forward ? int64_t(rate) : -int64_t(rate)) ? S_OK : E_FAIL;
}

// The flow seeks nothing itself: only the rate is supported.
HRESULT CFlowManager::GetDuration(int64_t*) { return E_FAIL; }
HRESULT CFlowManager::GetCurrentPosition(int64_t*) { return E_FAIL; }
HRESULT CFlowManager::GetStopPosition(int64_t*) { return E_FAIL; }
HRESULT CFlowManager::SetPositions(int64_t, int64_t) { return E_FAIL; }
HRESULT CFlowManager::GetPositions(int64_t*, int64_t*) { return E_FAIL; }
HRESULT CFlowManager::GetAvailable(int64_t*, int64_t*) { return E_FAIL; }
HRESULT CFlowManager::GetPreroll(int64_t*) { return E_FAIL; }
