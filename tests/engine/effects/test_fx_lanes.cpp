// Lane forms of the effect kinds: for every kind that has one, the lane form
// on the target's lane types, on the scalar lane type and (where the kind has
// one and the processor runs it) in AVX2 gives what process()
// gives voice by voice, to the bit, with every lane at its own setting and
// signal (settings move between blocks, so the cutoff and resonance ramps run,
// or are held until the lanes settle one by one), in groups of every width
// and with lanes left unused. Also how the voice may run the kinds' slots:
// the kinds that keep the other bus do.
#include "engine/dsp/shared_random.h"
#include "engine/effects/fx.h"
#include "engine/effects/snare_drum.h"
#include "engine/effects/tuned_filters.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

namespace
{

constexpr int N = SYNTH_DSP_BLOCK;
constexpr int LANES = SYNTH_DSP_FX_LANES;
constexpr int BLOCKS = 24;
constexpr int HELD_BLOCKS = 160;

// One voice's effect with the context the voice would hand it.
struct voice_fx_t : rig::voice_inputs
{
    rig::module_memory memory{SYNTH_DSP_FX_STORAGE_SIZE, SYNTH_DSP_FX_WORK_SIZE, 0};
    synth_dsp_fx* fx = nullptr;
    alignas(16) float main[N] = {}, aux[N] = {}, work[4][N] = {};
    synth_dsp_fx_context_t ctx{};

    explicit voice_fx_t(uint8_t kind)
    {
        fx = synth_dsp_fx_create(kind, memory.storage(), memory.work());
        ctx = fx_context(main, aux, work);
    }
    ~voice_fx_t() { synth_dsp_fx_destroy(fx); }
};

// How byte 3 moves across the lanes and every eighth block: by default it
// steps through a filter mode's values and past the last one.
struct byte3_sweep_t
{
    uint8_t kind;
    int span, lane_step, block_step;
};

constexpr byte3_sweep_t byte3_sweeps[] = {
    {8, 12, 3, 1},   // ladder: the eleven modes and one beyond
    {14, 128, 32, 11}, // booster: boost from taming through 0 to lifting
};

uint8_t byte3(uint8_t kind, int l, int b)
{
    byte3_sweep_t sweep{kind, 6, 1, 1};
    for (const byte3_sweep_t& s : byte3_sweeps)
        if (s.kind == kind)
            sweep = s;
    return uint8_t((l * sweep.lane_step + (b / 8) * sweep.block_step) % sweep.span);
}

// Lane l's block b: its own slot bytes (moving every few blocks unless held), pitch and signal.
// Lanes 1-3 and 5-7 of either half of the 8-lane type play the special parts.
void feed(voice_fx_t& v, uint8_t kind, int l, int b, bool held)
{
    const int part = l % 4;
    // Held: lane 1 moves again once every lane has settled.
    const int setting = held && !(part == 1 && b >= HELD_BLOCKS - 30) ? 0 : b;
    uint32_t seed = 0x9E3779B9u * uint32_t(l + 1) + 0x85EBCA6Bu * uint32_t(b + 1);
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    v.params[0] = kind;
    v.params[1] = uint8_t(part == 3 ? 1 : 0); // lane 3 on the Aux bus
    for (int p = 2; p < SYNTH_DSP_SLOT_BYTES; ++p)
        v.params[p] = uint8_t((37 * l + 11 * p + 29 * (setting / 5)) % 128);
    v.params[3] = byte3(kind, l, setting);
    if (kind == 12)
        v.params[10] = uint8_t(l % 2); // the noise gate: normal and inverted lanes side by side
    for (float& p : v.pitch_table)
        p = float(40 + 9 * l);
    // Lane 2 drives hard; lane 1 starts silent (kinds at rest on silence)
    // and falls silent for a while later (kinds on their way back to rest,
    // heard when the signal returns).
    const float amplitude = part == 2 ? 8.0f : part == 1 && (b < 4 || (b >= 12 && b < 18)) ? 0.0f : 0.6f;
    for (int n = 0; n < N; ++n)
    {
        v.main[n] = amplitude * (float(int32_t(next())) * (1.0f / 2147483648.0f));
        v.aux[n] = amplitude * std::sin(0.05f * float(n + N * b) * float(l + 1));
    }
    synth_dsp_sanitize_block(v.main);
    synth_dsp_sanitize_block(v.aux);
}

void append(std::vector<uint32_t>& out, const voice_fx_t& v)
{
    for (int n = 0; n < N; ++n)
    {
        out.push_back(std::bit_cast<uint32_t>(v.main[n]));
        out.push_back(std::bit_cast<uint32_t>(v.aux[n]));
    }
}

// `count` voices over the blocks, through process() (lanes null) or a lane
// form. Held settings run long enough for the lanes' coefficients to settle,
// each at its own block, so steady and moving lanes meet in one block.
// A kind that draws a block (synth_dsp_fx_draws_block) or counts its draws
// (synth_dsp_fx_counts_draws) has them drawn ahead in voice order every other
// block and draws its own in the others; the shared stream's next value after
// the run is recorded too.
std::vector<uint32_t> run(uint8_t kind, int count, synth_dsp_fx_lanes_t lanes, bool held = false)
{
    const int blocks = held ? HELD_BLOCKS : BLOCKS;
    // Both ways from the same shared random stream, for the kinds that draw.
    synth_dsp_seed_shared_random(0x5EED);
    std::vector<std::unique_ptr<voice_fx_t>> voices;
    for (int l = 0; l < count; ++l)
        voices.push_back(std::make_unique<voice_fx_t>(kind));
    std::vector<uint32_t> out;
    synth_dsp_seed_shared_random(23);
    std::vector<uint32_t> drawn(size_t(LANES) * SYNTH_DSP_FX_BLOCK_DRAWS_MAX);
    for (int b = 0; b < blocks; ++b)
    {
        synth_dsp_fx* fx[LANES];
        const synth_dsp_fx_context_t* ctx[LANES];
        for (int l = 0; l < count; ++l)
        {
            feed(*voices[size_t(l)], kind, l, b, held);
            uint32_t* ahead = nullptr;
            if ((synth_dsp_fx_draws_block(kind) || synth_dsp_fx_counts_draws(kind)) && b % 2 == 1)
            {
                ahead = &drawn[size_t(l) * SYNTH_DSP_FX_BLOCK_DRAWS_MAX];
                const voice_fx_t& v = *voices[size_t(l)];
                const uint32_t draws = synth_dsp_fx_counts_draws(kind) ? synth_dsp_fx_draws_ahead(kind, v.fx, &v.ctx)
                                                                       : synth_dsp_fx_block_draws(kind);
                EXPECT_LE(draws, SYNTH_DSP_FX_BLOCK_DRAWS_MAX);
                nextSharedRandomBlock(ahead, std::min(draws, SYNTH_DSP_FX_BLOCK_DRAWS_MAX));
            }
            voices[size_t(l)]->ctx.random_block = ahead;
            fx[l] = voices[size_t(l)]->fx;
            ctx[l] = &voices[size_t(l)]->ctx;
        }
        rig::process_fx(lanes, fx, ctx, count);
        for (int l = 0; l < count; ++l)
            append(out, *voices[size_t(l)]);
    }
    out.push_back(nextSharedRandom());
    return out;
}

} // namespace

