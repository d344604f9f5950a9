// The FM operator: pitch at every rate, the waveforms of the morph, index,
// through-zero and damping, and its level from the first mapping to its
// extra destination, else the expression.
#include "engine/effects/fm_operator.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr uint8_t fm_operator = 29;

// An operator on the Main bus at note `note` of pitch source 1, full expression.
struct operator_rig : rig::fx_rig
{
    explicit operator_rig(float note = 69.0f, std::initializer_list<std::pair<int, uint8_t>> bytes = {})
        : rig::fx_rig(fm_operator)
    {
        const uint8_t defaults[] = {fm_operator, 0, 64, 8, 0, 1, 64, 64, 0, 0, 1, 0};
        std::copy(std::begin(defaults), std::end(defaults), params);
        for (const auto& [b, v] : bytes)
            params[b] = v;
        pitch_table[1] = note;
        expression_levels[1] = 1.0f;
        feed_main = false; // a silent modulator unless a test feeds one
    }
    const synth_dsp_fx_fm_operator& op() const { return *static_cast<const synth_dsp_fx_fm_operator*>(module()); }
};

TEST(FmOperator, PlaysItsPitchAtEveryRate)
{
    struct row
    {
        float note;
        uint8_t oversampling, semitone;
        double note_heard;
    };
    const row rows[] = {
        {69, 0, 64, 69}, {69, 1, 64, 69}, {69, 2, 64, 69}, {57, 0, 76, 69}, {100, 2, 64, 100},
        {5, 1, 64, 13}, // below 13 the 2x render is held at note 1 of the 96 kHz stream: note 13
        {5, 2, 64, 25},
    };
    for (const row& r : rows)
    {
        operator_rig o(r.note, {{11, r.oversampling}, {6, r.semitone}});
        o.run(100);
        const auto out = o.run(1000).main;
        EXPECT_NEAR(rig::cents(rig::frequency_zero_crossings(out), rig::note_hz(r.note_heard)), 0.0, 3.0)
            << r.note << " at " << int(r.oversampling);
        EXPECT_GT(rig::peak(out), 0.5f);
    }
}

TEST(FmOperator, WaveformMorphHarmonics)
{
    // Harmonics 2, 3 and 5 against the fundamental at a low note, where the
    // edge corrections do not matter. The soft clip at the output bends every
    // shape a little (the sine gains a third harmonic of 0.06, the square's
    // and triangle's ratios shrink), so each range brackets the shape's own.
    struct row
    {
        uint8_t waveform;
        double h2[2], h3[2], h5[2];
    };
    const row rows[] = {
        {0, {0, 0.001}, {0.05, 0.075}, {0, 0.008}},        // sine
        {32, {0, 0.001}, {0.04, 0.06}, {0.015, 0.025}},    // triangle: odd harmonics, steeply falling
        {64, {0.4, 0.5}, {0.26, 0.33}, {0.15, 0.2}},       // saw: every harmonic, about 1/n
        {96, {0, 0.001}, {0.31, 0.34}, {0.18, 0.21}},      // square: odd harmonics, 1/n
        {127, {0.98, 1.0}, {0.98, 1.0}, {0.98, 1.0}},      // 1% pulse: nearly flat
    };
    for (const row& r : rows)
    {
        operator_rig o(45.0f, {{4, r.waveform}});
        o.run(1000); // the waveform control glides there
        const auto out = o.run(1000).main;
        const double f = rig::note_hz(45.0);
        const double h1 = rig::tone_amplitude(out, f);
        const double h[3] = {rig::tone_amplitude(out, 2 * f) / h1, rig::tone_amplitude(out, 3 * f) / h1,
                             rig::tone_amplitude(out, 5 * f) / h1};
        const double* ranges[3] = {r.h2, r.h3, r.h5};
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_GE(h[k], ranges[k][0]) << "waveform " << int(r.waveform) << ", harmonic " << (k == 2 ? 5 : k + 2);
            EXPECT_LE(h[k], ranges[k][1]) << "waveform " << int(r.waveform) << ", harmonic " << (k == 2 ? 5 : k + 2);
        }
    }
}

