// Overdrive guitar: the pitch, silence with the level at 0, the feedback
// tones' crossfades, ratios and vibrato, the clean share, and the second
// tone's phase at increments above one cycle per sample.
#include "engine/oscillators/physical/electrofuse.h"

#include "engine/dsp/lanes.h"

#include "support/dsp_analysis.h"
#include "support/lane_check.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace
{

using guitar = synth_dsp_osc_electrofuse;

// A guitar slot's note and four bytes.
void guitar_settings(rig::osc_rig& r, float note, uint8_t timbre, uint8_t dampen, uint8_t feedback, uint8_t pitch)
{
    r.set_pitch(note);
    r.params[guitar::timbre_byte] = timbre;
    r.params[guitar::dampen_byte] = dampen;
    r.params[guitar::feedback_byte] = feedback;
    r.params[guitar::feedback_pitch_byte] = pitch;
}

// An overdrive guitar slot at a note and its four bytes.
struct guitar_rig
{
    rig::osc_rig r{28};

    guitar_rig(float note, uint8_t timbre = 0, uint8_t dampen = 0, uint8_t feedback = 0, uint8_t pitch = 0)
    {
        guitar_settings(r, note, timbre, dampen, feedback, pitch);
    }
    guitar& g() { return *static_cast<guitar*>(r.module()); }
};

} // namespace

// The chord's root sets the pitch (the fifth above it makes a period of
// about two of its cycles, so the search starts just below the note); the level alone shapes the amplitude, and
// at level 0 the output falls to exactly 0 within a few hundred blocks.
TEST(OverdriveGuitar, PitchAndLevel)
{
    for (const float note : {45.0f, 57.0f, 69.0f})
    {
        guitar_rig p(note, 64, 20);
        p.r.run(300);
        const std::vector<float> out = p.r.run(400);
        EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(out, 0.75 * rig::note_hz(note), 2000.0), rig::note_hz(note)), 0.0, 10.0)
            << note;
        EXPECT_GT(rig::rms(out), 0.02f) << note;
    }

    guitar_rig quiet(57, 127, 0, 127, 127);
    EXPECT_TRUE(quiet.g().ownsAmplitude());
    rig::script_t script;
    script.gate_off = 300;
    const std::vector<float> out = quiet.r.run(2000, script);
    EXPECT_GT(rig::peak(std::span<const float>(out).first(300 * SYNTH_DSP_BLOCK)), 0.05f);
    EXPECT_EQ(rig::peak(std::span<const float>(out).last(500 * SYNTH_DSP_BLOCK)), 0.0f);
}

// Crossfade targets, feedback ratios, vibrato and clean share, settled.
TEST(OverdriveGuitar, FeedbackAndCleanShare)
{
    struct row
    {
        const char* what;
        float note;
        uint8_t timbre, dampen, feedback, pitch;
        float crossfade1, crossfade2, tone2_ratio, clean_target;
        bool vibrato;
    };
    const float clean0 = 0.701f;
    const row rows[] = {
        {"feedback 0", 60, 0, 0, 0, 0, 0.0f, 0.0f, 3.007f, clean0, false},
        {"feedback 33: vibrato only", 60, 0, 0, 33, 0, 0.0f, 0.0f, 3.007f, clean0, true},
        {"feedback 33 from note 74: no vibrato", 80, 0, 0, 33, 0, 0.0f, 0.0f, 3.007f, clean0, false},
        {"feedback 127 low", 60, 0, 0, 127, 127, 0.906f, 0.835f, 4.5105f, clean0, true},
        {"feedback 127 at 72", 72, 0, 0, 127, 64, 0.906f, 0.835f, 3.007f * 1.25f, clean0, true},
        {"feedback 127 at 85", 85, 0, 0, 127, 0, 0.0f, 0.835f, 3.007f, clean0, false},
        {"dampen 90: no clean share", 60, 0, 90, 0, 0, 0.0f, 0.0f, 3.007f, 0.0f, false},
        {"timbre 127: no clean copy", 60, 127, 0, 0, 0, 0.0f, 0.0f, 3.007f, 0.0f, false},
        {"timbre 64: half of it", 60, 64, 40, 0, 0, 0.0f, 0.0f, 3.007f, 0.5f * (0.701f - 40.0f / 128.0f), false},
    };
    for (const row& c : rows)
    {
        SCOPED_TRACE(c.what);
        guitar_rig p(c.note, c.timbre, c.dampen, c.feedback, c.pitch);
        p.r.run(400);
        guitar& g = p.g();
        EXPECT_NEAR(g.crossfade_targets[0], c.crossfade1, 1e-4f);
        EXPECT_NEAR(g.crossfade_targets[1], c.crossfade2, 1e-4f);
        EXPECT_NEAR(g.previous_weights[0], c.crossfade1, 1e-4f);
        const float o = synth_dsp_osc_note_increment(c.note);
        EXPECT_NEAR(g.tones[0].previous_increment / o, 2.251f, 1e-5f);
        EXPECT_NEAR(g.tones[1].previous_increment / o, c.tone2_ratio, 1e-5f);
        EXPECT_NEAR(g.clean_weight, c.clean_target, 1e-4f);

        // The vibrato moves the chord's note from block to block.
        float lowest = 200.0f, highest = 0.0f;
        for (int b = 0; b < 400; ++b)
        {
            p.r.run(1);
            lowest = std::min(lowest, g.chord.previous_note);
            highest = std::max(highest, g.chord.previous_note);
        }
        EXPECT_EQ(highest - lowest > 0.05f, c.vibrato) << highest - lowest;
        EXPECT_LT(highest - lowest, 2.0f * 12.0f * std::log2(1.017f));
    }
}

