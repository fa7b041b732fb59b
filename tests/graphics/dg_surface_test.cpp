/*
 * Checks how DG surfaces are created, reshaped and closed, and how the graphic pool under them is
 * split, merged and released. Surfaces come from make() or directly from the DG_Create calls, and
 * their descriptors are then compared with sizes worked out by hand. Pool tests allocate and free
 * pieces, then read the table of pieces back to see what each step did to neighbouring entries.
 * The pool and the tile code are shared state, so the position of a piece depends on what the same
 * test allocated before it.
 */
#include "tests/graphics/dg_fixture.h"
#include "tests/common/console_capture.h"

namespace dg_surface_test {

namespace {

// Takes a snapshot of the pool's entries, so a table read before an allocation can be compared
// with one read after it.
std::vector<DG_POOL_PIECE> table()
{
    std::vector<DG_POOL_PIECE> t(256);
    // The call returns the number of entries, and shrinking to it makes size() the table's length,
    // which the growth test relies on.
    t.resize(graphic_pool_table(t.data(), uint32_t(t.size())));
    return t;
}

}  // namespace

TEST_F(DgTest, InstallerScreenSurfaceIsALinearPoolSurfaceOnTheUncachedMapping)
{
    // With the pool set up and nothing allocated yet, the surface becomes its first piece, which
    // is why bufferAddr must equal g_VirtAddrStart below.
    DG_InitGraphicMemory();
    const int32_t h = 576;
    surface_info_t* s = make(1024, h);
    ASSERT_NE(s, nullptr);
    // 1024 pixels of 4 bytes give 4096 bytes a row, so 576 rows take 2359296 bytes.
    EXPECT_EQ(s->desc.pitch, 4096);
    EXPECT_EQ(s->lineBytes, 4096u);
    EXPECT_EQ(s->bufferSize, 4096u * h);
    EXPECT_EQ(s->bytesPerPixel, 4u);
    EXPECT_NE(s->desc.virtAddr, s->desc.bufferAddr);
    // Both addresses reach the same memory: bufferAddr is the cached one, and virtAddr lies a
    // fixed PLI_UNCACHED_OFFSET above it.
    EXPECT_EQ(static_cast<uint8_t*>(s->desc.virtAddr) - static_cast<uint8_t*>(s->desc.bufferAddr),
              ptrdiff_t(PLI_UNCACHED_OFFSET));
    EXPECT_EQ(s->desc.bufferAddr, static_cast<void*>(g_VirtAddrStart));
    EXPECT_EQ(s->desc.engineByteOrder, 0);
    for (const dg_rect_t& r : {s->desc.srcClip, s->desc.dstClip}) {
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.width, 1024);
        EXPECT_EQ(r.height, h);
    }
    EXPECT_EQ(s->dcuIndex, -1);
    EXPECT_EQ(s->sb2Zone, -1);
    EXPECT_EQ(DG_GetColorKey(s), 0xFF00FFu);
    uint32_t key = 0;
    EXPECT_EQ(DG_GetColorKey(s, &key), S_OK);
    EXPECT_EQ(key, 0xFF00FFu);
    EXPECT_EQ(DG_SetColorKey(s, 0x123456), S_OK);
    EXPECT_EQ(DG_GetColorKey(s), 0x123456u);
    uint32_t size = 0;
    EXPECT_EQ(DG_GetSurfaceSize(s, &size), S_OK);
    EXPECT_EQ(size, 4096u * h);
    // A missing result pointer gives S_FALSE, not E_FAIL, so a caller testing for failure alone
    // would not notice it.
    EXPECT_EQ(DG_GetSurfaceSize(s, nullptr), S_FALSE);
    EXPECT_EQ(DG_GetSurfaceAddress(s), s->desc.virtAddr);
    EXPECT_EQ(DG_GetSurfaceAddress(nullptr), nullptr);
}

TEST_F(DgTest, PoolGranuleFollowsTheTileSize)
{
    set_tile_code(1);
    void* uc = nullptr;
    uint32_t phys = 0;
    uint8_t* a = static_cast<uint8_t*>(graphic_malloc("x", 1, &uc, &phys));
    ASSERT_NE(a, nullptr);
    auto t = table();
    // One requested byte takes a whole granule: 4096 bytes under tile code 1, and 2048 under tile
    // code 0 further down.
    EXPECT_EQ(t[0].size, 4096u);
    EXPECT_EQ(t[1].address, a + 4096);
    EXPECT_EQ(static_cast<uint8_t*>(uc) - a, ptrdiff_t(PLI_UNCACHED_OFFSET));
    // Entry 0 has to be free again before the tile code changes, or the last check would still
    // find the 4096-byte piece there.
    graphic_free(a);

    set_tile_code(0);
    uint8_t* b = static_cast<uint8_t*>(graphic_malloc("x", 1, &uc, nullptr));
    uint8_t* c = static_cast<uint8_t*>(graphic_malloc("x", 1, &uc, nullptr));
    EXPECT_EQ(c - b, 2048);
    EXPECT_EQ(table()[0].size, 2048u);
}

