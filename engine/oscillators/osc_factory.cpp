/*
 * Maps a one-byte kind number to an oscillator and to facts about how it renders.
 * synth_dsp_osc_create places the kind's oscillator into caller storage. synth_dsp_osc_lane_form
 * gives the batched rendering entry for kinds that have one, and null for the rest. The three
 * predicates and synth_dsp_osc_lane_draws say whether a lane-form kind draws per block, draws a
 * counted amount, or draws nothing. Every kind listed in synth_dsp_osc_lane_form is in exactly one
 * of those three sets, and no kind outside it is in any of them, so adding a kind means editing
 * each switch together.
 */
#include "engine/oscillators/osc.h"

#include "engine/dsp/lanes.h"

// Kind headers: one include per family, next to its factory cases below.
#include "engine/oscillators/physical/bagpipe.h"
#include "engine/oscillators/classic.h"
#include "engine/oscillators/corroboree.h"
#include "engine/oscillators/physical/electrofuse.h"
#include "engine/oscillators/physical/exciters.h"
#include "engine/oscillators/physical/melodica.h"
#include "engine/oscillators/noise_saw_fm.h"
#include "engine/oscillators/quorin/quorin_analog.h"
#include "engine/oscillators/quorin/quorin_fm.h"
#include "engine/oscillators/quorin/quorin_formant.h"
#include "engine/oscillators/quorin/quorin_multi.h"
#include "engine/oscillators/quorin/quorin_noise.h"
#include "engine/oscillators/quorin/quorin_percussion.h"
#include "engine/oscillators/quorin/quorin_physical.h"
#include "engine/oscillators/quorin/quorin_wavetable.h"
#include "engine/oscillators/resonators.h"
#include "engine/oscillators/tonewheel_organ.h"
#include "engine/oscillators/va.h"
#include "engine/oscillators/physical/ventaro.h"
#include "engine/oscillators/physical/wind_models.h"

