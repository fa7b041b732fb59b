// The tuner layer: the board's tuner descriptions (TUNER_DATA), the tuner
// objects built from them (TUNER_MODULE) and their I2C bindings (TUNER_I2C).
// Frequencies are in units of 100 Hz throughout, although the operation names
// end in Hz.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t TUNER_MAX_NUMBER = 1;
constexpr int TUNER_BAND_MAX = 24;
constexpr int TUNER_BAND_BYTES_MAX = 96;
constexpr int TUNER_IF_WORDS = 9;

// A reference to a built TUNER_MODULE, as records hold it; 0 is none.
typedef uint32_t TUNER_MODULE_HANDLE;

// One tuner's description. IFD_USER_DATA embeds a whole copy, so the layout
// is fixed; words are little-endian, reserved bytes zero.
struct TUNER_DATA {
    uint8_t i2cAddr;  // 8-bit write address; the bus address is i2cAddr >> 1
    uint8_t reserved1[3];
    uint32_t freqMin;
    uint32_t freqBand1;
    uint32_t freqBand2;
    uint32_t freqMax;
    uint32_t ifFreq[TUNER_IF_WORDS];  // [0] picture IF of the divider; the others per standard
    uint8_t ifSpectrumFlag;
    uint8_t reserved2[3];
    uint32_t freqStep;
    uint32_t bandLimit[TUNER_BAND_MAX];            // upper frequency of each band
    uint8_t bandBytes[TUNER_BAND_BYTES_MAX];        // table A: after lock
    uint8_t bandBytesSearch[TUNER_BAND_BYTES_MAX];  // table B: first, and while searching
    uint8_t bandBitEnable;
    uint8_t bandBitByte;
    uint8_t bandBitMask;
    uint8_t lockMask;
    uint8_t bandCount;
    uint8_t bandBytesPerBand;
    uint8_t active;
    uint8_t agcOption;
    uint8_t rfAgcOption;
    uint8_t tunerType;  // 0: the table-driven module; else the module of ID
    uint8_t reserved3[2];
    uint32_t reserved4;
    uint8_t ID;  // module letter 'M' to 'T', or a tuner-name index
    uint8_t reserved5[3];
    TUNER_MODULE_HANDLE module;
};
static_assert(sizeof(TUNER_DATA) == 376, "TUNER_DATA layout");
static_assert(offsetof(TUNER_DATA, freqMin) == 4 && offsetof(TUNER_DATA, freqMax) == 16 &&
                  offsetof(TUNER_DATA, ifFreq) == 20 && offsetof(TUNER_DATA, ifSpectrumFlag) == 56 &&
                  offsetof(TUNER_DATA, freqStep) == 60 && offsetof(TUNER_DATA, bandLimit) == 64 &&
                  offsetof(TUNER_DATA, bandBytes) == 160 && offsetof(TUNER_DATA, bandBytesSearch) == 256,
              "TUNER_DATA layout");
static_assert(offsetof(TUNER_DATA, bandBitEnable) == 352 && offsetof(TUNER_DATA, lockMask) == 355 &&
                  offsetof(TUNER_DATA, bandCount) == 356 && offsetof(TUNER_DATA, active) == 358 &&
                  offsetof(TUNER_DATA, agcOption) == 359 && offsetof(TUNER_DATA, rfAgcOption) == 360 &&
                  offsetof(TUNER_DATA, tunerType) == 361 && offsetof(TUNER_DATA, ID) == 368 &&
                  offsetof(TUNER_DATA, module) == 372,
              "TUNER_DATA layout");

// Default record: a PLL tuner at 0xC0 driven by the table-driven module.
constexpr uint8_t TUNER_DEFAULT_ID = 18;

// Sub-address widths of a binding.
constexpr uint8_t TUNER_SUBADDR_NONE = 0;
constexpr uint8_t TUNER_SUBADDR_BYTE = 1;
constexpr uint8_t TUNER_SUBADDR_WORD = 2;

// The I2C binding of one tuner. Callers set subAddr and length (and addr or
// subAddrWidth where a module changes them) right before each transfer.
struct TUNER_I2C {
    uint8_t bus;
    uint8_t addr;  // 8-bit address
    uint16_t subAddr;
    uint8_t length;
    uint8_t subAddrWidth;  // 0, 1 or 2 (high byte first)
    int (*write)(TUNER_I2C* i2c, const uint8_t* data);  // 1 on success
    int (*read)(TUNER_I2C* i2c, uint8_t* dst);          // 1 on success
};

// The millisecond delay a module calls through its delay cell.
typedef bool (*TUNER_DELAY_FUNC)(uint32_t ms);

