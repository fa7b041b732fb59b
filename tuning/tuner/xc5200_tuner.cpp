// Module 'S', the XC5200 tuner.
#include "tuning/tuner/xc5200_tuner.h"

#include <cstdio>

#include "platform/io_reg.h"
#include "tuning/tuner/table_tuner.h"

// Rows 0-2 are the analogue standards the module selects; the others are
// never selected and carry the video mode 0x8000 and audio mode 0x0000.
const Xc5200Standard xc5200_standards[XC5200_STD_ROWS] = {
    {"ATV6", 0x8082, 0x00C0},
    {"ATV7", 0x8087, 0x00C0},
    {"ATV8", 0x808B, 0x00C0},
    {"FM-RADIO", 0x8000, 0x0000},
    {"M/N-NTSC/PAL-BTSC-IF", 0x8000, 0x0000},
    {"M/N-NTSC/PAL-A2-IF", 0x8000, 0x0000},
    {"M/N-NTSC/PAL-EIAJ", 0x8000, 0x0000},
    {"M/N-NTSC/PAL-MTS", 0x8000, 0x0000},
    {"M/N-NTSC/PAL-A2-MONO", 0x8000, 0x0000},
    {"I-PAL-NICAM", 0x8000, 0x0000},
    {"B/G-PAL-NICAM#A", 0x8000, 0x0000},
    {"B/G-PAL-A2#B", 0x8000, 0x0000},
    {"B/G-PAL-A2#A", 0x8000, 0x0000},
    {"B/G-PAL-NICAM#B", 0x8000, 0x0000},
    {"L-SECAM-NICAM", 0x8000, 0x0000},
    {"L-SECAM-AM", 0x8000, 0x0000},
    {"L'-SECAM-NICAM", 0x8000, 0x0000},
    {"L'-SECAM-AM", 0x8000, 0x0000},
    {"D/K-PAL-A2", 0x8000, 0x0000},
    {"D/K-PAL-FM-ONLY", 0x8000, 0x0000},
    {"D/K-PAL-NICAM", 0x8000, 0x0000},
    {"D/K-SECAM-A2 DK1", 0x8000, 0x0000},
    {"D/K-SECAM-A2 L/DK3", 0x8000, 0x0000},
    {"FM RADIO-INPUT2", 0x8000, 0x0000},
    {"FM RADIO-INPUT1", 0x8000, 0x0000},
    {"DTV6-ATSC-LG-6_0MHZ", 0x8000, 0x0000},
    {"DTV6-ATSC-ATI-6_38MHZ", 0x8000, 0x0000},
    {"DTV6-ATSC-SAMSUNG-5_38MHZ", 0x8000, 0x0000},
    {"DTV6-ATSC-OREN-5_38MHZ", 0x8000, 0x0000},
    {"DTV6-ATSC-OREN-3_6MHZ", 0x8000, 0x0000},
    {"DTV6-ATSC-TOYOTA-3_88MHZ", 0x8000, 0x0000},
    {"DTV6-ATSC-TOYOTA-7_94MHZ", 0x8000, 0x0000},
    {"DTV6-QAM-6_0MHZ", 0x8000, 0x0000},
    {"DTV8-DIBCOM-5_2MHZ", 0x8000, 0x0000},
    {"DTV78-DIBCOM-5_2MHZ", 0x8000, 0x0000},
    {"DTV7-DIBCOM-5_2MHZ", 0x8000, 0x0000},
    {"DTV6-XCEIVE-4_56MHZ", 0x8000, 0x0000},
    {"DTV8-XCEIVE-4_56MHZ", 0x8000, 0x0000},
    {"DTV78-XCEIVE-4_56MHZ", 0x8000, 0x0000},
    {"DTV7-XCEIVE-4_56MHZ", 0x8000, 0x0000},
    {"DTV8-CHINA-TEMPORARY", 0x8000, 0x0000},
    {"I-PAL-NICAM-MONO", 0x8000, 0x0000},
    {"B/G-PAL-NICAM#A-MONO", 0x8000, 0x0000},
    {"B/G-PAL-A2#B-MONO", 0x8000, 0x0000},
    {"B/G-PAL-A2#A-MONO", 0x8000, 0x0000},
    {"B/G-PAL-NICAM#B-MONO", 0x8000, 0x0000},
    {"D/K-PAL-A2-MONO", 0x8000, 0x0000},
    {"D/K-PAL-MONO", 0x8000, 0x0000},
    {"D/K-PAL-NICAM-MONO", 0x8000, 0x0000},
    {"D/K-SECAM-A2 DK1-MONO", 0x8000, 0x0000},
    {"D/K-SECAM-A2 L/DK3-MONO", 0x8000, 0x0000},
    {"RF-ONLY-ANALOG-4_0MHZ", 0x8000, 0x0000},
};

