// Text decoding, glyph strings, UTF-8 helpers and script detection.
#include "graphics/text/text_decode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/resource/resource.h"
#include "graphics/text/codepage.h"
#include "graphics/text/render.h"

namespace {

// Look-ahead limit of ReadCluster and the size of both its arrays. A cluster is therefore never
// reported longer than eight code points, whatever the engine answers.
constexpr int kMaxClusterCodes = 8;

// Goes through unsigned char because plain char may be signed: 0xE4 would otherwise become -28 and
// fail the comparisons and shifts below.
unsigned Byte(const char* p, int i) { return static_cast<unsigned char>(p[i]); }

// True for bit pattern 10xxxxxx. A zero byte fails the test, so the && chains in Utf8Decode stop
// at the terminator and do not read past it.
bool IsContinuation(unsigned b) { return (b & 0xC0) == 0x80; }

// One block of code points belonging to a script; both ends are inclusive. A script with several
// blocks has several rows.
struct ScriptRange {
    int script;
    unsigned first;
    unsigned last;
};

// In evaluation order: Thai, Arabic, Hebrew, Devanagari, ids 4 to 14, CJK.
const ScriptRange kScriptRanges[] = {
    {kScriptThai, 0x0E00, 0x0E7F},
    {kScriptArabic, 0x0600, 0x06FF},
    {kScriptArabic, 0xFB50, 0xFDFF},
    {kScriptArabic, 0xFE70, 0xFEFF},
    {kScriptHebrew, 0x0591, 0x05F4},
    {kScriptDevanagari, 0x0900, 0x097F},
    {kScriptDevanagari, 0xA8E0, 0xA8FF},
    {kScriptDevanagari, 0x1CD0, 0x1CFF},
    {kScriptBengali, 0x0980, 0x09FF},
    {kScriptGurmukhi, 0x0A00, 0x0A7F},
    {kScriptGujarati, 0x0A80, 0x0AFF},
    {kScriptOriya, 0x0B00, 0x0B7F},
    {kScriptTamil, 0x0B80, 0x0BFF},
    {kScriptTelugu, 0x0C00, 0x0C7F},
    {kScriptKannada, 0x0C80, 0x0CFF},
    {kScriptMalayalam, 0x0D00, 0x0D7F},
    {kScriptSinhala, 0x0D80, 0x0DFF},
    {kScriptLimbu, 0x1900, 0x194F},
    {kScriptSylotiNagri, 0xA800, 0xA82F},
    {kScriptCjk, 0x4E00, 0x9FFF},
};

// Gives the holder's glyph string room for `count` records, used = count.
void SizeGlyphString(OTF_GlyphString** holder, int count)
{
    // An empty holder gets a new string that the caller owns and gives back with FreeGlyphString.
    if (*holder == nullptr) {
        OTF_GlyphString* gs = static_cast<OTF_GlyphString*>(std::calloc(1, sizeof(OTF_GlyphString)));
        gs->size = count;
        gs->used = count;
        // libotf may grow the array with realloc, so it comes from calloc.
        gs->glyphs = count > 0 ? static_cast<OTF_Glyph*>(std::calloc(count, sizeof(OTF_Glyph))) : nullptr;
        *holder = gs;
        return;
    }
    OTF_GlyphString* gs = *holder;
    // The array only grows. Growing throws the old records away instead of copying them, and a
    // large enough array is reused with its old records still in place, so callers must fill the
    // records after this call.
    if (gs->size < count) {
        if (gs->size != 0)
            std::free(gs->glyphs);
        gs->glyphs = static_cast<OTF_Glyph*>(std::calloc(count, sizeof(OTF_Glyph)));
        gs->size = count;
    }
    gs->used = count;
}

// UTF-8 cluster: the first code point, with the bytes of as many code points
// as the renderer's engine joins to it. Without a renderer, the resource
// manager's renderer of the current language, when the application has set
// the manager up; else one code point.
int ReadCluster(char* text, int* bytes, FontRenderer* renderer)
{
    // The lookup matters only to callers that pass no renderer. If it fails, the pointer goes back
    // to null and the cluster is a single code point.
    if (renderer == nullptr && ResourceMgr::HasConfig()) {
        ResourceMgr* resources = ResourceMgr::GetInstance();
        if (resources == nullptr || !resources->GetFont(&renderer, -1))
            renderer = nullptr;
    }
    int codes[kMaxClusterCodes];
    int ends[kMaxClusterCodes];
    int count = 0;
    int pos = 0;
    // Decodes ahead up to the terminator or the array limit, noting where each code point ends.
    // Three characters of three bytes each give ends 3, 6 and 9.
    while (count < kMaxClusterCodes) {
        int b = 0;
        const int c = Utf8Decode(text + pos, &b);
        if (c == 0)
            break;
        pos += b;
        codes[count] = c;
        ends[count] = pos;
        ++count;
    }
    // At the end of the text one byte is still reported, so a caller that advances by the byte
    // count does not stand still.
    if (count == 0) {
        *bytes = 1;
        return 0;
    }
    int n = renderer != nullptr ? renderer->GetClusterLength(codes, count) : 1;
    if (n < 1)
        n = 1;
    // Both clamps keep n - 1 a valid index into ends. With ends 3, 6, 9 and a cluster of two, the
    // caller is told to skip 6 bytes.
    if (n > count)
        n = count;
    *bytes = ends[n - 1];
    // Only the first code point is returned; the joined ones show up in the byte count alone.
    return codes[0];
}

// The test is a template argument, so the three Has... functions share one loop. An empty string
// gives false.
template <bool (*Test)(unsigned)>
bool AnyGlyph(const OTF_GlyphString& glyphs)
{
    for (int i = 0; i < glyphs.used; ++i)
        if (Test(static_cast<unsigned>(glyphs.glyphs[i].c)))
            return true;
    return false;
}

}  // namespace

