// Quorin formant and harmonic kinds: vosm's smoothed level, vowl's
// consonants and their random choices, harm's spectrum and its top limit,
// zpdf's resonance and carriers.
#include "engine/dsp/shared_random.h"
#include "engine/oscillators/quorin/quorin_formant.h"
#include "engine/oscillators/quorin/quorin_vowl_tables.h"

#include "engine/oscillators/pitched_lanes.h"
#include "quorin_rig.h"
#include "support/lane_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace
{

using quorin_test::fixture;
using quorin_test::harmonic;

constexpr uint8_t VOSM = 49, VOWL = 50, VFOF = 51, HARM = 52, ZPDF = 55;

TEST(QuorinVosm, LevelRisesQuicklyAndFallsSlowly)
{
    // The smoothed level (which the voice scales the output by) closes 99% of
    // a rise within 33 blocks and of a fall within 178 (0.974440^177 is
    // still 1.02%).
    fixture f(VOSM);
    rig::script_t on;
    on.gate_on = 0;
    const auto& vosm = f.object<synth_dsp_osc_quorin_vosm>();
    f.r.run(32, on);
    EXPECT_LT(vosm.level, 0.99f);
    f.r.run(1, on);
    EXPECT_GE(vosm.level, 0.99f);
    f.r.run(100, on);
    rig::script_t off; // gate off: level 0
    off.gate_on = INT_MAX;
    f.r.run(177, off);
    EXPECT_GT(vosm.level, 0.01f);
    f.r.run(1, off);
    EXPECT_LE(vosm.level, 0.01f);
    EXPECT_EQ(vosm.raw_level, 0.0f);
}

TEST(QuorinVosm, FormantsAreNoteNumbersInsideEachPeriod)
{
    // At note 45 (110 Hz) a second formant at note 69 (the 4th harmonic) or
    // 81 (the 8th) lifts that harmonic; the pitch stays the note's.
    struct
    {
        int formant, stronger, weaker;
    } cases[] = {{69, 4, 8}, {81, 8, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.formant);
        fixture f(VOSM, 45, {{4, c.formant}, {5, 93}});
        const auto x = f.settled();
        EXPECT_GT(harmonic(x, 110, c.stronger), 1.5 * harmonic(x, 110, c.weaker));
        EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(x, 50, 400), 110.0), 0.0, 3.0);
    }
}

