// Signal chain of the voice render: level and pan laws, the audio-input
// sources, monitor points, reverb bypass, volume and the patch-change fade,
// lamps and CC outputs.
//
// Most cases render two voices of one engine on the same patch: voice 0
// listens to oscillator 1 (its output is the raw oscillator after volume and
// fade), voice 1 plays normally, so the ratio of the two is the gain of the
// mix stages between them.
#include "engine/catalogue/catalogue.h"
#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/smoothing.h"
#include "engine/effects/fx.h"
#include "engine/voice/voice.h"
#include "engine/voice/voice_mappings.h"
#include "engine/voice/voice_signal.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"
#include "support/reference_patches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace
{

constexpr int signal_frames = SYNTH_DSP_BLOCK;
constexpr uint8_t SINE = 34;
constexpr uint8_t REVERB_FX = 34;

struct rendered_t
{
    std::vector<float> left, right;
    std::vector<uint32_t> results;
};

// Least-squares gain of y against x.
double gain_of(std::span<const float> y, std::span<const float> x)
{
    double xy = 0.0, xx = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        xy += double(x[i]) * y[i];
        xx += double(x[i]) * x[i];
    }
    return xx > 0.0 ? xy / xx : 0.0;
}

class SignalChain : public testing::Test
{
protected:
    static void SetUpTestSuite() { engine = synth_dsp_engine_create(); }
    static void TearDownTestSuite()
    {
        synth_dsp_engine_destroy(engine);
        engine = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(engine, nullptr);
        // A patch that plays a sine at note 64 on oscillator 1, straight to
        // the left channel at full volume, reverb bypassed; every other level 0.
        std::memset(&patch, 0, sizeof patch);
        patch.bytes[0] = 127; // volume
        patch.bytes[64] = 1;  // reverb bypass
        set_osc(0, SINE);
        for (int v = 0; v < 2; ++v)
            fresh_voice(v);
    }

    // A voice as construction leaves it, then reset on the test's patch.
    void fresh_voice(int v)
    {
        synth_dsp_voice_t* voice = &engine->voices[v];
        synth_dsp_voice_clear_modules(voice);
        std::memset(static_cast<void*>(voice), 0, sizeof *voice);
        synth_dsp_voice_init(voice, engine->work_pool[v]);
        notes[v] = engine->notes[v];
        notes[v].note = 64;
        notes[v].velocity = 1.0f;
        time_ms[v] = 0;
    }

    void set_osc(int slot, uint8_t kind)
    {
        uint8_t* b = patch.bytes + METAPATCH_OSC_OFFSET + slot * METAPATCH_OSC_BYTES;
        std::memset(b, 0, METAPATCH_OSC_BYTES);
        if (kind != 0)
        {
            b[0] = kind;
            b[1] = 0;  // the fixed pitch source: note 64
            b[2] = 64; // no offset
            b[3] = 64;
        }
    }

    synth_dsp_voice_t* voice(int v) { return &engine->voices[v]; }

    // Renders blocks of voice v. Input blocks, when given, hold blocks x 48 samples.
    rendered_t render(int v, int blocks, int32_t monitor = SYNTH_DSP_MONITOR_OFF, uint8_t pending = 0,
                      float master_gain = 1.0f, const std::vector<float>* in_left = nullptr,
                      const std::vector<float>* in_right = nullptr, float* followers = nullptr)
    {
        rendered_t r;
        float left[signal_frames], right[signal_frames];
        for (int b = 0; b < blocks; ++b)
        {
            const float* il = in_left ? in_left->data() + size_t(b) * signal_frames : synth_dsp_zero_block;
            const float* ir = in_right ? in_right->data() + size_t(b) * signal_frames : synth_dsp_zero_block;
            r.results.push_back(synth_dsp_voice_render(voice(v), &notes[v], il, ir, left, right, master_gain, &patch,
                                                       pending, 0, time_ms[v]++, &synth_dsp_equal_tuning, followers,
                                                       monitor));
            r.left.insert(r.left.end(), left, left + signal_frames);
            r.right.insert(r.right.end(), right, right + signal_frames);
        }
        return r;
    }

    // Voice 0 listening to oscillator 1 and voice 1 playing, both settled for
    // `settle` blocks; returns the measured left and right gains of voice 1.
    std::pair<double, double> mix_gains(int settle = 300, int measure = 20)
    {
        render(0, settle, SYNTH_DSP_MONITOR_OSC1);
        render(1, settle);
        const rendered_t ref = render(0, measure, SYNTH_DSP_MONITOR_OSC1);
        const rendered_t out = render(1, measure);
        EXPECT_GT(rig::rms(ref.left), 0.3f);
        return {gain_of(out.left, ref.left), gain_of(out.right, ref.left)};
    }

    static inline synth_dsp_engine_t* engine = nullptr;
    metapatch_t patch;
    synth_dsp_voice_note_t notes[2];
    uint32_t time_ms[2];
};

// --- levels and pan -----------------------------------------------------------------------------------