// Builds the oscillator for `kind` in `storage` through synth_dsp_osc_place, passing `work` along,
// and returns it as the base type. It returns null for a null `storage` and for any kind not
// listed, so callers must check the result before rendering.
synth_dsp_osc* synth_dsp_osc_create(uint8_t kind, void* storage, void* work)
{
    // Checked before the switch so that no kind is ever constructed at a null address; `work` gets
    // no such check here.
    if (storage == nullptr)
        return nullptr;
    // For example, kind 27 builds a bagpipe in `storage`, while kind 0 or 60 through 255 falls to
    // the default and yields null.
    switch (kind)
    {
    // One line per kind, in kind order:
    case 1: return synth_dsp_osc_place<synth_dsp_osc_bow>(storage, work);
    case 2: return synth_dsp_osc_place<synth_dsp_osc_wind>(storage, work);
    case 3: return synth_dsp_osc_place<synth_dsp_osc_strike>(storage, work);
    case 4: return synth_dsp_osc_place<synth_dsp_osc_noise>(storage, work);
    case 5: return synth_dsp_osc_place<synth_dsp_osc_quorin_nois>(storage, work);
    case 6: return synth_dsp_osc_place<synth_dsp_osc_quorin_twnq>(storage, work);
    case 7: return synth_dsp_osc_place<synth_dsp_osc_quorin_clkn>(storage, work);
    case 8: return synth_dsp_osc_place<synth_dsp_osc_quorin_clou>(storage, work);
    case 9: return synth_dsp_osc_place<synth_dsp_osc_quorin_prtc>(storage, work);
    case 10: return synth_dsp_osc_place<synth_dsp_osc_quorin_qpsk>(storage, work);
    case 11: return synth_dsp_osc_place<synth_dsp_osc_quorin_toy>(storage, work);
    case 12: return synth_dsp_osc_place<synth_dsp_osc_corroboree>(storage, work);
    case 13: return synth_dsp_osc_place<synth_dsp_osc_modal_resonator>(storage, work);
    case 14: return synth_dsp_osc_place<synth_dsp_osc_string_resonator>(storage, work);
    case 15: return synth_dsp_osc_place<synth_dsp_osc_ventaro>(storage, work);
    // Kinds 16 to 20 build five distinct types here, but all five share one lane-form entry in
    // synth_dsp_osc_lane_form.
    case 16: return synth_dsp_osc_place<synth_dsp_osc_brass>(storage, work);
    case 17: return synth_dsp_osc_place<synth_dsp_osc_bass_brass>(storage, work);
    case 18: return synth_dsp_osc_place<synth_dsp_osc_flute>(storage, work);
    case 19: return synth_dsp_osc_place<synth_dsp_osc_pocketsax>(storage, work);
    case 20: return synth_dsp_osc_place<synth_dsp_osc_cylysax>(storage, work);
    case 21: return synth_dsp_osc_place<synth_dsp_osc_quorin_pluk>(storage, work);
    case 22: return synth_dsp_osc_place<synth_dsp_osc_quorin_bowd>(storage, work);
    case 23: return synth_dsp_osc_place<synth_dsp_osc_quorin_blow>(storage, work);
    case 24: return synth_dsp_osc_place<synth_dsp_osc_quorin_flut>(storage, work);
    case 25: return synth_dsp_osc_place<synth_dsp_osc_tonewheel_organ>(storage, work);
    case 26: return synth_dsp_osc_place<synth_dsp_osc_melodica>(storage, work);
    case 27: return synth_dsp_osc_place<synth_dsp_osc_bagpipe>(storage, work);
    case 28: return synth_dsp_osc_place<synth_dsp_osc_electrofuse>(storage, work);
    case 29: return synth_dsp_osc_place<synth_dsp_osc_quorin_bell>(storage, work);
    case 30: return synth_dsp_osc_place<synth_dsp_osc_quorin_drum>(storage, work);
    case 31: return synth_dsp_osc_place<synth_dsp_osc_quorin_kick>(storage, work);
    case 32: return synth_dsp_osc_place<synth_dsp_osc_quorin_cymb>(storage, work);
    case 33: return synth_dsp_osc_place<synth_dsp_osc_quorin_snar>(storage, work);
    case 34: return synth_dsp_osc_place<synth_dsp_osc_sine>(storage, work);
    case 35: return synth_dsp_osc_place<synth_dsp_osc_triangle>(storage, work);
    case 36: return synth_dsp_osc_place<synth_dsp_osc_square>(storage, work);
    case 37: return synth_dsp_osc_place<synth_dsp_osc_sawtooth>(storage, work);
    case 38: return synth_dsp_osc_place<synth_dsp_osc_va>(storage, work);
    case 39: return synth_dsp_osc_place<synth_dsp_osc_quorin_sub>(storage, work);
    case 40: return synth_dsp_osc_place<synth_dsp_osc_quorin_csaw>(storage, work);
    case 41: return synth_dsp_osc_place<synth_dsp_osc_quorin_morph>(storage, work);
    case 42: return synth_dsp_osc_place<synth_dsp_osc_quorin_sawsqr>(storage, work);
    case 43: return synth_dsp_osc_place<synth_dsp_osc_quorin_fold>(storage, work);
    case 44: return synth_dsp_osc_place<synth_dsp_osc_quorin_sync>(storage, work);
    case 45: return synth_dsp_osc_place<synth_dsp_osc_quorin_x3>(storage, work);
    case 46: return synth_dsp_osc_place<synth_dsp_osc_quorin_sawswarm>(storage, work);
    case 47: return synth_dsp_osc_place<synth_dsp_osc_quorin_sawcomb>(storage, work);
    case 48: return synth_dsp_osc_place<synth_dsp_osc_quorin_buzz>(storage, work);
    case 49: return synth_dsp_osc_place<synth_dsp_osc_quorin_vosm>(storage, work);
    case 50: return synth_dsp_osc_place<synth_dsp_osc_quorin_vowl>(storage, work);
    case 51: return synth_dsp_osc_place<synth_dsp_osc_quorin_vfof>(storage, work);
    case 52: return synth_dsp_osc_place<synth_dsp_osc_quorin_harm>(storage, work);
    case 53: return synth_dsp_osc_place<synth_dsp_osc_quorin_fm>(storage, work);
    case 54: return synth_dsp_osc_place<synth_dsp_osc_meow>(storage, work);
    case 55: return synth_dsp_osc_place<synth_dsp_osc_quorin_zpdf>(storage, work);
    case 56: return synth_dsp_osc_place<synth_dsp_osc_quorin_wtbl>(storage, work);
    case 57: return synth_dsp_osc_place<synth_dsp_osc_quorin_wmap>(storage, work);
    case 58: return synth_dsp_osc_place<synth_dsp_osc_quorin_wlin>(storage, work);
    case 59: return synth_dsp_osc_place<synth_dsp_osc_quorin_wtx4>(storage, work);
    // An unknown kind constructs nothing, so `storage` is left as it was.
    default:
        return nullptr;
    }
}

