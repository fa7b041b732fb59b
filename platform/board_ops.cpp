/*
 * Keeps a process-wide table of untyped function pointers and sends board calls through it.
 * board_init fills the table through board_setup; a wrapper then casts its slot back to the form
 * it was installed with and calls it, or uses its fallback if the slot is empty. Until set-up, and
 * again after board_clear, the wrappers have only those fallbacks. The source tables are constants
 * and can be read at any time. The function table has no lock, so filling or clearing it must not
 * overlap with calls.
 */
#include "platform/board_ops.h"

#include <cstdio>
#include <cstring>

#include "platform/gpio.h"
#include "platform/pcb_mgr.h"
#include "platform/upper_ops.h"  // with the board's assertion (board_assert.h)

namespace {

// Static storage starts zeroed, so before set-up the name is empty and the slots are null.
BOARD_OPS_TABLE g_table;

constexpr char kBoardName[] = "QMX5100_BREXTON_V1";
static_assert(sizeof(kBoardName) == 19, "name with its NUL");

// -1 means there is no number: getVersionText then copies kVersionText instead of formatting one.
constexpr int kVersionNumber = -1;
constexpr char kVersionText[] = "";

// Forms of the slots.
using IntOfInt = int (*)(int);
using IntOfVoid = int (*)();
using VoidOfByte = void (*)(uint8_t);
using IntOfSByte = int (*)(int8_t);
using IntOfSource = int (*)(SourceOption);
using FormatOfSource = ENUM_TVD_INPUT_FORMAT (*)(SourceOption);
using RecordOfSource = int (*)(SourceOption, uint32_t*);
using VideoStandard = void (*)(int, int*, int*);
using IntOfIntInt = int (*)(int, int);
using IntOfText = int (*)(char*);
using RecordQuery = BOARD_RECORD (*)();
using HotPlug = void (*)(int8_t, int8_t);
using PortConfig = int (*)(int8_t, HDMI_RX_PORT_CONFIG*);

// `Fn` must be exactly the form that was installed, since a call through another type is
// undefined. The slot is not range-checked here; callers pass constants or check first.
template <typename Fn>
Fn entry(int slot)
{
    return reinterpret_cast<Fn>(g_table.slot[slot]);
}

// The cast erases the type, so the compiler cannot compare an entry with its wrapper. Change a
// signature, its alias and its wrapper together.
template <typename Fn>
void install(BOARD_OPS_TABLE* table, int slot, Fn fn)
{
    table->slot[slot] = reinterpret_cast<BOARD_OP>(fn);
}

// The fallback covers an empty slot only; whatever an installed entry returns, errors included, is
// passed on.
template <typename Fn, typename... Args>
int call_or(int slot, int fallback, Args... args)
{
    Fn fn = entry<Fn>(slot);
    return fn != nullptr ? fn(args...) : fallback;
}

// Only the low 8 bits survive: board_slot3(256) reaches slot3_entry as 0 and drives the pin to 1,
// just as board_slot3(0) does.
void call_byte(int slot, int arg)
{
    if (VoidOfByte fn = entry<VoidOfByte>(slot))
        fn(static_cast<uint8_t>(arg));
}

// strncpy fills the rest of the field with NULs but would leave a text of 32 or more characters
// unterminated, so keep texts to 31.
BOARD_RECORD make_record(int32_t a, int32_t b, const char* text)
{
    BOARD_RECORD r = {a, b, {}};
    strncpy(r.text, text, sizeof r.text);
    return r;
}

// ---- the board's data -------------------------------------------------------------

enum SrcType : uint8_t {
    // These numbers are packed into both the ids and the keys below, so changing one changes both.
    SRC_TV = 1,
    SRC_VOUT = 2,
    SRC_AV = 3,
    SRC_SV = 4,
    SRC_6 = 6,
    SRC_HDMI = 8,
    SRC_VGA = 10,
    SRC_YPBPR = 11,
    SRC_17 = 17,
};

// The type is the high byte here and the low byte in src_key: src_id(SRC_HDMI, 3) is 0x0803, while
// src_key(SRC_HDMI, 2) is 0x0208.
constexpr uint16_t src_id(uint8_t type, uint8_t sub) { return uint16_t(type << 8 | sub); }
constexpr uint16_t src_key(uint8_t type, uint8_t port) { return uint16_t(type | port << 8); }

// Table rows hold pointers to these arrays, so they need static lifetime.
constexpr uint32_t kWordsTv[] = {15, 0};
constexpr uint32_t kWordsAv1[] = {10, 0x31};
constexpr uint32_t kWordsAv2[] = {4, 0x30};
constexpr uint32_t kWordsYpbpr[] = {1, 4, 2};
constexpr uint32_t kWordsVga[] = {0, 1, 0};
constexpr uint32_t kWordsSv[] = {9, 0x30, 11, 0x30, 1};

// Also bounds the search in isSourcePresent and sizes the defaults. Too many rows fail to compile,
// but too few leave zeroed rows without a warning.
constexpr int kSourceRows = 10;
// Row order is shared with kSourceDefaults, so add, move or remove rows in both. The third column
// is the key that isSourcePresent looks for.
const InputSrcTableRow kInputSrcTable[kSourceRows] = {
    {0, src_id(SRC_TV, 2), src_key(SRC_TV, 1), 0, 1, kWordsTv, 10},
    {1, src_id(SRC_AV, 2), src_key(SRC_AV, 1), 0, 0, kWordsAv1, 10},
    {2, src_id(SRC_AV, 2), src_key(SRC_AV, 2), 0, 0, kWordsAv2, 10},
    {5, src_id(SRC_YPBPR, 1), src_key(SRC_YPBPR, 1), 0, 4, kWordsYpbpr, 10},
    {17, src_id(SRC_VGA, 1), src_key(SRC_VGA, 1), 0, 3, kWordsVga, 10},
    {14, src_id(SRC_HDMI, 3), src_key(SRC_HDMI, 2), 0, 2, nullptr, 10},
    {15, src_id(SRC_HDMI, 3), src_key(SRC_HDMI, 3), 0, 2, nullptr, 10},
    {19, src_id(SRC_VOUT, 6), src_key(SRC_VOUT, 1), 0, 5, nullptr, 10},
    {20, src_id(SRC_VOUT, 6), src_key(SRC_VOUT, 2), 0, 5, nullptr, 10},
    {21, src_id(SRC_17, 7), src_key(SRC_17, 1), 0, 5, nullptr, 10},
};

// isSourcePresent does not search this table, so option 7, whose key is listed here, is reported
// as absent.
const InputSrcTableRow kSrcAuxTable[1] = {
    {1, src_id(SRC_SV, 2), src_key(SRC_SV, 1), 0, 0, kWordsSv, 10},
};

// Only bytes 7 to 9 differ between the sources.
#define ROW_DEFAULTS(b7, b8, b9) {0x80, 0x00, 0x80, 0x80, 0x80, 0x80, 0x00, b7, b8, b9, 0x00, 0x00}
// Record i belongs to row i of kInputSrcTable: row 4, the VGA one, has 0x64 in bytes 7 and 8. The
// empty initializer adds the all-zero record at the end.
const uint8_t kSourceDefaults[kSourceRows + 1][BOARD_SOURCE_DEFAULT_BYTES] = {
    ROW_DEFAULTS(0x5F, 0x5F, 0x00), ROW_DEFAULTS(0x5F, 0x5F, 0x00), ROW_DEFAULTS(0x5F, 0x5F, 0x00),
    ROW_DEFAULTS(0x61, 0x61, 0x00), ROW_DEFAULTS(0x64, 0x64, 0x00), ROW_DEFAULTS(0x61, 0x61, 0x01),
    ROW_DEFAULTS(0x61, 0x61, 0x01), ROW_DEFAULTS(0x61, 0x61, 0x01), ROW_DEFAULTS(0x61, 0x61, 0x01),
    ROW_DEFAULTS(0x61, 0x61, 0x01), {},
};
#undef ROW_DEFAULTS

// Per source option: the source key presence looks for (0: never present)
// and the decoder input format (-1: the option has none).
struct SourceOptionRow {
    uint16_t key;
    // Signed so that -1 can mark a missing format.
    int32_t format;
};
// The option number is the index, so inserting a row renumbers the options after it. Key and
// format are independent: option 4 is never present, yet has format 19.
const SourceOptionRow kSourceOptions[] = {
    {src_key(SRC_17, 1), 21},    {src_key(SRC_TV, 1), 0},     {src_key(SRC_TV, 2), 0},
    {src_key(SRC_VOUT, 1), 19},  {0, 19},                     {src_key(SRC_AV, 1), 1},
    {src_key(SRC_AV, 2), 2},     {src_key(SRC_SV, 1), 3},     {src_key(SRC_SV, 2), 4},
    {src_key(SRC_YPBPR, 1), 5},  {src_key(SRC_YPBPR, 2), 6},  {src_key(SRC_YPBPR, 3), 11},
    {src_key(SRC_YPBPR, 4), 12}, {src_key(SRC_VGA, 1), 17},   {src_key(SRC_VGA, 2), 18},
    {src_key(SRC_HDMI, 1), 13},  {src_key(SRC_HDMI, 2), 14},  {src_key(SRC_HDMI, 3), 15},
    {src_key(SRC_HDMI, 4), 16},  {0, -1},                     {0, -1},
    {src_key(SRC_6, 1), 9},      {src_key(SRC_6, 2), 10},     {src_key(SRC_VOUT, 2), 20},
};
constexpr SourceOption kSourceOptionCount = sizeof(kSourceOptions) / sizeof(kSourceOptions[0]);

// Source records: words 1 to 3 are 255, words 0 and 4 per option.
struct SourceRecordRow {
    SourceOption option;
    uint32_t word0, word4;
};
// Searched by option rather than indexed, so the order is free and the numbers may have gaps.
// Option 24 has a record here although kSourceOptions ends at 23.
constexpr SourceRecordRow kSourceRecords[] = {
    {0, 255, 0},  {3, 255, 0},  {23, 255, 0}, {1, 0, 255}, {5, 1, 64},   {6, 1, 2},   {9, 1, 2},
    {13, 1, 2},   {15, 2, 1},   {16, 2, 1},   {17, 2, 1},  {24, 1, 32},
};

// Video standard of TV-system codes 1 to 5; every other code gives 1.
constexpr int kVideoStandards[] = {7, 14, 28, 19, 27};

// ---- entries that only the table reaches ------------------------------------------

void slot3_entry(uint8_t arg) { setGPIO(106, arg != 0 ? 0 : 1); }
int slot6_entry(int arg) { return arg == 0 ? 1 : 0; }
// The first value tells this record from the wrapper's fallback, which has -1 there.
BOARD_RECORD record28_entry() { return make_record(0, 68, "1"); }
void hotplug_entry(int8_t channel, int8_t level) { setHDMIRx_HotPlug(channel, level); }
int port_config_entry(int8_t channel, HDMI_RX_PORT_CONFIG* config) { return getHDMIRxPortConfig(channel, config); }
// Any reading other than 1, a negative one included, counts as 0.
int slot33_entry() { return getISOGPIO(2) == 1 ? 1 : 0; }
// The argument arrives cut to 8 bits, so 334 (256 + 78) matches 'N' as well.
int slot35_entry(int8_t arg) { return arg == 'N' ? 1 : -1; }

// Ignores the request and reports success both as reply status and as return value. `result` must
// point to writable storage.
HRESULT hdmi_setting_entry(void*, void*, HRESULT* result)
{
    *result = S_OK;
    return S_OK;
}

// Called before the table is emptied; this board keeps nothing to release.
void board_hook() {}

}  // namespace

