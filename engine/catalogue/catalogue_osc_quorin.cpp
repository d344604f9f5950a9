// Parameter lists of the 36 Quorin kinds: noise and digital, physical models,
// percussion, analog-style, multi-oscillator, formant, FM and wavetable kinds.
//
// Columns: id, name, short name, help, type, default, flag, display position
// (omitted: the byte position). Every Quorin kind is pitched: the pitch bytes fill
// the first row of the module box and the kind's own controls the second.
#include "engine/catalogue/catalogue_osc.h"

namespace
{

// The same four shared rows as in the physical tables. Every table here starts with it, so own
// controls begin at the fifth entry, and it is undefined before the namespace closes.
#define PITCH_ROWS                                                                                                     \
    metapatch_osc_row_type, metapatch_osc_row_pitch_source, metapatch_osc_row_semitone, metapatch_osc_row_fine

// Shorthand for the plain knob type used by most rows. As a constexpr pointer, its target must be
// an object with static storage duration. Rows that need any other type, such as the bidirectional
// or list types, name that type directly instead.
constexpr const metapatch_type_t* knob = &metapatch_type_default;
// Shorthand for the trigger-source type. Every row built with it in this file has id trigger,
// default 1 and flag 0; those ids are string literals, so the alias name does not collide with
// them.
constexpr const metapatch_type_t* trigger = &metapatch_type_trigger_source;

// --- noise and digital artefacts -------------------------------------------------------------

constexpr metapatch_osc_row_t nois_rows[] = {
    PITCH_ROWS,
    {"resonance", "Filter resonance", "RESO", "The resonance of the filter that shapes the noise", knob, 127, 1},
    {"mode", "Filter mode", "MODE", "Morphs the filter from low-pass through band-pass to high-pass", knob, 64, 1},
};

// Both knobs start at 64, whereas the noise filter in nois_rows starts its resonance at 127.
constexpr metapatch_osc_row_t twnq_rows[] = {
    PITCH_ROWS,
    {"resonance", "Filter resonance", "RESO", "The sharpness of the two resonant peaks", knob, 64, 1},
    {"peak_distance", "Peak distance", "DIST", "The interval between the two resonant peaks", knob, 64, 1},
};

// Cycle length starts at 121 rather than 64; with three own controls the trigger is the third cell
// of the second row in list order.
constexpr metapatch_osc_row_t clkn_rows[] = {
    PITCH_ROWS,
    {"cycle_length", "Cycle length", "CYCLE", "The length of the repeating random sequence, shorter to the right", knob,
     121, 1},
    {"quantization", "Quantization", "QUANT", "The number of levels the random samples are rounded to", knob, 64, 1},
    {"trigger", "Trigger", "TRIG", "The trigger that starts a new random sequence", trigger, 1, 0},
};

// Shares the ids density and randomization with prtc_rows, but starts randomization at 0 where the
// particle kind starts it at 64.
constexpr metapatch_osc_row_t clou_rows[] = {
    PITCH_ROWS,
    {"density", "Grain density/overlap", "DENSITY", "The length and overlap of the sine grains", knob, 64, 1},
    {"randomization", "Grain randomization", "RANDOM", "How far the pitch of each grain strays from the note", knob, 0,
     1},
};

// Because ids such as density repeat across kinds, an id identifies a parameter only together with
// its kind.
constexpr metapatch_osc_row_t prtc_rows[] = {
    PITCH_ROWS,
    {"density", "Particle density/overlap", "DENSITY", "How often new particles strike the resonators", knob, 64, 1},
    {"randomization", "Particle randomization", "RANDOM", "How far the resonances of each particle stray from the note",
     knob, 64, 1},
};

// Data modulation starts at 0 and baud rate at 64; the trigger row makes three own controls.
constexpr metapatch_osc_row_t qpsk_rows[] = {
    PITCH_ROWS,
    {"baud_rate", "Baud rate", "BAUD", "The rate at which data symbols are sent", knob, 64, 1},
    {"modulation", "Data modulation", "DATA", "The data pattern carried by the signal", knob, 0, 1},
    {"trigger", "Trigger", "TRIG", "The trigger that restarts the data frame", trigger, 1, 0},
};

// Clock rate starts at 127, the same default nois uses for resonance, and bit crushing at 64.
constexpr metapatch_osc_row_t toy_rows[] = {
    PITCH_ROWS,
    {"clock_rate", "Clock rate", "CLOCK", "The sample rate of the toy; lower values hold each sample longer", knob, 127,
     1},
    {"bit_crushing", "Bit-crushing", "CRUSH", "The amount of bit mangling applied to the 8-bit sawtooth", knob, 64, 1},
};

// --- physical models -------------------------------------------------------------------------

constexpr metapatch_osc_row_t pluk_rows[] = {
    PITCH_ROWS,
    {"damping", "Damping", "DAMP", "How quickly the plucked string dies away", knob, 64, 1},
    {"position", "Pluck position", "POS", "Where the string is plucked, which sets the length of the pluck", knob, 64,
     1},
    {"trigger", "Trigger", "TRIG", "The trigger that plucks the next string", trigger, 1, 0},
};

// Friction and bow position both start at 64; unlike pluk_rows there is no trigger row.
constexpr metapatch_osc_row_t bowd_rows[] = {
    PITCH_ROWS,
    {"friction", "Friction", "FRICTION", "The grip of the bow on the string", knob, 64, 1},
    {"position", "Bow position", "POS", "Where the bow meets the string, from the bridge to the neck", knob, 64, 1},
};

// blow_rows and flut_rows use the same ids, pressure and geometry, with the same defaults of 0 and
// 64; only their help texts differ.
constexpr metapatch_osc_row_t blow_rows[] = {
    PITCH_ROWS,
    {"pressure", "Air pressure", "PRESSURE", "How steady the air blown into the reed is, from breathy to clean", knob,
     0, 1},
    {"geometry", "Instrument geometry", "GEOMETRY", "The shape of the bore, which colours the tone", knob, 64, 1},
};

constexpr metapatch_osc_row_t flut_rows[] = {
    PITCH_ROWS,
    {"pressure", "Air pressure", "PRESSURE", "How steady the air blown across the mouthpiece is, from breathy to clean",
     knob, 0, 1},
    {"geometry", "Instrument geometry", "GEOMETRY", "The proportions of the jet and the bore, which change the tone",
     knob, 64, 1},
};

// --- percussion ------------------------------------------------------------------------------

constexpr metapatch_osc_row_t bell_rows[] = {
    PITCH_ROWS,
    {"damping", "Damping", "DAMP", "How quickly the partials of the bell die away", knob, 95, 1},
    {"inharmonicity", "Inharmonicity", "INHARM", "How far the partials stray from a harmonic series", knob, 127, 1},
    {"trigger", "Trigger", "TRIG", "The trigger that strikes the bell", trigger, 1, 0},
};

// Damping starts at 95, the same as the bell's, and brightness at 64.
constexpr metapatch_osc_row_t drum_rows[] = {
    PITCH_ROWS,
    {"damping", "Damping", "DAMP", "How quickly the drum dies away", knob, 95, 1},
    {"brightness", "Brightness", "BRIGHT", "The brightness and level of the noise in the strike", knob, 64, 1},
    {"trigger", "Trigger", "TRIG", "The trigger that strikes the drum", trigger, 1, 0},
};

// Decay, tone and trigger make three own controls, with both knobs at 64.
constexpr metapatch_osc_row_t kick_rows[] = {
    PITCH_ROWS,
    {"decay", "Resonant decay", "DECAY", "How long the body of the kick rings", knob, 64, 1},
    {"tone", "Tone", "TONE", "The brightness of the kick", knob, 64, 1},
    {"trigger", "Trigger", "TRIG", "The trigger that strikes the kick", trigger, 1, 0},
};

// The cymbal has no trigger row, unlike the bell, drum, kick and snare tables around it.
constexpr metapatch_osc_row_t cymb_rows[] = {
    PITCH_ROWS,
    {"filter", "Filter", "FILTER", "The cutoff of the filters that shape the cymbal", knob, 64, 1},
    {"tone", "Tone", "TONE", "The balance between the metallic tone and the noise", knob, 64, 1},
};

// The short name SNAPPY differs from the display name Noise mix; both knobs start at 64.
constexpr metapatch_osc_row_t snar_rows[] = {
    PITCH_ROWS,
    {"tone", "Tone", "TONE", "The balance between the two resonances of the drum head", knob, 64, 1},
    {"snappy", "Noise mix", "SNAPPY", "The amount of snare noise", knob, 64, 1},
    {"trigger", "Trigger", "TRIG", "The trigger that strikes the snare", trigger, 1, 0},
};

// --- analog-style waveforms ------------------------------------------------------------------

constexpr metapatch_osc_row_t sub_rows[] = {
    PITCH_ROWS,
    {"pwm", "Pulse width", "WIDTH", "The pulse width of the square, or the shape of the sawtooth", knob, 64, 1},
    {"sub", "Sub-oscillator", "SUB",
     "The sub-oscillator: two octaves down to the left, none at the centre, one octave down to the right", knob, 0, 1},
    {"waveform", "Waveform", "WAVE", "The waveform of the main and sub oscillators", &metapatch_type_quorin_sub_waveform,
     0, 0},
};

// Notch width uses the 25percent type and discontinuity depth the bidirectional type, both with
// default 64, so the same stored default is read through two different types.
constexpr metapatch_osc_row_t csaw_rows[] = {
    PITCH_ROWS,
    {"notch_width", "Notch width", "NOTCH", "The width of the flat notch at the start of each cycle",
     &metapatch_type_25percent, 64, 1},
    {"discontinuity_depth", "Discontinuity depth", "DEPTH", "The level of the notch, which sets the jump into the ramp",
     &metapatch_type_bidirectional, 64, 1},
};

// Both knobs start at 64 and both carry flag 1.
constexpr metapatch_osc_row_t morph_rows[] = {
    PITCH_ROWS,
    {"waveform", "Waveform", "WAVE", "Morphs from triangle through sawtooth and square to a narrow pulse", knob, 64, 1},
    {"tone", "Tone", "TONE", "Closes the filter and adds distortion", knob, 64, 1},
};

constexpr metapatch_osc_row_t sawsqr_rows[] = {
    PITCH_ROWS,
    {"timbre", "Timbre", "TIMBRE", "The width of the pulse and the dephasing of the sawtooth", knob, 64, 1},
    {"waveform", "Waveform", "WAVE", "Blends from sawtooth to square", knob, 64, 1},
};

// Four own controls fill the second row in list order. Balance starts at 0, and pwm carries flag 0
// here while the same id in sub_rows carries flag 1.
constexpr metapatch_osc_row_t sync_rows[] = {
    PITCH_ROWS,
    {"sync", "Sync frequency", "SYNC", "The pitch of the synced oscillator relative to the master", knob, 64, 1},
    {"balance", "Balance", "BALANCE", "Blends from the master oscillator to the synced one", knob, 0, 1},
    {"waveform", "Waveform", "WAVE", "The waveform of both oscillators", &metapatch_type_quorin_sync_waveform, 0, 0},
    {"pwm", "Pulse width", "WIDTH", "The pulse width of the square, or the shape of the sawtooth", knob, 64, 0},
};

// --- multi-oscillator and processed waveforms ------------------------------------------------

constexpr metapatch_osc_row_t fold_rows[] = {
    PITCH_ROWS,
    {"fold", "Folding strength", "FOLD", "How hard the wave is folded, adding bright overtones", knob, 64, 1},
    {"waveform", "Waveform", "WAVE", "Blends from the folded sine to the folded triangle", knob, 64, 1},
};

// The two intervals sit together, then the detune, then the waveform list.
constexpr metapatch_osc_row_t x3_rows[] = {
    PITCH_ROWS,
    {"pitch2", "Pitch 2", "PITCH2", "The interval of the second oscillator above or below the note",
     &metapatch_type_pitch_semitone, 52, 0, 4},
    {"pitch3", "Pitch 3", "PITCH3", "The interval of the third oscillator above or below the note",
     &metapatch_type_pitch_semitone, 76, 0, 5},
    {"waveform", "Waveform", "WAVE", "The waveform of the three oscillators", &metapatch_type_quorin_x3_waveform, 0, 0,
     7},
    {"detune", "Detune", "DETUNE", "Detunes the second and third oscillators in opposite directions",
     &metapatch_type_quorin_x3_detune, 64, 1, 6},
};

// Both knobs start at 64, and neither row names a count type, so the seven sawtooths in the help
// text are not a stored setting.
constexpr metapatch_osc_row_t sawswarm_rows[] = {
    PITCH_ROWS,
    {"detune", "Detune amount", "DETUNE", "How far the seven sawtooths are detuned from each other", knob, 64, 1},
    {"filter", "High-pass filter", "HIGHPASS", "The cutoff of the high-pass filter, relative to the note", knob, 64, 1},
};

// Tuning uses the semitone type rather than a knob, with default 64 and flag 0; the feedback knob
// is the row carrying flag 1.
constexpr metapatch_osc_row_t sawcomb_rows[] = {
    PITCH_ROWS,
    {"tuning", "Tuning", "TUNING", "The pitch of the comb filter relative to the note", &metapatch_type_pitch_semitone,
     64, 0},
    {"feedback", "Delay feedback", "FEEDBACK",
     "The feedback of the comb: negative to the left, none at the centre, positive to the right", knob, 64, 1},
};

// Detune uses the fine-pitch type with default 64 and flag 0, while waveform is a knob with flag
// 1.
constexpr metapatch_osc_row_t buzz_rows[] = {
    PITCH_ROWS,
    {"waveform", "Waveform", "WAVE", "The number of harmonics, from a single sine to a bright buzz", knob, 64, 1},
    {"detune", "Detune", "DETUNE", "Detunes the second oscillator by up to a semitone", &metapatch_type_pitch_fine, 64,
     0},
};

// --- formant and harmonic kinds --------------------------------------------------------------

constexpr metapatch_osc_row_t vosm_rows[] = {
    PITCH_ROWS,
    {"formant2", "Second formant", "FORM2", "The frequency of the second formant", &metapatch_type_bidirectional, 32,
     1},
    {"formant3", "Third formant", "FORM3", "The frequency of the third formant", &metapatch_type_bidirectional, 96, 1},
    {"carrier_shape", "Carrier shape", "SHAPE", "The shape of the waveform that carries the formants", knob, 64, 0},
};

// Five own controls, one more than a row holds, so in list order the trigger spills onto the third
// row. Consonant and its length start at 0 with flag 0.
constexpr metapatch_osc_row_t vowl_rows[] = {
    PITCH_ROWS,
    {"vowel", "Vowel", "VOWEL", "Sweeps through the vowels", knob, 64, 1},
    {"age", "Age", "AGE", "The age of the voice, which shifts its formants", knob, 64, 1},
    {"consonant", "Consonant", "CONSON", "The consonant spoken at each trigger; a random one at zero", knob, 0, 0},
    {"consonant_length", "Consonant length", "CONSLEN", "How long the consonant lasts before the vowel", knob, 0, 0},
    {"trigger", "Consonant trigger", "TRIG", "The trigger that starts a consonant", trigger, 1, 0},
};

// The same vowel and age rows as vowl_rows, without the consonant controls or the trigger.
constexpr metapatch_osc_row_t vfof_rows[] = {
    PITCH_ROWS,
    {"vowel", "Vowel", "VOWEL", "Sweeps through the vowels", knob, 64, 1},
    {"age", "Age", "AGE", "The age of the voice, which shifts its formants", knob, 64, 1},
};

// Bandwidth uses the bidirectional type while frequency is a plain knob; both start at 64.
constexpr metapatch_osc_row_t harm_rows[] = {
    PITCH_ROWS,
    {"frequency", "Central frequency", "FREQ", "The harmonic at the centre of the spectrum", knob, 64, 1},
    {"bandwidth", "Bandwidth", "WIDTH", "How many harmonics sound around the centre", &metapatch_type_bidirectional, 64,
     1},
};

// The coarse and fine ratio sit together, the topology list last.
constexpr metapatch_osc_row_t fm_rows[] = {
    PITCH_ROWS,
    {"modulation_index", "Modulation index", "INDEX", "The depth of the frequency modulation, brighter to the right",
     knob, 64, 1, 4},
    {"harmonicity_ratio", "Harmonicity ratio", "RATIO", "The frequency ratio of the modulator to the carrier", knob, 64,
     1, 5},
    {"topology", "Operator topology", "TOPOLOGY", "How the two operators are connected",
     &metapatch_type_quorin_fm_topology, 0, 0, 7},
    {"harmonicity_ratio_fine", "Harmonicity ratio (fine)", "RATIO.F", "Fine adjustment of the frequency ratio",
     &metapatch_type_bidirectional, 64, 0, 6},
};

// Like every list-typed row in this file (the sub, sync and x3 waveforms, the FM topology and the
// wavetable), mode has default 0 and flag 0.
constexpr metapatch_osc_row_t zpdf_rows[] = {
    PITCH_ROWS,
    {"cutoff", "Filter cutoff", "CUTOFF", "The frequency of the resonance, relative to the note", knob, 64, 1},
    {"waveform", "Waveform", "WAVE", "Morphs from a sawtooth to a triangle carrier, with the pure resonance at the centre",
     knob, 64, 1},
    {"mode", "Filter mode", "MODE", "The response of the simulated filter", &metapatch_type_quorin_zpdf_mode, 0, 0},
};

// --- wavetables ------------------------------------------------------------------------------

constexpr metapatch_osc_row_t wtbl_rows[] = {
    PITCH_ROWS,
    {"sweep", "Sweep", "SWEEP", "Scans through the waves of the selected wavetable", knob, 64, 1},
    {"wavetable", "Wavetable", "TABLE", "Selects one of the twenty wavetables", &metapatch_type_quorin_wtbl_wavetable, 0,
     0},
};

constexpr metapatch_osc_row_t wmap_rows[] = {
    PITCH_ROWS,
    {"xpos", "X scanning", "X POS", "The position along the first axis of the wave map", knob, 64, 1},
    {"ypos", "Y scanning", "Y POS", "The position along the second axis of the wave map", knob, 64, 1},
};

// Interpolation and the scan position both start at 64 with flag 1.
constexpr metapatch_osc_row_t wlin_rows[] = {
    PITCH_ROWS,
    {"wavetable", "Wavetable", "WAVE", "Scans along the line of 64 waves", knob, 64, 1},
    {"lerp", "Interpolation", "INTERP", "How neighbouring waves are blended, from smooth to stepped", knob, 64, 1},
};

// Chord starts at 0 with flag 0, while morph starts at 64 with flag 1.
constexpr metapatch_osc_row_t wtx4_rows[] = {
    PITCH_ROWS,
    {"morph", "Morph", "MORPH", "Morphs through the list of waves", knob, 64, 1},
    {"chord", "Detune/chord", "CHORD", "Detunes the four voices, then spreads them into chords", knob, 0, 0},
};

#undef PITCH_ROWS

} // namespace

