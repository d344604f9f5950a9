// Ventaro preset data: the model parameters q0..q47 and the note tables
// S0..S5 of Reed One, Flute, Duduk and Clarelle.
//
// The tables follow fixed points and shapes of each instrument's design
// (`design` below). Two of them are calibrated by rendering through the
// oscillator: S0, the bore pitch offset, so that every note that sounds plays
// in tune, and S5, the level offset, so that the notes that sound come out
// about equally loud. Notes S5 mutes (-1) keep the design.
#include "datagen.h"
#include "pitch_measure.h"

#include "engine/oscillators/physical/ventaro.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace datagen
{

namespace
{

constexpr int notes = SYNTH_DSP_VENTARO_NOTES;
constexpr int low = 32, high = 104; // the notes the model plays

// A table as straight lines through (note, value) knots; held flat before the
// first knot and after the last.
struct knot_t
{
    int note;
    float value;
};

void draw(float* table, std::initializer_list<knot_t> knots)
{
    std::vector<knot_t> k(knots);
    for (int n = 0; n < notes; ++n)
    {
        float v;
        if (n <= k.front().note)
            v = k.front().value;
        else if (n >= k.back().note)
            v = k.back().value;
        else
        {
            size_t i = 0;
            while (k[i + 1].note < n)
                ++i;
            if (k[i + 1].note == n)
                v = k[i + 1].value;
            else
            {
                const double t = double(n - k[i].note) / double(k[i + 1].note - k[i].note);
                v = float(std::round((k[i].value + (k[i + 1].value - k[i].value) * t) * 1e4) / 1e4);
            }
        }
        table[n] = v;
    }
}

// Model parameters: those the model reads; the others stay 0.
void parameters(int preset, float* q)
{
    std::memset(q, 0, sizeof(float) * SYNTH_DSP_VENTARO_PARAMS);
    struct row_t
    {
        int index;
        float v[4];
    };
    static const row_t rows[] = {
        {0, {0.283955f, 0.665802f, 0.695065f, 0.29223f}},
        {1, {0.328357f, 0.374361f, 0.684392f, 1.0f}},
        {2, {0.0f, 0.0f, 0.0f, 0.0f}},
        {3, {1.0f, 0.401187f, 0.395022f, 0.512549f}},
        {4, {0.221532f, 0.636403f, 0.792524f, 0.780579f}},
        {5, {0.170355f, 0.155709f, 0.22457f, 0.038211f}},
        {6, {0.722523f, 0.793305f, 0.793305f, 0.671017f}},
        {7, {0.254385f, 1.0f, 0.5f, 1.0f}},
        {8, {0.577501f, 0.709138f, 0.696923f, 0.798036f}},
        {9, {0.0f, 0.472915f, 0.495067f, 0.0f}},
        {10, {0.0f, 0.0f, 0.547197f, 0.0f}},
        {11, {0.64601f, 0.256014f, 0.570975f, 0.51407f}},
        {12, {0.0f, 1.0f, 0.704922f, 0.729366f}},
        {14, {0.010191f, 0.415448f, 0.471999f, 0.0f}},
        {15, {0.0f, 1.0f, 0.358088f, 1.0f}},
        {16, {0.410903f, 0.131675f, 0.017375f, 0.0f}},
        {17, {0.402938f, 0.614569f, 0.724434f, 0.382875f}},
        {18, {0.259479f, 0.127976f, 0.260793f, 1.0f}},
        {19, {0.64276f, 0.403856f, 0.012737f, 0.0f}},
        {22, {0.193925f, 0.174183f, 0.5f, 0.0f}},
        {23, {0.502065f, 0.610668f, 0.851447f, 0.811223f}},
        {24, {0.632972f, 0.32812f, 0.551066f, 0.614701f}},
        {25, {0.148845f, 0.315289f, 0.352222f, 0.481039f}},
        {39, {0.36263f, 0.540865f, 0.691732f, 0.5f}},
        {40, {0.298538f, 0.4247f, 0.502117f, 0.557637f}},
        {41, {1.0f, 0.75029f, 0.3773f, 0.878755f}},
    };
    for (const row_t& r : rows)
        q[r.index] = r.v[preset];
}

enum table_index
{
    S0 = 0, // bore pitch offset
    S1,     // reflection adjustment
    S2,     // growl depth offset
    S3,     // level term of the modulation depth
    S4,     // loss cutoff offset
    S5,     // level offset; -1 mutes
};

// The fixed shapes; S0 and S5 as the starting point of their calibration.
void shape(int preset, synth_dsp_ventaro_preset_t& p)
{
    float(*t)[notes] = p.tables;
    switch (preset)
    {
    case 0: // Reed One
        draw(t[S0], {{32, -3.0f}, {64, -0.968f}, {80, 0.57f}, {104, 8.0f}});
        draw(t[S1], {{40, 0.144f}, {52, 0.0f}, {76, 0.0f}, {104, -0.523f}});
        draw(t[S2], {{32, -0.59f}, {56, 0.0f}, {64, 0.0f}, {96, -1.0f}});
        draw(t[S3], {{32, 0.0f}});
        t[S3][39] = 0.121f;
        t[S3][104] = 0.121f;
        draw(t[S4], {{32, -0.486f}, {56, -0.182f}, {104, -1.0f}});
        draw(t[S5], {{32, 0.0f}});
        for (int n = 0; n < notes; ++n)
            if (n < 48 || n >= 88)
                t[S5][n] = -1.0f;
        break;
    case 1: // Flute
        draw(t[S0], {{32, -2.9f}, {64, -1.731f}, {96, 1.792f}});
        draw(t[S1], {{32, 0.0f}});
        draw(t[S2], {{80, 0.0f}, {96, -0.653f}});
        draw(t[S3], {{32, -0.547f}, {63, 0.0f}});
        draw(t[S4], {{48, -1.0f}, {64, 0.0f}});
        draw(t[S5], {{32, 0.0f}});
        for (int n = 0; n < notes; ++n)
            if (n < 64 || n == 104)
                t[S5][n] = -1.0f;
        break;
    case 2: // Duduk
        draw(t[S0], {{40, -3.4f}, {64, -0.369f}, {88, 2.941f}});
        draw(t[S1], {{64, 0.0f}, {80, 0.869f}, {88, 1.0f}});
        draw(t[S2], {{32, 0.0f}});
        draw(t[S3], {{82, 0.0f}, {88, -1.0f}, {94, 0.0f}});
        draw(t[S4], {{32, 0.0f}});
        t[S4][91] = 0.6036f;
        t[S4][92] = 0.6036f;
        draw(t[S5], {{32, 0.0f}});
        for (int n = 0; n < notes; ++n)
            if (n == 32 || n >= 96)
                t[S5][n] = -1.0f;
        break;
    default: // Clarelle
        draw(t[S0], {{32, -5.106f}, {64, -0.451f}, {96, 8.0f}});
        draw(t[S1], {{32, -0.944f}, {48, 0.0f}, {76, 0.0f}, {88, 1.0f}});
        draw(t[S2], {{32, 0.0f}});
        // Small values in the middle, a dip at 80, full from 88.
        draw(t[S3], {{32, 0.0f}, {44, 0.04f}, {56, -0.03f}, {68, 0.05f}, {74, 0.0f}, {80, -0.65f}, {88, 1.0f}});
        draw(t[S4], {{32, -1.0f}, {48, 0.0f}, {76, 0.0f}, {88, 1.0f}});
        draw(t[S5], {{32, -0.912f}, {40, 0.0f}});
        for (int n = 96; n < notes; ++n)
            t[S5][n] = -1.0f;
        break;
    }
}

// Notes whose S0 the design fixes.
std::vector<int> pitch_pins(int preset)
{
    switch (preset)
    {
    case 0: return {32, 64, 80, 104};
    case 1: return {32, 64, 96};
    case 2: return {40, 64, 88};
    default: return {32, 64, 96, 97, 98, 99, 100, 101, 102, 103, 104};
    }
}

// Unmuted notes whose S5 the design fixes.
std::vector<int> level_pins(int preset)
{
    return preset == 3 ? std::vector<int>{32} : std::vector<int>{};
}

// Calibration of S0 at these two levels: the bore offset that puts the mean
// of their pitch errors on the note. A level at which the note jumps to
// another register (an error beyond `register_jump`) is left out.
constexpr float soft_level = 0.5f, loud_level = 1.0f;
constexpr double register_jump = 300.0;
constexpr double reach = 8.0; // semitones from the design's shape

// S5 calibration: loudness at full breath of every note that sounds.
constexpr double target_rms = 0.5;

bool muted(const synth_dsp_ventaro_preset_t& p, int n)
{
    return p.tables[S5][n] <= -1.0f;
}

float rounded(double x, double step)
{
    return float(std::round(x / step) * step);
}

// Mean pitch error in cents of the levels at which the note sounds in its register.
bool mean_error(int index, const synth_dsp_ventaro_preset_t& p, int note, double& error)
{
    double sum = 0.0;
    int count = 0;
    for (float level : {soft_level, loud_level})
    {
        const note_measure_t m = measure_ventaro(index, p, note, level);
        if (sounds(m) && std::fabs(m.error) < register_jump)
        {
            sum += m.error;
            ++count;
        }
    }
    if (count == 0)
        return false;
    error = sum / count;
    return true;
}

void calibrate_pitch(int index, synth_dsp_ventaro_preset_t& p)
{
    const std::vector<int> pins = pitch_pins(index);
    for (int n = low; n <= high; ++n)
    {
        if (muted(p, n) || std::find(pins.begin(), pins.end(), n) != pins.end())
            continue;
        float& cell = p.tables[S0][n];
        const float start = cell;
        double error;
        if (!mean_error(index, p, n, error))
            continue;
        // Secant steps; a semitone of bore offset moves the note by about 100 cents.
        float best = start, previous = start;
        double best_error = error, previous_error = error, slope = 100.0;
        for (int step = 0; step < 8 && std::fabs(best_error) > 0.5; ++step)
        {
            const float next = rounded(std::clamp(double(previous) - previous_error / slope, double(start) - reach,
                                                  double(start) + reach),
                                       0.001);
            if (next == previous)
                break;
            cell = next;
            if (!mean_error(index, p, n, error))
                break;
            const double s = (error - previous_error) / double(next - previous);
            if (s > 25.0 && s < 400.0)
                slope = s;
            previous = next;
            previous_error = error;
            if (std::fabs(error) < std::fabs(best_error))
            {
                best = next;
                best_error = error;
            }
        }
        cell = best; // the closest it comes: a bore at its ceiling cannot reach the note
    }
}

// The breath trim: at each of its breath levels, the bore offset that puts
// the note on its pitch, on top of the bore-pitch table (which tunes the mean
// of the soft and loud breath). A level at which the note does not sound, or
// jumps register, takes the trim of the nearest level where it plays.
void calibrate_trim(int index, synth_dsp_ventaro_preset_t& p)
{
    for (int n = low; n <= high; ++n)
    {
        if (muted(p, n))
            continue;
        bool tuned[SYNTH_DSP_VENTARO_TRIM_LEVELS] = {};
        for (int k = 0; k < SYNTH_DSP_VENTARO_TRIM_LEVELS; ++k)
        {
            float& cell = p.breath_trim[n][k];
            const float level = synth_dsp_ventaro_trim_levels[k];
            note_measure_t m = measure_ventaro(index, p, n, level);
            if (!sounds(m) || std::fabs(m.error) >= register_jump)
                continue;
            tuned[k] = true;
            // Secant steps from a slope of 100 cents per semitone.
            float best = 0.0f, previous = 0.0f;
            double best_error = m.error, previous_error = m.error, slope = 100.0;
            for (int step = 0; step < 4 && std::fabs(best_error) > 1.0; ++step)
            {
                const float next = rounded(std::clamp(double(previous) - previous_error / slope, -2.0, 2.0), 0.001);
                if (next == previous)
                    break;
                cell = next;
                m = measure_ventaro(index, p, n, level);
                if (!sounds(m) || std::fabs(m.error) >= register_jump)
                    break;
                const double s = (m.error - previous_error) / double(next - previous);
                if (s > 25.0 && s < 400.0)
                    slope = s;
                previous = next;
                previous_error = m.error;
                if (std::fabs(m.error) < std::fabs(best_error))
                {
                    best = next;
                    best_error = m.error;
                }
            }
            cell = best;
        }
        for (int k = 0; k < SYNTH_DSP_VENTARO_TRIM_LEVELS; ++k)
        {
            bool filled = tuned[k];
            for (int d = 1; !filled && d < SYNTH_DSP_VENTARO_TRIM_LEVELS; ++d)
                for (int j : {k + d, k - d})
                    if (!filled && j >= 0 && j < SYNTH_DSP_VENTARO_TRIM_LEVELS && tuned[j])
                    {
                        p.breath_trim[n][k] = p.breath_trim[n][j];
                        filled = true;
                    }
        }
    }
}

// The level offset that brings each sounding note to the target loudness,
// scaled by the design's own offset (the fade of a range edge).
void calibrate_level(int index, synth_dsp_ventaro_preset_t& p)
{
    const std::vector<int> pins = level_pins(index);
    float design[notes];
    std::copy(p.tables[S5], p.tables[S5] + notes, design);
    for (int n = low; n <= high; ++n)
    {
        if (muted(p, n) || std::find(pins.begin(), pins.end(), n) != pins.end())
            continue;
        p.tables[S5][n] = 0.0f;
        const note_measure_t m = measure_ventaro(index, p, n, loud_level);
        if (!(m.rms > 0.0))
            continue;
        p.tables[S5][n] = rounded(std::clamp(target_rms * (1.0 + design[n]) / m.rms - 1.0, -0.95, 1.5), 0.001);
    }
}

std::string table_text(const float* t)
{
    std::string s;
    for (int n = 0; n < notes; ++n)
    {
        s += n % 8 == 0 ? "            " : " ";
        s += float_text(t[n]);
        s += ",";
        if (n % 8 == 7)
            s += "\n";
    }
    return s;
}

const char* const preset_names[SYNTH_DSP_VENTARO_PRESETS] = {"Reed One", "Flute", "Duduk", "Clarelle"};

} // namespace

std::string ventaro_tables()
{
    std::string text = generated_header("Ventaro preset data: model parameters q0..q47 and note tables S0..S5 per preset.");
    text += "#include \"engine/oscillators/physical/ventaro_tables.h\"\n\nconst synth_dsp_ventaro_preset_t "
            "synth_dsp_ventaro_presets[SYNTH_DSP_VENTARO_PRESETS] = {\n";
    for (int p = 0; p < SYNTH_DSP_VENTARO_PRESETS; ++p)
    {
        synth_dsp_ventaro_preset_t preset;
        parameters(p, preset.params);
        shape(p, preset);
        std::memset(preset.breath_trim, 0, sizeof preset.breath_trim);
        calibrate_pitch(p, preset);
        calibrate_trim(p, preset);
        calibrate_level(p, preset);
        text += "    // ";
        text += preset_names[p];
        text += "\n    {\n        {\n";
        for (int i = 0; i < SYNTH_DSP_VENTARO_PARAMS; i += 8)
        {
            text += "           ";
            for (int k = i; k < i + 8; ++k)
            {
                text += " ";
                text += float_text(preset.params[k]);
                text += ",";
            }
            text += "\n";
        }
        text += "        },\n        {\n";
        for (int t = 0; t < SYNTH_DSP_VENTARO_TABLES; ++t)
        {
            text += "            // S";
            text += std::to_string(t);
            text += "\n            {\n";
            text += table_text(preset.tables[t]);
            text += "            },\n";
        }
        text += "        },\n        {\n";
        for (int n = 0; n < notes; ++n)
        {
            text += "            {";
            for (int k = 0; k < SYNTH_DSP_VENTARO_TRIM_LEVELS; ++k)
            {
                text += float_text(preset.breath_trim[n][k]);
                text += k + 1 < SYNTH_DSP_VENTARO_TRIM_LEVELS ? ", " : "},";
            }
            text += " // " + std::to_string(n) + "\n";
        }
        text += "        },\n    },\n";
    }
    text += "};\n";
    return text;
}

} // namespace datagen
