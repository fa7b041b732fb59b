/*
 * Serves strings, images, fonts and theme colours to the OSD through a single ResourceMgr.
 * SetConfig must run before the first GetInstance, which at once reads the id list, the string
 * table of the setup language and the theme file; images and fonts are loaded on first request and
 * cached. The manager owns what it hands out: images are counted and freed with the last release,
 * fonts stay until it is destroyed, and strings last until the next table replaces them. The
 * language number selects the string table, the script of the fonts and the default font slot.
 * Only the methods that load, release or change images take m_mutex.
 */
#include "graphics/resource/resource.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "graphics/image/dg_fastpng.h"
#include "graphics/ini/ini_file.h"
#include "platform/board.h"
#include "platform/board_assert.h"
#include "platform/board_handle.h"
#include "platform/setup_class.h"

// Indexed by the language number given to SetLanguage, so the order gives a stored language its
// meaning: 1 opens CHINESE.str.
const char* const pLanguageFileNameArray[kResourceStringFiles] = {
    "ENGLISH.str", "CHINESE.str", "JAPANESE.str", "SPANISH.str", "FRENCH.str", "GERMAN.str",   "ITALIAN.str",
    "KOREAN.str",  "DUTCH.str",   "RUSSIAN.str",  "SCHINESE.str", "THAI.str", "HEBREW.str", "ARABIC.str",
};

char* ResourceMgr::m_ResourcePath = nullptr;
int ResourceMgr::m_StringNum = 0;
char** ResourceMgr::pImageFileNameArray = nullptr;
int ResourceMgr::ImageFileNameArraySize = 0;
char** ResourceMgr::pFontFileNameArray = nullptr;

namespace {

constexpr const char* kSourceUnit = "resource";

ResourceMgr* g_instance = nullptr;

// Image loaders in the order of the last success (BMP first at start).
bool g_pngFirst = false;

// Deletes the manager at program exit.
struct InstanceHolder {
    ~InstanceHolder() { ResourceMgr::DestroyInstance(); }
} g_holder;

struct ThemeKey {
    const char* key;
    uint32_t ThemeColors::*field;
};

// loadThemeSetting walks this table and stores each parsed value through its member pointer. The
// assertion below compares counts only, so a key bound to the wrong field would still pass.
const ThemeKey kThemeKeys[] = {
    {"focusBgColor", &ThemeColors::focusBgColor},
    {"unfocusBgColor", &ThemeColors::unfocusBgColor},
    {"inactiveBgColor", &ThemeColors::inactiveBgColor},
    {"focusTextColor", &ThemeColors::focusTextColor},
    {"unfocusTextColor", &ThemeColors::unfocusTextColor},
    {"inactiveTextColor", &ThemeColors::inactiveTextColor},
    {"staticColor", &ThemeColors::staticColor},
    {"statusColor", &ThemeColors::statusColor},
    {"warningColor", &ThemeColors::warningColor},
    {"reservedColor", &ThemeColors::reservedColor},
};
static_assert(sizeof kThemeKeys / sizeof kThemeKeys[0] == sizeof(ThemeColors) / sizeof(uint32_t),
              "one key per colour");

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Joined(const char* folder, const char* name) { return std::string(folder) + "/" + name; }

// The image loaders: DG_LoadBitmapHeader and DG_LoadFastPngFile. A PNG
// failure is always reported; a BMP failure only when BMP was the second try
// (the bitmap reader reports its own first).
struct ImageLoader {
    HRESULT (*load)(const char* path, image_info_t** out);
    const char* failure;
    bool reportWhenFirst;
};

HRESULT LoadBmp(const char* path, image_info_t** out) { return DG_LoadBitmapHeader(path, out); }
HRESULT LoadPng(const char* path, image_info_t** out) { return DG_LoadFastPngFile(path, out, nullptr); }

const ImageLoader kBmpLoader{LoadBmp, "Loading Bmp File [%d] Failed.\n", false};
const ImageLoader kPngLoader{LoadPng, "Loading Png File [%d] Failed.\n", true};

}  // namespace