TEST_F(SignalChain, OscillatorLevelsAreSquaredAndPanIsLinear)
{
    struct
    {
        const char* what;
        uint8_t main_osc, main_level, main_pan, aux_osc, aux_level, aux_pan;
        double left, right;
    } cases[] = {
        {"Main level 64 gives 0.25", 64, 127, 0, 0, 0, 0, 0.25, 0.0},
        {"Main level 127, output level 64 (linear)", 127, 64, 0, 0, 0, 0, 0.5, 0.0},
        {"pan 127 is all right", 127, 127, 127, 0, 0, 0, 0.0, 1.0},
        {"pan 64 splits evenly", 127, 127, 64, 0, 0, 0, 0.5, 0.5},
        {"pan 32", 127, 127, 32, 0, 0, 0, 0.75, 0.25},
        {"Aux bus alone", 0, 127, 0, 64, 127, 127, 0.0, 0.25},
        {"Aux output level 0 mutes it", 0, 127, 0, 127, 0, 0, 0.0, 0.0},
        {"both buses", 127, 127, 0, 127, 127, 127, 1.0, 1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        patch.bytes[32] = c.main_osc;
        patch.bytes[36] = c.main_level;
        patch.bytes[38] = c.main_pan;
        patch.bytes[48] = c.aux_osc;
        patch.bytes[52] = c.aux_level;
        patch.bytes[54] = c.aux_pan;
        for (int v = 0; v < 2; ++v)
            fresh_voice(v);
        const auto [left, right] = mix_gains();
        EXPECT_NEAR(left, c.left, 1e-3);
        EXPECT_NEAR(right, c.right, 1e-3);
    }
}

TEST_F(SignalChain, ExpressionMappingsSetTheOscillatorLevels)
{
    // Constant x 0.5 into the Patch expression: the oscillators' default level
    // of 1 gives way to 0.5; oscillator 1 adds 0.25 of its own. Its Main gain
    // then settles at (level x 1)^2.
    set_osc(1, SINE);
    patch.bytes[32] = patch.bytes[33] = 127;
    patch.bytes[36] = 127;
    auto map = [&](int k, uint8_t module, uint8_t amount) {
        uint8_t* m = patch.bytes + METAPATCH_MAPPING_OFFSET + k * METAPATCH_MAPPING_BYTES;
        const metapatch_module_t* kind = metapatch_find_module_kind(&patch, module);
        uint8_t d = 0;
        while (kind->destinations[d] != METAPATCH_DESTINATION_EXTRA)
            ++d;
        const uint8_t bytes[METAPATCH_MAPPING_BYTES] = {METAPATCH_VALUE_SOURCE_CONSTANT, module, d, amount, 0, 127, 64,
                                                        0, 127, 0, 64};
        std::memcpy(m, bytes, sizeof bytes);
    };
    map(0, 0, 96);  // Patch expression 0.5
    map(1, 8, 80);  // oscillator 1 expression 0.25
    render(1, 300);
    EXPECT_NEAR(voice(1)->osc_levels[0][SYNTH_DSP_OSC_GAIN_MAIN], 0.75f * 0.75f, 1e-5f);
    EXPECT_NEAR(voice(1)->osc_levels[1][SYNTH_DSP_OSC_GAIN_MAIN], 0.25f, 1e-5f);

    // A level of 0 closes the oscillator's gate.
    map(0, 0, 64);
    map(1, 8, 64);
    render(1, 2);
    EXPECT_EQ(voice(1)->osc_previous_gates[0], 0);
    EXPECT_EQ(voice(1)->osc_previous_gates[1], 0);
}

TEST_F(SignalChain, OscillatorLevelIsTakenAfterTheRender)
{
    // The voice speech kind (49) smooths the slot level itself and hands the
    // smoothed level back: the Main gain follows that one, not the level the
    // voice passed in (1.0 here).
    constexpr uint8_t VOICE_SPEECH = 49;
    set_osc(0, VOICE_SPEECH);
    patch.bytes[32] = 127;
    patch.bytes[36] = 127;
    fresh_voice(1);
    render(1, 1);
    const double handed_back = 1.0 - 0.98627508 * 0.88; // the kind's first step from 0 towards 1
    const double ramp = 1.0 - std::pow(double(SYNTH_DSP_LEVEL_SMOOTHING), 48.0);
    EXPECT_NEAR(voice(1)->osc_levels[0][SYNTH_DSP_OSC_GAIN_MAIN], handed_back * handed_back * ramp, 1e-5);
    render(1, 400);
    EXPECT_NEAR(voice(1)->osc_levels[0][SYNTH_DSP_OSC_GAIN_MAIN], 1.0f, 1e-4f);
}

TEST_F(SignalChain, VolumeSettlesAtItsSquareAndTheFadeSquaresItAgain)
{
    struct
    {
        uint8_t volume;
        float master, t;
    } cases[] = {
        {127, 1.0f, 1.0f},
        {64, 1.0f, 0.25f},
        {127, 0.5f, 0.25f},
        {0, 1.0f, 0.0f},
        {127, 1.25f, 1.0f}, // clamped
    };
    patch.bytes[32] = 127;
    patch.bytes[36] = 127;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "volume " << int(c.volume) << " master " << c.master);
        patch.bytes[0] = 127;
        fresh_voice(0);
        render(0, 300, SYNTH_DSP_MONITOR_OSC1, 0, 1.0f);
        const rendered_t full = render(0, 20, SYNTH_DSP_MONITOR_OSC1, 0, 1.0f);

        patch.bytes[0] = c.volume;
        fresh_voice(1);
        render(1, 300, SYNTH_DSP_MONITOR_OSC1, 0, c.master);
        const rendered_t out = render(1, 20, SYNTH_DSP_MONITOR_OSC1, 0, c.master);
        EXPECT_EQ(voice(1)->outputs.volume, c.t);
        EXPECT_EQ(voice(1)->outputs.fade, c.t);
        EXPECT_NEAR(gain_of(out.left, full.left), c.t * c.t, 1e-4);
    }
}

// --- audio input -------------------------------------------------------------------------------------

