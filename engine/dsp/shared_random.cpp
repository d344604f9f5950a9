// The shared random table.
//
// The whole table is one atomic word: the generator state its entries follow (bits 0..47), the
// read index (bits 48..57, only ever 0..768) and a flag for a generator not yet seeded (bit 63).
// Entry i is bits 16..47 of the state 2(i + 1) steps after the word's state, so the entries are
// never stored: a draw claims entries i..i+n-1 by moving the index from i to i + n with one
// compare-and-swap and computes them from the state it read in the same word. The draw that
// finds the index at 768 moves the state on by the table's 1536 steps and the index to the run
// it takes from entry 0: the refill is part of the same swap, so no draw ever sees a table half
// refilled, and concurrent draws take distinct entries of the generator's sequence.
#include "engine/dsp/shared_random.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The AVX2 form of a block draw's values, built where the compiler takes a
// function's target; it runs only where the lane forms' start-up check found
// AVX2 (declared in engine/dsp/lanes.h, a header heavy to compile).
#if defined(__SSE2__) && defined(__GNUC__)
#define SHARED_RANDOM_AVX2 1
#include <immintrin.h>
#else
#define SHARED_RANDOM_AVX2 0
#endif
bool synth_dsp_avx2_lanes_available();
bool synth_dsp_avx2_lanes_in_use();

