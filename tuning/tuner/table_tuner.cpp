// The table-driven tuner module.
#include "tuning/tuner/table_tuner.h"

#include <cstdio>

#include "tuning/ifd/ifd_debug.h"
#include "tuning/ifd/ifd_globals.h"
#include "tuning/ifd/ifd_startup.h"

namespace {

// Reported for both the standard and the kind until table_tuner_SetStandardMode stores a pair.
constexpr uint32_t kNoStandard = 255;
constexpr uint8_t kStandardOffsetStd = 3;
constexpr uint32_t kBandBytesPerBandMax = 8;
// At most 10 bytes; usable() keeps bandBytesPerBand within the 8 left after the divider, so a
// message cannot run past Tune::msg.
constexpr uint32_t kMessageMax = 2 + kBandBytesPerBandMax;  // divider, then the band's bytes

// One set of values for the whole program, not one per module, so every module filled from here
// shares them. Frequencies are in 100 Hz units.
uint32_t g_tt_freq;
uint32_t g_tt_search_freq;
int32_t g_tt_if_offset;
uint32_t g_tt_standard = kNoStandard;
uint32_t g_tt_kind = kNoStandard;

// The module's parameters: the tuner copy of the active block.
TUNER_DATA& tuner() { return g_ifd_user_data.tuner; }

// A record whose bands, bytes or step do not fit its tables cannot be tuned.
bool usable(const TUNER_DATA& t)
{
    uint32_t bands = t.bandCount, perBand = t.bandBytesPerBand;
    // The product check keeps every band's row inside the band tables, and bandBitByte must fall
    // within a row. bandBitByte is checked even when bandBitEnable is off.
    if (bands >= 1 && bands <= TUNER_BAND_MAX && perBand >= 1 && perBand <= kBandBytesPerBandMax &&
        bands * perBand <= TUNER_BAND_BYTES_MAX && t.freqStep != 0 && t.bandBitByte < perBand)
        return true;
    printf("[IFD] tuner record refused: %u bands, %u bytes per band, step %u, band bit byte %u\n", unsigned(bands),
           unsigned(perBand), unsigned(t.freqStep), unsigned(t.bandBitByte));
    return false;
}

// The band bit follows the channel flag in the band's byte of a table.
void apply_band_bit(uint8_t* table, const TUNER_DATA& t, uint8_t band, uint32_t channelFlag)
{
    // Rows lie end to end: band 2 with 2 bytes per band and bandBitByte 1 is index 5. The change
    // is made in the shared record itself, so it stays there for later tunes.
    uint8_t& b = table[band * t.bandBytesPerBand + t.bandBitByte];
    if (channelFlag == 1)
        b = uint8_t(b | t.bandBitMask);
    else
        b = uint8_t(b & ~t.bandBitMask);
}

// The divider bytes and the band of a request; the band bit applied to the
// tables given.
struct Tune {
    uint8_t msg[kMessageMax];
    uint8_t band;
    uint8_t length;  // divider and band bytes
};

// Requires a record that passed usable(), because the results of the divider and band lookups are
// not checked here. A frequency above the last limit is therefore tuned with the last band. The
// band's control bytes are left for send(), which lets one Tune go out with either table.
Tune prepare(TUNER_MODULE* m, uint32_t freq, bool bothTables)
{
    TUNER_DATA& t = tuner();
    Tune tune = {};
    // The offset is signed; adding it as unsigned wraps to a subtraction. For standard 3, 1282500
    // becomes 1224500, and both the divider and the band follow from that value.
    uint32_t f = freq + uint32_t(g_tt_if_offset);
    uint16_t divider = 0;
    table_tuner_GetDivider(m, f, &divider);
    m->freqSet = 1;
    tune.msg[0] = uint8_t(divider >> 8);
    tune.msg[1] = uint8_t(divider);
    tune.length = uint8_t(t.bandBytesPerBand + 2);
    table_tuner_GetBandIndex(m, f, &tune.band);
    // A search passes bothTables as false, so the normal table keeps the band bit of the last full
    // tune.
    if (t.bandBitEnable == 1) {
        if (bothTables)
            apply_band_bit(t.bandBytes, t, tune.band, m->channelFlag);
        apply_band_bit(t.bandBytesSearch, t, tune.band, m->channelFlag);
    }
    return tune;
}

// The message with the band's bytes of a table, written once.
int send(TUNER_MODULE* m, Tune& tune, const uint8_t* table)
{
    const TUNER_DATA& t = tuner();
    for (uint32_t i = 0; i < t.bandBytesPerBand; ++i)
        tune.msg[2 + i] = table[tune.band * t.bandBytesPerBand + i];
    // Set before every write because the lock poll between two sends leaves the shared binding's
    // length at 1.
    m->i2c->length = tune.length;
    return m->i2c->write(m->i2c, tune.msg);
}

// Keeps a copy of the last message, so it must run after the final send(), when msg holds the
// bytes of the normal table.
void record_raw_write(const Tune& tune)
{
    // With 2 band bytes the message has 4 bytes and raw_len becomes 5. The copy loop then stops at
    // len - 1, since the address goes to raw_addr and not into raw_data.
    uint32_t len = tune.length + 1u;  // the address byte counts
    if (len > IFD_RAW_WRITE_MAX)
        len = IFD_RAW_WRITE_MAX;
    tuner_raw_write.raw_len = uint8_t(len);
    tuner_raw_write.raw_addr = tuner().i2cAddr;
    for (uint32_t i = 0; i + 1 < len; ++i)
        tuner_raw_write.raw_data[i] = tune.msg[i];
}

// The AFC slot shares the ordinary tune, so an AFC correction also runs the full write and lock
// sequence.
void fill_slots(TUNER_MODULE* m)
{
    m->GetTunerType = table_tuner_GetTunerType;
    m->GetDeviceAddr = table_tuner_GetDeviceAddr;
    m->Initialize = table_tuner_Initialize;
    m->SetRfFreqHz = table_tuner_SetRfFreqHz;
    m->GetRfFreqHz = table_tuner_GetRfFreqHz;
    m->SetRfFreqSearchHz = table_tuner_SetRfFreqSearchHz;
    m->GetRfFreqSearchHz = table_tuner_GetRfFreqSearchHz;
    m->SetRfFreqHzAfc = table_tuner_SetRfFreqHz;
    m->SetStandardMode = table_tuner_SetStandardMode;
    m->GetStandardMode = table_tuner_GetStandardMode;
    m->GetIfFreqHz = table_tuner_GetIfFreqHz;
    m->GetDivider = table_tuner_GetDivider;
    m->GetFreqStep = table_tuner_GetFreqStep;
    m->GetBandIndex = table_tuner_GetBandIndex;
}

}  // namespace