TEST_F(SignalChain, AudioInputSources)
{
    const int blocks = 300;
    std::vector<float> in_left(size_t(blocks) * signal_frames), in_right(size_t(blocks) * signal_frames);
    for (size_t i = 0; i < in_left.size(); ++i)
    {
        in_left[i] = 0.8f * std::sin(2.0 * std::numbers::pi * 300.0 * double(i) / 48000.0);
        in_right[i] = 0.6f * std::sin(2.0 * std::numbers::pi * 700.0 * double(i) / 48000.0);
    }
    set_osc(0, 0);
    patch.bytes[35] = 64; // audio input into Main at 0.25
    patch.bytes[36] = 127;
    const size_t tail = size_t(blocks - 20) * signal_frames;
    struct
    {
        uint8_t source;
        float from_left, from_right; // expected share of each input
        bool noise;
    } cases[] = {
        {1, 1.0f, 0.0f, false}, {2, 0.0f, 1.0f, false}, {3, 0.5f, 0.5f, false},
        {0, 0.0f, 0.0f, true},  {7, 0.0f, 0.0f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "source " << int(c.source));
        patch.bytes[39] = c.source;
        fresh_voice(1);
        const rendered_t out = render(1, blocks, SYNTH_DSP_MONITOR_OFF, 0, 1.0f, &in_left, &in_right);
        const std::span<const float> got(out.left.data() + tail, 20 * signal_frames);
        const std::span<const float> l(in_left.data() + tail, 20 * signal_frames), r(in_right.data() + tail, 20 * signal_frames);
        if (c.noise)
        {
            // White noise of the shared table at 0.25: rms 0.25 / sqrt(3), unrelated to the input.
            EXPECT_NEAR(rig::rms(got), 0.25f / std::sqrt(3.0f), 0.02f);
            EXPECT_NEAR(gain_of(got, l), 0.0, 0.05);
            EXPECT_NEAR(gain_of(got, r), 0.0, 0.05);
        }
        else
        {
            double err = 0.0;
            for (size_t i = 0; i < got.size(); ++i)
                err = std::max(err, std::fabs(got[i] - 0.25 * (c.from_left * l[i] + c.from_right * r[i])));
            EXPECT_LT(err, 1e-4);
        }
        EXPECT_EQ(rig::peak(out.right), 0.0f); // pan 0
    }
}

// The noise block draws 48 values at once: the same values, in the same
// order, as 48 single draws, also across a refill of the table.
TEST(SharedRandomBlock, MatchesSingleDraws)
{
    for (uint32_t skip : {0u, 100u, 719u, 720u, 721u, 767u, 768u})
    {
        synth_dsp_seed_shared_random(0x1234ABCDull);
        for (uint32_t k = 0; k < skip; ++k)
            nextSharedRandom();
        uint32_t single[signal_frames + 1];
        for (uint32_t& x : single)
            x = nextSharedRandom();

        synth_dsp_seed_shared_random(0x1234ABCDull);
        for (uint32_t k = 0; k < skip; ++k)
            nextSharedRandom();
        uint32_t block[signal_frames];
        nextSharedRandomBlock(block, signal_frames);
        for (int k = 0; k < signal_frames; ++k)
            ASSERT_EQ(block[k], single[k]) << "skip " << skip << " draw " << k;
        EXPECT_EQ(nextSharedRandom(), single[signal_frames]) << "skip " << skip;
    }
}

// --- monitor points and the reverb ---------------------------------------------------------------------

TEST_F(SignalChain, MonitorPointsListenToTheirStage)
{
    patch.bytes[32] = 64; // oscillator 1 into Main at 0.25
    patch.bytes[36] = 127;
    patch.bytes[49] = 127; // oscillator 2 into Aux at 1
    set_osc(1, SINE);
    patch.bytes[METAPATCH_OSC_OFFSET + METAPATCH_OSC_BYTES + 2] = 76; // an octave up
    // Effect 1: a reverb on the Aux bus, fully dry, so the bus passes unchanged.
    uint8_t* fx = patch.bytes + METAPATCH_FX_OFFSET;
    const uint8_t reverb[] = {REVERB_FX, 1, 127, 0, 64, 64, 64};
    std::memcpy(fx, reverb, sizeof reverb);

    auto listen = [&](int32_t point) {
        fresh_voice(1);
        const rendered_t r = render(1, 200, point);
        EXPECT_EQ(r.left, r.right) << "point " << point;
        return std::vector<float>(r.left.end() - 20 * signal_frames, r.left.end());
    };
    const auto main_bus = listen(SYNTH_DSP_MONITOR_MAIN);
    const auto aux_bus = listen(SYNTH_DSP_MONITOR_AUX);
    EXPECT_GT(rig::rms(main_bus), 0.1f);
    EXPECT_GT(rig::rms(aux_bus), 0.5f);
    EXPECT_EQ(listen(SYNTH_DSP_MONITOR_FX1), aux_bus); // the bus the effect processes
    EXPECT_EQ(rig::peak(listen(SYNTH_DSP_MONITOR_FX1 + 1)), 0.0f); // an empty effect slot
    EXPECT_EQ(rig::peak(listen(SYNTH_DSP_MONITOR_OSC3)), 0.0f);    // an empty oscillator slot
    EXPECT_EQ(rig::peak(listen(SYNTH_DSP_MONITOR_REVERB)), 0.0f);  // the reverb is bypassed

    fx[1] = 2; // no such bus for this kind: nothing to hear
    EXPECT_EQ(rig::peak(listen(SYNTH_DSP_MONITOR_FX1)), 0.0f);
    fx[1] = 0;
    EXPECT_EQ(listen(SYNTH_DSP_MONITOR_FX1), main_bus);

    // With the reverb on, point 10 hears it.
    patch.bytes[64] = 0;
    patch.bytes[37] = 127;
    patch.bytes[65] = 127;
    EXPECT_GT(rig::rms(listen(SYNTH_DSP_MONITOR_REVERB)), 1e-3f);
}

