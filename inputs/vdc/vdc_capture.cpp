// Decoder bring-up services: the TDMA capture mode, the raw capture into the
// comb memory and the periodic register log.
#include <cstdio>
#include <cstring>

#include "inputs/vdc.h"
#include "inputs/vdc/vdc_reg.h"
#include "platform/vl_system.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_vgip.h"

using namespace vdc;

namespace {

// ORed onto the buffer address so that the CPU reads the samples from memory, where the decoder
// puts them, and not from its cache.
constexpr uint32_t kUncached = 0xA0000000;
// With kDotMs this sets the capture time: 300 dots of 10 ms are at least 3 seconds, whatever
// length the caller asked for.
constexpr unsigned kCaptureDots = 300;
// Board time of one progress dot of the capture.
constexpr uint32_t kDotMs = 10;

// Capture source names; the index selects the source field of kCapture.
constexpr const char* kDumpNames[15] = {"VD_M0", "VD_M1", "VD_M2", "VD_M3", "VD_M4", "VD_M5", "VD_M6", "VD_M7",
                                        "VD_M8", "VD_M9", "VD_MA", "VD_MB", "IFD",   "VBI",   "TT"};

// Indexes kDumpNames, so 0 to 14 are the values with a meaning. The functions that use it check
// the range themselves.
uint8_t g_dump_source = 0;
uint8_t g_print = 0;
uint8_t g_log_period = 16;
uint8_t g_log_counter = 0;

// The unit address kept in four byte registers (bits 28:24 first).
uint32_t unit_address(uint32_t first)
{
    // Bytes 0x01, 0x23, 0x45 and 0x60 give the unit address 0x01234560. A unit is eight bytes, so
    // the caller multiplies by 8 and gets 0x091A2B00. Five top bits make 29 in all, which still
    // fit 32 bits after that.
    return (reg_get(reg_field(first, 4, 0)) << 24) | (reg_get(reg_field(first + 4, 7, 0)) << 16) |
           (reg_get(reg_field(first + 8, 7, 0)) << 8) | reg_get(reg_field(first + 12, 7, 0));
}

}  // namespace

void drvif_vdc_set_tdma_mode()
{
    // The scaler's 3D and capture settings are switched first, before the comb and its memory are
    // changed over to raw samples.
    Scaler_Set3DEnable(0);
    Scaler_SetYcSeparationStatus(0);
    drv_scaler_set_vgip_capture_enable(0, 0);
    drv_scaler_set_vgip_capture_enable(0, 1);
    drvif_vdc_3d_disable();
    update(kCombKind, 0x3, 0);
    Vl_Sleep(10);
    IoReg_Write32(kR30c0c, 4);
    // Bit 2 stays set while the mode is being prepared. drvif_vdc_capture_raw clears it again just
    // before it starts the capture.
    update(kCombMemory, 0, 1u << 2);
    Vl_Sleep(10);
    write(reg_field(kR9758, 1, 0), 3);
    printf("[1]9730=%x\n", reg_get(reg_field(kCombMemory, 7, 0)));
    // Bit 3 comes last, when the comb and memory settings above are in place. Bit 0, which starts
    // the capture, is left to drvif_vdc_capture_raw.
    update(kCapture, 0, 1u << 3);
    printf("Tdma mode %x\n", reg_get(reg_field(kCapture, 7, 0)));
}

uint32_t drvif_vdc_capture_raw(uint32_t length)
{
    drvif_vdc_set_dump_source();
    drvif_vdc_set_tdma_mode();
    // The multiplication binds before the OR, so the unit address becomes a byte address first and
    // is then moved into the uncached window.
    const uint32_t start = unit_address(kBufferStart) * 8 | kUncached;
    printf("VDC mem0_0= %x, mem0_1= %x,mem0_2= %x,mem0_3= %x,   \n", reg_get(reg_field(kBufferStart + 12, 7, 0)),
           reg_get(reg_field(kBufferStart + 8, 7, 0)), reg_get(reg_field(kBufferStart + 4, 7, 0)),
           reg_get(reg_field(kBufferStart, 4, 0)));
    // The length is in bits, so 0x800000 gives an end 0x100000 bytes further on. This end appears
    // only in the printed text and does not stop the capture.
    const uint32_t end = start + length / 8;
    printf("DMA_Stop_Addr = %x\n", unit_address(kLastEnd) * 8 | kUncached);
    update(kCombMemory, 1u << 2, 0);
    printf("VDC get addr = %x, length = %x\n", start, length);
    printf("Start addr = 0x%x, length = 0x%x, Print_Stop_Addr= 0x%x\n", (start & 0x0FFFFFFF) | kUncached,
           end - start, (end & 0x0FFFFFFF) | kUncached);
    printf("[2]9560=%x\n", reg_get(reg_field(kCombMemory, 7, 0)));
    // Bit 0 starts the capture, so the source, the mode and bit 2 of kCombMemory must be settled
    // by now. The update after the dots clears it again.
    update(kCapture, 0, 1u << 0);
    printf("the mode is %x Saving ...\n", IoReg_Read32(kCapture));
    printf("[3]9560=%x\n", reg_get(reg_field(kCombMemory, 7, 0)));
    printf("9008=%x\n", drvif_vdc_get_status(VDC_STATUS_REG1));
    // The decoder writes samples while the dots run: a fixed stretch of
    // board time per dot.
    for (unsigned i = 0; i < kCaptureDots; ++i) {
        putchar('.');
        // The dots carry no newline, so without the flush a buffered output could hold them back
        // until the end.
        fflush(stdout);
        Vl_Sleep(kDotMs);
    }
    puts("\n Done!!");
    update(kCapture, 1u << 0, 0);
    return start;
}

