// Text decoding: code points from the renderer's text encodings, lengths,
// glyph strings, UTF-8 checks and conversion, character classes and script
// detection.
#pragma once

#include <otf.h>

class FontRenderer;

// Text encoding ids.
constexpr int kEncodingSingleByte = 0;
constexpr int kEncodingUtf16LE = 1;
constexpr int kEncodingUtf16BE = 2;
constexpr int kEncodingUtf8 = 3;
constexpr int kEncodingCP1256 = 20;
constexpr int kEncodingCP874 = 24;
constexpr int kEncodingCP950 = 32;
constexpr int kEncodingCP936 = 33;
constexpr int kEncodingCP932 = 34;
constexpr int kEncodingCP949 = 35;

// DetectUtf8's answer for a text holding an invalid sequence.
constexpr int kEncodingInvalidUtf8 = 255;

// Script ids of GetCharScript.
enum TextScript {
    kScriptNone = 0,
    kScriptArabic = 1,
    kScriptHebrew = 2,
    kScriptDevanagari = 3,
    kScriptBengali = 4,
    kScriptGurmukhi = 5,
    kScriptGujarati = 6,
    kScriptOriya = 7,
    kScriptTamil = 8,
    kScriptTelugu = 9,
    kScriptKannada = 10,
    kScriptMalayalam = 11,
    kScriptSinhala = 12,
    kScriptLimbu = 13,
    kScriptSylotiNagri = 14,
    kScriptThai = 15,
    kScriptCjk = 16,
};

// The code point at `text`; `bytes` receives its length (with `cluster` in
// UTF-8: the length of the whole cluster the renderer's engine reports).
int ReadChar(char* text, char encoding, int* bytes, FontRenderer* renderer, bool cluster);
int Utf8Decode(char* p, int* bytes);
int TextByteLength(char* text, char encoding);
int FindCodePageConverter(int encoding);
// 3 for valid UTF-8 with multi-byte sequences, 255 for an invalid sequence,
// the fallback (0-255) for plain 7-bit text. A negative length measures the text.
int DetectUtf8(char* text, int length, char fallback);
// Bytes written, terminator included; 0 when targetEncoding is not UTF-8.
int ConvertToUtf8(char sourceEncoding, char targetEncoding, char* source, char* buffer, unsigned bufferSize);

void CopyGlyphRange(OTF_GlyphString** holder, int size, int used, OTF_Glyph* glyphs, int index, int count);
void FreeGlyphString(OTF_GlyphString** holder);
int CountLineFeeds(OTF_GlyphString glyphs);

bool IsWideChar(unsigned c);
bool IsArabic(unsigned c);
bool IsHebrew(unsigned c);
bool IsThai(unsigned c);
bool HasArabic(OTF_GlyphString glyphs);
bool HasHebrew(OTF_GlyphString glyphs);
bool HasThai(OTF_GlyphString glyphs);
int GetCharScript(unsigned c);
int GetTextScript(OTF_GlyphString glyphs);

void DumpGlyphBitmap(unsigned char* bitmap, int rows, int width, bool mono);