// Reads up to three digits backwards from each delimiter. Each search starts at the beginning of
// the text, so used delimiters are blanked and the caller's text is changed. "{255,128,0}" gives
// 255, 128 and 0 and returns 0xFFFF8000. A missing delimiter returns 0, which differs from black,
// 0xFF000000; a component without digits counts as 0.
uint32_t ParseThemeColor(char* text)
{
    if (text == nullptr)
        return 0;
    static const char kDelimiters[3] = {',', ',', '}'};
    uint32_t components[3] = {};
    for (int c = 0; c < 3; ++c) {
        char* d = strchr(text, kDelimiters[c]);
        if (d == nullptr)
            return 0;
        const ptrdiff_t at = d - text;
        uint32_t v = 0;
        if (at >= 1 && IsDigit(d[-1])) {
            v += uint32_t(d[-1] - '0');
            // Blanking keeps a used digit out of the next component: in "{1,2,3}" the 1 stands
            // three places before the second comma and would otherwise turn 2 into 102.
            d[-1] = ' ';
        }
        if (at >= 2 && IsDigit(d[-2])) {
            v += 10 * uint32_t(d[-2] - '0');
            d[-2] = ' ';
        }
        if (at >= 3 && (d[-3] == '1' || d[-3] == '2')) {
            v += 100 * uint32_t(d[-3] - '0');
            d[-3] = ' ';
        }
        *d = ' ';
        components[c] = v;
    }
    return 0xFF000000u | components[0] << 16 | components[1] << 8 | components[2];
}

// ---- configuration and the instance ------------------------------------------------

void ResourceMgr::SetConfig(char* resourcePath, int stringNum, char** imageNames, int imageCount, char** fontNames)
{
    // Only the pointers are kept, so the strings and arrays must outlive the manager. imageNames
    // needs imageCount entries and fontNames, when not null, kResourceFontSlots entries; single
    // entries of both may be null.
    m_ResourcePath = resourcePath;
    m_StringNum = stringNum;
    pImageFileNameArray = imageNames;
    ImageFileNameArraySize = imageCount;
    pFontFileNameArray = fontNames;
}

bool ResourceMgr::HasConfig()
{
    return m_ResourcePath != nullptr && m_StringNum != 0 && pImageFileNameArray != nullptr &&
           ImageFileNameArraySize != 0;
}

ResourceMgr* ResourceMgr::GetInstance()
{
    if (g_instance != nullptr)
        return g_instance;
    if (m_ResourcePath == nullptr)
        __assert_fail("m_ResourcePath != 0", kSourceUnit, __LINE__, __PRETTY_FUNCTION__);
    if (m_StringNum == 0)
        __assert_fail("m_StringNum != 0", kSourceUnit, __LINE__, __PRETTY_FUNCTION__);
    if (pImageFileNameArray == nullptr)
        __assert_fail("pImageFileNameArray != 0", kSourceUnit, __LINE__, __PRETTY_FUNCTION__);
    if (ImageFileNameArraySize == 0)
        __assert_fail("ImageFileNameArraySize != 0", kSourceUnit, __LINE__, __PRETTY_FUNCTION__);
    auto* manager = new ResourceMgr();
    if (!manager->Construct()) {
        delete manager;
        return nullptr;
    }
    // Stored only after Construct succeeds: a failed call returns null and the next call tries
    // again from the start.
    g_instance = manager;
    return g_instance;
}

// Strings, images and fonts handed out before are gone after this call. Resetting g_pngFirst makes
// a later instance start with BMP again.
void ResourceMgr::DestroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
    g_pngFirst = false;
}

ResourceMgr::ResourceMgr() = default;

