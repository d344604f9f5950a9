// The lane types: the SSE2 lanes, the plain ones, the 8-lane pairs of
// either and (where the build has it) the 256-bit 8-lane type, built for the
// baseline target and, where the processor has it, for AVX2, compute the same
// bits, and each operation gives, lane by lane, the bits of the scalar code it
// stands in for (the soft clip, the clamp, the magnitude, truncation, the
// sanitiser). Loads and stores of every width, and the four-float loads of
// lane_blocks.h, keep float l of memory in lane l.
#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{

using P = synth_dsp_f4_scalar;
using F = synth_dsp_f4;
using P8 = synth_dsp_f8_scalar;
using F8 = synth_dsp_f8;
#if SYNTH_DSP_LANES_AVX2
using A8 = synth_dsp_f8_avx;
#endif

std::vector<float> probe_values()
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.0f,  -0.0f, 1.0f,   -1.0f,   2.9832556f, -2.9832556f, 3.0f,    -3.0f,  3.0000002f,
                            1e30f, -1e30f, inf,   -inf,    nan,        1e-20f,      7.5e-39f, 1e-40f, -1e-40f,
                            0.05f, 0.5f,  2.9999f, -2.9999f, 32767.0f, 1e4f,       -1e4f};
    for (float x = -4.0f; x <= 4.0f; x += 0.0009765625f)
        v.push_back(x);
    for (float x = 2.9f; x < 3.05f; x = std::nextafter(x, 4.0f))
        v.push_back(x);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> wide(-8.0f, 8.0f);
    for (int i = 0; i < 4000; ++i)
        v.push_back(wide(random));
    while (v.size() % 8 != 0)
        v.push_back(0.5f);
    return v;
}

// (The operations are lambdas called directly, never through a pointer: a
// form built for AVX2 inlines them, as the AVX2 lane forms do.)
template <class V, class F>
std::vector<float> apply(const std::vector<float>& in, const F& f, const std::vector<float>& other)
{
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); i += V::width)
        f(V::load(&in[i]), V::load(&other[i])).store(&out[i]);
    return out;
}

template <class V, class F>
std::vector<float> map(const std::vector<float>& in, const F& f)
{
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); i += V::width)
        f(V::load(&in[i])).store(&out[i]);
    return out;
}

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
    const I mixed = select(a > b, a ^ b, select(a == I::splat(0), I::splat(7), b));
    return V::from_ints(mixed);
}

// Lanes 1, 0, 3, 2, ... of x, built from its floats one by one.
template <class V>
V swap_pairs(V x)
{
    alignas(16) float l[V::width];
    x.store(l);
    return [&l]<size_t... I>(std::index_sequence<I...>) { return V::set(l[I ^ 1]...); }(
        std::make_index_sequence<V::width>{});
}

// Each operation of lane type V over the probe values a and b; the results
// of the reversal and the sum are put back in the 4-lane order (the 8-lane
// type reverses and sums each group of four lanes, then the groups).
template <class V>
std::vector<std::pair<std::string, std::vector<float>>> operations(const std::vector<float>& a,
                                                                   const std::vector<float>& b)
{
    const auto ops = std::make_tuple(
        std::pair{"+", [](V x, V y) { return x + y; }},
        std::pair{"-", [](V x, V y) { return x - y; }},
        std::pair{"*", [](V x, V y) { return x * y; }},
        std::pair{"/", [](V x, V y) { return x / y; }},
        std::pair{"+=", [](V x, V y) { return x += y; }},
        std::pair{"with floats", [](V x, V) { return 2.5f * x - 1.0f + x * 0.3f - (0.7f - x) / 3.0f + (1.5f + x); }},
        std::pair{"negate", [](V x, V) { return -x; }},
        std::pair{"min", [](V x, V y) { return min(x, y); }},
        std::pair{"max", [](V x, V y) { return max(x, y); }},
        std::pair{"select <", [](V x, V y) { return select(x < y, x, y); }},
        std::pair{"select >", [](V x, V y) { return select(x > y, -x, y); }},
        std::pair{"select > float", [](V x, V y) { return select(x > 0.05f, x, y); }},
        std::pair{"abs", [](V x, V) { return x.abs(); }},
        std::pair{"clamp", [](V x, V) { return synth_dsp_clamp4(x, -0.5f, 2.0f); }},
        std::pair{"int lanes", [](V x, V y) { return int_lanes(x, y); }},
        std::pair{"flushed", [](V x, V) { return x.flushed(1e-15f); }},
        std::pair{"set", [](V x, V) { return swap_pairs(x); }});
    std::vector<std::pair<std::string, std::vector<float>>> results;
    std::apply([&](const auto&... op) { (results.emplace_back(op.first, apply<V>(a, op.second, b)), ...); }, ops);
    // The 8-lane sum adds its halves' sums; reversed, its halves swap places.
    std::vector<float> sums, reversed(a.size());
    for (size_t i = 0; i < a.size(); i += V::width)
    {
        const V x = V::load(&a[i]);
        x.reversed().store(&reversed[i]);
        sums.push_back(x.sum());
    }
    if constexpr (V::width == 8)
        for (size_t i = 0; i < a.size(); i += 8)
            for (size_t k = 0; k < 4; ++k)
                std::swap(reversed[i + k], reversed[i + 4 + k]);
    results.emplace_back("reversed", reversed);
    results.emplace_back("sum", sums);
    return results;
}

