// Enumerator of a filter's pins.
#include "filters/CEnumPins.h"

#include "filters/CFilter.h"

#define DASSERT_SOURCE "CEnumPins"

CEnumPins::CEnumPins(CBaseFilter* filter) : m_pFilter(filter), m_index(-1), m_count(0)
{
    DASSERT(filter != nullptr);
    m_count = filter->m_pins.GetSize();
}

HRESULT CEnumPins::Next(IPin** pin)
{
    DASSERT_RETURN(pin != nullptr, E_NULL_ARGUMENT);
    *pin = nullptr;
    if (!m_pFilter->IsPinListValid())
        return E_PIN_LIST_CHANGED;
    if (m_index + 1 >= m_count)
        return S_FALSE;
    ++m_index;
    *pin = m_pFilter->m_pins[m_index];
    return S_OK;
}

HRESULT CEnumPins::Reset()
{
    m_count = m_pFilter->m_pins.GetSize();
    m_index = -1;
    m_pFilter->SetPinListValid();
    return S_OK;
}