bool ResourceMgr::Construct()
{
    LoadIdList();
    // Counts of the configuration are the host's; a negative one counts none.
    m_images.assign(size_t(std::max(ImageFileNameArraySize, 0)), nullptr);
    m_imageRefs.assign(m_images.size(), 0);
    // This size must be set before SetLanguage, because LoadStringTable reads as many lines as
    // m_strings has entries.
    m_strings.assign(size_t(std::max(m_StringNum, 0)), nullptr);

    SetupClass* setup = SetupClass::GetInstance();
    m_language = setup != nullptr ? setup->GetOsdLanguage() : kResourceLanguageFallback;
    // The language also serves as the default font slot in GetFont, hence the font range here. An
    // invalid setting is replaced in the setup object as well.
    if (m_language < 0 || m_language >= kResourceFontSlots) {
        m_language = kResourceLanguageFallback;
        if (setup != nullptr)
            setup->SetOsdLanguage(kResourceLanguageFallback);
    }
    if (!SetLanguage(m_language)) {
        printf("string table not found!!\n");
        return false;
    }
    loadThemeSetting();
    return true;
}

ResourceMgr::~ResourceMgr()
{
    for (image_info_t* image : m_images)
        if (image != nullptr)
            DG_ReleaseImage(image);
    for (FontRenderer*& font : m_fonts) {
        delete font;
        font = nullptr;
    }
}

// Line i of the file names string i, so the index is taken before sorting. The lines B, A, B sort
// to A 1, B 0, B 2; the stable sort keeps equal ids in file order, and FindId returns the first,
// 0. A line has to fit the buffer, since fgets would return a longer one in pieces, each with an
// index of its own.
void ResourceMgr::LoadIdList()
{
    const std::string path = Joined(m_ResourcePath, "id_list.txt");
    BoardFile file(board_fopen(path.c_str(), "r"));
    if (!file.is_open())
        return;
    m_hasIdList = true;
    char line[kResourceIdLineSize];
    for (int i = 0; i < m_StringNum && fgets(line, sizeof line, file.get()) != nullptr; ++i) {
        const size_t n = strlen(line);
        if (n > 0 && line[n - 1] == '\n')
            line[n - 1] = '\0';
        m_idList.push_back(ResourceIdEntry{line, i});
    }
    file.close();
    std::stable_sort(m_idList.begin(), m_idList.end(),
                     [](const ResourceIdEntry& a, const ResourceIdEntry& b) { return a.id < b.id; });
}

// ---- strings -------------------------------------------------------------------------

int ResourceMgr::GetLanguage() { return m_language; }

bool ResourceMgr::SetLanguage(int language)
{
    if (language < 0 || language >= kResourceStringFiles)
        return false;
    m_language = language;
    for (FontRenderer* font : m_fonts)
        if (font != nullptr)
            font->SetScript(language);
    std::string path = Joined(m_ResourcePath, pLanguageFileNameArray[language]);
    return LoadStringTable(path.data());
}

// Reads the whole file and cuts it in place: newlines become terminators and the table points into
// the buffer. Each needed line must end in a newline: for three strings, a file that stops right
// after the third text fails, while lines beyond the third are ignored.
bool ResourceMgr::LoadStringTable(char* path)
{
    BoardFile file(board_fopen(path, "rb"));
    FILE* f = file.get();
    if (f == nullptr) {
        printf("file open error :: %s!\n", path);
        return false;
    }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        printf("file open error :: %s!\n", path);
        return false;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(size) + 1]);
    if (buffer == nullptr)
        return false;
    const size_t got = fread(buffer.get(), 1, size_t(size), f);
    file.close();
    if (got != size_t(size)) {
        printf("file open error :: %s!\n", path);
        return false;
    }
    // The table is built aside, so that a short file leaves the current one.
    std::vector<char*> strings(m_strings.size(), nullptr);
    char* p = buffer.get();
    char* const end = p + size;
    for (size_t i = 0; i < strings.size(); ++i) {
        char* nl = static_cast<char*>(memchr(p, '\n', size_t(end - p)));
        if (nl == nullptr) {
            printf("!!!!!!!!!! string table error !!!!!!!!!!\n");
            return false;
        }
        *nl = '\0';
        strings[i] = p;
        p = nl + 1;
    }
    // Table and buffer change together, because the pointers lead into the buffer. Replacing it
    // frees the old text, so pointers from an earlier GetString must not be used after this.
    m_strings.swap(strings);
    m_stringBuffer = std::move(buffer);
    return true;
}