TEST(FxLanes, LaneFormsGiveWhatEachVoiceGivesAlone)
{
    using unit = synth_dsp_lane_unit;
    const struct
    {
        unit u;
        const char* name;
    } units[] = {{unit::scalar, "scalar lanes"}, {unit::target, "target lanes"}, {unit::avx2, "AVX2 lanes"}};
    int kinds = 0, avx2_kinds = 0;
    for (uint8_t kind = 1; kind <= SYNTH_DSP_FX_KIND_LAST; ++kind)
    {
        if (synth_dsp_fx_lane_form(kind, unit::scalar) == nullptr)
        {
            EXPECT_EQ(synth_dsp_fx_lane_form(kind), nullptr) << "kind " << int(kind) << ": a lane form needs its scalar form";
            continue;
        }
        ++kinds;
        avx2_kinds += synth_dsp_fx_lane_form(kind, unit::avx2) != nullptr;
        {
            // A lane form draws nothing but what the voice can draw ahead for
            // it, or only where its object says it may (the voice then closes
            // its group there): not at rest.
            const voice_fx_t v(kind);
            const uint8_t rest[SYNTH_DSP_SLOT_BYTES] = {kind};
            EXPECT_TRUE(synth_dsp_fx_draws_block(kind) || synth_dsp_fx_counts_draws(kind) ||
                        !synth_dsp_fx_may_draw(kind, v.fx, rest))
                << "kind " << int(kind);
        }
        // Full and part-filled groups of the 8-lane type (five to eight
        // voices) and of the 4-lane type (two to four).
        for (int count : {LANES, LANES - 1, 5, 4, 3})
            for (bool held : {false, true})
            {
                const std::vector<uint32_t> alone = run(kind, count, nullptr, held);
                for (const auto& [u, name] : units)
                    if (const synth_dsp_fx_lanes_t form = synth_dsp_fx_lane_form(kind, u))
                    {
                        EXPECT_TRUE(run(kind, count, form, held) == alone)
                            << "kind " << int(kind) << ", " << name << ", " << count << (held ? ", held" : "");
                    }
            }
    }
    EXPECT_GT(kinds, 0);
    if (avx2_kinds == 0)
        std::cout << "[  NOTE    ] no AVX2 lane forms ran: "
                  << (synth_dsp_avx2_lanes_available() ? "no kind has one" : "this build or this processor has none") << "\n";
}