// Returns the batched render entry for `kind` at lane unit `unit`, or null when the kind must be
// rendered voice by voice through its own render(). Kinds 31, 47, 13 and 14 pass no wide_avx2
// width, so they take whatever synth_dsp_lane_form_of gives without that argument.
synth_dsp_osc_lanes_t synth_dsp_osc_lane_form(uint8_t kind, synth_dsp_lane_unit unit)
{
    // Groups of five to eight in 256-bit operations where the processor has AVX2, else in the
    // 8-lane type. (The wind kernel's sample chain is long: in the 8-lane type two 4-lane
    // chains run interleaved, which fills its waits.)
    constexpr synth_dsp_lane_width wide_avx2 = synth_dsp_lane_width::wide_avx2;
    // The case order here does not follow kind order; each kind still appears at most once.
    switch (kind)
    {
    // The five wind kernels share synth_dsp_wind_model's lane form. Each of their constructed
    // types must therefore be one that this form handles.
    case 16:
    case 17:
    case 18:
    case 19:
    case 20: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_wind_model, wide_avx2>(unit);
    case 1: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_bow, wide_avx2>(unit);
    case 5: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_nois, wide_avx2>(unit);
    case 9: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_prtc, wide_avx2>(unit);
    case 22: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_bowd, wide_avx2>(unit);
    case 23: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_blow, wide_avx2>(unit);
    case 24: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_flut, wide_avx2>(unit);
    case 15: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_ventaro, wide_avx2>(unit);
    case 28: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_electrofuse, wide_avx2>(unit);
    case 27: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_bagpipe, wide_avx2>(unit);
    case 54: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_meow, wide_avx2>(unit);
    case 53: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_fm, wide_avx2>(unit);
    case 49: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_vosm, wide_avx2>(unit);
    case 51: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_vfof, wide_avx2>(unit);
    case 32: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_cymb, wide_avx2>(unit);
    // Quorin KICK passes no wide_avx2 width, unlike its neighbours.
    case 31: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_kick>(unit);
    case 55: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_zpdf, wide_avx2>(unit);
    case 46: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_sawswarm, wide_avx2>(unit);
    // Quorin SAWCOMB is built the same way as KICK, without the wide_avx2 width.
    case 47: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_sawcomb>(unit);
    case 50: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_quorin_vowl, wide_avx2>(unit);
    case 34: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_sine, wide_avx2>(unit);
    case 35: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_triangle, wide_avx2>(unit);
    case 36: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_square, wide_avx2>(unit);
    case 37: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_sawtooth, wide_avx2>(unit);
    case 38: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_va, wide_avx2>(unit);
    // The two resonators also omit wide_avx2, and they are the counted-draw kinds whose counts
    // need the instance.
    case 13: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_modal_resonator>(unit);
    case 14: return synth_dsp_lane_form_of<synth_dsp_osc_lanes_t, synth_dsp_osc_string_resonator>(unit);
    // Kinds with no entry, such as 2, 3, 4, 25 and 56 to 59, return null here even though
    // synth_dsp_osc_create builds them.
    default: return nullptr;
    }
}

// True for the lane-form kinds whose draws happen once per block, as the comment below lists. Kind
// 18 passes through the 16 to 20 range, while kind 21 is in no range and gives false.
bool synth_dsp_osc_draws_block(uint8_t kind)
{
    // The bow's noise, Quorin NOIS's noise, Quorin PRTC's particles and
    // excitation, Quorin BLOW's and FLUT's breath noise, the reed and brass
    // models' breath noise, the Ventaro's excitation noise.
    return kind == 1 || kind == 5 || kind == 9 || kind == 15 || (kind >= 16 && kind <= 20) || kind == 23 || kind == 24;
}

// True for the three kinds whose number of draws varies and must be asked of
// synth_dsp_osc_lane_draws. These kinds overlap neither synth_dsp_osc_draws_block nor
// synth_dsp_osc_draws_nothing.
bool synth_dsp_osc_draws_counted(uint8_t kind)
{
    return kind == 50    // Quorin VOWL
           || kind == 13 // the modal resonator
           || kind == 14; // the string resonator
}

// Gives the draw count only for the counted kinds and 0 for every other kind. A 0 therefore does
// not mean that a draws-block kind draws nothing.
int synth_dsp_osc_lane_draws(uint8_t kind, const synth_dsp_osc* osc, const synth_dsp_osc_context_t* ctx)
{
    // `osc` must be the object synth_dsp_osc_create built for this same kind, because the
    // resonator cases cast it straight to their type.
    switch (kind)
    {
    // Quorin VOWL's count is a static function of the context alone, so a null `osc` still gets a
    // count.
    case 50: return synth_dsp_osc_quorin_vowl::draws(ctx);
    // The resonators' counts depend on instance state; without an instance the answer is 0.
    case 13: return osc != nullptr ? static_cast<const synth_dsp_osc_modal_resonator*>(osc)->draws(ctx) : 0;
    case 14: return osc != nullptr ? static_cast<const synth_dsp_osc_string_resonator*>(osc)->draws(ctx) : 0;
    // A count of 0 is also returned for unknown kinds, so it cannot be used to tell them apart
    // from the counted kinds.
    default: return 0;
    }
}

// True for the lane-form kinds that take no draws per block. Some of them still hold their own
// noise or draw at construction, as noted beside each case.
bool synth_dsp_osc_draws_nothing(uint8_t kind)
{
    // Kind 22 is the only Quorin physical kind listed here; BLOW and FLUT (23, 24) are draws-block
    // kinds instead.
    return kind == 22    // Quorin BOWD
           || kind == 27 // the bagpipe
           || kind == 28 // the overdrive guitar (its vibrato is a sine)
           || kind == 31 // Quorin KICK
           || kind == 32 // Quorin CYMB (its noise generator is its own)
           || kind == 34 // the sine
           || kind == 35 // the triangle
           || kind == 36 // the square
           || kind == 37 // the sawtooth
           || kind == 38 // virtual analog
           || kind == 46 // Quorin SAWSWARM (its phases are drawn when it is built)
           || kind == 47 // Quorin SAWCOMB
           || kind == 49 // Quorin VOSM
           || kind == 51 // Quorin VFOF
           || kind == 53 // Quorin FM
           || kind == 54  // saw FM
           || kind == 55; // Quorin ZPDF
}
