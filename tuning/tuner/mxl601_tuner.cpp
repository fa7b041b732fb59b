// Module 'Q', the MxL601 adapter.
#include "tuning/tuner/mxl601_tuner.h"

#include <cstdio>
#include <cstring>

#include "tuning/tuner/table_tuner.h"

// Turns the tuner slots into vendor driver requests and, in return, serves the driver's register
// accesses and waits. mxl601_BuildTuner fills a module's slots; mxl601_Initialize must then store
// the I2C binding and delay in g_mxl601 before the first request, because the services read them
// from there. mxl601_SetStandardMode picks a settings row whose bandwidth, signal type and carrier
// offset the later tune requests use. This state is global, so it holds one tuner. The slots
// defined here return 1 for success, while requests and register services return 0.
Mxl601State g_mxl601 = {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255};

namespace {

constexpr char kTag[] = "[TUNER][MXL601]";
constexpr uint32_t kHzPerUnit = 100;
// As the standard, this value overrides the kind in row_of.
constexpr uint32_t kStandardLocked = 254;
constexpr int32_t kInitOffset = 2750000;
// Equals kInitOffset plus the IF code 4 that mxl601_Initialize requests, the same sum
// mxl601_SetStandardMode forms from a row.
constexpr int32_t kInitIfWord = 2750004;
constexpr uint16_t kInitSettleMs = 30;

struct StdRow {
    uint32_t signalType, ifCode, bandwidth;
    int32_t offset;
};
// Repeats the row of kind 4. The kRowOther rows below likewise repeat kinds 5, 6 and 0, so a
// change to one of those kinds may be needed here too.
constexpr StdRow kRowType254 = {3, 4, 2, 2750000};
constexpr StdRow kRowsByKind[] = {{0, 1, 0, 1750000}, {1, 4, 1, 2250000}, {1, 1, 2, 2750000}, {2, 4, 2, 2750000},
                                  {3, 4, 2, 2750000}, {4, 4, 2, 2750000}, {5, 1, 2, -2750000}};
constexpr StdRow kRowOtherType2 = {4, 4, 2, 2750000};
constexpr StdRow kRowOtherType3 = {5, 1, 2, -2750000};
constexpr StdRow kRowOther = {0, 1, 0, 1750000};

void report(const char* function, int line, const char* text)
{
    printf("%s", kTag);
    printf("Error: In Function %s (Line %d):\n==> ", function, line);
    printf("%s\n", text);
}

// Sets only the first byte of a parameter word.
void set_byte(MXL601_REQUEST& r, int param, uint8_t value) { memcpy(&r.p[param], &value, 1); }

// One request through the entry point of its code.
int request(MXL601_REQUEST& r, uint32_t code, uint8_t devId)
{
    r.code = code;
    r.devId = devId;
    // The comparisons go from the lowest group of codes to the highest, each relying on the
    // earlier ones having returned. Any code above MXL_TUNER_ENABLE_FINE_TUNE_CFG goes out as a
    // tuner status request.
    if (code <= MXL_DEV_GPO_CFG)
        return MxLWare601_API_ConfigDevice(&r);
    if (code <= MXL_DEV_GPO_STATE_REQ)
        return MxLWare601_API_GetDeviceStatus(&r);
    if (code <= MXL_TUNER_ENABLE_FINE_TUNE_CFG)
        return MxLWare601_API_ConfigTuner(&r);
    return MxLWare601_API_GetTunerStatus(&r);
}

// Start-tune off, then on: the result of the second.
int start_tune(MXL601_REQUEST& r, uint8_t devId)
{
    r.p[0] = 0;
    request(r, MXL_TUNER_START_TUNE_CFG, devId);
    r.p[0] = 1;
    return request(r, MXL_TUNER_START_TUNE_CFG, devId);
}

// Serves normal and search tuning, which differ in the mode word, the field that receives the
// frequency and the report text. The field is written before the requests, so the matching getter
// gives the requested frequency even after a failed start-tune.
int tune(TUNER_MODULE* m, uint32_t freq, uint32_t* storeHz, uint32_t mode, const char* function, int line)
{
    Mxl601State& s = g_mxl601;
    *storeHz = freq * kHzPerUnit;
    MXL601_REQUEST r = {};
    r.p[0] = mode;
    r.p[1] = s.bandwidth;
    // With freq 4740000 the stored value is 474000000 Hz, and an offset of 2750000 makes this word
    // 476750000. A negative offset works too, because the unsigned sum wraps to the subtraction.
    // The product fits 32 bits only up to freq 42949672.
    r.p[2] = *storeHz + uint32_t(s.carrierOffset);
    r.p[3] = s.signalType;
    r.p[4] = 0;
    request(r, MXL_TUNER_CHAN_TUNE_CFG, m->deviceAddr);
    if (start_tune(r, m->deviceAddr) != 0) {
        report(function, line, "mxl601_SetRfFreqHz FAIL");
        return 0;
    }
    return 1;
}

// Standard 254 wins over the kind, then a kind of 0 to 6 wins over the standard, and only a larger
// kind lets the standard decide. For example, type 3 with kind 255 gives kRowOtherType3, with its
// offset of -2750000.
const StdRow& row_of(uint32_t type, uint32_t kind)
{
    if (type == kStandardLocked)
        return kRowType254;
    if (kind < sizeof kRowsByKind / sizeof kRowsByKind[0])
        return kRowsByKind[kind];
    return type == 2 ? kRowOtherType2 : type == 3 ? kRowOtherType3 : kRowOther;
}

// Binds the driver's transfer onto the tuner's binding.
TUNER_I2C* bind(uint8_t devId, uint16_t subAddr, uint8_t width)
{
    // Each transfer sets the address, sub-address, width and length afresh, as the previous one
    // left its own values in the binding. The pointer is null until mxl601_Initialize has stored
    // it; the byte services then return 1.
    TUNER_I2C* i2c = g_mxl601.i2c;
    if (i2c == nullptr)
        return nullptr;
    i2c->addr = devId;
    i2c->subAddr = subAddr;
    i2c->subAddrWidth = width;
    i2c->length = 1;
    return i2c;
}

void fill_slots(TUNER_MODULE* m)
{
    m->GetTunerType = table_tuner_GetTunerType;
    m->GetDeviceAddr = table_tuner_GetDeviceAddr;
    m->Initialize = mxl601_Initialize;
    m->SetRfFreqHz = mxl601_SetRfFreqHz;
    m->GetRfFreqHz = mxl601_GetRfFreqHz;
    m->SetRfFreqSearchHz = mxl601_SetRfFreqSearchHz;
    m->GetRfFreqSearchHz = mxl601_GetRfFreqSearchHz;
    // AFC retunes take the normal path, so they also overwrite freqHz, which mxl601_GetRfFreqHz
    // reports.
    m->SetRfFreqHzAfc = mxl601_SetRfFreqHz;
    m->SetStandardMode = mxl601_SetStandardMode;
    m->GetStandardMode = mxl601_GetStandardMode;
    m->GetIfFreqHz = mxl601_GetIfFreqHz;
    m->GetDivider = table_tuner_GetDivider;
    m->GetFreqStep = table_tuner_GetFreqStep;
    m->GetBandIndex = table_tuner_GetBandIndex;
}

}  // namespace

