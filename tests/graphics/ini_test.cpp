// INI reader and writer: the line rules, lookups with the section cursor,
// saving, and Python's configparser as an outside judge of both directions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

#include "graphics/ini/ini_file.h"
#include "sim/storage/storage_model.h"
#include "tests/common/host_file.h"
#include "tests/common/store_calls.h"

namespace ini_test {

namespace {

std::string ReadAll(const std::string& path)
{
    return host_file::Text(path);
}

// Binary mode keeps carriage returns and high bytes as given, and truncation drops whatever a
// longer earlier file held. The stream closes when the function returns, so a following open sees
// the whole text.
void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Gives each test a folder of its own and a storage model with no faults or observers. The tests
// here install faults that match paths by this folder, and the model is one shared object, so it
// is reset on both sides: a test that stops at a failed ASSERT would otherwise pass its faults on
// to the next one.
class IniTest : public testing::Test {
protected:
    void SetUp() override
    {
        sim::StorageModel::get().reset();
        char dir[] = "/tmp/ombrelt-ini-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override
    {
        sim::StorageModel::get().reset();
        // The folder can hold links, subfolders and files made by a script, so it is removed as a
        // tree and not file by file. The quotes keep the path one word for the shell.
        const std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string file(const std::string& name, const std::string& text)
    {
        const std::string p = dir_ + "/" + name;
        WriteAll(p, text);
        return p;
    }
    // The value of section/key as IniFile_GetString gives it; "<none>" for -1.
    static std::string Get(IniFile* ini, const char* section, const char* key)
    {
        // The selection stays on the handle after the return. Tests rely on this: a setter called
        // right after Get writes to the section and key that Get named, without selecting them
        // again.
        IniFile_SetSection(ini, section);
        IniFile_SetKey(ini, key);
        // Larger than the longest value in these tests, 252 bytes, so nothing is cut here; cutting
        // has its own test.
        char buffer[300];
        const int n = IniFile_GetString(ini, buffer, sizeof buffer);
        if (n < 0)
            return "<none>";
        // The returned length must be the string's own length, without the terminator. The text is
        // then built from that length.
        EXPECT_EQ(size_t(n), strlen(buffer));
        return std::string(buffer, size_t(n));
    }
    std::string dir_;
};

struct Lookup {
    const char* section;
    const char* key;
    std::string value;  // "<none>": not found or null
};

// One file text with the lookups made on it. Their order is part of the case, because a lookup
// starts from the section the handle was left at, and a doubled section name can then be found in
// one place or the other.
struct LineCase {
    const char* what;
    std::string text;
    std::vector<Lookup> lookups;  // in this order, on one handle
};

TEST_F(IniTest, LineRulesAndLookups)
{
    // "k=" and 252 letters fill the first 254-byte piece exactly, so the next piece begins at "m="
    // and is read as a line of its own. With the 46 bytes of that second piece and the line break,
    // the text is 301 bytes long.
    const std::string longLine = "k=" + std::string(252, 'a') + "m=" + std::string(44, 'b') + "\n";
    ASSERT_EQ(longLine.size(), 301u);
    // The less obvious results: of two [A] sections the second one is found, before and after a
    // visit to B, so x is not reached. Quotes stay part of a value, and text after the closing
    // quote is cut. One quote alone gives a null value. The ";" passed to open starts no comment
    // here: "; c=3" is read as the key "; c", and "# [U]" is read as a header.
    const LineCase cases[] = {
        {"doubled section and the cursor",
         "[A]\nx=1\n[B]\ny=2\n[A]\nz=3\n",
         {{"A", "x", "<none>"}, {"A", "z", "3"}, {"B", "y", "2"}, {"A", "x", "<none>"}, {"A", "z", "3"}}},
        {"inner spaces stay", "[S]\n  key  =   value with  spaces   \n", {{"S", "key", "value with  spaces"}}},
        {"empty value and empty key", "[S]\nkey=\n=v\n", {{"S", "key", ""}, {"S", "", "v"}}},
        {"quotes",
         "[S]\nkey='  x  ' tail\nlone='x\n 'k y' =1\nname='a b' # x\n",
         {{"S", "key", "'  x  '"}, {"S", "lone", "<none>"}, {"S", "'k y'", "1"}, {"S", "name", "'a b'"}}},
        {"bytes outside 0x21..0x7e trimmed", "[S]\n\xC3\xA9k\xC3\xA9=\tv \xC3\xA9v\xC3\xA9\r\n",
         {{"S", "k", "v \xC3\xA9v"}}},
        {"a header needs ']' after '['", "[S]\na]b[c=2\n]x[\nk=1\n", {{"S", "a]b[c", "2"}, {"S", "k", "1"}}},
        {"anything around a header", "k=0\nx=1 [T] y\nk=2\n# [U]\n; c=3\n",
         {{"T", "k", "2"}, {"T", "x", "<none>"}, {"U", "; c", "3"}}},
        {"a header without a name", "[]\nk=1\n", {{"", "k", "1"}}},
        {"a long line is read in 254-byte pieces", "[S]\n" + longLine,
         {{"S", "k", std::string(252, 'a')}, {"S", "m", std::string(44, 'b')}}},
        {"a doubled key reads its first", "[S]\nk=1\nk=2\n", {{"S", "k", "1"}}},
        {"missing section or key", "[S]\nk=1\n", {{"T", "k", "<none>"}, {"S", "j", "<none>"}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile* ini = IniFile_Open(file("case.ini", c.text).c_str(), "r", ";");
        ASSERT_NE(ini, nullptr);
        // All lookups of a case share this handle, so each one starts where the last one left the
        // cursor.
        for (const Lookup& l : c.lookups)
            EXPECT_EQ(Get(ini, l.section, l.key), l.value) << l.section << "/" << l.key;
        EXPECT_EQ(IniFile_Close(ini), 0);
    }
}

// The size counts the terminator: with room for 4 bytes, "{255,0,0}" gives "{25" and a return of
// 3. The buffer is filled with 'z' before the calls, which shows how far a call wrote and that a
// refused call wrote nothing.
TEST_F(IniTest, GetStringBufferRules)
{
    IniFile* ini = IniFile_Open(file("t.ini", "[THEME0]\nfocusBgColor={255,0,0}\nlone='x\n").c_str(), "r", ";");
    ASSERT_NE(ini, nullptr);
    char buffer[8];
    // Nothing selected yet.
    EXPECT_EQ(IniFile_GetString(ini, buffer, sizeof buffer), -1);
    IniFile_SetSection(ini, "THEME0");
    IniFile_SetKey(ini, "focusBgColor");
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(IniFile_GetString(ini, buffer, 4), 3);
    EXPECT_STREQ(buffer, "{25");
    EXPECT_EQ(buffer[4], 'z');  // cleared to size, no further
    // No room, or no buffer: nothing written.
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(IniFile_GetString(ini, buffer, 0), -1);
    EXPECT_EQ(IniFile_GetString(ini, buffer, -5), -1);
    EXPECT_EQ(IniFile_GetString(ini, nullptr, 4), -1);
    EXPECT_EQ(buffer[0], 'z');
    // Room for one byte is enough for the terminator alone, so this succeeds with an empty string.
    // A size of 0 is refused instead, since not even the terminator would fit.
    EXPECT_EQ(IniFile_GetString(ini, buffer, 1), 0);
    EXPECT_EQ(buffer[0], '\0');
    // A null value reads as missing for strings.
    IniFile_SetKey(ini, "lone");
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(IniFile_GetString(ini, buffer, sizeof buffer), -1);
    EXPECT_EQ(buffer[0], 'z');
    EXPECT_EQ(IniFile_SetSection(nullptr, "x"), -1);
    EXPECT_EQ(IniFile_SetKey(ini, nullptr), -1);
    EXPECT_EQ(IniFile_Close(ini), 0);
    EXPECT_EQ(IniFile_Close(nullptr), -1);
}

// A number is read as far as its digits go, so "+42abc" is 42, and text that does not begin as a
// number, a quoted one included, reads as 0 with success. Values beyond 32 bits stop at INT_MAX or
// INT_MIN instead of wrapping: 2147483648 gives 2147483647.
TEST_F(IniTest, IntegersReadAsDecimalAndSaturateAt32Bits)
{
    const struct {
        const char* value;
        int result;
    } cases[] = {
        {"42", 42},
        {"  +42abc", 42},
        {"-7", -7},
        {"'12'", 0},
        {"x", 0},
        {"", 0},
        {"'x", 0},  // null value
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999", INT_MIN},
    };
    std::string text = "[S]\n";
    // Each value gets a key made from its index, k0, k1 and so on. The 64-bit checks at the end
    // name k9 and k3 directly, so a row added in front of these shifts which values they read.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        text += "k" + std::to_string(i) + "=" + cases[i].value + "\n";
    IniFile* ini = IniFile_Open(file("n.ini", text).c_str(), "r", ";");
    ASSERT_NE(ini, nullptr);
    IniFile_SetSection(ini, "S");
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const std::string key = "k" + std::to_string(i);
        IniFile_SetKey(ini, key.c_str());
        // A start value that no case expects tells a stored 0 from an output left untouched. A
        // missing key fails and keeps 12345, while a key with a null value succeeds and stores 0,
        // unlike the string getter, which reports that value as missing.
        int out = 12345;
        EXPECT_EQ(IniFile_GetInt(ini, &out), 0) << cases[i].value;
        EXPECT_EQ(out, cases[i].result) << cases[i].value;
    }
    IniFile_SetKey(ini, "missing");
    int out = 12345;
    EXPECT_EQ(IniFile_GetInt(ini, &out), -1);
    EXPECT_EQ(out, 12345);
    int64_t wide = 0;
    // k9 holds twenty nines, too large for 64 bits as well, so the wide getter stops at its own
    // limit. The 32-bit getter gave INT_MAX for the same text.
    EXPECT_EQ(IniDoc_GetInt64(ini->doc, "S", "k9", &wide), 0);
    EXPECT_EQ(wide, INT64_MAX);
    EXPECT_EQ(IniDoc_GetInt64(ini->doc, "S", "k3", &wide), 0);
    EXPECT_EQ(wide, 0);
    EXPECT_EQ(IniFile_Close(ini), 0);
}

TEST_F(IniTest, WritingAndModes)
{
    // A doubled key: read and set address the first; saving writes both.
    const std::string doubled = file("d.ini", "[S]\n k = 1 \nk=1\n");
    IniFile* ini = IniFile_Open(doubled.c_str(), "w", ";");
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(Get(ini, "S", "k"), "1");
    // No selection is made here: the section and key are those left by Get on the line before.
    EXPECT_EQ(IniFile_SetInt(ini, 2), 0);
    EXPECT_EQ(Get(ini, "S", "k"), "2");
    EXPECT_EQ(IniFile_Close(ini), 0);
    // The save writes the document and not the old text: the blanks around " k = 1 " are gone, the
    // first k has the new value, and the second k keeps its 1 in its old place.
    EXPECT_EQ(ReadAll(doubled), "[S]\nk=2\nk=1\n");

    // Mode "r" never writes, even after a set.
    const std::string text = "[S]\n k = v \n";
    const std::string readOnly = file("r.ini", text);
    ini = IniFile_Open(readOnly.c_str(), "r", ";");
    ASSERT_NE(ini, nullptr);
    IniFile_SetSection(ini, "S");
    IniFile_SetKey(ini, "k");
    EXPECT_EQ(IniFile_SetString(ini, "w"), 0);
    // Setting marks the handle as changed even in mode "r". The mode, and not this flag, is what
    // keeps the close from writing.
    EXPECT_EQ(ini->dirty, 1);
    EXPECT_EQ(IniFile_Close(ini), 0);
    EXPECT_EQ(ReadAll(readOnly), text);

    // A missing file: refused for reading; for writing it starts empty and is
    // created only when something was set.
    const std::string fresh = dir_ + "/fresh.ini";
    EXPECT_EQ(IniFile_Open(fresh.c_str(), "r", ";"), nullptr);
    EXPECT_EQ(IniFile_Open(nullptr, "w", ";"), nullptr);
    EXPECT_EQ(IniFile_Open(fresh.c_str(), nullptr, ";"), nullptr);
    ini = IniFile_Open(fresh.c_str(), "w", ";");
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(IniFile_SetString(ini, "v"), -1);  // nothing selected
    EXPECT_EQ(IniFile_Close(ini), 0);
    // Closing without a successful set leaves no empty file behind, although the handle was opened
    // for writing.
    EXPECT_NE(access(fresh.c_str(), F_OK), 0);
    ini = IniFile_Open(fresh.c_str(), "w", ";");
    IniFile_SetSection(ini, "B");
    IniFile_SetKey(ini, "y");
    EXPECT_EQ(IniFile_SetString(ini, "2"), 0);
    IniFile_SetSection(ini, "A");
    IniFile_SetKey(ini, "x");
    EXPECT_EQ(IniFile_SetString(ini, "1"), 0);
    IniFile_SetSection(ini, "B");
    IniFile_SetKey(ini, "z");
    EXPECT_EQ(IniFile_SetString(ini, nullptr), 0);  // a key without a value is not written
    IniFile_SetKey(ini, "w");
    EXPECT_EQ(IniFile_SetString(ini, "3"), 0);
    EXPECT_EQ(IniFile_Close(ini), 0);
    // Sections come out in the order they were first set, B before A, not sorted. Going back to B
    // adds its new keys to the existing section, and z, which was set to null, leaves no line.
    EXPECT_EQ(ReadAll(fresh), "[B]\ny=2\nw=3\n[A]\nx=1\n");

    // A save that cannot be written is reported by the close.
    ini = IniFile_Open((dir_ + "/no/such/dir.ini").c_str(), "w", ";");
    // Opening succeeds although the folder does not exist, because a missing file counts as an
    // empty document in mode "w". The trouble can only show when the close tries to save.
    ASSERT_NE(ini, nullptr);
    IniFile_SetSection(ini, "S");
    IniFile_SetKey(ini, "k");
    EXPECT_EQ(IniFile_SetString(ini, "v"), 0);
    EXPECT_EQ(IniFile_Close(ini), -1);
}

// A save through a symbolic link replaces the file the link names, beside
// it, with its permission bits; the link stays a link. A link to nothing
// makes the file it names; a loop of links saves nothing.
TEST_F(IniTest, SaveThroughALinkReplacesTheFileItNames)
{
    // The links to make before the save and the one file that must hold the new settings
    // afterwards. An empty name means that the open must fail and no file may change.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name -> target
        std::string saved;                                        // the file that gets the settings, "" none
    };
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
    // A relative target counts from the folder of the link itself. In the chain, cfg.ini leads to
    // one.ini, then to sub/two.ini, whose "../real.ini" starts in sub and so ends at real.ini in
    // the test's folder. Counted from the first link's folder, it would point outside.
    const Case cases[] = {
        {"relative", {{"cfg.ini", "real.ini"}}, "real.ini"},
        {"absolute", {{"cfg.ini", dir_ + "/real.ini"}}, "real.ini"},
        {"into a folder", {{"cfg.ini", "sub/real.ini"}}, "sub/real.ini"},
        {"chain", {{"cfg.ini", "one.ini"}, {"one.ini", "sub/two.ini"}, {"sub/two.ini", "../real.ini"}}, "real.ini"},
        {"to nothing", {{"cfg.ini", "missing.ini"}}, "missing.ini"},
        {"loop", {{"cfg.ini", "one.ini"}, {"one.ini", "cfg.ini"}}, ""},
    };
    // A loop met by the save itself fails it.
    WriteAll(dir_ + "/doc.ini", "[S]\nk=v\n");
    // The document is loaded from a plain file first, so that the only thing that can fail is the
    // save to a link that names itself. Through a handle, a loop is already refused at the open.
    IniDoc* doc = IniDoc_Create();
    ASSERT_EQ(IniDoc_Load(doc, (dir_ + "/doc.ini").c_str()), 0);
    ASSERT_EQ(symlink("loop.ini", (dir_ + "/loop.ini").c_str()), 0);
    EXPECT_EQ(IniDoc_Save(doc, (dir_ + "/loop.ini").c_str()), -1);
    IniDoc_Destroy(doc);
    unlink((dir_ + "/loop.ini").c_str());
    const std::string old = "[S]\nk=old\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both possible targets start each case with the old text and mode 0640. A save that hit
        // the wrong file would show in its text, and one that made a new file without copying the
        // permission bits would show in its mode.
        for (const char* f : {"real.ini", "sub/real.ini"}) {
            WriteAll(dir_ + "/" + f, old);
            ASSERT_EQ(chmod((dir_ + "/" + f).c_str(), 0640), 0);
        }
        for (const auto& [name, target] : c.links)
            ASSERT_EQ(symlink(target.c_str(), (dir_ + "/" + name).c_str()), 0) << name;
        IniFile* ini = IniFile_Open((dir_ + "/cfg.ini").c_str(), "w", ";");
        // A loop of links opens nothing to read, and so nothing to save over.
        EXPECT_EQ(ini == nullptr, c.saved.empty());
        if (ini != nullptr) {
            IniFile_SetSection(ini, "S");
            IniFile_SetKey(ini, "k");
            ASSERT_EQ(IniFile_SetString(ini, "new"), 0);
            EXPECT_EQ(IniFile_Close(ini), 0);
        }
        for (const auto& [name, target] : c.links) {
            char text[4096];
            // readlink writes no terminator, so the text is built from the returned length. A
            // result of -1, as for a link that was replaced by a plain file, becomes an empty
            // string and fails the comparison.
            const ssize_t n = readlink((dir_ + "/" + name).c_str(), text, sizeof text);
            EXPECT_EQ(n > 0 ? std::string(text, size_t(n)) : "", target) << name << " is still the link";
            unlink((dir_ + "/" + name).c_str());
        }
        for (const char* f : {"real.ini", "sub/real.ini", "missing.ini"}) {
            const std::string path = dir_ + "/" + f;
            struct stat st {};
            const bool exists = stat(path.c_str(), &st) == 0;
            // Exactly the file named by the case may hold the new text. The two real files must
            // otherwise keep the old text, and missing.ini must otherwise not exist.
            EXPECT_EQ(exists ? ReadAll(path) : "<none>",
                      f == c.saved ? "[S]\nk=new\n" : std::string(f) == "missing.ini" ? "<none>" : old)
                << f;
            // missing.ini is left out because it had no earlier mode that could be kept.
            if (exists && f != std::string("missing.ini")) {
                EXPECT_EQ(st.st_mode & 07777, 0640u) << f;
            }
            EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0) << f << ".tmp left";
        }
        // Only the "to nothing" case makes this file. If it stayed, the next case would find it
        // present where it expects it to be absent.
        unlink((dir_ + "/missing.ini").c_str());
    }
}

// Works on a document without a handle: setting, cursor, save and unquoting, then the quoting
// helpers on their own. The order matters, since the file saved while the values still had their
// quotes is what the refused save later must leave unchanged.
TEST_F(IniTest, DocumentOperations)
{
    IniDoc* doc = IniDoc_Create();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(IniDoc_Load(doc, (dir_ + "/missing.ini").c_str()), -1);
    EXPECT_EQ(IniDoc_SetValue(doc, "A", "q", "'in side'"), 0);
    EXPECT_EQ(IniDoc_SetValue(doc, "A", "p", "plain"), 0);
    EXPECT_EQ(IniDoc_SetValue(doc, "A", "r", "'  x  '"), 0);
    EXPECT_EQ(IniDoc_SetInt64(doc, "B", "big", INT64_MIN), 0);
    EXPECT_EQ(IniDoc_SetInt(doc, "B", "small", -5), 0);
    EXPECT_STREQ(IniDoc_GetValue(doc, "B", "big"), "-9223372036854775808");
    // Reading B/big left the cursor on section B.
    EXPECT_EQ(doc->cursor, IniDoc_FindSection(doc, "B"));
    EXPECT_EQ(IniDoc_CountSections(doc), 2);
    // A failed load leaves the document as it was.
    EXPECT_EQ(IniDoc_Load(doc, (dir_ + "/missing.ini").c_str()), -1);
    EXPECT_EQ(IniDoc_CountSections(doc), 2);
    const std::string saved = dir_ + "/saved.ini";
    ASSERT_EQ(IniDoc_Save(doc, saved.c_str()), 0);
    const std::string before = ReadAll(saved);
    // Takes the outer quotes off the values and leaves plain ones as they are. The value "'  x  '"
    // becomes "  x  ", whose outer blanks only the quotes had kept, so from here on the document
    // cannot be written in a form that reads back the same.
    IniDoc_UnquoteAll(doc);
    EXPECT_STREQ(IniDoc_GetValue(doc, "A", "q"), "in side");
    EXPECT_STREQ(IniDoc_GetValue(doc, "A", "p"), "plain");
    // "  x  " would read back trimmed: the document is not saved.
    EXPECT_STREQ(IniDoc_GetValue(doc, "A", "r"), "  x  ");
    EXPECT_EQ(IniDoc_Save(doc, saved.c_str()), -1);
    EXPECT_EQ(ReadAll(saved), before);
    EXPECT_EQ(IniDoc_FindSection(doc, nullptr), nullptr);
    EXPECT_EQ(IniDoc_FindSection(doc, "C"), nullptr);

    char* out = nullptr;
    // Unquoting takes the text between the first and the last quote, so a quote in the middle
    // stays: a'b'c'd gives b'c. With a single quote there is no pair and the call fails. A
    // successful result belongs to the caller, who frees it.
    EXPECT_EQ(Ini_Unquote("a'b'c'd", &out), 0);
    EXPECT_STREQ(out, "b'c");
    free(out);
    EXPECT_EQ(Ini_Unquote("a'b", &out), -1);
    EXPECT_EQ(Ini_Unquote(nullptr, &out), -1);
    EXPECT_EQ(Ini_Quote("x y", &out), 0);
    EXPECT_STREQ(out, "'x y'");
    free(out);
    EXPECT_EQ(Ini_Quote(nullptr, &out), -1);
    // Clearing empties the document but keeps it usable. The cursor must go too, or it would point
    // at a section that no longer exists.
    IniDoc_Clear(doc);
    EXPECT_EQ(doc->firstSection, nullptr);
    EXPECT_EQ(doc->cursor, nullptr);
    IniDoc_Destroy(doc);
}

TEST_F(IniTest, SettersRefuseWhatTheFileCannotHold)
{
    const std::string long254 = std::string(252, 'v');  // "k=" and these: 254 bytes, read whole
    // The rule behind the table is that a setter takes only what the reader would give back
    // unchanged. "[x]" would be read as a header, a trailing 0xA9 would be trimmed, and with "k="
    // in front 253 letters make 255 bytes, one more than a read piece holds. "a]b[c" is fine,
    // because its ']' comes before its '['.
    const struct {
        const char* what;
        std::string section, key, value;
        bool taken;
    } cases[] = {
        {"a lone quote", "S", "name", "Bob's TV", false},
        {"quotes at both ends", "S", "name", "'Bob s TV'", true},
        {"quotes inside", "S", "name", "it's 'x'", false},
        {"a line break and a header", "S", "k", "a\n[THEME_NUM]", false},
        {"a line break", "S", "k", "a\nb", false},
        {"leading blanks", "S", "k", "  v", false},
        {"trailing blanks", "S", "k", "v\t", false},
        {"a trailing UTF-8 byte", "S", "k", "caf\xC3\xA9", false},
        {"UTF-8 inside", "S", "k", "caf\xC3\xA9!", true},
        {"inner blanks, '=' and a carriage return", "S", "k", "a  b=c\rd", true},
        {"a bracketed value reads as a header", "S", "k", "[x]", false},
        {"']' before '['", "S", "k", "a]b[c", true},
        {"an empty value", "S", "k", "", true},
        {"254 bytes", "S", "k", long254, true},
        {"255 bytes", "S", "k", long254 + "v", false},
        {"a key with '='", "S", "a=b", "v", false},
        {"a key with blanks around", "S", " k", "v", false},
        {"a quoted key", "S", "'k k'", "v", true},
        {"a section with ']'", "S]", "k", "v", false},
        {"a section with a line break", "S\nT", "k", "v", false},
        {"an empty section name", "", "k", "v", true},
    };
    // The old key has a lone quote, which a save would not write back. A refused case that still
    // saved would therefore change the file's bytes, even if all the other keys were kept.
    const std::string older = "[S]\nkeep=1\nold=Bob's TV\n";
    const std::string path = file("values.ini", older);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile* ini = IniFile_Open(path.c_str(), "w", ";");
        ASSERT_NE(ini, nullptr);
        IniFile_SetSection(ini, c.section.c_str());
        IniFile_SetKey(ini, c.key.c_str());
        EXPECT_EQ(IniFile_SetString(ini, c.value.c_str()), c.taken ? 0 : -1);
        // A refusal must leave the handle unchanged, because the close decides by this flag
        // whether to write. A valid but needless save would already rewrite the older file.
        EXPECT_EQ(ini->dirty, c.taken ? 1 : 0);
        // The document's own setter must decide as the handle's setter did. For a taken value this
        // sets the same text a second time, so the later checks are not affected.
        EXPECT_EQ(IniDoc_SetValue(ini->doc, c.section.c_str(), c.key.c_str(), c.value.c_str()), c.taken ? 0 : -1);
        EXPECT_EQ(Get(ini, c.section.c_str(), c.key.c_str()), c.taken ? c.value : "<none>");
        EXPECT_EQ(IniFile_Close(ini), 0);
        // What was taken reads back after the save; a refusal left the file.
        ini = IniFile_Open(path.c_str(), "r", ";");
        ASSERT_NE(ini, nullptr);
        EXPECT_EQ(Get(ini, c.section.c_str(), c.key.c_str()), c.taken ? c.value : "<none>");
        EXPECT_EQ(Get(ini, "S", "keep"), "1");
        EXPECT_EQ(IniFile_Close(ini), 0);
        // Compared byte for byte only after a refusal; a taken value rewrites the file and drops
        // the key with the lone quote.
        if (!c.taken) {
            EXPECT_EQ(ReadAll(path), older);
        }
        WriteAll(path, older);
    }
    // A file an older writer made with a lone quote reads as it did: no
    // value; the key is not written back.
    IniFile* ini = IniFile_Open(path.c_str(), "w", ";");
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(Get(ini, "S", "old"), "<none>");
    int n = 7;
    IniFile_SetKey(ini, "old");
    EXPECT_EQ(IniFile_GetInt(ini, &n), 0);
    EXPECT_EQ(n, 0);
    IniFile_SetKey(ini, "keep");
    EXPECT_EQ(IniFile_SetInt(ini, 2), 0);
    EXPECT_EQ(IniFile_Close(ini), 0);
    EXPECT_EQ(ReadAll(path), "[S]\nkeep=2\n");
}

// A failed read or stat must not pass for a short or missing file. In mode "w" a missing file
// starts an empty document, so an error treated in that way would let the next save replace good
// settings with a part of them, or with nothing.
TEST_F(IniTest, ReadErrorsAreNoEndOfTheFile)
{
    std::string text = "[S]\n";
    for (int i = 0; i < 400; ++i)
        text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    const std::string path = file("read.ini", text);
    // The second read of the stream fails: neither a document nor a handle
    // is made of the first part, so no save can replace the file with it.
    sim::StorageModel::get().add_fault({sim::StoreCall::Read, dir_, EIO, 0, 2, 1});
    IniDoc* doc = IniDoc_Create();
    // A value set before the load shows that a failed load changes nothing: it must still be there
    // afterwards.
    ASSERT_EQ(IniDoc_SetValue(doc, "kept", "k", "v"), 0);
    EXPECT_EQ(IniDoc_Load(doc, path.c_str()), -1);
    EXPECT_STREQ(IniDoc_GetValue(doc, "kept", "k"), "v");
    IniDoc_Destroy(doc);
    // Unlike the fault before, this one starts at the first read and does not end, so both opens
    // below meet it.
    sim::StorageModel::get().add_fault({sim::StoreCall::Read, dir_, EIO, 0, 1, -1});
    EXPECT_EQ(IniFile_Open(path.c_str(), "w", ";"), nullptr);
    EXPECT_EQ(IniFile_Open(path.c_str(), "r", ";"), nullptr);
    // The read fault is dropped first, so that the refusal below can only come from the failing
    // stat. EIO is not the error of a missing file, and mode "w" must tell the two apart.
    sim::StorageModel::get().reset();
    sim::StorageModel::get().add_fault({sim::StoreCall::Stat, dir_, EIO, 0, 1, -1});
    EXPECT_EQ(IniFile_Open(path.c_str(), "w", ";"), nullptr);
    sim::StorageModel::get().reset();
    EXPECT_EQ(ReadAll(path), text);
}

// ---- generated documents ------------------------------------------------------------

using Doc = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// A dump both sides can print: one line per section and key, texts in hex.
std::string Hex(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned because the texts hold bytes above 0x7F. As a signed char such
    // a byte would be negative and the shift would give an index before the table. 0xC3 gives
    // "c3".
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Prints the test's own model of a document: "S" with the section name, then "K" with key and
// value for each of its keys. An empty value leaves a blank at the end of the line, just as the
// Python script prints it, so the dumps can be compared as text.
std::string Dump(const Doc& doc)
{
    std::string out;
    for (const auto& s : doc) {
        out += "S " + Hex(s.first) + "\n";
        for (const auto& k : s.second)
            out += "K " + Hex(k.first) + " " + Hex(k.second) + "\n";
    }
    return out;
}

// Walks the reader's lists in their stored order, so a changed order counts as a difference. Keys
// without a name or with a null value are passed over, since a save does not write them either.
std::string Dump(const IniDoc* doc)
{
    std::string out;
    for (const IniSection* s = doc->firstSection; s != nullptr; s = s->next) {
        out += "S " + Hex(s->name != nullptr ? s->name : "") + "\n";
        for (const IniKey* k = s->firstKey; k != nullptr; k = k->next)
            if (k->key != nullptr && k->value != nullptr)
                out += "K " + Hex(k->key) + " " + Hex(k->value) + "\n";
    }
    return out;
}

// Random texts: the first and last byte from `ends`, inner bytes from
// `inner`; empty when allowed and drawn.
class TextMaker {
public:
    explicit TextMaker(uint32_t seed) : rng_(seed) {}
    std::string Make(const std::string& ends, const std::string& inner, size_t maxLength, bool mayBeEmpty)
    {
        const size_t n = std::uniform_int_distribution<size_t>(mayBeEmpty ? 0 : 1, maxLength)(rng_);
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            // The first and the last byte both come from the end set, and a text of one byte is
            // both at once. That keeps a blank out of the places where the reader would trim it,
            // when the end set has none.
            const std::string& set = i == 0 || i + 1 == n ? ends : inner;
            s += set[std::uniform_int_distribution<size_t>(0, set.size() - 1)(rng_)];
        }
        return s;
    }
    // Both limits are included: Count(0, 4) has five results, so comparing it with 0 holds about
    // one time in five.
    int Count(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

private:
    std::mt19937 rng_;
};

// The bytes 0x21 to 0x7e, which the reader does not trim at the ends of a text, less those the
// caller bars. With nothing barred there are 94 of them.
std::string Printable(const std::string& without)
{
    std::string s;
    for (int c = 0x21; c <= 0x7e; ++c)
        if (without.find(char(c)) == std::string::npos)
            s += char(c);
    return s;
}

// Fourteen bytes from 0xA1 to 0xFC in steps of seven. They are outside 0x21..0x7e, so in a file
// they survive inside a text but are trimmed at its ends.
std::string HighBytes()
{
    std::string s;
    for (int c = 0xA1; c <= 0xFF; c += 7)
        s += char(c);
    return s;
}

// The texts are made in exactly the form a save writes, with no blanks around '=' and no line that
// would be trimmed, so load and save must give the same bytes back. Names and keys may repeat or
// be empty, and those have to survive as well. The seed is fixed, so a failure comes back on the
// next run.
TEST_F(IniTest, FilesInTheSavedFormSurviveLoadAndSave)
{
    TextMaker make(20240521);
    const std::string nameEnds = Printable("[]");
    const std::string nameInner = nameEnds + " \t" + HighBytes();
    const std::string keyEnds = Printable("[]='");
    const std::string keyInner = keyEnds + " \t" + HighBytes();
    const std::string valueEnds = Printable("[]'");
    const std::string valueInner = valueEnds + " \t=" + HighBytes();
    for (int n = 0; n < 60; ++n) {
        std::string text;
        const int sections = make.Count(1, 5);
        for (int s = 0; s < sections; ++s) {
            // A '[' inside a name is allowed, because the name begins at the first '['; a ']'
            // would end it early and is barred.
            text += "[" + make.Make(nameEnds, nameInner + "[", 20, true) + "]\n";
            const int keys = make.Count(0, 6);
            for (int k = 0; k < keys; ++k) {
                std::string key = make.Make(keyEnds, keyInner, 30, true);
                std::string value = make.Make(valueEnds, valueInner, 120, true);
                // About one value in five is quoted. Inside the outer quotes, blanks at the ends
                // and further quotes are drawn too, as the outer pair protects them. The longest
                // line, a 30-byte key, '=' and 120 bytes of value, is 151 bytes and stays within
                // one read piece.
                if (make.Count(0, 4) == 0)
                    value = "'" + make.Make(valueInner + "'", valueInner + "'", 40, true) + "'";
                text += key + "=" + value + "\n";
            }
        }
        SCOPED_TRACE(text);
        const std::string in = file("in.ini", text);
        const std::string out = dir_ + "/out.ini";
        IniDoc* doc = IniDoc_Create();
        ASSERT_EQ(IniDoc_Load(doc, in.c_str()), 0);
        ASSERT_EQ(IniDoc_Save(doc, out.c_str()), 0);
        IniDoc_Destroy(doc);
        ASSERT_EQ(ReadAll(out), text);
    }
}

// Reads every "*.ini" of the first folder with configparser and dumps it;
// then writes generated documents into the second folder with configparser
// and dumps what it wrote.
const char* const kConfigParserScript = R"PY(
import configparser, os, random, sys

def parser():
    cp = configparser.ConfigParser(interpolation=None)
    cp.optionxform = str
    return cp

def dump(cp, out):
    for s in cp.sections():
        out.write("S %s\n" % s.encode("latin-1").hex())
        for k in cp[s]:
            out.write("K %s %s\n" % (k.encode("latin-1").hex(), cp[s][k].encode("latin-1").hex()))

def text(rng, ends, inner, most, may_be_empty):
    n = rng.randint(0 if may_be_empty else 1, most)
    return "".join(rng.choice(ends if i in (0, n - 1) else inner) for i in range(n))

read_dir, write_dir, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
out = open(os.path.join(write_dir, "dump.txt"), "w")
for name in sorted(os.listdir(read_dir)):
    if name.endswith(".ini"):
        cp = parser()
        with open(os.path.join(read_dir, name), encoding="latin-1", newline="\n") as f:
            cp.read_file(f)
        out.write("F %s\n" % name)
        dump(cp, out)
printable = [chr(c) for c in range(0x21, 0x7f) if chr(c) not in "[]'"]
high = [chr(c) for c in range(0xa1, 0x100, 5)]
key_ends = [c for c in printable if c not in "=:;#"]
key_inner = [c for c in printable if c not in "=:"] + [" ", "\t"] + high
value_inner = printable + [" ", "\t"] + high
rng = random.Random(seed)
for n in range(count):
    cp = parser()
    for s in range(rng.randint(1, 4)):
        name = text(rng, printable, printable + [" "] + high, 16, False)
        if name in cp or name == "DEFAULT":
            continue
        cp.add_section(name)
        for k in range(rng.randint(0, 6)):
            key = text(rng, key_ends, key_inner, 20, False)
            cp[name][key] = text(rng, printable, value_inner, 60, True)
    name = "py%03d.ini" % n
    with open(os.path.join(write_dir, name), "w", encoding="latin-1", newline="\n") as f:
        cp.write(f)
    out.write("F %s\n" % name)
    dump(cp, out)
out.close()
)PY";

// The dump of each file in a configparser output, by file name.
std::map<std::string, std::string> SplitDump(const std::string& text)
{
    // Splits the script's output at its "F name" lines and gathers the lines below each one under
    // that name. An entry is made by the first line below the name, so a file without sections
    // gets none.
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("F ", 0) == 0)
            current = line.substr(2);
        else
            out[current] += line + "\n";
    }
    return out;
}

