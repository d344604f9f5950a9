// The 4-lane type: the SSE2 lanes and the plain ones compute the same bits,
// and each operation gives, lane by lane, the bits of the scalar code it
// stands in for (the soft clip, the clamp, the magnitude, truncation, the
// sanitiser).
#include "engine/dsp/simd4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

using P = synth_dsp_f4_scalar;
using F = synth_dsp_f4;

// Builds the inputs for every lane check: fixed edge values (signed zeros, infinities, NaN, tiny
// and huge magnitudes), a sweep of -4..4, every float in [2.9, 3.05), and 4000 random values in
// -8..8.
std::vector<float> probe_values()
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.0f,  -0.0f, 1.0f,   -1.0f,   2.9832556f, -2.9832556f, 3.0f,    -3.0f,  3.0000002f,
                            1e30f, -1e30f, inf,   -inf,    nan,        1e-20f,      7.5e-39f, 1e-40f, -1e-40f,
                            0.05f, 0.5f,  2.9999f, -2.9999f, 32767.0f, 1e4f,       -1e4f};
    // The step is 1/1024, which float adds exactly, so the sweep lands on the same 8193 points
    // each run with no drift.
    for (float x = -4.0f; x <= 4.0f; x += 0.0009765625f)
        v.push_back(x);
    // nextafter walks each representable float in turn, so no value near 3.0 is skipped.
    for (float x = 2.9f; x < 3.05f; x = std::nextafter(x, 4.0f))
        v.push_back(x);
    // A fixed seed makes the probe set the same on each run of this test.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> wide(-8.0f, 8.0f);
    for (int i = 0; i < 4000; ++i)
        v.push_back(wide(random));
    // apply and map step by four and load whole groups, so the size must be a multiple of four or
    // the last load would read past the end.
    while (v.size() % 4 != 0)
        v.push_back(0.5f);
    return v;
}

// Runs a two-argument lane function over in and other four floats at a time; other must be at
// least as long as in.
template <class V>
std::vector<float> apply(const std::vector<float>& in, V (*f)(V, V), const std::vector<float>& other)
{
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); i += 4)
        f(V::load(&in[i]), V::load(&other[i])).store(&out[i]);
    return out;
}

template <class V>
std::vector<float> map(const std::vector<float>& in, V (*f)(V))
{
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); i += 4)
        f(V::load(&in[i])).store(&out[i]);
    return out;
}

// Compares raw bytes rather than with ==, so NaN matches NaN and +0 differs from -0, which is what
// bit-exactness needs.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

// Truncation and the int lanes, on values held where truncation is defined.
template <class V>
V int_lanes(V x, V y)
{
    using I = typename V::ints;
    const I a = synth_dsp_clamp4(x, -32767.0f, 32767.0f).truncated();
    const I b = synth_dsp_clamp4(y, -3.0f, 3.0f).truncated();
    // Uses comparison, xor, equality and nested select on int lanes: a=5, b=2 gives 5^2=7; a=0,
    // b=1 gives 7; a=-1, b=2 gives 2.
    const I mixed = select(a > b, a ^ b, select(a == I::splat(0), I::splat(7), b));
    return V::from_ints(mixed);
}

// Lanes 1, 0, 3, 2 of x, built from four floats.
template <class V>
V swap_pairs(V x)
{
    alignas(16) float l[4];
    x.store(l);
    // set takes lanes in order, so lane 0 of the result is lane 1 of x, checking set's lane order
    // against store's.
    return V::set(l[1], l[0], l[3], l[2]);
}

} // namespace

