// Filters and graphs of the flow manager tests: filters that log the calls
// the flow makes and complete their transitions after a set number of
// looks at their state, optionally with the rate interface.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../common/board_fixture.h"
#include "filters/CEnumFilters.h"
#include "filters/CFlowManager.h"
#include "filters_fixture.h"

namespace filters_test {

// A filter that logs "<name> <call>" for every state, step, parameter and
// extension call. A transition answers busy `busyAnswers` times first, then
// completes at once (settlePolls 0) or after settlePolls GetState calls.
class LogFilter : public CBaseFilter {
public:
    LogFilter(std::string name, CallLog* log) : m_tag(std::move(name)), m_log(log) {}

    HRESULT Stop() override { return Transition("stop", FILTER_STOPPED); }
    HRESULT Pause(FILTER_STATE requester) override
    {
        return Transition("pause " + std::to_string(int(requester)), FILTER_PAUSED);
    }
    HRESULT Run() override { return Transition("run", FILTER_RUNNING); }
    HRESULT Step() override
    {
        Log("step");
        return S_OK;
    }
    HRESULT GetState(FILTER_STATE* state) override
    {
        if (m_state == FILTER_PENDING && !stuck && --m_pollsLeft <= 0) {
            m_state = m_targetState.load();
            Log("now " + std::to_string(int(m_state.load())));
        }
        *state = m_state;
        return S_OK;
    }
    HRESULT SetParameter(long id, void* data, long size) override
    {
        Log("param " + std::to_string(id) + " " + std::to_string(*static_cast<long*>(data)) + " " +
            std::to_string(size));
        return S_OK;
    }
    HRESULT GetFilterType(long* type) override
    {
        *type = filterType;
        return S_OK;
    }
    HRESULT ControlExtension(char* command) override
    {
        Log("ext " + std::string(command));
        return S_OK;
    }

    void SetState(FILTER_STATE state)
    {
        m_targetState = state;
        m_state = state;
    }
    const std::string& Tag() const { return m_tag; }

    int busyAnswers = 0;
    int settlePolls = 0;
    bool stuck = false;  // a pending transition never completes
    // A pause is refused: at once (S_FALSE, nothing changes), or after it
    // was pending (it settles back to the state the filter had).
    enum class Refusal { None, AtOnce, AfterPending };
    Refusal pauseRefusal = Refusal::None;
    // A stop that does not get done (its agent cannot be reached): S_FALSE,
    // and the filter keeps its state.
    bool stopFails = false;
    long filterType = 0;
    int calls = 0;       // transition calls, busy ones included

protected:
    void Log(const std::string& what)
    {
        if (m_log != nullptr)
            m_log->Add(m_tag + " " + what);
    }

private:
    HRESULT Transition(const std::string& what, FILTER_STATE target)
    {
        ++calls;
        Log(what);
        if (busyAnswers > 0) {
            --busyAnswers;
            return E_BUSY_RETRY;
        }
        if (target == FILTER_PAUSED && pauseRefusal == Refusal::AtOnce)
            return S_FALSE;
        if (target == FILTER_STOPPED && stopFails)
            return S_FALSE;
        const bool refusedLater = target == FILTER_PAUSED && pauseRefusal == Refusal::AfterPending;
        m_targetState = refusedLater ? m_state.load() : target;
        if (settlePolls == 0 && !stuck && !refusedLater) {
            m_state = target;
            return S_OK;
        }
        m_pollsLeft = settlePolls;
        m_state = FILTER_PENDING;
        return S_FALSE;
    }

    std::string m_tag;
    CallLog* m_log;
    int m_pollsLeft = 0;
};

// A LogFilter that offers the rate interface with set capabilities.
class SeekingFilter : public LogFilter, public IFilterSeeking {
public:
    SeekingFilter(std::string name, CallLog* log, long type) : LogFilter(std::move(name), log)
    {
        filterType = type;
    }

    // Empty capabilities answer S_FALSE and write nothing, as the audio
    // filter base does.
    HRESULT GetCapabilities(SEEKING_CAPABILITIES* c) override
    {
        if (!hasCapabilities)
            return S_FALSE;
        *c = capabilities;
        return S_OK;
    }
    HRESULT SetRate(long first, long second) override
    {
        Log("rate " + std::to_string(first) + " " + std::to_string(second));
        rate = first;
        return S_OK;
    }
    HRESULT GetRate(long* first, long* second) override
    {
        *first = *second = rate;
        return S_OK;
    }
    void SetCapabilities(const SEEKING_CAPABILITIES& c)
    {
        capabilities = c;
        hasCapabilities = true;
    }

    SEEKING_CAPABILITIES capabilities{};
    bool hasCapabilities = false;
    long rate = 0;  // the last SetRate
};

// A filter with pins made on demand, for graphs of any shape.
struct Node {
    Node(std::string name, CallLog* log = nullptr) : filter(std::move(name), log) {}

    TestInputPin& NewInput()
    {
        inputs.emplace_back();
        AddPin(filter, inputs.back(), "In" + std::to_string(inputs.size()));
        return inputs.back();
    }
    TestOutputPin& Output()
    {
        if (outputs.empty()) {
            outputs.emplace_back();
            AddPin(filter, outputs.back(), "Out");
        }
        return outputs.back();
    }

    LogFilter filter;
    std::deque<TestInputPin> inputs;
    std::deque<TestOutputPin> outputs;
};

inline HRESULT Add(CFlowManager& flow, IBaseFilter& filter, const std::string& name)
{
    std::vector<char> copy(name.begin(), name.end());
    copy.push_back('\0');
    return flow.AddFilter(&filter, copy.data());
}

inline HRESULT Add(CFlowManager& flow, Node& node) { return Add(flow, node.filter, node.filter.Tag()); }

// from -> to through from's output pin and a new input pin of to.
inline HRESULT Link(CFlowManager& flow, Node& from, Node& to)
{
    return flow.ConnectDirect(&from.Output(), &to.NewInput(), nullptr);
}

// The flow's filters in their order, by name.
inline std::vector<std::string> Order(CFlowManager& flow)
{
    std::vector<std::string> names;
    IEnumFilters* filters = nullptr;
    if (flow.EnumFilters(&filters) != S_OK)
        return names;
    IBaseFilter* filter = nullptr;
    while (filters->Next(&filter) == S_OK) {
        FILTER_INFO info;
        filter->QueryFilterInfo(&info);
        names.push_back(info.name);
    }
    delete filters;
    return names;
}

inline HRESULT Command(CFlowManager& flow, const std::string& text)
{
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    return flow.ProcessDebugCommand(copy.data());
}

}  // namespace filters_test
