// Resource manager: configuration and language from the settings store,
// string tables, id lists and expansion, themes, images and font slots, in a
// resource folder of the test's own (the theme file is looked up under the
// working directory, which the fixture moves into that folder's parent).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/resource/resource.h"
#include "graphics/text/render_engine.h"
#include "graphics/text/text_decode.h"
#include "platform/setup_class.h"
#include "sim/storage/settings_store.h"
#include "tests/graphics/image_files.h"
#include "tests/graphics/text2_fonts.h"
#include "tests/common/console_capture.h"

namespace resource_test {

namespace {

// The fixture's tests put string, id, theme, image and font files into a fresh folder, build the
// one resource manager on it and check what it hands out. The manager is made from the values of
// SetConfig at GetInstance, so a test that rebuilds a working manager calls DestroyInstance first.
// The fixture owns the texts behind the configured pointers and destroys the manager before they
// go. What the manager prints while it is built is kept in console_, because the text tells which
// step failed. Language choices come from a settings store that each test fills itself.
void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class ResourceTest : public testing::Test {
protected:
    // The UI font, built once: an MBF file from a Thai face (it has Latin
    // letters too), so that its engine knows Thai clusters.
    static void SetUpTestSuite()
    {
        // mkdtemp writes the unique name over the X characters, so the template has to be a
        // writable array and not a literal.
        char dir[] = "/tmp/ombrelt-res-fonts-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        // The folder is recorded before the steps that can end this function early, so that
        // TearDownTestSuite still knows what to remove. The derived image fixture inherits this
        // function, so its suite makes a font folder of its own.
        s_fonts = dir;
        REQUIRE_FONT(textfonts::kThai);
        ASSERT_TRUE(textfonts::MakeMbf(textfonts::kThai, s_fonts + "/ui.mbf"));
    }
    static void TearDownTestSuite()
    {
        const std::string cmd = "rm -rf '" + s_fonts + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    void SetUp() override
    {
        char dir[] = "/tmp/ombrelt-res-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        res_ = root_ + "/Resource";
        ASSERT_EQ(mkdir(res_.c_str(), 0755), 0);
        // The old working directory is kept so that TearDown can return to it; the tests that
        // follow would otherwise run in a deleted folder.
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        ASSERT_EQ(chdir(root_.c_str()), 0);
        // The store has to be in place before a manager is built, since construction reads the
        // language from it.
        SetupClass::SetInstance(&store_);
        path_.assign(res_.begin(), res_.end());
        path_.push_back('\0');
        // Three lines match the default string count of manager(), so a test that writes no string
        // file still gets a manager in English, language 0.
        write("ENGLISH.str", "one\ntwo\nthree\n");
        // The configuration needs at least one image name. The file itself need not exist:
        // building the manager does not load images.
        images({"a.bmp"});
    }
    // The order matters: the manager goes first, while its configuration and the settings store
    // still exist, and the working directory is restored before the folder under it is deleted.
    void TearDown() override
    {
        ResourceMgr::DestroyInstance();
        ResourceMgr::SetConfig(nullptr, 0, nullptr, 0, nullptr);
        SetupClass::SetInstance(nullptr);
        EXPECT_EQ(chdir(cwd_.c_str()), 0);
        const std::string cmd = "rm -rf '" + root_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    void write(const std::string& name, const std::string& text) { WriteAll(res_ + "/" + name, text); }
    void link_font(const std::string& name, const std::string& target)
    {
        ASSERT_EQ(symlink(target.c_str(), (res_ + "/" + name).c_str()), 0);
    }
    // The pointers lead into the strings' own buffers. A short string can keep its characters
    // inside the string object, so the vector must not be resized or changed once its pointers are
    // taken.
    static std::vector<char*> pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> out;
        for (std::string& t : texts)
            out.push_back(&t[0]);
        return out;
    }
    void images(std::vector<std::string> names)
    {
        imageNames_ = std::move(names);
        // Pointers are taken only after the names have reached the member, so that they refer to
        // strings that live as long as the fixture.
        imagePointers_ = pointers(imageNames_);
    }
    void fonts(std::vector<std::string> names)
    {
        fontNames_ = std::move(names);
        // Slots the caller does not name get the default font, so the pointer array covers every
        // slot. The resize must come before the pointers are taken, because it may move the
        // strings.
        fontNames_.resize(kResourceFontSlots, kResourceDefaultFont);
        fontPointers_ = pointers(fontNames_);
    }
    // Configures the manager and builds it; null when its construction fails.
    ResourceMgr* manager(int strings = 3, bool defaultFonts = true)
    {
        // A null font array makes the manager use its default table, where each slot names the
        // default font file.
        ResourceMgr::SetConfig(path_.data(), strings, imagePointers_.data(), int(imagePointers_.size()),
                               defaultFonts ? nullptr : fontPointers_.data());
        ResourceMgr* m = nullptr;
        console_ = Printed([&] { m = ResourceMgr::GetInstance(); });
        return m;
    }

    static std::string s_fonts;
    sim::SettingsStore store_;
    std::string root_, res_, cwd_, console_;
    std::vector<char> path_;
    std::vector<std::string> imageNames_, fontNames_;
    std::vector<char*> imagePointers_, fontPointers_;
};

std::string ResourceTest::s_fonts;

// ---- construction and the language -----------------------------------------------------

TEST_F(ResourceTest, LanguageComesFromTheSettingsStore)
{
    write("SPANISH.str", "uno\ndos\ntres\n");
    write("SCHINESE.str", "yi\ner\nsan\n");
    store_.set(SetupSlot::GetOsdLanguage, 3);
    ResourceMgr* m = manager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetLanguage(), 3);
    char* s = nullptr;
    ASSERT_TRUE(m->GetString(2, &s));
    EXPECT_STREQ(s, "tres");
    // A stored language that is usable is left alone; only a corrected one is written back.
    EXPECT_EQ(store_.calls(SetupSlot::SetOsdLanguage), 0);
    ResourceMgr::DestroyInstance();

    // A stored language outside 0 to 14 becomes 10 and is stored back.
    store_.set(SetupSlot::GetOsdLanguage, 15);
    m = manager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetLanguage(), 10);
    EXPECT_EQ(store_.calls(SetupSlot::SetOsdLanguage), 1);
    EXPECT_EQ(store_.value(SetupSlot::GetOsdLanguage), 10);
    // Language 10 reads SCHINESE.str, so its first line shows that the strings were loaded for the
    // corrected language and not for the stored 15.
    ASSERT_TRUE(m->GetString(0, &s));
    EXPECT_STREQ(s, "yi");

