// The HDMI receiver's MAC, PHY input selection and calibration, and the
// video PLL that regenerates the pixel clock from the TMDS clock count; the
// readers of the MAC's packet window (AVI values) and the HDMI/DVI and
// deep-colour readers.
#include <cstdio>
#include <initializer_list>

#include "inputs/hdmi/hdmi_regs.h"
#include "inputs/hdmi/hdmi_rx.h"
#include "platform/io_reg.h"

using namespace hdmi_reg;

namespace {

// Drives the receiver through memory-mapped registers: fixed MAC values, selection and reset of a
// PHY input, PHY calibration, and a PLL whose dividers are computed from a clock count.
// Calibration is bounded by the poll count here, and a step that times out merely leaves out its
// printed result. The packet readers share one index register and one data register, so an index
// write and its data read must not be interleaved with another caller's. The remaining readers
// decode the current register value on each call.
constexpr int kCalibPolls = 10;


// Up to ten 2 ms waits for a done bit.
bool wait_done(uint32_t addr, uint32_t mask)
{
    for (int i = 0; i < kCalibPolls; ++i) {
        Hdmi_Wait(2);
        if ((IoReg_Read32(addr) & mask) != 0)
            return true;
    }
    return false;
}

}  // namespace

// Indexed by depth 0 to 3. A row holds the ratio of pixel clock to TMDS clock twice, unreduced and
// reduced, such as 12/15 and 4/5 for 10-bit colour. The 16-bit row gives one half.
const HdmiDepthClock kHdmiDepthClock[4] = {{15, 15, 1, 1}, {12, 15, 4, 5}, {10, 15, 2, 3}, {15, 30, 1, 2}};

int Hdmi_MacInit()
{
    IoReg_Write32(kMacDefault090, 0x122);
    IoReg_Write32(kAudioPath108, 6);
    // 0x48 includes bit 3, the bit that Hdmi_VideoOutputEnable sets, so video output is already
    // enabled after this write.
    IoReg_Write32(AVMCR, 0x48);
    IoReg_Write32(kMacOutput, 0);
    IoReg_Write32(kMacDefault094, 0x19);
    IoReg_Write32(kMacDefault0b4, 9);
    // Bit 12 makes Hdmi_GetPixelRepeat take its value from bits 11:8 instead of 3:0.
    IoReg_SetBits(kMacVideo, bit_mask(12) | bit_mask(16));
    IoReg_Write32(kMacDefault110, 0xe000);
    IoReg_Write32(kMacPacketSelect, 0x82);
    IoReg_Write32(kMacDefault0d4, 0);
    IoReg_ClearBits(kMacVideo, bit_mask(7));
    IoReg_ClearBits(kMacDefault0ac, bit_mask(0));
    reg_set(reg_field(kAudioMask, 7, 0), 0xff);
    return 1;
}

int Hdmi_MacSetup()
{
    IoReg_SetBits(kMacFront20, bit_mask(0));
    reg_set(reg_field(kMacFront1c, 2, 0), 7);
    reg_set(reg_field(kMacFront24, 7, 6), 3);
    IoReg_SetBits(AVMCR, bit_mask(3));
    reg_set(reg_field(kMacFront18, 8, 5), 0xf);
    IoReg_SetBits(kMac48, bit_mask(7));
    IoReg_ClearBits(kMacFront1c, bit_mask(7));
    IoReg_SetBits(kMacFront24, bit_mask(2));
    return 1;
}

void Hdmi_PhySetPort(uint32_t port, int)
{
    // The lanes and the reset register number the inputs in opposite one-hot order: port 0 is 4 in
    // the lanes but 1 in the reset register.
    static const uint32_t kLaneSelect[3] = {4, 2, 1};
    static const uint32_t kInputSelect[3] = {1, 2, 4};
    if (port <= 2) {
        for (uint32_t reg : {kLanes[0].control, kLanes[1].control, kLanes[2].control, kPhyCommon})
            reg_set(reg_field(reg, 7, 5), kLaneSelect[port]);
        reg_set(reg_field(kPhyReset, 4, 2), kInputSelect[port]);
    } else {
        // An unknown port keeps the previous input selection, yet the reset sequence below still
        // runs.
        printf("unknow port\n");
    }
    IoReg_SetBits(kPhyReset, bit_mask(5));
    // Bits 16 and 17 drop together but are raised one after the other with 10 ms between them. The
    // field at bits 20:18 is pulsed low only after both are up again.
    IoReg_ClearBits(kPhyReset, bit_mask(16));
    IoReg_ClearBits(kPhyReset, bit_mask(17));
    Hdmi_Wait(10);
    IoReg_SetBits(kPhyReset, bit_mask(16));
    Hdmi_Wait(10);
    IoReg_SetBits(kPhyReset, bit_mask(17));
    reg_set(reg_field(kPhyReset, 20, 18), 0);
    Hdmi_Wait(10);
    reg_set(reg_field(kPhyReset, 20, 18), 7);
}

