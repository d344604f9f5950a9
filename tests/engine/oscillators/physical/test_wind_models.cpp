// The wind-instrument waveguide kernel and the reed and brass models that
// play it: the models play in tune over their ranges at soft and loud
// breath; the kernel's set-up stages (key maps, routes, tuning correction),
// its note-on settling, mute, edges, note-change crossfade and reads; the
// kinds' controls, work memory and render before prepare.
#include "engine/oscillators/physical/wind_models.h"
#include "engine/oscillators/physical/wind_models_tables.h"
#include "engine/oscillators/physical/wind_voice.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/lanes.h"

#include "support/dsp_analysis.h"
#include "support/module_rig.h"
#include "support/sweep_sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace
{

// Level below which a model is not oscillating (only breath noise rings).
// Bass brass at breath 0.1 oscillates at 0.003..0.006 (its output's DC is
// blocked, so only the tone counts).
constexpr float sounding_rms = 0.002f;

struct played_t
{
    float rms;
    double cents; // huge when no pitch is found
};

// A note held at a level from a fresh slot, measured once it has settled
// (a low flute note takes most of a second to build up from its breath noise).
played_t play(uint8_t kind, float note, float level)
{
    rig::osc_rig r(kind);
    r.set_pitch(note);
    r.level = level;
    const std::vector<float> out = r.run(1400);
    const auto tail = rig::blocks(out, 1200, 200);
    const double expected = rig::note_hz(note);
    const double hz = rig::frequency_autocorrelation(tail, expected / 1.3, expected * 2.2);
    return {rig::rms(tail), rig::cents(hz, expected)};
}

} // namespace

// Every note of each model's range that oscillates at the level plays in
// tune. The models with a correction table are calibrated at its three level
// breakpoints; the brass models play at the model frequency, with the small
// level offset of their design (+-4 cents). Notes whose correction row is
// fixed by the instrument's design keep the deviation that row gives.
TEST(WindModels, PlayInTune)
{
    struct row
    {
        uint8_t kind;
        int first, last;
        float level;
        double tolerance;
    };
    const row rows[] = {
        {16, 47, 86, 0.25f, 6.0},       {16, 47, 86, 1.0f, 6.0},        // brass
        {17, 11, 98, 0.1f, 6.0},        {17, 11, 98, 1.0f, 6.0},        // bass brass
        {18, 48, 94, 0.5f, 6.0},        {18, 52, 99, 1.0f, 6.0},        // flute at P50, P51
        {19, 38, 98, 0.501689f, 6.0},   {19, 36, 103, 0.842378f, 6.0},  // pocket sax at P50, P51
        {20, 56, 100, 0.5f, 6.0},       {20, 53, 101, 1.0f, 6.0},       // cylysax at P50, P51
    };
    // Notes whose row the calibration cannot reach, with the deviation the
    // design's row gives: (kind, note, tolerance).
    struct design_note
    {
        uint8_t kind;
        int note;
        double tolerance;
    };
    // None at present: the cylysax's F3 and F#3, once out of reach, oscillate
    // softly enough to be calibrated.
    const std::vector<design_note> design = {};
    for (const row& r : rows)
    {
        double worst[2] = {0.0, 0.0}; // calibrated notes, notes on design rows
        int worst_note[2] = {0, 0};
        for (int note = r.first; note <= r.last; ++note)
        {
            SCOPED_TRACE(testing::Message() << "kind " << int(r.kind) << ", note " << note << ", level " << r.level);
            double tolerance = r.tolerance;
            int group = 0;
            for (const design_note& d : design)
                if (d.kind == r.kind && d.note == note)
                {
                    tolerance = d.tolerance;
                    group = 1;
                }
            // The notes on design rows always play; of the others a sample (support/sweep_sample.h).
            if (group == 0 && !sweep::take(size_t(note - r.first)))
                continue;
            const played_t p = play(r.kind, float(note), r.level);
            EXPECT_GT(p.rms, sounding_rms);
            EXPECT_LE(std::fabs(p.cents), tolerance);
            if (std::fabs(p.cents) > std::fabs(worst[group]))
            {
                worst[group] = p.cents;
                worst_note[group] = note;
            }
        }
        std::printf("kind %d at level %.3f, notes %d..%d: worst %+.1f cents at %d; on design rows %+.1f at %d\n", r.kind,
                    r.level, r.first, r.last, worst[0], worst_note[0], worst[1], worst_note[1]);
    }
}

