/*
 * Pins down the exact words the library puts into the command buffer for each drawing and register
 * call. Most tests leave the buffer unflushed and read it back as 8-word blocks, so the blocks
 * pile up in call order and a test looks at fixed positions or counts from the end. The pending
 * count is checked beside the words, because it must match what the engine will later count.
 * Argument checks that stop the process run in a death-test child, which leaves the parent's
 * buffer as it was.
 */
#include "tests/graphics/se_fixture.h"
#include "tests/common/console_capture.h"

#include <cstdlib>

namespace se_lib_test {

using Block = std::vector<uint32_t>;

TEST_F(SeTest, RegisterWriteBlocks)
{
    SE_WriteRegister(0, false, 0x40, 0x1234);
    // With the flag set, 0x1DC is encoded as offset 0xDC plus bit 16. Without it, 0x40 simply
    // gives 0x40 << 4 | 1 = 0x401.
    SE_WriteRegister(0, true, 0x1DC, 5);
    auto b = blocks();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0], (Block{0x401, 0x1234, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF}));
    EXPECT_EQ(b[1][0], 0x1u | 1u << 16 | 0xDCu << 4);
    EXPECT_EQ(pSeDeviceInfo->pending, 14u);
}

TEST_F(SeTest, ColorFormatValues)
{
    const uint8_t opts[4] = {1, 0, 0, 1};
    // The base value 0x17 is format 7 plus bit 4. Against the value 2, a 1 in a adds bits 5 and 6,
    // and a 1 in b adds bits 13 and 14.
    const struct {
        uint32_t a, b;
        const uint8_t* opts;
        uint32_t value;
    } cases[] = {
        {2, 2, nullptr, 0x17},
        {1, 2, nullptr, 0x77},
        {2, 1, nullptr, 0x17 | 1u << 13 | 1u << 14},
        {2, 2, opts, 0x17 | 1u << 15 | 1u << 16 | 1u << 18 | 1u << 20 | 1u << 21 | 1u << 22},
    };
    for (const auto& c : cases) {
        SE_SetColorFormat(0, 7, c.a, c.b, 1, 1, c.opts);
        // Blocks from earlier cases are still in the buffer, so only the last one belongs to this
        // case.
        EXPECT_EQ(blocks().back(), reg_write(0x40, c.value)) << std::hex << c.value;
    }
    // The register changes only when the engine runs the queued writes, so the read-back needs
    // this flush.
    se_flush(0);
    EXPECT_EQ(regs().peek(SE_REG_BASE + 0x40) & 0xF, 7u);  // the engine's read-back
}

TEST_F(SeTest, UnsupportedColorFormatStops)
{
    EXPECT_STOPS(SE_SetColorFormat(0, 3, 2, 2, 1, 1, nullptr), "CheckSupportedColorFormat\\(\\): \\?+ \\(colorFormat=3\\)");
}

TEST_F(SeTest, SurfaceSlotAndRectRegisters)
{
    SE_SetSurfaceSlot(0, 2, 0x05000000, 4096, false);
    SE_SetSurfaceSlot(0, 1, 0x06000000, 4096, true);
    SE_SetRectRegisters(0, true, 1, 0x10, 0x20, 0x30, 0x40);
    auto b = blocks();
    // Each call writes two registers: address and pitch for a slot, then the two coordinate pairs
    // for the rectangle.
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[0], reg_write(0x9C, 0x05000000));
    EXPECT_EQ(b[1], reg_write(0xAC, 0x1000));
    // The second slot call's pitch word: 0x1000 for 4096 bytes, plus bit 16 for its true flag.
    EXPECT_EQ(b[3], reg_write(0xA8, 0x11000));
    EXPECT_EQ(b[4], reg_write(0x12C, 1u << 24 | 0x10 << 12 | 0x30));
    EXPECT_EQ(b[5], reg_write(0x13C, 0x20 << 12 | 0x40));
}