void table_tuner_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay,
                            TUNER_I2C* i2c, uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq, uint32_t,
                            uint32_t)
{
    // Must come before fill_slots, because it clears the whole module, slots included. The builder
    // writes nothing to the chip and does not reset the g_tt values; table_tuner_Initialize does
    // that.
    tuner_module_init(storage, 0, addr, delay, i2c, maxFreq, minFreq);
    fill_slots(storage);
    *out = tuner_module_register(storage);
}

int table_tuner_GetTunerType(TUNER_MODULE* m, uint8_t* kind)
{
    *kind = m->kind;
    return 1;
}

int table_tuner_GetDeviceAddr(TUNER_MODULE* m, uint8_t* addr)
{
    *addr = m->deviceAddr;
    return 1;
}

int table_tuner_Initialize(TUNER_MODULE*)
{
    // The search frequency is not reset and survives an initialize.
    g_tt_freq = 0;
    g_tt_if_offset = 0;
    g_tt_standard = kNoStandard;
    g_tt_kind = kNoStandard;
    return 1;
}

// Tuner type 0 gets two writes with a lock wait between them; other types get the normal bytes
// alone. An unusable record returns 0 before any state or I2C traffic changes.
int table_tuner_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq)
{
    TUNER_DATA& t = tuner();
    if (!usable(t))
        return 0;
    Tune tune = prepare(m, freq, true);
    g_tt_freq = freq;  // as asked, without the offset
    int ok = 1;
    if (t.tunerType != 0) {
        ok = send(m, tune, t.bandBytes);
    } else {
        ok = send(m, tune, t.bandBytesSearch);
        // Ends at the first locked poll, or after 10 polls and about 200 ms. Running out of polls
        // is not an error: the normal bytes are still written and the result depends on the writes
        // alone.
        for (int i = 0; i < TABLE_TUNER_LOCK_POLLS; ++i) {
            if (table_tuner_IsLocked(m)) {
                ifd_debug(IFD_DEBUG_SET_CH, "\n[IFD] Tuner FL state OK at  %d times!!\n", i);
                break;
            }
            ifd_debug(IFD_DEBUG_SET_CH, "\n[IFD] Tuner FL state still not ready at  %d times!!\n", i);
            (*m->delay)(TABLE_TUNER_LOCK_WAIT_MS);
        }
        // send() stands first so that the normal bytes go out even when the search write failed;
        // that earlier failure still makes the result 0.
        ok = send(m, tune, t.bandBytes) && ok;
    }
    record_raw_write(tune);
    return ok ? 1 : 0;
}

