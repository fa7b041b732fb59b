// Module 'M', the TDA18273 adapter.
#include "tuning/tuner/tda18273_tuner.h"

#include <cstdarg>
#include <cstdio>

#include "tmbslTDA18273.h"
#include "tuning/ifd/ifd_debug.h"
#include "tuning/tuner/table_tuner.h"

namespace {

// The module interface counts in 100 Hz and the driver in Hz: 1282500 units are 128250000 Hz.
constexpr uint32_t kHzPerUnit = 100;
constexpr uint32_t kStdCodeBase = 12;
constexpr uint32_t kStdKindMax = 6;

uint32_t g_tda_freq;
uint32_t g_tda_search_freq;
uint32_t g_tda_standard;
uint32_t g_tda_kind;
// The driver's callbacks receive a unit number and no module, so they reach the bus and the delay
// through these two pointers. Both are null until tda18273_Initialize runs.
TUNER_I2C* g_tda_i2c;
TUNER_DELAY_FUNC* g_tda_delay;
// The two power operations: a function reference does not fit a private
// word, and one TDA18273 module at most is active.
Tda18273PowerOps g_tda_power;

uint32_t unit_of(TUNER_MODULE* m) { return m->priv[TDA_PRIV_UNIT]; }

// Common to the normal and search setters, which differ only in where the request is kept. The
// request is stored before the driver is asked, so store and curFreq hold it even after a failure,
// while freqSet is raised only on success. The Hz value has to fit 32 bits, which allows freq up
// to 42949672.
int set_rf(TUNER_MODULE* m, uint32_t freq, uint32_t* store)
{
    *store = freq;
    m->curFreq = freq;
    if (tmbslTDA18273_SetRF(unit_of(m), freq * kHzPerUnit) != 0)
        return 0;
    m->freqSet = 1;
    return 1;
}

// The driver's sub-address bytes onto the binding (big-endian, 16 bits kept).
void bind_transfer(uint32_t subAddrSize, const uint8_t* subAddr, uint32_t count)
{
    uint16_t sub = 0;
    for (uint32_t i = 0; i < subAddrSize; ++i)
        sub = uint16_t(sub << 8 | subAddr[i]);
    // The binding is shared, so every field a transfer depends on is set again each time,
    // including the address, which replaces the one from the tuner record. For a sub-address of
    // 0x01, 0x02 the loop above gives 0x0102. The count is kept in 8 bits.
    g_tda_i2c->addr = TDA18273_I2C_ADDR;
    g_tda_i2c->subAddr = sub;
    g_tda_i2c->length = uint8_t(count);
    g_tda_i2c->subAddrWidth = TUNER_SUBADDR_BYTE;
}

void fill_slots(TUNER_MODULE* m)
{
    m->GetTunerType = table_tuner_GetTunerType;
    m->GetDeviceAddr = table_tuner_GetDeviceAddr;
    m->Initialize = tda18273_Initialize;
    m->SetRfFreqHz = tda18273_SetRfFreqHz;
    m->GetRfFreqHz = tda18273_GetRfFreqHz;
    m->SetRfFreqSearchHz = tda18273_SetRfFreqSearchHz;
    m->GetRfFreqSearchHz = tda18273_GetRfFreqSearchHz;
    m->SetRfFreqHzAfc = tda18273_SetRfFreqHz;
    m->SetStandardMode = tda18273_SetStandardMode;
    m->GetStandardMode = tda18273_GetStandardMode;
    m->GetIfFreqHz = tda18273_GetIfFreqHz;
    // These three answer from the shared tuner record, not from the chip or the driver.
    m->GetDivider = table_tuner_GetDivider;
    m->GetFreqStep = table_tuner_GetFreqStep;
    m->GetBandIndex = table_tuner_GetBandIndex;
}

}  // namespace

void tda18273_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                         uint8_t addr, uint32_t cfgA, uint32_t maxFreq, uint32_t minFreq, uint32_t, uint32_t cfgB)
{
    // Clears the module, so the private words and the slots have to be filled after it.
    tuner_module_init(storage, 2, addr, delay, i2c, maxFreq, minFreq);
    storage->priv[TDA_PRIV_CFG_A] = cfgA;
    storage->priv[TDA_PRIV_UNIT] = 0;
    storage->priv[TDA_PRIV_CFG_B] = cfgB;
    storage->priv[TDA_PRIV_POWER_VALID] = 0;
    // Must be set before tda18273_Initialize, which calls SetPowerState through it.
    g_tda_power = {tda18273_SetPowerState, tda18273_GetPowerState};
    fill_slots(storage);
    *out = tuner_module_register(storage);
}

Tda18273PowerOps tda18273_power_ops() { return g_tda_power; }

// Returns 1 only when the driver both opened and initialized the hardware. The order matters: the
// callbacks need the bus and delay pointers before the first driver call.
int tda18273_Initialize(TUNER_MODULE* m)
{
    g_tda_i2c = m->i2c;
    g_tda_delay = m->delay;
    // The result is ignored, so a refusal here does not stop the initialize; the state is then
    // simply not recorded.
    g_tda_power.SetPowerState(m, 0);
    tmbslTDA18273_Dependency dep = {};
    dep.read = tda18273_I2cRead;
    dep.write = tda18273_I2cWrite;
    dep.time = nullptr;
    dep.wait = tda18273_Wait;
    dep.print = tda18273_Print;
    // Closing first lets a repeated initialize open unit 0 again; the result does not matter when
    // nothing was open.
    tmbslTDA18273_Close(0);
    if (tmbslTDA18273_Open(0, &dep) != 0)
        return 0;
    return tmbslTDA18273_HwInit(0) == 0 ? 1 : 0;
}