TEST_F(SeTest, SmallCommandBlocks)
{
    SE_LoadClut(0, 2, 0x85000000);
    SE_Command4(0, true);
    auto b = blocks();
    // The top bit of the address 0x85000000 does not reach the command.
    EXPECT_EQ(b[0], (Block{0x2 | 2 << 4 | 1 << 6, 0x05000000, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF}));
    EXPECT_EQ(b[1], (Block{0x14, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF}));
    // The first block is a two-word command and six no-operations, 7 in all; the second is a
    // one-word command and seven, which makes 8.
    EXPECT_EQ(pSeDeviceInfo->pending, 7u + 8u);
    // Zero and negative counts add nothing. A count of 2 adds two words, 8 bytes, but no
    // instructions, and the engine's total of 15 agrees.
    SE_PadQueue(0, 0);
    SE_PadQueue(0, -3);
    EXPECT_EQ(pSeDeviceInfo->cmdLength, 64u);
    SE_PadQueue(0, 2);
    EXPECT_EQ(pSeDeviceInfo->cmdLength, 72u);
    EXPECT_EQ(pSeDeviceInfo->pending, 15u);
    SE_Flush(0);
    EXPECT_EQ(SE_WaitCmdDone(0), S_OK);
    EXPECT_EQ(engine().executed_count(), 15u);
}

TEST_F(SeTest, EngineStatusField)
{
    for (uint32_t v : {0u, 1u, 2u, 3u}) {
        // 0xFC fills the bits above the two-bit field, so the test fails if they leak into the
        // status. The call returns false only for the value 3, yet still stores it.
        regs().poke(SE_REG_BASE + 0x4C8, 0xFC | v);
        uint32_t status = 99;
        EXPECT_EQ(SE_GetEngineStatus(&status), v != 3);
        EXPECT_EQ(status, v);
    }
}

TEST_F(SeTest, UnprovidedEntryPointsStop)
{
    EXPECT_STOPS(SE_SetConvCoeff(0), "HRESULT SE_SetConvCoeff\\(SEINFO_CMDQUEUE\\).*0");
    EXPECT_STOPS(SE_GetBitStreamLength(0), "size_t SE_GetBitStreamLength\\(uint32_t\\)");
    EXPECT_STOPS(SE_Felics(0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), "HRESULT SE_Felics\\(");
}

TEST_F(SeTest, FillBlock)
{
    SE_RECT d = rect(10, 20, 100, 50);
    SE_BitBltEx(0, nullptr, d, nullptr, d, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0, 3, nullptr, 0);
    auto b = blocks();
    ASSERT_EQ(b.size(), 1u);  // neither 0x70 nor 0x7C written
    // The first word is height 50 << 16, width 100 << 4 and command 5: 0x00320000 + 0x640 + 5. The
    // point (10, 20) is packed as 20 << 12 | 10 = 0x1400A in both following words. Three words and
    // five no-operations make 6 instructions.
    EXPECT_EQ(b[0], (Block{0x00320645, 0x0C01400A, 0x0101400A, 0xF, 0xF, 0xF, 0xF, 0xF}));
    EXPECT_EQ(pSeDeviceInfo->pending, 6u);
}

TEST_F(SeTest, BlitWithAlphaModesWritesTheConstantsFirst)
{
    SE_RECT d = rect(1, 2, 3, 4, 1);
    SE_RECT s = rect(5, 6, 3, 4, 2);
    // The alphas are wider than 8 bits on purpose: 0x1A0 and 0x2B0 reach the registers as 0xA0 and
    // 0xB0.
    SE_BitBltEx(0, nullptr, d, nullptr, s, 4, 0x1A0, 5, 0x2B0, 0, 0, 1, 2, 0, 1, 3, nullptr, 0);
    auto b = blocks();
    ASSERT_EQ(b.size(), 3u);
    // Commands run in order, so the alpha registers must be written before the blit that uses
    // them.
    EXPECT_EQ(b[0], reg_write(0x70, 0xA0));
    EXPECT_EQ(b[1], reg_write(0x7C, 0xB0));
    EXPECT_EQ(b[2][0], 5u << 29 | 1u << 28 | 4u << 16 | 3u << 4 | 5);
    EXPECT_EQ(b[2][1], 1u << 30 | 2u << 24 | 2u << 12 | 1);
    EXPECT_EQ(b[2][2], 2u << 30 | 4u << 27 | 1u << 25 | 6u << 12 | 5);
}

