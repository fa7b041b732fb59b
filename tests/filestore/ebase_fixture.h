// A database file on a fresh board root, and a reader of the file's bytes
// written from the file layout alone (header, table, layout list, blocks),
// so that tests judge what ebase writes without its own code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "filestore/keyvalue_db/ebase.h"
#include "store_fixture.h"

// Little-endian bytes, written out field by field.
class Le {
public:
    Le& u8(uint8_t v)
    {
        s_.push_back(char(v));
        return *this;
    }
    Le& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Le& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Le& text(const std::string& t)
    {
        s_ += t;
        return *this;
    }
    const std::string& str() const { return s_; }
    const void* data() const { return s_.data(); }

private:
    std::string s_;
};

// A datum {length, words...}.
inline std::string datum(std::initializer_list<uint32_t> words)
{
    Le le;
    for (uint32_t w : words)
        le.u32(w);
    return le.str();
}

// Little-endian words written into a file's bytes.
inline void put32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

inline void put16(std::string& b, size_t at, uint16_t v)
{
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}

// The table entry of one handle as the file holds it.
struct FileEntry {
    uint32_t offset;
    uint32_t size;
    bool used;
    bool operator==(const FileEntry& o) const
    {
        // a free entry's offset word is its link; its size has no meaning
        return used == o.used && (used ? offset == o.offset && size == o.size : (offset & 0xFFFF) == (o.offset & 0xFFFF));
    }
};

inline std::ostream& operator<<(std::ostream& os, const FileEntry& e)
{
    return e.used ? os << "{" << e.offset << ", " << e.size << "}" : os << "{free, link " << (e.offset & 0xFFFF) << "}";
}

inline FileEntry used(uint32_t offset, uint32_t size) { return {offset, size, true}; }
inline FileEntry freed(uint16_t link) { return {link, 0, false}; }

// A block file's bytes, read by the layout.
class FileView {
public:
    explicit FileView(const std::string& bytes) : b_(bytes.begin(), bytes.end()) {}

    size_t size() const { return b_.size(); }
    uint8_t u8(size_t at) const { return at < b_.size() ? b_[at] : 0; }
    uint16_t u16(size_t at) const { return uint16_t(u8(at) | u8(at + 1) << 8); }
    uint32_t u32(size_t at) const { return uint32_t(u16(at) | uint32_t(u16(at + 2)) << 16); }
    std::string bytes(size_t at, size_t n) const
    {
        return at <= b_.size() ? std::string(b_.begin() + at, b_.begin() + at + std::min(n, b_.size() - at)) : std::string();
    }

    std::string magic() const { return bytes(0, 4); }
    uint32_t entryCount() const { return u32(8); }
    uint32_t tableOffset() const { return u32(12); }
    uint16_t freeHead() const { return u16(16); }
    FileEntry entry(uint32_t n) const
    {
        const uint32_t at = tableOffset() + 8 * n;
        return {u32(at), u32(at + 4) >> 1, (u32(at + 4) & 1) != 0};
    }
    std::vector<FileEntry> entries() const
    {
        std::vector<FileEntry> v;
        for (uint32_t n = 0; n < entryCount(); ++n)
            v.push_back(entry(n));
        return v;
    }
    // growth, count, capacity and the first count values of the layout list
    std::tuple<uint32_t, uint32_t, uint32_t> orderHead() const
    {
        const uint32_t at = entry(4).offset;
        return {u32(at), u32(at + 4), u32(at + 8)};
    }
    std::vector<uint16_t> order() const
    {
        const uint32_t at = entry(4).offset;
        std::vector<uint16_t> v;
        for (uint32_t i = 0; i < u32(at + 4); ++i)
            v.push_back(u16(at + 12 + 2 * i));
        return v;
    }
    std::string block(uint16_t h) const { return bytes(entry(h).offset, entry(h).size); }

private:
    std::vector<uint8_t> b_;
};

class EbaseTest : public StoreTest {
public:
    static constexpr const char* kDb = "/tmp/dbVR_RTR_VMGI";

    void SetUp() override
    {
        StoreTest::SetUp();
        make_dir("/tmp");
    }

    FileView file(const std::string& board_path = kDb) const { return FileView(get_file(board_path)); }

    // A fresh database file at `path`.
    void create(const std::string& path = kDb) const
    {
        int rc = -99;
        console([&] { rc = EbDatabase::Create(path.c_str()); });
        ASSERT_EQ(rc, 0);
    }

    static int quiet(const std::function<int()>& fn)
    {
        int rc = -99;
        console([&] { rc = fn(); });
        return rc;
    }

    // The value of `key` as a string, or "-<error>" when GetValue fails
    // (which prints nothing unless the object is busy).
    static std::string value_of(EbDatabase& db, const std::string& key)
    {
        void* v = nullptr;
        int error = 0;
        if (db.GetValue(key.data(), &v, &error) != 0)
            return "-" + std::to_string(-error);
        return std::string(static_cast<const char*>(v), ebDatumLength(v));
    }

    // The one-entry database: created, {8, 1} added and set to the
    // 8-byte value {8, address}, closed: 277 bytes.
    std::string one_entry_file()
    {
        create();
        EbDatabase db;
        EXPECT_EQ(quiet([&] { return db.Open(kDb); }), 0);
        const std::string key = datum({8, 1}), value = datum({8, 0x1234});
        EXPECT_EQ(quiet([&] { return db.AddKey(key.data(), nullptr); }), 0);
        EXPECT_EQ(quiet([&] { return db.SetValue(key.data(), value.data(), nullptr); }), 0);
        EXPECT_EQ(quiet([&] { return db.Close(); }), 0);
        return get_file(kDb);
    }
};
