// String resonator kernel: a plucked-string loop with a 1,024-sample delay
// line, a 256-sample dispersion allpass, a loop lowpass, a DC blocker and a
// pickup comb. Notes below 48,000/1,008 Hz slow the loop's own step rate
// instead of lengthening the line; the output is interpolated between steps.
// The resonator oscillators and effects keep up to three voice states each,
// with their lines in the slot's work memory.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t SYNTH_DSP_STRING_DELAY_FLOATS = 1024;
constexpr uint32_t SYNTH_DSP_STRING_DISPERSION_FLOATS = 256;
// Work memory of one voice: its delay line, then its dispersion line.
constexpr size_t SYNTH_DSP_STRING_VOICE_WORK_SIZE =
    (SYNTH_DSP_STRING_DELAY_FLOATS + SYNTH_DSP_STRING_DISPERSION_FLOATS) * sizeof(float); // 5,120 bytes

constexpr float SYNTH_DSP_STRING_DC_COEFFICIENT = 0.9995833f;

struct synth_dsp_string_voice_t
{
    float loop_g = 0.0f, loop_r = 0.0f, loop_inverse = 0.0f; // loop lowpass; r is always 2
    float loop_s1 = 0.0f, loop_s2 = 0.0f;
    float dc_coefficient = SYNTH_DSP_STRING_DC_COEFFICIENT; // DC blocker's pole, set each block from the period
    float dc_input = 0.0f, dc_output = 0.0f; // DC blocker's previous input and output
    float* delay_line = nullptr;             // SYNTH_DSP_STRING_DELAY_FLOATS, owned by the caller
    uint64_t delay_index = 0;                // moves down by one per string step
    float* dispersion_line = nullptr;        // SYNTH_DSP_STRING_DISPERSION_FLOATS, owned by the caller
    uint64_t dispersion_index = 0;           // moves down by one per use
    float current_output = 0.0f, previous_output = 0.0f; // last two pickup values
    float period = 0.0f, pickup = 0.0f, loop_delay_factor = 0.0f; // smoothed per string step
    float step_phase = 1.0f;                 // string steps per output sample, accumulated
    float jitter = 0.0f;                     // smoothed random length jitter
    float excitation_g = 0.0f, excitation_r = 0.0f, excitation_inverse = 0.0f; // set at each strike
    float excitation_s1 = 0.0f, excitation_s2 = 0.0f;
    float smoothed_d = 0.0f;                 // follows d; 1 at each strike
    uint64_t burst_remaining = 0;
    float burst_level = 0.0f;
    // The loop's length compensations and the period, lowpass coefficient and
    // nonlinearity they were computed for (a structure below 0 computes them
    // on the first block).
    float tuned_period = 0.0f, tuned_g = 0.0f, tuned_z = -1.0f;
    float tuned_lambda = 1.0f, tuned_compensation = 1.0f;
};

// Attaches the voice's lines at `work` (SYNTH_DSP_STRING_VOICE_WORK_SIZE bytes:
// the delay line, then the dispersion line), zeroes both line indices and
// clears the voice (synth_dsp_string_voice_clear).
void synth_dsp_string_voice_attach(synth_dsp_string_voice_t* voice, void* work);

// Clears both lines, the excitation filter's states and the burst counter.
void synth_dsp_string_voice_clear(synth_dsp_string_voice_t* voice);

// One block: builds the excitation in `work` (a noise burst one period long
// when struck, through the excitation lowpass, plus `input`) and writes 48
// samples into `output`. a: fundamental in cycles per sample (above 0);
// b structure, c brightness, d the complement of the damping (more is a longer
// ring), e pickup position, each 0..1; s the strike level, 0 except in the
// block in which the voice is struck. input, work and output are distinct
// 48-float blocks. A voice without lines renders silence.
void synth_dsp_string_voice_render(synth_dsp_string_voice_t* voice, const float* input, float* work, float* output,
                                   float a, float b, float c, float d, float e, float s);

// The same, but where `drawn` points to a pointer that is not null, the
// block's shared random values (synth_dsp_string_voice_draws of them) are
// taken from there in the order the render draws them, the pointer moved
// past them.
void synth_dsp_string_voice_render_drawn(synth_dsp_string_voice_t* voice, const float* input, float* work,
                                         float* output, float a, float b, float c, float d, float e, float s,
                                         const uint32_t** drawn);

// How many shared random values the voice's next render with a, b and s
// takes: its burst's and, where the structure jitters the loop, one a step.
uint32_t synth_dsp_string_voice_draws(const synth_dsp_string_voice_t* voice, float a, float b, float s);

// The same render on the plain lane type. On targets without SSE2 it is the
// render above; on x86-64 a test holds the two to the same output bits.
void synth_dsp_string_voice_render_portable(synth_dsp_string_voice_t* voice, const float* input, float* work,
                                            float* output, float a, float b, float c, float d, float e, float s);

// One voice's controls for a block, as the render's arguments a..s.
struct synth_dsp_string_controls_t
{
    float a, b, c, d, e, s;
};

// A block of `count` distinct voices, each as synth_dsp_string_voice_render
// with controls[i], inputs[i] and outputs[i] (its own work block) and
// drawn[i] (or none where `drawn` is null), to the bit, and drawing the same
// shared random values in the same order. Voices
// whose every sample steps run their string steps side by side in V's lanes,
// V::width at a time (the rest one by one).
template <class V>
void synth_dsp_string_voices_render_group(synth_dsp_string_voice_t* const* voices,
                                          const synth_dsp_string_controls_t* controls, const float* const* inputs,
                                          float* const* outputs, const uint32_t** const* drawn, int count);