#if SYNTH_DSP_LANES_AVX2
// The operations of the 256-bit type built for AVX2, as the AVX2 lane forms build them.
[[gnu::target("avx2"), gnu::flatten]] std::vector<std::pair<std::string, std::vector<float>>> operations_avx2(
    const std::vector<float>& a, const std::vector<float>& b)
{
    return operations<A8>(a, b);
}
#endif

} // namespace

TEST(LaneTypes, EveryLaneTypeComputesTheSameBits)
{
    const std::vector<float> a = probe_values();
    std::vector<float> b(a.rbegin(), a.rend());
    const auto plain = operations<P>(a, b);
    // The 8-lane sums: the sum of the 4-lane sums of its halves.
    std::vector<float> sums8;
    for (size_t i = 0; i < plain.back().second.size(); i += 2)
        sums8.push_back(plain.back().second[i] + plain.back().second[i + 1]);
    struct type_results
    {
        const char* type;
        std::vector<std::pair<std::string, std::vector<float>>> results;
    };
    std::vector<type_results> types = {
        {"f4", operations<F>(a, b)}, {"f8", operations<F8>(a, b)}, {"f8 scalar", operations<P8>(a, b)}};
#if SYNTH_DSP_LANES_AVX2
    types.push_back({"f8 256-bit", operations<A8>(a, b)});
    if (synth_dsp_avx2_lanes_available())
        types.push_back({"f8 256-bit in AVX2", operations_avx2(a, b)});
    else
        std::cout << "[  NOTE    ] this processor lacks AVX2: the 256-bit type is tested as the baseline builds it\n";
#endif
    for (const auto& t : types)
    {
        ASSERT_EQ(t.results.size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i)
        {
            const bool sum8 = plain[i].first == "sum" && std::string(t.type) != "f4";
            EXPECT_TRUE(same_bits(t.results[i].second, sum8 ? sums8 : plain[i].second))
                << t.type << ": " << plain[i].first;
        }
    }
}

// Sample n of eight blocks gathered into the 8-lane types: block l in lane l.
TEST(LaneTypes, GatherTakesBlockLInLaneL)
{
    alignas(16) float blocks[8][SYNTH_DSP_BLOCK];
    const float* each[8];
    for (int l = 0; l < 8; ++l)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            blocks[l][n] = float(100 * l + n);
        each[l] = blocks[l];
    }
    for (int n : {0, 17, SYNTH_DSP_BLOCK - 1})
    {
        alignas(16) float p[8], f[8], a[8], p4[4], f4[4];
        synth_dsp_gather<P8>(each, n).store(p);
        synth_dsp_gather<F8>(each, n).store(f);
#if SYNTH_DSP_LANES_AVX2
        synth_dsp_gather<A8>(each, n).store(a);
#else
        synth_dsp_gather<P8>(each, n).store(a);
#endif
        synth_dsp_gather<P>(each + 4, n).store(p4);
        synth_dsp_gather<F>(each + 4, n).store(f4);
        for (int l = 0; l < 8; ++l)
        {
            EXPECT_EQ(p[l], blocks[l][n]) << l;
            EXPECT_EQ(f[l], blocks[l][n]) << l;
            EXPECT_EQ(a[l], blocks[l][n]) << l;
        }
        for (int l = 0; l < 4; ++l)
        {
            EXPECT_EQ(p4[l], blocks[4 + l][n]) << l;
            EXPECT_EQ(f4[l], blocks[4 + l][n]) << l;
        }
    }
}

