// The four shared Quorin renderers: pitch and offsets, the clamps of the
// offset notes, the comb's delay and its bounds, and the saw-square blend.
#include "engine/oscillators/quorin/quorin_renderers.h"

#include "support/dsp_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace
{

template <class F>
std::vector<float> blocks(int count, F render_one)
{
    std::vector<float> all;
    float out[SYNTH_DSP_BLOCK];
    for (int b = 0; b < count; ++b)
    {
        render_one(out);
        all.insert(all.end(), out, out + SYNTH_DSP_BLOCK);
    }
    return all;
}

uint32_t increment_of(float note)
{
    return synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(note));
}

TEST(QuorinRenderers, TripleOscillatorsPlayTheirNotesClampedTo1To127)
{
    struct
    {
        const char* what;
        float note, offset2, offset3, note2, note3;
    } cases[] = {
        {"offsets above and below", 60, 7, -12, 67, 48},
        {"an offset of -64 at note 10 plays note 1", 10, -64, 0, 1, 10},
        {"and +64 at note 100 plays note 127", 100, 64, 0.5f, 127, 100.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        synth_dsp_quorin_triple_sine_t sine{c.note, {}, {c.offset2, c.offset3}};
        synth_dsp_quorin_triple_saw_t saw{c.note, {}, {}, {c.offset2, c.offset3}};
        blocks(1, [&](float* out) { synth_dsp_quorin_triple_sine_render(&sine, out, c.note); });
        blocks(1, [&](float* out) { synth_dsp_quorin_triple_saw_render(&saw, out, c.note); });
        const float notes[3] = {c.note, c.note2, c.note3};
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(sine.phases[k], uint32_t(48u * increment_of(notes[k]))) << k;
            EXPECT_EQ(saw.phases[k], uint32_t(48u * increment_of(notes[k]))) << k;
        }
    }
}

TEST(QuorinRenderers, TripleOscillatorsSoundAtTheNote)
{
    synth_dsp_quorin_triple_sine_t sine{69, {}, {12, 24}};
    synth_dsp_quorin_triple_saw_t saw{69, {}, {}, {12, 24}};
    const auto s = blocks(100, [&](float* out) { synth_dsp_quorin_triple_sine_render(&sine, out, 69); });
    const auto w = blocks(100, [&](float* out) { synth_dsp_quorin_triple_saw_render(&saw, out, 69); });
    for (const auto* x : {&s, &w})
    {
        EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(*x, 50, 2000), 440.0), 0.0, 2.0);
        EXPECT_LE(rig::peak(*x), 1.0f);
    }
    // Each sine enters at 21/64 of full scale.
    EXPECT_NEAR(rig::tone_amplitude(s, 440.0), 21.0 / 64.0, 0.01);
    EXPECT_NEAR(rig::tone_amplitude(s, 1760.0), 21.0 / 64.0, 0.01);
}