TEST_F(DgTest, AllocationFromTheLastEntryGrowsTheTableAndKeepsThePieces)
{
    std::vector<void*> pieces;
    void* uc = nullptr;
    for (int i = 0; i < 15; ++i)
        pieces.push_back(graphic_malloc("x", 4096, &uc, nullptr));
    auto before = table();
    // Fifteen pieces fill entries 0 to 14 and the free rest sits in entry 15, the last of the
    // initial table.
    ASSERT_EQ(before.size(), 16u);
    EXPECT_EQ(before[15].address, static_cast<uint8_t*>(pieces.back()) + 4096);
    // Entry 15 holds the rest of the block: splitting it needs entry 16.
    void* last = graphic_malloc("x", 4096, &uc, nullptr);
    auto after = table();
    ASSERT_EQ(after.size(), 32u);
    // Growing from 16 to 32 entries must carry over every address and used flag, since callers
    // still hold these pointers.
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(after[size_t(i)].address, pieces[size_t(i)]);
        EXPECT_TRUE(after[size_t(i)].used);
    }
    EXPECT_EQ(after[15].address, last);
    // Sixteen pieces of 4096 bytes are now taken, so the free rest has moved to entry 16 and is
    // 65536 bytes smaller than the pool.
    EXPECT_EQ(after[16].size, DG_POOL_SIZE - 16 * 4096);
    EXPECT_FALSE(after[16].used);
}

TEST_F(DgTest, ReleasingTheMiddleThenTheFirstOfThreePiecesMergesThem)
{
    void* uc = nullptr;
    uint8_t* a = static_cast<uint8_t*>(graphic_malloc("x", 4096, &uc, nullptr));
    uint8_t* b = static_cast<uint8_t*>(graphic_malloc("x", 8192, &uc, nullptr));
    uint8_t* c = static_cast<uint8_t*>(graphic_malloc("x", 4096, &uc, nullptr));
    // The neighbours of b are both in use here, so nothing can merge until a is released as well.
    graphic_free(b);
    graphic_free(a);
    auto t = table();
    EXPECT_EQ(t[0].address, a);
    EXPECT_FALSE(t[0].used);
    // 4096 bytes of a and 8192 of b make one free piece of 12288, starting at a.
    EXPECT_EQ(t[0].size, 12288u);
    // The merged entry is emptied but keeps its place in the table, so c stays at index 2.
    EXPECT_EQ(t[1].address, nullptr);
    EXPECT_EQ(t[1].size, 0u);
    EXPECT_EQ(t[2].address, c);
    EXPECT_TRUE(t[2].used);
    graphic_free(c);
    // Releasing c must join it with the free piece before it, across the empty entry, and with the
    // rest behind it, which leaves one block of the full pool size.
    EXPECT_EQ(DG_GetLargestFreeBlock(), DG_POOL_SIZE);
    EXPECT_EQ(console([] { DG_FreeGraphicMemory(); }), "");
    EXPECT_EQ(g_VirtAddrStart, nullptr);
    EXPECT_EQ(DG_GetLargestFreeBlock(), 0u);
}

TEST_F(DgTest, RequestsAboveThePoolAndForeignAddressesGoToThePlatform)
{
    DG_InitGraphicMemory();
    void* uc = nullptr;
    uint32_t phys = 0;
    // One byte more than the pool can ever hold, so the request is served from outside its address
    // range and the pool stays a single free entry.
    uint8_t* big = static_cast<uint8_t*>(graphic_malloc("x", DG_POOL_SIZE + 1, &uc, &phys));
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(big < g_VirtAddrStart || big >= g_VirtAddrStart + DG_POOL_SIZE);
    EXPECT_EQ(table()[0].size, DG_POOL_SIZE);
    EXPECT_FALSE(table()[0].used);
    graphic_free(big);  // not a pool piece: the platform takes it back
    EXPECT_EQ(table()[0].size, DG_POOL_SIZE);
    void* again = graphic_malloc("x", DG_POOL_SIZE + 1, &uc, &phys);
    // Getting the same address again shows that graphic_free really gave the block back, although
    // the pool table has no entry for it.
    EXPECT_EQ(again, big);
    graphic_free(again);
}

