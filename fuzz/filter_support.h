// A filter for the fuzz targets of the flow managers: every transition
// completes at once, as a filter whose worker has nothing to flush.
#pragma once

#include <string>
#include <vector>

#include "filters/CFilter.h"
#include "filters/CFlowManager.h"

namespace fuzz {

class ConsoleFilter : public CBaseFilter {
public:
    HRESULT Stop() override { return Settle(FILTER_STOPPED); }
    HRESULT Pause(FILTER_STATE) override { return Settle(FILTER_PAUSED); }
    HRESULT Run() override { return Settle(FILTER_RUNNING); }
    HRESULT ControlExtension(char*) override { return S_OK; }

private:
    HRESULT Settle(FILTER_STATE state)
    {
        m_targetState = state;
        m_state = state;
        return S_OK;
    }
};

// The flow of a filter driven alone: events are answered with `result`,
// the rest of the flow is refused.
class EventFlow : public IFlowManager {
public:
    HRESULT AddFilter(IBaseFilter*, char*) override { return E_FAIL; }
    HRESULT ConnectDirect(IPin*, IPin*, const MEDIA_TYPE*) override { return E_FAIL; }
    HRESULT Disconnect(IPin*) override { return E_FAIL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_FAIL; }
    HRESULT FindFilterByName(IBaseFilter**, char*) override { return E_FAIL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_FAIL; }
    HRESULT Notify(long, long, long*) override { return result; }
    HRESULT SetRefClock(IReferenceClock*) override { return S_OK; }
    HRESULT result = S_OK;
};

// Runs the input's first eight lines as debug commands on `flow`, which
// holds one instant filter named "Decoder"; then stops the flow.
template <class Flow>
void run_debug_lines(Flow& flow, const uint8_t* data, size_t size)
{
    ConsoleFilter filter;
    char name[] = "Decoder";
    flow.AddFilter(&filter, name);
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    for (int i = 0; i < 8 && at <= text.size(); ++i) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::vector<char> command(text.begin() + long(at), text.begin() + long(end));
        command.push_back('\0');
        flow.ProcessDebugCommand(command.data());
        at = end + 1;
    }
    flow.Stop();
    flow.RemoveFilter(&filter);
}

}  // namespace fuzz