TEST_F(SeTest, VideoOutputSync)
{
    // Keeps a setting in the caller's environment from affecting the expected values.
    unsetenv("vo_sync");
    const struct {
        uint32_t direction;
        uint32_t value;
    } cases[] = {{0, 0x78000001}, {2, 0x78000033}};
    for (const auto& c : cases) {
        SE_RECT d = rect(0, 0, 10, 50);
        ConsoleCapture console;
        SE_BitBltEx(0, nullptr, d, nullptr, d, 8, 0, 8, 0, 0, 0, 0, c.direction, 0, 0, 3, nullptr, 0x02000000);
        std::string out = console.End();
        EXPECT_NE(out.find("SE_BitBltEx: syncVoMargin="), std::string::npos);
        EXPECT_NE(out.find("SE_BitBltEx: vo location is "), std::string::npos);
        auto b = blocks();
        // The sync register write has to sit directly before the blit it delays, hence the second
        // block from the end.
        EXPECT_EQ(b[b.size() - 2], reg_write(0x4E0, c.value));
        EXPECT_EQ((b.back()[1] >> 29) & 1, 1u);
    }
}

TEST_F(SeTest, ModulationBlendWritesCoefficientsBeforeTheBlock)
{
    SE_BLIT_BLEND blend{};
    blend.modulation_mode = 1;
    blend.word1_option = 1;
    blend.coeff[0] = 0x01FF01FF;
    blend.coeff[1] = 2;
    blend.coeff[2] = 3;
    blend.coeff[3] = 4;
    SE_RECT d = rect(0, 0, 8, 8);
    SE_BitBltEx(0, nullptr, d, nullptr, d, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, &blend, 0);
    auto b = blocks();
    // Two blocks, then four coefficient writes to registers 12 bytes apart, then the blit itself.
    ASSERT_EQ(b.size(), 7u);
    EXPECT_EQ(b[2], reg_write(0x51C, 0x01FF01FF));
    EXPECT_EQ(b[3], reg_write(0x528, 2));
    EXPECT_EQ(b[4], reg_write(0x534, 3));
    EXPECT_EQ(b[5], reg_write(0x540, 4));
    // Blending turns command 5 into 0xD, which uses a fourth word. Four command words and four
    // no-operations count as 5 instructions, where a plain blit counts 6.
    EXPECT_EQ(b[6][0] & 0xF, 0xDu);
    EXPECT_EQ(b[6][3], 1u << 30);
    EXPECT_EQ((b[6][1] >> 29) & 1, 1u);
    EXPECT_EQ(b[6][4], 0xFu);
    EXPECT_EQ(pSeDeviceInfo->pending, 6u * 7 + 5);

    // Neither modulation nor DFB: a plain blit.
    SE_BLIT_BLEND off{};
    // A blend structure with everything off must act like a null pointer: command 5 again, and the
    // fourth word back to a no-operation.
    SE_BitBltEx(0, nullptr, d, nullptr, d, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, &off, 0);
    EXPECT_EQ(blocks().back()[0] & 0xF, 5u);
    EXPECT_EQ(blocks().back()[3], 0xFu);
}

TEST_F(SeTest, DfbBlendWord)
{
    SE_BLIT_BLEND blend{};
    blend.bDfbEnable = 1;
    blend.dfb_flags[0] = 1;
    blend.dfb_flags[4] = 1;
    blend.dfb_flags[5] = 1;
    blend.factor1 = 5;
    blend.factor2 = 6;
    blend.operation = 2;
    blend.dfb_alpha = 0x44;
    blend.dfb_color = 0x556677;
    SE_RECT d = rect(0, 0, 8, 8);
    // Alpha modes 6 and 7 and the colour key value 3 go with bDfbEnable; the stretch checks
    // further down refuse 6 and 3 without it.
    SE_BitBltEx(0, nullptr, d, nullptr, d, 6, 0, 7, 0, 0, 0, 0, 0, 0, 3, 0, &blend, 0);
    auto b = blocks();
    EXPECT_EQ(b[b.size() - 3], reg_write(0x70, 0x44));
    EXPECT_EQ(b[b.size() - 2], reg_write(0x58, 0x556677));
    EXPECT_EQ(b.back()[0] & 0xF, 0xDu);
    // The enable and the three set flags account for the single bits; factor1 sits at bit 16 and
    // factor2 at bit 12. The operation goes into word 1, bits 26 and 27.
    EXPECT_EQ(b.back()[3], 1u << 28 | 1u << 27 | 1u << 23 | 1u << 22 | 5u << 16 | 6u << 12);
    EXPECT_EQ((b.back()[1] >> 26) & 3, 2u);
}