namespace {

constexpr uint16_t kRecordEnd = 0xFFFF;
constexpr uint16_t kRecordReset = 0x0000;
constexpr uint16_t kRecordWait = 0x8000;
constexpr int kBusyPolls = 5;
constexpr uint32_t kBusyWaitMs = 50;
constexpr uint32_t kResetLowMs = 10;
constexpr uint32_t kLoadSettleMs = 50;
constexpr uint32_t kRfSettleMs = 10;
constexpr uint16_t kSettleValue = 140;
constexpr uint32_t kRfMinHz = 1000000, kRfMaxHz = 1023000000;
constexpr uint32_t kRfStepHz = 15625;
constexpr int kReg4Reads = 40;
constexpr uint32_t kReg4WaitMs = 5;
constexpr uint32_t kReg15Dividend = 1048576000u;
constexpr uint32_t kNoStandard = 255;

struct StdChoice {
    uint32_t ifValue;  // 100 Hz units
    uint16_t index;
};
constexpr StdChoice kStd0 = {52700, 0}, kStd1 = {57700, 1}, kStd2 = {62700, 2};

// Module-level state: one tuner of this kind.
bool g_xc_loaded;
const uint8_t* g_xc_seq;
size_t g_xc_seq_len;
const Xc5200Standard* g_xc_row;
uint32_t g_xc_standard = kNoStandard, g_xc_kind = kNoStandard;

StdChoice choose(uint32_t type, uint32_t kind)
{
    const int32_t k = int32_t(kind);
    if (k == 0 || k == 7)
        return kStd0;
    if (k == 1 || k == 2)
        return kStd1;
    if (k >= 3 && k <= 6)
        return kStd2;
    return type == 0 ? kStd0 : kStd2;
}

// The row of the module's standard index applied: register 1, then 2.
void apply_standard(TUNER_MODULE* m)
{
    const uint32_t index = m->priv[XC_PRIV_STD_INDEX] & 0xffff;
    g_xc_row = index < XC5200_STD_ROWS ? &xc5200_standards[index] : nullptr;
    if (g_xc_row == nullptr)
        return;
    if (xc_write_reg(m, XC_REG_VIDEO_MODE, g_xc_row->videoMode) == XC_RESULT_OK)
        xc_write_reg(m, XC_REG_AUDIO_MODE, g_xc_row->audioMode);
}

int write_if(TUNER_MODULE* m)
{
    const int32_t h = int32_t(m->priv[XC_PRIV_IF_VALUE]) * 100;
    return xc_write_reg(m, XC_REG_IF, uint16_t(((h / 1000) * 1024) / 1000));
}

bool rf_in_range(uint64_t hz) { return hz >= kRfMinHz && hz <= kRfMaxHz; }

void fill_slots(TUNER_MODULE* m)
{
    m->GetTunerType = table_tuner_GetTunerType;
    m->GetDeviceAddr = table_tuner_GetDeviceAddr;
    m->Initialize = xc5200_Initialize;
    m->SetRfFreqHz = xc5200_SetRfFreqHz;
    m->GetRfFreqHz = xc5200_GetRfFreqHz;
    m->SetRfFreqSearchHz = xc5200_SetRfFreqHz;
    // The IF demodulator calls these three as well: the frequency word, a
    // retune and the last pair set.
    m->GetRfFreqSearchHz = xc5200_GetRfFreqSearchHz;
    m->SetRfFreqHzAfc = xc5200_SetRfFreqHz;
    m->GetStandardMode = xc5200_GetStandardMode;
    m->SetStandardMode = xc5200_SetStandardMode;
    m->GetIfFreqHz = xc5200_GetIfFreqHz;
    m->GetDivider = xc5200_GetDivider;
    m->GetFreqStep = table_tuner_GetFreqStep;
    m->GetBandIndex = table_tuner_GetBandIndex;
}

}  // namespace

