// Text from files and the wire through the decoders: byte lengths, the
// character walk, UTF-8 detection and conversion to UTF-8 into a buffer of
// a chosen size, for every encoding and code page. The first byte picks the
// encoding and the output size; the text ends with its terminator as
// strings of the program do.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "graphics/text/codepage.h"
#include "graphics/text/text_decode.h"

namespace {

constexpr int kEncodings[] = {kEncodingSingleByte, kEncodingUtf16LE, kEncodingUtf16BE, kEncodingUtf8,
                              kEncodingCP1256,     kEncodingCP874,   kEncodingCP950,   kEncodingCP936,
                              kEncodingCP932,      kEncodingCP949};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in = fuzz::split(data, size);
    const char encoding = char(kEncodings[(in.select & 0x0f) % 10]);
    std::vector<char> text(in.data, in.data + in.size);
    text.insert(text.end(), 4, '\0');  // terminator of every encoding

    const int length = TextByteLength(text.data(), encoding);
    int at = 0;
    while (at < length && at < int(in.size)) {
        int bytes = 0;
        if (ReadChar(text.data() + at, encoding, &bytes, nullptr, false) == 0 || bytes <= 0)
            break;
        at += bytes;
    }
    for (const CodePageEntry& cp : CodePageConverters) {
        int consumed = 0;
        cp.converter(reinterpret_cast<const unsigned char*>(text.data()), &consumed);
    }
    DetectUtf8(text.data(), -1, 0);
    DetectUtf8(text.data(), int(in.size), 'x');

    // An output buffer of exactly the size the caller names.
    const unsigned out_size = 1u + unsigned(in.select >> 4) * 7u;
    std::vector<char> out(out_size);
    ConvertToUtf8(encoding, char(kEncodingUtf8), text.data(), out.data(), out_size);
    std::vector<char> large(in.size * 4 + 8);
    ConvertToUtf8(encoding, char(kEncodingUtf8), text.data(), large.data(), unsigned(large.size()));
    return 0;
}