// Tone 2 reaches 1.18 cycles per sample at note 127 with feedback pitch 127:
// its phase still stays within one cycle and the output stays finite.
TEST(OverdriveGuitar, FastFeedbackToneWraps)
{
    guitar_rig p(127, 0, 0, 127, 127);
    for (int b = 0; b < 200; ++b)
    {
        const std::vector<float> out = p.r.run(1);
        ASSERT_TRUE(rig::all_finite(out)) << b;
        ASSERT_GE(p.g().tones[1].phase, 0.0f) << b;
        ASSERT_LE(p.g().tones[1].phase, 1.0f) << b;
    }
    EXPECT_GT(p.g().tones[1].previous_increment, 1.0f);
    EXPECT_LT(p.g().tones[1].previous_increment, 1.2f); // the lane forms' wrap relies on it
}

// The ladder's resonance ramps back from 0.433 toward the construction's 0 in
// the first block, and holds 0.433 from then on; its cutoff follows the
// level and the dampening within 0.000625 .. 0.8333.
TEST(OverdriveGuitar, LadderSettings)
{
    guitar_rig p(60);
    p.r.run(1);
    EXPECT_EQ(p.g().previous_resonance, 0.433f);
    EXPECT_EQ(p.g().previous_cutoff, p.g().cutoff);

    struct row
    {
        float level;
        uint8_t dampen;
        float cutoff;
    };
    const row rows[] = {
        {1.0f, 0, 0.000625f * std::exp2(10.380822f * 0.708f)},
        {0.0f, 0, 0.000625f * std::exp2(10.380822f * 0.622f)},
        {0.0f, 127, 0.000625f * std::exp2(10.380822f * 0.394f)},
    };
    for (const row& c : rows)
    {
        guitar_rig q(60, 0, c.dampen);
        q.r.level = c.level;
        q.r.run(200);
        EXPECT_NEAR(q.g().cutoff, c.cutoff, 0.005f * c.cutoff) << c.level << " " << int(c.dampen);
    }
}

namespace
{

// The guitar with its resting form turned off: every block runs the whole kernel.
class kernel_only_guitar : public guitar
{
public:
    // Provided, as the guitar's own is: the placement value-initialises the object, and a class
    // without a constructor of its own would be zeroed first, padding included, so its bytes
    // would differ from the guitar's in the padding alone.
    kernel_only_guitar() {}
    void render(const synth_dsp_osc_context_t* ctx) override { render_kernel(ctx); }
};

// The guitar's own state, past the interface's table pointer.
std::span<const uint8_t> guitar_state(const synth_dsp_osc* osc)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<const guitar*>(osc));
    return {bytes + sizeof(synth_dsp_osc), sizeof(guitar) - sizeof(synth_dsp_osc)};
}

} // namespace