TEST(Simd4, BothLaneTypesComputeTheSameBits)
{
    const std::vector<float> a = probe_values();
    // b is a reversed, so each lane pairs a value with one from the far end of the probes, mixing
    // specials with ordinary values.
    std::vector<float> b(a.rbegin(), a.rend());
    // Captureless lambdas convert to the plain function pointers in each row, so one row holds the
    // same expression written for both lane types.
    const struct
    {
        const char* op;
        P (*plain)(P, P);
        F (*fast)(F, F);
    } ops[] = {
        {"+", [](P x, P y) { return x + y; }, [](F x, F y) { return x + y; }},
        {"-", [](P x, P y) { return x - y; }, [](F x, F y) { return x - y; }},
        {"*", [](P x, P y) { return x * y; }, [](F x, F y) { return x * y; }},
        {"/", [](P x, P y) { return x / y; }, [](F x, F y) { return x / y; }},
        {"+=", [](P x, P y) { return x += y; }, [](F x, F y) { return x += y; }},
        {"with floats", [](P x, P) { return 2.5f * x - 1.0f + x * 0.3f - (0.7f - x) / 3.0f + (1.5f + x); },
         [](F x, F) { return 2.5f * x - 1.0f + x * 0.3f - (0.7f - x) / 3.0f + (1.5f + x); }},
        {"negate", [](P x, P) { return -x; }, [](F x, F) { return -x; }},
        {"min", [](P x, P y) { return min(x, y); }, [](F x, F y) { return min(x, y); }},
        {"max", [](P x, P y) { return max(x, y); }, [](F x, F y) { return max(x, y); }},
        {"select <", [](P x, P y) { return select(x < y, x, y); }, [](F x, F y) { return select(x < y, x, y); }},
        {"select >", [](P x, P y) { return select(x > y, -x, y); }, [](F x, F y) { return select(x > y, -x, y); }},
        {"select > float", [](P x, P y) { return select(x > 0.05f, x, y); },
         [](F x, F y) { return select(x > 0.05f, x, y); }},
        {"abs", [](P x, P) { return x.abs(); }, [](F x, F) { return x.abs(); }},
        {"clamp", [](P x, P) { return synth_dsp_clamp4(x, -0.5f, 2.0f); },
         [](F x, F) { return synth_dsp_clamp4(x, -0.5f, 2.0f); }},
        {"int lanes", int_lanes<P>, int_lanes<F>},
        {"reversed", [](P x, P) { return x.reversed(); }, [](F x, F) { return x.reversed(); }},
        {"flushed", [](P x, P) { return x.flushed(1e-15f); }, [](F x, F) { return x.flushed(1e-15f); }},
        {"sum", [](P x, P) { return P::splat(x.sum()); }, [](F x, F) { return F::splat(x.sum()); }},
        {"set", [](P x, P) { return swap_pairs(x); }, [](F x, F) { return swap_pairs(x); }},
    };
    // Every operation runs over the whole probe set in both lane types; any differing bit fails
    // that row by name.
    for (const auto& op : ops)
        EXPECT_TRUE(same_bits(apply<P>(a, op.plain, b), apply<F>(a, op.fast, b))) << op.op;
}