// The kinds said to keep the other bus (synth_dsp_fx_keeps_other_bus) leave
// it as they found it, to the bit, on either bus and at any setting: the voice
// skips sanitising that bus before the next slot on their word.
TEST(FxBuses, KindsThatKeepTheOtherBusLeaveItToTheBit)
{
    int kinds = 0;
    for (uint8_t kind = 1; kind <= SYNTH_DSP_FX_KIND_LAST; ++kind)
    {
        if (!synth_dsp_fx_keeps_other_bus(kind))
            continue;
        for (uint8_t bus : {0, 1})
        {
            voice_fx_t v(kind);
            ASSERT_NE(v.fx, nullptr) << "kind " << int(kind);
            ++kinds;
            uint32_t seed = 0x2545F491u * (kind + 1u) + bus;
            auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
            for (int b = 0; b < 64; ++b)
            {
                // New settings every eighth block, the extremes among them; a
                // signal up to the sanitised limit on both buses, a silent
                // block now and then.
                if (b % 8 == 0)
                    for (int p = 2; p < SYNTH_DSP_SLOT_BYTES; ++p)
                        v.params[p] = uint8_t(b % 24 == 8 ? 127 : b % 24 == 16 ? 0 : next() % 128);
                v.params[0] = kind;
                v.params[1] = bus;
                const float amplitude = b % 5 == 4 ? 0.0f : b % 3 == 0 ? SYNTH_DSP_SIGNAL_LIMIT : 0.8f;
                for (int n = 0; n < N; ++n)
                {
                    v.main[n] = amplitude * (float(int32_t(next())) * (1.0f / 2147483648.0f));
                    v.aux[n] = amplitude * std::sin(0.07f * float(n + N * b));
                }
                const float* other = bus == 0 ? v.aux : v.main;
                float before[N];
                std::memcpy(before, other, sizeof before);
                v.fx->process(&v.ctx);
                for (int n = 0; n < N; ++n)
                    ASSERT_EQ(std::bit_cast<uint32_t>(other[n]), std::bit_cast<uint32_t>(before[n]))
                        << "kind " << int(kind) << ", bus " << int(bus) << ", block " << b << ", sample " << n;
            }
        }
    }
    EXPECT_GT(kinds, 0);
}

namespace
{

// One voice's run of consecutive slots of one kind on one pair of buses: slot
// 0's, which every later slot's context points at. Each slot has its own
// setting (one bus throughout); taps: every slot's bus as it leaves it.
struct voice_chain_t
{
    std::vector<std::unique_ptr<voice_fx_t>> slots;
    alignas(16) float taps[SYNTH_DSP_FX_SLOTS - 1][N] = {};

