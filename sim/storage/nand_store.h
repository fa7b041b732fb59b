// NAND flash contents as two host files: the data area (page after page) and
// the spare area (oob_size bytes per page). Bytes past the end of a file read
// as erased (0xFF); a write past the end fills the gap with 0xFF first, so a
// large, mostly empty chip costs only what has been written.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct NandGeometry {
    uint32_t page_size = 2048;      // data bytes per page
    uint32_t oob_size = 64;         // spare bytes per page
    uint32_t pages_per_block = 64;
    uint32_t blocks = 1024;         // blocks of the whole store

    uint32_t pages() const { return pages_per_block * blocks; }
};

class NandStore {
public:
    NandStore() = default;
    ~NandStore();
    NandStore(const NandStore&) = delete;
    NandStore& operator=(const NandStore&) = delete;

    // Opens (creating when missing) the two files. False with a line on
    // stderr when a file cannot be opened.
    bool open(const std::string& data_path, const std::string& spare_path, const NandGeometry& g);
    void close();
    bool is_open() const { return data_fd_ >= 0; }

    const NandGeometry& geometry() const { return geo_; }
    const std::string& data_path() const { return data_path_; }
    const std::string& spare_path() const { return spare_path_; }

    // Page access; `data` holds page_size bytes, `spare` oob_size bytes
    // (either may be null). False for a page outside the store.
    bool read(uint32_t page, uint8_t* data, uint8_t* spare) const;
    // Overwrites the page as it stands (test set-up).
    bool write_raw(uint32_t page, const uint8_t* data, const uint8_t* spare);
    // NAND programming: bits can only go from 1 to 0.
    bool program(uint32_t page, const uint8_t* data, const uint8_t* spare);
    bool erase(uint32_t block);

private:
    bool read_at(int fd, uint64_t off, uint8_t* buf, uint32_t len) const;
    bool write_at(int fd, uint64_t off, const uint8_t* buf, uint32_t len);

    int data_fd_ = -1;
    int spare_fd_ = -1;
    NandGeometry geo_;
    std::string data_path_;
    std::string spare_path_;
};

}  // namespace sim