void Hdmi_PhyCalibrate()
{
    IoReg_Write32(kPhyZ0, 0x03200000);
    // IoReg_Mask32 keeps the bits of its second argument and then ORs in the third, so this clears
    // bit 4 and sets bits 29, 3 and 0 in one write.
    IoReg_Mask32(kPhyCommon, ~bit_mask(4), bit_mask(29) | bit_mask(3) | bit_mask(0));
    for (const PhyLane& lane : kLanes) {
        IoReg_SetBits(lane.control, bit_mask(10) | bit_mask(3));
        reg_set(reg_field(lane.control2, 28, 27), 1);
    }
    IoReg_SetBits(kPhyZ0, bit_mask(16));
    IoReg_SetBits(kPhyZ0, bit_mask(22));
    if (wait_done(kPhyZ0, bit_mask(1)))
        printf("Z0 calibrate result = %x\n", unsigned(reg_get(reg_field(kPhyZ0, 9, 6))));

    reg_set(reg_field(kPhyCommon, 31, 30), 3);
    IoReg_Mask32(kPhyCommon, ~bit_mask(4), bit_mask(14) | bit_mask(3) | bit_mask(1));
    IoReg_SetBits(kPhyCalib, bit_mask(24) | bit_mask(10));
    Hdmi_Wait(1);
    IoReg_SetBits(kPhyCommon, bit_mask(20));
    if (wait_done(kPhyClockCounter, bit_mask(16))) {
        // The clock offset is five bits split over two places: the low four come from this
        // register and the fifth from kCkOffsetBit4. A low part of 3 with the top bit set prints
        // 13 in hex.
        const uint32_t value = reg_get(reg_field(kPhyClockCounter, 14, 11)) | reg_get(kCkOffsetBit4) << 4;
        printf("CK Koffset calibrate result = %x\n", unsigned(value));
    }

    // Lanes are calibrated one after the other, each with its own wait of up to about 20 ms. A
    // timeout moves on to the next lane.
    for (const PhyLane& lane : kLanes) {
        IoReg_Mask32(lane.control, ~bit_mask(2), bit_mask(31) | bit_mask(23) | bit_mask(4));
        reg_set(reg_field(lane.control2, 28, 27), 1);
        IoReg_ClearBits(lane.control2, bit_mask(21));
        IoReg_SetBits(lane.result, bit_mask(23));
        Hdmi_Wait(1);
        IoReg_SetBits(lane.control, bit_mask(8));
        if (wait_done(lane.status, bit_mask(28)))
            printf("%s Koffset calibrate result = %x\n", lane.name, unsigned(reg_get(reg_field(lane.result, 28, 24))));
    }
    // Bit 24 was set for the clock stage and stays set through the lane stage, so it is cleared
    // only when all lanes have been handled.
    IoReg_ClearBits(kPhyCalib, bit_mask(24));
    for (const PhyLane& lane : kLanes)
        IoReg_ClearBits(lane.result, bit_mask(23));
}