void mxl601_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                       uint8_t addr, uint32_t maxFreq, uint32_t minFreq)
{
    tuner_module_init(storage, 2, addr, delay, i2c, maxFreq, minFreq);
    fill_slots(storage);
    *out = tuner_module_register(storage);
}

// ---- slots ----

int mxl601_Initialize(TUNER_MODULE* m)
{
    Mxl601State& s = g_mxl601;
    printf("%s", kTag);
    printf("mxl601_Initialize\n");
    s.i2c = m->i2c;
    s.delay = m->delay;
    // Nothing reaches the chip without its binding and delay.
    if (s.i2c == nullptr)
        report("mxl601_Initialize", 181, "pI2CModule is NULL");
    if (s.delay == nullptr)
        report("mxl601_Initialize", 183, "pSYSModule is NULL");
    // Tested after both reports, so two missing pointers give two messages.
    if (s.i2c == nullptr || s.delay == nullptr)
        return 0;
    s.devId = m->deviceAddr;
    s.carrierOffset = kInitOffset;
    s.ifWord = kInitIfWord;
    const uint8_t id = m->deviceAddr;
    MXL601_REQUEST r = {};
    request(r, MXL_DEV_SOFT_RESET_CFG, id);
    r.p[0] = 0;
    request(r, MXL_DEV_OVERWRITE_DEFAULT_CFG, id);
    r.p[0] = 0;
    // set_byte leaves the rest of the word alone, so the word must be 0 beforehand. The
    // initializer of r ensures that here; the later uses rely on a 0 assigned for an earlier
    // request.
    set_byte(r, 1, 12);
    r.p[2] = r.p[3] = r.p[4] = 0;
    request(r, MXL_DEV_XTAL_SET_CFG, id);
    r.p[0] = 4;  // p2 stays from the crystal request
    r.p[2] = 0;
    r.p[3] = 1;
    set_byte(r, 4, 11);
    r.p[5] = 1;
    request(r, MXL_DEV_IF_OUT_CFG, id);
    r.p[0] = 1;
    r.p[1] = 1;
    set_byte(r, 2, 66);
    r.p[3] = 0;
    request(r, MXL_TUNER_AGC_CFG, id);
    // Signal type 3 and IF code 4 belong with the 2750000 offset stored above, as in kRowType254.
    r.p[0] = 3;
    r.p[1] = 4;
    r.p[2] = 0;
    set_byte(r, 3, 11);
    request(r, MXL_TUNER_MODE_CFG, id);
    r.p[0] = 0;
    r.p[1] = 2;
    r.p[2] = 66000000;
    r.p[3] = 3;
    r.p[4] = 0;
    request(r, MXL_TUNER_CHAN_TUNE_CFG, id);
    r.p[0] = 1;
    request(r, MXL_TUNER_POWER_UP_CFG, id);
    r.p[0] = 1;
    request(r, MXL_TUNER_START_TUNE_CFG, id);
    // The wait comes before the lock status is read. The lock is only printed, so an unlocked
    // tuner still initializes with result 1.
    mxl601_DelayMs(kInitSettleMs);
    if (request(r, MXL_TUNER_LOCK_STATUS_REQ, id) == 0)
        printf(r.p[0] == 1 && r.p[1] == 1 ? "Tuner locked\n" : "Tuner unlocked\n");
    request(r, MXL_DEV_ID_VERSION_REQ, id);
    request(r, MXL_TUNER_AGC_LOCK_REQ, id);
    request(r, MXL_TUNER_RX_PWR_REQ, id);
    return 1;
}

