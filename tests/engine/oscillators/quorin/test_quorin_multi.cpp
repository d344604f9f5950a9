// Quorin multi-oscillator and processed kinds: x3's waveforms and its rounded
// offsets, the saw-comb's feedback curve and shortest delay, and the swarm's
// high-pass.
#include "engine/oscillators/quorin/quorin_multi.h"
#include "engine/oscillators/quorin/quorin_swarm_saws.h"

#include "quorin_rig.h"
#include "engine/oscillators/pitched_lanes.h"
#include "support/lane_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <vector>

namespace
{

using quorin_test::fixture;

constexpr uint8_t FOLD = 43, X3 = 45, SAWSWARM = 46, SAWCOMB = 47, BUZZ = 48;

TEST(QuorinX3, WaveformsPlayTheNoteAndRoundTheirOffsets)
{
    // With both offsets at a fraction of a semitone (a modulated byte), the
    // four plain waveforms round them away and play one note; the ring keeps
    // them and beats.
    for (int w = 0; w <= 4; ++w)
    {
        SCOPED_TRACE(w);
        fixture whole(X3, 69, {{4, 64}, {5, 64}, {6, w}, {7, 64}});
        const auto x = whole.settled();
        EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(x, 50, 2000), 440.0), 0.0, 3.0);
        EXPECT_GT(rig::rms(x), 0.1f);

        fixture fraction(X3, 69, {{5, 64}, {6, w}, {7, 64}});
        fraction.r.modulate(4, 1, 64.4f);
        const auto y = fraction.settled();
        EXPECT_EQ(x == y, w != 4);
    }
}

// The ring is three sines multiplied and read through the tanh curve, sample
// by sample: from phases anywhere (near the wrap among them), at low, middle
// and top notes with the offsets and detune apart, each block is that
// formula to the bit and the phases move a block on.
TEST(QuorinX3, RingIsTheProductOfThreeSinesThroughTanh)
{
    struct
    {
        float note;
        uint8_t pitch2, pitch3, detune;
        uint32_t phases[3];
    } cases[] = {
        {30.0f, 52, 76, 64, {0u, 0x40000000u, 0x80000000u}},
        {69.0f, 64, 64, 0, {0xFFFFFF00u, 12345u, 0xC0000001u}},
        {69.0f, 0, 127, 127, {0x7FFFFFFFu, 0xFFFFFFFFu, 1u}},
        {120.0f, 100, 20, 90, {0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " bytes " << int(c.pitch2) << " " << int(c.pitch3));
        lane_check::voice_object<synth_dsp_osc_quorin_x3> v;
        rig::voice_inputs in = v.kind_inputs(X3, c.note, c.pitch2, c.pitch3);
        in.params[6] = 4;
        in.params[7] = c.detune;
        synth_dsp_osc_quorin_x3& x3 = *v.osc;
        // The smoothed controls at their targets already.
        x3.smoothed_pitch2 = float(c.pitch2) - 64.0f;
        x3.smoothed_pitch3 = float(c.pitch3) - 64.0f;
        x3.smoothed_detune = synth_dsp_bipolar(float(c.detune));
        std::copy(std::begin(c.phases), std::end(c.phases), x3.ring.phases);
        for (int b = 0; b < 3; ++b)
        {
            const synth_dsp_osc_context_t ctx = v.block_context(in, 1.0f, nullptr);
            const float note = synth_dsp_osc_note(&ctx), q = 0.5f * x3.smoothed_detune;
            const float notes[3] = {note, synth_dsp_clamp(note + (x3.smoothed_pitch2 - q), 1.0f, 127.0f),
                                    synth_dsp_clamp(note + (x3.smoothed_pitch3 + q), 1.0f, 127.0f)};
            uint32_t phases[3], incs[3];
            for (int k = 0; k < 3; ++k)
            {
                phases[k] = x3.ring.phases[k];
                incs[k] = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(notes[k]));
            }
            x3.render(&ctx);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                for (int k = 0; k < 3; ++k)
                    phases[k] += incs[k];
                const int32_t v3 = synth_dsp_quorin_sine(phases[2]) *
                                   ((synth_dsp_quorin_sine(phases[0] + 0x40000000u) * synth_dsp_quorin_sine(phases[1])) >> 16);
                const uint32_t i = ((uint32_t(v3) >> 24) & 0xFFu) ^ 0x80u, f = ((uint32_t(v3) >> 16) & 0xFFu) << 8;
                const float expected = synth_dsp_quorin_sample(synth_dsp_quorin_lerp16(synth_dsp_quorin_tanh_table, i, f));
                ASSERT_EQ(std::bit_cast<uint32_t>(v.out[n]), std::bit_cast<uint32_t>(expected)) << "block " << b << " sample " << n;
            }
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(x3.ring.phases[k], phases[k]) << "block " << b;
        }
    }
}

