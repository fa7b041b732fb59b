// A filter for the fuzz targets of the flow managers: every transition
// completes at once, as a filter whose worker has nothing to flush.
#pragma once

#include "filters/CFilter.h"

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

}  // namespace fuzz
