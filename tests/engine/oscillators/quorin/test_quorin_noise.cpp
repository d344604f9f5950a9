// Quorin noise and digital kinds: the noise filter's modes, the random loop's
// length and levels, the toy's clean saw and its hold, the data signal's gap
// and the grains' ends.
#include "engine/oscillators/quorin/quorin_noise.h"

#include "quorin_rig.h"

#include "support/lane_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace
{

using quorin_test::fixture;

constexpr uint8_t NOIS = 5, TWNQ = 6, CLKN = 7, CLOU = 8, PRTC = 9, QPSK = 10, TOY = 11;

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

// The filter's sample step as written plainly, one output at a time: the
// low-pass limited first, the high-pass from it, then the band-pass limited.
std::vector<float> nois_reference(int32_t& lp, int32_t& bp, int32_t c, int32_t q, int32_t m, int32_t gain,
                                  const uint32_t* draws)
{
    const int64_t wl = m < 16384 ? 16384 - m : 0, wb = m < 16384 ? m : 32767 - m, wh = m < 16384 ? 0 : m - 16384;
    std::vector<float> out;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t white = int32_t(draws[n]) >> 17;
        lp = int32_t(std::clamp<int64_t>(lp + ((int64_t(c) * bp) >> 15), -32767, 32767));
        const int64_t hp = white - ((int64_t(q) * bp) >> 15) - lp;
        bp = int32_t(std::clamp<int64_t>(bp + ((c * hp) >> 15), -0x3FFFFFFF, 0x3FFFFFFF));
        const int64_t y = std::clamp<int64_t>(((lp * wl) >> 14) + ((hp * wh) >> 14) + ((bp * wb) >> 14), -32767, 32767);
        const uint32_t v = uint32_t(int32_t(gain * y));
        const int32_t i = int32_t(((v >> 23) & 0xFFu) ^ 0x80u), a = synth_dsp_quorin_tanh_table[i];
        const int32_t f = int32_t((v >> 15) & 0xFFu) << 8;
        out.push_back(float(a + int32_t((int64_t(f) * (synth_dsp_quorin_tanh_table[i + 1] - a)) >> 16)) * 3.0518509e-5f);
    }
    return out;
}

int32_t nois_at_control(const uint16_t* table, int32_t r)
{
    return table[r >> 7] + (((r & 0x7F) * (table[(r >> 7) + 1] - table[r >> 7])) >> 7);
}

TEST(QuorinNois, BlockMatchesThePlainSampleStepAtTheStatesLimits)
{
    // Settled controls, then one block from states set at (or beyond reach of)
    // their limits, so both limits act within it, on both halves of the mode.
    struct
    {
        float note;
        int resonance, mode;
        int32_t lp, bp;
    } cases[] = {{57, 64, 0, 0, 0},          {20, 127, 30, 32767, 0x3FFFFFFF}, {20, 127, 100, -32767, -0x3FFFFFFF},
                 {90, 127, 64, 32000, -0x3FFFFFFF}, {36, 100, 127, -32767, 0x3FFFFFFF}, {5, 127, 10, 32767, 0x20000000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "note " << c.note << " resonance " << c.resonance << " mode " << c.mode);
        fixture f(NOIS, c.note, {{4, c.resonance}, {5, c.mode}});
        f.run(100);
        auto& nois = f.object<synth_dsp_osc_quorin_nois>();
        nois.lp = c.lp;
        nois.bp = c.bp;
        int32_t lp = c.lp, bp = c.bp;
        constexpr uint64_t seed = 0x5EED;
        synth_dsp_seed_shared_random(seed);
        uint32_t draws[SYNTH_DSP_BLOCK];
        nextSharedRandomBlock(draws, SYNTH_DSP_BLOCK);
        synth_dsp_seed_shared_random(seed);
        const std::vector<float> block = f.run(1);
        const int32_t p = synth_dsp_quorin_pitch(c.note);
        const int32_t cutoff = synth_dsp_quorin_cutoff(p < 0 ? 0 : p);
        const int32_t d = nois_at_control(synth_dsp_quorin_noise_gain_table, nois.resonance);
        const std::vector<float> expected =
            nois_reference(lp, bp, cutoff, nois_at_control(synth_dsp_quorin_damping_table, nois.resonance), nois.mode,
                           d < cutoff ? d * 32767 / cutoff : 32767, draws);
        ASSERT_EQ(block.size(), expected.size());
        for (size_t n = 0; n < block.size(); ++n)
            ASSERT_EQ(block[n], expected[n]) << "sample " << n;
        EXPECT_EQ(nois.lp, lp);
        EXPECT_EQ(nois.bp, bp);
    }
}

