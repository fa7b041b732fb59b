// Enumerator of a filter's pins. It notices pins added since it (or any
// other enumerator of the filter) was last reset.
#pragma once

#include "filters/CEnumList.h"

class CBaseFilter;
class IPin;

class IEnumPins {
public:
    virtual ~IEnumPins() = default;
    // The next pin: S_OK, S_FALSE at the end, 0x20080001 after pins were
    // added, until Reset.
    virtual HRESULT Next(IPin** pin) = 0;
    virtual HRESULT Reset() = 0;
};

// A null `pin` is refused with E_NULL_ARGUMENT; any other Next first sets
// *pin to null.
class CEnumPins : public CEnumList<CEnumPins, IEnumPins, CBaseFilter, IPin> {
public:
    explicit CEnumPins(CBaseFilter* filter) : CEnumList(filter) {}

private:
    friend class CEnumList<CEnumPins, IEnumPins, CBaseFilter, IPin>;
    static constexpr HRESULT kListChanged = E_PIN_LIST_CHANGED;
    static void CheckOwner(CBaseFilter* filter);
    static HRESULT CheckOut(IPin** pin);
    static int Count(CBaseFilter* filter);
    static IPin* At(CBaseFilter* filter, int index);
    static bool IsListValid(CBaseFilter* filter);
    static void SetListValid(CBaseFilter* filter);
};