    // Only the languages with a string file can be chosen.
    for (int language : {14, 15, -1, INT_MAX}) {
        EXPECT_FALSE(m->SetLanguage(language)) << language;
        EXPECT_EQ(m->GetLanguage(), 10);
    }
    EXPECT_TRUE(m->SetLanguage(0));
    ASSERT_TRUE(m->GetString(1, &s));
    EXPECT_STREQ(s, "two");
    // Language 5 does have a file name, but the file is not in the folder, so the switch fails
    // when opening it and says so.
    std::string out = Printed([&] { EXPECT_FALSE(m->SetLanguage(5)); });
    EXPECT_EQ(out, "file open error :: " + res_ + "/GERMAN.str!\n");
}

TEST_F(ResourceTest, AFailedConstructionGivesNoManager)
{
    // Language 14 has no string file.
    store_.set(SetupSlot::GetOsdLanguage, 14);
    // 14 is a legal stored value, so it is not replaced by 10 as 15 is; construction goes on with
    // it and fails for want of a string table.
    EXPECT_EQ(manager(), nullptr);
    EXPECT_NE(console_.find("string table not found!!\n"), std::string::npos) << console_;
    // A missing string file: no manager either, until the file is there.
    store_.set(SetupSlot::GetOsdLanguage, 1);
    EXPECT_EQ(manager(), nullptr);
    EXPECT_EQ(console_, "file open error :: " + res_ + "/CHINESE.str!\nstring table not found!!\n");
    // Text decoding without a renderer then reads one code point.
    char thai[] = "\xE0\xB8\x81\xE0\xB8\xB3";
    int bytes = 0;
    Printed([&] { EXPECT_EQ(ReadChar(thai, 3, &bytes, nullptr, true), 0x0E01); });
    EXPECT_EQ(bytes, 3);
    write("CHINESE.str", "a\nb\nc\n");
    // A failed construction leaves nothing behind that blocks the next one: once the file exists,
    // the same configuration builds.
    EXPECT_NE(manager(), nullptr);
}

// The configuration checks stop the program before anything is built.
TEST(ResourceMgrDeathTest, MissingConfigurationStopsTheProgram)
{
    char path[] = "/tmp";
    char image[] = "a.bmp";
    char* names[] = {image};
    const struct {
        char* path;
        int strings;
        char** images;
        int count;
        const char* message;
    } cases[] = {
        {nullptr, 3, names, 1, "m_ResourcePath != 0"},
        {path, 0, names, 1, "m_StringNum != 0"},
        {path, 3, nullptr, 1, "pImageFileNameArray != 0"},
        {path, 3, names, 0, "ImageFileNameArraySize != 0"},
    };
    // Each case lacks exactly one required value, so HasConfig has to check all four; the font
    // array may be null.
    for (const auto& c : cases) {
        ResourceMgr::SetConfig(c.path, c.strings, c.images, c.count, nullptr);
        EXPECT_FALSE(ResourceMgr::HasConfig()) << c.message;
    }
    // Each stop is a new process: the first check and the last.
    for (const auto& c : {cases[0], cases[3]}) {
        // The configuration is set anew because the loop above left the last case in place.
        // GetInstance then dies in a child process, so this process never holds a manager.
        ResourceMgr::SetConfig(c.path, c.strings, c.images, c.count, nullptr);
        EXPECT_DEATH(ResourceMgr::GetInstance(), c.message);
    }
    // This test has no fixture to tidy up after it, and the configured pointers lead to local
    // arrays, so they are withdrawn before those arrays go.
    ResourceMgr::SetConfig(nullptr, 0, nullptr, 0, nullptr);
}

// ---- strings -----------------------------------------------------------------------

TEST_F(ResourceTest, StringTables)
{
    ResourceMgr* m = manager();
    ASSERT_NE(m, nullptr);
    const struct {
        const char* what;
        std::string text;
        bool ok;
        std::vector<std::string> strings;
    } cases[] = {
        {"three lines", "a\nb\nc\n", true, {"a", "b", "c"}},
        {"more than the count", "x\r\ny\nz\nrest", true, {"x\r", "y", "z"}},
        {"two lines", "a\nb\n", false, {}},
        {"the last without its newline", "a\nb\nc", false, {}},
        {"empty", "", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a known table.
        write("known.str", "k0\nk1\nk2\n");
        std::string known = res_ + "/known.str";
        ASSERT_TRUE(m->LoadStringTable(&known[0]));
        write("case.str", c.text);
        std::string path = res_ + "/case.str";
        bool ok = false;
        const std::string out = Printed([&] { ok = m->LoadStringTable(&path[0]); });
        // A load needs three lines that each end in a newline. "a\nb\nc" therefore counts as two
        // and fails, while lines past the third are ignored. Only the newline is cut off, so
        // "x\r\n" gives "x\r".
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(out, c.ok ? "" : "!!!!!!!!!! string table error !!!!!!!!!!\n");
        // A failed load keeps the table it had.
        const std::vector<std::string> want = c.ok ? c.strings : std::vector<std::string>{"k0", "k1", "k2"};
        for (int i = 0; i < 3; ++i) {
            char* s = nullptr;
            ASSERT_TRUE(m->GetString(i, &s));
            EXPECT_EQ(std::string(s), want[size_t(i)]);
        }
    }
    char* s = nullptr;
    // An index outside the table returns false and leaves the caller's pointer as it was, here
    // null.
    EXPECT_FALSE(m->GetString(3, &s));
    EXPECT_FALSE(m->GetString(-1, &s));
    EXPECT_EQ(s, nullptr);
    std::string missing = res_ + "/none.str";
    EXPECT_EQ(Printed([&] { EXPECT_FALSE(m->LoadStringTable(&missing[0])); }),
              "file open error :: " + missing + "!\n");
}

TEST_F(ResourceTest, IdListAndExpansion)
{
    write("ENGLISH.str", "World\nBye\nunused\n\n");
    // Five strings, four ids: the missing entry takes no part in the search.
    write("id_list.txt", "TITLE\nFAREWELL\nUNUSED\nAAA\n");
    // The string file holds four lines, the last of them empty, while five strings are asked for,
    // so the build fails.
    ResourceMgr* m = manager(5);
    ASSERT_EQ(m, nullptr);  // five strings, four lines
    write("ENGLISH.str", "World\nBye\nunused\n\nlast\n");
    m = manager(5);
    ASSERT_NE(m, nullptr);
    char title[] = "TITLE", farewell[] = "FAREWELL", aaa[] = "AAA", none[] = "NONE";
    EXPECT_EQ(m->FindId(title), 0);
    EXPECT_EQ(m->FindId(farewell), 1);
    // AAA names index 3, the empty line, which is a real entry with an empty text.
    EXPECT_EQ(m->FindId(aaa), 3);
    EXPECT_EQ(m->FindId(none), -1);
    char* s = nullptr;
    ASSERT_TRUE(m->GetStringById(farewell, &s));
    EXPECT_STREQ(s, "Bye");
    // An unknown id is not an error: the call succeeds and returns the caller's own pointer, so
    // the text shown is the id itself.
    ASSERT_TRUE(m->GetStringById(none, &s));
    EXPECT_EQ(s, none);

    const struct {
        const char* source;
        int size;
        const char* result;
        bool added;
    } cases[] = {
        {"Hello $[TITLE]!", 64, "Hello World!", true},
        {"Hello $[NONE]!", 64, "Hello NONE!", true},
        {"Hello $[TITLE]!", 6, "Hello", false},
        {"Hello $[TITLE]!", 9, "Hello Wo", true},
        {"$[TITLE] and $[FAREWELL]", 64, "World and Bye", true},
        {"$[TITLE] and $[FAREWELL]", 12, "World and B", true},
        {"$[AAA]<$[TITLE]", 64, "<World", false},  // AAA names an empty string
        {"no reference", 64, "no reference", false},
        {"cut $[TITLE", 6, "cut $", false},
        {"$[]x", 64, "x", false},
    };
    // The size includes the terminator. With 9, eight characters fit, so "Hello World!" is cut to
    // "Hello Wo"; with 6, "Hello" fills the room before the reference is reached and the result is
    // false. The AAA row returns false although "World" was written, so the return value does not
    // simply say whether text was inserted.
    for (const auto& c : cases) {
        std::vector<char> source(c.source, c.source + strlen(c.source) + 1);
        char out[64];
        // The filler makes sure that the end of the result was written by the call and was not a
        // zero already in the buffer.
        memset(out, '#', sizeof out);
        EXPECT_EQ(m->ExpandString(source.data(), out, c.size), c.added) << c.source << " " << c.size;
        EXPECT_STREQ(out, c.result) << c.source << " " << c.size;
        EXPECT_LT(strlen(out), size_t(c.size));
    }
    char out[8] = "keep";
    char text[] = "x";
    char empty[] = "";
    // Size 0, an empty source and null pointers are all refused before anything is written, so the
    // buffer still holds "keep" at the end.
    EXPECT_FALSE(m->ExpandString(text, out, 0));
    EXPECT_FALSE(m->ExpandString(empty, out, 8));
    EXPECT_FALSE(m->ExpandString(nullptr, out, 8));
    EXPECT_FALSE(m->ExpandString(text, nullptr, 8));
    EXPECT_STREQ(out, "keep");
}

TEST_F(ResourceTest, LongIdLinesSplitAtTheLineBuffer)
{
    write("ENGLISH.str", "0\n1\n2\n3\n");
    const struct {
        size_t length;  // bytes of the first line, newline included
        int titleIndex;
    } cases[] = {{1023, 1}, {1024, 2}, {1100, 2}};
    // One read takes at most 1023 characters. A first line of 1023 bytes, newline included, fits,
    // and TITLE gets index 1. At 1024 bytes the newline is left over and becomes an empty entry of
    // its own, which moves TITLE to index 2. At 1100 bytes the 1099 letters split into 1023 and
    // 76.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        write("id_list.txt", std::string(c.length - 1, 'x') + "\nTITLE\n");
        ResourceMgr* m = manager(4);
        ASSERT_NE(m, nullptr);
        std::string head(std::min<size_t>(c.length - 1, 1023), 'x');
        EXPECT_EQ(m->FindId(&head[0]), 0);
        char title[] = "TITLE";
        EXPECT_EQ(m->FindId(title), c.titleIndex);
        if (c.titleIndex == 2) {
            // For 1024 bytes this is 1024 - 1 - 1023 = 0 letters, so the empty id is looked up;
            // for 1100 it is 76 letters.
            std::string rest(c.length - 1 - 1023, 'x');
            EXPECT_EQ(m->FindId(&rest[0]), 1);
        }
        // The next round writes a new id list, which is read only when a manager is built.
        ResourceMgr::DestroyInstance();
    }
    // Without an id list every id stands for itself.
    unlink((res_ + "/id_list.txt").c_str());
    ResourceMgr* m = manager(4);
    ASSERT_NE(m, nullptr);
    char title[] = "TITLE";
    char* s = nullptr;
    EXPECT_EQ(m->FindId(title), -1);
    ASSERT_TRUE(m->GetStringById(title, &s));
    // Comparing the pointers, not the texts, shows that the very id passed in comes back.
    EXPECT_EQ(s, title);
}

// ---- themes ------------------------------------------------------------------------

TEST(ThemeColor, ParsesComponentsAsTheyStand)
{
    const struct {
        const char* text;
        uint32_t colour;
    } cases[] = {
        {"{255,0,0}", 0xFFFF0000}, {"{0,128,255}", 0xFF0080FF}, {"{1,2,3}", 0xFF010203},
        {"{ 12 ,3,4}", 0xFF780304}, {"{299,0,0}", 0xFF2B0000}, {"{300,0,0}", 0xFF000000},
        {"{255,255}", 0},           {"", 0},                  {"255,0,0}", 0xFFFF0000},
        {"{9999,9,9}", 0xFF630909},
    };
    // A good colour gets 0xFF on top; fewer than three components give plain 0, but a missing
    // opening brace does no harm. In " 12 " the trailing blank takes the units place, giving 120
    // or 0x78. 299 keeps its low byte, 299 - 256 = 43 or 0x2B. 300 gives 0 and 9999 gives 99 or
    // 0x63.
    for (const auto& c : cases) {
        std::vector<char> text(c.text, c.text + strlen(c.text) + 1);
        EXPECT_EQ(ParseThemeColor(text.data()), c.colour) << c.text;
    }
    EXPECT_EQ(ParseThemeColor(nullptr), 0u);
    // The digits used and the delimiters become spaces.
    char text[] = "{255,0,0},{4,5,6}";
    EXPECT_EQ(ParseThemeColor(text), 0xFFFF0000u);
    EXPECT_STREQ(text, "{        ,{4,5,6}");
}

TEST_F(ResourceTest, ThemesFromTheThemeFile)
{
    const std::string theme0 =
        "[THEME0]\nfocusBgColor={255,0,0}\nunfocusBgColor={0,128,255}\ninactiveBgColor={1,2,3}\n"
        "focusTextColor={ 12 ,3,4}\nunfocusTextColor={299,0,0}\ninactiveTextColor={300,0,0}\n"
        "staticColor={255,255}\nstatusColor={10,20,30}\nwarningColor={40,50,60}\nreservedColor={70,80,90}\n";
    // Theme 1: a missing key parses what the previous value left.
    const std::string theme1 = "[THEME1]\nfocusBgColor={1,2,3},{4,5,6}\ninactiveBgColor={7,8,9}\n";
    // In theme 1 the missing unfocusBgColor is parsed from the remains of "{1,2,3},{4,5,6}" and
    // gives 0xFF000406. inactiveBgColor brings its own value, and once that is used up the keys
    // after it find no colour and give 0.
    write("themeSetting.ini", "[THEME_NUM]\ntheme_num=2\n" + theme0 + theme1);
    ResourceMgr* m = manager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(console_, "");
    const struct {
        uint32_t (ResourceMgr::*get)(int);
        uint32_t theme0, theme1;
    } getters[] = {
        {&ResourceMgr::GetFocusBgColor, 0xFFFF0000, 0xFF010203},
        {&ResourceMgr::GetUnfocusBgColor, 0xFF0080FF, 0xFF000406},
        {&ResourceMgr::GetInactiveBgColor, 0xFF010203, 0xFF070809},
        {&ResourceMgr::GetFocusTextColor, 0xFF780304, 0},
        {&ResourceMgr::GetUnfocusTextColor, 0xFF2B0000, 0},
        {&ResourceMgr::GetInactiveTextColor, 0xFF000000, 0},
        {&ResourceMgr::GetStaticColor, 0, 0},
        {&ResourceMgr::GetStatusColor, 0xFF0A141E, 0},
        {&ResourceMgr::GetWarningColor, 0xFF28323C, 0},
        {&ResourceMgr::GetReservedColor, 0xFF46505A, 0},
    };
    for (const auto& g : getters) {
        EXPECT_EQ((m->*g.get)(0), g.theme0);
        EXPECT_EQ((m->*g.get)(1), g.theme1);
        // The file declares two themes, so index 2 is the first one past the end; it and -1 give 0
        // and not a neighbour's colour.
        EXPECT_EQ((m->*g.get)(2), 0u);
        EXPECT_EQ((m->*g.get)(-1), 0u);
    }
}

TEST_F(ResourceTest, EveryThemeBelowTheCountIsATheme)
{
    // A theme without a section has no colours; one whose section lies past
    // the file's section count is still read; the count is never capped.
    const struct {
        const char* count;
        uint32_t theme1, theme9;
    } cases[] = {
        {"-3", 0, 0}, {"x", 0, 0}, {"2", 0xFF000001, 0}, {"10", 0xFF000001, 0xFF000009},
        {"2147483647", 0xFF000001, 0xFF000009},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // A negative or unreadable count means no themes, so even the THEME1 section goes unused.
        // [THEME09] is a trap: if it were taken for theme 9, the colour would end in 7 and not in
        // 9.
        write("themeSetting.ini", std::string("[THEME_NUM]\ntheme_num=") + c.count +
                                      "\n[THEME1]\nfocusBgColor={0,0,1}\n[THEME9]\nfocusBgColor={0,0,9}\n"
                                      "[THEME09]\nfocusBgColor={0,0,7}\n");
        ResourceMgr* m = manager();
        // The row with 2147483647 must build too, so the work and memory spent here cannot depend
        // on the count.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetFocusBgColor(0), 0u);
        EXPECT_EQ(m->GetFocusBgColor(1), c.theme1);
        EXPECT_EQ(m->GetFocusBgColor(9), c.theme9);
        EXPECT_EQ(m->GetFocusBgColor(10), 0u);
        ResourceMgr::DestroyInstance();
    }
}

TEST_F(ResourceTest, NoThemeFile)
{
    ResourceMgr* m = manager();
    ASSERT_NE(m, nullptr);
    EXPECT_NE(console_.find(" loadThemeSetting resource\nNo THEMESET_INI exists\n"), std::string::npos)
        << console_;
    for (int theme : {0, 1})
        EXPECT_EQ(m->GetFocusBgColor(theme) | m->GetWarningColor(theme) | m->GetReservedColor(theme), 0u);
}

// ---- images ------------------------------------------------------------------------

class ResourceImageTest : public ResourceTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because it creates the folder that the image files go into.
        // Its one-name list is then replaced by four names, of which missing.png is never written.
        ResourceTest::SetUp();
        const auto bmp = imgtest::make_bmp(imgtest::BmpShape{}, [](int, int) { return 0xFF112233u; });
        const auto png = imgtest::make_png(imgtest::rgba(2, 2), [](int, int) { return 0x445566FFu; });
        imgtest::write_file(res_ + "/a.bmp", bmp);
        imgtest::write_file(res_ + "/b.png", png);
        imgtest::write_file(res_ + "/c.bmp", bmp);
        images({"a.bmp", "b.png", "c.bmp", "missing.png"});
    }
};

