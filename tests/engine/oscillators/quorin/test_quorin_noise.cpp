// Quorin noise and digital kinds: the noise filter's modes, the random loop's
// length and levels, the toy's clean saw and its hold, the data signal's gap
// and the grains' ends.
#include "engine/oscillators/quorin/quorin_noise.h"

#include "quorin_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{

using quorin_test::fixture;

constexpr uint8_t NOIS = 5, TWNQ = 6, CLKN = 7, CLOU = 8, QPSK = 10, TOY = 11;

// The share of the highs_share: the RMS of the first difference over twice the RMS
// (0 for DC, 1 for a signal alternating every sample).
double highs_share(const std::vector<float>& x)
{
    double d = 0, e = 0;
    for (size_t i = 1; i < x.size(); ++i)
    {
        d += double(x[i] - x[i - 1]) * (x[i] - x[i - 1]);
        e += double(x[i]) * x[i];
    }
    return std::sqrt(d / e) / 2.0;
}

// The shortest lag at which x repeats exactly over `span` samples from `from`.
size_t repeat_lag(const std::vector<float>& x, size_t from, size_t span)
{
    for (size_t lag = 1; from + lag + span <= x.size(); ++lag)
    {
        bool same = true;
        for (size_t i = from; i < from + span && same; ++i)
            same = x[i] == x[i + lag];
        if (same)
            return lag;
    }
    return 0;
}

TEST(QuorinNois, ModeSweepsLowPassToHighPass)
{
    struct
    {
        int mode;
        double lo, hi; // bounds of the highs_share' share
    } cases[] = {{0, 0.0, 0.1}, {64, 0.05, 0.5}, {127, 0.5, 1.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        fixture f(NOIS, 57, {{4, 64}, {5, c.mode}});
        const double h = highs_share(f.settled());
        EXPECT_GT(h, c.lo);
        EXPECT_LT(h, c.hi);
    }
}

TEST(QuorinTwnq, ResonatesAtTheNote)
{
    // At the centre of byte 5 both resonances sit at the note.
    fixture f(TWNQ, 69, {{4, 100}, {5, 64}});
    const auto x = f.settled();
    EXPECT_GT(rig::tone_amplitude(x, 440.0), 4.0 * rig::tone_amplitude(x, 880.0));
    EXPECT_GT(rig::tone_amplitude(x, 440.0), 4.0 * rig::tone_amplitude(x, 220.0));
}

TEST(QuorinClkn, LoopLengthAndLevels)
{
    // At note 69 the clock ticks every 13 samples (440 Hz, three octaves up,
    // restarting each tick at one increment). The first loop starts from the
    // generator's reset state, the later ones from the seed. Byte 4 = 0 loops after about
    // 2937 ticks, 127 after about 12; below byte 4 of the quantization only
    // two levels remain.
    struct
    {
        int length, quantization;
        double ticks;
        size_t levels_at_most;
    } cases[] = {{0, 127, 2937, 32}, {127, 127, 12.3, 32}, {127, 3, 12.3, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        fixture f(CLKN, 69, {{4, c.length}, {5, c.quantization}});
        const auto x = f.run(2000);
        const size_t lag = repeat_lag(x, 40000, 2000);
        EXPECT_NEAR(double(lag) / 13.0, c.ticks, c.ticks * 0.05);
        const std::set<float> levels(x.begin() + 20000, x.end());
        EXPECT_LE(levels.size(), c.levels_at_most);
        EXPECT_GE(levels.size(), 2u);
    }
}

TEST(QuorinToy, CleanSawAndItsHold)
{
    // Clock byte 127 and no crushing: the 8-bit saw at the note, rising
    // sample by sample. Clock byte 0 holds each value 512 sub-steps (128
    // samples).
    fixture clean(TOY, 57, {{4, 127}, {5, 0}});
    const auto x = clean.settled();
    size_t rising = 0;
    for (size_t i = 1; i < x.size(); ++i)
        rising += x[i] >= x[i - 1] ? 1 : 0;
    EXPECT_GT(double(rising) / double(x.size()), 0.95);
    EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(x, 50, 2000), rig::note_hz(57)), 0.0, 5.0);

    fixture held(TOY, 57, {{4, 0}, {5, 0}});
    const auto y = held.settled();
    size_t run = 1, longest = 1;
    for (size_t i = 1; i < y.size(); ++i)
    {
        run = y[i] == y[i - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    EXPECT_NEAR(double(longest), 127.0, 2.0);
}

TEST(QuorinQpsk, GapAfterATriggerThenAFrame)
{
    // A trigger restarts the frame: silence for the first 32 symbol steps (at
    // note 69 and the default baud, 86.8 symbols a second), then the carrier.
    fixture f(QPSK, 69);
    const auto x = f.run(600);
    size_t silent = 0;
    while (silent < x.size() && x[silent] == 0.0f)
        ++silent;
    EXPECT_NEAR(double(silent), 32.0 * 48000.0 / 86.8, 600.0);
    EXPECT_GT(rig::peak(std::vector<float>(x.begin() + long(silent), x.end())), 0.9f);
    EXPECT_NEAR(rig::frequency_autocorrelation(std::vector<float>(x.end() - 4800, x.end()), 100, 2000), 440.0, 10.0);
}

TEST(QuorinClou, GrainsEndInSilence)
{
    // The shortest grains (64 samples) end within a block and stay silent
    // until the next block looks at them: each block ends in a run of zeros.
    fixture f(CLOU, 69, {{4, 127}, {5, 0}});
    const auto x = f.settled(400, 300);
    size_t zero_tails = 0;
    for (size_t b = 0; b + 1 < x.size() / SYNTH_DSP_BLOCK; ++b)
        zero_tails += x[(b + 1) * SYNTH_DSP_BLOCK - 1] == 0.0f ? 1 : 0;
    EXPECT_GT(zero_tails, 100u);
    EXPECT_GT(rig::rms(x), 0.01f);
}

} // namespace