// Silence from construction, a note, a quieter passage, the release, a note
// change while silent, a second note and its release: the resting form gives
// the kernel's output and state bit for bit, block by block, and it is taken
// once the gains have settled in each silence.
TEST(OverdriveGuitar, RestingFormIsTheKernel)
{
    struct row
    {
        float note, second_note;
        uint8_t timbre, dampen, feedback, pitch;
    };
    const row rows[] = {
        {57, 45, 0, 0, 0, 0},         // flat notes, no feedback tones
        {64, 70, 90, 40, 100, 127},   // vibrato ramps the sources' notes, both tones in
    };
    for (const row& c : rows)
    {
        guitar_rig resting(c.note, c.timbre, c.dampen, c.feedback, c.pitch);
        rig::osc_rig kernel(synth_dsp_osc_place<kernel_only_guitar>); // seeds the shared random as the other

        guitar_settings(kernel, c.note, c.timbre, c.dampen, c.feedback, c.pitch);

        int rested = 0, rested_late = 0;
        for (int b = 0; b < 1700; ++b)
        {
            const float level = b < 40 ? 0.0f : b < 200 ? 0.9f : b < 260 ? 0.5f : (b >= 1000 && b < 1050) ? 1.0f : 0.0f;
            if (b == 850)
                resting.r.pitch_table[1] = kernel.pitch_table[1] = c.second_note;
            resting.r.level = kernel.level = level;
            const bool at_rest = resting.g().at_rest(level);
            rested += at_rest;
            rested_late += at_rest && b >= 1600;
            const std::vector<float> a = resting.r.run(1), k = kernel.run(1);
            ASSERT_EQ(0, std::memcmp(a.data(), k.data(), a.size() * sizeof(float))) << "block " << b;
            const std::span<const uint8_t> sa = guitar_state(resting.r.module()), sk = guitar_state(kernel.module());
            ASSERT_TRUE(std::equal(sa.begin(), sa.end(), sk.begin())) << "block " << b;
        }
        EXPECT_GT(rested, 300) << c.note; // from about 0.56 s after each release
        EXPECT_EQ(rested_late, 100) << c.note;
    }
}

// A note held until every per-sample gain (the clean copy's fade-in, the
// output curve's gain, the clean weight) and the ladder's cutoff have settled
// renders as the per-sample loops rendered it, recorded as a hash of the
// output's bits; the last blocks run with all of them settled.
TEST(OverdriveGuitar, SettledGainsRenderAsTheirLoops)
{
    struct row
    {
        float note;
        uint8_t timbre, dampen, feedback, pitch;
        uint64_t hash;
    };
    const row rows[] = {
        {52, 30, 10, 0, 0, 0x41de5968978fc86dull},
        {64, 100, 70, 110, 127, 0x50ed1baa40242e5full},
    };
    for (const row& c : rows)
    {
        guitar_rig p(c.note, c.timbre, c.dampen, c.feedback, c.pitch);
        uint64_t hash = 0xcbf29ce484222325ull;
        float settled[3] = {};
        for (int b = 0; b < 900; ++b)
        {
            p.r.level = b < 500 ? 0.8f : 0.6f;
            for (const float x : p.r.run(1))
                hash = (hash ^ std::bit_cast<uint32_t>(x)) * 0x100000001b3ull;
            const float now[3] = {p.g().start_fade, p.g().curve_gain, p.g().clean_weight};
            if (b == 800)
                std::memcpy(settled, now, sizeof now);
            if (b > 800)
            {
                EXPECT_EQ(0, std::memcmp(settled, now, sizeof now)) << c.note << " block " << b;
            }
        }
        EXPECT_EQ(p.g().cutoff, p.g().previous_cutoff) << c.note;
        EXPECT_EQ(hash, c.hash) << c.note << std::hex << " 0x" << hash;
    }
}

