/*
 * Maps a one-byte effect kind to its concrete effect class and answers per-kind questions about
 * it. synth_dsp_fx_create builds the effect inside caller-supplied storage. synth_dsp_fx_lane_form
 * and synth_dsp_fx_chain_form return forms that process several instances side by side, or runs of
 * chained slots. The remaining functions tell a scheduler whether a kind draws random values and
 * how many: per string step for the string resonator, or a fixed count per block for the snare and
 * the granular processor. Kind numbers must agree across every switch, since the same byte selects
 * the type in each.
 */
#include "engine/effects/fx.h"

#include "engine/dsp/lanes.h"

// Kind headers: one include per family, next to its factory cases below.
#include "engine/effects/amplifier.h"
#include "engine/effects/bitcrusher.h"
#include "engine/effects/chorus_phaser.h"
#include "engine/effects/cross_modulators.h"
#include "engine/effects/delay.h"
#include "engine/effects/dynamics.h"
#include "engine/effects/eq_drive.h"
#include "engine/effects/filters.h"
#include "engine/effects/fm_operator.h"
#include "engine/effects/formant_filter.h"
#include "engine/effects/granular.h"
#include "engine/effects/pingpong_delay.h"
#include "engine/effects/pitch_shifter.h"
#include "engine/effects/resonators.h"
#include "engine/effects/reverb.h"
#include "engine/effects/snare_drum.h"
#include "engine/effects/tremolo_rotary.h"
#include "engine/effects/tuned_filters.h"

// Builds the effect for `kind` in place through synth_dsp_fx_place and returns it as the base
// pointer; `work` is handed unchanged to the placed type. Null storage returns null before any
// kind is looked at, and kind 0 or any kind above 35 also gives null.
synth_dsp_fx* synth_dsp_fx_create(uint8_t kind, void* storage, void* work)
{
    if (storage == nullptr)
        return nullptr;
    switch (kind)
    {
    // One line per kind, in kind order:
    case 1: return synth_dsp_fx_place<synth_dsp_fx_modal_resonator>(storage, work);
    case 2: return synth_dsp_fx_place<synth_dsp_fx_string_resonator>(storage, work);
    case 3: return synth_dsp_fx_place<synth_dsp_fx_snare_drum>(storage, work);
    case 4: return synth_dsp_fx_place<synth_dsp_fx_formant_filter>(storage, work);
    case 5: return synth_dsp_fx_place<synth_dsp_fx_comb_filter>(storage, work);
    case 6: return synth_dsp_fx_place<synth_dsp_fx_filter_bank>(storage, work);
    case 7: return synth_dsp_fx_place<synth_dsp_fx_filter_svf>(storage, work);
    case 8: return synth_dsp_fx_place<synth_dsp_fx_filter_ladder>(storage, work);
    case 9: return synth_dsp_fx_place<synth_dsp_fx_simple_eq>(storage, work);
    case 10: return synth_dsp_fx_place<synth_dsp_fx_vca>(storage, work);
    case 11: return synth_dsp_fx_place<synth_dsp_fx_tremolo>(storage, work);
    case 12: return synth_dsp_fx_place<synth_dsp_fx_noise_gate>(storage, work);
    case 13: return synth_dsp_fx_place<synth_dsp_fx_compressor>(storage, work);
    case 14: return synth_dsp_fx_place<synth_dsp_fx_booster>(storage, work);
    case 15: return synth_dsp_fx_place<synth_dsp_fx_crossfader>(storage, work);
    case 16: return synth_dsp_fx_place<synth_dsp_fx_crossfader_drive>(storage, work);
    case 17: return synth_dsp_fx_place<synth_dsp_fx_rotary_speaker_stereo>(storage, work);
    case 18: return synth_dsp_fx_place<synth_dsp_fx_saturating_amplifier>(storage, work);
    case 19: return synth_dsp_fx_place<synth_dsp_fx_drive>(storage, work);
    case 20: return synth_dsp_fx_place<synth_dsp_fx_bitcrusher>(storage, work);
    case 21: return synth_dsp_fx_place<synth_dsp_fx_crossfolder>(storage, work);
    case 22: return synth_dsp_fx_place<synth_dsp_fx_ringmod>(storage, work);
    case 23: return synth_dsp_fx_place<synth_dsp_fx_xormod>(storage, work);
    case 24: return synth_dsp_fx_place<synth_dsp_fx_cmpmod>(storage, work);
    case 25: return synth_dsp_fx_place<synth_dsp_fx_chorus>(storage, work);
    case 26: return synth_dsp_fx_place<synth_dsp_fx_phaser>(storage, work);
    case 27: return synth_dsp_fx_place<synth_dsp_fx_pitch_shifter>(storage, work);
    case 28: return synth_dsp_fx_place<synth_dsp_fx_rotary_speaker>(storage, work);
    case 29: return synth_dsp_fx_place<synth_dsp_fx_fm_operator>(storage, work);
    case 30: return synth_dsp_fx_place<synth_dsp_fx_delay>(storage, work);
    case 31: return synth_dsp_fx_place<synth_dsp_fx_delay_sync>(storage, work);
    case 32: return synth_dsp_fx_place<synth_dsp_fx_pingpong_delay>(storage, work);
    case 33: return synth_dsp_fx_place<synth_dsp_fx_pingpong_delay_sync>(storage, work);
    case 34: return synth_dsp_fx_place<synth_dsp_fx_reverb>(storage, work);
    case 35: return synth_dsp_fx_place<synth_dsp_fx_granular_processor>(storage, work);
    default:
        return nullptr;
    }
}