TEST_F(SignalChain, BypassedReverbIgnoresDryWet)
{
    patch.bytes[32] = 127;
    patch.bytes[36] = 127;
    patch.bytes[37] = 127; // send the Main bus
    patch.bytes[65] = 127;
    patch.bytes[67] = 100;
    for (uint8_t bypass : {1, 0})
    {
        SCOPED_TRACE(testing::Message() << "bypass " << int(bypass));
        patch.bytes[64] = bypass;
        patch.bytes[66] = 0;
        fresh_voice(0);
        const rendered_t dry = render(0, 300); // the reverb answers after about 150 ms
        patch.bytes[66] = 127;
        fresh_voice(1);
        const rendered_t wet = render(1, 300);
        if (bypass)
        {
            EXPECT_EQ(dry.left, wet.left);
        }
        else
        {
            // Fully wet: the mono reverb in both channels, nothing of the dry left signal.
            EXPECT_GT(rig::rms(std::span(wet.right).last(20 * signal_frames)), 1e-3f);
            EXPECT_NEAR(gain_of(std::span(wet.left).last(20 * signal_frames), std::span(wet.right).last(20 * signal_frames)), 1.0, 1e-3);
        }
    }
}

// A bypassed reverb hears nothing, but its send gains move on as with the
// reverb on (a bypass lifted later starts from them): voice 0 bypassed, voice
// 1 on, the send levels changed while the gains are still on their way.
TEST_F(SignalChain, BypassedReverbSendsMoveAsWhenOn)
{
    patch.bytes[32] = 127;
    patch.bytes[36] = 127;
    patch.bytes[52] = 127;
    const uint8_t sends[][3] = {{127, 0, 127}, {20, 90, 60}, {0, 127, 127}, {64, 64, 0}};
    for (int v = 0; v < 2; ++v)
    {
        patch.bytes[64] = v == 0 ? 1 : 0;
        for (const auto& s : sends)
        {
            patch.bytes[37] = s[0];
            patch.bytes[53] = s[1];
            patch.bytes[65] = s[2];
            render(v, 7);
        }
    }
    const synth_dsp_output_states_t& bypassed = voice(0)->outputs;
    const synth_dsp_output_states_t& on = voice(1)->outputs;
    EXPECT_GT(on.main_send, 0.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(bypassed.main_send), std::bit_cast<uint32_t>(on.main_send));
    EXPECT_EQ(std::bit_cast<uint32_t>(bypassed.aux_send), std::bit_cast<uint32_t>(on.aux_send));
    EXPECT_EQ(std::bit_cast<uint32_t>(bypassed.reverb_input), std::bit_cast<uint32_t>(on.reverb_input));
}

// --- silent buses -------------------------------------------------------------------------------------

// Buses that hold nothing but zeros take the idle path through the output
// stages: only the smoothed gains move. Voice 1 runs the chain's stages as
// the render does, voice 0 the same stages told at the end that both buses
// carry sound; every block of each scene is the same to the bit, and so are
// the gains after it. The oscillator feeds a booster on Main; the scenes fall
// silent while the oscillator, output, send, volume and fade gains are still
// on their way, let the reverb's tail die out and come back to sound.
TEST_F(SignalChain, SilentBusesMoveTheirGainsAsTheFullPathDoes)
{
    struct scene_t
    {
        int blocks;
        uint8_t pending;
        std::initializer_list<std::pair<int, uint8_t>> bytes;
    };
    const scene_t scenes[] = {
        {120, 0, {{0, 127}, {32, 127}, {48, 100}, {36, 127}, {52, 90}, {38, 20}, {54, 100}, {37, 127}, {53, 64},
                  {64, 0}, {65, 127}, {66, 64}, {67, 20}}},
        {200, 0, {{32, 0}, {48, 0}, {36, 60}, {52, 0}, {0, 90}, {66, 127}, {37, 30}}}, // falls silent, gains moving
        {40, 1, {{38, 100}}},                                                          // the fade on silence
        {1200, 0, {{67, 0}, {68, 0}, {36, 127}}},                                      // the reverb comes to rest
        {60, 0, {{32, 127}, {52, 127}, {48, 127}, {66, 64}}},                          // sound again
    };
    reference::costly::effect(&patch, 0, 14); // booster
    // One block of voice v; returns whether it took the idle path.
    auto block = [&](int v, bool full, uint8_t pending, float* left, float* right, uint32_t& result) {
        synth_dsp_render_blocks_t b;
        synth_dsp_modulation_slots_t slots;
        synth_dsp_mappings_begin(&slots);
        synth_dsp_chain_t c;
        synth_dsp_voice_signal_begin(&c, voice(v), &notes[v], &b, &slots, &patch, synth_dsp_zero_block,
                                     synth_dsp_zero_block, nullptr, SYNTH_DSP_MONITOR_OFF);
        for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
            synth_dsp_voice_signal_effect(&c, i);
        if (full)
            c.main_silent = c.aux_silent = false;
        const bool idle = c.main_silent && c.aux_silent;
        result = synth_dsp_voice_signal_end(&c, left, right, 1.0f, pending);
        return idle;
    };
    int idle_blocks = 0;
    uint32_t most_quiet = 0;
    float last_left = 0.0f;
    for (const scene_t& scene : scenes)
    {
        for (const auto& [index, value] : scene.bytes)
            patch.bytes[index] = uint8_t(value);
        for (int n = 0; n < scene.blocks; ++n)
        {
            float full[2][signal_frames], idle[2][signal_frames];
            uint32_t full_result = 0, idle_result = 0;
            block(0, true, scene.pending, full[0], full[1], full_result);
            idle_blocks += block(1, false, scene.pending, idle[0], idle[1], idle_result);
            ASSERT_EQ(full_result, idle_result);
            ASSERT_EQ(std::memcmp(full, idle, sizeof full), 0) << "scene byte " << scene.bytes.begin()->first
                                                               << ", block " << n;
            ASSERT_EQ(std::memcmp(&voice(0)->outputs, &voice(1)->outputs, sizeof voice(0)->outputs), 0)
                << "scene byte " << scene.bytes.begin()->first << ", block " << n;
            most_quiet = std::max(most_quiet, voice(1)->reverb.quiet_samples);
            last_left = rig::peak(idle[0]);
        }
    }
    EXPECT_EQ(std::memcmp(voice(0)->osc_levels, voice(1)->osc_levels, sizeof voice(0)->osc_levels), 0);
    EXPECT_GT(idle_blocks, 1000); // the booster passed silence
    EXPECT_GE(most_quiet, uint32_t(SYNTH_DSP_REVERB_RING_FLOATS)); // the reverb came to rest
    EXPECT_GT(last_left, 0.01f); // and the voice sounds again
}