namespace
{

// Eight blocks of distinct floats (-0, a NaN and subnormals among them) into
// lane-major rows and back out with the tile copies of lane type V, beside the
// same copies float by float.
template <class V>
std::pair<std::vector<uint32_t>, std::vector<uint32_t>> lane_blocks_round_trip(float* const* blocks, float* const* out)
{
    alignas(16) float rows[SYNTH_DSP_BLOCK][V::width];
    synth_dsp_blocks_to_lanes<V>(blocks, rows);
    synth_dsp_lanes_to_blocks<V>(rows, out);
    std::vector<uint32_t> in_rows, back;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int l = 0; l < V::width; ++l)
        {
            in_rows.push_back(std::bit_cast<uint32_t>(rows[n][l]));
            back.push_back(std::bit_cast<uint32_t>(out[l][n]));
        }
    return {in_rows, back};
}

#if SYNTH_DSP_LANES_AVX2
[[gnu::target("avx2"), gnu::flatten]] std::pair<std::vector<uint32_t>, std::vector<uint32_t>>
lane_blocks_round_trip_avx2(float* const* blocks, float* const* out)
{
    return lane_blocks_round_trip<A8>(blocks, out);
}
#endif

} // namespace

TEST(LaneTypes, LaneBlocksMoveEveryFloatBetweenBlocksAndRows)
{
    alignas(16) float blocks[8][SYNTH_DSP_BLOCK], out[8][SYNTH_DSP_BLOCK];
    float* each[8];
    float* each_out[8];
    for (int l = 0; l < 8; ++l)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            blocks[l][n] = std::bit_cast<float>(0x3F800000u + uint32_t(1000 * l + n));
        each[l] = blocks[l];
        each_out[l] = out[l];
    }
    blocks[1][5] = -0.0f;
    blocks[6][47] = std::numeric_limits<float>::quiet_NaN();
    blocks[3][20] = 1e-40f;
    // The element copy: row n, lane l holds sample n of block l; back out, the
    // blocks read in the same order give the same floats.
    auto lane_major = [&](int width) {
        std::vector<uint32_t> r;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            for (int l = 0; l < width; ++l)
                r.push_back(std::bit_cast<uint32_t>(blocks[l][n]));
        return r;
    };
    using trip_t = std::pair<std::vector<uint32_t>, std::vector<uint32_t>>;
    const std::vector<std::tuple<const char*, int, trip_t (*)(float* const*, float* const*)>> forms = {
        {"f4 scalar", 4, &lane_blocks_round_trip<P>},
        {"f4", 4, &lane_blocks_round_trip<F>},
        {"f8 scalar", 8, &lane_blocks_round_trip<P8>},
        {"f8", 8, &lane_blocks_round_trip<F8>},
#if SYNTH_DSP_LANES_AVX2
        {"f8 256-bit", 8, &lane_blocks_round_trip<A8>},
#endif
    };
    auto check = [&](const char* name, int width, const trip_t& got) {
        EXPECT_EQ(got.first, lane_major(width)) << name << ": into rows";
        EXPECT_EQ(got.second, lane_major(width)) << name << ": back into blocks";
    };
    for (const auto& [name, width, trip] : forms)
    {
        std::memset(out, 0, sizeof out);
        check(name, width, trip(each, each_out));
    }
#if SYNTH_DSP_LANES_AVX2
    if (synth_dsp_avx2_lanes_available())
    {
        std::memset(out, 0, sizeof out);
        check("f8 256-bit in AVX2", 8, lane_blocks_round_trip_avx2(each, each_out));
    }
#endif
}

