// The sized instance map of the video filters. Its entries are searched by
// the video DSP's reader threads while filters register and unregister, so
// every operation holds the map's lock.
#include <cstdlib>

#include "filters/CFilterInstanceMap.h"
#include "filters/Include/framework.h"
#include "platform/board_assert.h"

// Keeps id-to-filter pairs in a fixed-size array whose first m_mapItems entries are the ones in
// use, without gaps. Registering appends, unregistering closes the gap, and lookups scan from the
// front.
#define MAP_ASSERT(expr) BOARD_ASSERT(expr, "CFilterInstanceMap")

CFilterInstanceMap::CFilterInstanceMap(int mapSize) : m_map(nullptr), m_mapSize(mapSize), m_mapItems(0)
{
    MAP_ASSERT(mapSize > 0);
    m_map = static_cast<Entry*>(calloc(size_t(mapSize), sizeof(Entry)));
    MAP_ASSERT(m_map != __null);
}

CFilterInstanceMap::~CFilterInstanceMap() { free(m_map); }

bool CFilterInstanceMap::RegisterFilter(CBaseFilter* filter, long instanceID)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The search and the append below share one hold of the lock, so two threads cannot both
    // register the same id.
    for (int i = 0; i < m_mapItems; ++i)
        if (m_map[i].instanceID == instanceID)
            return false;
    // Comes after the duplicate test, so a known id is refused with false even when the map is
    // full.
    MAP_ASSERT(m_mapItems < m_mapSize);
    m_map[m_mapItems++] = {filter, instanceID};
    return true;
}

void CFilterInstanceMap::UnregisterFilter(CBaseFilter* filter, long instanceID)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (int i = 0; i < m_mapItems; ++i) {
        if (m_map[i].instanceID == instanceID && m_map[i].filter == filter) {
            // Moves the later entries down and keeps their order: removing the second of three
            // puts the third at index 1 and leaves a count of 2.
            for (int j = i + 1; j < m_mapItems; ++j)
                m_map[j - 1] = m_map[j];
            --m_mapItems;
            return;
        }
    }
}

CBaseFilter* CFilterInstanceMap::FindFilter(long instanceID)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (int i = 0; i < m_mapItems; ++i)
        if (m_map[i].instanceID == instanceID)
            return m_map[i].filter;
    return nullptr;
}

int CFilterInstanceMap::Count()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_mapItems;
}

CFilterInstanceMap g_videoFilterInstanceMap(16);