namespace
{
constexpr uint32_t kSize = SYNTH_DSP_SHARED_RANDOM_SIZE;
constexpr uint64_t kStateMask = 0xFFFFFFFFFFFFULL;
constexpr int kIndexShift = 48;
constexpr uint64_t kUnseeded = 1ULL << 63;
static_assert(kSize < (1u << 10)); // the index fits bits 48..57

constexpr uint64_t pack(uint64_t state, uint32_t index)
{
    return (state & kStateMask) | (uint64_t(index) << kIndexShift);
}

constexpr uint32_t index_of(uint64_t word)
{
    return uint32_t(word >> kIndexShift) & 0x3FFu;
}

// Constant-initialised: valid before any static initialiser runs, so a draw from another
// object's start-up code also finds a consistent (unseeded, "used up") table.
constinit std::atomic<uint64_t> g_table{kUnseeded | pack(0, kSize)};

static_assert(std::atomic<uint64_t>::is_always_lock_free);

uint64_t seed_from_clock()
{
    juce::Random generator;
    generator.setSeedRandomly();
    return static_cast<uint64_t>(generator.getSeed()) & kStateMask;
}

// s -> a s + c applied a number of times, as one affine step. Kept modulo 2^64: the low 48
// bits, all that an entry reads, are the step's modulo 2^48.
struct lcg_jump_t
{
    uint64_t a, c;
};

constexpr lcg_jump_t kOneStep{0x5DEECE66DULL, 11ULL};

// `first`, then `second`.
constexpr lcg_jump_t compose(lcg_jump_t first, lcg_jump_t second)
{
    return {second.a * first.a, second.a * first.c + second.c};
}

constexpr lcg_jump_t lcg_jump(int steps)
{
    lcg_jump_t j{1, 0};
    for (int i = 0; i < steps; ++i)
        j = compose(j, kOneStep);
    return j;
}

constexpr uint64_t jump(lcg_jump_t j, uint64_t s)
{
    return s * j.a + j.c;
}

static_assert((jump(lcg_jump(2), 0xFFFF123456789ABCULL) & kStateMask) ==
              synth_dsp_shared_random_step(synth_dsp_shared_random_step(0x123456789ABCULL)));

// The jump by 2k states (one entry is every second state) for k = 0..768, as
// kHigh[k / 32] after kLow[k % 32].
constexpr int kLowCount = 32;
struct entry_jumps_t
{
    lcg_jump_t low[kLowCount];
    lcg_jump_t high[kSize / kLowCount + 1];
};

constexpr entry_jumps_t make_entry_jumps()
{
    entry_jumps_t t{};
    const lcg_jump_t entry = lcg_jump(2);
    t.low[0] = {1, 0};
    for (int r = 1; r < kLowCount; ++r)
        t.low[r] = compose(t.low[r - 1], entry);
    const lcg_jump_t stride = compose(t.low[kLowCount - 1], entry);
    t.high[0] = {1, 0};
    for (uint32_t q = 1; q <= kSize / kLowCount; ++q)
        t.high[q] = compose(t.high[q - 1], stride);
    return t;
}

constexpr entry_jumps_t kEntryJumps = make_entry_jumps();
static_assert(kSize % kLowCount == 0);

// The state 2k steps after `state`, k = 0..768.
constexpr uint64_t entries_after(uint64_t state, uint32_t k)
{
    return jump(kEntryJumps.high[k / kLowCount], jump(kEntryJumps.low[k % kLowCount], state));
}

constexpr lcg_jump_t kTableStep = kEntryJumps.high[kSize / kLowCount]; // 1536 states
static_assert(kTableStep.a == lcg_jump(2 * kSize).a && kTableStep.c == lcg_jump(2 * kSize).c);
static_assert(entries_after(12345, 37) == jump(lcg_jump(74), 12345));

// A claimed run: entries first..first+count-1 of the table that follows `state`.
struct run_t
{
    uint64_t state;
    uint32_t first, count;
};

// Claims the longest run the table still holds, at most `count` (count > 0), refilling it
// first where it is used up.
run_t claim(uint32_t count)
{
    uint64_t word = g_table.load(std::memory_order_relaxed);
    for (;;)
    {
        const uint32_t i = index_of(word);
        uint64_t state = word & kStateMask;
        uint32_t first = i;
        if ((word & kUnseeded) != 0 || i >= kSize)
        {
            state = (word & kUnseeded) != 0 ? seed_from_clock() : jump(kTableStep, state) & kStateMask;
            first = 0;
        }
        const uint32_t run = count < kSize - first ? count : kSize - first;
        if (g_table.compare_exchange_weak(word, pack(state, first + run), std::memory_order_relaxed,
                                          std::memory_order_relaxed))
            return {state, first, run};
    }
}

#if defined(__SSE2__)
// The run's values sixteen at a time, each from the state s of the run's sixteen-entry stretch
// by its own jump (a, c): no value waits on another. Bits 16..47 of a s + c, taken modulo 2^32,
// are ((al sl + c) >> 16) + ((al sh + ah sl) << 16), where sl and al are the low 32 bits of s
// and a and sh and ah the next ones: the first term from 32 x 32-bit products (pmuludq), the
// second only modulo 2^16, so from the low 16 bits of each factor (pmaddwd; its signed products
// have the unsigned ones' low 16 bits).
constexpr int kStretch = 16;

struct stretch_jumps_t
{
    alignas(16) uint64_t a[kStretch]; // the low 32 bits of a
    alignas(16) uint64_t c[kStretch];
    alignas(32) uint32_t pairs[kStretch]; // a's bits 0..15 and, above them, bits 32..47
};

constexpr stretch_jumps_t make_stretch_jumps()
{
    stretch_jumps_t t{};
    for (int k = 0; k < kStretch; ++k)
    {
        const lcg_jump_t j = kEntryJumps.low[k];
        t.a[k] = j.a & 0xFFFFFFFFu;
        t.c[k] = j.c;
        t.pairs[k] = uint32_t(j.a & 0xFFFFu) | uint32_t((j.a >> 32) & 0xFFFFu) << 16;
    }
    return t;
}

constexpr stretch_jumps_t kStretchJumps = make_stretch_jumps();

inline void write_stretch(uint32_t* out, uint64_t s)
{
    const __m128i low = _mm_set1_epi32(int32_t(uint32_t(s)));
    // sh beside sl's low 16 bits, to meet a's bits 0..15 and 32..47.
    const __m128i pair = _mm_set1_epi32(int32_t(uint32_t((s >> 32) & 0xFFFFu) | uint32_t(s & 0xFFFFu) << 16));
    for (int k = 0; k < kStretch; k += 4)
    {
        auto at = [](const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); };
        const __m128i t0 = _mm_add_epi64(_mm_mul_epu32(low, at(kStretchJumps.a + k)), at(kStretchJumps.c + k));
        const __m128i t1 =
            _mm_add_epi64(_mm_mul_epu32(low, at(kStretchJumps.a + k + 2)), at(kStretchJumps.c + k + 2));
        const __m128i parts = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm_srli_epi64(t0, 16)),
                                                              _mm_castsi128_ps(_mm_srli_epi64(t1, 16)),
                                                              _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i cross = _mm_slli_epi32(_mm_madd_epi16(pair, at(kStretchJumps.pairs + k)), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_add_epi32(parts, cross));
    }
}

