// Quorin formant and harmonic kinds: vocal and harmonic spectra on the family
// frame (quorin_frame.h). None owns its amplitude; vosm smooths the slot
// level itself and hands the smoothed level back to the voice.
#pragma once

#include "engine/dsp/synth_dsp.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/formant.h"
#include "engine/dsp/lanes.h"
#include "engine/oscillators/quorin/quorin_frame.h"

#include <cstdint>

// vosm's reading of the shared float sine table at x cycles (0 <= x < 2: a
// phase plus an offset below one cycle), interpolated.
inline float synth_dsp_quorin_vosm_sine(float x)
{
    const float position = (x >= 1.0f ? x - 1.0f : x) * float(SYNTH_DSP_SINE_POINTS);
    const int i = int(position);
    const float f = position - float(i);
    return synth_dsp_sine_table[i] + (synth_dsp_sine_table[i + 1] - synth_dsp_sine_table[i]) * f;
}

// vosm's phases over a block. Four ramps (step 7) run from `from` to `to`:
// the note's increment x, the formants' increments x2 and x3 and the carrier
// shape c. The phases {p1, p2, p3} advance by them sample by sample, p2 and
// p3 wrapping below one cycle; a wrap of p1 restarts both formants where they
// would be since its start. Written for each sample: window_at = p1 / 2 +
// 1/4, formant2_at = p2 + k, formant3_at = p3 + k and carrier_at = k, with
// k = 3/4 - c / 4.
void synth_dsp_quorin_vosm_phases_reference(float* window_at, float* formant2_at, float* formant3_at,
                                            float* carrier_at, float* phases, const float* from, const float* to);

// vosm's mix of a block: w (s2 - 2 c + s3) + c through the DC blocker `dc`
// (5 Hz, not flushed), where w = (1 + sine(window_at[n])) / 4, s2 and s3 the
// sines at formant2_at[n] and formant3_at[n], and c the sine at
// carrier_at[n], or `steady_carrier` for every sample when carrier_at is null.
void synth_dsp_quorin_vosm_mix_reference(float* out, const float* window_at, const float* formant2_at,
                                         const float* formant3_at, const float* carrier_at, float steady_carrier,
                                         synth_dsp_dc_blocker_t& dc);

// vosm's block: the phases, then the mix, a carrier shape that does not move
// reading its carrier once. The reference runs the two sample by sample, one
// after the other, and is what the other form gives elsewhere. On x86-64 they
// run together four samples at a time, so that the phases' chain and the DC
// blocker's overlap: the ramps move in one register and so do the phases (a
// sample where no phase wraps only adds), the sines four at a time.
void synth_dsp_quorin_vosm_block(float* out, float* phases, const float* from, const float* to,
                                 synth_dsp_dc_blocker_t& dc);
void synth_dsp_quorin_vosm_block_reference(float* out, float* phases, const float* from, const float* to,
                                           synth_dsp_dc_blocker_t& dc);

// Kind 49 "Quorin VOSM": per period of the note a window over two formant
// sines (bytes 4 and 5, read as note numbers), on a carrier whose shape byte 6
// sets. Floating-point. The slot level is smoothed here (quickly rising,
// slowly falling) and written back into the context, so the voice scales the
// output by the smoothed level.
class synth_dsp_osc_quorin_vosm : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // Steps 1 to 3 of a block: the level, the formants and the carrier shape
    // moved on, and the block's ramps from `from` to `to` (the note's
    // increment, the formants' increments, the shape), as the block reads
    // them; once the block is rendered, finish() keeps its end.
    void block_ramps(const synth_dsp_osc_context_t* ctx, float* from, float* to);
    void finish(const float* phases, const float* to);

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: on a target with a vector unit the voices' blocks
    // run side by side, a voice a lane, sample by sample; on the scalar types
    // voice by voice. As render() on each in turn, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    // The level follows a rise with 0.98627508 x 0.88 and a fall with
    // 0.98627508 x 0.988 per block.
    static constexpr float level_rise = 0.98627508f * 0.88f;
    static constexpr float level_fall = 0.98627508f * 0.988f;
    static constexpr float formant_smoothing = 0.9332334f;

    float formant2 = 0.0f; // smoothed increments
    float formant3 = 0.0f;
    float shape = 0.0f;    // smoothed carrier shape
    float level = 0.0f;    // smoothed level
    float raw_level = 0.0f;
    float previous_increment = 0.001f;
    float previous_formant2 = 0.001f;
    float previous_formant3 = 0.001f;
    float previous_shape = 0.0f;
    float phase = 0.0f;    // cycles
    float phase2 = 0.0f;
    float phase3 = 0.0f;
    synth_dsp_dc_blocker_t dc{}; // the carrier's constant share leaves a large standing offset
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_vosm);

// Kind 50 "Quorin VOWL": three formant oscillators restarted every period of
// the note, gliding through eight vowels (byte 4) shifted by age (byte 5); a
// trigger (byte 8) speaks a consonant (byte 6; random at 0) for a length (byte
// 7) before the vowel returns. A new object starts on a random consonant.
class synth_dsp_osc_quorin_vowl : public synth_dsp_osc
{
public:
    synth_dsp_osc_quorin_vowl();
    void render(const synth_dsp_osc_context_t* ctx) override;