int mxl601_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq)
{
    return tune(m, freq, &g_mxl601.freqHz, 0, "mxl601_SetRfFreqHz", 366);
}

int mxl601_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq)
{
    return tune(m, freq, &g_mxl601.searchFreqHz, 1, "mxl601_SetRfFreqSearchHz", 418);
}

int mxl601_GetRfFreqHz(TUNER_MODULE*, uint32_t* freq)
{
    *freq = g_mxl601.freqHz / kHzPerUnit;
    return 1;
}

int mxl601_GetRfFreqSearchHz(TUNER_MODULE*, uint32_t* freq)
{
    *freq = g_mxl601.searchFreqHz / kHzPerUnit;
    return 1;
}

int mxl601_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind)
{
    Mxl601State& s = g_mxl601;
    const StdRow& row = row_of(standard, kind);
    s.signalType = row.signalType;
    s.ifCode = row.ifCode;
    s.bandwidth = row.bandwidth;
    s.carrierOffset = row.offset;
    // Kind 0 gives 1750000 + 1 = 1750001, and kind 6 gives -2750000 + 1 = -2749999.
    s.ifWord = row.offset + int32_t(row.ifCode);
    MXL601_REQUEST r = {};
    r.p[0] = s.signalType;
    r.p[1] = s.ifCode;
    r.p[2] = 0;
    set_byte(r, 3, 11);
    request(r, MXL_TUNER_MODE_CFG, m->deviceAddr);
    if (start_tune(r, m->deviceAddr) != 0) {
        report("mxl601_SetStandardMode", 614, "Set StandardMode FAIL");
        return 0;
    }
    // Stored only after start-tune succeeded, so a failure leaves mxl601_GetStandardMode on the
    // previous pair.
    s.standard = standard;
    s.kind = kind;
    return 1;
}

int mxl601_GetStandardMode(TUNER_MODULE*, uint32_t* standard, uint32_t* kind)
{
    *standard = g_mxl601.standard;
    *kind = g_mxl601.kind;
    return 1;
}

// The divisor is cast to signed because an unsigned one would turn a negative IF word into a huge
// number before dividing. Kind 6 gives -2749999 / 100 = -27499, which the caller receives as its
// unsigned 32-bit pattern.
int mxl601_GetIfFreqHz(TUNER_MODULE*, uint32_t* freq)
{
    *freq = uint32_t(g_mxl601.ifWord / int32_t(kHzPerUnit));
    return 1;
}

// ---- services to the driver ----