    voice_chain_t(uint8_t kind, int length)
    {
        for (int j = 0; j < length; ++j)
        {
            slots.push_back(std::make_unique<voice_fx_t>(kind));
            slots.back()->ctx.main_bus = slots[0]->main;
            slots.back()->ctx.aux_bus = slots[0]->aux;
        }
    }
};

// `count` voices' chains over the blocks, slot by slot through process() with
// both buses sanitised before each slot (form null) or in a chain form;
// lanes 0 and 6 keep their taps. Records the buses and the taps.
std::vector<uint32_t> run_chain(uint8_t kind, int length, int count, synth_dsp_fx_lanes_t form, bool held)
{
    const int blocks = held ? HELD_BLOCKS : BLOCKS;
    std::vector<std::unique_ptr<voice_chain_t>> voices;
    for (int l = 0; l < count; ++l)
        voices.push_back(std::make_unique<voice_chain_t>(kind, length));
    std::vector<uint32_t> out;
    for (int b = 0; b < blocks; ++b)
    {
        synth_dsp_fx* fx[SYNTH_DSP_FX_SLOTS * LANES] = {};
        const synth_dsp_fx_context_t* ctx[SYNTH_DSP_FX_SLOTS * LANES] = {};
        for (int l = 0; l < count; ++l)
        {
            voice_chain_t& v = *voices[size_t(l)];
            for (int j = length - 1; j >= 0; --j) // slot 0's signal last
            {
                voice_fx_t& s = *v.slots[size_t(j)];
                feed(s, kind, l + 3 * j, b + 5 * j, held);
                s.params[1] = uint8_t(l % 4 == 3 ? 1 : 0);
                s.ctx.tap = (l == 0 || l == 6) && j + 1 < length ? v.taps[j] : nullptr;
                fx[j * LANES + l] = s.fx;
                ctx[j * LANES + l] = &s.ctx;
            }
        }
        if (form != nullptr)
        {
            for (int l = 0; l < count; ++l)
            {
                synth_dsp_sanitize_block(voices[size_t(l)]->slots[0]->main);
                synth_dsp_sanitize_block(voices[size_t(l)]->slots[0]->aux);
            }
            form(fx, ctx, count);
        }
        else
            for (int l = 0; l < count; ++l)
                for (int j = 0; j < length; ++j)
                {
                    synth_dsp_fx_process(fx[j * LANES + l], ctx[j * LANES + l]);
                    if (ctx[j * LANES + l]->tap != nullptr)
                        std::memcpy(ctx[j * LANES + l]->tap, synth_dsp_fx_bus(ctx[j * LANES + l]), sizeof(float) * N);
                }
        for (int l = 0; l < count; ++l)
        {
            voice_chain_t& v = *voices[size_t(l)];
            append(out, *v.slots[0]);
            if (l == 0 || l == 6)
                for (int j = 0; j + 1 < length; ++j)
                    for (float x : v.taps[j])
                        out.push_back(std::bit_cast<uint32_t>(x));
        }
    }
    return out;
}

} // namespace

// A chain form gives, to the bit, what its slots give one after another in
// each voice, each slot at its own setting (moving, or held until the lanes
// settle one by one), with the buses between the slots kept where asked.
TEST(FxLanes, ChainFormsGiveWhatTheSlotsGiveInTurn)
{
    using unit = synth_dsp_lane_unit;
    const unit units[] = {unit::scalar, unit::target, unit::avx2};
    const char* names[] = {"scalar lanes", "target lanes", "AVX2 lanes"};
    int forms = 0;
    for (uint8_t kind = 1; kind <= SYNTH_DSP_FX_KIND_LAST; ++kind)
        for (int length = 2; length <= SYNTH_DSP_FX_SLOTS; ++length)
        {
            if (synth_dsp_fx_chain_form(kind, length, unit::scalar) == nullptr)
            {
                EXPECT_EQ(synth_dsp_fx_chain_form(kind, length), nullptr) << "kind " << int(kind);
                continue;
            }
            ++forms;
            for (int count : {LANES, 6, 4, 3, 1})
                for (bool held : {false, true})
                {
                    const std::vector<uint32_t> in_turn = run_chain(kind, length, count, nullptr, held);
                    for (int u = 0; u < 3; ++u)
                        if (const synth_dsp_fx_lanes_t form = synth_dsp_fx_chain_form(kind, length, units[u]))
                        {
                            EXPECT_TRUE(run_chain(kind, length, count, form, held) == in_turn)
                                << "kind " << int(kind) << ", " << length << " slots, " << names[u] << ", " << count
                                << (held ? ", held" : "");
                        }
                }
        }
    EXPECT_GT(forms, 0);
}

