// RING recordings of the array type: layout in parts, the published window,
// overrun, and what readers see across the ring's end.
#include <unistd.h>

#include "array_fixture.h"

namespace array_ring_test {

namespace {

constexpr int64_t kGiB = 1LL << 30;

class RingTest : public ArrayTest {
protected:
    std::string pread_host(const std::string& board_path, int64_t at, size_t n)
    {
        std::string buf(n, '\0');
        int fd = ::open(host(board_path).c_str(), O_RDONLY);
        ssize_t r = ::pread(fd, &buf[0], n, off_t(at));
        ::close(fd);
        buf.resize(r > 0 ? size_t(r) : 0);
        return buf;
    }
};

TEST_F(RingTest, SixGibOnFatIsTwoPartsAndSevenGibLandsAtOneGibInPartZero)
{
    gfarray_file* w = GFArrayOpenRING("/mnt/usb/tsb.ts", kWrite, 6 * kGiB);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->file_count, 2);
    EXPECT_EQ(w->table_size, 2);
    EXPECT_TRUE(exists(part("/mnt/usb/tsb", 1)));
    EXPECT_FALSE(exists(part("/mnt/usb/tsb", 2)));
    EXPECT_EQ(gf_array_getmaxwritablesize(w), 6 * kGiB);
    EXPECT_EQ(gfdb_getRINGfilesize(w->db_index), uint64_t(6 * kGiB));
    EXPECT_EQ(gf_array_setwritenextfile(w, -1), -1);

    ASSERT_EQ(gf_array_seek(w, 7 * kGiB, SEEK_SET), 7 * kGiB);
    ASSERT_EQ(write(w, "marker"), 6);
    EXPECT_EQ(gfdb_getRINGfilepos(w->db_index), uint64_t(7 * kGiB + 6));  // once the bytes are in place
    EXPECT_EQ(size_of(part("/mnt/usb/tsb", 0)), kGiB + 6);
    EXPECT_EQ(pread_host(part("/mnt/usb/tsb", 0), kGiB, 6), "marker");
    GFArrayClose(w);
    // The ring keeps its part names; only the empty part goes.
    EXPECT_TRUE(exists(part("/mnt/usb/tsb", 0)));
    EXPECT_FALSE(exists(part("/mnt/usb/tsb", 1)));
    EXPECT_FALSE(exists("/mnt/usb/tsb.ts"));
}

TEST_F(RingTest, PartCountFollowsTheRingSize)
{
    struct Case {
        const char* path;
        int64_t ring;
        int parts;
    };
    const Case cases[] = {
        {"/mnt/usb/a.ts", GFARRAY_LIMIT_4G, 1},
        {"/mnt/usb/b.ts", GFARRAY_LIMIT_4G + 1, 2},
        {"/mnt/hdd/c.ts", 6 * kGiB, 1},
    };
    for (const Case& c : cases) {
        gfarray_file* w = GFArrayOpenRING(c.path, kWrite, c.ring);
        ASSERT_NE(w, nullptr) << c.path;
        EXPECT_EQ(w->file_count, c.parts) << c.path;
        GFArrayClose(w);
    }
    gfarray_file* w = GFArrayOpenRING("/mnt/hdd/d.ts", kWrite, kGiB);
    EXPECT_EQ(gf_array_getmaxwritablesize(w), GFARRAY_LIMIT_2T);
    GFArrayClose(w);
    // A ring the hundred part names cannot hold is refused.
    console([&] { EXPECT_EQ(GFArrayOpenRING("/mnt/usb/e.ts", kWrite, 101 * GFARRAY_LIMIT_4G), nullptr); });
}

TEST_F(RingTest, AReaderRefusesAPlainFileUnderTheName)
{
    put_file("/mnt/hdd/plain.ts", "not a ring");
    gfarray_file* r = nullptr;
    std::string out = console([&] { r = GFArrayOpenRING("/mnt/hdd/plain.ts", O_RDONLY, 4096); });
    EXPECT_EQ(r, nullptr);
    EXPECT_NE(out.find("libfaccess: file /mnt/hdd/plain.ts exist, but this is RING type!! error!!\n"),
              std::string::npos);
}

// Ring of 4096 bytes written with 1000-byte records for 10000 bytes: each
// write is published once its bytes are in place, so the window is
// [5904, 10000), and the bytes the last write overwrote are outside it.
TEST_F(RingTest, ReadersSeeOnlyThePublishedWindowAcrossTheRingsEnd)
{
    const std::string data = random_bytes(10000, 5);
    gfarray_file* w = GFArrayOpenRING("/mnt/hdd/tsb.ts", kWrite, 4096);
    ASSERT_NE(w, nullptr);
    gfarray_file* r = GFArrayOpenRING("/mnt/hdd/tsb.ts", O_RDONLY, 4096);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read_code(r), GFARRAY_ERR_AGAIN);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(write(w, data.substr(size_t(i) * 1000, 1000)), 1000);
    EXPECT_EQ(size_of(part("/mnt/hdd/tsb", 0)), 4096);

