/*
 * Maps handles to object pointers in one table under one mutex. The table does not own the
 * objects, and a found pointer is used after the lock is released, so an owner must remove its
 * handle and make sure no user remains before destroying the object.
 */
#include "platform/handle_registry.h"

#include <mutex>
#include <unordered_map>

namespace {

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<uint32_t, void*>& Objects()
{
    static std::unordered_map<uint32_t, void*> objects;
    return objects;
}

// Changed only under Lock(). After 0xFFFFFFFF it wraps to 0, which HandleRegistry_Add skips.
uint32_t g_next = 1;

}  // namespace

uint32_t HandleRegistry_Add(void* object)
{
    if (object == nullptr)
        return HANDLE_NONE;
    std::lock_guard<std::mutex> guard(Lock());
    auto& objects = Objects();
    // Handles are not reused while the counter has not wrapped; after a wrap
    // the ones still registered are skipped.
    while (g_next == HANDLE_NONE || objects.count(g_next) != 0)
        ++g_next;
    const uint32_t handle = g_next++;
    objects[handle] = object;
    return handle;
}

void* HandleRegistry_Find(uint32_t handle)
{
    std::lock_guard<std::mutex> guard(Lock());
    auto& objects = Objects();
    auto it = objects.find(handle);
    return it != objects.end() ? it->second : nullptr;
}

void HandleRegistry_Remove(uint32_t handle)
{
    std::lock_guard<std::mutex> guard(Lock());
    Objects().erase(handle);
}
