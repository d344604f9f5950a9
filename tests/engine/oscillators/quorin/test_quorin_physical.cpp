// Quorin physical models: their pitch (and the octave the lowest notes fold
// up to), pluk's string lengths, rotation and damping, and silence without a
// pluck, bow or breath.
#include "engine/dsp/shared_random.h"
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_physical.h"

#include "quorin_rig.h"
#include "support/lane_check.h"
#include "support/sweep_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace
{

using quorin_test::fixture;

constexpr uint8_t PLUK = 21, BOWD = 22, BLOW = 23, FLUT = 24;

std::vector<float> window(const std::vector<float>& x, int from_block, int blocks)
{
    return std::vector<float>(x.begin() + from_block * SYNTH_DSP_BLOCK,
                              x.begin() + (from_block + blocks) * SYNTH_DSP_BLOCK);
}

// The strongest component within a semitone of `hz`: its offset in cents
// (to a tenth) and its amplitude.
std::pair<double, double> loudest_near(const std::vector<float>& x, double hz)
{
    double cents = 0, a = 0;
    for (const double step : {2.0, 0.1})
    {
        const double from = cents - 50 * step;
        for (double c = from; c <= from + 100 * step; c += step)
            if (const double v = rig::tone_amplitude(x, hz * std::exp2(c / 1200)); v > a)
                a = v, cents = c;
    }
    return {cents, a};
}

TEST(QuorinPhysical, PitchOfTheModels)
{
    struct
    {
        uint8_t kind;
        float note;
        float sounds_as; // the note heard
        double cents;
    } cases[] = {
        {PLUK, 45, 45, 8},  {PLUK, 69, 69, 8},
        {BOWD, 45, 45, 10}, {BOWD, 57, 57, 10},
        // The neck line holds 4096 samples: below about 9 Hz both delays halve.
        {BOWD, 1, 13, 15},
        {BLOW, 45, 45, 10}, {BLOW, 57, 57, 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.kind) + " at note " + std::to_string(c.note));
        fixture f(c.kind, c.note);
        const auto x = window(f.run(400), 100, 250);
        const double hz = rig::frequency_autocorrelation(x, 12, 5000);
        EXPECT_NEAR(rig::cents(hz, rig::note_hz(c.sounds_as)), 0.0, c.cents);
        EXPECT_TRUE(f.r.module()->ownsAmplitude());
    }
}

TEST(QuorinFlut, PlaysTheNoteSoftAndLoud)
{
    // Over six octaves, blown softly and hard, with the breath noise at its
    // most (pressure byte 0) and least, and across the geometry a player
    // uses: the loop settles on the note, not on a neighbouring mode. Under
    // emulation and the sanitizers the cases take the sweep's sample.
    struct
    {
        float note;
        int pressure, geometry;
    } cases[] = {
        {40, 0, 64}, {45, 0, 64},  {57, 0, 64},   {69, 0, 64},  {81, 0, 64},  {93, 0, 64},
        {105, 0, 64}, {45, 127, 64}, {69, 127, 64}, {93, 127, 64}, {45, 64, 48}, {69, 64, 48},
        {93, 64, 48}, {45, 64, 96}, {69, 64, 96}, {93, 64, 96}, {57, 0, 80}, {81, 0, 80},
    };
    double worst = 0;
    for (size_t index = 0; index < std::size(cases); ++index)
        for (float level : {0.5f, 1.0f})
        {
            if (!sweep::take(index))
                continue;
            const auto& c = cases[index];
            SCOPED_TRACE("note " + std::to_string(c.note) + " pressure " + std::to_string(c.pressure) + " geometry " +
                         std::to_string(c.geometry) + " level " + std::to_string(level));
            fixture f(FLUT, c.note, {{4, c.pressure}, {5, c.geometry}});
            f.r.level = level;
            const auto x = window(f.run(400), 150, 250);
            const double hz = rig::note_hz(c.note);
            // The strongest component within a semitone of the note...
            const auto [cents, a] = loudest_near(x, hz);
            EXPECT_NEAR(cents, 0.0, 10.0);
            // ... is the strongest of the tone: no upper mode (the third
            // harmonic, or one of the bore's between the harmonics) took over.
            // (An overblown low note keeps a trace of its fundamental at a
            // twentieth of the third harmonic.)
            for (double ratio : {2.0, 3.0})
                EXPECT_LT(rig::tone_amplitude(x, hz * ratio), a) << ratio;
            for (double ratio : {0.5, 1.5, 2.5})
                EXPECT_LT(rig::tone_amplitude(x, hz * ratio), 0.25 * a) << ratio;
            worst = std::max(worst, std::fabs(cents));
        }
    RecordProperty("worst_cents", std::to_string(worst));
}

TEST(QuorinPhysical, BowAndReedPlayTheNoteOverTheRange)
{
    // From C2 to C6, BOWD bowed near the bridge and far from it with light
    // and heavy friction, BLOW at its default and with the least noise: the
    // loop (the lines and the delay its filter adds) is one period, so the
    // note's component sits within 10 cents of the key at every pitch, not
    // sharper as the period shortens.
    const struct
    {
        uint8_t kind;
        int friction, position; // bytes 4 and 5 (BLOW: pressure and geometry)
    } bows[] = {{BOWD, 64, 64}, {BOWD, 76, 40}, {BOWD, 100, 20}, {BLOW, 64, 64}, {BLOW, 127, 64}};
    double worst = 0;
    for (size_t index = 0; index < std::size(bows); ++index)
        for (float note = 36; note <= 84; note += 8)
        {
            if (!sweep::take(index + size_t(note)))
                continue;
            const auto& b = bows[index];
            SCOPED_TRACE(::testing::Message() << "kind " << int(b.kind) << " note " << note << " bytes " << b.friction
                                              << ", " << b.position);
            fixture f(b.kind, note, {{4, b.friction}, {5, b.position}});
            const auto x = window(f.run(400), 100, 300);
            // The stronger of the first two harmonics (a string bowed near a
            // node of the fundamental may lead with its octave), which a
            // locked string holds at a whole multiple of its pitch.
            std::pair<double, double> strongest{0.0, 0.0};
            for (int k = 1; k <= 2; ++k)
                if (const auto near = loudest_near(x, k * rig::note_hz(note)); near.second > strongest.second)
                    strongest = near;
            EXPECT_NEAR(strongest.first, 0.0, 10.0);
            const double cents = strongest.first;
            worst = std::max(worst, std::fabs(cents));
        }
    RecordProperty("worst_cents", std::to_string(worst));
}

