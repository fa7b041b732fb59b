// Registries from agent instance ids to filters: the 20-entry table of the
// encoders and the audio input filter, and the FilterMap registry of the
// audio filters that create their agent with CreateAgent. The DSP reader
// threads search them while filters register and unregister, so each has a
// lock.
#include <mutex>

#include "filters/CAudioFilter.h"
#include "filters/CFilterInstanceMap.h"

namespace {

CFilterInstanceMap& Table()
{
    static CFilterInstanceMap table(VP_FILTER_MAP_SIZE);
    return table;
}

std::mutex& AudioMapLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

ulDArray<FilterMap> g_audioFilterMap(3);

bool VP_AddToFilterMap(CBaseFilter* filter, long id) { return Table().RegisterFilter(filter, id); }

CBaseFilter* VP_MapToFilter(long id) { return Table().FindFilter(id); }

void VP_RemoveFromFilterMap(CBaseFilter* filter, long id) { Table().UnregisterFilter(filter, id); }

int VP_FilterMapCount() { return Table().Count(); }

bool FilterMap_Add(CAudioFilter* filter, long id)
{
    std::lock_guard<std::mutex> guard(AudioMapLock());
    for (int i = 0; i < g_audioFilterMap.GetSize(); ++i)
        if (g_audioFilterMap[i].instanceID == id)
            return false;
    g_audioFilterMap.Add(FilterMap{filter, id});
    return true;
}

CAudioFilter* FilterMap_Find(long id)
{
    std::lock_guard<std::mutex> guard(AudioMapLock());
    for (int i = 0; i < g_audioFilterMap.GetSize(); ++i)
        if (g_audioFilterMap[i].instanceID == id)
            return g_audioFilterMap[i].filter;
    return nullptr;
}

void FilterMap_Remove(CAudioFilter* filter, long id)
{
    std::lock_guard<std::mutex> guard(AudioMapLock());
    g_audioFilterMap.Remove(FilterMap{filter, id});
}