namespace
{

// Lane l of a value, read from the value itself rather than through a store.
template <class V>
float lane_of(const V& x, int l)
{
    if constexpr (requires { typename V::half; })
        return l < V::half::width ? lane_of(x.lo, l) : lane_of(x.hi, l - V::half::width);
    else
        return x.v[l];
}

constexpr uint32_t guard_bits = 0x5A5A5A5Au;

// What lane type V makes of V::width floats at `from`: the lanes of
// V::load(from), then the floats store() and the int32s bits().store() write,
// each into a buffer one element past a guard, with a guard after it.
template <class V>
std::vector<uint32_t> load_store_lanes(const float* from)
{
    constexpr int W = V::width;
    const V x = V::load(from);
    std::vector<uint32_t> r;
    for (int l = 0; l < W; ++l)
        r.push_back(std::bit_cast<uint32_t>(lane_of(x, l)));
    float floats[W + 2];
    int32_t ints[W + 2];
    for (int i = 0; i < W + 2; ++i)
    {
        floats[i] = std::bit_cast<float>(guard_bits);
        ints[i] = int32_t(guard_bits);
    }
    x.store(floats + 1);
    x.bits().store(ints + 1);
    for (const float f : floats)
        r.push_back(std::bit_cast<uint32_t>(f));
    for (const int32_t i : ints)
        r.push_back(uint32_t(i));
    return r;
}

// The lanes of the four values synth_dsp_lanes_load4<V, used> makes of `from`:
// all of p0, then p1, p2 and p3.
template <class V, int used>
std::vector<uint32_t> load4_lanes(const float* const* from)
{
    V p[4];
    synth_dsp_lanes_load4<V, used>(from, p[0], p[1], p[2], p[3]);
    std::vector<uint32_t> r;
    for (const V& x : p)
        for (int l = 0; l < V::width; ++l)
            r.push_back(std::bit_cast<uint32_t>(lane_of(x, l)));
    return r;
}

// The loads and stores as the baseline target builds them ...
struct baseline_build
{
    template <class V>
    static std::vector<uint32_t> load_store(const float* from)
    {
        return load_store_lanes<V>(from);
    }
    template <class V, int used>
    static std::vector<uint32_t> load4(const float* const* from)
    {
        return load4_lanes<V, used>(from);
    }
};

#if SYNTH_DSP_LANES_AVX2
// ... and as the AVX2 lane forms build them.
struct avx2_build
{
    template <class V>
    [[gnu::target("avx2"), gnu::flatten]] static std::vector<uint32_t> load_store(const float* from)
    {
        return load_store_lanes<V>(from);
    }
    template <class V, int used>
    [[gnu::target("avx2"), gnu::flatten]] static std::vector<uint32_t> load4(const float* const* from)
    {
        return load4_lanes<V, used>(from);
    }
};
#endif

struct load_store_case
{
    std::string type;
    int width;
    std::vector<uint32_t> (*load_store)(const float*);
    std::vector<std::vector<uint32_t> (*)(const float* const*)> load4; // [used - 1], used 1..width
};

template <class Build, class V, int... u>
load_store_case lane_type_case(std::string type, std::integer_sequence<int, u...>)
{
    return {std::move(type), V::width, &Build::template load_store<V>,
            {&Build::template load4<V, u + 1>...}};
}

template <class Build, class V>
load_store_case lane_type_case(std::string type)
{
    return lane_type_case<Build, V>(std::move(type), std::make_integer_sequence<int, V::width>{});
}

// Every lane type of the build, of every width.
std::vector<load_store_case> lane_type_cases()
{
    std::vector<load_store_case> cases = {
        lane_type_case<baseline_build, P>("f4 scalar"), lane_type_case<baseline_build, F>("f4"),
        lane_type_case<baseline_build, P8>("f8 scalar"), lane_type_case<baseline_build, F8>("f8")};
#if SYNTH_DSP_LANES_AVX2
    cases.push_back(lane_type_case<baseline_build, A8>("f8 256-bit"));
    cases.push_back(lane_type_case<baseline_build, synth_dsp_f16_avx>("f16 256-bit pair"));
    if (synth_dsp_avx2_lanes_available())
    {
        cases.push_back(lane_type_case<avx2_build, A8>("f8 256-bit in AVX2"));
        cases.push_back(lane_type_case<avx2_build, synth_dsp_f16_avx>("f16 256-bit pair in AVX2"));
    }
    else
        std::cout << "[  NOTE    ] this processor lacks AVX2: the 256-bit types are tested as the baseline builds them\n";
#endif
    return cases;
}

// Distinct floats (-0, a NaN and a subnormal among them) from pool[1] on, so
// that no lane type finds them aligned.
constexpr int pool_size = 16 * 5 + 1;
void fill_pool(float (&pool)[pool_size])
{
    for (int i = 0; i < pool_size; ++i)
        pool[i] = std::bit_cast<float>(0x3F800000u + uint32_t(0x10101 * i));
    pool[3] = -0.0f;
    pool[10] = std::numeric_limits<float>::quiet_NaN();
    pool[22] = 1e-40f;
}

} // namespace

