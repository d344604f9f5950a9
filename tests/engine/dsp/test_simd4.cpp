// The 4-lane type: the SSE2 lanes and the plain ones compute the same bits,
// and the 4-lane soft clip is the scalar one.
#include "engine/dsp/simd4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

std::vector<float> probe_values()
{
    std::vector<float> v = {0.0f, -0.0f, 1.0f, -1.0f, 2.9832556f, -2.9832556f, 3.0f, -3.0f, 3.0000002f, 1e30f, -1e30f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 1e-20f, 7.5e-39f};
    for (float x = -4.0f; x <= 4.0f; x += 0.0009765625f)
        v.push_back(x);
    for (float x = 2.9f; x < 3.05f; x = std::nextafter(x, 4.0f))
        v.push_back(x);
    while (v.size() % 4 != 0)
        v.push_back(0.5f);
    return v;
}

template <class V>
std::vector<float> apply(const std::vector<float>& in, V (*f)(V, V), const std::vector<float>& other)
{
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); i += 4)
        f(V::load(&in[i]), V::load(&other[i])).store(&out[i]);
    return out;
}

template <class V>
std::vector<float> clip(const std::vector<float>& in)
{
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); i += 4)
        synth_dsp_soft_clip4(V::load(&in[i])).store(&out[i]);
    return out;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

} // namespace

TEST(Simd4, BothLaneTypesComputeTheSameBits)
{
    const std::vector<float> a = probe_values();
    std::vector<float> b(a.rbegin(), a.rend());
    using P = synth_dsp_f4_scalar;
    using F = synth_dsp_f4;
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
        {"min", [](P x, P y) { return min(x, y); }, [](F x, F y) { return min(x, y); }},
        {"max", [](P x, P y) { return max(x, y); }, [](F x, F y) { return max(x, y); }},
        {"reversed", [](P x, P) { return x.reversed(); }, [](F x, F) { return x.reversed(); }},
        {"flushed", [](P x, P) { return x.flushed(1e-15f); }, [](F x, F) { return x.flushed(1e-15f); }},
        {"sum", [](P x, P) { return P::splat(x.sum()); }, [](F x, F) { return F::splat(x.sum()); }},
    };
    for (const auto& op : ops)
        EXPECT_TRUE(same_bits(apply<P>(a, op.plain, b), apply<F>(a, op.fast, b))) << op.op;
}

TEST(Simd4, SoftClipIsTheScalarSoftClip)
{
    const std::vector<float> x = probe_values();
    std::vector<float> scalar(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        scalar[i] = synth_dsp_soft_clip(x[i]);
    EXPECT_TRUE(same_bits(clip<synth_dsp_f4_scalar>(x), scalar));
    EXPECT_TRUE(same_bits(clip<synth_dsp_f4>(x), scalar));
    for (float y : scalar)
        ASSERT_LE(std::fabs(y), 1.0f);
    std::vector<float> block(x.begin(), x.begin() + SYNTH_DSP_BLOCK);
    synth_dsp_soft_clip_block(block.data());
    EXPECT_TRUE(same_bits(block, std::vector<float>(scalar.begin(), scalar.begin() + SYNTH_DSP_BLOCK)));
}
