// Ladder and state-variable filters: responses measured with tone amplitudes
// against the analog prototypes of their modes, the tangent polynomial,
// key-following, the ladder's resonance compensation and the SVF's
// self-oscillation within its saturation.
#include "engine/dsp/pitch_follow.h"
#include "engine/effects/filters.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace
{

using cplx = std::complex<double>;

constexpr uint8_t svf = 7, ladder = 8;

// Gain of a filter kind at a steady setting for a small tone at `hz` (small,
// so the saturations stay linear).
double tone_gain(uint8_t kind, uint8_t mode, uint8_t cutoff, uint8_t resonance, double hz, float note = 64.0f,
                 uint8_t keyfollow = 64)
{
    rig::fx_rig r(kind);
    r.params[1] = 0;
    r.params[2] = 127; // fully wet
    r.params[3] = mode;
    r.params[4] = cutoff;
    r.params[5] = resonance;
    r.params[6] = keyfollow;
    r.pitch_table[1] = note;
    rig::script_t s;
    s.input = rig::signal::sine;
    s.amplitude = 0.01f;
    s.frequency = float(hz);
    r.run(300, s); // the per-block cutoff smoothing and the mix settle
    const auto out = r.run(200, s);
    return rig::tone_amplitude(out.main, hz) / 0.01;
}

// Cutoff in hertz of a cutoff byte without key-follow.
double cutoff_hz(uint8_t cutoff)
{
    const float pitches[SYNTH_DSP_PITCH_SOURCES] = {};
    return 24000.0 * synth_dsp_filter_cutoff(cutoff, 64, pitches, nullptr, nullptr, SYNTH_DSP_KEY_FOLLOW_REFERENCE);
}

// The analog prototype the filter is warped from: s = j tan(pi f/48000)/g,
// with g the one-pole gain of the cutoff, i.e. s = j at the cutoff.
cplx normalised(double hz, double g)
{
    return cplx(0.0, std::tan(std::numbers::pi * hz / 48000.0) / g);
}

// Ladder mode responses at zero resonance: H = 1/(1 + s) per pole.
double ladder_prototype(uint8_t mode, cplx s)
{
    const cplx h = 1.0 / (1.0 + s);
    const cplx y[5] = {1.0, h, h * h, h * h * h, h * h * h * h};
    static constexpr double mix[11][5] = {
        {0, 1, 0, 0, 0},  {0, 0, 1, 0, 0},  {0, 0, 0, 1, 0},   {0, 0, 0, 0, 1},  {1, -1, 0, 0, 0}, {1, -2, 1, 0, 0},
        {1, -3, 3, -1, 0}, {1, -4, 6, -4, 1}, {0, 2, -2, 0, 0}, {0, 0, 4, -8, 4}, {1, -2, 2, 0, 0},
    };
    cplx sum = 0.0;
    for (int k = 0; k < 5; ++k)
        sum += mix[mode][k] * y[k];
    return std::abs(sum);
}

// SVF responses with damping R: low-pass 1, high-pass s^2, band-pass s,
// notch 1 + s^2, over s^2 + R s + 1.
double svf_prototype(uint8_t mode, cplx s, double r)
{
    const cplx d = s * s + r * s + 1.0;
    const cplx n[4] = {1.0, s * s, s, 1.0 + s * s};
    return std::abs(n[mode] / d);
}

TEST(Filters, ModeResponsesFollowTheirPrototypes)
{
    // Cutoff byte 80: level 80/128 x 127 = 79.375, 1.5 x the frequency of that note.
    const double fc = cutoff_hz(80);
    const double g = synth_dsp_filter_gain(float(fc / 24000.0));
    EXPECT_NEAR(fc, 1.5 * rig::note_hz(79.375), 1.5 * rig::note_hz(79.375) * 0.003);
    struct row
    {
        uint8_t kind, mode, resonance;
        double at; // x the cutoff
    };
    const row rows[] = {
        {ladder, 0, 0, 1.0},  {ladder, 1, 0, 1.0}, {ladder, 3, 0, 1.0},  {ladder, 3, 0, 2.0},  {ladder, 3, 0, 0.25},
        {ladder, 4, 0, 1.0},  {ladder, 7, 0, 0.5}, {ladder, 7, 0, 2.0},  {ladder, 8, 0, 1.0},  {ladder, 9, 0, 1.0},
        {ladder, 10, 0, 0.5}, {ladder, 10, 0, 2.0}, {ladder, 99, 0, 1.0}, // any other mode plays as 0
        {svf, 0, 0, 1.0},     {svf, 0, 0, 0.25},   {svf, 0, 0, 3.0},     {svf, 1, 0, 1.0},     {svf, 1, 0, 0.3},
        {svf, 2, 0, 1.0},     {svf, 2, 0, 4.0},    {svf, 3, 0, 0.5},     {svf, 0, 64, 1.0},    {svf, 2, 100, 1.0},
        {svf, 7, 0, 1.0},
    };
    for (const row& r : rows)
    {
        const double hz = fc * r.at;
        const cplx s = normalised(hz, g);
        const double rho = r.resonance / 128.0;
        double expected;
        if (r.kind == ladder)
            expected = ladder_prototype(r.mode < 11 ? r.mode : 0, s);
        else
            expected = svf_prototype(r.mode < 4 ? r.mode : 0, s, 2.0 * (1.0 - 1.02 * rho));
        const double measured = tone_gain(r.kind, r.mode, 80, r.resonance, hz);
        EXPECT_NEAR(20.0 * std::log10(measured), 20.0 * std::log10(expected), 0.3)
            << (r.kind == ladder ? "ladder" : "svf") << " mode " << int(r.mode) << " resonance " << int(r.resonance)
            << " at " << r.at << " x cutoff";
    }
}

TEST(Filters, NotchesCancelAtTheCutoff)
{
    const double fc = cutoff_hz(80);
    EXPECT_LT(tone_gain(ladder, 10, 80, 0, fc), 0.01);
    EXPECT_LT(tone_gain(svf, 3, 80, 0, fc), 0.01);
}

TEST(Filters, OnePoleGainApproximatesTheTangent)
{
    for (float c : {0.001f, 0.1f, 0.3f, 0.4999f, 0.5f, 0.6f, 0.7f, 0.784f})
        EXPECT_NEAR(synth_dsp_filter_gain(c) / std::tan(std::numbers::pi * c / 2.0), 1.0, 0.002) << c;
}

TEST(Filters, KeyFollowMovesTheCutoffWithTheNote)
{
    // Low-pass 1 at a tone far above the cutoff: with key-follow 64 the note
    // changes nothing; with 127 twelve semitones up raise the cutoff by
    // 12 x 127/128 semitones, and the tone's gain with it.
    const double hz = 8000.0;
    EXPECT_DOUBLE_EQ(tone_gain(ladder, 0, 20, 0, hz, 40.0f, 64), tone_gain(ladder, 0, 20, 0, hz, 76.0f, 64));
    const auto cutoff_of = [](float note) {
        float pitches[SYNTH_DSP_PITCH_SOURCES] = {};
        pitches[1] = note;
        return synth_dsp_filter_cutoff(20, 127, pitches, nullptr, nullptr, SYNTH_DSP_KEY_FOLLOW_REFERENCE);
    };
    EXPECT_NEAR(cutoff_of(52.0f) / cutoff_of(40.0f), std::pow(2.0, 127.0 / 128.0), 0.01);
    for (float note : {40.0f, 52.0f})
        EXPECT_NEAR(tone_gain(ladder, 0, 20, 0, hz, note, 127),
                    ladder_prototype(0, normalised(hz, synth_dsp_filter_gain(cutoff_of(note)))), 0.002)
            << note;
}

TEST(Filters, LadderResonanceKeepsThePassbandAndFullResonanceOscillatesWithinTheSaturation)
{
    // Resonance 96 gives k = 4.01 x 0.75, and the input gain 1 + k/2 keeps the
    // low-pass 4 DC gain at (1 + k/2)/(1 + k) rather than 1/(1 + k); no
    // resonance passes DC at 1.
    const float k = 4.01f * 0.75f;
    const struct
    {
        uint8_t resonance;
        float dc_gain;
    } rows[] = {{96, (1.0f + 0.5f * k) / (1.0f + k)}, {0, 1.0f}};
    for (const auto& row : rows)
    {
        rig::fx_rig r(ladder);
        r.params[2] = 127;
        r.params[3] = 3;
        r.params[4] = 64;
        r.params[5] = row.resonance;
        r.params[6] = 64;
        rig::script_t dc;
        dc.input = rig::signal::dc;
        dc.amplitude = 0.01f;
        r.run(300, dc);
        EXPECT_NEAR(r.run(1, dc).main.back(), 0.01f * row.dc_gain, 1e-5f) << int(row.resonance);
    }

    // At full resonance (ladder k = 4.01, SVF damping -0.04) an impulse starts
    // an oscillation that does not die away and stays within the saturation's range.
    for (uint8_t kind : {ladder, svf})
    {
        rig::fx_rig r(kind);
        r.params[2] = 127;
        r.params[3] = kind == ladder ? 3 : 2;
        r.params[4] = 80;
        r.params[5] = 127;
        r.params[6] = 64;
        rig::script_t impulse;
        impulse.input = rig::signal::impulse;
        r.run(1, impulse);
        float first = 0.0f, last = 0.0f;
        for (int second = 0; second < 5; ++second)
        {
            last = rig::peak(r.run(1000, {}).main);
            if (second == 0)
                first = last;
            ASSERT_LE(last, 1.8f);
            if (kind == svf)
            {
                ASSERT_LE(std::fabs(static_cast<const synth_dsp_fx_filter_svf*>(r.module())->band), 1.0f);
            }
        }
        EXPECT_GT(last, kind == svf ? 0.1f : 0.01f) << int(kind); // the ladder's, barely past k = 4, grows slowly
        EXPECT_GT(last, 0.9f * first) << int(kind);
    }
}

TEST(Filters, AtFullResonanceSilenceStaysSilent)
{
    // Nothing seeds the self-oscillation: from rest, with no input, every mode
    // of both filters at full resonance puts out exact zeros, at any cutoff and
    // key-follow, on either bus. (An input sample of any size starts it, as above.)
    for (uint8_t kind : {ladder, svf})
        for (uint8_t mode = 0; mode < (kind == svf ? 4 : 11); ++mode)
            for (uint8_t cutoff : {0, 64, 100, 127})
                for (uint8_t keyfollow : {0, 64, 127})
                {
                    rig::fx_rig r(kind);
                    r.params[1] = mode % 2;
                    r.params[2] = 127;
                    r.params[3] = mode;
                    r.params[4] = cutoff;
                    r.params[5] = 127;
                    r.params[6] = keyfollow;
                    r.pitch_table[1] = 96.0f;
                    const auto out = r.run(100, {});
                    ASSERT_EQ(rig::peak(out.main), 0.0f) << int(kind) << " mode " << int(mode) << " cutoff " << int(cutoff);
                    ASSERT_EQ(rig::peak(out.aux), 0.0f) << int(kind) << " mode " << int(mode) << " cutoff " << int(cutoff);
                }
}

} // namespace