TEST(QuorinSawcomb, FeedbackCurveAndShortestDelay)
{
    struct
    {
        int byte;
        int lo, hi;
    } cases[] = {{0, -32766, -32000}, {64, -5, -4}, {127, 32000, 32766}}; // 64: practically none
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.byte);
        fixture f(SAWCOMB, 57, {{5, c.byte}});
        f.settled(200, 10);
        const int fb = f.object<synth_dsp_osc_quorin_sawcomb>().renderer.feedback;
        EXPECT_GE(fb, c.lo);
        EXPECT_LE(fb, c.hi);
    }
    // A comb pitch of 128 semitones or more takes the shortest delay, the
    // delay table's first entry >> 12: 3.61 samples.
    EXPECT_NEAR(synth_dsp_quorin_pitch_delay(16384) / 65536.0, 3.61, 0.01);
    EXPECT_NEAR(synth_dsp_quorin_pitch_delay(20000) / 65536.0, 3.61, 0.01);
}

// Up to eight saw-combs side by side give each its own render and state to
// the bit: combs under four samples (the top notes, or the tuning up: these
// run sample by sample, side by side), of four to seven samples and longer in
// one group, the feedback at both ends and between, the tuning and feedback
// moved at block 30 so the smoothed comb pitch glides across those delays;
// and every note of the range through pitched_lanes, the tuning walked.
TEST(QuorinSawcomb, LanesMatchVoiceByVoice)
{
    // Bytes 4..5: tuning, feedback.
    const quorin_test::lane_row rows[] = {
        {127, {64, 64, 0, 0}, {-1, -1, -1, -1}}, {120, {64, 127, 0, 0}, {70, 0, -1, -1}},
        {100, {127, 0, 0, 0}, {64, 127, -1, -1}}, {60, {64, 127, 0, 0}, {127, -1, -1, -1}},
        {110, {70, 100, 0, 0}, {50, 30, -1, -1}}, {127, {127, 127, 0, 0}, {0, 64, -1, -1}},
        {24, {0, 0, 0, 0}, {-1, 127, -1, -1}},    {116, {72, 90, 0, 0}, {60, -1, -1, -1}},
    };
    quorin_test::expect_lanes_match<synth_dsp_osc_quorin_sawcomb>(SAWCOMB, rows, 160, 30);
    const uint8_t tunings[] = {64, 127, 0, 76, 58};
    pitched_lanes::expect_lanes_match<synth_dsp_osc_quorin_sawcomb>(SAWCOMB, tunings);
}

