// EDID memories of the receiver and the external HDMI switch on I2C bus 0:
// its register protocol, the four callbacks the port operations dispatch to,
// and its status bits.
#include <cstdio>
#include <initializer_list>

#include "inputs/hdmi/hdmi_regs.h"
#include "inputs/hdmi/hdmi_rx.h"
#include "platform/i2c_adapter.h"
#include "platform/io_reg.h"
#include "platform/vl_system.h"

using namespace hdmi_reg;

namespace {

// Internal EDID memory n: block at kEdidBlock + kEdidStride * n.
constexpr uint32_t kEdidStride = 0x100;
// Offsets inside one memory's register block, added to its base by edid_reg. The data register of
// memory 2, for example, sits at kEdidBlock + 0x200 + 0x24.
constexpr uint32_t kEdidDone = 0x00, kEdidControl = 0x0c, kEdidAddr = 0x20, kEdidData = 0x24;
constexpr uint32_t kEdidEnable = 1u << 0;
// A two-bit field, although Hdmi_EdidSetDdc stores only 0 or 1 in it, so bit 3 ends up clear after
// that call.
constexpr uint32_t kEdidDdcShift = 2, kEdidDdcMask = 3u << kEdidDdcShift;  // bits 3:2
constexpr uint32_t kEdidLoaded = 0x30;
constexpr uint32_t kEdidMemories = 4;
// Hdmi_EdidHeaderOk reads up to edid[7], so eight bytes is the least Hdmi_EdidWrite can accept.
// The upper limit is the size of one memory.
constexpr uint32_t kInternalMin = 8, kEdidSize = 256;

uint32_t edid_reg(uint32_t n, uint32_t offset) { return kEdidBlock + kEdidStride * n + offset; }

// The switch chip.
constexpr uint8_t kMuxBus = 0;
// The chip answers at two device addresses on the same bus: one for its registers, one for the
// EDID bytes themselves.
constexpr uint16_t kMuxRegs = 0x4A, kMuxEdid = 0x4B;
enum MuxReg : uint8_t {
    kMuxSelect = 0x00,
    kMuxSetting1 = 0x01,
    kMuxField3 = 0x03,
    kMuxDdc = 0x04,
    kMuxSetting5 = 0x05,
    kMuxHotPlug = 0x07,
    kMuxEdidCtrl = 0x10,
    kMuxSetA = 0x11,  // 0x11, 0x12 the two bytes, 0x13 the checksum
    kMuxSetB = 0x14,  // 0x14, 0x15, 0x16
    kMuxReplaced = 0x17,
    kMuxStatus0 = 0x30,
    kMuxStatus1 = 0x31,
    kMuxCommit = 0x60,
};
// Bytes 152 and 153 are replaced as a pair, and both lie in the second 128-byte block, so only
// that block's checksum changes.
constexpr uint8_t kPhysAddrByte = 152;  // the EDID byte the address sets replace
constexpr uint8_t kSetAFirst = 0x20, kSetBFirst = 0x30;

// Hdmi_ExtMuxInit fills all four pointers or leaves all four null, and the Hdmi_ExtMux entry
// points test their pointer before calling through it.
struct MuxCallbacks {
    int (*hot_plug)(uint32_t port, uint32_t level);
    void (*select_port)(uint32_t type, uint32_t enable);
    int (*edid_enable)(uint32_t port, uint32_t on);
    int (*edid_load)(uint32_t port, const uint8_t* edid, uint32_t length);
};
// All null until Hdmi_ExtMuxInit(0) runs. In that state the hot-plug, EDID enable and EDID load
// calls report 1 for valid arguments without any bus traffic.
MuxCallbacks g_mux = {};

// Reads the register, changes it, writes it back; a failed read writes
// nothing back. True when both transfers went through.
template <typename Change>
bool modify(uint8_t reg, Change change)
{
    uint8_t v = 0;
    if (xHdmiMux_I2C_Read(reg, &v) != 0)
        return false;
    return xHdmiMux_I2C_Write(reg, change(v)) == 0;
}

// A register write of the switch's set-up.
struct MuxWrite {
    uint8_t reg, value;
};

// Writes them in order; false at the first that fails, the rest unwritten.
bool mux_write_all(std::initializer_list<MuxWrite> writes)
{
    for (const MuxWrite& w : writes)
        if (xHdmiMux_I2C_Write(w.reg, w.value) != 0)
            return false;
    return true;
}

// Two's complement of bytes 128..254 with the physical address replaced
// by {first, 0}.
uint8_t set_checksum(const uint8_t* edid, uint8_t first)
{
    // Only the low eight bits matter, since a block is valid when its 128 bytes add up to 0 modulo
    // 256. The caller must supply a full 256-byte EDID because the loop reads up to edid[254].
    uint32_t sum = 0;
    for (int i = 128; i < 255; ++i) {
        if (i == kPhysAddrByte)
            sum += first;
        else if (i != kPhysAddrByte + 1)
            sum += edid[i];
    }
    // A sum of 0x1234 has low byte 0x34 and gives 0xCC; 0x34 + 0xCC = 0x100, which is 0 in eight
    // bits.
    return uint8_t(-sum);
}

// Ports 0 to 2 map to subfunctions 7 to 9 of Hdmi_ExtMuxControl. A nonzero level is reduced to 1,
// so the field values 2 and 3 can't be reached from here.
int mux_hot_plug(uint32_t port, uint32_t level)
{
    if (port > 2)
        return 0;
    return Hdmi_ExtMuxControl(7 + port, level != 0 ? 1 : 0);
}

// Ports 0 to 2 map to subfunctions 20 to 22, which are bits 5 to 7 of the DDC register.
int mux_edid_enable(uint32_t port, uint32_t on)
{
    if (port > 2)
        return 0;
    return Hdmi_ExtMuxControl(20 + port, on != 0 ? 1 : 0);
}

// 1 when every write of the load went through; a failed one ends it with 0.
int mux_edid_load(uint32_t, const uint8_t* edid, uint32_t length)
{
    // The loop and both checksums read the whole 256 bytes, so a shorter buffer must be turned
    // away before the first transfer.
    if (length < kEdidSize)
        return 0;
    if (!mux_write_all({{kMuxField3, 0xe0}, {kMuxSelect, 2}, {kMuxEdidCtrl, 1}}))
        return 0;
    // One I2C transfer per byte, with the address sent explicitly. A failure leaves the set-up
    // writes above and the bytes already sent in the chip; the next load starts again from address
    // 0.
    for (uint32_t i = 0; i < kEdidSize; ++i)
        if (xHdmiMux_EDID_Write(uint8_t(i), edid[i]) != 0)
            return 0;
    // The replacement offset, both address pairs and their checksums go in after the image. The
    // control register moves from 1 to 7 only once they are in place, and the field that was 0xe0
    // during the load returns to 0.
    const bool loaded = mux_write_all({
        {kMuxReplaced, kPhysAddrByte},
        {kMuxSetA, kSetAFirst},
        {kMuxSetA + 1, 0},
        {kMuxSetA + 2, set_checksum(edid, kSetAFirst)},
        {kMuxSetB, kSetBFirst},
        {kMuxSetB + 1, 0},
        {kMuxSetB + 2, set_checksum(edid, kSetBFirst)},
        {kMuxEdidCtrl, 7},
        {kMuxField3, 0},
        {kMuxDdc, 0},
        {kMuxEdidCtrl, 7},
    });
    return loaded ? 1 : 0;
}

// Port selection, by port type: the first register written and its value,
// the DDC subfunction, the subfunction-11 field, the port-select value and
// the DDC bit afterwards.
struct SelectRow {
    uint8_t first_reg, first_value, ddc_sub, field, select, ddc_on;
};
// The select column is an argument of subfunction 3, not the register value: 1, 2 and 3 become 1,
// 2 and 4 there. Type 2 has ddc_on 0, so its DDC bit stays clear after the switch.
constexpr SelectRow kSelect[3] = {
    {kMuxSetting1, 0xa0, 20, 1, 1, 1},
    {kMuxSetting5, 0x88, 21, 2, 2, 1},
    {kMuxSetting5, 0x88, 22, 4, 3, 0},
};
constexpr uint32_t kSelectSettleMs = 200;

// The old selection and the new port's DDC bit are cleared first and held off for the settle time,
// then the new port is selected, and the commit write comes last. Transfer results are ignored, so
// a failed write doesn't stop the remaining steps.
void mux_select_port(uint32_t type, uint32_t)
{
    if (type > 2)
        return;
    const SelectRow& r = kSelect[type];
    xHdmiMux_I2C_Write(r.first_reg, r.first_value);
    Hdmi_ExtMuxControl(3, 0);
    Hdmi_ExtMuxControl(r.ddc_sub, 0);
    Hdmi_ExtMuxControl(11, r.field);
    Vl_Sleep(kSelectSettleMs);
    Hdmi_ExtMuxControl(3, r.select);
    Hdmi_ExtMuxControl(r.ddc_sub, r.ddc_on);
    Hdmi_ExtMuxControl(11, 0);
    xHdmiMux_I2C_Write(kMuxCommit, 0x80);
}

}  // namespace

