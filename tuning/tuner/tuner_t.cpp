// Module 'T': the module object, the register shadow, start-up and standby.
#include "tuning/tuner/tuner_t.h"

#include <algorithm>
#include <cstring>

#include "platform/reg_field.h"
#include "tuning/tuner/table_tuner.h"

// Keeps a shadow of the chip's registers and sends changes as one contiguous burst covering the
// lowest to the highest changed register. Initialisation copies the bus and delay bindings out of
// the module, wakes the chip, runs the calibrations and ends in standby. A standard change only
// stores the bandwidth code and offset; the next frequency set turns them into RF and IF and
// tunes. Every register access goes through the one global device, so initialisation has to come
// first.
TunerTModule g_tuner_t;

namespace {

constexpr int32_t kStartOffset = 1750000;
constexpr int32_t kStartPictureHz = 55250000;
constexpr int32_t kIfCentreHz = 38000000;
constexpr uint32_t kDefaultAddr = 0xC0;
constexpr int32_t kRfMin = 20000000, kRfMax = 900000000, kIfMax = 96000000;

// Registers named by the start-up and standby steps.
constexpr uint8_t kRegId = 0x00;    // 7:5 revision
constexpr uint8_t kRegState = 0x60;  // 5 initialised, 7:6 00 idle, 10 active, 01 standby

TUNER_T_DEVICE& dev() { return g_tuner_t.dev; }

int op_nothing(TUNER_MODULE*) { return 1; }

void fill_slots(TUNER_MODULE* m)
{
    m->GetTunerType = table_tuner_GetTunerType;
    m->GetDeviceAddr = table_tuner_GetDeviceAddr;
    m->Initialize = tunerT_Initialize;
    m->SetRfFreqHz = tunerT_SetRfFreqHz;
    m->GetRfFreqHz = tunerT_GetRfFreqHz;
    m->SetRfFreqSearchHz = tunerT_SetRfFreqSearchHz;
    m->GetRfFreqSearchHz = tunerT_GetRfFreqSearchHz;
    m->SetRfFreqHzAfc = tunerT_SetRfFreqHzAfc;
    m->SetStandardMode = tunerT_SetStandardMode;
    m->GetStandardMode = tunerT_GetStandardMode;
    m->GetIfFreqHz = tunerT_GetIfFreqHz;
    // The divider, step and band index of the active block's tuner data.
    m->GetDivider = table_tuner_GetDivider;
    m->GetFreqStep = table_tuner_GetFreqStep;
    m->GetBandIndex = table_tuner_GetBandIndex;
}

// Both set operations: the channel centre and IF of the standard, then the
// tuning sequence and the level update.
int set_freq(uint32_t f)
{
    TunerTModule& t = g_tuner_t;
    dev().rfHz = int32_t(f * 100u) + t.stdOffset;
    dev().ifHz = kIfCentreHz - t.stdOffset;
    const int err = tunerT_Tune();
    tunerT_UpdateSignalLevel();
    return err == TUNER_T_OK ? 1 : 0;
}

// Merges a change into the single pending range, which may then also cover registers nobody
// changed.
void widen(uint8_t first, uint8_t last)
{
    dev().dirtyMin = std::min(dev().dirtyMin, first);
    dev().dirtyMax = std::max(dev().dirtyMax, last);
}

// Address, width and length are set before each transfer, so nothing has to be carried over from
// earlier use of the binding.
int transfer(bool write, uint8_t first, uint8_t* buf, uint8_t count)
{
    TUNER_I2C* i2c = g_tuner_t.i2c;
    if (i2c == nullptr)
        return TUNER_T_ERR_I2C;  // no binding before Initialize
    i2c->addr = uint8_t(dev().i2cAddr);
    i2c->subAddr = first;
    i2c->subAddrWidth = TUNER_SUBADDR_BYTE;
    i2c->length = count;
    const int ok = write ? i2c->write(i2c, buf) : i2c->read(i2c, buf);
    return ok == 1 ? TUNER_T_OK : TUNER_T_ERR_I2C;
}

}  // namespace

TunerTPriv tunerT_priv(const TUNER_MODULE* m)
{
    TunerTPriv p;
    // Copied as bytes because priv is raw storage, which need not have the type or alignment of
    // TunerTPriv.
    memcpy(&p, m->priv, sizeof p);
    return p;
}

