// Enumerator of a flow's filters.
#include "filters/CEnumFilters.h"

#include "filters/CFlowManager.h"

namespace {

// Gives the shared walk in CEnumList its access to a flow manager's filter array and list-valid
// flag.
constexpr const char* kSource = "CEnumFilters";

}  // namespace

void CEnumFilters::CheckOwner(CFlowManager* manager)
{
    DASSERT_AT(manager != nullptr, kSource, 9);
}

HRESULT CEnumFilters::CheckOut(IBaseFilter** out)
{
    DASSERT_AT(out != nullptr, kSource, __LINE__);
    return S_OK;
}

int CEnumFilters::Count(CFlowManager* manager) { return manager->m_IFilterArr.GetSize(); }

// Does not check the index itself: Next comes here only with one below its count and the list
// still valid.
IBaseFilter* CEnumFilters::At(CFlowManager* manager, int index) { return manager->m_IFilterArr[index]; }

bool CEnumFilters::IsListValid(CFlowManager* manager) { return manager->IsFilterListValid(); }

void CEnumFilters::SetListValid(CFlowManager* manager) { manager->SetFilterListValid(); }
