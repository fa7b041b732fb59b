// Module 'O', the Sony terrestrial tuner.
#include "tuning/tuner/sony_tuner.h"

#include <cstdio>
#include <cstring>

#include "tuning/tuner/table_tuner.h"

namespace {

// Drives the tuner by plain register writes over the module's I2C binding. sony_SetStandardMode
// maps a standard and kind to a mode, region and IF, loads the mode's registers and keeps its
// table in the module's private words; sony_SetRfFreqHz later takes the table and region from
// there. sony_BuildTuner must run first, since it fills those words and the operations that
// sony_Initialize and sony_SetStandardMode call through. The private words belong to one module,
// while the operations, the search frequency and the last standard pair are shared by all modules
// of this kind.
struct ModeTable {
    uint8_t mode;
    uint8_t bytes[SONY_MODE_TABLE_BYTES];  // registers 0x06-0x08, 0x0B-0x0F, frequency parameter
};

const ModeTable kModeTables[] = {
    {0x00, {0x01, 0x04, 0x0E, 0x25, 0x13, 0x20, 0xD5, 0x1A, 0x00}},
    {0x01, {0x01, 0x04, 0x0E, 0x25, 0x13, 0x20, 0xD5, 0x1A, 0x00}},
    {0x02, {0x01, 0x04, 0x0E, 0x25, 0x13, 0x20, 0x05, 0x00, 0x00}},
    {0x03, {0x01, 0x04, 0x0E, 0x25, 0x13, 0x20, 0xE5, 0x1C, 0x00}},
    {0x04, {0x01, 0x04, 0x0E, 0x25, 0x14, 0x20, 0xED, 0x00, 0x10}},
    {0x05, {0x01, 0x04, 0x0E, 0x25, 0x14, 0x20, 0xED, 0x00, 0x20}},
    {0x06, {0x01, 0x04, 0x0E, 0x25, 0x13, 0x20, 0xED, 0x00, 0x10}},
    {0x07, {0x01, 0x04, 0x0E, 0x25, 0x13, 0x20, 0xED, 0x00, 0x20}},
    {0x10, {0x04, 0x02, 0x02, 0x0F, 0x12, 0x20, 0x02, 0x00, 0x80}},
    {0x11, {0x04, 0x02, 0x02, 0x0F, 0x12, 0x20, 0x5A, 0x08, 0x90}},
    {0x12, {0x04, 0x02, 0x02, 0x0F, 0x12, 0x20, 0x4A, 0x07, 0xA0}},
    {0x13, {0x04, 0x02, 0x02, 0x0F, 0x12, 0x20, 0x4A, 0x07, 0xA0}},
    {0x14, {0x04, 0x02, 0x02, 0x0F, 0x15, 0x20, 0x48, 0x07, 0xA0}},
    {0x15, {0x04, 0x02, 0x02, 0x0F, 0x15, 0x20, 0xF8, 0x07, 0xE0}},
    {0x20, {0x04, 0x02, 0x02, 0x0F, 0x12, 0x20, 0x12, 0x06, 0x20}},
};

// The eight register bytes are split in two because registers 0x09 and 0x0A lie between them and
// are not written. The ninth byte goes into the frequency instead.
constexpr int kRegFilterBytes = 3;   // table bytes 0-2
constexpr int kRegTuneBytes = 5;     // table bytes 3-7
constexpr int kFreqParam = 8;        // table byte 8
constexpr int kRegion1Byte = 4;      // table byte 4 goes to 0x0C in region 1
// Clears bits 4 and 5: the 0x15 of mode 0x14 becomes 0x05.
constexpr uint8_t kRegion1Mask = 0xCF;
constexpr uint32_t kSetFreqWaitMs = 80;
constexpr uint32_t kInitWaitMs = 100;
constexpr uint32_t kIfPortDefault = 2;

// Mode, region and PIF of a standard pair.
struct ModeChoice {
    uint16_t mode;
    uint8_t region;
    uint32_t pif;
};

const ModeChoice kByKind[] = {
    {0x10, 0, 57500}, {0x11, 0, 73000}, {0x11, 0, 73000}, {0x13, 0, 82000},
    {0x12, 0, 82000}, {0x14, 1, 82000}, {0x15, 1, 22000},
};

// A kind of 0 to 6 decides alone, and the standard counts only for larger kinds. Standard 3 with
// kind 5 gives mode 0x14, but with kind 255 it gives mode 0x15. Both of these use region 1, which
// changes register 0x0C in terr_tuner_setfreq.
ModeChoice choose_mode(uint32_t standard, uint32_t kind)
{
    if (kind < sizeof kByKind / sizeof kByKind[0])
        return kByKind[kind];
    switch (standard) {
    case 0: return {0x10, 0, 57500};
    case 2: return {0x14, 1, 82000};
    case 3: return {0x15, 1, 22000};
    default: return {0x13, 0, 82000};
    }
}

uint32_t g_sony_freq;
uint32_t g_sony_search_freq;
uint32_t g_sony_standard;
uint32_t g_sony_kind;
// Function references do not fit the private words.
SonyOps g_sony_ops;

// The private words are raw storage, so they are copied in and out whole. sony_priv returns a
// copy, and a change to it is lost unless it is stored back here.
void store_priv(TUNER_MODULE* m, const SonyPriv& p) { memcpy(m->priv, &p, sizeof p); }

// Registers from `reg` on, the chip advancing its address.
void write_regs(TUNER_MODULE* m, uint8_t reg, const uint8_t* data, uint8_t count)
{
    // The binding keeps the values of the previous transfer, so sub-address, length and width are
    // set before each write.
    m->i2c->subAddr = reg;
    m->i2c->length = count;
    m->i2c->subAddrWidth = TUNER_SUBADDR_BYTE;
    m->i2c->write(m->i2c, data);
}

void write_reg(TUNER_MODULE* m, uint8_t reg, uint8_t value) { write_regs(m, reg, &value, 1); }

void fill_slots(TUNER_MODULE* m)
{
    m->GetTunerType = sony_GetTunerType;
    m->GetDeviceAddr = sony_GetDeviceAddr;
    m->Initialize = sony_Initialize;
    m->SetRfFreqHz = sony_SetRfFreqHz;
    m->GetRfFreqHz = sony_GetRfFreqHz;
    m->SetRfFreqSearchHz = sony_SetRfFreqSearchHz;
    m->GetRfFreqSearchHz = sony_GetRfFreqSearchHz;
    // AFC retunes use the normal path, including its wait, and so also change the frequency
    // sony_GetRfFreqHz returns.
    m->SetRfFreqHzAfc = sony_SetRfFreqHz;
    m->SetStandardMode = sony_SetStandardMode;
    m->GetStandardMode = sony_GetStandardMode;
    m->GetIfFreqHz = sony_GetIfFreqHz;
    m->GetDivider = sony_GetDivider;
    m->GetFreqStep = sony_GetFreqStep;
    m->GetBandIndex = sony_GetBandIndex;
}

}  // namespace

