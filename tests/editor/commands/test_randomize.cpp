// Randomize Patch: the draw order and formulas pinned by scripted draws, and
// the rules every random patch keeps.
#include "../files/editor_core_fixtures.h"
#include "patch_command_fixtures.h"
#include "editor/commands/OPEPatchCommands.h"
#include "engine/catalogue/catalogue_cost.h"
#include "support/patch_check.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// Scripted draws: each value is a draw R (bits 16..31 of what the source
// returns); the low bits carry noise that must not matter.
class Script
{
public:
    explicit Script(std::vector<unsigned> draws) : draws(std::move(draws)) {}
    OPERandomSource source()
    {
        return [this]() -> uint32_t {
            const unsigned r = used < draws.size() ? draws[used] : 0;
            ++used;
            return (r << 16) | 0xA5A5;
        };
    }
    size_t used = 0;
    std::vector<unsigned> draws;
};

const uint8_t* slot(const metapatch_t& p, uint8_t section, uint8_t s)
{
    return metapatch_find_slot_bytes(&p, section, s);
}

std::vector<uint8_t> bytesOf(const metapatch_t& p, uint8_t section, uint8_t s, size_t n)
{
    const uint8_t* b = slot(p, section, s);
    return std::vector<uint8_t>(b, b + n);
}
} // namespace

TEST(RandomizePatch, OscillatorBranchDrawsInOrder)
{
    Script s({
        13,                     // colour 13 mod 9 = 4
        1,                      // R & 3 = 1: oscillator branch
        0, 27, 33,              // oscillator 1: k = 0 and 27 refused, 33: kind 34 (sine, nothing to draw)
        119, 33,                // oscillator 2: 119 mod 60 = 59 refused, then the sine
        0x1F,                   // OSC2 level 15
        40, 3, 0x40, 33,        // envelope: attack 8, decay 3, sustain 127, release 1
        1, 6, 0x13, 100, 60,    // ladder filter, mode 2, cutoff 3, resonance 4; mapping amount 68 + 1
        10,                     // amplifier gain 74
        5, 3, 50, 100, 10, 130, // extra 1: delay; dry/wet 32 + 50 x 0.7, time/feedback/damping x 0.7
        8, 5, 10,               // extra 2: dynamics booster; boost (bipolar) 64 + (10 - 32) x 0.5
        16,                     // pass 3: 16 mod 8 = 0, no more effects
        1, 100, 10, 5, 16, 11,  // arpeggiator: repeats 2, gate 20, swing 48 + 5, mode 1, rate 5
        14, 130, 33, 18, 19, 4, 37, 70, // velocity envelope (14 mod 7 = 0)
        4, 40, 3,               // glide time 8, type 1
        1, 3, 10, 7, 1, 1, 2, 3, 0, // modulation 1: scale 127, oscillator 2 (a sine): no parameter
        2, 1, 1, 33, 2, 4, 50, 0x1F, 0x12, 100, // modulation 2: delay time from modulator 2; an LFO
        3,                      // 3 mod 3 = 0: no more modulations
        105, 106, 107, 108, 109, 110, 111, 112, 113, 114, // alternate values of macros 5 to 14
    });
    metapatch_t p = canonicalImage();
    randomizePatch(p, s.source());
    EXPECT_EQ(s.used, s.draws.size()) << "every scripted draw, and no other, was taken";

    EXPECT_EQ(p.bytes[1], 4); // colour
    EXPECT_EQ(bytesOf(p, OSC, 0, 4), (std::vector<uint8_t>{34, 1, 64, 64}));
    EXPECT_EQ(bytesOf(p, OSC, 1, 4), (std::vector<uint8_t>{34, 1, 64, 64}));
    EXPECT_EQ(bytesOf(p, G, 2, 2), (std::vector<uint8_t>{127, 15}));
    EXPECT_EQ(bytesOf(p, MOD, 0, 5), (std::vector<uint8_t>{5, 8, 3, 127, 1}));
    EXPECT_EQ(bytesOf(p, FX, 0, 7), (std::vector<uint8_t>{8, 0, 127, 2, 3, 4, 127}));
    EXPECT_EQ(bytesOf(p, FX, 1, 5), (std::vector<uint8_t>{18, 0, 0, 74, 0}));
    EXPECT_EQ(bytesOf(p, FX, 2, 7), (std::vector<uint8_t>{30, 0, 127, 67, 70, 7, 2}));
    EXPECT_EQ(bytesOf(p, FX, 3, 4), (std::vector<uint8_t>{14, 0, 64, 53}));
    EXPECT_EQ(slot(p, FX, 4)[0], 0);
    EXPECT_EQ(bytesOf(p, G, METAPATCH_GENERAL_ARP, 5), (std::vector<uint8_t>{1, 5, 20, 53, 2}));
    const uint8_t* vel = slot(p, G, METAPATCH_GENERAL_VELOCITY_ENVELOPE);
    EXPECT_EQ((std::vector<uint8_t>{vel[10], vel[4], vel[6], vel[0], vel[2], vel[3], vel[7]}),
              (std::vector<uint8_t>{3, 1, 2, 3, 123, 5, 6}));
    EXPECT_EQ(slot(p, G, 0)[4], 8);
    EXPECT_EQ(slot(p, G, 0)[5], 1);
    EXPECT_EQ(slot(p, G, 2)[3], 0); // the audio input stays off in this branch

    // The filter mapping, then modulator 2 (an LFO at rate 12) on the delay time.
    EXPECT_EQ(bytesOf(p, MAP, 3, 11), mappingTo(12, 11, 1, 69));
    EXPECT_EQ(bytesOf(p, MAP, 4, 11), (std::vector<uint8_t>{13, 13, 2, 65, 15, 125, 42, 0, 64, 0, 64}));
    EXPECT_EQ(bytesOf(p, MOD, 1, 2), (std::vector<uint8_t>{1, 12}));
    EXPECT_EQ(slot(p, MOD, 2)[0], 0);

    // The matrix: no exciter parameters (sines), a second source, a filter, a drive (the
    // amplifier at dry/wet 0) and two dry/wet effects.
    const std::vector<std::vector<uint8_t>> matrix = {
        mappingTo(32, 4, 2, 127),  // Geometry: reverb time
        mappingTo(33, 4, 3, 127),  // Material: reverb diffusion
        mappingTo(34, 4, 4, 0),    // Decay: reverb damping
        mappingTo(35, 11, 2, 127), // Resonate: filter resonance
        mappingTo(36, 12, 0, 127), // Drive: the amplifier's dry/wet
        mappingTo(37, 11, 0, 0),   // Body: the filter's dry/wet
        mappingTo(38, 4, 0, 96),   // Space: reverb send
        mappingTo(39, 2, 1, 127),  // Source 2: OSC2 level
        mappingTo(40, 13, 1, 127), // FX 1: the delay's dry/wet
        mappingTo(41, 14, 1, 127), // FX 2: the booster's boost
    };
    for (size_t i = 0; i < matrix.size(); ++i)
        EXPECT_EQ(bytesOf(p, MAP, static_cast<uint8_t>(5 + i), 11), matrix[i]) << "mapping " << 5 + i;
    EXPECT_EQ(slot(p, MAP, 15)[0], 0);

    EXPECT_EQ(slot(p, G, METAPATCH_GENERAL_MACROS)[11], 0); // morph
    const uint8_t* alt = slot(p, G, METAPATCH_GENERAL_MACROS2);
    for (int m = 1; m <= 14; ++m)
        EXPECT_EQ(alt[m - 1], m >= 5 ? 100 + m : 0) << "macro " << m;
}