TEST(QuorinVosm, BlockIsTheSampleBySampleReference)
{
    // Ramps {x, x2, x3, c} and starting phases: held and moving ramps (a held
    // carrier shape reads its carrier once); the note's phase wrapping
    // (restarting the formants) several times a block or on the first sample;
    // formants wrapping on their own, alone or together, starting on the edge
    // of a cycle, or held so that the sines read exactly 1 cycle (p + k = 1:
    // k = 1/2 at c = 1, 3/4 at c = 0).
    struct
    {
        float from[4], to[4], phases[3];
    } cases[] = {
        {{0.004f, 0.001f, 0.04f, 0.5f}, {0.004f, 0.001f, 0.04f, 0.5f}, {0.1f, 0.2f, 0.3f}},
        {{0.004f, 0.05f, 0.09f, 0.2f}, {0.0041f, 0.07f, 0.08f, 0.9f}, {0.99f, 0.999f, 0.0f}},
        {{0.11f, 0.3f, 0.45f, 1.0f}, {0.13f, 0.25f, 0.5f, 0.0f}, {0.95f, 0.5f, 0.7f}},
        {{0.02f, 0.6f, 0.6f, 0.3f}, {0.02f, 0.6f, 0.6f, 0.3f}, {0.999999f, 0.9999999f, 0.4f}},
        {{0.001f, 0.0f, 0.999f, 0.0f}, {0.0f, 0.0f, 0.98f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{0.0001f, 0.0f, 0.0f, 1.0f}, {0.0001f, 0.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 0.4999999f}},
        {{0.0001f, 0.0f, 0.0f, 0.0f}, {0.0001f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.25f, 0.2500001f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        float phases[3] = {c.phases[0], c.phases[1], c.phases[2]};
        float expected_phases[3] = {c.phases[0], c.phases[1], c.phases[2]};
        synth_dsp_dc_blocker_t dc{0.2f, -0.1f}, expected_dc = dc;
        // Two blocks: the second from where the first left the phases and the blocker.
        for (int block = 0; block < 2; ++block)
        {
            float out[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
            synth_dsp_quorin_vosm_block(out, phases, c.from, c.to, dc);
            synth_dsp_quorin_vosm_block_reference(expected, expected_phases, c.from, c.to, expected_dc);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                ASSERT_EQ(std::bit_cast<uint32_t>(out[n]), std::bit_cast<uint32_t>(expected[n]))
                    << "block " << block << " sample " << n;
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(phases[i]), std::bit_cast<uint32_t>(expected_phases[i])) << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(dc.input), std::bit_cast<uint32_t>(expected_dc.input));
            ASSERT_EQ(std::bit_cast<uint32_t>(dc.output), std::bit_cast<uint32_t>(expected_dc.output));
        }
    }
}

// Voices side by side against the same voices alone: notes from the lowest
// to the highest (the note's phase wrapping from once in hundreds of samples
// to nearly every sample), formants at their ends and crossing the note,
// carrier shapes held (the carrier read once) and moving; at block 120 some
// voices' formants and shapes move, one group's shapes then holding again; the
// level rising and falling (some voices let go at block 80, one played again
// at block 200).
TEST(QuorinVosm, LanesMatchVoiceByVoice)
{
    constexpr int blocks_run = 240;
    struct voice_row
    {
        float note, level;
        uint8_t formant2, formant3, shape;       // until block 120
        uint8_t later2, later3, later_shape;     // from block 120 on
        int stop, restart;                       // the level 0 from `stop` to `restart` (-1: never)
    };
    const voice_row settings[] = {
        {60, 1.0f, 32, 96, 64, 32, 96, 64, -1, -1},     {127, 0.8f, 0, 127, 0, 127, 0, 127, -1, -1},
        {5, 0.3f, 127, 1, 127, 64, 64, 0, 80, 200},     {96, 0.5f, 64, 64, 30, 10, 120, 30, -1, -1},
        {110, 1.0f, 127, 127, 127, 0, 0, 0, 80, -1},    {36, 0.6f, 1, 0, 0, 32, 96, 100, -1, -1},
        {84, 0.1f, 100, 20, 90, 100, 20, 90, -1, -1},   {120.5f, 1.0f, 50, 77, 64, 127, 127, 1, -1, -1},
    };
    struct lane_voice : lane_check::voice_object<synth_dsp_osc_quorin_vosm>
    {
        voice_row row;
        rig::voice_inputs before, after;

        explicit lane_voice(const voice_row& s)
            : row(s), before(kind_inputs(VOSM, s.note, s.formant2, s.formant3)),
              after(kind_inputs(VOSM, s.note, s.later2, s.later3))
        {
            before.params[6] = s.shape;
            after.params[6] = s.later_shape;
        }
        synth_dsp_osc_context_t context(int b, const uint32_t* noise)
        {
            const bool held = row.stop >= 0 && b >= row.stop && !(row.restart >= 0 && b >= row.restart);
            return block_context(b < 120 ? before : after, held ? 0.0f : row.level, noise);
        }
    };
    const auto make = [&](int v) { return std::make_unique<lane_voice>(settings[v]); };
    lane_check::expect_lanes_match(VOSM, lane_check::eight_lanes_of<synth_dsp_osc_quorin_vosm>(),
                                   {8, 7, 5, 4, 3, 1}, blocks_run, make);

    // The kind draws no shared random value (the voice groups it after any slot for that).
    synth_dsp_seed_shared_random(11);
    const uint32_t first = nextSharedRandom();
    EXPECT_TRUE(synth_dsp_osc_draws_nothing(VOSM));
    EXPECT_EQ(lane_check::run(lane_check::forms(VOSM)[0], 8, 40, make).next_alone, first);
}

// Every note of the range (the top ones pushed to the increment's limit of a
// cycle a sample), the first formant walked through its values and moved
// mid-run, in every lane form.
TEST(QuorinVosm, LanesMatchOverTheNoteRange)
{
    const uint8_t formants[] = {0, 1, 17, 32, 45, 64, 88, 96, 111, 127};
    pitched_lanes::expect_lanes_match<synth_dsp_osc_quorin_vosm>(VOSM, formants);
}

// The consonant row a draw r selects.
int row_of(uint32_t r)
{
    return int(((r >> 16) + 1) & 7);
}

uint32_t consonant_increment(int row, int i, uint32_t age)
{
    return uint32_t(synth_dsp_quorin_consonants[row].f[i]) * (age << 12);
}

TEST(QuorinVowl, ANewVoiceStartsOnOneRandomConsonant)
{
    // Construction draws exactly one value from the shared table.
    constexpr uint64_t seed = 0x1234567;
    synth_dsp_seed_shared_random(seed);
    const uint32_t first = nextSharedRandom(), second = nextSharedRandom();
    synth_dsp_seed_shared_random(seed);
    rig::module_memory memory(SYNTH_DSP_OSC_STORAGE_SIZE, SYNTH_DSP_OSC_WORK_SIZE, rig::default_pattern);
    synth_dsp_osc* osc = synth_dsp_osc_create(VOWL, memory.storage(), memory.work());
    ASSERT_NE(osc, nullptr);
    EXPECT_EQ(nextSharedRandom(), second);
    const auto& vowl = *static_cast<synth_dsp_osc_quorin_vowl*>(osc);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(vowl.increments[i], consonant_increment(row_of(first), i, 200)) << i;
    EXPECT_EQ(vowl.consonant_blocks, 320);
    EXPECT_EQ(vowl.noise, row_of(first) >= 6 ? 4095 : 0);
    synth_dsp_osc_destroy(osc);
}

TEST(QuorinVowl, ConsonantLengthAndChoice)
{
    // A note-on speaks the consonant of byte 6 for 2.5 x byte 7 blocks (320
    // at 127); at length 0 the vowel sounds already in the trigger block.
    struct
    {
        int consonant, length, blocks, row;
    } cases[] = {{127, 127, 320, 7}, {127, 64, 160, 7}, {64, 10, 25, 3}, {20, 0, 0, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        fixture f(VOWL, 57, {{6, c.consonant}, {7, c.length}});
        const auto& vowl = f.object<synth_dsp_osc_quorin_vowl>();
        rig::script_t s;
        s.gate_on = 0;
        f.r.run(1, s);
        const uint32_t age = vowl.age; // the age of the trigger block
        auto speaking = [&] { return vowl.increments[2] == consonant_increment(c.row, 2, age); };
        if (c.blocks > 0)
        {
            EXPECT_TRUE(speaking());
            f.r.run(c.blocks - 1, s);
            EXPECT_TRUE(speaking());
        }
        f.r.run(1, s);
        EXPECT_FALSE(speaking());
    }
}

TEST(QuorinVowl, ConsonantZeroIsRandomAtEveryTrigger)
{
    // Per block a draw for a trigger's consonant, before the 48 of its samples.
    fixture f(VOWL, 57, {{6, 0}, {7, 127}, {8, 3}});
    constexpr uint64_t seed = 0xABCDEF;
    synth_dsp_seed_shared_random(seed);
    std::vector<uint32_t> draws;
    for (int i = 0; i < 200; ++i)
        draws.push_back(nextSharedRandom());
    synth_dsp_seed_shared_random(seed);
    const auto& vowl = f.object<synth_dsp_osc_quorin_vowl>();
    rig::script_t s;
    s.gate_on = 0;
    f.r.run(1, s); // note-on: draw 0 for the consonant, 1..48 for the samples
    EXPECT_EQ(vowl.increments[1], consonant_increment(row_of(draws[0]), 1, vowl.age));
    s.triggers = {{1, 3}};
    f.r.run(2, s); // no trigger: draws 49..96; trigger 3: draw 97, then 98..145
    EXPECT_EQ(vowl.increments[1], consonant_increment(row_of(draws[97]), 1, vowl.age));
}

// A VOWL voice of a lane test: its note, vowel, age, consonant (0: random),
// length and trigger source bytes, its trigger firing every `every` blocks
// (and a note-on in block 0), and at block 60 a new vowel and consonant.
struct vowl_row
{
    float note;
    uint8_t vowel, age, consonant, length, trigger;
    int every;
    uint8_t later_vowel, later_consonant;
};

struct vowl_voice : lane_check::voice_object<synth_dsp_osc_quorin_vowl>
{
    vowl_row row;
    rig::voice_inputs in;

    explicit vowl_voice(const vowl_row& r) : row(r), in(kind_inputs(VOWL, r.note, r.vowel, r.age))
    {
        in.params[6] = r.consonant;
        in.params[7] = r.length;
        in.params[8] = r.trigger;
    }
    synth_dsp_osc_context_t context(int b, const uint32_t* noise)
    {
        if (b == 60)
        {
            in.params[4] = row.later_vowel;
            in.params[6] = row.later_consonant;
        }
        std::fill(std::begin(in.triggers), std::end(in.triggers), uint8_t(0));
        if (row.trigger <= 25)
            in.triggers[row.trigger] = b % row.every == row.every - 1;
        synth_dsp_osc_context_t ctx = block_context(in, 1.0f, noise);
        ctx.note_on = b == 0;
        return ctx;
    }
};

// The catalogue's defaults (also the costliest bytes), consonants that hold
// their noise (rows 6 and 7) beside voices without, random consonants (one
// draw more in the blocks that speak one) at every trigger or now and then,
// vowel and age at their ends, notes from the bottom to the top.
const vowl_row vowl_rows[] = {
    {60, 64, 64, 0, 0, 1, 7, 64, 0},        {127, 0, 127, 127, 20, 3, 30, 127, 110},
    {1, 127, 0, 110, 5, 2, 9, 0, 0},        {96.5f, 30, 90, 0, 64, 4, 2, 100, 127},
    {120, 64, 64, 64, 127, 5, 200, 64, 0},  {36, 100, 10, 0, 3, 6, 3, 20, 64},
    {84, 1, 126, 127, 1, 7, 4, 126, 0},     {108, 77, 50, 0, 10, 26, 5, 10, 120},
};

TEST(QuorinVowl, LanesMatchVoiceByVoice)
{
    for (int shift = 0; shift < 8; shift += 3)
    {
        SCOPED_TRACE(shift);
        const auto make = [&](int v) { return std::make_unique<vowl_voice>(vowl_rows[size_t(v + shift) % 8]); };
        lane_check::expect_lanes_match(VOWL, lane_check::eight_lanes_of<synth_dsp_osc_quorin_vowl>(),
                                       {8, 7, 5, 4, 3, 1}, 120, make);
    }
}

// Every note of the range with the vowel walked through its values (the
// voices hold the consonant they start on, with its noise or without).
TEST(QuorinVowl, LanesMatchOverTheNoteRange)
{
    const uint8_t vowels[] = {0, 1, 17, 32, 45, 64, 88, 96, 111, 127};
    pitched_lanes::expect_lanes_match<synth_dsp_osc_quorin_vowl>(VOWL, vowels);
}

// The values draws() counts, drawn ahead at the voice's turn and handed over,
// render the block as the render that draws them itself, and leave the shared
// stream where it leaves it.
TEST(QuorinVowl, DrawsAheadRenderAsDrawnInTheRender)
{
    synth_dsp_seed_shared_random(5);
    std::vector<std::unique_ptr<vowl_voice>> own, ahead;
    for (const vowl_row& r : vowl_rows)
    {
        own.push_back(std::make_unique<vowl_voice>(r));
        ahead.push_back(std::make_unique<vowl_voice>(r));
    }
    int longer = 0;
    for (int b = 0; b < 120; ++b)
        for (size_t v = 0; v < own.size(); ++v)
        {
            SCOPED_TRACE(testing::Message() << "block " << b << ", voice " << v);
            synth_dsp_seed_shared_random(uint64_t(100 + b));
            const synth_dsp_osc_context_t mine = own[v]->context(b, nullptr);
            own[v]->osc->render(&mine);
            const uint32_t after = nextSharedRandom();

            synth_dsp_seed_shared_random(uint64_t(100 + b));
            synth_dsp_osc_context_t theirs = ahead[v]->context(b, nullptr);
            uint32_t drawn[SYNTH_DSP_OSC_DRAWS_MAX];
            const int count = synth_dsp_osc_lane_draws(VOWL, ahead[v]->osc, &theirs);
            ASSERT_TRUE(count == SYNTH_DSP_BLOCK || count == SYNTH_DSP_BLOCK + 1);
            longer += count > SYNTH_DSP_BLOCK;
            nextSharedRandomBlock(drawn, uint32_t(count));
            theirs.random_block = drawn;
            ahead[v]->osc->render(&theirs);
            ASSERT_EQ(nextSharedRandom(), after);
            ASSERT_EQ(std::memcmp(own[v]->out, ahead[v]->out, sizeof own[v]->out), 0);
            ASSERT_EQ(own[v]->state(), ahead[v]->state());
        }
    EXPECT_GT(longer, 20); // the random consonants were spoken
}

TEST(QuorinVfof, BandPassesSitOnTheVowelsFormants)
{
    // The band-passes take the formant interpolation of the smoothed vowel and
    // age; the harmonic of the saw nearest the first formant stands out from
    // its neighbours two below and two above.
    struct
    {
        int vowel, age;
    } cases[] = {{0, 0}, {127, 0}, {0, 127}, {96, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "vowel " << c.vowel << ", age " << c.age);
        fixture f(VFOF, 45, {{4, c.vowel}, {5, c.age}});
        const auto x = f.settled(300);
        synth_dsp_formant_record_t expected;
        synth_dsp_formant_interpolate(&expected, synth_dsp_unit(float(c.vowel)), synth_dsp_unit(float(c.age)));
        const auto& vfof = f.object<synth_dsp_osc_quorin_vfof>();
        for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
            EXPECT_NEAR(vfof.formants.coefficients[k], expected.coefficients[k], 1) << k;
        // The first formant's frequency from its coefficient (2 sin(pi f / 48000) in Q15).
        const double hz = std::asin(expected.coefficients[0] / 65536.0) * 48000.0 / M_PI;
        const int h = int(std::lround(hz / 110.0));
        EXPECT_GT(harmonic(x, 110, h), 1.3 * 0.5 * (harmonic(x, 110, h - 2) + harmonic(x, 110, h + 2))) << "harmonic " << h;
        EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(x, 50, 400), 110.0), 0.0, 3.0);
    }
}

// A VFOF voice of a lane test: its note, its vowel and age bytes until block
// 60 and from then on, and, where `coefficients` is given, settled controls
// with those coefficients and states lp and bp to start from.
struct vfof_row
{
    float note;
    uint8_t vowel, age, later_vowel, later_age;
    int16_t coefficients[SYNTH_DSP_FORMANTS];
    int16_t lp, bp;
};

struct vfof_voice : lane_check::voice_object<synth_dsp_osc_quorin_vfof>
{
    rig::voice_inputs before, after;

    explicit vfof_voice(const vfof_row& r)
        : before(kind_inputs(VFOF, r.note, r.vowel, r.age)), after(kind_inputs(VFOF, r.note, r.later_vowel, r.later_age))
    {
        if (r.coefficients[0] == 0)
            return;
        synth_dsp_osc_quorin_vfof& s = *osc;
        s.smoothed_vowel = s.formants_vowel = synth_dsp_unit(float(r.vowel));
        s.smoothed_age = s.formants_age = synth_dsp_unit(float(r.age));
        for (int k = 0; k < SYNTH_DSP_FORMANTS; ++k)
        {
            s.formants.coefficients[k] = r.coefficients[k];
            s.lowpass[k] = k % 2 == 0 ? r.lp : int16_t(-r.lp);
            s.bandpass[k] = r.bp;
        }
    }
    synth_dsp_osc_context_t context(int b, const uint32_t* noise)
    {
        return block_context(b < 60 ? before : after, 1.0f, noise);
    }
};

void expect_vfof_lanes_match(const std::vector<vfof_row>& rows, int blocks)
{
    const auto make = [&](int v) { return std::make_unique<vfof_voice>(rows[size_t(v) % rows.size()]); };
    lane_check::expect_lanes_match(VFOF, lane_check::eight_lanes_of<synth_dsp_osc_quorin_vfof>(), {8, 7, 5, 4, 3, 1},
                                   blocks, make);
}

// Voices side by side against the same voices alone: the catalogue's
// defaults (also the costliest bytes), the vowel and age at their ends, both
// moved at block 60 (the coefficients interpolated again mid-run), notes
// from one too low to sound to the top.
TEST(QuorinVfof, LanesMatchVoiceByVoice)
{
    expect_vfof_lanes_match({{60, 64, 64, 64, 64, {}, 0, 0},
                             {45, 0, 0, 127, 127, {}, 0, 0},
                             {96, 127, 127, 0, 0, {}, 0, 0},
                             {127, 127, 0, 0, 127, {}, 0, 0},
                             {0, 64, 64, 20, 100, {}, 0, 0},
                             {24, 0, 127, 127, 0, {}, 0, 0},
                             {72.5f, 100, 30, 100, 30, {}, 0, 0},
                             {110, 33, 90, 64, 64, {}, 0, 0}},
                            120);

    // The kind draws no shared random value (the voice groups it after any slot for that).
    EXPECT_TRUE(synth_dsp_osc_draws_nothing(VFOF));
}

// The states' limits reached: states starting at them with the largest
// coefficient the interpolation gives (so both steps' clamps act at once, and
// again as the loud saw drives the narrow band-passes), in either direction;
// a voice whose coefficients the interpolation cannot give (beyond the
// lanes' 32-bit bounds) renders alone beside the others.
TEST(QuorinVfof, LanesMatchAtTheLimits)
{
    constexpr int16_t top = synth_dsp_osc_quorin_vfof::largest_coefficient;
    expect_vfof_lanes_match({{60, 64, 64, 64, 64, {top, top, top, top, top}, 32767, 32767},
                             {36, 0, 0, 0, 0, {top, 20000, 35, 9000, top}, -32767, -32767},
                             {84, 127, 127, 127, 127, {top, top, 24000, 25000, top}, -32767, 32767},
                             {48, 127, 0, 127, 0, {top, 1, top, 3000, top}, 32767, -32767},
                             {96, 10, 10, 10, 10, {32767, top, -5, top, 100}, 32767, 32767},
                             {127, 64, 0, 64, 0, {top, top, top, top, top}, -32767, 32767},
                             {1, 0, 127, 0, 127, {top, top, top, top, top}, 32767, -32767},
                             {72, 90, 90, 90, 90, {12000, top, 18000, top, 6000}, 16000, -32767}},
                            40);
}

// Every note of the range (the top ones pushed to the increment's limit of a
// cycle a sample), the vowel walked through its values and moved mid-run, in
// every lane form.
TEST(QuorinVfof, LanesMatchOverTheNoteRange)
{
    const uint8_t vowels[] = {0, 1, 31, 64, 90, 127};
    pitched_lanes::expect_lanes_match<synth_dsp_osc_quorin_vfof>(VFOF, vowels);
}

TEST(QuorinHarm, SpectrumPeaksAtTheCentralHarmonic)
{
    // With the narrowest bandwidth one harmonic sounds: the 1st, 4th, 7th,
    // 10th and 12th as the centre moves up.
    struct
    {
        int byte, peak;
    } cases[] = {{0, 1}, {32, 4}, {64, 7}, {96, 10}, {127, 12}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.byte);
        fixture f(HARM, 45, {{4, c.byte}, {5, 0}});
        const auto [best, strongest] = quorin_test::strongest_harmonic(f.settled(), 110, 14);
        EXPECT_EQ(best, c.peak);
        EXPECT_GT(strongest, 0.6);
    }
    // One oscillator whose centre moves from case to case, up and back down:
    // its spectrum follows (the settled controls' targets are kept between blocks).
    fixture f(HARM, 45, {{5, 0}});
    for (int step = 0; step < 2 * int(std::size(cases)) - 1; ++step)
    {
        const auto& c = cases[step < int(std::size(cases)) ? step : 2 * int(std::size(cases)) - 2 - step];
        SCOPED_TRACE(step);
        f.set({{4, c.byte}});
        EXPECT_EQ(quorin_test::strongest_harmonic(f.settled(), 110, 14).first, c.peak);
    }
}

