// List recordings on /mnt/hdd (ext). Recordings of 64 MiB parts are sparse:
// each part holds random islands at its start, middle and end, and the same
// bytes stand at the same places of a plain "source" file, against which
// dd and cmp judge what the list type made.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filestore/list_funcs.h"
#include "platform/board.h"
#include "platform/pli.h"
#include "store_fixture.h"

class ListTest : public StoreTest {
protected:
    static constexpr int kWrite = O_RDWR | O_CREAT;
    static constexpr int64_t kPart = GFLIST_PART_SIZE;
    static constexpr int64_t kIsland = 8192;

    void SetUp() override
    {
        StoreTest::SetUp();
        // Parts of 64 MiB on a tmpfs board root when there is one: their
        // bytes cost memory, not disk writes.
        char tmpl[] = "/dev/shm/filestore-list-XXXXXX";
        if (mkdtemp(tmpl) != nullptr) {
            std::error_code ec;
            std::filesystem::remove_all(root_, ec);
            root_ = tmpl;
            setenv("BOARD_ROOT", root_.c_str(), 1);
            make_dir("/mnt/hdd");
        }
        ASSERT_EQ(pli_init(), 0);
        set_fs("/mnt/hdd", sim::kFsTypeExt);
    }

    void TearDown() override
    {
        pli_close();
        StoreTest::TearDown();
    }

    static gflist_file* open_w(const std::string& path)
    {
        gflist_file* f = nullptr;
        console([&] { f = GFListOpen(path.c_str(), kWrite); });
        return f;
    }

    static gflist_file* open_r(const std::string& path)
    {
        gflist_file* f = nullptr;
        console([&] { f = GFListOpen(path.c_str(), O_RDONLY); });
        return f;
    }

    static void close(gflist_file* f)
    {
        console([&] { GFListClose(f); });
    }

    static int write(gflist_file* f, const std::string& data)
    {
        int r = 0;
        console([&] { r = gf_list_writebytes(f, data.data(), uint32_t(data.size())); });
        return r;
    }

    static int write_at(gflist_file* f, int64_t pos, const std::string& data)
    {
        gf_list_seek(f, pos, SEEK_SET);
        return write(f, data);
    }

    // A read of n bytes at `pos` (-1: where the handle is): the bytes, or
    // empty with the code in *code.
    static std::string read(gflist_file* f, size_t n, int* code = nullptr, int64_t pos = -1)
    {
        if (pos >= 0)
            gf_list_seek(f, pos, SEEK_SET);
        std::string buf(n, '\0');
        int r = 0;
        console([&] { r = gf_list_readbytes(f, &buf[0], uint32_t(n)); });
        if (code != nullptr)
            *code = r;
        buf.resize(r > 0 ? size_t(r) : 0);
        return buf;
    }

    static int read_code(gflist_file* f, size_t n, int64_t pos)
    {
        int code = 0;
        read(f, n, &code, pos);
        return code;
    }

    // Part n of the recording `rec` (its path without extension).
    static std::string part(const std::string& rec, int n, const std::string& ext = ".ts")
    {
        char buf[16];
        snprintf(buf, sizeof buf, "/R%04d", n);
        return rec + buf + ext;
    }

    // The metadata file's records 1 .. count, as written on the disk.
    std::vector<std::string> records(const std::string& rec) const
    {
        const std::string meta = get_file(rec + ".meta");
        std::vector<std::string> out;
        if (meta.size() < 20)
            return out;
        uint32_t count = 0;
        memcpy(&count, meta.data() + 16, 4);
        for (uint32_t n = 1; n <= count && (n + 1) * 1024 <= meta.size(); ++n)
            out.push_back(std::string(meta.c_str() + n * 1024));
        return out;
    }

    std::vector<std::string> parts_of(const std::string& rec, int count) const
    {
        std::vector<std::string> out;
        for (int n = 0; n < count; ++n)
            out.push_back(part(rec, n));
        return out;
    }

    // A metadata file listing `paths`, written by hand.
    void put_meta(const std::string& rec, const std::vector<std::string>& paths, int count = -1) const
    {
        std::string meta((paths.size() + 1) * 1024, '\0');
        memcpy(&meta[0], "VLMMetaData", 11);
        uint32_t c = count < 0 ? uint32_t(paths.size()) : uint32_t(count);
        memcpy(&meta[16], &c, 4);
        for (size_t i = 0; i < paths.size(); ++i)
            memcpy(&meta[(i + 1) * 1024], paths[i].data(), std::min<size_t>(paths[i].size(), 1024));
        put_file(rec + ".meta", meta);
    }