namespace
{

// The snare drum's bytes 2..7 (send, dry/wet, tuning, buzz, damping, strike
// position): its costliest setting, its defaults' neighbourhood and the ends
// of each byte. The tuning sets the head line's length: at the top the head
// reads cells written a sample or two before within the block.
constexpr uint8_t snare_rows[][6] = {
    {127, 64, 127, 25, 114, 0}, // the costliest setting found
    {127, 64, 64, 64, 64, 64},
    {127, 127, 0, 0, 0, 0},
    {100, 90, 127, 127, 127, 127},
    {127, 40, 120, 0, 127, 30},
    {60, 127, 96, 100, 20, 127},
    {127, 64, 10, 50, 64, 90},
    {127, 100, 127, 0, 0, 64},
};

// Lane l's buses in block b at `amplitude`: white noise from a seed of the
// lane's and the block's own on the main bus, a sine on the aux bus.
void fill_buses(voice_fx_t& v, int l, int b, float amplitude)
{
    uint32_t seed = 0x2545F491u * uint32_t(l + 1) + 0x9E3779B9u * uint32_t(b + 1);
    for (int n = 0; n < N; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        v.main[n] = amplitude * (float(int32_t(seed)) * (1.0f / 2147483648.0f));
        v.aux[n] = amplitude * std::sin(0.03f * float(n + N * b));
    }
}

// `count` snare drums, lane l on row l (moving to row l + 3 from block 14
// on, the tuning of lane 1 gliding meanwhile), hit by bursts every ninth
// block with silence between, then left in silence long enough for the
// quieter rows' lines to hold only +0 again, through process() or a lane
// form. Records the buses, each drum's count of quiet samples (which decides
// its blocks at rest), the lines and the shared stream's next value.
std::vector<uint32_t> run_snares(int count, synth_dsp_fx_lanes_t lanes)
{
    constexpr int silent_from = 40, blocks = 160;
    constexpr uint8_t SNARE = 3;
    std::vector<std::unique_ptr<voice_fx_t>> voices;
    for (int l = 0; l < count; ++l)
        voices.push_back(std::make_unique<voice_fx_t>(SNARE));
    std::vector<uint32_t> out;
    synth_dsp_seed_shared_random(5);
    uint32_t drawn[LANES][SYNTH_DSP_FX_BLOCK_DRAWS_MAX];
    for (int b = 0; b < blocks; ++b)
    {
        synth_dsp_fx* fx[LANES];
        const synth_dsp_fx_context_t* ctx[LANES];
        for (int l = 0; l < count; ++l)
        {
            voice_fx_t& v = *voices[size_t(l)];
            const uint8_t* row = snare_rows[(l + (b >= 14 ? 3 : 0)) % std::size(snare_rows)];
            v.params[0] = SNARE;
            v.params[1] = uint8_t(l == 2 ? 1 : 0);
            std::memcpy(v.params + 2, row, 6);
            if (l == 1)
                v.params[4] = uint8_t(std::min(127, 3 * b));
            const int since = (b + l) % 9;
            const float amplitude = b >= silent_from ? 0.0f : since == 0 ? 0.9f : since == 1 ? 0.2f : 0.0f;
            fill_buses(v, l, b, amplitude);
            v.ctx.random_block = nullptr;
            if (b % 3 != 0)
            {
                nextSharedRandomBlock(drawn[l], synth_dsp_fx_block_draws(SNARE));
                v.ctx.random_block = drawn[l];
            }
            fx[l] = v.fx;
            ctx[l] = &v.ctx;
        }
        rig::process_fx(lanes, fx, ctx, count);
        for (int l = 0; l < count; ++l)
        {
            append(out, *voices[size_t(l)]);
            out.push_back(static_cast<const synth_dsp_fx_snare_drum*>(voices[size_t(l)]->fx)->quiet);
        }
    }
    for (int l = 0; l < count; ++l)
    {
        const auto* cells = reinterpret_cast<const uint32_t*>(voices[size_t(l)]->memory.work());
        out.insert(out.end(), cells, cells + SYNTH_DSP_SNARE_WORK_SIZE / sizeof(uint32_t));
    }
    out.push_back(nextSharedRandom());
    return out;
}

// What `run` records for groups of every size through each lane form of the
// effect `kind` (scalar, the target's and AVX2's where built) against the
// same voices through process() one by one.
void expect_every_group_matches(uint8_t kind, std::vector<uint32_t> (*run)(int, synth_dsp_fx_lanes_t))
{
    using unit = synth_dsp_lane_unit;
    ASSERT_NE(synth_dsp_fx_lane_form(kind, unit::scalar), nullptr);
    for (int count : {LANES, LANES - 1, 5, 4, 3, 1})
    {
        const std::vector<uint32_t> alone = run(count, nullptr);
        for (unit u : {unit::scalar, unit::target, unit::avx2})
            if (const synth_dsp_fx_lanes_t form = synth_dsp_fx_lane_form(kind, u))
            {
                EXPECT_TRUE(run(count, form) == alone) << count << " voices, unit " << int(u);
            }
    }
}

} // namespace

