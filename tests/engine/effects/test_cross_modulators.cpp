// The amplifier and the cross-modulators and cross-faders, on two buses of
// their own: the kinds' stated facts on settled gain stages, the start fade,
// the mix, the fold position held within the curve, and the other bus left
// untouched.
#include "engine/dsp/fold_curve.h"
#include "engine/dsp/gain_stage.h"
#include "engine/effects/amplifier.h"
#include "engine/effects/cross_modulators.h"
#include "support/dsp_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace
{

enum : uint8_t
{
    crossfader = 15,
    crossfader_drive = 16,
    amplifier = 18,
    crossfolder = 21,
    ringmod = 22,
    xormod = 23,
    cmpmod = 24,
};

using signal_t = std::function<float(long sample)>;

float silence(long)
{
    return 0.0f;
}

signal_t constant(float x)
{
    return [x](long) { return x; };
}

signal_t sine(double hz, float amplitude = 1.0f)
{
    return [=](long n) { return amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(n) / 48000.0)); };
}

// One effect on a Main and an Aux bus fed with signals of their own.
class two_bus
{
public:
    explicit two_bus(uint8_t kind, std::initializer_list<std::pair<int, uint8_t>> bytes = {})
        : work_(SYNTH_DSP_FX_WORK_SIZE)
    {
        params[0] = kind;
        for (const auto& [b, v] : bytes)
            params[b] = v;
        fx = synth_dsp_fx_create(kind, storage_, work_.data());
    }
    ~two_bus() { synth_dsp_fx_destroy(fx); }
    two_bus(const two_bus&) = delete;
    two_bus& operator=(const two_bus&) = delete;

    // Renders `blocks` blocks; `main` and `aux` hold what the buses carry afterwards.
    void run(int blocks, const signal_t& main_in, const signal_t& aux_in)
    {
        main.clear();
        aux.clear();
        for (int b = 0; b < blocks; ++b)
        {
            float m[SYNTH_DSP_BLOCK], a[SYNTH_DSP_BLOCK], scratch[4][SYNTH_DSP_BLOCK];
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n, ++sample_)
            {
                m[n] = main_in(sample_);
                a[n] = aux_in(sample_);
            }
            synth_dsp_fx_context_t ctx{};
            ctx.main_bus = m;
            ctx.aux_bus = a;
            for (int w = 0; w < 4; ++w)
                ctx.work[w] = scratch[w];
            ctx.params = params;
            ctx.mod_slots = &slots;
            synth_dsp_fx_process(fx, &ctx);
            main.insert(main.end(), m, m + SYNTH_DSP_BLOCK);
            aux.insert(aux.end(), a, a + SYNTH_DSP_BLOCK);
        }
    }

    uint8_t params[SYNTH_DSP_SLOT_BYTES] = {};
    synth_dsp_modulation_slots_t slots{};
    synth_dsp_fx* fx = nullptr;
    std::vector<float> main, aux;

private:
    alignas(SYNTH_DSP_STORAGE_ALIGN) unsigned char storage_[SYNTH_DSP_FX_STORAGE_SIZE];
    std::vector<unsigned char> work_;
    long sample_ = 0;
};

// A gain stage's settled output for a constant input, at the drive of a byte.
float driven(uint8_t gain, float x)
{
    const synth_dsp_gain_targets_t t = synth_dsp_gain_targets(synth_dsp_unit(float(gain)));
    return t.post * synth_dsp_soft_clip(t.pre * x);
}

constexpr int cross_settle = 400; // blocks for the stages, controls and mix to cross_settle

TEST(Amplifier, GainFactsOnAFullScaleSine)
{
    struct row
    {
        uint8_t gain, oversampling;
        float level, tolerance; // peak of the settled, fully wet output
    };
    const row rows[] = {
        {0, 0, 0.0f, 1e-6f},   // pre-gain 0: silence
        {32, 0, 0.5f, 0.05f},  // about half the level
        {64, 0, 1.0f, 0.08f},  // about unity
        {127, 0, 1.0f, 1e-3f}, // (24, 1): a hard drive within +-1
        {64, 1, 1.0f, 0.08f},  {64, 2, 1.0f, 0.08f}, {127, 2, 1.0f, 0.02f},
    };
    for (const row& r : rows)
    {
        two_bus a(amplifier, {{2, 127}, {3, r.gain}, {4, r.oversampling}});
        a.run(cross_settle, sine(220.0), silence);
        a.run(20, sine(220.0), silence);
        EXPECT_NEAR(rig::peak(a.main), r.level, r.tolerance) << int(r.gain) << " at " << int(r.oversampling);
    }
}

