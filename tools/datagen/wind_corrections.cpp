// Tuning corrections of the flute, pocket sax and cylysax.
//
// Each table holds 84 rows (semitones above the model's low note) of three
// corrections in cents, one per level breakpoint (P49, P50, P51). The
// instrument's design fixes some rows (`pins` below) and draws straight lines
// between them; every row of the playable range is then calibrated, pinned or
// not: the note is rendered through the kernel at the breakpoint level, its
// fundamental measured, and the row moved until the note plays in tune. A
// row whose note does not sound keeps its design, and rows above the range
// that no note reaches keep the shape between the pinned rows.
#include "datagen.h"
#include "pitch_measure.h"

#include "engine/oscillators/physical/wind_models_tables.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace datagen
{

namespace
{

struct pin_t
{
    int first_row, last_row;
    int cents[3];
};

struct model_t
{
    const char* name;
    const char* table;
    const synth_dsp_wind_preset_t* preset;
    std::vector<pin_t> pins;
};

const std::vector<model_t>& models()
{
    static const std::vector<model_t> list = {
        {"flute", "synth_dsp_flute_correction", &synth_dsp_flute_preset,
         {
             {0, 0, {-820, -825, -837}},
             {20, 20, {-739, -739, -734}},
             {40, 40, {-609, -609, -608}},
             {60, 60, {-90, -143, -233}},
             {61, 61, {364, 144, -25}},
             {62, 62, {496, 496, 496}},
             {63, 65, {373, 373, 373}},
             {66, 83, {0, 0, 0}},
         }},
        {"pocketsax", "synth_dsp_pocketsax_correction", &synth_dsp_pocketsax_preset,
         {
             {0, 0, {-233, -233, -233}},
             {9, 9, {-453, -453, -453}},
             {24, 24, {-233, -183, -153}},
             {49, 49, {0, -13, -36}},
             {60, 60, {151, 148, 138}},
             {80, 80, {628, 759, 775}},
             {81, 81, {1431, 715, 715}},
             {82, 82, {756, 756, 756}},
             {83, 83, {776, 776, 776}},
         }},
        {"cylysax", "synth_dsp_cylysax_correction", &synth_dsp_cylysax_preset,
         {
             {0, 7, {-68, -68, -68}},
             {8, 8, {-108, -101, -100}},
             {15, 15, {-147, -147, -147}},
             {20, 20, {-130, -120, -127}},
             {40, 40, {91, 91, 90}},
             {48, 48, {287, 287, 287}},
             {52, 52, {424, 416, 416}},
             {53, 53, {443, 443, 443}},
             {54, 54, {779, 779, 779}},
             {55, 83, {0, 0, 0}},
         }},
    };
    return list;
}

using table_t = synth_dsp_wind_correction_t;

// The pinned rows, and between them straight lines: the shape the free rows
// start from.
void shape(const model_t& m, table_t& t, bool pinned[SYNTH_DSP_WIND_CORRECTION_ROWS])
{
    std::memset(pinned, 0, SYNTH_DSP_WIND_CORRECTION_ROWS * sizeof(bool));
    for (const pin_t& p : m.pins)
        for (int r = p.first_row; r <= p.last_row; ++r)
        {
            pinned[r] = true;
            for (int c = 0; c < 3; ++c)
                t[r][c] = int16_t(p.cents[c]);
        }
    for (int r = 0; r < SYNTH_DSP_WIND_CORRECTION_ROWS; ++r)
    {
        if (pinned[r])
            continue;
        int lo = r, hi = r;
        while (lo >= 0 && !pinned[lo])
            --lo;
        while (hi < SYNTH_DSP_WIND_CORRECTION_ROWS && !pinned[hi])
            ++hi;
        for (int c = 0; c < 3; ++c)
        {
            const double a = t[lo][c], b = t[hi][c];
            t[r][c] = int16_t(std::lround(a + (b - a) * double(r - lo) / double(hi - lo)));
        }
    }
}

// How far (cents) the calibration may move a row from its shape.
constexpr int calibration_reach = 300;

void calibrate(const model_t& m, table_t& t)
{
    synth_dsp_wind_preset_t preset = *m.preset;
    preset.correction = &t;
    const int rows = preset.high_note - preset.low_note + 1;
    for (int r = 0; r < rows && r < SYNTH_DSP_WIND_CORRECTION_ROWS; ++r)
    {
        bool tuned[3];
        for (int c = 0; c < 3; ++c)
            tuned[c] = tune_wind_note(preset, t[r][c], preset.low_note + r, preset.params[49 + c], calibration_reach);
        // A breakpoint at which the note does not oscillate takes the nearest
        // level's calibration, so that the levels between stay in tune.
        for (int c = 0; c < 3; ++c)
            if (!tuned[c])
                for (int d = 1; d < 3; ++d)
                {
                    if (c + d < 3 && tuned[c + d])
                    {
                        t[r][c] = t[r][c + d];
                        break;
                    }
                    if (c - d >= 0 && tuned[c - d])
                    {
                        t[r][c] = t[r][c - d];
                        break;
                    }
                }
    }
}

} // namespace

std::string wind_corrections()
{
    std::string text = generated_header("Tuning corrections of the flute, pocket sax and cylysax, in cents: rows are semitones\n"
                                        "// above the model's low note, columns the level breakpoints P49, P50, P51.");
    text += "#include \"engine/oscillators/physical/wind_models_tables.h\"\n";
    for (const model_t& m : models())
    {
        table_t t;
        bool pinned[SYNTH_DSP_WIND_CORRECTION_ROWS];
        shape(m, t, pinned);
        calibrate(m, t);
        text += std::string("\nconst synth_dsp_wind_correction_t ") + m.table + " = {\n";
        for (int r = 0; r < SYNTH_DSP_WIND_CORRECTION_ROWS; ++r)
        {
            char line[64];
            std::snprintf(line, sizeof line, "    {%d, %d, %d}, // %d\n", t[r][0], t[r][1], t[r][2], r);
            text += line;
        }
        text += "};\n";
    }
    return text;
}

} // namespace datagen
