// The shared random table.
//
// The read index and the entries are atomics, so a draw on one thread and a draw or refill on
// another never tear a value or an index. The index only ever holds 0..768: a draw claims
// entry i by moving the index from i to i + 1 with one compare-and-swap; the draw that finds
// 768 moves it to 1, takes entry 0 and refills the table first. The generator state belongs to
// whoever holds the refill flag; a draw that finds the flag taken skips its refill and returns
// what the table holds, so the audio thread never waits for the message thread.
#include "engine/dsp/shared_random.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace
{
constexpr uint32_t kSize = SYNTH_DSP_SHARED_RANDOM_SIZE;

struct shared_random_t
{
    std::atomic<uint32_t> values[kSize];
    std::atomic<uint32_t> read_index; // 0..768
    std::atomic<bool> refilling;
    uint64_t state;  // owned by the holder of `refilling`
    bool seeded;     // owned by the holder of `refilling`
};

// Constant-initialised: valid before any static initialiser runs, so a draw from another
// object's start-up code also finds a consistent (empty, "used up") table.
constinit shared_random_t g_random = {{}, {kSize}, {false}, 0, false};

static_assert(std::atomic<uint32_t>::is_always_lock_free); // entries and read index
static_assert(std::atomic<bool>::is_always_lock_free);

void seed_from_clock(shared_random_t& r)
{
    juce::Random generator;
    generator.setSeedRandomly();
    r.state = static_cast<uint64_t>(generator.getSeed()) & 0xFFFFFFFFFFFFULL;
    r.seeded = true;
}

// s -> a s + c (mod 2^48) applied `steps` times, as one affine step.
struct lcg_jump_t
{
    uint64_t a, c;
};

constexpr lcg_jump_t lcg_jump(int steps)
{
    lcg_jump_t j{1, 0};
    for (int i = 0; i < steps; ++i)
        j = {(j.a * 0x5DEECE66DULL) & 0xFFFFFFFFFFFFULL, (j.c * 0x5DEECE66DULL + 11ULL) & 0xFFFFFFFFFFFFULL};
    return j;
}

constexpr lcg_jump_t kEntryStep = lcg_jump(2); // one entry is every second state
constexpr int kLanes = 4;                      // entries computed side by side
constexpr lcg_jump_t kLaneStep = lcg_jump(2 * kLanes);
static_assert(kSize % kLanes == 0);

constexpr uint64_t jump(lcg_jump_t j, uint64_t s)
{
    return (s * j.a + j.c) & 0xFFFFFFFFFFFFULL;
}

static_assert(jump(kEntryStep, 12345) == synth_dsp_shared_random_step(synth_dsp_shared_random_step(12345)));

// One step of a run modulo 2^64: the low 48 bits, all that an entry reads, are the step's
// modulo 2^48, and the chain from step to step is a multiply and an add.
constexpr uint64_t jump_wide(lcg_jump_t j, uint64_t s)
{
    return s * j.a + j.c;
}

static_assert((jump_wide(kLaneStep, 0xFFFF123456789ABCULL) & 0xFFFFFFFFFFFFULL) ==
              jump(kLaneStep, 0x123456789ABCULL));

// Caller holds the refill flag. Entry i is bits 16..47 of state 2(i + 1) after r.state; the
// table is filled four entries at a time from four independent runs of the generator, each
// stepping eight states, so the multiplications do not wait on one another. The four runs
// are named variables so that they stay in registers.
void refill(shared_random_t& r)
{
    static_assert(kLanes == 4);
    if (!r.seeded)
        seed_from_clock(r);
    uint64_t a = jump(kEntryStep, r.state);
    uint64_t b = jump(kEntryStep, a);
    uint64_t c = jump(kEntryStep, b);
    uint64_t d = jump(kEntryStep, c);
    uint64_t last = r.state;
    for (uint32_t i = 0; i < kSize; i += kLanes)
    {
        r.values[i].store(static_cast<uint32_t>(a >> 16), std::memory_order_relaxed);
        r.values[i + 1].store(static_cast<uint32_t>(b >> 16), std::memory_order_relaxed);
        r.values[i + 2].store(static_cast<uint32_t>(c >> 16), std::memory_order_relaxed);
        r.values[i + 3].store(static_cast<uint32_t>(d >> 16), std::memory_order_relaxed);
        last = d;
        a = jump_wide(kLaneStep, a);
        b = jump_wide(kLaneStep, b);
        c = jump_wide(kLaneStep, c);
        d = jump_wide(kLaneStep, d);
    }
    r.state = last & 0xFFFFFFFFFFFFULL; // the state of the last entry
}

bool try_take_refill(shared_random_t& r)
{
    return !r.refilling.exchange(true, std::memory_order_acquire);
}

void release_refill(shared_random_t& r)
{
    r.refilling.store(false, std::memory_order_release);
}

// Start-up: the table starts used up and one value is drawn, so the table is filled once and
// the next draw returns entry 1.
struct shared_random_startup_t
{
    shared_random_startup_t()
    {
        if (g_random.read_index.load(std::memory_order_relaxed) >= kSize)
            (void) nextSharedRandom();
    }
} g_startup;

} // namespace