// ---- the board's entries ----------------------------------------------------------

ENUM_TVD_INPUT_FORMAT myboard::getINFMT(SourceOption option)
{
    // The option is unsigned, so one comparison also catches negative numbers, and it must come
    // before the indexing. The handler does not return: options 19 and 20, like those from 24 up,
    // end the process.
    if (option >= kSourceOptionCount || kSourceOptions[option].format < 0)
        __assert_fail("0", "board", __LINE__, "ENUM_TVD_INPUT_FORMAT myboard::getINFMT(SourceOption)");
    return ENUM_TVD_INPUT_FORMAT(kSourceOptions[option].format);
}

// Answers from the constant tables whether the board has the input, not whether a signal is there.
// Option 16 has key 0x0208, which row 5 holds, so it gives 1; option 15 has 0x0108, which no row
// holds, so it gives 0.
int myboard::isSourcePresent(SourceOption option)
{
    if (option >= kSourceOptionCount || kSourceOptions[option].key == 0)
        return 0;
    uint16_t key = kSourceOptions[option].key;
    for (int i = 0; i < board_getSourceCodeCount(); ++i) {
        if (kInputSrcTable[i].srcKey == key)
            return 1;
    }
    return 0;
}

// `words5` needs room for five words and is left unwritten when the result is 0. Option 5 gives 1,
// 255, 255, 255, 64.
int myboard::getSourceRecord(SourceOption option, uint32_t* words5)
{
    for (const SourceRecordRow& r : kSourceRecords) {
        if (r.option != option)
            continue;
        words5[0] = r.word0;
        words5[1] = words5[2] = words5[3] = 255;
        words5[4] = r.word4;
        return 1;
    }
    return 0;
}