TEST(QuorinFlut, LowestNotesFoldUpAnOctave)
{
    // The jet line holds 1024 samples: below about 24 Hz both delays halve.
    fixture f(FLUT, 12, {{4, 127}});
    EXPECT_TRUE(f.r.module()->ownsAmplitude());
    const auto x = window(f.run(1000), 500, 500);
    const auto [cents, a] = loudest_near(x, rig::note_hz(24));
    EXPECT_NEAR(cents, 0.0, 30.0);
    EXPECT_LT(rig::tone_amplitude(x, rig::note_hz(12)), 0.1 * a);
}

// The block reader gives what the sample reader gives at each of the block's
// write positions: across the line's end, at both ends of the fraction and of
// the delays it is used for, on a line of distinct values.
TEST(QuorinLineReads, BlockReadMatchesSampleReads)
{
    int8_t line[1024];
    for (int i = 0; i < 1024; ++i)
        line[i] = int8_t(i * 37 + (i >> 3));
    const struct
    {
        uint32_t write, delay;
    } cases[] = {
        {0, 48u << 16},                  // every read from the line's end
        {30, (48u << 16) | 0xFFFFu},     // the reads cross the line's end
        {1000, (48u << 16) | 0xFFFFu},   // the block's write positions cross it
        {1023, (1022u << 16) | 0x8000u}, // the longest delay read ahead
        {517, (300u << 16) | 1u},
        {2000, (1000u << 16) | 0x1234u}, // a write position past the line's size
        {64, (200u << 16) | 0x7FFFu},    // the largest fraction that reads positive as 16 bits
    };
    for (const auto& c : cases)
    {
        int16_t block[SYNTH_DSP_BLOCK], reference[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_read8_tops(line, c.write, c.delay, block, SYNTH_DSP_BLOCK);
        synth_dsp_quorin_read8_tops_reference(line, c.write, c.delay, reference, SYNTH_DSP_BLOCK);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const int32_t read = synth_dsp_quorin_read8(line, c.write + uint32_t(n), c.delay) >> 16;
            ASSERT_EQ(block[n], read) << "write " << c.write << " delay " << std::hex << c.delay << " sample "
                                      << std::dec << n;
            ASSERT_EQ(reference[n], read) << "write " << c.write << " reference sample " << n;
        }
    }
    // A read that starts within the block, or whose older sample is the one a
    // full turn of the line brings back to the write position, is not ahead.
    EXPECT_FALSE(synth_dsp_quorin_reads_ahead<1024>((47u << 16) | 0xFFFFu));
    EXPECT_TRUE(synth_dsp_quorin_reads_ahead<1024>(48u << 16));
    EXPECT_TRUE(synth_dsp_quorin_reads_ahead<1024>((1022u << 16) | 0xFFFFu));
    EXPECT_FALSE(synth_dsp_quorin_reads_ahead<1024>(1023u << 16));
}

// Runs shorter than a block read as the sample reader does (the values past
// the run's end may be anything), and the line
// writer puts a run's values at its write positions, across the line's end.
TEST(QuorinLineReads, SpansReadAndWriteAcrossTheEnd)
{
    int8_t line[1024];
    for (int i = 0; i < 1024; ++i)
        line[i] = int8_t(i * 37 + (i >> 3));
    const struct
    {
        uint32_t write, delay;
        int count;
    } cases[] = {
        {0, 8u << 16, 8},                 // the shortest run, read from the line's end
        {5, (31u << 16) | 0xFFFFu, 31},   // the reads cross the line's end
        {1010, (17u << 16) | 0x8000u, 17}, // the write positions cross it
        {3000, (1022u << 16) | 1u, 1},    // a single read, the longest delay
        {700, (47u << 16) | 0x4321u, 47},
        {0, (8u << 16) | 0x9ABCu, 8},     // read in place up to the line's last sample
        {0, (7u << 16) | 0x9ABCu, 7},     // the eight samples read would pass the end
    };
    for (const auto& c : cases)
    {
        int16_t reads[SYNTH_DSP_BLOCK], reference[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_read8_tops(line, c.write, c.delay, reads, c.count);
        synth_dsp_quorin_read8_tops_reference(line, c.write, c.delay, reference, c.count);
        for (int n = 0; n < c.count; ++n)
        {
            const int32_t read = synth_dsp_quorin_read8(line, c.write + uint32_t(n), c.delay) >> 16;
            ASSERT_EQ(reads[n], read) << "write " << c.write << " count " << c.count << " sample " << n;
            ASSERT_EQ(reference[n], read) << "write " << c.write << " count " << c.count << " reference sample " << n;
        }

        int8_t written[1024], values[SYNTH_DSP_BLOCK];
        std::memcpy(written, line, sizeof line);
        for (int n = 0; n < c.count; ++n)
            values[n] = int8_t(-n - 1);
        synth_dsp_quorin_line_write(written, c.write, values, c.count);
        for (uint32_t i = 0; i < 1024; ++i)
        {
            const uint32_t n = (i - c.write) & 1023;
            ASSERT_EQ(written[i], n < uint32_t(c.count) ? values[n] : line[i]) << "write " << c.write << " at " << i;
        }
    }
}

// BOWD's string in runs gives what it gives sample by sample: its output,
// its lines and its states, block after block, at delays about the shortest
// run (8 samples), across a block (48) and at the lines' longest, from write
// positions about the lines' ends.
TEST(QuorinBowd, RunsMatchSampleBySample)
{
    const struct
    {
        uint32_t f, g;
        uint16_t write;
        int32_t slope, velocity;
    } cases[] = {
        {(7u << 16) | 0xFFFFu, 200u << 16, 0, 172, 5242}, // too short a bridge line for runs
        {8u << 16, 8u << 16, 4090, 45, 5242},             // the shortest runs, both lines
        {(31u << 16) | 0x1234u, (185u << 16) | 0xF00Du, 1020, 100, 3000}, // two runs a block
        {(47u << 16) | 0xFFFFu, (9u << 16) | 1u, 4095, 172, 0},
        {(48u << 16) | 0x8000u, (1000u << 16) | 0x8000u, 100, 60, 5242}, // one run a block
        {(1022u << 16) | 0xFFFFu, (4094u << 16) | 0xFFFFu, 3333, 172, 5242}, // the longest delays run
        {1023u << 16, 4095u << 16, 7, 172, 5242},                        // beyond them, sample by sample
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "f " << std::hex << c.f << " g " << c.g << " write " << std::dec << c.write);
        synth_dsp_osc_quorin_bowd runs, samples;
        uint32_t x = 12345;
        for (auto* line : {runs.bridge, runs.neck})
            for (int i = 0; i < (line == runs.bridge ? 1024 : 4096); ++i)
                line[i] = int8_t((x = x * 1664525u + 1013904223u) >> 24);
        runs.write = c.write;
        runs.bridge_filter = -20000;
        runs.body[0] = 3000;
        runs.body[1] = -2000;
        std::memcpy(samples.bridge, runs.bridge, sizeof runs.bridge);
        std::memcpy(samples.neck, runs.neck, sizeof runs.neck);
        samples.write = runs.write;
        samples.bridge_filter = runs.bridge_filter;
        samples.body[0] = runs.body[0];
        samples.body[1] = runs.body[1];
        const synth_dsp_osc_quorin_bowd::bow_t bow{c.f, c.g, c.slope, c.velocity, 1.0f / 32767.0f};
        for (int block = 0; block < 30; ++block)
        {
            float a[SYNTH_DSP_BLOCK], b[SYNTH_DSP_BLOCK];
            runs.bow_block(bow, a, true);
            samples.bow_block(bow, b, false);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "block " << block;
            ASSERT_EQ(std::memcmp(runs.bridge, samples.bridge, sizeof runs.bridge), 0) << "block " << block;
            ASSERT_EQ(std::memcmp(runs.neck, samples.neck, sizeof runs.neck), 0) << "block " << block;
            ASSERT_EQ(runs.write, samples.write);
            ASSERT_EQ(runs.bridge_filter, samples.bridge_filter);
            ASSERT_EQ(runs.body[0], samples.body[0]);
            ASSERT_EQ(runs.body[1], samples.body[1]);
        }
    }
}

