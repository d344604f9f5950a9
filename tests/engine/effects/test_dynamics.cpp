// Gain computer, compressor, noise gate and booster: the fast level and gain
// conversions, the static compression curve on DC (threshold, ratio 1:1 and
// inf:1, knee, makeup), sidechain, lookahead lag, attack, and the gate's
// thresholds, hysteresis, hold, attenuation and inverted mode.
#include "engine/effects/dynamics.h"
#include "engine/effects/dynamics_tables.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace
{

constexpr int dynamics_settle = 200; // blocks for the per-block and mix smoothers to dynamics_settle

float soft_clip(float x)
{
    return x * (x * x + 27.0f) / (9.0f * x * x + 27.0f);
}

float last(const std::vector<float>& v)
{
    return v.back();
}

// ---- level and gain ----------------------------------------------------------------------------

TEST(DynamicsConversions, LevelInDecibels)
{
    for (float a = 0.001f; a < 20.0f; a *= 1.37f)
        EXPECT_NEAR(synth_dsp_level_db(a), 20.0 * std::log10(a), 0.1) << a;
    EXPECT_NEAR(synth_dsp_level_db(1.0f), 0.03f, 0.005f);
    const float floor_db = synth_dsp_level_db(0.001f);
    EXPECT_NEAR(floor_db, -60.0f, 0.1f);
    for (float a : {0.0f, 1e-9f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(synth_dsp_level_db(a), floor_db) << a;
    EXPECT_TRUE(std::isfinite(synth_dsp_level_db(std::numeric_limits<float>::infinity())));
}

TEST(DynamicsConversions, DecibelsToGain)
{
    for (float db = -59.5f; db < 60.0f; db += 0.73f)
        EXPECT_NEAR(synth_dsp_db_to_gain(db) / std::pow(10.0, db / 20.0), 1.0, 0.01) << db;
    for (float db : {-60.0f, -61.0f, -1e30f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(synth_dsp_db_to_gain(db), 0.0f) << db;
    for (float db : {800.0f, 1e30f, std::numeric_limits<float>::infinity()})
        EXPECT_TRUE(std::isfinite(synth_dsp_db_to_gain(db))) << db;
}

// The four-lane forms the gain computer and the gate run give the scalar
// conversions' bits, in both lane types: magnitudes and dB values swept
// densely, with zeros, NaN, infinities and denormals.
template <class V>
void expect_lanes_convert_as_scalar(const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); i += 4)
    {
        alignas(16) float level[4], gain[4];
        synth_dsp_level_db4(V::load(&x[i])).store(level);
        synth_dsp_db_to_gain4(V::load(&x[i])).store(gain);
        for (size_t l = 0; l < 4; ++l)
        {
            ASSERT_EQ(std::bit_cast<uint32_t>(level[l]), std::bit_cast<uint32_t>(synth_dsp_level_db(x[i + l]))) << x[i + l];
            ASSERT_EQ(std::bit_cast<uint32_t>(gain[l]), std::bit_cast<uint32_t>(synth_dsp_db_to_gain(x[i + l]))) << x[i + l];
        }
    }
}

TEST(DynamicsConversions, FourLanesGiveTheScalarBits)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> x = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e-40f, -1e-40f,
                            0.001f, -60.0f, 60.0f, 1e30f, -1e30f};
    for (float v = -800.0f; v < 800.0f; v += 0.0371f)
        x.push_back(v);
    for (uint32_t bits = 0; bits < 0x7F800000u; bits += 0x3579u)
        x.push_back(std::bit_cast<float>(bits));
    while (x.size() % 4 != 0)
        x.push_back(1.0f);
    expect_lanes_convert_as_scalar<synth_dsp_f4_scalar>(x);
    expect_lanes_convert_as_scalar<synth_dsp_f4>(x);
}

TEST(DynamicsTables, ReadsInterpolateAndStayInside)
{
    EXPECT_FLOAT_EQ(synth_dsp_dynamics_table_read(synth_dsp_ratio_table, SYNTH_DSP_RATIO_TABLE_SIZE, 1.5f), 1.75f);
    // The hold table has four entries and is read up to position 3.
    const auto hold = [](float position) {
        return synth_dsp_dynamics_table_read(synth_dsp_gate_hold_table, SYNTH_DSP_GATE_HOLD_TABLE_SIZE, position);
    };
    EXPECT_FLOAT_EQ(hold(3.0f), 1.0f);
    EXPECT_FLOAT_EQ(hold(2.5f), 0.55f);
    EXPECT_FLOAT_EQ(hold(-1.0f), 0.001f);
}

// ---- compressor --------------------------------------------------------------------------------

// Compressor on the Main bus, full wet, instant attack, no knee, no makeup.
void compressor_defaults(rig::fx_rig& r)
{
    r.params[1] = 0;
    r.params[2] = 127; // dry/wet
    r.params[3] = 0;   // sidechain
    r.params[4] = 64;  // threshold -15 dB
    r.params[5] = 64;  // ratio 2:1
    r.params[6] = 0;   // attack: instant
    r.params[7] = 0;   // release
    r.params[8] = 0;   // knee
    r.params[9] = 0;   // makeup
    r.params[10] = 0;  // lookahead
}

struct compressor_case
{
    const char* what;
    uint8_t threshold, ratio, knee, makeup;
    float input;
    float gain_db; // expected static gain before the soft clip
};

TEST(Compressor, StaticCurveOnDC)
{
    const float l = synth_dsp_level_db(0.5f); // about -6 dB
    const compressor_case cases[] = {
        {"below threshold", 64, 64, 0, 0, 0.1f, 0.0f},
        {"2:1 above -15 dB", 64, 64, 0, 0, 0.5f, -(l + 15.0f) * 0.5f},
        {"5:1", 64, 96, 0, 0, 0.5f, -(l + 15.0f) * 0.8f},
        {"ratio 0 is 1:1, makeup gives nothing", 64, 0, 0, 127, 0.5f, 0.0f},
        {"ratio 127 is inf:1: held at the threshold", 64, 127, 0, 0, 0.5f, -(l + 15.0f)},
        {"inf:1 with full makeup: +15 dB", 64, 127, 0, 127, 0.05f, 15.0f},
        {"2:1, half makeup: 3.75 dB", 64, 64, 0, 64, 0.05f, 3.75f},
        {"threshold 127 (0 dB)", 127, 127, 0, 0, 0.5f, 0.0f},
        {"knee 18 dB, at the threshold: (1 - 1/2) x 18/8 dB", 64, 64, 127, 0, 0.17783f, -1.125f},
        {"knee 18 dB, 9 dB below: no reduction", 64, 64, 127, 0, 0.0631f, 0.0f},
    };
    for (const compressor_case& c : cases)
    {
        rig::fx_rig r(13);
        compressor_defaults(r);
        r.params[4] = c.threshold;
        r.params[5] = c.ratio;
        r.params[8] = c.knee;
        r.params[9] = c.makeup;
        rig::script_t s;
        s.input = rig::signal::dc;
        s.amplitude = c.input;
        const auto out = r.run(dynamics_settle, s);
        const float expected = soft_clip(c.input * float(std::pow(10.0, c.gain_db / 20.0)));
        EXPECT_NEAR(last(out.main), expected, 0.01f * expected + 1e-4f) << c.what;
        EXPECT_EQ(last(out.aux), 0.0f) << c.what;
    }
}

// Runs an effect on two constant buses of its own, `blocks` blocks; returns
// the last sample of each bus.
struct two_bus_result
{
    float main, aux;
};

two_bus_result run_two_buses(const uint8_t (&params)[SYNTH_DSP_SLOT_BYTES], float main_level, float aux_level,
                             int blocks)
{
    alignas(SYNTH_DSP_STORAGE_ALIGN) static unsigned char storage[SYNTH_DSP_FX_STORAGE_SIZE];
    static std::vector<unsigned char> work(SYNTH_DSP_FX_WORK_SIZE);
    synth_dsp_fx* fx = synth_dsp_fx_create(params[0], storage, work.data());
    synth_dsp_modulation_slots_t slots{};
    float main[SYNTH_DSP_BLOCK], aux[SYNTH_DSP_BLOCK], scratch[4][SYNTH_DSP_BLOCK];
    synth_dsp_fx_context_t ctx{};
    ctx.main_bus = main;
    ctx.aux_bus = aux;
    for (int w = 0; w < 4; ++w)
        ctx.work[w] = scratch[w];
    ctx.params = params;
    ctx.mod_slots = &slots;
    for (int b = 0; b < blocks; ++b)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            main[n] = main_level;
            aux[n] = aux_level;
        }
        fx->process(&ctx);
    }
    synth_dsp_fx_destroy(fx);
    return {main[SYNTH_DSP_BLOCK - 1], aux[SYNTH_DSP_BLOCK - 1]};
}

