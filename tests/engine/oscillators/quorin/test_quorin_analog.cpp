// Quorin analog-style kinds: the sub-oscillator's octaves, the notch of csaw
// (also at high notes), morph's square between saw and pulse, sawsqr's
// dephasing and sync's band-limited restarts.
#include "engine/oscillators/quorin/quorin_analog.h"

#include "quorin_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

namespace
{

using quorin_test::fixture;
using quorin_test::aliasing;
using quorin_test::harmonic;

constexpr uint8_t SUB = 39, CSAW = 40, MORPH = 41, SAWSQR = 42, SYNC = 44;

// The fast pulse and dephased saw give the steady wave's samples and state,
// to the bit, at the increment of every pitch of 2^26 or more (and the
// largest below half a cycle, the largest of all, 2^26 and the one below it),
// from phases on either side of the edge and at the wrap, with the edge's
// flag agreeing with the phase or not (the edge moved since the last block),
// over three blocks whose edges move across the range of widths or shapes;
// and the fast saw gives the saw's steps, from the same phases.
TEST(QuorinSub, FastWavesAreTheSteadyWaves)
{
    using wave = synth_dsp_quorin_wave;
    using render = void (*)(synth_dsp_quorin_edge_osc_t&, int32_t*, uint32_t, uint32_t);
    const struct
    {
        const char* what;
        render fast, steady;
        uint32_t (*edge)(int32_t);
    } waves[] = {
        {"pulse", synth_dsp_quorin_fast_pulse, synth_dsp_quorin_steady_pulse, synth_dsp_quorin_pulse_edge},
        {"dephased saw", synth_dsp_quorin_fast_wave<wave::dephased_saw>, synth_dsp_quorin_steady_wave<wave::dephased_saw>,
         synth_dsp_quorin_saw_edge},
    };
    std::vector<uint32_t> increments = {0x7FFFFFFFu, 0xFFFFFFFFu, 1u << 26, (1u << 26) - 1};
    for (int32_t pitch = 0; pitch <= 16383; ++pitch)
        if (const uint32_t inc = synth_dsp_quorin_pitch_increment(pitch); inc >= (1u << 26))
            increments.push_back(inc);
    const synth_dsp_quorin_edge_osc_t starts[] = {{0, 0u, 0},           {32767, 0x7FFFFFFFu, 0}, {-5, 0x80000000u, 1},
                                                  {100, 0xFFFFFFFFu, 1}, {0, 0xF0000000u, 0},    {32767, 0x10000000u, 1}};
    for (const auto& w : waves)
    {
        SCOPED_TRACE(w.what);
        const uint32_t edges[3][3] = {{0x80000000u, 0x80000000u, 0x80000000u},
                                      {w.edge(0), w.edge(32767), w.edge(16000)},
                                      {w.edge(32000), w.edge(1), w.edge(25000)}};
        for (const uint32_t inc : increments)
            for (const auto& block_edges : edges)
                for (const synth_dsp_quorin_edge_osc_t& start : starts)
                {
                    synth_dsp_quorin_edge_osc_t fast = start, steady = start;
                    for (const uint32_t edge : block_edges)
                    {
                        int32_t a[SYNTH_DSP_BLOCK], b[SYNTH_DSP_BLOCK];
                        w.fast(fast, a, inc, edge);
                        w.steady(steady, b, inc, edge);
                        ASSERT_TRUE(std::equal(a, a + SYNTH_DSP_BLOCK, b)) << "increment " << inc << " edge " << edge;
                        ASSERT_EQ(fast.next, steady.next) << "increment " << inc << " edge " << edge;
                        ASSERT_EQ(fast.phase, steady.phase) << "increment " << inc << " edge " << edge;
                        ASSERT_EQ(fast.high, steady.high) << "increment " << inc << " edge " << edge;
                    }
                }
    }
    increments.push_back(1u << 17);
    for (const uint32_t inc : increments)
        for (const synth_dsp_quorin_edge_osc_t& start : starts)
        {
            uint32_t phase = start.phase, phase_ref = start.phase;
            int32_t next = start.next, next_ref = start.next;
            for (int b = 0; b < 3; ++b)
            {
                int32_t a[SYNTH_DSP_BLOCK];
                synth_dsp_quorin_fast_saw(phase, next, a, inc);
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    ASSERT_EQ(a[n], synth_dsp_quorin_saw_step(phase_ref, next_ref, inc))
                        << "saw, increment " << inc << " block " << b << " sample " << n;
                ASSERT_EQ(phase, phase_ref) << "saw, increment " << inc;
                ASSERT_EQ(next, next_ref) << "saw, increment " << inc;
            }
        }
}

// SUB's mix gives the reference's samples, to the bit, at the balance's ends
// and middle, for waves at the ends of 16 bits and between.
TEST(QuorinSub, MixIsTheReference)
{
    const int32_t values[] = {-32768, 32767, 0, -1, 1, 12345, -20000};
    int32_t mains[SYNTH_DSP_BLOCK], subs[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        mains[n] = values[n % 7];
        subs[n] = values[(n / 7 + n) % 7];
    }
    for (const int32_t balance : {0, 1, 16383, 16384, 32765, 32766})
    {
        float a[SYNTH_DSP_BLOCK], b[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_sub_mix(a, mains, subs, balance);
        synth_dsp_quorin_sub_mix_reference(b, mains, subs, balance);
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "balance " << balance;
    }
}

TEST(QuorinSub, SubOscillatorOctaves)
{
    // At note 69 (440 Hz): a sub two octaves down is a square at 110 Hz (odd
    // harmonics only, so nothing at 220 Hz); one octave down one at 220 Hz.
    struct
    {
        const char* what;
        int byte, waveform;
        bool at_110, at_220;
    } cases[] = {
        {"0: two octaves down", 0, 0, true, false},
        {"64: the main oscillator alone", 64, 0, false, false},
        {"127: one octave down", 127, 0, false, true},
        {"0 with the saw", 0, 1, true, false},
        {"127 with the saw", 127, 1, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fixture f(SUB, 69, {{5, c.byte}, {6, c.waveform}});
        const auto x = f.settled();
        const double main = harmonic(x, 440, 1);
        EXPECT_GT(main, 0.2);
        EXPECT_EQ(harmonic(x, 110, 1) > 0.1 * main, c.at_110);
        EXPECT_EQ(harmonic(x, 220, 1) > 0.1 * main, c.at_220);
    }
    // Equal parts at both ends: with the main oscillator a square too, both
    // fundamentals are equally strong.
    fixture f(SUB, 69, {{4, 0}, {5, 0}});
    const auto x = f.settled();
    EXPECT_NEAR(harmonic(x, 110, 1) / harmonic(x, 440, 1), 1.0, 0.15);
}

TEST(QuorinCsaw, SitsOnTheNotchUpToItsEdge)
{
    // At note 33 (873 samples a cycle) the widest notch lasts 0.375 of the
    // cycle at one level.
    fixture f(CSAW, 33, {{4, 127}, {5, 64}});
    const auto x = f.settled(400, 300);
    std::map<float, size_t> counts;
    for (size_t i = x.size() - 873 * 10; i < x.size(); ++i)
        ++counts[x[i]];
    size_t flat = 0;
    for (const auto& [value, count] : counts)
        flat = std::max(flat, count);
    EXPECT_NEAR(double(flat) / (873.0 * 10), 0.375, 0.01);
}

TEST(QuorinCsaw, HighNotesKeepARamp)
{
    // The notch is kept at least 8 samples long; above 3 kHz that is more
    // than the widest notch, which then holds it: the wave still ramps.
    for (float note : {100.0f, 115.0f, 127.0f})
    {
        SCOPED_TRACE(note);
        fixture f(CSAW, note);
        const auto x = f.settled();
        EXPECT_GT(rig::rms(x) - std::fabs(rig::dc(x)), 0.1f);
        EXPECT_LE(f.object<synth_dsp_osc_quorin_csaw>().edge, synth_dsp_osc_quorin_csaw::widest_edge);
    }
}

TEST(QuorinMorph, SquareBetweenSawAndPulseIsHalfACycle)
{
    // Between the saw and the pulse ranges (bytes 43..85) the saw blends into
    // a square of half a cycle, the width the pulse range starts from: no
    // offset, high half the time, and the two ranges meet without a jump. In
    // the pulse range the high part grows towards the whole cycle.
    struct
    {
        int byte;
        double high;
    } cases[] = {{50, 0.5}, {70, 0.5}, {85, 0.5}, {86, 0.51}, {110, 0.79}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.byte);
        fixture f(MORPH, 45, {{4, c.byte}, {5, 0}});
        const auto x = f.settled();
        size_t high = 0;
        for (float v : x)
            high += v > 0.0f ? 1 : 0;
        if (c.byte <= 85)
        {
            EXPECT_LT(std::fabs(rig::dc(x)), 0.1f);
        }
        EXPECT_NEAR(double(high) / double(x.size()), c.high, 0.05);
    }
    fixture a(MORPH, 45, {{4, 85}, {5, 0}}), b(MORPH, 45, {{4, 86}, {5, 0}});
    const auto xa = a.settled(), xb = b.settled();
    double d = 0;
    for (size_t i = 0; i < xa.size(); ++i)
        d += (xa[i] - xb[i]) * (xa[i] - xb[i]);
    EXPECT_LT(std::sqrt(d / double(xa.size())), 0.2 * rig::rms(xa));
}

TEST(QuorinMorph, FilterCoefficientNeverPassesHalfScale)
{
    // Morph's filter step is a blend of its state and the input only while
    // the coefficient is at most 32768; it clamps only from below on that.
    for (int32_t m = 0; m <= 32767; ++m)
        ASSERT_LE(synth_dsp_quorin_cutoff(m), 32768) << "pitch " << m;
}

TEST(QuorinSawsqr, TimbreDephasesTheSawUpToAnOctave)
{
    // The saw's second ramp moves to half a cycle: a saw an octave up.
    fixture dephased(SAWSQR, 57, {{4, 127}, {5, 0}}), plain(SAWSQR, 57, {{4, 0}, {5, 0}});
    const auto x = dephased.settled(), y = plain.settled();
    EXPECT_LT(harmonic(x, 220, 1), 0.02 * harmonic(x, 220, 2));
    EXPECT_GT(harmonic(y, 220, 1), harmonic(y, 220, 2));
}

// The slave alone, hard-synced by a master at `hz`, with no correction at all.
std::vector<float> naive_sync(double hz, double ratio, uint32_t edge, bool saw, size_t n)
{
    std::vector<float> x;
    const uint32_t master_inc = uint32_t(hz / 48000 * 4294967296.0);
    const uint32_t slave_inc = uint32_t(ratio * hz / 48000 * 4294967296.0);
    uint32_t m = 0, s = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const uint32_t before = m;
        m += master_inc;
        s += slave_inc;
        if (m < before)
            s = uint32_t(uint64_t(slave_inc) * m / master_inc);
        const int32_t level = saw ? synth_dsp_quorin_level<synth_dsp_quorin_wave::dephased_saw>(s, edge)
                                  : synth_dsp_quorin_level<synth_dsp_quorin_wave::pulse>(s, edge);
        x.push_back(float(synth_dsp_quorin_bipolar(level)) / 32767.0f);
    }
    return x;
}

TEST(QuorinSync, RestartsAreBandLimited)
{
    // The slave alone (balance 127) at a ratio that is not a whole number:
    // correcting each restart's jump leaves far less aliasing than the
    // uncorrected slave has, for both waveforms.
    const float note = 73.0f; // 554 Hz
    const double hz = rig::note_hz(note);
    for (int waveform : {0, 1})
    {
        SCOPED_TRACE(waveform == 0 ? "square" : "saw");
        fixture f(SYNC, note, {{4, 20}, {5, 127}, {6, waveform}, {7, 64}});
        const auto all = f.run(300);
        const std::vector<float> x(all.end() - 2048, all.end());
        const float s = synth_dsp_unit(20.0f);
        const double ratio = synth_dsp_fast_exp2(16.0f * s / 3.0f);
        const uint32_t edge = f.object<synth_dsp_osc_quorin_sync>().sets[waveform].edge;
        const auto naive = naive_sync(hz, ratio, edge, waveform == 1, 2048);
        // The kind plays at 0.75 of full scale: compare like with like.
        const double a = aliasing(x, hz), b = aliasing(naive, hz);
        EXPECT_LT(a, 0.3 * b) << 10 * std::log10(a) << " dB against " << 10 * std::log10(b) << " dB";
        EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(x, 100, 2000), hz), 0.0, 3.0);
    }
}