// Only the kinds listed here have a lane form; every other kind, e.g. 10, 11, 15 to 25 except 17,
// and 30 to 34, returns null. Kinds given wide_avx2 allow the wide grouping, while the rest take
// synth_dsp_lane_form_of's default width.
synth_dsp_fx_lanes_t synth_dsp_fx_lane_form(uint8_t kind, synth_dsp_lane_unit unit)
{
    // Groups of five to eight in 256-bit operations where the processor has AVX2.
    constexpr synth_dsp_lane_width wide_avx2 = synth_dsp_lane_width::wide_avx2;
    switch (kind)
    {
    case 1: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_modal_resonator>(unit);
    case 2: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_string_resonator>(unit);
    case 3: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_snare_drum, wide_avx2>(unit);
    case 4: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_formant_filter>(unit);
    case 5: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_comb_filter>(unit);
    case 6: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_filter_bank, wide_avx2>(unit);
    case 7: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_filter_svf, wide_avx2>(unit);
    case 8: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_filter_ladder, wide_avx2>(unit);
    case 9: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_simple_eq, wide_avx2>(unit);
    case 12: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_noise_gate, wide_avx2>(unit);
    case 13: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_compressor, wide_avx2>(unit);
    case 14: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_booster, wide_avx2>(unit);
    case 17: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_rotary_speaker_stereo, wide_avx2>(unit);
    case 26: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_phaser, wide_avx2>(unit);
    case 27: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_pitch_shifter>(unit);
    case 28: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_rotary_speaker, wide_avx2>(unit);
    case 29: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_fm_operator, wide_avx2>(unit);
    case 35: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, synth_dsp_fx_granular_processor>(unit);
    default: return nullptr;
    }
}

namespace
{
// The chain form of `Chain<Length>` for a run of 2 to 5 slots of one kind.
template <template <int> class Chain>
synth_dsp_fx_lanes_t chain_form_of(int length, synth_dsp_lane_unit unit)
{
    constexpr synth_dsp_lane_width wide_avx2 = synth_dsp_lane_width::wide_avx2;
    // Only lengths 2 to 5 are instantiated, so a length of 1, 0, a negative number or 6 and up
    // returns null. For example, length 3 with synth_dsp_fx_svf_chain gives the lane form of
    // synth_dsp_fx_svf_chain<3>, always at the wide_avx2 width.
    switch (length)
    {
    case 2: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, Chain<2>, wide_avx2>(unit);
    case 3: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, Chain<3>, wide_avx2>(unit);
    case 4: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, Chain<4>, wide_avx2>(unit);
    case 5: return synth_dsp_lane_form_of<synth_dsp_fx_lanes_t, Chain<5>, wide_avx2>(unit);
    default: return nullptr;
    }
}
} // namespace

// Only kinds 7, 8 and 14 have chained forms, through their chain templates; any other kind returns
// null whatever the length. The length is checked in chain_form_of.
synth_dsp_fx_lanes_t synth_dsp_fx_chain_form(uint8_t kind, int length, synth_dsp_lane_unit unit)
{
    switch (kind)
    {
    case 7: return chain_form_of<synth_dsp_fx_svf_chain>(length, unit);
    case 8: return chain_form_of<synth_dsp_fx_ladder_chain>(length, unit);
    case 14: return chain_form_of<synth_dsp_fx_booster_chain>(length, unit);
    default: return nullptr;
    }
}

// Kind 1 is answered false without consulting anything, and every kind from 3 up is left to
// synth_dsp_fx_draws_random.
bool synth_dsp_fx_may_draw(uint8_t kind, const synth_dsp_fx* fx, const uint8_t* params)
{
    switch (kind)
    {
    case 1: return false;
    // With no instance the answer is true. Otherwise `fx` must be the string resonator that
    // synth_dsp_fx_create placed for kind 2, because the static_cast does not check the type; that
    // instance then decides from the current params.
    case 2: return fx == nullptr || static_cast<const synth_dsp_fx_string_resonator*>(fx)->may_draw(params);
    default: return synth_dsp_fx_draws_random(kind);
    }
}

bool synth_dsp_fx_counts_draws(uint8_t kind)
{
    // The string resonator's loop jitter: one value a string step.
    return kind == 2;
}

// Gives the string resonator's per-step draw count for this context. A null fx or any other kind
// gives 0, including kinds 3 and 35, whose draws are counted per block by synth_dsp_fx_block_draws
// instead.
uint32_t synth_dsp_fx_draws_ahead(uint8_t kind, const synth_dsp_fx* fx, const synth_dsp_fx_context_t* ctx)
{
    if (kind == 2 && fx != nullptr)
        return static_cast<const synth_dsp_fx_string_resonator*>(fx)->draws(ctx);
    return 0;
}

bool synth_dsp_fx_draws_block(uint8_t kind)
{
    // Derived from the block count so that the two cannot disagree: this is true exactly for kinds
    // 3 and 35.
    return synth_dsp_fx_block_draws(kind) != 0;
}

// Gives the fixed number of random values a kind consumes each block. The snare takes three per
// block sample and the granular processor one. The granular begin_block copies exactly
// SYNTH_DSP_BLOCK values from ctx->random_block when one is supplied, which matches kind 35's
// count here. All other kinds give 0.
uint32_t synth_dsp_fx_block_draws(uint8_t kind)
{
    switch (kind)
    {
    case 3: return 3 * SYNTH_DSP_BLOCK; // the snare's head length, jitter and drift targets
    case 35: return SYNTH_DSP_BLOCK;    // the granular processor's spawn chances
    default: return 0;
    }
}
