// Array recordings on three disks: /mnt/hdd (ext), /mnt/usb (FAT, the
// 4 GiB-minus-64 KiB part limit) and /mnt/udf (UDF).
#pragma once

#include <fcntl.h>

#include "store_fixture.h"

class ArrayTest : public StoreTest {
protected:
    static constexpr int kWrite = O_RDWR | O_CREAT;

    void SetUp() override
    {
        StoreTest::SetUp();
        for (const char* d : {"/mnt/usb", "/mnt/udf"})
            make_dir(d);
        set_fs("/mnt/hdd", sim::kFsTypeExt);
        set_fs("/mnt/usb", sim::kFsTypeFat);
        set_fs("/mnt/udf", sim::kFsTypeUdf);
    }

    static int write(gfarray_file* f, const std::string& data)
    {
        return gf_array_writebytes(f, data.data(), uint32_t(data.size()));
    }

    // A read of up to n bytes: the bytes, or empty with the code in *code.
    static std::string read(gfarray_file* f, size_t n, int* code = nullptr)
    {
        std::string buf(n, '\0');
        int r = gf_array_readbytes(f, &buf[0], uint32_t(n));
        if (code != nullptr)
            *code = r;
        buf.resize(r > 0 ? size_t(r) : 0);
        return buf;
    }

    // What a new reader of `path` reads to the end, "-" when it does not
    // open.
    static std::string recording(const std::string& path)
    {
        gfarray_file* r = nullptr;
        console([&] { r = GFArrayOpen(path.c_str(), O_RDONLY); });
        if (r == nullptr)
            return "-";
        std::string all;
        for (std::string piece; !(piece = read(r, 4096)).empty();)
            all += piece;
        GFArrayClose(r);
        return all;
    }

    static int read_code(gfarray_file* f, size_t n = 16)
    {
        int code = 0;
        read(f, n, &code);
        return code;
    }
};
