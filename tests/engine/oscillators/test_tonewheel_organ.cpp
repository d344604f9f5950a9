// Drawbar organ: the tonewheel bank and wheel lists pinned to their gear
// ratios and footages, the drawbar curve and the registrations; then what
// sounds: silence where no drawbar speaks, the percussion drawbar, the click
// on every new integer note, the square-like low wheels, the pitch, and the
// saturator on the curves of the saturating gain stage.
#include "engine/catalogue/catalogue.h"
#include "engine/dsp/gain_stage.h"
#include "engine/oscillators/tonewheel_organ.h"

#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace
{

using organ = synth_dsp_osc_tonewheel_organ;

double wheel_hz(int wheel)
{
    return double(synth_dsp_tonewheel_increments[wheel]) * 48000.0;
}

const synth_dsp_tonewheel_note_t& wheel_list(int note)
{
    return synth_dsp_tonewheel_notes[note - SYNTH_DSP_TONEWHEEL_NOTE_LOW];
}

// An organ slot with the catalogue defaults, playing a note.
struct organ_rig
{
    rig::osc_rig r{25};

    explicit organ_rig(float note)
    {
        const metapatch_module_t& k = metapatch_osc_kinds[25];
        for (size_t p = 1; p < k.param_count; ++p)
            r.params[k.params[p].byte_position] = uint8_t(k.params[p].default_value);
        r.set_pitch(note);
    }
    organ& o() { return *static_cast<organ*>(r.module()); }

    // The slot's own drawbars alone, only the 8' pulled out, no click and no
    // percussion, and a low gain that keeps the saturator linear.
    void eight_foot_only()
    {
        r.params[organ::mix_byte] = 127;
        for (int j = 0; j < SYNTH_DSP_DRAWBARS; ++j)
            r.params[organ::first_drawbar_byte + j] = j == 2 ? 127 : 0;
        r.params[organ::click_byte] = 0;
        r.params[organ::percussion_byte] = 64;
        r.params[organ::gain_byte] = 20;
    }

    std::vector<float> play(int blocks, int gate_on = 0)
    {
        rig::script_t s;
        s.gate_on = gate_on;
        return r.run(blocks, s);
    }
};

} // namespace

// Wheel w runs at 20 Hz x ratio x teeth; below wheel 84 it is within 0.05 % of
// note w + 24, from 84 on it sounds 1.5 times the wheel an octave below.
TEST(DrawbarOrganTables, WheelsFollowTheGearRatios)
{
    const synth_dsp_tonewheel_ratio_t ratios[12] = {{85, 104}, {71, 82}, {67, 73},  {105, 108},
                                                    {103, 100}, {84, 77}, {74, 64}, {98, 80},
                                                    {96, 74},  {88, 64}, {67, 46}, {108, 70}};
    for (int s = 0; s < 12; ++s)
    {
        EXPECT_EQ(synth_dsp_tonewheel_ratios[s].numerator, ratios[s].numerator) << "pitch class " << s;
        EXPECT_EQ(synth_dsp_tonewheel_ratios[s].denominator, ratios[s].denominator) << "pitch class " << s;
    }
    EXPECT_EQ(synth_dsp_tonewheel_increments[9], float(55.0 / 48000.0));
    for (int w = 0; w < SYNTH_DSP_TONEWHEELS; ++w)
    {
        SCOPED_TRACE(testing::Message() << "wheel " << w);
        const double teeth = w < 84 ? std::pow(2.0, w / 12 + 1) : 192.0;
        const double hz = 20.0 * ratios[w % 12].numerator / ratios[w % 12].denominator * teeth;
        EXPECT_EQ(synth_dsp_tonewheel_increments[w], float(hz / 48000.0));
        if (w < 84)
            EXPECT_NEAR(hz / rig::note_hz(w + 24), 1.0, 0.0005);
        else
            EXPECT_NEAR(hz / wheel_hz(w - 12), 1.5, 1e-6);
    }
}