// Decodes one code point from zero-terminated text and always reports 1 to 4 bytes, so a walk over
// the text moves forward even on malformed input. At the terminator it returns 0 with a count of
// 1.
int Utf8Decode(char* p, int* bytes)
{
    const unsigned b0 = Byte(p, 0);
    if (b0 < 0x80) {
        *bytes = 1;
        return static_cast<int>(b0);
    }
    // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    if ((b0 & 0xE0) == 0xC0 && IsContinuation(Byte(p, 1))) {
        *bytes = 2;
        return static_cast<int>(((b0 & 0x1F) << 6) | (Byte(p, 1) & 0x3F));
    }
    // E4 B8 AD gives 0x4000 | 0x0E00 | 0x2D = 0x4E2D.
    if ((b0 & 0xF0) == 0xE0 && IsContinuation(Byte(p, 1)) && IsContinuation(Byte(p, 2))) {
        *bytes = 3;
        return static_cast<int>(((b0 & 0x0F) << 12) | ((Byte(p, 1) & 0x3F) << 6) | (Byte(p, 2) & 0x3F));
    }
    // F0 9F 98 80 gives 0x1F000 | 0x600 = 0x1F600, a value above the 0xFFFF that BuildGlyphString
    // reports as not supported.
    if ((b0 & 0xF8) == 0xF0 && IsContinuation(Byte(p, 1)) && IsContinuation(Byte(p, 2)) &&
        IsContinuation(Byte(p, 3))) {
        *bytes = 4;
        return static_cast<int>(((b0 & 0x07) << 18) | ((Byte(p, 1) & 0x3F) << 12) | ((Byte(p, 2) & 0x3F) << 6) |
                                (Byte(p, 3) & 0x3F));
    }
    // A stray or unfinished byte stands for itself, as in single-byte text.
    *bytes = 1;
    return static_cast<int>(b0);
}

// Reads one character in any encoding and reports its bytes. The renderer and the cluster flag
// count only for UTF-8; the other encodings ignore both.
int ReadChar(char* text, char encoding, int* bytes, FontRenderer* renderer, bool cluster)
{
    // Widened without sign, so an encoding id of 0x80 or more still matches the constants and the
    // converter table.
    const int enc = static_cast<unsigned char>(encoding);
    switch (enc) {
    case kEncodingSingleByte:
        *bytes = 1;
        return static_cast<int>(Byte(text, 0));
    case kEncodingUtf8:
        return cluster ? ReadCluster(text, bytes, renderer) : Utf8Decode(text, bytes);
    // UTF-16 is read one 16-bit unit at a time, with no joining of surrogate pairs. The bytes 4E
    // 2D give 0x4E2D here and 0x2D4E in the little-endian case.
    case kEncodingUtf16BE:
        *bytes = 2;
        return static_cast<int>((Byte(text, 0) << 8) | Byte(text, 1));
    case kEncodingUtf16LE:
        *bytes = 2;
        return static_cast<int>(Byte(text, 0) | (Byte(text, 1) << 8));
    default:
        break;
    }
    // Other encodings go to the code page table; an id that is not in it is read as single-byte
    // text.
    const int index = FindCodePageConverter(enc);
    if (index >= 0)
        return CodePageConverters[index].converter(reinterpret_cast<const unsigned char*>(text), bytes);
    *bytes = 1;
    return static_cast<int>(Byte(text, 0));
}

// Length in bytes without the terminator, also for UTF-16.
int TextByteLength(char* text, char encoding)
{
    const int enc = static_cast<unsigned char>(encoding);
    if (enc == kEncodingUtf16LE || enc == kEncodingUtf16BE) {
        int pos = 0;
        // Only a zero pair at an even offset ends UTF-16 text. A single zero byte is ordinary
        // there: "A" is 41 00 in little-endian order, where strlen would stop too early.
        while (text[pos] != 0 || text[pos + 1] != 0)
            pos += 2;
        return pos;
    }
    return static_cast<int>(std::strlen(text));
}