TEST_F(DgTest, PoolReleaseWithPiecesInUseWarnsAndReleasesAnyway)
{
    void* uc = nullptr;
    // The piece is left allocated on purpose: the warning depends on an entry still being in use.
    graphic_malloc("x", 100, &uc, nullptr);
    EXPECT_EQ(console([] { DG_FreeGraphicMemory(); }), "\n WARNING : Some one has not free memory yet !!! \n");
    EXPECT_EQ(g_VirtAddrStart, nullptr);
}

TEST_F(DgTest, TiledGeometryRoundsLinePitchAndHeight)
{
    set_tile_code(1);
    SURFACEDESC d{};
    d.width = 300;
    d.height = 20;
    d.pixelFormat = ARGB8888;
    d.physAddr = 0x07000000;
    surface_info_t* s = nullptr;
    EXPECT_EQ(console([&] { s = DG_CreateTiledSurfaceFromBuffer(&d); }), "MIN_TILE_HEIGHT 16\n");
    ASSERT_NE(s, nullptr);
    // This surface did not come from make(), so the test adds it to surfaces_ itself.
    surfaces_.push_back(s);
    // 300 pixels take 1200 bytes, rounded up to 1280, which is 320 pixels. The pitch goes further,
    // to 2048, and 20 rows become 32, two tiles of 16.
    EXPECT_EQ(s->lineBytes, 1280u);
    EXPECT_EQ(s->desc.pitch, 2048);
    EXPECT_EQ(s->desc.height, 32);
    EXPECT_EQ(s->desc.width, 320);
    EXPECT_EQ(s->desc.memoryType, DG_MEMORY_TILED);
    EXPECT_EQ(s->ownsBuffer, 0);
    // DG's own tiled memory comes from the legacy allocator, which gives none.
    SURFACEDESC t{};
    t.width = 300;
    t.height = 20;
    t.pixelFormat = ARGB8888;
    t.memoryType = DG_MEMORY_TILED;
    Printed([&] { EXPECT_EQ(DG_CreateSurface(&t), nullptr); });
}

TEST_F(DgTest, ModifySurfaceKeepsAFittingBufferAndReplacesATooSmallOne)
{
    surface_info_t* s = make(64, 64);
    ASSERT_NE(s, nullptr);
    void* buffer = s->buffer;
    SURFACEDESC d{};
    d.width = 32;
    d.height = 32;
    d.pixelFormat = ARGB8888;
    d.memoryType = DG_MEMORY_LINEAR;
    // 32 x 32 x 4 = 4096 bytes fit in the buffer made for 64 x 64, so handle and memory stay and
    // only the geometry changes.
    EXPECT_EQ(DG_ModifySurface(s, &d), s);
    EXPECT_EQ(s->buffer, buffer);
    EXPECT_EQ(s->desc.pitch, 128);
    // The caller's descriptor is filled in as well, so d carries results from here on.
    EXPECT_EQ(d.virtAddr, s->desc.virtAddr);

    d.width = 256;
    d.height = 256;
    // 256 x 256 x 4 = 262144 bytes exceed the old 16384. Use the returned handle from here on,
    // since s may no longer be valid.
    surface_info_t* grown = DG_ModifySurface(s, &d);
    forget(s);
    ASSERT_NE(grown, nullptr);
    surfaces_.push_back(grown);
    EXPECT_GE(grown->bufferSize, 256u * 256 * 4);
    EXPECT_EQ(grown->desc.width, 256);

    // The format stays; a description of another one is refused.
    SURFACEDESC other = d;
    other.pixelFormat = RGB565;
    EXPECT_EQ(DG_ModifySurface(grown, &other), nullptr);
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_ModifySurface(nullptr, &d), nullptr); }),
              "DG_ModifySurface: Invalid handle!\n");
}