void tunerT_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                       uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq, uint32_t, uint32_t)
{
    tuner_module_init(storage, 2, addr, delay, i2c, maxFreq, minFreq);
    const TunerTPriv p = {op_nothing, op_nothing};
    memcpy(storage->priv, &p, sizeof p);
    fill_slots(storage);
    *out = tuner_module_register(storage);
}

// ---- slots ----

int tunerT_Initialize(TUNER_MODULE* m)
{
    TunerTModule& t = g_tuner_t;
    t.i2c = m->i2c;
    t.delay = m->delay;
    t.stdOffset = kStartOffset;
    // Transfers use this address, not the one handed to tunerT_BuildTuner.
    dev().i2cAddr = kDefaultAddr;
    dev().rfHz = kStartPictureHz + t.stdOffset;
    dev().ifHz = kIfCentreHz - t.stdOffset;
    dev().bandwidthCode = 0;
    return tunerT_DeviceInit() == TUNER_T_OK ? 1 : 0;
}

int tunerT_SetRfFreqHz(TUNER_MODULE*, uint32_t freq)
{
    g_tuner_t.freq = freq;
    return set_freq(freq);
}

int tunerT_SetRfFreqSearchHz(TUNER_MODULE*, uint32_t freq)
{
    g_tuner_t.searchFreq = freq;
    return set_freq(freq);
}

// AFC retunes as a normal set does.
int tunerT_SetRfFreqHzAfc(TUNER_MODULE* m, uint32_t freq) { return tunerT_SetRfFreqHz(m, freq); }

int tunerT_GetRfFreqHz(TUNER_MODULE*, uint32_t* freq)
{
    *freq = g_tuner_t.freq;
    return 1;
}

int tunerT_GetRfFreqSearchHz(TUNER_MODULE*, uint32_t* freq)
{
    *freq = g_tuner_t.searchFreq;
    return 1;
}

// Only stores values; the chip is not touched until a frequency is set. The RF centre is the given
// frequency plus the offset, so a negative offset puts the centre below it: kind 6 gives an IF of
// 38000000 + 2750000 = 40750000 Hz.
int tunerT_SetStandardMode(TUNER_MODULE*, uint32_t type, uint32_t kind)
{
    struct Choice {
        uint32_t bw;
        int32_t offset;
    };
    static constexpr Choice kByKind[] = {{0, 1750000},  {1, 2250000}, {1, 2250000}, {1, 2750000},
                                         {2, 2750000},  {2, 2750000}, {2, -2750000}};
    Choice c;
    // Kinds 0 to 6 decide alone; the type counts only for kinds beyond the table.
    if (kind < sizeof kByKind / sizeof kByKind[0])
        c = kByKind[kind];
    else if (type == 0)
        c = {0, 1750000};
    else if (type == 3)
        c = {2, -2750000};
    else
        c = {2, 2750000};
    dev().bandwidthCode = c.bw;
    g_tuner_t.stdOffset = c.offset;
    g_tuner_t.stdType = int32_t(type);
    g_tuner_t.stdKind = int32_t(kind);
    return 1;
}

int tunerT_GetStandardMode(TUNER_MODULE*, uint32_t* type, uint32_t* kind)
{
    *type = uint32_t(g_tuner_t.stdType);
    *kind = uint32_t(g_tuner_t.stdKind);
    return 1;
}

// The offset cancels the one subtracted in set_freq, so after a frequency set the result is
// 380000, 38 MHz in 100 Hz units.
int tunerT_GetIfFreqHz(TUNER_MODULE*, uint32_t* freq)
{
    *freq = uint32_t(dev().ifHz + g_tuner_t.stdOffset) / 100;
    return 1;
}

uint32_t tunerT_GetBandwidthCode() { return dev().bandwidthCode; }

void tunerT_GetVersion(uint8_t* major, uint8_t* minor, uint8_t* patch)
{
    *major = 1;
    *minor = 0;
    *patch = 0;
}

// ---- register access ----

int tunerT_ReadRegs(uint8_t first, uint8_t* buf, uint8_t count) { return transfer(false, first, buf, count); }

int tunerT_WriteRegs(uint8_t first, const uint8_t* bytes, uint8_t count)
{
    // The cast only lets both directions share one buffer type; the write direction does not
    // change the bytes.
    return transfer(true, first, const_cast<uint8_t*>(bytes), count);
}

