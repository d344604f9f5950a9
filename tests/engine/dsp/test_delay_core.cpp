// Delay-line core, ping-pong core and the division measure: echo times,
// feedback and damping, the glide of a time change, lines attached without
// clearing (the same output as cleared lines, through and past the first
// wrap), the division boundaries of the clock, and a feedback line read
// block by block as sample by sample.
#include "engine/dsp/delay_core.h"
#include "support/dsp_analysis.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

// Lines on memory that starts as NaN, as the slots' work memory may.
std::vector<float> nan_memory(size_t floats)
{
    return std::vector<float>(floats, std::numeric_limits<float>::quiet_NaN());
}

// A mono core on a NaN-filled line, rendered block by block from a function of
// the sample index.
struct mono_fixture
{
    std::vector<float> line = nan_memory(SYNTH_DSP_DELAY_LINE_FLOATS);
    synth_dsp_delay_core_t core{};
    size_t sample = 0;

    mono_fixture() { synth_dsp_delay_core_init(&core, line.data()); }

    template <class F>
    std::vector<float> run(int blocks, float time, float feedback, float damping, F input)
    {
        std::vector<float> out;
        alignas(16) float x[SYNTH_DSP_BLOCK];
        for (int b = 0; b < blocks; ++b)
        {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                x[n] = input(sample++);
            synth_dsp_delay_core_render(&core, x, x, time, feedback, damping);
            out.insert(out.end(), x, x + SYNTH_DSP_BLOCK);
        }
        return out;
    }
    std::vector<float> impulse(int blocks, float time, float feedback, float damping)
    {
        const size_t at = sample;
        return run(blocks, time, feedback, damping, [at](size_t n) { return n == at ? 1.0f : 0.0f; });
    }
};

size_t first_nonzero(const std::vector<float>& x, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return i;
    return x.size();
}

} // namespace

// An impulse comes back after the time, clamped to 48.000004 samples .. one
// second; with no feedback and no damping it comes back once, whole (split
// over the two cells around a fractional delay).
TEST(DelayCore, EchoTimes)
{
    const struct
    {
        float time;
        size_t first; // first sample of the echo
        float sum;    // the echo's total over its cells
    } cases[] = {
        {0.5f, 24000, 1.0f},
        {1.0f, 48000, 1.0f}, // the oldest cell of the line
        {2.0f, 48000, 1.0f},
        {0.25f, 12000, 1.0f},
        {0.001f, 48, 1.0f},
        {0.0f, 48, 1.0f},   // held at 1 ms (48.000004 samples)
        {-1.0f, 48, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 48, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        mono_fixture f;
        const std::vector<float> out = f.impulse(1100, c.time, 0.0f, 0.0f);
        EXPECT_EQ(first_nonzero(out), c.first);
        double sum = 0.0;
        for (float v : out)
            sum += v;
        EXPECT_NEAR(sum, c.sum, 1e-5);
        ASSERT_TRUE(rig::all_finite(out));
    }
}

// Each pass round the loop multiplies the echo by feedback^2; the damping
// lowpass takes min(damping, 0.985) as its coefficient, so its first sample is
// 1 - k of the echo.
TEST(DelayCore, FeedbackAndDamping)
{
    const struct
    {
        float feedback, damping;
        float second_echo; // the second pass's total over the first's
        float first_sample; // first output sample of the first echo
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 1.0f},
        {0.5f, 0.0f, 0.25f, 1.0f},
        {1.0f, 0.0f, 1.0f, 1.0f},  // loop gain 1
        {1.0f, 0.5f, 1.0f, 0.5f},  // the lowpass keeps the echo's sum
        {0.8f, 1.0f, 0.64f, 0.015f}, // damping held at 0.985
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.feedback << " " << c.damping);
        mono_fixture f;
        const std::vector<float> out = f.impulse(60, 0.01f, c.feedback, c.damping); // 480 samples
        double first = 0.0, second = 0.0;
        for (size_t i = 480; i < 960; ++i)
            first += out[i];
        for (size_t i = 960; i < 1440; ++i)
            second += out[i];
        EXPECT_NEAR(out[480], c.first_sample, 1e-6);
        EXPECT_NEAR(first, 1.0, 0.02);
        EXPECT_NEAR(second / first, c.second_echo, 0.02);
    }
}

