// A random file written through GFileWrite in 64 KiB records with an odd
// tail, as an array recording (with a forced part switch), a list recording
// (across its 64 MiB part switch) and a simple recording, read back through
// GFileRead: cmp-equal to the source.
//
// GFILE_ROUNDTRIP_MIB sets the size in MiB (4 by default; 256 by hand).
#include "gfile_fixture.h"

namespace gfile_roundtrip_test {

namespace {

using GFileRoundTrip = GFileTest;

constexpr size_t kRecord = 65536;

int64_t roundtrip_size()
{
    const char* env = getenv("GFILE_ROUNDTRIP_MIB");
    const int64_t mib = env != nullptr && atoll(env) > 0 ? atoll(env) : 4;
    return (mib << 20) + 12345;
}

TEST_F(GFileRoundTrip, ArrayListAndSimpleRecordings)
{
    const int64_t size = roundtrip_size();
    {
        std::ofstream src(host("/mnt/hdd/source"), std::ios::binary);
        for (int64_t at = 0, k = 0; at < size; at += int64_t(kRecord), ++k)
            src << noise(size_t(std::min<int64_t>(int64_t(kRecord), size - at)), uint64_t(k + 1));
    }
    struct Case {
        GFILE_TYPE type;
        const char* path;
        int64_t offset;  // where the data starts in the recording
        const char* second_part;
    };
    const Case cases[] = {
        {GFILE_TYPE_ARRAY, "/mnt/hdd/arr.ts", 0, "/mnt/hdd/arr_R01.ts"},
        // Starting half the data before the part switch (at 0 when the data
        // crosses it from there).
        {GFILE_TYPE_LIST, "/mnt/hdd/lst.ts", std::max<int64_t>(0, GFLIST_PART_SIZE - (size / 2 & ~int64_t(kRecord - 1))),
         "/mnt/hdd/lst/R0001.ts"},
        {GFILE_TYPE_SIMPLE, "/mnt/hdd/simple.ts", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        GFile* w = open(c.path, O_RDWR | O_CREAT | O_TRUNC | O_DIRECT, c.type);
        ASSERT_NE(w, nullptr);
        std::ifstream in(host("/mnt/hdd/source"), std::ios::binary);
        std::string buf(kRecord, '\0');
        int64_t written = 0;
        bool ok = true;
        console([&] {
            if (c.offset > 0)
                ok = GFileSeek(w, c.offset, SEEK_SET) == c.offset;
            while (ok && written < size) {
                in.read(&buf[0], std::streamsize(kRecord));
                const uint32_t n = uint32_t(in.gcount());
                ok = GFileWrite(w, buf.data(), n) == int(n);
                written += n;
                if (c.type == GFILE_TYPE_ARRAY && written == (size / 2 & ~int64_t(kRecord - 1)))
                    ok = ok && GFileSetWriteNextFile(w, -1) == 1;
            }
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(written, size);
        close(w);
        if (c.second_part != nullptr) {
            EXPECT_TRUE(exists(c.second_part));
        }

        GFile* r = open(c.path, O_RDONLY | O_DIRECT, c.type);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(GFileGetSize(r), c.offset + size);
        std::ofstream out(host("/mnt/hdd/back"), std::ios::binary | std::ios::trunc);
        int64_t got = 0;
        console([&] {
            if (c.offset > 0 && GFileSeek(r, c.offset, SEEK_SET) != c.offset)
                return;
            while (got < size) {
                const int n = GFileRead(r, &buf[0], uint32_t(std::min<int64_t>(int64_t(kRecord), size - got)));
                if (n <= 0)
                    break;
                out.write(buf.data(), n);
                got += n;
            }
        });
        out.close();
        close(r);
        EXPECT_EQ(got, size);
        EXPECT_EQ(sh("cmp " + host("/mnt/hdd/source") + " " + host("/mnt/hdd/back")), 0);
        console([&] { GFileDelete(c.path); });
    }
}

}  // namespace

}  // namespace gfile_roundtrip_test
