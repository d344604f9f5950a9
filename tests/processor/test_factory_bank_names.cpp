// Factory patches whose names promise a character, each held to it: a sweep
// sweeps, a pluck decays, a bell rings inharmonically, a wind plays in tune, a
// wheel vibrato is still there seconds into the note, a buzz is rich in
// harmonics, a drum ends without a DC plateau. Each measure is taken on a
// single note held from a fresh start, the shortest span that shows it.
#include "bank_measures.h"
#include "processor_rig.h"
#include "tests/support/dsp_analysis.h"
#include "tests/support/sweep_sample.h"
#include "tools/bankaudition/bank_phrase.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr double RATE = bank_phrase::RATE;
constexpr int MIDDLE_C = 60;
constexpr int MOD_WHEEL = 1;

bank_phrase::entry_t entry_named(const std::string& name)
{
    for (const auto& e : bank_phrase::read_index(ORVANE_FACTORY_BANK_INDEX))
        if (e.name == name)
            return e;
    ADD_FAILURE() << "no patch named " << name;
    return {};
}

bank_phrase::segment_t held(const std::string& name, double seconds, int wheel = 0, int note = MIDDLE_C,
                            double release_at = -1.0)
{
    prig::ensureJuce();
    return bank_phrase::hold(entry_named(name), note, seconds, {{MOD_WHEEL, wheel}}, release_at);
}

using bank_measure::mid;
using bank_measure::partials;
using bank_measure::spectrum;

double level_db(const bank_phrase::segment_t& s, double from, double to)
{
    return bank_phrase::decibels(rig::rms(mid(s, from, to)));
}