// A change of time glides the read position with 0.99985605 per sample (about
// 6,950 samples), so the echo moves gradually; the position lands on the new
// delay exactly in the end (within a third of a sample it would otherwise
// stall short of it for good). A reset (first block, or the sync kind's
// boundary) jumps there at once.
TEST(DelayCore, TimeChangeGlides)
{
    mono_fixture f;
    f.run(10, 0.25f, 0.0f, 0.0f, [](size_t) { return 0.0f; });
    EXPECT_EQ(f.core.delay, 12000.0f); // the first block jumped
    f.run(1, 0.5f, 0.0f, 0.0f, [](size_t) { return 0.0f; });
    EXPECT_NEAR(f.core.delay, 24000.0 - 12000.0 * std::pow(0.99985605, 48.0), 0.05);
    f.run(100, 0.5f, 0.0f, 0.0f, [](size_t) { return 0.0f; });
    EXPECT_NEAR(f.core.delay, 24000.0 - 12000.0 * std::pow(0.99985605, 48.0 * 101.0), 0.5);
    f.run(5000, 0.5f, 0.0f, 0.0f, [](size_t) { return 0.0f; });
    EXPECT_EQ(f.core.delay, 24000.0f);
    f.core.reset = 1;
    f.run(1, 0.1f, 0.0f, 0.0f, [](size_t) { return 0.0f; });
    EXPECT_EQ(f.core.delay, 4800.0f);
}

// A line is attached without clearing it: the core reads the cells it has not
// written yet as 0. Over three seconds (the write index wraps three times) of
// noise with the time sweeping down to the shortest delay and up to the
// longest, full feedback and changing damping, the output matches, bit for
// bit, a core on a cleared line read as fully written.
TEST(DelayCore, UnclearedLinesSoundAsClearedOnes)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> lazy_memory = nan_memory(3 * SYNTH_DSP_DELAY_LINE_FLOATS);
    std::vector<float> clear_memory(3 * SYNTH_DSP_DELAY_LINE_FLOATS, 0.0f);

    synth_dsp_delay_core_t lazy{}, cleared{};
    synth_dsp_delay_core_init(&lazy, lazy_memory.data());
    synth_dsp_delay_core_init(&cleared, clear_memory.data());
    cleared.filled = 1;
    synth_dsp_pingpong_core_t lazy2{}, cleared2{};
    synth_dsp_pingpong_core_init(&lazy2, lazy_memory.data() + SYNTH_DSP_DELAY_LINE_FLOATS,
                                 lazy_memory.data() + 2 * SYNTH_DSP_DELAY_LINE_FLOATS);
    synth_dsp_pingpong_core_init(&cleared2, clear_memory.data() + SYNTH_DSP_DELAY_LINE_FLOATS,
                                 clear_memory.data() + 2 * SYNTH_DSP_DELAY_LINE_FLOATS);
    cleared2.filled = 1;

    for (int b = 0; b < 3000; ++b)
    {
        const float time = b < 1000 ? 1.0f - b * 0.001f : (b - 1000) * 0.0006f;
        const float damping = 0.5f + 0.5f * std::sin(b * 0.01f);
        alignas(16) float in[SYNTH_DSP_BLOCK], in2[SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            in[n] = b < 2500 ? noise(random) : 0.0f;
            in2[n] = b < 2500 ? noise(random) : 0.0f;
        }
        alignas(16) float a[SYNTH_DSP_BLOCK], c[SYNTH_DSP_BLOCK];
        synth_dsp_delay_core_render(&lazy, in, a, time, 1.0f, damping);
        synth_dsp_delay_core_render(&cleared, in, c, time, 1.0f, damping);
        ASSERT_EQ(0, std::memcmp(a, c, sizeof a)) << "mono, block " << b;

        alignas(16) float al[SYNTH_DSP_BLOCK], ar[SYNTH_DSP_BLOCK], cl[SYNTH_DSP_BLOCK], cr[SYNTH_DSP_BLOCK];
        synth_dsp_pingpong_core(&lazy2, in, in2, al, ar, time, 0.9f, damping);
        synth_dsp_pingpong_core(&cleared2, in, in2, cl, cr, time, 0.9f, damping);
        ASSERT_EQ(0, std::memcmp(al, cl, sizeof al)) << "ping-pong left, block " << b;
        ASSERT_EQ(0, std::memcmp(ar, cr, sizeof ar)) << "ping-pong right, block " << b;
    }
    EXPECT_EQ(lazy.filled, 1);
    EXPECT_EQ(lazy2.filled, 1);
}