TEST_F(SeTest, SimpleBlitBlock)
{
    // The source rectangle has no size: width 30 and height 40 are taken from the destination.
    SE_SimpleBlt(0, nullptr, rect(1, 2, 30, 40, 1), nullptr, rect(5, 6, 0, 0, 3), 2);
    EXPECT_EQ(blocks()[0],
              (Block{0x7 | 1 << 4 | 2 << 16 | 2u << 28 | 1u << 30, 30 | 40 << 12, 5 << 4 | 6 << 16 | 3u << 30, 0xF, 0xF,
                     0xF, 0xF, 0xF}));
    EXPECT_EQ(pSeDeviceInfo->pending, 6u);
}

TEST_F(SeTest, OutputAlphaCheckSeesTheQueuedFormat)
{
    SE_RECT d = rect(0, 0, 8, 8);
    // Format 7 queued but not flushed: allowed.
    SE_SetColorFormat(0, 7, 2, 2, 1, 1, nullptr);
    SE_BitBltEx(0, nullptr, d, nullptr, d, 1, 0, 0, 0, 1, 0x80, 0, 0, 0, 0, 3, nullptr, 0);
    EXPECT_EQ(blocks()[blocks().size() - 2], reg_write(0x88, 0x80));
    // Queues another format behind the first, still unflushed. The check must follow the latest
    // queued value, so the same output alpha selection is now refused.
    SE_SetColorFormat(0, 4, 2, 2, 1, 1, nullptr);
    EXPECT_STOPS(SE_BitBltEx(0, nullptr, d, nullptr, d, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 3, nullptr, 0),
                 "CheckSelectOutputAlpha\\(\\): \\?+ \\(outputAlpha=1,colorFormat=4\\)");
}

TEST_F(SeTest, StretchBlendChecksApplyWithoutDfb)
{
    SE_STRETCH_BLEND blend{};
    blend.blend_enable = 1;
    blend.src_alpha_mode = 6;
    uint32_t w[8] = {};
    EXPECT_STOPS(SE_PackStretchBlend(0, w, &blend), "CheckSelectAlphaDfbFeature\\(\\): \\?+ \\(bDfbEnable=0,alphaMode=6\\)");
    // The alpha mode has to become valid first, or its check would stop the call before the colour
    // key is looked at.
    blend.src_alpha_mode = 1;
    blend.color_key_mode = 3;
    EXPECT_STOPS(SE_PackStretchBlend(0, w, &blend), "CheckDfbColorKey\\(\\): \\?+ \\(bDfbEnable=0,colorKey=3\\)");
    blend.color_key_mode = 1;
    blend.dst_alpha_mode = 3;
    blend.operation = 2;
    blend.option = 1;
    EXPECT_TRUE(SE_PackStretchBlend(0, w, &blend));
    // From the top: destination mode 3, bit 28, operation 2 at bit 25, source mode 1 at bit 22,
    // and bit 20.
    EXPECT_EQ(w[4], 3u << 29 | 1u << 28 | 2u << 25 | 1u << 22 | 1u << 20);
    EXPECT_EQ(w[1], 1u << 24);
    SE_STRETCH_BLEND none{};
    EXPECT_FALSE(SE_PackStretchBlend(0, w, &none));
}

TEST_F(SeTest, ConversionBlendPaths)
{
    SE_CONV_BLEND blend{};
    uint32_t w[8] = {};
    EXPECT_FALSE(SE_PackConvBlend(0, w, &blend));  // blend switch off
    blend.blend_enable = 1;
    blend.const_source = 1;
    blend.const_operation = 2;
    EXPECT_TRUE(SE_PackConvBlend(0, w, &blend));
    EXPECT_EQ(w[4], 1u << 19 | 2u << 25);
    EXPECT_EQ(w[1], 1u << 4);
    // A constant source is described by the packed words alone and queues no register writes.
    EXPECT_TRUE(blocks().empty());
    blend.const_source = 0;
    blend.src_alpha_mode = 2;
    blend.dst_alpha_mode = 3;
    blend.src_alpha = 0x11;
    blend.dst_alpha = 0x22;
    // A fresh array, so bits left from the constant-source case cannot show up in this result.
    uint32_t v[8] = {};
    EXPECT_TRUE(SE_PackConvBlend(0, v, &blend));
    EXPECT_EQ(v[4], 3u << 29 | 2u << 22);
    // Without a constant source, the two alphas go through registers, so packing also queues two
    // blocks that must come ahead of the conversion command.
    auto b = blocks();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0], reg_write(0x70, 0x11));
    EXPECT_EQ(b[1], reg_write(0x7C, 0x22));
}

}  // namespace se_lib_test
