// Tuner data and tuner building.
#include "tuning/tuner/tuner.h"

#include "platform/vl_system.h"
#include "tuning/ifd/ifd_debug.h"
#include "tuning/tuner/tuner_i2c.h"

// Holds the tuner records and turns each one into a module that callers reach by handle.
// drv_ifd_tuner_data_init fills the records and has to run before drv_ifd_tuner_BuildTuner, which
// looks up a builder for each record, binds its I2C access and delay, and lets the builder fill
// the module. Record, module, binding and delay cell share one index, and the handle is that index
// plus one. Builders call back into tuner_module_init and tuner_module_register, and
// tuner_module_get later resolves the handle.
TUNER_DATA gTunerData[TUNER_MAX_NUMBER];
uint8_t gTunerNo;
// 0 means no tuner is selected yet.
uint8_t g_tuner_selected_id;

namespace {

// One module, binding and delay cell per possible record.
TUNER_MODULE g_module[TUNER_MAX_NUMBER];
// Lets tuner_module_get refuse a handle whose module was not registered. Flags are raised and not
// lowered again here.
bool g_module_built[TUNER_MAX_NUMBER];
TUNER_I2C g_i2c[TUNER_MAX_NUMBER];
// Modules keep pointers to these cells and to the bindings, so both have static storage.
TUNER_DELAY_FUNC g_delay[TUNER_MAX_NUMBER];
// The binding and delay of the latest tuner_i2c_bind call, not necessarily those of the selected
// tuner.
TUNER_I2C* g_cur_i2c;
TUNER_DELAY_FUNC* g_cur_delay;

constexpr uint8_t kTunerBus = 0;

// Frequencies, limits and step are in 100 Hz units: 497500 is 49.75 MHz and the step of 625 is
// 62.5 kHz.
TUNER_DATA default_tuner_data()
{
    TUNER_DATA d = {};
    d.i2cAddr = 0xC0;
    d.freqMin = 497500;
    d.freqBand1 = 1282500;
    d.freqBand2 = 4162500;
    d.freqMax = 8632500;
    const uint32_t ifFreq[TUNER_IF_WORDS] = {380000, 380000, 380000, 380000, 380000, 380000, 380000, 322000, 380000};
    for (int i = 0; i < TUNER_IF_WORDS; ++i)
        d.ifFreq[i] = ifFreq[i];
    d.freqStep = 625;
    const uint32_t limits[] = {1282500, 4162500, 8632500};
    // One row of bandBytesPerBand bytes per band, so 3 bands of 2 bytes need exactly 6 entries.
    // tableA is written as the normal bytes and tableB as the search bytes; both must keep the
    // same layout, as one index serves both, and the copy loop below takes its length from tableA.
    const uint8_t tableA[] = {0x8E, 0x01, 0x8E, 0x02, 0x8E, 0x08};
    const uint8_t tableB[] = {0xCE, 0x01, 0xCE, 0x02, 0xCE, 0x08};
    for (size_t i = 0; i < sizeof limits / sizeof limits[0]; ++i)
        d.bandLimit[i] = limits[i];
    for (size_t i = 0; i < sizeof tableA; ++i) {
        d.bandBytes[i] = tableA[i];
        d.bandBytesSearch[i] = tableB[i];
    }
    d.lockMask = 0x40;
    // Must match the number of limits and rows above, since band lookup and the message layout
    // rely on these counts.
    d.bandCount = 3;
    d.bandBytesPerBand = 2;
    d.rfAgcOption = 1;
    d.ID = TUNER_DEFAULT_ID;
    return d;
}

// A builder called with the arguments its module takes.
typedef void (*BuildFunc)(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                          uint8_t addr, uint32_t maxFreq, uint32_t minFreq);

// The builders take different argument lists; each row wraps its own in a lambda without captures,
// which converts to the plain BuildFunc pointer.
struct BuilderRow {
    uint8_t id;            // module letter; 0 for the table-driven module of tunerType 0
    uint8_t subAddrWidth;  // of the binding
    BuildFunc build;
};

constexpr uint32_t kChipOption = 7;  // the last builder argument of 'M', 'N', 'R' and 'T'

// Kept outside kChipBuilders because it is chosen by tunerType 0, whatever the record's ID says.
const BuilderRow kTableDriven = {
    0, TUNER_SUBADDR_NONE,
    [](TUNER_MODULE_HANDLE* o, TUNER_MODULE* s, TUNER_DELAY_FUNC* d, TUNER_I2C* i, uint8_t a, uint32_t max,
       uint32_t min) { table_tuner_BuildTuner(o, s, d, i, a, 0, max, min, 0, 0); }};

// 'P' has no module.
const BuilderRow kChipBuilders[] = {
    {'M', TUNER_SUBADDR_BYTE,
     [](TUNER_MODULE_HANDLE* o, TUNER_MODULE* s, TUNER_DELAY_FUNC* d, TUNER_I2C* i, uint8_t a, uint32_t max,
        uint32_t min) { tda18273_BuildTuner(o, s, d, i, a, 0, max, min, 0, kChipOption); }},
    {'N', TUNER_SUBADDR_NONE,
     [](TUNER_MODULE_HANDLE* o, TUNER_MODULE* s, TUNER_DELAY_FUNC* d, TUNER_I2C* i, uint8_t a, uint32_t max,
        uint32_t min) { tunerN_BuildTuner(o, s, d, i, a, 0, max, min, 0, kChipOption); }},
    {'O', TUNER_SUBADDR_BYTE,
     [](TUNER_MODULE_HANDLE* o, TUNER_MODULE* s, TUNER_DELAY_FUNC* d, TUNER_I2C* i, uint8_t a, uint32_t max,
        uint32_t min) { sony_BuildTuner(o, s, d, i, a, 0, max, min); }},
    {'Q', TUNER_SUBADDR_BYTE,
     [](TUNER_MODULE_HANDLE* o, TUNER_MODULE* s, TUNER_DELAY_FUNC* d, TUNER_I2C* i, uint8_t a, uint32_t max,
        uint32_t min) { mxl601_BuildTuner(o, s, d, i, a, max, min); }},
    {'R', TUNER_SUBADDR_BYTE,
     [](TUNER_MODULE_HANDLE* o, TUNER_MODULE* s, TUNER_DELAY_FUNC* d, TUNER_I2C* i, uint8_t a, uint32_t max,
        uint32_t min) { tunerR_BuildTuner(o, s, d, i, a, 0, max, min, 0, kChipOption); }},
    {'S', TUNER_SUBADDR_WORD,
     [](TUNER_MODULE_HANDLE* o, TUNER_MODULE* s, TUNER_DELAY_FUNC* d, TUNER_I2C* i, uint8_t a, uint32_t max,
        uint32_t min) { xc5200_BuildTuner(o, s, d, i, a, 0, max, min); }},
    {'T', TUNER_SUBADDR_WORD,
     [](TUNER_MODULE_HANDLE* o, TUNER_MODULE* s, TUNER_DELAY_FUNC* d, TUNER_I2C* i, uint8_t a, uint32_t max,
        uint32_t min) { tunerT_BuildTuner(o, s, d, i, a, 0, max, min, 0, kChipOption); }},
};

// Null when tunerType is not 0 and no row has the ID, as with 'P'; the caller must check for it.
const BuilderRow* builder_of(const TUNER_DATA& d)
{
    if (d.tunerType == 0)
        return &kTableDriven;
    for (const BuilderRow& row : kChipBuilders)
        if (row.id == d.ID)
            return &row;
    return nullptr;
}

}  // namespace