// Only the low eight bits of the time are passed on, so 255 ms is the longest wait: 300 would
// become 44. Without a delay binding the call returns at once.
int tunerT_Delay(uint32_t ms)
{
    if (g_tuner_t.delay != nullptr && *g_tuner_t.delay != nullptr)
        (*g_tuner_t.delay)(ms & 0xff);
    return TUNER_T_OK;
}

// A minimum above the maximum means that nothing is pending. Otherwise the whole range is sent
// from the shadow, so untouched registers in between are rewritten too and their shadow values
// must be right.
int tunerT_FlushDirty()
{
    TUNER_T_DEVICE& d = dev();
    if (d.dirtyMin > d.dirtyMax)
        return TUNER_T_OK;
    const uint8_t count = uint8_t(d.dirtyMax - d.dirtyMin + 1);
    if (tunerT_WriteRegs(d.dirtyMin, &d.shadow[d.dirtyMin], count) != TUNER_T_OK)
        return TUNER_T_ERR_I2C;
    // Cleared only after success, so a failed burst stays pending and goes out with the next
    // flush.
    d.dirtyMin = TUNER_T_CLEAN_MIN;
    d.dirtyMax = TUNER_T_CLEAN_MAX;
    return TUNER_T_OK;
}

// The value must already be shifted into place and lie inside the mask, since it is not masked
// here; tunerT_SetBits prepares it that way. Without flush the change waits in the shadow.
int tunerT_WriteField(uint8_t reg, uint8_t mask, uint8_t value, int flush)
{
    if (reg >= TUNER_T_REGS)
        return TUNER_T_ERR_INDEX;
    uint8_t& r = dev().shadow[reg];
    r = uint8_t((r & ~mask) | value);
    widen(reg, reg);
    return flush == 1 ? tunerT_FlushDirty() : TUNER_T_OK;
}

int tunerT_WriteBlock(uint8_t first, const uint8_t* bytes, uint8_t count, int flush)
{
    // A count of zero would give a last register below the first. The sum is formed as int, so
    // 0xFF + 2 is 257 and is rejected instead of wrapping.
    if (count == 0 || first + count > TUNER_T_REGS)
        return TUNER_T_ERR_INDEX;
    memcpy(&dev().shadow[first], bytes, count);
    widen(first, uint8_t(first + count - 1));
    return flush == 1 ? tunerT_FlushDirty() : TUNER_T_OK;
}

// Overwrites the start of the shadow with the chip's values, so changes still pending there have
// to be flushed first or they are lost.
int tunerT_Refresh() { return tunerT_ReadRegs(0, dev().shadow, TUNER_T_STATUS_REGS); }

// The bits come back in place, not shifted down. On an error the output is left as it was.
int tunerT_ReadField(uint8_t reg, uint8_t mask, uint8_t* out, int refresh)
{
    if (reg >= TUNER_T_REGS)
        return TUNER_T_ERR_INDEX;
    if (refresh == 1 && tunerT_Refresh() != TUNER_T_OK)
        return TUNER_T_ERR_I2C;
    *out = dev().shadow[reg] & mask;
    return TUNER_T_OK;
}

// The refresh covers only the first TUNER_T_STATUS_REGS registers; anything beyond comes from the
// shadow as last written.
int tunerT_ReadBlock(uint8_t first, uint8_t* buf, uint8_t count, int refresh)
{
    if (first + count > TUNER_T_REGS)
        return TUNER_T_ERR_INDEX;
    if (refresh == 1 && tunerT_Refresh() != TUNER_T_OK)
        return TUNER_T_ERR_I2C;
    memcpy(buf, &dev().shadow[first], count);
    return TUNER_T_OK;
}

void tunerT_ImageSetField(uint8_t* image, uint8_t reg, uint8_t mask, uint8_t value)
{
    // Images start at register TUNER_T_IMAGE_FIRST, so a lower number would index before the
    // array. The caller has to keep reg in range.
    uint8_t& b = image[reg - TUNER_T_IMAGE_FIRST];
    b = uint8_t((b & ~mask) | value);
}

int tunerT_SetBits(uint8_t reg, unsigned hi, unsigned lo, uint32_t v, int flush)
{
    const BitField<uint8_t> f = field_bits<uint8_t>(hi, lo);
    return tunerT_WriteField(reg, f.mask(), f.prep(v), flush);
}

