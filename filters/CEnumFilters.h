// Enumerator of a flow's filters. It notices filters added or removed since
// it (or any other enumerator of the flow) was last reset.
#pragma once

#include "filters/Include/framework.h"

class CFlowManager;
class IBaseFilter;

class IEnumFilters {
public:
    virtual ~IEnumFilters() = default;
    // The next filter: S_OK, S_FALSE at the end, 0x20090001 after the
    // flow's filter list changed, until Reset.
    virtual HRESULT Next(IBaseFilter** out) = 0;
    virtual HRESULT Reset() = 0;
};

class CEnumFilters : public IEnumFilters, public CObject {
public:
    explicit CEnumFilters(CFlowManager* manager);

    HRESULT Next(IBaseFilter** out) override;
    // Re-counts the filters, starts over and makes every enumerator of the
    // flow usable again.
    HRESULT Reset() override;

private:
    CFlowManager* m_pFlowManager;
    int m_index;  // the filter returned last; -1 before the first
    int m_count;  // filters when built or last reset
};