    EXPECT_EQ(read_code(r), GFARRAY_ERR_OVERRUN);
    // The window's tail before the last write: that write's bytes hold its
    // ring offsets now.
    ASSERT_EQ(gf_array_seek(r, 4904, SEEK_SET), 4904);
    EXPECT_EQ(read_code(r), GFARRAY_ERR_OVERRUN);
    EXPECT_EQ(gf_array_seek(r, 10001, SEEK_SET), -1);
    EXPECT_EQ(gf_array_seek(r, 10000, SEEK_SET), 10000);
    EXPECT_EQ(read_code(r), GFARRAY_ERR_AGAIN);
    ASSERT_EQ(gf_array_seek(r, 5904, SEEK_SET), 5904);
    EXPECT_TRUE(Same(read(r, 8000), data.substr(5904, 2288)));  // up to the ring's end
    EXPECT_TRUE(Same(read(r, 8000), data.substr(8192, 1808)));  // on from ring offset 0, the last write too
    EXPECT_EQ(read_code(r), GFARRAY_ERR_AGAIN);
    GFArrayClose(w);
    EXPECT_EQ(read_code(r), GFARRAY_ERR_FAIL);
    EXPECT_EQ(r->seek_pos, 10000);
    GFArrayClose(r);
}

// A write that ends while a reader reads the window's tail overwrites
// what it reads there: the read is refused as overrun.
TEST_F(RingTest, ARingReadThatAWriteOverrunsMeanwhileIsRefused)
{
    const std::string data = random_bytes(8192, 8);
    gfarray_file* w = GFArrayOpenRING("/mnt/hdd/tsb.ts", kWrite, 4096);
    gfarray_file* r = GFArrayOpenRING("/mnt/hdd/tsb.ts", O_RDONLY, 4096);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(write(w, data.substr(0, 4096)), 4096);
    bool writing = false;
    storage().set_observer([&](sim::StoreCall call, const std::string&) {
        if (call != sim::StoreCall::Read || writing)
            return;
        writing = true;  // the writer comes in between the reader's check and its read
        EXPECT_EQ(write(w, data.substr(4096, 2048)), 2048);
    });
    std::string got;
    int code = 0;
    got = read(r, 1024, &code);
    storage().set_observer(nullptr);
    EXPECT_EQ(code, GFARRAY_ERR_OVERRUN) << got.size();
    EXPECT_EQ(r->seek_pos, 0);
    ASSERT_EQ(gf_array_seek(r, 2048, SEEK_SET), 2048);
    EXPECT_TRUE(Same(read(r, 1024), data.substr(2048, 1024)));
    GFArrayClose(r);
    GFArrayClose(w);
}

TEST_F(RingTest, AReaderFollowingTheWriterReadsEveryPublishedByte)
{
    const std::string data = random_bytes(40000, 6);
    std::mt19937 gen(7);
    gfarray_file* w = GFArrayOpenRING("/mnt/hdd/tsb.ts", kWrite, 5000);
    gfarray_file* r = GFArrayOpenRING("/mnt/hdd/tsb.ts", O_RDONLY, 5000);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(r, nullptr);
    std::string back;
    size_t at = 0;
    while (at < data.size()) {
        size_t len = std::min(data.size() - at, size_t(1 + gen() % 1500));
        ASSERT_EQ(gf_array_writebytes(w, data.data() + at, uint32_t(len)), int(len));
        at += len;
        for (int code = 1; code > 0;)
            back += read(r, 1 + gen() % 3000, &code);
    }
    GFArrayClose(w);
    GFArrayClose(r);
    EXPECT_TRUE(Same(back, data.substr(0, back.size())));
    EXPECT_GT(back.size(), data.size() - 1500);
}

TEST_F(RingTest, AReaderTakesTheWritersRingLayout)
{
    gfarray_file* w = GFArrayOpenRING("/mnt/usb/tsb.ts", kWrite, 6 * kGiB);
    ASSERT_NE(w, nullptr);
    gf_array_seek(w, GFARRAY_LIMIT_4G, SEEK_SET);
    write(w, std::string(100, 'x'));
    write(w, "y");
    gfarray_file* r = GFArrayOpenRING("/mnt/usb/tsb.ts", O_RDONLY, 1 << 20);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->max_size, 6 * kGiB);
    EXPECT_EQ(r->table_size, 2);
    ASSERT_EQ(gf_array_seek(r, GFARRAY_LIMIT_4G, SEEK_SET), GFARRAY_LIMIT_4G);
    EXPECT_EQ(read(r, 1000), std::string(100, 'x') + "y");
    GFArrayClose(r);
    GFArrayClose(w);
}

TEST_F(RingTest, WithoutARingSizeEveryReadAndWriteIsRefused)
{
    gfarray_file* w = GFArrayOpenRING("/mnt/hdd/zero.ts", kWrite, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(write(w, "abc"), -1);
    EXPECT_EQ(read_code(w), GFARRAY_ERR_FAIL);
    GFArrayClose(w);

    // A reader of a ring no writer holds finds no ring size in its new row.
    gfarray_file* w2 = GFArrayOpenRING("/mnt/hdd/tsb.ts", kWrite, 4096);
    write(w2, "abc");
    write(w2, "def");
    GFArrayClose(w2);
    gfarray_file* r = GFArrayOpenRING("/mnt/hdd/tsb.ts", O_RDONLY, 4096);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->max_size, 0);
    EXPECT_EQ(read_code(r), GFARRAY_ERR_FAIL);
    GFArrayClose(r);
}

}  // namespace

}  // namespace array_ring_test
