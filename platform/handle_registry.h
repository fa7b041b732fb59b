// Object handles: 32-bit names for process objects, for records whose
// 32-bit fields name an object (the target of an OSD message, the owner of
// a system timer). A pointer does not fit such a field on a 64-bit host;
// the registry hands out a handle and maps it back.
#pragma once

#include <cstdint>

constexpr uint32_t HANDLE_NONE = 0;

// A new handle for the object, never HANDLE_NONE; HANDLE_NONE for a null
// object.
uint32_t HandleRegistry_Add(void* object);
// The object of a handle; null for HANDLE_NONE or a handle not registered
// (removed ones included).
void* HandleRegistry_Find(uint32_t handle);
// Forgets the handle; later look-ups answer null.
void HandleRegistry_Remove(uint32_t handle);
