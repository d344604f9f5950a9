/*
 * Builds the organ's constant tables at compile time: each wheel's phase increment per sample,
 * each note's list of wheels with the drawbars that feed each one, and the stored registrations as
 * drawbar levels. The wheel ratios and drawbar offsets feed the first two builders. render() sums,
 * for each position of a note's list, the drawbars whose mask bits are set, and blends two
 * neighbouring registration rows.
 */
#include "engine/oscillators/tonewheel_organ_tables.h"

// Twelve fractions, one per semitone of the octave, reused by every octave of wheels: wheel w
// takes entry w % 12.
constexpr synth_dsp_tonewheel_ratio_t synth_dsp_tonewheel_ratios[12] = {
    {85, 104}, {71, 82}, {67, 73}, {105, 108}, {103, 100}, {84, 77},
    {74, 64},  {98, 80}, {96, 74}, {88, 64},   {67, 46},   {108, 70},
};

// Semitone offsets added to the note's 8' wheel, one per drawbar; drawbar j sets bit j of a
// position's mask.
constexpr int8_t synth_dsp_drawbar_offsets[SYNTH_DSP_DRAWBARS] = {-12, 7, 0, 12, 19, 24, 28, 31, 36};

// Read at 8 times a drawbar level, interpolating linearly; the repeated last entry lets a level of
// 1 (index 8) read index 9.
constexpr float synth_dsp_drawbar_curve[SYNTH_DSP_DRAWBAR_CURVE_SIZE] = {
    0.0f,         0.0891250968f, 0.125892535f, 0.177827939f, 0.251188636f,
    0.354813397f, 0.501187205f,  0.707945764f, 1.0f,         1.0f,
};

namespace
{

constexpr std::array<float, SYNTH_DSP_TONEWHEELS> make_increments()
{
    std::array<float, SYNTH_DSP_TONEWHEELS> increments{};
    for (int w = 0; w < SYNTH_DSP_TONEWHEELS; ++w)
    {
        const synth_dsp_tonewheel_ratio_t r = synth_dsp_tonewheel_ratios[w % 12];
        // Below wheel 84 each octave w / 12 doubles the teeth, starting from 2; wheels from 84 on
        // take 192. Wheel 0: 20 * 85 / 104 * 2 = 32.69 Hz, an increment of 0.000681 per sample at
        // 48 kHz.
        const double teeth = w < 84 ? double(2 << (w / 12)) : 192.0;
        const double hz = 20.0 * double(r.numerator) / double(r.denominator) * teeth;
        increments[w] = float(hz / 48000.0);
    }
    return increments;
}

// Each drawbar's wheel is the note's 8' wheel plus the drawbar's offset,
// folded by octaves into the bank; a drawbar landing on a wheel already
// listed joins its position. The 1' has no wheel from note 103 up, nor the
// 1 1/3' at note 108.
constexpr std::array<synth_dsp_tonewheel_note_t, SYNTH_DSP_TONEWHEEL_NOTES> make_notes()
{
    std::array<synth_dsp_tonewheel_note_t, SYNTH_DSP_TONEWHEEL_NOTES> notes{};
    for (int n = SYNTH_DSP_TONEWHEEL_NOTE_LOW; n <= SYNTH_DSP_TONEWHEEL_NOTE_HIGH; ++n)
    {
        synth_dsp_tonewheel_note_t& e = notes[n - SYNTH_DSP_TONEWHEEL_NOTE_LOW];
        int count = 0;
        for (uint8_t& w : e.wheels)
            w = SYNTH_DSP_TONEWHEEL_NONE;
        for (int j = 0; j < SYNTH_DSP_DRAWBARS; ++j)
        {
            if ((j == 8 && n >= 103) || (j == 7 && n == 108))
                continue;
            int w = n - SYNTH_DSP_TONEWHEEL_NOTE_LOW + synth_dsp_drawbar_offsets[j];
            // At the lowest note, drawbar 0 (offset -12) folds from -12 to wheel 0, the wheel
            // drawbar 2 (offset 0) also lands on, so both share position 0 with mask 0b101.
            while (w < 0)
                w += 12;
            while (w > SYNTH_DSP_TONEWHEELS - 1)
                w -= 12;
            int k = 0;
            while (k < count && e.wheels[k] != w)
                ++k;
            if (k == count)
                e.wheels[count++] = uint8_t(w);
            e.masks[k] = uint16_t(e.masks[k] | (1u << j));
        }
        // Stored as a float; render() reads it back with int().
        e.count = float(count);
    }
    return notes;
}

constexpr const char* registration_rows[SYNTH_DSP_REGISTRATIONS] = {
    // Rows 0..75, ten to a line, then row 76.
    "888000000", "888000004", "888000008", "888000808", "808080808", "808000008", "808800008", "808808008", "808808000", "838000000",
    "838600000", "888800000", "888800008", "088800808", "088000888", "880000888", "800008888", "000000888", "800000008", "800000000",
    "880000000", "800800000", "808880000", "888110000", "888630000", "688600000", "082600000", "004800000", "004370000", "005320000",
    "004432000", "005403000", "008008000", "008808008", "008800006", "608807006", "868600006", "888400080", "888040000", "008740000",
    "008030000", "008080840", "088800880", "888888888", "848848448", "888877666", "888804664", "768878667", "008875400", "004675300",
    "004685300", "005644320", "006644322", "006554322", "004544222", "004544220", "004545440", "006845433", "006876540", "006888654",
    "008408004", "608088000", "635800000", "856000008", "850000058", "858855557", "884455678", "885324588", "435434334", "336866330",
    "427866244", "327645222", "005642200", "004423220", "007373430", "003800460",
    "000000000", // read only with weight 0
};

constexpr std::array<synth_dsp_registration_t, SYNTH_DSP_REGISTRATIONS> make_registrations()
{
    std::array<synth_dsp_registration_t, SYNTH_DSP_REGISTRATIONS> r{};
    for (int i = 0; i < SYNTH_DSP_REGISTRATIONS; ++i)
        for (int j = 0; j < SYNTH_DSP_DRAWBARS; ++j)
            r[i][j] = uint8_t(registration_rows[i][j] - '0');
    return r;
}

} // namespace

// constinit makes these constant-initialized, so they hold their values before any code runs,
// whatever the order of static initialization.
constinit const std::array<float, SYNTH_DSP_TONEWHEELS> synth_dsp_tonewheel_increments = make_increments();
constinit const std::array<synth_dsp_tonewheel_note_t, SYNTH_DSP_TONEWHEEL_NOTES> synth_dsp_tonewheel_notes =
    make_notes();
constinit const std::array<synth_dsp_registration_t, SYNTH_DSP_REGISTRATIONS> synth_dsp_registrations =
    make_registrations();