int table_tuner_GetRfFreqHz(TUNER_MODULE*, uint32_t* freq)
{
    *freq = g_tt_freq;
    return 1;
}

int table_tuner_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq)
{
    TUNER_DATA& t = tuner();
    if (!usable(t))
        return 0;
    // A search writes once, without a lock wait, and leaves g_tt_freq and the raw write record
    // alone.
    Tune tune = prepare(m, freq, false);
    g_tt_search_freq = freq;
    return send(m, tune, t.bandBytesSearch) ? 1 : 0;
}

int table_tuner_GetRfFreqSearchHz(TUNER_MODULE*, uint32_t* freq)
{
    *freq = g_tt_search_freq;
    return 1;
}

int table_tuner_SetStandardMode(TUNER_MODULE*, uint32_t standard, uint32_t kind)
{
    g_tt_standard = standard;
    g_tt_kind = kind;
    // Takes effect at the next tune; nothing is sent here. Any standard other than 3 clears the
    // offset again.
    g_tt_if_offset = standard == kStandardOffsetStd ? TABLE_TUNER_STD3_OFFSET : 0;
    return 1;
}

int table_tuner_GetStandardMode(TUNER_MODULE*, uint32_t* standard, uint32_t* kind)
{
    *standard = g_tt_standard;
    *kind = g_tt_kind;
    return 1;
}

// The nominal IF plus the standard's offset: 380000 gives 322000 under standard 3.
int table_tuner_GetIfFreqHz(TUNER_MODULE*, uint32_t* freq)
{
    *freq = tuner().ifFreq[0] + uint32_t(g_tt_if_offset);
    return 1;
}

// Rounds down. For example, 1282500 with an IF of 380000 and a step of 625 gives 1662500 / 625 =
// 2660, sent as 0x0A, 0x64. The caller adds any standard offset beforehand.
int table_tuner_GetDivider(TUNER_MODULE*, uint32_t freq, uint16_t* divider)
{
    const TUNER_DATA& t = tuner();
    if (t.freqStep == 0) {
        *divider = 0;
        return 0;
    }
    *divider = uint16_t((freq + t.ifFreq[0]) / t.freqStep);
    return 1;
}

int table_tuner_GetFreqStep(TUNER_MODULE*, uint16_t* step)
{
    *step = uint16_t(tuner().freqStep);
    return 1;
}

// Limits must rise with the index, since the first match wins. With a first limit of 1282500, that
// frequency is still band 0 and 1282501 is band 1.
int table_tuner_GetBandIndex(TUNER_MODULE*, uint32_t freq, uint8_t* band)
{
    const TUNER_DATA& t = tuner();
    uint8_t count = t.bandCount < TUNER_BAND_MAX ? t.bandCount : uint8_t(TUNER_BAND_MAX);
    for (uint8_t i = 0; i < count; ++i) {
        if (t.bandLimit[i] >= freq) {
            *band = i;
            return 1;
        }
    }
    *band = count > 0 ? uint8_t(count - 1) : 0;
    return 0;
}

int table_tuner_IsLocked(TUNER_MODULE* m)
{
    // Starts at 0 so that a read that stores nothing counts as unlocked, unless lockMask is 0,
    // which matches any status.
    uint8_t status = 0;
    m->i2c->length = 1;
    m->i2c->read(m->i2c, &status);
    uint8_t mask = tuner().lockMask;
    return (status & mask) == mask ? 1 : 0;
}

void table_tuner_ClearRfFreq() { g_tt_freq = 0; }

// Inverse of table_tuner_GetDivider apart from its rounding: 2660 * 625 - 380000 is 1282500 units,
// returned as 128250000 Hz.
uint32_t table_tuner_DividerToFreqHz(uint16_t divider)
{
    const TUNER_DATA& t = tuner();
    return (divider * t.freqStep - t.ifFreq[0]) * 100u;
}

uint32_t table_tuner_GetFreqMin() { return tuner().freqMin; }
uint32_t table_tuner_GetFreqBand1() { return tuner().freqBand1; }
uint32_t table_tuner_GetFreqBand2() { return tuner().freqBand2; }
uint32_t table_tuner_GetFreqMax() { return tuner().freqMax; }