int tda18273_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq) { return set_rf(m, freq, &g_tda_freq); }

// Returns 0 and leaves *freq untouched until the driver has accepted a frequency. The value is the
// one requested, not one read back from the chip.
int tda18273_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq)
{
    if (m->freqSet != 1)
        return 0;
    *freq = g_tda_freq;
    return 1;
}

int tda18273_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq) { return set_rf(m, freq, &g_tda_search_freq); }

int tda18273_GetRfFreqSearchHz(TUNER_MODULE* m, uint32_t* freq)
{
    if (m->freqSet != 1)
        return 0;
    *freq = g_tda_search_freq;
    return 1;
}

// The kind decides whenever it is 0 to 6, giving 12 to 18, and the standard is then ignored:
// standard 2 with kind 0 is 12, not 17. With a larger kind such as 255, the standard picks the
// code, 15 if it is not listed. Code 19 comes only from standard 254.
uint32_t tda18273_StandardCode(uint32_t standard, uint32_t kind)
{
    if (kind <= kStdKindMax)
        return kStdCodeBase + kind;
    switch (standard) {
    case 0: return 12;
    case 2: return 17;
    case 3: return 18;
    case 254: return 19;
    default: return 15;
    }
}

int tda18273_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind)
{
    const uint32_t code = tda18273_StandardCode(standard, kind);
    if (tmbslTDA18273_SetStandardMode(unit_of(m), code) != 0)
        return 0;
    // Recorded only after the driver accepts the code, so a refused pair leaves the previous one
    // in place.
    m->priv[TDA_PRIV_STD_CODE] = code;
    m->priv[TDA_PRIV_STD_VALID] = 1;
    g_tda_standard = standard;
    g_tda_kind = kind;
    return 1;
}

int tda18273_GetStandardMode(TUNER_MODULE*, uint32_t* standard, uint32_t* kind)
{
    *standard = g_tda_standard;
    *kind = g_tda_kind;
    return 1;
}

int tda18273_GetIfFreqHz(TUNER_MODULE* m, uint32_t* freq)
{
    uint32_t hz = 0;
    // On failure the caller gets the unscaled value, 0 if the driver stored nothing. On success
    // 5000000 Hz is returned as 50000.
    if (tmbslTDA18273_GetIF(unit_of(m), &hz) != 0) {
        *freq = hz;
        return 0;
    }
    *freq = hz / kHzPerUnit;
    return 1;
}

int tda18273_SetPowerState(TUNER_MODULE* m, uint32_t state)
{
    if (tmbslTDA18273_SetLLPowerState(unit_of(m), state) != 0)
        return 0;
    m->priv[TDA_PRIV_POWER_STATE] = state;
    m->priv[TDA_PRIV_POWER_VALID] = 1;
    return 1;
}

// Answers from the last state the driver accepted, without asking the chip; 0 while none has been
// accepted since the module was built.
int tda18273_GetPowerState(TUNER_MODULE* m, uint32_t* state)
{
    if (m->priv[TDA_PRIV_POWER_VALID] != 1)
        return 0;
    *state = m->priv[TDA_PRIV_POWER_STATE];
    return 1;
}

int tda18273_I2cRead(uint32_t, uint32_t subAddrSize, const uint8_t* subAddr, uint32_t count, uint8_t* data)
{
    bind_transfer(subAddrSize, subAddr, count);
    // The binding reports success as 1 and the driver expects 0, so the result is translated here
    // and in the write.
    return g_tda_i2c->read(g_tda_i2c, data) == 1 ? 0 : TDA18273_READ_FAILED;
}

int tda18273_I2cWrite(uint32_t, uint32_t subAddrSize, const uint8_t* subAddr, uint32_t count, uint8_t* data)
{
    bind_transfer(subAddrSize, subAddr, count);
    return g_tda_i2c->write(g_tda_i2c, data) == 1 ? 0 : TDA18273_WRITE_FAILED;
}

// The stored delay points to a cell holding the function, hence the extra dereference.
int tda18273_Wait(uint32_t, uint32_t ms)
{
    (*g_tda_delay)(ms);
    return 0;
}

int tda18273_Print(uint32_t, const char* format, ...)
{
    // Needed because vprintf and printf below do not look at the debug mask. The driver's own
    // level is ignored.
    if (!ifd_debug_on(IFD_DEBUG_TUNER))
        return 0;
    ifd_debug(IFD_DEBUG_TUNER, "%s", "");
    va_list ap;
    va_start(ap, format);
    vprintf(format, ap);
    va_end(ap);
    printf("\n");
    return 0;
}

// Callers must provide three words, as the array bound in a parameter is not enforced. The 0
// returned is success in the driver's convention, not the module's.
int tda18273_DefaultCfg3(uint32_t out[3])
{
    out[0] = 2;
    out[1] = 17;
    out[2] = 0;
    return 0;
}

int tda18273_DefaultCfg4(uint32_t out[4])
{
    out[0] = 0;
    out[1] = 0;
    out[2] = 2;
    out[3] = 1;
    return 0;
}
