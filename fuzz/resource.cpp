// The resource manager's readers of its folder: a string table (the
// current language's file), the id list, and the theme file, each built
// from the input while the other two stay fixed; then the lookups by number
// and by id, the expansion of "$[id]" references into a small buffer, and
// the theme colours. The first byte picks the file the rest becomes.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "graphics/resource/resource.h"
#include "platform/setup_class.h"
#include "sim/storage/settings_store.h"

namespace {

const char kStrings[] = "Hello\nWorld\n$[TITLE] and $[AAA]\n";
const char kIdList[] = "TITLE\nFAREWELL\nAAA\n";
const char kTheme[] = "[Theme0]\nfocusBgColor={255,0,0}\nwarningColor={1,22,255}\n";

struct Folder {
    std::string res;
    std::vector<char> path;
    sim::SettingsStore store;
    char image[6] = "a.bmp";
    char* images[1] = {image};
};

Folder& folder()
{
    static Folder* f = [] {
        auto* folder = new Folder;
        const std::string root = fuzz::scratch();
        folder->res = root + "/Resource";
        mkdir(folder->res.c_str(), 0755);
        if (chdir(root.c_str()) != 0)  // the theme file is looked up from here
            abort();
        folder->path.assign(folder->res.begin(), folder->res.end());
        folder->path.push_back('\0');
        SetupClass::SetInstance(&folder->store);
        return folder;
    }();
    return *f;
}

void put(const std::string& name, const void* data, size_t size)
{
    fuzz::write_file(folder().res + "/" + name, static_cast<const uint8_t*>(data), size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    Folder& f = folder();
    fuzz::Input in = fuzz::split(data, size);
    const int which = in.select % 3;
    if (which == 0)
        put("ENGLISH.str", in.data, in.size);
    else
        put("ENGLISH.str", kStrings, sizeof kStrings - 1);
    if (which == 1)
        put("id_list.txt", in.data, in.size);
    else
        put("id_list.txt", kIdList, sizeof kIdList - 1);
    if (which == 2)
        put("themeSetting.ini", in.data, in.size);
    else
        put("themeSetting.ini", kTheme, sizeof kTheme - 1);

    ResourceMgr::DestroyInstance();
    ResourceMgr::SetConfig(f.path.data(), 3 + (in.select >> 6), f.images, 1, nullptr);
    ResourceMgr* m = ResourceMgr::GetInstance();
    if (m == nullptr)
        return 0;
    for (int i = -1; i < 5; ++i) {
        char* s = nullptr;
        m->GetString(i, &s);
    }
    for (const char* id : {"TITLE", "AAA", "FAREWELL", "NONE", ""}) {
        std::string copy(id);
        char* s = nullptr;
        m->FindId(copy.data());
        m->GetStringById(copy.data(), &s);
    }
    char source[] = "$[TITLE] $[AAA] $[FAREWELL] $[";
    char small[12];
    char large[512];
    m->ExpandString(source, small, sizeof small);
    m->ExpandString(source, large, sizeof large);
    for (int theme = -1; theme < 3; ++theme) {
        m->GetFocusBgColor(theme);
        m->GetWarningColor(theme);
        m->GetReservedColor(theme);
    }
    ResourceMgr::DestroyInstance();
    return 0;
}