TEST_F(ResourceImageTest, HoldersKeepTheImage)
{
    ResourceMgr* m = manager();
    ASSERT_NE(m, nullptr);
    image_info_t* first = nullptr;
    image_info_t* second = nullptr;
    ASSERT_TRUE(m->GetImage(0, &first));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 1);
    ASSERT_TRUE(m->GetImage(0, &second));
    EXPECT_EQ(second, first);
    // Any non-null pointer would do as a mark. It is stored in the record's surface field so that
    // a later GetImage shows whether it returns that same record.
    auto* marker = reinterpret_cast<surface_info_t*>(first);
    EXPECT_EQ(m->SetImageSurface(first, marker), 0);
    EXPECT_EQ(m->SetImageSurface(nullptr, marker), 0);

    // Two holders exist here, so one release keeps the image. The GetImage below makes them two
    // again, and the next two releases bring the count to 0.
    m->ReleaseImage(0);
    image_info_t* again = nullptr;
    ASSERT_TRUE(m->GetImage(0, &again));
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->surface, marker);  // the same record, not a reload
    m->ReleaseImage(0);
    m->ReleaseImage(0);  // the last holder: freed
    m->ReleaseImage(0);  // nothing left to release
    m->ReleaseImage(-1);
    m->ReleaseImage(4);
    ASSERT_TRUE(m->GetImage(0, &again));
    ASSERT_NE(again, nullptr);
    // A new record may land at the old address, so the empty surface field is what proves the
    // reload.
    EXPECT_EQ(again->surface, nullptr);  // loaded anew
    m->ReleaseImage(0);

    image_info_t* none = first;
    EXPECT_FALSE(m->GetImage(-1, &none));
    EXPECT_FALSE(m->GetImage(4, &none));
    // A refused index leaves the output pointer alone, unlike a file that fails to load, which
    // sets it to null.
    EXPECT_EQ(none, first);

    char path[kResourceImagePathSize];
    ASSERT_TRUE(m->GetImagePath(path, 1));
    EXPECT_EQ(std::string(path), res_ + "/b.png");
    EXPECT_FALSE(m->GetImagePath(nullptr, 1));
    EXPECT_FALSE(m->GetImagePath(path, 4));
    EXPECT_FALSE(m->GetImagePath(path, -1));
}

