#include "engine/dsp/shared_random.h"
#include "engine/dsp/lanes.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_set>
#include <vector>

namespace
{
// The values the table hands out, in order, from generator state `seed`: bits 16..47 of every
// second state.
std::vector<uint32_t> reference_stream(uint64_t seed, size_t count)
{
    std::vector<uint32_t> out;
    out.reserve(count);
    uint64_t s = seed;
    for (size_t k = 0; k < count; ++k)
    {
        s = synth_dsp_shared_random_step(synth_dsp_shared_random_step(s));
        out.push_back(static_cast<uint32_t>(s >> 16));
    }
    return out;
}
} // namespace

TEST(SharedRandom, GeneratorMatchesHandComputedValuesAndJuceRandom)
{
    // From state 0: 11, then 11 * 0x5DEECE66D + 11 = 277363943098, whose bits 16..47 are 4232237.
    EXPECT_EQ(synth_dsp_shared_random_step(0), 11u);
    EXPECT_EQ(synth_dsp_shared_random_step(11), 277363943098u);
    EXPECT_EQ(reference_stream(0, 1)[0], 4232237u);
    EXPECT_EQ(synth_dsp_shared_random_step(0xFFFFFFFFFFFFULL) >> 48, 0u); // kept to 48 bits

    // Each entry is the second of two juce::Random steps from the same state.
    const int64_t seed = 0x123456789ABCLL;
    juce::Random juceRandom(seed);
    const auto stream = reference_stream(static_cast<uint64_t>(seed), 4);
    for (uint32_t expected : stream)
    {
        juceRandom.nextInt();
        EXPECT_EQ(static_cast<uint32_t>(juceRandom.nextInt()), expected);
    }
    EXPECT_EQ(stream[0], 0x689EF830u);
    EXPECT_EQ(stream[1], 0x7E04EF82u);
}

TEST(SharedRandom, SeedingStartsLikeStartUpAndRefillsEvery768Draws)
{
    // Seeding fills the table and takes entry 0, so the first draw returns entry 1.
    synth_dsp_seed_shared_random(0);
    EXPECT_EQ(nextSharedRandom(), 0x2D3873C4u);

    synth_dsp_seed_shared_random(0);
    // Three fills in a row: the stream minus the entry 0 that seeding took. The 768th draw here
    // is the 769th since the refill and returns entry 0 of the second fill.
    const auto stream = reference_stream(0, 3 * SYNTH_DSP_SHARED_RANDOM_SIZE + 1);
    for (size_t k = 1; k < stream.size(); ++k)
        ASSERT_EQ(nextSharedRandom(), stream[k]) << "draw " << k;

    // Seeding again restarts the same sequence.
    synth_dsp_seed_shared_random(42);
    const auto again = reference_stream(42, 3);
    EXPECT_EQ(nextSharedRandom(), again[1]);
    EXPECT_EQ(nextSharedRandom(), again[2]);
}

