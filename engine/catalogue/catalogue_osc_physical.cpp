// Parameter lists of the exciters, the resonator oscillators, the wind and reed
// models, the drawbar organ, the free reed, the bagpipe and the overdrive guitar.
//
// Columns: id, name, short name, help, type, default, flag, display position
// (omitted: the byte position). The module box shows four cells to a row; on a
// pitched kind the pitch bytes fill the first row and the kind's own controls
// start on the second. The unpitched exciters sit beside their kind selector.
#include "engine/catalogue/catalogue_osc.h"

namespace
{

// Expands to the four shared rows in a fixed order: kind selector, pitch source, semitone, fine.
// Every pitched table below begins with it, so its own controls start at the fifth entry. The
// exciter tables start with the kind selector alone and must not use it. It is undefined again
// before the namespace closes, so nothing after these tables can expand it.
#define PITCH_ROWS                                                                                                     \
    metapatch_osc_row_type, metapatch_osc_row_pitch_source, metapatch_osc_row_semitone, metapatch_osc_row_fine

// --- exciters (no pitch bytes) ---------------------------------------------------------------

constexpr metapatch_osc_row_t bow_rows[] = {
    metapatch_osc_row_type,
    {"timbre", "Timbre", "TIMBRE", "The brightness of the bowing noise", &metapatch_type_default, 64, 1},
    {"pressure", "Bow pressure", "PRESSURE", "How hard the bow presses, from a rough stick-slip rasp to smooth noise",
     &metapatch_type_default, 89, 1},
};

// Of the three wind controls only flow carries flag 0; timbre and color carry 1. One selector plus
// three controls makes four entries, exactly one row of the box.
constexpr metapatch_osc_row_t wind_rows[] = {
    metapatch_osc_row_type,
    {"timbre", "Timbre", "TIMBRE", "The playback speed of the wind noise, from a low rumble to a bright rush",
     &metapatch_type_default, 64, 1},
    {"color", "Color", "COLOR", "Selects the part of the wind recording that is played", &metapatch_type_default, 64, 1},
    {"flow", "Flow", "FLOW", "The point the wind noise keeps jumping back to, which changes its texture",
     &metapatch_type_default, 64, 0},
};

// The only exciter with a trigger row. Like every trigger row in this file it uses the
// trigger-source type with flag 0, and its default of 1 matches all of them except the bagpipe's.
constexpr metapatch_osc_row_t strike_rows[] = {
    metapatch_osc_row_type,
    {"timbre", "Timbre", "TIMBRE", "The brightness and playback speed of the strike", &metapatch_type_default, 64, 1},
    {"mallet", "Mallet type", "MALLET",
     "The kind of percussive noise generated (samples, impulses, bouncing particles)", &metapatch_type_default, 64, 1},
    {"trigger", "Trigger", "TRIG", "A trigger used to produce the noise", &metapatch_type_trigger_source, 1, 0},
};

// --- resonator oscillators -------------------------------------------------------------------

constexpr metapatch_osc_row_t modal_resonator_rows[] = {
    PITCH_ROWS,
    {"structure", "Harmonic structure", "STRUCT", "The spacing of the resonant modes, from harmonic to bell-like",
     &metapatch_type_default, 64, 1},
    {"brightness", "Brightness", "BRIGHT", "The amount of high overtones in the resonance", &metapatch_type_default, 64,
     1},
    {"damping", "Damping", "DAMP", "How quickly the vibration dies away", &metapatch_type_default, 64, 1},
    {"position", "Position", "POS", "Where the structure is struck, which shapes its overtones",
     &metapatch_type_default, 64, 1},
    {"voices", "Voice count", "VOICES", "How many struck notes can ring on at once",
     &metapatch_type_modal_resonator_voice_count, 1, 0},
    {"quality", "Quality", "QUALITY", "How many resonant modes are computed, trading detail for processing power",
     &metapatch_type_modal_resonator_quality, 0, 0},
    {"trigger", "Trigger", "TRIG", "The trigger that strikes the structure", &metapatch_type_trigger_source, 1, 0},
};

// Uses the same structure, brightness, damping and position ids as the modal table but has no
// quality row, leaving six own controls. Structure starts at 0 and brightness at 127, where the
// modal table starts both at 64. Its voice count names its own list type, so changing one
// resonator's voice list does not touch the other's.
constexpr metapatch_osc_row_t string_resonator_rows[] = {
    PITCH_ROWS,
    {"structure", "Structure", "STRUCT", "The stiffness of the string, from clean and harmonic to inharmonic",
     &metapatch_type_default, 0, 1},
    {"brightness", "Brightness", "BRIGHT", "The amount of high overtones in the string's tone",
     &metapatch_type_default, 127, 1},
    {"damping", "Damping", "DAMP", "How quickly the string's vibration dies away", &metapatch_type_default, 64, 1},
    {"position", "Position", "POS", "Where the string is struck, which shapes its overtones", &metapatch_type_default,
     64, 1},
    {"voices", "Voice count", "VOICES", "How many struck notes can ring on at once",
     &metapatch_type_string_resonator_voice_count, 1, 0},
    {"trigger", "Trigger", "TRIG", "The trigger that strikes the string", &metapatch_type_trigger_source, 1, 0},
};

// --- wind and reed models --------------------------------------------------------------------

constexpr metapatch_osc_row_t ventaro_rows[] = {
    PITCH_ROWS,
    {"loss_filter", "Loss filter", "LOSS", "The brightness of the losses in the bore, darker to the left",
     &metapatch_type_bidirectional, 64, 1},
    {"noise", "Noise", "NOISE", "The amount of breath noise in the air flow", &metapatch_type_default, 0, 0},
    {"growl", "Growl", "GROWL", "A rough, flutter-tongue modulation of the breath", &metapatch_type_default, 0, 0},
    {"am_depth", "AM depth", "AM", "The depth of the amplitude modulation of the breath",
     &metapatch_type_bidirectional, 64, 1},
    {"preset", "Preset", "PRESET", "The instrument that is modelled", &metapatch_type_ventaro_preset, 0, 0},
};

// Shared by brass and bass_brass.
constexpr metapatch_osc_row_t brass_rows[] = {
    PITCH_ROWS,
    {"timbre", "Timbre", "TIMBRE", "The brightness of the tone", &metapatch_type_default, 0, 1},
    {"drive", "Drive", "DRIVE", "How hard the lips are driven, from mellow to brassy", &metapatch_type_default, 0, 1},
    {"growl", "Growl", "GROWL", "A rough, flutter-tongue modulation of the breath", &metapatch_type_default, 0, 0},
    {"reflection", "Reflection", "REFLECT", "How much sound the bell reflects back into the tube",
     &metapatch_type_default, 0, 0},
};

// Only one own control, so counting in list order growl takes the first cell of the second row and
// that row has three cells to spare.
constexpr metapatch_osc_row_t flute_rows[] = {
    PITCH_ROWS,
    {"growl", "Growl", "GROWL", "A rough, flutter-tongue modulation of the breath", &metapatch_type_default, 0, 0},
};

// Shared by pocketsax and cylysax.
constexpr metapatch_osc_row_t sax_rows[] = {
    PITCH_ROWS,
    {"timbre", "Timbre", "TIMBRE", "The tone of the instrument's body", &metapatch_type_default, 0, 1},
    {"noise", "Noise", "NOISE", "The amount of breath noise in the air flow", &metapatch_type_default, 0, 0},
    {"growl", "Growl", "GROWL", "A rough, flutter-tongue modulation of the breath", &metapatch_type_default, 0, 0},
    {"color", "Color", "COLOR", "The tonal colour of the sound radiated by the instrument", &metapatch_type_default, 0,
     1},
};

// --- drawbar organ ---------------------------------------------------------------------------
// Registration on the second row, levels on the third, the nine drawbars below.

constexpr metapatch_osc_row_t tonewheel_organ_rows[] = {
    PITCH_ROWS,
    {"gain", "Gain", "GAIN", "How hard the organ drives its output saturator", &metapatch_type_default, 95, 0, 8},
    {"click_level", "Key click level", "CLICK", "The loudness of the click heard at each new note",
     &metapatch_type_default, 32, 0, 9},
    {"perc_level", "Percussion level", "PERC",
     "The decaying percussion at each note: 2 2/3' to the left, none at the centre, 4' to the right",
     &metapatch_type_bidirectional, 95, 0, 10},
    {"preset", "Preset", "PRESET", "Sweeps through the stored drawbar registrations", &metapatch_type_default, 64, 1,
     4},
    {"mix", "Preset/custom mix", "MIX", "Blends from the stored registration to the slot's own drawbars",
     &metapatch_type_default, 0, 1, 5},
    {"drawbar0", "Sub-fundamental", "16'", "The drawbar controlling the amplitude of the sub-fundamental harmonic",
     &metapatch_type_tonewheel_organ_drawbar, 0, 0, 12},
    {"drawbar1", "Sub-third", "5.1/3'", "The drawbar controlling the amplitude of the harmonic at a fifth",
     &metapatch_type_tonewheel_organ_drawbar, 0, 0, 13},
    {"drawbar2", "Fundamental", "8'", "The drawbar controlling the amplitude of the fundamental harmonic",
     &metapatch_type_tonewheel_organ_drawbar, 127, 0, 14},
    {"drawbar3", "2nd harmonic", "4'", "The drawbar controlling the amplitude of the second harmonic",
     &metapatch_type_tonewheel_organ_drawbar, 0, 0, 15},
    {"drawbar4", "3rd harmonic", "2.2/3'", "The drawbar controlling the amplitude of the third harmonic",
     &metapatch_type_tonewheel_organ_drawbar, 0, 0, 16},
    {"drawbar5", "4th harmonic", "2'", "The drawbar controlling the amplitude of the fourth harmonic",
     &metapatch_type_tonewheel_organ_drawbar, 64, 0, 17},
    {"drawbar6", "5th harmonic", "1.3/5'", "The drawbar controlling the amplitude of the fifth harmonic",
     &metapatch_type_tonewheel_organ_drawbar, 0, 0, 18},
    {"drawbar7", "6th harmonic", "1.1/3'", "The drawbar controlling the amplitude of the sixth harmonic",
     &metapatch_type_tonewheel_organ_drawbar, 0, 0, 19},
    {"drawbar8", "8th harmonic", "1'", "The drawbar controlling the amplitude of the eighth harmonic",
     &metapatch_type_tonewheel_organ_drawbar, 0, 0, 20},
};

// --- free reed, bagpipe, overdrive guitar ----------------------------------------------------

constexpr metapatch_osc_row_t melodica_rows[] = {
    PITCH_ROWS,
    {"timbre", "Timbre", "TIMBRE", "How hard the reed is driven, from soft to reedy", &metapatch_type_default, 64, 1},
    {"color", "Color", "COLOR", "The bias of the reed, which adds even harmonics", &metapatch_type_default, 64, 1},
    {"oversampling", "Oversampling", "OVERSMP", "Whether to use oversampling to improve the sound quality",
     &metapatch_type_boolean, 1, 0},
    {"trigger", "Note trigger", "TRIG", "The trigger used to signal note changes", &metapatch_type_trigger_source, 1,
     0},
};

// The note trigger defaults to 2, while strike, both resonators and the melodica start their
// trigger rows at 1. Drone level starts at 0 with flag 0, and its help text is the only one here
// that spells out where a pitch is taken from.
constexpr metapatch_osc_row_t bagpipe_rows[] = {
    PITCH_ROWS,
    {"timbre", "Timbre", "TIMBRE", "The pulse width and reediness of the chanter", &metapatch_type_default, 76, 1},
    {"color", "Color", "COLOR", "Blends the chanter from a sawtooth to a square", &metapatch_type_default, 102, 1},
    {"drone", "Drone level", "DRONE",
     "The pitch of the drone pipe is determined by the last note played on the chanter when drone level is >0%, or "
     "any low note below C4",
     &metapatch_type_default, 0, 0},
    {"trigger", "Note trigger", "TRIG", "The trigger that restarts the pitch envelope of the chanter",
     &metapatch_type_trigger_source, 2, 0},
};

// Four own controls fill the second row exactly in list order; all four start at 0, with timbre
// and dampen carrying flag 1 and the two feedback rows flag 0.
constexpr metapatch_osc_row_t electrofuse_rows[] = {
    PITCH_ROWS,
    {"timbre", "Timbre", "TIMBRE", "The amount of distortion, at the expense of the clean sound",
     &metapatch_type_default, 0, 1},
    {"dampen", "Dampen", "DAMPEN", "Darkens the guitar, as when muting the strings with the palm",
     &metapatch_type_default, 0, 1},
    {"feedback", "Feedback", "FEEDBACK",
     "Brings in feedback tones and vibrato, as when the guitar is held close to the amplifier",
     &metapatch_type_default, 0, 0},
    {"feedback_pitch", "Feedback pitch", "FBPITCH", "The interval of the second feedback tone above the note",
     &metapatch_type_default, 0, 0},
};

#undef PITCH_ROWS

} // namespace