TEST(RandomizePatch, ExciterBranchDrawsInOrder)
{
    Script s({
        0, 8,                      // colour 0; exciter branch
        0, 130, 10,                // bow: timbre 3, pressure 10
        6, 1, 120, 64, 5, 31, 33,  // string resonator: structure 1, brightness 9, damping 32, position 5, send 96, dry/wet 98
        70,                        // amplifier gain 71
        1, 0, 10, 20, 21, 22, 23,  // extra 1: chorus
        2, 11, 12, 40, 50,         // extra 2: the string resonator is refused (effect 1's kind), overdrive
        8,                         // 8 mod 8 = 0: no more effects
        0, 0, 1, 0, 0,             // arpeggiator
        1, 1,                      // no velocity envelope, no glide
        5,                         // audio input level 37
        1, 0, 0, 1, 1, 0, 3, 2, 95, 96, 63, 100, 32, // modulation: bow timbre from an envelope
        0,                         // no more modulations
        201, 202, 203, 204, 205, 206, 207, 208, 209, 210, // alternate values of the used macros
    });
    metapatch_t p = canonicalImage();
    randomizePatch(p, s.source());
    EXPECT_EQ(s.used, s.draws.size());

    EXPECT_EQ(bytesOf(p, OSC, 0, 4), (std::vector<uint8_t>{1, 3, 10, 0}));
    EXPECT_EQ(slot(p, OSC, 1)[0], 0);
    // Voices are held at the least the type allows (1); pitch source, semitone, fine as set.
    EXPECT_EQ(bytesOf(p, FX, 0, 13), (std::vector<uint8_t>{2, 0, 96, 98, 1, 9, 32, 5, 1, 1, 64, 64, 0}));
    EXPECT_EQ(bytesOf(p, FX, 1, 5), (std::vector<uint8_t>{18, 0, 0, 71, 0}));
    EXPECT_EQ(bytesOf(p, FX, 2, 8), (std::vector<uint8_t>{25, 0, 127, 42, 20, 21, 22, 23}));
    EXPECT_EQ(bytesOf(p, FX, 3, 5), (std::vector<uint8_t>{19, 0, 72, 50, 0}));
    EXPECT_EQ(slot(p, G, 2)[3], 37);
    EXPECT_EQ(slot(p, G, 2)[7], 2);
    EXPECT_EQ(bytesOf(p, MAP, 3, 11), (std::vector<uint8_t>{13, 8, 1, 65, 3, 125, 40, 0, 127, 0, 64}));
    EXPECT_EQ(bytesOf(p, MOD, 1, 5), (std::vector<uint8_t>{5, 95, 0, 36, 0}));

    const std::vector<std::vector<uint8_t>> matrix = {
        mappingTo(28, 8, 1, 127),        // Timbre: bow timbre
        mappingTo(30, 8, 1, 64, 46, 96), // Chaos: bow timbre, randomised
        mappingTo(29, 8, 2, 127),        // Color: bow pressure
        mappingTo(30, 8, 2, 64, 46, 96), // and Chaos on it too
        mappingTo(31, 11, 5, 127),       // Position: the resonator's position
        mappingTo(32, 11, 2, 127),       // Geometry: structure
        mappingTo(33, 11, 3, 127),       // Material: brightness
        mappingTo(34, 11, 4, 0),         // Decay: damping
        mappingTo(36, 12, 0, 127),       // Drive: the amplifier's dry/wet
        mappingTo(38, 4, 0, 96),         // Space: reverb send
        mappingTo(40, 13, 1, 127),       // FX 1: the chorus's dry/wet
    };
    for (size_t i = 0; i < matrix.size(); ++i)
        EXPECT_EQ(bytesOf(p, MAP, static_cast<uint8_t>(4 + i), 11), matrix[i]) << "mapping " << 4 + i;
    EXPECT_EQ(slot(p, MAP, 15)[0], 0);
    const uint8_t* alt = slot(p, G, METAPATCH_GENERAL_MACROS2);
    const int used[] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13};
    for (size_t i = 0; i < std::size(used); ++i)
        EXPECT_EQ(alt[used[i] - 1], (201 + i) % 127) << "macro " << used[i];
    EXPECT_EQ(alt[7], 0);
}

