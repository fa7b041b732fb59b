// Agent instance ids to filters: the video filters' instance map, searched
// by the video firmware's calls, and the operations those calls raise on a
// video filter.
#pragma once

#include <mutex>

#include "platform/hresult.h"

class CBaseFilter;

class CFilterInstanceMap {
public:
    explicit CFilterInstanceMap(int mapSize);
    virtual ~CFilterInstanceMap();
    CFilterInstanceMap(const CFilterInstanceMap&) = delete;
    CFilterInstanceMap& operator=(const CFilterInstanceMap&) = delete;

    // Adds {filter, id}; false, adding nothing, when the id is registered
    // already: a DSP call for it must reach one filter, and the destruction
    // of either must not take the other's entry.
    bool RegisterFilter(CBaseFilter* filter, long instanceID);
    // Removes the entry of `filter` under that id; the entry of another
    // filter, or an id not in the map, changes nothing.
    void UnregisterFilter(CBaseFilter* filter, long instanceID);
    // The filter registered under that id, or null.
    CBaseFilter* FindFilter(long instanceID);
    int Count();

private:
    struct Entry {
        CBaseFilter* filter;
        long instanceID;
    };
    std::mutex m_lock;
    Entry* m_map;
    int m_mapSize;
    int m_mapItems;
};

// The process-wide map of the video filters (16 entries).
extern CFilterInstanceMap g_videoFilterInstanceMap;

// A video filter's end of stream to its flow manager (flow event 18).
HRESULT VideoFilter_PostEOSEvent(CBaseFilter* filter);
// An event offered to the flow manager the filter joined, its payload the
// whole 32-bit words of the dataSize bytes at data; E_FAIL when the filter
// is no video filter, has no flow manager or the manager did not take it.
HRESULT VideoFilter_Notify(CBaseFilter* filter, long eventCode, long dataSize, const void* data);
