// Start state of the filter framework: no filter has created a DSP agent, so
// every registry is empty and the calls of the firmware that name an agent
// instance find no filter.
#include <cstdlib>

#include "filters/CFilterInstanceMap.h"
#include "filters/smw_rpc.h"

// Stands in for a framework with no agents: registering stores nothing and the item count stays 0,
// so each lookup ends in null. Calls that name an agent instance, and the two video notifications,
// therefore answer E_FAIL. The table still gets at least one zeroed entry, so a mapSize of 0
// allocates one while m_mapSize keeps 0.
CFilterInstanceMap::CFilterInstanceMap(int mapSize)
    : m_map(static_cast<Entry*>(calloc(size_t(mapSize > 0 ? mapSize : 1), sizeof(Entry)))),
      m_mapSize(mapSize),
      m_mapItems(0)
{
}

CFilterInstanceMap::~CFilterInstanceMap() { free(m_map); }

void CFilterInstanceMap::RegisterFilter(CBaseFilter*, long) {}

void CFilterInstanceMap::UnregisterFilter(long) {}

CBaseFilter* CFilterInstanceMap::FindFilter(long instanceID)
{
    // Bounded by the items held, not by the capacity, so unused entries are not compared; with 16
    // entries and no items the body never runs.
    for (int i = 0; i < m_mapItems; ++i)
        if (m_map[i].instanceID == instanceID)
            return m_map[i].filter;
    return nullptr;
}

// The table searched by the findVideoFilter hook that filters_fillLowerOps installs.
CFilterInstanceMap g_videoFilterInstanceMap(16);

HRESULT VideoFilter_PostEOSEvent(CBaseFilter*) { return E_FAIL; }

HRESULT VideoFilter_Notify(CBaseFilter*, long, long, const void*) { return E_FAIL; }

void* AUDIO_RPC_ToSystem_Proc1_0_svc(RPC_TOSYSTEM_INSTANCE_VALUE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = E_FAIL;
    return result;
}

void* AUDIO_RPC_ToSystem_Proc2_0_svc(RPC_TOSYSTEM_INSTANCE_VALUE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = E_FAIL;
    return result;
}

void* AUDIO_RPC_ToSystem_Proc3_0_svc(RPC_TOSYSTEM_INSTANCE_PAIR*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = E_FAIL;
    return result;
}

// From here to procedure 34 the status word is left untouched, so the caller's initial value
// stands.
void* AUDIO_RPC_ToSystem_Proc21_0_svc(RPC_TOSYSTEM_VALUES4*, const XDR_RPC_STRUCT*, HRESULT* result) { return result; }
void* AUDIO_RPC_ToSystem_Proc22_0_svc(RPC_TOSYSTEM_VALUES4*, const XDR_RPC_STRUCT*, HRESULT* result) { return result; }
void* AUDIO_RPC_ToSystem_Proc31_0_svc(RPC_TOSYSTEM_VALUE*, const XDR_RPC_STRUCT*, HRESULT* result) { return result; }
void* AUDIO_RPC_ToSystem_Proc32_0_svc(AUDIO_RPC_PROC32*, const XDR_RPC_STRUCT*, HRESULT* result) { return result; }
void* AUDIO_RPC_ToSystem_Proc33_0_svc(AUDIO_RPC_PROC33*, const XDR_RPC_STRUCT*, HRESULT* result) { return result; }
void* AUDIO_RPC_ToSystem_Proc34_0_svc(RPC_TOSYSTEM_VALUE*, const XDR_RPC_STRUCT*, HRESULT* result) { return result; }

// Fails without reading the request, so no file is opened and no acknowledgement is written.
void* AUDIO_RPC_ToSystem_Proc52_0_svc(AUDIO_RPC_PROC52*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = E_FAIL;
    return result;
}