// After an effect the voice tells a bus silent only when every bit of every
// sample is clear: a single sample of anything else (-0.0, the smallest
// subnormal of either sign, NaN, sound) at any place of the block keeps it
// sounding. A VCA on Aux leaves Main as it was set here; the chain looks at it
// after the slot.
TEST_F(SignalChain, OneSetBitAnywhereKeepsABusSounding)
{
    uint8_t* fx = patch.bytes + METAPATCH_FX_OFFSET;
    fx[0] = 10; // the VCA
    fx[1] = 1;  // on Aux
    fx[2] = 127;
    const float values[] = {-0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                            std::nanf(""), 1.0f};
    auto silent_after = [&](int at, float value) {
        synth_dsp_render_blocks_t b;
        synth_dsp_modulation_slots_t slots;
        synth_dsp_mappings_begin(&slots);
        synth_dsp_chain_t c;
        synth_dsp_voice_signal_begin(&c, voice(0), &notes[0], &b, &slots, &patch, synth_dsp_zero_block,
                                     synth_dsp_zero_block, nullptr, SYNTH_DSP_MONITOR_OFF);
        if (at >= 0)
            b.main[at] = value;
        synth_dsp_voice_signal_effect(&c, 0);
        return c.main_silent;
    };
    EXPECT_TRUE(silent_after(-1, 0.0f));
    for (const float value : values)
        for (int at = 0; at < SYNTH_DSP_BLOCK; ++at)
            ASSERT_FALSE(silent_after(at, value)) << "sample " << at << " bits " << std::bit_cast<uint32_t>(value);
}

// A run of ladder slots renders in the voice's chain as its slots one after
// another would (voice 1 runs them one by one in the render's stages), to the
// bit: the outputs, the lamps after every slot and a listen point inside or at
// the end of a run, with a slot on the Aux bus that splits the run.
TEST_F(SignalChain, LadderRunsRenderAsTheirSlotsInTurn)
{
    constexpr uint8_t LADDER = 8;
    struct case_t
    {
        const char* name;
        int first, last; // the ladder slots
        int aux_slot;    // a slot on the Aux bus, or -1
        int32_t listen;  // monitor point
    };
    const case_t cases[] = {
        {"five ladders, lamps", 0, 4, -1, SYNTH_DSP_MONITOR_OFF},
        {"five ladders, listening after the second", 0, 4, -1, SYNTH_DSP_MONITOR_FX1 + 1},
        {"five ladders, the third on Aux, listening after the fourth", 0, 4, 2, SYNTH_DSP_MONITOR_FX1 + 3},
        {"two ladders after an empty slot, listening after the last", 2, 3, -1, SYNTH_DSP_MONITOR_FX1 + 3},
    };
    patch.bytes[32] = 127; // oscillator 1 into Main and Aux
    patch.bytes[36] = 127;
    patch.bytes[48] = 90;
    for (const case_t& c : cases)
    {
        std::memset(patch.bytes + METAPATCH_FX_OFFSET, 0, SYNTH_DSP_FX_SLOTS * METAPATCH_FX_BYTES);
        for (int i = c.first; i <= c.last; ++i)
            reference::set_slot(patch.bytes + METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES,
                                {LADDER, uint8_t(i == c.aux_slot), uint8_t(127 - 9 * i), uint8_t(3 * i % 11),
                                 uint8_t(40 + 17 * i), uint8_t(60 + 15 * i), uint8_t(30 * i % 128)});
        float activity[2][SYNTH_DSP_STAGE_ACTIVITY] = {};
        float followers[2][SYNTH_DSP_FOLLOWERS] = {};
        for (int v = 0; v < 2; ++v)
        {
            fresh_voice(v);
            voice(v)->monitor.activity = activity[v];
        }
        float sounding = 0.0f;
        for (int n = 0; n < 40; ++n)
        {
            float out[2][2][signal_frames];
            for (int v = 0; v < 2; ++v)
            {
                synth_dsp_render_blocks_t b;
                synth_dsp_modulation_slots_t slots;
                synth_dsp_mappings_begin(&slots);
                if (v == 0)
                {
                    synth_dsp_voice_signal_chain(voice(v), &notes[v], &b, &slots, &patch, synth_dsp_zero_block,
                                                 synth_dsp_zero_block, out[v][0], out[v][1], 1.0f, 0, followers[v],
                                                 c.listen);
                    continue;
                }
                synth_dsp_chain_t chain;
                synth_dsp_voice_signal_begin(&chain, voice(v), &notes[v], &b, &slots, &patch, synth_dsp_zero_block,
                                             synth_dsp_zero_block, followers[v], c.listen);
                for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
                    synth_dsp_voice_signal_effect(&chain, i);
                synth_dsp_voice_signal_end(&chain, out[v][0], out[v][1], 1.0f, 0);
            }
            ASSERT_EQ(std::memcmp(out[0], out[1], sizeof out[0]), 0) << c.name << ", block " << n;
            sounding = rig::peak(out[0][0]);
            ASSERT_EQ(std::memcmp(activity[0], activity[1], sizeof activity[0]), 0) << c.name << ", block " << n;
        }
        for (int v = 0; v < 2; ++v)
            voice(v)->monitor.activity = nullptr;
        EXPECT_GT(sounding, 1e-4f) << c.name;
    }
}