constexpr int TUNER_MODULE_PRIVATE_WORDS = 8;

// A tuner object: state, the binding and fourteen operations, each taking the
// module first and returning an int.
struct TUNER_MODULE {
    uint8_t kind;  // 0 table-driven; 2 the chip modules
    uint8_t deviceAddr;
    uint32_t curFreq;
    uint8_t freqSet;  // 1 once a tune was done
    uint32_t maxFreq;
    uint32_t minFreq;
    uint32_t channelFlag;  // 1 while the channel request scans
    uint32_t priv[TUNER_MODULE_PRIVATE_WORDS];
    TUNER_DELAY_FUNC* delay;
    TUNER_I2C* i2c;

    int (*GetTunerType)(TUNER_MODULE* m, uint8_t* kind);
    int (*GetDeviceAddr)(TUNER_MODULE* m, uint8_t* addr);
    int (*Initialize)(TUNER_MODULE* m);
    int (*SetRfFreqHz)(TUNER_MODULE* m, uint32_t freq);
    int (*GetRfFreqHz)(TUNER_MODULE* m, uint32_t* freq);
    int (*SetRfFreqSearchHz)(TUNER_MODULE* m, uint32_t freq);
    int (*GetRfFreqSearchHz)(TUNER_MODULE* m, uint32_t* freq);
    int (*SetRfFreqHzAfc)(TUNER_MODULE* m, uint32_t freq);
    int (*SetStandardMode)(TUNER_MODULE* m, uint32_t standard, uint32_t kind);
    int (*GetStandardMode)(TUNER_MODULE* m, uint32_t* standard, uint32_t* kind);
    int (*GetIfFreqHz)(TUNER_MODULE* m, uint32_t* freq);
    int (*GetDivider)(TUNER_MODULE* m, uint32_t freq, uint16_t* divider);
    int (*GetFreqStep)(TUNER_MODULE* m, uint16_t* step);
    int (*GetBandIndex)(TUNER_MODULE* m, uint32_t freq, uint8_t* band);
};

extern TUNER_DATA gTunerData[TUNER_MAX_NUMBER];
extern uint8_t gTunerNo;
extern uint8_t g_tuner_selected_id;  // 0: none chosen yet

// Empties the list, adds the configured records and chooses the first
// record's ID when none is chosen.
void drv_ifd_tuner_data_init();
// Appends the default record (not when the list is full), then clears
// ifSpectrumFlag in every configured record.
void tuner_rf_data_init();
// Low-IF tuner records: none on this board.
void tuner_lowif_data_init();
// Builds and binds one module per configured record; a record whose module
// has no builder keeps its module reference.
void drv_ifd_tuner_BuildTuner();
// Fills a binding (tuner_i2c_write / tuner_i2c_read), puts Vl_Sleep into the
// delay cell and makes both the current ones.
void tuner_i2c_bind(uint8_t bus, uint8_t addr, uint8_t subAddrWidth, TUNER_I2C* i2c, TUNER_DELAY_FUNC* delay);
// The binding and delay cell bound last (null before any).
TUNER_I2C* tuner_current_i2c();
TUNER_DELAY_FUNC* tuner_current_delay();

// Module references: a builder registers its filled storage object and stores
// the handle in the record; the lookup gives null for 0, for a handle no
// builder issued and for one outside the storage.
TUNER_MODULE_HANDLE tuner_module_register(TUNER_MODULE* storage);
// A builder's start: the storage object cleared and given its kind, address,
// delay cell, binding and frequency range, with no frequency set yet.
void tuner_module_init(TUNER_MODULE* storage, uint8_t kind, uint8_t addr, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                       uint32_t maxFreq, uint32_t minFreq);
TUNER_MODULE* tuner_module_get(TUNER_MODULE_HANDLE handle);

// Module builders: the handle cell, the storage object, the delay cell, the
// binding, the 8-bit address, then each module's own arguments.
void table_tuner_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay,
                            TUNER_I2C* i2c, uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq, uint32_t,
                            uint32_t);
// 'M' (TDA18273 adapter)
void tda18273_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                         uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq, uint32_t, uint32_t);
// 'N'
void tunerN_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                       uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq, uint32_t, uint32_t);
// 'O' (Sony terrestrial module)
void sony_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                     uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq);
// 'Q' (MxL601 adapter)
void mxl601_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                       uint8_t addr, uint32_t maxFreq, uint32_t minFreq);
// 'R'
void tunerR_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                       uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq, uint32_t, uint32_t);
// 'S' (XC5200 module)
void xc5200_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                       uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq);
// 'T'
void tunerT_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                       uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq, uint32_t, uint32_t);