void drv_ifd_tuner_data_init()
{
    ifd_debug(IFD_DEBUG_INIT, "drv_ifd_tuner_data_init");
    // Resetting the count first makes a repeated init refill the records from index 0 instead of
    // appending.
    gTunerNo = 0;
    tuner_rf_data_init();
    tuner_lowif_data_init();
    // A tuner selected earlier is kept; otherwise the first record becomes the selected one.
    if (g_tuner_selected_id == 0 && gTunerNo > 0)
        g_tuner_selected_id = gTunerData[0].ID;
}

void tuner_rf_data_init()
{
    ifd_debug(IFD_DEBUG_INIT, "tuner_rf_data_init");
    // The sum is computed as int, so it cannot wrap at 255.
    if (gTunerNo + 1 > TUNER_MAX_NUMBER) {
        // No room for the record: it is not added.
        ifd_debug(IFD_DEBUG_INIT, "The number of tuner selected exceed the Tuner Max Number.");
        return;
    }
    gTunerData[gTunerNo++] = default_tuner_data();
    // Clears the flag in all records present, not just in the one added.
    for (uint8_t i = 0; i < gTunerNo; ++i)
        gTunerData[i].ifSpectrumFlag = 0;
}

void tuner_lowif_data_init() { ifd_debug(IFD_DEBUG_INIT, "tuner_lowif_data_init"); }

