// The Quorin family frame: integer pitch and period conversions (with their
// limits at very low pitches), conversions to integers, the 16-bit form,
// triggers, block smoothing and the band-limited steps.
#include "engine/oscillators/quorin/quorin_frame.h"
#include "engine/oscillators/quorin/quorin_kind_tables.h"

#include "quorin_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace
{

// Checks the Quorin frame helpers in two ways. First, fixed cases whose expected values are worked
// out from the shared tables, with pitch counted 128 per note, phase as a 32-bit cycle and 48000
// samples per second. Second, block routines compared bit for bit with their sample-by-sample
// reference versions, over phases, values and drives chosen to reach the table ends and the 16-bit
// limits. The stateful routines (block smoothing and the edge oscillators) run over many blocks,
// so the state carried between calls is checked too. The band-limited steps are judged by how much
// they alias compared with naive waveforms at the same phases.
const uint32_t* inc_table = synth_dsp_quorin_increment_table;
const uint32_t* delay_table = synth_dsp_quorin_delay_table;

// Pitches count 128 per note and 1536 per octave, and the increment table starts at pitch 14848
// with each entry spanning 16 units. So pitch 16383 sits 1535 units in: entry 95 plus 15/16 of the
// way to entry 96, then halved like every result here.
TEST(QuorinFrame, PitchIncrements)
{
    struct
    {
        const char* what;
        int32_t p;
        uint32_t expected;
    } cases[] = {
        {"the table's first pitch", 14848, inc_table[0] >> 1},
        {"an octave below halves it", 14848 - 1536, inc_table[0] >> 2},
        {"the last pitch interpolates entries 95 and 96", 16383,
         (inc_table[95] + ((15 * (inc_table[96] - inc_table[95])) >> 4)) >> 1},
        {"pitches above 16383 are held there", 20000,
         (inc_table[95] + ((15 * (inc_table[96] - inc_table[95])) >> 4)) >> 1},
        {"so low that the shift would reach 32 bits: nothing", -31232, 0},
        {"far below any pitch", -1000000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(synth_dsp_quorin_pitch_increment(c.p), c.expected) << c.what;

    // Note 1 still moves a saw (at least 0x10000) at 8.66 Hz.
    const uint32_t lowest = synth_dsp_quorin_pitch_increment(128);
    // Pitch 128 is note 1, and an increment converts to hertz as inc × 48000 / 2^32, so the lowest
    // note must still give at least the minimum increment.
    EXPECT_GE(lowest, SYNTH_DSP_QUORIN_MIN_INCREMENT);
    EXPECT_NEAR(lowest * 48000.0 / 4294967296.0, rig::note_hz(1.0), 0.01);

    // Every pitch, however low, converts without a negative or oversized
    // shift, and the increments never fall as the pitch rises.
    uint32_t previous = 0;
    // Sweeping every pitch from -70000 upward checks that the shift used at low pitches never goes
    // negative or oversized and that the results never fall. ASSERT stops at the first pitch that
    // fails.
    for (int32_t p = -70000; p <= 16383; ++p)
    {
        const uint32_t inc = synth_dsp_quorin_pitch_increment(p);
        ASSERT_GE(inc, previous) << p;
        previous = inc;
    }
    // Pitch 69 × 128 = 8832 is note 69, which must come out at 440 Hz within 0.05 Hz.
    EXPECT_NEAR(synth_dsp_quorin_pitch_increment(69 * 128) * 48000.0 / 4294967296.0, 440.0, 0.05);
}

// Delays are sample periods in 16.16 fixed point. delay_table[0] >> 11 is 7.22 samples at pitch
// 14848, and each octave down shifts one bit less. From pitch 16384 upward the shift stays at 12,
// and below the table the delay is held at 0x20000000, which is 8192 samples.
TEST(QuorinFrame, PitchDelays)
{
    struct
    {
        const char* what;
        int32_t d;
        uint32_t expected;
    } cases[] = {
        {"the table's first pitch: 7.22 samples", 14848, delay_table[0] >> 11},
        {"an octave below doubles it", 14848 - 1536, delay_table[0] >> 10},
        {"at and above pitch 128 the shortest delay", 16384, delay_table[0] >> 12},
        {"far above", 30000, delay_table[0] >> 12},
        {"below the table's shifts: held at the line's length", -20000, 0x20000000u},
        {"the lowest 16-bit pitch", -32768, 0x20000000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(synth_dsp_quorin_pitch_delay(c.d), c.expected) << c.what;

    // The period matches the pitch, and falls as the pitch rises.
    EXPECT_NEAR(synth_dsp_quorin_pitch_delay(69 * 128) / 65536.0, 48000.0 / 440.0, 0.01);
    uint32_t previous = 0xFFFFFFFFu;
    // The sweep runs from below the low hold to above the high one, so both clamps and every step
    // between must be non-increasing and stay within 0x20000000.
    for (int32_t d = -40000; d <= 17000; ++d)
    {
        const uint32_t delay = synth_dsp_quorin_pitch_delay(d);
        ASSERT_LE(delay, previous) << d;
        ASSERT_LE(delay, 0x20000000u) << d;
        previous = delay;
    }
}

// Truncation saturates: NaN gives 0 and ±1e30 give the int32 limits. trunc16 keeps only the low 16
// bits, so 40000 becomes 40000 - 65536 = -25536. pitch() scales a note by 128, so 127 gives 16256.
TEST(QuorinFrame, ConversionsToIntegers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct
    {
        float x;
        int32_t trunc;
    } truncs[] = {{3.9f, 3}, {-3.9f, -3}, {nan, 0}, {1e30f, INT32_MAX}, {-1e30f, INT32_MIN}, {40000.0f, 40000}};
    for (const auto& c : truncs)
        EXPECT_EQ(synth_dsp_quorin_trunc(c.x), c.trunc) << c.x;
    EXPECT_EQ(synth_dsp_quorin_trunc16(40000.0f), 40000 - 65536);
    EXPECT_EQ(synth_dsp_quorin_q15(1.0f), 32767);
    EXPECT_EQ(synth_dsp_quorin_pitch(127.0f), 16256);

    // Phase increments are cycles per sample times 2^32, so 0.25 gives 0x40000000. Zero, negatives
    // and NaN give 0, and 1.5 is held at 0xFFFFFF00, the largest float below 2^32.
    struct
    {
        float x;
        uint32_t inc;
    } increments[] = {{0.25f, 0x40000000u}, {0.0f, 0}, {-0.5f, 0}, {nan, 0}, {0.95f, uint32_t(0.95f * 4294967296.0f)},
                      {1.5f, 0xFFFFFF00u}};
    for (const auto& c : increments)
        EXPECT_EQ(synth_dsp_quorin_phase_increment(c.x), c.inc) << c.x;

    // bipolar maps a 15-bit level v to 2v - 32768: 0 gives -32768, 16383 gives -2, 16384 gives 0
    // and 32767 gives 32766.
    struct
    {
        int32_t v, sample;
    } forms[] = {{0, -32768}, {32767, 32766}, {16384, 0}, {16383, -2}};
    for (const auto& c : forms)
        EXPECT_EQ(synth_dsp_quorin_bipolar(c.v), c.sample) << c.v;
}

// The sine phase's top 8 bits pick the entry (0x80000000 is entry 128) and the next 16 bits are
// the fraction, so 0x00800000 is halfway from entry 0 to entry 1. Cutoff pitches step one entry
// per 128 units, so adding 64 lands halfway. The triangle runs from -16384 at phase 0 through 0 at
// a quarter cycle to 16383 at half a cycle.
TEST(QuorinFrame, TableReaders)
{
    const int16_t* sine = synth_dsp_quorin_sine_table;
    const uint16_t* cutoff = synth_dsp_quorin_cutoff_table;
    struct
    {
        const char* what;
        int32_t value, expected;
    } cases[] = {
        {"sine at phase 0", synth_dsp_quorin_sine(0), sine[0]},
        {"sine at half a cycle", synth_dsp_quorin_sine(0x80000000u), sine[128]},
        {"sine halfway between two entries", synth_dsp_quorin_sine(0x00800000u), sine[0] + ((0x8000 * (sine[1] - sine[0])) >> 16)},
        {"tanh at 0", synth_dsp_quorin_shape16(synth_dsp_quorin_tanh_table, 0), 0},
        {"tanh at full scale", synth_dsp_quorin_shape16(synth_dsp_quorin_tanh_table, 32767), 32728},
        {"tanh at the lowest value", synth_dsp_quorin_shape16(synth_dsp_quorin_tanh_table, -32768), -32766},
        {"cutoff on note 60", synth_dsp_quorin_cutoff(60 * 128), cutoff[60]},
        {"cutoff halfway to note 61", synth_dsp_quorin_cutoff(60 * 128 + 64), cutoff[60] + (cutoff[61] - cutoff[60]) / 2},
        {"triangle at 0", synth_dsp_quorin_tri(0), -16384},
        {"triangle at half a cycle", synth_dsp_quorin_tri(0x80000000u), 16383},
        {"triangle at a quarter", synth_dsp_quorin_tri(0x40000000u), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.what;
}

// Each case runs the block sine routines and their references from the same start phase and step.
// It then runs table reads, crossfades and pair sums over every pulse-train table, and finally 64
// blocks of accumulating sines.
TEST(QuorinFrame, SineBlocksAreTheSampleBySampleReferences)
{
    // Phases spread over the whole table by odd steps and runs across single
    // entries; amplitudes at the 16-bit limits and beyond them; the shifts the
    // kinds use.
    struct
    {
        uint32_t first, step;
        int32_t a;
        int shift;
    } cases[] = {
        {0, 0x00800000u, 32767, 15},     {0x40000000u, 0x01234567u, -32768, 15}, {0xFFFFFF00u, 0xFFFFFFFFu, 21872, 17},
        {0x7FFF8000u, 0x9E3779B9u, 1, 16}, {0x12345678u, 0x00010000u, -1, 17},     {0x80000000u, 0x3C6EF372u, 40000, 15},
        {0xDEADBEEFu, 0x00FFFF01u, 12345, 15}, {0, 0, -20000, 17},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "first " << c.first << " step " << c.step << " a " << c.a);
        // The 32-bit and 16-bit sines must match both their references and each other, so
        // narrowing to 16 bits loses nothing at any phase tried.
        int32_t sines[SYNTH_DSP_BLOCK], sines_expected[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_sines(sines, c.first, c.step);
        synth_dsp_quorin_sines_reference(sines_expected, c.first, c.step);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ASSERT_EQ(sines[n], sines_expected[n]) << "sine " << n;
        // Kept to 16 bits: the same values.
        int16_t sines16[SYNTH_DSP_BLOCK], sines16_expected[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_sines16(sines16, c.first, c.step);
        synth_dsp_quorin_sines16_reference(sines16_expected, c.first, c.step);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            ASSERT_EQ(sines16[n], sines16_expected[n]) << "16-bit sine " << n;
            ASSERT_EQ(sines16_expected[n], sines_expected[n]) << "16-bit reference " << n;
        }
        // Carrying components: every product sign, the 16-bit limits, and sums
        // that leave 16 bits (kept to them).
        int16_t i[SYNTH_DSP_BLOCK], q[SYNTH_DSP_BLOCK];
        // Eight values cycle through i, while q picks from them at a different index, so each i
        // value meets several q values and the products take every sign.
        const int16_t values[] = {-32768, -23100, -1, 0, 1, 23100, 32767, 12345};
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            i[n] = values[n % 8];
            q[n] = values[(n / 8 + 3 * n) % 8];
        }
        float samples[SYNTH_DSP_BLOCK], samples_expected[SYNTH_DSP_BLOCK];
        // Samples are compared by bit pattern, so rounding and the sign of zero must match exactly
        // rather than within a float tolerance.
        synth_dsp_quorin_quadrature_samples(samples, i, q, c.first, c.step);
        synth_dsp_quorin_quadrature_samples_reference(samples_expected, i, q, c.first, c.step);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ASSERT_EQ(std::bit_cast<uint32_t>(samples[n]), std::bit_cast<uint32_t>(samples_expected[n])) << "carried " << n;
        // Other tables of the same form (the pulse trains' neighbours come
        // closest to 32768 apart) read alike.
        for (const auto& table : synth_dsp_quorin_pulse_train_tables)
        {
            synth_dsp_quorin_table_reads(sines, table, c.first, c.step);
            synth_dsp_quorin_table_reads_reference(sines_expected, table, c.first, c.step);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                ASSERT_EQ(sines[n], sines_expected[n]) << "table " << (&table - synth_dsp_quorin_pulse_train_tables) << " point " << n;
            // Crossfaded with the last table at weights each side of the 16-bit sign.
            for (const uint32_t w : {0u, 1u, 0x7FFFu, 0x8000u, 0xC001u, 0xFFFFu})
            {
                // Table 14 is the last pulse-train table. The weights straddle 0x8000, the 16-bit
                // sign bit.
                synth_dsp_quorin_table_blends(sines, table, synth_dsp_quorin_pulse_train_tables[14], w, c.first, c.step);
                synth_dsp_quorin_table_blends_reference(sines_expected, table, synth_dsp_quorin_pulse_train_tables[14], w,
                                                        c.first, c.step);
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    ASSERT_EQ(sines[n], sines_expected[n]) << "weight " << w << " point " << n;
                // Two oscillators at different phases and steps, halved and summed into samples.
                const uint32_t firsts[2] = {c.first, c.first ^ 0x5A5A5A5Au}, steps[2] = {c.step, c.step * 3u + 1u};
                synth_dsp_quorin_blend_pair_samples(samples, table, synth_dsp_quorin_pulse_train_tables[14], w, firsts,
                                                    steps);
                synth_dsp_quorin_blend_pair_samples_reference(samples_expected, table,
                                                              synth_dsp_quorin_pulse_train_tables[14], w, firsts, steps);
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    ASSERT_EQ(std::bit_cast<uint32_t>(samples[n]), std::bit_cast<uint32_t>(samples_expected[n]))
                        << "pair at weight " << w << " point " << n;
            }
        }
        // The buffers start at 1000n - 24000 (from -24000 to 23000) rather than zero, so the
        // routine must add into what is already there.
        int32_t sums[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            sums[n] = expected[n] = 1000 * n - 24000;
        for (uint32_t block = 0; block < 64; ++block) // the sums carry on from block to block
        {
            // Each block starts 48 steps after the previous block's first phase, so the phase
            // continues across blocks while the sums keep accumulating.
            const uint32_t first = c.first + block * 48u * c.step;
            synth_dsp_quorin_add_sines(sums, first, c.step, c.a, c.shift);
            synth_dsp_quorin_add_sines_reference(expected, first, c.step, c.a, c.shift);
        }
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ASSERT_EQ(sums[n], expected[n]) << "sample " << n;
    }
    // The references themselves: sine, and a x sine >> shift, the phase stepping from `first`.
    int32_t sines[SYNTH_DSP_BLOCK];
    // The references are pinned to the scalar sine: sample n reads phase first + n × step, and
    // add_sines adds (sine × a) >> shift.
    synth_dsp_quorin_sines_reference(sines, 0x40000000u, 0x01000000u);
    EXPECT_EQ(sines[0], synth_dsp_quorin_sine(0x40000000u));
    EXPECT_EQ(sines[47], synth_dsp_quorin_sine(0x40000000u + 47u * 0x01000000u));
    int32_t one[SYNTH_DSP_BLOCK] = {};
    synth_dsp_quorin_add_sines_reference(one, 0x40000000u, 0x01000000u, 20000, 15);
    EXPECT_EQ(one[0], (synth_dsp_quorin_sine(0x40000000u) * 20000) >> 15);
    EXPECT_EQ(one[47], (synth_dsp_quorin_sine(0x40000000u + 47u * 0x01000000u) * 20000) >> 15);
}

TEST(QuorinFrame, SinesAtAnyPhasesAndIncrementBlocksAreTheSampleBySampleReferences)
{
    // Phases scattered over the table, its first and last entries and the
    // fraction's sign bit.
    uint32_t phases[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        phases[n] = uint32_t(n) * 0x9E3779B9u ^ (uint32_t(n) << 27);
    const uint32_t edges[] = {0u, 0xFFFFFFFFu, 0x80000000u, 0x00FFFFFFu, 0xFF000000u, 0x00008000u, 0xFE7FFFFFu, 0x7F800000u};
    // The eight edge phases overwrite entries 40 to 47. They cover the table's first and last
    // entries, the last fraction of entry 0 (0x00FFFFFF) and values around the fraction's top bit.
    std::copy(std::begin(edges), std::end(edges), phases + 40);
    int32_t sines[SYNTH_DSP_BLOCK], sines_expected[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_sines_at(sines, phases);
    synth_dsp_quorin_sines_at_reference(sines_expected, phases);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        ASSERT_EQ(sines[n], sines_expected[n]) << "phase " << phases[n];
    // The reference itself must agree with the scalar sine at every phase.
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        EXPECT_EQ(sines_expected[n], synth_dsp_quorin_sine(phases[n]));

    // Notes ramping through the range and past both ends, in steps of a
    // fraction table entry and across its last entry, and the values no
    // ramp should reach; offsets of either sign.
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct
    {
        float first, step, offset;
    } cases[] = {
        {1.0f, 2.65f, 0.0f},          {-20.0f, 3.3f, 7.0f},       {120.0f, 0.2f, 7.0f},
        {60.0f, 1.0f / 256.0f, 0.0f}, {59.999f, 0.00013f, 12.0f}, {126.99f, 0.0004f, -0.5f},
        {0.9999f, 0.000003f, 0.0f},   {69.0f, 0.0f, -72.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "from " << c.first << " by " << c.step << " offset " << c.offset);
        float notes[SYNTH_DSP_BLOCK];
        // Each ramp is overwritten at entries 40 to 47 with NaN, both infinities, -0, the ends 1
        // and 127, a value just below 127, and 1e30.
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            notes[n] = c.first + float(n) * c.step;
        const float odd[] = {std::nanf(""), inf, -inf, -0.0f, 127.0f, 1.0f, 126.99999f, 1e30f};
        std::copy(std::begin(odd), std::end(odd), notes + 40);
        uint32_t inc[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_note_increments(inc, notes, c.offset);
        synth_dsp_quorin_note_increments_reference(expected, notes, c.offset);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ASSERT_EQ(inc[n], expected[n]) << "note " << notes[n];
        // The reference's first value must equal the scalar path: note plus offset converted to
        // cycles per sample, then to a phase increment.
        EXPECT_EQ(expected[0], synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(notes[0] + c.offset)));
    }

    // Increments in cycles per sample on both sides of half a cycle and of a
    // whole one, none, negative and not a number.
    float x[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        x[n] = -0.1f + float(n) * 0.029f;
    const float odd[] = {std::nanf(""), inf, -inf, -0.0f, 0.5f, std::nextafter(0.5f, 0.0f), std::nextafter(1.0f, 0.0f),
                         1.0f, 1e-30f, 2.3283064e-10f};
    std::copy(std::begin(odd), std::end(odd), x + 38);
    uint32_t inc[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_phase_increments(inc, x);
    synth_dsp_quorin_phase_increments_reference(expected, x);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        ASSERT_EQ(inc[n], expected[n]) << "increment " << x[n];
    // Entry 42 holds 0.5, which gives exactly half a cycle. Entry 45 holds 1.0, which is held at
    // 0xFFFFFF00 just as 1.5 is above.
    EXPECT_EQ(expected[42], 0x80000000u);
    EXPECT_EQ(expected[45], 0xFFFFFF00u);
}

// The sums cover every value from -65534 to 65534, padded with -65534 up to a whole number of
// blocks. Each block goes through both routines at drives from 0 to 8191, including both
// neighbours of 4096.
TEST(QuorinFrame, DrivenBlocksAreTheValueByValueReferences)
{
    // Every sum of two 16-bit outputs, by each drive from none to the most,
    // through the limits on both sides.
    std::vector<int32_t> sums;
    for (int32_t s = -65534; s <= 65534; ++s)
        sums.push_back(s);
    while (sums.size() % SYNTH_DSP_BLOCK != 0)
        sums.push_back(-65534);
    for (const int32_t h : {0, 1, 2, 4095, 4096, 6000, 8190, 8191})
        for (size_t first = 0; first < sums.size(); first += SYNTH_DSP_BLOCK)
        {
            float out[SYNTH_DSP_BLOCK], out_expected[SYNTH_DSP_BLOCK];
            synth_dsp_quorin_driven_samples(out, synth_dsp_quorin_tanh_table, &sums[first], h);
            synth_dsp_quorin_driven_samples_reference(out_expected, synth_dsp_quorin_tanh_table, &sums[first], h);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                ASSERT_EQ(std::bit_cast<uint32_t>(out[n]), std::bit_cast<uint32_t>(out_expected[n]))
                    << "drive " << h << " sum " << sums[first + n];
        }
}

TEST(QuorinFrame, ShapedBlocksAreTheValueByValueReferences)
{
    // Every 16-bit value once, carried in 32-bit values whose upper bits vary
    // (they must not count), then the ends; through each table the kinds
    // shape with, as values (in place, several blocks at once) and as samples.
    std::vector<int32_t> values;
    // The low 16 bits run through every value while the upper 16 bits are scrambled per value, and
    // the result must depend on the low half alone.
    for (uint32_t v = 0; v < 0x10000u; ++v)
        values.push_back(int32_t((v * 0x9E3779B1u) & 0xFFFF0000u) | int32_t(v));
    for (int32_t v : {-32768, -32767, -1, 0, 1, 255, 256, 32512, 32767, 0x7FFFFFFF, INT32_MIN})
        values.push_back(v);
    // Padding to a multiple of four blocks lets shape_values run in place four blocks per call.
    while (values.size() % (4 * SYNTH_DSP_BLOCK) != 0)
        values.push_back(int32_t(values.size()) * 97);
    for (const int16_t* table :
         {synth_dsp_quorin_tanh_table, synth_dsp_quorin_sine_fold_table, synth_dsp_quorin_triangle_fold_table})
    {
        SCOPED_TRACE(table == synth_dsp_quorin_tanh_table ? "tanh" : table == synth_dsp_quorin_sine_fold_table ? "sine fold" : "triangle fold");
        std::vector<int32_t> shaped = values, expected(values.size());
        for (size_t first = 0; first < values.size(); first += 4 * SYNTH_DSP_BLOCK)
            synth_dsp_quorin_shape_values(&shaped[first], table, &shaped[first], 4 * SYNTH_DSP_BLOCK);
        // The reference shapes the whole list in one call, so the block routine's four-block
        // chunks must not change any result.
        synth_dsp_quorin_shape_values_reference(expected.data(), table, values.data(), int(values.size()));
        for (size_t n = 0; n < values.size(); ++n)
            ASSERT_EQ(shaped[n], expected[n]) << "value " << values[n];
        for (size_t first = 0; first < values.size(); first += SYNTH_DSP_BLOCK)
        {
            float out[SYNTH_DSP_BLOCK], out_expected[SYNTH_DSP_BLOCK];
            synth_dsp_quorin_shaped_samples(out, table, &values[first]);
            synth_dsp_quorin_shaped_samples_reference(out_expected, table, &values[first]);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                ASSERT_EQ(out[n], out_expected[n]) << "value " << values[first + n];
        }
    }
    // The references themselves.
    int32_t ends[8];
    // Index 0x10000 is the first appended end, -32768, which tanh maps to -32766 as in
    // TableReaders. out[8] reads 32767, which maps to 32728.
    synth_dsp_quorin_shape_values_reference(ends, synth_dsp_quorin_tanh_table, &values[0x10000u], 8);
    EXPECT_EQ(ends[0], -32766); // -32768
    float out[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_shaped_samples_reference(out, synth_dsp_quorin_tanh_table, &values[0x10000u]);
    EXPECT_EQ(out[8], synth_dsp_quorin_sample(32728)); // 32767
}

TEST(QuorinFrame, DrivenShapesAreTheValueByValueReference)
{
    // Every 16-bit point at the drives' ends, around the fold's resting drive
    // and at drives that change from point to point, through both fold curves.
    std::vector<int32_t> values;
    for (int32_t v = -32768; v <= 32767; ++v)
        values.push_back(v);
    for (const int16_t* table : {synth_dsp_quorin_sine_fold_table, synth_dsp_quorin_triangle_fold_table})
        for (int32_t drive : {0, 1, 2047, 2048, 2049, 16384, 30000, 32766, 32767, -1})
        {
            SCOPED_TRACE(drive);
            std::vector<int32_t> drives(values.size());
            for (size_t n = 0; n < values.size(); ++n)
                drives[n] = drive >= 0 ? drive : int32_t((uint32_t(n) * 0x9E3779B1u) >> 17); // -1: 0..32767 by point
            std::vector<int32_t> shaped = values, expected(values.size());
            // All 65536 points are shaped in place in a single call.
            synth_dsp_quorin_driven_shape_values(shaped.data(), table, shaped.data(), drives.data(), int(values.size()));
            synth_dsp_quorin_driven_shape_values_reference(expected.data(), table, values.data(), drives.data(),
                                                           int(values.size()));
            for (size_t n = 0; n < values.size(); ++n)
                ASSERT_EQ(shaped[n], expected[n]) << "point " << values[n] << " drive " << drives[n];
        }
}

// The parameter byte at offset 8 names a trigger source, and triggers[3] = 1 marks source 3 as
// having fired. A note-on fires whatever the byte holds.
TEST(QuorinFrame, Triggers)
{
    uint8_t params[SYNTH_DSP_SLOT_BYTES] = {};
    uint8_t triggers[SYNTH_DSP_TRIGGER_SOURCES] = {};
    synth_dsp_osc_context_t ctx{};
    ctx.params = params;
    ctx.triggers = triggers;
    triggers[3] = 1;
    struct
    {
        const char* what;
        uint8_t byte, note_on;
        bool fires;
    } cases[] = {
        {"the note-on fires whatever the source", 200, 1, true},
        {"a source that fired", 3, 0, true},
        {"a source that did not", 4, 0, false},
        {"no source above 25", 26, 0, false},
        {"a modulated byte is read plain: no source", 128 + 3, 0, false},
    };
    for (const auto& c : cases)
    {
        params[8] = c.byte;
        ctx.note_on = c.note_on;
        // Byte 26 is above the last source, and 131 (128 + 3) must not be read as source 3.
        EXPECT_EQ(synth_dsp_quorin_triggered(&ctx, 8), c.fires) << c.what;
    }
}

// One call from 0 toward 1 covers 1 - 0.8709245 of the way, and 200 calls bring the value within
// 1e-6 of the target.
TEST(QuorinFrame, BlockSmoothingSettlesAndDecaysToExactZero)
{
    float s = 0.0f;
    EXPECT_FLOAT_EQ(synth_dsp_quorin_smooth(s, 1.0f), 1.0f - 0.8709245f);
    for (int b = 0; b < 200; ++b)
        synth_dsp_quorin_smooth(s, 1.0f);
    EXPECT_NEAR(s, 1.0f, 1e-6f);
    // While the rig's keep_subnormals object is alive, 2000 calls toward 0 must still end at
    // exactly 0.0 rather than a lingering tiny value.
    rig::keep_subnormals subnormals;
    for (int b = 0; b < 2000; ++b)
        synth_dsp_quorin_smooth(s, 0.0f);
    EXPECT_EQ(s, 0.0f);
}

TEST(QuorinFrame, BandLimitedStepsAliasFarLessThanNaiveOnes)
{
    // A saw, a pulse and a dephased saw at 1234.5 Hz, each against its naive
    // waveform at the same phases.
    const double hz = 1234.5;
    // 1234.5 Hz at 48000 samples per second, expressed as a 32-bit phase increment. The edge at
    // 0x60000000 sits 3/8 of the way through the cycle.
    const uint32_t inc = uint32_t(hz / 48000.0 * 4294967296.0);
    const uint32_t edge = 0x60000000u;
    std::vector<float> saw, saw_naive, pulse, pulse_naive, dephased, dephased_naive;
    uint32_t phase = 0;
    int32_t next = 0;
    synth_dsp_quorin_edge_osc_t p{}, d{};
    for (int i = 0; i < 2048; ++i)
    {
        saw.push_back(synth_dsp_quorin_saw_step(phase, next, inc));
        // The naive saw takes the phase's top 15 bits and maps them with bipolar.
        saw_naive.push_back(synth_dsp_quorin_bipolar(int32_t(phase >> 17)));
        pulse.push_back(synth_dsp_quorin_edge_step<synth_dsp_quorin_wave::pulse>(p, inc, edge));
        pulse_naive.push_back(synth_dsp_quorin_bipolar(synth_dsp_quorin_level<synth_dsp_quorin_wave::pulse>(p.phase, edge)));
        dephased.push_back(synth_dsp_quorin_edge_step<synth_dsp_quorin_wave::dephased_saw>(d, inc, edge));
        dephased_naive.push_back(
            synth_dsp_quorin_bipolar(synth_dsp_quorin_level<synth_dsp_quorin_wave::dephased_saw>(d.phase, edge)));
    }
    for (const auto& [name, corrected, naive] :
         {std::tuple{"saw", &saw, &saw_naive}, {"pulse", &pulse, &pulse_naive}, {"dephased saw", &dephased, &dephased_naive}})
    {
        // The corrected waveform's aliasing must be under a tenth of the naive one's, that is more
        // than 10 dB lower. The failure message prints both in dB.
        const double a = quorin_test::aliasing(*corrected, hz), b = quorin_test::aliasing(*naive, hz);
        EXPECT_LT(a, b * 0.1) << name << ": " << 10 * std::log10(a) << " dB against " << 10 * std::log10(b) << " dB";
        // The corrections must not push any sample past full scale, 32768.
        EXPECT_LE(rig::peak(*corrected), 32768.0f) << name;
    }
}

// Each block routine must produce the same samples as 48 single-sample steps, and must leave the
// same phase, next and high after each of 40 blocks.
TEST(QuorinFrame, SteadyBlocksAreTheSampleBySampleSteps)
{
    // Slow and fast pulses and dephased saws over many blocks, and states the
    // edge's moves leave: past the edge unmarked, marked but short of it, next
    // to the wrap.
    const struct
    {
        synth_dsp_quorin_edge_osc_t start;
        uint32_t inc, edge;
    } cases[] = {
        {{0, 0, 0}, 0x00010000u, 0x80000000u},          {{0, 0x7FFF0000u, 0}, 0x00010000u, 0x80000000u},
        {{1234, 0x70000000u, 0}, 0x00C0FFEEu, 0x60000000u}, {{0, 0x50000000u, 1}, 0x00C0FFEEu, 0x60000000u},
        {{-77, 0xFFFFFFF0u, 1}, 0x00123457u, 0x05800000u}, {{0, 0xFFFFFFFFu, 0}, 0x03FFFFFFu, 0x80000000u},
        {{0, 0x12345678u, 0}, 0x04000000u, 0x7FFFFFFFu},   {{0, 0x12345678u, 1}, 0x2F000001u, 0x40000000u},
        {{5000, 0x0F000000u, 0}, 0x00A00001u, 0x04000000u}, {{0, 0x90000000u, 0}, 0x0001F00Du, 0xFFFF0000u},
    };
    using wave = synth_dsp_quorin_wave;
    const struct
    {
        const char* name;
        void (*block)(synth_dsp_quorin_edge_osc_t&, int32_t*, uint32_t, uint32_t);
        int32_t (*step)(synth_dsp_quorin_edge_osc_t&, uint32_t, uint32_t);
    } waves[] = {
        {"pulse", synth_dsp_quorin_steady_pulse, synth_dsp_quorin_edge_step<wave::pulse>},
        {"dephased saw", synth_dsp_quorin_steady_wave<wave::dephased_saw>, synth_dsp_quorin_edge_step<wave::dephased_saw>},
    };
    for (const auto& w : waves)
        for (const auto& c : cases)
        {
            // Two copies of the start state: one advanced a block at a time, the other a sample at
            // a time.
            synth_dsp_quorin_edge_osc_t block = c.start, step = c.start;
            for (int b = 0; b < 40; ++b)
            {
                int32_t out[SYNTH_DSP_BLOCK];
                w.block(block, out, c.inc, c.edge);
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    ASSERT_EQ(out[n], w.step(step, c.inc, c.edge)) << w.name << " increment " << c.inc << " edge "
                                                                    << c.edge << " block " << b << " sample " << n;
                ASSERT_EQ(block.phase, step.phase) << w.name;
                ASSERT_EQ(block.next, step.next) << w.name;
                ASSERT_EQ(block.high, step.high) << w.name;
            }
        }
}

} // namespace