// The combs of three whole samples (a comb pitch of 128 semitones or more:
// the notes pushed up by the semitone byte, as the costliest setting plays
// them, or the tuning up) mixed in one group with longer ones, for long
// enough that every line's writes cross its end (block 171) with the delays
// of both kinds; the tuning and feedback move at block 100, and the semitone
// byte of some voices at block 120, so that combs go from three samples to
// four and more and back.
TEST(QuorinSawcomb, ShortCombLanesMatchAcrossTheLineEnd)
{
    struct voice : quorin_test::lane_voice<synth_dsp_osc_quorin_sawcomb>
    {
        int later_semitone;
        voice(float note, int semitone, const int (&bytes)[4], const int (&later)[4], int later_semitone)
            : lane_voice(SAWCOMB, note, bytes, later, 100), later_semitone(later_semitone)
        {
            inputs.params[SYNTH_DSP_OSC_SEMITONE] = uint8_t(semitone);
        }
        synth_dsp_osc_context_t context(int b, const uint32_t* noise)
        {
            if (b == 120 && later_semitone >= 0)
                inputs.params[SYNTH_DSP_OSC_SEMITONE] = uint8_t(later_semitone);
            return lane_voice::context(b, noise);
        }
    };
    const struct
    {
        float note;
        int semitone, bytes[4], later[4], later_semitone;
    } rows[] = {
        {100, 127, {64, 64, 0, 0}, {-1, -1, -1, -1}, -1}, {127, 127, {64, 64, 0, 0}, {127, 0, -1, -1}, 64},
        {70, 127, {64, 127, 0, 0}, {-1, -1, -1, -1}, -1}, {40, 127, {64, 64, 0, 0}, {-1, 127, -1, -1}, 127},
        {127, 64, {127, 127, 0, 0}, {64, -1, -1, -1}, -1}, {90, 100, {64, 0, 0, 0}, {127, 64, -1, -1}, 127},
        {120, 127, {0, 100, 0, 0}, {64, -1, -1, -1}, 64}, {60, 64, {64, 64, 0, 0}, {127, -1, -1, -1}, 127},
    };
    for (const int count : {8, 7, 5, 4, 3, 2, 1})
        for (const lane_check::form& form :
             lane_check::forms(SAWCOMB, lane_check::eight_lanes_of<synth_dsp_osc_quorin_sawcomb>()))
        {
            const auto run = lane_check::run(form, count, 200, [&](int v) {
                const auto& r = rows[v];
                return std::make_unique<voice>(r.note, r.semitone, r.bytes, r.later, r.later_semitone);
            });
            EXPECT_EQ(run.first_difference, -1) << count << " voices, form " << form.name;
            EXPECT_EQ(run.next_side, run.next_alone) << count << " voices, form " << form.name;
            for (int v = 0; v < count; ++v)
                EXPECT_EQ(run.alone[size_t(v)]->state(), run.side[size_t(v)]->state())
                    << count << " voices, voice " << v << ", form " << form.name;
        }
}

TEST(QuorinSawswarm, HighPassFollowsTheNote)
{
    // Byte 5 at 0 puts the cutoff 64 semitones below the note, at 127 two
    // octaves above it: the fundamental all but goes.
    fixture open(SAWSWARM, 45, {{4, 0}, {5, 0}}), closed(SAWSWARM, 45, {{4, 0}, {5, 127}});
    const auto a = open.settled(), b = closed.settled();
    EXPECT_GT(rig::tone_amplitude(a, 110.0), 10.0 * rig::tone_amplitude(b, 110.0));
    EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(a, 50, 2000), 110.0), 0.0, 5.0);
}

TEST(QuorinSawswarm, EdgeTimeThroughTheReciprocalIsTheQuotient)
{
    // Every divisor d = inc >> 16, at the wrapped phases (p < inc) where the
    // quotient is nearest a whole number from below and on it, around the
    // saturation at 65535 and at the largest wrapped phase; then every phase
    // step of a few divisors.
    auto check = [](uint32_t p, uint32_t inc) {
        if (p < inc)
        {
            ASSERT_EQ(synth_dsp_quorin_swarm_edge_time(p, 1.0 / double(inc >> 16)), synth_dsp_quorin_edge_time(p, 0, inc))
                << "p " << p << ", inc " << inc;
        }
    };
    for (uint64_t d = 1; d <= 0xFFFF; ++d)
    {
        for (const uint32_t low : {0u, 0xFFFFu})
        {
            const auto inc = uint32_t(d << 16 | low);
            for (const uint64_t k : {1ull, 2ull, 3ull, 255ull, 256ull, 65534ull, 65535ull, 65536ull, 65537ull, 131071ull})
                for (const int64_t delta : {-1, 0, 1})
                {
                    const int64_t p = int64_t(k * d) + delta;
                    if (p >= 0 && p < (int64_t(1) << 32))
                        check(uint32_t(p), inc);
                }
            check(inc - 1, inc);
            check(0, inc);
        }
    }
    for (const uint32_t d : {1u, 3u, 255u, 4097u, 65535u})
    {
        const uint32_t inc = d << 16 | 0xFFFFu;
        for (uint64_t p = 0; p < inc; p += 1 + (p >> 12))
            check(uint32_t(p), inc);
    }
}

