// Enumerator of a filter's pins. It notices pins added since it (or any
// other enumerator of the filter) was last reset.
#pragma once

#include "filters/Include/framework.h"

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

class CEnumPins : public IEnumPins, public CObject {
public:
    explicit CEnumPins(CBaseFilter* filter);

    HRESULT Next(IPin** pin) override;
    // Re-counts the pins and starts over.
    HRESULT Reset() override;

private:
    CBaseFilter* m_pFilter;
    int m_index;  // the pin returned last; -1 before the first
    int m_count;  // pins when built or last reset
};