void tunerT_ImageBits(uint8_t reg, unsigned hi, unsigned lo, uint32_t v)
{
    const BitField<uint8_t> f = field_bits<uint8_t>(hi, lo);
    tunerT_ImageSetField(g_tuner_t.image, reg, f.mask(), f.prep(v));
}

uint8_t tunerT_Bits(uint8_t reg, unsigned hi, unsigned lo)
{
    return uint8_t(shadow_get(dev().shadow, reg_field<uint8_t>(reg, hi, lo)));
}

// Both writes are flushed, so the chip sees the bit go to 1 and back to 0. If the first write
// fails, the second is not tried.
int tunerT_Pulse(uint8_t reg, unsigned bit)
{
    const int err = tunerT_SetBits(reg, bit, bit, 1, 1);
    return err != TUNER_T_OK ? err : tunerT_SetBits(reg, bit, bit, 0, 1);
}

// Flips the bit for 2 ms and restores it, so a resting 1 pulses low and a resting 0 pulses high.
// The resting level comes from the shadow, not from a new read.
int tunerT_PulseInverted(uint8_t reg, unsigned bit)
{
    const uint8_t saved = tunerT_Bits(reg, bit, bit);
    const int err = tunerT_SetBits(reg, bit, bit, saved ^ 1u, 1);
    if (err != TUNER_T_OK)
        return err;
    tunerT_Delay(2);
    return tunerT_SetBits(reg, bit, bit, saved, 1);
}

// Returns 0 when the refresh fails, which looks like a real value, so the caller has to check err.
uint8_t tunerT_StatusBits(uint8_t reg, unsigned hi, unsigned lo, int* err)
{
    *err = tunerT_Refresh();
    return *err == TUNER_T_OK ? tunerT_Bits(reg, hi, lo) : 0;
}

// ---- device ----

int tunerT_CheckAddress()
{
    const uint32_t a = dev().i2cAddr;
    return a == 0xC0 || a == 0xC2 || a == 0xC4 || a == 0xC6 ? TUNER_T_OK : TUNER_T_ERR_RANGE;
}

// With false nothing is checked, as start-up and standby do not depend on a frequency. With true
// RF must lie in 20 to 900 MHz and IF in 0 to 96 MHz.
int tunerT_CheckConfig(bool withFrequency)
{
    if (!withFrequency)
        return TUNER_T_OK;
    const TUNER_T_DEVICE& d = dev();
    if (d.rfHz < kRfMin || d.rfHz > kRfMax || d.ifHz < 0 || d.ifHz > kIfMax)
        return TUNER_T_ERR_RANGE;
    return TUNER_T_OK;
}

// Stops at the first error and leaves the initialised bit unset by this run unless everything
// before it worked.
int tunerT_DeviceInit()
{
    TUNER_T_DEVICE& d = dev();
    if (tunerT_CheckAddress() != TUNER_T_OK)
        return TUNER_T_ERR_RANGE;
    // Drops changes pending from an earlier run, so the first flush sends only the state register.
    d.dirtyMin = TUNER_T_CLEAN_MIN;
    d.dirtyMax = TUNER_T_CLEAN_MAX;
    int err;
    // Writes active and then idle, reading the registers back after each step so that the shadow
    // follows the chip.
    for (uint32_t state : {2u, 0u}) {  // power-up handshake
        if ((err = tunerT_SetBits(kRegState, 7, 6, state, 1)) != TUNER_T_OK)
            return err;
        if ((err = tunerT_Refresh()) != TUNER_T_OK)
            return err;
    }
    d.revision = tunerT_StatusBits(kRegId, 7, 5, &err);
    if (err != TUNER_T_OK)
        return err;
    if ((err = tunerT_CheckConfig(false)) != TUNER_T_OK)
        return err;
    // Patches the three shared images before the calibrations and before tunerT_Standby copies one
    // of them.
    for (uint8_t* image : {g_tuner_t_powerup_image, g_tuner_t_tuning_image, g_tuner_t_standby_image}) {
        image[0x5D - TUNER_T_IMAGE_FIRST] = 0x01;
        image[0x5F - TUNER_T_IMAGE_FIRST] = 0x00;
        image[0x61 - TUNER_T_IMAGE_FIRST] = 0x00;
    }
    if ((err = tunerT_CalibrateFilters()) != TUNER_T_OK || (err = tunerT_CalibrateReference()) != TUNER_T_OK ||
        (err = tunerT_CalibrateTracking()) != TUNER_T_OK)
        return err;
    if ((err = tunerT_ReadSensor()) != TUNER_T_OK)
        return err;
    // The reading taken just after the calibrations becomes the reference for later ones.
    d.sensorRef = d.sensorNow;
    // These four changes are only queued and leave with the flush of register 0x96. With nothing
    // else pending that is a single burst from 0x12 to 0xA4, 147 bytes.
    tunerT_SetBits(0x12, 4, 3, 3, 0);
    tunerT_SetBits(0xA0, 5, 5, 0, 0);
    tunerT_SetBits(0xA2, 7, 7, 0, 0);
    tunerT_SetBits(0xA4, 7, 7, 0, 0);
    if ((err = tunerT_SetBits(0x96, 2, 2, 1, 1)) != TUNER_T_OK)
        return err;
    tunerT_Delay(10);
    // Has to precede tunerT_Standby, which refuses with TUNER_T_ERR_STATE while this bit reads 0.
    if ((err = tunerT_SetBits(kRegState, 5, 5, 1, 1)) != TUNER_T_OK)
        return err;
    return tunerT_Standby();
}