bool ResourceMgr::GetString(int index, char** out)
{
    if (out == nullptr || index < 0 || size_t(index) >= m_strings.size() || m_strings[size_t(index)] == nullptr)
        return false;
    *out = m_strings[size_t(index)];
    return true;
}

int ResourceMgr::FindId(char* id)
{
    if (!m_hasIdList || id == nullptr)
        return -1;
    const auto it = std::lower_bound(m_idList.begin(), m_idList.end(), id,
                                     [](const ResourceIdEntry& e, const char* key) { return e.id < key; });
    return it != m_idList.end() && it->id == id ? it->index : -1;
}

// An id that is not found serves as its own text: *out then points to the caller's id, not to
// memory of the manager, and the result is still true.
bool ResourceMgr::GetStringById(char* id, char** out)
{
    if (out == nullptr)
        return false;
    const int index = m_hasIdList ? FindId(id) : -1;
    if (index >= 0)
        return GetString(index, out);
    *out = id;
    return true;
}

// Replaces each $[id] by its string and cuts the result to size bytes, terminator included. With
// "Ch $[A]!", A as "News" and size 32, the first pass writes "Ch News" and leaves 25 bytes, and
// the second appends "!"; with size 6 the result is "Ch Ne". Source and destination must not
// overlap. The result is true when the first reference added at least one character, whatever
// later ones do; text without a complete reference is copied and gives false.
bool ResourceMgr::ExpandString(char* source, char* destination, int size)
{
    if (source == nullptr || source[0] == '\0' || destination == nullptr || size <= 0)
        return false;
    bool added = false;
    bool first = true;
    // One pass per reference; the text after a reference is the next source.
    while (size > 0) {
        const size_t room = size_t(size) - 1;
        char* open = strstr(source, "$[");
        char* close = open != nullptr ? strchr(open + 2, ']') : nullptr;
        if (close == nullptr) {
            const size_t n = std::min(room, strlen(source));
            memcpy(destination, source, n);
            destination[n] = '\0';
            return first ? false : added;
        }
        // The zeroed buffer terminates the id; one longer than 255 characters is cut. For an
        // unknown id GetStringById points found at this buffer, so it must be copied within the
        // same pass, and the id appears without its brackets.
        char id[256] = {};
        memcpy(id, open + 2, std::min(size_t(close - open - 2), sizeof id - 1));
        char* found = nullptr;
        if (!GetStringById(id, &found) || found == nullptr) {
            const size_t n = std::min(room, strlen(id));
            memcpy(destination, id, n);
            destination[n] = '\0';
            return first ? true : added;
        }
        const size_t prefix = std::min(size_t(open - source), room);
        memcpy(destination, source, prefix);
        const size_t text = std::min(strlen(found), room - prefix);
        memcpy(destination + prefix, found, text);
        destination[prefix + text] = '\0';
        if (first)
            added = text > 0;
        first = false;
        source = close + 1;
        if (*source == '\0')
            break;
        destination += prefix + text;
        // prefix + text is at most size - 1, so at least one byte remains for the terminator of
        // the next pass, which starts writing over this one's.
        size -= int(prefix + text);
    }
    return added;
}

// ---- images --------------------------------------------------------------------------

bool ResourceMgr::GetImage(int image, image_info_t** out)
{
    // Loads the image on first use and counts one reference per true result, to be given back with
    // ReleaseImage. The count rises even if both loaders fail or the name is null: the result is
    // then true with a null *out. A failed load is tried again by the next call.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (image < 0 || image >= int(m_images.size()))
        return false;
    const size_t n = size_t(image);
    if (m_images[n] == nullptr && pImageFileNameArray[n] != nullptr) {
        const std::string path = Joined(m_ResourcePath, pImageFileNameArray[n]);
        const ImageLoader* order[2] = {&kBmpLoader, &kPngLoader};
        if (g_pngFirst)
            std::swap(order[0], order[1]);
        for (int k = 0; k < 2; ++k) {
            image_info_t* record = nullptr;
            if (order[k]->load(path.c_str(), &record) == S_OK && record != nullptr) {
                m_images[n] = record;
                // Only a success of the second loader changes the order, so a set of PNG files
                // pays for the failed BMP attempt once.
                if (k == 1)
                    g_pngFirst = order[k] == &kPngLoader;
                break;
            }
            if (k == 1 || order[k]->reportWhenFirst)
                printf(order[k]->failure, image);
        }
    }
    if (out != nullptr)
        *out = m_images[n];
    m_imageRefs[n] += 1;
    return true;
}