SonyPriv sony_priv(const TUNER_MODULE* m)
{
    SonyPriv p;
    memcpy(&p, m->priv, sizeof p);
    return p;
}

SonyOps sony_ops() { return g_sony_ops; }

void sony_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                     uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq)
{
    // The private words set below give terr_tuner_setfreq a valid table and region even before the
    // first sony_SetStandardMode. The table is only looked up here; its registers are not written.
    tuner_module_init(storage, 2, addr, delay, i2c, maxFreq, minFreq);
    // Mode 0x12 with the table of 0x13 (the same bytes).
    store_priv(storage, {2, 0, 0x12, 82000, terr_tuner_setparam(0x13)});
    g_sony_ops = {sony_CmdWakeup, sony_CmdSleep, sony_IfPort};
    fill_slots(storage);
    printf("[SONY]Build  TunerPIF = %d KHz, TunerMode =0x%x\n", 82000, 0x12);
    *out = tuner_module_register(storage);
}

int sony_GetTunerType(TUNER_MODULE* m, uint8_t* kind) { return table_tuner_GetTunerType(m, kind); }

int sony_GetDeviceAddr(TUNER_MODULE* m, uint8_t* addr) { return table_tuner_GetDeviceAddr(m, addr); }

int sony_Initialize(TUNER_MODULE* m)
{
    terr_tuner_init(m);
    SonyPriv p = sony_priv(m);
    printf("Init  TunerPIF = %d KHz, TunerMode =0x %x\n", int(p.pif), unsigned(p.mode));
    // terr_tuner_init ends by putting the tuner to sleep, so the wakeup has to follow it.
    g_sony_ops.Wakeup(m);
    g_sony_ops.IfPort(m, kIfPortDefault);
    return 0;
}

