// Enumerator of a flow's filters.
#include "filters/CEnumFilters.h"

#include "filters/CFlowManager.h"

namespace {

constexpr const char* kSource = "CEnumFilters";

}  // namespace

CEnumFilters::CEnumFilters(CFlowManager* manager) : m_pFlowManager(manager), m_index(-1), m_count(0)
{
    DASSERT_AT(manager != nullptr, kSource, 9);
    m_count = manager->m_IFilterArr.GetSize();
}

HRESULT CEnumFilters::Next(IBaseFilter** out)
{
    DASSERT_AT(out != nullptr, kSource, __LINE__);
    if (!m_pFlowManager->IsFilterListValid())
        return E_FILTER_LIST_CHANGED;
    if (m_index + 1 >= m_count)
        return S_FALSE;
    ++m_index;
    *out = m_pFlowManager->m_IFilterArr[m_index];
    return S_OK;
}

HRESULT CEnumFilters::Reset()
{
    m_count = m_pFlowManager->m_IFilterArr.GetSize();
    m_index = -1;
    m_pFlowManager->SetFilterListValid();
    return S_OK;
}