TEST(QuorinHarm, NothingAboveAQuarterOfTheSampleRate)
{
    // At note 127 even the fundamental (12.5 kHz) is too high: every
    // amplitude decays to nothing.
    fixture f(HARM, 60);
    f.run(100);
    f.note(127);
    f.run(60);
    const auto x = f.run(10);
    EXPECT_EQ(rig::peak(x), 0.0f);
    for (int32_t a : f.object<synth_dsp_osc_quorin_harm>().amplitudes)
        EXPECT_EQ(a, 0);
    // At note 100 (2.6 kHz) the fourth harmonic (10.5 kHz) still sounds, the fifth not.
    fixture g(HARM, 100, {{4, 64}, {5, 64}});
    const auto y = g.settled();
    EXPECT_GT(harmonic(y, rig::note_hz(100), 4), 0.01);
    EXPECT_LT(harmonic(y, rig::note_hz(100), 5), 0.001);
}

TEST(QuorinHarm, AvxBankGivesTheReferenceBits)
{
    if (!synth_dsp_avx2_lanes_available())
        GTEST_SKIP() << "no AVX2 here";
#if SYNTH_DSP_LANES_AVX2
    // Phases and increments at the wrap and at the ceiling, amplitudes
    // settled, rising, falling, a mix, full on every harmonic (the sums past
    // the clamp) and one beyond 16 bits; then random blocks.
    constexpr int H = synth_dsp_osc_quorin_harm::harmonics;
    struct bank_t
    {
        uint32_t phase, k;
        int active;
        int32_t amplitudes[H], targets[H];
    };
    auto filled = [](uint32_t phase, uint32_t k, int active, int32_t a, int32_t t) {
        bank_t b{phase, k, active, {}, {}};
        for (int i = 0; i < H; ++i)
        {
            b.amplitudes[i] = a;
            b.targets[i] = t;
        }
        return b;
    };
    std::vector<bank_t> banks = {
        filled(0, 0x00C00000u, 12, 32767, 32767),          // all at full: past the clamp
        filled(0x40000000u, 0x00C00000u, 12, 30000, 30255), // settled just under the target
        filled(0xFFFFFF00u, 0x01000000u, 12, 0, 32767),     // rising from nothing
        filled(0x12345678u, 0x00123456u, 7, 32767, 0),      // falling
        filled(0x80000000u, 0xFFFFFF00u, 12, 1000, 20000),  // the ceiling's increment wraps every harmonic
        filled(0x7FFFFFFFu, 0, 3, 5000, 5000),              // no increment
        filled(0x00ABCDEFu, 0x00400000u, 0, 5000, 9000),    // nothing active
        filled(0x0F0F0F0Fu, 0x00200000u, 12, 60000, 60100), // beyond 16 bits, settled
        filled(0x0F0F0F0Fu, 0x00200000u, 12, 60000, 0),     // beyond 16 bits, falling
    };
    bank_t mixed = filled(0x01020304u, 0x00081234u, 12, 0, 0);
    for (int i = 0; i < H; ++i)
    {
        mixed.targets[i] = 2500 * i;
        mixed.amplitudes[i] = i % 3 == 0 ? mixed.targets[i] - 255 : (i % 3 == 1 ? 32767 - 100 * i : 7 * i);
    }
    banks.push_back(mixed);
    uint32_t x = 0x9E3779B9u;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    for (int r = 0; r < 200; ++r)
    {
        bank_t b{next(), next() >> (next() % 16), int(next() % (H + 1)), {}, {}};
        for (int i = 0; i < H; ++i)
        {
            b.targets[i] = int32_t(next() % 32768);
            b.amplitudes[i] = next() % 2 ? b.targets[i] - int32_t(next() % 256) : int32_t(next() % 32768);
        }
        banks.push_back(b);
    }
    bool clamped = false;
    for (size_t c = 0; c < banks.size(); ++c)
    {
        SCOPED_TRACE(c);
        bank_t want = banks[c], got = banks[c];
        float expected[SYNTH_DSP_BLOCK], actual[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_harmonics_reference(expected, want.phase, want.k, want.active, want.amplitudes, want.targets);
        synth_dsp_quorin_harmonics_lanes_avx2(actual, got.phase, got.k, got.active, got.amplitudes, got.targets);
        EXPECT_EQ(std::memcmp(expected, actual, sizeof expected), 0);
        EXPECT_EQ(std::memcmp(want.amplitudes, got.amplitudes, sizeof want.amplitudes), 0);
        for (float v : expected)
            clamped = clamped || v == synth_dsp_quorin_sample(32767);
    }
    EXPECT_TRUE(clamped);
#endif
}

TEST(QuorinZpdf, ResonanceFollowsTheCutoff)
{
    // The waveform at its centre plays the resonant part alone: restarted
    // with alternating signs every half period it has odd harmonics only,
    // strongest next to the resonance (note - 8 + 64 x cutoff semitones).
    struct
    {
        int mode, cutoff, lowest, highest;
    } cases[] = {
        {1, 64, 3, 5}, {2, 64, 3, 5}, {3, 64, 3, 5}, // 24 semitones up: harmonic 4
        {1, 96, 9, 11}, {2, 96, 9, 11}, {3, 96, 9, 11}, // 40 up: harmonic 10
        {0, 64, 1, 1},                               // the low-pass mode integrates: the fundamental leads
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", cutoff " << c.cutoff);
        fixture f(ZPDF, 45, {{4, c.cutoff}, {5, 64}, {6, c.mode}});
        const auto x = f.settled();
        const auto [best, strongest] = quorin_test::strongest_harmonic(x, 110, 14);
        double even = 0;
        for (int h = 2; h <= 14; h += 2)
            even = std::max(even, harmonic(x, 110, h));
        EXPECT_GE(best, c.lowest);
        EXPECT_LE(best, c.highest);
        EXPECT_LT(even, 0.01 * strongest);
    }
    // Either side of the centre the saw or triangle carrier brings in even harmonics.
    for (int waveform : {0, 127})
    {
        fixture f(ZPDF, 45, {{4, 64}, {5, waveform}, {6, 2}});
        const auto x = f.settled();
        EXPECT_GT(harmonic(x, 110, 2) + harmonic(x, 110, 4), 0.05) << waveform;
    }
}