int sony_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq)
{
    g_sony_freq = freq;
    m->curFreq = freq;
    SonyPriv p = sony_priv(m);
    printf("Set RF , RfFreqHz = %d KHz, TunerRegion = 0x%x \n", int(freq), unsigned(p.region));
    terr_tuner_setfreq(m, freq, p.modeTable, p.region);
    printf("Set RF Freq , RfFreqHz = %d KHz\n", int(freq));
    // Set only after the whole tuning sequence, whereas curFreq already holds the new value while
    // it runs.
    m->freqSet = 1;
    return 0;
}

int sony_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq)
{
    *freq = m->curFreq;
    return 0;
}

// A search also replaces the normal frequency, because it goes through sony_SetRfFreqHz. The
// search frequency itself stays until the next search.
int sony_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq)
{
    g_sony_search_freq = freq;
    return sony_SetRfFreqHz(m, freq);
}

int sony_GetRfFreqSearchHz(TUNER_MODULE*, uint32_t* freq)
{
    *freq = g_sony_search_freq;
    return 0;
}

int sony_GetStandardMode(TUNER_MODULE*, uint32_t* standard, uint32_t* kind)
{
    *standard = g_sony_standard;
    *kind = g_sony_kind;
    return 0;
}

int sony_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind)
{
    const ModeChoice c = choose_mode(standard, kind);
    g_sony_ops.IfPort(m, kIfPortDefault);
    SonyPriv p = sony_priv(m);
    p.region = c.region;
    p.mode = c.mode;
    p.pif = c.pif;
    // Stored twice: first with the new region, mode and IF but still the old table, then again
    // once terr_tuner_tune has returned the table it loaded. The next frequency change needs
    // region and table from the same mode.
    store_priv(m, p);
    p.modeTable = terr_tuner_tune(m, c.mode, c.region);
    store_priv(m, p);
    g_sony_standard = standard;
    g_sony_kind = kind;
    printf("Set Mode:  TunerRegion = 0x%x, TunerMode = 0x%x, TunerPIF = %d KHz\n", unsigned(p.region),
           unsigned(p.mode), int(p.pif));
    return 0;
}

int sony_GetIfFreqHz(TUNER_MODULE* m, uint32_t* freq)
{
    *freq = sony_priv(m).pif;
    printf("Get IF Freq , pIfFreqHz = %d KHz\n", int(*freq));
    return 0;
}

int sony_GetDivider(TUNER_MODULE* m, uint32_t freq, uint16_t* divider)
{
    table_tuner_GetDivider(m, freq, divider);
    return 0;
}

int sony_GetFreqStep(TUNER_MODULE* m, uint16_t* step)
{
    table_tuner_GetFreqStep(m, step);
    return 1;
}

int sony_GetBandIndex(TUNER_MODULE* m, uint32_t freq, uint8_t* band) { return table_tuner_GetBandIndex(m, freq, band); }

int sony_CmdWakeup(TUNER_MODULE* m)
{
    printf("Enter cmd_wakeup");
    terr_tuner_wakeup(m);
    return 0;
}

int sony_CmdSleep(TUNER_MODULE* m)
{
    printf("Enter cmd_sleep");
    terr_tuner_sleep(m);
    return 0;
}

int sony_IfPort(TUNER_MODULE* m, uint32_t port)
{
    terr_tuner_ifport(m, port);
    return 0;
}

// Writes the start-up registers with a 100 ms wait in the middle and leaves the tuner asleep;
// sony_Initialize wakes it afterwards.
void terr_tuner_init(TUNER_MODULE* m)
{
    printf("Enter terr_tuner_init");
    write_reg(m, 0x01, 0x04);
    write_reg(m, 0x04, 0x40);
    write_reg(m, 0x14, 0xFB);
    write_reg(m, 0x21, 0x18);
    (*m->delay)(kInitWaitMs);
    write_reg(m, 0x07, 0x04);
    write_reg(m, 0x04, 0x00);
    write_reg(m, 0x03, 0xC0);
    terr_tuner_sleep(m);
    printf(" Init Done. ");
}