// Up to eight guitars rendered side by side (the lane form, as the family
// hands it out: the 4-lane type up to four voices, the 8-lane type beyond)
// give each its own render's output and state, to the bit, on the target's
// and the scalar lane types, and draw no shared random value. The voices
// differ as a chord's do: in each four, one holds a note, one starts from
// rest later (it rests beside the others first), one with the vibrato and
// both tones moves its level, one plays a short note; the groups take 8, 7,
// 5, 4, 3 and 1 voices. Groups of four and more meet blocks where every
// sounding voice's ladder holds its coefficients and blocks where some hold
// them beside others that move.
TEST(OverdriveGuitar, LanesMatchVoiceByVoice)
{
    constexpr int blocks_run = 300;
    struct voice_row
    {
        float note;
        uint8_t timbre, dampen, feedback, pitch;
    };
    const voice_row settings[] = {{45, 0, 0, 0, 0},      {57, 30, 10, 0, 0}, {64, 90, 40, 100, 127},
                                  {70, 127, 0, 60, 64},  {50, 10, 90, 20, 30}, {62, 70, 0, 127, 90},
                                  {69, 40, 60, 80, 10}, {76, 100, 20, 40, 64}};
    struct lane_voice : lane_check::voice_object<guitar>
    {
        int index;
        guitar_rig inputs;
        uint8_t previous_gate = 0;

        lane_voice(const voice_row& s, int v) : index(v), inputs(s.note, s.timbre, s.dampen, s.feedback, s.pitch) {}
        float level(int b) const
        {
            b -= 12 * (index / 4); // the second four a little later
            switch (index % 4)
            {
            case 0: return 0.9f;
            case 1: return b < 150 ? 0.0f : 0.7f;
            case 2: return b < 100 ? 0.9f : 0.5f;
            default: return b >= 20 && b < 120 ? 1.0f : 0.0f;
            }
        }
        synth_dsp_osc_context_t context(int b, const uint32_t* noise) // noise: null, the guitar's render draws nothing
        {
            synth_dsp_osc_context_t ctx = block_context(inputs.r, level(b), noise);
            ctx.note_on = ctx.gate && !previous_gate;
            previous_gate = ctx.gate;
            return ctx;
        }
    };
    for (const int count : {8, 7, 5, 4, 3, 1})
        for (const lane_check::form& form : lane_check::forms(28))
        {
            // Blocks where a voice rests beside two or more sounding ones; where every sounding
            // voice's ladder held its coefficients all block (the cutoff did not move); where some
            // held them beside others that moved.
            int mixed_blocks = 0, held_blocks = 0, held_beside_moving_blocks = 0;
            bool rests[SYNTH_DSP_OSC_LANES];
            float cutoffs[SYNTH_DSP_OSC_LANES];
            auto before = [&](int b, const auto& side) {
                int resting = 0;
                for (int v = 0; v < count; ++v)
                {
                    const lane_voice& s = *side[size_t(v)];
                    rests[v] = s.osc->at_rest(s.level(b));
                    resting += rests[v];
                    cutoffs[v] = s.osc->cutoff;
                }
                mixed_blocks += resting >= 1 && count - resting >= 2;
            };
            auto after = [&](int, const auto& side) {
                int held = 0, moving = 0;
                for (int v = 0; v < count; ++v)
                    if (!rests[v])
                        (side[size_t(v)]->osc->cutoff == cutoffs[v] ? held : moving) += 1;
                held_blocks += held >= 2 && moving == 0;
                held_beside_moving_blocks += held >= 1 && moving >= 1;
            };
            const auto run = lane_check::run(
                form, count, blocks_run, [&](int v) { return std::make_unique<lane_voice>(settings[v], v); }, before, after);
            EXPECT_EQ(run.first_difference, -1) << count << " voices, form " << form.name;
            EXPECT_EQ(run.next_side, run.next_alone) << count << " voices, form " << form.name;
            if (count >= 4)
            {
                EXPECT_GT(mixed_blocks, 100) << "form " << form.name << ": a voice rests beside the lanes";
                EXPECT_GT(held_blocks, 20) << "form " << form.name;
                EXPECT_GT(held_beside_moving_blocks, 20) << "form " << form.name;
            }
            for (int v = 0; v < count; ++v)
            {
                const std::span<const uint8_t> sa = guitar_state(run.alone[size_t(v)]->osc);
                const std::span<const uint8_t> sl = guitar_state(run.side[size_t(v)]->osc);
                EXPECT_TRUE(std::equal(sa.begin(), sa.end(), sl.begin())) << count << " voices, voice " << v << ", form " << form.name;
            }
        }
}