    // The shared random values a render() on `ctx` draws: a block of 48,
    // after one for the consonant where a trigger speaks a random one. The
    // voice may draw them ahead, in that order, and hand them over in the
    // context's random_block.
    static int draws(const synth_dsp_osc_context_t* ctx);

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: in the AVX2 8-lane type each voice's controls and
    // draws in voice order, then the voices' samples side by side, a voice a
    // 32-bit lane; on every other type voice by voice. As render() on each in
    // turn, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    static constexpr int16_t longest_consonant = 320; // blocks

    uint32_t increments[3] = {};
    uint8_t amplitudes[3] = {};
    uint32_t phases[3] = {};
    uint32_t phase = 0;
    uint16_t age = 200;
    int16_t consonant_blocks = longest_consonant;
    uint16_t noise = 0;
    uint8_t vowel = 0;
    uint16_t vowel_fraction = 0; // 12 bits
    float smoothed_vowel = 0.0f;
    float smoothed_age = 0.0f;

private:
    void speak_consonant(int row);
    // The block's controls (vowel, age, a spoken consonant) and its draws:
    // into `noise_draws` the 48 values the samples read while noise sounds
    // (noise != 0); otherwise they are only skipped. Returns the note's
    // phase increment.
    uint32_t begin_block(const synth_dsp_osc_context_t* ctx, uint32_t* noise_draws);
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_vowl);

// Kind 51 "Quorin VFOF": a saw through five resonant band-passes (damping
// 1/64) tuned to the formants of a vowel (byte 4) and a voice age (byte 5).
class synth_dsp_osc_quorin_vfof : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // render() in two steps: the block's controls (the coefficients
    // interpolated again where one moved) and its 48 saw samples; then the
    // band-passes over them into the output.
    void saw_block(const synth_dsp_osc_context_t* ctx, int32_t* saws);
    void filter_block(const synth_dsp_osc_context_t* ctx, const int32_t* saws);

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: on a target with a vector unit each voice's saw
    // alone, then the voices' band-passes side by side, a voice a 32-bit
    // lane, sample by sample; on the scalar types voice by voice. As render()
    // on each in turn, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    // The largest coefficient the interpolation gives (the table's top
    // entry): the lanes' 32-bit products hold for coefficients up to it.
    static constexpr int32_t largest_coefficient = 25078;

    synth_dsp_formant_record_t formants{};
    uint32_t phase = 0;
    int32_t next = 0;
    int16_t lowpass[SYNTH_DSP_FORMANTS] = {};
    int16_t bandpass[SYNTH_DSP_FORMANTS] = {};
    float smoothed_vowel = 0.0f;
    float smoothed_age = 0.0f;
    // The controls `formants` was interpolated from (NaN: not yet): settled
    // controls keep their coefficients.
    float formants_vowel = __builtin_nanf("");
    float formants_age = __builtin_nanf("");
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_vfof);

// Kind 52 "Quorin HARM": twelve harmonics whose amplitudes peak around a
// central harmonic (byte 4) over a bandwidth (byte 5); harmonics above a
// quarter of the sample rate are silenced.
class synth_dsp_osc_quorin_harm : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    static constexpr int harmonics = 12;

    uint32_t phase = 0;
    int32_t amplitudes[harmonics] = {};
    int16_t frequency = 0;
    int16_t bandwidth = 0;
    float smoothed_frequency = 0.0f;
    float smoothed_bandwidth = 0.0f;
    // The normalised targets (before the top limit) of the controls
    // spectrum_frequency and spectrum_bandwidth, worked out again only when
    // they change (spectrum_made false: not yet).
    int32_t spectrum[harmonics] = {};
    int16_t spectrum_frequency = 0;
    int16_t spectrum_bandwidth = 0;
    bool spectrum_made = false;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_harm);

// HARM's bank over a block: harmonics 1..active at h x (phase + (n + 1) k),
// each amplitude moving towards its target by (target - a) >> 8 a sample
// once it is 256 or more below it or above it (else it holds for the block),
// out[n] = sample(clamp(the sum of (a x sine) >> 15)) and the amplitudes
// left as the block leaves them. The reference runs harmonic by harmonic
// (sines eight at a time where the frame has them); the AVX2 form, built for
// AVX2 and called only where the processor runs it, gathers each sine's table
// neighbours and sums the harmonics in registers, the same bits.
void synth_dsp_quorin_harmonics(float* out, uint32_t phase, uint32_t k, int active, int32_t* amplitudes,
                                const int32_t* targets);
void synth_dsp_quorin_harmonics_reference(float* out, uint32_t phase, uint32_t k, int active, int32_t* amplitudes,
                                          const int32_t* targets);
#if SYNTH_DSP_LANES_AVX2
void synth_dsp_quorin_harmonics_lanes_avx2(float* out, uint32_t phase, uint32_t k, int active, int32_t* amplitudes,
                                           const int32_t* targets);