int FindCodePageConverter(int encoding)
{
    for (int i = 0; i < kCodePageCount; ++i)
        if (CodePageConverters[i].encoding == encoding)
            return i;
    return -1;
}

// Checks whether the text is well-formed in its lead and continuation bytes. Plain ASCII proves
// nothing and returns the fallback; one bad sequence anywhere returns kEncodingInvalidUtf8. A
// negative length means the text is measured by the rules of the fallback encoding.
int DetectUtf8(char* text, int length, char fallback)
{
    int result = static_cast<unsigned char>(fallback);
    const int len = length < 0 ? TextByteLength(text, fallback) : length;
    for (int pos = 0; pos < len; ++pos) {
        const unsigned b = Byte(text, pos);
        if (b < 0x80)
            continue;
        // Counts the leading one bits, which give the sequence length: 0xE4 is 11100100, so k is
        // 3. A k of 1 is a continuation byte without a lead.
        int k = 0;
        while (k < 8 && (b & (0x80u >> k)) != 0)
            ++k;
        if (k < 2 || k > 6 || pos + k > len)
            return kEncodingInvalidUtf8;
        result = kEncodingUtf8;
        for (int i = 1; i < k; ++i)
            if (!IsContinuation(Byte(text, pos + i)))
                return kEncodingInvalidUtf8;
        // The loop's own ++pos adds the last step of the sequence.
        pos += k - 1;
    }
    return result;
}