// Each lane type against the scalar code: lane l of every result is the
// scalar helper of lane l of the input.
template <class V>
void expect_scalar_lanes()
{
    const std::vector<float> x = probe_values();
    const struct
    {
        const char* op;
        V (*lanes)(V);
        float (*scalar)(float);
    } ops[] = {
        {"soft clip", [](V v) { return synth_dsp_soft_clip4(v); }, [](float s) { return synth_dsp_soft_clip(s); }},
        {"clamp", [](V v) { return synth_dsp_clamp4(v, -0.5f, 2.0f); },
         [](float s) { return synth_dsp_clamp(s, -0.5f, 2.0f); }},
        {"abs", [](V v) { return v.abs(); }, [](float s) { return std::fabs(s); }},
        {"sanitize", [](V v) { return synth_dsp_sanitize4(v * 1.0e4f); },
         [](float s) { return synth_dsp_sanitize(s * 1.0e4f); }},
        {"fast exp2", [](V v) { return synth_dsp_fast_exp2_4(v * 40.0f); },
         [](float s) { return synth_dsp_fast_exp2(s * 40.0f); }},
        {"fast log2", [](V v) { return synth_dsp_fast_log2_4(v.abs()); },
         [](float s) { return synth_dsp_fast_log2(std::fabs(s)); }},
        {"truncate", [](V v) { return V::from_ints(synth_dsp_clamp4(v, -32767.0f, 32767.0f).truncated()); },
         [](float s) { return float(int32_t(synth_dsp_clamp(s, -32767.0f, 32767.0f))); }},
    };
    // For each operation the scalar reference is built sample by sample, then compared bitwise
    // with the lane form over the same probes.
    for (const auto& op : ops)
    {
        std::vector<float> scalar(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            scalar[i] = op.scalar(x[i]);
        EXPECT_TRUE(same_bits(map<V>(x, op.lanes), scalar)) << op.op;
    }
}

// Where its argument stays within -2.5..2.5 the soft clip without its clamps
// gives the bits of the whole one, scalar and in lanes (a dense sweep of the
// floats there, both ends included).
TEST(Simd4, SoftClipInsideIsTheSoftClip)
{
    // Non-negative float bit patterns order like their values, so counting from 0 up to the bits
    // of 2.5 in steps of 331 sweeps [0, 2.5] densely; each value is added with both signs.
    std::vector<float> x;
    for (uint32_t bits = 0; bits <= std::bit_cast<uint32_t>(2.5f); bits += 331)
        for (float sign : {1.0f, -1.0f})
            x.push_back(sign * std::bit_cast<float>(bits));
    // The step of 331 need not land on 2.5 itself, so both ends and both zeros are added by hand.
    x.insert(x.end(), {2.5f, -2.5f, 0.0f, -0.0f});
    while (x.size() % 4 != 0)
        x.push_back(1.0f);
    std::vector<float> whole(x.size()), inside(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        whole[i] = synth_dsp_soft_clip(x[i]);
        inside[i] = synth_dsp_soft_clip_inside(x[i]);
    }
    EXPECT_TRUE(same_bits(inside, whole));
    EXPECT_TRUE(same_bits(map<P>(x, [](P v) { return synth_dsp_soft_clip4_inside(v); }), whole));
    EXPECT_TRUE(same_bits(map<F>(x, [](F v) { return synth_dsp_soft_clip4_inside(v); }), whole));
}

TEST(Simd4, LanesAreTheScalarHelpers)
{
    expect_scalar_lanes<P>();
    expect_scalar_lanes<F>();

    // The probes include NaN and both infinities, so this bound requires the scalar soft clip to
    // map them into [-1, 1] too.
    const std::vector<float> x = probe_values();
    for (float v : x)
        ASSERT_LE(std::fabs(synth_dsp_soft_clip(v)), 1.0f) << v;
    // The first block of probes is processed in place and compared sample by sample with the
    // scalar helper; the probe set is far longer than one block.
    std::vector<float> block(x.begin(), x.begin() + SYNTH_DSP_BLOCK);
    synth_dsp_soft_clip_block(block.data());
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        ASSERT_EQ(std::bit_cast<uint32_t>(block[size_t(n)]), std::bit_cast<uint32_t>(synth_dsp_soft_clip(x[size_t(n)])))
            << x[size_t(n)];
    // The soft clip changed the block in place, so it is refilled from the probes before the
    // sanitiser runs.
    block.assign(x.begin(), x.begin() + SYNTH_DSP_BLOCK);
    synth_dsp_sanitize_block(block.data());
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        ASSERT_EQ(std::bit_cast<uint32_t>(block[size_t(n)]), std::bit_cast<uint32_t>(synth_dsp_sanitize(x[size_t(n)])))
            << x[size_t(n)];
}

// A block reads as zero when every sample is +0 or -0, whatever else lies
// next to it; a single sample of any other value, wherever it sits, makes it
// non-zero. Cleared blocks are zero and the stores stay inside the block.
TEST(Simd4, ZeroBlocks)
{
    // Each value here is non-zero by its bits, including the smallest denormals of either sign; -0
    // is absent because it must count as zero.
    const float others[] = {std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                            1.0f, -1e-30f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    // One guard float on each side of the block shows whether clearing writes outside its
    // SYNTH_DSP_BLOCK samples.
    alignas(16) float block[SYNTH_DSP_BLOCK + 2];
    for (float& x : block)
        x = 7.0f;
    synth_dsp_clear_block(block + 1);
    EXPECT_EQ(block[0], 7.0f);
    EXPECT_EQ(block[SYNTH_DSP_BLOCK + 1], 7.0f);
    EXPECT_TRUE(synth_dsp_block_is_zero(block + 1));
    // block[20] is sample 19 of the block; a negative zero there must still read as zero.
    block[20] = -0.0f;
    EXPECT_TRUE(synth_dsp_block_is_zero(block + 1));
    // Each value is tried at the first sample, at sample 21 and at the last, then reset to 0 so
    // the next try starts from a zero block.
    for (const float x : others)
        for (const int n : {0, 21, SYNTH_DSP_BLOCK - 1})
        {
            // b lies 4 bytes past a 16-byte boundary, so these block calls take a pointer not
            // aligned to 16.
            float* b = block + 1;
            b[n] = x;
            EXPECT_FALSE(synth_dsp_block_is_zero(b)) << x << " at " << n;
            b[n] = 0.0f;
        }
}