// The ping-pong core crosses the channels: an impulse on the left comes out on
// the left after the time, its echo on the right one time later, then on the
// left again, each pass times feedback^2.
TEST(PingPongCore, EchoesAlternate)
{
    std::vector<float> memory = nan_memory(2 * SYNTH_DSP_DELAY_LINE_FLOATS);
    synth_dsp_pingpong_core_t core{};
    synth_dsp_pingpong_core_init(&core, memory.data(), memory.data() + SYNTH_DSP_DELAY_LINE_FLOATS);
    std::vector<float> left, right;
    for (int b = 0; b < 100; ++b)
    {
        alignas(16) float l[SYNTH_DSP_BLOCK] = {}, r[SYNTH_DSP_BLOCK] = {};
        if (b == 0)
            l[0] = 1.0f;
        synth_dsp_pingpong_core(&core, l, r, l, r, 0.02f, 0.5f, 0.0f); // 960 samples
        left.insert(left.end(), l, l + SYNTH_DSP_BLOCK);
        right.insert(right.end(), r, r + SYNTH_DSP_BLOCK);
    }
    const struct
    {
        const std::vector<float>* channel;
        size_t at;
        float value;
    } echoes[] = {{&left, 960, 1.0f}, {&right, 1920, 0.25f}, {&left, 2880, 0.0625f}, {&right, 3840, 0.015625f}};
    for (const auto& e : echoes)
        EXPECT_NEAR((*e.channel)[e.at], e.value, 1e-6) << e.at;
    double rest = 0.0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        bool echo = false;
        for (const auto& e : echoes)
            echo = echo || (e.channel == &left && e.at == i);
        if (!echo)
            rest += std::fabs(left[i]);
    }
    EXPECT_LT(rest, 1e-6);
    EXPECT_EQ(first_nonzero(right), 1920u);
}

// Division lengths. With the tempo unknown (MIDI clock) the time is the blocks
// one division takes (1 ms each), measured at its boundaries, 0.5 s until the
// first; with the tick length known it is the division at that tempo from the
// first block on. Either way held at 1 s.
TEST(ClockMeasure, DivisionLengths)
{
    const struct
    {
        double bpm;
        uint8_t division;
        float seconds;
    } cases[] = {
        {120.0, 6, 0.5f},    // "1/4": 24 ticks, 500 blocks
        {120.0, 8, 0.25f},   // "1/8"
        {150.0, 10, 0.1f},   // "1/16" at 150 bpm: 100 ms
        {90.0, 4, 1.0f},     // "1/2" at 90 bpm: 1.333 s, held at 1 s
        {120.0, 0, 1.0f},    // "4/1": 8 s
        {240.0, 7, 0.16666667f}, // "1/4T": 16 ticks at 240 bpm: 166.7 blocks, 166 or 167
    };
    for (const auto& c : cases)
        for (const bool tempo_known : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.bpm << " bpm, division " << int(c.division)
                                            << (tempo_known ? ", tempo known" : ", measured"));
            synth_dsp_clock_measure_t m = SYNTH_DSP_CLOCK_MEASURE_START;
            const double ticks_per_block = c.bpm * 24.0 / 60000.0;
            const float tick_ms = tempo_known ? float(2500.0 / c.bpm) : 0.0f;
            int changes = 0;
            for (int b = 0; b < 20000; ++b)
            {
                if (synth_dsp_clock_measure_begin(&m, c.division, uint32_t(std::floor(b * ticks_per_block + 1e-9)),
                                                  tick_ms))
                    ++changes;
                if (tempo_known)
                {
                    ASSERT_NEAR(m.seconds, c.seconds, 1e-6f) << "block " << b;
                }
                else if (changes == 0)
                {
                    EXPECT_EQ(m.seconds, 0.5f);
                }
                synth_dsp_clock_measure_end(&m);
            }
            if (!tempo_known)
            {
                EXPECT_GE(changes, 2);
            }
            EXPECT_NEAR(m.seconds, c.seconds, 0.0011f);
        }
}

