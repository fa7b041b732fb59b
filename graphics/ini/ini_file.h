// INI files: a document of "[section]" headers and key=value lines read into
// memory (IniDoc), and a handle over it (IniFile) that selects a section and a
// key and then gets or sets the value they address. The file is written back
// only when the handle closes, was opened for writing and was changed.
//
// Reading: lines of up to 254 bytes (a longer line is read in pieces of 254
// bytes, each parsed as a line); a line holding '[' and, after it, ']' is a
// header naming the bytes between them (sections may repeat); otherwise a
// line with '=' is a key line of the current section (dropped before the
// first header); anything else is ignored. A key or value containing single
// quotes is taken from its first to its last quote, quotes included (null
// with a lone quote); an unquoted one loses leading and trailing bytes
// outside 0x21..0x7e. Keys repeat as they stand in the file. Comparisons
// are byte-exact.
#pragma once

#include <cstdint>

struct IniKey {
    char* key;    // null when the key text held a lone quote
    char* value;  // null when the value text held a lone quote
    IniKey* next;
};

struct IniSection {
    char* name;
    IniSection* next;
    IniKey* firstKey;
};

struct IniDoc {
    IniSection* firstSection;
    IniSection* cursor;  // the section last found or added
};

struct IniFile {
    IniDoc* doc;
    char* fileName;
    char* mode;
    char* section;  // selected section name, or null
    char* key;      // selected key name, or null
    uint8_t dirty;  // set by every set operation
};

// Handle operations: 0 on success, -1 on failure unless said otherwise.

// Null for a null name or mode, for a mode starting with 'r' when the file
// does not exist, and for a file that exists but cannot be read whole (a
// save would replace the settings it holds); otherwise a handle whose
// document holds the file's content (empty for a missing file). The third
// argument is not used.
IniFile* IniFile_Open(const char* fileName, const char* mode, const char* unused);
// Saves the document when the mode is not exactly "r" and a value was set,
// then frees the handle. 0 once the new settings are in place and synced;
// -1 for a null handle or a save that is not known to last: the file then
// holds what it held before, or, when only the sync of its folder failed
// after the new file took its name, the new settings, which a power cut may
// still take back to the old ones (never a mix of both).
int IniFile_Close(IniFile* file);
int IniFile_SetSection(IniFile* file, const char* name);
int IniFile_SetKey(IniFile* file, const char* name);
// The selected value: the buffer is cleared to `size` bytes and receives at
// most size - 1 bytes; returns the length copied. -1, with the buffer
// untouched, when nothing is selected, the value does not exist or is null,
// or the buffer is null or has no room (size < 1).
int IniFile_GetString(IniFile* file, char* buffer, int size);
// The selected value as a decimal integer (0 for a null value).
int IniFile_GetInt(IniFile* file, int* out);
// Sets the selected value as IniDoc_SetValue does: -1 for a value the file
// cannot hold.
int IniFile_SetString(IniFile* file, const char* value);
int IniFile_SetInt(IniFile* file, int value);

// Documents.
IniDoc* IniDoc_Create();
void IniDoc_Destroy(IniDoc* doc);
// Replaces the content with the file's; -1, leaving the document as it was,
// when the file cannot be opened or read to its end.
int IniDoc_Load(IniDoc* doc, const char* fileName);
// Writes "[name]\n" per section and "key=value\n" per key that has both, in
// order, replacing the file whole (platform/file_replace.h): written beside
// it, synced, renamed over it, the folder synced; through a symbolic link,
// the file the link names is replaced and the link stays. -1 when a header
// or key line would not read back as it stands (a document changed by
// IniDoc_UnquoteAll) or the save is not known to last, with the file as
// IniFile_Close says.
int IniDoc_Save(IniDoc* doc, const char* fileName);
// The cursor's section when it has the name, else the one right after the
// cursor, else the first of the name in the list; it becomes the cursor.
IniSection* IniDoc_FindSection(IniDoc* doc, const char* name);
// The first key of that name in the section found by IniDoc_FindSection.
IniKey* IniDoc_FindKey(IniDoc* doc, const char* section, const char* key);
const char* IniDoc_GetValue(IniDoc* doc, const char* section, const char* key);
// Replaces the first such key's value, or appends the key (and the section
// when it is missing). A null value stores a null value, which is not
// written. -1, changing nothing, for what the file cannot hold, since the
// format has no escapes: a section name with ']' or a line break, a key line
// "key=value" with a line break, of more than 254 bytes, read as a header
// ('[' and after it ']'), or that the reader would split or trim otherwise
// (a value with a lone quote, quotes not at both ends, leading or trailing
// bytes outside 0x21..0x7e; a key with '=' and the like).
int IniDoc_SetValue(IniDoc* doc, const char* section, const char* key, const char* value);
int IniDoc_GetInt(IniDoc* doc, const char* section, const char* key, int* out);
int IniDoc_GetInt64(IniDoc* doc, const char* section, const char* key, int64_t* out);
int IniDoc_SetInt(IniDoc* doc, const char* section, const char* key, int value);
int IniDoc_SetInt64(IniDoc* doc, const char* section, const char* key, int64_t value);
void IniDoc_Clear(IniDoc* doc);
// Every value holding two different quotes becomes the text between its first
// and last quote.
void IniDoc_UnquoteAll(IniDoc* doc);
int IniDoc_CountSections(const IniDoc* doc);

// Nodes: the constructors copy their texts (null stays null); the destructors
// free the node and every node after it in its chain.
IniKey* IniKey_Create(const char* key, const char* value);
void IniKey_Destroy(IniKey* key);
IniSection* IniSection_Create(const char* name);
void IniSection_Destroy(IniSection* section);

// One key line split at its first '=' into a new key and value text (either
// may be null).
void Ini_ParseKeyValue(const char* line, char** key, char** value);
// *out = a copy of the text strictly between its first and last quote; -1 for
// a null text or one with fewer than two quotes.
int Ini_Unquote(const char* text, char** out);
// *out = the text in single quotes; -1 for a null text.
int Ini_Quote(const char* text, char** out);
// A decimal value: leading white space and one sign, digits up to the first
// other byte, 0 without digits, saturated to the result's range.
int Ini_ToInt(const char* text);
int64_t Ini_ToInt64(const char* text);