// The reed's block form gives the sample-by-sample reference exactly: the
// bore's samples and the last reflection. Bores at their limits and
// alternating between them (the reflections' sums at their widest, the reed
// held at both ends, the bore's samples clamped), and pseudo-random ones;
// fractions either side of half a sample; the breath and its noise from none
// to full.
// Strings side by side against the same strings alone: the bow near the
// bridge (lines too short for runs, so the lanes), far from it (runs, voice by
// voice), moving between the two mid-note, over the range, bowed and let go.
TEST(QuorinBowd, LanesMatchVoiceByVoice)
{
    constexpr int blocks_run = 240;
    struct voice_row
    {
        float note, level;
        uint8_t friction, position, later_position; // the bow's place from block 120 on
        int stop;                                   // the block the bow leaves the string (-1: never)
    };
    const voice_row settings[] = {{60, 1.0f, 64, 0, 0, -1},    {127, 0.8f, 0, 0, 127, -1}, {5, 0.3f, 127, 0, 0, -1},
                                  {96, 0.5f, 30, 10, 0, 100},  {110, 1.0f, 127, 64, 3, -1}, {36, 0.6f, 0, 127, 0, -1},
                                  {84, 0.1f, 100, 1, 1, -1},   {120, 1.0f, 64, 0, 40, 200}};
    struct lane_voice : lane_check::voice_object<synth_dsp_osc_quorin_bowd>
    {
        voice_row row;
        rig::voice_inputs before, after;

        explicit lane_voice(const voice_row& s)
            : row(s), before(kind_inputs(BOWD, s.note, s.friction, s.position)),
              after(kind_inputs(BOWD, s.note, s.friction, s.later_position))
        {
        }
        synth_dsp_osc_context_t context(int b, const uint32_t* noise)
        {
            const bool bowed = row.stop < 0 || b < row.stop;
            return block_context(b < 120 ? before : after, bowed ? row.level : 0.0f, noise);
        }
    };
    const auto make = [&](int v) { return std::make_unique<lane_voice>(settings[v]); };
    lane_check::expect_lanes_match(BOWD, lane_check::eight_lanes_of<synth_dsp_osc_quorin_bowd>(),
                                   {8, 7, 5, 4, 3, 1}, blocks_run, make);

    // The string draws no shared random value (the voice groups it after any slot for that).
    synth_dsp_seed_shared_random(11);
    const uint32_t first = nextSharedRandom();
    EXPECT_TRUE(synth_dsp_osc_draws_nothing(BOWD));
    EXPECT_EQ(lane_check::run(lane_check::forms(BOWD)[0], 8, 40, make).next_alone, first);
}

// Every note of the range in the lanes, eight notes a group from the bottom
// to the top: the bow at the bridge (the bridge's line a few samples long,
// less than one at the top), at the defaults' place, moving between the two
// at a block of each voice's own, lightly bowed at the bridge, and with the
// steepest bow (the slope's products with the string's velocity at their
// largest, the table's index often at its end) moving from the bridge to the
// far end of its range.
TEST(QuorinBowd, LanesMatchOverTheRange)
{
    struct bow_case
    {
        uint8_t friction, position, later_position;
    } cases[] = {{64, 0, 0}, {64, 64, 64}, {64, 0, 3}, {64, 64, 0}, {127, 2, 1}, {0, 0, 127}};
    struct range_voice : lane_check::voice_object<synth_dsp_osc_quorin_bowd>
    {
        rig::voice_inputs before, after;
        int move = 0;
        float level = 1.0f;
        synth_dsp_osc_context_t context(int b, const uint32_t* noise)
        {
            return block_context(b < move ? before : after, level, noise);
        }
    };
    for (const auto& c : cases)
        for (int first = 0; first < 16; ++first)
        {
            SCOPED_TRACE(testing::Message() << "friction " << int(c.friction) << ", position " << int(c.position)
                                            << " then " << int(c.later_position) << ", notes from " << first);
            const auto make = [&](int v) {
                auto voice = std::make_unique<range_voice>();
                const float note = float(first + 16 * v) + (v % 2 == 1 ? 0.25f : 0.0f);
                voice->before = voice->kind_inputs(BOWD, note, c.friction, c.position);
                voice->after = voice->kind_inputs(BOWD, note, c.friction, c.later_position);
                voice->move = 20 + 5 * v;
                voice->level = v == 5 ? 0.4f : 1.0f;
                return voice;
            };
            lane_check::expect_lanes_match(BOWD, lane_check::eight_lanes_of<synth_dsp_osc_quorin_bowd>(),
                                           {8, 7, 5, 4, 3, 1}, 70, make);
        }
}

