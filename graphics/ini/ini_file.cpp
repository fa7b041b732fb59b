/*
 * Keeps an INI file in memory as a linked list of sections, each with a linked list of key and
 * value texts on the heap, and turns it back into file text on saving. Loading feeds each line
 * through the header test and then the key parser; setting and saving run the same parser over the
 * text to be written and refuse what would come back different. The document's cursor remembers a
 * section, so that appends and repeated lookups seldom walk the list, and lookups move it. The
 * handle calls at the end wrap a document with a file name, a mode and a selected section and key;
 * sets only mark the handle dirty, and closing it does the saving.
 */
#include "graphics/ini/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/board.h"
#include "platform/file_replace.h"

namespace {

// The line reader's buffer: up to 254 bytes and the terminator.
constexpr int kLineBuffer = 255;
// The longest line the reader takes whole, without its newline.
constexpr size_t kLongestLine = kLineBuffer - 1;

// Null in gives null out, and so does a failed allocation. Callers that must tell the two apart
// test the input as well as the result.
char* CopyText(const char* text)
{
    return text != nullptr ? strdup(text) : nullptr;
}

char* CopyRange(const char* begin, const char* end)
{
    const size_t n = size_t(end - begin);
    auto* out = static_cast<char*>(malloc(n + 1));
    if (out == nullptr)
        return nullptr;
    memcpy(out, begin, n);
    out[n] = '\0';
    return out;
}

// The copy is made before the old text is freed, so text may point at the very string held in the
// field.
void ReplaceText(char** field, const char* text)
{
    char* copy = CopyText(text);
    free(*field);
    *field = copy;
}

// Null equals nothing, not even another null, so sections and keys without a name are never found
// by a lookup.
bool Same(const char* a, const char* b) { return a != nullptr && b != nullptr && strcmp(a, b) == 0; }

// Space is outside the range, as are control bytes and bytes above 0x7e, so trimming also takes
// the newline that fgets leaves on a line.
bool Printable(unsigned char c) { return c >= 0x21 && c <= 0x7e; }

// One side of a key line, [begin, end): quoted from its first to its last
// quote, null with a lone quote, else trimmed of bytes outside 0x21..0x7e.
char* ParsePart(const char* begin, const char* end)
{
    const char* first = nullptr;
    const char* last = nullptr;
    for (const char* p = begin; p < end; ++p)
        if (*p == '\'') {
            if (first == nullptr)
                first = p;
            last = p;
        }
    // The quotes stay in the result and text outside them is dropped: " 'a b' x" gives "'a b'".
    // Ini_Unquote is what takes them off.
    if (first != nullptr) {
        if (first == last)
            return nullptr;
        return CopyRange(first, last + 1);
    }
    // Only the ends are trimmed, so "a b" keeps its inner space. A side with nothing printable
    // ends with begin equal to end and yields an empty string, not null.
    while (begin < end && !Printable(static_cast<unsigned char>(*begin)))
        ++begin;
    while (end > begin && !Printable(static_cast<unsigned char>(end[-1])))
        --end;
    return CopyRange(begin, end);
}

// Takes the cursor when it is already the tail, which is the case after each append, so loading
// many sections does not walk the list each time. Null means the document has no section yet.
IniSection* LastSection(IniDoc* doc)
{
    if (doc->cursor != nullptr && doc->cursor->next == nullptr)
        return doc->cursor;
    IniSection* s = doc->firstSection;
    while (s != nullptr && s->next != nullptr)
        s = s->next;
    return s;
}

// Appends a new section, which becomes the cursor.
IniSection* AppendSection(IniDoc* doc, const char* name)
{
    IniSection* s = IniSection_Create(name);
    if (s == nullptr)
        return nullptr;
    IniSection* tail = LastSection(doc);
    if (tail == nullptr)
        doc->firstSection = s;
    else
        tail->next = s;
    doc->cursor = s;
    return s;
}

// Walks the links rather than the nodes, so an empty list needs no special case: the link written
// is then firstKey itself.
void AppendKey(IniSection* section, IniKey* key)
{
    IniKey** link = &section->firstKey;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = key;
}

// The header name of a line, or false when the line is no header.
bool HeaderName(const char* line, const char** begin, const char** end)
{
    const char* open = strchr(line, '[');
    const char* close = strchr(line, ']');
    if (open == nullptr || close == nullptr || close < open)
        return false;
    *begin = open + 1;
    *end = close;
    return true;
}

// The format has no escapes: a header or key line is written only when the
// reader gives back from it exactly what was written, so that a saved file
// reads as the document it was saved from.
bool HeaderWritable(const char* name)
{
    // The 2 counts the brackets, so a name may have up to 252 bytes. A '[' inside is fine, since
    // the reader starts at the first one: "[a[b]" reads back as "a[b".
    return name != nullptr && strlen(name) + 2 <= kLongestLine && strchr(name, ']') == nullptr &&
           strchr(name, '\n') == nullptr;
}

// Builds the line and parses it as a load would, then compares both sides. Key "a=b" fails because
// the split falls at the first '='; value " x" fails because it is trimmed, and "it's" because a
// lone quote reads as null. Value "a=b" passes.
bool KeyLineWritable(const char* key, const char* value)
{
    if (key == nullptr || value == nullptr)
        return false;
    const std::string line = std::string(key) + "=" + value;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (line.size() > kLongestLine || line.find('\n') != std::string::npos ||
        HeaderName(line.c_str(), &begin, &end))
        return false;
    char* readKey = nullptr;
    char* readValue = nullptr;
    Ini_ParseKeyValue(line.c_str(), &readKey, &readValue);
    const bool same = Same(readKey, key) && Same(readValue, value);
    free(readKey);
    free(readValue);
    return same;
}

// The file text of a document; false when a section or key would not read
// back as it stands in memory.
bool Render(const IniDoc* doc, std::string* text)
{
    for (const IniSection* s = doc->firstSection; s != nullptr; s = s->next) {
        const char* name = s->name != nullptr ? s->name : "";
        if (!HeaderWritable(name))
            return false;
        *text += "[" + std::string(name) + "]\n";
        for (const IniKey* k = s->firstKey; k != nullptr; k = k->next) {
            // Entries with a null side live in memory only and are left out of the text without
            // failing the save.
            if (k->key == nullptr || k->value == nullptr)
                continue;
            if (!KeyLineWritable(k->key, k->value))
                return false;
            *text += std::string(k->key) + "=" + k->value + "\n";
        }
    }
    return true;
}

// Returns -1 and leaves out untouched when the key is missing. A key that exists with a null value
// counts as found and gives 0.
template <typename T>
int GetNumber(IniDoc* doc, const char* section, const char* key, T* out, T (*convert)(const char*))
{
    if (doc == nullptr || out == nullptr)
        return -1;
    const IniKey* k = IniDoc_FindKey(doc, section, key);
    if (k == nullptr)
        return -1;
    *out = k->value != nullptr ? convert(k->value) : 0;
    return 0;
}

}  // namespace

