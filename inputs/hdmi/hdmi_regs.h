// Registers of the HDMI receiver, each named once: the MAC (TMDS front end,
// packets, video and audio control), the audio and video PLLs, the pattern
// generator, the PHY with its three lanes, the 3D capture and DMA, the
// on-line measure, the dither and chroma conversion, the EDID memories and
// the clock detector, and the scaler's measure blocks the receiver reads.
// The modules name the fields they use beside their code; every field is
// read and written with the shared field helper.
#pragma once

#include <cstdint>

#include "platform/io_reg.h"
#include "platform/reg_field.h"

namespace hdmi_reg {

// ---- MAC ------------------------------------------------------------------------------------

constexpr uint32_t kMacBlock = 0xb800d000;
constexpr uint32_t kMacCrcControl = kMacBlock + 0x008;  // bits 0 and 3
constexpr uint32_t kMacCrc1 = kMacBlock + 0x00c, kMacCrc2 = kMacBlock + 0x010;
constexpr uint32_t kMacTmdsStatus = kMacBlock + 0x014;  // bits 7:3 events (bit 3 V sync seen), write 1 to clear
// MAC/TMDS front-end control; 0x024 bit 9 selects the doubled pixel clock.
constexpr uint32_t kMacFront18 = kMacBlock + 0x018, kMacFront1c = kMacBlock + 0x01c;
constexpr uint32_t kMacFront20 = kMacBlock + 0x020, kMacFront24 = kMacBlock + 0x024;
constexpr uint32_t kBlankControl = kMacBlock + 0x030;  // bit 7 RGB blanking
constexpr uint32_t kBlank0 = kMacBlock + 0x034, kBlank1 = kMacBlock + 0x038, kBlank2 = kMacBlock + 0x03c;
constexpr uint32_t kMacDepth = kMacBlock + 0x040;   // bits 3:0 deep-colour code
constexpr uint32_t kMac48 = kMacBlock + 0x048;      // bit 7 input start, bit 8 deep colour or doubled clock
constexpr uint32_t kMacStatus = kMacBlock + 0x080;  // bit 0 HDMI mode, bits 3:1 audio errors, 4 not LPCM, 6 AV mute
constexpr uint32_t kMacPacketStatus = kMacBlock + 0x084;  // bits 5, 6 arrival, 7 selected packet received
// Packet window: index and data of the MAC's indirect registers.
constexpr uint32_t kMacIndex = kMacBlock + 0x088, kMacData = kMacBlock + 0x08c;
constexpr uint32_t kMacDefault090 = kMacBlock + 0x090, kMacDefault094 = kMacBlock + 0x094;
constexpr uint32_t AVMCR = kMacBlock + 0x098;       // bit 3 video output enable, bits 6:5 audio
constexpr uint32_t kMacOutput = kMacBlock + 0x09c;  // output control and the audio output path
constexpr uint32_t kAudioOut = kMacBlock + 0x0a0;   // audio output control word
constexpr uint32_t kMacDefault0ac = kMacBlock + 0x0ac;
constexpr uint32_t kMacPacketSelect = kMacBlock + 0x0b0;  // packet-type selectors 7:0, 15:8, 23:16
constexpr uint32_t kMacDefault0b4 = kMacBlock + 0x0b4;
constexpr uint32_t kMacVideo = kMacBlock + 0x0bc;  // repetition, colour space, interlace probe, DDC channel
// N/CTS capture.
constexpr uint32_t kAcrStart = kMacBlock + 0x0c0, kAcrCts = kMacBlock + 0x0c4, kAcrN = kMacBlock + 0x0c8;
constexpr uint32_t kMacDefault0d4 = kMacBlock + 0x0d4;
constexpr uint32_t kAudioMask = kMacBlock + 0x0dc;       // bits 7:0
constexpr uint32_t kMacPacketError = kMacBlock + 0x0e0;  // bits 1:0, written back to clear
constexpr uint32_t kCsDone = kMacBlock + 0x0e4, kCsCode = kMacBlock + 0x0e8;
constexpr uint32_t kMacPacketFormat = kMacBlock + 0x0ec;  // 10:8 HDMI video format
constexpr uint32_t kMacPacketWord = kMacBlock + 0x0f0;    // 7:4 3D structure, 15:12
constexpr uint32_t kAudioPath104 = kMacBlock + 0x104, kAudioPath108 = kMacBlock + 0x108;
constexpr uint32_t kMacDefault110 = kMacBlock + 0x110;
constexpr uint32_t kAudioPath130 = kMacBlock + 0x130;

// ---- audio PLL and tracking -----------------------------------------------------------------

constexpr uint32_t kAudioPllCtrl = kMacBlock + 0x300;  // bit 4 apply, bits 6:5
constexpr uint32_t kAudioPllS = kMacBlock + 0x308;     // 6:0 S / 2, bit 7 halving
constexpr uint32_t kAudioPllD = kMacBlock + 0x30c;
constexpr uint32_t kTrack = kMacBlock + 0x310;
constexpr uint32_t kTrack324 = kMacBlock + 0x324, kICode = kMacBlock + 0x328, kTrack32c = kMacBlock + 0x32c;
constexpr uint32_t kTrack330 = kMacBlock + 0x330, kTrack334 = kMacBlock + 0x334, kTrack338 = kMacBlock + 0x338;
constexpr uint32_t kTrack33c = kMacBlock + 0x33c, kTrack340 = kMacBlock + 0x340, kTrack344 = kMacBlock + 0x344;
constexpr uint32_t kLockWatch = kMacBlock + 0x348, kTrack34c = kMacBlock + 0x34c, kTrack350 = kMacBlock + 0x350;
constexpr uint32_t kAudioPllDiv = kMacBlock + 0x380, kAudioPllPower = kMacBlock + 0x384;
constexpr uint32_t kRunningD = kMacBlock + 0x38c;

// ---- video PLL --------------------------------------------------------------------------------

constexpr uint32_t kVideoPllDividers = kMacBlock + 0x400, kVideoPllControl = kMacBlock + 0x404;
constexpr uint32_t kVideoPllProgrammed = kMacBlock + 0x410;  // bit 4
constexpr uint32_t kVideoPllOutputDivider = kMacBlock + 0x414;

// ---- pattern generator ------------------------------------------------------------------------

constexpr uint32_t kPtgTotal = kMacBlock + 0x500, kPtgH = kMacBlock + 0x504, kPtgV = kMacBlock + 0x508;
constexpr uint32_t kPtgControl = kMacBlock + 0x50c;
constexpr uint32_t kPtgWindowH = kMacBlock + 0x514, kPtgWindowV = kMacBlock + 0x518;
constexpr uint32_t kPtgMode1 = kMacBlock + 0x520, kPtgBar1 = kMacBlock + 0x524, kPtgColours1 = kMacBlock + 0x528;
constexpr uint32_t kPtgMode2 = kMacBlock + 0x550, kPtgBar2 = kMacBlock + 0x554, kPtgColours2 = kMacBlock + 0x558;
constexpr uint32_t kPtgSelect = kMacBlock + 0x580;  // bit 3 while the pattern generator is used

// ---- PHY ------------------------------------------------------------------------------------

constexpr uint32_t kPhyBlock = 0xb800da00;
constexpr uint32_t kPhyCommon = kPhyBlock + 0x00, kPhyCalib = kPhyBlock + 0x04;
constexpr uint32_t kPhyClockCounter = kPhyBlock + 0x0c;  // bit 0 done / restart, 31:20 count, 16 done, 14:11
constexpr uint32_t kPhyZ0 = kPhyBlock + 0x40;            // Z0 calibration: bit 1 done, 9:6 result
constexpr uint32_t kPhyReset = kPhyBlock + 0x44;         // input select 4:2, resets 5, 16, 17, 20:18

// One channel block of the PHY: R, G, B.
struct PhyLane {
    uint32_t control, control2, result, status;
    const char* name;
};
constexpr uint32_t kLaneStride = 0x10;
constexpr PhyLane kLanes[3] = {
    {kPhyBlock + 0x10, kPhyBlock + 0x14, kPhyBlock + 0x18, kPhyBlock + 0x1c, "R"},
    {kPhyBlock + 0x20, kPhyBlock + 0x24, kPhyBlock + 0x28, kPhyBlock + 0x2c, "G"},
    {kPhyBlock + 0x30, kPhyBlock + 0x34, kPhyBlock + 0x38, kPhyBlock + 0x3c, "B"},
};
// Bit 31 of the B lane's result is bit 4 of the CK K-offset result.
constexpr RegField<> kCkOffsetBit4 = reg_bit(kLanes[2].result, 31);

// The TMDS clock detector.
constexpr uint32_t kClockDetectEnable = 0xb8061f00;  // bit 0
constexpr uint32_t kClockDetectValid = 0xb8061f04;   // bit 0, write 1 to clear

// ---- 3D capture and DMA -------------------------------------------------------------------------

constexpr uint32_t k3DBlock = 0xb8005800;
constexpr uint32_t k3DCtrl = k3DBlock + 0x00, k3DActive = k3DBlock + 0x04;
constexpr uint32_t kFpStart = k3DBlock + 0x08, kFpEnd = k3DBlock + 0x0c;  // frame packing, second field
constexpr uint32_t kDmaCtrl = k3DBlock + 0x10, kDmaBurst = k3DBlock + 0x14;
// Frame buffer banks: left 0, left 1, right 0, right 1.
constexpr uint32_t kLeft0 = k3DBlock + 0x20, kLeft1 = k3DBlock + 0x24;
constexpr uint32_t kRight0 = k3DBlock + 0x28, kRight1 = k3DBlock + 0x2c;
constexpr uint32_t kDmaStatus = k3DBlock + 0x38, kSplitCtrl = k3DBlock + 0x3c;
constexpr uint32_t kSplit0 = k3DBlock + 0x40;  // split window i at + 8 i

// ---- on-line measure ----------------------------------------------------------------------------

constexpr uint32_t kOnmsControl = 0xb8005900;  // 1:0 run mode (bit 0 busy), 4:3 sync inversion
constexpr uint32_t kOnmsVResult = 0xb8005930;  // 11:0 V total - 1, 27:16 V active
constexpr uint32_t kOnmsHResult = 0xb8005938;  // 15:3 H total, 31:19 H active
constexpr uint32_t kOnmsVStart = 0xb800593c;   // 11:0
constexpr uint32_t kOnmsStatus = 0xb800595c;   // 9:8 polarity, 13 V sync timeout
constexpr uint32_t kOnmsTolerance = 0xb8005960;

// ---- dither and chroma conversion ---------------------------------------------------------------

constexpr uint32_t kDitherBlock = 0xb8005a00;
constexpr uint32_t kDitherCtrl = kDitherBlock + 0x00;  // bit 10 deep-colour input, 6:4 mode, 9:8
// Pattern words, one pair per channel.
constexpr uint32_t kSpatial = kDitherBlock + 0x04;
constexpr uint32_t kThreshold10 = kDitherBlock + 0x1c, kSequence10 = kDitherBlock + 0x34;
constexpr uint32_t kThreshold8 = kDitherBlock + 0x38, kSequence8 = kDitherBlock + 0x50;
constexpr uint32_t kConvCtrl = kDitherBlock + 0x80, kConvCode = kDitherBlock + 0xd0;

// ---- EDID memories --------------------------------------------------------------------------------

constexpr uint32_t kEdidBlock = 0xb8061a00;  // memory n at + kEdidStride n

// ---- the scaler's measure blocks -----------------------------------------------------------------

// Auto-position (auto-fit) block.
constexpr uint32_t kAutoControl = 0xb8022000;
constexpr uint32_t kAutoHLimit = 0xb8022004, kAutoVLimit = 0xb8022008;
constexpr uint32_t kAutoStart = 0xb8022010;                               // bit 0 busy
constexpr uint32_t kAutoVResult = 0xb8022014, kAutoHResult = 0xb8022018;  // 27:16
// Sync-processor measure block 3 and the channel measure blocks.
constexpr uint32_t kMs3Control = 0xb8021100, kMs3VResult = 0xb8021104, kMs3HResult = 0xb8021108;
constexpr uint32_t kMs3Status = 0xb802110c;
struct ChannelMeasure {
    uint32_t control, result, status;
};
constexpr ChannelMeasure kChannelMeasure[2] = {{0xb8021200, 0xb8021204, 0xb802120c},
                                               {0xb8021214, 0xb8021218, 0xb8021220}};

// ---- the output clock start-up of the video-out path -----------------------------------------------

constexpr uint32_t kSystemBlock = 0xb8000000;  // clocks and pin multiplexing
constexpr uint32_t kAudioBlock = 0xb8006000;
constexpr uint32_t kOutputSelect = kSystemBlock + 0x878;  // bits 31:28
constexpr uint32_t kOutputMode = kAudioBlock + 0x170;     // bits 31:30

// {register, value} in order, a wait after the marked entries.
struct ClockStep {
    uint32_t addr, value, wait_ms;
};
constexpr ClockStep kOutputClock[] = {
    {kSystemBlock + 0x500, 0x11100000, 0},  {kSystemBlock + 0x504, 0xf80, 0},
    {kSystemBlock + 0x508, 3, 0},           {kSystemBlock + 0x518, 8, 0},
    {kSystemBlock + 0x510, 0x19100, 0},     {kSystemBlock + 0x524, 12, 0},
    {kSystemBlock + 0x41c, 0x555800, 0},    {kSystemBlock + 0x420, 0x36f00005, 0},
    {kSystemBlock + 0x424, 3, 0},           {kSystemBlock + 0x4e0, 0x7e20430, 0},
    {kSystemBlock + 0x4e8, 0xff000002, 0},  {kSystemBlock + 0x800, 0xf8f8f898, 0},
    {kSystemBlock + 0x80c, 0xf8b8b8b8, 50}, {kAudioBlock + 0x918, 0x3fffff, 0},
    {kAudioBlock + 0x938, 0x2a2462c, 0},    {kAudioBlock + 0x904, 0x800000, 0},
    {kAudioBlock + 0x900, 0xc0004440, 0},   {kAudioBlock + 0x910, 0x1fcfbe, 0},
    {kAudioBlock + 0x93c, 0x60010, 0},      {kAudioBlock + 0x100, 0x44000000, 0},
    {kAudioBlock + 0x004, 0xf8000000, 0},   {kAudioBlock + 0x130, 0x44000000, 0},
    {kSystemBlock + 0x528, 4, 0},           {kAudioBlock + 0x008, 0x2008000, 0},
    {kAudioBlock + 0x004, 0xf0111010, 10},  {kAudioBlock + 0x004, 0xf0131010, 0},
    {kAudioBlock + 0x554, 0x55550002, 0},
};

}  // namespace hdmi_reg
