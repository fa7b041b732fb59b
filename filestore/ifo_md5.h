// MD5 message digest (RFC 1321), for the signature of a time map.
#pragma once

#include <cstddef>
#include <cstdint>

class IfoMd5 {
public:
    IfoMd5();
    void Update(const void* data, size_t n);
    void Final(unsigned char digest[16]);

private:
    void Block(const unsigned char* p);
    uint32_t m_state[4];
    uint64_t m_bytes;
    unsigned char m_buf[64];
};
