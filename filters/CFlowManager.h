// The flow manager: one flow of filters, run and stopped together, with the
// flow's reference clock.
#pragma once

#include "filters/Include/framework.h"

class IReferenceClock;

class IFlowManager {
public:
    virtual ~IFlowManager() = default;
    // The one clock of the flow, which its filters ask for with GetRefClock.
    virtual HRESULT SetRefClock(IReferenceClock* clock) = 0;
};

// The clock the flow holds for its filters; null when it has none.
IReferenceClock* FlowManager_GetRefClock(IFlowManager* manager);