#if defined(__SSE2__)
TEST(QuorinSawswarm, BlockFormsAreTheReference)
{
    // The swarm's spread about a low, a middle and a high note; every saw at
    // the slowest increment that moves; increments that wrap every sample or
    // two (at and near the ceiling, where the edge time saturates); divisors
    // inc >> 16 on either side of powers of two; phases just below a wrap.
    // Then 4000 swarms of seven increments drawn at random over the whole
    // range that moves (each octave alike) from random phases. The block
    // form, the side-by-side form and, where the processor has AVX2, its
    // form, each against the reference.
    struct swarm
    {
        uint32_t incs[7];
        uint32_t first_phase;
        int samples;
    };
    std::vector<swarm> cases = {
        {{0x00300000u, 0x002F8000u, 0x002F0000u, 0x002E8000u, 0x002E0000u, 0x002D8000u, 0x002D0000u}, 0x12345678u, 3000},
        {{0x06100000u, 0x05F00000u, 0x05E00000u, 0x05C00000u, 0x05B00000u, 0x05A00000u, 0x05900000u}, 0xFFFFF000u, 3000},
        {{0x10000u, 0x10000u, 0x10000u, 0x10000u, 0x10000u, 0x10000u, 0x10000u}, 0xFFFF0000u, 3000},
        {{0xFFFFFF00u, 0x80000000u, 0x7FFFFFFFu, 0xC0000001u, 0x55555555u, 0x9E3779B9u, 0x00010001u}, 0, 3000},
        {{0x0001FFFFu, 0x00020000u, 0x0002FFFFu, 0x00FFFFFFu, 0x01000000u, 0x7FFF0000u, 0xFFFEFFFFu}, 0x89ABCDEFu, 3000},
    };
    uint32_t seed = 17;
    auto draw = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int k = 0; k < 4000; ++k)
    {
        swarm c{{}, draw(), 64};
        for (uint32_t& inc : c.incs)
        {
            const int octave = int(draw() >> 16) % 16; // 0x10000 .. 0xFFFFFFFF
            inc = std::max(0x10000u << octave | (draw() & ((0x10000u << octave) - 1)), 0x10000u);
        }
        cases.push_back(c);
    }
    for (const swarm& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "incs " << c.incs[0] << " " << c.incs[6] << ", phase " << c.first_phase);
        uint32_t phases[7], expected_phases[7], side_phases[7], wide_phases[7];
        int32_t next[7], expected_next[7], side_next[7], wide_next[7];
        for (int s = 0; s < 7; ++s)
        {
            phases[s] = expected_phases[s] = side_phases[s] = wide_phases[s] = c.first_phase + uint32_t(s) * 0x24924924u;
            next[s] = expected_next[s] = side_next[s] = wide_next[s] = int32_t(expected_phases[s] >> 17);
        }
        for (int b = 0; b * SYNTH_DSP_BLOCK < c.samples; ++b)
        {
            alignas(16) int32_t x[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK], wide[SYNTH_DSP_BLOCK];
            synth_dsp_quorin_swarm_block(phases, next, c.incs, x);
            synth_dsp_quorin_swarm_block_reference(expected_phases, expected_next, c.incs, expected);
            synth_dsp_quorin_swarm_saws_t side(side_phases, side_next, c.incs);
#if SYNTH_DSP_LANES_AVX2
            if (synth_dsp_avx2_lanes_available())
                synth_dsp_quorin_swarm_block_lanes_avx2(wide_phases, wide_next, c.incs, wide);
            else
#endif
                synth_dsp_quorin_swarm_block_reference(wide_phases, wide_next, c.incs, wide);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                ASSERT_EQ(x[n], expected[n]) << "block " << b << ", sample " << n;
                ASSERT_EQ(side.step(), expected[n]) << "side by side: block " << b << ", sample " << n;
                ASSERT_EQ(wide[n], expected[n]) << "AVX2: block " << b << ", sample " << n;
            }
            side.store(side_phases, side_next);
        }
        for (int s = 0; s < 7; ++s)
        {
            ASSERT_EQ(phases[s], expected_phases[s]) << "saw " << s;
            ASSERT_EQ(next[s], expected_next[s]) << "saw " << s;
            ASSERT_EQ(side_phases[s], expected_phases[s]) << "side by side: saw " << s;
            ASSERT_EQ(side_next[s], expected_next[s]) << "side by side: saw " << s;
            ASSERT_EQ(wide_phases[s], expected_phases[s]) << "AVX2: saw " << s;
            ASSERT_EQ(wide_next[s], expected_next[s]) << "AVX2: saw " << s;
        }
    }
}
#endif