TEST_F(ResourceImageTest, TheLoaderThatLastSucceededGoesFirst)
{
    ResourceMgr* m = manager();
    ASSERT_NE(m, nullptr);
    const struct {
        int image;
        bool loaded;
        bool pngFailure;  // "Loading Png File [n] Failed." printed
        bool bmpFailure;  // "Loading Bmp File [n] Failed." printed
        int isPng;
    } steps[] = {
        {0, true, false, false, 0},  // BMP first: found
        {1, true, false, false, 1},  // a BMP miss, then the PNG: PNG goes first
        {2, true, true, false, 0},   // a PNG miss, then the BMP: BMP goes first again
        {0, true, false, false, 0},  // already loaded
        {2, true, false, false, 0},
        {3, false, true, false, 0},  // neither: the holder is still counted
    };
    // The steps depend on each other, because each successful load decides which loader the next
    // one tries first. A miss by the loader that goes first prints a message for PNG but not for
    // BMP.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.image);
        image_info_t* image = nullptr;
        bool ok = false;
        const std::string out = Printed([&] { ok = m->GetImage(s.image, &image); });
        // The result only says that the index is valid; a file that could not be loaded shows as a
        // null image.
        EXPECT_TRUE(ok);
        EXPECT_EQ(image != nullptr, s.loaded);
        if (image != nullptr) {
            EXPECT_EQ(image->isPng, s.isPng);
        }
        const std::string png = "Loading Png File [" + std::to_string(s.image) + "] Failed.\n";
        const std::string bmp = "Loading Bmp File [" + std::to_string(s.image) + "] Failed.\n";
        EXPECT_EQ(out.find(png) != std::string::npos, s.pngFailure) << out;
        EXPECT_EQ(out.find(bmp) != std::string::npos, s.bmpFailure) << out;
    }
    // With PNG first, a file neither loader takes reports both.
    m->ReleaseImage(1);
    m->ReleaseImage(1);
    image_info_t* image = nullptr;
    Printed([&] { m->GetImage(1, &image); });
    m->ReleaseImage(3);
    m->ReleaseImage(3);
    // The variable still points to image 1, so the null checked below was written by this call.
    const std::string out = Printed([&] { m->GetImage(3, &image); });
    EXPECT_EQ(image, nullptr);
    EXPECT_NE(out.find("Loading Png File [3] Failed.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Loading Bmp File [3] Failed.\n"), std::string::npos) << out;
}

