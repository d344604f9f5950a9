// Ventaro: four reed and flute models (Reed One, Flute, Duduk, Clarelle).
//
// A breath envelope with band-passed noise excites a nonlinear valve (a reed,
// or a jet for the flute-like models); the valve drives a scattering junction
// and two delay lines, and a loss filter with a reflection gain closes the
// loop. Two complete waveguide instances run side by side so a new note can
// start in one while the other fades out over 25 ms. Per-note tables of each
// preset correct the bore pitch, reflection, growl, modulation depth, losses
// and level across the range (ventaro_tables.h). The slot level is the
// breath, so the kind owns its amplitude.
#pragma once

#include "engine/oscillators/osc.h"
#include "engine/oscillators/physical/ventaro_tables.h"
#include "engine/oscillators/physical/wind_voice.h"

#include <bit>

constexpr uint32_t SYNTH_DSP_VENTARO_LINE = 1024; // floats per delay line
constexpr size_t SYNTH_DSP_VENTARO_WORK_SIZE = 4 * SYNTH_DSP_VENTARO_LINE * sizeof(float);
static_assert(SYNTH_DSP_VENTARO_WORK_SIZE <= SYNTH_DSP_OSC_WORK_SIZE, "the four lines must fit the slot's work memory");

constexpr int SYNTH_DSP_VENTARO_TRIM_INPUTS = 10;
constexpr float SYNTH_DSP_VENTARO_NO_CUTOFF = std::bit_cast<float>(0x7FC0DEADu);

struct synth_dsp_ventaro_line_t
{
    float* buffer;
    uint32_t size;
    uint32_t write;
};

// Hermite read `delay` samples before the write position (at least 4). A
// position outside the line (a delay beyond its size, as length modulation can
// ask for) reads 0.
inline float synth_dsp_ventaro_line_read(const synth_dsp_ventaro_line_t& l, float delay)
{
    const float size = float(l.size);
    float x = float(l.write) - (delay > 4.0f ? delay : 4.0f);
    if (x < 0.0f)
        x += size;
    if (!(x >= 0.0f && x < size)) // also NaN
        return 0.0f;
    return synth_dsp_wind_hermite(l.buffer, l.size - 1u, x);
}

// One waveguide instance.
struct synth_dsp_ventaro_instance_t
{
    synth_dsp_ventaro_line_t line1, line2;
    float line1_read;      // a
    float line2_read;      // the line-2 read of the previous sample
    float g, h, loss_state; // first loss stage (one-pole)
    float g2, h2, loss_state2; // second loss stage
    float allpass_coefficient, allpass_state;
    float hp_state, hp_coefficient;
    float tap_lp, tap_lp_coefficient;
    float junction_h, junction_k_norm, junction_k, junction_state;
    float growl_phase;
    float length;         // smoothed L
    float bore_pitch;     // E
    float note_frequency; // F
    float length_target;  // N
    float delay_trim;     // loss-filter delay at the breath, less its delay at the reference breath
    float modulation_previous, modulation_dc; // DC blocker on the length modulation
    float trim_inputs[SYNTH_DSP_VENTARO_TRIM_INPUTS]; // what delay_trim was computed from
    float reference_stages[4]; // g, h, g2, h2 at the reference breath
    // The cutoffs that g, h, g2, h2 and reference_stages were computed from
    // (at first none: a NaN that no operation gives).
    float loss_cutoffs[4] = {SYNTH_DSP_VENTARO_NO_CUTOFF, SYNTH_DSP_VENTARO_NO_CUTOFF, SYNTH_DSP_VENTARO_NO_CUTOFF,
                             SYNTH_DSP_VENTARO_NO_CUTOFF};
};

// What the instance loop reads of the block set-up (the same for both instances).
struct synth_dsp_ventaro_block_t
{
    float Rg, gd, depth, slope, offset, drive_input, drive_output, jet_offset, share2, cE, envelope_offset;
    int loss_type, tap_type;
    bool jet, invert;
};

// The loops of a block that a voice's render runs alone and the lane form
// runs for its voices side by side (one voice a lane): the excitation of a
// settled breath (the same envelope every sample) and the mix of settled
// weights (no crossfade, gate and level offset on their targets). set_up and
// mix leave them here instead of running them when asked to.
struct synth_dsp_ventaro_excitation_t
{
    const uint32_t* white = nullptr; // the block's noise; null: run by set_up
    float noise_gain, c1, c2, noise_weight, breath_weight;
};
struct synth_dsp_ventaro_steady_mix_t
{
    const float* current = nullptr; // the new instance's block; null: run by mix
    const float* other;
    float new_weight, old_weight, gain;
};