// A steady block's fast slave gives the sample-by-sample block's samples and
// state, to the bit: for master increments across the range of pitches and
// slaves from the master's own increment to the fastest, restarted by
// masters that wrap in the first or last sample or not at all, from slave
// phases on either side of the edge and at the wrap, with the edge's flag
// agreeing or not (the edge moved since the last block), over three blocks
// whose edges move across the widths or shapes.
TEST(QuorinSync, FastSlaveIsTheSampleBySampleSlave)
{
    using wave = synth_dsp_quorin_wave;
    using set_t = synth_dsp_osc_quorin_sync::set_t;
    using block = void (*)(set_t&, float*, uint32_t, uint32_t, float, bool);
    const struct
    {
        const char* what;
        block render;
        uint32_t (*edge)(int32_t);
    } waves[] = {
        {"pulse", synth_dsp_osc_quorin_sync::steady_block<wave::pulse>, synth_dsp_quorin_pulse_edge},
        {"dephased saw", synth_dsp_osc_quorin_sync::steady_block<wave::dephased_saw>, synth_dsp_quorin_saw_edge},
    };
    std::vector<uint32_t> masters = {0x20000u, 0xFFFFFF00u};
    for (int32_t pitch = 0; pitch <= 16383; pitch += 61)
        if (const uint32_t inc = synth_dsp_quorin_pitch_increment(pitch); inc >= 0x20000u)
            masters.push_back(inc);
    const double ratios[] = {1.0, 1.37, 3.9, 16.0, 40.3, 1000.0};
    const synth_dsp_quorin_edge_osc_t slaves[] = {{0, 0u, 0}, {32767, 0x7FFFFFFFu, 0}, {-5, 0x80000000u, 1},
                                                  {100, 0xFFFFFFFFu, 1}, {0, 0xF0000000u, 0}, {32767, 0x10000000u, 1}};
    const synth_dsp_quorin_edge_osc_t master_starts[] = {{0, 0u, 0}, {32767, 0xFFFFFFF0u, 1}, {7, 0x9E3779B9u, 1}};
    // A master that wraps to exactly 0 at the block's last sample end: the
    // restart falls on the sample's end, with no time since it.
    const auto wrapping_last = [](uint32_t master_inc) {
        return synth_dsp_quorin_edge_osc_t{0, 0u - SYNTH_DSP_BLOCK * master_inc, 1};
    };
    int fast_blocks = 0;
    for (const auto& w : waves)
    {
        SCOPED_TRACE(w.what);
        const uint32_t edges[2][3] = {{w.edge(0), w.edge(32767), w.edge(16000)},
                                      {w.edge(32000), w.edge(1), w.edge(25000)}};
        for (const uint32_t master_inc : masters)
            for (const double ratio : ratios)
            {
                const uint32_t slave_inc = synth_dsp_quorin_phase_increment(
                    std::min(float(ratio * master_inc / 4294967296.0), synth_dsp_osc_quorin_sync::fastest_slave));
                for (const auto& block_edges : edges)
                    for (const auto& slave : slaves)
                        for (int start = 0; start <= int(std::size(master_starts)); ++start)
                        {
                            const synth_dsp_quorin_edge_osc_t master = start < int(std::size(master_starts))
                                                                           ? master_starts[start]
                                                                           : wrapping_last(master_inc);
                            set_t fast{}, plain{};
                            fast.master = plain.master = master;
                            fast.slave = plain.slave = slave;
                            for (const uint32_t edge : block_edges)
                            {
                                fast.edge = plain.edge = edge;
                                fast_blocks += slave_inc >= (1u << 26) && (slave.high != 0) == (slave.phase >= edge);
                                float a[SYNTH_DSP_BLOCK], b[SYNTH_DSP_BLOCK];
                                w.render(fast, a, master_inc, slave_inc, 0.37f, true);
                                w.render(plain, b, master_inc, slave_inc, 0.37f, false);
                                const auto where = [&] {
                                    return ::testing::Message() << "master " << master_inc << " slave " << slave_inc
                                                                << " edge " << edge;
                                };
                                ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << where();
                                ASSERT_EQ(fast.master.phase, plain.master.phase) << where();
                                ASSERT_EQ(fast.master.next, plain.master.next) << where();
                                ASSERT_EQ(fast.master.high, plain.master.high) << where();
                                ASSERT_EQ(fast.slave.phase, plain.slave.phase) << where();
                                ASSERT_EQ(fast.slave.next, plain.slave.next) << where();
                                ASSERT_EQ(fast.slave.high, plain.slave.high) << where();
                            }
                        }
            }
    }
    // Most of the blocks take the fast slave (where the build has it).
    EXPECT_GT(fast_blocks, 10000);
}

} // namespace