// The reed's block form gives the sample-by-sample reference, with its new
// samples apart from the run and written into the run itself, where the
// reads a few samples behind them reach the block's own (4 the nearest).
TEST(QuorinBlow, ReedBlockMatchesSampleBySample)
{
    const synth_dsp_quorin_reed_t reeds[] = {{0, 28000, 0},          {26214, 28000, 65535}, {26214, 11617, 32767},
                                             {26214, 28000, 32768}, {13107, 20000, 1},     {1, 11617, 12345}};
    uint32_t state = 777;
    for (int pattern = 0; pattern < 5; ++pattern)
        for (const synth_dsp_quorin_reed_t& k : reeds)
            for (const int32_t previous : {-16384, 0, 16383})
                for (const int behind : {-1, 4, 5, 7, 47})
            {
                SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " breath " << k.d << " noise "
                                                  << k.noise << " fraction " << k.frac << " previous " << previous
                                                  << " behind " << behind);
                int16_t run[SYNTH_DSP_BLOCK + 1];
                uint32_t draws[SYNTH_DSP_BLOCK];
                for (int n = 0; n <= SYNTH_DSP_BLOCK; ++n)
                {
                    state = state * 1664525u + 1013904223u;
                    const int16_t random = int16_t(state >> 16);
                    const int16_t values[] = {32767, -32767, int16_t(n % 2 ? 32767 : -32767),
                                              int16_t(n % 3 ? -32767 : 32767), int16_t(random < -32767 ? -32767 : random)};
                    run[n] = values[pattern];
                    if (n < SYNTH_DSP_BLOCK)
                        draws[n] = n % 5 == 0 ? 0x80000000u : (n % 7 == 0 ? 0x7FFFFFFFu : state * 2654435761u);
                }
                // behind -1: the new samples apart; else the run's first
                // behind + 1 samples and the new ones after them.
                int16_t line[2][2 * SYNTH_DSP_BLOCK + 1] = {};
                for (int16_t* l : line)
                    std::memcpy(l, run, sizeof run);
                const int apart = SYNTH_DSP_BLOCK + 1;
                int16_t* block = line[0] + (behind < 0 ? apart : behind + 1);
                int16_t* reference = line[1] + (behind < 0 ? apart : behind + 1);
                const int32_t last = synth_dsp_quorin_reed_block(k, line[0], draws, previous, block);
                EXPECT_EQ(last, synth_dsp_quorin_reed_block_reference(k, line[1], draws, previous, reference));
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    ASSERT_EQ(block[n], reference[n]) << "sample " << n;
            }
}

// FLUT's breath in its block form gives the sample-by-sample reference: the
// render's strengths and noise shares at their ends, and values the block
// form leaves to the reference (an odd strength, a share too wide for its
// 16-bit products); draws at the 16-bit limits and pseudo-random ones.
// Up to eight BLOW voices side by side (every lane form) give each its own
// render's output, state and draws, to the bit: notes from the lowest to the
// highest (bores read a block or more behind, and bores so short that the
// reed goes sample by sample), soft to full breath, pressure and geometry at
// their ends; some voices stop blowing at block 40, their guards are set at
// block 300 to end the residue there (the block faded, the bore cleared), and
// one starts again at block 330. The second set keeps to the top of the range
// and past it (as a transpose far up takes a chord): in every group but the
// single voice, the shortest bores (whose reeds go side by side, sample by
// sample) beside longer ones that go four samples at a time, from the
// shortest bore up through the lengths where one way gives way to the other,
// and voices whose note moves at block 200 across those lengths. The sets
// after them take every note from 56 past the top, eight neighbours a set
// (bores read a block or more behind, those read less than a block behind
// whose reeds go eight or four samples at a time, and every bore from the
// longest the reeds side by side take down to the shortest, each group a mix
// of lengths), at the costliest and the default pressure and geometry, the
// notes moving by up to three semitones at block 200 across the lengths
// where one way gives way to the other.
TEST(QuorinBlow, LanesMatchVoiceByVoice)
{
    constexpr int blocks_run = 360;
    struct voice_row
    {
        float note, level;
        uint8_t pressure, geometry;
        int stop, restart; // the blocks the breath stops and starts again (-1: never)
        float later;       // the note from block 200 (0: the same)
    };
    std::vector<std::vector<voice_row>> sets = {
        {{57, 1.0f, 64, 64, -1, -1, 0},  {127, 0.8f, 0, 127, 40, -1, 0}, {5, 0.3f, 127, 0, -1, -1, 0},
         {100, 0.2f, 30, 90, 40, 330, 0}, {120, 1.0f, 127, 127, -1, -1, 0}, {33, 0.6f, 0, 0, 40, -1, 0},
         {84, 0.1f, 100, 20, -1, -1, 0},  {110, 0.5f, 64, 127, -1, -1, 0}},
        {{127, 1.0f, 63, 64, -1, -1, 0},    {108, 0.9f, 63, 64, -1, -1, 0},  {100, 0.4f, 127, 0, -1, -1, 113},
         {113, 1.0f, 0, 127, 40, 330, 0},   {140, 0.7f, 31, 64, -1, -1, 0},   {102, 0.6f, 64, 64, 40, -1, 0},
         {112, 1.0f, 63, 64, -1, -1, 0},    {116, 0.3f, 100, 20, -1, -1, 106}},
    };
    for (int first = 56; first <= 128; first += 8)
    {
        std::vector<voice_row> set;
        for (int v = 0; v < 8; ++v)
        {
            const bool costliest = (first / 8 + v) % 2 == 0;
            const float moves[] = {0, -3.0f, 2.5f, -1.25f};
            set.push_back({float(first + v) + 0.125f * float(v % 3), 0.4f + 0.075f * float(v),
                           uint8_t(costliest ? 0 : 64), 64, v == 5 ? 40 : -1, v == 5 ? 330 : -1,
                           moves[v % 4] == 0 ? 0 : float(first + v) + moves[v % 4]});
        }
        sets.push_back(set);
    }
    for (size_t set = 0; set < std::size(sets); ++set)
    {
        SCOPED_TRACE(testing::Message() << "set " << set);
        const std::vector<voice_row>& settings = sets[set];
        struct lane_voice : lane_check::voice_object<synth_dsp_osc_quorin_blow>
        {
            voice_row row;
            rig::voice_inputs inputs;

            explicit lane_voice(const voice_row& s) : row(s), inputs(kind_inputs(BLOW, s.note, s.pressure, s.geometry))
            {
            }
            synth_dsp_osc_context_t context(int b, const uint32_t* noise)
            {
                const bool blowing = !(b >= row.stop && row.stop >= 0) || (row.restart >= 0 && b >= row.restart);
                if (b == 300 && !blowing)
                    osc->guard = {0.0f, 0.0f, synth_dsp_quorin_idle_guard_t::window_blocks - 1, 1};
                if (b == 200 && row.later != 0)
                    inputs.pitch_table[1] = row.later;
                return block_context(inputs, blowing ? row.level : 0.0f, noise);
            }
        };
        lane_check::expect_lanes_match(BLOW, lane_check::eight_lanes_of<synth_dsp_osc_quorin_blow>(),
                                       {8, 7, 5, 4, 3, 1}, blocks_run,
                                       [&](int v) { return std::make_unique<lane_voice>(settings[v]); });
    }
}

