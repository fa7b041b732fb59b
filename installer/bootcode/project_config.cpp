/*
 * Reads a header of #define lines as plain text, without a preprocessor, and keeps the recognised
 * settings in the global PROJECT_CONFIG. A parse first clears that record, then compares the start
 * of the lines with fixed names and the logo table. Some lines count by their mere presence;
 * others hand their third token to the number or string helpers. Conditional blocks are not
 * evaluated, so a definition inside a disabled one still counts.
 */
#include "installer/bootcode/project_config.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/bootcode/nand_ctrl.h"
#include "installer/extracted_tree.h"
#include "platform/board_handle.h"

PROJECT_CONFIG_RECORD PROJECT_CONFIG;

namespace {

constexpr size_t LINE_SIZE = 1024;

enum class Field { Source, Type, Offset, Reg5370, Reg5374, Reg5378, Reg537c };

// The name to look for is the logo prefix plus `suffix`. Each type has a line of its own, so the
// type comes from this table and not from the text after the name.
struct LogoLine {
    const char* suffix;
    Field field;
    uint8_t type;  // for the Type lines
};

// The ten lines of each logo, in the order they are compared.
const LogoLine kLogoLines[] = {
    {"_Source_FLASH", Field::Source, 0}, {"_Type_NTSC", Field::Type, 0},   {"_Type_PAL", Field::Type, 1},
    {"_Type_1080p50", Field::Type, 2},   {"_Type_1080p60", Field::Type, 3}, {"_Offset", Field::Offset, 0},
    {"_Reg5370", Field::Reg5370, 0},     {"_Reg5374", Field::Reg5374, 0},  {"_Reg5378", Field::Reg5378, 0},
    {"_Reg537c", Field::Reg537c, 0},
};

bool starts_with(const char* line, const char* text) { return strncmp(line, text, strlen(text)) == 0; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Start of the third blank- or tab-separated token, or null.
const char* third_token(const char* line)
{
    // For "#define Logo_Offset 64" the first two rounds skip "#define" and "Logo_Offset"; the
    // third returns a pointer to the 6, inside the caller's line. Nothing is copied or terminated.
    const char* p = line;
    for (int t = 0; t < 3; ++t) {
        while (*p != '\0' && is_blank(*p))
            ++p;
        if (*p == '\0')
            return nullptr;
        if (t == 2)
            return p;
        while (*p != '\0' && !is_blank(*p))
            ++p;
    }
    return nullptr;
}

int32_t parse_decimal(const char* text)
{
    // Values outside 32 bits saturate instead of wrapping: 3000000000 gives 2147483647.
    long long v = strtoll(text, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return int32_t(v);
}

// Without a third token the field stays as it was, which is 0 unless an earlier line set it.
void set_hex(const char* line, uint32_t* field)
{
    int32_t v;
    if (parse_int_value(line, &v, 16) == 0)
        *field = uint32_t(v);
}

void reset_record()
{
    // This pointer owns a heap block. Losing it in the memset would leak the block, which the next
    // custom value line frees.
    char* text = PROJECT_CONFIG.custom_value;
    memset(&PROJECT_CONFIG, 0, sizeof PROJECT_CONFIG);
    PROJECT_CONFIG.custom_value = text;
}

void apply_logo(LOGO_CONFIG* logo, const LogoLine& l, const char* line)
{
    switch (l.field) {
    case Field::Source: logo->source_flash = 1; break;
    case Field::Type: logo->type = l.type; break;
    case Field::Offset: {
        int32_t v;
        if (parse_int_value(line, &v, 10) == 0)
            logo->offset = v;
        break;
    }
    case Field::Reg5370: set_hex(line, &logo->reg5370); break;
    case Field::Reg5374: set_hex(line, &logo->reg5374); break;
    case Field::Reg5378: set_hex(line, &logo->reg5378); break;
    case Field::Reg537c: set_hex(line, &logo->reg537c); break;
    default: break;
    }
}

// The logo line `line` names, if any; true when one matched.
bool match_logo(const char* line)
{
    for (int n = 1; n <= PROJECT_CONFIG_LOGOS; ++n) {
        char name[24];
        // Logo 1 has no number: its lines start with "#define Logo_", those of logo 2 with
        // "#define Logo2_". The underscore that opens each suffix keeps the names apart.
        if (n == 1)
            snprintf(name, sizeof name, "#define Logo");
        else
            snprintf(name, sizeof name, "#define Logo%d", n);
        for (const LogoLine& l : kLogoLines) {
            char text[48];
            snprintf(text, sizeof text, "%s%s", name, l.suffix);
            if (starts_with(line, text)) {
                apply_logo(project_config_logo(n), l, line);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

LOGO_CONFIG* project_config_logo(int n)
{
    if (n < 1 || n > PROJECT_CONFIG_LOGOS)
        return nullptr;
    // The logos sit in two arrays, so n = 6 is logo5_8[1].
    return n <= 4 ? &PROJECT_CONFIG.logo1_4[n - 1] : &PROJECT_CONFIG.logo5_8[n - 5];
}

int parse_int_value(const char* line, int32_t* out, int base)
{
    if (base != 10 && base != 16)
        return -1;
    const char* token = third_token(line);
    if (token == nullptr)
        return -1;
    *out = base == 16 ? int32_t(parse_hex_text(token)) : parse_decimal(token);
    return 0;
}

char* parse_string_value(char* line)
{
    const char* separators = " \t\"";
    char* save = nullptr;
    // strtok_r writes zeros into the line, and the result points into it. A quoted value comes
    // back without its quotes and ends at its first blank.
    char* token = strtok_r(line, separators, &save);
    for (int t = 1; token != nullptr && t < 3; ++t)
        token = strtok_r(nullptr, separators, &save);
    return token;
}

int parse_project_config(const char* path)
{
    // Clearing before the open means that a missing file doesn't leave the previous parse's
    // settings in force.
    reset_record();
    BoardFile f = open_regular_file(path, "r");
    if (!f.is_open()) {
        printf("load %s failed!\n", path);
        return -1;
    }
    char line[LINE_SIZE];
    while (fgets(line, sizeof line, f.get()) != nullptr) {
        if (starts_with(line, "#define Rescue_Source_USB")) {
            PROJECT_CONFIG.rescue_source_usb = 1;
        } else if (starts_with(line, "#define Board_USB_Driver_Enabled")) {
            PROJECT_CONFIG.board_usb_driver_enabled = 1;
        } else if (starts_with(line, "#define Param_MAC_hi")) {
            set_hex(line, &PROJECT_CONFIG.mac_hi);
        } else if (starts_with(line, "#define Param_MAC_lo")) {
            set_hex(line, &PROJECT_CONFIG.mac_lo);
        } else if (match_logo(line)) {
            continue;
        } else if (starts_with(line, "#define custom_value")) {
            PROJECT_CONFIG.custom_value_present = 1;
            // Splitting cuts `line` at its separators, so the error message needs this full copy.
            char whole[LINE_SIZE];
            memcpy(whole, line, sizeof whole);
            char* value = parse_string_value(line);
            if (value == nullptr) {
                printf("fail to parse \"%s\"\n", whole);
                return -1;
            }
            size_t n = strlen(value);
            char* copy = static_cast<char*>(calloc(1, n + 1));
            if (copy == nullptr)
                return -1;
            memcpy(copy, value, n);
            // The old text goes only once the new copy exists; a repeated line replaces it without
            // a leak.
            free(PROJECT_CONFIG.custom_value);
            PROJECT_CONFIG.custom_value = copy;
        }
    }
    return 0;
}