void xc5200_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                       uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq)
{
    tuner_module_init(storage, 2, addr, delay, i2c, maxFreq, minFreq);
    storage->priv[XC_PRIV_PIF_KHZ] = XC5200_PIF_KHZ;
    storage->priv[XC_PRIV_IF_VALUE] = kStd2.ifValue;
    storage->priv[XC_PRIV_STD_INDEX] = kStd2.index;
    g_xc_standard = g_xc_kind = kNoStandard;
    fill_slots(storage);
    *out = tuner_module_register(storage);
    printf("[XC5200] Build  TunerPIF = %d KHz, TunerSTD =0x%x\n", int(XC5200_PIF_KHZ), unsigned(kStd2.index));
}

// ---- register access ----

int xc_read_reg(TUNER_MODULE* m, uint16_t reg, uint16_t* value)
{
    uint8_t b[2] = {0, 0};
    m->i2c->subAddr = reg;
    m->i2c->length = 2;
    if (m->i2c->read(m->i2c, b) != 1)
        return XC_RESULT_READ_ERROR;
    *value = uint16_t(b[0] << 8 | b[1]);
    return XC_RESULT_OK;
}

int xc_write_reg(TUNER_MODULE* m, uint16_t reg, uint16_t value)
{
    const uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    m->i2c->subAddr = reg;
    m->i2c->length = 2;
    if (m->i2c->write(m->i2c, b) != 1)
        return XC_RESULT_WRITE_ERROR;
    for (int poll = 0; poll < kBusyPolls; ++poll) {
        uint8_t busy[2] = {0, 0};
        m->i2c->subAddr = XC_REG_BUSY;
        m->i2c->length = 2;
        m->i2c->read(m->i2c, busy);
        if (busy[0] == 0 && busy[1] == 0)
            return XC_RESULT_OK;
        printf("[XC5200] xc_write_reg, busy flag data[0] [1],  0x%x, 0x%x   \n", busy[0], busy[1]);
        xc_wait(m, kBusyWaitMs);
    }
    return XC_RESULT_WRITE_ERROR;
}

void xc_wait(TUNER_MODULE* m, uint32_t ms)
{
    (*m->delay)(ms);
    printf("[XC5200] wait %d ms \n", int(ms));
}

int xc_reset_pulse(TUNER_MODULE* m)
{
    IoReg_Mask32(XC5200_RESET_REG, XC5200_RESET_KEEP, 0);
    xc_wait(m, kResetLowMs);
    IoReg_Mask32(XC5200_RESET_REG, XC5200_RESET_KEEP, XC5200_RESET_HIGH);
    return XC_RESULT_OK;
}

int xc_play_sequence(TUNER_MODULE* m, const uint8_t* seq, size_t length)
{
    if (seq == nullptr)
        return XC_RESULT_WRITE_ERROR;
    size_t p = 0;
    // Every record must lie within the sequence, which ends with its end record.
    while (p + 2 <= length) {
        const uint16_t w = uint16_t(seq[p] << 8 | seq[p + 1]);
        p += 2;
        if (w == kRecordEnd)
            return XC_RESULT_OK;
        if (w == kRecordReset) {
            const int r = xc_reset_pulse(m);
            if (r != XC_RESULT_OK)
                return r;
            continue;
        }
        if (w & kRecordWait) {
            xc_wait(m, w & ~kRecordWait);
            continue;
        }
        if (w < 2 || w > length - p)
            return XC_RESULT_WRITE_ERROR;
        const uint16_t addr = uint16_t(seq[p] << 8 | seq[p + 1]);
        for (size_t at = p + 2; at < p + w;) {
            const size_t n = p + w - at < XC5200_CHUNK_MAX ? p + w - at : XC5200_CHUNK_MAX;
            m->i2c->subAddr = addr;
            m->i2c->length = uint8_t(n);
            if (m->i2c->write(m->i2c, seq + at) != 1)
                return XC_RESULT_WRITE_ERROR;
            at += n;
        }
        p += w;
    }
    return XC_RESULT_WRITE_ERROR;
}

