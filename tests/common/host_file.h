// A whole host file read in blocks: a byte-at-a-time stream iterator costs
// seconds per megabyte in the sanitizer build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host_file {

// The bytes of `path` as a container of chars or bytes; empty when it
// cannot be opened.
template <typename Container>
inline Container Read(const std::string& path)
{
    Container out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return out;
    char block[1 << 16];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        out.insert(out.end(), block, block + n);
    std::fclose(f);
    return out;
}

inline std::vector<uint8_t> Bytes(const std::string& path) { return Read<std::vector<uint8_t>>(path); }

inline std::string Text(const std::string& path) { return Read<std::string>(path); }

}  // namespace host_file