// The wheel lists: how many positions each note has, which are low wheels,
// the examples of foldback and of the footages missing at the top, and every
// drawbar on a wheel of its footage (folded by octaves into the bank).
TEST(DrawbarOrganTables, NotesPickTheirWheels)
{
    struct range
    {
        int first, last, positions, low_wheels;
    };
    const range ranges[] = {
        {24, 28, 8, 2}, {29, 35, 8, 1}, {36, 47, 9, 1}, {48, 78, 9, 0},  {79, 83, 8, 0},
        {84, 90, 7, 0}, {91, 95, 6, 0}, {96, 102, 5, 0}, {103, 108, 4, 0},
    };
    for (const range& r : ranges)
        for (int n = r.first; n <= r.last; ++n)
        {
            SCOPED_TRACE(testing::Message() << "note " << n);
            const synth_dsp_tonewheel_note_t& list = wheel_list(n);
            ASSERT_EQ(list.count, float(r.positions));
            int low = 0;
            uint16_t all = 0;
            for (int k = 0; k < SYNTH_DSP_DRAWBARS; ++k)
            {
                if (k >= r.positions)
                {
                    EXPECT_EQ(list.wheels[k], SYNTH_DSP_TONEWHEEL_NONE);
                    EXPECT_EQ(list.masks[k], 0);
                    continue;
                }
                const int w = list.wheels[k];
                ASSERT_LT(w, SYNTH_DSP_TONEWHEELS);
                low += w < SYNTH_DSP_TONEWHEEL_LOW_WHEELS;
                EXPECT_EQ(all & list.masks[k], 0) << "a drawbar on two positions";
                all = uint16_t(all | list.masks[k]);
                for (int j = 0; j < SYNTH_DSP_DRAWBARS; ++j)
                {
                    if ((list.masks[k] & (1u << j)) == 0)
                        continue;
                    EXPECT_EQ(((w - (n - 24) - synth_dsp_drawbar_offsets[j]) % 12 + 12) % 12, 0)
                        << "drawbar " << j << " on wheel " << w;
                }
            }
            EXPECT_EQ(low, r.low_wheels);
            const uint16_t missing = n == 108 ? 0x180 : n >= 103 ? 0x100 : 0;
            EXPECT_EQ(all, uint16_t(0x1FF & ~missing));
        }

    const uint8_t note60[9] = {24, 43, 36, 48, 55, 60, 64, 67, 72};
    EXPECT_TRUE(std::equal(note60, note60 + 9, wheel_list(60).wheels));
    const synth_dsp_tonewheel_note_t& note87 = wheel_list(87);
    const auto* k87 = std::find_if(note87.masks, note87.masks + 9, [](uint16_t m) { return m & (1u << 6); });
    EXPECT_EQ(note87.wheels[k87 - note87.masks], 79) << "note 87 folds its 1 3/5' from wheel 91";
    EXPECT_EQ(wheel_list(24).masks[0], 0b101) << "16' and 8' share a wheel below note 36";
}

TEST(DrawbarOrganTables, DrawbarCurveAndRegistrations)
{
    EXPECT_EQ(synth_dsp_drawbar_curve[0], 0.0f);
    for (int k = 1; k <= 8; ++k)
        EXPECT_FLOAT_EQ(synth_dsp_drawbar_curve[k], float(std::pow(10.0, -3.0 * (8 - k) / 20.0))) << k;
    EXPECT_EQ(synth_dsp_drawbar_curve[9], 1.0f);

    // FNV-1a over the 77 x 9 digits of the registrations as listed, in order.
    uint32_t h = 0x811C9DC5u;
    for (const synth_dsp_registration_t& row : synth_dsp_registrations)
        for (uint8_t digit : row)
        {
            ASSERT_LE(digit, 8);
            h = (h ^ digit) * 0x01000193u;
        }
    EXPECT_EQ(h, 0xC9584CB8u);
    const synth_dsp_registration_t row37 = {8, 8, 8, 4, 0, 0, 0, 8, 0}, row76 = {};
    EXPECT_EQ(synth_dsp_registrations[37], row37);
    EXPECT_EQ(synth_dsp_registrations[76], row76);
}

