// Parameter lists of the resonating effects: modal and string resonators,
// snare drum, formant filter, comb filter and filter bank.
//
// Row fields: id, name, short name, help, flag, display position, type, default.
// Display positions: four per row; row 0 holds the routing (type, bus, send,
// dry/wet), pitch controls come next, then the sound controls.
#include "engine/catalogue/catalogue_fx.h"

namespace r = metapatch_fx_rows;

// Row 1 holds the pitch (source 4, semitone 5, fine 6) plus the voice count at 7. Row 2 holds the
// sound (structure 8, brightness 9, damping 10, position 11). Quality sits alone in row 3 at
// column 0 (12 / 4 = 3, 12 % 4 = 0). Voices and quality have flag 0 and their own types,
// defaulting to 1 and 0. The pitch rows come from r::pitch_source, r::semitone and r::fine, each
// given resonator-specific help.
constexpr metapatch_fx_params_for<metapatch_fx_kind::modal_resonator> metapatch_fx_params_modal_resonator =
    metapatch_fx_build<metapatch_fx_kind::modal_resonator>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        {"structure", "Harmonic structure", "STRUCT",
         "The spacing of the resonant modes, from compressed through harmonic to stretched", 1, 8,
         &metapatch_type_default, 64},
        {"brightness", "Brightness", "BRIGHT", "The amount of high modes in the resonance", 1, 9,
         &metapatch_type_default, 64},
        {"damping", "Damping", "DAMPING", "How quickly the resonance dies away", 1, 10, &metapatch_type_default,
         64},
        {"position", "Position", "POSITION", "The point where the structure is excited, which shapes the balance of its modes",
         1, 11, &metapatch_type_default, 64},
        {"voices", "Voice count", "VOICES",
         "The number of resonances that keep ringing at the pitches of successive notes", 0, 7,
         &metapatch_type_modal_resonator_voice_count, 1},
        r::pitch_source(4, "The source of the pitch that the resonator follows"),
        r::semitone(5, "The transposition of the resonator, in semitones"),
        r::fine(6, "The fine tuning of the resonator"),
        {"quality", "Quality", "QUALITY", "The number of modes rendered, from 4 (lowest) to 24 (highest)", 0, 12,
         &metapatch_type_modal_resonator_quality, 0},
    });

// The same grid as the modal resonator but without the quality row, so the last row ends at
// position 11. Structure defaults to 0 here rather than 64. The voice count uses
// metapatch_type_string_resonator_voice_count, a separate type from the modal one, with the same
// default of 1.
constexpr metapatch_fx_params_for<metapatch_fx_kind::string_resonator> metapatch_fx_params_string_resonator =
    metapatch_fx_build<metapatch_fx_kind::string_resonator>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        {"structure", "Structure", "STRUCT", "The stiffness of the string, from a pure tone to an inharmonic, metallic one",
         1, 8, &metapatch_type_default, 0},
        {"brightness", "Brightness", "BRIGHT", "The amount of high harmonics in the resonance", 1, 9,
         &metapatch_type_default, 64},
        {"damping", "Damping", "DAMPING", "How quickly the resonance dies away", 1, 10, &metapatch_type_default,
         64},
        {"position", "Position", "POSITION", "The position of the pickup along the string, which shapes its harmonics",
         1, 11, &metapatch_type_default, 64},
        {"voices", "Voice count", "VOICES",
         "The number of resonances that keep ringing at the pitches of successive notes", 0, 7,
         &metapatch_type_string_resonator_voice_count, 1},
        r::pitch_source(4, "The source of the pitch that the resonator follows"),
        r::semitone(5, "The transposition of the resonator, in semitones"),
        r::fine(6, "The fine tuning of the resonator"),
    });

// No pitch rows: the four drum controls fill row 1, positions 4 to 7, all with flag 1. Damping
// uses metapatch_type_bidirectional with default 114, buzz defaults to 25 and the strike distance
// to 0.
constexpr metapatch_fx_params_for<metapatch_fx_kind::snare_drum> metapatch_fx_params_snare_drum =
    metapatch_fx_build<metapatch_fx_kind::snare_drum>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        {"tuning", "Head tuning", "TUNING", "The pitch of the drum head", 1, 4, &metapatch_type_default, 64},
        {"buzz", "Buzz", "BUZZ", "The amount of rattle from the snare wires", 1, 5, &metapatch_type_default, 25},
        {"damping", "Damping", "DAMPING", "The damping of the drum head, from dark and boomy to bright and tight", 1,
         6, &metapatch_type_bidirectional, 114},
        {"distance", "Position", "POSITION", "The distance of the strike from the centre of the head", 1, 7,
         &metapatch_type_default, 0},
    });