// Up to eight swarms side by side give each its own render and state to the
// bit: notes from the lowest to the top (where every saw wraps every few
// samples and the sums go a block at a time; lower, the saws go side by side
// a sample at a time), the spread and the high-pass at both ends and between,
// both changed at block 30 so the smoothed controls sweep, the cutoff moving
// across the range where the filter's limits hold.
TEST(QuorinSawswarm, LanesMatchVoiceByVoice)
{
    // Bytes 4..5: spread, filter.
    const quorin_test::lane_row rows[] = {
        {127, {127, 64, 0, 0}, {0, 127, -1, -1}},  {0, {0, 0, 0, 0}, {127, 127, -1, -1}},
        {69, {64, 64, 0, 0}, {-1, 0, -1, -1}},     {120, {127, 127, 0, 0}, {64, 0, -1, -1}},
        {24, {127, 127, 0, 0}, {-1, -1, -1, -1}},  {100, {10, 0, 0, 0}, {127, 127, -1, -1}},
        {45, {100, 127, 0, 0}, {0, 20, -1, -1}},   {115, {64, 30, 0, 0}, {127, -1, -1, -1}},
    };
    quorin_test::expect_lanes_match<synth_dsp_osc_quorin_sawswarm>(SAWSWARM, rows, 60, 30);
}

// A swarm voice whose note moves at block 25 and whose high-pass state may be
// put at given values before each of blocks 10 to 21 (its limits are not
// reached from the bytes alone).
struct swarm_voice : quorin_test::lane_voice<synth_dsp_osc_quorin_sawswarm>
{
    float later_note;
    bool set_filter;
    int32_t low, band;

    swarm_voice(float note, const int (&bytes)[4], const int (&later)[4], float later_note_, bool set_filter_ = false,
                int32_t low_ = 0, int32_t band_ = 0)
        : lane_voice(SAWSWARM, note, bytes, later, 18), later_note(later_note_), set_filter(set_filter_), low(low_),
          band(band_)
    {
    }
    synth_dsp_osc_context_t context(int b, const uint32_t* noise)
    {
        if (b == 25)
            inputs.pitch_table[1] = later_note;
        if (b >= 10 && b < 22 && set_filter)
        {
            osc->lp = low;
            osc->bp = band;
        }
        return lane_voice::context(b, noise);
    }
};

// Every note of the range side by side, at the costliest setting (spread and
// cutoff bytes 64) and at the catalogue's defaults in turns, the bytes
// swapped at block 18 and the notes moved a fifth down or an octave up at
// block 25: the saws' sums in every form they take, the high-passes in
// every lane of the vector forms.
TEST(QuorinSawswarm, LanesMatchAtEveryNote)
{
    const rig::kind_setup_t defaults = rig::default_kind_setup(rig::family::osc, SAWSWARM);
    const int costliest[4] = {64, 64, 0, 0};
    const int catalogue[4] = {defaults.bytes[4], defaults.bytes[5], 0, 0};
    for (int first = 0; first <= 127; first += 8)
    {
        SCOPED_TRACE(testing::Message() << "notes from " << first);
        lane_check::expect_lanes_match(
            SAWSWARM, lane_check::eight_lanes_of<synth_dsp_osc_quorin_sawswarm>(), {8, 7, 5, 4, 3, 1}, 40, [&](int v) {
                const int note = first + v > 127 ? 127 - v : first + v;
                const float later = v % 2 == 0 ? float(note > 8 ? note - 7 : note + 12) : float(note < 116 ? note + 12 : 1);
                return std::make_unique<swarm_voice>(float(note), v % 2 == 0 ? costliest : catalogue,
                                                     v % 2 == 0 ? catalogue : costliest, later);
            });
    }
}

