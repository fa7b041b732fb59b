// Registries from agent instance ids to filters: the 20-entry table of the
// encoders and the audio input filter, and the FilterMap registry of the
// audio filters that create their agent with CreateAgent. The DSP reader
// threads search them while filters register and unregister, so each has a
// lock.
#include <mutex>

#include "filters/CAudioFilter.h"

namespace {

struct InstMapEntry {
    CBaseFilter* filter;
    long instanceID;
};

struct InstMap {
    std::mutex lock;
    InstMapEntry entries[VP_FILTER_MAP_SIZE];
    int count = 0;
};

InstMap& Table()
{
    static InstMap table;
    return table;
}

std::mutex& AudioMapLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

ulDArray<FilterMap> g_audioFilterMap(3);

void VP_AddToFilterMap(CBaseFilter* filter, long id)
{
    InstMap& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    DASSERT_AT(t.count < VP_FILTER_MAP_SIZE, "inst_map", __LINE__);
    t.entries[t.count++] = {filter, id};
}

CBaseFilter* VP_MapToFilter(long id)
{
    InstMap& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (int i = 0; i < t.count; ++i)
        if (t.entries[i].instanceID == id)
            return t.entries[i].filter;
    return nullptr;
}

void VP_RemoveFromFilterMap(long id)
{
    InstMap& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (int i = 0; i < t.count; ++i) {
        if (t.entries[i].instanceID == id) {
            for (int j = i + 1; j < t.count; ++j)
                t.entries[j - 1] = t.entries[j];
            --t.count;
            return;
        }
    }
}

int VP_FilterMapCount()
{
    InstMap& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.count;
}

void FilterMap_Add(CAudioFilter* filter, long id)
{
    std::lock_guard<std::mutex> guard(AudioMapLock());
    g_audioFilterMap.Add(FilterMap{filter, id});
}

CAudioFilter* FilterMap_Find(long id)
{
    std::lock_guard<std::mutex> guard(AudioMapLock());
    for (int i = 0; i < g_audioFilterMap.GetSize(); ++i)
        if (g_audioFilterMap[i].instanceID == id)
            return g_audioFilterMap[i].filter;
    return nullptr;
}

void FilterMap_Remove(long id)
{
    std::lock_guard<std::mutex> guard(AudioMapLock());
    for (int i = 0; i < g_audioFilterMap.GetSize();) {
        if (g_audioFilterMap[i].instanceID == id) {
            FilterMap entry = g_audioFilterMap[i];
            g_audioFilterMap.Remove(entry);
        } else {
            ++i;
        }
    }
}
