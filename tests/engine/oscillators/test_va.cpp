// Virtual analog: the five waveforms at the landmarks of the morph, the
// morph's glide, the pulse-width clamp at high notes, and the wrap of the
// offset phase the triangle, saw and pulse share.
#include "engine/oscillators/va.h"

#include "pitched_lanes.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace
{

// A va slot at a note and waveform byte.
struct va_rig
{
    rig::osc_rig r{38};

    va_rig(float note, uint8_t waveform)
    {
        r.set_pitch(note);
        r.params[synth_dsp_osc_va::waveform_byte] = waveform;
    }
    synth_dsp_osc_va& va() { return *static_cast<synth_dsp_osc_va*>(r.module()); }
};

// Half a cycle ahead of the sine's phase: where the triangle, saw and pulse run.
double offset(double phase)
{
    const double o = phase + 0.5;
    return o - std::floor(o);
}

double naive_sine(double o) { return std::sin(2.0 * M_PI * (o - 0.5)); }
double naive_triangle(double o) { return o < 0.5 ? 4.0 * o - 1.0 : 3.0 - 4.0 * o; }
double naive_saw(double o) { return 2.0 * o - 1.0; }
double naive_square(double o) { return o < 0.5 ? -1.0 : 1.0; }
double naive_pulse(double o) { return o < 0.01 ? -1.0 : 1.0; }

} // namespace

TEST(VirtualAnalog, IsBuiltWithoutOwnAmplitude)
{
    va_rig v(69, 0);
    ASSERT_NE(v.r.module(), nullptr);
    EXPECT_FALSE(v.r.module()->ownsAmplitude());
}

// Each landmark of the morph plays its textbook waveform at the note, the
// sine on time and the others one sample late (their held samples).
TEST(VirtualAnalog, LandmarksPlayTheFiveWaveforms)
{
    struct row
    {
        const char* name;
        uint8_t byte;
        int lag;
        double (*naive)(double offset_phase);
        std::initializer_list<double> edges; // corners and jumps, in offset phase
    };
    const row rows[] = {
        {"sine", 0, 0, naive_sine, {}},
        {"triangle", 32, 1, naive_triangle, {0.0, 0.5}},
        {"saw", 64, 1, naive_saw, {0.0}},
        {"square", 96, 1, naive_square, {0.0, 0.5}},
        {"1 % pulse", 127, 1, naive_pulse, {0.0, 0.01}},
    };
    for (const row& c : rows)
    {
        SCOPED_TRACE(c.name);
        va_rig v(45, c.byte); // 110 Hz: two increments stay below 1 %
        v.r.run(300);         // the morph and the pitch glide have settled
        ASSERT_EQ(v.va().smoothed_waveform, synth_dsp_unit(c.byte));
        const double x = v.va().previous_increment;
        const double phase0 = v.va().phase;
        const std::vector<float> out = v.r.run(10);
        const int count = int(out.size());

        // expected[n + 2] is the naive waveform at output sample n.
        std::vector<double> expected(count + 2);
        std::vector<bool> near_edge(count + 2);
        for (int n = -2; n < count; ++n)
        {
            const double o = offset(phase0 + double(n + 1) * x);
            expected[n + 2] = c.naive(o);
            for (double e : c.edges)
            {
                const double d = std::fabs(o - e);
                near_edge[n + 2] = near_edge[n + 2] || std::min(d, 1.0 - d) < 2.5 * x;
            }
        }
        double error[3] = {};
        for (int lag = 0; lag < 3; ++lag)
            for (int n = 8; n < count; ++n)
                error[lag] += std::pow(out[n] - expected[n + 2 - lag], 2.0);
        EXPECT_EQ(std::min_element(error, error + 3) - error, c.lag);
        for (int n = 8; n < count; ++n)
        {
            if (!near_edge[n + 2 - c.lag])
            {
                ASSERT_NEAR(out[n], expected[n + 2 - c.lag], 2e-3) << "sample " << n;
            }
        }
    }
}

// The pulse keeps two increments of each polarity: at high notes the width
// is clamped, and above an increment of 0.25 the upper bound wins. The mean
// of whole cycles shows the width (the edge corrections keep the mean).
TEST(VirtualAnalog, PulseWidthIsClampedAtHighNotes)
{
    struct row
    {
        float note;
        uint8_t byte;
        double (*width)(double x);
    };
    const row rows[] = {
        {45, 127, [](double) { return 0.01; }},
        {100, 127, [](double x) { return 2.0 * x; }},
        {127, 127, [](double x) { return 1.0 - 2.0 * x; }},
        {100, 96, [](double) { return 0.5; }},
        {100, 112, [](double) { return 0.5 - 0.49 * 0.5; }}, // half way from square to pulse
    };
    for (const row& c : rows)
    {
        SCOPED_TRACE(testing::Message() << "note " << c.note << ", byte " << int(c.byte));
        va_rig v(c.note, c.byte);
        v.r.run(300);
        const double w = c.width(v.va().previous_increment);
        const std::vector<float> out = v.r.run(200);
        double mean = 0.0;
        for (float s : out)
            mean += s;
        mean /= double(out.size());
        EXPECT_NEAR(mean, 1.0 - 2.0 * w, 0.01);
    }
}

