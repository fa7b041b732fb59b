// The flow of a filter driven alone, for the framework tests and the fuzz
// targets alike: it keeps no graph (every graph call is refused), answers
// events with `notifyResult` and records the clocks it is given.
#pragma once

#include "filters/CFlowManager.h"

class StubFlowManager : public IFlowManager {
public:
    explicit StubFlowManager(HRESULT notify = E_FAIL) : notifyResult(notify) {}

    HRESULT AddFilter(IBaseFilter*, char*) override { return E_FAIL; }
    HRESULT ConnectDirect(IPin*, IPin*, const MEDIA_TYPE*) override { return E_FAIL; }
    HRESULT Disconnect(IPin*) override { return E_FAIL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_FAIL; }
    HRESULT FindFilterByName(IBaseFilter**, char*) override { return E_FAIL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_FAIL; }
    HRESULT Notify(long, long, long*) override { return notifyResult; }
    HRESULT SetRefClock(IReferenceClock* clock) override
    {
        lastClock = clock;
        ++setRefClockCalls;
        return setRefClockResult;
    }

    HRESULT notifyResult;
    IReferenceClock* lastClock = nullptr;
    int setRefClockCalls = 0;
    HRESULT setRefClockResult = S_OK;
};