// The defaults play the half-way mix of registrations 37 and 38, and the
// slot's own drawbars do nothing until the mix rises above 0.
TEST(DrawbarOrgan, DefaultsPlayTheStoredRegistration)
{
    organ_rig a(60), b(60);
    ASSERT_TRUE(a.o().ownsAmplitude());
    for (int j = 0; j < SYNTH_DSP_DRAWBARS; ++j)
        b.r.params[organ::first_drawbar_byte + j] = 127;
    EXPECT_EQ(a.play(300), b.play(300));
    const float digits[9] = {8, 8, 8, 2, 2, 0, 0, 4, 0};
    for (int j = 0; j < SYNTH_DSP_DRAWBARS; ++j)
        EXPECT_NEAR(a.o().drawbar_levels[j], digits[j] / 8.0f, 1e-5f) << "drawbar " << j;
}

// Where no drawbar speaks there is nothing to carry the click or the
// percussion either: the organ is silent from the note-on on (which comes
// once every control has settled).
TEST(DrawbarOrgan, SilentWhereNoDrawbarSpeaks)
{
    struct row
    {
        const char* what;
        float note;
        int byte, value; // one change from the defaults
        bool sounds;
    };
    const row rows[] = {
        {"the defaults", 60, organ::gain_byte, 95, true},
        {"a note below the wheel lists", 20, organ::gain_byte, 95, false},
        {"a note above the wheel lists", 115, organ::gain_byte, 95, false},
        {"gain 0: no drive", 60, organ::gain_byte, 0, false},
        {"the slot's drawbars, all in", 60, -1, 0, false},
    };
    for (const row& c : rows)
    {
        SCOPED_TRACE(c.what);
        organ_rig g(c.note);
        if (c.byte < 0)
        {
            g.r.params[organ::mix_byte] = 127;
            for (int j = 0; j < SYNTH_DSP_DRAWBARS; ++j)
                g.r.params[organ::first_drawbar_byte + j] = 0;
        }
        else
        {
            g.r.params[c.byte] = uint8_t(c.value);
        }
        g.r.params[organ::click_byte] = 127;
        g.r.params[organ::percussion_byte] = 127;
        const std::vector<float> out = g.play(500, 300);
        const float loudest = rig::peak(std::span<const float>(out).subspan(300 * SYNTH_DSP_BLOCK));
        if (c.sounds)
            EXPECT_GT(loudest, 0.05f);
        else
            EXPECT_EQ(loudest, 0.0f);
    }
}

// The percussion sounds on the 4' to the right of the centre, on the 2 2/3'
// to the left, not at all at the centre.
TEST(DrawbarOrgan, PercussionTakesItsDrawbar)
{
    struct row
    {
        uint8_t byte;
        bool four_foot, two_and_two_thirds;
    };
    const row rows[] = {{64, false, false}, {127, true, false}, {0, false, true}};
    for (const row& c : rows)
    {
        SCOPED_TRACE(testing::Message() << "percussion byte " << int(c.byte));
        organ_rig g(60);
        g.eight_foot_only();
        g.r.params[organ::percussion_byte] = c.byte;
        const std::vector<float> out = g.play(116, 100);
        const std::span<const float> attack = std::span<const float>(out).subspan(100 * SYNTH_DSP_BLOCK);
        const double fundamental = rig::tone_amplitude(attack, wheel_hz(36));
        const double four = rig::tone_amplitude(attack, wheel_hz(48)) / fundamental;
        const double twothirds = rig::tone_amplitude(attack, wheel_hz(55)) / fundamental;
        EXPECT_EQ(four > 0.3, c.four_foot) << four;
        EXPECT_EQ(twothirds > 0.3, c.two_and_two_thirds) << twothirds;
        EXPECT_LT(std::min(four, twothirds), 0.01);
    }
}