int xc_load_firmware(TUNER_MODULE* m)
{
    if (g_xc_loaded)
        return XC_RESULT_OK;
    xc_reset_pulse(m);
    int result = xc_play_sequence(m, g_xc_seq, g_xc_seq_len);
    xc_wait(m, kLoadSettleMs);
    xc_write_reg(m, XC_REG_INIT, 0);
    xc_wait(m, kLoadSettleMs);
    uint16_t running = 0;
    xc_read_reg(m, XC_REG_RUNNING, &running);
    if (running & 1) {
        printf("[XC5200] load FW Success!  \n");
    } else {
        printf("[XC5200] load FW Fail !!!, reload FW \n");
        result = xc_play_sequence(m, g_xc_seq, g_xc_seq_len);
    }
    if (result != XC_RESULT_OK)
        return result;
    g_xc_loaded = true;
    return XC_RESULT_OK;
}

bool xc_firmware_loaded() { return g_xc_loaded; }

// ---- slots ----

int xc5200_Initialize(TUNER_MODULE* m)
{
    g_xc_seq = xc5200_firmware(&g_xc_seq_len);
    xc_reset_pulse(m);
    g_xc_loaded = false;
    xc_load_firmware(m);
    apply_standard(m);
    printf("[XC5200]Init done  TunerPIF = %d KHz, TunerSTD =0x%x\n", int(m->priv[XC_PRIV_PIF_KHZ]),
           unsigned(m->priv[XC_PRIV_STD_INDEX] & 0xffff));
    return 0;
}

int xc5200_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq)
{
    m->curFreq = freq;
    write_if(m);
    const int rf = xc_write_rf_hz(m, uint32_t(uint64_t(freq) * 100 > UINT32_MAX ? 0 : freq * 100));
    xc_wait(m, kRfSettleMs);
    xc_write_reg(m, XC_REG_SETTLE, kSettleValue);
    printf("[XC5200]Set RF Freq , RfFreqHz = %d , IfFreqHz = %d Hz  \n", int(freq), int(m->priv[XC_PRIV_IF_VALUE]));
    m->freqSet = 1;
    // A frequency the chip cannot take is reported; the bus results are not.
    return rf == XC_RESULT_OUT_OF_RANGE ? XC_RESULT_OUT_OF_RANGE : 0;
}

int xc5200_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq)
{
    *freq = m->curFreq;
    return 0;
}

int xc5200_GetRfFreqSearchHz(TUNER_MODULE* m, uint32_t* freq)
{
    *freq = m->curFreq;
    return 0;
}

int xc5200_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind)
{
    const StdChoice c = choose(standard, kind);
    m->priv[XC_PRIV_PIF_KHZ] = XC5200_PIF_KHZ;
    m->priv[XC_PRIV_IF_VALUE] = c.ifValue;
    m->priv[XC_PRIV_STD_INDEX] = c.index;
    g_xc_standard = standard;
    g_xc_kind = kind;
    apply_standard(m);
    printf("[XC5200]Set Standard , IfFreqHz = %d , STD = 0x%x \n", int(c.ifValue), unsigned(c.index));
    return 0;
}

int xc5200_GetStandardMode(TUNER_MODULE*, uint32_t* standard, uint32_t* kind)
{
    *standard = g_xc_standard;
    *kind = g_xc_kind;
    return 0;
}

int xc5200_GetIfFreqHz(TUNER_MODULE* m, uint32_t* freq)
{
    *freq = m->priv[XC_PRIV_PIF_KHZ];
    printf("[XC5200]Get IF Freq , pIfFreqHz = %d KHz\n", int(*freq));
    return 0;
}

int xc5200_GetDivider(TUNER_MODULE* m, uint32_t freq, uint16_t* divider)
{
    table_tuner_GetDivider(m, freq, divider);
    return 0;
}

