// Quorin percussion: struck kinds in integer arithmetic on the family frame
// (quorin_frame.h). bell, drum, kick and snar own their amplitude: the slot
// level when the trigger (byte 6) fires is the strike's strength. cymb sounds
// continuously and leaves its level to the voice.
#pragma once

#include "engine/oscillators/quorin/quorin_frame.h"
#include "engine/oscillators/quorin/quorin_kinds.h"

#include <cstdint>

// The blocks of N pulses that have fired (countdown 0), side by side, as
// synth_dsp_quorin_pulse_blocks gives them: each level only decays, within
// 0..2^31 - 1, so it stays in a 64-bit register with no narrowing on its chain.
template <int N>
void synth_dsp_quorin_decay_blocks(synth_dsp_quorin_pulse_t* const* pulses, int32_t* const* levels)
{
    int64_t level[N], coefficient[N];
    bool negative[N];
    for (int k = 0; k < N; ++k)
    {
        level[k] = pulses[k]->level;
        coefficient[k] = pulses[k]->coefficient;
        negative[k] = pulses[k]->amplitude < 0;
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int k = 0; k < N; ++k)
        {
            level[k] = (coefficient[k] * level[k]) >> 12;
            levels[k][n] = int32_t(negative[k] ? -level[k] : level[k]);
        }
    for (int k = 0; k < N; ++k)
        pulses[k]->level = int32_t(level[k]);
}

// The blocks of up to five pulses: levels[i] points at blocks[i], which
// holds pulses[i]->block's levels, or for an idle pulse (which its steps
// leave as it is) at a block of silence. The running ones go up to three
// side by side, those that have fired apart from those still counting down.
inline void synth_dsp_quorin_pulses_run(synth_dsp_quorin_pulse_t* const* pulses, int count,
                                        int32_t (*blocks)[SYNTH_DSP_BLOCK], const int32_t** levels)
{
    static constexpr int32_t silence[SYNTH_DSP_BLOCK] = {};
    synth_dsp_quorin_pulse_t* counting[5];
    synth_dsp_quorin_pulse_t* fired[5];
    int32_t* counting_levels[5];
    int32_t* fired_levels[5];
    int counts = 0, fires = 0;
    for (int i = 0; i < count; ++i)
    {
        levels[i] = silence;
        if (pulses[i]->countdown > 0)
        {
            counting[counts] = pulses[i];
            counting_levels[counts++] = blocks[i];
            levels[i] = blocks[i];
        }
        else if (pulses[i]->level != 0)
        {
            fired[fires] = pulses[i];
            fired_levels[fires++] = blocks[i];
            levels[i] = blocks[i];
        }
    }
    int first = 0;
    for (; counts - first >= 3; first += 3)
        synth_dsp_quorin_pulse_blocks<3>(counting + first, counting_levels + first);
    if (counts - first == 2)
        synth_dsp_quorin_pulse_blocks<2>(counting + first, counting_levels + first);
    else if (counts - first == 1)
        counting[first]->block(counting_levels[first]);
    first = 0;
    for (; fires - first >= 3; first += 3)
        synth_dsp_quorin_decay_blocks<3>(fired + first, fired_levels + first);
    if (fires - first == 2)
        synth_dsp_quorin_decay_blocks<2>(fired + first, fired_levels + first);
    else if (fires - first == 1)
        synth_dsp_quorin_decay_blocks<1>(fired + first, fired_levels + first);
}

// Kind 29 "Quorin BELL": eleven decaying sine partials; byte 4 the damping,
// byte 5 spreads the partial pairs apart.
class synth_dsp_osc_quorin_bell : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    static constexpr int partials = 11;
    uint32_t phases[partials];
    int32_t amplitudes[partials];
    uint32_t increments[partials];
    int16_t inharmonicity;
    int16_t damping;
    uint8_t next_partial;  // the first of the partials recomputed next block
    uint8_t range_end;
    uint8_t struck;
    float smoothed_damping = 0.0f;
    float smoothed_inharmonicity = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_bell);

