// The yaffs2 image layout the simulated board's tools write and read: a
// sequence of chunks, each one page of data followed by its spare bytes.
// An object starts with a header chunk (chunk id 0); a file's data follows
// in chunks 1, 2, ... The tags sit at the start of the spare bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yaffs {

constexpr uint32_t kSequence = 0x00001000;
constexpr uint32_t kRootId = 1;
constexpr uint32_t kFirstObjectId = 257;
constexpr uint32_t kTypeFile = 1;
constexpr uint32_t kTypeDirectory = 3;

struct Tags {
    uint32_t sequence;   // kSequence for a used chunk, 0xFFFFFFFF erased
    uint32_t object_id;
    uint32_t chunk_id;   // 0: header
    uint32_t n_bytes;    // data bytes of a data chunk
};
static_assert(sizeof(Tags) == 16, "Tags is 16 bytes");

struct ObjectHeader {
    uint32_t type;
    uint32_t parent_id;
    char name[256];
    uint32_t mode;
    uint32_t uid;
    uint32_t gid;
    uint32_t size;  // file size
};
static_assert(sizeof(ObjectHeader) == 280, "ObjectHeader is 280 bytes");
static_assert(offsetof(ObjectHeader, name) == 8 && offsetof(ObjectHeader, size) == 276, "ObjectHeader layout");

}  // namespace yaffs