namespace
{

// A voice rendered in runs gives what one rendered sample by sample gives
// from the same draws, output and state, block after block: every note of
// the range and past its top, at four pressure and geometry settings. `move`
// changes the inputs before a block and gives its level.
template <class Osc, class Move>
void expect_runs_match_samples(uint8_t kind, const uint8_t (&pressures)[4], const uint8_t (&geometries)[4],
                               uint32_t seed_base, Move move)
{
    for (int note = 0; note <= 134; ++note)
        for (int v = 0; v < 4; ++v)
        {
            SCOPED_TRACE(testing::Message() << "note " << note << " pressure " << int(pressures[v]) << " geometry "
                                            << int(geometries[v]));
            lane_check::voice_object<Osc> runs, samples;
            rig::voice_inputs in = runs.kind_inputs(kind, float(note), pressures[v], geometries[v]);
            uint32_t seed = seed_base + uint32_t(note * 4 + v), noise[SYNTH_DSP_BLOCK];
            for (int b = 0; b < 40; ++b)
            {
                const float level = move(in, note, b);
                for (auto& x : noise)
                    x = seed = seed * 1664525u + 1013904223u;
                const synth_dsp_osc_context_t a = runs.block_context(in, level, noise);
                const synth_dsp_osc_context_t c = samples.block_context(in, level, noise);
                runs.osc->render_block(&a, true);
                samples.osc->render_block(&c, false);
                ASSERT_EQ(std::memcmp(runs.out, samples.out, sizeof runs.out), 0) << "block " << b;
                ASSERT_EQ(runs.state(), samples.state()) << "block " << b;
            }
        }
}

} // namespace

// A voice alone whose bore is read less than a block behind goes in runs as
// long as the bore allows, and gives what it gives sample by sample, output,
// state and draws, to the bit: every note of the range and past its top (the
// shortest bores go sample by sample either way), at the costliest pressure,
// the defaults and the ends, the note moving by a fraction of a semitone
// every few blocks so that the runs' lengths change, the breath stopping.
TEST(QuorinBlow, RunsGiveWhatSampleBySampleGives)
{
    const uint8_t pressures[] = {31, 64, 0, 127}, geometries[] = {64, 64, 127, 0};
    expect_runs_match_samples<synth_dsp_osc_quorin_blow>(BLOW, pressures, geometries, 0xB10E0000u,
                                                         [](rig::voice_inputs& in, int note, int b) {
                                                             if (b % 7 == 6)
                                                                 in.pitch_table[1] = float(note) + 0.37f * float(b % 3);
                                                             return b < 30 ? 1.0f - 0.02f * float(b) : 0.0f;
                                                         });
}

// A breath of 0 over a bore that still holds sound, its reflection, output
// filter and DC blocker set to 0 by hand: the block at rest is not taken for
// one of +0 (only a bore known to hold zeros is), and the render gives what it
// gives without the shortcuts, output and state.
TEST(QuorinBlow, RestWaitsForABoreOfZeros)
{
    lane_check::voice_object<synth_dsp_osc_quorin_blow> with, without;
    const rig::voice_inputs in = with.kind_inputs(BLOW, 57.0f, 64, 64);
    const uint32_t noise[SYNTH_DSP_BLOCK] = {};
    const auto render = [&](lane_check::voice_object<synth_dsp_osc_quorin_blow>& v, float level, bool shortcuts) {
        const synth_dsp_osc_context_t ctx = v.block_context(in, level, noise);
        synth_dsp_rest_shortcuts = shortcuts;
        v.osc->render(&ctx);
        synth_dsp_rest_shortcuts = true;
    };
    for (int b = 0; b < 20; ++b)
    {
        render(with, 1.0f, true);
        render(without, 1.0f, false);
    }
    for (auto* v : {&with, &without})
    {
        v->osc->reflected = 0;
        v->osc->output_filter = 0;
        v->osc->dc = {};
    }
    render(with, 0.0f, true);
    render(without, 0.0f, false);
    EXPECT_TRUE(std::any_of(std::begin(without.out), std::end(without.out), [](float x) { return x != 0.0f; }));
    EXPECT_EQ(std::memcmp(with.out, without.out, sizeof with.out), 0);
    EXPECT_EQ(with.state(), without.state());
}

TEST(QuorinFlut, BreathBlockMatchesSampleBySample)
{
    const struct
    {
        int32_t b, noise;
    } cases[] = {{0, 2100}, {34078, 2100}, {34078, 52}, {2, 4095}, {65534, -2047}, {17038, 1000},
                 {33, 2100},  {34078, 4096}, {70000, 2100}};
    uint32_t draws[SYNTH_DSP_BLOCK];
    uint32_t state = 91;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        state = state * 1664525u + 1013904223u;
        const uint32_t limits[] = {0x80000000u, 0x7FFFFFFFu, 0xFFFF0000u, 0x0000FFFFu};
        draws[n] = n < 4 ? limits[n] : state;
    }
    for (const auto& c : cases)
    {
        int32_t block[SYNTH_DSP_BLOCK], reference[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_breath_block(c.b, c.noise, draws, block);
        synth_dsp_quorin_breath_block_reference(c.b, c.noise, draws, reference);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ASSERT_EQ(block[n], reference[n]) << "b " << c.b << " noise " << c.noise << " sample " << n;
    }
}