TEST(Amplifier, StartFadeAndDryMix)
{
    // The wet input fades in: 0.97 after 50 ms, 0.999 after 100 ms.
    two_bus a(amplifier, {{2, 127}, {3, 64}});
    const auto* amp = static_cast<const synth_dsp_fx_saturating_amplifier*>(a.fx);
    a.run(50, sine(220.0), silence);
    EXPECT_NEAR(amp->fade, 0.97f, 0.005f);
    a.run(50, sine(220.0), silence);
    EXPECT_NEAR(amp->fade, 0.999f, 0.0005f);

    // Dry/wet 0 leaves the bus as it is from the start.
    two_bus dry(amplifier, {{2, 0}, {3, 100}});
    dry.run(20, sine(220.0, 0.7f), silence);
    for (size_t i = 0; i < dry.main.size(); ++i)
        ASSERT_EQ(dry.main[i], sine(220.0, 0.7f)(long(i))) << i;
}

TEST(CrossModulators, StatedFactsOnSettledStages)
{
    const float x = 0.7f, y = -0.4f;
    const float X = driven(32, x), Y = driven(32, y);
    struct row
    {
        const char* what;
        uint8_t kind;
        std::initializer_list<std::pair<int, uint8_t>> bytes;
        float main_in, aux_in, expected;
    };
    const row rows[] = {
        {"ringmod digital, silent other bus", ringmod, {{2, 127}, {5, 127}}, x, 0.0f, 0.0f},
        {"ringmod analog, silent other bus", ringmod, {{2, 127}, {5, 127}, {6, 1}}, x, 0.0f, 0.0f},
        {"ringmod digital at boost 64", ringmod, {{2, 127}, {5, 64}}, x, y, -4 * X * Y / (4 * std::fabs(X * Y) + 1)},
        {"xormod bits 127, silent other bus: X quantised to 15 bits", xormod, {{2, 127}, {5, 127}}, x, 0.0f,
         std::trunc(X * 32767.0f) / 32767.0f},
        {"xormod bits 0: 0.7 x the sum", xormod, {{2, 127}, {5, 0}}, x, y, 0.7f * (X + Y)},
        {"cmpmod 0: the minimum", cmpmod, {{2, 127}, {5, 0}}, x, y, Y},
        {"cmpmod 127", cmpmod, {{2, 127}, {5, 127}}, x, y, 0.005f * -X + 0.995f * X},
        {"crossfolder at rest, fold 0", crossfolder, {{2, 127}, {5, 0}}, 0.0f, 0.0f, 0.0f},
        {"crossfolder at rest, fold 127", crossfolder, {{2, 127}, {5, 127}}, 0.0f, 0.0f, 0.0f},
        {"crossfolder at full fold", crossfolder, {{2, 127}, {5, 127}}, x, y,
         synth_dsp_fold_read(910.22217f * (0.25f * X * Y + X + Y))},
        {"crossfader_drive at mix 0", crossfader_drive, {{4, 127}, {5, 0}}, x, y, 0.70710677f * X},
        {"crossfader_drive at mix 127", crossfader_drive, {{4, 127}, {5, 127}}, x, y, 0.70710677f * Y},
        {"crossfader at mix 0", crossfader, {{2, 0}}, x, y, 0.70710677f * x},
        {"crossfader at mix 127", crossfader, {{2, 127}}, x, y, 0.70710677f * y},
    };
    for (const row& r : rows)
    {
        two_bus fx(r.kind, {{3, 32}, {4, 32}});
        for (const auto& [b, v] : r.bytes)
            fx.params[b] = v;
        if (r.kind == crossfader_drive)
            fx.params[2] = fx.params[3] = 32;
        fx.run(cross_settle, constant(r.main_in), constant(r.aux_in));
        EXPECT_NEAR(fx.main.back(), r.expected, 2e-5f + 1e-4f * std::fabs(r.expected)) << r.what;
        for (float v : fx.aux) // the other bus is read, never written
            ASSERT_EQ(v, r.aux_in) << r.what;
    }
}