// The lane form's 64-bit lanes (quorin_nois.cpp) rest on the tables' ranges:
// with the cutoff c <= 25078 and the damping q <= 65534 (interpolation stays
// between entries), the high-pass, bp's step and the mix stay within what
// the lanes' unsigned 32-bit operands and flags hold.
TEST(QuorinNois, LaneBoundsHoldForTheTables)
{
    const int64_t c = *std::max_element(std::begin(synth_dsp_quorin_cutoff_table), std::end(synth_dsp_quorin_cutoff_table));
    const int64_t q = *std::max_element(synth_dsp_quorin_damping_table, synth_dsp_quorin_damping_table + 257);
    EXPECT_LE(c, 25078);
    EXPECT_LE(q, 65534);
    const int64_t hp = 16384 + 32767 + q * 16384;         // |white| + |lp'| + |damping|
    EXPECT_LT(hp, int64_t(1) << 31);                      // hp + 2^31 an unsigned 32-bit value
    EXPECT_LT(c * hp / 32768, int64_t(1) << 30);          // B' within -2^31..2^31 + 2^30
    EXPECT_LT(32767 + c * 16384, int64_t(1) << 29);       // |lp + step| before the limit
    EXPECT_LT(hp + (int64_t(1) << 29), int64_t(1) << 31); // |y| with w, wb <= 16384
}

