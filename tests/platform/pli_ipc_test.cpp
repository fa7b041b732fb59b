/*
 * Pins down the byte order and the alignment checks of the helpers that exchange 32-bit and 64-bit
 * values through shared memory. Single values are written and read back through a byte buffer, so
 * the layout in memory is checked as well as the round trip. Block copies work on whole 32-bit
 * words and reverse the bytes inside each one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/pli.h"

#include "tests/common/console_capture.h"

namespace pli_ipc_test {

TEST(PliIpc, ValuesAreStoredMostSignificantByteFirst)
{
    alignas(8) uint8_t buf[16] = {};
    pli_IPCWriteULONG(buf, 0x12345678);
    const uint8_t want32[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(memcmp(buf, want32, 4), 0);
    EXPECT_EQ(pli_IPCReadULONG(buf), 0x12345678u);

    pli_IPCWriteULONGLONG(buf + 8, 0x0102030405060708ull);
    const uint8_t want64[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(memcmp(buf + 8, want64, 8), 0);
    EXPECT_EQ(pli_IPCReadULONGLONG(buf + 8), 0x0102030405060708ull);
}

TEST(PliIpc, CopyReversesEachWord)
{
    alignas(4) uint8_t src[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    alignas(4) uint8_t dst[8] = {};
    pli_IPCCopyMemory(src, dst, 8);
    const uint8_t want[8] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    EXPECT_EQ(memcmp(dst, want, 8), 0);
}

TEST(PliIpc, CopyOfAPartialWordWritesNothingPastTheLength)
{
    alignas(4) uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    alignas(4) uint8_t dst[8];
    memset(dst, 0xEE, sizeof dst);
    // Six bytes hold one whole word. The two bytes left over are reported and not copied, so 0xEE
    // stays from dst[4] on, even inside the requested length.
    EXPECT_EQ(Printed([&] { pli_IPCCopyMemory(src, dst, 6); }), "error in pli_IPCCopyMemory()...\n");
    const uint8_t want[8] = {4, 3, 2, 1, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(memcmp(dst, want, 8), 0);
}

TEST(PliIpc, MisalignedAddressesAreReportedAndStillAccessed)
{
    alignas(4) uint8_t buf[16] = {};
    // Two bytes past a 4-byte boundary is misaligned for each of the calls. The 64-bit calls print
    // the names of the 32-bit ones, and each call reports once, not once per word.
    uint8_t* odd = buf + 2;
    struct Case {
        void (*op)(uint8_t*);
        const char* line;
    };
    const Case cases[] = {
        {[](uint8_t* p) { pli_IPCWriteULONG(p, 0xA1B2C3D4); }, "error in pli_IPCWriteULONG()...\n"},
        {[](uint8_t* p) { (void)pli_IPCReadULONG(p); }, "error in pli_IPCReadULONG()...\n"},
        {[](uint8_t* p) { pli_IPCWriteULONGLONG(p, 1); }, "error in pli_IPCWriteULONG()...\n"},
        {[](uint8_t* p) { (void)pli_IPCReadULONGLONG(p); }, "error in pli_IPCReadULONG()...\n"},
        {[](uint8_t* p) { pli_IPCCopyMemory(p, p + 4, 4); }, "error in pli_IPCCopyMemory()...\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Printed([&] { c.op(odd); }), c.line);
    }
    ConsoleCapture console;
    pli_IPCWriteULONG(odd, 0xA1B2C3D4);
    uint32_t v = pli_IPCReadULONG(odd);
    console.End();
    EXPECT_EQ(v, 0xA1B2C3D4u);
    EXPECT_EQ(buf[2], 0xA1);
}

}  // namespace pli_ipc_test