TEST(QuorinZpdf, WindowAndMixAreTheSampleBySampleReference)
{
    // Resonance sines and other parts at the 16-bit extremes, carrier phases
    // at the saw's, triangle's and window's corners.
    const int32_t extremes[] = {-32768, -32767, -1, 0, 1, 32766, 32767, 12345};
    const uint32_t corners[] = {0, 0xFFFFu, 0x7FFF8000u, 0x7FFFFFFFu, 0x80000000u, 0x80007FFFu, 0xFFFF0000u, 0xFFFFFFFFu};
    uint32_t carrier[SYNTH_DSP_BLOCK];
    int32_t w[SYNTH_DSP_BLOCK], x[SYNTH_DSP_BLOCK];
    uint32_t r = 2024;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        r = r * 1664525u + 1013904223u;
        carrier[n] = n < 8 ? corners[n] : r;
        w[n] = n < 8 ? extremes[n] : n < 16 ? extremes[15 - n] : int32_t(int16_t(r >> 8));
        x[n] = n < 8 ? extremes[7 - n] : n < 16 ? extremes[n - 8] : int32_t(int16_t(r >> 16));
    }
    // The windowed resonance from the same sines and phases, each polarity
    // and first phase's half, with increments moving up, down and across the
    // 16-bit gain's ends.
    const struct
    {
        uint32_t g0, moved;
    } ramps[] = {{0, 0}, {0x3FFFC000u, 0x00001000u}, {0x40000000u, 0xFFFFF000u}, {0x12345678u, 0x0ABCDEF1u},
                 {0xFFFFFFFFu, 1}};
    for (const uint32_t first_phase : {0u, 0x80000000u, 0x7FFFFFFFu})
        for (const int32_t first_sign : {0, -1})
            for (const auto& ramp : ramps)
            {
                int32_t u[SYNTH_DSP_BLOCK], gain[SYNTH_DSP_BLOCK], expected_u[SYNTH_DSP_BLOCK],
                    expected_gain[SYNTH_DSP_BLOCK];
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    u[n] = expected_u[n] = w[n];
                synth_dsp_quorin_zpdf_window(u, gain, carrier, first_phase, first_sign, ramp.g0, ramp.moved);
                synth_dsp_quorin_zpdf_window_reference(expected_u, expected_gain, carrier, first_phase, first_sign,
                                                       ramp.g0, ramp.moved);
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                {
                    ASSERT_EQ(u[n], expected_u[n]) << "phase " << first_phase << " sign " << first_sign << " sample " << n;
                    ASSERT_EQ(gain[n], expected_gain[n]) << "phase " << first_phase << " g0 " << ramp.g0 << " sample " << n;
                }
            }
    for (const int32_t k : {0, 1, 32767, 32768, 65532, 65535})
        for (const bool triangle : {false, true})
        {
            // The mix at carrier weights either side of the 16-bit sign and at the ends.
            float out[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
            synth_dsp_quorin_zpdf_mix(out, carrier, w, x, k, triangle);
            synth_dsp_quorin_zpdf_mix_reference(expected, carrier, w, x, k, triangle);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                ASSERT_EQ(std::bit_cast<uint32_t>(out[n]), std::bit_cast<uint32_t>(expected[n]))
                    << "k " << k << " triangle " << triangle << " sample " << n;
        }
}