TEST(SharedRandom, ConcurrentDrawsOnlyReturnGeneratorValuesAndLeaveTheTableSound)
{
    // Threads drawing single values and runs (as several instances of the
    // program rendering on several threads of one host do), the runs into
    // blocks with guard values after them: whatever the interleaving, a run
    // writes no more than its count, and every value handed out comes from
    // the generator's stream (never from outside the table, never torn).
    constexpr uint64_t seed = 777;
    constexpr size_t perThread = 100000;
    constexpr uint32_t guard = 0xDEADBEEFu;
    synth_dsp_seed_shared_random(seed);

    constexpr int threads = 4;
    std::vector<std::vector<uint32_t>> drawn(threads);
    std::atomic<int> overruns { 0 };
    auto draw = [&](int t) {
        std::vector<uint32_t>& out = drawn[t];
        out.reserve(perThread + 200);
        uint32_t run[700 + 16];
        while (out.size() < perThread)
        {
            if (t % 2 == 0)
            {
                out.push_back(nextSharedRandom());
                continue;
            }
            const uint32_t count = out.size() % 3 == 0 ? 144u : out.size() % 3 == 1 ? 700u : 48u;
            std::fill(std::begin(run), std::end(run), guard);
            nextSharedRandomBlock(run, count);
            overruns += std::count(run + count, std::end(run), guard) != std::end(run) - (run + count) ? 1 : 0;
            out.insert(out.end(), run, run + count);
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(draw, t);
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(overruns.load(), 0);

    const auto stream = reference_stream(seed, threads * (perThread + 200) + 2 * SYNTH_DSP_SHARED_RANDOM_SIZE);
    const std::unordered_set<uint32_t> known(stream.begin(), stream.end());
    size_t unknown = 0;
    for (const auto& out : drawn)
        for (uint32_t v : out)
            unknown += known.count(v) == 0;
    EXPECT_EQ(unknown, 0u);

    // And the table still runs its exact sequence afterwards.
    synth_dsp_seed_shared_random(seed);
    const auto check = reference_stream(seed, 2 * SYNTH_DSP_SHARED_RANDOM_SIZE);
    for (size_t k = 1; k < check.size(); ++k)
        ASSERT_EQ(nextSharedRandom(), check[k]) << "draw " << k;
}

// A run of draws returns what as many single draws would, also where it
// reaches the end of the table and its refill, and for runs that end within
// a stretch of sixteen values or on its last; a skip of the same length
// leaves the next draw where the run leaves it. The seeds set the high bits of
// the state's 16-bit parts, whose products are taken signed.
TEST(SharedRandom, BlockDrawsMatchSingleDraws)
{
    for (uint64_t seed : {0x1234ull, 0xFFFFFFFFFFFFull, 0x8000FFFF8000ull})
        for (uint32_t count : {1u, 2u, 3u, 15u, 16u, 17u, 47u, 48u, 144u, 700u, 768u, 769u, 2000u})
            for (uint32_t offset : {0u, 5u, 700u, 767u})
            {
                SCOPED_TRACE(testing::Message() << count << " after " << offset << " from seed " << seed);
                synth_dsp_seed_shared_random(seed);
                for (uint32_t k = 0; k < offset; ++k)
                    (void)nextSharedRandom();
                std::vector<uint32_t> block(count);
                nextSharedRandomBlock(block.data(), count);
                const uint32_t after = nextSharedRandom();

                synth_dsp_seed_shared_random(seed);
                for (uint32_t k = 0; k < offset; ++k)
                    (void)nextSharedRandom();
                for (uint32_t k = 0; k < count; ++k)
                    ASSERT_EQ(block[k], nextSharedRandom()) << k;
                EXPECT_EQ(after, nextSharedRandom());

                synth_dsp_seed_shared_random(seed);
                for (uint32_t k = 0; k < offset; ++k)
                    (void)nextSharedRandom();
                skipSharedRandom(count);
                EXPECT_EQ(after, nextSharedRandom());
            }
}

// Both forms of a block draw's values (the target's and, where the processor
// runs it, AVX2's) give the generator's entries for runs that start and end
// within a stretch of sixteen values or on its edges, up to the whole table;
// the seeds set the high bits of the state's 16-bit parts. A run that would
// reach past the table writes nothing.
TEST(SharedRandom, RunFormsGiveTheGeneratorsEntries)
{
    struct run_case
    {
        uint32_t first, count;
    };
    const run_case runs[] = {{0, 1}, {0, 16}, {0, 48}, {5, 3}, {5, 17}, {15, 33}, {700, 68}, {720, 47}, {767, 1},
                             {752, 16}, {0, 768}};
    std::vector<bool> forms{false};
    if (synth_dsp_avx2_lanes_available())
        forms.push_back(true);
    for (uint64_t seed : {0x1234ull, 0xFFFFFFFFFFFFull, 0x8000FFFF8000ull, 0x7FFF80007FFFull})
    {
        const std::vector<uint32_t> expected = reference_stream(seed, SYNTH_DSP_SHARED_RANDOM_SIZE);
        for (const bool avx2 : forms)
            for (const run_case& r : runs)
            {
                SCOPED_TRACE(testing::Message() << (avx2 ? "avx2 " : "target ") << r.first << "+" << r.count
                                                << " from seed " << seed);
                std::vector<uint32_t> run(r.count + 1, 0xA5A5A5A5u);
                synth_dsp_shared_random_run(run.data(), seed, r.first, r.count, avx2);
                for (uint32_t k = 0; k < r.count; ++k)
                    ASSERT_EQ(run[k], expected[r.first + k]) << k;
                EXPECT_EQ(run[r.count], 0xA5A5A5A5u);
            }
        uint32_t untouched[2] = {7, 7};
        synth_dsp_shared_random_run(untouched, seed, 767, 2, true);
        EXPECT_EQ(untouched[0], 7u);
    }
}
