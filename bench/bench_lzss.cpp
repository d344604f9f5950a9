// LZSS encode and decode of a 1024-byte record shaped like an exported patch.
#include "engine/patch/lzss.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> patch_like_record()
{
    std::vector<uint8_t> r(1024, 0x80);
    r[0] = 'P';
    r[1] = 1;
    std::memcpy(&r[2], "Glass Pad Wide", 14);
    // A fixed seed for a linear congruential generator, so every run and both benchmarks see the
    // same record; the 7-bit value is taken from bits 16 to 22 of each step.
    uint32_t x = 0x2468ace1u;
    // 960 image bytes: 7-bit values, many slots partly filled and padded, some repeats.
    for (size_t i = 0; i < 960; ++i)
    {
        x = x * 1103515245u + 12345u;
        // Each 20-byte group holds 12 generated values, then four bytes of 64, then four of 0x80;
        // for example, i = 13 gives 64 and i = 17 gives 0x80.
        const size_t in_slot = i % 20;
        const uint8_t v = static_cast<uint8_t>((x >> 16) & 0x7f);
        // Output starts at byte 19, so bytes 16 to 18 and 979 to 1023 keep the 0x80 fill.
        r[19 + i] = in_slot < 12 ? v : (in_slot < 16 ? 64 : 0x80);
    }
    return r;
}

void BM_LzssEncodePatch(benchmark::State& state)
{
    const auto record = patch_like_record();
    // Sized by the compress bound so the encoder always has room for its worst case.
    std::vector<uint8_t> out(lzss_compress_bound(record.size()));
    for (auto _ : state)
    {
        const ptrdiff_t n = lzss_compress(record.data(), record.size(), out.data(), out.size());
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    // Both benchmarks count the 1024 uncompressed bytes, so their throughputs compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_LzssEncodePatch);

void BM_LzssDecodePatch(benchmark::State& state)
{
    const auto record = patch_like_record();
    std::vector<uint8_t> packed(lzss_compress_bound(record.size()));
    // Trimmed to the returned length, so the decoder reads only the encoded stream.
    packed.resize(static_cast<size_t>(lzss_compress(record.data(), record.size(), packed.data(), packed.size())));
    std::vector<uint8_t> out(1024);
    for (auto _ : state)
    {
        const ptrdiff_t n = lzss_decompress(packed.data(), packed.size(), out.data(), out.size());
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
    state.counters["stream_bytes"] = static_cast<double>(packed.size());
}
BENCHMARK(BM_LzssDecodePatch);

} // namespace