// The high-pass's low-pass and band at and near their limits in some voices
// of a group and not in the others: each lane clamps as its voice alone
// does. (The band passes its limits only from a low-pass at one limit, a
// band near 0 and sums of the other sign at a high cutoff, byte 5 at 127.)
TEST(QuorinSawswarm, LanesClampTheHighPassAsTheVoiceDoes)
{
    const int costliest[4] = {64, 64, 0, 0}, bright[4] = {64, 127, 0, 0}, keep[4] = {-1, -1, -1, -1};
    struct
    {
        float note;
        const int (&bytes)[4];
        bool set;
        int32_t low, band;
    } rows[] = {{60, costliest, true, 32767, 32767},   {100, costliest, false, 0, 0},
                {120, bright, true, -32767, 0},        {127, bright, true, 32767, 0},
                {12, bright, false, 0, 0},             {80, costliest, true, -32767, 32767},
                {110, bright, true, 32767, -200},      {127, costliest, true, -32767, -32767}};
    lane_check::expect_lanes_match(SAWSWARM, lane_check::eight_lanes_of<synth_dsp_osc_quorin_sawswarm>(),
                                   {8, 7, 5, 4, 3, 1}, 30, [&](int v) {
                                       const auto& r = rows[v];
                                       return std::make_unique<swarm_voice>(r.note, r.bytes, keep, r.note, r.set, r.low,
                                                                            r.band);
                                   });
}

TEST(QuorinFold, BlockMixIsTheReference)
{
    // Folded points at the 16-bit extremes and between, at every kind of weight.
    int32_t points[4][SYNTH_DSP_BLOCK];
    const int32_t extremes[] = {-32768, 32767, -32767, -1, 0, 1, 3, -3};
    uint32_t r = 777;
    for (int k = 0; k < 4; ++k)
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            r = r * 1664525u + 1013904223u;
            points[k][n] = n < 8 ? extremes[(n + 3 * k) % 8] : int32_t(int16_t(r >> 12));
        }
    for (const int32_t w2 : {0, 2, 32766, 32768, 40000, 65532, 65534})
    {
        float out[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_fold_mix(out, points[0], points[1], points[2], points[3], w2);
        synth_dsp_quorin_fold_mix_reference(expected, points[0], points[1], points[2], points[3], w2);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ASSERT_EQ(out[n], expected[n]) << "weight " << w2 << " sample " << n;
    }
}

TEST(QuorinFold, SteadyBlockIsTheReference)
{
    // Half steps from the lowest notes to past half a cycle (the points
    // wrapping within a step), phases at and around the wraps, drives at
    // both ends, steady and moving, every kind of weight.
    const uint32_t halves[] = {1, 0x00012345u, 0x01000000u, 0x0FEDCBA9u, 0x3FFFFFFFu, 0x7FFFFFFFu};
    const uint32_t starts[][2] = {{0, 0}, {0xFFFFFFFFu, 0x7FFFFFFFu}, {0x80000000u, 0xFFFF0000u}, {0x12345678u, 0x9ABCDEF0u}};
    const int32_t w2s[] = {0, 2, 32766, 40000, 65534};
    alignas(16) int32_t drives[3][2][SYNTH_DSP_BLOCK];
    uint32_t r = 4242;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        drives[0][0][n] = 2048, drives[0][1][n] = 32765;
        drives[1][0][n] = 32765, drives[1][1][n] = 2048 + n * 600;
        r = r * 1664525u + 1013904223u;
        drives[2][0][n] = 2048 + int32_t(r >> 17) % 30718;
        drives[2][1][n] = 2048 + int32_t(r >> 7) % 30718;
    }
    for (const uint32_t h : halves)
        for (const auto& start : starts)
            for (int d = 0; d < 3; ++d)
                for (const int32_t w2 : w2s)
                {
                    uint32_t phases[2] = {start[0], start[1]}, expected_phases[2] = {start[0], start[1]};
                    float out[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
                    synth_dsp_quorin_fold_steady_block(out, phases, h, drives[d], w2);
                    synth_dsp_quorin_fold_steady_block_reference(expected, expected_phases, h, drives[d], w2);
                    SCOPED_TRACE(testing::Message() << "half step " << h << " phases " << start[0] << "/" << start[1]
                                                    << " drives " << d << " weight " << w2);
                    ASSERT_EQ(phases[0], expected_phases[0]);
                    ASSERT_EQ(phases[1], expected_phases[1]);
                    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                        ASSERT_EQ(out[n], expected[n]) << "sample " << n;
                }
}

