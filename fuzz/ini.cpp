// INI files: the document reader, a save of what it read and a second read
// of that (which must give the same document), the handle's lookups
// (strings into a small buffer, integers), the line helpers on the text as
// one line, and the setter on that line split at its first '=': what it
// takes must read back from the saved file as it was set.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "graphics/ini/ini_file.h"

namespace {

// The sections, keys and values a save writes, in order.
std::string written(const IniDoc* doc)
{
    std::string out;
    for (const IniSection* s = doc->firstSection; s != nullptr; s = s->next) {
        out += "[" + std::string(s->name != nullptr ? s->name : "") + "]\n";
        for (const IniKey* k = s->firstKey; k != nullptr; k = k->next)
            if (k->key != nullptr && k->value != nullptr)
                out += std::string(k->key) + '\0' + k->value + '\n';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzz::scratch() + "/file.ini";
    static const std::string saved = fuzz::scratch() + "/saved.ini";
    if (!fuzz::write_file(path, data, size))
        return 0;
    IniDoc* doc = IniDoc_Create();
    if (doc == nullptr)
        return 0;
    if (IniDoc_Load(doc, path.c_str()) == 0) {
        IniDoc_CountSections(doc);
        IniDoc_GetValue(doc, "Theme0", "focusBgColor");
        int value = 0;
        IniDoc_GetInt(doc, "Theme0", "count", &value);
        int64_t wide = 0;
        IniDoc_GetInt64(doc, "", "", &wide);
        const bool stored = IniDoc_Save(doc, saved.c_str()) == 0;
        IniDoc* again = IniDoc_Create();
        if (IniDoc_Load(again, saved.c_str()) == 0 && stored && written(again) != written(doc))
            abort();
        IniDoc_Destroy(again);
        IniDoc_UnquoteAll(doc);
        IniDoc_Save(doc, saved.c_str());
    }
    IniDoc_Destroy(doc);

    if (IniFile* f = IniFile_Open(path.c_str(), "r", nullptr)) {
        for (const char* section : {"Theme0", "", "section"}) {
            IniFile_SetSection(f, section);
            for (const char* key : {"focusBgColor", "", "key"}) {
                IniFile_SetKey(f, key);
                char small[8];
                IniFile_GetString(f, small, sizeof small);
                int value = 0;
                IniFile_GetInt(f, &value);
            }
        }
        IniFile_Close(f);
    }

    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find('\0'));
    char* key = nullptr;
    char* value = nullptr;
    Ini_ParseKeyValue(line.c_str(), &key, &value);
    free(key);
    free(value);
    char* out = nullptr;
    if (Ini_Unquote(line.c_str(), &out) == 0)
        free(out);
    out = nullptr;
    if (Ini_Quote(line.c_str(), &out) == 0)
        free(out);
    Ini_ToInt(line.c_str());
    Ini_ToInt64(line.c_str());

    const size_t eq = line.find('=');
    const std::string setKey = line.substr(0, eq), setValue = eq == std::string::npos ? "" : line.substr(eq + 1);
    IniDoc* set = IniDoc_Create();
    if (set != nullptr && IniDoc_SetValue(set, "S", setKey.c_str(), setValue.c_str()) == 0) {
        if (IniDoc_Save(set, saved.c_str()) != 0)
            abort();
        IniDoc* back = IniDoc_Create();
        if (back == nullptr || IniDoc_Load(back, saved.c_str()) != 0)
            abort();
        const char* got = IniDoc_GetValue(back, "S", setKey.c_str());
        if (got == nullptr || strcmp(got, setValue.c_str()) != 0)
            abort();
        IniDoc_Destroy(back);
    }
    IniDoc_Destroy(set);
    return 0;
}