// Power-weighted mean frequency of [from, to).
double centre_hz(const bank_phrase::segment_t& s, double from, double to)
{
    const std::vector<double> m = spectrum(s, from, to);
    double weighted = 0.0, total = 0.0;
    for (size_t k = 1; k < m.size(); ++k)
    {
        weighted += bank_measure::bin_hz(m, double(k)) * m[k] * m[k];
        total += m[k] * m[k];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

double pitch_hz(const bank_phrase::segment_t& s, double from, double to, double low, double high)
{
    return rig::frequency_autocorrelation(mid(s, from, to), low, high);
}

// The pitch, in cents from `reference_hz`, of the partial near it in 50 ms
// windows every 25 ms over [from, to): the frequency within `reach` cents
// where that partial is strongest (a coarse scan, then a fine one), so
// detuned layers, chorus and sub-octaves do not confuse it. Windows quieter
// than `floor_db` below the loudest are left out.
std::vector<double> pitch_track(const bank_phrase::segment_t& s, double from, double to, double reference_hz,
                                double reach = 150.0, double floor_db = -400.0)
{
    struct window_t
    {
        double cents, level;
    };
    std::vector<window_t> windows;
    for (double at = from; at + 0.05 <= to; at += 0.025)
    {
        const std::vector<float> window = mid(s, at, at + 0.05);
        const auto strongest = [&](double centre, double span, double step) {
            double best = centre, loudest = -1.0;
            for (double c = centre - span; c <= centre + span; c += step)
            {
                const double a = rig::tone_amplitude(window, reference_hz * std::exp2(c / 1200.0));
                if (a > loudest)
                {
                    loudest = a;
                    best = c;
                }
            }
            return best;
        };
        windows.push_back({strongest(strongest(0.0, reach, 10.0), 10.0, 1.0), bank_phrase::decibels(rig::rms(window))});
    }
    double loudest = -400.0;
    for (const window_t& w : windows)
        loudest = std::max(loudest, w.level);
    std::vector<double> track;
    for (const window_t& w : windows)
        if (w.level >= loudest + floor_db)
            track.push_back(w.cents);
    return track;
}

// Half the range of the pitch track over [from, to), in cents.
double vibrato_cents(const bank_phrase::segment_t& s, double from, double to, double reference_hz)
{
    const std::vector<double> track = pitch_track(s, from, to, reference_hz);
    if (track.empty())
        return 0.0;
    const auto [lowest, highest] = std::minmax_element(track.begin(), track.end());
    return 0.5 * (*highest - *lowest);
}

// A sweep sweeps: the spectral centre of the held bass note falls as the synced
// oscillator's sweep closes.
TEST(FactoryBankNames, SyncSweepBassSweeps)
{
    const auto s = held("Sync Sweep Bass", 1.0, 0, 36);
    const double start = centre_hz(s, 0.05, 0.2), settled = centre_hz(s, 0.8, 0.95);
    std::printf("Sync Sweep Bass: spectral centre %.0f Hz -> %.0f Hz\n", start, settled);
    EXPECT_GE(start / settled, 2.0) << "the sweep moves the spectrum less than an octave";
}

// Plucked and struck notes decay while held, a piano's string rings on after
// the hammer: the level of a 50 ms window at `at` seconds against the first.
TEST(FactoryBankNames, PlucksDecayAndStringsRing)
{
    struct decay_case
    {
        const char* name;
        double at;
        double fall_at_least, fall_at_most; // dB
    };
    const decay_case cases[] = {
        {"FM Pluck Bass", 1.3, 15.0, 80.0},
        {"Nylon Pluck", 1.3, 12.0, 80.0},
        {"Hammer Piano", 0.5, 0.0, 12.0}, // rings, not a thud
        {"Hammer Piano", 1.3, 3.0, 40.0}, // and fades like a string
    };
    for (const decay_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto s = held(c.name, c.at + 0.05);
        const double fall = level_db(s, 0.0, 0.05) - level_db(s, c.at, c.at + 0.05);
        std::printf("%s: %.1f dB below the strike after %.1f s\n", c.name, fall, c.at);
        EXPECT_GE(fall, c.fall_at_least);
        EXPECT_LE(fall, c.fall_at_most);
    }
}

// A bell's partials are not a harmonic series: some strong partials lie well
// between the whole multiples of the lowest one. Two bells of the bank keep
// apart: a handbell is tuned, its lowest partial (the hum) at the note and a
// strong one at its twelfth (three times the note); the ring modulator's bell
// rings its sums and differences instead, sharing at most one of its strong
// partials (within 1.5%) with the handbell.
TEST(FactoryBankNames, BellsRingInharmonicallyAndApart)
{
    std::vector<std::vector<double>> found;
    for (const char* name : {"Ring Mod Bell", "Handbells"})
    {
        SCOPED_TRACE(name);
        const auto s = held(name, 0.9);
        found.push_back(partials(s, 0.05, 0.9, -30.0));
        const std::vector<double>& p = found.back();
        ASSERT_FALSE(p.empty());
        int off_the_series = 0;
        std::printf("%s: partials within 30 dB of the strongest, over the lowest:", name);
        for (double f : p)
        {
            const double ratio = f / p.front();
            std::printf(" %.2f", ratio);
            off_the_series += std::fabs(ratio - std::round(ratio)) >= 0.1 ? 1 : 0;
        }
        std::printf(" (lowest %.1f Hz)\n", p.front());
        EXPECT_GE(off_the_series, 2) << "a harmonic series, not a bell";
    }
    const std::vector<double>& ring = found[0];
    const std::vector<double>& hand = found[1];
    const auto near = [](const std::vector<double>& among, double hz, double tolerance) {
        return std::any_of(among.begin(), among.end(), [&](double f) { return std::fabs(f / hz - 1.0) <= tolerance; });
    };
    const double c4 = rig::note_hz(MIDDLE_C);
    const int shared = int(std::count_if(ring.begin(), ring.end(), [&](double f) { return near(hand, f, 0.015); }));
    std::printf("Handbells: hum %+.1f cents from C4, twelfth %s; partials shared with Ring Mod Bell: %d of %zu\n",
                rig::cents(hand.front(), c4), near(hand, 3.0 * c4, 0.015) ? "present" : "missing", shared,
                ring.size());
    EXPECT_LE(std::fabs(rig::cents(hand.front(), c4)), 25.0) << "the handbell's hum is not the note";
    EXPECT_TRUE(near(hand, 3.0 * c4, 0.015)) << "no twelfth in the handbell";
    EXPECT_LE(shared, 1) << "the two bells ring the same partials";
}

// A swell swells: a held chord note takes at least two seconds to come within
// 1 dB of its loudest (100 ms windows), and is still at least 10 dB below it
// half a second in.
TEST(FactoryBankNames, RisingSwellSwells)
{
    const double seconds = 5.0, window = 0.1;
    const auto s = held("Rising Swell", seconds);
    std::vector<double> levels;
    for (double at = 0.0; at + window <= seconds; at += window)
        levels.push_back(level_db(s, at, at + window));
    const double loudest = *std::max_element(levels.begin(), levels.end());
    const size_t full = size_t(std::find_if(levels.begin(), levels.end(), [&](double l) { return l >= loudest - 1.0; }) -
                               levels.begin());
    const double at_half_second = levels[size_t(0.5 / window)];
    std::printf("Rising Swell: within 1 dB of its loudest after %.1f s, %.1f dB below it at 0.5 s\n",
                double(full) * window, loudest - at_half_second);
    EXPECT_GE(double(full) * window, 2.0) << "at full level too soon";
    EXPECT_GE(loudest - at_half_second, 10.0) << "starts too loud to swell";
}

// A steel pan is tuned harmonically: at middle C every partial within 30 dB
// of the strongest lies within 2% of a whole multiple of the note, none below it.
TEST(FactoryBankNames, SteelPanIsTunedHarmonically)
{
    const auto s = held("Steel Pan", 0.6);
    const double c4 = rig::note_hz(MIDDLE_C);
    std::printf("Steel Pan: partials within 30 dB of the strongest, over C4:");
    for (double f : partials(s, 0.05, 0.6, -30.0))
    {
        const double ratio = f / c4;
        std::printf(" %.2f", ratio);
        EXPECT_GE(ratio, 0.98) << "a partial below the note";
        EXPECT_LE(std::fabs(ratio / std::round(ratio) - 1.0), 0.02) << "a partial off the harmonic series: " << ratio;
    }
    std::printf("\n");
}

// A wind model played at middle C sounds middle C.
TEST(FactoryBankNames, WindsPlayInTune)
{
    for (const char* name : {"Duduk"})
    {
        SCOPED_TRACE(name);
        const auto s = held(name, 1.4);
        const double hz = pitch_hz(s, 0.7, 1.4, 150.0, 400.0);
        const double off = rig::cents(hz, rig::note_hz(MIDDLE_C));
        std::printf("%s: C4 at %.2f Hz, %+.1f cents\n", name, hz, off);
        EXPECT_LE(std::fabs(off), 10.0);
    }
}

// A vibrato that fades in is still there seconds into the note: with the wheel
// up, the pitch swings by at least 10 cents from 3 s on (where the wheel sets
// the depth, by at least 10 cents more than with the wheel down). Under
// emulation and the sanitizers the patches take the sweep's sample.
TEST(FactoryBankNames, VibratoLastsWithTheWheelUp)
{
    struct vibrato_case
    {
        const char* name;
        int sounding_note; // where the partial the measure follows lies
        bool wheel_sets_depth;
    };
    const vibrato_case cases[] = {
        {"Wheel Vibrato", MIDDLE_C, true},   {"Square Lead", MIDDLE_C, false},    {"Fretless Bass", 48, true},
        {"PWM Chorus Lead", MIDDLE_C, true}, {"Fat Ladder Lead", MIDDLE_C, true},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        if (!sweep::take(index))
            continue;
        const vibrato_case& c = cases[index];
        SCOPED_TRACE(c.name);
        const double hz = rig::note_hz(c.sounding_note);
        const double up = vibrato_cents(held(c.name, 4.0, 127), 3.0, 4.0, hz);
        const double down = c.wheel_sets_depth ? vibrato_cents(held(c.name, 4.0, 0), 3.0, 4.0, hz) : 0.0;
        std::printf("%s: vibrato from 3 s %.1f cents with the wheel up, %.1f down\n", c.name, up, down);
        EXPECT_GE(up, 10.0) << "the vibrato has faded out";
        EXPECT_GE(up - down, 10.0) << "the wheel does not deepen the vibrato";
    }
}

// A buzz and a phaser pad are rich in partials (not two near-sines), and the
// pad holds its level through the note.
TEST(FactoryBankNames, BuzzAndPhaserAreRichAndHold)
{
    struct rich_case
    {
        const char* name;
        size_t partials_at_least; // within 40 dB of the strongest
    };
    for (const rich_case& c : {rich_case{"Buzz Lead", 20}, rich_case{"Phaser Pad", 10}})
    {
        SCOPED_TRACE(c.name);
        const auto s = held(c.name, 3.0);
        const size_t count = partials(s, 0.5, 1.0, -40.0).size();
        const double sag = level_db(s, 1.5, 1.6) - level_db(s, 2.9, 3.0);
        std::printf("%s: %zu partials within 40 dB, spectral centre %.0f Hz, level from 1.5 s to 2.9 s %+.1f dB\n",
                    c.name, count, centre_hz(s, 0.5, 1.0), -sag);
        EXPECT_GE(count, c.partials_at_least);
        EXPECT_LE(sag, 6.0) << "fades while held";
    }
}

// A kick dies away without a stretch of DC (a plateau: the wave keeps one sign
// for 0.1 s, three periods of the lowest kick, while above -100 dBFS), and once
// exactly silent it stays silent while the key is held (no blip after).
TEST(FactoryBankNames, KicksEndWithoutADcPlateau)
{
    for (const char* name : {"Analog Kick", "Crushed Kick"})
    {
        SCOPED_TRACE(name);
        const auto s = held(name, 1.5);
        const std::vector<float> m = mid(s, 0.0, 1.5);
        size_t longest = 0, run = 0, first_silent = m.size();
        for (size_t i = 1; i < m.size(); ++i)
        {
            const bool same_sign = std::fabs(m[i]) > 1e-5f && (m[i] > 0.0f) == (m[i - 1] > 0.0f);
            run = same_sign ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const size_t quiet = size_t(0.05 * RATE); // exactly silent this long is silent
        for (size_t i = 0, zeros = 0; i < m.size() && first_silent == m.size(); ++i)
        {
            zeros = m[i] == 0.0f ? zeros + 1 : 0;
            if (zeros == quiet)
                first_silent = i;
        }
        const bool stays = std::all_of(m.begin() + std::ptrdiff_t(first_silent), m.end(),
                                       [](float x) { return x == 0.0f; });
        std::printf("%s: longest stretch of one sign %.3f s, exactly silent after %.2f s\n", name,
                    double(longest) / RATE, s.silent_after());
        EXPECT_LT(double(longest) / RATE, 0.1) << "a DC plateau";
        EXPECT_TRUE(stays) << "sounds again after falling silent";
    }
}

// A tempo-synced ping-pong delay repeats the note at its own pitch: after a
// short note, four in five of the 50 ms windows within 30 dB of the loudest
// echo lie within 30 cents of the note (a delay time that glides bends whole
// echoes by hundreds of cents; a window across the start of an echo may read
// wrong on its own). Under emulation and the sanitizers the patches take the
// sweep's sample.
TEST(FactoryBankNames, SyncedEchoesKeepThePitch)
{
    const char* const names[] = {"Bit Pluck", "PWM Chorus Lead"};
    for (size_t index = 0; index < std::size(names); ++index)
    {
        if (!sweep::take(index))
            continue;
        const char* name = names[index];
        SCOPED_TRACE(name);
        const double release = 0.3;
        const auto s = held(name, 1.6, 0, MIDDLE_C, release);
        const std::vector<double> echoes = pitch_track(s, release + 0.05, 1.6, rig::note_hz(MIDDLE_C), 600.0, -30.0);
        ASSERT_FALSE(echoes.empty());
        const double in_tune = double(std::count_if(echoes.begin(), echoes.end(),
                                                    [](double c) { return std::fabs(c) <= 30.0; })) /
                               double(echoes.size());
        const auto [lowest, highest] = std::minmax_element(echoes.begin(), echoes.end());
        std::printf("%s: %.0f%% of the echo windows within 30 cents of the note (all from %+.0f to %+.0f)\n", name,
                    100.0 * in_tune, *lowest, *highest);
        EXPECT_GE(in_tune, 0.8) << "the echoes glide";
    }
}

} // namespace