// ---- register operations no slot calls ----

int xc_get_reg3_scaled(TUNER_MODULE* m, uint32_t* value)
{
    uint16_t v = 0;
    const int r = xc_read_reg(m, XC_REG_RF, &v);
    *value = uint32_t(v & 0x0FFF) * 763 / 100;
    return r;
}

int xc_get_reg5_scaled(TUNER_MODULE* m, int32_t* value)
{
    uint16_t v = 0;
    const int r = xc_read_reg(m, XC_REG_IF, &v);
    *value = int32_t(int16_t(v)) * int32_t(kRfStepHz);
    return r;
}

int xc_get_reg7_nibbles(TUNER_MODULE* m, uint8_t nibbles[4])
{
    uint16_t v = 0;
    const int r = xc_read_reg(m, XC_REG_SEQUENCE, &v);
    for (int i = 0; i < 4; ++i)
        nibbles[i] = uint8_t((v >> (12 - 4 * i)) & 0x0F);
    return r;
}

uint16_t xc_wait_reg4(TUNER_MODULE* m)
{
    uint16_t v = 0;
    for (int i = 0; i < kReg4Reads; ++i) {
        xc_read_reg(m, XC_REG_LOCK, &v);
        if (v != 1)
            xc_wait(m, kReg4WaitMs);
        if (v != 0)
            break;
    }
    return v;
}

int xc_write_rf_hz(TUNER_MODULE* m, uint32_t hz)
{
    if (!rf_in_range(hz))
        return XC_RESULT_OUT_OF_RANGE;
    return xc_write_reg(m, XC_REG_RF, uint16_t(hz / kRfStepHz));
}

bool xc_set_rf_and_wait(TUNER_MODULE* m, uint32_t hz)
{
    return xc_write_rf_hz(m, hz) == XC_RESULT_OK && xc_wait_reg4(m) == 1;
}

int xc_set_if_value(TUNER_MODULE* m, uint32_t ifValue)
{
    m->priv[XC_PRIV_IF_VALUE] = ifValue;
    return write_if(m);
}

int xc_write_reg16_hz(TUNER_MODULE* m, uint32_t hz)
{
    if (!rf_in_range(hz))
        return XC_RESULT_OUT_OF_RANGE;
    return xc_write_reg(m, XC_REG_16, uint16_t(hz / kRfStepHz));
}

int xc_write_reg15(TUNER_MODULE* m, uint32_t a)
{
    if (a == 0)
        return XC_RESULT_OUT_OF_RANGE;
    return xc_write_reg(m, XC_REG_15, uint16_t(kReg15Dividend / a));
}

int xc_write_reg13(TUNER_MODULE* m, uint16_t value) { return xc_write_reg(m, XC_REG_13, value); }

int xc_write_reg17(TUNER_MODULE* m, uint16_t value) { return xc_write_reg(m, XC_REG_17, value); }

int xc_write_sequence(TUNER_MODULE* m, uint16_t count)
{
    int r = xc_write_reg(m, XC_REG_SEQUENCE, uint16_t(count * 16));
    for (uint32_t i = 0; i < count; ++i)
        r |= xc_write_reg(m, XC_REG_SEQUENCE, uint16_t(i * 16 + i + 1));
    return r;
}

int xc_stop(TUNER_MODULE* m)
{
    g_xc_loaded = false;
    g_xc_row = nullptr;
    return xc_write_reg(m, XC_REG_STOP, 0);
}

int xc_block_read(TUNER_MODULE* m, const uint8_t address[2], uint32_t n, uint8_t* second)
{
    if (n < 2 || n > XC5200_BLOCK_READ_MAX)
        return XC_RESULT_WRITE_ERROR;
    uint8_t buf[XC5200_BLOCK_READ_MAX] = {};
    m->i2c->subAddr = uint16_t(address[0] << 8 | address[1]);
    m->i2c->length = uint8_t(n);
    if (m->i2c->read(m->i2c, buf) != 1)
        return XC_RESULT_READ_ERROR;
    *second = buf[1];
    return XC_RESULT_OK;
}