// Compares bytes 0, 1, 6 and 7 of the EDID header and leaves the four between unchecked. The
// pointer must be non-null with at least eight readable bytes; callers test that first.
int Hdmi_EdidHeaderOk(const uint8_t* edid)
{
    return edid[0] == 0x00 && edid[1] == 0xff && edid[6] == 0xff && edid[7] == 0x00 ? 1 : 0;
}

// Returns 0 before touching a register if the memory number, pointer, length or header is
// unacceptable. A length below 256 is allowed and leaves the remaining bytes as they were.
int Hdmi_EdidWrite(uint32_t n, const uint8_t* edid, uint32_t length)
{
    if (n >= kEdidMemories || edid == nullptr || length < kInternalMin || length > kEdidSize ||
        Hdmi_EdidHeaderOk(edid) == 0)
        return 0;
    // The memory is disabled while it is filled, so a half-written EDID is not enabled. The enable
    // bit comes back only after the loaded value is written.
    IoReg_ClearBits(edid_reg(n, kEdidControl), kEdidEnable);
    for (uint32_t i = 0; i < length; ++i) {
        IoReg_Write32(edid_reg(n, kEdidAddr), i);
        IoReg_Write32(edid_reg(n, kEdidData), edid[i]);
    }
    IoReg_Write32(edid_reg(n, kEdidDone), kEdidLoaded);
    IoReg_SetBits(edid_reg(n, kEdidControl), kEdidEnable);
    return 1;
}