// The block form of the 8-bit clamp gives the value-by-value reference at
// and around both limits, at the 16-bit limits its first pack holds to, and
// at the ends of the 32-bit range.
TEST(QuorinFlut, EightBitBlockMatchesValueByValue)
{
    const int32_t edges[] = {0, 1, -1, 127, 128, 129, -128, -129, -130, 32767, 32768, -32768, -32769, 65535,
                             -65536, INT32_MAX, INT32_MIN, 1 << 20, -(1 << 20), 255, -255, 100, -100, 42};
    int32_t x[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        x[n] = n < int(std::size(edges)) ? edges[n] : (n - 36) * 23;
    int8_t block[SYNTH_DSP_BLOCK], reference[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_to_8bit_block(x, block);
    synth_dsp_quorin_to_8bit_block_reference(x, reference);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        ASSERT_EQ(block[n], reference[n]) << "value " << x[n];
        ASSERT_EQ(reference[n], std::clamp(x[n], -128, 127)) << "value " << x[n];
    }
}

TEST(QuorinFlut, ShortestJetOverblows)
{
    // With the jet at its shortest share (geometry 0) the loop jumps to an
    // upper mode of the bore at some notes, as an overblown flute does.
    int jumped = 0;
    for (float note : {57.0f, 69.0f, 76.0f, 81.0f})
    {
        fixture f(FLUT, note, {{4, 127}, {5, 0}});
        const auto x = window(f.run(400), 150, 250);
        jumped += quorin_test::strongest_harmonic(x, rig::note_hz(note), 1).second < 0.1 * rig::rms(x);
    }
    EXPECT_GT(jumped, 0);
}

// A FLUT voice of a lane test: its note, breath, pressure and geometry, and
// the block from which each moves (the note across the line lengths that
// read a block ahead and those that go sample by sample); -1: never.
struct flut_row
{
    float note, level;
    uint8_t pressure, geometry;
    int stop;         // the breath stops
    int move;         // pressure and geometry swap, the note moves to later_note
    float later_note;
    int upset;        // the loss filter's state is set outside what the loop keeps it in
};

struct flut_lane_voice : lane_check::voice_object<synth_dsp_osc_quorin_flut>
{
    flut_row row;
    rig::voice_inputs inputs;

    explicit flut_lane_voice(const flut_row& r) : row(r), inputs(kind_inputs(FLUT, r.note, r.pressure, r.geometry)) {}
    synth_dsp_osc_context_t context(int b, const uint32_t* noise)
    {
        if (b == row.move)
        {
            std::swap(inputs.params[4], inputs.params[5]);
            inputs.pitch_table[1] = row.later_note;
        }
        if (b == row.upset)
            osc->loss = 1 << 20;
        return block_context(inputs, row.stop >= 0 && b >= row.stop ? 0.0f : row.level, noise);
    }
};

// Up to eight FLUT voices side by side (every lane form) give each its own
// render's output, state and draws, to the bit: low notes whose lines are
// read a block ahead and high ones whose lines are too short, soft to full
// breath, the pressure and geometry at their ends, at the defaults and at the
// costliest setting (pressure 0), moved mid-run with the note across the two
// ways; some voices stop blowing, and one's loss filter is upset (it then
// renders by itself, as its own render does).
TEST(QuorinFlut, LanesMatchVoiceByVoice)
{
    const flut_row rows[] = {{57, 1.0f, 0, 64, -1, 30, 81, -1},    {100, 0.8f, 64, 64, 50, 20, 40, -1},
                             {24, 0.3f, 127, 0, -1, -1, 0, -1},     {76, 0.5f, 0, 127, -1, 40, 64, 25},
                             {127, 1.0f, 127, 127, -1, -1, 0, -1},  {36, 0.6f, 0, 0, 50, 35, 110, -1},
                             {69, 0.1f, 100, 20, -1, -1, 0, -1},    {0, 0.9f, 64, 127, -1, 45, 90, -1}};
    lane_check::expect_lanes_match(FLUT, lane_check::eight_lanes_of<synth_dsp_osc_quorin_flut>(),
                                   {8, 7, 5, 4, 3, 1}, 90,
                                   [&](int v) { return std::make_unique<flut_lane_voice>(rows[v]); });
}

// Every note of the range, eight a group, blown at full and half strength
// with the costliest pressure (0), the defaults and the ends, each voice's
// note moving an octave at block 30.
TEST(QuorinFlut, LanesMatchOverTheRange)
{
    const uint8_t pressures[] = {0, 64, 127, 0, 64, 0, 127, 30}, geometries[] = {64, 64, 0, 127, 127, 0, 64, 100};
    for (int first = 0; first < 128; first += 8)
    {
        SCOPED_TRACE(testing::Message() << "notes from " << first);
        const auto make = [&](int v) {
            const float note = float(first + v);
            const float later = note < 64 ? note + 12 : note - 12;
            return std::make_unique<flut_lane_voice>(
                flut_row{note, v % 2 == 0 ? 1.0f : 0.5f, pressures[v], geometries[v], -1, 30, later, -1});
        };
        lane_check::expect_lanes_match(FLUT, lane_check::eight_lanes_of<synth_dsp_osc_quorin_flut>(),
                                       {8, 7, 5, 4, 3, 1}, 50, make);
    }
}

// A voice alone in runs (the whole block where both lines are read a block
// behind, else as long as its bore allows) gives what it gives sample by
// sample, output and state, to the bit: every note of the range and past its
// top, at the costliest pressure (0), the defaults and the ends, pressure and
// geometry swapping and the note moving by a fraction of a semitone every
// few blocks, so that the runs' lengths change from block to block.
TEST(QuorinFlut, RunsGiveWhatSampleBySampleGives)
{
    const uint8_t pressures[] = {0, 64, 127, 0}, geometries[] = {64, 64, 0, 127};
    expect_runs_match_samples<synth_dsp_osc_quorin_flut>(FLUT, pressures, geometries, 0x5EED0000u,
                                                         [](rig::voice_inputs& in, int note, int b) {
                                                             if (b % 7 == 6)
                                                             {
                                                                 std::swap(in.params[4], in.params[5]);
                                                                 in.pitch_table[1] = float(note) + 0.37f * float(b % 3);
                                                             }
                                                             return b < 30 ? 1.0f : 0.0f;
                                                         });
}

// Each voice of a group goes in runs as long as its own bore allows, down
// to a few samples at the top notes: the chord of the costliest setting (a
// fifth and a half up, pressure 0) and of the defaults, each voice's geometry
// and note moving at its own block so that the runs' lengths change mid-run
// and the voices' runs end at different samples; notes past the top, whose
// bores are too short for runs, go sample by sample beside them.
TEST(QuorinFlut, LanesMatchInRunsOfTheirOwnLength)
{
    struct chord
    {
        float first, step;
        uint8_t pressure, geometry;
    } chords[] = {{79, 2, 0, 64}, {95, 2, 0, 64}, {48, 2, 64, 64}, {64, 2, 64, 64}, {118, 2.25f, 0, 127}};
    for (const auto& c : chords)
    {
        SCOPED_TRACE(testing::Message() << "notes from " << c.first);
        const auto make = [&](int v) {
            const float note = c.first + c.step * float(v);
            return std::make_unique<flut_lane_voice>(
                flut_row{note, 1.0f, c.pressure, c.geometry, -1, 20 + 3 * v, note + 1.5f - float(v % 3), -1});
        };
        lane_check::expect_lanes_match(FLUT, lane_check::eight_lanes_of<synth_dsp_osc_quorin_flut>(),
                                       {8, 7, 5, 4, 3, 1}, 60, make);
    }
}

// At the top of the range, where every bore is read fewer than 16 samples
// behind (the AVX2 form steps such voices side by side, sample by sample):
// the chord of the costliest setting (transposed to the top, pressure 0),
// the defaults' pressure there, the geometry's ends, notes across the bore
// lengths where the way changes and past the top; each voice's note and
// geometry move at its own block (some into longer bores and back), half
// the voices stop blowing, and the run is long enough for the write
// position to pass both lines' ends.
TEST(QuorinFlut, LanesMatchAtTheShortestBores)
{
    struct chord
    {
        float first, step;
        uint8_t pressure, geometry;
        float move; // the later note, from the note
    } chords[] = {{111, 2, 0, 64, -7}, {104, 1.5f, 64, 64, 5}, {118, 1, 127, 0, -10}, {121, 1, 0, 127, 9}};
    for (const auto& c : chords)
    {
        SCOPED_TRACE(testing::Message() << "notes from " << c.first);
        const auto make = [&](int v) {
            const float note = c.first + c.step * float(v);
            return std::make_unique<flut_lane_voice>(flut_row{note, v % 3 == 2 ? 0.6f : 1.0f, c.pressure,
                                                              c.geometry, v % 2 == 1 ? 95 + v : -1, 30 + 5 * v,
                                                              note + c.move + 0.3f * float(v % 3), -1});
        };
        lane_check::expect_lanes_match(FLUT, lane_check::eight_lanes_of<synth_dsp_osc_quorin_flut>(),
                                       {8, 7, 5, 4, 3, 1}, 100, make);
    }
}

// The AVX2 form steps a group only where one of its voices has a bore of
// fewer than 8 samples; a group whose bores are all 8-15 samples (the top of
// the costliest chord) goes in runs. Here one voice at a time moves between
// the top note and the chord's, so the group changes way from block to
// block, in every group size; the others hold bores in that band.
TEST(QuorinFlut, LanesMatchAsTheGroupChangesWay)
{
    const flut_row rows[] = {{127, 1.0f, 0, 64, -1, 25, 101, -1},   {101, 1.0f, 0, 64, -1, 45, 127, -1},
                             {103, 0.7f, 0, 64, -1, -1, 0, -1},     {105, 1.0f, 64, 64, -1, 60, 126, -1},
                             {107, 1.0f, 0, 64, 70, -1, 0, -1},     {102.5f, 0.5f, 0, 64, -1, -1, 0, -1},
                             {104, 1.0f, 0, 64, -1, -1, 0, -1},     {108, 0.9f, 64, 64, -1, -1, 0, -1}};
    lane_check::expect_lanes_match(FLUT, lane_check::eight_lanes_of<synth_dsp_osc_quorin_flut>(),
                                   {8, 7, 5, 4, 3, 1}, 80,
                                   [&](int v) { return std::make_unique<flut_lane_voice>(rows[v]); });
}

TEST(QuorinPluk, StringLengthFollowsThePitch)
{
    // The string is read at most a few entries a sample: from about 94 Hz
    // up it uses a half, a quarter ... of the 1024 entries.
    const struct
    {
        float note;
        uint32_t size;
    } cases[] = {{40, 1024}, {45, 512}, {57, 256}, {69, 128}, {127, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.note);
        fixture f(PLUK, c.note);
        f.run(2);
        const auto& k = f.object<synth_dsp_osc_quorin_pluk>();
        EXPECT_EQ(k.strings[k.current].size, c.size);
        EXPECT_EQ(k.strings[k.current].mask, c.size - 1);
    }
}

TEST(QuorinPluk, PlaysTheNoteOverTheRange)
{
    // From C2 to C6, every string length from 1024 entries down to 64: the
    // averaging moves the waveform along the string, half an entry a lap at
    // most, and the lap makes up for it, so no length plays sharper than
    // another. Damped from the middle up every entry is averaged, and every
    // note is taken; lightly damped (two entries in three) each entry is
    // averaged by chance, and every fourth note is taken, heard late and long
    // enough for the chance to even out.
    const struct
    {
        int damping, step;
        double cents;
    } dampings[] = {{64, 1, 1.0}, {110, 4, 1.0}, {40, 4, 5.0}};
    double worst = 0;
    size_t row = 0;
    for (const auto& d : dampings)
        for (int note = 36; note <= 84; note += d.step)
        {
            if (!sweep::take(row++))
                continue;
            SCOPED_TRACE(::testing::Message() << "note " << note << " damping " << d.damping);
            fixture f(PLUK, float(note), {{4, d.damping}});
            const auto x = window(f.run(400), 100, 300);
            const double cents = rig::component_cents(x, rig::note_hz(note));
            EXPECT_NEAR(cents, 0.0, d.cents);
            worst = std::max(worst, std::fabs(cents));
        }
    RecordProperty("worst_cents", std::to_string(worst));
}

TEST(QuorinPluk, AveragingRunMatchesEntryByEntry)
{
    // Runs shorter than eight, exactly eight and with a remainder; entries at
    // the 16-bit limits (sums that leave 16 bits, odd negative sums that
    // truncate towards 0) among pseudo-random ones; the attenuations a string
    // takes, 32768 (none) included. Every entry meets its successor's old value.
    struct
    {
        uint32_t count;
        int32_t attenuation;
    } cases[] = {{0, 30000}, {5, 28672}, {8, 32768}, {8, 32767}, {17, 28673}, {63, 31000}, {200, 32768}, {201, 28672}};
    uint32_t state = 12345;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << " attenuation " << c.attenuation);
        int16_t entries[210], expected[210];
        for (int k = 0; k < 210; ++k)
        {
            state = state * 1664525u + 1013904223u;
            entries[k] = k % 7 == 0 ? int16_t(-32768) : (k % 11 == 0 ? int16_t(32767) : int16_t(state >> 16));
        }
        entries[1] = -32767; // with entry 0: -65535, odd and negative
        std::memcpy(expected, entries, sizeof entries);
        synth_dsp_quorin_average_run(entries, c.count, c.attenuation);
        synth_dsp_quorin_average_run_reference(expected, c.count, c.attenuation);
        for (int k = 0; k < 210; ++k)
            ASSERT_EQ(entries[k], expected[k]) << "entry " << k;
    }
    // The reference itself: the mean truncated towards 0, then the attenuation.
    int16_t three[3] = {-32768, -32767, 101};
    synth_dsp_quorin_average_run_reference(three, 2, 30000);
    EXPECT_EQ(three[0], (-65535 / 2) * 30000 / 32768);
    EXPECT_EQ(three[1], (-32767 + 101) / 2 * 30000 / 32768);
    EXPECT_EQ(three[2], 101);
}