// The count b is in units of 27/256 MHz, so 704 means 74.25 MHz. Returns 0 for a count that isn't
// positive; a depth above 3 is handled as 8-bit.
int Hdmi_SetVideoPLL(int32_t b, uint32_t depth, int doubled)
{
    if (b <= 0)
        return 0;
    if (depth > 3)
        depth = 0;
    const HdmiDepthClock& row = kHdmiDepthClock[depth];
    const int32_t p = row.p, q = row.q;
    const uint32_t r3 = row.num, r4 = row.den;

    // The three staged enable bits are taken down before the dividers change. They are raised
    // again one at a time at the end.
    IoReg_ClearBits(kVideoPllControl, field_mask(13, 11) | field_mask(3, 0));
    reg_set(reg_field(kVideoPllControl, 3, 0), 5);

    // 64-bit intermediates: b x 27 x 2048 x 15 leaves 32 bits for large counts.
    int32_t pc = int32_t(int64_t(b) * 27 * 1024 * p / (q * 256));
    printf("pixel_clock = %d\n", pc);
    // pc is in MHz times 1024, so 163840 is 160 MHz. Slower clocks are forced to double rate
    // whatever the caller asked: 74.25 MHz gives 76032 and is doubled to 152064 below.
    if (pc < 163840)
        doubled = 1;
    uint32_t ratio;
    if (doubled != 0) {
        IoReg_SetBits(kMacFront24, bit_mask(9));
        ratio = 2;
    } else {
        IoReg_ClearBits(kMacFront24, bit_mask(9));
        ratio = 1;
    }
    reg_set(reg_field(kMac48, 8, 8), depth != 0 || doubled != 0 ? 1 : 0);
    if (ratio == 2) {
        pc = int32_t(int64_t(b) * 27 * 2048 * p / (q * 256));
        printf("large_ratio=%u, 2X pixel clock PLL = %d\n", unsigned(ratio), pc);
    }
    // With a zero clock the divider search below could never reach its limit and would loop
    // forever.
    if (pc == 0) {
        printf("pixel_clockx1024 is zero");
        return 0;
    }

    // Clocks up to 200 MHz (204800) use the extra factor of two that o adds to m; faster ones skip
    // the divider search and keep d at 1.
    const uint32_t o = pc < 204801 ? 1 : 0;
    uint32_t s = 0, d = 1;
    if (o == 1)
        for (;; ++s) {
            // The dividers tried are 1, 2, 4, 6 and so on, until twice the clock times d reaches
            // 250 MHz. For 27 MHz doubled, pc is 55296: d = 1 gives 110592, d = 2 gives 221184 and
            // d = 4 gives 442368, so s ends at 2.
            d = s == 0 ? 1 : 2 * s;
            if (2 * int64_t(pc) * d >= 256000)
                break;
        }
    printf("Smean =  %u\n", unsigned(s));

    uint32_t n = 0, m = 0;
    do {
        // n grows in steps of the ratio's denominator, which makes the division for m exact. It
        // must reach 2 because n - 2 is stored: 8-bit ends at n = 2, 10-bit at n = 5.
        n += r4;
        m = ((d * r3 * n * ratio) << o) / r4;
        printf("%u %u\n", unsigned(m), unsigned(n));
    } while (n < 2);

    const uint32_t ub = uint32_t(b);
    const uint32_t fvco = ub * m * 27 / (n * 256);
    const uint32_t f1 = ub * m * 380 / (n * 25600);
    printf("***************fraction1=%u\n", unsigned(f1));
    // Picks a three-bit band by successive subtraction of 40, 20 and 10. For b = 704 at 8 bits, m
    // = 8 and n = 2 give f1 = 41, then f = 31, and the band is 2 + 1 = 3.
    uint32_t f = f1 >= 10 ? f1 - 10 : f1;
    uint32_t band = 0;
    if (f >= 40) {
        band += 4;
        f -= 40;
    }
    if (f >= 20) {
        band += 2;
        f -= 20;
    }
    if (f >= 10)
        band += 1;
    printf("***************fraction2=%u\n", unsigned(band));
    printf("***************cd=%u\n", unsigned(depth));
    printf("***************m=%u\n", unsigned(m));
    printf("***************n=%u\n", unsigned(n));
    printf("***************o=%u\n", unsigned(o));
    printf("***************s=%u\n", unsigned(s));
    printf("***************pixel_clockx1024=%d\n", pc);
    printf("***************fvco=%u MHz\n", unsigned(fvco));
    printf("***************larget=%u\n", unsigned(ratio));

    // m and n are stored less 2. In the b = 704 example the fields are 6 for m and 0 for n, with o
    // set in bit 14 and band 3 in the low bits.
    IoReg_Write32(kVideoPllDividers, ((m - 2) << 22) | (o << 14) | (((n - 2) << 6) & 0x3fc0) | band | 0x18);
    IoReg_Write32(kVideoPllOutputDivider, s);
    IoReg_SetBits(kVideoPllProgrammed, bit_mask(4));
    reg_set(reg_field(kVideoPllControl, 3, 0), 0xa);
    Hdmi_Wait(1);
    IoReg_SetBits(kVideoPllControl, bit_mask(11));
    Hdmi_Wait(1);
    IoReg_SetBits(kVideoPllControl, bit_mask(12));
    Hdmi_Wait(1);
    IoReg_SetBits(kVideoPllControl, bit_mask(13));
    return 1;
}

uint32_t Hdmi_IsHdmiMode() { return IoReg_Read32(kMacStatus) & 1u; }

uint32_t Hdmi_GetRawColorDepth() { return IoReg_Read32(kMacDepth) & 0xf; }

uint32_t Hdmi_GetPixelRepeat()
{
    const uint32_t v = IoReg_Read32(kMacVideo);
    // The value is the number of extra repeats, so 0 means no repetition; Hdmi_MeasureActive
    // multiplies by this plus one.
    return (v & bit_mask(12)) != 0 ? (v >> 8) & 0xf : v & 0xf;
}

