// Voices of one kind rendered side by side through a lane form, against the
// same voices rendered one by one: the lane forms a kind hands out, and a
// runner that renders both ways from the same seeded shared random stream and
// finds the first block where they part.
#pragma once

#include "engine/dsp/shared_random.h"
#include "engine/dsp/lanes.h"
#include "engine/oscillators/osc.h"

#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace lane_check
{

struct form
{
    const char* name;
    synth_dsp_osc_lanes_t render;
    bool noise_ahead; // the kind's voice render draws its noise block ahead (synth_dsp_osc_draws_block)
};

// `Osc`'s 8-lane form, where the target has a vector unit (a scalar target
// does not build it): the `eight_lanes` to give forms().
template <class Osc>
synth_dsp_osc_lanes_t eight_lanes_of()
{
    if constexpr (std::is_same_v<synth_dsp_f4, synth_dsp_f4_scalar>)
        return nullptr;
    else
        return &Osc::template lanes<synth_dsp_f8>;
}

// The lane forms `kind` hands out on the scalar, the target's and the AVX2
// lane types, then `eight_lanes` (the kind's 8-lane form called directly, so
// that every group takes it whole) where the target has a vector unit; the
// forms this build and processor lack are left out. A kind checked here has
// at least its scalar form: without it the test fails.
inline std::vector<form> forms(uint8_t kind, synth_dsp_osc_lanes_t eight_lanes = nullptr)
{
    const bool vector_unit = !std::is_same_v<synth_dsp_f4, synth_dsp_f4_scalar>;
    const bool ahead = synth_dsp_osc_draws_block(kind);
    const form all[] = {{"scalar", synth_dsp_osc_lane_form(kind, synth_dsp_lane_unit::scalar), ahead},
                        {"target", synth_dsp_osc_lane_form(kind, synth_dsp_lane_unit::target), ahead},
                        {"avx2", synth_dsp_osc_lane_form(kind, synth_dsp_lane_unit::avx2), ahead},
                        {"8-lane", vector_unit ? eight_lanes : nullptr, ahead}};
    if (all[0].render == nullptr)
        ADD_FAILURE() << "kind " << int(kind) << " has no scalar lane form";
    std::vector<form> present;
    std::copy_if(std::begin(all), std::end(all), std::back_inserter(present),
                 [](const form& f) { return f.render != nullptr; });
    return present;
}

// A voice's object of type Osc, built into zeroed storage so that the padding
// compares equal too, with its output and work blocks.
template <class Osc>
struct voice_object
{
    alignas(Osc) uint8_t storage[sizeof(Osc)] = {};
    Osc* osc = ::new (storage) Osc();
    alignas(16) float out[SYNTH_DSP_BLOCK] = {};
    alignas(16) float work[4][SYNTH_DSP_BLOCK] = {};

    voice_object() = default;
    ~voice_object() { osc->~Osc(); }
    voice_object(const voice_object&) = delete;
    voice_object& operator=(const voice_object&) = delete;

    // `kind` in slot 1 on pitch source 1 at `note`, bytes 4 and 5 as given.
    static rig::voice_inputs kind_inputs(uint8_t kind, float note, uint8_t byte4, uint8_t byte5)
    {
        rig::voice_inputs in;
        in.params[0] = kind;
        in.params[SYNTH_DSP_OSC_PITCH_SOURCE] = 1;
        in.params[SYNTH_DSP_OSC_SEMITONE] = 64;
        in.params[SYNTH_DSP_OSC_FINE] = 64;
        in.params[4] = byte4;
        in.params[5] = byte5;
        in.pitch_table[1] = note;
        return in;
    }

    // The object's bytes past the oscillator base: its whole state.
    std::vector<uint8_t> state() const
    {
        const auto* base = reinterpret_cast<const uint8_t*>(osc);
        return std::vector<uint8_t>(base + sizeof(synth_dsp_osc), base + sizeof(Osc));
    }

    // A block's context on `in`'s bytes, sources and pitches, in slot 1, gated
    // while `level` is above 0.
    synth_dsp_osc_context_t block_context(const rig::voice_inputs& in, float level, const uint32_t* noise)
    {
        synth_dsp_osc_context_t ctx = in.osc_context(out, work, level);
        ctx.random_block = noise;
        return ctx;
    }
};

// A voice of a lane test driven by a table: its place in the group, its row
// of the table and the inputs its contexts are made from.
template <class Osc, class Row>
struct row_voice : voice_object<Osc>
{
    int index;
    Row row;
    rig::voice_inputs in;

    row_voice(const Row& r, int v, const rig::voice_inputs& inputs) : index(v), row(r), in(inputs) {}
};

// A group's run: its voices rendered one by one (`alone`) and side by side
// (`side`), the first block in which a voice's output differed (-1: none),
// and the shared random stream's next value after each way.
template <class Voice>
struct outcome
{
    std::vector<std::unique_ptr<Voice>> alone, side;
    int first_difference = -1;
    uint32_t next_alone = 0, next_side = 0;
};

struct no_hook
{
    void operator()(int, const auto&) const {}
};

// Renders `count` voices made by `make(v)` for `blocks` blocks: first each
// voice by itself, block after block in voice order, from the shared random
// stream seeded 11; then, from the same seed, side by side through the form,
// up to the first block whose output differs. Where the form's kind draws its
// noise block ahead, every other block the noise is drawn ahead in voice
// order and handed in; in the other blocks the form draws it. `before(b,
// side)` runs once the side-by-side voices' contexts of block b are made,
// `after(b, side)` once the form has rendered the block.
//
// A voice has `osc` (its object), `out` (its output block) and
// `context(b, noise)`: block b's inputs set, and its context with `noise` the
// block drawn ahead or null. Each way calls it once a block for each voice.
template <class Make, class Before = no_hook, class After = no_hook>
auto run(const form& lanes, int count, int blocks, Make make, Before before = {}, After after = {})
{
    using voice = typename std::invoke_result_t<Make&, int>::element_type;
    outcome<voice> o;
    for (int v = 0; v < count; ++v)
        for (auto* way : {&o.alone, &o.side})
        {
            synth_dsp_seed_shared_random(11); // an object that draws when it is built is built alike both ways
            way->push_back(make(v));
        }
    std::vector<float> alone_out(size_t(blocks) * size_t(count) * SYNTH_DSP_BLOCK);
    auto expected = [&](int b, int v) { return &alone_out[(size_t(b) * size_t(count) + size_t(v)) * SYNTH_DSP_BLOCK]; };
    synth_dsp_seed_shared_random(11);
    for (int b = 0; b < blocks; ++b)
        for (int v = 0; v < count; ++v)
        {
            voice& a = *o.alone[size_t(v)];
            const synth_dsp_osc_context_t ctx = a.context(b, nullptr);
            a.osc->render(&ctx);
            std::copy_n(a.out, SYNTH_DSP_BLOCK, expected(b, v));
        }
    o.next_alone = nextSharedRandom();

    synth_dsp_seed_shared_random(11);
    for (int b = 0; b < blocks && o.first_difference < 0; ++b)
    {
        synth_dsp_osc_context_t contexts[SYNTH_DSP_OSC_LANES];
        const synth_dsp_osc_context_t* context_of[SYNTH_DSP_OSC_LANES];
        synth_dsp_osc* objects[SYNTH_DSP_OSC_LANES];
        uint32_t drawn[SYNTH_DSP_OSC_LANES][SYNTH_DSP_BLOCK];
        const bool ahead = lanes.noise_ahead && b % 2 == 1;
        for (int v = 0; v < count; ++v)
        {
            voice& s = *o.side[size_t(v)];
            if (ahead)
                nextSharedRandomBlock(drawn[v], SYNTH_DSP_BLOCK);
            contexts[v] = s.context(b, ahead ? drawn[v] : nullptr);
            context_of[v] = &contexts[v];
            objects[v] = s.osc;
        }
        before(b, std::as_const(o.side));
        lanes.render(objects, context_of, count);
        after(b, std::as_const(o.side));
        for (int v = 0; v < count; ++v)
            if (std::memcmp(o.side[size_t(v)]->out, expected(b, v), SYNTH_DSP_BLOCK * sizeof(float)) != 0)
                o.first_difference = b;
    }
    o.next_side = nextSharedRandom();
    return o;
}

// Groups of each size in `counts` through every lane form of `kind`
// (forms() with `eight_lanes`), `blocks` blocks of voices made by `make`
// (run() above; a voice also has state()): each voice's output, its state
// after and the shared random stream's position after are expected to be
// what the voices rendered one by one give.
template <class Make>
void expect_lanes_match(uint8_t kind, synth_dsp_osc_lanes_t eight_lanes, std::initializer_list<int> counts, int blocks,
                        Make make)
{
    for (const int count : counts)
        for (const form& f : forms(kind, eight_lanes))
        {
            const auto o = run(f, count, blocks, make);
            EXPECT_EQ(o.first_difference, -1) << count << " voices, form " << f.name;
            EXPECT_EQ(o.next_side, o.next_alone) << count << " voices, form " << f.name;
            for (int v = 0; v < count; ++v)
                EXPECT_EQ(o.alone[size_t(v)]->state(), o.side[size_t(v)]->state())
                    << count << " voices, voice " << v << ", form " << f.name;
        }
}

} // namespace lane_check
