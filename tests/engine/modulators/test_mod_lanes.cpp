// Lane forms of the modulator kinds: for every kind that has one, the lane form
// on the target's lane types, on the scalar lane type and (where the processor
// runs it) in AVX2 gives what process() gives voice by voice, to the bit: the
// outputs, the triggers fired and the objects' whole state, with every lane at
// its own setting and signal (loud, silent, hostile, on either bus or input),
// settings moving between blocks, in groups of every width, and with voices
// whose input byte names no block (they keep their state and output 0).
#include "engine/modulators/mod.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// Named: the test binary compiles its sources in batches (unity builds).
namespace mod_lanes_test
{

constexpr int N = SYNTH_DSP_BLOCK;
constexpr int LANES = SYNTH_DSP_MOD_LANES;
constexpr int BLOCKS = 40;
constexpr uint8_t lane_kinds[] = {11, 12, 13}; // the envelope, timbre and drum followers

// One voice's modulator and everything its context points at.
struct voice_mod_t : rig::voice_inputs
{
    rig::module_memory memory{SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, 0};
    synth_dsp_mod* mod = nullptr;
    alignas(16) float left[N] = {}, right[N] = {}, main[N] = {}, aux[N] = {};
    synth_dsp_mod_context_t ctx{};

    explicit voice_mod_t(uint8_t kind)
    {
        mod = synth_dsp_mod_create(kind, memory.storage(), memory.work());
        ctx = mod_context(left, right, main, aux);
    }
    ~voice_mod_t() { synth_dsp_mod_destroy(mod); }
    voice_mod_t(const voice_mod_t&) = delete;
    voice_mod_t& operator=(const voice_mod_t&) = delete;
};

// Lane l's block b: its own bytes (moving every sixth block), input and signal.
// Lane 1 starts silent and falls silent again (filters on their way back to
// rest); lane 2 is hot and now and then hostile (NaN, infinities); lane 5
// names no block for a while (byte 1 past 4).
void feed(voice_mod_t& v, uint8_t kind, int l, int b)
{
    const int setting = b / 6;
    uint32_t seed = 0x9E3779B9u * uint32_t(l + 1) + 0x85EBCA6Bu * uint32_t(b + 1);
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    v.params[0] = kind;
    v.params[1] = uint8_t(l == 5 && b >= 10 && b < 20 ? 5 + setting : (l + setting) % 5);
    for (int p = 2; p < SYNTH_DSP_SLOT_BYTES; ++p)
        v.params[p] = uint8_t((37 * l + 11 * p + 29 * setting) % 128);
    v.params[4] = uint8_t((l * 7 + setting * 3) % 24); // floors and thresholds low enough to pass signal
    v.params[6] = uint8_t(kind == 13 ? (l + setting) % 8 : v.params[6]); // trigger outputs None, 1..6, past 6
    const float amplitude = l == 2 ? 6.0f : l == 1 && (b < 4 || (b >= 16 && b < 26)) ? 0.0f : 0.7f;
    const float burst = b % 5 == 0 ? 1.0f : 0.1f; // hits now and then
    for (int n = 0; n < N; ++n)
    {
        const float noise = float(int32_t(next())) * (1.0f / 2147483648.0f);
        v.left[n] = amplitude * burst * noise;
        v.right[n] = amplitude * std::sin(0.07f * float(n + N * b) * float(l + 1));
        v.main[n] = amplitude * (0.5f * noise + 0.5f * std::sin(0.9f * float(n + N * b)));
        v.aux[n] = amplitude * burst * std::sin(0.013f * float(n + N * b) * float(l + 2));
    }
    if (l == 2 && b % 7 == 3)
    {
        v.main[3] = std::numeric_limits<float>::quiet_NaN();
        v.left[9] = std::numeric_limits<float>::infinity();
        v.right[17] = -std::numeric_limits<float>::infinity();
        v.aux[40] = 1e30f;
    }
    std::memset(v.triggers, 0, sizeof v.triggers);
}

// Every block's outputs, triggers and whole object state of `count` voices,
// through process() (lanes null) or a lane form.
std::vector<uint32_t> run(uint8_t kind, int count, synth_dsp_mod_lanes_t lanes)
{
    std::vector<std::unique_ptr<voice_mod_t>> voices;
    for (int l = 0; l < count; ++l)
        voices.push_back(std::make_unique<voice_mod_t>(kind));
    std::vector<uint32_t> out;
    for (int b = 0; b < BLOCKS; ++b)
    {
        synth_dsp_mod* mod[LANES];
        const synth_dsp_mod_context_t* ctx[LANES];
        for (int l = 0; l < count; ++l)
        {
            voice_mod_t& v = *voices[size_t(l)];
            feed(v, kind, l, b);
            v.ctx.output = 0.0f;
            mod[l] = v.mod;
            ctx[l] = &v.ctx;
        }
        if (lanes != nullptr)
            lanes(mod, ctx, count);
        else
            for (int l = 0; l < count; ++l)
                voices[size_t(l)]->mod->process(&voices[size_t(l)]->ctx);
        for (const auto& v : voices)
        {
            out.push_back(std::bit_cast<uint32_t>(v->ctx.output));
            for (uint8_t t : v->triggers)
                out.push_back(t);
            const auto* state = static_cast<const uint8_t*>(v->memory.storage());
            for (size_t i = 0; i < SYNTH_DSP_MOD_STORAGE_SIZE; i += 4)
            {
                uint32_t word;
                std::memcpy(&word, state + i, 4);
                out.push_back(word);
            }
        }
    }
    return out;
}

TEST(ModLanes, LaneFormsGiveWhatEachVoiceGivesAlone)
{
    struct unit_t
    {
        synth_dsp_lane_unit unit;
        const char* name;
    };
    const unit_t units[] = {{synth_dsp_lane_unit::scalar, "scalar"},
                            {synth_dsp_lane_unit::target, "target"},
                            {synth_dsp_lane_unit::avx2, "avx2"}};
    for (uint8_t kind : lane_kinds)
    {
        ASSERT_NE(synth_dsp_mod_lane_form(kind, synth_dsp_lane_unit::scalar), nullptr) << int(kind);
        for (int count = 1; count <= LANES; ++count)
        {
            const std::vector<uint32_t> alone = run(kind, count, nullptr);
            for (const unit_t& u : units)
            {
                const synth_dsp_mod_lanes_t form = synth_dsp_mod_lane_form(kind, u.unit);
                if (form == nullptr)
                    continue; // no such form on this target or processor
                EXPECT_EQ(run(kind, count, form), alone)
                    << "kind " << int(kind) << ", " << count << " voices, " << u.name;
            }
        }
    }
}

TEST(ModLanes, FollowersRespondInTheseRuns)
{
    // The comparison above means something only if the runs move: the
    // outputs are not all zero and the drum trigger fires.
    for (uint8_t kind : lane_kinds)
    {
        voice_mod_t v(kind);
        bool moved = false, fired = false;
        for (int b = 0; b < BLOCKS; ++b)
        {
            feed(v, kind, 0, b);
            v.mod->process(&v.ctx);
            moved = moved || v.ctx.output != 0.0f;
            for (int t = 20; t <= 25; ++t)
                fired = fired || v.triggers[t] != 0;
        }
        EXPECT_TRUE(moved) << int(kind);
        if (kind == 13)
        {
            EXPECT_TRUE(fired);
        }
    }
}

} // namespace mod_lanes_test