namespace
{

// The kernel on its own work memory, fed directly.
struct kernel_rig
{
    synth_dsp_wind_preset_t preset;
    std::unique_ptr<float[]> work = std::make_unique<float[]>(2 * SYNTH_DSP_WIND_LINE);
    synth_dsp_wind_voice_t state;
    synth_dsp_wind_input_t input = {0.0f, 60.0f, 0.0f, 60, 0};
    float controls[SYNTH_DSP_WIND_CONTROLS] = {};

    explicit kernel_rig(const synth_dsp_wind_preset_t& p) : preset(p) { synth_dsp_wind_voice_reset(&state, work.get()); }

    void set(float level, float pitch)
    {
        input.level = level;
        input.pitch = pitch;
        input.note = uint8_t(pitch);
    }
    std::vector<float> run(int count)
    {
        std::vector<float> out(size_t(count) * SYNTH_DSP_BLOCK);
        for (int b = 0; b < count; ++b)
            synth_dsp_wind_voice_render(&state, &preset, &input, controls, out.data() + size_t(b) * SYNTH_DSP_BLOCK);
        return out;
    }
};

} // namespace

// A null kernel state, and a model rendered before its prepare, write zeros.
// A held note carries no DC and little below 20 Hz: brass and bass brass take
// their output from the pressure difference, which holds the mouth pressure,
// and Ventaro's output carries its breath; each blocks the offset a few hertz
// low (before, the mean was 0.15 at full breath on the brass models, up to 0.3
// on Ventaro's Reed One).
TEST(WindModels, HeldNotesCarryNoDC)
{
    struct row
    {
        uint8_t kind, preset;
        float note;
    };
    const row rows[] = {{16, 0, 60.0f}, {16, 0, 50.0f}, {17, 0, 36.0f}, {17, 0, 60.0f},
                        {15, 0, 60.0f}, {15, 1, 76.0f}, {15, 2, 60.0f}, {15, 3, 60.0f}};
    for (const row& r : rows)
        for (float level : {0.5f, 1.0f})
        {
            SCOPED_TRACE(testing::Message() << "kind " << int(r.kind) << " preset " << int(r.preset) << " note " << r.note
                                            << " level " << level);
            rig::osc_rig o(r.kind);
            o.set_pitch(r.note);
            o.level = level;
            o.params[8] = r.preset; // Ventaro's Preset byte
            const std::vector<float> out = o.run(1400);
            const auto held = rig::blocks(out, 400, 1000);
            const float rms = rig::rms(held);
            ASSERT_GT(rms, 0.02f);
            EXPECT_LT(std::fabs(rig::dc(held)), 0.005f * rms);
            // The sub-audio band: four one-pole low-passes at 10 Hz (the
            // lowest fundamental here, 65 Hz, comes through 65 dB down).
            const float c = 1.0f - std::exp(-2.0f * 3.14159265f * 10.0f / 48000.0f);
            float lp[4] = {};
            double low = 0.0;
            for (size_t n = 0; n < out.size(); ++n)
            {
                float x = out[n];
                for (float& s : lp)
                    x = s += (x - s) * c;
                if (n >= size_t(400) * SYNTH_DSP_BLOCK)
                    low += double(x) * x;
            }
            EXPECT_LT(std::sqrt(low / double(held.size())), 0.02 * rms); // -34 dB
        }
}