    // A sparse host file of `size` bytes.
    void put_sparse(const std::string& board_path, int64_t size) const
    {
        int fd = ::open(host(board_path).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        ::close(fd);
    }

    // Fast random bytes (xorshift).
    static std::string noise(size_t n, uint64_t seed)
    {
        std::string s(n, '\0');
        uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
        for (size_t i = 0; i < n; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(&s[i], &x, std::min<size_t>(8, n - i));
        }
        return s;
    }

    // A recording of `parts` parts of 64 MiB (the last one `last` bytes)
    // written through the list type, islands at each part's start, middle
    // and end; the same bytes in the plain file `source`.
    void make_recording(const std::string& rec, int parts, const std::string& source, int64_t last = kPart,
                        uint64_t seed = 1)
    {
        gflist_file* w = open_w(rec + ".ts");
        ASSERT_NE(w, nullptr);
        int fd = ::open(host(source).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (int k = 0; k < parts; ++k) {
            const int64_t size = k == parts - 1 ? last : kPart;
            const int64_t base = k * kPart;
            for (int64_t at : {int64_t(0), size / 2, size - kIsland}) {
                const std::string d = noise(size_t(kIsland), seed++);
                ASSERT_EQ(write_at(w, base + at, d), kIsland);
                ASSERT_EQ(pwrite(fd, d.data(), d.size(), base + at), kIsland);
            }
        }
        ::close(fd);
        close(w);
    }

    // A recording of `parts` random parts of `size` bytes (the last one
    // `last`) made by hand, laid end to end in the plain file `source`.
    // Edits work on parts of any size.
    void make_small(const std::string& rec, int parts, int64_t size, int64_t last, const std::string& source)
    {
        make_dir(rec);
        std::string all;
        for (int k = 0; k < parts; ++k) {
            const std::string d = noise(size_t(k == parts - 1 ? last : size), uint64_t(k + 11));
            put_file(part(rec, k), d);
            all += d;
        }
        put_file(source, all);
        put_meta(rec, parts_of(rec, parts));
    }

    // The first n bytes of a file (parts of 64 MiB are not read whole).
    std::string head_of(const std::string& board_path, size_t n) const
    {
        std::string out(n, '\0');
        int fd = ::open(host(board_path).c_str(), O_RDONLY);
        ssize_t r = fd >= 0 ? pread(fd, &out[0], n, 0) : -1;
        if (fd >= 0)
            ::close(fd);
        out.resize(r > 0 ? size_t(r) : 0);
        return out;
    }

    // A shell command's exit status. Spawned without copying this process's
    // (sanitizer-sized) address space.
    static int sh(const std::string& command)
    {
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    // cmp of `n` bytes: `a` from `a_at` on against `b` from `b_at` on.
    int cmp(const std::string& a, int64_t a_at, const std::string& b, int64_t b_at, int64_t n) const
    {
        return sh("cmp -s -n " + std::to_string(n) + " -i " + std::to_string(a_at) + ":" + std::to_string(b_at) +
                  " " + host(a) + " " + host(b));
    }

    // The parts at `paths` laid end to end (cat) equal `reference` (cmp).
    void expect_parts_equal(const std::vector<std::string>& paths, const std::string& reference) const
    {
        std::string files;
        for (const std::string& p : paths)
            files += " " + host(p);
        EXPECT_EQ(sh("cat" + files + " | cmp -s - " + host(reference)), 0) << "parts" << files;
    }

    // dd of the ranges [from, to) of `source`, laid end to end into `out`
    // (sparse, one shell).
    void dd(const std::string& source, const std::vector<std::pair<int64_t, int64_t>>& ranges,
            const std::string& out) const
    {
        const int64_t bs = 2048;
        std::string command = ": > " + host(out);
        int64_t at = 0;
        for (const auto& [from, to] : ranges) {
            command += " && dd if=" + host(source) + " of=" + host(out) + " bs=2048 skip=" +
                       std::to_string(from / bs) + " count=" + std::to_string((to - from) / bs) +
                       " seek=" + std::to_string(at / bs) + " conv=sparse,notrunc status=none";
            at += to - from;
        }
        ASSERT_EQ(sh(command), 0);
        // A hole at the end is no length: the file is as long as written.
        ASSERT_EQ(truncate(host(out).c_str(), at), 0);
    }

    // The hard-link counts of files as stat prints them, blank-separated.
    std::string links(const std::vector<std::string>& paths) const
    {
        const std::string out = host("/stat.out");
        std::string files;
        for (const std::string& p : paths)
            files += " " + host(p);
        if (sh("stat -c %h" + files + " > " + out) != 0)
            return std::string();
        std::ifstream in(out);
        std::string all, count;
        while (in >> count)
            all += (all.empty() ? "" : " ") + count;
        return all;
    }
};