// The click sounds whenever the integer note changes: a note-on, a step or
// glide across a semitone, but not a bend within one. It rides on the
// 1 1/3', which has no wheel at note 108. Heard as the difference the click
// level makes.
TEST(DrawbarOrgan, ClicksOnEveryNewIntegerNote)
{
    struct row
    {
        float from, to;
        bool retrigger; // gate off and on again
        bool clicks;
    };
    const row rows[] = {
        {60, 61, false, true},  {60, 60.9f, false, false}, {60.5f, 59.5f, false, true},
        {60, 60, true, true},   {107, 108, false, false},
    };
    for (const row& c : rows)
    {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << (c.retrigger ? ", again" : ""));
        std::vector<float> after[2];
        for (int click : {0, 1})
        {
            organ_rig g(c.from);
            g.eight_foot_only();
            g.r.params[organ::click_byte] = click ? 127 : 0;
            g.play(200); // the note-on's click has died away
            g.r.set_pitch(c.to);
            rig::script_t s;
            s.gate_on = c.retrigger ? 5 : 0;
            const std::vector<float> out = g.r.run(21, s);
            after[click].assign(out.begin() + 5 * SYNTH_DSP_BLOCK, out.end());
        }
        std::vector<float> difference(after[0].size());
        for (size_t i = 0; i < difference.size(); ++i)
            difference[i] = after[1][i] - after[0][i];
        const double heard = rig::rms(difference) / rig::rms(after[0]);
        if (c.clicks)
            EXPECT_GT(heard, 0.1);
        else
            EXPECT_EQ(heard, 0.0);
    }
}

// The twelve lowest wheels sound as band-limited squares: their 3rd and 5th
// harmonics at 1/3 and 1/5, and every position of such a note carries the
// square's 4/pi on its fundamental; from note 48 on there are none.
TEST(DrawbarOrgan, LowWheelsSoundAsSquares)
{
    struct row
    {
        int note;
        double third, fifth; // relative to the 8' wheel's fundamental
    };
    const row rows[] = {{30, 1.0 / 3.0, 1.0 / 5.0}, {47, 0.0, 0.0}, {48, 0.0, 0.0}};
    double eight_foot[128] = {};
    for (const row& c : rows)
    {
        SCOPED_TRACE(testing::Message() << "note " << c.note);
        organ_rig g(float(c.note));
        g.eight_foot_only();
        g.play(300);
        const std::vector<float> out = g.play(100);
        const double f = wheel_hz(c.note - 24);
        eight_foot[c.note] = rig::tone_amplitude(out, f);
        EXPECT_NEAR(rig::tone_amplitude(out, 3.0 * f) / eight_foot[c.note], c.third, 0.005);
        EXPECT_NEAR(rig::tone_amplitude(out, 5.0 * f) / eight_foot[c.note], c.fifth, 0.005);
    }
    // Note 47's 16' wheel is low, so its 8' carries 4/pi; note 48 has no low wheel.
    EXPECT_NEAR(eight_foot[47] / eight_foot[48], 4.0 / M_PI, 0.01);
}

TEST(DrawbarOrgan, PlaysA4At440)
{
    organ_rig g(69);
    g.eight_foot_only();
    g.play(100);
    EXPECT_NEAR(rig::cents(rig::frequency_autocorrelation(g.play(200), 100.0, 1000.0), 440.0), 0.0, 0.5);
}

// The saturator reads the curves of the saturating gain stage, at 0.9 (1 - (1 - gain)^2).
TEST(DrawbarOrgan, SaturatorDrivesThroughTheGainStageCurves)
{
    for (uint8_t gain : {0, 64, 95, 127})
    {
        SCOPED_TRACE(testing::Message() << "gain byte " << int(gain));
        organ_rig g(60);
        g.r.params[organ::gain_byte] = gain;
        g.play(400);
        const float o = 1.0f - synth_dsp_unit(gain);
        const synth_dsp_gain_targets_t t = synth_dsp_gain_targets(0.9f - 0.9f * o * o);
        EXPECT_NEAR(g.o().saturator.pre, t.pre, 1e-4f * t.pre + 1e-6f);
        EXPECT_NEAR(g.o().saturator.post, t.post, 1e-4f * t.post);
    }
}