// The snare drum's lane form at every row of its settings, the costliest
// among them, the head at its shortest, settings moving mid-run, its random
// values drawn ahead or by the form: what process() gives voice by voice, in
// every size of group.
TEST(FxLanes, SnareDrumLanesMatchEveryVoiceAlone)
{
    expect_every_group_matches(3, run_snares);
}

namespace
{

// The comb filter's bytes 2..7 (send, dry/wet, feedback, pitch source,
// semitone, fine): its costliest setting, its defaults and settings round the
// shortest period (3 samples, the top notes), where the loop keeps its
// latest cells in registers, and below it.
constexpr uint8_t comb_rows[][6] = {
    {127, 64, 64, 1, 127, 64}, // the costliest setting found: every note at the top
    {127, 64, 64, 1, 64, 64},  // the defaults
    {127, 127, 127, 1, 127, 0}, // full positive feedback, a semitone below the top
    {127, 127, 0, 1, 127, 127}, // full negative feedback at the top
    {100, 90, 120, 1, 100, 64},
    {127, 40, 10, 1, 30, 64},   // a long period
    {127, 100, 127, 1, 127, 64},
    {60, 127, 96, 0, 127, 64},
};

// `count` combs, lane l on row l (moving to row l + 3 from block 14 on, the
// semitone of lane 1 rising through the last periods meanwhile), on notes
// from 60 up, lane 2 driven beyond full scale, through process() or a lane
// form, long enough for the writes to go round the line. Records the buses
// and the lines.
std::vector<uint32_t> run_combs(int count, synth_dsp_fx_lanes_t lanes)
{
    constexpr int blocks = 180; // past the end of the line's ring
    constexpr uint8_t COMB = 5;
    std::vector<std::unique_ptr<voice_fx_t>> voices;
    for (int l = 0; l < count; ++l)
        voices.push_back(std::make_unique<voice_fx_t>(COMB));
    std::vector<uint32_t> out;
    for (int b = 0; b < blocks; ++b)
    {
        synth_dsp_fx* fx[LANES];
        const synth_dsp_fx_context_t* ctx[LANES];
        for (int l = 0; l < count; ++l)
        {
            voice_fx_t& v = *voices[size_t(l)];
            const uint8_t* row = comb_rows[(l + (b >= 14 ? 3 : 0)) % std::size(comb_rows)];
            v.params[0] = COMB;
            v.params[1] = uint8_t(l == 3 ? 1 : 0);
            std::memcpy(v.params + 2, row, 6);
            if (l == 1)
                v.params[6] = uint8_t(std::min(127, 100 + b));
            for (float& p : v.pitch_table)
                p = float(60 + 9 * l);
            const float amplitude = l == 2 ? 3.0f : (b + l) % 7 == 6 ? 0.0f : 0.9f;
            fill_buses(v, l, b, amplitude);
            fx[l] = v.fx;
            ctx[l] = &v.ctx;
        }
        rig::process_fx(lanes, fx, ctx, count);
        for (int l = 0; l < count; ++l)
            append(out, *voices[size_t(l)]);
    }
    for (int l = 0; l < count; ++l)
    {
        const auto* cells = reinterpret_cast<const uint32_t*>(voices[size_t(l)]->memory.work());
        out.insert(out.end(), cells, cells + SYNTH_DSP_COMB_LINE_SIZE / sizeof(uint32_t));
    }
    return out;
}

} // namespace

// The comb filter's lane form at its costliest setting, its defaults, the
// shortest period and those around it, settings moving mid-run: what
// process() gives voice by voice, in every size of group.
TEST(FxLanes, CombFilterLanesMatchEveryVoiceAlone)
{
    expect_every_group_matches(5, run_combs);
}