// Checks both directions with a second implementation, since a writer and a reader with the same
// mistake would agree with each other. First our saved documents are read by our reader and by
// configparser, then the files configparser wrote are read by ours. The dumps in hex are the
// common form.
TEST_F(IniTest, ConfigParserReadsWhatWeWriteAndWeReadWhatItWrites)
{
    ASSERT_EQ(access("/usr/bin/python3", X_OK), 0) << "python3 missing";
    const std::string ours = dir_ + "/ours", theirs = dir_ + "/theirs";
    ASSERT_EQ(mkdir(ours.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);

    // Documents configparser can hold: unique non-empty sections and keys,
    // keys without ':' and not beginning with ';' or '#', no DEFAULT. Values
    // (and keys) with quotes, brackets, blanks at the ends, line breaks:
    // what the setter takes must read back from the file as it was set, by
    // our reader and by configparser.
    TextMaker make(7);
    const std::string nameEnds = Printable("[]");
    const std::string nameInner = nameEnds + " " + HighBytes();
    const std::string keyEnds = Printable(":=;#[]");
    const std::string keyInner = Printable(":=[]") + " \t" + HighBytes();
    // Unlike in the load and save test, the end set holds blanks and high bytes, and quotes and
    // brackets are not barred. Many values are therefore ones the setter has to refuse, and the
    // test keeps only those it took.
    const std::string valueEnds = Printable("") + " \t" + HighBytes();
    // The ordinary characters are in the set twice and the quotes and brackets once, so the latter
    // are drawn half as often. Otherwise fewer long values would be fit to store.
    const std::string valueInner = Printable("") + Printable("'[]") + " \t\r\n" + HighBytes();
    std::map<std::string, std::string> expected;
    const int kDocuments = 40;
    int taken = 0, refused = 0;
    for (int n = 0; n < kDocuments; ++n) {
        Doc doc;
        IniDoc* ini = IniDoc_Create();
        const int sections = make.Count(1, 4);
        for (int s = 0; s < sections; ++s) {
            const std::string name = make.Make(nameEnds, nameInner, 16, false);
            // configparser refuses a section that appears twice in one file and treats DEFAULT as
            // a source of values for the other sections, so neither can be part of a comparison.
            if (name == "DEFAULT" || IniDoc_FindSection(ini, name.c_str()) != nullptr)
                continue;
            doc.push_back({name, {}});
            // Setting a key is what brings the section into the document. This first key makes
            // sure that it is there even when no other key is drawn or all drawn values are
            // refused; the model gets the same key in the same place.
            IniDoc_SetValue(ini, name.c_str(), "first", "");
            const int keys = make.Count(0, 6);
            doc.back().second.push_back({"first", ""});
            for (int k = 0; k < keys; ++k) {
                const std::string key = make.Make(keyEnds, keyInner, 20, false);
                if (IniDoc_FindKey(ini, name.c_str(), key.c_str()) != nullptr)
                    continue;
                const std::string value = make.Make(valueEnds, valueInner, 60, true);
                if (IniDoc_SetValue(ini, name.c_str(), key.c_str(), value.c_str()) != 0) {
                    ++refused;
                    // A refused value must not leave its key behind, or the saved file would hold
                    // a key the model does not have.
                    EXPECT_EQ(IniDoc_FindKey(ini, name.c_str(), key.c_str()), nullptr);
                    continue;
                }
                ++taken;
                doc.back().second.push_back({key, value});
            }
        }
        char name[32];
        snprintf(name, sizeof name, "c%03d.ini", n);
        ASSERT_EQ(IniDoc_Save(ini, (ours + "/" + name).c_str()), 0);
        IniDoc_Destroy(ini);
        // The expected dump comes from the test's own model and not from the IniDoc, so a setter
        // that took a value but stored it changed would be caught as well.
        expected[name] = Dump(doc);
        IniDoc* again = IniDoc_Create();
        ASSERT_EQ(IniDoc_Load(again, (ours + "/" + name).c_str()), 0);
        EXPECT_EQ(Dump(again), expected[name]) << name << "\n" << ReadAll(ours + "/" + name);
        IniDoc_Destroy(again);
    }
    // Both counts must be reached, or the test would prove little: a setter that refused
    // everything would leave nearly empty files that agree, and one that took everything would
    // leave the refusals untested.
    EXPECT_GT(taken, 20);
    EXPECT_GT(refused, 20);

    const std::string script = dir_ + "/judge.py";
    WriteAll(script, kConfigParserScript);
    // The last two arguments ask for 40 documents from seed 11. The script also reads the folder
    // of our files, and it puts its dump of both kinds beside the files it writes.
    const std::string cmd = "/usr/bin/python3 '" + script + "' '" + ours + "' '" + theirs + "' 40 11";
    ASSERT_EQ(system(cmd.c_str()), 0);
    const std::map<std::string, std::string> dumps = SplitDump(ReadAll(theirs + "/dump.txt"));

    for (const auto& e : expected) {
        ASSERT_EQ(dumps.count(e.first), 1u) << e.first;
        EXPECT_EQ(dumps.at(e.first), e.second) << e.first << "\n" << ReadAll(ours + "/" + e.first);
    }
    int loaded = 0;
    for (const auto& d : dumps) {
        // One dump covers both folders: our files are named c000.ini and up, the script's
        // py000.ini and up. Only the latter are loaded here, as the loop above has dealt with
        // ours.
        if (d.first.rfind("py", 0) != 0)
            continue;
        IniDoc* ini = IniDoc_Create();
        ASSERT_EQ(IniDoc_Load(ini, (theirs + "/" + d.first).c_str()), 0);
        EXPECT_EQ(Dump(ini), d.second) << d.first << "\n" << ReadAll(theirs + "/" + d.first);
        IniDoc_Destroy(ini);
        ++loaded;
    }
    // Counts the files loaded, so that a script which wrote fewer documents than asked cannot pass
    // unnoticed.
    EXPECT_EQ(loaded, 40);
}

// ---- saving: every storage call failing, once and for good, and cut -------------------

const char* const kColourKeys[] = {"focusBgColor", "focusFgColor", "normalBgColor", "normalFgColor",
                                   "disableColor", "titleColor",   "borderColor",   "reservedColor"};

// Ten themes as the resource manager reads them, some 2.3 KB.
std::string ThemeFile()
{
    std::string t = "[THEME_NUM]\ntheme_num=10\n";
    for (int n = 0; n < 10; ++n) {
        t += "[THEME" + std::to_string(n) + "]\n";
        // Each theme and colour has its own numbers, so a mixed-up line would show: theme 3 with
        // normalBgColor gives {75,60,200}. The first number is a multiple of 25, while an edit
        // writes 1 there, so each edit really changes its colour.
        for (int k = 0; k < 8; ++k)
            t += std::string(kColourKeys[k]) + "={" + std::to_string(n * 25) + "," + std::to_string(k * 30) +
                 ",200}\n";
    }
    return t;
}

// Every colour changed and a section of long notes added: more than two
// blocks of 4 KiB, so the save writes three times.
void EditSettings(IniFile* ini)
{
    for (int n = 0; n < 10; ++n) {
        IniFile_SetSection(ini, ("THEME" + std::to_string(n)).c_str());
        for (const char* key : kColourKeys) {
            IniFile_SetKey(ini, key);
            ASSERT_EQ(IniFile_SetString(ini, ("{1," + std::to_string(n) + ",2}").c_str()), 0);
        }
    }
    IniFile_SetSection(ini, "NOTES");
    for (int i = 0; i < 30; ++i) {
        // With its key the longest note line is 247 bytes, below the 254 that a setter takes. The
        // thirty notes bring the file above 8192 bytes, which gives the save its third write.
        IniFile_SetKey(ini, ("note" + std::to_string(i)).c_str());
        ASSERT_EQ(IniFile_SetString(ini, std::string(240, char('a' + i % 26)).c_str()), 0);
    }
}

// One storage call of a recorded save: what kind it was and the path it was made on. The position
// in the list is what the fault and cut loops count by.
struct StoreStep {
    sim::StoreCall call;
    std::string path;
};

// Python's configparser reads each file of `judged` (host paths) as our
// reader reads the settings `expected` names for it. `scratch` holds the
// script and its output.
void ExpectConfigParserReads(const std::string& scratch, const std::string& judged,
                             const std::map<std::string, const std::string*>& expected)
{
    const std::string script = scratch + "/judge.py", theirs = scratch + "/theirs";
    mkdir(theirs.c_str(), 0755);
    WriteAll(script, kConfigParserScript);
    // A count of 0 lets the script write no documents of its own, so its dump covers just the
    // judged files.
    ASSERT_EQ(system(("/usr/bin/python3 '" + script + "' '" + judged + "' '" + theirs + "' 0 0").c_str()), 0);
    const std::map<std::string, std::string> dumps = SplitDump(ReadAll(theirs + "/dump.txt"));
    // Keyed by the address of the settings text: many files share the same old or new text, and
    // each is loaded and dumped only once. The strings behind the pointers must therefore outlive
    // this call.
    std::map<const std::string*, std::string> dumpOf;
    for (const auto& e : expected) {
        if (dumpOf.count(e.second) != 0)
            continue;
        WriteAll(scratch + "/one.ini", *e.second);
        IniDoc* doc = IniDoc_Create();
        ASSERT_EQ(IniDoc_Load(doc, (scratch + "/one.ini").c_str()), 0);
        dumpOf[e.second] = Dump(doc);
        IniDoc_Destroy(doc);
    }
    // Equal sizes show that no judged file is missing from the dump and that no unexpected one was
    // read. After that, each name can be looked up.
    ASSERT_EQ(dumps.size(), expected.size());
    for (const auto& e : expected)
        EXPECT_EQ(dumps.at(e.first), dumpOf[e.second]) << e.first;
}

// The calls a save makes that can fail (a close is only counted).
const std::vector<sim::StoreCall> kFaultable = {sim::StoreCall::Readlink, sim::StoreCall::Open,  sim::StoreCall::Stat,
                                                sim::StoreCall::Unlink,   sim::StoreCall::Write, sim::StoreCall::Fsync,
                                                sim::StoreCall::Chmod,    sim::StoreCall::Rename};
bool Faultable(sim::StoreCall c) { return std::find(kFaultable.begin(), kFaultable.end(), c) != kFaultable.end(); }

// A run without faults first records the storage calls of one save. Then the save is repeated once
// for each recorded call, with that call failing once, with it failing for good, and with the
// process ending there. The rename is the turning point: up to it the old file must stand, after
// it the new one. What remains is also given to configparser.
TEST_F(IniTest, SaveLeavesTheOldFileOrTheNewOneWhereverItFailsOrIsCut)
{
    using sim::StoreCall;
    sim::StorageModel& store = sim::StorageModel::get();
    const std::string path = dir_ + "/themeSetting.ini", tmp = path + ".tmp";
    const std::string old = ThemeFile();
    ASSERT_GT(old.size(), 2000u);

    // One save without faults: its storage calls, and the file it writes.
    std::vector<StoreStep> steps;
    WriteAll(path, old);
    IniFile* ini = IniFile_Open(path.c_str(), "w", ";");
    ASSERT_NE(ini, nullptr);
    EditSettings(ini);
    // Set only after the edits, so the list holds just the calls made by the close, where the save
    // happens. Calls on paths outside the test's folder are left out, as the faults and cuts below
    // are limited to the same folder.
    store.set_observer([&](StoreCall call, const std::string& p) {
        if (p.compare(0, dir_.size(), dir_) == 0)
            steps.push_back({call, p});
    });
    ASSERT_EQ(IniFile_Close(ini), 0);
    // The observer goes before anything else touches the folder; otherwise the later reads and
    // saves would be added to the list that the loops walk.
    store.reset();
    const std::string fresh = ReadAll(path);
    ASSERT_GT(fresh.size(), 8192u);
    EXPECT_EQ(access(tmp.c_str(), F_OK), -1);
    const auto kind = [&](StoreCall c) {
        return std::count_if(steps.begin(), steps.end(), [&](const StoreStep& s) { return s.call == c; });
    };
    EXPECT_EQ(kind(StoreCall::Write), 3);
    ASSERT_EQ(kind(StoreCall::Rename), 1);
    EXPECT_EQ(kind(StoreCall::Fsync), 2);  // the new file, then its folder
    const size_t renameAt = size_t(std::find_if(steps.begin(), steps.end(),
                                                [](const StoreStep& s) { return s.call == StoreCall::Rename; }) -
                                   steps.begin());
    EXPECT_EQ(steps.back().path, dir_);  // the folder is synced last
    // A save that begins to use another kind of call fails here, instead of leaving that call
    // without a failure test.
    for (const StoreStep& step : steps)
        ASSERT_TRUE(Faultable(step.call) || step.call == StoreCall::Close) << int(step.call);

    // What configparser makes of every file left behind, judged at the end.
    const std::string judged = dir_ + "/judged";
    ASSERT_EQ(mkdir(judged.c_str(), 0755), 0);
    std::map<std::string, const std::string*> expected;

    // Once: a single call fails and those after it work. ForGood: the call and all later ones of
    // its kind fail, which also covers a save that tries again or needs the same kind of call
    // while cleaning up.
    enum class Way { Once, ForGood };
    int cases = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        for (Way way : {Way::Once, Way::ForGood}) {
            if (!Faultable(steps[i].call))
                continue;
            const char* wayName = way == Way::Once ? "once" : "for good";
            SCOPED_TRACE(std::string(wayName) + " at storage call " + std::to_string(i + 1) + " of " +
                         std::to_string(steps.size()) + " (" + steps[i].path + ")");
            WriteAll(path, old);
            ini = IniFile_Open(path.c_str(), "w", ";");
            ASSERT_NE(ini, nullptr);
            EditSettings(ini);
            // A full disk for writes and an input/output error for the other kinds.
            const int error = steps[i].call == StoreCall::Write ? ENOSPC : EIO;
            // The position of the step among the calls of its kind, and among
            // the faultable ones.
            int ofKind = 0, ofFaultable = 0;
            // The two fault forms count differently, so both positions are worked out. If the
            // calls were open, write, write, the second write would be number 2 of its kind and
            // number 3 of the faultable ones. A close in between would add to neither.
            for (size_t j = 0; j <= i; ++j) {
                ofKind += steps[j].call == steps[i].call;
                ofFaultable += Faultable(steps[j].call);
            }
            if (way == Way::Once)
                store.set_counted_fault({kFaultable, dir_, error, ofFaultable});
            else
                store.add_fault({steps[i].call, dir_, error, 0, ofKind, -1});
            EXPECT_EQ(IniFile_Close(ini), -1) << "the failure is reported";
            store.reset();
            EXPECT_EQ(access(tmp.c_str(), F_OK), -1) << "nothing left beside the file";
            // A failure after the rename, such as that of the folder's sync, is still reported by
            // the close, but the new file is already in place. A failure of the rename itself
            // leaves the old one, hence the strict comparison.
            const bool renamed = i > renameAt;
            const std::string now = ReadAll(path);
            EXPECT_EQ(now, renamed ? fresh : old);
            const std::string name = "case" + std::to_string(++cases) + ".ini";
            WriteAll(judged + "/" + name, now);
            // The pointer tells the later check which of the two texts configparser should find. A
            // file that is neither has already failed above and is then compared with the old
            // settings.
            expected[name] = now == fresh ? &fresh : &old;
        }
    }
    // Two cases for every recorded call except the closes. The count shows that the loops skipped
    // nothing else.
    EXPECT_EQ(cases, int(2 * (steps.size() - size_t(kind(StoreCall::Close)))));

    // Cuts: the process ends as the storage call would run. The old file
    // stays until the rename, the new one from then on, and the next save
    // goes through.
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("cut at storage call " + std::to_string(i + 1));
        WriteAll(path, old);
        // Output still in the buffer would be copied into the child by fork and could then be
        // printed twice.
        fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            IniFile* child = IniFile_Open(path.c_str(), "w", ";");
            if (child == nullptr)
                _exit(1);
            EditSettings(child);
            size_t seen = 0;
            // Counts the calls as the recording did, closes included, so the child ends at the
            // same step i. It is set after the edits for the same reason. _exit ends the process
            // without flushing streams or running destructors, so nothing is tidied up that a
            // sudden end would leave.
            store.set_observer([&](StoreCall, const std::string& p) {
                if (p.compare(0, dir_.size(), dir_) == 0 && ++seen == i + 1)
                    _exit(sim::kStorageCrashStatus);
            });
            IniFile_Close(child);
            // Reached only if the chosen call did not come. The status is then not the one the
            // parent waits for, so a cut that did not happen fails the test instead of passing as
            // a good save.
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), sim::kStorageCrashStatus);
        const std::string now = ReadAll(path);
        // The cut comes before the call takes effect, so ending at the rename still leaves the old
        // file.
        EXPECT_EQ(now, i > renameAt ? fresh : old);
        const std::string name = "cut" + std::to_string(i + 1) + ".ini";
        WriteAll(judged + "/" + name, now);
        expected[name] = now == fresh ? &fresh : &old;
        // The cut may have left a temporary file behind. The next save has to cope with it, finish
        // with the new settings and leave nothing beside them.
        ini = IniFile_Open(path.c_str(), "w", ";");
        ASSERT_NE(ini, nullptr);
        EditSettings(ini);
        EXPECT_EQ(IniFile_Close(ini), 0);
        EXPECT_EQ(ReadAll(path), fresh);
        EXPECT_EQ(access(tmp.c_str(), F_OK), -1);
    }

    // An outside reader finds the old settings or the new ones, whole.
    ExpectConfigParserReads(dir_, judged, expected);
}