uint32_t nextSharedRandom() noexcept
{
    shared_random_t& r = g_random;
    uint32_t i = r.read_index.load(std::memory_order_relaxed);
    for (;;)
    {
        if (i < kSize)
        {
            if (r.read_index.compare_exchange_weak(i, i + 1, std::memory_order_acquire,
                                                   std::memory_order_relaxed))
                return r.values[i].load(std::memory_order_relaxed);
        }
        else if (r.read_index.compare_exchange_weak(i, 1, std::memory_order_acquire,
                                                    std::memory_order_relaxed))
        {
            if (try_take_refill(r))
            {
                refill(r);
                release_refill(r);
            }
            return r.values[0].load(std::memory_order_relaxed);
        }
    }
}

void nextSharedRandomBlock(uint32_t* out, uint32_t count) noexcept
{
    // Claims the longest run the table still holds, at most `count`, with one
    // compare-and-swap; where the run reaches the end of the table, the next
    // value is the first after a refill, and the claiming goes on from there.
    // The run is measured again whenever the swap fails: another thread may
    // have refilled the table meanwhile, and the run never exceeds what is
    // still to be written.
    shared_random_t& r = g_random;
    uint32_t i = r.read_index.load(std::memory_order_relaxed);
    while (count > 0)
    {
        if (i >= kSize)
        {
            *out++ = nextSharedRandom();
            --count;
            i = r.read_index.load(std::memory_order_relaxed);
            continue;
        }
        const uint32_t run = count < kSize - i ? count : kSize - i;
        if (!r.read_index.compare_exchange_weak(i, i + run, std::memory_order_acquire, std::memory_order_relaxed))
            continue;
        for (uint32_t k = 0; k < run; ++k)
            out[k] = r.values[i + k].load(std::memory_order_relaxed);
        out += run;
        count -= run;
        i += run;
    }
}

void skipSharedRandom(uint32_t count) noexcept
{
    shared_random_t& r = g_random;
    uint32_t i = r.read_index.load(std::memory_order_relaxed);
    while (i < kSize && count <= kSize - i)
        if (r.read_index.compare_exchange_weak(i, i + count, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    // A run that reaches a refill is drawn, so that the refill happens as it would.
    uint32_t scratch[64];
    while (count > 0)
    {
        const uint32_t n = count < 64 ? count : 64;
        nextSharedRandomBlock(scratch, n);
        count -= n;
    }
}

void synth_dsp_seed_shared_random(uint64_t seed) noexcept
{
    shared_random_t& r = g_random;
    while (!try_take_refill(r))
        std::this_thread::yield();
    r.state = seed & 0xFFFFFFFFFFFFULL;
    r.seeded = true;
    refill(r);
    r.read_index.store(1, std::memory_order_release);
    release_refill(r);
}
