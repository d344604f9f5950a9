// Constrain and combine modulators as scripted runs (clamp, wrap and fold on
// their intervals, a reversed interval, interpolation, the four-point map and
// the calculator); equal points of the four-point map; and value sources that
// are not finite or run away through a loop of slots.
#include "engine/modulators/constrain.h"
#include "mod_scripts.h"
#include "support/module_rig.h"
#include "support/sweep_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace
{

using modscript::repeat;
using modscript::row_t;

constexpr uint8_t constant_source = 45; // always 1
constexpr uint8_t own_output = 12;      // slot 1's output: the module's own previous value

std::vector<row_t> constrain_rows()
{
    return {
        {.name = "clamp with its default interval gives 0", .kind = 42, .bytes = {{1, 2}}, .input = {0.5f, -1.0f, 2.0f},
         .expected = repeat(0.0f, 3)},
        {.name = "clamp into 0..1", .kind = 42, .bytes = {{1, 2}, {3, 127}}, .input = {0.5f, -1.0f, 2.0f},
         .expected = {0.5f, 0.0f, 1.0f}},
        {.name = "clamp mirrors the input in a reversed interval first", .kind = 42, .bytes = {{1, 2}, {2, 100}, {3, 20}},
         .input = {0.2f, 0.0f}, .expected = {120.0f / 127.0f - 0.2f, 100.0f / 127.0f}, .tolerance = 1e-6f},
        {.name = "wrap into 0..1", .kind = 43, .bytes = {{1, 2}, {3, 127}}, .input = {1.25f, -0.25f, 0.5f, 1.0f},
         .expected = {0.25f, 0.75f, 0.5f, 0.0f}},
        {.name = "wrap on an empty interval passes the input", .kind = 43, .bytes = {{1, 2}, {2, 64}, {3, 64}},
         .input = {1.25f, -3.0f}, .expected = {1.25f, -3.0f}},
        {.name = "fold into 0..1", .kind = 44, .bytes = {{1, 2}, {3, 127}}, .input = {1.25f, 2.25f, -0.25f, 0.5f},
         .expected = {0.75f, 0.25f, 0.25f, 0.5f}},
        {.name = "fold reflects an odd number of widths", .kind = 44, .bytes = {{1, 2}, {2, 0}, {3, 127}},
         .input = {3.5f}, .expected = {0.5f}},
        {.name = "interpolate between the input and 1 by the input (unclamped)", .kind = 45,
         .bytes = {{1, 2}, {2, constant_source}, {3, 2}}, .input = {0.5f, -1.0f, 2.0f, 0.0f},
         .expected = {0.75f, -3.0f, 0.0f, 0.0f}},
        {.name = "four-point map with its defaults is straight on 0..1", .kind = 46,
         .bytes = {{1, 42}, {2, 84}, {3, 2}, {4, 64}, {5, 85}, {6, 106}, {7, 127}},
         .input = {0.0f, 1.0f, 0.328125f, 0.5f, 0.75f}, .expected = {0.0f, 1.0f, 0.328125f, 0.5f, 0.75f},
         .tolerance = 1e-6f},
        {.name = "four-point map: the lower stop holds value 2 whichever byte sets it", .kind = 46,
         .bytes = {{1, 96}, {2, 32}, {3, 2}, {4, 0}, {5, 127}, {6, 0}, {7, 127}},
         .input = {0.25f, 0.75f, 0.125f, 0.5f}, .expected = {1.0f, -1.0f, 0.0f, 0.0f}, .tolerance = 1e-6f},
        {.name = "calculate: all adds of None give 0", .kind = 47, .bytes = {}, .input = {0.7f},
         .expected = {0.0f}},
        {.name = "calculate: min(in x in - 1, None)", .kind = 47,
         .bytes = {{1, 2}, {2, 2}, {3, 2}, {4, 1}, {5, constant_source}, {6, 3}, {7, 0}},
         .input = {0.5f, 1.2f, 0.0f}, .expected = {-0.75f, 0.0f, -1.0f}},
        {.name = "calculate clamps to -1..1; an unknown operation keeps the result", .kind = 47,
         .bytes = {{1, 2}, {2, 0}, {3, 2}, {4, 9}, {5, 2}, {6, 4}, {7, 0}}, .input = {2.0f, -3.0f, 0.25f},
         .expected = {1.0f, 0.0f, 0.5f}},
    };
}

class ConstrainScripts : public ::testing::TestWithParam<row_t>
{
};

TEST_P(ConstrainScripts, OutputsAndTriggers)
{
    modscript::check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, ConstrainScripts, ::testing::ValuesIn(constrain_rows()));

// Two equal points part by 0.01; when that would put the lower point at 0
// (both points modulated to 1.28, a unit value of 0.01) it is held at 0.001,
// so a position below it stays finite.
TEST(Morph, EqualPointsNearZeroStayFinite)
{
    rig::mod_rig r(46);
    r.modulate(1, 0, 1.28f);
    r.modulate(2, 1, 1.28f);
    r.params[3] = 2;
    r.params[4] = 0;
    r.params[5] = 127;
    r.params[6] = 64;
    r.params[7] = 127;
    for (float x : {-0.5f, 0.0f, 0.0005f, 0.005f, 0.5f})
    {
        r.value_sources[2] = x;
        const float out = r.run(1)[0];
        EXPECT_TRUE(std::isfinite(out)) << x;
    }
}

// Fold's parity of the whole cycles is what fmod(r, 2) == 0 tells, for every
// interval of the bytes and inputs across the signal range (whole and half
// cycles, just beside them, and the range's ends), mirrored intervals included.
TEST(Fold, ParityOfCyclesAsFmodTellsIt)
{
    rig::mod_rig r(44);
    r.params[1] = 2;
    std::vector<float> inputs = {-1.0e4f, 1.0e4f, -0.0f, 0.0f};
    for (int k = -4000; k <= 4000; k += 3)
    {
        const float x = float(k) * 2.5f;
        inputs.insert(inputs.end(), {x, std::nextafter(x, 2.0e4f), std::nextafter(x, -2.0e4f), float(k) / 127.0f});
    }
    int checked = 0;
    size_t pair = 0;
    for (int lo = 0; lo < 128; lo += 9)
        for (int hi = 0; hi < 128; hi += 7)
        {
            if (!sweep::take(pair++)) // a sample under emulation (support/sweep_sample.h)
                continue;
            r.params[2] = uint8_t(lo);
            r.params[3] = uint8_t(hi);
            float a = float(lo) / 127.0f, b = float(hi) / 127.0f;
            for (const float x : inputs)
            {
                const float in = std::clamp(x, -SYNTH_DSP_SIGNAL_LIMIT, SYNTH_DSP_SIGNAL_LIMIT); // as a source reads
                float v = in;
                if (b < a)
                {
                    v = a + b - in;
                    std::swap(a, b);
                }
                const float w = b - a;
                float expected = v;
                if (w != 0.0f)
                {
                    const float cycles = std::floor((v - a) / w);
                    const float wrapped = v - cycles * w;
                    expected = std::fmod(cycles, 2.0f) == 0.0f ? wrapped : a + b - wrapped;
                }
                if (float(hi) / 127.0f < float(lo) / 127.0f)
                    std::swap(a, b);
                r.value_sources[2] = x;
                const float out = r.run(1)[0];
                ASSERT_EQ(std::bit_cast<uint32_t>(expected), std::bit_cast<uint32_t>(out))
                    << "input " << x << ", bytes " << lo << " " << hi;
                ++checked;
            }
        }
    EXPECT_GT(checked, 1000000 / sweep::stride());
}

// Fold within the first two widths of its interval takes the whole cycles as
// 0 or 1 without the division: the same bits as the division's floor for
// every interval of the bytes, at the widths' edges and one step beside them,
// at signed zeros and denormals, and for sources that are not finite.
TEST(Fold, FirstTwoWidthsAsTheDivisionGivesThem)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const auto reference = [](float x, float a, float b) {
        const float in = x >= -SYNTH_DSP_SIGNAL_LIMIT ? std::min(x, SYNTH_DSP_SIGNAL_LIMIT)
                                                      : (x < -SYNTH_DSP_SIGNAL_LIMIT ? -SYNTH_DSP_SIGNAL_LIMIT : 0.0f);
        float v = in;
        if (b < a)
        {
            v = a + b - in;
            std::swap(a, b);
        }
        const float w = b - a;
        if (w == 0.0f)
            return v;
        const float cycles = std::floor((v - a) / w);
        const float wrapped = v - cycles * w;
        return std::fmod(cycles, 2.0f) == 0.0f ? wrapped : a + b - wrapped;
    };
    rig::mod_rig r(44);
    r.params[1] = 2;
    size_t pair = 0;
    int checked = 0;
    for (int lo = 0; lo < 128; ++lo)
        for (int hi = 0; hi < 128; ++hi)
        {
            if (!sweep::take(pair++))
                continue;
            r.params[2] = uint8_t(lo);
            r.params[3] = uint8_t(hi);
            const float a = std::min(lo, hi) / 127.0f, b = std::max(lo, hi) / 127.0f, w = b - a;
            std::vector<float> inputs = {0.0f, -0.0f, 1.0e-45f, -1.0e-45f, 1.0e-39f, -1.0e-39f,
                                         inf, -inf, std::numeric_limits<float>::quiet_NaN(), 1.0e4f, -1.0e4f};
            for (const float edge : {a, b, a + (w + w), a - w, a + 3.0f * w})
                for (const float t : {edge, a + b - edge}) // as the input meets a mirrored interval too
                    inputs.insert(inputs.end(), {t, std::nextafter(t, inf), std::nextafter(t, -inf)});
            for (const float x : inputs)
            {
                r.value_sources[2] = x;
                const float out = r.run(1)[0];
                ASSERT_EQ(std::bit_cast<uint32_t>(reference(x, lo / 127.0f, hi / 127.0f)), std::bit_cast<uint32_t>(out))
                    << "input " << x << ", bytes " << lo << " " << hi;
                ++checked;
            }
        }
    EXPECT_GT(checked, 400000 / sweep::stride());
}

