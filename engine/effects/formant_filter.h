// "Dirty formant filter": five parallel, very narrow band-pass filters tuned
// to a vowel, in 16-bit fixed point with saturating states and a sum that
// wraps round, followed by the soft clip.
#pragma once

#include "engine/dsp/formant.h"
#include "engine/effects/fx.h"

#include <cstdint>

// Effect kind 4 "Dirty formant filter". Bytes: 1 bus, 2 send, 3 dry/wet,
// 4 vowel (A -> E -> I -> O -> U), 5 age (old -> young).
//
// An input beyond +-1 wraps to the opposite sign as it enters the filters,
// and loud resonances wrap the sum: both belong to the filter's sound.
class synth_dsp_fx_formant_filter : public synth_dsp_fx
{
public:
    void process(const synth_dsp_fx_context_t* ctx) override;
    // The lane form (synth_dsp_fx_lanes_t); the lane type V is not used.
    template <class V>
    static void lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx, int count);

    // The block before the filters (the smoothed settings, the send and the
    // input words) and after them (from the sums to the bus).
    void begin_block(const synth_dsp_fx_context_t* ctx, int16_t* words);
    void end_block(const synth_dsp_fx_context_t* ctx, const int16_t* sums);

    synth_dsp_formant_record_t formants{};
    int16_t states[SYNTH_DSP_FORMANTS][2] = {}; // low-pass, band-pass of each filter
    float send = 0.0f;   // smoothed per sample
    float mix = 0.0f;
    float vowel = 0.0f;  // smoothed per block
    float age = 0.0f;
};
SYNTH_DSP_ASSERT_FX_FITS(synth_dsp_fx_formant_filter);

// The filters' input word of a sample: the low 16 bits of trunc(32767 x), as
// a signed value, taken through 64 bits (NaN reads 0, and magnitudes beyond
// 2^62 are held there before the wrap).
int16_t synth_dsp_formant_input(float x);

// The input words of a block, as synth_dsp_formant_input gives each.
void synth_dsp_formant_inputs(const float* x, int16_t* words);

// One block of the five band-pass filters on 48 input words: per formant
// k, lp <- sat(lp + c bp / 2^15), bp <- sat(bp + c (x - lp - bp / 64) / 2^15)
// (arithmetic shifts, sat holding +-32767), and sums[n] = the sum of
// amplitude_k bp_k / 2^15, wrapped to 16 bits. `states` holds (lp, bp) of
// each formant. The x86-64 build runs four formants side by side; the
// reference is the same sample by sample and must match it exactly.
void synth_dsp_formant_bank(int16_t (*states)[2], const synth_dsp_formant_record_t* formants, const int16_t* words,
                            int16_t* sums);
void synth_dsp_formant_bank_reference(int16_t (*states)[2], const synth_dsp_formant_record_t* formants,
                                      const int16_t* words, int16_t* sums);

// The bank over `count` voices, each with its own states, coefficients,
// words and sums: what synth_dsp_formant_bank gives each alone, to the bit.
// The x86-64 build runs up to four voices' sample chains side by side.
void synth_dsp_formant_banks(int16_t (*const* states)[2], const synth_dsp_formant_record_t* const* formants,
                             const int16_t* const* words, int16_t* const* sums, int count);