TEST(WindKernel, RendersZerosWithoutState)
{
    float out[SYNTH_DSP_BLOCK];
    std::fill(out, out + SYNTH_DSP_BLOCK, 1.0f);
    const synth_dsp_wind_input_t in = {1.0f, 60.0f, 0.0f, 60, 0};
    const float controls[SYNTH_DSP_WIND_CONTROLS] = {};
    synth_dsp_wind_voice_render(nullptr, &synth_dsp_brass_preset, &in, controls, out);
    EXPECT_EQ(rig::peak(std::span<const float>(out, SYNTH_DSP_BLOCK)), 0.0f);

    // Built without its prepare.
    rig::osc_rig r([](void* storage, void*) -> synth_dsp_osc* { return ::new (storage) synth_dsp_osc_cylysax(); });
    r.set_pitch(60);
    EXPECT_EQ(rig::peak(r.run(40)), 0.0f);
}

// The reset sets the initial state and clears both lines; each kind's slot
// gives the kernel its whole work memory.
TEST(WindKernel, ResetAndWorkMemory)
{
    kernel_rig k(synth_dsp_brass_preset);
    k.work[5] = 1.0f;
    synth_dsp_wind_voice_reset(&k.state, k.work.get());
    EXPECT_EQ(k.state.line1, k.work.get());
    EXPECT_EQ(k.state.line2, k.work.get() + SYNTH_DSP_WIND_LINE);
    EXPECT_EQ(k.work[5], 0.0f);
    EXPECT_EQ(k.state.junction_h, 1.0f);
    EXPECT_EQ(k.state.junction_k_norm, 1.0f);
    EXPECT_EQ(k.state.blocks_since_note_on, 65535u);
    EXPECT_EQ(k.state.ramps[0].rise, 1.0f);
    EXPECT_EQ(k.state.release_length, 1.0f);
    EXPECT_EQ(k.state.release_counter, 0xFFFFFFFFu); // starts released
    EXPECT_EQ(k.state.edge_frequency, 0.001f);

    for (uint8_t kind = 16; kind <= 20; ++kind)
    {
        rig::osc_rig r(kind);
        EXPECT_TRUE(r.module()->ownsAmplitude());
        EXPECT_TRUE(r.memory().work_zero(0, SYNTH_DSP_OSC_WORK_SIZE)) << int(kind);
    }
}

// Level 0 from a reset is silence; a note-on then gives 16 silent blocks in
// which the model settles, and the gain rises after them.
TEST(WindModels, NoteOnSettlesInSilence)
{
    for (uint8_t kind = 16; kind <= 20; ++kind)
    {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind));
        rig::osc_rig r(kind);
        r.set_pitch(72);
        rig::script_t s;
        s.gate_on = 10;
        const std::vector<float> out = r.run(300, s);
        EXPECT_EQ(rig::peak(rig::blocks(out, 0, 26)), 0.0f);
        EXPECT_GT(rig::peak(rig::blocks(out, 26, 4)), 0.0f);
        EXPECT_GT(rig::rms(rig::blocks(out, 200, 100)), 0.05f);
    }
}

// A model frequency below 48000 / 4097 Hz mutes the model, also when the
// level offset takes it there.
TEST(WindKernel, MutesBelowTheLongestLine)
{
    synth_dsp_wind_preset_t low = synth_dsp_bass_brass_preset;
    low.low_note = 1;
    low.params[8] = 0.0f; // -48 semitones at level 0
    low.params[9] = 1.0f; // +96 semitones at level 1
    kernel_rig k(low);
    k.set(0.1f, 40.0f); // 40 - 48 + 9.6: about 13 Hz
    EXPECT_EQ(rig::peak(k.run(300)), 0.0f);
    kernel_rig open(low);
    open.set(0.3f, 40.0f); // 40 - 48 + 28.8: above the limit
    EXPECT_GT(rig::peak(rig::blocks(open.run(300), 100, 200)), 0.01f);
}

