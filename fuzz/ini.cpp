// INI files: the document reader, a save of what it read and a second read
// of that, the handle's lookups (strings into a small buffer, integers), and
// the line helpers on the text as one line.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "graphics/ini/ini_file.h"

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
        IniDoc_Save(doc, saved.c_str());
        IniDoc_UnquoteAll(doc);
        IniDoc* again = IniDoc_Create();
        IniDoc_Load(again, saved.c_str());
        IniDoc_Destroy(again);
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
    return 0;
}