TEST(ClockMeasure, StoppedRestartedAndUnknownDivisions)
{
    synth_dsp_clock_measure_t m = SYNTH_DSP_CLOCK_MEASURE_START;
    uint32_t ticks = 0;
    auto block = [&](uint8_t division) {
        const bool boundary = synth_dsp_clock_measure_begin(&m, division, ticks, 0.0f);
        synth_dsp_clock_measure_end(&m);
        return boundary;
    };
    // 120 bpm, "1/8": 12 ticks in 250 blocks.
    for (int b = 0; b < 1000; ++b)
    {
        ticks = uint32_t(b * 12 / 250);
        block(8);
    }
    EXPECT_FLOAT_EQ(m.seconds, 0.25f);
    // Stopped: no boundary for ten seconds; the time stays.
    for (int b = 0; b < 10000; ++b)
        EXPECT_FALSE(block(8));
    EXPECT_FLOAT_EQ(m.seconds, 0.25f);
    // Restarted from 0: the unsigned difference is huge, a boundary at once,
    // measuring the whole stop (held at 1 s).
    ticks = 0;
    EXPECT_TRUE(block(8));
    EXPECT_FLOAT_EQ(m.seconds, 1.0f);
    // A division byte beyond the table never makes a boundary.
    for (int b = 0; b < 2000; ++b)
    {
        ticks = uint32_t(b * 12 / 250);
        EXPECT_FALSE(block(uint8_t(14 + b % 242)));
    }
    EXPECT_FLOAT_EQ(m.seconds, 1.0f);
}

// The taps of a block found four samples at a time, with both lane types,
// are the scalar tap of each sample: across the end of the line (the write
// index wrapping inside the block), at delays 0 and the whole length (read
// positions wrapping, and one exactly at the length) and fractional ones.
TEST(RingTaps, LanesAgreeWithTheScalarTap)
{
    constexpr uint32_t length = 2400;
    const uint32_t starts[] = {0, 100, length - 20, length - 1};
    const float fixed_delays[] = {0.0f, 1.0f, 0.37f, 47.5f, 119.99f, 1234.5678f, float(length) - 0.25f,
                                  float(length)};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(0.0f, float(length));
    for (uint32_t start : starts)
    {
        SCOPED_TRACE(start);
        alignas(16) float delays[SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            delays[n] = n < 8 ? fixed_delays[n] : any(rng);
        const synth_dsp_delay_ring_t ring{nullptr, length, start};
        synth_dsp_ring_taps_t lanes, plain;
        synth_dsp_ring_taps<synth_dsp_f4>(ring, delays, lanes);
        synth_dsp_ring_taps<synth_dsp_f4_scalar>(ring, delays, plain);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const synth_dsp_delay_tap_t t = synth_dsp_delay_tap((start + n) % length, delays[n], length);
            for (const synth_dsp_ring_taps_t* taps : {&lanes, &plain})
            {
                EXPECT_EQ(uint32_t(taps->j[n]), t.j) << n << " " << delays[n];
                EXPECT_EQ(uint32_t(taps->j1[n]), t.j1) << n << " " << delays[n];
                EXPECT_EQ(std::bit_cast<uint32_t>(taps->f[n]), std::bit_cast<uint32_t>(t.f)) << n << " " << delays[n];
            }
        }
    }
}