TEST_F(DgTest, FourZoneReshapeTakesTheCallersZonesAndRefusesWhatTheBufferCannotHold)
{
    surface_info_t* z = make(64, 64, ARGB8888, DG_MEMORY_ZONES);
    ASSERT_NE(z, nullptr);
    void* buffer = z->buffer;
    const uint32_t size = z->bufferSize;
    SURFACEDESC zd{};
    zd.width = 32;
    zd.height = 16;
    zd.pixelFormat = ARGB8888;
    zd.memoryType = DG_MEMORY_ZONES;
    // The zones lie 0x800 apart, while a quarter of 32 x 16 x 4 bytes is 0x200, so addresses
    // computed from the size would not match these.
    const uint32_t zones[4] = {0x01000000, 0x01000800, 0x01001000, 0x01001800};
    memcpy(zd.zoneAddr, zones, sizeof zones);
    EXPECT_EQ(DG_ModifySurface(z, &zd), z);
    EXPECT_EQ(zd.pitch, 128);
    EXPECT_EQ(z->lineBytes, 128u);
    EXPECT_EQ(z->desc.pitch, 128);
    EXPECT_EQ(z->desc.width, 32);
    EXPECT_EQ(z->desc.height, 16);
    EXPECT_EQ(memcmp(z->desc.zoneAddr, zones, sizeof zones), 0);
    EXPECT_EQ(z->buffer, buffer);
    EXPECT_EQ(z->bufferSize, size);

    // Larger than the buffer: refused, the surface and its memory unchanged.
    SURFACEDESC big = zd;
    big.width = 512;
    big.height = 512;
    // A different zone address makes a half-applied change visible: the refusal has to come before
    // any field is stored.
    big.zoneAddr[0] = 0x02000000;
    EXPECT_EQ(DG_ModifySurface(z, &big), nullptr);
    EXPECT_TRUE(DG_IsValidSurface(z));
    EXPECT_EQ(z->buffer, buffer);
    EXPECT_EQ(z->desc.width, 32);
    EXPECT_EQ(z->desc.zoneAddr[0], zones[0]);
}

TEST_F(DgTest, SizesThatPassThirtyTwoBitsAreRefused)
{
    // The products wrap in 32 bits. The last one, 0x8000 x 0x8001 x 4, wraps to 131072, a
    // believable size that an allocation could satisfy with far too little memory.
    struct {
        int32_t width, height;
        uint32_t type;
    } cases[] = {
        {0x40000000, 4, DG_MEMORY_LINEAR},  // width x 4 bytes wraps to 0
        {0x10000, 0x10000, DG_MEMORY_LINEAR},
        {0x8000, 0x8001, DG_MEMORY_ZONES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(make(c.width, c.height, ARGB8888, c.type), nullptr);
    }
    surface_info_t* s = make(16, 16);
    SURFACEDESC d{};
    d.width = 0x40000000;
    d.height = 4;
    d.pixelFormat = ARGB8888;
    d.memoryType = DG_MEMORY_LINEAR;
    // Reshaping needs the same check as creating, and a refusal must leave the existing surface
    // usable.
    EXPECT_EQ(DG_ModifySurface(s, &d), nullptr);
    EXPECT_TRUE(DG_IsValidSurface(s));
}

TEST_F(DgTest, EngineByteOrderOfEx2AndRefusedFormats)
{
    // Engine byte order is expected for RGBA8888 on the cached mapping alone; the uncached mapping
    // or another format gives 0.
    const struct {
        DG_PIXEL_FORMAT format;
        uint8_t uncached;
        uint8_t expected;
    } cases[] = {{RGBA8888, 0, 1}, {RGBA8888, 1, 0}, {ARGB8888, 0, 0}, {RGB565, 0, 0}};
    for (const auto& c : cases) {
        SURFACEDESC d{};
        d.width = 8;
        d.height = 8;
        d.pixelFormat = c.format;
        d.memoryType = DG_MEMORY_LINEAR;
        surface_info_t* s = DG_CreateSurfaceEx2(&d, 1, c.uncached, 1);
        ASSERT_NE(s, nullptr);
        surfaces_.push_back(s);
        EXPECT_EQ(s->desc.engineByteOrder, c.expected) << c.format << " " << int(c.uncached);
        EXPECT_EQ(s->desc.virtAddr == s->desc.bufferAddr, c.uncached == 0);
    }
    EXPECT_EQ(DG_CreateSurfaceEx2(nullptr, 1, 1, 1), nullptr);
    for (int32_t format : {13, 14, -1}) {
        SURFACEDESC d{};
        d.width = 8;
        d.height = 8;
        // A pitch of 8 x 4 bytes and an address are supplied so that the calls taking an existing
        // buffer are not refused for lacking them.
        d.pitch = 32;
        d.pixelFormat = format;
        d.memoryType = DG_MEMORY_LINEAR;
        d.virtAddr = g_VirtAddrStart;
        EXPECT_EQ(DG_CreateSurface(&d), nullptr);
        EXPECT_EQ(DG_CreateSurfaceEx(&d, 1), nullptr);
        EXPECT_EQ(DG_CreateSurfaceFromBuffer(&d), nullptr);
        EXPECT_EQ(DG_CreateTiledSurfaceFromBuffer(&d), nullptr);
    }
}

TEST_F(DgTest, SurfaceFromBufferAndFourZones)
{
    std::vector<uint8_t> memory(64 * 10);
    SURFACEDESC d{};
    d.width = 16;
    d.height = 10;
    d.pitch = 64;
    d.pixelFormat = ARGB8888;
    d.virtAddr = memory.data();
    d.physAddr = 0x1234000;
    surface_info_t* s = DG_CreateSurfaceFromBuffer(&d);
    ASSERT_NE(s, nullptr);
    surfaces_.push_back(s);
    EXPECT_EQ(s->desc.memoryType, DG_MEMORY_BUFFER);
    EXPECT_EQ(s->desc.bufferAddr, memory.data());
    EXPECT_EQ(s->lineBytes, 64u);
    // 64 bytes by 10 rows are 640, reported rounded up to 4096, so bufferSize can exceed the
    // memory the caller really supplied.
    EXPECT_EQ(s->bufferSize, 4096u);
    EXPECT_EQ(s->ownsBuffer, 0);
    EXPECT_EQ(s->bytesPerPixel, 0u);

    surface_info_t* z = make(64, 64, ARGB8888, DG_MEMORY_ZONES);
    ASSERT_NE(z, nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(z->desc.zoneAddr[i], z->desc.physAddr + i * (64 * 64 * 4 / 4));
    SURFACEDESC none{};
    none.virtAddr = nullptr;
    none.pitch = 4;
    none.height = 1;
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_CreateSurfaceFromBuffer(&none), nullptr); }),
              "DG_CreateSurface: graphic_malloc failed!\n");
}