// --- patch-change fade --------------------------------------------------------------------------------

TEST_F(SignalChain, PendingChangeFadesOutThenStaysMutedFor16Blocks)
{
    patch.bytes[32] = 127;
    patch.bytes[36] = 127;
    const rendered_t start = render(1, 300);
    // A fresh voice starts muted: its first 16 blocks are silent, and report so.
    for (int b = 0; b < 16; ++b)
        EXPECT_EQ(start.results[b], 1u) << b;
    EXPECT_EQ(rig::peak(std::span(start.left).first(16 * signal_frames)), 0.0f);
    EXPECT_EQ(start.results[16], 0u);
    EXPECT_GT(rig::rms(std::span(start.left).last(signal_frames)), 0.5f);

    // Pending: 1 from the first block that starts with the fade below 0.0001.
    int first = -1;
    for (int b = 0; b < 400 && first < 0; ++b)
    {
        const float fade = voice(1)->outputs.fade;
        const uint32_t result = render(1, 1, SYNTH_DSP_MONITOR_OFF, 1).results[0];
        EXPECT_EQ(result, fade < 0.0001f ? 1u : 0u) << b;
        if (result == 1u)
            first = b;
    }
    ASSERT_GT(first, 20); // a fade of about 33 ms, not a cut
    EXPECT_EQ(render(1, 1, SYNTH_DSP_MONITOR_OFF, 1).results[0], 1u);

    // Cleared: muted and reporting 1 for 16 more blocks, then fading back in.
    const rendered_t after = render(1, 200);
    for (int b = 0; b < 16; ++b)
        EXPECT_EQ(after.results[b], 1u) << b;
    for (int b = 16; b < 200; ++b)
        EXPECT_EQ(after.results[b], 0u) << b;
    EXPECT_LT(rig::peak(std::span(after.left).first(16 * signal_frames)), 1e-4f);
    EXPECT_GT(rig::rms(std::span(after.left).last(signal_frames)), 0.5f);
}

// The blocks-since-change counter is held once the muted blocks are over: a
// voice that has run for 2^32 blocks (49.7 days) does not wrap to 0 and
// mute itself again.
TEST_F(SignalChain, ALongRunningVoiceNeverMutesItself)
{
    patch.bytes[32] = 127;
    patch.bytes[36] = 127;
    render(1, 300);
    voice(1)->blocks_since_change = 0xFFFFFFFFu;
    const rendered_t r = render(1, 40);
    for (uint32_t result : r.results)
        EXPECT_EQ(result, 0u);
    EXPECT_EQ(voice(1)->outputs.fade, 1.0f);
    EXPECT_GT(rig::rms(std::span(r.left).last(signal_frames)), 0.5f);
}

// --- lamps and CC outputs -----------------------------------------------------------------------------

