// Resonator effects: the bus excites the current voice at the pitch bytes'
// pitch; "mono" triggers rotate the voices; send and dry/wet frame them; the
// quality and voice-count bytes; the string's work memory.
#include "engine/dsp/shared_random.h"
#include "engine/effects/resonators.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

constexpr uint8_t modal_kind = 1, string_kind = 2;
constexpr int send_byte = 2, dry_wet_byte = 3, voices_byte = 8, quality_byte = 12;

// A resonator effect on the Main bus fed with noise, fully wet, at pitch `note`.
struct resonator_fx_rig : rig::fx_rig
{
    explicit resonator_fx_rig(uint8_t kind, float note = 57.0f) : rig::fx_rig(kind)
    {
        params[1] = 0;
        params[send_byte] = 127;
        params[dry_wet_byte] = 127;
        params[4] = kind == modal_kind ? 36 : 0; // modal: harmonic modes
        params[5] = 64;
        params[6] = kind == modal_kind ? 80 : 10;
        params[7] = kind == modal_kind ? 0 : 40; // modal: every mode at full amplitude
        params[voices_byte] = 1;
        params[9] = 1;
        params[10] = 64;
        params[11] = 64;
        params[quality_byte] = 0;
        pitch_table[1] = note;
    }
    template <class T>
    T& fx()
    {
        return *static_cast<T*>(module());
    }
    std::vector<float> play(int blocks, std::vector<std::pair<int, int>> triggers = {}, float amplitude = 0.2f)
    {
        rig::script_t s;
        s.input = rig::signal::noise;
        s.amplitude = amplitude;
        s.triggers = std::move(triggers);
        return run(blocks, s).main;
    }
};

template <class F>
void for_both(F f)
{
    for (uint8_t kind : {modal_kind, string_kind})
    {
        SCOPED_TRACE(kind == modal_kind ? "modal" : "string");
        f(kind);
    }
}

template <class F>
auto with_fx(resonator_fx_rig& r, uint8_t kind, F f)
{
    return kind == modal_kind ? f(r.fx<synth_dsp_fx_modal_resonator>().resonator)
                              : f(r.fx<synth_dsp_fx_string_resonator>().resonator);
}

double level_at(const std::vector<float>& x, size_t from, double note)
{
    return rig::tone_amplitude(std::span<const float>(x).subspan(from, 4800), rig::note_hz(note));
}

// What voice i of the effect holds: the energy of its mode states or of its delay line.
double voice_energy(resonator_fx_rig& r, uint8_t kind, int i)
{
    double e = 0;
    if (kind == modal_kind)
    {
        for (const synth_dsp_modal_group_t& g : r.fx<synth_dsp_fx_modal_resonator>().resonator.voices[i].groups)
            for (int lane = 0; lane < 4; ++lane)
                e += double(g.s1[lane]) * g.s1[lane] + double(g.s2[lane]) * g.s2[lane];
    }
    else
    {
        const float* line = r.fx<synth_dsp_fx_string_resonator>().resonator.voices[i].delay_line;
        for (uint32_t n = 0; n < SYNTH_DSP_STRING_DELAY_FLOATS; ++n)
            e += double(line[n]) * line[n];
    }
    return e;
}

} // namespace

// Without triggers the effect is one resonator that follows the pitch source.
TEST(ResonatorEffects, FollowThePitchSource)
{
    for_both([](uint8_t kind) {
        for (float note : {52.0f, 64.0f})
        {
            resonator_fx_rig r(kind, note);
            const std::vector<float> out = r.play(300);
            if (kind == modal_kind)
            {
                EXPECT_GT(level_at(out, 9600, note), 3.0 * level_at(out, 9600, note + 2.5)) << note;
                EXPECT_GT(level_at(out, 9600, note), 3.0 * level_at(out, 9600, note - 2.5)) << note;
            }
            else
            {
                const double measured =
                    rig::frequency_autocorrelation(std::span<const float>(out).subspan(4800, 9600), 50.0, 2000.0);
                EXPECT_NEAR(rig::cents(measured, rig::note_hz(note)), 0.0, 10.0) << note;
            }
            with_fx(r, kind, [](auto& o) {
                EXPECT_EQ(o.triggers, 0u);
                EXPECT_EQ(o.frequencies[1], 0.0f);
                return 0;
            });
        }
        // The semitone and fine bytes and a tuning table move it like an oscillator's.
        resonator_fx_rig r(kind, 57.0f);
        r.params[10] = 69;  // +5
        r.params[11] = 127; // +1
        synth_dsp_tuning_table_t tuning = synth_dsp_equal_tuning;
        tuning.semitones[63] = 65; // note 63 sounds as 65
        r.tuning_table = &tuning;
        r.play(1);
        with_fx(r, kind, [](auto& o) {
            EXPECT_FLOAT_EQ(o.frequencies[0], float(rig::note_hz(65.0) / 48000.0));
            return 0;
        });
    });
}

