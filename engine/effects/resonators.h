// Resonator effects: a string (kind 2) and a modal body (kind 1) excited by
// the audio of a bus instead of a noise burst. They share the rotation of
// three kernel voices, the stored per-voice frequencies and the output limiter
// with the resonator oscillators; the pitch comes from the slot's pitch bytes,
// a trigger is the voice's "mono" trigger, and a send stage before and a
// dry/wet stage after the resonators frame them. Only the current voice hears
// the bus; voices left behind by earlier triggers ring on at their old pitch.
#pragma once

#include "engine/dsp/resonator_voices.h"
#include "engine/effects/fx.h"

#include <cstdint>

// Kind 2 "String resonator". Bytes: 1 bus, 2 send, 3 dry/wet, 4 structure,
// 5 brightness, 6 damping, 7 position, 8 voice count (0 is 1, above 3 is 2),
// 9 pitch source, 10 semitone, 11 fine. Work memory: 5,120 bytes per voice.
class synth_dsp_fx_string_resonator : public synth_dsp_fx
{
public:
    void init(void* work) override;
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form (synth_dsp_fx_lanes_t) on the lane type V: each voice's
    // strings as process() renders them, the limiter on the group's voices
    // in V's lanes.
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);
    // What process() does before the limiter: the sent bus and the strings'
    // sum in work[0]. Returns the bus.
    float* render_voices(const synth_dsp_fx_context_t* ctx);

    // Whether a block of this object with slot bytes `params` may draw shared
    // random values (the loop length's jitter, which a structure above about
    // 0.82 brings in): false only when neither the smoothed structure nor the
    // structure byte's level (a fixed byte) reaches 0.8.
    bool may_draw(const uint8_t* params) const;

    // How many shared random values the next process() with `ctx` draws: a
    // string step's jitter for each step of every sounding string.
    uint32_t draws(const synth_dsp_fx_context_t* ctx) const;

    synth_dsp_string_voices_t resonator;
    float send = 0.0f, mix = 0.0f; // smoothed per sample
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_string_resonator);

// Kind 1 "Modal resonator". Bytes as the string's, with voice count 0 as 1
// and 3 and above as 3, and 12 quality ("Lowest" 4 modes .. "Highest" 24).
class synth_dsp_fx_modal_resonator : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;

    // The lane form and the part before the limiter, as the string's.
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);
    float* render_voices(const synth_dsp_fx_context_t* ctx);

    synth_dsp_modal_voices_t resonator;
    float send = 0.0f, mix = 0.0f; // smoothed per sample
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_modal_resonator);