void ResourceMgr::ReleaseImage(int image)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (image < 0 || image >= int(m_images.size()) || m_imageRefs[size_t(image)] <= 0)
        return;
    const size_t n = size_t(image);
    m_imageRefs[n] -= 1;
    // At zero the slot is cleared as well, so the next GetImage loads the file again; the count
    // check above stops surplus releases.
    if (m_imageRefs[n] == 0) {
        if (m_images[n] != nullptr)
            DG_ReleaseImage(m_images[n]);
        m_images[n] = nullptr;
    }
}

int ResourceMgr::SetImageSurface(image_info_t* image, surface_info_t* surface)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (image != nullptr)
        image->surface = surface;
    return 0;
}

bool ResourceMgr::GetImagePath(char* buffer, int image)
{
    if (buffer == nullptr || image < 0 || image >= int(m_images.size()) || pImageFileNameArray[image] == nullptr)
        return false;
    // The buffer must hold kResourceImagePathSize bytes. A path that does not fit returns false
    // but leaves its cut text in the buffer.
    const int n = snprintf(buffer, kResourceImagePathSize, "%s/%s", m_ResourcePath, pImageFileNameArray[image]);
    return n >= 0 && n < kResourceImagePathSize;
}

// ---- fonts ---------------------------------------------------------------------------

const char* ResourceMgr::FontName(int slot) const
{
    return pFontFileNameArray != nullptr ? pFontFileNameArray[slot] : kResourceDefaultFont;
}

bool ResourceMgr::GetFont(FontRenderer** out, int slot)
{
    if (slot < 0 || slot >= kResourceFontSlots)
        slot = m_language;
    const char* name = FontName(slot);
    if (name == nullptr)
        return false;
    // Slots that name the same file share the renderer of the lowest such slot: with the names A,
    // B, A a request for slot 2 uses m_fonts[0]. Without a name table all slots resolve to 0.
    int use = slot;
    for (int i = 0; i < kResourceFontSlots; ++i) {
        const char* other = FontName(i);
        if (other != nullptr && strcmp(other, name) == 0) {
            use = i;
            break;
        }
    }
    if (m_fonts[use] == nullptr) {
        std::string path = Joined(m_ResourcePath, name);
        // The renderers of other slots stay: callers may still hold them
        // (the OSD manager's banner, text decoding through slot -1). Each
        // slot owns its renderer until the manager ends; MBF engines of
        // several files share the factory's one use lock.
        FontRenderer* renderer = nullptr;
        try {
            renderer = new FontRenderer(path.data());
        } catch (const RenderEngineError&) {
            return false;
        }
        renderer->SetFontHeight(kResourceFontHeight);
        m_fonts[use] = renderer;
        // SetLanguage reaches only renderers that exist already, so a new one takes the current
        // language here.
        renderer->SetScript(m_language);
    }
    if (out != nullptr)
        *out = m_fonts[use];
    return true;
}

// ---- themes --------------------------------------------------------------------------

namespace {

// The theme number n of a section named "THEME" followed by n in decimal
// ("%s%d"), or -1 for any other name.
int theme_number(const char* name)
{
    const char kPrefix[] = "THEME";
    if (name == nullptr || strncmp(name, kPrefix, sizeof kPrefix - 1) != 0)
        return -1;
    const char* digits = name + sizeof kPrefix - 1;
    char* end = nullptr;
    errno = 0;
    long n = strtol(digits, &end, 10);
    if (errno != 0 || end == digits || *end != '\0' || n < 0 || n > INT_MAX)
        return -1;
    // strtol also accepts forms such as "THEME01" or "THEME+1"; writing the number back and
    // comparing refuses them, so two different names cannot give the same theme number.
    char canonical[32];
    snprintf(canonical, sizeof canonical, "%s%ld", kPrefix, n);
    return strcmp(canonical, name) == 0 ? int(n) : -1;
}

}  // namespace