// With three voices, three "mono" triggers leave three resonances ringing at
// three pitches; only the newest hears the bus, the others decay.
TEST(ResonatorEffects, TriggersLeaveResonancesRinging)
{
    for_both([](uint8_t kind) {
        resonator_fx_rig r(kind, 52.0f);
        r.params[voices_byte] = 3;
        r.params[6] = kind == modal_kind ? 60 : 80;
        std::vector<float> out;
        for (float note : {52.0f, 59.0f, 64.0f})
        {
            r.pitch_table[1] = note;
            out = r.play(150, {{0, 1}});
        }
        with_fx(r, kind, [](auto& o) {
            EXPECT_EQ(o.triggers, 3u);
            EXPECT_FLOAT_EQ(o.frequencies[1], float(rig::note_hz(52.0) / 48000.0));
            EXPECT_FLOAT_EQ(o.frequencies[2], float(rig::note_hz(59.0) / 48000.0));
            EXPECT_FLOAT_EQ(o.frequencies[0], float(rig::note_hz(64.0) / 48000.0));
            return 0;
        });
        for (double note : {52.0, 59.0, 64.0})
            EXPECT_GT(level_at(out, 0, note), 1e-4) << note;
        const double before[3] = {voice_energy(r, kind, 0), voice_energy(r, kind, 1), voice_energy(r, kind, 2)};
        r.play(1500);
        EXPECT_LT(voice_energy(r, kind, 1), 0.01 * before[1]); // left behind: decays
        EXPECT_LT(voice_energy(r, kind, 2), 0.01 * before[2]);
        EXPECT_GT(voice_energy(r, kind, 0), 0.1 * before[0]); // current: fed
    });
}

TEST(ResonatorEffects, SendAndDryWet)
{
    for_both([](uint8_t kind) {
        {
            SCOPED_TRACE("send 0: the resonators get silence");
            resonator_fx_rig r(kind);
            r.params[send_byte] = 0;
            const std::vector<float> out = r.play(200);
            EXPECT_EQ(rig::peak(std::span<const float>(out).subspan(8000)), 0.0f); // once the dry/wet is all wet
        }
        {
            SCOPED_TRACE("dry/wet 0 leaves the bus as it is however the resonators ring");
            resonator_fx_rig r(kind);
            r.params[dry_wet_byte] = 0;
            r.feed_aux = true;
            const auto out = r.run(100, [] {
                rig::script_t s;
                s.input = rig::signal::noise;
                return s;
            }());
            EXPECT_EQ(out.main, out.aux);
        }
        {
            SCOPED_TRACE("bus 1 processes the Aux bus and leaves the Main bus");
            resonator_fx_rig r(kind);
            r.params[1] = 1;
            r.feed_aux = true;
            rig::script_t s;
            s.input = rig::signal::noise;
            s.amplitude = 0.2f;
            const auto out = r.run(100, s);
            EXPECT_NE(out.main, out.aux);
            rig::fx_rig dry(uint8_t(0));
            dry.feed_aux = true;
            EXPECT_EQ(out.main, dry.run(100, s).main);
        }
    });
}

