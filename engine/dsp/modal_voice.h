// Modal resonator kernel: a bank of up to 24 band-pass modes, run four at a
// time, whose frequencies, decay and amplitudes follow the structure,
// brightness, damping and position controls. An excitation (the input, plus a
// noise burst one period long when the voice is struck) passes a lowpass and
// drives every mode. The resonator oscillators and effects keep up to three
// voice states each and call the kernel once per sounding voice.
#pragma once

#include <cstdint>

constexpr int SYNTH_DSP_MODAL_GROUPS = 6; // of four modes
constexpr int SYNTH_DSP_MODAL_QUALITIES = 5;

struct synth_dsp_modal_group_t
{
    alignas(16) float s1[4];
    alignas(16) float s2[4];
};

struct synth_dsp_modal_voice_t
{
    synth_dsp_modal_group_t groups[SYNTH_DSP_MODAL_GROUPS]; // SVF states of modes 4k..4k+3
    float excitation_s1;
    float excitation_s2;
    uint64_t burst_remaining; // samples of noise burst still to play
    float burst_level;
};

// Stops the voice ringing: zeroes its mode and excitation filter states (the
// burst counter stays as it is).
void synth_dsp_modal_voice_still(synth_dsp_modal_voice_t* voice);

// Number of modes of a quality index 0..4: 24, 16, 12, 8, 4.
int synth_dsp_modal_mode_count(int quality_index);

// One block: copies `input` into `work` (the excitation), clears `output` and
// adds the sum of the modes to it. `quality_index` 0..4 selects 24, 16, 12, 8
// or 4 modes (other values are held to that range). a: fundamental in cycles
// per sample (above 0); b structure, c brightness, d damping (more is a
// shorter decay), e position, each 0..1; s the strike level, 0 except in the
// block in which the voice is struck. input, work and output are distinct
// 48-float blocks.
void synth_dsp_modal_voice_render(synth_dsp_modal_voice_t* voice, const float* input, float* work, float* output,
                                  int quality_index, float a, float b, float c, float d, float e, float s);

// The same, but where `drawn` points to a pointer that is not null, the
// burst's shared random values (synth_dsp_modal_voice_draws of them) are
// taken from there, the pointer moved past them.
void synth_dsp_modal_voice_render_drawn(synth_dsp_modal_voice_t* voice, const float* input, float* work,
                                        float* output, int quality_index, float a, float b, float c, float d, float e,
                                        float s, const uint32_t** drawn);

// How many shared random values the voice's next render with a and s takes:
// its burst's of the block.
uint32_t synth_dsp_modal_voice_draws(const synth_dsp_modal_voice_t* voice, float a, float s);

// The same render on the plain lane type. On targets without SSE2 it is the
// render above; on x86-64 a test holds the two to the same output bits.
void synth_dsp_modal_voice_render_portable(synth_dsp_modal_voice_t* voice, const float* input, float* work,
                                           float* output, int quality_index, float a, float b, float c, float d,
                                           float e, float s);