TEST(Compressor, SidechainDetectsTheOtherBus)
{
    // inf:1 at -15 dB, instant attack; the Main bus is processed.
    uint8_t params[SYNTH_DSP_SLOT_BYTES] = {13, 0, 127, 1, 64, 127, 0, 0, 0, 0, 0};
    const float held = soft_clip(0.1f * float(std::pow(10.0, -(synth_dsp_level_db(0.5f) + 15.0f) / 20.0)));
    // A quiet Main bus is pulled down by the loud Aux bus...
    const auto loud = run_two_buses(params, 0.1f, 0.5f, dynamics_settle);
    EXPECT_NEAR(loud.main, held, 0.01f * held);
    EXPECT_EQ(loud.aux, 0.5f); // the detector bus passes unchanged
    // ...and a loud Main bus is left alone by a quiet Aux bus.
    EXPECT_NEAR(run_two_buses(params, 0.5f, 0.01f, dynamics_settle).main, soft_clip(0.5f), 1e-4f);
    // Without sidechain the Main bus detects itself.
    params[3] = 0;
    EXPECT_NEAR(run_two_buses(params, 0.1f, 0.5f, dynamics_settle).main, soft_clip(0.1f), 1e-4f);
    // The Aux bus processed, detected from the Main bus.
    params[1] = 1;
    params[3] = 1;
    const auto aux = run_two_buses(params, 0.5f, 0.1f, dynamics_settle);
    EXPECT_NEAR(aux.aux, held, 0.01f * held);
    EXPECT_EQ(aux.main, 0.5f);
}