// Revisions 0 and 1 change single bits in the current registers; later ones load a complete
// standby image.
int tunerT_Standby()
{
    int err;
    // A failed refresh also gives 0 here, so the bus error is told apart from a chip that is not
    // initialised.
    if (tunerT_StatusBits(kRegState, 5, 5, &err) != 1)
        return err != TUNER_T_OK ? err : TUNER_T_ERR_STATE;
    if (tunerT_CheckAddress() != TUNER_T_OK)
        return TUNER_T_ERR_RANGE;
    if ((err = tunerT_CheckConfig(false)) != TUNER_T_OK)
        return err;
    uint8_t* image = g_tuner_t.image;
    if (dev().revision <= 1) {
        // Partial standby from the registers as they stand.
        if ((err = tunerT_SetBits(0x96, 2, 2, 0, 1)) != TUNER_T_OK)
            return err;
        // Refreshed after the write above, so the image already contains the cleared bit of
        // register 0x96 and the block write does not set it again.
        if ((err = tunerT_ReadBlock(TUNER_T_IMAGE_FIRST, image, TUNER_T_IMAGE_WRITTEN, 1)) != TUNER_T_OK)
            return err;
        tunerT_ImageBits(0x12, 2, 2, 1);
        tunerT_ImageBits(0xB4, 5, 3, 0);
        tunerT_ImageBits(0xB1, 7, 7, 0);
        tunerT_ImageBits(0xB0, 0, 0, 0);
        tunerT_ImageBits(0xA9, 2, 0, 0);
        tunerT_ImageBits(0xAF, 7, 7, 0);
        tunerT_ImageBits(0x25, 2, 2, 0);
        tunerT_ImageBits(0x9A, 5, 4, 0);
        tunerT_ImageBits(0x1F, 0, 0, 0);
        tunerT_ImageBits(0x24, 1, 1, 0);
        tunerT_ImageBits(0xA7, 4, 4, 0);
        if ((err = tunerT_WriteBlock(TUNER_T_IMAGE_FIRST, image, TUNER_T_IMAGE_WRITTEN, 1)) != TUNER_T_OK)
            return err;
        // Bit 1 goes last and on its own, after the block that clears bit 0 of the same register.
        return tunerT_SetBits(0xB0, 1, 1, 0, 1);
    }
    // Works on a copy, so the edits below do not alter the shared standby image.
    memcpy(image, g_tuner_t_standby_image, TUNER_T_IMAGE_BYTES);
    tunerT_ImageBits(0x67, 2, 2, 0);
    tunerT_ImageBits(0xA7, 1, 1, 0);
    tunerT_ImageBits(0x26, 4, 4, 0);
    tunerT_ImageOutputSettings();
    // Set explicitly, so the initialised mark survives whatever the image holds and a later
    // standby call is still accepted.
    tunerT_ImageBits(kRegState, 5, 5, 1);
    tunerT_ImageBits(kRegState, 7, 6, 1);
    return tunerT_WriteBlock(TUNER_T_IMAGE_FIRST, image, TUNER_T_IMAGE_WRITTEN, 1);
}