TEST(RandomizePatch, HeavyOscillatorsLeaveNoRoomForEffects)
{
    // Two of the costliest oscillators pass the load limit: no amplifier, no extra effect.
    const uint8_t heavyKind = 20;
    const metapatch_module_t* heavy = metapatch_find_kind(OSC, heavyKind);
    std::vector<unsigned> draws = {0, 1};
    for (int osc = 0; osc < 2; ++osc)
    {
        draws.push_back(heavyKind - 1);
        for (size_t k = 1; k < heavy->param_count; ++k)
            if (heavy->params[k].flag != 0)
                draws.push_back(3);
    }
    draws.insert(draws.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    draws.push_back(1); // the first pass goes on to the load test, which stops it
    Script s(draws);
    metapatch_t p = canonicalImage();
    randomizePatch(p, s.source());
    EXPECT_EQ(slot(p, OSC, 0)[0], heavyKind);
    EXPECT_EQ(slot(p, OSC, 1)[0], heavyKind);
    for (uint8_t fx = 1; fx < 5; ++fx)
        EXPECT_EQ(slot(p, FX, fx)[0], 0) << "effect " << fx + 1;
    EXPECT_GT(metapatch_estimate_cpu_load(&p), OPE_RANDOMIZE_LOAD_LIMIT);
}

TEST(RandomizePatch, EveryRandomPatchKeepsTheRules)
{
    std::mt19937 rng(20240506);
    int exciterPatches = 0, oscillatorPatches = 0;
    for (int i = 0; i < 1500; ++i)
    {
        SCOPED_TRACE(i);
        metapatch_record_t before = randomConsistentPatch(static_cast<uint32_t>(i));
        setRecordName(before, "Keep Me");
        metapatch_record_t r = before;
        // The patch is built aside: the caller's image is untouched until the single copy at the end.
        const OPERandomSource source = [&]() -> uint32_t {
            if (std::memcmp(&r, &before, sizeof r) != 0)
                ADD_FAILURE() << "the image changed while the patch was being built";
            return rng();
        };
        randomizePatch(r.image, source);

        ASSERT_EQ(patch_consistency_fault(r), "");
        EXPECT_EQ(recordNameOf(r), "Keep Me");
        const uint8_t osc1 = slot(r.image, OSC, 0)[0];
        if (osc1 >= 1 && osc1 <= 3)
        {
            ++exciterPatches;
            EXPECT_EQ(slot(r.image, OSC, 1)[0], 0);
            EXPECT_NE(slot(r.image, FX, 0)[0], 0);
        }
        else
        {
            ++oscillatorPatches;
            for (uint8_t o = 0; o < 2; ++o)
            {
                const uint8_t k = slot(r.image, OSC, o)[0];
                EXPECT_TRUE(k >= 5 && k <= 59 && k != 28) << int(k); // never bow, wind, strike, noise, kind 28 or the replicant
            }
            EXPECT_TRUE(slot(r.image, FX, 0)[0] == 7 || slot(r.image, FX, 0)[0] == 8);
        }
        EXPECT_EQ(slot(r.image, G, METAPATCH_GENERAL_MACROS)[11], 0);
        EXPECT_EQ(slot(r.image, G, METAPATCH_GENERAL_ARP)[7], 0); // the arpeggiator stays off
        // Matrix (alt.) values only for macros in use.
        for (int m = 1; m <= 14; ++m)
        {
            bool used = false;
            for (uint8_t k = 0; k < 32; ++k)
            {
                const uint8_t* map = slot(r.image, MAP, k);
                used |= map[0] != 0 && (map[0] == 27 + m || map[9] == 27 + m);
            }
            if (!used)
            {
                EXPECT_EQ(slot(r.image, G, METAPATCH_GENERAL_MACROS2)[m - 1], 0) << "macro " << m;
            }
        }
    }
    EXPECT_GT(exciterPatches, 200);
    EXPECT_GT(oscillatorPatches, 800);
}

TEST(RandomizePatch, ValuesByTypeNeverLeaveTheirType)
{
    metapatch_type_t list{}, range{}, seven{};
    list.value_kind = METAPATCH_VALUE_LIST;
    range.value_kind = METAPATCH_VALUE_RANGE;
    seven.value_kind = METAPATCH_VALUE_7BIT;
    struct Case
    {
        const metapatch_type_t* type;
        uint64_t options;
        uint8_t min, max;
        unsigned draw;
        uint8_t value;
    };
    const Case cases[] = {
        {&list, 5, 0, 0, 12, 2},
        {&list, 0, 0, 0, 12, 0},     // no options: no division by zero
        {&range, 0, 1, 8, 65535, 8}, // minimum + (R mod maximum)
        {&range, 0, 1, 3, 2, 3},
        {&range, 0, 0, 64, 64, 0},
        {&range, 0, 2, 5, 3, 5},     // a range starting above 1 stays inside it
        {&range, 0, 2, 5, 4, 2},
        {&range, 0, 0, 0, 999, 0},   // maximum 0
        {&range, 0, 9, 4, 7, 9},     // a malformed range gives its minimum
        {&seven, 0, 0, 127, 127, 0},
        {&seven, 0, 0, 127, 65535, 3},
    };
    for (const Case& c : cases)
    {
        metapatch_type_t t = *c.type;
        t.option_count = c.options;
        t.min = c.min;
        t.max = c.max;
        EXPECT_EQ(randomValueForType(t, c.draw), c.value) << int(t.value_kind) << " " << c.draw;
    }
    // Every range type of the catalogue, for every draw.
    for (const metapatch_type_t* t : metapatch_all_types)
        for (unsigned draw = 0; draw < 65536; draw += 7)
        {
            const uint8_t v = randomValueForType(*t, draw);
            if (t->value_kind == METAPATCH_VALUE_RANGE)
                ASSERT_TRUE(v >= t->min && v <= t->max) << t->id;
            else if (t->value_kind == METAPATCH_VALUE_LIST)
                ASSERT_LT(v, t->option_count) << t->id;
            else
                ASSERT_LT(v, 127) << t->id;
        }
}