int Hdmi_EdidEnable(uint32_t n, int on)
{
    if (n >= kEdidMemories)
        return 0;
    IoReg_Mask32(edid_reg(n, kEdidControl), ~kEdidEnable, on != 0 ? kEdidEnable : 0);
    return 1;
}

void Hdmi_EdidSetDdc(uint32_t n, int flag)
{
    if (n >= kEdidMemories)
        return;
    // The flag is inverted: 0 stores 1 in the field (register bits 0x04), and any other value
    // stores 0.
    IoReg_Mask32(edid_reg(n, kEdidControl), ~kEdidDdcMask, (flag == 0 ? 1u : 0u) << kEdidDdcShift);
}

int xHdmiMux_I2C_Read(uint8_t reg, uint8_t* value)
{
    // Sends the register number as one byte, then reads one byte back. Callers should use the
    // value only when the result is 0.
    if (I2C_Read_EX(kMuxBus, kMuxRegs, 1, &reg, 1, value, 0) != S_OK) {
        printf("%s: error\n ", "xHdmiMux_I2C_Read");
        return -1;
    }
    return 0;
}

int xHdmiMux_I2C_Write(uint8_t reg, uint8_t value)
{
    const uint8_t data[2] = {reg, value};
    if (I2C_Write_EX(kMuxBus, kMuxRegs, 2, data, 0) != S_OK) {
        printf("%s: error\n ", "xHdmiMux_I2C_Write");
        return -1;
    }
    return 0;
}

int xHdmiMux_EDID_Write(uint8_t addr, uint8_t value)
{
    const uint8_t data[2] = {addr, value};
    // Same two-byte transfer as a register write, but to the EDID device address, where the first
    // byte is the position in the image.
    if (I2C_Write_EX(kMuxBus, kMuxEdid, 2, data, 0) != S_OK) {
        printf("%s: error\n ", "xHdmiMux_EDID_Write");
        return -1;
    }
    return 0;
}