namespace
{

// Blocks of the feedback tones, the output gain and the clip: slow and fast
// increments (one ramping past a cycle per sample, so the phase wraps by its
// whole part), weights held at 0 and at 1 and ramping, gains ramping and held
// (a flat ramp), on an input with signed zeros, large values and a sweep.
struct tones_row
{
    const char* what;
    float start_phase[2];
    float increments[2][2]; // tone k: first and last block's target
    float weights[2][2];    // tone k: first and last block's target
    float gains[2];         // first and last block's target
};
const tones_row tones_rows[] = {
    {"slow tones fading in", {0.0f, 0.0f}, {{0.003f, 0.02f}, {0.004f, 0.05f}}, {{0.0f, 0.9f}, {0.2f, 0.8f}}, {0.0f, 5.65f}},
    {"tone 2 past a cycle per sample", {0.999f, 1.0f}, {{0.3f, 0.6f}, {0.7f, 1.18f}}, {{1.0f, 1.0f}, {0.0f, 1.0f}}, {3.51f, 3.51f}},
    {"weights at 0", {0.5f, 0.25f}, {{0.01f, 0.01f}, {0.02f, 0.03f}}, {{0.0f, 0.0f}, {0.0f, 0.0f}}, {0.001f, 0.0f}},
    {"fast down to slow", {0.0f, 0.75f}, {{1.1f, 0.001f}, {0.9f, 0.0005f}}, {{0.7f, 0.1f}, {1.0f, 0.0f}}, {5.0f, 4.0f}},
};
constexpr int tones_blocks = 60;

// One guitar's tones as a row drives them: its state, and block b's targets and input.
struct tones_voice
{
    synth_dsp_electrofuse_tone_t tones[2];
    float previous[3]; // both weights and the gain
    float increments[2], weights[2], gain = 0.0f;
    float x[SYNTH_DSP_BLOCK];

    explicit tones_voice(const tones_row& c)
        : tones{{0.001f, c.start_phase[0]}, {0.001f, c.start_phase[1]}}, previous{0.0f, 0.0f, c.gains[0]}
    {
    }
    void block(const tones_row& c, int b)
    {
        const float t = float(b) / float(tones_blocks - 1);
        for (int k = 0; k < 2; ++k)
        {
            increments[k] = c.increments[k][0] + (c.increments[k][1] - c.increments[k][0]) * t;
            weights[k] = c.weights[k][0] + (c.weights[k][1] - c.weights[k][0]) * t;
        }
        gain = c.gains[0] + (c.gains[1] - c.gains[0]) * t;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            x[n] = n % 7 == 0 ? -0.0f : n % 7 == 1 ? 0.0f : n % 7 == 2 ? 3.0e4f * float(b - 30) : std::sin(0.3f * float(n + b));
    }
    void reference() { synth_dsp_electrofuse_tones_out_reference(tones, increments, previous, weights, previous[2], gain, x); }
    synth_dsp_electrofuse_tones_job_t job() { return {tones, increments, previous, weights, &previous[2], gain}; }
};

// The tones of `count` voices, row l % 4 in lane l, in one lane form against
// each voice's reference, block after block.
template <int Width>
void expect_tones_lanes_are_the_reference(const char* type, int count,
                                          void (*form)(const synth_dsp_electrofuse_tones_job_t*, int, float*))
{
    SCOPED_TRACE(type);
    SCOPED_TRACE(count);
    std::vector<tones_voice> lanes, alone;
    for (int l = 0; l < count; ++l)
    {
        lanes.emplace_back(tones_rows[l % 4]);
        alone.emplace_back(tones_rows[l % 4]);
    }
    for (int b = 0; b < tones_blocks; ++b)
    {
        alignas(32) float x[SYNTH_DSP_BLOCK][Width] = {};
        synth_dsp_electrofuse_tones_job_t jobs[Width];
        for (int l = 0; l < count; ++l)
        {
            lanes[size_t(l)].block(tones_rows[l % 4], b);
            alone[size_t(l)].block(tones_rows[l % 4], b);
            alone[size_t(l)].reference();
            jobs[l] = lanes[size_t(l)].job();
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                x[n][l] = lanes[size_t(l)].x[n];
        }
        form(jobs, count, x[0]);
        for (int l = 0; l < count; ++l)
        {
            const tones_voice& a = alone[size_t(l)];
            const tones_voice& v = lanes[size_t(l)];
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                ASSERT_EQ(std::bit_cast<uint32_t>(x[n][l]), std::bit_cast<uint32_t>(a.x[n])) << "block " << b << " lane " << l << " sample " << n;
            ASSERT_EQ(0, std::memcmp(v.tones, a.tones, sizeof a.tones)) << "block " << b << " lane " << l;
            ASSERT_EQ(0, std::memcmp(v.previous, a.previous, sizeof a.previous)) << "block " << b << " lane " << l;
        }
    }
}

} // namespace