TEST(NoiseGate, SidechainOpensOnTheOtherBus)
{
    uint8_t params[SYNTH_DSP_SLOT_BYTES] = {12, 0, 127, 1, 64, 0, 0, 0, 64, 0, 0, 0};
    EXPECT_NEAR(run_two_buses(params, 0.01f, 0.5f, dynamics_settle).main, 0.01f, 1e-4f);
    // Closed: only what the dry/wet smoother leaves of the dry bus (-94 dB).
    EXPECT_NEAR(run_two_buses(params, 0.5f, 0.01f, dynamics_settle).main, 0.0f, 2e-5f);
}

TEST(Compressor, LookaheadDelaysTheWetPath)
{
    struct
    {
        uint8_t option;
        size_t lag;
    } cases[] = {{0, 0}, {1, 47}, {2, 479}, {9, 479}};
    for (const auto& c : cases)
    {
        rig::fx_rig r(13);
        compressor_defaults(r);
        r.params[5] = 0; // 1:1
        r.params[10] = c.option;
        r.run(dynamics_settle); // the mix smoother reaches the wet path
        rig::script_t s;
        s.input = rig::signal::impulse;
        s.amplitude = 0.5f;
        const auto out = r.run(12, s);
        size_t at = 0;
        for (size_t i = 0; i < out.main.size(); ++i)
            if (std::fabs(out.main[i]) > std::fabs(out.main[at]))
                at = i;
        EXPECT_EQ(at, c.lag) << int(c.option);
        EXPECT_NEAR(out.main[at], soft_clip(0.5f), 1e-3f) << int(c.option);
    }
}