// Up to eight NOIS voices side by side (the lane form on the scalar, the
// target's and the AVX2 lane types, and the target's 8-lane type taking every
// group whole) give each its own render's output and state, to the bit, with
// the noise drawn in voice order inside the form or drawn ahead. The voices
// play low and high notes at both resonance extremes, on both halves of the
// mode, one moving across the middle (so groups mix the halves); at set
// blocks some states are put where the lanes cannot take them: at the
// limits, just past the lanes' bounds, on their edges, and inside them but
// bound for a limit within the block (lp at 32767 while bp > 0 steps it
// further up at the first sample).
TEST(QuorinNois, LanesMatchVoiceByVoice)
{
    constexpr int blocks_run = 120;
    struct voice_row
    {
        float note;
        uint8_t resonance, mode, later_mode; // the mode byte from block 50 on
    };
    const voice_row settings[] = {{57, 64, 0, 0},    {20, 127, 30, 100}, {90, 0, 127, 127}, {36, 127, 127, 127},
                                  {5, 127, 10, 10},  {110, 127, 64, 64}, {69, 0, 0, 0},      {45, 100, 100, 20}};
    struct state_row
    {
        int block, voice;
        int32_t lp, bp;
    };
    constexpr int32_t edge = 1 << 29; // the lanes take bp in -edge..edge - 1
    static constexpr state_row states[] = {
        {20, 0, 32767, 0x3FFFFFFF},  {20, 1, -32767, -0x3FFFFFFF}, {20, 2, 0, edge},  {20, 3, 0, -edge},
        {20, 4, 32767, edge - 1},    {20, 5, -32767, -edge - 1},   {21, 6, 100, 0x20000000 - 5}, {21, 7, -32767, -edge},
        {70, 0, -32767, -edge + 3},  {70, 1, 32767, edge - 1},     {70, 2, 32767, 0x3FFFFFFF}, {70, 3, -32767, -edge},
        {70, 4, 32767, edge - 1},    {70, 5, 32767, edge - 1},     {70, 6, 32767, edge - 1},  {70, 7, 32767, edge - 1},
    };
    struct lane_voice : lane_check::voice_object<synth_dsp_osc_quorin_nois>
    {
        int index;
        uint8_t later_mode;
        rig::voice_inputs inputs;

        lane_voice(const voice_row& s, int v) : index(v), later_mode(s.later_mode)
        {
            inputs.params[0] = NOIS;
            inputs.params[SYNTH_DSP_OSC_PITCH_SOURCE] = 1;
            inputs.params[SYNTH_DSP_OSC_SEMITONE] = 64;
            inputs.params[SYNTH_DSP_OSC_FINE] = 64;
            inputs.params[4] = s.resonance;
            inputs.params[5] = s.mode;
            inputs.pitch_table[1] = s.note;
        }
        // The block's changes (the later mode, a state set), then its context.
        synth_dsp_osc_context_t context(int b, const uint32_t* noise)
        {
            if (b == 50)
                inputs.params[5] = later_mode;
            for (const state_row& r : states)
                if (r.block == b && r.voice == index)
                {
                    osc->lp = r.lp;
                    osc->bp = r.bp;
                }
            return block_context(inputs, 1.0f, noise);
        }
        std::vector<uint8_t> state() const
        {
            const auto* base = reinterpret_cast<const uint8_t*>(osc);
            return std::vector<uint8_t>(base + sizeof(synth_dsp_osc), base + sizeof *osc);
        }
    };
    for (const int count : {8, 7, 4, 3, 1})
        for (const lane_check::form& form : lane_check::forms(NOIS, lane_check::eight_lanes_of<synth_dsp_osc_quorin_nois>()))
        {
            const auto run = lane_check::run(form, count, blocks_run,
                                             [&](int v) { return std::make_unique<lane_voice>(settings[v], v); });
            EXPECT_EQ(run.first_difference, -1) << count << " voices, form " << form.name;
            EXPECT_EQ(run.next_side, run.next_alone) << count << " voices, form " << form.name;
            for (int v = 0; v < count; ++v)
                EXPECT_EQ(run.alone[size_t(v)]->state(), run.side[size_t(v)]->state())
                    << count << " voices, voice " << v << ", form " << form.name;
        }
}

// Up to eight PRTC voices side by side (every lane form, as above) give each
// its own render's output, state and draws, to the bit. The voices play low
// and high notes from no particles to the densest, the retuning from none to
// the widest, some changing density at block 50; at set blocks states are
// put on the lanes' edges (which the lanes take) and just past them (a voice
// there renders by itself), among them states render() never reaches.
TEST(QuorinPrtc, LanesMatchVoiceByVoice)
{
    constexpr int blocks_run = 120;
    struct voice_row
    {
        float note;
        uint8_t density, randomization, later_density; // the density byte from block 50 on
    };
    const voice_row settings[] = {{57, 127, 64, 127}, {20, 127, 127, 0}, {100, 90, 0, 127},  {36, 0, 127, 127},
                                  {5, 127, 30, 127},  {120, 127, 127, 60}, {69, 64, 100, 64}, {45, 127, 10, 127}};
    struct state_row
    {
        int block, voice, resonator;
        int32_t y0, y1, feedback, gain;
    };
    static constexpr state_row states[] = {
        {20, 0, 0, 32767, -32767, 65534, 65535},  {20, 1, 1, -32767, -32767, -65536, 0},
        {20, 2, 2, 32768, 0, 30000, 1000},        {20, 3, 0, 0, -32768, 30000, 1000},
        {21, 4, 1, 100, 100, 65535, 1000},        {21, 5, 2, 100, 100, -65537, 1000},
        {21, 6, 0, 100, 100, 30000, 65536},       {21, 7, 1, 100, 100, 30000, -1},
        {70, 0, 2, -32767, 32767, 65534, 0},      {70, 3, 0, 40000, -40000, 30000, 65535},
    };
    struct lane_voice : lane_check::voice_object<synth_dsp_osc_quorin_prtc>
    {
        int index;
        uint8_t later_density;
        rig::voice_inputs inputs;

        lane_voice(const voice_row& s, int v)
            : index(v), later_density(s.later_density), inputs(kind_inputs(PRTC, s.note, s.density, s.randomization))
        {
        }
        synth_dsp_osc_context_t context(int b, const uint32_t* noise)
        {
            if (b == 50)
                inputs.params[4] = later_density;
            for (const state_row& r : states)
                if (r.block == b && r.voice == index)
                {
                    osc->resonators[r.resonator][0] = r.y0;
                    osc->resonators[r.resonator][1] = r.y1;
                    osc->feedback[r.resonator] = r.feedback;
                    osc->gains[r.resonator] = r.gain;
                }
            return block_context(inputs, 1.0f, noise);
        }
    };
    lane_check::expect_lanes_match(PRTC, lane_check::eight_lanes_of<synth_dsp_osc_quorin_prtc>(), {8, 7, 5, 4, 3, 1},
                                   blocks_run, [&](int v) { return std::make_unique<lane_voice>(settings[v], v); });
}

