// The process-wide table of random values shared by the voice render, the modules and the
// editor's patch randomiser.
//
// 768 unsigned 32-bit values from a 48-bit linear congruential generator
// (s <- s * 0x5DEECE66D + 11 mod 2^48, each entry bits 16..47 of every second state), handed
// out in turn and refilled when used up. The generator is seeded from the clock at start-up,
// so values differ from run to run.
//
// Thread safety: any thread may draw at any time. A draw never locks, waits or allocates. The
// table's generator state and read index are one atomic word: a draw claims its entries and,
// at the table's end, its refill with one compare-and-swap, and computes the values from the
// state it claimed them with. Draws on several threads take distinct entries of the
// generator's sequence; only a single thread's own sequence is the whole sequence.
#pragma once

#include <cstdint>

constexpr uint32_t SYNTH_DSP_SHARED_RANDOM_SIZE = 768;

// The next value of the shared table.
uint32_t nextSharedRandom() noexcept;

// The next `count` values of the shared table, the same ones `count` calls of nextSharedRandom
// would return on one thread; a run that lies inside the table is claimed with one
// compare-and-swap (the noise block of the voice render draws 48 at a time).
void nextSharedRandomBlock(uint32_t* out, uint32_t count) noexcept;

// Moves past the next `count` values as nextSharedRandomBlock would draw them, reading none:
// every later draw returns what it would after that block draw.
void skipSharedRandom(uint32_t count) noexcept;

// Entries first..first+count-1 of the table that follows generator state `state` (its low 48
// bits), as a block draw works them out: in the AVX2 form where `avx2` asks for it and the
// processor runs it (a block draw takes that form unless ORVANE_NO_AVX2 is set), else in the
// target's. A run beyond the table's 768 entries writes nothing. For tests.
void synth_dsp_shared_random_run(uint32_t* out, uint64_t state, uint32_t first, uint32_t count, bool avx2) noexcept;

// Restarts the table from a known generator state (the low 48 bits of seed) exactly as at
// start-up: the table is refilled and the next draw returns its entry 1. For tests and
// reproducible renders.
void synth_dsp_seed_shared_random(uint64_t seed) noexcept;

// One step of the table's generator: (s * 0x5DEECE66D + 11) mod 2^48.
constexpr uint64_t synth_dsp_shared_random_step(uint64_t state) noexcept
{
    return (state * 0x5DEECE66DULL + 11ULL) & 0xFFFFFFFFFFFFULL;
}