// The tones with the sines and all that follows four samples at a time give
// the per-sample reference's output and state, to the bit, block after block.
TEST(OverdriveGuitar, TonesOutIsItsReference)
{
    for (const tones_row& c : tones_rows)
    {
        SCOPED_TRACE(c.what);
        tones_voice fast(c), slow(c);
        for (int b = 0; b < tones_blocks; ++b)
        {
            fast.block(c, b);
            slow.block(c, b);
            synth_dsp_electrofuse_tones_out(fast.tones, fast.increments, fast.previous, fast.weights, fast.previous[2],
                                            fast.gain, fast.x);
            slow.reference();
            ASSERT_EQ(0, std::memcmp(fast.x, slow.x, sizeof fast.x)) << "block " << b;
            ASSERT_EQ(0, std::memcmp(fast.tones, slow.tones, sizeof fast.tones)) << "block " << b;
            ASSERT_EQ(0, std::memcmp(fast.previous, slow.previous, sizeof fast.previous)) << "block " << b;
        }
        EXPECT_GE(fast.tones[1].phase, 0.0f);
        EXPECT_LE(fast.tones[1].phase, 1.0f);
    }
}

// The same, several guitars side by side in each lane type, every lane a
// guitar of its own (in the 8-lane types seven guitars as well: a lane left
// on zeros); the lane forms wrap the phase without a branch.
TEST(OverdriveGuitar, TonesOutLanesAreItsReference)
{
    for (const int count : {4, 3})
    {
        expect_tones_lanes_are_the_reference<4>("f4_scalar", count, synth_dsp_electrofuse_tones_out_lanes<synth_dsp_f4_scalar>);
        expect_tones_lanes_are_the_reference<4>("f4", count, synth_dsp_electrofuse_tones_out_lanes<synth_dsp_f4>);
    }
    for (const int count : {8, 7})
    {
        expect_tones_lanes_are_the_reference<8>("f8_scalar", count, synth_dsp_electrofuse_tones_out_lanes<synth_dsp_f8_scalar>);
        expect_tones_lanes_are_the_reference<8>("f8", count, synth_dsp_electrofuse_tones_out_lanes<synth_dsp_f8>);
#if SYNTH_DSP_LANES_AVX2
        if (synth_dsp_avx2_lanes_available())
            expect_tones_lanes_are_the_reference<8>("avx2", count, synth_dsp_electrofuse_tones_out_lanes_avx2);
#endif
    }
}

// The lane forms wrap a phase past 1 by its truncation, p - float(int(p)):
// over every float above 1 that a phase reaches (at most 1 plus the top
// increment, below 2.2) that is p - floor(p), bit for bit.
TEST(OverdriveGuitar, PhaseWrapByTruncationIsTheFloor)
{
    int mismatches = 0;
    for (float p = std::nextafter(1.0f, 2.0f); p <= 2.2f; p = std::nextafter(p, 3.0f))
        mismatches += std::bit_cast<uint32_t>(p - float(int(p))) != std::bit_cast<uint32_t>(p - std::floor(p));
    EXPECT_EQ(mismatches, 0);
}