// Outside the model's range the breath is cut and the model fades over its
// release; with edge mode 2 the output crossfades to a sine at the pitch plus
// the level offset, as loud as level x P39 (0 in the five presets).
TEST(WindModels, OutsideTheRange)
{
    struct row
    {
        uint8_t kind;
        float note;
    };
    const row rows[] = {{16, 46.0f}, {17, 99.0f}, {18, 111.0f}, {19, 23.0f}, {20, 47.0f}};
    for (const row& c : rows)
    {
        rig::osc_rig r(c.kind);
        r.set_pitch(c.note);
        const std::vector<float> out = r.run(2000);
        EXPECT_LT(rig::peak(rig::blocks(out, 1500, 500)), 1e-3f) << int(c.kind);
    }

    synth_dsp_wind_preset_t sine = synth_dsp_cylysax_preset;
    sine.params[39] = 0.5f;
    kernel_rig k(sine);
    k.set(0.8f, 40.0f);
    const std::vector<float> out = k.run(1500);
    const auto tail = rig::blocks(out, 1000, 500);
    EXPECT_NEAR(rig::frequency_zero_crossings(tail), rig::note_hz(40.0), 0.5);
    EXPECT_NEAR(rig::peak(tail), 0.4f, 0.01f);
}

// Key maps: segment lookup over the breakpoints, linear over the
// fractional pitch, held beyond the ends; one breakpoint (or equal notes)
// gives its value everywhere.
TEST(WindKernel, KeyMaps)
{
    const synth_dsp_wind_keymap_t four = {{-1.0f, 0.0f, -0.004185f, -0.06822f}, {42, 65, 83, 95}, 4, 23};
    const synth_dsp_wind_keymap_t one = {{0.3f}, {60}, 1, 0};
    const synth_dsp_wind_keymap_t flat = {{0.2f, 0.7f}, {50, 50}, 2, 0};
    struct row
    {
        const synth_dsp_wind_keymap_t* map;
        float pitch, value;
    };
    const row rows[] = {
        {&four, 30.0f, -1.0f},      {&four, 42.0f, -1.0f},     {&four, 53.5f, -0.5f},
        {&four, 65.0f, 0.0f},       {&four, 74.0f, -0.0020925f}, {&four, 100.0f, -0.06822f},
        {&one, 10.0f, 0.3f},        {&one, 90.0f, 0.3f},       {&flat, 40.0f, 0.2f},
        {&flat, 70.0f, 0.7f},
    };
    for (const row& r : rows)
        EXPECT_NEAR(synth_dsp_wind_keymap_value(*r.map, r.pitch), r.value, 1e-6f) << r.pitch;
}

// Routes: the source mapped through its bounds (inverted when bound B is
// below bound A, negated for a negative source), curved, and scaled by the
// amount (offset + scale x scale source, within -1..1).
TEST(WindKernel, Routes)
{
    float src[SYNTH_DSP_WIND_SOURCES] = {};
    src[1] = 0.25f;  // level
    src[3] = -0.5f;  // bend
    src[13] = 0.8f;  // control 0
    struct row
    {
        synth_dsp_wind_route_t route;
        float value;
    };
    const row rows[] = {
        {{1.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1, 0, 3}, 0.25f},              // straight
        {{0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 1, 0, 3}, 0.25f},              // bounds 0..0.5
        {{1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 1, 0, 3}, 0.75f},              // inverted range
        {{1.0f, 0.0f, 0.5f, 0.0f, 1.0f, 3, 0, 3}, -0.5f},              // negative source
        {{0.0f, 2.0f, 0.5f, 0.0f, 1.0f, 1, 13, 3}, 0.25f},             // amount clamped to 1
        {{1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1, 0, 3}, (std::pow(10000.0f, 0.25f) - 1.0f) / 9999.0f}, // convex
        {{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1, 0, 3}, (1.0f - std::pow(10000.0f, -0.25f)) / 0.9999f}, // concave
    };
    for (const row& r : rows)
        EXPECT_NEAR(synth_dsp_wind_route_value(r.route, src), r.value, 2e-3f) << r.value;
}