TEST(QuorinPluk, PlucksRotateAndRingTogether)
{
    // The level is the strength: the gate stays on, the trigger source plucks.
    fixture f(PLUK, 45, {{6, 3}});
    rig::script_t s;
    s.gate_on = 0;
    EXPECT_GT(rig::peak(f.r.run(1, s)), 0.1f) << "the note-on plucks with the level";
    const int first = f.object<synth_dsp_osc_quorin_pluk>().current;
    f.r.run(100, s);
    EXPECT_EQ(f.object<synth_dsp_osc_quorin_pluk>().current, first) << "nothing fired, nothing plucked";
    s.triggers = {{0, 3}, {40, 3}, {80, 3}};
    f.r.run(120, s);
    const auto& k = f.object<synth_dsp_osc_quorin_pluk>();
    EXPECT_EQ(k.current, first); // three plucks later the same string again
    for (const auto& string : k.strings)
        EXPECT_GT(*std::max_element(std::begin(string.buffer), std::end(string.buffer)), 100);
}

TEST(QuorinPluk, DampingShortensTheRing)
{
    // Damping byte 0 averages one step in 16 and rings longest; 127 averages
    // every step and attenuates too.
    double late[2];
    for (int i : {0, 1})
    {
        fixture f(PLUK, 45, {{4, i == 0 ? 0 : 127}});
        const auto x = f.run(300);
        late[i] = rig::rms(window(x, 250, 50)) / rig::rms(window(x, 0, 20));
    }
    EXPECT_GT(late[0], 0.3);
    EXPECT_LT(late[1], 0.02);
}

