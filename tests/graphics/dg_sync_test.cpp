/*
 * Checks how CPU access, the SB2 and DCU hardware slots and the command queues stay in step with
 * the 2D engine. Locks are followed through to the registers they program, and a simulated engine
 * is stalled to keep commands unfinished. Such a test must lift the stall before it expects a wait
 * to succeed. Slots are shared by all surfaces, so a lock on one surface can change what another
 * one holds.
 */
#include "tests/graphics/dg_fixture.h"
#include "tests/common/console_capture.h"

namespace dg_sync_test {

TEST_F(DgTest, LockOfACpuOrderSurfaceMarksItDirtyAndTakesNoZone)
{
    surface_info_t* s = make(32, 32);
    // Gives the lock a command to wait for; the check of lastCmd below then shows it finished by
    // the time DG_Lock returned.
    ASSERT_EQ(DG_DrawRectangle(s, 0, 0, 8, 8, 0xFFFFFFFF, 0), S_OK);
    EXPECT_EQ(DG_Lock(s), S_OK);
    EXPECT_EQ(s->dirty, 1);
    EXPECT_EQ(s->sb2Zone, -1);
    EXPECT_EQ(se_checkfinish(uint32_t(s->lastCmd[0]), uint32_t(s->lastCmd[0] >> 32)), 1);
    EXPECT_EQ(DG_Unlock(s), S_OK);
    EXPECT_EQ(s->lockCount, 0);
    // A start of 1 above an end of 0 is the empty range that marks the zone as free.
    EXPECT_EQ(regs().peek(DG_SB2_START_REGISTER), 1u);
    EXPECT_EQ(regs().peek(DG_SB2_END_REGISTER), 0u);
    EXPECT_EQ(console([] { EXPECT_EQ(DG_Lock(nullptr), E_FAIL); }), "DG_Lock: Invalid handleDes!\n");
}

TEST_F(DgTest, EngineOrderSurfaceLocksTheSb2ZoneUntilTheLastUnlock)
{
    SURFACEDESC d{};
    d.width = 100;
    d.height = 10;
    d.pixelFormat = RGBA8888;
    d.memoryType = DG_MEMORY_LINEAR;
    surface_info_t* s = DG_CreateSurfaceEx(&d, 0);
    ASSERT_NE(s, nullptr);
    surfaces_.push_back(s);
    ASSERT_EQ(s->desc.engineByteOrder, 1);
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_Lock(s), S_OK); }), "");
    EXPECT_EQ(regs().peek(DG_SB2_START_REGISTER), s->desc.physAddr & ~0xFFFu);
    // The zone covers whole 4096-byte pages and its end is inclusive. The surface's 100 x 4 x 10 =
    // 4000 bytes are added before rounding up, so a start inside a page may need a second page.
    EXPECT_EQ(regs().peek(DG_SB2_END_REGISTER), ((s->desc.physAddr + 4000 + 0xFFF) & ~0xFFFu) - 1);
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_Lock(s), S_OK); }), "DG_Lock: WARNING! SB2 zone 0 is relocked\n");
    EXPECT_EQ(s->lockCount, 2);
    // The count drops from 2 to 1, so the zone must stay programmed for the remaining holder.
    DG_Unlock(s);
    EXPECT_EQ(s->sb2Zone, 0);
    EXPECT_NE(regs().peek(DG_SB2_START_REGISTER), 1u);
    DG_Unlock(s);
    EXPECT_EQ(s->sb2Zone, -1);
    EXPECT_EQ(regs().peek(DG_SB2_START_REGISTER), 1u);
    EXPECT_EQ(regs().peek(DG_SB2_END_REGISTER), 0u);
}

TEST_F(DgTest, Sb2ZoneRangesAndInvalidZones)
{
    int32_t zone = -1;
    EXPECT_EQ(DG_LockSB2Zone(0x1234, 0x10, &zone), S_OK);
    EXPECT_EQ(zone, 0);
    EXPECT_EQ(regs().peek(DG_SB2_START_REGISTER), 0x1000u);
    // 0x1234 to 0x1244 lies within one page, so the range becomes 0x1000 to 0x1FFF.
    EXPECT_EQ(regs().peek(DG_SB2_END_REGISTER), 0x1FFFu);
    EXPECT_EQ(console([] { EXPECT_EQ(free_sb2_zone_and_unlock(1), E_FAIL); }),
              "free_sb2_zone_and_unlock: WARNING! Invalid zone idx 1(>=4)\n");
    // The refused call must not disturb zone 0, which is still locked.
    EXPECT_EQ(regs().peek(DG_SB2_START_REGISTER), 0x1000u);
    EXPECT_EQ(DG_FreeSB2Zone(0), S_OK);
    EXPECT_EQ(regs().peek(DG_SB2_START_REGISTER), 1u);
}