void terr_tuner_wakeup(TUNER_MODULE* m)
{
    printf("Enter terr_tuner_wakeup...");
    // Goes to registers 0x14 and 0x15 in one transfer, the same pair terr_tuner_sleep sets to 0x00
    // and 0x04.
    const uint8_t on[] = {0xFB, 0x0F};
    write_regs(m, 0x14, on, sizeof on);
}

void terr_tuner_sleep(TUNER_MODULE* m)
{
    printf("Enter terr_tuner_sleep...");
    const uint8_t off[] = {0x00, 0x04};
    write_regs(m, 0x14, off, sizeof off);
    printf(" Done. ");
}

// Port 2 writes 0x0C and port 1 writes 0x00. Another port prints the message but still writes
// 0x00, so it acts like port 1.
void terr_tuner_ifport(TUNER_MODULE* m, uint32_t port)
{
    printf("Enter terr_tuner_ifport...");
    uint8_t value = 0x00;
    if (port == 2)
        value = 0x0C;
    else if (port != 1)
        printf("port is Illegal Params.");
    write_reg(m, 0x05, value);
    printf(" terr_tuner_ifport Done. ");
}

// Does not return null: an unknown mode prints the message and gets the first row, so that row
// must stay a usable fallback. The pointer refers to constant static data, which is why it can be
// kept in the private words.
const uint8_t* terr_tuner_setparam(uint32_t mode)
{
    printf(" terr_tuner_setparam,  m_mode=0x %x \n", unsigned(mode));
    for (const ModeTable& t : kModeTables)
        if (t.mode == mode)
            return t.bytes;
    printf("m_mode is Illegal Params.");
    return kModeTables[0].bytes;
}

// Loads table bytes 0 to 2 into 0x06 to 0x08 and bytes 3 to 7 into 0x0B to 0x0F, then writes 0x03
// and 0x04. The region is only printed here; it takes effect in terr_tuner_setfreq.
const uint8_t* terr_tuner_tune(TUNER_MODULE* m, uint32_t mode, uint32_t region)
{
    printf("Enter terr_tuner_tune... , mode = 0x%x, region = %d \n", unsigned(mode), int(region));
    const uint8_t* t = terr_tuner_setparam(mode);
    write_regs(m, 0x06, t, kRegFilterBytes);
    write_regs(m, 0x0B, t + kRegFilterBytes, kRegTuneBytes);
    printf("[terr_tuner_tune 1]. addr = 0x%x, data = 0x%x 0x%x 0x%x 0x%x 0x%x\n", 0x0B, t[3], t[4], t[5], t[6], t[7]);
    const uint8_t start[] = {0xC4, 0x40};
    write_regs(m, 0x03, start, sizeof start);
    return t;
}

void terr_tuner_setfreq(TUNER_MODULE* m, uint32_t freq, const uint8_t* table, uint32_t region)
{
    printf("Enter terr_tuner_setfreq... ");
    const uint32_t k = freq / 10;
    // Sends k as 20 bits, low byte first, with the table's parameter in the upper half of the
    // third byte. For freq 4740000, k is 474000 or 0x73B90, so mode 0x14 with parameter 0xA0 sends
    // 0x90, 0x3B, 0xA7. The parameters have a zero low half, so the sum cannot carry; bits of k
    // above the 20th are dropped.
    const uint8_t bytes[] = {uint8_t(k), uint8_t(k >> 8), uint8_t(((k >> 16) & 0x0f) + table[kFreqParam]), 0xFF, 0xFF};
    write_regs(m, 0x10, bytes, sizeof bytes);
    printf(" terr_tuner_setfreq  = %d kHz,  param= 0x%x\n", int(k), table[kFreqParam]);
    (*m->delay)(kSetFreqWaitMs);
    // terr_tuner_tune wrote this byte to 0x0C unmasked. Region 1 replaces it with the masked value
    // after the wait, and that stays until the next mode is loaded.
    if (region == 1)
        write_reg(m, 0x0C, uint8_t(table[kRegion1Byte] & kRegion1Mask));
    write_reg(m, 0x04, 0x00);
    write_reg(m, 0x03, 0xC0);
    printf(" terr_tuner_setfreq Done. ");
}