TEST(QuorinTwnq, ResonatesAtTheNote)
{
    // At the centre of byte 5 both resonances sit at the note.
    fixture f(TWNQ, 69, {{4, 100}, {5, 64}});
    const auto x = f.settled();
    EXPECT_GT(rig::tone_amplitude(x, 440.0), 4.0 * rig::tone_amplitude(x, 880.0));
    EXPECT_GT(rig::tone_amplitude(x, 440.0), 4.0 * rig::tone_amplitude(x, 220.0));
}

// Resonators left swinging far beyond full scale (the last two outputs at
// opposite limits) run into their limits and never pass them, at low, middle
// and high resonances, while they ring out from near full scale.
TEST(QuorinTwnq, ResonatorsStopAtTheirLimits)
{
    const struct
    {
        float note;
        int resonance, distance;
    } cases[] = {{30, 127, 64}, {69, 127, 0}, {69, 64, 127}, {110, 0, 127}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.note);
        fixture f(TWNQ, c.note, {{4, c.resonance}, {5, c.distance}});
        f.run(20);
        auto& twnq = f.object<synth_dsp_osc_quorin_twnq>();
        for (auto& r : twnq.resonators)
        {
            r[0] = 32767;
            r[1] = -32767;
        }
        int32_t lowest = 0, highest = 0;
        for (int b = 0; b < 40; ++b)
        {
            f.run(1);
            for (const auto& r : twnq.resonators)
                for (const int32_t y : r)
                {
                    lowest = std::min(lowest, y);
                    highest = std::max(highest, y);
                }
        }
        EXPECT_GE(lowest, -32767);
        EXPECT_LE(highest, 32767);
        EXPECT_LT(lowest, -16384);
        EXPECT_GT(highest, 16384);
    }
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