int Hdmi_ExtMuxControl(uint32_t sub, uint32_t value)
{
    // Hot-plug fields are two bits wide, so any value above 2 is clamped to 3 instead of losing
    // its upper bits.
    const uint32_t hot = value > 2 ? 3 : value;
    bool done = true;  // an unknown subfunction sends nothing
    switch (sub) {
    case 1: done = modify(kMuxSelect, [&](uint8_t v) { return field_bits<uint8_t>(7, 7).put(v, value == 1); }); break;
    case 2: done = modify(kMuxSelect, [&](uint8_t v) { return field_bits<uint8_t>(3, 3).put(v, value == 1); }); break;
    case 3: {
        // Turns a port argument into a one-hot code: 1 gives 1, 2 gives 2, 3 gives 4. Zero
        // deselects, and any other value is treated as 1.
        const uint32_t sel = value == 0 ? 0 : value == 2 ? 2 : value == 3 ? 4 : 1;
        done = modify(kMuxSelect, [&](uint8_t v) { return field_bits<uint8_t>(6, 4).put(v, sel); });
        break;
    }
    case 4: done = modify(kMuxSetting1, [&](uint8_t v) { return field_bits<uint8_t>(7, 4).put(v, value); }); break;
    case 5: done = modify(kMuxSetting5, [&](uint8_t v) { return uint8_t(value | (v & 0xf0)); }); break;
    case 6: done = modify(kMuxSetting5, [&](uint8_t v) { return field_bits<uint8_t>(7, 4).put(v, value); }); break;
    case 7:
    case 8:
    case 9: {
        // Each port owns two adjacent bits: subfunction 7 uses bits 3:2, 8 uses 5:4 and 9 uses
        // 7:6.
        const unsigned lo = 2 + 2 * (sub - 7);
        done = modify(kMuxHotPlug, [&](uint8_t v) { return field_bits<uint8_t>(lo + 1, lo).put(v, hot); });
        break;
    }
    // Multiplying by binary 010101 copies the two-bit value into all three port fields at once: 2
    // becomes 0x2a and 3 becomes 0x3f.
    case 10: done = modify(kMuxHotPlug, [&](uint8_t v) { return field_bits<uint8_t>(7, 2).put(v, hot * 0x15); }); break;
    case 11: done = modify(kMuxField3, [&](uint8_t v) { return field_bits<uint8_t>(7, 5).put(v, value); }); break;
    case 20:
    case 21:
    case 22: {
        const unsigned b = 5 + (sub - 20);
        done = modify(kMuxDdc, [&](uint8_t v) { return field_bits<uint8_t>(b, b).put(v, value == 1); });
        break;
    }
    default: break;
    }
    return done ? 1 : 0;
}

int Hdmi_ExtMuxGetStatus(uint32_t item, uint32_t* out)
{
    // Items 12 to 15 come from the first status register and 16 to 19 from the second, with the
    // same bit order in both. Item 14 gives index 2 and therefore bit 7; item 15 wraps to bit 4.
    static constexpr uint8_t kBit[4] = {5, 6, 7, 4};
    if (item >= 12 && item <= 19) {
        uint8_t v = 0;
        if (xHdmiMux_I2C_Read(item < 16 ? kMuxStatus0 : kMuxStatus1, &v) == 0)
            *out = (v >> kBit[(item - 12) % 4]) & 1u;
    }
    // The result is 1 even for an unknown item or a failed read, and *out is then left alone, so
    // callers should initialise it beforehand.
    return 1;
}

void Hdmi_ExtMuxInit(uint32_t type)
{
    // Cleared first so that a repeated call with another type drops the callbacks installed
    // earlier.
    g_mux = MuxCallbacks{};
    if (type == 0)
        g_mux = MuxCallbacks{mux_hot_plug, mux_select_port, mux_edid_enable, mux_edid_load};
    else if (type == 1)
        printf("HDMI MUX not used");
    else
        printf("unkwon HDMI MUX");
}

int Hdmi_ExtMuxHotPlug(uint32_t port, uint32_t level)
{
    if (port > 2)
        return 0;
    return g_mux.hot_plug != nullptr ? g_mux.hot_plug(port, level) : 1;
}

int Hdmi_ExtMuxEdidEnable(uint32_t port, uint32_t on)
{
    // Port 3 passes this test but is refused by mux_edid_enable. It therefore gives 0 with the
    // switch installed and 1 without callbacks.
    if (port > 3)
        return 0;
    return g_mux.edid_enable != nullptr ? g_mux.edid_enable(port, on) : 1;
}

int Hdmi_ExtMuxEdidLoad(uint32_t port, const uint8_t* edid, uint32_t length)
{
    if (port > 3 || edid == nullptr || length < kEdidSize || Hdmi_EdidHeaderOk(edid) == 0)
        return 0;
    if (g_mux.edid_load != nullptr)
        return g_mux.edid_load(port, edid, length);
    return 1;
}

int Hdmi_ExtMuxSelectPort(uint32_t type, uint32_t enable)
{
    // Both paths return 0, so the result says nothing about whether a switch was present or the
    // selection worked.
    if (g_mux.select_port == nullptr)
        return 0;
    g_mux.select_port(type, enable);
    return 0;
}