// Kind 30 "Quorin DRUM": six sine partials, the direct sound brightened
// (byte 5) by filtered noise ringing two of them; byte 4 the damping.
class synth_dsp_osc_quorin_drum : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    static constexpr int partials = 6;
    uint32_t phases[partials];
    int32_t previous_amplitudes[partials];
    int32_t amplitudes[partials];
    uint32_t increments[partials];
    int32_t noise[3]; // the three one-pole stages
    int16_t brightness;
    int16_t damping;
    uint8_t struck;
    float smoothed_damping = 0.0f;
    float smoothed_brightness = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_drum);

// Kind 31 "Quorin KICK": a resonant filter struck by three timed pulses, its
// pitch dropping 17 semitones when the third fires; byte 4 the resonance's
// decay, byte 5 the tone of the output filter.
class synth_dsp_osc_quorin_kick : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    // The lane form (synth_dsp_osc_lanes_t): the group's sounding voices'
    // filters two voices at a time, each as render() runs it. The lane type V
    // only names the form.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    synth_dsp_quorin_pulse_t pulses[3];
    int32_t punch = 64;
    synth_dsp_quorin_resonator_t filter;
    int32_t output_filter;
    int16_t output_fraction; // the output filter's carried remainder (as the resonator's)
    uint8_t initialised;
    synth_dsp_quorin_idle_guard_t guard; // ends the filters' residue once the pulses are over
    int16_t decay;
    int16_t tone;
    float smoothed_decay = 0.0f;
    float smoothed_tone = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_kick);

// The cymbal's noise high-pass, a state-variable filter without carried
// fractions, lp and bp held to -32767..32767:
//   lp = clamp(lp + ((c bp) >> 15)); hp = x - lp - ((d bp) >> 15);
//   bp = clamp(bp + ((c hp) >> 15)),
// as a block runs it, in locals, the limits (almost never reached) tested by
// predicted branches.
struct synth_dsp_quorin_noise_highpass_run_t
{
    int64_t lp;
    int64_t bp;

    // The high-pass of x, not held to the limits: |hp| <= |x| + 32767 + 33089
    // for |x| <= 16384 and d <= 33089 (within 17 bits).
    int32_t step(int32_t x, int64_t c, int64_t d)
    {
        const int64_t damped = (d * bp) >> 15;
        lp += (c * bp) >> 15;
        if (__builtin_expect(uint64_t(lp + 32767) > 65534u, 0))
            lp = synth_dsp_quorin_clamp_rare(lp, -32767, 32767);
        const int64_t hp = x - damped - lp;
        bp += (c * hp) >> 15;
        if (__builtin_expect(uint64_t(bp + 32767) > 65534u, 0))
            bp = synth_dsp_quorin_clamp_rare(bp, -32767, 32767);
        return int32_t(hp);
    }
};

// Kind 32 "Quorin CYMB": six square oscillators at inharmonic ratios through a
// band-pass, crossfaded (byte 5) with clocked noise through a high-pass; byte
// 4 sets both filters.
class synth_dsp_osc_quorin_cymb : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;

    // The lane form (synth_dsp_osc_lanes_t): the group's voices' filters two
    // voices at a time, each as render() runs it, or in the AVX2 form four at
    // a time, a voice a 64-bit lane. The lane type V only names the form.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    synth_dsp_quorin_resonator_t band;
    int16_t noise_lp;
    int16_t noise_bp;
    int32_t band_damping;
    int32_t noise_damping;
    uint32_t base_phase;
    uint32_t phases[4];
    uint32_t sixth_phase;
    uint32_t noise_clock;
    uint32_t noise_state = 33;
    int16_t tone;
    int16_t cutoff;
    uint8_t initialised;
    float smoothed_filter = 0.0f;
    float smoothed_tone = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_cymb);

// Kind 33 "Quorin SNAR": two pulse-struck resonators (byte 4 their balance)
// and a burst of filtered noise (byte 5 its mix).
class synth_dsp_osc_quorin_snar : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    struct pulse_t
    {
        int32_t delay;
        synth_dsp_quorin_pulse_t p;
    };
    pulse_t pulses[5]; // A, B, C: the resonators; D, E: the noise
    int32_t damping[2];
    int32_t noise_damping;
    synth_dsp_quorin_resonator_t filters[3];
    synth_dsp_quorin_idle_guard_t guard; // ends the filters' residue once the pulses are over
    int16_t tone;
    int16_t snappy;
    uint8_t initialised;
    float smoothed_tone = 0.0f;
    float smoothed_snappy = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_snar);