// ---- fonts -------------------------------------------------------------------------

TEST_F(ResourceTest, FontSlotsFollowTheLanguageAndShareFiles)
{
    REQUIRE_FONT(textfonts::kLatin);
    write("SPANISH.str", "uno\ndos\ntres\n");
    link_font(kResourceDefaultFont, s_fonts + "/ui.mbf");
    link_font("latin.ttf", textfonts::kLatin);
    store_.set(SetupSlot::GetOsdLanguage, 3);

    // Slot 3 names its own font.
    fonts({kResourceDefaultFont, kResourceDefaultFont, kResourceDefaultFont, "latin.ttf"});
    ResourceMgr* m = manager(3, false);
    ASSERT_NE(m, nullptr);
    FontRenderer* current = nullptr;
    FontRenderer* slot3 = nullptr;
    FontRenderer* slot0 = nullptr;
    FontRenderer* slot9 = nullptr;
    Printed([&] {
        // Number 20 selects no slot of its own but the one that belongs to the current language.
        // With language 3 that is slot 3, the only slot with the Latin font.
        EXPECT_TRUE(m->GetFont(&current, 20));
        EXPECT_TRUE(m->GetFont(&slot3, 3));
        EXPECT_TRUE(m->GetFont(&slot0, 0));
        EXPECT_TRUE(m->GetFont(&slot9, 9));
    });
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current, slot3);
    // The engine follows the font file: the TTF file gets FreeType, the MBF file of slot 0 the MBF
    // engine.
    EXPECT_EQ(current->GetEngineType(), kEngineFreeType);
    EXPECT_EQ(current->engine()->getHeight(), kResourceFontHeight);
    EXPECT_EQ(slot0->GetEngineType(), kEngineMbf);
    EXPECT_EQ(slot9, slot0);  // slots naming one file share its renderer
    // The renderers belong to the manager, so the pointers fetched above must not be used after
    // this; the new manager fills them again.
    ResourceMgr::DestroyInstance();

    // The default table: every slot names one file, so slot 0's renderer.
    m = manager(3, true);
    ASSERT_NE(m, nullptr);
    Printed([&] {
        EXPECT_TRUE(m->GetFont(&current, 20));
        EXPECT_TRUE(m->GetFont(&slot0, 0));
    });
    EXPECT_EQ(current, slot0);
    EXPECT_EQ(current->GetEngineType(), kEngineMbf);
    EXPECT_EQ(current->engine()->fontPath(), res_ + "/" + kResourceDefaultFont);
}

