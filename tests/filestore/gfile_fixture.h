// Recordings of every storage type through the GFile API, on /mnt/hdd (ext)
// and the USB disks /tmp/usbmounts/sda1 to sdd1 (FAT, each with its own
// statfs answer). Judged with dd and cmp on the host files.
#pragma once

#include <fcntl.h>

#include "filestore/fastcopy.h"
#include "filestore/gfile.h"
#include "list_fixture.h"

class GFileTest : public ListTest {
protected:
    static constexpr const char* kUsb[] = {"/tmp/usbmounts/sda1", "/tmp/usbmounts/sdb1", "/tmp/usbmounts/sdc1",
                                           "/tmp/usbmounts/sdd1"};

    void SetUp() override
    {
        ListTest::SetUp();
        for (int i = 0; i < 4; ++i) {
            make_dir(kUsb[i]);
            set_fs(kUsb[i], sim::kFsTypeFat, 1000 * (i + 1), 4096);
        }
    }

    // Every call of `call` on the one path `path` fails with EIO from now on.
    static void fail_path(const std::string& path, sim::StoreCall call)
    {
        sim::CountedFault rule;
        rule.calls = {call};
        rule.at = 1;
        rule.persistent = true;
        rule.match = [path](const std::string& p) { return p == path; };
        storage().set_counted_fault(rule);
    }

    static GFile* open(const std::string& path, int flags, GFILE_TYPE type)
    {
        GFile* h = nullptr;
        console([&] { h = GFileOpen(path.c_str(), flags, type); });
        return h;
    }

    static void close(GFile* h)
    {
        console([&] { GFileClose(h); });
    }

    // Writes `data` in records of `record` bytes; the bytes written.
    static int64_t write_all(GFile* h, const std::string& data, size_t record = 65536)
    {
        int64_t done = 0;
        console([&] {
            for (size_t at = 0; at < data.size(); at += record) {
                const uint32_t n = uint32_t(std::min(record, data.size() - at));
                if (GFileWrite(h, data.data() + at, n) != int(n))
                    return;
                done += n;
            }
        });
        return done;
    }

    // Reads `n` bytes in records of `record` bytes (the list type refuses
    // reads past the end, so the last one asks for the rest only).
    static std::string read_all(GFile* h, size_t n, size_t record = 65536)
    {
        std::string out, buf(record, '\0');
        console([&] {
            while (out.size() < n) {
                const int r = GFileRead(h, &buf[0], uint32_t(std::min(record, n - out.size())));
                if (r <= 0)
                    break;
                out.append(buf.data(), size_t(r));
            }
        });
        return out;
    }

    // dd of [from, from + count) of `source` into `out`, byte exact.
    void dd_bytes(const std::string& source, int64_t from, int64_t count, const std::string& out) const
    {
        ASSERT_EQ(sh("dd if=" + host(source) + " of=" + host(out) + " bs=64K skip=" + std::to_string(from) +
                     " count=" + std::to_string(count) + " iflag=skip_bytes,count_bytes status=none"),
                  0);
    }

    // `file` is cmp-equal to [from, from + count) of `source` (dd).
    ::testing::AssertionResult holds_range(const std::string& file, const std::string& source, int64_t from,
                                           int64_t count) const
    {
        dd_bytes(source, from, count, "/dd.out");
        if (sh("cmp -s " + host(file) + " " + host("/dd.out")) == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << file << " (" << size_of(file) << " bytes) differs from " << source
                                             << " [" << from << ", +" << count << ")";
    }
};