namespace
{

// The string resonator's bytes 2..11 (send, dry/wet, structure, brightness,
// damping, position, voice count, pitch source, semitone, fine): its
// costliest setting (the structure at the top: the loop jitters, one shared
// random value a string step), settings near its defaults, three strings
// ringing at once (three runs of draws), low notes whose strings step less
// than once a sample, and structures on either side of the jitter's onset.
constexpr uint8_t string_rows[][10] = {
    {127, 64, 127, 64, 64, 64, 1, 1, 127, 64}, // the costliest setting found
    {127, 64, 64, 64, 64, 64, 1, 1, 64, 64},   // near the defaults: no jitter
    {100, 90, 127, 100, 20, 30, 3, 1, 90, 64}, // three strings jittering
    {127, 64, 120, 64, 100, 64, 2, 1, 0, 0},   // a low note: slow steps with jitter
    {127, 127, 105, 30, 64, 100, 3, 1, 64, 64}, // about the jitter's onset
    {60, 40, 127, 127, 127, 0, 1, 0, 127, 127},
    {127, 64, 0, 64, 64, 64, 2, 1, 30, 64},
};

// `count` string resonators, lane l on row l (row l + 2 from block 30 on, the
// structure of lane 1 rising through the jitter's onset meanwhile), retriggered
// now and then so that their strings take turns, through process() or a lane
// form. `ahead`: the values are drawn ahead in voice order
// (synth_dsp_fx_draws_ahead) in two blocks of three, the last voice drawing
// its own in every other such block, as in a voice group; else each voice
// draws its own. Records the buses, then the stream's next value.
std::vector<uint32_t> run_strings_drawn(int count, synth_dsp_fx_lanes_t lanes, bool ahead)
{
    constexpr int blocks = 70;
    constexpr uint8_t STRING = 2;
    std::vector<std::unique_ptr<voice_fx_t>> voices;
    for (int l = 0; l < count; ++l)
        voices.push_back(std::make_unique<voice_fx_t>(STRING));
    std::vector<uint32_t> out;
    synth_dsp_seed_shared_random(31);
    uint32_t drawn[LANES][SYNTH_DSP_FX_BLOCK_DRAWS_MAX];
    for (int b = 0; b < blocks; ++b)
    {
        synth_dsp_fx* fx[LANES];
        const synth_dsp_fx_context_t* ctx[LANES];
        for (int l = 0; l < count; ++l)
        {
            voice_fx_t& v = *voices[size_t(l)];
            const uint8_t* row = string_rows[(l + (b >= 30 ? 2 : 0)) % std::size(string_rows)];
            v.params[0] = STRING;
            v.params[1] = uint8_t(l == 3 ? 1 : 0);
            std::memcpy(v.params + 2, row, 10);
            if (l == 1)
                v.params[4] = uint8_t(std::min(127, 80 + b));
            v.triggers[1] = uint8_t((b + 2 * l) % 9 == 0 ? 1 : 0);
            for (float& p : v.pitch_table)
                p = float(36 + 7 * l);
            const float amplitude = (b + l) % 6 == 0 ? 0.8f : 0.0f;
            fill_buses(v, l, b, amplitude);
            v.ctx.random_block = nullptr;
            if (ahead && b % 3 != 0 && (l < count - 1 || b % 2 == 0))
            {
                const uint32_t draws = synth_dsp_fx_draws_ahead(STRING, v.fx, &v.ctx);
                EXPECT_LE(draws, SYNTH_DSP_FX_BLOCK_DRAWS_MAX);
                nextSharedRandomBlock(drawn[l], std::min(draws, SYNTH_DSP_FX_BLOCK_DRAWS_MAX));
                v.ctx.random_block = drawn[l];
            }
            fx[l] = v.fx;
            ctx[l] = &v.ctx;
        }
        rig::process_fx(lanes, fx, ctx, count);
        for (int l = 0; l < count; ++l)
            append(out, *voices[size_t(l)]);
    }
    out.push_back(nextSharedRandom());
    return out;
}

// The lane forms with the values drawn ahead against process() drawing its own.
std::vector<uint32_t> run_strings(int count, synth_dsp_fx_lanes_t lanes)
{
    return run_strings_drawn(count, lanes, lanes != nullptr);
}

} // namespace

// The string resonator's lane form at its costliest setting, near its
// defaults and beside them, settings moving mid-run, its jitter values drawn
// ahead or by the form: what process() gives voice by voice drawing its own,
// in every size of group, the shared random stream left alike; and process()
// given the values drawn ahead as it gives drawing them.
TEST(FxLanes, StringResonatorLanesMatchEveryVoiceAlone)
{
    expect_every_group_matches(2, run_strings);
    for (int count : {LANES, 3, 1})
        EXPECT_TRUE(run_strings_drawn(count, nullptr, true) == run_strings_drawn(count, nullptr, false))
            << count << " voices";
}