TEST(FmOperator, IndexThroughZeroAndDamping)
{
    // Index 0: the modulator has no effect on the phase.
    rig::script_t noise;
    noise.input = rig::signal::noise;
    operator_rig quiet(60.0f, {{2, 0}}), modulated(60.0f, {{2, 0}});
    modulated.feed_main = true;
    EXPECT_EQ(quiet.run(50).main, modulated.run(50, noise).main);

    // A DC modulator with index x scale x m = -2 turns (depth m + 1) to -1.
    // Through zero the phase runs backwards at the note's rate; without, the
    // increment stops at 0.001.
    rig::script_t dc;
    dc.input = rig::signal::dc;
    dc.amplitude = -2.0f / (0.5f * (0.7734375f * 8.0f + 1.0f));
    const float increment = float(rig::note_hz(60.0) / 48000.0);
    for (uint8_t through_zero : {0, 1})
    {
        operator_rig o(60.0f, {{10, through_zero}});
        o.feed_main = true;
        o.run(300, dc);
        const float before = o.op().core.phase;
        o.run(1, dc);
        float moved = o.op().core.phase - before;
        moved -= std::floor(moved + 0.5f); // the step per block, -0.5..0.5
        EXPECT_NEAR(moved, through_zero ? -48.0f * increment : 48.0f * 0.001f, 2e-4f) << int(through_zero);
    }

    // Damping 127: the index gain at note 127 is 1 - 1 = 0, at note 63 about 1 - 0.0096.
    for (const auto& [note, gain] : {std::pair{127.0f, 0.0f}, {63.0f, 1.0f - 0.0096f}, {30.0f, 1.0f - 0.00078f}})
    {
        operator_rig o(note, {{9, 127}});
        o.run(300);
        EXPECT_NEAR(o.op().core.index_gain, gain, 5e-4f) << note;
    }
}

TEST(FmOperator, LevelFromTheFirstMappingToItsLevelElseTheExpression)
{
    struct row
    {
        const char* what;
        float expression;
        std::initializer_list<std::tuple<int, uint8_t, uint8_t, float>> slots; // slot, module, extra index, value
        float level;
    };
    const row rows[] = {
        {"no mapping: the expression", 0.6f, {}, 0.6f},
        {"no mapping, no expression: silent", 0.0f, {}, 0.0f},
        {"a mapping to its level", 0.6f, {{5, 11, 0, 0.3f}}, 0.3f},
        {"the first of two", 0.6f, {{2, 11, 0, 0.8f}, {5, 11, 0, 0.3f}}, 0.8f},
        {"a mapping at -9999 (no contribution) counts as none", 0.6f, {{5, 11, 0, -9999.0f}}, 0.6f},
        {"another module's level", 0.6f, {{5, 12, 0, 0.3f}}, 0.6f},
        {"another extra destination", 0.6f, {{5, 11, 1, 0.3f}}, 0.6f},
    };
    for (const row& r : rows)
    {
        operator_rig o;
        o.expression_levels[1] = r.expression;
        for (const auto& [slot, module, extra, value] : r.slots)
        {
            o.slots.modules[slot] = module;
            o.slots.saved[slot] = extra;
            o.slots.values[slot] = value;
        }
        o.run(100);
        EXPECT_FLOAT_EQ(o.op().level, r.level) << r.what;
    }

    // A level mapping at 0 silences the operator within a few milliseconds.
    operator_rig o;
    o.run(100);
    o.slots.modules[0] = 11;
    o.slots.saved[0] = 0;
    o.slots.values[0] = 0.0f;
    const auto out = o.run(20).main;
    EXPECT_GT(rig::peak(std::span(out).subspan(0, 48)), 0.5f);
    EXPECT_LT(rig::peak(std::span(out).subspan(out.size() - 48)), 0.05f);
}

