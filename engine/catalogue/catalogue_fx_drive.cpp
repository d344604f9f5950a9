// Parameter lists of the drive and cross-modulation effects: cross-faders,
// amplifier, overdrive, bitcrusher, cross-folder and the ring, XOR and
// comparison modulators.
//
// Row fields: id, name, short name, help, flag, display position, type, default.
// Display positions: four per row; row 0 holds the routing (type, bus,
// oversampling, dry/wet), row 1 the drive and the character control.
#include "engine/catalogue/catalogue_fx.h"

namespace r = metapatch_fx_rows;

namespace
{
// Help text passed to r::bus by each effect here that takes two inputs: the cross-faders, the
// cross-folder and the ring, XOR and comparison modulators. The single-input effects call r::bus()
// without it.
constexpr const char* two_input_bus = "The bus processed by the effect; the other bus is its second input";

// A function rather than a constant, so the same row can sit at any display position. Every caller
// here passes 4, the first slot of row 1 (4 / 4 = row 1, 4 % 4 = column 0). Its default of 32 and
// metapatch_type_gain are shared with gain2.
constexpr metapatch_fx_row_t gain(uint8_t position)
{
    return {"gain", "Gain", "GAIN", "The drive applied to the processed bus", 1, position, &metapatch_type_gain, 32};
}

// Counterpart of gain for the second input. Each caller places it at 5, right beside gain, so the
// two drives read as a pair.
constexpr metapatch_fx_row_t gain2(uint8_t position)
{
    return {"gain2", "Gain (other bus)", "GAIN2", "The drive applied to the other bus", 1, position,
            &metapatch_type_gain, 32};
}

// Unlike gain and gain2, its flag is 0. Its position depends on the caller: the plain cross-fader
// puts it at 2 in row 0, while the driven cross-fader puts it at 6 (row 1, column 2) and gives
// slot 2 to oversampling.
constexpr metapatch_fx_row_t mix(uint8_t position)
{
    return {"mix", "Mix", "MIX", "The balance between the processed bus (left) and the other bus (right)", 0,
            position, &metapatch_type_default, 64};
}
} // namespace

// Only three rows: the plain cross-fader has no drive, dry/wet or oversampling row, so mix(2)
// takes the row-0 slot that the other effects here give to oversampling.
constexpr metapatch_fx_params_for<metapatch_fx_kind::crossfader> metapatch_fx_params_crossfader =
    metapatch_fx_build<metapatch_fx_kind::crossfader>({
        r::type,
        r::bus(two_input_bus),
        mix(2),
    });

// List order is not display order: oversampling is listed last but sits at position 2. Dry/wet
// defaults to 127 here, not the 64 used by the other effects in this file.
constexpr metapatch_fx_params_for<metapatch_fx_kind::crossfader_drive> metapatch_fx_params_crossfader_drive =
    metapatch_fx_build<metapatch_fx_kind::crossfader_drive>({
        r::type,
        r::bus(two_input_bus),
        gain(4),
        gain2(5),
        r::dry_wet(127),
        mix(6),
        r::oversampling(2),
    });

constexpr metapatch_fx_params_for<metapatch_fx_kind::saturating_amplifier>
    metapatch_fx_params_saturating_amplifier = metapatch_fx_build<metapatch_fx_kind::saturating_amplifier>({
        r::type,
        r::bus(),
        r::dry_wet(64),
        {"gain", "Gain", "GAIN", "The amount of gain driven into the saturating stage", 1, 4, &metapatch_type_gain,
         32},
        r::oversampling(2),
    });

constexpr metapatch_fx_params_for<metapatch_fx_kind::drive> metapatch_fx_params_drive =
    metapatch_fx_build<metapatch_fx_kind::drive>({
        r::type,
        r::bus(),
        r::dry_wet(64),
        {"drive", "Drive", "DRIVE", "The amount of saturation, with the level kept constant", 1, 4,
         &metapatch_type_default, 64},
        r::oversampling(2),
    });

// The bitcrusher is the only effect here with no oversampling row. Both of its controls use their
// own types, and rate reduction defaults to 0.
constexpr metapatch_fx_params_for<metapatch_fx_kind::bitcrusher> metapatch_fx_params_bitcrusher =
    metapatch_fx_build<metapatch_fx_kind::bitcrusher>({
        r::type,
        r::bus(),
        r::dry_wet(64),
        {"depth", "Bit depth", "DEPTH", "The resolution of the output signal", 1, 4, &metapatch_type_bitcrusher_depth,
         64},
        {"reduction", "Rate reduction", "REDUCE", "The downsampling factor of the output signal", 1, 5,
         &metapatch_type_bitcrusher_reduction, 0},
    });

// The cross-folder and the three modulators below share one layout: the two-input bus help,
// gain(4), gain2(5), their own character control at 6 and oversampling(2).
constexpr metapatch_fx_params_for<metapatch_fx_kind::crossfolder> metapatch_fx_params_crossfolder =
    metapatch_fx_build<metapatch_fx_kind::crossfolder>({
        r::type,
        r::bus(two_input_bus),
        r::dry_wet(64),
        gain(4),
        gain2(5),
        {"fold", "Fold", "FOLD", "The amount of wavefolding applied to the combined inputs", 1, 6,
         &metapatch_type_default, 64},
        r::oversampling(2),
    });

// The ring modulator alone fills the fourth slot of row 1, with the analog switch at 7. It is a
// boolean that defaults to 0.
constexpr metapatch_fx_params_for<metapatch_fx_kind::ringmod> metapatch_fx_params_ringmod =
    metapatch_fx_build<metapatch_fx_kind::ringmod>({
        r::type,
        r::bus(two_input_bus),
        r::dry_wet(64),
        gain(4),
        gain2(5),
        {"boost", "Boost", "BOOST", "The gain applied to the product of both inputs", 1, 6, &metapatch_type_default,
         64},
        {"analog", "Analog", "ANALOG", "Use a diode-like model instead of a digital multiplication", 0, 7,
         &metapatch_type_boolean, 0},
        r::oversampling(2),
    });

constexpr metapatch_fx_params_for<metapatch_fx_kind::xormod> metapatch_fx_params_xormod =
    metapatch_fx_build<metapatch_fx_kind::xormod>({
        r::type,
        r::bus(two_input_bus),
        r::dry_wet(64),
        gain(4),
        gain2(5),
        {"bits", "Bits", "BITS", "The balance between the plain sum of both inputs and their bitwise XOR", 1, 6,
         &metapatch_type_default, 64},
        r::oversampling(2),
    });

constexpr metapatch_fx_params_for<metapatch_fx_kind::cmpmod> metapatch_fx_params_cmpmod =
    metapatch_fx_build<metapatch_fx_kind::cmpmod>({
        r::type,
        r::bus(two_input_bus),
        r::dry_wet(64),
        gain(4),
        gain2(5),
        {"comparison_operator", "Comparison", "COMPARE",
         "Sweeps from the minimum of both inputs through comparisons of their magnitudes", 1, 6,
         &metapatch_type_default, 64},
        r::oversampling(2),
    });
