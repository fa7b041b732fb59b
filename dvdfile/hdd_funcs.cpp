// Path tests: which paths are HDD recording areas (live pause or normal
// recordings), decided by the components after the first.
#include <cstdio>
#include <cstring>

#include "dvdfile/dvd_file.h"

namespace {

constexpr size_t kPathCopy = 256;

// 1 when a component after the first begins with `prefix`. A path that does
// not fit the copy is no recording path.
int has_component(const char* path, const char* prefix)
{
    if (path == nullptr)
        return 0;
    char copy[kPathCopy];
    const int n = snprintf(copy, sizeof copy, "%s", path);
    if (n < 0 || size_t(n) >= sizeof copy)
        return 0;
    const size_t len = strlen(prefix);
    char* save = nullptr;
    int index = 0;
    for (char* c = strtok_r(copy, "/", &save); c != nullptr; c = strtok_r(nullptr, "/", &save), ++index)
        if (index > 0 && strncmp(c, prefix, len) == 0)
            return 1;
    return 0;
}

}  // namespace

int CheckIsLivePausePath(const char* path)
{
    if (!has_component(path, "livepause"))
        return 0;
    printf("[%s:%d]:%s()- lpctstrPath:%s is LivePause path\n", "hdd_funcs", __LINE__, "CheckIsLivePausePath", path);
    return 1;
}

int CheckIsNormalRecPath(const char* path)
{
    if (!has_component(path, "dvdvr"))
        return 0;
    printf("[%s:%d]:%s()- lpctstrPath:%s is NormalRec path\n", "hdd_funcs", __LINE__, "CheckIsNormalRecPath", path);
    return 1;
}

int CheckIsHddPath(const char* path)
{
    if (CheckIsLivePausePath(path) || CheckIsNormalRecPath(path)) {
        printf("[%s:%d]: HDD - %s\n", "hdd_funcs", __LINE__, path);
        return 1;
    }
    printf("[%s:%d]: NOT HDD - %s\n", "hdd_funcs", __LINE__, path != nullptr ? path : "(null)");
    return 0;
}