// Returns the bytes written including the terminator, or 0 with the buffer untouched when the
// target is not UTF-8.
int ConvertToUtf8(char sourceEncoding, char targetEncoding, char* source, char* buffer, unsigned bufferSize)
{
    if (targetEncoding != kEncodingUtf8)
        return 0;
    char encoding = sourceEncoding;
    // A byte order mark overrides the declared byte order and is skipped. This must come before
    // the length is measured and the characters are read, as both use the final source and
    // encoding.
    if (sourceEncoding == kEncodingUtf16LE || sourceEncoding == kEncodingUtf16BE) {
        if (Byte(source, 0) == 0xFF && Byte(source, 1) == 0xFE) {
            encoding = kEncodingUtf16LE;
            source += 2;
        } else if (Byte(source, 0) == 0xFE && Byte(source, 1) == 0xFF) {
            encoding = kEncodingUtf16BE;
            source += 2;
        }
    }
    const int length = TextByteLength(source, encoding);
    unsigned out = 0;
    for (int pos = 0; pos < length;) {
        int b = 1;
        const unsigned c = static_cast<unsigned>(ReadChar(source + pos, encoding, &b, nullptr, false));
        // A need of 0 marks a code above 0xFFFF, which ends the conversion just as a full buffer
        // does. With a buffer of 4, a three-byte character fits and the result is 4; with a buffer
        // of 3 only the terminator is written and the result is 1.
        const unsigned need = c < 0x80 ? 1 : c < 0x800 ? 2 : c <= 0xFFFF ? 3 : 0;
        // Each character leaves room for the terminator behind it.
        if (need == 0 || out + need >= bufferSize)
            break;
        if (need == 1) {
            buffer[out++] = static_cast<char>(c);
        } else if (need == 2) {
            // 0xE9 becomes C3 A9.
            buffer[out++] = static_cast<char>(0xC0 | (c >> 6));
            buffer[out++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // 0x4E2D becomes E4 B8 AD.
            buffer[out++] = static_cast<char>(0xE0 | (c >> 12));
            buffer[out++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buffer[out++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        pos += b;
    }
    // The loop leaves out below bufferSize, so this fails only for a buffer of size 0, where
    // nothing is written.
    if (out < bufferSize)
        buffer[out++] = 0;
    return static_cast<int>(out);
}

// Turns a character count into a byte offset, stopping at the end of the text. It counts code
// points, not clusters: for UTF-8 bytes 61 C3 A9 E4 B8 AD, n = 2 gives 3.
int FontRenderer::CharsToBytes(char* text, char encoding, int n)
{
    if (n == 0)
        return 0;
    const int length = TextByteLength(text, encoding);
    int pos = 0;
    for (int i = 0; i < n && pos < length; ++i) {
        int b = 1;
        ReadChar(text + pos, encoding, &b, this, false);
        pos += b;
    }
    return pos;
}

void FontRenderer::BuildGlyphString(char* text, char encoding, OTF_GlyphString** holder, bool prepare)
{
    const int length = TextByteLength(text, encoding);
    // A character takes at least one byte, so length codes are enough; the extra slot holds the
    // closing 0.
    int* codes = new int[length + 1];
    int k = 0;
    for (int pos = 0; pos < length; ++k) {
        int b = 1;
        codes[k] = ReadChar(text + pos, encoding, &b, this, false);
        // The code is only reported, then kept, so the record count still matches the characters
        // read.
        if (static_cast<unsigned>(codes[k]) > 0xFFFF)
            std::printf("Not supported char(code value=%d)!!\n", codes[k]);
        pos += b;
    }
    codes[k] = 0;
    // The engine may swap in another new[] array, hence the address. The count k is not updated,
    // so the replacement has to hold at least k codes.
    if (prepare)
        m_engine->prepareCodes(&codes, k);
    SizeGlyphString(holder, k);
    m_engine->getGlyphIndices((*holder)->glyphs, k, codes);
    delete[] codes;
}

// Replaces the holder's contents with count records starting at index. The source must not be the
// holder's own array when count exceeds its size, because growing frees that array before the
// copy.
void CopyGlyphRange(OTF_GlyphString** holder, int, int, OTF_Glyph* glyphs, int index, int count)
{
    SizeGlyphString(holder, count);
    // Whole records: the positioning union holds pointers on 64-bit hosts.
    for (int i = 0; i < count; ++i)
        (*holder)->glyphs[i] = glyphs[index + i];
}

// Uses free to match the calloc in SizeGlyphString. The holder ends up null, so a second call does
// nothing and the holder can be filled again.
void FreeGlyphString(OTF_GlyphString** holder)
{
    if (*holder == nullptr)
        return;
    std::free((*holder)->glyphs);
    std::free(*holder);
    *holder = nullptr;
}

int CountLineFeeds(OTF_GlyphString glyphs)
{
    int n = 0;
    for (int i = 0; i < glyphs.used; ++i)
        if (glyphs.glyphs[i].c == 10)
            ++n;
    return n;
}

// A plain threshold, not a script test: 0x4E2D passes, and so does 0xFE80, which IsArabic accepts
// too.
bool IsWideChar(unsigned c) { return c >= 0x2E80; }
bool IsArabic(unsigned c) { return GetCharScript(c) == kScriptArabic; }
bool IsHebrew(unsigned c) { return GetCharScript(c) == kScriptHebrew; }
bool IsThai(unsigned c) { return GetCharScript(c) == kScriptThai; }
bool HasArabic(OTF_GlyphString glyphs) { return AnyGlyph<IsArabic>(glyphs); }
bool HasHebrew(OTF_GlyphString glyphs) { return AnyGlyph<IsHebrew>(glyphs); }
bool HasThai(OTF_GlyphString glyphs) { return AnyGlyph<IsThai>(glyphs); }

// The ranges do not overlap, so at most one row can match. Codes outside them, such as Latin
// letters or 0x3042, give kScriptNone.
int GetCharScript(unsigned c)
{
    for (const ScriptRange& r : kScriptRanges)
        if (c >= r.first && c <= r.last)
            return r.script;
    return kScriptNone;
}

// The first character with a known script decides for the whole string. Digits, spaces and Latin
// letters before it are passed over, and mixed text gets the script that comes first.
int GetTextScript(OTF_GlyphString glyphs)
{
    for (int i = 0; i < glyphs.used; ++i) {
        const int script = GetCharScript(static_cast<unsigned>(glyphs.glyphs[i].c));
        if (script != kScriptNone)
            return script;
    }
    return kScriptNone;
}

// Prints the bitmap to stdout as one character per pixel, followed by an empty line.
void DumpGlyphBitmap(unsigned char* bitmap, int rows, int width, bool mono)
{
    // Clears both sizes if either is negative, since the cast to size_t would turn a negative one
    // into a huge allocation.
    if (rows < 0 || width < 0)
        rows = width = 0;
    std::vector<char> map(static_cast<size_t>(rows) * width, '.');
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < width; ++c) {
            char& cell = map[static_cast<size_t>(r) * width + c];
            if (mono) {
                const unsigned byte = bitmap[r * width + c / 8];
                // The leftmost pixel is the highest bit: column 10 tests 0x20 in the second byte
                // of its row.
                if (byte & (0x80u >> (c % 8)))
                    cell = '#';
                continue;
            }
            const unsigned v = bitmap[r * width + c];
            // Coverage in steps of 64, with 0 kept apart so that the faintest edge still shows: 1
            // prints '-', 100 prints '*'.
            cell = v == 0 ? '.' : v < 64 ? '-' : v < 128 ? '*' : v < 192 ? '%' : '#';
        }
    }
    for (int r = 0; r < rows; ++r) {
        std::fwrite(map.data() + static_cast<size_t>(r) * width, 1, width, stdout);
        std::fputc('\n', stdout);
    }
    std::fputc('\n', stdout);
}