#if SHARED_RANDOM_AVX2
// The same sixteen values eight at a time in 256-bit registers. vshufps picks
// within each 128-bit half, so the jumps are laid out for it: the first
// product register holds values 0, 1 | 4, 5 of each eight, the second 2, 3 |
// 6, 7, and the picked low halves come out in order.
struct stretch_jumps_avx2_t
{
    alignas(32) uint64_t a[kStretch];
    alignas(32) uint64_t c[kStretch];
};

constexpr stretch_jumps_avx2_t make_stretch_jumps_avx2()
{
    stretch_jumps_avx2_t t{};
    constexpr int order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    for (int k = 0; k < kStretch; ++k)
    {
        const int from = k / 8 * 8 + order[k % 8];
        t.a[k] = kStretchJumps.a[from];
        t.c[k] = kStretchJumps.c[from];
    }
    return t;
}

constexpr stretch_jumps_avx2_t kStretchJumpsAvx2 = make_stretch_jumps_avx2();

[[gnu::target("avx2"), gnu::always_inline]] inline void write_stretch_lanes_avx2(uint32_t* out, uint64_t s)
{
    const __m256i low = _mm256_set1_epi32(int32_t(uint32_t(s)));
    const __m256i pair = _mm256_set1_epi32(int32_t(uint32_t((s >> 32) & 0xFFFFu) | uint32_t(s & 0xFFFFu) << 16));
    const auto* a = reinterpret_cast<const __m256i*>(kStretchJumpsAvx2.a);
    const auto* c = reinterpret_cast<const __m256i*>(kStretchJumpsAvx2.c);
    const auto* pairs = reinterpret_cast<const __m256i*>(kStretchJumps.pairs);
    for (int k = 0; k < kStretch / 8; ++k)
    {
        const __m256i t0 = _mm256_add_epi64(_mm256_mul_epu32(low, _mm256_load_si256(a + 2 * k)),
                                            _mm256_load_si256(c + 2 * k));
        const __m256i t1 = _mm256_add_epi64(_mm256_mul_epu32(low, _mm256_load_si256(a + 2 * k + 1)),
                                            _mm256_load_si256(c + 2 * k + 1));
        const __m256i parts = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(_mm256_srli_epi64(t0, 16)),
                                                                    _mm256_castsi256_ps(_mm256_srli_epi64(t1, 16)),
                                                                    _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i cross = _mm256_slli_epi32(_mm256_madd_epi16(pair, _mm256_load_si256(pairs + k)), 16);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k), _mm256_add_epi32(parts, cross));
    }
}

[[gnu::target("avx2"), gnu::noinline]] void write_run_lanes_avx2(uint32_t* out, uint64_t s, uint32_t count)
{
    constexpr lcg_jump_t kNext = kEntryJumps.low[kStretch];
    for (; count >= uint32_t(kStretch); count -= kStretch, out += kStretch)
    {
        write_stretch_lanes_avx2(out, s);
        s = s * kNext.a + kNext.c;
    }
    if (count > 0)
    {
        alignas(32) uint32_t last[kStretch];
        write_stretch_lanes_avx2(last, s);
        for (uint32_t k = 0; k < count; ++k)
            out[k] = last[k];
    }
}
#endif