TEST(FmOperator, RendersTheSameThroughEveryPathOfTheCore)
{
    // The core renders a block in one of several ways: with or without
    // self-modulation, forward-only or through zero, at each rate, and with a
    // shape known for the whole block or found sample by sample where the
    // waveform glides across a shape's end within it. The waveform here
    // sweeps the whole morph up and down, with pauses, over a noise
    // modulator; each row's output is pinned to the bit by its hash.
    struct row
    {
        uint8_t selfmod, through_zero, oversampling;
        uint64_t hash;
    };
    const row rows[] = {
        {0, 1, 0, 0xe23f07a63c0de505}, {0, 0, 0, 0x73a9371131c69611},  {90, 1, 0, 0xa99ca0d5d2668818},
        {90, 0, 0, 0x677909c01bde533d}, {0, 1, 1, 0x05ee7e5a1816c962}, {60, 1, 2, 0x3767cedba2450efc},
    };
    for (const row& r : rows)
    {
        operator_rig o(57.0f, {{2, 100}, {8, r.selfmod}, {10, r.through_zero}, {11, r.oversampling}});
        o.feed_main = true;
        o.modulate(4, 3, 0.0f);
        rig::script_t script;
        script.input = rig::signal::noise;
        script.amplitude = 0.5f;
        script.before_block = [&o](int block) {
            const int t = block % 160; // up over 60 blocks, hold 20, down over 60, hold 20
            const float x = t < 60 ? float(t) / 60.0f : t < 80 ? 1.0f : t < 140 ? float(140 - t) / 60.0f : 0.0f;
            o.slots.values[3] = 127.0f * x;
        };
        const auto out = o.run(480, script).main;
        uint64_t hash = 0xCBF29CE484222325ull;
        for (const float x : out)
            hash = (hash ^ std::bit_cast<uint32_t>(x)) * 0x100000001B3ull;
        EXPECT_EQ(hash, r.hash) << "self-modulation " << int(r.selfmod) << ", through zero " << int(r.through_zero)
                                << ", oversampling " << int(r.oversampling) << std::hex << ": 0x" << hash;
    }
}

// One voice's operator for the lane form's test: its bytes, note and modulator.
struct lane_voice : rig::voice_inputs
{
    rig::module_memory memory{SYNTH_DSP_FX_STORAGE_SIZE, SYNTH_DSP_FX_WORK_SIZE, 0};
    synth_dsp_fx* fx = nullptr;
    alignas(16) float main[SYNTH_DSP_BLOCK] = {}, aux[SYNTH_DSP_BLOCK] = {}, work[4][SYNTH_DSP_BLOCK] = {};
    synth_dsp_fx_context_t ctx{};

    lane_voice()
    {
        fx = synth_dsp_fx_create(fm_operator, memory.storage(), memory.work());
        ctx = fx_context(main, aux, work);
        expression_levels[1] = 1.0f;
    }
    ~lane_voice() { synth_dsp_fx_destroy(fx); }
    const synth_dsp_fx_fm_operator& op() const { return *static_cast<const synth_dsp_fx_fm_operator*>(fx); }
};

// A lane's setting: its bytes 4 and 8..11, its note, and a block from which
// its waveform glides across the shapes and its oversampling changes (0: never).
struct lane_setting
{
    const char* what;
    uint8_t waveform, selfmod, damping, through_zero, oversampling;
    float note;
    int change_at;
};

const lane_setting lane_settings[] = {
    {"the costliest setting", 0, 31, 0, 1, 2, 57.0f, 0},
    {"4x, high note, full self-modulation", 0, 127, 0, 1, 2, 120.0f, 0},
    {"2x triangle, forward only", 32, 90, 64, 0, 1, 45.0f, 0},
    {"plain rate, self-modulated saw", 64, 60, 0, 1, 0, 69.0f, 0},
    {"4x without self-modulation", 96, 0, 127, 1, 2, 100.0f, 0},
    {"plain rate without self-modulation", 0, 0, 0, 0, 0, 33.0f, 0},
    {"4x pulse, damped, gliding across the shapes", 127, 31, 127, 1, 2, 84.0f, 6},
    {"self-modulated, from the plain rate to 2x", 16, 45, 30, 1, 0, 62.0f, 10},
    {"self-modulated, from 4x to the plain rate", 0, 31, 0, 0, 2, 50.0f, 14},
};
constexpr int lane_setting_count = int(std::size(lane_settings));