TEST(QuorinRenderers, TripleSineWithTwoOscillatorsTogetherRendersAsThreeApart)
{
    // Equal offsets from equal phases keep oscillators 2 and 3 together, which
    // the render may use; it must give the samples and phases of three
    // oscillators rendered one by one, over ramping and held notes, an offset
    // note held at 127, and phases that differ at the start.
    struct
    {
        const char* what;
        float offset;
        uint32_t phase3;
        float notes[4];
    } cases[] = {
        {"a fifth over a ramping note", 7.0f, 0, {60.0f, 60.3f, 59.8f, 59.8f}},
        {"the offset note held at 127", 7.0f, 0, {118.0f, 122.5f, 125.0f, 125.0f}},
        {"apart at the start", 7.0f, 0x12345678u, {60.0f, 60.3f, 60.3f, 61.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        synth_dsp_quorin_triple_sine_t fast{c.notes[0], {1u, 0x40000000u, 0x40000000u + c.phase3}, {c.offset, c.offset}};
        synth_dsp_quorin_triple_sine_t apart = fast;
        for (float note : c.notes)
        {
            float a[SYNTH_DSP_BLOCK], b[SYNTH_DSP_BLOCK];
            synth_dsp_quorin_triple_sine_render(&fast, a, note);
            synth_dsp_quorin_render_three(apart.previous_note, apart.offsets, b, note, [&](int k, uint32_t inc) {
                apart.phases[k] += inc;
                return synth_dsp_quorin_sine(apart.phases[k]);
            });
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                ASSERT_EQ(std::bit_cast<uint32_t>(a[n]), std::bit_cast<uint32_t>(b[n])) << note << " " << n;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(fast.phases[k], apart.phases[k]) << k;
            ASSERT_EQ(fast.previous_note, apart.previous_note);
        }
    }
}

TEST(QuorinRenderers, SawCombTunesItsDelayAndStaysWithin16Bits)
{
    // At the strongest feedback of either sign and tunings far below and
    // above the note, the output and every value in the line stay within
    // 16 bits, and the comb's pitch settles on the note plus the tuning (the
    // integer smoothing stops within 16 units short of it).
    int16_t line[SYNTH_DSP_QUORIN_COMB_LINE] = {};
    for (int16_t feedback : {int16_t(32766), int16_t(-32766)})
        for (float tuning : {0.0f, -40.0f, 60.0f})
        {
            SCOPED_TRACE(tuning);
            std::fill(std::begin(line), std::end(line), 0);
            synth_dsp_quorin_saw_comb_t comb{0.001f, 0, 0, 0, tuning, 0, feedback};
            const auto x = blocks(400, [&](float* out) { synth_dsp_quorin_saw_comb_render(&comb, line, out, 45.0f); });
            EXPECT_LE(rig::peak(x), 1.0f);
            for (int16_t v : line)
                ASSERT_GE(v, -32767);
            EXPECT_NEAR(comb.comb_pitch, synth_dsp_quorin_trunc16((45.0f + tuning) * 128.0f), 16);
        }
    // Strong positive feedback with the comb on the note: the saw's
    // fundamental grows far beyond the saw's own.
    std::fill(std::begin(line), std::end(line), 0);
    synth_dsp_quorin_saw_comb_t dry{0.001f, 0, 0, 0, 0.0f, 0, 0};
    synth_dsp_quorin_saw_comb_t wet{0.001f, 0, 0, 0, 0.0f, 0, 30000};
    int16_t line2[SYNTH_DSP_QUORIN_COMB_LINE] = {};
    const auto a = blocks(300, [&](float* out) { synth_dsp_quorin_saw_comb_render(&dry, line, out, 45.0f); });
    const auto b = blocks(300, [&](float* out) { synth_dsp_quorin_saw_comb_render(&wet, line2, out, 45.0f); });
    EXPECT_GT(rig::tone_amplitude(std::span(b).subspan(b.size() / 2), 110.0),
              1.5 * rig::tone_amplitude(std::span(a).subspan(a.size() / 2), 110.0));
}

TEST(QuorinRenderers, CombBlocksAreTheSampleBySampleReference)
{
    // Delays whose reads stay behind the block's writes and delays that reach
    // into them, reads and writes running over the line's end, the feedback
    // and interpolation at their limits, over a line and a saw at the 16-bit
    // extremes. The line and the output agree, and a block without output
    // moves the line as one with it.
    struct
    {
        uint32_t write, whole;
        int32_t f15, feedback;
    } cases[] = {
        {100, 48, 16384, 20013},   {0, 185, 32767, -32766},  {8144, 400, 0, 32767},    {200, 247, 1, -32768},
        {5000, 8144, 12345, 30000}, {3000, 47, 20000, 20013}, {3000, 8145, 777, 20013}, {8150, 100, 4000, 20013},
        {60, 108, 31000, -20013},   {10, 3, 32767, 32767},    {500, 8192, 32767, 32767},
        // Delays shorter than a block, down to the eight samples a group takes and below,
        // the four a short group takes and below.
        {707, 4, 32767, 32767},     {708, 5, 1, -32768},      {709, 6, 16384, 32767},   {710, 3, 30000, 32767},
        {8143, 5, 20000, 20013},    {7, 6, 31000, -20013},    {700, 7, 30000, 32767},     {700, 8, 30000, 32767},   {701, 9, 1, -32768},      {702, 15, 16384, 32767},
        {703, 16, 32767, -32766},   {704, 17, 0, 30000},      {705, 24, 20000, 20013},  {706, 33, 12345, -20013},
    };
    std::vector<int16_t> fill(SYNTH_DSP_QUORIN_COMB_LINE);
    uint32_t seed = 12345;
    for (int16_t& v : fill)
    {
        seed = seed * 1664525u + 1013904223u;
        v = int16_t(seed >> 16);
    }
    for (int i = 0; i < 64; ++i) // runs at the extremes
        fill[size_t(i * 97 % SYNTH_DSP_QUORIN_COMB_LINE)] = i % 2 ? int16_t(32767) : int16_t(-32768);
    int32_t saw[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        saw[n] = n % 3 == 0 ? (n % 2 ? 32766 : -32768) : int32_t(fill[size_t(n * 31)]);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "write " << c.write << " whole " << c.whole << " f15 " << c.f15);
        std::vector<int16_t> line = fill, expected_line = fill, quiet_line = fill;
        float out[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_comb_block(line.data(), c.write, c.whole, c.f15, c.feedback, saw, out);
        synth_dsp_quorin_comb_block_reference(expected_line.data(), c.write, c.whole, c.f15, c.feedback, saw, expected);
        synth_dsp_quorin_comb_block(quiet_line.data(), c.write, c.whole, c.f15, c.feedback, saw, nullptr);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ASSERT_EQ(std::bit_cast<uint32_t>(out[n]), std::bit_cast<uint32_t>(expected[n])) << n;
        ASSERT_EQ(line, expected_line);
        ASSERT_EQ(quiet_line, expected_line);
        EXPECT_NE(line, fill);
    }
}

TEST(QuorinRenderers, SawSquareBlend)
{
    // Blend 0: the dephased saw alone; 1: the pulse alone at 0.578125 of full
    // height. A zero increment holds and outputs 0.
    struct
    {
        const char* what;
        float increment, blend, peak_low, peak_high;
    } cases[] = {
        {"saw", 0.005f, 0.0f, 0.95f, 1.0f},
        {"square at 0.578125", 0.005f, 1.0f, 0.57f, 0.59f},
        {"no increment: silence", 0.0f, 0.5f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        synth_dsp_quorin_saw_square_t r{c.increment, c.blend, {}, {}, 0x80000000u, 0x04000000u};
        const auto x = blocks(50, [&](float* out) { synth_dsp_quorin_saw_square_render(&r, out, c.increment, c.blend); });
        const float peak = rig::peak(std::span(x).subspan(x.size() / 2));
        EXPECT_GE(peak, c.peak_low);
        EXPECT_LE(peak, c.peak_high);
        if (c.increment == 0.0f)
        {
            EXPECT_EQ(r.saw.phase, 0u);
            EXPECT_EQ(r.square.phase, 0u);
        }
    }
}

TEST(QuorinRenderers, SawSquareMixIsTheSampleBySampleReference)
{
    // Saws and squares at the 16-bit ends against weights at 0, either side of
    // the 16-bit sign and at 65535, then at random.
    const int32_t ends[] = {-32768, 32767, -32768, 32767, -1, 0, 1, -32768};
    const int32_t other_ends[] = {-32768, -32768, 32767, 32767, 1, -1, 0, 12345};
    const int32_t weights[] = {0, 1, 32767, 32768, 32769, 65534, 65535, 65535};
    for (int pass = 0; pass < 8; ++pass)
    {
        int32_t saws[SYNTH_DSP_BLOCK], squares[SYNTH_DSP_BLOCK], weight[SYNTH_DSP_BLOCK];
        uint32_t r = 77u + uint32_t(pass);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            r = r * 1664525u + 1013904223u;
            const bool corner = n < 8;
            saws[n] = corner ? ends[n] : int16_t(r >> 16);
            squares[n] = corner ? other_ends[n] : int16_t(r >> 8);
            weight[n] = corner ? weights[(n + pass) % 8] : int32_t(r & 0xFFFF);
        }
        float out[SYNTH_DSP_BLOCK], expected[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_saw_square_mix(out, saws, squares, weight);
        synth_dsp_quorin_saw_square_mix_reference(expected, saws, squares, weight);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ASSERT_EQ(std::bit_cast<uint32_t>(out[n]), std::bit_cast<uint32_t>(expected[n])) << "pass " << pass << " sample " << n;
    }
}

} // namespace

// The block divisor gives the exact quotient for every divisor an edge time
// can use (2..65535), and for larger ones spread up to 2^32 - 1 (the time
// since a wrap divides by an increment's top 25 bits), at the numerators where
// a rounded reciprocal would slip (either side of each multiple, the top of
// the range) and at random ones.
TEST(QuorinRenderers, BlockDivisorIsExact)
{
    std::vector<uint32_t> divisors;
    for (uint32_t d = 2; d <= 65535u; ++d)
        divisors.push_back(d);
    for (double d = 65536.0; d < 4294967295.0; d *= 1.0007)
        divisors.push_back(uint32_t(d));
    divisors.push_back(0x02000000u);
    divisors.push_back(0xFFFFFFFFu);
    uint32_t seed = 12345u;
    for (const uint32_t d : divisors)
    {
        const synth_dsp_quorin_divisor_t by(d);
        const uint32_t top = 0xFFFFFFFFu, last = top / d * d;
        seed = seed * 1664525u + 1013904223u;
        const uint32_t k = 1u + seed % (top / d);
        const uint32_t n[] = {0u, 1u, d - 1u, d, d + 1u, k * d - 1u, k * d, k * d + 1u, last - 1u, last, top, seed};
        for (const uint32_t x : n)
            ASSERT_EQ(by.divide(x), x / d) << x << " / " << d;
    }
}

// The steady saw-square pair gives both oscillators' edge_step sample by
// sample, to the bit, from increments of 64 samples a cycle up to nearly a
// whole cycle a sample, at the extreme and middle edges of both controls,
// from each of their flags and from phases before, at and past the edges
// (the two oscillators' apart).
TEST(QuorinRenderers, SteadySawSquareIsTheEdgeSteps)
{
    const int32_t controls[] = {0, 1024, 16383, 32000, 32767};
    uint32_t seed = 777u;
    for (double inc = double(1u << 26); inc < 4294967295.0; inc *= 1.37)
        for (const int32_t w : controls)
            for (int start = 0; start < 4; ++start)
            {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t i = uint32_t(inc) + (seed & 0xFFFFu);
                const uint32_t saw_edge = synth_dsp_quorin_saw_edge(w), square_edge = synth_dsp_quorin_pulse_edge(w);
                const uint32_t phases[] = {0u, square_edge, saw_edge + 1u, seed};
                synth_dsp_quorin_edge_osc_t saw{int32_t(seed >> 17), phases[start], uint8_t(start & 1)};
                synth_dsp_quorin_edge_osc_t square{int32_t(seed >> 18), phases[(start + 1) % 4], uint8_t(start >> 1)};
                synth_dsp_quorin_edge_osc_t saw_ref = saw, square_ref = square;
                SCOPED_TRACE(testing::Message() << "increment " << i << ", control " << w << ", start " << start);
                for (int b = 0; b < 6; ++b)
                {
                    int32_t saws[SYNTH_DSP_BLOCK], squares[SYNTH_DSP_BLOCK];
                    synth_dsp_quorin_steady_saw_square(saw, square, saws, squares, i, saw_edge, square_edge);
                    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    {
                        ASSERT_EQ(saws[n], synth_dsp_quorin_edge_step<synth_dsp_quorin_wave::dephased_saw>(
                                               saw_ref, i, saw_edge))
                            << "block " << b << " sample " << n;
                        ASSERT_EQ(squares[n],
                                  synth_dsp_quorin_edge_step<synth_dsp_quorin_wave::pulse>(square_ref, i, square_edge))
                            << "block " << b << " sample " << n;
                    }
                    const auto same = [](const synth_dsp_quorin_edge_osc_t& a, const synth_dsp_quorin_edge_osc_t& b) {
                        return a.phase == b.phase && a.next == b.next && a.high == b.high;
                    };
                    ASSERT_TRUE(same(saw, saw_ref)) << "block " << b;
                    ASSERT_TRUE(same(square, square_ref)) << "block " << b;
                }
            }
}
