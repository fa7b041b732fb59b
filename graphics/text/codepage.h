// Code-page converters: decode one character of a Windows code page (1256,
// 874, 950, 936, 932, 949) to its Unicode code point.
#pragma once

// Reads one or two bytes at `bytes`, returns the code point (0 when the code
// page maps nothing there) and stores the bytes read (1 or 2) in `consumed`.
// Never reads past a zero first byte.
typedef int (*CodePageConverter)(const unsigned char* bytes, int* consumed);

int CP936ToUnicode(const unsigned char* bytes, int* consumed);
int CP950ToUnicode(const unsigned char* bytes, int* consumed);
int CP1256ToUnicode(const unsigned char* bytes, int* consumed);
int CP932ToUnicode(const unsigned char* bytes, int* consumed);
int CP949ToUnicode(const unsigned char* bytes, int* consumed);
int CP874ToUnicode(const unsigned char* bytes, int* consumed);

struct CodePageEntry {
    CodePageConverter converter;
    int encoding;   // the renderer's text encoding id
};

constexpr int kCodePageCount = 6;
extern const CodePageEntry CodePageConverters[kCodePageCount];
