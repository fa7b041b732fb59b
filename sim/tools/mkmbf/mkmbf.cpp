// mkmbf: builds a ".mbf" font for the font kit from an outline font file.
//   mkmbf [-i face-index] [-f font-id] input.ttf output.mbf
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "mbf_format.h"

namespace {

// Wraps an outline font in a fixed header that is followed by the input file's bytes unchanged.
// main reads the whole file into memory, has FreeType open it only to confirm that it is scalable
// and to take its metrics and family name, then writes header and data. A bad command line exits
// with 2, later failures with 1.
int Usage()
{
    std::fprintf(stderr, "usage: mkmbf [-i face-index] [-f font-id] input-font output.mbf\n");
    return 2;
}

// Base 0 accepts decimal, 0x and leading-0 octal: "0x10" gives 16, while "12a" and an empty string
// are refused. A value too large for strtoul comes back as ULONG_MAX and fails the range test.
// *out changes only on success.
bool ParseNumber(const char* text, unsigned long max, unsigned long* out)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || v > max)
        return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned long faceIndex = 0;
    unsigned long fontId = 1;
    int arg = 1;
    for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
        unsigned long* target = std::strcmp(argv[arg], "-i") == 0 ? &faceIndex
                                : std::strcmp(argv[arg], "-f") == 0 ? &fontId : nullptr;
        if (target == nullptr || !ParseNumber(argv[arg + 1], 0xFFFE, target))
            return Usage();
    }
    if (argc - arg != 2)
        return Usage();
    const char* input = argv[arg];
    const char* output = argv[arg + 1];

    std::ifstream in(input, std::ios::binary | std::ios::ate);
    const std::streamoff length = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    // An unreadable, empty or oversized file leaves the vector empty, so the single test below
    // covers all three.
    std::vector<char> data(length > 0 && length <= 0x7FFFFFFF ? static_cast<size_t>(length) : 0);
    in.seekg(0);
    if (data.empty() || !in.read(data.data(), static_cast<std::streamsize>(data.size()))) {
        std::fprintf(stderr, "mkmbf: cannot read %s\n", input);
        return 1;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // FreeType reads from data without copying it, so the buffer must outlive the face.
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()),
                           static_cast<FT_Long>(faceIndex), &face) != 0 ||
        !FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        std::fprintf(stderr, "mkmbf: %s is not a scalable font\n", input);
        // This also releases the face, if one was opened.
        if (library != nullptr)
            FT_Done_FreeType(library);
        return 1;
    }
    MbfFileHeader header{};
    std::memcpy(header.magic, kMbfMagic, 4);
    header.headerSize = sizeof(MbfFileHeader);
    header.fontCount = 1;
    header.fontIds[0] = static_cast<uint16_t>(fontId);
    header.dataOffset = sizeof(MbfFileHeader);
    header.dataSize = static_cast<uint32_t>(data.size());
    header.faceIndex = static_cast<uint32_t>(faceIndex);
    header.unitsPerEm = face->units_per_EM;
    header.ascender = face->ascender;
    header.descender = face->descender;
    if (face->family_name != nullptr)
        std::strncpy(header.name, face->family_name, sizeof(header.name) - 1);
    // Nothing may use face after this, which is why the name and metrics are copied first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (header.ascender <= header.descender) {
        std::fprintf(stderr, "mkmbf: %s has no usable ascender and descender\n", input);
        return 1;
    }

    const std::string partial = std::string(output) + ".part";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Closing flushes, so the test below also sees late write errors. Only a complete file is
    // renamed to the output name; a failed write leaves an earlier output as it was.
    out.close();
    if (!out || std::rename(partial.c_str(), output) != 0) {
        std::remove(partial.c_str());
        std::fprintf(stderr, "mkmbf: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