// Lane l of a load is the float l places on from its address, and a store,
// of the floats or of their bits as int32s, puts lane l there and touches
// nothing on either side (the pairs' upper half lands right after the lower).
TEST(LaneTypes, LoadsAndStoresKeepFloatLInLaneL)
{
    alignas(64) float pool[pool_size];
    fill_pool(pool);
    const float* from = pool + 1;
    for (const load_store_case& c : lane_type_cases())
    {
        std::vector<uint32_t> expected;
        for (int l = 0; l < c.width; ++l)
            expected.push_back(std::bit_cast<uint32_t>(from[l]));
        for (int twice = 0; twice < 2; ++twice)
        {
            expected.push_back(guard_bits);
            for (int l = 0; l < c.width; ++l)
                expected.push_back(std::bit_cast<uint32_t>(from[l]));
            expected.push_back(guard_bits);
        }
        EXPECT_EQ(c.load_store(from), expected) << c.type;
    }
}

// synth_dsp_lanes_load4 with `used` lanes, for every `used` of every lane
// type: lane l of p0, p1, p2, p3 is from[l][0], [1], [2], [3] up to `used`,
// +0 beyond it, where the addresses are null and must not be read.
TEST(LaneTypes, LoadFourTakesFourFloatsOfEachUsedLane)
{
    alignas(64) float pool[pool_size];
    fill_pool(pool);
    for (const load_store_case& c : lane_type_cases())
        for (int used = 1; used <= c.width; ++used)
        {
            const float* from[16] = {};
            for (int l = 0; l < used; ++l)
                from[l] = pool + 1 + 5 * l; // unaligned, a float apart from the next lane's
            std::vector<uint32_t> expected;
            for (int k = 0; k < 4; ++k)
                for (int l = 0; l < c.width; ++l)
                    expected.push_back(l < used ? std::bit_cast<uint32_t>(from[l][k]) : 0u);
            EXPECT_EQ(c.load4[size_t(used - 1)](from), expected) << c.type << ", " << used << " used";
        }
}

// Each lane type against the scalar code: lane l of every result is the
// scalar helper of lane l of the input.
template <class V>
void expect_scalar_lanes()
{
    const std::vector<float> x = probe_values();
    const auto ops = std::make_tuple(
        std::tuple{"soft clip", [](V v) { return synth_dsp_soft_clip4(v); }, [](float s) { return synth_dsp_soft_clip(s); }},
        std::tuple{"clamp", [](V v) { return synth_dsp_clamp4(v, -0.5f, 2.0f); },
         [](float s) { return synth_dsp_clamp(s, -0.5f, 2.0f); }},
        std::tuple{"abs", [](V v) { return v.abs(); }, [](float s) { return std::fabs(s); }},
        std::tuple{"sanitize", [](V v) { return synth_dsp_sanitize4(v * 1.0e4f); },
         [](float s) { return synth_dsp_sanitize(s * 1.0e4f); }},
        std::tuple{"fast exp2", [](V v) { return synth_dsp_fast_exp2_4(v * 40.0f); },
         [](float s) { return synth_dsp_fast_exp2(s * 40.0f); }},
        std::tuple{"fast log2", [](V v) { return synth_dsp_fast_log2_4(v.abs()); },
         [](float s) { return synth_dsp_fast_log2(std::fabs(s)); }},
        std::tuple{"truncate", [](V v) { return V::from_ints(synth_dsp_clamp4(v, -32767.0f, 32767.0f).truncated()); },
         [](float s) { return float(int32_t(synth_dsp_clamp(s, -32767.0f, 32767.0f))); }});
    std::apply(
        [&](const auto&... op) {
            (
                [&](const auto& o) {
                    const auto& [name, lanes, scalar_of] = o;
                    std::vector<float> scalar(x.size());
                    for (size_t i = 0; i < x.size(); ++i)
                        scalar[i] = scalar_of(x[i]);
                    EXPECT_TRUE(same_bits(map<V>(x, lanes), scalar)) << name;
                }(op),
                ...);
        },
        ops);
}

#if SYNTH_DSP_LANES_AVX2
// The 256-bit type's helpers built for AVX2, as the AVX2 lane forms build them.
[[gnu::target("avx2"), gnu::flatten]] static void expect_scalar_lanes_avx2()
{
    expect_scalar_lanes<A8>();
}
#endif