// The correction table: rows by semitones above the low note (held within
// the range), interpolated over the fractional pitch; columns by the level
// between the breakpoints P49, P50, P51, held above P51.
TEST(WindKernel, CorrectionTable)
{
    static synth_dsp_wind_correction_t table = {};
    table[0][0] = 100, table[0][1] = 200, table[0][2] = 300;
    table[1][0] = 500, table[1][1] = 600, table[1][2] = 700;
    synth_dsp_wind_preset_t p = synth_dsp_cylysax_preset; // low note 48, breakpoints 0.25, 0.5, 1
    p.correction = &table;
    struct row
    {
        float pitch, level, semitones;
    };
    const row rows[] = {
        {48.0f, 0.0f, 1.0f},  {48.0f, 0.25f, 1.0f}, {48.0f, 0.375f, 1.5f}, {48.0f, 0.5f, 2.0f},
        {48.0f, 0.75f, 2.5f}, {48.0f, 1.0f, 3.0f},  {48.5f, 0.25f, 3.0f},  {49.0f, 0.5f, 6.0f},
        {30.0f, 0.25f, 1.0f}, {47.5f, 1.0f, 3.0f},
    };
    for (const row& r : rows)
        EXPECT_NEAR(synth_dsp_wind_correction(&p, p.params, r.pitch, r.level), r.semitones, 1e-5f)
            << r.pitch << " at " << r.level;
}

// A new note under a held gate starts a crossfade from the reads at the old
// length; a second one during it waits until it is over; while gliding,
// notes are not compared.
TEST(WindKernel, NoteChangeCrossfade)
{
    kernel_rig k(synth_dsp_cylysax_preset);
    k.set(0.8f, 60.0f);
    k.run(100);
    EXPECT_EQ(k.state.crossfading, 0);
    k.set(0.8f, 62.0f);
    k.run(1);
    EXPECT_EQ(k.state.crossfading, 1);
    const float toggle = k.state.body_toggle;
    k.set(0.8f, 64.0f);
    k.run(1);
    EXPECT_EQ(k.state.change_pending, 1);
    EXPECT_EQ(k.state.body_toggle, toggle);
    int blocks_until_done = 0;
    while (k.state.change_pending && blocks_until_done < 200)
    {
        k.run(1);
        ++blocks_until_done;
    }
    EXPECT_EQ(k.state.change_pending, 0);
    EXPECT_EQ(k.state.crossfading, 1);   // the held change is under way
    EXPECT_GT(blocks_until_done, 5);     // after the first crossfade (P41: about 12 ms)
    EXPECT_NE(k.state.body_toggle, toggle);

    kernel_rig g(synth_dsp_cylysax_preset);
    g.set(0.8f, 60.0f);
    g.run(100);
    g.input.glide = 1;
    g.set(0.8f, 61.5f);
    g.run(1);
    EXPECT_EQ(g.state.crossfading, 0);
    EXPECT_EQ(g.state.last_note, 61);
}