// `count` voices from setting `first` on over 24 blocks, through process()
// (lanes null) or the lane form: every block's bus and each object's state.
// With `fixed` every voice plays those bytes instead, at note `first` + 9 per
// voice, at expression `level`.
std::vector<uint32_t> run_lanes(int count, int first, synth_dsp_fx_lanes_t lanes, const uint8_t* fixed = nullptr,
                                float level = 1.0f)
{
    std::vector<std::unique_ptr<lane_voice>> voices;
    for (int l = 0; l < count; ++l)
        voices.push_back(std::make_unique<lane_voice>());
    std::vector<uint32_t> out;
    uint32_t seed = 0x2545F491u;
    for (int b = 0; b < 24; ++b)
    {
        synth_dsp_fx* fx[SYNTH_DSP_FX_LANES];
        const synth_dsp_fx_context_t* ctx[SYNTH_DSP_FX_LANES];
        for (int l = 0; l < count; ++l)
        {
            lane_voice& v = *voices[size_t(l)];
            const lane_setting& r = lane_settings[(first + l) % lane_setting_count];
            const bool changed = r.change_at > 0 && b >= r.change_at;
            const uint8_t bytes[] = {fm_operator, 0, 100, 63, r.waveform, 1, 64, 64, r.selfmod, r.damping,
                                     r.through_zero, r.oversampling};
            std::copy(std::begin(bytes), std::end(bytes), v.params);
            if (changed && r.change_at % 4 == 2)
                v.params[4] = uint8_t((r.waveform + 5 * (b - r.change_at)) % 128);
            if (changed && r.change_at % 4 != 2)
                v.params[11] = uint8_t(r.oversampling == 0 ? 1 : 0);
            v.pitch_table[1] = r.note;
            if (fixed != nullptr)
            {
                std::copy(fixed, fixed + 12, v.params);
                v.pitch_table[1] = float(first + 9 * l);
                v.expression_levels[1] = level;
            }
            for (float& x : v.main)
                x = 0.5f * float(int32_t(seed = seed * 1664525u + 1013904223u)) * 0x1p-31f;
            fx[l] = v.fx;
            ctx[l] = &v.ctx;
        }
        rig::process_fx(lanes, fx, ctx, count);
        for (int l = 0; l < count; ++l)
            for (const float x : voices[size_t(l)]->main)
                out.push_back(std::bit_cast<uint32_t>(x));
    }
    for (int l = 0; l < count; ++l)
    {
        const synth_dsp_fx_fm_operator& op = voices[size_t(l)]->op();
        const synth_dsp_fm_core_t& c = op.core;
        for (const float x : {c.phase, c.triangle, c.saw, c.pulse, c.waveform, c.depth, c.damping, c.selfmod,
                              c.increment, c.index_gain, c.last_output, op.level})
            out.push_back(std::bit_cast<uint32_t>(x));
        out.push_back(uint32_t(c.half) << 8 | c.pulse_high);
    }
    return out;
}

TEST(FmOperator, LaneFormGivesWhatEachVoiceGivesAlone)
{
    // Voices at different rates, shapes and self-modulation meet in one group:
    // the oversampled ones and those at the plain rate, self-modulated or not,
    // and lanes that change rate or glide across the shapes on the way.
    using unit = synth_dsp_lane_unit;
    int forms = 0;
    for (const unit u : {unit::scalar, unit::target, unit::avx2})
    {
        const synth_dsp_fx_lanes_t form = synth_dsp_fx_lane_form(fm_operator, u);
        if (form == nullptr)
            continue;
        ++forms;
        for (const int count : {8, 7, 5, 4, 3, 1})
            for (const int first : {0, 3, 6})
                EXPECT_TRUE(run_lanes(count, first, form) == run_lanes(count, first, nullptr))
                    << "unit " << int(u) << ", " << count << " voices from " << lane_settings[first].what;
    }
#if defined(__SSE2__)
    EXPECT_GE(forms, 2); // the scalar lane type's and the target's own
#else
    EXPECT_GE(forms, 1); // no vector lane type on this target
#endif
}

TEST(FmOperator, LaneFormAtTheScansCostliestSetting)
{
    // Every voice a sine 63 semitones up, through zero and self-modulated: the
    // notes from low (below the top) to those held at the top note, silenced
    // by the level (the bus keeps only the signs of its zeros) and sounding.
    const uint8_t costliest[] = {fm_operator, 0, 64, 8, 0, 1, 127, 64, 31, 0, 1, 0};
    using unit = synth_dsp_lane_unit;
    for (const unit u : {unit::scalar, unit::target, unit::avx2})
    {
        const synth_dsp_fx_lanes_t form = synth_dsp_fx_lane_form(fm_operator, u);
        if (form == nullptr)
            continue;
        for (const float level : {0.0f, 1.0f})
            for (const int count : {8, 7, 5, 4, 3, 1})
                for (const int first : {0, 40, 64})
                    EXPECT_TRUE(run_lanes(count, first, form, costliest, level) ==
                                run_lanes(count, first, nullptr, costliest, level))
                        << "unit " << int(u) << ", level " << level << ", " << count << " voices from note " << first;
    }
}

} // namespace