// Only two controls, at positions 4 and 5 of row 1. Both have flag 1 and default 64, and each help
// text names the values from one end of the control to the other.
constexpr metapatch_fx_params_for<metapatch_fx_kind::formant_filter> metapatch_fx_params_formant_filter =
    metapatch_fx_build<metapatch_fx_kind::formant_filter>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        {"vowel", "Vowel", "VOWEL", "A -> E -> I -> O -> U", 1, 4, &metapatch_type_default, 64},
        {"age", "Age", "AGE", "Old -> Young", 1, 5, &metapatch_type_default, 64},
    });

// The pitch rows take positions 4 to 6, as in the resonators, and feedback completes row 1 at 7
// with default 64. Its help text is a range from negative to positive.
constexpr metapatch_fx_params_for<metapatch_fx_kind::comb_filter> metapatch_fx_params_comb_filter =
    metapatch_fx_build<metapatch_fx_kind::comb_filter>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        {"feedback", "Feedback", "FEEDBACK", "Negative -> Positive", 1, 7, &metapatch_type_default, 64},
        r::pitch_source(4, "The source of the pitch that sets the comb's delay"),
        r::semitone(5, "The transposition of the comb, in semitones"),
        r::fine(6, "The fine tuning of the comb"),
    });

// The filter bank is laid out as a grid: one column per band-pass filter.
// The fine tunings use the fine-pitch type: the filter adds them as a fraction
// of a semitone, so a semitone display would misstate them.
constexpr metapatch_fx_params_for<metapatch_fx_kind::filter_bank> metapatch_fx_params_filter_bank =
    metapatch_fx_build<metapatch_fx_kind::filter_bank>({
        r::type,
        r::bus(),
        r::pitch_source(2, "The source of the pitch that the four filters follow"),
        r::dry_wet(127),
        {"semitone_1", "Pitch 1 (semitones)", "SEMI1", "The pitch of filter 1 relative to the pitch source", 0, 4,
         &metapatch_type_pitch_semitone, 64},
        {"semitone_2", "Pitch 2 (semitones)", "SEMI2", "The pitch of filter 2 relative to the pitch source", 0, 5,
         &metapatch_type_pitch_semitone, 64},
        {"semitone_3", "Pitch 3 (semitones)", "SEMI3", "The pitch of filter 3 relative to the pitch source", 0, 6,
         &metapatch_type_pitch_semitone, 64},
        {"semitone_4", "Pitch 4 (semitones)", "SEMI4", "The pitch of filter 4 relative to the pitch source", 0, 7,
         &metapatch_type_pitch_semitone, 64},
        {"fine_1", "Pitch 1 (fine)", "FINE1", "The fine tuning of filter 1", 0, 8, &metapatch_type_pitch_fine, 64},
        {"fine_2", "Pitch 2 (fine)", "FINE2", "The fine tuning of filter 2", 0, 9, &metapatch_type_pitch_fine, 64},
        {"fine_3", "Pitch 3 (fine)", "FINE3", "The fine tuning of filter 3", 0, 10, &metapatch_type_pitch_fine, 64},
        {"fine_4", "Pitch 4 (fine)", "FINE4", "The fine tuning of filter 4", 0, 11, &metapatch_type_pitch_fine, 64},
        {"resonance_1", "Resonance 1", "RESO1", "The resonance of filter 1", 1, 12, &metapatch_type_default, 32},
        {"resonance_2", "Resonance 2", "RESO2", "The resonance of filter 2", 1, 13, &metapatch_type_default, 32},
        {"resonance_3", "Resonance 3", "RESO3", "The resonance of filter 3", 1, 14, &metapatch_type_default, 32},
        {"resonance_4", "Resonance 4", "RESO4", "The resonance of filter 4", 1, 15, &metapatch_type_default, 32},
        {"level_1", "Level 1", "LEVEL1", "The output level of filter 1", 0, 16, &metapatch_type_gain, 32},
        {"level_2", "Level 2", "LEVEL2", "The output level of filter 2", 0, 17, &metapatch_type_gain, 32},
        {"level_3", "Level 3", "LEVEL3", "The output level of filter 3", 0, 18, &metapatch_type_gain, 32},
        {"level_4", "Level 4", "LEVEL4", "The output level of filter 4", 0, 19, &metapatch_type_gain, 32},
    });