// Once its lines have held nothing but zeros for a line length with no
// breath, the kernel renders a block without touching them. That must give
// the very output and state of the full render: a note, its release into
// silence long enough to come to rest, then notes again, against the same
// run kept from resting.
TEST(WindKernel, RestingRenderMatchesTheFullRender)
{
    const synth_dsp_wind_preset_t* presets[] = {&synth_dsp_brass_preset, &synth_dsp_bass_brass_preset,
                                                &synth_dsp_flute_preset, &synth_dsp_pocketsax_preset,
                                                &synth_dsp_cylysax_preset};
    for (const synth_dsp_wind_preset_t* preset : presets)
    {
        // Level by block: a note, silence, a note at another pitch, silence, a note.
        auto script = [](kernel_rig& k, int b) {
            const bool sounding = b < 150 || (b >= 900 && b < 1000) || b >= 1800;
            k.set(sounding ? 0.7f : 0.0f, b < 900 ? 57.0f : b < 1800 ? 64.0f : 59.0f);
        };
        constexpr int blocks_run = 1900;
        kernel_rig resting(*preset), full(*preset);
        std::vector<float> a(size_t(blocks_run) * SYNTH_DSP_BLOCK), b(size_t(blocks_run) * SYNTH_DSP_BLOCK);
        int rested = 0;
        synth_dsp_seed_shared_random(7);
        for (int n = 0; n < blocks_run; ++n)
        {
            script(resting, n);
            synth_dsp_wind_voice_render(&resting.state, preset, &resting.input, resting.controls, &a[size_t(n) * SYNTH_DSP_BLOCK]);
            rested += resting.state.quiet_samples >= uint32_t(SYNTH_DSP_WIND_LINE);
        }
        synth_dsp_seed_shared_random(7);
        for (int n = 0; n < blocks_run; ++n)
        {
            script(full, n);
            full.state.quiet_samples = 0; // never at rest
            synth_dsp_wind_voice_render(&full.state, preset, &full.input, full.controls, &b[size_t(n) * SYNTH_DSP_BLOCK]);
        }
        EXPECT_GT(rested, 500) << "the silences come to rest";
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(resting.work.get(), full.work.get(), 2 * SYNTH_DSP_WIND_LINE * sizeof(float)), 0);
        full.state.quiet_samples = resting.state.quiet_samples;
        full.state.line1 = resting.state.line1;
        full.state.line2 = resting.state.line2;
        EXPECT_EQ(std::memcmp(&resting.state, &full.state, sizeof(synth_dsp_wind_voice_t)), 0);
    }
}

