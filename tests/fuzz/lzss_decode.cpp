// Feeds arbitrary bytes to the LZSS decoder in varying chunk and output sizes; the decoder
// must stay in bounds, never hang and never report more output than it had room for. The
// same bytes also go through a compress/decompress round trip, which must return them.
#include "engine/patch/lzss.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint32_t seed = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8);
    data += 2;
    size -= 2;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };

    lzss_decoder_t dec;
    lzss_decoder_reset(&dec);
    uint8_t out[64];
    size_t taken = 0;
    size_t produced = 0;
    const size_t max_steps = 64 * (size + 16);
    for (size_t step = 0;; ++step)
    {
        if (step > max_steps)
            __builtin_trap(); // no progress
        if (taken < size)
        {
            size_t chunk = next() % 48 + 1;
            if (chunk > size - taken)
                chunk = size - taken;
            const int t = lzss_decoder_sink(&dec, data + taken, chunk);
            if (t < 0)
                __builtin_trap();
            taken += static_cast<size_t>(t);
        }
        const size_t room = next() % (sizeof out + 1);
        size_t written = 0;
        const int r = lzss_decoder_poll(&dec, out, room, &written);
        if (r < 0 || written > room || (r == LZSS_RESULT_MORE && written != room))
            __builtin_trap();
        produced += written;
        if (r == LZSS_RESULT_EMPTY && taken == size)
            break;
    }
    // Each 13-bit back-reference yields at most 16 bytes.
    if (produced > size * 8 / 13 * 16 + 16)
        __builtin_trap();

    const size_t n = size < 4096 ? size : 4096;
    std::vector<uint8_t> packed(lzss_compress_bound(n) + 1);
    const ptrdiff_t packed_size = lzss_compress(data, n, packed.data(), packed.size());
    if (packed_size < 0 || static_cast<size_t>(packed_size) > lzss_compress_bound(n))
        __builtin_trap();
    std::vector<uint8_t> plain(n + 1);
    const ptrdiff_t plain_size =
        lzss_decompress(packed.data(), static_cast<size_t>(packed_size), plain.data(), n);
    if (plain_size != static_cast<ptrdiff_t>(n) || (n != 0 && std::memcmp(plain.data(), data, n) != 0))
        __builtin_trap();
    return 0;
}