int mxl601_I2cWriteByte(uint8_t devId, uint8_t reg, uint8_t value)
{
    TUNER_I2C* i2c = bind(devId, reg, TUNER_SUBADDR_BYTE);
    return i2c != nullptr && i2c->write(i2c, &value) == 1 ? 0 : 1;
}

int mxl601_I2cReadByte(uint8_t devId, uint8_t reg, uint8_t* value)
{
    // Reads use a two-byte sub-address: register 0x1E becomes 0xFB1E. Writes use the bare register
    // number in one byte.
    TUNER_I2C* i2c = bind(devId, uint16_t(MXL601_READ_PREFIX + reg), TUNER_SUBADDR_WORD);
    if (i2c != nullptr && i2c->read(i2c, value) == 1)
        return 0;
    *value = 0;
    return 1;
}

void mxl601_DelayMs(uint16_t ms)
{
    if (g_mxl601.delay != nullptr)
        (*g_mxl601.delay)(ms);
}

// Returns 1 without touching the bus for an all-zero entry, which is the end mark in register
// tables. A mask of 0xFF skips the read. Otherwise the bits outside the mask are kept: old 0xA3,
// mask 0x0F and data 0x05 write 0xA5.
int mxl601_ApplyMaskedRegister(uint8_t devId, const MXL601_REG_ENTRY* e)
{
    if (e->reg == 0 && e->mask == 0 && e->data == 0)
        return 1;
    uint8_t value = e->data;
    if (e->mask != 0xFF) {
        uint8_t old = 0;
        const int r = mxl601_I2cReadByte(devId, e->reg, &old);
        if (r != 0)
            return r;
        value = uint8_t((old & ~e->mask) | (e->data & e->mask));
    }
    return mxl601_I2cWriteByte(devId, e->reg, value);
}

// Returns 0 once every entry is written and 1 for a table that starts with its end mark. The first
// failed read or write stops the run, leaving the earlier entries applied.
int mxl601_ApplyRegisterTable(uint8_t devId, const MXL601_REG_ENTRY* table)
{
    int result = 1;
    for (const MXL601_REG_ENTRY* e = table; e->reg != 0 || e->mask != 0 || e->data != 0; ++e) {
        uint8_t value = e->data;
        if (e->mask != 0xFF) {
            uint8_t old = 0;
            result = mxl601_I2cReadByte(devId, e->reg, &old);
            if (result != 0)
                return result;
            value = uint8_t((old & ~e->mask) | e->data);
        }
        result = mxl601_I2cWriteByte(devId, e->reg, value);
        if (result != 0)
            return result;
    }
    return result;
}

int mxl601_ApplyFrequencySettings(uint8_t devId, uint32_t freqHz, const MXL601_FREQ_ENTRY* table)
{
    // The default entry (frequency 1) must lie before the end entry; without
    // it nothing defines the values, and nothing is written.
    if (table == nullptr)
        return 1;
    // Finds the default entry first. The matching below starts from it, so entries placed ahead of
    // it are not considered.
    const MXL601_FREQ_ENTRY* e = table;
    while (e->freqHz != 0 && e->freqHz != 1)
        ++e;
    if (e->freqHz == 0)
        return 1;
    const uint8_t* values = e->values;
    // Signed 64-bit keeps the window's lower edge from wrapping: the default entry at 1 gives
    // -499999. An entry at 474000000 matches 473500000 to 474500000, both ends included, and the
    // first match wins.
    const int64_t f = freqHz;
    for (; e->freqHz != 0; ++e) {
        const int64_t at = e->freqHz;
        if (at - MXL601_FREQ_MATCH_HZ <= f && f <= at + MXL601_FREQ_MATCH_HZ) {
            values = e->values;
            break;
        }
    }
    int result = 0;
    // A failed write does not stop the rest; the OR makes the result nonzero if one of the four
    // failed.
    for (int i = 0; i < 4; ++i)
        result |= mxl601_I2cWriteByte(devId, MXL601_FREQ_REGS[i], values[i]);
    return result;
}

// Uses the address stored by mxl601_Initialize. A failed read leaves v at 0, so the flag reads 0
// and only the return value tells the difference.
int mxl601_ReadStatusFlag(uint32_t* params)
{
    uint8_t v = 0;
    const int r = mxl601_I2cReadByte(g_mxl601.devId, MXL601_STATUS_REG, &v);
    params[0] = (v & MXL601_STATUS_FLAG) != 0 ? 1 : 0;
    return r;
}
