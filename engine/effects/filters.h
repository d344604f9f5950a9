// Ladder and state-variable filters.
//
// Both take their cutoff from synth_dsp_filter_cutoff (cutoff byte plus
// key-following), smooth it once per block, and ramp cutoff and resonance
// inside each block from the new values back toward the previous block's
// (the last sample of a block uses the previous block's values). The
// one-pole gain of a cutoff comes from a polynomial tangent. Both process
// their bus in place with a dry/wet crossfade. Bytes: 1 bus, 2 dry/wet,
// 3 mode, 4 cutoff, 5 resonance, 6 key-follow.
#pragma once

#include "engine/effects/fx.h"

// One-pole gain g = tan(pi c/2) of a normalised cutoff c (0 up to below 1),
// by a fifth-order polynomial, reflected above c = 0.5.
float synth_dsp_filter_gain(float cutoff);

// Cutoff and resonance of the 48 samples of a block, and the smoothing state
// they come from.
struct synth_dsp_filter_ramp_t
{
    float previous_cutoff;
    float previous_resonance;
    float cutoff; // smoothed once per block
};

// Effect kind 8 "Ladder filter": four one-poles in zero-delay feedback with a
// saturating input; modes 0-3 low-pass 1-4 poles, 4-7 high-pass 1-4 poles,
// 8-9 band-pass, 10 notch (any other byte plays as 0).
class synth_dsp_fx_filter_ladder : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    float state[4] = {}; // the four stages' states
    synth_dsp_filter_ramp_t ramp{};
    float mix = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_filter_ladder);

// `Length` (2..SYNTH_DSP_FX_SLOTS) consecutive ladder filter slots in one
// loop: the chain form (synth_dsp_fx_chain_form) of the ladder, whose slots'
// per-sample chains overlap. Each voice's slots process one bus.
template <int Length>
struct synth_dsp_fx_ladder_chain
{
    static_assert(Length >= 2 && Length <= SYNTH_DSP_FX_SLOTS);

    // The chain form (synth_dsp_fx_lanes_t, laid out as synth_dsp_fx_chain_form
    // says) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);
};

// Effect kind 7 "State-variable filter": a two-pole state-variable filter with
// a saturating band-pass state; modes 0 low-pass, 1 high-pass, 2 band-pass,
// 3 notch (any other byte plays as 0). At full resonance the damping turns
// negative and the filter self-oscillates within the saturation.
class synth_dsp_fx_filter_svf : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    float band = 0.0f; // band-pass state s1
    float low = 0.0f;  // low-pass state s2
    synth_dsp_filter_ramp_t ramp{};
    float mix = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_filter_svf);

// `Length` (2..SYNTH_DSP_FX_SLOTS) consecutive state-variable filter slots in
// one loop: the chain form (synth_dsp_fx_chain_form) of the state-variable
// filter, as synth_dsp_fx_ladder_chain is the ladder's.
template <int Length>
struct synth_dsp_fx_svf_chain
{
    static_assert(Length >= 2 && Length <= SYNTH_DSP_FX_SLOTS);

    // The chain form (synth_dsp_fx_lanes_t, laid out as synth_dsp_fx_chain_form
    // says) on the lane type V (engine/dsp/lanes.h).
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);
};