// In the AVX2 form where `avx2` says so.
void write_run(uint32_t* out, run_t run, [[maybe_unused]] bool avx2)
{
    constexpr lcg_jump_t kNext = kEntryJumps.low[kStretch];
    uint64_t s = entries_after(run.state, run.first + 1);
#if SHARED_RANDOM_AVX2
    if (avx2)
    {
        write_run_lanes_avx2(out, s, run.count);
        return;
    }
#endif
    uint32_t count = run.count;
    for (; count >= uint32_t(kStretch); count -= kStretch, out += kStretch)
    {
        write_stretch(out, s);
        s = jump(kNext, s);
    }
    if (count > 0)
    {
        uint32_t last[kStretch];
        write_stretch(last, s);
        std::memcpy(out, last, count * sizeof(uint32_t));
    }
}
#else
// The run's values: four runs of the generator side by side, each stepping eight states, so
// the multiplications do not wait on one another.
void write_run(uint32_t* out, run_t run, bool)
{
    constexpr lcg_jump_t kEntry = kEntryJumps.low[1];
    constexpr lcg_jump_t kTwo = kEntryJumps.low[2];
    constexpr lcg_jump_t kThree = kEntryJumps.low[3];
    constexpr lcg_jump_t kFour = kEntryJumps.low[4];
    uint64_t a = entries_after(run.state, run.first + 1);
    uint64_t b = jump(kEntry, a);
    uint64_t c = jump(kTwo, a);
    uint64_t d = jump(kThree, a);
    for (uint32_t* const end = out + (run.count & ~3u); out != end; out += 4)
    {
        out[0] = uint32_t(a >> 16);
        out[1] = uint32_t(b >> 16);
        out[2] = uint32_t(c >> 16);
        out[3] = uint32_t(d >> 16);
        a = jump(kFour, a);
        b = jump(kFour, b);
        c = jump(kFour, c);
        d = jump(kFour, d);
    }
    const uint64_t rest[3] = {a, b, c};
    for (uint32_t r = 0; r < (run.count & 3u); ++r)
        out[r] = uint32_t(rest[r] >> 16);
}
#endif

// Start-up: the table starts unseeded and used up and one value is drawn, so the generator is
// seeded and the next draw returns entry 1.
struct shared_random_startup_t
{
    shared_random_startup_t()
    {
        if (index_of(g_table.load(std::memory_order_relaxed)) >= kSize)
            (void) nextSharedRandom();
    }
} g_startup;

} // namespace

uint32_t nextSharedRandom() noexcept
{
    const run_t run = claim(1);
    return uint32_t(entries_after(run.state, run.first + 1) >> 16);
}

void nextSharedRandomBlock(uint32_t* out, uint32_t count) noexcept
{
    while (count > 0)
    {
        const run_t run = claim(count);
        write_run(out, run, synth_dsp_avx2_lanes_in_use());
        out += run.count;
        count -= run.count;
    }
}

void skipSharedRandom(uint32_t count) noexcept
{
    while (count > 0)
        count -= claim(count).count;
}

void synth_dsp_shared_random_run(uint32_t* out, uint64_t state, uint32_t first, uint32_t count, bool avx2) noexcept
{
    if (first < kSize && count <= kSize - first)
        write_run(out, {state & kStateMask, first, count}, avx2 && synth_dsp_avx2_lanes_available());
}

void synth_dsp_seed_shared_random(uint64_t seed) noexcept
{
    // The table from `seed` with its entry 0 taken.
    g_table.store(pack(seed, 1), std::memory_order_relaxed);
}