TEST(QuorinZpdf, IntegralIsTheSampleBySampleReference)
{
    // Gains at the 16-bit ends and at random, from integrators inside, at and
    // near the limits: runs that stay inside, that reach a limit at the first
    // or last sample, and that leave one and come back.
    const struct
    {
        int32_t integrator, first, last; // the gains of a run: first at sample 0, last at 47, random between
        uint32_t seed;
    } cases[] = {{0, 0, 0, 1},           {32767, 1, 0, 0},         {-32767, -1, 0, 0},       {32000, 0, 768, 0},
                 {-32000, 0, -768, 0},   {0, 32767, -32768, 7},    {100, -32768, 32767, 9},  {32767, -32768, 32767, 0},
                 {-5, 3, -4, 2024},      {20000, 700, 700, 5},     {-20000, -700, -700, 6}};
    for (const auto& c : cases)
    {
        int32_t gain[SYNTH_DSP_BLOCK];
        uint32_t r = c.seed;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            r = r * 1664525u + 1013904223u;
            gain[n] = n == 0 ? c.first : n == SYNTH_DSP_BLOCK - 1 ? c.last : c.seed == 0 ? 0 : int32_t(int16_t(r >> 16)) >> (c.seed % 8);
        }
        int32_t out[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
        int32_t integrator = c.integrator, expected_integrator = c.integrator;
        synth_dsp_quorin_zpdf_integral(out, gain, integrator);
        synth_dsp_quorin_zpdf_integral_reference(expected, gain, expected_integrator);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ASSERT_EQ(out[n], expected[n]) << "integrator " << c.integrator << " seed " << c.seed << " sample " << n;
        EXPECT_EQ(integrator, expected_integrator) << "integrator " << c.integrator << " seed " << c.seed;
    }
}