TEST(Compressor, AttackTimeSlowsTheReduction)
{
    // Reduction of a step from -40 dB to -6 dB after 5 ms: instant attack
    // is there at once, attack 127 (a coefficient of 0.99998) has hardly begun.
    for (auto [attack, reduced] : {std::pair{uint8_t(0), true}, std::pair{uint8_t(127), false}})
    {
        rig::fx_rig r(13);
        compressor_defaults(r);
        r.params[5] = 127;
        r.params[6] = attack;
        rig::script_t quiet;
        quiet.input = rig::signal::dc;
        quiet.amplitude = 0.01f;
        r.run(dynamics_settle, quiet);
        rig::script_t loud = quiet;
        loud.amplitude = 0.5f;
        const auto out = r.run(5, loud);
        const float held = soft_clip(float(std::pow(10.0, -15.0 / 20.0)));
        if (reduced)
            EXPECT_NEAR(last(out.main), held, 0.01f);
        else
            EXPECT_GT(last(out.main), 0.4f);
    }
}

TEST(Compressor, ReleaseTimeSlowsTheRecovery)
{
    // After a loud passage at inf:1 the level drops to -20 dB (below the
    // threshold): release 0 (0.979 per sample) recovers at once, release 127
    // (0.999993) still holds most of the 9 dB reduction 100 ms later.
    for (auto [release, recovered] : {std::pair{uint8_t(0), true}, std::pair{uint8_t(127), false}})
    {
        rig::fx_rig r(13);
        compressor_defaults(r);
        r.params[5] = 127;
        r.params[7] = release;
        rig::script_t s;
        s.input = rig::signal::dc;
        s.amplitude = 0.5f;
        r.run(dynamics_settle, s);
        s.amplitude = 0.1f;
        const auto out = r.run(100, s);
        if (recovered)
            EXPECT_NEAR(last(out.main), soft_clip(0.1f), 1e-4f);
        else
            EXPECT_LT(last(out.main), 0.1f * float(std::pow(10.0, -8.0 / 20.0)));
    }
}

// ---- noise gate --------------------------------------------------------------------------------

void gate_defaults(rig::fx_rig& r)
{
    r.params[1] = 0;
    r.params[2] = 127; // dry/wet
    r.params[3] = 0;
    r.params[4] = 64;  // open at -15 dB
    r.params[5] = 0;   // fastest attack
    r.params[6] = 0;   // hold 1 ms
    r.params[7] = 0;   // fastest release
    r.params[8] = 64;  // hysteresis 6 dB: close below -21 dB
    r.params[9] = 0;   // attenuation: 60 dB, fully closed
    r.params[10] = 0;
    r.params[11] = 0;
}

synth_dsp_fx_noise_gate* gate_of(rig::fx_rig& r)
{
    return static_cast<synth_dsp_fx_noise_gate*>(r.module());
}