// Calculate keeps its last output for the same source bits under the same
// bytes: the same outputs, to the bit, as computing every block, while the
// sources hold and move (NaN, infinities, signed zeros, denormals and values
// past the signal limit among them), the bytes change (sources that read 0,
// unknown operations, bytes of 128 or more) and the voice has no value sources.
TEST(Calculate, HeldSourcesGiveWhatComputingGives)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const auto source = [](const float* sources, uint8_t b) {
        if (sources == nullptr || b >= SYNTH_DSP_VALUE_SOURCES)
            return 0.0f;
        const float x = sources[b];
        return std::isnan(x) ? 0.0f : std::clamp(x, -SYNTH_DSP_SIGNAL_LIMIT, SYNTH_DSP_SIGNAL_LIMIT);
    };
    const auto reference = [&source](const uint8_t* p, const float* sources) {
        float acc = source(sources, p[1]);
        for (int k = 0; k < 3; ++k)
        {
            const float x = source(sources, p[3 + 2 * k]);
            switch (p[2 + 2 * k])
            {
            case 0: acc += x; break;
            case 1: acc -= x; break;
            case 2: acc *= x; break;
            case 3: acc = std::min(acc, x); break;
            case 4: acc = std::max(acc, x); break;
            default: break;
            }
        }
        return acc >= -1.0f ? (acc <= 1.0f ? acc : 1.0f) : -1.0f;
    };
    const float values[] = {0.0f, -0.0f, 1.0e-45f, -1.0e-39f, 0.3f, -0.7f, 1.0f, 2.5f, 1.0e30f, -1.0e30f,
                            inf, -inf, std::numeric_limits<float>::quiet_NaN()};
    const uint8_t source_bytes[] = {0, 2, 3, 4, 45, 46, 47, 200};
    const uint8_t operation_bytes[] = {0, 1, 2, 3, 4, 5, 9, 130};
    rig::voice_inputs in;
    rig::module_memory memory(SYNTH_DSP_MOD_STORAGE_SIZE, SYNTH_DSP_MOD_WORK_SIZE, 0);
    synth_dsp_mod* m = synth_dsp_mod_create(47, memory.storage(), memory.work());
    ASSERT_NE(m, nullptr);
    uint32_t noise = 12345;
    const auto next = [&noise](uint32_t n) {
        noise = noise * 1664525u + 1013904223u;
        return (noise >> 8) % n;
    };
    for (int b = 1; b < 8; ++b)
        in.params[b] = b % 2 != 0 ? 2 : 0;
    int held_blocks = 0;
    int hold = 0;
    for (int block = 0; block < 40000; ++block)
    {
        // Runs of held blocks of up to 40, and runs where something moves in most blocks.
        if (hold > 0)
        {
            --hold;
            ++held_blocks;
        }
        else switch (next(10))
        {
        case 9: hold = int(next(40)); break;
        case 0: // a source byte or an operation changes
        {
            const int b = 1 + int(next(7));
            in.params[b] = b % 2 != 0 ? source_bytes[next(8)] : operation_bytes[next(8)];
            break;
        }
        case 1:
        case 2: in.value_sources[2 + next(3)] = values[next(std::size(values))]; break; // a source moves
        default: break;
        }
        const float* zero = synth_dsp_zero_block;
        synth_dsp_mod_context_t ctx = in.mod_context(zero, zero, zero, zero);
        if (block % 997 == 0)
            ctx.value_sources = nullptr;
        m->process(&ctx);
        ASSERT_EQ(std::bit_cast<uint32_t>(reference(in.params, ctx.value_sources)), std::bit_cast<uint32_t>(ctx.output))
            << "block " << block;
    }
    EXPECT_GT(held_blocks, 10000);
    synth_dsp_mod_destroy(m);
}

// A value source is a signal from outside the kind: NaN reads 0, and a loop
// through the slots cannot run a value to infinity.
TEST(ValueSources, NonFiniteAndRunawayValuesStayFinite)
{
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -1e30f, 1e30f};
    for (uint8_t kind = 11; kind <= SYNTH_DSP_MOD_KIND_LAST; ++kind)
    {
        rig::mod_rig r(kind);
        for (int b = 1; b < SYNTH_DSP_SLOT_BYTES; ++b)
            r.params[b] = 2; // every source byte reads the hostile source
        rig::script_t s;
        s.before_block = [&](int block) { r.value_sources[2] = hostile[block % 4]; };
        for (float v : r.run(40, s))
            ASSERT_TRUE(std::isfinite(v)) << "kind " << int(kind);
    }
    // Interpolating from -1 to 1 by its own last output doubles it every block.
    rig::mod_rig loop(45);
    loop.params[1] = 2;
    loop.params[2] = constant_source;
    loop.params[3] = own_output;
    loop.value_sources[2] = -1.0f;
    loop.value_sources[own_output] = 0.5f;
    const auto out = loop.run(1000);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LE(std::fabs(out.back()), 3.0f * SYNTH_DSP_SIGNAL_LIMIT);
}

} // namespace
