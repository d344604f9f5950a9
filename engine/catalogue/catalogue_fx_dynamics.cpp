// Parameter lists of the dynamics effects: VCA, tremolo, noise gate,
// compressor and dynamics booster.
//
// Row fields: id, name, short name, help, flag, display position, type, default.
// Display positions: four per row; row 0 holds the routing (type, bus,
// sidechain, dry/wet), then the level controls, then the timing.
#include "engine/catalogue/catalogue_fx.h"

namespace r = metapatch_fx_rows;

namespace
{
// Shared by the noise gate and the compressor at position 2, the third slot of row 0. It is a
// boolean with flag 0 and default 0.
constexpr metapatch_fx_row_t sidechain = {"sidechain", "Sidechain", "S.CHAIN",
                                          "Use the other bus as the signal that drives the detector", 0, 2,
                                          &metapatch_type_boolean, 0};
} // namespace

// The VCA and the tremolo have no dry/wet or sidechain row. Their controls therefore take slots 2
// and 3 of row 0, and each effect fits in that single row.
constexpr metapatch_fx_params_for<metapatch_fx_kind::vca> metapatch_fx_params_vca =
    metapatch_fx_build<metapatch_fx_kind::vca>({
        r::type,
        r::bus(),
        {"level", "Level", "LEVEL", "The gain applied to the bus", 0, 2, &metapatch_type_default, 64},
    });

constexpr metapatch_fx_params_for<metapatch_fx_kind::tremolo> metapatch_fx_params_tremolo =
    metapatch_fx_build<metapatch_fx_kind::tremolo>({
        r::type,
        r::bus(),
        {"speed", "Speed", "SPEED", "The speed at which the amplitude changes", 1, 2, &metapatch_type_default, 64},
        {"amount", "Amount", "AMOUNT", "The depth of the amplitude change", 1, 3, &metapatch_type_default, 64},
    });

// Row 1 holds the level controls: threshold 4, hysteresis 5, attenuation 6 and inverted 7. Row 2
// holds the timing: attack 8, hold 9, release 10 and lookahead 11. Every row written out here has
// flag 0. Threshold and attenuation both reuse metapatch_type_compressor_threshold, with defaults
// 64 and 0.
constexpr metapatch_fx_params_for<metapatch_fx_kind::noise_gate> metapatch_fx_params_noise_gate =
    metapatch_fx_build<metapatch_fx_kind::noise_gate>({
        r::type,
        r::bus(),
        r::dry_wet(127),
        sidechain,
        {"threshold", "Threshold", "THRESH", "The level above which the gate opens", 0, 4,
         &metapatch_type_compressor_threshold, 64},
        {"attack", "Attack time", "ATTACK", "How fast the gate opens", 0, 8, &metapatch_type_noise_gate_attack_time,
         4},
        {"hold", "Hold time", "HOLD", "How long the gate stays open after the level has fallen", 0, 9,
         &metapatch_type_noise_gate_hold_time, 64},
        {"release", "Release time", "RELEASE", "How fast the gate closes", 0, 10,
         &metapatch_type_noise_gate_release_time, 89},
        {"hysteresis", "Hysteresis", "HYST", "How far below the threshold the level must fall before the gate closes",
         0, 5, &metapatch_type_noise_gate_hysteresis, 64},
        {"attenuation", "Attenuation", "ATTEN", "How much the closed gate lowers the signal", 0, 6,
         &metapatch_type_compressor_threshold, 0},
        {"inverted", "Inverted", "INVERT", "Open the gate on soft signals and close it on loud ones", 0, 7,
         &metapatch_type_boolean, 0},
        {"lookahead", "Lookahead", "LOOKAHD",
         "Delays the audio behind the detector so that the gate opens before a transient", 0, 11,
         &metapatch_type_noise_gate_lookahead, 0},
    });

// Same routing row as the noise gate. Row 1 holds threshold 4, ratio 5, knee 6 and makeup 7; row 2
// holds attack 8, release 9 and lookahead 10, so slot 11 stays empty. Of the rows written out
// here, only ratio has flag 1. Attack defaults to 4, as in the noise gate.
constexpr metapatch_fx_params_for<metapatch_fx_kind::compressor> metapatch_fx_params_compressor =
    metapatch_fx_build<metapatch_fx_kind::compressor>({
        r::type,
        r::bus(),
        r::dry_wet(127),
        sidechain,
        {"threshold", "Threshold", "THRESH", "The level above which the signal is compressed", 0, 4,
         &metapatch_type_compressor_threshold, 95},
        {"ratio", "Ratio", "RATIO", "The amount of compression applied above the threshold", 1, 5,
         &metapatch_type_compressor_ratio, 64},
        {"attack", "Attack time", "ATTACK", "How fast the compressor reacts when the level rises", 0, 8,
         &metapatch_type_compressor_attack_time, 4},
        {"release", "Release time", "RELEASE", "How fast the compressor recovers when the level falls", 0, 9,
         &metapatch_type_compressor_release_time, 32},
        {"knee_width", "Knee width", "KNEE", "The width of the soft transition around the threshold", 0, 6,
         &metapatch_type_compressor_knee_width, 0},
        {"makeup_gain", "Makeup gain", "MAKEUP", "How much of the level lost to compression is given back", 0, 7,
         &metapatch_type_compressor_makeup_gain, 0},
        {"lookahead", "Lookahead", "LOOKAHD",
         "Delays the audio behind the detector so that the compressor catches transients", 0, 10,
         &metapatch_type_compressor_lookahead, 0},
    });

// Like the VCA, the booster keeps both of its controls in row 0, at slots 2 and 3. Only boost has
// flag 1, and it alone uses its own type, metapatch_type_booster_amount.
constexpr metapatch_fx_params_for<metapatch_fx_kind::booster> metapatch_fx_params_booster =
    metapatch_fx_build<metapatch_fx_kind::booster>({
        r::type,
        r::bus(),
        {"sensitivity", "Sensitivity", "SENS", "Whether the booster reacts to soft signals.", 0, 2,
         &metapatch_type_default, 64},
        {"boost", "Boost", "BOOST", "Tames the signal towards the left and lifts its quiet parts towards the right",
         1, 3, &metapatch_type_booster_amount, 64},
    });
