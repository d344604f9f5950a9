// Read-only data of the bow, wind and strike exciters, made by tools/datagen
// (exciter_tables.cpp and exciter_samples.cpp are its output), and the two
// process-wide sample tables the exciters play.
#pragma once

#include <atomic>
#include <cstdint>

// --- shared low-pass and rates ----------------------------------------------------------------

constexpr int SYNTH_DSP_EXCITER_FILTER_SIZE = 257;

// Coefficients of the exciters' state-variable low-pass (damping 2R = 2) at index i:
// g(i) = tan(pi fc(i) / 48000) with fc(i) = 32 Hz x 501.1875^(i/256) (32 Hz at 0, 716.4 Hz at
// 128, 16,038 Hz at 256), and h(i) = 1 / (1 + g(i)(g(i) + 2)).
extern const float synth_dsp_exciter_filter_g[SYNTH_DSP_EXCITER_FILTER_SIZE];
extern const float synth_dsp_exciter_filter_h[SYNTH_DSP_EXCITER_FILTER_SIZE];

// Height of the strike's impulse at filter index i, so the filtered impulse keeps about the
// same height: 1.3195 / (pi fc(i) / 48000) up to index 128 (630 at 0, 28.15 at 128), then
// calibrated on the filter's own impulse response down to 1.4674 at 256.
extern const float synth_dsp_strike_impulse_height[SYNTH_DSP_EXCITER_FILTER_SIZE];

// Playback rates: rate(x) = octaves[(int)x] x fractions[(int)(frac(x) x 256)] with
// octaves[n] = 2^((n - 128)/12) and fractions[k] = 2^(k/3072); rate(128) = 1.
extern const float synth_dsp_exciter_rate_octaves[256];
extern const float synth_dsp_exciter_rate_fractions[256];

inline float synth_dsp_exciter_rate(float x)
{
    const int n = static_cast<int>(x);
    const int k = static_cast<int>((x - static_cast<float>(n)) * 256.0f);
    return synth_dsp_exciter_rate_octaves[n] * synth_dsp_exciter_rate_fractions[k];
}

// --- samples ----------------------------------------------------------------------------------

constexpr int SYNTH_DSP_WIND_NOISE_LENGTH = 41024;
constexpr int SYNTH_DSP_STRIKE_SAMPLES = 9;
constexpr int SYNTH_DSP_STRIKE_DATA_LENGTH = 62729;

// Start of each strike one-shot in the strike data, and the end of the last.
constexpr int32_t synth_dsp_strike_offsets[SYNTH_DSP_STRIKE_SAMPLES + 1] = {0,     8193,  9730,  14851, 30724,
                                                                            40965, 46598, 50951, 55560, 62729};

// The built-in sample data (8-bit signed PCM at 48 kHz): a breath-like wind noise, and nine
// percussive one-shots from the hardest (0) to the softest (8) mallet.
extern const int8_t synth_dsp_wind_noise_data[SYNTH_DSP_WIND_NOISE_LENGTH];
extern const int8_t synth_dsp_strike_data[SYNTH_DSP_STRIKE_DATA_LENGTH];

// The process-wide sample tables the exciters play: null (the exciters' sample playback is
// then silent) until synth_dsp_exciter_samples_attach points them at the built-in data. The
// processor does so when it is constructed, before any voice renders; test rigs do the same.
extern std::atomic<const int8_t*> synth_dsp_wind_noise_sample;
extern std::atomic<const int8_t*> synth_dsp_strike_sample_set;

void synth_dsp_exciter_samples_attach();