// What a block's set-up derives from its inputs (the note, the level, the
// smoothed bytes 4..7 and the preset), kept while they hold: most blocks
// derive nothing. (The noise filters' and the drive's coefficients are kept
// in the object.)
struct synth_dsp_ventaro_derived_t
{
    // What they were derived from: the note, the level, the four smoothed
    // bytes (at first none: NaNs that no input is), and the preset's
    // parameters.
    float inputs[6] = {SYNTH_DSP_VENTARO_NO_CUTOFF, SYNTH_DSP_VENTARO_NO_CUTOFF, SYNTH_DSP_VENTARO_NO_CUTOFF,
                       SYNTH_DSP_VENTARO_NO_CUTOFF, SYNTH_DSP_VENTARO_NO_CUTOFF, SYNTH_DSP_VENTARO_NO_CUTOFF};
    const float* params = nullptr;
    float E = 0.0f, fb = 0.0f, l1 = 0.0f, N = 0.0f, Rg = 0.0f, gd = 0.0f, growl_factor = 0.0f, depth = 0.0f;
    float T = 0.0f, O = 0.0f, hp_coefficient = 0.0f, slope = 0.0f, offset = 0.0f, k = 0.0f, K = 0.0f, H = 0.0f;
    float Q = 0.0f, cE = 0.0f;
    int tap_type = 0, loss_type = 0;
    // Each instance's bore pitch and length target as its loss filters were
    // last set up from them and the values above.
    float instance_inputs[2][2] = {{SYNTH_DSP_VENTARO_NO_CUTOFF, SYNTH_DSP_VENTARO_NO_CUTOFF},
                                   {SYNTH_DSP_VENTARO_NO_CUTOFF, SYNTH_DSP_VENTARO_NO_CUTOFF}};
};

// Both instances over a block, on the excitation and the envelope, into a
// block of samples each. The two run side by side in the lanes of the 4-lane
// type (engine/dsp/lanes.h); `scalar_lanes` picks its plain C++ form, which
// every build has and which gives the same bits.
void synth_dsp_ventaro_instances(synth_dsp_ventaro_instance_t (&instances)[2], float growl_factor,
                                 const synth_dsp_ventaro_block_t& block, const float* excitation,
                                 const float* envelope, float* out_a, float* out_b, bool scalar_lanes = false);

// Kind 15 "Ventaro".
class synth_dsp_osc_ventaro : public synth_dsp_osc
{
public:
    static constexpr int loss_filter_byte = 4;
    static constexpr int noise_byte = 5;
    static constexpr int growl_byte = 6;
    static constexpr int am_depth_byte = 7;
    static constexpr int preset_byte = 8;

    synth_dsp_osc_ventaro();
    void prepare(void* work) override;
    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    // The lane form: render() of `count` Ventaros (1..V::width), each a
    // different voice's, with the instances of voices in the same loop form
    // side by side in the lanes of V (engine/dsp/lanes.h: the 4- or 8-lane
    // type, or their plain C++ forms), to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    const float* params;                                    // q0..q47 of the current preset
    const float (*tables)[SYNTH_DSP_VENTARO_NOTES];         // its note tables S0..S5
    const float (*breath_trim)[SYNTH_DSP_VENTARO_TRIM_LEVELS]; // its breath trim per note
    synth_dsp_ventaro_instance_t instances[2] = {};
    float noise_lp1 = 0.0f, noise_lp1_coefficient = 0.0f, noise_lp2 = 0.0f, noise_lp2_coefficient = 0.0f;
    float drive_output = 0.0f, drive_input = 0.0f;
    float new_weight = 1.0f, old_weight = 0.0f, crossfade_step = 0.0008333333f;
    uint8_t crossfading = 0, change_pending = 0, toggle = 0;
    // Whether every line holds only +0: set when they are cleared or found
    // so, kept through blocks at rest (which write only zeros), dropped by
    // any other block.
    uint8_t lines_zero = 0;
    float envelope[SYNTH_DSP_BLOCK] = {};
    float output_gate = 0.0f, breath = 0.0f, level_offset = 0.0f, previous_breath = 0.0f;
    float loss_filter = 0.0f, noise = 0.0f, growl = 0.0f, am_depth = 0.0f; // smoothed bytes 4..7
    uint8_t preset_index = 255;
    // The instances' output carries the breath (the excitation and the
    // pressure difference): its DC is blocked before the gate and level.
    synth_dsp_dc_blocker_t dc;
    synth_dsp_ventaro_derived_t derived;

private:
    // render() of a prepared object in three parts: the block's set-up and
    // excitation (left in the output); the instances; the mix.
    // Given `settled` (`steady`), a settled excitation (a steady mix) is
    // described there for the caller to run, not run.
    // Returns whether the excitation and the envelope are +0 throughout the block.
    bool set_up(const synth_dsp_osc_context_t* ctx, synth_dsp_ventaro_block_t& block, float& growl_factor,
                synth_dsp_ventaro_excitation_t* settled = nullptr);
    // Whether the instances are at rest over this block (see rest_instances
    // in the source), given set_up's answer; keeps lines_zero.
    bool resting(bool quiet, const synth_dsp_ventaro_block_t& block);
    void mix(const synth_dsp_osc_context_t* ctx, synth_dsp_ventaro_steady_mix_t* steady = nullptr);
    void derive(const synth_dsp_osc_context_t* ctx, float D);
    void load_preset(uint8_t byte);
    void clear_lines();
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_ventaro);