TEST(QuorinZpdf, PhasesAreTheReferenceForEveryPitch)
{
    // The carrier's increment of every pitch the kind plays (0 for the
    // lowest), and the largest below half a cycle; first phases at the half
    // periods' edges and one between; resonance increments moving up and
    // down, with the restart constants of the modes.
    std::vector<uint32_t> increments = {0u, 0x7FFFFFFFu};
    for (int32_t pitch = 0; pitch <= 16383; ++pitch)
        increments.push_back(synth_dsp_quorin_pitch_increment(pitch));
    const uint32_t first_phases[] = {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x9E3779B9u};
    const struct
    {
        uint32_t g0, moved, reset, second_reset;
    } resonances[] = {{0x01000000u, 0x00001234u, 0u, 0x40000000u}, {0x30000000u, 0xFFF00000u, 0x80000000u, 0x80000000u}};
    for (const uint32_t b : increments)
        for (const uint32_t first : first_phases)
            for (const auto& r : resonances)
            {
                synth_dsp_quorin_zpdf_phases_t p, expected;
                synth_dsp_quorin_zpdf_phases(p, first, b, r.g0, r.moved, 0x12345678u, 0x9ABCDEF0u, r.reset,
                                             r.second_reset);
                synth_dsp_quorin_zpdf_phases_reference(expected, first, b, r.g0, r.moved, 0x12345678u, 0x9ABCDEF0u,
                                                       r.reset, r.second_reset);
                ASSERT_EQ(0, std::memcmp(&p, &expected, sizeof p)) << "increment " << b << " first phase " << first;
            }
}

