// Board system parameters: the TV-system reader.
#include "installer/system_params.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/board.h"
#include "platform/board_handle.h"

namespace {

// The whole file as one terminated text.
std::string read_all(FILE* f)
{
    std::string text;
    char chunk[256];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    return text;
}

// Value of the first "tv_system=" in `text`; NTSC unless it names PAL.
int parse_tv_system(const std::string& text)
{
    static const char kKey[] = "tv_system=";
    size_t at = text.find(kKey);
    if (at == std::string::npos)
        return TV_SYSTEM_NTSC;
    const char* value = text.c_str() + at + strlen(kKey);
    if (strncmp(value, "NTSC", 4) == 0)
        return TV_SYSTEM_NTSC;
    if (strncmp(value, "PAL", 3) == 0)
        return TV_SYSTEM_PAL;
    return TV_SYSTEM_NTSC;
}

}  // namespace

int get_tv_system()
{
    BoardFile f(board_fopen(SYSTEM_PARAMETERS_FILE, "r"));
    if (!f.is_open()) {
        fprintf(stderr, "Can not open system parameters file! (%s)\n", strerror(errno));
        return TV_SYSTEM_NTSC;
    }
    // Read as a whole, so that a key across a read boundary is still found.
    int tv = parse_tv_system(read_all(f.get()));
    printf("\nGot encoding system: %d (%s)\n", tv, tv == TV_SYSTEM_NTSC ? "NTSC" : "PAL");
    return tv;
}