// Up to eight voices rendered side by side (synth_dsp_wind_voice_render_lanes)
// give each voice the output and state of its own render, to the bit, on the
// 4- and 8-lane types. The voices differ the way a chord does: one changes
// notes (a crossfade, a change held back, a glide), one plays a short note and
// comes to rest, one starts from rest later, one moves its controls and bend
// (voices 4..7 do the same a fifth lower); the groups take 2 to 8 voices.
TEST(WindKernel, LanesMatchVoiceByVoice)
{
    constexpr int voices = 8;
    constexpr int blocks_run = 700;
    auto script = [](kernel_rig& k, int v, int b) {
        switch (v % 4)
        {
        case 0:
            k.set(b < 150 ? 0.7f : 0.4f, b < 60 ? 57.0f : b < 61 ? 60.0f : b < 200 ? 62.0f : 61.5f);
            k.input.glide = b >= 200;
            k.input.bend = b >= 120 ? 0.3f : 0.0f;
            break;
        case 1: k.set(b < 40 || b >= 600 ? 0.8f : 0.0f, b < 600 ? 64.0f : 52.0f); break;
        case 2: k.set(b >= 100 ? 0.9f : 0.0f, 70.0f); break;
        default:
            k.set(0.5f, 45.0f);
            for (int c = 0; c < SYNTH_DSP_WIND_CONTROLS; ++c)
                k.controls[c] = b >= 250 ? 0.2f + 0.1f * float(c) : 0.0f;
            k.input.bend = b >= 300 ? -0.6f : 0.0f;
            break;
        }
        if (v >= 4)
            k.set(k.input.level, k.input.pitch - 7.0f);
    };
    struct row
    {
        const synth_dsp_wind_preset_t* preset;
        int count;
    };
    // And the branches no instrument takes: the inverse-fourth-power valve,
    // linear reads, note-rate pressure modulation, other taps.
    synth_dsp_wind_preset_t variant = synth_dsp_cylysax_preset;
    variant.params[10] = 0.3f;
    variant.valve_mode = 1;
    variant.interpolation = 1;
    variant.modulation_tap = 0;
    variant.tap_a = SYNTH_DSP_WIND_TAP_RADIATED;
    variant.tap_b = SYNTH_DSP_WIND_TAP_LINE2_INPUT;
    variant.low_note = 30;
    const row rows[] = {{&synth_dsp_brass_preset, 3},   {&synth_dsp_bass_brass_preset, 2},
                        {&synth_dsp_flute_preset, 4},   {&synth_dsp_pocketsax_preset, 4},
                        {&synth_dsp_cylysax_preset, 4}, {&variant, 4},
                        {&synth_dsp_brass_preset, 6},   {&synth_dsp_flute_preset, 8},
                        {&variant, 8}};
    using lanes_t = void (*)(synth_dsp_wind_voice_t* const*, const synth_dsp_wind_preset_t*,
                             const synth_dsp_wind_input_t* const*, const float* const*, float* const*,
                             const uint32_t* const*, int);
    // The target's lane types and the scalar ones (the same types on a target
    // without a vector unit), with their widths.
    struct form
    {
        lanes_t render;
        int width;
    };
    std::vector<form> forms = {{&synth_dsp_wind_voice_render_lanes<synth_dsp_f4_scalar>, 4},
                               {&synth_dsp_wind_voice_render_lanes<synth_dsp_f8_scalar>, 8}};
    if (!std::is_same_v<synth_dsp_f4, synth_dsp_f4_scalar>)
    {
        forms.push_back({&synth_dsp_wind_voice_render_lanes<synth_dsp_f4>, 4});
        forms.push_back({&synth_dsp_wind_voice_render_lanes<synth_dsp_f8>, 8});
    }
#if SYNTH_DSP_LANES_AVX2
    // The 256-bit form, where the processor runs it.
    if (synth_dsp_avx2_lanes_available())
        forms.push_back({&synth_dsp_wind_voice_render_lanes_avx2, 8});
#endif
    for (const row& r : rows)
    {
        std::vector<std::unique_ptr<kernel_rig>> alone;
        for (int v = 0; v < r.count; ++v)
            alone.push_back(std::make_unique<kernel_rig>(*r.preset));
        std::vector<float> expected(size_t(blocks_run) * voices * SYNTH_DSP_BLOCK);
        synth_dsp_seed_shared_random(11);
        for (int b = 0; b < blocks_run; ++b)
            for (int v = 0; v < r.count; ++v)
            {
                script(*alone[size_t(v)], v, b);
                synth_dsp_wind_voice_render(&alone[size_t(v)]->state, r.preset, &alone[size_t(v)]->input,
                                            alone[size_t(v)]->controls,
                                            &expected[(size_t(b) * voices + size_t(v)) * SYNTH_DSP_BLOCK]);
            }
        float loudest = 0.0f;
        for (float x : expected)
            loudest = std::isfinite(x) && std::fabs(x) > loudest ? std::fabs(x) : std::isfinite(x) ? loudest : 1e9f;
        EXPECT_TRUE(loudest > 0.01f && loudest < 100.0f) << "preset " << int(r.preset->low_note) << ": " << loudest;

        for (size_t f = 0; f < forms.size(); ++f)
        {
            if (r.count > forms[f].width)
                continue;
            std::vector<std::unique_ptr<kernel_rig>> side;
            for (int v = 0; v < r.count; ++v)
                side.push_back(std::make_unique<kernel_rig>(*r.preset));
            synth_dsp_seed_shared_random(11);
            int mixed_blocks = 0; // blocks with two voices breathing beside one at rest
            int first_difference = -1;
            for (int b = 0; b < blocks_run; ++b)
            {
                synth_dsp_wind_voice_t* states[voices];
                const synth_dsp_wind_input_t* inputs[voices];
                const float* controls[voices];
                alignas(16) float out[voices][SYNTH_DSP_BLOCK];
                float* outputs[voices];
                uint32_t drawn[voices][SYNTH_DSP_BLOCK];
                const uint32_t* noise[voices];
                int resting = 0;
                for (int v = 0; v < r.count; ++v)
                {
                    kernel_rig& k = *side[size_t(v)];
                    script(k, v, b);
                    resting += k.state.quiet_samples >= uint32_t(SYNTH_DSP_WIND_LINE) && k.state.breath == 0.0f;
                    states[v] = &k.state;
                    inputs[v] = &k.input;
                    controls[v] = k.controls;
                    outputs[v] = out[v];
                    // Every other block the noise is drawn ahead, in voice order.
                    if (b % 2 == 1)
                        nextSharedRandomBlock(drawn[v], SYNTH_DSP_BLOCK);
                    noise[v] = b % 2 == 1 ? drawn[v] : nullptr;
                }
                mixed_blocks += resting >= 1 && r.count - resting >= 2;
                forms[f].render(states, r.preset, inputs, controls, outputs, noise, r.count);
                for (int v = 0; v < r.count && first_difference < 0; ++v)
                    if (std::memcmp(out[v], &expected[(size_t(b) * voices + size_t(v)) * SYNTH_DSP_BLOCK],
                                    sizeof out[v]) != 0)
                        first_difference = b;
            }
            EXPECT_EQ(first_difference, -1) << "preset " << int(r.preset->low_note) << ", form " << f;
            if (r.count >= 3)
            {
                EXPECT_GT(mixed_blocks, 50) << "preset " << int(r.preset->low_note) << ": a voice rests beside the lanes";
            }
            for (int v = 0; v < r.count; ++v)
            {
                kernel_rig& a = *alone[size_t(v)];
                kernel_rig& l = *side[size_t(v)];
                EXPECT_EQ(std::memcmp(a.work.get(), l.work.get(), 2 * SYNTH_DSP_WIND_LINE * sizeof(float)), 0) << v;
                synth_dsp_wind_voice_t state = l.state;
                state.line1 = a.state.line1;
                state.line2 = a.state.line2;
                EXPECT_EQ(std::memcmp(&a.state, &state, sizeof state), 0) << "voice " << v << ", form " << f;
            }
        }
    }
}

