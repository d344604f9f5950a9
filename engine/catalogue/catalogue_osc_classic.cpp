// Parameter lists of the empty slot, the textbook waveforms, the virtual-analog
// and saw-FM oscillators, white noise, the corroboree noise voice and the replicant.
//
// Columns: id, name, short name, help, type, default, flag, display position
// (omitted: the byte position). The module box shows four cells to a row; the
// pitch bytes fill the first row and the kind's own controls start on the second.
#include "engine/catalogue/catalogue_osc.h"

namespace
{

constexpr metapatch_osc_row_t none_rows[] = {metapatch_osc_row_type};

constexpr metapatch_osc_row_t pitched_rows[] = {
    metapatch_osc_row_type,
    metapatch_osc_row_pitch_source,
    metapatch_osc_row_semitone,
    metapatch_osc_row_fine,
};

constexpr metapatch_osc_row_t square_rows[] = {
    metapatch_osc_row_type,
    metapatch_osc_row_pitch_source,
    metapatch_osc_row_semitone,
    metapatch_osc_row_fine,
    {"pulse_width", "Pulse width", "WIDTH",
     "The width of the pulse: a symmetric square at the centre, thinner towards either end",
     &metapatch_type_default, 64, 1},
};

constexpr metapatch_osc_row_t va_rows[] = {
    metapatch_osc_row_type,
    metapatch_osc_row_pitch_source,
    metapatch_osc_row_semitone,
    metapatch_osc_row_fine,
    {"waveform", "Waveform", "WAVE",
     "Morphs smoothly from sine through triangle, sawtooth and square to a narrow pulse",
     &metapatch_type_va_waveform, 0, 1},
};

constexpr metapatch_osc_row_t meow_rows[] = {
    metapatch_osc_row_type,
    metapatch_osc_row_pitch_source,
    metapatch_osc_row_semitone,
    metapatch_osc_row_fine,
    {"index", "Modulation", "MOD", "Sets the pitch of the modulated saw, from four to five times the note",
     &metapatch_type_default, 0, 1},
    {"feedback", "Feedback", "FEEDBACK", "How strongly the saw at the note bends the frequency of the modulated saw",
     &metapatch_type_default, 0, 0},
    {"crossfade", "Crossfade", "XFADE", "The amount of crossfade (left: saw alone, right: two-operator saw FM)",
     &metapatch_type_default, 64, 1},
};

constexpr metapatch_osc_row_t corroboree_rows[] = {
    metapatch_osc_row_type,
    metapatch_osc_row_pitch_source,
    metapatch_osc_row_semitone,
    metapatch_osc_row_fine,
    {"timbre", "Drive", "DRIVE", "How hard the filtered noise drives the output saturator",
     &metapatch_type_default, 0, 1},
    {"color", "Resonance", "RESO", "The resonance of the two high-pass filters tuned near the played pitch",
     &metapatch_type_default, 0, 1},
};

} // namespace

METAPATCH_OSC_DEFINE_KIND(none, none_rows);
METAPATCH_OSC_DEFINE_KIND(noise, none_rows);
METAPATCH_OSC_DEFINE_KIND(corroboree, corroboree_rows);
METAPATCH_OSC_DEFINE_KIND(sine, pitched_rows);
METAPATCH_OSC_DEFINE_KIND(triangle, pitched_rows);
METAPATCH_OSC_DEFINE_KIND(square, square_rows);
METAPATCH_OSC_DEFINE_KIND(sawtooth, pitched_rows);
METAPATCH_OSC_DEFINE_KIND(va, va_rows);
METAPATCH_OSC_DEFINE_KIND(meow, meow_rows);
METAPATCH_OSC_DEFINE_KIND(replicant, pitched_rows);