TEST(QuorinToy, BlockIsTheSubStepBySubStepReference)
{
    // Holds from one sub-step (every sub-step samples) to longer than a block,
    // starting before, on and past the sampling point (a clock that has just
    // sped up), and the first sampling on the block's last sub-step or just
    // beyond it; crush bytes that wrap the 8-bit value; three blocks each.
    struct
    {
        int16_t rate;
        uint16_t hold;
        uint8_t crush;
        uint32_t quarter;
    } cases[] = {
        {1, 1, 0, 0x00123456u},  {1, 0, 127, 0x01F00000u}, {1, 9, 200, 0x00400000u}, {3, 2, 64, 0x00999999u},
        {47, 47, 255, 0x00200000u}, {100, 300, 31, 0x00080000u}, {191, 0, 90, 0x00300000u},
        {192, 0, 90, 0x00300000u}, {193, 1, 12, 0x00300000u},  {1024, 1000, 180, 0x07000001u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " hold " << c.hold << " crush " << int(c.crush));
        synth_dsp_osc_quorin_toy toy, expected;
        toy.phase = expected.phase = 0xFEDCBA98u;
        toy.hold = expected.hold = c.hold;
        toy.value = expected.value = 77;
        toy.clock_rate = expected.clock_rate = c.rate;
        toy.crush = expected.crush = c.crush;
        for (int block = 0; block < 3; ++block)
        {
            float out[SYNTH_DSP_BLOCK], reference[SYNTH_DSP_BLOCK];
            synth_dsp_quorin_toy_block(toy, out, c.quarter);
            synth_dsp_quorin_toy_block_reference(expected, reference, c.quarter);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                ASSERT_EQ(out[n], reference[n]) << "block " << block << " sample " << n;
            ASSERT_EQ(toy.phase, expected.phase);
            ASSERT_EQ(toy.hold, expected.hold);
            ASSERT_EQ(toy.value, expected.value);
        }
    }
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

TEST(QuorinClou, UnscatteredGrainsStayInPhaseWithTheNote)
{
    // At randomization 0 every grain's sine runs on at the note's increment,
    // idle or sounding, so the grains one slot plays in turn continue one tone
    // and the cloud holds a line at the note rather than a smear around it.
    const float note = 45.0f;
    const uint32_t base = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(note));
    fixture f(CLOU, note, {{4, 0}, {5, 0}});
    f.run(200);
    auto& grains = f.object<synth_dsp_osc_quorin_clou>().grains;
    uint32_t before[std::size(grains)];
    for (size_t i = 0; i < std::size(grains); ++i)
        before[i] = grains[i].phase;
    int idle = 0;
    for (int b = 0; b < 500; ++b)
    {
        f.run(1);
        for (size_t i = 0; i < std::size(grains); ++i)
        {
            idle += grains[i].window_increment == 0 ? 1 : 0;
            ASSERT_EQ(uint32_t(grains[i].phase - before[i]), base * uint32_t(SYNTH_DSP_BLOCK)) << "grain " << i;
            before[i] = grains[i].phase;
        }
    }
    EXPECT_GT(idle, 50); // the grains did rest between windows
}

TEST(QuorinClou, GrainsScatterUpwardsAsFarAsTheRandomizationSays)
{
    // Each grain starts at the note's increment raised by up to the
    // randomization's share of it: none at 0, up to about a quarter at byte 32,
    // up to an octave at 127. Every grain started over 2000 blocks is looked at.
    const struct
    {
        int byte;
        double widest; // the highest increment allowed, as a ratio to the note's
    } cases[] = {{0, 1.0}, {8, 1.0625}, {32, 1.25}, {64, 1.5}, {127, 2.0}};
    const float note = 57.0f;
    const uint32_t base = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(note));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.byte);
        fixture f(CLOU, note, {{4, 64}, {5, c.byte}});
        f.run(200); // the randomization settled
        double lowest = 1e9, highest = 0.0;
        int started = 0;
        for (int b = 0; b < 2000; ++b)
        {
            f.run(1);
            for (const auto& g : f.object<synth_dsp_osc_quorin_clou>().grains)
                if (g.window_increment != 0 && g.window_phase == g.window_increment * SYNTH_DSP_BLOCK)
                {
                    const double ratio = double(g.increment) / double(base);
                    lowest = std::min(lowest, ratio);
                    highest = std::max(highest, ratio);
                    ++started;
                }
        }
        ASSERT_GT(started, 500);
        EXPECT_EQ(lowest, 1.0);
        EXPECT_LE(highest, c.widest);
        // The grains use the range they are given: the control is graded.
        EXPECT_GE(highest, 1.0 + 0.9 * (c.widest - 1.0));
    }
}

} // namespace