uint32_t Hdmi_GetAviColorSpace()
{
    // The copy clears the status record's set-up flag; the change checks
    // count set-ups instead of relying on that flag.
    HDMI_ISR_INFO discard;
    Hdmi_PhyGetStatus(&discard);
    // Field values 2 and 3 both map to 2, so callers see only 0, 1 or 2.
    static const uint32_t kSpace[4] = {0, 1, 2, 2};
    return kSpace[reg_get(reg_field(kMacVideo, 19, 18))];
}

uint8_t Hdmi_ReadMacReg(uint8_t index)
{
    // The index must be written before the data register is read, since it chooses the byte.
    IoReg_Write32(kMacIndex, index);
    return uint8_t(IoReg_Read32(kMacData) & 0xff);
}

uint32_t Hdmi_ReadAFD()
{
    // A nonzero byte 0 means the packet values aren't used, and 0 is returned just as for a real
    // AFD of 0.
    if (Hdmi_ReadMacReg(0) != 0)
        return 0;
    printf("AFD = %d\n", Hdmi_ReadMacReg(5));
    return Hdmi_ReadMacReg(5) & 0xf;
}

uint32_t drvif_Hdmi_GetAFD() { return Hdmi_ReadAFD(); }

uint32_t Hdmi_GetColorimetry()
{
    if (Hdmi_ReadMacReg(0) != 0)
        return 0;
    const uint32_t c = uint32_t(Hdmi_ReadMacReg(5) >> 6) & 3;
    // Value 3 points to the extended field in the next byte. Its three bits are shifted up by 3 so
    // they can't collide with the plain codes 0 to 2: extended 1 becomes 4.
    if (c == 3)
        return ((uint32_t(Hdmi_ReadMacReg(6)) >> 4) & 7) + 3;
    return c;
}

uint32_t drvif_Hdmi_GetColorimetry() { return Hdmi_GetColorimetry(); }

uint8_t Hdmi_GetMacReg27()
{
    IoReg_Write32(kMacIndex, 26);
    IoReg_Read32(kMacData);
    // The index is written once as 26 and the data register is read three times. The second read
    // is the result, so removing the seemingly idle first read would change it.
    const uint8_t second = uint8_t(IoReg_Read32(kMacData) & 0xff);
    IoReg_Read32(kMacData);
    return second;
}

uint32_t Hdmi_GetPacketField() { return reg_get(reg_field(kMacPacketWord, 15, 12)); }

void Hdmi_VideoOutputEnable() { IoReg_SetBits(AVMCR, bit_mask(3)); }
void Hdmi_VideoOutputDisable() { IoReg_ClearBits(AVMCR, bit_mask(3)); }

uint32_t HdmiClearColorSpace()
{
    printf("%s \n", "HdmiClearColorSpace");
    IoReg_ClearBits(kMacVideo, bit_mask(16));
    Hdmi_Wait(20);
    IoReg_ClearBits(kMacVideo, field_mask(15, 14));
    Hdmi_Wait(20);
    // Bit 12 stays clear and bits 3:0 are zeroed, so Hdmi_GetPixelRepeat reads 0 directly after
    // this write. Bit 16 is switched back on in a separate write once the fields are cleared.
    IoReg_ClearBits(kMacVideo, bit_mask(16) | field_mask(15, 14) | bit_mask(12) | field_mask(3, 0));
    IoReg_SetBits(kMacVideo, bit_mask(16));
    return Hdmi_GetAviColorSpace();
}

void Hdmi_TmdsMonitor()
{
    // Never returns. The inner loop samples about every 50 ms until a packet error shows, then the
    // outer loop prints it and writes the error bits back before resuming.
    for (;;) {
        IoReg_Write32(kMacPacketError, IoReg_Read32(kMacPacketError));
        do {
            // The five bits are written before the wait and must all read as set 50 ms later; any
            // missing one is reported as lost sync.
            IoReg_Write32(kMacTmdsStatus, 0xf8);
            Hdmi_Wait(50);
            if ((IoReg_Read32(kMacTmdsStatus) & 0xf8) != 0xf8)
                printf(">>>>>>>>>>>>>>>>>>> TMDS Loss Sync\n");
            if ((IoReg_Read32(kMacStatus) & bit_mask(6)) != 0)
                printf("AVMute ON\n");
        } while ((IoReg_Read32(kMacPacketError) & 3) == 0);
        printf("Packet Error %x\n", unsigned(IoReg_Read32(kMacPacketError)));
    }
}