// Registers 36 kinds, one distinct table each. The kind names carry the quorin_ prefix while the
// table names do not, and fold is registered before sync although its table is declared after.
METAPATCH_OSC_DEFINE_KIND(quorin_nois, nois_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_twnq, twnq_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_clkn, clkn_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_clou, clou_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_prtc, prtc_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_qpsk, qpsk_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_toy, toy_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_pluk, pluk_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_bowd, bowd_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_blow, blow_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_flut, flut_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_bell, bell_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_drum, drum_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_kick, kick_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_cymb, cymb_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_snar, snar_rows);
// The sub knob starts at 0 while pwm starts at 64; the waveform list keeps the default 0 and flag
// 0 of the other list rows.
METAPATCH_OSC_DEFINE_KIND(quorin_sub, sub_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_csaw, csaw_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_morph, morph_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_sawsqr, sawsqr_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_fold, fold_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_sync, sync_rows);
// The x3 table places its rows by explicit position: pitch 2 and 3 at 4 and 5, detune at 6 and the
// waveform list at 7. The waveform is listed before the detune, so reordering the array does not
// move the cells. The interval defaults 52 and 76 lie 12 either side of 64.
METAPATCH_OSC_DEFINE_KIND(quorin_x3, x3_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_sawswarm, sawswarm_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_sawcomb, sawcomb_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_buzz, buzz_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_vosm, vosm_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_vowl, vowl_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_vfof, vfof_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_harm, harm_rows);
// fm_rows uses the same scheme: index at 4, coarse ratio at 5, fine ratio at 6 and topology at 7,
// so the fine ratio sits beside the coarse one although it is listed last.
METAPATCH_OSC_DEFINE_KIND(quorin_fm, fm_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_zpdf, zpdf_rows);
// wtbl's wavetable row is a list type, whereas wlin_rows uses the same id wavetable for a plain
// knob at 64.
METAPATCH_OSC_DEFINE_KIND(quorin_wtbl, wtbl_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_wmap, wmap_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_wlin, wlin_rows);
METAPATCH_OSC_DEFINE_KIND(quorin_wtx4, wtx4_rows);