// ---- nodes ------------------------------------------------------------------------

IniKey* IniKey_Create(const char* key, const char* value)
{
    auto* k = static_cast<IniKey*>(calloc(1, sizeof(IniKey)));
    if (k == nullptr)
        return nullptr;
    k->key = CopyText(key);
    k->value = CopyText(value);
    // A null argument is allowed and stays null; only a text that was given but could not be
    // copied is a failure.
    if ((key != nullptr && k->key == nullptr) || (value != nullptr && k->value == nullptr)) {
        IniKey_Destroy(k);
        return nullptr;
    }
    return k;
}

// Frees the given key and all that follow it, so a key still linked into a section must be cut out
// of its list before it is passed here alone.
void IniKey_Destroy(IniKey* key)
{
    while (key != nullptr) {
        IniKey* next = key->next;
        free(key->key);
        free(key->value);
        free(key);
        key = next;
    }
}

IniSection* IniSection_Create(const char* name)
{
    auto* s = static_cast<IniSection*>(calloc(1, sizeof(IniSection)));
    if (s == nullptr)
        return nullptr;
    s->name = CopyText(name);
    if (name != nullptr && s->name == nullptr) {
        free(s);
        return nullptr;
    }
    return s;
}

// Frees the whole chain from this section on, along with the keys of each.
void IniSection_Destroy(IniSection* section)
{
    while (section != nullptr) {
        IniSection* next = section->next;
        IniKey_Destroy(section->firstKey);
        free(section->name);
        free(section);
        section = next;
    }
}

// ---- texts ------------------------------------------------------------------------

void Ini_ParseKeyValue(const char* line, char** key, char** value)
{
    const char* eq = strchr(line, '=');
    if (eq == nullptr) {
        *key = nullptr;
        *value = nullptr;
        return;
    }
    *key = ParsePart(line, eq);
    *value = ParsePart(eq + 1, eq + 1 + strlen(eq + 1));
}