void ResourceMgr::loadThemeSetting()
{
    // The old state goes first and m_themeLoaded is set last, so without the file the colour
    // getters return 0.
    m_themeCount = 0;
    m_themes.clear();
    m_themeLoaded = false;
    IniFile* ini = IniFile_Open(kResourceThemeFile, "r", ";");
    if (ini == nullptr) {
        printf("%d %s %s\n", __LINE__, "loadThemeSetting", kSourceUnit);
        printf("No THEMESET_INI exists\n");
        return;
    }
    int count = 0;
    IniFile_SetSection(ini, "THEME_NUM");
    IniFile_SetKey(ini, "theme_num");
    if (IniFile_GetInt(ini, &count) != 0 || count < 0)
        count = 0;
    // Every theme number below the count is a theme; one without a section
    // has no colours. Only the sections the file has are read, so the count
    // costs nothing of its own.
    for (const IniSection* sec = ini->doc->firstSection; sec != nullptr; sec = sec->next) {
        int i = theme_number(sec->name);
        // With theme_num 2 the sections THEME0 and THEME1 are read and THEME2 is skipped; a
        // repeated name is read only once.
        if (i < 0 || i >= count || m_themes.count(i) != 0)
            continue;
        ThemeColors& theme = m_themes[i];
        IniFile_SetSection(ini, sec->name);
        char value[kResourceThemeValueSize] = {};
        for (const ThemeKey& k : kThemeKeys) {
            IniFile_SetKey(ini, k.key);
            IniFile_GetString(ini, value, sizeof value);
            theme.*k.field = ParseThemeColor(value);
        }
    }
    m_themeCount = count;
    IniFile_Close(ini);
    m_themeLoaded = true;
}

// Returns 0 when no theme file was loaded, the number is out of range or the theme has no section.
// A parsed colour has 0xFF in its top byte, so 0 cannot be mistaken for one.
uint32_t ResourceMgr::ThemeColor(int theme, uint32_t ThemeColors::*field) const
{
    if (!m_themeLoaded || theme < 0 || theme >= m_themeCount)
        return 0;
    auto it = m_themes.find(theme);
    return it != m_themes.end() ? it->second.*field : 0;
}

uint32_t ResourceMgr::GetFocusBgColor(int theme) { return ThemeColor(theme, &ThemeColors::focusBgColor); }
uint32_t ResourceMgr::GetUnfocusBgColor(int theme) { return ThemeColor(theme, &ThemeColors::unfocusBgColor); }
uint32_t ResourceMgr::GetInactiveBgColor(int theme) { return ThemeColor(theme, &ThemeColors::inactiveBgColor); }
uint32_t ResourceMgr::GetFocusTextColor(int theme) { return ThemeColor(theme, &ThemeColors::focusTextColor); }
uint32_t ResourceMgr::GetUnfocusTextColor(int theme) { return ThemeColor(theme, &ThemeColors::unfocusTextColor); }
uint32_t ResourceMgr::GetInactiveTextColor(int theme) { return ThemeColor(theme, &ThemeColors::inactiveTextColor); }
uint32_t ResourceMgr::GetStaticColor(int theme) { return ThemeColor(theme, &ThemeColors::staticColor); }
uint32_t ResourceMgr::GetStatusColor(int theme) { return ThemeColor(theme, &ThemeColors::statusColor); }
uint32_t ResourceMgr::GetWarningColor(int theme) { return ThemeColor(theme, &ThemeColors::warningColor); }
uint32_t ResourceMgr::GetReservedColor(int theme) { return ThemeColor(theme, &ThemeColors::reservedColor); }
