// The firmware sequence of module 'S': a made-up image in the sequence
// format the chip takes (records opening with a 16-bit big-endian word: 0xFFFF
// end, 0x0000 reset pulse, bit 15 a wait in ms, else a block of that many
// bytes: a two-byte address, then data for it).
#include <vector>

#include "tuning/tuner/xc5200_tuner.h"

namespace {

enum class Rec { Reset, Wait, Block, End };
struct Record {
    Rec kind;
    uint16_t value;  // block: address; wait: milliseconds
    uint16_t dataBytes;
};

constexpr Record kOutline[] = {
    {Rec::Reset, 0, 0},       {Rec::Block, 0x003D, 1},  {Rec::Wait, 10, 0},       {Rec::Block, 0x0002, 1},
    {Rec::Block, 0x0002, 1},  {Rec::Block, 0x0028, 16386}, {Rec::Block, 0x0006, 10}, {Rec::Block, 0x0007, 2},
    {Rec::Block, 0x0009, 16}, {Rec::Block, 0x000A, 4},  {Rec::Block, 0x000B, 10}, {Rec::Block, 0x002D, 1},
    {Rec::Block, 0x0002, 1},  {Rec::Block, 0x0002, 1},  {Rec::Block, 0x0000, 3},  {Rec::Wait, 10, 0},
    {Rec::Block, 0x000F, 2},  {Rec::End, 0, 0},
};

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

std::vector<uint8_t> build()
{
    std::vector<uint8_t> out;
    uint32_t x = 0x5C2A0001;  // data bytes from a fixed linear congruential stream
    for (const Record& r : kOutline) {
        switch (r.kind) {
        case Rec::Reset: put16(out, 0x0000); break;
        case Rec::Wait: put16(out, 0x8000u | r.value); break;
        case Rec::End: put16(out, 0xFFFF); break;
        case Rec::Block:
            put16(out, r.dataBytes + 2u);
            put16(out, r.value);
            for (uint32_t i = 0; i < r.dataBytes; ++i) {
                x = x * 1103515245u + 12345u;
                out.push_back(uint8_t(x >> 16));
            }
            break;
        }
    }
    return out;
}

}  // namespace

const uint8_t* xc5200_firmware(size_t* length)
{
    static const std::vector<uint8_t>* seq = new std::vector<uint8_t>(build());
    *length = seq->size();
    return seq->data();
}