TEST(CrossModulators, FadersStartFromTheProcessedBusAndDryLeavesItAlone)
{
    // A new cross-fader passes the processed bus at full level and glides to
    // the law's 0.70710677; the other bus adds nothing at mix 0.
    two_bus fader(crossfader, {{2, 0}});
    fader.run(1, constant(0.5f), constant(0.9f));
    EXPECT_NEAR(fader.main.front(), 0.5f, 0.001f);
    fader.run(cross_settle, constant(0.5f), constant(0.9f));
    EXPECT_FLOAT_EQ(fader.main.back(), 0.5f * 0.70710677f);

    two_bus dry(crossfader_drive, {{2, 100}, {3, 100}, {4, 0}, {5, 64}});
    dry.run(30, sine(300.0, 0.6f), sine(500.0, 0.8f));
    for (size_t i = 0; i < dry.main.size(); ++i)
        ASSERT_EQ(dry.main[i], sine(300.0, 0.6f)(long(i))) << i;
}

TEST(CrossModulators, FoldPositionBeyondTheCurveIsHeldAtItsEnds)
{
    // Gain 38 sits near the top post-gain (4.35): inputs far above 1 drive
    // both buses to about +-4.35, and the fold position to about +-4,300, far
    // past the curve's 2,048 entries on either side.
    for (const auto& [main_in, aux_in, end] :
         {std::tuple{100.0f, 100.0f, 28431}, std::tuple{-100.0f, 100.0f, -28435}, std::tuple{-100.0f, -100.0f, -28435}})
    {
        two_bus fold(crossfolder, {{2, 127}, {3, 38}, {4, 38}, {5, 127}});
        fold.run(cross_settle, constant(main_in), constant(aux_in));
        EXPECT_GT(std::fabs(driven(38, main_in)), 4.0f);
        // (within the rounding of the full mix over a dry bus at 100)
        EXPECT_NEAR(fold.main.back(), float(end) / 32767.0f, 1e-5f) << main_in << " " << aux_in;
    }
}

TEST(CrossModulators, SilentBusesFoldToExactSilence)
{
    // The fold curve passes through 0: two silent buses give exact silence
    // from the first sample, at every fold, drive and rate, so a voice holding
    // the cross-folder can fall silent. After a sound the folder returns to 0.
    for (uint8_t oversampling : {0, 1, 2})
        for (uint8_t fold : {0, 64, 127})
            for (uint8_t gain : {0, 32, 127})
            {
                SCOPED_TRACE(testing::Message() << "oversampling " << int(oversampling) << " fold " << int(fold)
                                                << " gain " << int(gain));
                two_bus fx(crossfolder, {{2, 127}, {3, gain}, {4, gain}, {5, fold}, {6, oversampling}});
                fx.run(5, silence, silence);
                for (float v : fx.main)
                    ASSERT_EQ(v, 0.0f);
                fx.run(50, sine(110.0, 0.8f), sine(165.0, 0.5f));
                EXPECT_GT(rig::rms(fx.main), 0.01f);
                fx.run(20, silence, silence);
                EXPECT_EQ(fx.main.back(), 0.0f);
            }
}

TEST(CrossModulators, AnalogSwitchKeepsTheControl)
{
    // At boost 64 the digital control settles at (3b - 2) b = -0.25; switched
    // to analog, whose target is (2b - 1) b = 0, it glides from there.
    two_bus ring(ringmod, {{2, 127}, {3, 32}, {4, 32}, {5, 64}});
    const auto* fx = static_cast<const synth_dsp_fx_ringmod*>(ring.fx);
    ring.run(cross_settle, constant(0.5f), constant(0.5f));
    EXPECT_NEAR(fx->core.control, -0.25f, 1e-4f);
    ring.params[6] = 1;
    ring.run(1, constant(0.5f), constant(0.5f));
    EXPECT_NEAR(fx->core.control, -0.25f * 0.9332334f, 1e-4f);
}

} // namespace