TEST_F(DgTest, CloseSurfaceNeedsTheLibraryAndAValidHandle)
{
    surface_info_t* s = make(8, 8);
    EXPECT_EQ(console([] { EXPECT_EQ(DG_CloseSurface(nullptr), E_FAIL); }), "DG_CloseSurface: Invalid handle!\n");
    // After DG_Exit the close fails silently, yet handle and memory survive: once DG_Init has run
    // again the same handle closes and the pool is whole.
    DG_Exit();
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_CloseSurface(s), E_FAIL); }), "");
    DG_Init();
    EXPECT_EQ(DG_CloseSurface(s), S_OK);
    forget(s);
    EXPECT_EQ(table()[0].size, DG_POOL_SIZE);
}

TEST_F(DgTest, ClipControlReadsAndWritesTheItemsOfEachSide)
{
    surface_info_t* s = make(32, 32);
    int32_t rect[4] = {1, 2, 3, 4};
    // Side 1 is the destination and side 0 the source; the rectangle is given as x, y, width,
    // height.
    EXPECT_EQ(DG_ClipControl(s, 1, DG_CLIP_SET_RECT, rect), S_OK);
    int32_t on = 1;
    EXPECT_EQ(DG_ClipControl(s, 1, DG_CLIP_SET_ENABLE, &on), S_OK);
    int32_t offset[2] = {5, 6};
    EXPECT_EQ(DG_ClipControl(s, 0, DG_OFFSET_SET, offset), S_OK);
    EXPECT_EQ(s->desc.dstClip.width, 3);
    EXPECT_EQ(s->desc.dstClipEnable, 1);
    EXPECT_EQ(s->desc.srcOffset.y, 6);
    int32_t out[4] = {};
    EXPECT_EQ(DG_ClipControl(s, 1, DG_CLIP_GET_RECT, out), S_OK);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(DG_ClipControl(s, 0, 8, out), E_FAIL);
    // The item that fails for side 0 gives S_OK for side 2, so S_OK does not prove that anything
    // was read or written.
    EXPECT_EQ(DG_ClipControl(s, 2, 8, out), S_OK);
}

TEST_F(DgTest, RectangleHelpers)
{
    dg_rect_t r{};
    const dg_rect_t a{0, 0, 10, 10}, b{5, 5, 10, 10}, touching{10, 0, 5, 5};
    DG_IntersectRect(&r, &a, &b);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.width, 5);
    DG_IntersectRect(&r, &a, &touching);
    // Rectangles that share just an edge have no common area, and the result is cleared, including
    // the x of 5 left from the call before.
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(CeilDivide(10, 4.0f), 3);
    EXPECT_EQ(CeilDivide(8, 4.0f), 2);
    // All bits of the second argument must be set: 0x7 contains 0x5, while 0x4 lacks bit 0.
    EXPECT_EQ(DG_TestFlags(0x7, 0x5), 1);
    EXPECT_EQ(DG_TestFlags(0x4, 0x5), 0);
}

}  // namespace dg_surface_test