// A ZPDF voice of a lane test: its note, semitone byte, cutoff, waveform and
// mode bytes until block 60, and from then on its later note and bytes.
struct zpdf_row
{
    float note;
    uint8_t semitone, cutoff, waveform, mode;
    float later_note;
    uint8_t later_cutoff, later_waveform, later_mode;
};

struct zpdf_voice : lane_check::voice_object<synth_dsp_osc_quorin_zpdf>
{
    rig::voice_inputs before, after;

    explicit zpdf_voice(const zpdf_row& r)
        : before(kind_inputs(ZPDF, r.note, r.cutoff, r.waveform)),
          after(kind_inputs(ZPDF, r.later_note, r.later_cutoff, r.later_waveform))
    {
        before.params[SYNTH_DSP_OSC_SEMITONE] = after.params[SYNTH_DSP_OSC_SEMITONE] = r.semitone;
        before.params[6] = r.mode;
        after.params[6] = r.later_mode;
    }
    synth_dsp_osc_context_t context(int b, const uint32_t* noise)
    {
        return block_context(b < 60 ? before : after, 1.0f, noise);
    }
};

// Voices side by side against the same voices alone: the catalogue's
// defaults, the costliest bytes (cutoff 0, the waveform at its centre, the
// semitone byte at its top: fast carriers), every mode and a byte past them
// (read as the low-pass), slow and fast carriers in one group (the 128-bit
// forms find a slow carrier's phases alone), the cutoff, waveform, mode and
// note moved at block 60 (the resonance increment ramping, the carrier and
// its restarts changing mid-run).
TEST(QuorinZpdf, LanesMatchVoiceByVoice)
{
    const std::vector<zpdf_row> rows = {{60, 64, 64, 64, 0, 60, 64, 64, 0},
                                        {60, 127, 0, 64, 0, 48, 0, 64, 0},
                                        {96, 127, 0, 64, 1, 100, 127, 0, 2},
                                        {36, 64, 127, 0, 2, 84, 0, 127, 3},
                                        {110, 100, 90, 127, 3, 20, 30, 64, 200},
                                        {1, 64, 64, 20, 200, 127, 127, 100, 1},
                                        {72.5f, 127, 10, 100, 1, 72.5f, 127, 5, 0},
                                        {127, 127, 127, 64, 0, 0, 0, 64, 2}};
    const auto make = [&](int v) { return std::make_unique<zpdf_voice>(rows[size_t(v) % rows.size()]); };
    lane_check::expect_lanes_match(ZPDF, lane_check::eight_lanes_of<synth_dsp_osc_quorin_zpdf>(), {8, 7, 5, 4, 3, 1},
                                   120, make);

    // The kind draws no shared random value (the voice groups it after any slot for that).
    EXPECT_TRUE(synth_dsp_osc_draws_nothing(ZPDF));
}

// Every note of the range (the top ones pushed to the increment's limit),
// the cutoff walked through its values and moved mid-run, in every lane form.
TEST(QuorinZpdf, LanesMatchOverTheNoteRange)
{
    const uint8_t cutoffs[] = {0, 1, 40, 64, 100, 127};
    pitched_lanes::expect_lanes_match<synth_dsp_osc_quorin_zpdf>(ZPDF, cutoffs);
}

} // namespace
