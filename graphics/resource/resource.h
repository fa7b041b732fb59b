// Resource manager of the on-screen user interface: one process-wide store of
// the current language's string table with its id list and the expansion of
// "$[id]" references, the interface's image files (loaded on first use,
// counted by holders), one font renderer per font slot, and the colour themes
// of "./Resource/themeSetting.ini". The host application configures it with
// SetConfig before the first GetInstance; the UI language comes from the
// settings object (SetupClass slots 12 and 13).
#pragma once

#include <cstdint>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/image/dg_bitmap.h"
#include "graphics/text/render.h"

constexpr int kResourceFontSlots = 15;
constexpr int kResourceStringFiles = 14;      // string files of languages 0 to 13
constexpr int kResourceLanguageFallback = 10;  // a stored language outside 0 to 14
constexpr int kResourceFontHeight = 14;
constexpr int kResourceImagePathSize = 256;  // bytes GetImagePath may write
constexpr int kResourceIdLineSize = 1024;    // line buffer of the id list
constexpr int kResourceThemeValueSize = 32;  // buffer of one theme colour value
constexpr const char* kResourceDefaultFont = "uEGBJK.mbf";
constexpr const char* kResourceThemeFile = "./Resource/themeSetting.ini";

// String file per UI language index.
extern const char* const pLanguageFileNameArray[kResourceStringFiles];

// One theme: ARGB colours (0xAARRGGBB), each named after its key.
struct ThemeColors {
    uint32_t focusBgColor;
    uint32_t unfocusBgColor;
    uint32_t inactiveBgColor;
    uint32_t focusTextColor;
    uint32_t unfocusTextColor;
    uint32_t inactiveTextColor;
    uint32_t staticColor;
    uint32_t statusColor;
    uint32_t warningColor;
    uint32_t reservedColor;
};
static_assert(sizeof(ThemeColors) == 40, "ten colours");

// One line of the id list: the id and the string number it names.
struct ResourceIdEntry {
    std::string id;
    int index;
};

// A theme colour "{R,G,B}": each component from at most three characters
// before its delimiter (ones and tens digits, a hundreds digit 1 or 2),
// unclamped, in 0xFF000000 | R << 16 | G << 8 | B; 0 when a delimiter is
// missing or there is no text. The digits used and the delimiters are
// overwritten with spaces.
uint32_t ParseThemeColor(char* text);

class ResourceMgr {
public:
    // Stores the configuration (the texts stay the caller's); null font names
    // select "uEGBJK.mbf" for every slot.
    static void SetConfig(char* resourcePath, int stringNum, char** imageNames, int imageCount, char** fontNames);
    // The manager, built on the first call; null while its construction
    // fails (no string file for the language).
    static ResourceMgr* GetInstance();

    int GetLanguage();
    // Languages 0 to 13 (those with a string file); false for any other.
    bool SetLanguage(int language);
    bool GetString(int index, char** out);
    int FindId(char* id);
    bool GetStringById(char* id, char** out);
    bool ExpandString(char* source, char* destination, int size);

    bool GetImage(int image, image_info_t** out);
    void ReleaseImage(int image);
    int SetImageSurface(image_info_t* image, surface_info_t* surface);
    // Writes at most kResourceImagePathSize bytes; false when the path does
    // not fit.
    bool GetImagePath(char* buffer, int image);

    // The renderer of a font slot (the current language's for a slot outside
    // 0 to 14); false when no renderer can be built for its font. A renderer
    // handed out lives as long as the manager.
    bool GetFont(FontRenderer** out, int slot);

    uint32_t GetFocusBgColor(int theme);
    uint32_t GetUnfocusBgColor(int theme);
    uint32_t GetInactiveBgColor(int theme);
    uint32_t GetFocusTextColor(int theme);
    uint32_t GetUnfocusTextColor(int theme);
    uint32_t GetInactiveTextColor(int theme);
    uint32_t GetStaticColor(int theme);
    uint32_t GetStatusColor(int theme);
    uint32_t GetWarningColor(int theme);
    uint32_t GetReservedColor(int theme);

    bool LoadStringTable(char* path);
    void loadThemeSetting();

    // ---- internal, exposed for tests ----------------------------------------------
    // What the holder does at program exit: deletes the manager; image loads
    // start with BMP again.
    static void DestroyInstance();
    // The host application's configuration is complete.
    static bool HasConfig();

private:
    ResourceMgr();
    ~ResourceMgr();
    ResourceMgr(const ResourceMgr&) = delete;
    ResourceMgr& operator=(const ResourceMgr&) = delete;

    bool Construct();
    void LoadIdList();
    const char* FontName(int slot) const;
    uint32_t ThemeColor(int theme, uint32_t ThemeColors::*field) const;

    static char* m_ResourcePath;
    static int m_StringNum;
    static char** pImageFileNameArray;
    static int ImageFileNameArraySize;
    static char** pFontFileNameArray;

    std::vector<image_info_t*> m_images;
    std::vector<int> m_imageRefs;
    FontRenderer* m_fonts[kResourceFontSlots] = {};
    std::vector<char*> m_strings;
    std::unique_ptr<char[]> m_stringBuffer;
    int m_language = 0;
    std::mutex m_mutex;
    bool m_themeLoaded = false;
    int m_themeCount = 0;
    std::map<int, ThemeColors> m_themes;  // the themes that have a section
    bool m_hasIdList = false;
    std::vector<ResourceIdEntry> m_idList;  // loaded lines only, sorted by id
};