// Quality byte 4 renders 24 modes, 0 renders 4, any byte above 4 renders 8;
// the voice-count byte maps as the oscillators' does.
TEST(ResonatorEffects, QualityAndVoiceCountBytes)
{
    const double f0 = rig::note_hz(40.0);
    // Amplitude of harmonic h with the quality byte, fed quietly so the limiter stays linear.
    const auto harmonic = [f0](uint8_t quality, int h) {
        resonator_fx_rig r(modal_kind, 40.0f);
        r.params[quality_byte] = quality;
        r.params[5] = 127;
        r.params[6] = 30;
        const std::vector<float> out = r.play(250, {}, 0.005f);
        return rig::tone_amplitude(std::span<const float>(out).subspan(4800), h * f0);
    };
    enum relation
    {
        louder,     // a mode there with this byte, none with the other
        quieter,    // the other way round
        comparable, // a mode there with both
    };
    const struct
    {
        uint8_t quality;
        int h;
        uint8_t other;
        relation r;
    } cases[] = {
        {4, 24, 0, louder}, {4, 5, 0, louder},   {0, 4, 4, comparable},
        {0, 5, 4, quieter}, {9, 8, 0, louder},   {9, 9, 4, quieter},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "quality " << int(c.quality) << " harmonic " << c.h);
        const double a = harmonic(c.quality, c.h), b = harmonic(c.other, c.h);
        if (c.r == louder)
            EXPECT_GT(a, 10.0 * b);
        else if (c.r == quieter)
            EXPECT_LT(a, 0.1 * b);
        else
            EXPECT_NEAR(a / b, 1.0, 0.5);
    }
    const struct
    {
        uint8_t kind, byte;
        uint64_t count;
    } counts[] = {{string_kind, 0, 1}, {string_kind, 7, 2}, {modal_kind, 0, 1}, {modal_kind, 7, 3}};
    for (const auto& c : counts)
    {
        resonator_fx_rig r(c.kind);
        r.params[voices_byte] = c.byte;
        r.play(1);
        with_fx(r, c.kind, [&](auto& o) {
            EXPECT_EQ(o.voice_count, c.count) << int(c.kind) << " " << int(c.byte);
            return 0;
        });
    }
}

TEST(ResonatorEffects, StringWorkMemory)
{
    resonator_fx_rig r(string_kind);
    const size_t used = 3 * SYNTH_DSP_STRING_VOICE_WORK_SIZE;
    EXPECT_TRUE(r.memory().work_zero(0, used));
    EXPECT_TRUE(r.memory().work_untouched(used, 4096));
    r.params[voices_byte] = 3;
    r.play(60, {{0, 1}, {20, 1}, {40, 1}});
    EXPECT_TRUE(r.memory().work_untouched(used, 4096));
    resonator_fx_rig m(modal_kind);
    EXPECT_TRUE(m.memory().work_untouched(0, 4096)); // the modal keeps nothing there
}

// The voice groups resonator effects only where synth_dsp_fx_may_draw says
// a block draws no shared random value: the string's loop jitter (a
// structure above about 0.82, smoothed over blocks) draws, the modal effect
// never does. Whether a block drew is told by the next value of a reseeded
// stream.
TEST(ResonatorEffects, DrawOnlyWhereTheySayTheyMay)
{
    // Runs of structure bytes: up to full (the jitter starts), back down (it
    // stops once the smoothed structure falls), around the threshold, and a
    // modulated byte.
    const struct
    {
        uint8_t structure;
        int blocks;
    } runs[] = {{0, 8}, {127, 40}, {0, 60}, {100, 40}, {110, 40}, {64, 40}, {128 + 3, 4}};
    for_both([&](uint8_t kind) {
        resonator_fx_rig r(kind, 45.0f);
        int draws = 0, quiet = 0;
        for (const auto& run : runs)
            for (int b = 0; b < run.blocks; ++b)
            {
                r.params[4] = run.structure;
                const bool may = synth_dsp_fx_may_draw(kind, r.module(), r.params);
                synth_dsp_seed_shared_random(77);
                r.play(1);
                const uint32_t after = nextSharedRandom();
                synth_dsp_seed_shared_random(77);
                const bool drew = after != nextSharedRandom();
                EXPECT_TRUE(may || !drew) << "structure " << int(run.structure) << ", block " << b;
                draws += drew;
                quiet += !may;
            }
        EXPECT_GT(quiet, 0);
        if (kind == string_kind)
            EXPECT_GT(draws, 0);
        else
            EXPECT_EQ(draws, 0);
    });
}