TEST(QuorinPluk, LightDampingDrawsTheSharedTableInItsOrder)
{
    // Under light damping each entry a string averages takes a shared random
    // value, and so does each burst sample: the values decide the sound, and
    // their number where the table stands for every later draw. Plucks on a
    // trigger at a low note (long strings), a middle one and high ones, the
    // pitch moving up to an octave between plucks (several entries a sample on
    // each of three ringing strings: a block of more than 512 draws), from a
    // seeded table: the output's bits and the table's next value are as
    // recorded when the strings took their values one draw at a time.
    const struct
    {
        float note;
        int damping; // slot byte 4
        uint64_t hash;
        uint32_t next;
    } cases[] = {
        {33, 0, 0x6092bc2f80d8d1acULL, 0x46ace6b5u},
        {57, 30, 0x56d259e16b5e9ce6ULL, 0x34830d7bu},
        {96, 0, 0xfe42be4f467eaec7ULL, 0x34b21d13u},
        {110, 30, 0x85920f0c6f18b609ULL, 0x3d84d074u},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "note " << c.note << " damping " << c.damping);
        synth_dsp_seed_shared_random(0x5EED);
        fixture f(PLUK, c.note, {{4, c.damping}, {6, 3}});
        rig::script_t s;
        s.gate_on = 0;
        s.triggers = {{5, 3}, {17, 3}, {30, 3}, {61, 3}};
        s.before_block = [&](int block) { f.note(c.note + float(block % 7) * 2.0f); };
        const std::vector<float> out = f.r.run(150, s);
        uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a over the samples' bits
        for (float x : out)
        {
            uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            hash = (hash ^ bits) * 0x100000001b3ULL;
        }
        const uint32_t next = nextSharedRandom();
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
        EXPECT_EQ(next, c.next) << std::hex << "0x" << next;
    }
}

// PLUK with every string sampled one by one, the reference its runs must give.
class pluk_by_sample : public synth_dsp_osc_quorin_pluk
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override { render_block(ctx, false); }
};

TEST(QuorinPluk, RunsGiveWhatSampleBySampleGives)
{
    // Every note; damping at both ends of light damping (one entry in 16
    // averaged, about half), at its edge where it stops drawing (byte 63, and
    // 64, the first to attenuate) and heavy; bursts from the shortest to the
    // longest; plucks every few blocks, so bursts begin while other strings
    // ring; the pitch moving up to an octave above the pluck (a bent string
    // passing up to five entries a sample) and down below it. From a seeded
    // table, the runs give the reference's output bits, every string's state
    // and the table's next value.
    const int dampings[] = {0, 31, 63, 64, 100, 127};
    int row = 0;
    for (int note = 1; note <= 127; ++note)
        for (const int damping : dampings)
        {
            if (!sweep::take(size_t(row++)))
                continue;
            SCOPED_TRACE(::testing::Message() << "note " << note << " damping " << damping);
            struct result_t
            {
                std::vector<float> out;
                uint32_t next;
                synth_dsp_osc_quorin_pluk::string_t strings[3];
                uint8_t current;
            };
            const auto play = [&](rig::osc_factory_t create) {
                rig::osc_rig r(create);
                std::memcpy(r.params, rig::default_kind_setup(rig::family::osc, PLUK).bytes, sizeof r.params);
                r.set_pitch(float(note));
                r.params[4] = uint8_t(damping);
                r.params[5] = uint8_t((note * 37) % 128);
                r.params[6] = 3;
                rig::script_t s;
                s.gate_on = 0;
                s.triggers = {{4, 3}, {9, 3}, {11, 3}, {30, 3}, {33, 3}};
                s.before_block = [&](int block) {
                    r.pitch_table[1] = float(std::min(127, note + (block * 5) % 19 - 6));
                };
                synth_dsp_seed_shared_random(0x5EED0000u + uint32_t(note));
                result_t res;
                res.out = r.run(60, s);
                res.next = nextSharedRandom();
                const auto& pluk = *static_cast<const synth_dsp_osc_quorin_pluk*>(r.module());
                std::copy(std::begin(pluk.strings), std::end(pluk.strings), res.strings);
                res.current = pluk.current;
                return res;
            };
            const result_t runs = play(synth_dsp_osc_place<synth_dsp_osc_quorin_pluk>);
            const result_t reference = play(synth_dsp_osc_place<pluk_by_sample>);
            ASSERT_EQ(std::memcmp(runs.out.data(), reference.out.data(), runs.out.size() * sizeof(float)), 0);
            ASSERT_EQ(runs.next, reference.next);
            for (int k = 0; k < 3; ++k)
            {
                const auto& a = runs.strings[k];
                const auto& b = reference.strings[k];
                ASSERT_EQ(std::memcmp(a.buffer, b.buffer, sizeof a.buffer), 0) << "string " << k;
                ASSERT_EQ(
                    std::tie(a.size, a.read, a.shift, a.mask, a.phase, a.increment, a.pluck_increment, a.excitation),
                    std::tie(b.size, b.read, b.shift, b.mask, b.phase, b.increment, b.pluck_increment, b.excitation))
                    << "string " << k;
            }
            ASSERT_EQ(runs.current, reference.current);
        }
}

TEST(QuorinPhysical, WithoutStrengthTheyFallSilent)
{
    for (uint8_t kind : {BOWD, BLOW, FLUT})
    {
        SCOPED_TRACE(int(kind));
        fixture f(kind, 57);
        rig::script_t s;
        s.gate_on = 0;
        s.gate_off = 100;
        const auto x = f.r.run(2000, s);
        EXPECT_GT(rig::rms(window(x, 50, 50)), 0.01);
        EXPECT_LT(rig::peak(window(x, 1900, 100)), 1e-3f);
    }
}

TEST(QuorinKinds, SharedNoiseIsCentred)
{
    // The shared random values read as signed: noise about 0 at both shifts.
    for (int shift : {16, 17})
    {
        double sum = 0;
        int32_t lo = 0, hi = 0;
        constexpr int draws = 100000;
        for (int i = 0; i < draws; ++i)
        {
            const int32_t v = synth_dsp_quorin_noise(shift);
            sum += v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const double full = std::ldexp(1.0, 31 - shift);
        EXPECT_LT(std::fabs(sum / draws), 0.01 * full);
        EXPECT_GE(lo, -full);
        EXPECT_LT(hi, full);
        EXPECT_GT(hi - lo, 1.99 * full);
    }
}

} // namespace