// Power cuts: the save cut at each of its storage calls and after it
// returned, with every way the cut can lose what was not synced (all of it,
// the data, the names, each effect alone). The settings file is the old one
// or the new one, the new one once the save said it was done; Python's
// configparser reads each; the next save goes through.
TEST_F(IniTest, SaveLeavesTheOldFileOrTheNewOneAfterAPowerCut)
{
    using sim::StoreCall;
    using store_calls::Mode;
    sim::StorageModel& store = sim::StorageModel::get();
    // The disk of the settings as a board: its folder under a board root.
    ASSERT_EQ(setenv("BOARD_ROOT", dir_.c_str(), 1), 0);
    // Removes the variable even when an ASSERT leaves the test early, so later tests in the
    // process do not run with a root that has been deleted. It is held by pointer so that it can
    // also be removed before the test ends.
    struct Unset {
        ~Unset() { unsetenv("BOARD_ROOT"); }
    };
    auto unset = std::make_unique<Unset>();
    const std::string path = "/cfg/themeSetting.ini", host = dir_ + path;
    ASSERT_EQ(mkdir((dir_ + "/cfg").c_str(), 0755), 0);
    const std::string old = ThemeFile();
    // Closes are counted here as well, since this sweep cuts the power at them too, although they
    // are not made to fail.
    std::vector<StoreCall> counted = kFaultable;
    counted.push_back(StoreCall::Close);
    // Gives -2 when the file could not be opened, apart from the -1 of a close that could not
    // save.
    auto save = [&] {
        IniFile* ini = IniFile_Open(path.c_str(), "w", ";");
        if (ini == nullptr)
            return -2;
        EditSettings(ini);
        return IniFile_Close(ini);
    };

    store_calls::Calls order;
    WriteAll(host, old);
    // Set before the open, unlike in the test above, so the counted calls on the settings made
    // while opening and loading are part of the order too. The paths seen here are board paths,
    // hence the "/cfg" prefix and not the host folder.
    store.set_observer([&](StoreCall call, const std::string& p) {
        if (p.rfind("/cfg", 0) == 0 && std::find(counted.begin(), counted.end(), call) != counted.end())
            order.push_back({call, p});
    });
    ASSERT_EQ(save(), 0);
    store.reset();
    const std::string fresh = ReadAll(host);
    // If the edit changed nothing, old and new could not be told apart and every outcome below
    // would pass.
    ASSERT_NE(fresh, old);

    const std::string judged = dir_ + "/judged";
    ASSERT_EQ(mkdir(judged.c_str(), 0755), 0);
    std::map<std::string, const std::string*> expected;
    store_calls::SweepOptions options;
    options.modes = {Mode::Power};
    store_calls::sweep(
        "ini save", 9, order,
        [&](Mode mode, int k) {
            // Each run starts from the same disk: the old settings, and no temporary file left by
            // the run before.
            WriteAll(host, old);
            unlink((host + ".tmp").c_str());
            store.set_counted_fault(store_calls::counted_rule(mode, k, counted, "/cfg"));
            store_calls::run_in(mode, k, [&] { save(); }, "ini save");
            // The fault is lifted before the result is read and before the next save, which has to
            // run on storage that works again.
            store.reset();
            const std::string now = ReadAll(host);
            const bool isNew = now == fresh, isOld = now == old;
            // A torn file is not handed on, since the verdict below already fails it. The number
            // of files kept so far serves as a name that does not repeat.
            if (isNew || isOld) {
                const std::string name = "power" + std::to_string(expected.size()) + ".ini";
                WriteAll(judged + "/" + name, now);
                expected[name] = isNew ? &fresh : &old;
            }
            const int again = save();
            const bool next = again == 0 && ReadAll(host) == fresh && access((host + ".tmp").c_str(), F_OK) != 0;
            const std::string outcome = std::string(isNew ? "new" : isOld ? "old" : "torn") + (next ? "" : " next save fails");
            // The new settings are good at any point. The old ones are good only while the save
            // was still running: once it has returned, finding them would mean that a finished
            // save was lost. In both cases the next save must also work.
            return store_calls::Verdict{outcome, (isNew || (isOld && !store_calls::at_end(k, order))) && next};
        },
        options);
    // The check below works with host paths, so the board root is taken away first.
    unset.reset();
    ExpectConfigParserReads(dir_, judged, expected);
}

}  // namespace

}  // namespace ini_test