TEST(SignalLamps, Brightness)
{
    struct
    {
        float f, brightness;
    } cases[] = {
        {0.0f, 0.0f}, {0.019f, 0.0f}, {0.02f, 0.1f}, {0.1f, 0.5f}, {0.5f, 0.9f}, {0.92f, 1.0f}, {0.93f, 1.0f},
        {5.0f, 1.0f}, {std::nanf(""), 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(synth_dsp_lamp_brightness(c.f), c.brightness) << c.f;
}

// Two lamps set as a pair give, to the bit, what setting each alone gives:
// both followers moving, either or both at rest on silence, one decaying to
// rest, one meeting a NaN.
TEST(SignalLamps, APairIsEachAlone)
{
    constexpr int N = SYNTH_DSP_BLOCK;
    std::vector<float> sound(N), quiet(N), silence(N, 0.0f), negativeZeros(N, -0.0f), broken(N);
    std::vector<float> lastTiny(N, 0.0f); // one subnormal sample, the block's last: not silence
    lastTiny[size_t(N - 1)] = 1e-40f;
    for (int n = 0; n < N; ++n)
    {
        sound[size_t(n)] = 0.8f * std::sin(0.3f * float(n));
        quiet[size_t(n)] = 0.01f * std::cos(0.7f * float(n));
        broken[size_t(n)] = n == 17 ? std::nanf("") : sound[size_t(n)];
    }
    const struct
    {
        float f, g;
        const std::vector<float>*x, *y;
        const char* name;
    } cases[] = {
        {0.3f, 0.0f, &sound, &quiet, "both moving"},
        {0.0f, 0.2f, &silence, &sound, "first at rest"},
        {0.5f, 0.0f, &quiet, &silence, "second at rest"},
        {0.0f, 0.0f, &silence, &silence, "both at rest"},
        {0.0f, 0.0f, &negativeZeros, &silence, "both at rest, one on negative zeros"},
        {0.0f, 0.0f, &silence, &sound, "both followers at rest, the second block sounding"},
        {0.0f, 0.0f, &quiet, &silence, "both followers at rest, the first block sounding"},
        {0.0f, 0.0f, &silence, &lastTiny, "both followers at rest, the second block not silent"},
        {0.0f, 1e-30f, &silence, &silence, "silent blocks, the second follower still decaying"},
        {1e-19f, 0.4f, &silence, &sound, "first decaying to rest"},
        {0.1f, 0.6f, &sound, &broken, "second meets a NaN"},
    };
    constexpr int first = SYNTH_DSP_STAGE_PAN_LEFT, second = SYNTH_DSP_STAGE_PAN_RIGHT;
    for (const auto& c : cases)
    {
        float followers[2][SYNTH_DSP_FOLLOWERS] = {}, activity[2][SYNTH_DSP_STAGE_ACTIVITY];
        for (int k = 0; k < 2; ++k)
        {
            std::fill(std::begin(activity[k]), std::end(activity[k]), -1.0f); // every lamp must be written
            followers[k][first] = c.f;
            followers[k][second] = c.g;
        }
        const synth_dsp_lamps_t pair{activity[0], followers[0]}, alone{activity[1], followers[1]};
        for (int block = 0; block < 3; ++block)
        {
            pair.set_pair(first, c.x->data(), second, c.y->data());
            alone.set(first, c.x->data());
            alone.set(second, c.y->data());
        }
        EXPECT_EQ(std::memcmp(followers[0], followers[1], sizeof followers[0]), 0) << c.name;
        EXPECT_EQ(std::memcmp(activity[0], activity[1], sizeof activity[0]), 0) << c.name;
    }
}

TEST_F(SignalChain, LampsOfTheMonitoredVoice)
{
    patch.bytes[32] = 127; // oscillator 1 into Main only
    patch.bytes[36] = 127;
    float activity[SYNTH_DSP_STAGE_ACTIVITY];
    float followers[SYNTH_DSP_FOLLOWERS] = {};
    std::fill(std::begin(activity), std::end(activity), -1.0f);
    voice(1)->monitor.activity = activity;
    render(1, 300, SYNTH_DSP_MONITOR_OFF, 0, 1.0f, nullptr, nullptr, followers);
    voice(1)->monitor.activity = nullptr;

    EXPECT_GT(activity[SYNTH_DSP_STAGE_OSC_MAIN], 0.5f);
    EXPECT_EQ(activity[SYNTH_DSP_STAGE_OSC_AUX], 0.0f); // Aux level 0
    EXPECT_EQ(activity[SYNTH_DSP_STAGE_OSC_MAIN + 1], 0.0f); // no oscillator 2
    EXPECT_GT(activity[SYNTH_DSP_STAGE_MAIN_IN], 0.5f);
    // Empty effect slots repeat the stage before them.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(activity[SYNTH_DSP_STAGE_MAIN_IN + i], activity[SYNTH_DSP_STAGE_MAIN_IN]) << i;
    EXPECT_EQ(activity[SYNTH_DSP_STAGE_AUX_IN], 0.0f);
    EXPECT_EQ(activity[SYNTH_DSP_STAGE_MAIN_SEND], 0.0f); // send 0
    EXPECT_EQ(activity[SYNTH_DSP_STAGE_REVERB], 0.0f);    // bypassed
    EXPECT_GT(activity[SYNTH_DSP_STAGE_PAN_LEFT], 0.5f);
    EXPECT_EQ(activity[SYNTH_DSP_STAGE_PAN_RIGHT], 0.0f);
    EXPECT_GT(activity[SYNTH_DSP_STAGE_VOLUME_LEFT], 0.5f);

    // Another voice (no followers) leaves the lamps alone.
    std::fill(std::begin(activity), std::end(activity), -1.0f);
    voice(0)->monitor.activity = activity;
    render(0, 2);
    voice(0)->monitor.activity = nullptr;
    EXPECT_EQ(activity[0], -1.0f);
}

TEST_F(SignalChain, CcOutputsFollowMappingsToTheMatrix)
{
    const metapatch_module_t& matrix = metapatch_general_kinds[METAPATCH_GENERAL_MACROS];
    auto destination = [&](uint8_t entry) {
        uint8_t d = 0;
        while (matrix.destinations[d] != entry)
            ++d;
        return d;
    };
    auto map = [&](int k, uint8_t entry, uint8_t amount, uint8_t scale) {
        uint8_t* m = patch.bytes + METAPATCH_MAPPING_OFFSET + k * METAPATCH_MAPPING_BYTES;
        const uint8_t bytes[METAPATCH_MAPPING_BYTES] = {
            METAPATCH_VALUE_SOURCE_CONSTANT, 5, destination(entry), amount, 0, 127, 64, 0, scale, 0, 64};
        std::memcpy(m, bytes, sizeof bytes);
    };
    map(0, 33, 127, 64); // CC Out 2: 0.5
    map(1, 35, 0, 127);  // CC Out 4: -1, clamped to 0
    map(2, 34, 127, 127);
    map(3, 34, 127, 127); // CC Out 3: 2, clamped to 1
    render(1, 3);
    const float* cc = voice(1)->monitor.cc_outputs;
    EXPECT_EQ(cc[0], 0.0f);
    EXPECT_FLOAT_EQ(cc[1], 0.5f);
    EXPECT_EQ(cc[2], 1.0f);
    EXPECT_EQ(cc[3], 0.0f);
}

// --- modulators ---------------------------------------------------------------------------------------

TEST_F(SignalChain, ModulatorsSeeEarlierSlotsOfTheSameBlock)
{
    // Four lookup tables: 0 for an input of 0, A for an input of 1. Slot 1
    // reads the constant source, slot 2 slot 1's output, slot 3 slot 4's
    // output, slot 4 the constant. Slot 2 sees slot 1's value of the same
    // block; slot 3 sees slot 4's only one block later.
    const uint8_t inputs[4] = {METAPATCH_VALUE_SOURCE_CONSTANT, 12, 15, METAPATCH_VALUE_SOURCE_CONSTANT};
    for (int i = 0; i < 4; ++i)
    {
        uint8_t* mod = patch.bytes + METAPATCH_MOD_OFFSET + i * METAPATCH_MOD_BYTES;
        mod[0] = 20; // lookup table
        mod[1] = inputs[i];
        mod[2] = 2;
        std::memset(mod + 5, 127, METAPATCH_MOD_BYTES - 5);
    }
    fresh_voice(1);
    voice(1)->monitor.value_sources[16] = 7.0f; // slot 5 is empty: 0 from the first block
    const float* sources = voice(1)->monitor.value_sources;
    render(1, 1);
    if (voice(1)->mod[0] == nullptr)
        GTEST_SKIP() << "the lookup-table modulator is not built yet";
    const float a = sources[12];
    EXPECT_GT(a, 0.9f);
    EXPECT_EQ(sources[13], a);
    EXPECT_EQ(sources[14], 0.0f);
    EXPECT_EQ(sources[15], a);
    EXPECT_EQ(sources[16], 0.0f);
    render(1, 1);
    EXPECT_EQ(sources[14], a);
}

} // namespace

// The voice does not sanitise a bus again after an effect that keeps it in
// range (synth_dsp_fx_keeps_bus_in_range): for every such kind, on either
// bus, through level changes of every byte after the bus, plain and mapped
// (NaN, infinite and absurd mapping values included), a sanitised bus stays
// one that sanitising would not change by a bit, and the other bus is untouched.
TEST(SignalEffects, KindsKeepingTheBusInRangeLeaveNothingToSanitise)
{
    const float limit = SYNTH_DSP_SIGNAL_LIMIT;
    const float edges[] = {limit, -limit, std::nextafter(limit, 0.0f), -std::nextafter(limit, 0.0f), 0.0f, -0.0f,
                           std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::min(), 1.0f, -0.75f};
    alignas(16) float source[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        source[n] = n < int(std::size(edges)) ? edges[n] : std::sin(float(n)) * limit;
    synth_dsp_sanitize_block(source);

    const float mapped[] = {std::nanf(""), INFINITY, -INFINITY, 1e9f, -5.0f, 127.0f, 3.0f, 0.0f};
    // Level bytes in turn: settled levels, jumps both ways, and mapped values.
    const uint8_t levels[] = {0, 127, 127, 1, 64, 126, 0, 0, 127, 128, 128, 128, 128, 128, 128, 128, 128, 5, 127};
    int kinds = 0;
    for (uint8_t kind = 1; kind <= SYNTH_DSP_FX_KIND_LAST; ++kind)
    {
        if (!synth_dsp_fx_keeps_bus_in_range(kind))
            continue;
        ++kinds;
        for (uint8_t bus = 0; bus < 2; ++bus)
        {
            rig::fx_rig fx(kind);
            ASSERT_NE(fx.module(), nullptr);
            reference::place(fx.params, metapatch_fx_kinds[kind], kind);
            fx.params[1] = bus;
            alignas(16) float main[SYNTH_DSP_BLOCK], aux[SYNTH_DSP_BLOCK], sanitised[SYNTH_DSP_BLOCK];
            alignas(16) float scratch[4][SYNTH_DSP_BLOCK] = {};
            const synth_dsp_fx_context_t ctx = fx.fx_context(main, aux, scratch);
            int mapped_index = 0;
            for (const uint8_t level : levels)
                for (int block = 0; block < 3; ++block)
                {
                    // Every byte after the bus at once: the kind's level wherever it is.
                    std::memset(fx.params + 2, level, sizeof fx.params - 2);
                    fx.slots.values[0] = mapped[mapped_index++ % std::size(mapped)];
                    std::memcpy(main, source, sizeof main);
                    std::memcpy(aux, source, sizeof aux);
                    fx.module()->process(&ctx);
                    const float* written = bus == 0 ? main : aux;
                    std::memcpy(sanitised, written, sizeof sanitised);
                    synth_dsp_sanitize_block(sanitised);
                    ASSERT_EQ(std::memcmp(sanitised, written, sizeof sanitised), 0)
                        << "kind " << int(kind) << " bus " << int(bus) << " level " << int(level);
                    ASSERT_EQ(std::memcmp(bus == 0 ? aux : main, source, sizeof source), 0);
                }
        }
    }
    EXPECT_GT(kinds, 0);
}