// Code 3 gives 28; codes 0 and 6 give 1. The flag becomes 1 even for unknown codes, so it does not
// tell them apart. If either pointer is null, neither output is written.
void myboard::getVideoStandard(int tv_system, int* standard, int* flag)
{
    if (standard == nullptr || flag == nullptr)
        return;
    *standard = (tv_system >= 1 && tv_system <= 5) ? kVideoStandards[tv_system - 1] : 1;
    *flag = 1;
}

int myboard::getVersionNumber() { return kVersionNumber; }

// The result is the text's length without a NUL in both branches; a version number of 7 would give
// "1.7" and 3.
int myboard::getVersionText(char* text)
{
    if (kVersionNumber == -1) {
        size_t n = strlen(kVersionText);
        memcpy(text, kVersionText, n);
        return int(n);
    }
    return sprintf(text, "1.%d", kVersionNumber);
}

// ---- table management -------------------------------------------------------------

BOARD_OPS_TABLE* board_getTable() { return g_table.name[0] != '\0' ? &g_table : nullptr; }

// The hook runs first, while the entries are still installed. Afterwards board_getTable gives
// null.
void board_clear()
{
    board_hook();
    memset(&g_table, 0, sizeof g_table);
}

void board_init()
{
    // Emptying the name first makes board_getTable answer null during a repeated set-up, until
    // board_setup copies the name in again.
    g_table.name[0] = '\0';
    board_setup(&g_table);
}