#endif

// zpdf's windowed resonance over a block, in place of its sines u (within 16
// bits): the sines times the falling window 65535 - ((ph >> 15) & 0xFFFF) of
// each carrier phase ph, >> 16, negated where the polarity is -1 (starting at
// `first_sign`, 0 or -1, and turning with each change of ph's top bit from
// `first_phase`'s), and gain[n] = (u[n] x (((g0 + (n + 1) moved) >> 14) &
// 0xFFFF)) >> 16 of the resonance increment moving by `moved` a sample. On
// x86-64 eight samples at a time, the products from 16-bit halves; the
// reference sample by sample.
void synth_dsp_quorin_zpdf_window(int32_t* u, int32_t* gain, const uint32_t* carrier, uint32_t first_phase,
                                  int32_t first_sign, uint32_t g0, uint32_t moved);
void synth_dsp_quorin_zpdf_window_reference(int32_t* u, int32_t* gain, const uint32_t* carrier, uint32_t first_phase,
                                            int32_t first_sign, uint32_t g0, uint32_t moved);

// zpdf's integral over a block: integrator = clamp(integrator + gain[n],
// -32767, 32767) and out[n] = integrator, for gains within 16 bits (a sign
// bit and 15 more). On x86-64 as prefix sums four samples at a time, the
// block taken sample by sample only where a sum leaves the limits; the
// reference sample by sample.
void synth_dsp_quorin_zpdf_integral(int32_t* out, const int32_t* gain, int32_t& integrator);
void synth_dsp_quorin_zpdf_integral_reference(int32_t* out, const int32_t* gain, int32_t& integrator);

// zpdf's mix of a block in its low-pass and peaking modes: the carrier level
// v from each carrier phase (a falling saw, or a triangle where `triangle`),
// the response y = int16((((w + 0x8000) v) >> 16) XOR 0x8000) of a resonance
// sine w, and out[n] = sample(((65535 - k) y + k x) >> 16) for the other part
// x (within 16 bits) and a carrier weight k (0..65535). On x86-64 eight
// samples at a time in 16-bit lanes; the reference sample by sample.
void synth_dsp_quorin_zpdf_mix(float* out, const uint32_t* carrier, const int32_t* w, const int32_t* x, int32_t k,
                               bool triangle);
void synth_dsp_quorin_zpdf_mix_reference(float* out, const uint32_t* carrier, const int32_t* w, const int32_t* x,
                                         int32_t k, bool triangle);

// zpdf's phases over a block: the carrier's, carrier[n] = first_phase +
// (n + 1) b for an increment b below half a cycle, and the resonance's two,
// resonance[n] = G[n] + rest and second[n] = G[n] + second_rest of the summed
// increments G[n] = (n + 1) g0 + (n + 1)(n + 2)/2 moved (all modulo 2^32),
// whose constants restart at the samples where the carrier passes a half
// period (second_rest = second_reset - G[n]) and a whole one (rest = reset -
// G[n]), starting from the given `rest` and `second_rest`. For a fast carrier
// (2^27 or more: over three half periods a block) those samples are found
// from the carrier's top bits, without a branch; the reference, which the
// slower ones take, finds them by division.
constexpr uint32_t synth_dsp_quorin_zpdf_fast_carrier = 1u << 27;
struct synth_dsp_quorin_zpdf_phases_t
{
    uint32_t carrier[SYNTH_DSP_BLOCK], resonance[SYNTH_DSP_BLOCK], second[SYNTH_DSP_BLOCK];
};
void synth_dsp_quorin_zpdf_phases(synth_dsp_quorin_zpdf_phases_t& p, uint32_t first_phase, uint32_t b, uint32_t g0,
                                  uint32_t moved, uint32_t rest, uint32_t second_rest, uint32_t reset,
                                  uint32_t second_reset);
void synth_dsp_quorin_zpdf_phases_reference(synth_dsp_quorin_zpdf_phases_t& p, uint32_t first_phase, uint32_t b,
                                            uint32_t g0, uint32_t moved, uint32_t rest, uint32_t second_rest,
                                            uint32_t reset, uint32_t second_reset);

// Kind 55 "Quorin ZPDF": a resonance restarted every period (or half period)
// under a falling window, on a saw or triangle carrier (byte 5), its pitch
// relative to the note set by byte 4; byte 6 chooses the filter response it
// imitates (low-pass, peaking, band-pass, high-pass).
class synth_dsp_osc_quorin_zpdf : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: on a target with a vector unit the group's phases
    // side by side, a voice a 32-bit lane, then each voice's sines, window,
    // integral and mix over its block; on the scalar types voice by voice. As
    // render() on each in turn, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    uint32_t phase = 0;
    uint32_t resonance_phase = 0;
    uint32_t resonance_increment = 0;
    uint32_t second_phase = 0;
    int32_t integrator = 0;
    uint8_t polarity = 1;
    float smoothed_cutoff = 0.0f;
    float smoothed_waveform = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_zpdf);
