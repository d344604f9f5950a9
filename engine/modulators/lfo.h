// LFO core and the four LFO modulators.
//
// The core is a fixed-point shape oscillator: a 32-bit phase accumulator (a
// full cycle is 2^32) advanced once per call, five shapes each swept by a
// variation control, a phase reset to a chosen phase, and a flag reporting a
// new cycle. The modulators call it once per 1 ms block; effects and
// oscillators that need a slow modulation call it with their own rate or
// increment.
#pragma once

#include "engine/modulators/envelope.h"
#include "engine/modulators/mod.h"

#include <cstdint>

// Shapes of the core; any other shape gives a constant 0.
enum synth_dsp_lfo_shape_t : int32_t
{
    SYNTH_DSP_LFO_SINE = 0,             // variation: folded sine above 0.5, spiky power sine below
    SYNTH_DSP_LFO_TRIANGLE = 1,         // variation: break point, saw down .. triangle .. saw up
    SYNTH_DSP_LFO_SQUARE = 2,           // variation: pulse width
    SYNTH_DSP_LFO_STEPPED_TRIANGLE = 3, // variation: 2..16 levels
    SYNTH_DSP_LFO_NOISE = 4,            // variation: stepped (0.5) to interpolated (1) noise
};

struct synth_dsp_lfo_t
{
    float rate;          // 0..1: position in the rate table when no increment is passed in
    int32_t shape;       // 0..4
    float variation;     // 0..1
    float reset_phase;   // 0..1: the phase a reset jumps to
    uint32_t phase;      // a full cycle is 2^32
    uint32_t last_increment;
    // Triangle slopes, cached for the variation key they were computed for.
    uint32_t triangle_break;
    uint32_t triangle_falling;
    uint32_t triangle_rising;
    int32_t triangle_key;
    // Noise: the two random values the shape moves between, and the doubled
    // phase of the previous call (a new value is drawn when it wraps).
    float noise_previous;
    float noise_next;
    uint32_t noise_previous_phase;
};

// Initial state: rate 0.5, sine, variation 0.5, reset phase 0, phase 0,
// increment 0, an empty triangle cache, and a first noise value drawn from
// the shared random table.
void synth_dsp_lfo_init(synth_dsp_lfo_t* lfo);

// Advances one step and returns the value, -1..1. `reset` jumps to the reset
// phase before the step. `wrapped`, when given, is set (never cleared) when
// the call reset the phase or the phase passed the end of a cycle.
// `increment`, when given, replaces the rate's increment for this step.
float synth_dsp_lfo_core_step(synth_dsp_lfo_t* lfo, bool reset, bool* wrapped, const uint32_t* increment);

// Kind 1 "Simple LFO": a sine at byte 1's rate, never reset.
class synth_dsp_mod_lfo_simple : public synth_dsp_mod
{
public:
    synth_dsp_mod_lfo_simple();
    void process(synth_dsp_mod_context_t* ctx) override;

    synth_dsp_lfo_t lfo{};

    // The decoded bytes: their key, the rate's increment and the variation's
    // table position.
    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY;
    uint32_t decoded_increment = 0;
    int32_t decoded_variation = 0;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_lfo_simple);

// Kind 2 "Advanced LFO". Bytes: 1 rate, 2 trigger, 3 shape, 4 variation,
// 5 fade, 6 phase on reset, 7 trigger output (new cycle). The fade is a
// one-segment envelope restarted by each reset: it fades the waveform in
// (fade above 64) or out (below 64) over the segment time.
class synth_dsp_mod_lfo : public synth_dsp_mod
{
public:
    synth_dsp_mod_lfo();
    void process(synth_dsp_mod_context_t* ctx) override;
    // The shared random values the next process() draws with these bytes
    // (synth_dsp_mod_block_draws): 0 or 1, -1 when a reset that is not known
    // before the block decides it.
    int noise_draws(const uint8_t* params, const synth_dsp_modulation_slots_t* slots, const int8_t* triggers) const;

    synth_dsp_lfo_t lfo{};
    synth_dsp_envelope_def_t fade_definition{};
    synth_dsp_envelope_t fade{};

    // The decoded bytes: their key, the rate's increment and the variation's
    // table position.
    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY;
    uint32_t decoded_increment = 0;
    int32_t decoded_variation = 0;
    // The noise shape's interpolation amount (-1..1), decoded with the variation.
    float decoded_noise_amount = 0.0f;
    // The fade segment's phase increment per block, decoded with the fade byte.
    float fade_rate = 0.0f;

private:
    void decode(const synth_dsp_mod_context_t* ctx);
    float fade_step(bool reset);
    float fade_restep(bool reset);
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_lfo);

// Kind 3 "Slow LFO": periods of 1 s to 24 h. Bytes: 1 period, 2 trigger,
// 3 shape, 4 variation, 5 phase on reset, 6 trigger output.
class synth_dsp_mod_slow_lfo : public synth_dsp_mod
{
public:
    synth_dsp_mod_slow_lfo();
    void process(synth_dsp_mod_context_t* ctx) override;
    // The shared random values the next process() draws with these bytes
    // (synth_dsp_mod_block_draws): 0 or 1, -1 when a reset that is not known
    // before the block decides it.
    int noise_draws(const uint8_t* params, const synth_dsp_modulation_slots_t* slots, const int8_t* triggers) const;

    synth_dsp_lfo_t lfo{};

    // The decoded bytes: their key, the rate's increment and the variation's
    // table position.
    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY;
    uint32_t decoded_increment = 0;
    int32_t decoded_variation = 0;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_slow_lfo);

// Kind 4 "LFO (sync)": one cycle per clock division. Bytes: 1 division
// (0..13), 2 trigger, 3 shape, 4 variation, 5 phase on reset, 6 trigger
// output. The cycle length is the number of blocks the last whole division
// took; the phase is not realigned at division boundaries.
class synth_dsp_mod_lfo_sync : public synth_dsp_mod
{
public:
    synth_dsp_mod_lfo_sync();
    void process(synth_dsp_mod_context_t* ctx) override;

    synth_dsp_lfo_t lfo{};
    uint32_t boundary_tick = 0;    // clock tick of the last division boundary
    uint32_t block_count = 0;      // blocks since that boundary
    uint32_t measured_increment;   // increment of one cycle per measured division
    uint64_t decoded_key = SYNTH_DSP_MOD_NO_KEY; // the shape, variation and phase bytes decoded
    int32_t decoded_variation = 0;                // the variation's table position

    // The slowest rate of the rate table, used until a division has been measured.
    static constexpr uint32_t initial_increment = 286331;
};
SYNTH_DSP_ASSERT_MOD_FITS(synth_dsp_mod_lfo_sync);