void board_setup(BOARD_OPS_TABLE* table)
{
    // Runs before the table is emptied, so on a repeated set-up the old entries are still in place
    // during this call.
    pcbMgr_Init();
    // Slots not installed below stay null, and that is how their wrappers come to use the
    // fallbacks.
    memset(table, 0, sizeof *table);
    memcpy(table->name, kBoardName, sizeof kBoardName);

    // Each number must match the one its wrapper uses; nothing checks this. This board leaves 0 to
    // 2, 8, 10 to 23, 26, 27, 29, 30, 36, 37 and 39 to 48 empty.
    install(table, 3, &slot3_entry);
    install(table, 4, &myboard::isSourcePresent);
    install(table, 5, &myboard::getINFMT);
    install(table, 6, &slot6_entry);
    install(table, 7, &myboard::getSourceRecord);
    install(table, 9, &myboard::getVideoStandard);
    install(table, 24, &myboard::getVersionNumber);
    install(table, 25, &myboard::getVersionText);
    install(table, 28, &record28_entry);
    install(table, 31, &hotplug_entry);
    install(table, 32, &port_config_entry);
    install(table, 33, &slot33_entry);
    install(table, 34, &setupGpioInterrupt);
    install(table, 35, &slot35_entry);
    // The only remote-call entry installed; board_getRpcEntry gives null for the other two slots.
    install(table, BOARD_SLOT_HDMI_SETTING, &hdmi_setting_entry);
}

// The caller must cast the result back to the slot's own form before calling it.
BOARD_OP board_getSlot(int slot)
{
    if (slot < 0 || slot >= BOARD_OPS_SLOT_COUNT)
        return nullptr;
    return g_table.slot[slot];
}

BOARD_RPC_ENTRY board_getRpcEntry(int slot)
{
    // Other slots hold functions of other forms, which must not be called as remote-call entries.
    if (slot < BOARD_SLOT_HDMI_MUTE || slot > BOARD_SLOT_USB_AUDIO_IN)
        return nullptr;
    return entry<BOARD_RPC_ENTRY>(slot);
}

// ---- wrappers -------------------------------------------------------------------

int board_slot0(int arg) { return call_or<IntOfInt>(0, 4, arg); }
int board_slot1() { return call_or<IntOfVoid>(1, 4); }
void board_slot2(int arg) { call_byte(2, arg); }
void board_slot3(int arg) { call_byte(3, arg); }
int board_isSourcePresent(SourceOption option) { return call_or<IntOfSource>(4, 0, option); }

// The fallback 0 is also the format of options 1 and 2, so the result does not reveal an empty
// slot.
ENUM_TVD_INPUT_FORMAT board_getINFMT(SourceOption option)
{
    FormatOfSource fn = entry<FormatOfSource>(5);
    return fn != nullptr ? fn(option) : 0;
}

int board_slot6(int arg) { return call_or<IntOfInt>(6, 1, arg); }
int board_getSourceRecord(SourceOption option, uint32_t* words5) { return call_or<RecordOfSource>(7, 0, option, words5); }
int getTVE() { return call_or<IntOfVoid>(8, 0); }