TEST(QuorinFold, FoldGainsEaseOffTowardTheTop)
{
    // Full folding (byte 4 at 127) at every note up to the knees; above them
    // the sine's gain falls with 6p, the triangle's with 7p, to nothing.
    const struct
    {
        float note;
        int sine, triangle;
    } cases[] = {{60, 32767, 32767}, {100, 26622, 14846}, {127, 5886, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.note);
        fixture f(FOLD, c.note, {{4, 127}});
        f.run(300);
        const auto& k = f.object<synth_dsp_osc_quorin_fold>();
        EXPECT_NEAR(k.gains[0], c.sine, 2);
        EXPECT_NEAR(k.gains[1], c.triangle, 2);
    }
}

TEST(QuorinFold, FoldingBrightensBothWaveforms)
{
    // Unfolded, each waveform is near its own shape (the sine's curve is
    // itself a gentle sine of the input: a third harmonic of about 0.12);
    // folded hard, the upper harmonics rise well above the fundamental's
    // share. The pitch holds throughout.
    auto upper = [](const std::vector<float>& x, double hz) {
        double sum = 0;
        for (int h = 2; h <= 12; ++h)
            sum += quorin_test::harmonic(x, hz, h);
        return sum / quorin_test::harmonic(x, hz, 1);
    };
    const struct
    {
        int waveform;
        double soft_at_most, hard_at_least;
    } cases[] = {{0, 0.2, 1.0}, {127, 0.3, 1.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.waveform);
        fixture soft(FOLD, 45, {{4, 0}, {5, c.waveform}}), hard(FOLD, 45, {{4, 127}, {5, c.waveform}});
        const auto a = soft.settled(), b = hard.settled();
        EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(a, 50, 2000), 110.0), 0.0, 3.0);
        EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(b, 50, 2000), 110.0), 0.0, 3.0);
        EXPECT_LT(upper(a, 110.0), c.soft_at_most);
        EXPECT_GT(upper(b, 110.0), c.hard_at_least);
        EXPECT_LE(rig::peak(b), 1.0f);
    }
}

TEST(QuorinBuzz, WaveformPicksTheHarmonics)
{
    // Byte 4 at 0: a sine at every note. At 127 and note 60 tables 7 and 8
    // (81 and 51 harmonics) mix equally: the harmonics above the 51st stand
    // at 51/132 of those below, less what reading the tables linearly takes
    // off the highs (sinc^2 of h/256).
    struct
    {
        int waveform;
        float note;
        int high, low;  // harmonics compared
        double ratio;   // amplitude of `high` over `low`
    } cases[] = {{0, 45, 2, 1, 0.0}, {0, 93, 2, 1, 0.0}, {127, 60, 60, 10, 51.0 / 132.0}};
    auto sinc2 = [](double h) {
        const double x = M_PI * h / 256.0;
        return std::pow(std::sin(x) / x, 2.0);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.waveform) + " at " + std::to_string(c.note));
        fixture f(BUZZ, c.note, {{4, c.waveform}, {5, 0}});
        const auto x = f.settled();
        const double hz = rig::note_hz(c.note);
        // (The autocorrelation of a narrow pulse at a fractional period is no pitch meter.)
        if (c.waveform == 0)
        {
            EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(x, 50, 2500), hz), 0.0, 3.0);
        }
        EXPECT_NEAR(rig::tone_amplitude(x, hz * c.high) / rig::tone_amplitude(x, hz * c.low),
                    c.ratio * sinc2(c.high) / sinc2(c.low), 0.02);
    }
}

} // namespace