void drvif_vdc_set_dump_source()
{
    const uint8_t i = g_dump_source;
    // Sources 0 to 11 go into bits 7:4 with bits 2:1 cleared, while 12 to 14 go into bits 2:1 as 1
    // to 3. The clearing matters, because a number left there by a later source would remain in
    // force. An index above 14 writes nothing.
    if (i <= 11)
        update(kCapture, field_mask(7, 4) | field_mask(2, 1), uint32_t(i) << 4);
    else if (i <= 14)
        write(reg_field(kCapture, 2, 1), i - 11u);
}

uint8_t drvif_vdc_get_dump_source() { return g_dump_source; }

void drvif_vdc_get_dump_name(char* buffer)
{
    // An index outside the table falls back to the first name, so the lookup cannot run past the
    // array.
    const char* name = kDumpNames[g_dump_source < 15 ? g_dump_source : 0];
    memcpy(buffer, name, strlen(name) + 1);
}

uint8_t drvif_vdc_set_print(uint32_t flag)
{
    printf("VDC print set %x\n", flag & 0xff);
    g_print = uint8_t(flag);
    return g_print;
}

uint8_t drvif_vdc_get_print()
{
    printf("VDC print %x\n", g_print);
    return g_print;
}

void drvif_vdc_log(uint8_t kind)
{
    if (g_print == 0)
        return;
    // Kind 1, or a missing signal, prints on every sixteenth call, otherwise on every fifth. For
    // kind 1 the status is not read at all.
    g_log_period = kind == 1 || drvif_vdc_get_status(VDC_STATUS_NO_SIGNAL) != 0 ? 16 : 5;
    if (++g_log_counter != g_log_period)
        return;
    // Starts a new period, so the next log needs the full number of calls again. Calls made while
    // printing is off return earlier and do not count.
    g_log_counter = 0;
    // The period is printed in hexadecimal, so 16 appears as 10.
    printf("===== VD log [%x]================\n", g_log_period);
    printf("[VD locked  ][9008] %x\n", drvif_vdc_get_status(VDC_STATUS_REG1));
    printf("[VD status1 ][900c] %x\n", drvif_vdc_get_status(VDC_STATUS_REG2));
    printf("[VD status2 ][9010] %x\n", drvif_vdc_get_status(VDC_STATUS_REG3));
    printf("[VD set mode][91c0] %x\n", IoReg_Read32(kSetMode));
    printf("[VD mode   ][91c4] %x\n", IoReg_Read32(kModeStatus));
    printf("[Noise status][927c] %x\n", drvif_vdc_get_noise_level());
    printf("[Burst mag  ][923c] %x\n", drvif_vdc_get_burst_mag());
    printf("[Dgain         ][9260] %x\n", drvif_vdc_read_dgain());
    printf("[Cgain         ][926c] %x\n", drvif_vdc_read_cgain());
    printf("[blank level  ][9458] %x\n", drvif_vdc_get_blank_level());
    printf("[sync level   ][9460] %x\n", drvif_vdc_get_sync_level());
    printf("[C mag        ][9268] %x\n", IoReg_Read32(kR9268));
    printf("[H state read][90e0] %x\n", IoReg_Read32(kHStateRead));
    printf("[H state set  ][90b0] %x\n", IoReg_Read32(kR90b0));
    printf("[C state read][9488] %x\n", IoReg_Read32(kCStateRead));
    printf("[C state set  ][90a0] %x\n", IoReg_Read32(kR90a0));
    printf("[HDTO         ][9240] %x\n", drvif_vdc_read_hdto());
    printf("[CDTO         ][9250] %x\n", drvif_vdc_read_cdto());
    printf("[V line  1      ][93cc] %x\n", drvif_vdc_read_vline1());
    printf("[V line  2      ][93d4] %x\n", drvif_vdc_read_vline2());
    printf("[FIFO status  ][9394] %x\n", IoReg_Read32(kFifoStatus));
    printf("[KILL_FIELD  ][98f0] %x\n", IoReg_Read32(kR98f0));
    puts("===== IFD log ================");
    printf("[b803_2080]%x\n", IoReg_Read32(kR32080));
    printf("[b803_2114]%x\n", IoReg_Read32(kR32114));
    printf("[b803_2040]%x\n", IoReg_Read32(kR32040));
}