// With an empty slot neither output is written, so callers should set both beforehand.
void board_getVideoStandard(int tv_system, int* standard, int* flag)
{
    if (VideoStandard fn = entry<VideoStandard>(9))
        fn(tv_system, standard, flag);
}

int board_getVoutFlags() { return call_or<IntOfVoid>(10, 0); }
int board_slot11(int a, int b) { return call_or<IntOfIntInt>(11, 0, a, b); }
void board_slot12(int arg) { call_byte(12, arg); }
void board_slot13(int arg) { call_byte(13, arg); }
void board_slot14(int arg) { call_byte(14, arg); }
int board_slot15() { return call_or<IntOfVoid>(15, 0); }
void board_slot16(int arg) { call_byte(16, arg); }
void board_slot17(int arg) { call_byte(17, arg); }
void board_slot18(int arg) { call_byte(18, arg); }
void board_slot19(int arg) { call_byte(19, arg); }
void board_slot20(int arg) { call_byte(20, arg); }
void board_slot21(int arg) { call_byte(21, arg); }
void board_slot22(int arg) { call_byte(22, arg); }
// The argument becomes a signed byte: 200 arrives as -56.
int board_slot23(int arg) { return call_or<IntOfSByte>(23, -1, static_cast<int8_t>(arg)); }
// -1 comes back both from an empty slot and from this board's own entry.
int board_getVersionNumber() { return call_or<IntOfVoid>(24, -1); }
int board_getVersionText(char* text) { return call_or<IntOfText>(25, -1, text); }
int board_slot26(int arg) { return call_or<IntOfInt>(26, 0, arg); }
int board_slot27(int arg) { return call_or<IntOfInt>(27, 0, arg); }

BOARD_RECORD board_getRecord28()
{
    RecordQuery fn = entry<RecordQuery>(28);
    return fn != nullptr ? fn() : make_record(-1, 0, "");
}

// Unlike slot 28, the fallback is an ordinary record with no error mark, and it is what this board
// answers, since slot 29 stays empty.
BOARD_RECORD board_getRecord29()
{
    RecordQuery fn = entry<RecordQuery>(29);
    return fn != nullptr ? fn() : make_record(0, 8, "1");
}

int board_slot30() { return call_or<IntOfVoid>(30, 0); }

void board_setHDMIRx_HotPlug(int channel, int level)
{
    if (HotPlug fn = entry<HotPlug>(31))
        fn(static_cast<int8_t>(channel), static_cast<int8_t>(level));
}

// A 0 from an empty slot leaves `config` unwritten.
int board_getHDMIRxPortConfig(int channel, HDMI_RX_PORT_CONFIG* config)
{
    return call_or<PortConfig>(32, 0, static_cast<int8_t>(channel), config);
}

int board_slot33() { return call_or<IntOfVoid>(33, 0); }
int board_setupGpioInterrupt(int fd) { return call_or<IntOfInt>(34, 0, fd); }
int board_slot35(int arg) { return call_or<IntOfSByte>(35, -1, static_cast<int8_t>(arg)); }
// Empty on this board, so the answer is 1, unlike the 0 of board_slot41's neighbour board_slot40.
int board_slot36() { return call_or<IntOfVoid>(36, 1); }
int board_slot40() { return call_or<IntOfVoid>(40, 0); }
int board_slot41() { return call_or<IntOfVoid>(41, -1); }
void board_slot42(int arg) { call_byte(42, arg); }
void board_slot43(int arg) { call_byte(43, arg); }
void board_slot44(int arg) { call_byte(44, arg); }
void board_slot45(int arg) { call_byte(45, arg); }
void board_slot46(int arg) { call_byte(46, arg); }
void board_slot47(int arg) { call_byte(47, arg); }
void board_slot48(int arg) { call_byte(48, arg); }

// ---- board data -------------------------------------------------------------------

const InputSrcTableRow* board_getInputSrcTable() { return kInputSrcTable; }
// Counts neither the auxiliary row nor the zero record that ends the defaults.
int board_getSourceCodeCount() { return kSourceRows; }
// Points at the first 12-byte record, so callers index by row, then byte; row 10 is the zero
// record.
const uint8_t (*board_getSourceDefaults())[BOARD_SOURCE_DEFAULT_BYTES] { return kSourceDefaults; }

// g_platformScalerDisplayOps must point to a valid object before this call. Only the tables'
// addresses are passed, without a row count.
void board_registerSourceTables()
{
    g_platformScalerDisplayOps->regInputSrcTable(kInputSrcTable);
    g_platformScalerDisplayOps->regSrcAuxTable(kSrcAuxTable);
}