// A renderer handed out stays alive while the manager lives, though a
// renderer on another MBF file is built after it: its holder (the OSD
// manager's banner, text decoding through slot -1) goes on using it.
TEST_F(ResourceTest, MbfRenderersHandedOutStayAliveWhenAnotherIsBuilt)
{
    link_font(kResourceDefaultFont, s_fonts + "/ui.mbf");
    // Both names lead to the same font, so equal widths are expected, but the names differ, so
    // each slot builds a renderer of its own.
    link_font("other.mbf", s_fonts + "/ui.mbf");
    fonts({kResourceDefaultFont, "other.mbf", "nofont.ttf"});
    ResourceMgr* m = manager(3, false);
    ASSERT_NE(m, nullptr);
    FontRenderer* a = nullptr;
    FontRenderer* b = nullptr;
    Printed([&] { ASSERT_TRUE(m->GetFont(&a, 0)); });
    // The remembered engine is the one built last: first that of a, and that of b once slot 1 has
    // been asked for.
    EXPECT_EQ(RememberedMbfEngine(), a->engine());
    char text[] = "abc";
    // Measured before the second renderer exists, this width is the yardstick for every later
    // check.
    const int width = a->GetStringWidth(text, kEncodingUtf8, -1);
    EXPECT_GT(width, 0);
    Printed([&] { ASSERT_TRUE(m->GetFont(&b, 1)); });
    EXPECT_NE(a, b);
    EXPECT_EQ(RememberedMbfEngine(), b->engine());
    EXPECT_EQ(b->engine()->fontPath(), res_ + "/other.mbf");
    // The first renderer still measures on its own file, and its slot
    // hands it out again.
    EXPECT_EQ(a->engine()->fontPath(), res_ + "/" + kResourceDefaultFont);
    EXPECT_EQ(a->GetStringWidth(text, kEncodingUtf8, -1), width);
    FontRenderer* again = nullptr;
    Printed([&] { ASSERT_TRUE(m->GetFont(&again, 0)); });
    EXPECT_EQ(again, a);
    EXPECT_EQ(b->GetStringWidth(text, kEncodingUtf8, -1), width) << "the same font under two names";
    // A font no engine opens gives no renderer, and takes none away.
    FontRenderer* none = nullptr;
    // nofont.ttf was never put into the folder, so slot 2 fails, the output stays null, and the
    // renderer of slot 0 goes on working.
    Printed([&] { EXPECT_FALSE(m->GetFont(&none, 2)); });
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(a->GetStringWidth(text, kEncodingUtf8, -1), width);
}

TEST_F(ResourceTest, ClusterDecodingWithoutARendererAsksTheManager)
{
    link_font(kResourceDefaultFont, s_fonts + "/ui.mbf");
    // The manager has to exist before the decoding: with a null renderer, ReadChar gets its
    // knowledge of Thai clusters from the manager's font.
    ASSERT_NE(manager(), nullptr);
    char thai[] = "\xE0\xB8\x81\xE0\xB8\xB3\xE0\xB8\x82";  // ko kai, sara am, kho khai
    int bytes = 0;
    Printed([&] { EXPECT_EQ(ReadChar(thai, 3, &bytes, nullptr, true), 0x0E01); });
    // Ko kai and sara am form one cluster of 3 + 3 bytes, while kho khai starts the next. The
    // value returned is still the first code point alone. Without cluster reading, the same text
    // gives 3 bytes.
    EXPECT_EQ(bytes, 6);
    EXPECT_EQ(ReadChar(thai, 3, &bytes, nullptr, false), 0x0E01);
    EXPECT_EQ(bytes, 3);
}

}  // namespace

}  // namespace resource_test