// A record without a builder is skipped and its module handle is left as it was; the later records
// are still built.
void drv_ifd_tuner_BuildTuner()
{
    ifd_debug(IFD_DEBUG_INIT, "drv_ifd_tuner_BuildTuner");
    ifd_debug(IFD_DEBUG_INIT, "gTunerNo=%d\n", gTunerNo);
    for (uint8_t i = 0; i < gTunerNo && i < TUNER_MAX_NUMBER; ++i) {
        TUNER_DATA& d = gTunerData[i];
        ifd_debug(IFD_DEBUG_INIT, "gTunerData[%d].tunerType=%d, ID=%d, ACTIVE=%d\n", i, d.tunerType, d.ID,
                  g_tuner_selected_id);
        const BuilderRow* row = builder_of(d);
        if (row == nullptr)
            continue;
        // The binding has to be filled before the builder runs, because the module stores pointers
        // to it. The sub-address width comes from the row, as it depends on the chip and not on
        // the record.
        tuner_i2c_bind(kTunerBus, d.i2cAddr, row->subAddrWidth, &g_i2c[i], &g_delay[i]);
        row->build(&d.module, &g_module[i], &g_delay[i], &g_i2c[i], d.i2cAddr, d.freqMax, d.freqMin);
    }
}

void tuner_i2c_bind(uint8_t bus, uint8_t addr, uint8_t subAddrWidth, TUNER_I2C* i2c, TUNER_DELAY_FUNC* delay)
{
    i2c->bus = bus;
    i2c->addr = addr;
    i2c->subAddrWidth = subAddrWidth;
    // Length and sub-address are placeholders; whoever starts a transfer sets the length it needs
    // first.
    i2c->length = 0;
    i2c->subAddr = 0;
    i2c->write = tuner_i2c_write;
    i2c->read = tuner_i2c_read;
    *delay = Vl_Sleep;
    g_cur_i2c = i2c;
    g_cur_delay = delay;
}

TUNER_I2C* tuner_current_i2c() { return g_cur_i2c; }

TUNER_DELAY_FUNC* tuner_current_delay() { return g_cur_delay; }

// Finds the slot by address, so only storage from g_module gets a handle: &g_module[0] gives 1.
// Other storage gives 0, the value for no module.
TUNER_MODULE_HANDLE tuner_module_register(TUNER_MODULE* storage)
{
    for (uint8_t i = 0; i < TUNER_MAX_NUMBER; ++i) {
        if (storage == &g_module[i]) {
            g_module_built[i] = true;
            return TUNER_MODULE_HANDLE(i + 1);
        }
    }
    return 0;
}

// Wipes everything, function slots and private words included, so builders must call it before
// filling either. Building again in the same storage therefore starts fresh while the handle stays
// the same.
void tuner_module_init(TUNER_MODULE* storage, uint8_t kind, uint8_t addr, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                       uint32_t maxFreq, uint32_t minFreq)
{
    *storage = TUNER_MODULE{};
    storage->kind = kind;
    storage->deviceAddr = addr;
    storage->delay = delay;
    storage->i2c = i2c;
    storage->freqSet = 0;
    storage->maxFreq = maxFreq;
    storage->minFreq = minFreq;
}

TUNER_MODULE* tuner_module_get(TUNER_MODULE_HANDLE handle)
{
    // The range tests come first so that handle - 1 is a valid index by the time the built flag is
    // read.
    if (handle == 0 || handle > TUNER_MAX_NUMBER || !g_module_built[handle - 1])
        return nullptr;
    return &g_module[handle - 1];
}