// Takes what lies between the outermost quotes, so "'it's'" gives "it's". Text with fewer than two
// quotes answers -1 and leaves out unset; the caller frees a result.
int Ini_Unquote(const char* text, char** out)
{
    if (text == nullptr || out == nullptr)
        return -1;
    const char* first = strchr(text, '\'');
    const char* last = strrchr(text, '\'');
    if (first == nullptr || first == last)
        return -1;
    char* copy = CopyRange(first + 1, last);
    if (copy == nullptr)
        return -1;
    *out = copy;
    return 0;
}

int Ini_Quote(const char* text, char** out)
{
    if (text == nullptr || out == nullptr)
        return -1;
    const size_t n = strlen(text);
    // Room for the text, two quotes and the terminator. Inner quotes are not escaped; Ini_Unquote
    // still gives the text back because it goes by the outermost pair.
    auto* q = static_cast<char*>(malloc(n + 3));
    if (q == nullptr)
        return -1;
    q[0] = '\'';
    memcpy(q + 1, text, n);
    q[n + 1] = '\'';
    q[n + 2] = '\0';
    *out = q;
    return 0;
}

// Reads leading decimal digits and ignores the rest: "12px" gives 12, and "'5'" gives 0 because
// the quote stops the conversion. "3000000000" is held to INT_MAX.
int Ini_ToInt(const char* text)
{
    // strtol saturates at the range of long, which may be wider than int.
    const long v = strtol(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

int64_t Ini_ToInt64(const char* text) { return int64_t(strtoll(text, nullptr, 10)); }

// ---- documents --------------------------------------------------------------------

IniDoc* IniDoc_Create() { return static_cast<IniDoc*>(calloc(1, sizeof(IniDoc))); }

void IniDoc_Destroy(IniDoc* doc)
{
    if (doc == nullptr)
        return;
    IniDoc_Clear(doc);
    free(doc);
}

// Empties the document but keeps the document itself usable. The cursor must go with the sections,
// or the next lookup would read a freed one.
void IniDoc_Clear(IniDoc* doc)
{
    if (doc == nullptr)
        return;
    IniSection_Destroy(doc->firstSection);
    doc->firstSection = nullptr;
    doc->cursor = nullptr;
}

int IniDoc_Load(IniDoc* doc, const char* fileName)
{
    if (doc == nullptr || fileName == nullptr)
        return -1;
    const int fd = board_open(fileName, O_RDONLY);
    if (fd < 0)
        return -1;
    FILE* f = board_fdopen(fd, "r");
    // Without a stream the descriptor has to be closed here; from then on the fclose below does
    // it.
    if (f == nullptr) {
        board_close(fd);
        return -1;
    }
    // Read into a document of its own: a read error or a lack of memory is
    // no end of the file, and leaves the caller's document as it was.
    IniDoc fresh{};
    IniSection* current = nullptr;
    IniKey* tail = nullptr;
    bool ok = true;
    char line[kLineBuffer];
    while (ok && fgets(line, sizeof line, f) != nullptr) {
        const char* begin = nullptr;
        const char* end = nullptr;
        // The header test comes before the search for '=', so "[a=b]" opens a section named "a=b".
        if (HeaderName(line, &begin, &end)) {
            char* name = CopyRange(begin, end);
            current = name != nullptr ? AppendSection(&fresh, name) : nullptr;
            ok = current != nullptr;
            free(name);
            // The remembered tail belongs to the previous section; left set, the next key would be
            // linked into the wrong list.
            tail = nullptr;
            continue;
        }
        // Lines without '=' are skipped, and so are key lines ahead of the first header, as there
        // is no section to hold them.
        if (strchr(line, '=') == nullptr || current == nullptr)
            continue;
        char* key = nullptr;
        char* value = nullptr;
        Ini_ParseKeyValue(line, &key, &value);
        auto* k = static_cast<IniKey*>(calloc(1, sizeof(IniKey)));
        if (k == nullptr) {
            free(key);
            free(value);
            ok = false;
            continue;
        }
        k->key = key;
        k->value = value;
        // Only the first key of a section goes through AppendKey; later ones hang directly on the
        // tail, which spares a walk per line.
        if (tail == nullptr)
            AppendKey(current, k);
        else
            tail->next = k;
        tail = k;
    }
    // fgets returns null both at the end of the file and on a read error; ferror tells them apart.
    ok = ok && ferror(f) == 0;
    // fclose stands on the left so that it runs even when the load has already failed.
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        IniDoc_Clear(&fresh);
        return -1;
    }
    // The old content is freed only now that the new one is complete. The struct copy hands over
    // the nodes and the cursor, so fresh must not be cleared afterwards.
    IniDoc_Clear(doc);
    *doc = fresh;
    return 0;
}

int IniDoc_Save(IniDoc* doc, const char* fileName)
{
    if (doc == nullptr || fileName == nullptr)
        return -1;
    std::string text;
    // The whole text is rendered before the file is touched, so a document that is refused leaves
    // the file on disk as it was.
    if (!Render(doc, &text))
        return -1;
    return file_replace(fileName, text.data(), text.size()) == FILE_REPLACE_DONE ? 0 : -1;
}

// Tries the cursor, then the section after it, then the list from the start. A hit becomes the
// cursor, so asking for sections in file order costs one step each; this is why even reads need a
// document that can be changed.
IniSection* IniDoc_FindSection(IniDoc* doc, const char* name)
{
    if (doc == nullptr || name == nullptr)
        return nullptr;
    if (doc->cursor != nullptr) {
        if (Same(doc->cursor->name, name))
            return doc->cursor;
        if (doc->cursor->next != nullptr && Same(doc->cursor->next->name, name)) {
            doc->cursor = doc->cursor->next;
            return doc->cursor;
        }
    }
    for (IniSection* s = doc->firstSection; s != nullptr; s = s->next)
        if (Same(s->name, name)) {
            doc->cursor = s;
            return s;
        }
    return nullptr;
}

IniKey* IniDoc_FindKey(IniDoc* doc, const char* section, const char* key)
{
    if (key == nullptr)
        return nullptr;
    IniSection* s = IniDoc_FindSection(doc, section);
    if (s == nullptr)
        return nullptr;
    for (IniKey* k = s->firstKey; k != nullptr; k = k->next)
        if (Same(k->key, key))
            return k;
    return nullptr;
}

// The text still belongs to the document and is valid until the key is set again or the document
// is cleared. Null can mean a missing key or a key with a null value.
const char* IniDoc_GetValue(IniDoc* doc, const char* section, const char* key)
{
    const IniKey* k = IniDoc_FindKey(doc, section, key);
    return k != nullptr ? k->value : nullptr;
}

int IniDoc_SetValue(IniDoc* doc, const char* section, const char* key, const char* value)
{
    if (doc == nullptr || section == nullptr || key == nullptr)
        return -1;
    // Only what a save can write and the next load give back: a null value
    // is kept in memory and never written.
    if (!HeaderWritable(section) || (value != nullptr && !KeyLineWritable(key, value)))
        return -1;
    IniSection* s = IniDoc_FindSection(doc, section);
    if (s != nullptr) {
        for (IniKey* k = s->firstKey; k != nullptr; k = k->next)
            if (Same(k->key, key)) {
                // Both copies are made before anything is freed: a failure leaves the old pair
                // whole, and value may be a pointer got from IniDoc_GetValue for this same key.
                char* newKey = CopyText(key);
                char* newValue = CopyText(value);
                if (newKey == nullptr || (value != nullptr && newValue == nullptr)) {
                    free(newKey);
                    free(newValue);
                    return -1;
                }
                free(k->key);
                free(k->value);
                k->key = newKey;
                k->value = newValue;
                return 0;
            }
    }
    // The key is created before the section, so running out of memory here does not leave an empty
    // new section behind.
    IniKey* k = IniKey_Create(key, value);
    if (k == nullptr)
        return -1;
    if (s == nullptr)
        s = AppendSection(doc, section);
    if (s == nullptr) {
        IniKey_Destroy(k);
        return -1;
    }
    AppendKey(s, k);
    return 0;
}

int IniDoc_GetInt(IniDoc* doc, const char* section, const char* key, int* out)
{
    return GetNumber(doc, section, key, out, Ini_ToInt);
}

int IniDoc_GetInt64(IniDoc* doc, const char* section, const char* key, int64_t* out)
{
    return GetNumber(doc, section, key, out, Ini_ToInt64);
}

int IniDoc_SetInt(IniDoc* doc, const char* section, const char* key, int value)
{
    // The longest int, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return IniDoc_SetValue(doc, section, key, text);
}

int IniDoc_SetInt64(IniDoc* doc, const char* section, const char* key, int64_t value)
{
    // The longest value, "-9223372036854775808", takes 21 bytes with its terminator.
    char text[24];
    snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return IniDoc_SetValue(doc, section, key, text);
}

void IniDoc_UnquoteAll(IniDoc* doc)
{
    if (doc == nullptr)
        return;
    for (IniSection* s = doc->firstSection; s != nullptr; s = s->next)
        for (IniKey* k = s->firstKey; k != nullptr; k = k->next) {
            char* inner = nullptr;
            // Values that are null or lack a pair of quotes stay as they are.
            if (Ini_Unquote(k->value, &inner) != 0)
                continue;
            free(k->value);
            k->value = inner;
            ReplaceText(&k->key, k->key);
        }
}

int IniDoc_CountSections(const IniDoc* doc)
{
    int n = 0;
    for (const IniSection* s = doc != nullptr ? doc->firstSection : nullptr; s != nullptr; s = s->next)
        ++n;
    return n;
}

// ---- handles ----------------------------------------------------------------------

IniFile* IniFile_Open(const char* fileName, const char* mode, const char*)
{
    if (fileName == nullptr || mode == nullptr)
        return nullptr;
    // A file that is there but cannot be looked at or read is refused: a
    // handle over an empty document would save over the settings it holds.
    struct stat st {};
    const bool exists = board_stat(fileName, &st) == 0;
    if (!exists && errno != ENOENT)
        return nullptr;
    if (mode[0] == 'r' && !exists)
        return nullptr;
    auto* f = static_cast<IniFile*>(calloc(1, sizeof(IniFile)));
    if (f == nullptr)
        return nullptr;
    f->doc = IniDoc_Create();
    f->fileName = CopyText(fileName);
    f->mode = CopyText(mode);
    if (f->doc == nullptr || f->fileName == nullptr || f->mode == nullptr ||
        (exists && IniDoc_Load(f->doc, fileName) != 0)) {
        IniDoc_Destroy(f->doc);
        free(f->fileName);
        free(f->mode);
        free(f);
        return nullptr;
    }
    return f;
}

// Saves only a changed document, and not under the exact mode "r", where changes are dropped; "r+"
// does save. The handle is freed even when saving fails, so it must not be used again after either
// result.
int IniFile_Close(IniFile* file)
{
    if (file == nullptr)
        return -1;
    int result = 0;
    if (strcmp(file->mode, "r") != 0 && file->dirty != 0)
        result = IniDoc_Save(file->doc, file->fileName);
    IniDoc_Destroy(file->doc);
    free(file->fileName);
    free(file->mode);
    free(file->section);
    free(file->key);
    free(file);
    return result;
}

// Only remembers the name for the get and set calls that follow; the section need not exist, and
// IniFile_SetString creates it when needed.
int IniFile_SetSection(IniFile* file, const char* name)
{
    if (file == nullptr || name == nullptr)
        return -1;
    char* copy = CopyText(name);
    if (copy == nullptr)
        return -1;
    free(file->section);
    file->section = copy;
    return 0;
}

int IniFile_SetKey(IniFile* file, const char* name)
{
    if (file == nullptr || name == nullptr)
        return -1;
    char* copy = CopyText(name);
    if (copy == nullptr)
        return -1;
    free(file->key);
    file->key = copy;
    return 0;
}

// Needs a section and a key selected first. A value too long is cut to fit: "hello" with size 4
// gives "hel" and returns 3, the bytes copied without the terminator.
int IniFile_GetString(IniFile* file, char* buffer, int size)
{
    if (file == nullptr || file->doc == nullptr || file->section == nullptr || file->key == nullptr)
        return -1;
    if (buffer == nullptr || size < 1)
        return -1;
    const char* value = IniDoc_GetValue(file->doc, file->section, file->key);
    if (value == nullptr)
        return -1;
    // Clearing the whole buffer also supplies the terminator, since at most size - 1 bytes are
    // copied.
    memset(buffer, 0, size_t(size));
    const size_t n = strnlen(value, size_t(size) - 1);
    memcpy(buffer, value, n);
    return int(n);
}

int IniFile_GetInt(IniFile* file, int* out)
{
    if (file == nullptr || file->doc == nullptr || file->section == nullptr || file->key == nullptr)
        return -1;
    return IniDoc_GetInt(file->doc, file->section, file->key, out);
}

int IniFile_SetString(IniFile* file, const char* value)
{
    if (file == nullptr || file->doc == nullptr || file->section == nullptr || file->key == nullptr)
        return -1;
    if (IniDoc_SetValue(file->doc, file->section, file->key, value) != 0)
        return -1;
    // Set only after the document took the value, so a refused one does not cause a save on
    // closing.
    file->dirty = 1;
    return 0;
}

int IniFile_SetInt(IniFile* file, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return IniFile_SetString(file, text);
}