// The echo's lowpass as the build runs it gives the reference's bits: every
// damping the cores use, states of either sign (zeros and values too small to
// keep included), inputs from silence and signed zeros to loud blocks.
TEST(DelayDamp, BuildFormGivesTheReferenceBits)
{
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float states[] = {0.0f, -0.0f, 1e-30f, -0.37f, 0.8f, 250.0f};
    const float scales[] = {0.0f, 1e-20f, 1.0f, 9000.0f};
    int cases = 0;
    for (int step = 0; step <= 100; ++step)
    {
        const float k = 0.985f * float(step) / 100.0f;
        for (float d : states)
            for (float scale : scales)
            {
                alignas(16) float y[SYNTH_DSP_BLOCK], reference[SYNTH_DSP_BLOCK];
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    y[n] = n % 11 == 5 ? -0.0f : scale * unit(rng);
                std::memcpy(reference, y, sizeof y);
                const float last = synth_dsp_delay_damp(y, d, k);
                const float reference_last = synth_dsp_delay_damp_reference(reference, d, k);
                ASSERT_EQ(std::bit_cast<uint32_t>(last), std::bit_cast<uint32_t>(reference_last)) << "k " << k;
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    ASSERT_EQ(std::bit_cast<uint32_t>(y[n]), std::bit_cast<uint32_t>(reference[n]))
                        << "k " << k << ", d " << d << ", scale " << scale << ", sample " << n;
                ++cases;
            }
    }
    EXPECT_EQ(cases, 101 * 6 * 4);
}

// A block of a feedback line reads each sample at the scalar tap of the write
// index counted on through the block, and writes input plus gain times the
// read: checked sample by sample against that, bit for bit, on a short line
// whose write index wraps every few blocks, for delays held (whole, fractional,
// the shortest, the whole line) and moving (a glide, a jump every block, any
// delay each sample), so that blocks read as runs, tap by tap, with taps on
// the line's last cell and runs that would pass its end.
TEST(DelayLineBlock, EveryReadIsTheScalarTap)
{
    constexpr uint32_t length = 1000;
    using shape = float (*)(int block, int n, std::mt19937& rng);
    const struct
    {
        const char* name;
        shape delay;
    } cases[] = {
        {"whole", [](int, int, std::mt19937&) { return 100.0f; }},
        {"fractional", [](int, int, std::mt19937&) { return 333.3f; }},
        // The second block's taps run from cell 952 to the last, each next
        // cell the one after, the last's cell 0.
        {"run to the last cell", [](int, int, std::mt19937&) { return 95.5f; }},
        {"shortest", [](int, int, std::mt19937&) { return SYNTH_DSP_DELAY_MIN_SAMPLES; }},
        {"whole line", [](int, int, std::mt19937&) { return float(length); }},
        {"glide", [](int b, int n, std::mt19937&) { return 990.0f - 0.02f * float(b * SYNTH_DSP_BLOCK + n); }},
        {"jumps", [](int b, int, std::mt19937&) { return 48.5f + float((b * 37) % 950); }},
        {"any", [](int, int, std::mt19937& rng) {
             return std::uniform_real_distribution<float>(SYNTH_DSP_DELAY_MIN_SAMPLES, float(length))(rng);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<float> line(length), reference(length);
        for (uint32_t i = 0; i < length; ++i)
            line[i] = reference[i] = unit(rng);
        uint32_t w = 0;
        for (int b = 0; b < 400; ++b)
        {
            alignas(16) float delays[SYNTH_DSP_BLOCK], gains[SYNTH_DSP_BLOCK], in[SYNTH_DSP_BLOCK], out[SYNTH_DSP_BLOCK];
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                delays[n] = c.delay(b, n, rng);
                gains[n] = unit(rng);
                in[n] = unit(rng);
            }
            const uint32_t w0 = w;
            synth_dsp_delay_line_block(line.data(), length, &w, delays, gains, in, out);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                const float read = synth_dsp_delay_read(reference.data(), synth_dsp_delay_tap(w0 + n, delays[n], length));
                reference[(w0 + n) % length] = synth_dsp_flush(gains[n] * read + in[n]);
                ASSERT_EQ(std::bit_cast<uint32_t>(out[n]), std::bit_cast<uint32_t>(read))
                    << "block " << b << ", sample " << n << ", delay " << delays[n];
            }
            ASSERT_EQ(w, (w0 + SYNTH_DSP_BLOCK) % length);
            ASSERT_EQ(0, std::memcmp(line.data(), reference.data(), length * sizeof(float))) << "block " << b;
        }
    }
}
