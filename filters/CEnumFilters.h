// Enumerator of a flow's filters. It notices filters added or removed since
// it (or any other enumerator of the flow) was last reset.
#pragma once

#include "filters/CEnumList.h"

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

// A null `out` stops the program (a programming error).
class CEnumFilters : public CEnumList<CEnumFilters, IEnumFilters, CFlowManager, IBaseFilter> {
public:
    explicit CEnumFilters(CFlowManager* manager) : CEnumList(manager) {}

private:
    friend class CEnumList<CEnumFilters, IEnumFilters, CFlowManager, IBaseFilter>;
    static constexpr HRESULT kListChanged = E_FILTER_LIST_CHANGED;
    static void CheckOwner(CFlowManager* manager);
    static HRESULT CheckOut(IBaseFilter** out);
    static int Count(CFlowManager* manager);
    static IBaseFilter* At(CFlowManager* manager, int index);
    static bool IsListValid(CFlowManager* manager);
    static void SetListValid(CFlowManager* manager);
};