// Each kind is bound to exactly one table declared above. The tables have internal linkage from
// the anonymous namespace, so each catalogue file may name its tables freely without clashing with
// the others.
METAPATCH_OSC_DEFINE_KIND(bow, bow_rows);
METAPATCH_OSC_DEFINE_KIND(wind, wind_rows);
METAPATCH_OSC_DEFINE_KIND(strike, strike_rows);
// Counting in list order, the modal resonator's four sound controls fill the second row and
// voices, quality and trigger the third; it is the only resonator with a quality list.
METAPATCH_OSC_DEFINE_KIND(modal_resonator, modal_resonator_rows);
METAPATCH_OSC_DEFINE_KIND(string_resonator, string_resonator_rows);
// The ventaro's loss filter and AM depth use the bidirectional type with default 64, while noise
// and growl start at 0 and the preset list comes last.
METAPATCH_OSC_DEFINE_KIND(ventaro, ventaro_rows);
// brass and bass_brass are given the same table, so they always show identical controls and
// defaults, and any edit to brass_rows reaches both kinds.
METAPATCH_OSC_DEFINE_KIND(brass, brass_rows);
METAPATCH_OSC_DEFINE_KIND(bass_brass, brass_rows);
METAPATCH_OSC_DEFINE_KIND(flute, flute_rows);
// pocketsax and cylysax likewise share sax_rows; giving only one of them a new control needs a
// separate table.
METAPATCH_OSC_DEFINE_KIND(pocketsax, sax_rows);
METAPATCH_OSC_DEFINE_KIND(cylysax, sax_rows);
// The organ table is the only one in this file with explicit display positions. Preset and mix
// take cells 4 and 5 on the second row; gain, click and percussion take 8 to 10 on the third; and
// the nine drawbars take 12 to 20. That leaves cells 6, 7 and 11 empty and puts the last drawbar
// alone on its own row. Its list order, with gain first, therefore differs from what the box
// shows.
METAPATCH_OSC_DEFINE_KIND(tonewheel_organ, tonewheel_organ_rows);
// The melodica's oversampling row is the only boolean in this file and defaults to 1. Its trigger
// row, also flag 0, is a note trigger like the bagpipe's.
METAPATCH_OSC_DEFINE_KIND(melodica, melodica_rows);
METAPATCH_OSC_DEFINE_KIND(bagpipe, bagpipe_rows);
METAPATCH_OSC_DEFINE_KIND(electrofuse, electrofuse_rows);