TEST_F(DgTest, DcuSlotsProgrammedWithTheirIds)
{
    surface_info_t* t = make_tiled(64, 16);
    ASSERT_EQ(DcuIdxAlloc(t, nullptr), S_OK);
    DG_DCU_INFO info{};
    ASSERT_EQ(DG_GetDcuIndexInfo(t->dcuIndex, &info), S_OK);
    // Slot indexes 0 to 3 map to ids 124 to 127; index 4 is refused below.
    EXPECT_EQ(info.id, uint32_t(t->dcuIndex) + 124);
    EXPECT_EQ(info.physAddr, t->desc.physAddr);
    EXPECT_EQ(info.pitch, t->lineBytes);
    EXPECT_EQ(DG_GetDcuIndexInfo(4, &info), E_FAIL);
    EXPECT_EQ(DcuIdxFree(-1), E_FAIL);
    EXPECT_EQ(DcuIdxAlloc(make(8, 8), nullptr), E_FAIL);
}

TEST_F(DgTest, AFifthTiledSurfaceTakesTheSlotOfTheFirstIdleSurface)
{
    // Counters of 0 stand for everything issued: start with one command done.
    surface_info_t* linear = make(16, 16);
    ASSERT_EQ(DG_DrawRectangle(linear, 0, 0, 4, 4, 0xFFFFFFFF, 0), S_OK);
    ASSERT_EQ(DG_WaitComplete(linear), S_OK);
    ConsoleCapture capture;
    surface_info_t* owners[4];
    for (auto& o : owners) {
        o = make_tiled(64, 16);
        // Locking a tiled surface gives it a DCU slot, so these four use up all of them.
        ASSERT_EQ(DG_Lock(o), S_OK);
    }
    surface_info_t* fifth = make_tiled(64, 16);
    capture.End();
    // The first owner's last command is still queued on a stalled engine:
    // its slot must not be taken, whatever the new surface's counters say.
    engine().stall(true);
    ASSERT_EQ(DG_DrawRectangle(linear, 0, 0, 4, 4, 0xFFFFFFFF, 0), S_OK);
    owners[0]->lastCmd[0] = linear->lastCmd[0];
    ASSERT_EQ(se_checkfinish(uint32_t(linear->lastCmd[0]), 0), 0);
    const int32_t second = owners[1]->dcuIndex;
    ASSERT_EQ(DcuIdxAlloc(fifth, nullptr), S_OK);
    EXPECT_EQ(fifth->dcuIndex, second);
    // The surface that loses its slot is told so through its index, and would otherwise go on
    // using a slot that now describes the fifth.
    EXPECT_EQ(owners[1]->dcuIndex, -1);
    EXPECT_NE(owners[0]->dcuIndex, -1);
    engine().stall(false);
}

TEST_F(DgTest, QueueWaitsPassOnAnEngineThatDoesNotFinish)
{
    surface_info_t* s = make(16, 16);
    const int32_t queue = DG_RequestQueue();
    ASSERT_NE(queue, -1);
    EXPECT_EQ(DG_WaitQueueIdle(0), S_OK);
    engine().stall(true);
    ConsoleCapture capture;
    ASSERT_EQ(DG_DrawRectangle(s, 0, 0, 4, 4, 0xFFFFFFFF, 0), S_OK);
    // The wait gives up with an error instead of hanging, and executing a queue fails in the same
    // way while the engine is stalled.
    EXPECT_EQ(DG_WaitQueueIdle(0), E_FAIL);
    EXPECT_EQ(DG_ExecuteQueue(uint32_t(queue)), E_FAIL);
    EXPECT_NE(capture.End().find("SE_WaitCmdDone: the engine did not finish"),
              std::string::npos);
    engine().stall(false);
    EXPECT_EQ(DG_WaitQueueIdle(0), S_OK);
    EXPECT_EQ(DG_ExecuteQueue(uint32_t(queue)), S_OK);
    // The engine is running again, so this failure comes from the argument itself, with 32 in its
    // upper 16 bits.
    EXPECT_EQ(DG_ExecuteQueue(uint32_t(32u << 16 | 1)), E_FAIL);
}

}  // namespace dg_sync_test
