// Parameter lists of the modulation effects: chorus, phaser, pitch shifter,
// rotary speakers and FM operator.
//
// Row fields: id, name, short name, help, flag, display position, type, default.
// Display positions: four per row; row 0 holds the routing (type, bus, send,
// dry/wet), pitch controls come next, then the sound controls.
#include "engine/catalogue/catalogue_fx.h"

namespace r = metapatch_fx_rows;

namespace
{
// Shared by the mono and stereo rotary speakers at position 2. Neither has a send or dry/wet row,
// so speed and amount fill slots 2 and 3 of row 0, and each effect fits in that single row.
constexpr metapatch_fx_row_t rotary_speed = {"speed", "Speed", "SPEED", "The rotation speed of the speaker", 1, 2,
                                             &metapatch_type_default, 64};
} // namespace

// The four controls fill row 1, positions 4 to 7. The modulation rate uses
// metapatch_type_chorus_rate, which the phaser also uses for its rate. Feedback and modulation
// amount both start at 0.
constexpr metapatch_fx_params_for<metapatch_fx_kind::chorus> metapatch_fx_params_chorus =
    metapatch_fx_build<metapatch_fx_kind::chorus>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        {"time", "Delay time", "TIME", "The base delay of the chorus voice", 1, 4, &metapatch_type_chorus_time, 64},
        {"feedback", "Feedback", "FEEDBACK", "The amount of the delayed signal fed back into the delay line", 1, 5,
         &metapatch_type_default, 0},
        {"modulation_rate", "Modulation rate", "RATE", "The speed of the delay modulation", 1, 6,
         &metapatch_type_chorus_rate, 64},
        {"modulation_amount", "Modulation amount", "DEPTH", "The depth of the delay modulation", 1, 7,
         &metapatch_type_default, 0},
    });

// The phaser uses only positions 4 and 5 of row 1. Rate starts at 64, and feedback starts at 0 as
// in the chorus.
constexpr metapatch_fx_params_for<metapatch_fx_kind::phaser> metapatch_fx_params_phaser =
    metapatch_fx_build<metapatch_fx_kind::phaser>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        {"rate", "Rate", "RATE", "The speed of the phase sweep", 1, 4, &metapatch_type_chorus_rate, 64},
        {"feedback", "Feedback", "FEEDBACK", "The amount of the output fed back into the phase shifter, deepening its notches",
         1, 5, &metapatch_type_default, 0},
    });

// The pitch row uses metapatch_type_pitch_octave with default 64, the same type the granular
// processor uses for its pitch. The window time has flag 0 and its own type.
constexpr metapatch_fx_params_for<metapatch_fx_kind::pitch_shifter> metapatch_fx_params_pitch_shifter =
    metapatch_fx_build<metapatch_fx_kind::pitch_shifter>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        {"pitch", "Pitch", "PITCH", "The transposition of the bus, up to an octave either way", 1, 4,
         &metapatch_type_pitch_octave, 64},
        {"time", "Window time", "WINDOW", "The length of the crossfaded window; longer windows sound smoother", 0, 5,
         &metapatch_type_pitch_shifter_time, 64},
    });

// Routing here is only the type and bus rows, so speed and amount land at 2 and 3, and the whole
// effect fits in row 0.
constexpr metapatch_fx_params_for<metapatch_fx_kind::rotary_speaker> metapatch_fx_params_rotary_speaker =
    metapatch_fx_build<metapatch_fx_kind::rotary_speaker>({
        r::type,
        r::bus(),
        rotary_speed,
        {"amount", "Amount", "AMOUNT", "The intensity of the effect", 1, 3, &metapatch_type_fx_dry_wet, 64},
    });

// Instead of calling r::bus, it declares its own input_bus row at position 1, typed
// metapatch_type_bus_with_both with default 0. Its speed and amount then fill row 0 as in the mono
// version.
constexpr metapatch_fx_params_for<metapatch_fx_kind::rotary_speaker_stereo>
    metapatch_fx_params_rotary_speaker_stereo = metapatch_fx_build<metapatch_fx_kind::rotary_speaker_stereo>({
        r::type,
        {"input_bus", "Input bus", "INPUT", "The buses fed into the speaker; its output goes to both buses", 0, 1,
         &metapatch_type_bus_with_both, 0},
        rotary_speed,
        {"amount", "Amount", "AMOUNT", "The intensity of the effect", 1, 3, &metapatch_type_default, 64},
    });

// Row 0: routing and rendering switches; row 1: pitch and waveform; row 2: FM.
constexpr metapatch_fx_params_for<metapatch_fx_kind::fm_operator> metapatch_fx_params_fm_operator =
    metapatch_fx_build<metapatch_fx_kind::fm_operator>({
        r::type,
        r::bus("The bus that modulates the operator and receives its output"),
        {"modulation_index", "Modulation index", "INDEX", "How strongly the bus modulates the operator's frequency", 1,
         8, &metapatch_type_default, 64},
        {"scale", "Index scale", "SCALE", "The factor applied to the modulation index", 1, 9,
         &metapatch_type_fm_operator_scale, 8},
        {"waveform", "Waveform", "WAVE", "The waveform of the operator, from sine through triangle, saw and square to pulse",
         1, 7, &metapatch_type_va_waveform, 0},
        r::pitch_source(4, "The source of the pitch that the operator follows"),
        r::semitone(5, "The transposition of the operator, in semitones"),
        r::fine(6, "The fine tuning of the operator"),
        {"selfmod", "Self-modulation", "SELF.MOD", "The amount of the operator's output that modulates itself", 1, 10,
         &metapatch_type_default, 0},
        {"damping", "Index damping", "DAMPING", "How much the modulation index is reduced for high notes", 1, 11,
         &metapatch_type_default, 0},
        {"through_zero", "Through-zero FM", "TZFM", "Let strong modulation drive the frequency below zero", 0, 2,
         &metapatch_type_boolean, 1},
        r::oversampling(3),
    });
