// Registers of the analogue video decoder and the neighbours its driver
// programs (the ADC front end's input path, the IF demodulator's front-end
// switch, the decoder reset), each named once. Registers the decoder tables
// give no role are named by their address as the driver's accessors are
// (kR9044 is 0xb8019044, the register of drvif_vdc_set_r9044_b3); their
// fields are written where they are used, with their bits as the register
// tables give them.
#pragma once

#include <cstdint>

namespace vdc {

// ---- the decoder reset -------------------------------------------------------------------------

constexpr uint32_t kDecoderReset = 0xb8000104;  // bit 21: decoder reset

// ---- decoder tables ----------------------------------------------------------------------------

constexpr uint32_t kTableBase = 0xb8010000;  // the decoder tables' register offsets count from here

// ---- decoder -----------------------------------------------------------------------------------

constexpr uint32_t kR9000 = 0xb8019000;
constexpr uint32_t kR9004 = 0xb8019004;
constexpr uint32_t VDC_VIDEO_STATUS_REG1_VADDR =
    0xb8019008;  // bit 0 no signal, bits 2:1 the sync locks, bit 3 colour lock, bits 7:5
constexpr uint32_t VDC_VIDEO_STATUS_REG2_VADDR = 0xb801900c;  // bit 0 progressive, bit 6 new V lock, bit 7 flag358
constexpr uint32_t VDC_VIDEO_STATUS_REG3_VADDR =
    0xb8019010;  // bit 0 PAL flag, bit 1 SECAM, bit 2 625 lines, bit 3 second 3.58 MHz flag
constexpr uint32_t kR9014 = 0xb8019014;
constexpr uint32_t kIfdPathBits = 0xb8019018;
constexpr uint32_t kR901c = 0xb801901c;
constexpr uint32_t kR9020 = 0xb8019020;
constexpr uint32_t kR9024 = 0xb8019024;
constexpr uint32_t kR9028 = 0xb8019028;
constexpr uint32_t kR902c = 0xb801902c;
constexpr uint32_t kR9030 = 0xb8019030;
constexpr uint32_t kR9034 = 0xb8019034;
constexpr uint32_t kR9038 = 0xb8019038;
constexpr uint32_t kR903c = 0xb801903c;
constexpr uint32_t kR9044 = 0xb8019044;
constexpr uint32_t kR9048 = 0xb8019048;
constexpr uint32_t kR904c = 0xb801904c;
constexpr uint32_t kR9050 = 0xb8019050;
constexpr uint32_t kR906c = 0xb801906c;
constexpr uint32_t kR9074 = 0xb8019074;
constexpr uint32_t kR9080 = 0xb8019080;
constexpr uint32_t kR9088 = 0xb8019088;
constexpr uint32_t kR9090 = 0xb8019090;
constexpr uint32_t kR9094 = 0xb8019094;
constexpr uint32_t kR9098 = 0xb8019098;
constexpr uint32_t kR90a0 = 0xb80190a0;
constexpr uint32_t kR90a4 = 0xb80190a4;
constexpr uint32_t kR90ac = 0xb80190ac;
constexpr uint32_t kR90b0 = 0xb80190b0;
constexpr uint32_t kR90c8 = 0xb80190c8;
constexpr uint32_t kR90cc = 0xb80190cc;
constexpr uint32_t kR90d0 = 0xb80190d0;
constexpr uint32_t kR90d4 = 0xb80190d4;
constexpr uint32_t kR90d8 = 0xb80190d8;
constexpr uint32_t kHStateRead = 0xb80190e0;  // H state read: bits 2:0
constexpr uint32_t kR90fc = 0xb80190fc;
constexpr uint32_t kR9128 = 0xb8019128;
constexpr uint32_t kR912c = 0xb801912c;
constexpr uint32_t kR9130 = 0xb8019130;
constexpr uint32_t kR9134 = 0xb8019134;
constexpr uint32_t kR9140 = 0xb8019140;
constexpr uint32_t kR9144 = 0xb8019144;
constexpr uint32_t kVlineFlag = 0xb8019154;
constexpr uint32_t kR9158 = 0xb8019158;
constexpr uint32_t kR915c = 0xb801915c;
constexpr uint32_t kR9160 = 0xb8019160;
constexpr uint32_t kR9164 = 0xb8019164;
constexpr uint32_t kR916c = 0xb801916c;
constexpr uint32_t kR9188 = 0xb8019188;
constexpr uint32_t kR918c = 0xb801918c;
constexpr uint32_t kR919c = 0xb801919c;
constexpr uint32_t kSetMode = 0xb80191c0;
constexpr uint32_t kModeStatus = 0xb80191c4;  // bits 2:0 detected standard, bits 6:4 the standard in use
constexpr uint32_t kSetMode2 = 0xb80191d0;
constexpr uint32_t kR91d4 = 0xb80191d4;
constexpr uint32_t kPreference = 0xb80191d8;
constexpr uint32_t kR9220 = 0xb8019220;
constexpr uint32_t kR9228 = 0xb8019228;
constexpr uint32_t kR922c = 0xb801922c;
constexpr uint32_t kR9230 = 0xb8019230;
constexpr uint32_t kBurstMagnitude = 0xb801923c;  // burst magnitude: bits 7:0
constexpr uint32_t kHdto = 0xb8019240;            // HDTO: bits 29:0
constexpr uint32_t kCdto = 0xb8019244;            // CDTO: bits 29:0
constexpr uint32_t kDgain = 0xb8019248;           // Dgain: bits 11:0
constexpr uint32_t kCgain = 0xb8019250;           // Cgain: bits 13:0
constexpr uint32_t kR9268 = 0xb8019268;
constexpr uint32_t kNoiseStatus = 0xb801927c;  // noise status: bits 7:0, lower is cleaner
constexpr uint32_t kR9280 = 0xb8019280;
constexpr uint32_t kR9284 = 0xb8019284;
constexpr uint32_t kR9288 = 0xb8019288;
constexpr uint32_t kR9290 = 0xb8019290;
constexpr uint32_t kR92a8 = 0xb80192a8;
constexpr uint32_t kR92c8 = 0xb80192c8;
constexpr uint32_t kR92d0 = 0xb80192d0;
constexpr uint32_t kR92d4 = 0xb80192d4;
constexpr uint32_t kR92d8 = 0xb80192d8;
constexpr uint32_t kR92e0 = 0xb80192e0;
constexpr uint32_t kR92f0 = 0xb80192f0;
constexpr uint32_t kR92f8 = 0xb80192f8;
constexpr uint32_t kSwap = 0xb8019304;         // input selectors: swap
constexpr uint32_t kChannelSel = 0xb8019308;   // input selectors: channel
constexpr uint32_t kInputField = 0xb801930c;   // input selectors: per-pin input field
constexpr uint32_t kInputEnable = 0xb8019310;  // input selectors: enables
constexpr uint32_t kR931c = 0xb801931c;
constexpr uint32_t kR933c = 0xb801933c;
constexpr uint32_t kR9340 = 0xb8019340;
constexpr uint32_t kR935c = 0xb801935c;
constexpr uint32_t kFifoStatus = 0xb8019394;
constexpr uint32_t kR939c = 0xb801939c;
constexpr uint32_t kVLine1 = 0xb80193cc;        // V line 1: bits 9:0, lines counted in the first field
constexpr uint32_t kVLine2 = 0xb80193d0;        // V line 2: bits 9:0, lines counted in the second field
constexpr uint32_t kCapture = 0xb80193f0;       // capture control: the source field
constexpr uint32_t kYcSeparation = 0xb801943c;  // bit 0 YC separation
constexpr uint32_t kBlankLevel = 0xb801945c;    // blank level: bits 11:0
constexpr uint32_t kSyncLevel = 0xb8019460;     // sync level: bits 11:0
constexpr uint32_t kR946c = 0xb801946c;
constexpr uint32_t kR9470 = 0xb8019470;
constexpr uint32_t kCStateRead = 0xb8019488;  // C state read: bits 2:0
constexpr uint32_t kR948c = 0xb801948c;
constexpr uint32_t kR94c4 = 0xb80194c4;
constexpr uint32_t kR94cc = 0xb80194cc;
constexpr uint32_t kR94d4 = 0xb80194d4;
constexpr uint32_t kR9508 = 0xb8019508;
constexpr uint32_t kR950c = 0xb801950c;
constexpr uint32_t kR9510 = 0xb8019510;
constexpr uint32_t kR95ac = 0xb80195ac;
constexpr uint32_t kCombKind = 0xb80195c0;
constexpr uint32_t kR9600 = 0xb8019600;
constexpr uint32_t kTvDctieh = 0xb801964c;  // bit 0 the TV DCTIeh switch
constexpr uint32_t kR9654 = 0xb8019654;
constexpr uint32_t kR9658 = 0xb8019658;
constexpr uint32_t kR966c = 0xb801966c;
constexpr uint32_t kR9670 = 0xb8019670;
constexpr uint32_t kR9678 = 0xb8019678;
constexpr uint32_t kR9684 = 0xb8019684;
constexpr uint32_t kR9688 = 0xb8019688;
constexpr uint32_t kR972c = 0xb801972c;
constexpr uint32_t kCombMemory = 0xb8019730;
constexpr uint32_t kR9740 = 0xb8019740;
constexpr uint32_t kR9744 = 0xb8019744;
constexpr uint32_t kR9758 = 0xb8019758;
constexpr uint32_t kR975c = 0xb801975c;
constexpr uint32_t kR9760 = 0xb8019760;
constexpr uint32_t kBufferStart =
    0xb80197e0;  // comb field memory: start of buffer 0, four byte registers; buffer k at + 0x10 k
constexpr uint32_t kBufferEnd = 0xb8019820;  // end of buffer 0, as the start
constexpr uint32_t kLastEnd = 0xb8019850;    // the last byte register of the buffer ends
constexpr uint32_t kR9890 = 0xb8019890;
constexpr uint32_t kR98a0 = 0xb80198a0;
constexpr uint32_t kR98a8 = 0xb80198a8;
constexpr uint32_t kR98f0 = 0xb80198f0;
constexpr uint32_t kR99cc = 0xb80199cc;
constexpr uint32_t kR99e8 = 0xb80199e8;
constexpr uint32_t kBurstFlags = 0xb8019a28;  // bit 0 new358, 1 new443, 2 new_secam; bits 7:0 the new burst flag byte
constexpr uint32_t kR9a2c = 0xb8019a2c;
constexpr uint32_t kR9c38 = 0xb8019c38;
constexpr uint32_t kR9c3c = 0xb8019c3c;
constexpr uint32_t kR9c40 = 0xb8019c40;
constexpr uint32_t kR9c44 = 0xb8019c44;
constexpr uint32_t kR9c48 = 0xb8019c48;
constexpr uint32_t kR9c4c = 0xb8019c4c;

// ---- ADC front end (input path) ----------------------------------------------------------------

constexpr uint32_t kAdcPower = 0xb8020000;  // ADC power and path enables
constexpr uint32_t kAdc4 = 0xb8020004;
constexpr uint32_t kAdcInput = 0xb8020008;  // ADC input selection, ground selection
constexpr uint32_t kAdcC = 0xb802000c;
constexpr uint32_t kAdc10 = 0xb8020010;
constexpr uint32_t kAdcDcRestore = 0xb8020018;  // bits 11:0 per-pin DC restore
constexpr uint32_t kAdc1c = 0xb802001c;
constexpr uint32_t kAdcPinField = 0xb8020020;  // bits 11:0 per-pin field, luma/chroma ground switches
constexpr uint32_t kAdcClamp = 0xb8020024;     // bits 11:0 per-pin clamp up/down
constexpr uint32_t kAdc30 = 0xb8020030;        // bits 9:0 red channel, 25:16 green channel
constexpr uint32_t kAdc34 = 0xb8020034;        // bits 9:0 blue channel, 25:16

// ---- scaler and IF demodulator -----------------------------------------------------------------

constexpr uint32_t kR30c0c = 0xb8030c0c;
constexpr uint32_t kR32040 = 0xb8032040;
constexpr uint32_t kR32080 = 0xb8032080;
constexpr uint32_t kR32114 = 0xb8032114;
constexpr uint32_t kIfdFrontEnd = 0xb8033010;  // bits 0 and 8: the IF demodulator front end to the decoder

}  // namespace vdc