TEST(NoiseGate, OpensAboveThresholdOnDC)
{
    struct
    {
        const char* what;
        uint8_t threshold, attenuation, inverted;
        float input;
        float gain; // expected output / input
    } cases[] = {
        {"below threshold and hysteresis: closed", 64, 0, 0, 0.05f, 0.0f},
        {"above threshold: open", 64, 0, 0, 0.5f, 1.0f},
        {"attenuation 127 passes everything", 64, 127, 0, 0.1f, 1.0f},
        {"attenuation 64: 15 dB down", 64, 64, 0, 0.05f, float(std::pow(10.0, -15.0 / 20.0))},
        {"inverted: quiet opens", 64, 0, 1, 0.1f, 1.0f},
        {"inverted: loud closes", 64, 0, 1, 0.5f, 0.0f},
        {"threshold 0 opens on silence", 0, 0, 0, 0.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        rig::fx_rig r(12);
        gate_defaults(r);
        r.params[4] = c.threshold;
        r.params[9] = c.attenuation;
        r.params[10] = c.inverted;
        rig::script_t s;
        s.input = rig::signal::dc;
        s.amplitude = c.input;
        const auto out = r.run(dynamics_settle, s);
        if (c.input > 0.0f)
        {
            EXPECT_NEAR(last(out.main) / c.input, c.gain, 0.01f) << c.what;
        }
        EXPECT_EQ(gate_of(r)->open != 0, c.gain == 1.0f) << c.what;
    }
}

TEST(NoiseGate, HysteresisKeepsTheStateBetweenTheLevels)
{
    // -18 dB lies between the close level (-21 dB) and the open level (-15 dB).
    const float between = float(std::pow(10.0, -18.0 / 20.0));
    rig::script_t s;
    s.input = rig::signal::dc;

    // (The threshold glides in from -60 dB: silence first, so that the gate
    // does not open on the way.)
    rig::fx_rig closed(12);
    gate_defaults(closed);
    closed.run(dynamics_settle);
    s.amplitude = between;
    closed.run(dynamics_settle, s);
    EXPECT_FALSE(gate_of(closed)->open);

    rig::fx_rig opened(12);
    gate_defaults(opened);
    s.amplitude = 0.5f;
    opened.run(dynamics_settle, s);
    s.amplitude = between;
    opened.run(dynamics_settle, s);
    EXPECT_TRUE(gate_of(opened)->open);
    s.amplitude = 0.05f; // -26 dB
    opened.run(dynamics_settle, s);
    EXPECT_FALSE(gate_of(opened)->open);
}

TEST(NoiseGate, HoldKeepsTheGateOpenOneSecond)
{
    rig::fx_rig r(12);
    gate_defaults(r);
    r.params[6] = 127; // hold 1 s
    rig::script_t burst;
    burst.input = rig::signal::dc;
    burst.amplitude = 0.5f;
    r.run(5, burst); // opens in the first sample
    r.run(990);      // silence
    EXPECT_TRUE(gate_of(r)->open);
    r.run(10);
    EXPECT_FALSE(gate_of(r)->open);
}

TEST(NoiseGate, AttackOpensGradually)
{
    // Attack 127: a coefficient of 0.99904 per sample, about 1000 samples to
    // open two thirds of the way.
    rig::fx_rig r(12);
    gate_defaults(r);
    r.params[5] = 127;
    r.params[9] = 127; // first warm up the mix with a transparent gate
    rig::script_t s;
    s.input = rig::signal::dc;
    s.amplitude = 0.01f;
    r.run(dynamics_settle, s);
    EXPECT_NEAR(gate_of(r)->gain, 0.0f, 1e-6f);
    r.params[9] = 0;
    r.run(50, s); // let the attenuation dynamics_settle while closed
    s.amplitude = 0.5f;
    r.run(21, s);
    EXPECT_NEAR(gate_of(r)->gain, 1.0f - std::pow(0.99904072f, 21 * 48), 0.02f);
}

TEST(NoiseGate, LookaheadDelaysTheGatedSignal)
{
    for (auto [option, lag] : {std::pair{uint8_t(1), size_t(71)}, std::pair{uint8_t(2), size_t(479)}})
    {
        rig::fx_rig r(12);
        gate_defaults(r);
        r.params[4] = 0; // always open
        r.params[11] = option;
        r.run(dynamics_settle);
        rig::script_t s;
        s.input = rig::signal::impulse;
        s.amplitude = 0.5f;
        const auto out = r.run(12, s);
        size_t at = 0;
        for (size_t i = 0; i < out.main.size(); ++i)
            if (std::fabs(out.main[i]) > std::fabs(out.main[at]))
                at = i;
        EXPECT_EQ(at, lag) << int(option);
    }
}

// ---- booster -----------------------------------------------------------------------------------

TEST(Booster, BoostAmountTamesOrLifts)
{
    struct
    {
        const char* what;
        uint8_t boost;
        float amplitude;
        float low, high; // range of output rms / input rms
    } cases[] = {
        {"boost 64 only soft-clips", 64, 0.05f, 0.99f, 1.001f},
        {"boost 127 lifts a quiet signal by up to 15 dB", 127, 0.01f, 4.5f, 5.7f},
        {"boost 0 tames a loud signal", 0, 0.9f, 0.1f, 0.5f},
    };
    for (const auto& c : cases)
    {
        rig::fx_rig r(14);
        r.params[1] = 0;
        r.params[2] = 64; // sensitivity: threshold -15 dB
        r.params[3] = c.boost;
        rig::script_t s;
        s.input = rig::signal::sine;
        s.frequency = 200.0f;
        s.amplitude = c.amplitude;
        r.run(2000, s);
        const auto out = r.run(200, s);
        const float ratio = rig::rms(out.main) / (c.amplitude / std::sqrt(2.0f));
        EXPECT_GE(ratio, c.low) << c.what;
        EXPECT_LE(ratio, c.high) << c.what;
    }
}

// ---- long tails --------------------------------------------------------------------------------

// After loud input, silence and a dry/wet turned to 0, every smoother and
// follower of the three kinds settles on exact 0 (or its target) instead of
// decaying through the subnormal range, which the ARM builds do not flush.
TEST(DynamicsTails, StatesNeverGoSubnormal)
{
    rig::keep_subnormals keep;
    ASSERT_TRUE(rig::keep_subnormals::active());
    for (const uint8_t kind : {12, 13, 14})
    {
        SCOPED_TRACE(int(kind));
        rig::fx_rig r(kind);
        if (kind == 12)
            gate_defaults(r);
        else if (kind == 13)
            compressor_defaults(r);
        else
        {
            r.params[1] = 0;
            r.params[2] = 64;
            r.params[3] = 100;
        }
        rig::script_t loud;
        loud.input = rig::signal::sine;
        loud.frequency = 200.0f;
        loud.amplitude = 0.9f;
        r.run(200, loud);
        if (kind != 14)
            r.params[2] = 0; // dry/wet

        size_t subnormals = 0;
        for (int b = 0; b < 3000; ++b)
        {
            const auto out = r.run(1);
            subnormals += rig::subnormal_count(out.main);
            if (kind == 12)
            {
                const auto* g = static_cast<synth_dsp_fx_noise_gate*>(r.module());
                const float state[] = {g->envelope, g->gain, g->mix};
                subnormals += rig::subnormal_count(state);
                if (b == 2999)
                {
                    EXPECT_EQ(g->envelope, 0.0f);
                    EXPECT_EQ(g->gain, 0.0f);
                    EXPECT_EQ(g->mix, 0.0f);
                }
            }
            else if (kind == 13)
            {
                const auto* c = static_cast<synth_dsp_fx_compressor*>(r.module());
                const float state[] = {c->computer.reduction, c->mix};
                subnormals += rig::subnormal_count(state);
                if (b == 2999)
                {
                    EXPECT_EQ(c->computer.reduction, 0.0f);
                    EXPECT_EQ(c->mix, 0.0f);
                }
            }
            else
            {
                const auto* c = static_cast<synth_dsp_fx_booster*>(r.module());
                const float state[] = {c->computer.reduction, c->peak_square, c->mean_square};
                subnormals += rig::subnormal_count(state);
                if (b == 2999)
                {
                    EXPECT_EQ(c->peak_square, 0.0f);
                    EXPECT_EQ(c->mean_square, 0.0f);
                }
            }
        }
        EXPECT_EQ(subnormals, 0u);
    }
}

} // namespace