// A jump of the waveform byte glides: about 695 samples to cover 1 - 1/e of
// the way, and the first block after the jump still sounds the old waveform.
TEST(VirtualAnalog, WaveformJumpGlides)
{
    va_rig v(57, 0);
    v.r.run(50);
    v.r.params[synth_dsp_osc_va::waveform_byte] = 127;
    v.r.run(1);
    EXPECT_LT(v.va().smoothed_waveform, 0.07f); // still between sine and triangle
    v.r.run(14);                              // 720 samples in all
    EXPECT_NEAR(v.va().smoothed_waveform, 1.0 - std::exp(-720.0 / 695.0), 0.005);
}

// The triangle, saw and pulse share an offset phase half a cycle from the
// sine's. Blocks that start one increment before that phase wraps, at every
// float in a small range (so that the wrap falls within rounding of 1.0 in
// many ways), still find the triangle's trough where it is: the output stays
// a clean triangle (a trough read as a peak would throw it far out of range).
TEST(VirtualAnalog, OffsetPhaseWrapsCleanly)
{
    const float note = 30.0f;
    const float x = synth_dsp_osc_note_increment(note);
    float phase = 0.5f - x;
    for (int j = 0; j < 500; ++j)
        phase = std::nextafter(phase, 0.0f);
    float worst = 0.0f;
    for (int j = 0; j < 1000; ++j, phase = std::nextafter(phase, 1.0f))
    {
        va_rig v(note, 32); // triangle
        synth_dsp_osc_va& va = v.va();
        const float o = phase + 0.5f; // descending towards the trough
        va.phase = phase;
        va.previous_increment = x;
        va.smoothed_waveform = 0.25f;
        va.triangle_rising = 0;
        va.triangle_held = 2.0f - 2.0f * o;
        va.saw_held = o;
        va.pulse_held = 1.0f;
        va.pulse_high = 1;
        for (float s : v.r.run(1))
            worst = std::max(worst, std::fabs(s));
    }
    EXPECT_LE(worst, 1.0f);
}

// The samples with no corner, wrap or pulse edge in them take the plain steps
// inline and the others the full steps: the output over the whole morph, at
// low, middle, high and top notes, with notes jumping between blocks and the
// morph swept across its four segments, is pinned bit for bit (FNV-1a of the
// samples' bits, recorded from the form that ran the full steps on every
// sample).
TEST(VirtualAnalog, OutputIsPinnedAcrossTheMorph)
{
    struct row
    {
        const char* name;
        float notes[2]; // alternated every `hold` blocks
        int hold;
        int morph_step; // the waveform byte moves this much a block (0: held at `waveform`)
        uint8_t waveform;
        uint64_t hash;
    };
    const row rows[] = {
        {"morph sweep", {57, 57}, 1, 3, 0, 0x149ea9e9af643806ull},
        {"high morph sweep", {120, 120}, 1, 5, 0, 0x6b4960a14906170cull},
        {"note jumps", {20, 110}, 3, 0, 80, 0x64ccde67ef5f2c1full},
        {"low narrow pulse", {5, 5}, 1, 0, 127, 0x18594fe42bf6e97dull},
        {"top note", {127, 127}, 1, 7, 0, 0x5550c1ae13ee23e2ull},
        {"sine to triangle", {69, 40}, 5, 0, 20, 0x4112fcff8eb4d4faull},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.name);
        va_rig v(r.notes[0], r.waveform);
        v.r.modulate(synth_dsp_osc_va::waveform_byte, 2, float(r.waveform));
        uint64_t h = 0xCBF29CE484222325ull;
        for (int b = 0; b < 200; ++b)
        {
            v.r.set_pitch(r.notes[(b / r.hold) % 2]);
            if (r.morph_step != 0)
                v.r.slots.values[2] = float((b * r.morph_step) % 128);
            for (float s : v.r.run(1))
            {
                const uint32_t bits = std::bit_cast<uint32_t>(s);
                for (int i = 0; i < 4; ++i)
                    h = (h ^ ((bits >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
            }
        }
        EXPECT_EQ(h, r.hash) << std::hex << "0x" << h;
    }
}

// The lane form gives each voice its own render's output and state, to the
// bit, across the range and the morph (tests/engine/oscillators/pitched_lanes.h).
TEST(VirtualAnalog, LanesMatchVoiceByVoice)
{
    const uint8_t waveforms[] = {0, 16, 32, 50, 64, 80, 96, 100, 112, 120, 127};
    pitched_lanes::expect_lanes_match<synth_dsp_osc_va>(38, waveforms);
}
