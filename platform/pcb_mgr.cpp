/*
 * Reads one small text file per board entry into an array of names and 64-bit descriptors, and
 * turns a descriptor into GPIO, PWM or ADC calls. pcbMgr_Init makes the array current in g_table,
 * and lookups by name or index copy descriptors out of it. The pin functions don't need the table:
 * they decode type, number and settings from the descriptor they're given. No lock guards g_table,
 * so loading has to finish before other threads look names up.
 */
#include "platform/pcb_mgr.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "platform/board.h"
#include "platform/gpio.h"
#include "platform/io_reg.h"
#include "platform/pwm_adc.h"

namespace {

constexpr const char* kEnumDir = "/sys/velmora_boards/pcb_enum";
constexpr size_t kMaxEntryText = 4096;

// The current table; every load makes a new one current.
PCB_ENUM_ENTRY* g_table = nullptr;

// Register writes of a board with an open-cell panel.
struct RegWrite {
    uint32_t addr, value;
};
constexpr RegWrite kOpenCellWrites[] = {
    {0xb80008a0, 0x43000000},
    {0xb80008a8, 0x00004040},
    {0xb80008ac, 0x40400000},
    {0xb8000890, 0x40000000},
};

const char* const kGpioTypeLabel[] = {"INPUT", "OUTPUT", "TRI_IO"};

DIR* open_enum_dir() { return board_opendir(kEnumDir); }

bool is_dot_entry(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

size_t count_entries(DIR* dir)
{
    size_t count = 0;
    while (dirent* e = readdir(dir)) {
        if (!is_dot_entry(e->d_name))
            ++count;
    }
    return count;
}

// Reads at most kMaxEntryText bytes of an entry file; false when it cannot
// be opened.
bool read_entry(const std::string& path, char* text)
{
    FILE* f = board_fopen(path.c_str(), "r");
    if (f == nullptr)
        return false;
    // n is the real length, and the terminator goes right behind it. At the limit it lands in
    // text[4096], so the caller's buffer needs kMaxEntryText + 1 bytes.
    size_t n = fread(text, 1, kMaxEntryText, f);
    text[n] = '\0';
    fclose(f);
    return true;
}

// Second pass: fills `table` (capacity entries plus the terminator), or
// prints every entry without one.
void fill_table(DIR* dir, PCB_ENUM_ENTRY* table, size_t capacity)
{
    std::vector<char> buffer(kMaxEntryText + 1);
    char* text = buffer.data();
    size_t used = 0;
    while (dirent* e = readdir(dir)) {
        if (is_dot_entry(e->d_name))
            continue;
        std::string path = std::string(kEnumDir) + "/" + e->d_name;
        if (!read_entry(path, text))
            continue;
        if (table == nullptr) {
            printf("%s  %s", path.c_str(), text);
            continue;
        }
        // Files that appeared after the count find no room and are left out, which keeps the last
        // slot for the terminator.
        if (used >= capacity)
            continue;
        // Base 0 lets the text choose its notation, such as a 0x prefix for hexadecimal. For
        // example, 0x01000503 decodes as type 3 (GPIO), pin 5, io type 0 (input), invert 1.
        table[used].desc = strtoull(text, nullptr, 0);
        // The table owns this copy, since readdir may reuse the storage behind d_name; free_table
        // releases it.
        table[used].name = strdup(e->d_name);
        ++used;
        // The end marker moves along behind each stored entry. used is at most capacity here,
        // which is the extra slot.
        table[used] = {0, nullptr};
    }
}

bool entry_is_end(const PCB_ENUM_ENTRY& e) { return e.name == nullptr || e.name[0] == '\0'; }

// Tables are loaded before other threads look names up, so the table a load
// replaced has no readers left.
void free_table(PCB_ENUM_ENTRY* table)
{
    if (table == nullptr)
        return;
    for (PCB_ENUM_ENTRY* e = table; e->name != nullptr; ++e)
        free(e->name);
    free(table);
}

// Logical level of a GPIO pin for value V.
int gpio_level(PCB_PIN_DESC d, int value)
{
    // Any nonzero invert field swaps the level. Without it the value passes through as it is, so
    // set_gpio_pin reduces it to 0 or 1 itself.
    if (pcb_gpio_invert(d) != 0)
        return value == 0 ? 1 : 0;
    return value;
}

struct GpioOps {
    int (*set)(int, int);
    int (*get)(int);
};

GpioOps gpio_ops(PCB_PIN_DESC d)
{
    if (pcb_pin_type(d) == PCB_PIN_TYPE_ISO_GPIO)
        return {setISOGPIO, getISOGPIO};
    return {setGPIO, getGPIO};
}

int set_gpio_pin(PCB_PIN_DESC d, int value)
{
    GpioOps ops = gpio_ops(d);
    int pin = int(pcb_pin_number(d));
    int level = gpio_level(d, value);
    switch (pcb_gpio_io_type(d)) {
    case PCB_GPIO_TYPE_INPUT:
        ops.get(pin);
        return 0;
    case PCB_GPIO_TYPE_OUTPUT:
        ops.set(pin, level != 0 ? 1 : 0);
        return 0;
    // A high level is set and then released, while a low one stays driven. With invert set, value
    // 1 becomes level 0 and takes the low branch.
    case PCB_GPIO_TYPE_TRI_IO:
        if (level != 0) {
            ops.set(pin, 1);
            ops.get(pin);  // released to input: the line is pulled up
        } else {
            ops.set(pin, 0);
        }
        return 0;
    default:
        printf("wrong GPIO type\n");
        return -1;
    }
}

int read_level(PCB_PIN_DESC d, int level)
{
    int v = level != 0 ? 1 : 0;
    return pcb_gpio_invert(d) != 0 ? 1 - v : v;
}

int get_gpio_pin(PCB_PIN_DESC d)
{
    GpioOps ops = gpio_ops(d);
    int pin = int(pcb_pin_number(d));
    switch (pcb_gpio_io_type(d)) {
    case PCB_GPIO_TYPE_INPUT:
        return read_level(d, ops.get(pin));
    case PCB_GPIO_TYPE_OUTPUT:
        return pcb_gpio_invert(d) != 0 ? 1 : 0;
    case PCB_GPIO_TYPE_TRI_IO:
        // The 1 is written before the read, so that a low left by set_gpio_pin doesn't mask what
        // the line carries.
        ops.set(pin, 1);
        return read_level(d, ops.get(pin));
    default:
        printf("wrong GPIO type\n");
        return 1;
    }
}

// Answers 0 for a hit and 1 for a miss. The limit itself still hits: with hit value 128 and
// tolerance 5, readings 123 to 133 give 0 and 134 gives 1.
int adc_hit(PCB_PIN_DESC d)
{
    int value = Lsadc_Read(int(pcb_pin_number(d)));
    int hit = int(pcb_adc_hit_value(d));
    int tolerance = int(pcb_adc_tolerance(d));
    printf("value = %x\n", value);
    printf("hitvalue = %x\n", hit);
    printf("torrence = %x\n", tolerance);
    return abs(value - hit) > tolerance ? 1 : 0;
}

int set_pwm_duty(PCB_PIN_DESC d, int duty)
{
    int ch = int(pcb_pin_number(d));
    switch (pcb_pin_type(d)) {
    case PCB_PIN_TYPE_UNIPWM: UniPwm_SetDuty(ch, duty); break;
    case PCB_PIN_TYPE_ISO_UNIPWM: IsoUniPwm_SetDuty(ch, duty); break;
    case PCB_PIN_TYPE_PWM: Pwm_SetDuty(ch, duty); break;
    case PCB_PIN_TYPE_ISO_PWM: IsoPwm_SetDuty(ch, duty); break;
    default: break;
    }
    return 0;
}

// frequency is a parameter so that pcbMgr_InitPin can pass the descriptor's value and
// pcbMgr_SetPwmFreq another. The rest comes from the descriptor, so a frequency change passes the
// initial duty again, not one set since by pcbMgr_SetPwmDuty.
void setup_pwm(PCB_PIN_DESC d, uint32_t frequency)
{
    int ch = int(pcb_pin_number(d));
    int route = int(pcb_pwm_route(d));
    uint32_t total = pcb_pwm_total(d);
    uint32_t duty = pcb_pwm_init_duty(d);
    int invert = int(pcb_pwm_invert(d));
    switch (pcb_pin_type(d)) {
    case PCB_PIN_TYPE_UNIPWM: UniPwm_Setup(ch, route, frequency, total, duty, invert); break;
    case PCB_PIN_TYPE_ISO_UNIPWM: IsoUniPwm_Setup(ch, route, frequency, total, duty, invert); break;
    case PCB_PIN_TYPE_PWM: Pwm_Setup(ch, frequency, total, duty, invert); break;
    case PCB_PIN_TYPE_ISO_PWM: IsoPwm_Setup(ch, frequency, total, duty, invert); break;
    default: break;
    }
}

// Relies on the four PWM types having consecutive values, 5 to 8.
bool is_pwm_type(unsigned type) { return type >= PCB_PIN_TYPE_UNIPWM && type <= PCB_PIN_TYPE_ISO_PWM; }

int dump_gpio(PCB_PIN_DESC d)
{
    static const char* const kPrefix[] = {"EMCU_GPIO", "GPIO", "ISO_GPIO"};
    static const char* const kWrong[] = {"wrong EMCU GPIO type", "wrong GPIO type", "wrong ISO_GPIO type"};
    // Maps types 2, 3 and 4 to index 0, 1 and 2 of both string arrays. Callers must pass one of
    // these three types, as dump_fields does.
    unsigned kind = pcb_pin_type(d) - PCB_PIN_TYPE_EMCU_GPIO;
    unsigned io = pcb_gpio_io_type(d);
    if (io > PCB_GPIO_TYPE_TRI_IO) {
        printf("%s\n", kWrong[kind]);
        return -1;
    }
    if (io == PCB_GPIO_TYPE_INPUT)
        printf("%s_%d \nType = %s \nInvert=%d\n", kPrefix[kind], pcb_pin_number(d), kGpioTypeLabel[io],
               pcb_gpio_invert(d));
    else
        printf("%s_%d \nType = %s \nInvert=%d \ninit_value = %d\n", kPrefix[kind], pcb_pin_number(d),
               kGpioTypeLabel[io], pcb_gpio_invert(d), pcb_gpio_init_value(d));
    return 0;
}

int dump_fields(PCB_PIN_DESC d)
{
    switch (pcb_pin_type(d)) {
    case PCB_PIN_TYPE_UNUSED:
        printf("Unused pin\n");
        return 0;
    case PCB_PIN_TYPE_LSADC:
        printf("LSADC%d %s \nHitvalue = %d \ntolerance=%d\n", pcb_pin_number(d),
               pcb_adc_mode(d) != 0 ? "CURRENT" : "VOLTAGE", pcb_adc_hit_value(d), pcb_adc_tolerance(d));
        return 0;
    case PCB_PIN_TYPE_EMCU_GPIO:
    case PCB_PIN_TYPE_GPIO:
    case PCB_PIN_TYPE_ISO_GPIO:
        return dump_gpio(d);
    case PCB_PIN_TYPE_UNIPWM:
    case PCB_PIN_TYPE_ISO_UNIPWM:
        printf("%s_%d \npwm_num=%d, Invert=%d \nfreq = %d\ninit_value = %d\n",
               pcb_pin_type(d) == PCB_PIN_TYPE_UNIPWM ? "UNIPWM" : "ISO_UNIPWM", pcb_pin_number(d),
               pcb_pwm_route(d), pcb_pwm_invert(d), int(pcb_pwm_frequency(d)), pcb_pwm_init_duty(d));
        return 0;
    case PCB_PIN_TYPE_PWM:
    case PCB_PIN_TYPE_ISO_PWM:
        printf("%s_%d \nInvert=%d \nfreq = %d\ninit_value = %d\n",
               pcb_pin_type(d) == PCB_PIN_TYPE_PWM ? "PWM" : "ISO_PWM", pcb_pin_number(d), pcb_pwm_invert(d),
               int(pcb_pwm_frequency(d)), pcb_pwm_init_duty(d));
        return 0;
    default:
        printf("undefined pin type !!!!!!!!\n");
        return -1;
    }
}

}  // namespace

// Goes through the directory twice, to count and then to fill, so the table is allocated once. The
// caller owns the new table; an older one in *dest is overwritten, not freed, which is why
// pcbMgr_Init keeps the old pointer.
int pcbMgr_LoadEnumTable(PCB_ENUM_ENTRY** dest)
{
    DIR* dir = open_enum_dir();
    if (dir == nullptr) {
        printf("miss %s", kEnumDir);
        return -1;
    }
    size_t count = count_entries(dir);
    closedir(dir);

    PCB_ENUM_ENTRY* table = nullptr;
    if (dest != nullptr) {
        // One entry more than counted, for the terminator. The zero fill makes this a valid empty
        // table from the start, even if no file can be read.
        table = static_cast<PCB_ENUM_ENTRY*>(calloc(count + 1, sizeof(PCB_ENUM_ENTRY)));
        if (table == nullptr) {
            printf("out of memory \n");
            return -1;
        }
        *dest = table;
    }

    dir = open_enum_dir();
    if (dir == nullptr) {
        printf("miss %s", kEnumDir);
        return -1;
    }
    fill_table(dir, table, count);
    closedir(dir);
    return 0;
}

int pcbMgr_Init()
{
    PCB_ENUM_ENTRY* previous = g_table;
    pcbMgr_LoadEnumTable(&g_table);
    // The pointer changes only when a new table was allocated. If the load fails before that, the
    // old table stays in use and must not be freed.
    if (g_table != previous)
        free_table(previous);
    if (pcbMgr("BREXTON_OPEN_CELL_PANEL", nullptr) == 0) {
        for (const RegWrite& w : kOpenCellWrites)
            IoReg_Write32(w.addr, w.value);
    }
    return 0;
}

int pcbMgr(const char* enum_name, PCB_PIN_DESC* out)
{
    if (enum_name == nullptr) {
        printf("[pcbMgr] enum_name = {NULL}\n");
        return -1;
    }
    // Searches in load order, and the first equal name wins. With no table loaded the loop is
    // skipped, and the name counts as not found with *out untouched.
    for (PCB_ENUM_ENTRY* e = g_table; e != nullptr && !entry_is_end(*e); ++e) {
        if (strcmp(e->name, enum_name) == 0) {
            if (out != nullptr)
                *out = e->desc;
            return 0;
        }
    }
    printf("[pcbMgr] %s can't find\n", enum_name);
    return -1;
}

int pcbMgr_GetByIndex(int index, PCB_PIN_DESC* out)
{
    if (g_table == nullptr || index < 0)
        return -1;
    // The table doesn't store its length, so each earlier entry is checked first. An index past
    // the end stops at the terminator.
    for (int i = 0; i < index; ++i) {
        if (entry_is_end(g_table[i]))
            return -1;
    }
    if (entry_is_end(g_table[index]))
        return -1;
    if (out != nullptr)
        *out = g_table[index].desc;
    return 0;
}

int pcbMgr_SetPin(PCB_PIN_DESC desc, int value)
{
    unsigned type = pcb_pin_type(desc);
    // EMCU pins aren't driven here: the io type is checked, and a valid one reports success.
    if (type == PCB_PIN_TYPE_EMCU_GPIO) {
        if (pcb_gpio_io_type(desc) > PCB_GPIO_TYPE_TRI_IO) {
            printf("wrong EMCU GPIO type\n");
            return -1;
        }
        return 0;
    }
    if (type == PCB_PIN_TYPE_GPIO || type == PCB_PIN_TYPE_ISO_GPIO)
        return set_gpio_pin(desc, value);
    if (is_pwm_type(type))
        return set_pwm_duty(desc, value);
    return 0;
}

void pcbMgr_SetPinByName(const char* enum_name, int value)
{
    PCB_PIN_DESC desc;
    if (pcbMgr(enum_name, &desc) == 0)
        pcbMgr_SetPin(desc, value);
}

// The result depends on the type: an ADC pin gives 0 for a hit, a GPIO input its logical level, a
// PWM pin a fixed 0. Types that can't be read give 1, the same as an ADC miss.
int pcbMgr_GetPin(PCB_PIN_DESC desc)
{
    unsigned type = pcb_pin_type(desc);
    if (type == PCB_PIN_TYPE_LSADC)
        return adc_hit(desc);
    if (type == PCB_PIN_TYPE_GPIO || type == PCB_PIN_TYPE_ISO_GPIO)
        return get_gpio_pin(desc);
    if (is_pwm_type(type))
        return 0;
    return 1;
}

int pcbMgr_InitPin(PCB_PIN_DESC desc)
{
    unsigned type = pcb_pin_type(desc);
    if (type == PCB_PIN_TYPE_LSADC) {
        Lsadc_Setup(int(pcb_pin_number(desc)), pcb_adc_mode(desc) == 0);
        return 0;
    }
    if (type == PCB_PIN_TYPE_GPIO || type == PCB_PIN_TYPE_ISO_GPIO) {
        switch (pcb_gpio_io_type(desc)) {
        case PCB_GPIO_TYPE_INPUT:
            pcbMgr_GetPin(desc);
            return 0;
        case PCB_GPIO_TYPE_OUTPUT:
        case PCB_GPIO_TYPE_TRI_IO:
            // Going through pcbMgr_SetPin applies the inversion: an initial value of 1 on an
            // inverted pin becomes level 0.
            return pcbMgr_SetPin(desc, int(pcb_gpio_init_value(desc)));
        default:
            printf("wrong GPIO type\n");
            return -1;
        }
    }
    if (is_pwm_type(type))
        setup_pwm(desc, pcb_pwm_frequency(desc));
    return 0;
}

int pcbMgr_SetPwmDuty(PCB_PIN_DESC desc, int duty) { return set_pwm_duty(desc, duty); }

int pcbMgr_SetPwmFreq(PCB_PIN_DESC desc, uint32_t frequency)
{
    if (is_pwm_type(pcb_pin_type(desc)))
        setup_pwm(desc, frequency);
    return 0;
}

int pcbMgr_DumpPin(PCB_PIN_DESC desc)
{
    printf("\n============================================\n");
    int result = dump_fields(desc);
    printf("============================================\n");
    return result;
}

void pcbMgr_DumpAll()
{
    printf("\n============================================\n");
    for (PCB_ENUM_ENTRY* e = g_table; e != nullptr && !entry_is_end(*e); ++e) {
        printf("@name = %s@0x%" PRIx64, e->name, e->desc);
        // Other entries, such as BREXTON_OPEN_CELL_PANEL, show only their raw value.
        if (strncmp(e->name, "PIN", 3) == 0)
            pcbMgr_DumpPin(e->desc);
        printf("\n");
    }
}