// The 4-point Hermite read goes through the samples and reproduces a
// quadratic between them.
TEST(WindKernel, HermiteRead)
{
    float line[8];
    for (int i = 0; i < 8; ++i)
        line[i] = 0.5f * float(i * i) - float(i) + 2.0f;
    for (float x : {1.0f, 2.25f, 3.5f, 4.75f})
        EXPECT_NEAR(synth_dsp_wind_hermite(line, 7, x), 0.5f * x * x - x + 2.0f, 1e-5f) << x;
}

// Brass: the Reflection byte moves the reflection control once per block
// with 0.93323338, 90 % of a step after about 33 blocks. Flute reads only
// byte 4. A replicant plays the source's kind bytes at its own pitch bytes.
TEST(WindModels, Controls)
{
    rig::osc_rig brass(16);
    brass.set_pitch(60);
    brass.params[synth_dsp_wind_brass_model::reflection_byte] = 127;
    auto& b = *static_cast<synth_dsp_osc_brass*>(brass.module());
    brass.run(1);
    EXPECT_NEAR(b.reflection, 1.0f - 0.93323338f, 1e-6f);
    brass.run(32);
    EXPECT_NEAR(b.reflection, 1.0f - std::pow(0.93323338f, 33.0f), 1e-4f);
    EXPECT_GT(b.reflection, 0.89f);

    auto flute = [](uint8_t extra) {
        rig::osc_rig r(18);
        r.set_pitch(72);
        for (int byte = 5; byte <= 7; ++byte)
            r.params[byte] = extra;
        return r.run(200);
    };
    EXPECT_EQ(flute(0), flute(127));

    rig::osc_rig replicant(19);
    replicant.set_pitch(60);
    replicant.level = 0.842378f; // its top level breakpoint
    uint8_t own[SYNTH_DSP_SLOT_BYTES] = {60, 1, 76, 64}; // an octave above the source's
    replicant.own_params = own;
    const std::vector<float> out = replicant.run(1400);
    EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(rig::blocks(out, 1200, 200), 300.0, 800.0), rig::note_hz(72.0)),
                0.0, 6.0);
}
