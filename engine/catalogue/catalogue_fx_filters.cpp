// Parameter lists of the filters: state-variable and ladder filters, simple EQ.
//
// Row fields: id, name, short name, help, flag, display position, type, default.
// Display positions: four per row; row 0 holds the routing and the mode.
#include "engine/catalogue/catalogue_fx.h"

namespace r = metapatch_fx_rows;

namespace
{
// Shared by both filters at position 4, with resonance at 5 and keyfollow at 6. The two filters
// therefore show an identical row 1 and differ only in their mode row.
constexpr metapatch_fx_row_t cutoff = {"cutoff", "Cutoff frequency", "CUTOFF",
                                       "The frequency where the filter starts to act", 1, 4,
                                       &metapatch_type_filter_cutoff, 64};
constexpr metapatch_fx_row_t resonance = {"resonance", "Resonance", "RESO",
                                          "The emphasis of the frequencies around the cutoff", 1, 5,
                                          &metapatch_type_default, 0};
// Unlike cutoff and resonance, keyfollow has flag 0. It uses metapatch_type_keyfollow and starts
// at 64.
constexpr metapatch_fx_row_t keyfollow = {"keyfollow", "Keyfollow", "KEY.FLW",
                                          "How much the cutoff follows the pitch of the played note", 0, 6,
                                          &metapatch_type_keyfollow, 64};
} // namespace

// The mode takes slot 2 of row 0, so dry/wet is given position 3 explicitly and defaults to 127. A
// filter-specific help text is passed to r::bus.
constexpr metapatch_fx_params_for<metapatch_fx_kind::filter_svf> metapatch_fx_params_filter_svf =
    metapatch_fx_build<metapatch_fx_kind::filter_svf>({
        r::type,
        r::bus("The bus processed by the filter"),
        r::dry_wet(127, 3),
        {"mode", "Filter mode", "MODE", "The response of the filter", 0, 2, &metapatch_type_filter_svf_mode, 0},
        cutoff,
        resonance,
        keyfollow,
    });

// The same rows as the state-variable filter, except for the mode's type and its help text.
constexpr metapatch_fx_params_for<metapatch_fx_kind::filter_ladder> metapatch_fx_params_filter_ladder =
    metapatch_fx_build<metapatch_fx_kind::filter_ladder>({
        r::type,
        r::bus("The bus processed by the filter"),
        r::dry_wet(127, 3),
        {"mode", "Filter mode", "MODE", "The response and slope of the filter", 0, 2,
         &metapatch_type_filter_ladder_mode, 0},
        cutoff,
        resonance,
        keyfollow,
    });

// Row 1: the two shelving corners; row 2: the peak band.
constexpr metapatch_fx_params_for<metapatch_fx_kind::simple_eq> metapatch_fx_params_simple_eq =
    metapatch_fx_build<metapatch_fx_kind::simple_eq>({
        r::type,
        r::bus(),
        r::send(),
        r::dry_wet(64),
        {"low_pass", "Low-pass", "LOWPASS", "The corner frequency of the low-pass filter", 1, 4,
         &metapatch_type_default, 127},
        {"high_pass", "High-pass", "HIPASS", "The corner frequency of the high-pass filter", 1, 5,
         &metapatch_type_default, 127},
        {"peak", "Peak frequency", "PEAK", "The centre frequency of the peak band", 1, 8, &metapatch_type_default,
         127},
        {"peak_q", "Peak Q", "PEAK.Q", "The amount of the peak band added to the signal", 1, 9,
         &metapatch_type_default, 0},
        {"peak_gain", "Peak gain", "PEAK.G", "The sharpness and height of the peak band", 1, 10,
         &metapatch_type_default, 64},
    });
