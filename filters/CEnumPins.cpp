// Enumerator of a filter's pins.
#include "filters/CEnumPins.h"

#include "filters/CFilter.h"

// Gives the shared walk in CEnumList its access to a filter's pin array and list-valid flag.
#define DASSERT_SOURCE "CEnumPins"

void CEnumPins::CheckOwner(CBaseFilter* filter)
{
    DASSERT(filter != nullptr);
}

HRESULT CEnumPins::CheckOut(IPin** pin)
{
    DASSERT_RETURN(pin != nullptr, E_NULL_ARGUMENT);
    *pin = nullptr;
    return S_OK;
}

// Asked only at building and at Reset, so a pin added in between is not counted.
int CEnumPins::Count(CBaseFilter* filter) { return filter->m_pins.GetSize(); }

IPin* CEnumPins::At(CBaseFilter* filter, int index) { return filter->m_pins[index]; }

bool CEnumPins::IsListValid(CBaseFilter* filter) { return filter->IsPinListValid(); }

void CEnumPins::SetListValid(CBaseFilter* filter) { filter->SetPinListValid(); }