// Where its argument stays within -2.5..2.5 the soft clip without its clamps
// gives the bits of the whole one, scalar and in lanes (a dense sweep of the
// floats there, both ends included). Scalar, so does every float from there
// up to below SYNTH_DSP_SOFT_CLIP_INSIDE_BELOW, the first float whose
// quotient reaches 1.
TEST(LaneTypes, SoftClipInsideIsTheSoftClip)
{
    EXPECT_GE(synth_dsp_soft_clip_inside(SYNTH_DSP_SOFT_CLIP_INSIDE_BELOW), 1.0f);
    int differ = 0;
    for (uint32_t bits = std::bit_cast<uint32_t>(2.5f); bits < std::bit_cast<uint32_t>(SYNTH_DSP_SOFT_CLIP_INSIDE_BELOW);
         ++bits)
        for (float sign : {1.0f, -1.0f})
        {
            const float x = sign * std::bit_cast<float>(bits);
            differ += std::bit_cast<uint32_t>(synth_dsp_soft_clip_inside(x)) !=
                      std::bit_cast<uint32_t>(synth_dsp_soft_clip(x));
        }
    EXPECT_EQ(differ, 0);

    std::vector<float> x;
    for (uint32_t bits = 0; bits <= std::bit_cast<uint32_t>(2.5f); bits += 331)
        for (float sign : {1.0f, -1.0f})
            x.push_back(sign * std::bit_cast<float>(bits));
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

// synth_dsp_all_lanes holds only when every lane of the mask is set: each
// lane type with no lane clear, then with each lane clear in turn.
template <class V>
void expect_all_lanes()
{
    for (int clear = -1; clear < V::width; ++clear)
    {
        alignas(32) float x[8];
        for (int l = 0; l < V::width; ++l)
            x[l] = l == clear ? 2.0f : 0.5f;
        EXPECT_EQ(synth_dsp_all_lanes(V::load(x) < V::splat(1.0f)), clear < 0) << V::width << " lanes, " << clear;
    }
}

#if SYNTH_DSP_LANES_AVX2
[[gnu::target("avx2"), gnu::flatten]] static void expect_all_lanes_avx2()
{
    expect_all_lanes<A8>();
}
#endif

TEST(LaneTypes, AllLanesNeedsEveryLane)
{
    expect_all_lanes<P>();
    expect_all_lanes<F>();
    expect_all_lanes<P8>();
    expect_all_lanes<F8>();
#if SYNTH_DSP_LANES_AVX2
    expect_all_lanes<A8>();
    if (synth_dsp_avx2_lanes_available())
        expect_all_lanes_avx2();
#endif
}

TEST(LaneTypes, LanesAreTheScalarHelpers)
{
    expect_scalar_lanes<P>();
    expect_scalar_lanes<F>();
    expect_scalar_lanes<P8>();
    expect_scalar_lanes<F8>();
#if SYNTH_DSP_LANES_AVX2
    expect_scalar_lanes<A8>();
    if (synth_dsp_avx2_lanes_available())
        expect_scalar_lanes_avx2();
#endif

    const std::vector<float> x = probe_values();
    for (float v : x)
        ASSERT_LE(std::fabs(synth_dsp_soft_clip(v)), 1.0f) << v;
    std::vector<float> block(x.begin(), x.begin() + SYNTH_DSP_BLOCK);
    synth_dsp_soft_clip_block(block.data());
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        ASSERT_EQ(std::bit_cast<uint32_t>(block[size_t(n)]), std::bit_cast<uint32_t>(synth_dsp_soft_clip(x[size_t(n)])))
            << x[size_t(n)];
    block.assign(x.begin(), x.begin() + SYNTH_DSP_BLOCK);
    synth_dsp_sanitize_block(block.data());
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        ASSERT_EQ(std::bit_cast<uint32_t>(block[size_t(n)]), std::bit_cast<uint32_t>(synth_dsp_sanitize(x[size_t(n)])))
            << x[size_t(n)];
}

// A block reads as zero when every sample is +0 or -0, whatever else lies
// next to it; a single sample of any other value, wherever it sits, makes it
// non-zero. Cleared blocks are zero and the stores stay inside the block.
TEST(LaneTypes, ZeroBlocks)
{
    const float others[] = {std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                            1.0f, -1e-30f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    alignas(16) float block[SYNTH_DSP_BLOCK + 2];
    for (float& x : block)
        x = 7.0f;
    synth_dsp_clear_block(block + 1);
    EXPECT_EQ(block[0], 7.0f);
    EXPECT_EQ(block[SYNTH_DSP_BLOCK + 1], 7.0f);
    EXPECT_TRUE(synth_dsp_block_is_zero(block + 1));
    block[20] = -0.0f;
    EXPECT_TRUE(synth_dsp_block_is_zero(block + 1));
    for (const float x : others)
        for (const int n : {0, 21, SYNTH_DSP_BLOCK - 1})
        {
            float* b = block + 1;
            b[n] = x;
            EXPECT_FALSE(synth_dsp_block_is_zero(b)) << x << " at " << n;
            b[n] = 0.0f;
        }
}
