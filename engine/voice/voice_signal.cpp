#include "engine/voice/voice_signal.h"

#include "engine/catalogue/catalogue.h"
#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/smoothing.h"
#include "engine/dsp/reverb_core.h"
#include "engine/voice/voice_mappings.h"
#include "engine/voice/voice_slots.h"
#include "engine/voice/voice_types.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int N = SYNTH_DSP_BLOCK;

// Patch bytes the chain reads (general slots 0, 2, 3 and 4).
enum : int
{
    BYTE_VOLUME = 0,
    BYTE_MAIN_OSC = 32,    // 32-34: oscillators 1-3 into Main
    BYTE_MAIN_INPUT = 35,  // audio input into Main
    BYTE_MAIN_LEVEL = 36,
    BYTE_MAIN_SEND = 37,
    BYTE_MAIN_PAN = 38,
    BYTE_MAIN_SOURCE = 39, // audio input source of the Main bus
    BYTE_AUX_OSC = 48,
    BYTE_AUX_INPUT = 51,
    BYTE_AUX_LEVEL = 52,
    BYTE_AUX_SEND = 53,
    BYTE_AUX_PAN = 54,
    BYTE_AUX_SOURCE = 55,
    BYTE_REVERB_BYPASS = 64,
    BYTE_REVERB_SEND = 65,
    BYTE_REVERB_DRY_WET = 66,
    BYTE_REVERB_TIME = 67,
    BYTE_REVERB_DIFFUSION = 68,
    BYTE_REVERB_DAMPING = 69,
};

constexpr uint8_t MODULE_PATCH = 0;
constexpr uint8_t MODULE_MATRIX = 5;
constexpr uint8_t MODULE_OSC1 = 8;
constexpr uint8_t MODULE_FX1 = 11;
constexpr uint8_t MODULE_MOD1 = 16;

using lamps_t = synth_dsp_lamps_t;

// A stage's envelope follower at rest on a silent block stays at 0 and is not run.
bool follower_at_rest(float f, const float* x)
{
    return f == 0.0f && synth_dsp_block_is_zero(x);
}

// Both blocks hold only zeros (of either sign), tested as
// synth_dsp_block_is_zero tests one block.
bool pair_is_zero(const float* x, const float* y)
{
    uint32_t bits = 0;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        bits |= (std::bit_cast<uint32_t>(x[n]) | std::bit_cast<uint32_t>(y[n])) << 1;
    return bits == 0;
}

// One sample of a follower: |x| smoothed.
inline float follower_step(float f, float x)
{
    const float a = std::fabs(x);
    return (f - a) * SYNTH_DSP_GAIN_SMOOTHING + a;
}

// A follower's state kept after a block: below 1e-20 (or NaN) it rests at 0.
inline float follower_kept(float f)
{
    return f >= 1e-20f ? f : 0.0f;
}

float param(const uint8_t* bytes, int index, const synth_dsp_modulation_slots_t* slots)
{
    return synth_dsp_param_value(bytes[index], slots);
}

float unit(const uint8_t* bytes, int index, const synth_dsp_modulation_slots_t* slots)
{
    return synth_dsp_param_unit(bytes[index], slots);
}

// Value of the first slot serving extra destination 32 of a module, or the
// fallback when none does.
float expression_of(const synth_dsp_modulation_slots_t* slots, uint8_t module, float fallback)
{
    const float value = synth_dsp_modulation_extra_value(slots, module, 0);
    return value > SYNTH_DSP_EXTRA_ABSENT ? value : fallback;
}

// The audio-input signal a source byte selects: 1 left, 2 right, 3 their
// mean, anything else the noise block.
const float* input_source(float selector, const float* left, const float* right, const float* sum,
                          const float* noise)
{
    switch (int(selector))
    {
    case 1: return left;
    case 2: return right;
    case 3: return sum;
    default: return noise;
    }
}

// Listen tap after an effect: the bus its byte 1 selects, by the byte's type.
void listen_after_effect(float* listen, const float* main, const float* aux, uint8_t kind, float bus)
{
    const metapatch_module_t& record = metapatch_fx_kinds[kind];
    const metapatch_type_t* type = record.param_count > 1 ? record.params[1].type : nullptr;
    const int value = int(bus);
    const float* from = nullptr;
    bool both = false;
    if (type == &metapatch_type_bus)
    {
        if (value == 0)
            from = main;
        else if (value == 1)
            from = aux;
        else
            return;
    }
    else if (type == &metapatch_type_bus_with_both)
    {
        if (value == 0)
            both = true;
        else if (value == 1)
            from = main;
        else if (value == 2)
            from = aux;
        else
            return;
    }
    else
    {
        both = true;
    }
    if (both)
        for (int n = 0; n < N; ++n)
            listen[n] = (main[n] + aux[n]) * 0.5f;
    else
        std::memcpy(listen, from, sizeof(float) * N);
}

using chain_t = synth_dsp_chain_t;

// The bits of every sample of x or-ed together, `mask` taken of each, 16
// samples at a time: a sounding block answers after its first 16 (a
// silence check runs after every slot, and most blocks sound).
bool bits_clear(const float* x, uint32_t mask)
{
    static_assert(N % 16 == 0);
#if defined(__SSE2__)
    // Four vectors or-ed, then one test of their lanes.
    const __m128i m = _mm_set1_epi32(int32_t(mask));
    for (int n = 0; n < N; n += 16)
    {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + n)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + n + 4)));
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + n + 8)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + n + 12)));
        const __m128i bits = _mm_and_si128(_mm_or_si128(a, b), m);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_setzero_si128())) != 0xFFFF)
            return false;
    }
#else
    for (int n = 0; n < N; n += 16)
    {
        uint32_t bits = 0;
        for (int k = 0; k < 16; ++k)
            bits |= std::bit_cast<uint32_t>(x[n + k]) & mask;
        if (bits != 0)
            return false;
    }
#endif
    return true;
}

// Whether every sample of x is +0.0 (-0.0 is not: it could reach an output).
bool holds_zeros(const float* x)
{
    return bits_clear(x, 0xFFFFFFFFu);
}

// Whether every sample of x is zero of either sign (synth_dsp_block_is_zero).
bool is_zero_block(const float* x)
{
    return bits_clear(x, 0x7FFFFFFFu);
}

// Expression levels: a mapping to the Patch's expression replaces the
// oscillators' default level of 1; each oscillator's own expression adds to it.
void expression_levels(chain_t& c)
{
    float* expression = c.expression;
    expression[0] = 0.0f;
    expression[1] = 0.0f;
    expression[2] = expression[3] = expression[4] = 1.0f;
    const float patch_expression = synth_dsp_modulation_extra_value(c.slots, MODULE_PATCH, 0);
    if (patch_expression > SYNTH_DSP_EXTRA_ABSENT)
    {
        expression[1] = patch_expression;
        expression[2] = expression[3] = expression[4] = 0.0f;
    }
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
        expression[2 + i] = expression_of(c.slots, uint8_t(MODULE_OSC1 + i), expression[2 + i]);
}

// The audio input of one bus: the source its byte selects, at the level its
// byte sets.
struct bus_input_t
{
    float selector;
    float target; // gain target
    float& gain;  // smoothed gain state

    bus_input_t(const chain_t& c, int source_byte, int level_byte, float& g)
        : selector(param(c.p, source_byte, c.slots)), gain(g)
    {
        const float level = unit(c.p, level_byte, c.slots);
        target = synth_dsp_clamp(level * level, 0.0f, 1.0f);
    }

    // Whether the bus hears the noise block: the source is noise and the
    // gain is not at rest at 0 (where the smoothed add reads nothing).
    bool reads_noise() const
    {
        const int s = int(selector);
        return s != 1 && s != 2 && s != 3 && !(gain == 0.0f && target == 0.0f);
    }

    // A gain at rest at 0 adds nothing: the bus keeps its silence.
    void add(const chain_t& c, float* bus, bool& silent, const float* input_sum, const float* noise)
    {
        if (gain == 0.0f && target == 0.0f)
            return;
        silent = false;
        const float* source = input_source(selector, c.input_left, c.input_right, input_sum, noise);
        synth_dsp_smooth_add(bus, source, gain, target, SYNTH_DSP_LEVEL_SMOOTHING);
    }
};

// The noise block and the input sum (kept in work block B for the first
// effect); the audio input into both buses; the listen taps and lamps of the
// buses before the effects. The noise block's 48 shared random values are
// taken every block (or were drawn ahead: chain_t::input_noise), but
// converted only when a bus hears them.
void audio_input(chain_t& c)
{
    synth_dsp_render_blocks_t* b = c.b;
    bus_input_t main(c, BYTE_MAIN_SOURCE, BYTE_MAIN_INPUT, c.v->input_levels[0]);
    bus_input_t aux(c, BYTE_AUX_SOURCE, BYTE_AUX_INPUT, c.v->input_levels[1]);
    float* noise = b->osc;
    if (main.reads_noise() || aux.reads_noise())
    {
        uint32_t own[N];
        const uint32_t* draws = c.input_noise;
        if (draws == nullptr)
        {
            nextSharedRandomBlock(own, N);
            draws = own;
        }
        for (int n = 0; n < N; ++n)
            noise[n] = float(draws[n]) * (1.0f / 2147483648.0f) - 1.0f;
    }
    else if (c.input_noise == nullptr)
    {
        skipSharedRandom(N);
    }

    float* input_sum = b->work[1];
    for (int n = 0; n < N; ++n)
        input_sum[n] = (c.input_left[n] + c.input_right[n]) * 0.5f;

    main.add(c, b->main, c.main_silent, input_sum, noise);
    aux.add(c, b->aux, c.aux_silent, input_sum, noise);

    if (c.listen_point == SYNTH_DSP_MONITOR_MAIN)
        std::memcpy(b->listen, b->main, sizeof b->listen);
    else if (c.listen_point == SYNTH_DSP_MONITOR_AUX)
        std::memcpy(b->listen, b->aux, sizeof b->listen);
    if (c.lamps.on())
    {
        c.lamps.set_pair(SYNTH_DSP_STAGE_MAIN_IN, b->main, SYNTH_DSP_STAGE_AUX_IN, b->aux);
    }
}

// Whether both buses still hold silence (chain_t::main_silent).
bool buses_silent(const chain_t& c)
{
    return c.main_silent && c.aux_silent;
}

// The reverb sends of both buses, then the reverb's own send level, into the
// voice's reverb unless it is bypassed. Returns the reverb's block, or null
// when it is bypassed; `silent` tells whether that block is known to be zeros.
const float* reverb(const chain_t& c, bool& silent)
{
    synth_dsp_voice_t* v = c.v;
    synth_dsp_render_blocks_t* b = c.b;
    const lamps_t& lamps = c.lamps;
    synth_dsp_output_states_t& out = v->outputs;
    float* reverb = b->osc; // the noise block is no longer needed
    const float main_send = unit(c.p, BYTE_MAIN_SEND, c.slots);
    const float aux_send = unit(c.p, BYTE_AUX_SEND, c.slots);
    const float reverb_send = unit(c.p, BYTE_REVERB_SEND, c.slots);
    silent = buses_silent(c);
    const bool bypassed = param(c.p, BYTE_REVERB_BYPASS, c.slots) != 0.0f;
    if (silent || bypassed)
    {
        // Silence sent, or a send nothing hears: only the send gains move.
        synth_dsp_gain_skip(out.main_send, main_send * 0.5f, SYNTH_DSP_GAIN_SMOOTHING);
        synth_dsp_gain_skip(out.aux_send, aux_send * 0.5f, SYNTH_DSP_GAIN_SMOOTHING);
        synth_dsp_gain_skip(out.reverb_input, reverb_send, SYNTH_DSP_GAIN_SMOOTHING);
        if (!bypassed)
            synth_dsp_clear_block(reverb);
    }
    else
    {
        synth_dsp_smooth_copy(reverb, b->main, out.main_send, main_send * 0.5f, SYNTH_DSP_GAIN_SMOOTHING);
        synth_dsp_smooth_add(reverb, b->aux, out.aux_send, aux_send * 0.5f, SYNTH_DSP_GAIN_SMOOTHING);
        synth_dsp_smooth_scale(reverb, out.reverb_input, reverb_send, SYNTH_DSP_GAIN_SMOOTHING);
    }
    if (lamps.on())
    {
        lamps.activity[SYNTH_DSP_STAGE_MAIN_SEND] = lamps.activity[SYNTH_DSP_STAGE_MAIN_IN + 5] * main_send;
        lamps.activity[SYNTH_DSP_STAGE_AUX_SEND] = lamps.activity[SYNTH_DSP_STAGE_AUX_IN + 5] * aux_send;
    }

    if (bypassed)
    {
        if (lamps.on())
            lamps.activity[SYNTH_DSP_STAGE_REVERB] = 0.0f;
        silent = true;
        return nullptr;
    }
    silent = synth_dsp_reverb_core_render(&v->reverb, reverb, reverb, unit(c.p, BYTE_REVERB_TIME, c.slots),
                                          unit(c.p, BYTE_REVERB_DIFFUSION, c.slots),
                                          unit(c.p, BYTE_REVERB_DAMPING, c.slots));
    if (c.listen_point == SYNTH_DSP_MONITOR_REVERB)
        std::memcpy(b->listen, reverb, sizeof b->listen);
    if (lamps.on())
        lamps.set(SYNTH_DSP_STAGE_REVERB, reverb);
    return reverb;
}

// The buses at their output levels, panned (linear, smoothed once per block)
// into the outputs, and the mono reverb mixed into both by the dry/wet.
// Returns whether both outputs are known to be zeros (silent buses and a
// silent or bypassed reverb).
bool outputs(const chain_t& c, const float* reverb, bool reverb_silent, float* outputLeft, float* outputRight)
{
    synth_dsp_render_blocks_t* b = c.b;
    const lamps_t& lamps = c.lamps;
    synth_dsp_output_states_t& out = c.v->outputs;
    const bool silent = buses_silent(c);
    const float main_level = unit(c.p, BYTE_MAIN_LEVEL, c.slots);
    const float aux_level = unit(c.p, BYTE_AUX_LEVEL, c.slots);
    if (silent)
    {
        synth_dsp_gain_skip(out.main_level, main_level, SYNTH_DSP_GAIN_SMOOTHING);
        synth_dsp_gain_skip(out.aux_level, aux_level, SYNTH_DSP_GAIN_SMOOTHING);
    }
    else
    {
        synth_dsp_smooth_scale(b->main, out.main_level, main_level, SYNTH_DSP_GAIN_SMOOTHING);
        synth_dsp_smooth_scale(b->aux, out.aux_level, aux_level, SYNTH_DSP_GAIN_SMOOTHING);
    }
    if (lamps.on())
    {
        lamps.set_pair(SYNTH_DSP_STAGE_MAIN_LEVEL, b->main, SYNTH_DSP_STAGE_AUX_LEVEL, b->aux);
    }

    const float main_pan = unit(c.p, BYTE_MAIN_PAN, c.slots);
    const float aux_pan = unit(c.p, BYTE_AUX_PAN, c.slots);
    out.main_pan = (out.main_pan - main_pan) * SYNTH_DSP_PAN_SMOOTHING + main_pan;
    out.aux_pan = (out.aux_pan - aux_pan) * SYNTH_DSP_PAN_SMOOTHING + aux_pan;
    synth_dsp_settle(out.main_pan, main_pan);
    synth_dsp_settle(out.aux_pan, aux_pan);
    const float pm = out.main_pan, pa = out.aux_pan;
    if (silent)
    {
        // Both pans are 0..1: zeros panned stay zeros.
        synth_dsp_clear_block(outputLeft);
        synth_dsp_clear_block(outputRight);
    }
    else
    {
        for (int n = 0; n < N; ++n)
        {
            outputLeft[n] = b->main[n] * (1.0f - pm) + b->aux[n] * (1.0f - pa);
            outputRight[n] = b->main[n] * pm + b->aux[n] * pa;
        }
    }
    if (lamps.on())
    {
        lamps.set_pair(SYNTH_DSP_STAGE_PAN_LEFT, outputLeft, SYNTH_DSP_STAGE_PAN_RIGHT, outputRight);
    }

    if (reverb != nullptr)
    {
        const float w = unit(c.p, BYTE_REVERB_DRY_WET, c.slots);
        if (silent && reverb_silent)
        {
            // Zeros mixed with zeros.
            synth_dsp_gain_skip(out.dry_wet_left, w, SYNTH_DSP_GAIN_SMOOTHING);
            synth_dsp_gain_skip(out.dry_wet_right, w, SYNTH_DSP_GAIN_SMOOTHING);
        }
        else
        {
            synth_dsp_smooth_mix(outputLeft, reverb, out.dry_wet_left, w, SYNTH_DSP_GAIN_SMOOTHING);
            synth_dsp_smooth_mix(outputRight, reverb, out.dry_wet_right, w, SYNTH_DSP_GAIN_SMOOTHING);
        }
    }
    return silent && reverb_silent;
}

// A monitor point replacing the output by what it listens to, the volume,
// and the fade: to silence while a patch change is pending, then muted for
// 16 blocks of the new patch, then back to the volume target. Returns 1 when
// muted with the fade beginning the block below SYNTH_DSP_SILENT_FADE.
// `silent`: both outputs hold zeros (then they only move the gains).
uint32_t volume_and_fade(const chain_t& c, float* outputLeft, float* outputRight, float masterGain,
                         uint8_t changePending, bool silent)
{
    synth_dsp_voice_t* v = c.v;
    synth_dsp_output_states_t& out = v->outputs;
    if (c.listen_point >= 0)
    {
        std::memcpy(outputLeft, c.b->listen, sizeof c.b->listen);
        std::memcpy(outputRight, c.b->listen, sizeof c.b->listen);
        silent = false;
    }

    const float volume = unit(c.p, BYTE_VOLUME, c.slots) * masterGain;
    const float volume_target = synth_dsp_clamp(volume * volume, 0.0f, 1.0f);
    if (silent)
        synth_dsp_gain_skip(out.volume, volume_target, SYNTH_DSP_GAIN_SMOOTHING);
    else
        synth_dsp_smooth_scale_stereo(outputLeft, outputRight, out.volume, volume_target, SYNTH_DSP_GAIN_SMOOTHING);
    if (c.lamps.on())
    {
        c.lamps.set_pair(SYNTH_DSP_STAGE_VOLUME_LEFT, outputLeft, SYNTH_DSP_STAGE_VOLUME_RIGHT, outputRight);
    }

    const bool muted = changePending != 0 || v->blocks_since_change < SYNTH_DSP_MUTED_BLOCKS;
    const uint32_t result = muted && out.fade < SYNTH_DSP_SILENT_FADE ? 1u : 0u;
    if (changePending != 0)
        v->blocks_since_change = 0;
    else if (v->blocks_since_change < SYNTH_DSP_MUTED_BLOCKS)
        ++v->blocks_since_change; // held once past the muted blocks, so it never wraps
    const float fade_target = muted ? 0.0f : volume_target;
    if (silent)
        synth_dsp_gain_skip(out.fade, fade_target, SYNTH_DSP_LEVEL_SMOOTHING);
    else
        synth_dsp_smooth_scale_stereo(outputLeft, outputRight, out.fade, fade_target, SYNTH_DSP_LEVEL_SMOOTHING);
    return result;
}

// CC outputs from the mappings to the Matrix's extra destinations.
void cc_outputs(synth_dsp_voice_t* v, const synth_dsp_modulation_slots_t* slots)
{
    for (int n = 0; n < SYNTH_DSP_CC_OUTPUTS; ++n)
    {
        const int j = synth_dsp_modulation_find_extra(slots, MODULE_MATRIX, uint8_t(n));
        v->monitor.cc_outputs[n] = j < 0 ? 0.0f : synth_dsp_clamp(slots->values[j], 0.0f, 1.0f);
    }
}

} // namespace

float synth_dsp_lamps_t::follow(int index, const float* x) const
{
    float f = followers[index];
    if (follower_at_rest(f, x))
        return 0.0f;
    for (int n = 0; n < N; ++n)
        f = follower_step(f, x[n]);
    followers[index] = f = follower_kept(f);
    return synth_dsp_lamp_brightness(f);
}

void synth_dsp_lamps_t::set_pair(int first, const float* x, int second, const float* y) const
{
    float f = followers[first], g = followers[second];
    if (f == 0.0f && g == 0.0f && pair_is_zero(x, y))
    {
        // Both at rest (the usual case in silence): one pass over the pair.
        activity[first] = 0.0f;
        activity[second] = 0.0f;
        return;
    }
    if (follower_at_rest(f, x) || follower_at_rest(g, y))
    {
        set(first, x);
        set(second, y);
        return;
    }
    for (int n = 0; n < N; ++n)
    {
        f = follower_step(f, x[n]);
        g = follower_step(g, y[n]);
    }
    followers[first] = f = follower_kept(f);
    followers[second] = g = follower_kept(g);
    activity[first] = synth_dsp_lamp_brightness(f);
    activity[second] = synth_dsp_lamp_brightness(g);
}

float synth_dsp_lamp_brightness(float f)
{
    if (!(f >= 0.02f)) // also NaN
        return 0.0f;
    if (f > 0.92f)
        return 1.0f;
    const float r = 1.0f - f;
    const float r2 = r * r;
    const float r4 = r2 * r2;
    return float(int(10.0f - 10.0f * (r4 * r4))) * 0.1f;
}

uint32_t synth_dsp_voice_signal_chain(synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note,
                                      synth_dsp_render_blocks_t* b, const synth_dsp_modulation_slots_t* slots,
                                      const metapatch_t* patch, const float* inputLeft, const float* inputRight,
                                      float* outputLeft, float* outputRight, float masterGain, uint8_t changePending,
                                      float* followers, int32_t monitorPoint)
{
    chain_t c;
    synth_dsp_voice_signal_begin(&c, v, note, b, slots, patch, inputLeft, inputRight, followers, monitorPoint);
    // An empty slot (or one of an unknown kind) passes both buses and leaves
    // only its lamps to carry on.
    // A run of slots with a chain form runs in it, its slots' chains overlapping.
    synth_dsp_chain_t* const chains[1] = {&c};
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS;)
    {
        const synth_dsp_effect_chain_t chain = synth_dsp_voice_effect_chain(chains, 1, i);
        const uint8_t kind = c.p[METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES];
        if (chain.form != nullptr)
            synth_dsp_voice_signal_effect_chain(chains, 1, i, chain);
        else if ((kind != 0 && kind <= SYNTH_DSP_FX_KIND_LAST) || c.lamps.on())
            synth_dsp_voice_signal_effect(&c, i);
        i += chain.length;
    }
    return synth_dsp_voice_signal_end(&c, outputLeft, outputRight, masterGain, changePending);
}

void synth_dsp_voice_signal_begin(synth_dsp_chain_t* chain, synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note,
                                  synth_dsp_render_blocks_t* b, const synth_dsp_modulation_slots_t* slots,
                                  const metapatch_t* patch, const float* inputLeft, const float* inputRight,
                                  float* followers, int32_t monitorPoint)
{
    synth_dsp_voice_signal_start(chain, v, note, b, slots, patch, inputLeft, inputRight, followers, monitorPoint);
    // A slot with nothing to play leaves only its lamps to clear.
    for (int i = 0; i < SYNTH_DSP_OSC_SLOTS; ++i)
        if (chain->osc_params[i] != nullptr || chain->lamps.on())
            synth_dsp_voice_signal_oscillator(chain, i);
    synth_dsp_voice_signal_input(chain);
}

void synth_dsp_voice_signal_start(synth_dsp_chain_t* chain, synth_dsp_voice_t* v, const synth_dsp_voice_note_t* note,
                                  synth_dsp_render_blocks_t* b, const synth_dsp_modulation_slots_t* slots,
                                  const metapatch_t* patch, const float* inputLeft, const float* inputRight,
                                  float* followers, int32_t monitorPoint)
{
    chain_t& c = *chain;
    c.v = v;
    c.note = note;
    c.b = b;
    c.slots = slots;
    c.p = patch->bytes;
    c.input_left = inputLeft;
    c.input_right = inputRight;
    c.lamps = {followers != nullptr ? v->monitor.activity : nullptr, followers};
    c.listen_point = monitorPoint >= 0 && monitorPoint <= SYNTH_DSP_MONITOR_REVERB ? int(monitorPoint) : -1;
    c.clock_tick_ms = note->clock_tick_ms;
    c.input_noise = nullptr;
    for (const uint32_t*& r : c.random_blocks)
        r = nullptr;
    for (const uint32_t*& r : c.osc_random_blocks)
        r = nullptr;

    // Buses and listen block start silent (the listen block is read only
    // while a point listens).
    synth_dsp_clear_block(b->main);
    synth_dsp_clear_block(b->aux);
    c.main_silent = true;
    c.aux_silent = true;
    c.main_clean = false;
    c.aux_clean = false;
    c.fx_context_made = false;
    c.osc_context_made = false;
    if (c.listen_point >= 0)
        synth_dsp_clear_block(b->listen);

    expression_levels(c);
    synth_dsp_voice_update_osc_slots(v, patch, c.osc_params, c.osc_own);
}

// Each oscillator rendered and mixed into the buses at its levels.
namespace
{

// What an oscillator's context holds for every slot of the voice's block.
void oscillator_context_shared(const chain_t& c, synth_dsp_osc_context_t* ctx)
{
    synth_dsp_voice_t* v = c.v;
    synth_dsp_render_blocks_t* b = c.b;
    ctx->output = b->osc;
    for (int w = 0; w < 4; ++w)
        ctx->work[w] = b->work[w];
    ctx->input_left = c.input_left;
    ctx->input_right = c.input_right;
    ctx->zero_block = synth_dsp_zero_block;
    ctx->value_sources = v->monitor.value_sources;
    ctx->triggers = v->triggers;
    ctx->pitch_table = v->pitch_table;
    ctx->mod_slots = c.slots;
    ctx->bend = c.note->bend;
    ctx->glide_active = v->glide_active;
    ctx->tuning_table = nullptr;
}

// The object of oscillator slot i for this block with the part of its
// context that is the slot's own, or null for a silent slot (its lamps cleared).
synth_dsp_osc* oscillator_slot(chain_t& c, int i, synth_dsp_osc_context_t* ctx)
{
    synth_dsp_voice_t* v = c.v;
    const lamps_t& lamps = c.lamps;
    if (lamps.on())
        lamps.activity[SYNTH_DSP_STAGE_OSC_MAIN + i] = lamps.activity[SYNTH_DSP_STAGE_OSC_AUX + i] = 0.0f;
    synth_dsp_osc* osc = v->osc[i];
    if (osc == nullptr || c.osc_params[i] == nullptr)
        return nullptr;
    const float level = synth_dsp_clamp(c.expression[2 + i] + c.expression[1], 0.0f, 1.0f);
    const uint8_t gate = level > 0.0f;
    const uint8_t note_on = gate && !v->osc_previous_gates[i];
    v->osc_previous_gates[i] = gate;

    ctx->params = c.osc_params[i];
    ctx->module_number = uint8_t(MODULE_OSC1 + i);
    ctx->level = level;
    ctx->gate = gate;
    ctx->note_on = note_on;
    ctx->own_params = c.osc_own[i];
    ctx->random_block = c.osc_random_blocks[i];
    // Nothing reads the block (see synth_dsp_voice_signal_oscillator_end)
    // where both gains rest at 0 and their targets are 0, with no lamp and
    // no listening.
    const float main_level = c.osc_bus_levels[i][0] = unit(c.p, BYTE_MAIN_OSC + i, c.slots);
    const float aux_level = c.osc_bus_levels[i][1] = unit(c.p, BYTE_AUX_OSC + i, c.slots);
    ctx->unheard = 0;
    const float* gains = v->osc_levels[i];
    if (synth_dsp_rest_shortcuts && !lamps.on() && c.listen_point != SYNTH_DSP_MONITOR_OSC1 + i &&
        gains[SYNTH_DSP_OSC_GAIN_MAIN] == 0.0f && gains[SYNTH_DSP_OSC_GAIN_AUX] == 0.0f)
    {
        const float o = osc->ownsAmplitude() ? 1.0f : level;
        ctx->unheard = synth_dsp_clamp((main_level * o) * (main_level * o), 0.0f, 1.0f) == 0.0f &&
                       synth_dsp_clamp((aux_level * o) * (aux_level * o), 0.0f, 1.0f) == 0.0f;
    }
    return osc;
}

} // namespace

void synth_dsp_voice_signal_oscillator(synth_dsp_chain_t* chain, int i)
{
    // The context's shared part is filled once a block, by the voice's first
    // oscillator; a kind writes nothing of its context but the level, which
    // each slot sets anew.
    synth_dsp_osc_context_t& ctx = chain->osc_context;
    synth_dsp_osc* osc = oscillator_slot(*chain, i, &ctx);
    if (osc == nullptr)
        return;
    if (!chain->osc_context_made)
    {
        oscillator_context_shared(*chain, &ctx);
        chain->osc_context_made = true;
    }
    osc->render(&ctx);
    synth_dsp_voice_signal_oscillator_end(chain, i, osc, &ctx);
}

synth_dsp_osc* synth_dsp_voice_signal_oscillator_begin(synth_dsp_chain_t* chain, int i, synth_dsp_osc_context_t* ctx)
{
    synth_dsp_osc* osc = oscillator_slot(*chain, i, ctx);
    if (osc != nullptr)
        oscillator_context_shared(*chain, ctx);
    return osc;
}

void synth_dsp_voice_signal_oscillator_end(synth_dsp_chain_t* chain, int i, const synth_dsp_osc* osc,
                                           const synth_dsp_osc_context_t* ctx)
{
    chain_t& c = *chain;
    synth_dsp_render_blocks_t* b = c.b;
    const lamps_t& lamps = c.lamps;
    // The level as the render left it: a kind may have smoothed it.
    const float o = osc->ownsAmplitude() ? 1.0f : ctx->level;

    float* gains = c.v->osc_levels[i];
    if (c.listen_point == SYNTH_DSP_MONITOR_OSC1 + i)
        synth_dsp_smooth_copy(b->listen, b->osc, gains[SYNTH_DSP_OSC_GAIN_LISTEN], o, SYNTH_DSP_LEVEL_SMOOTHING);
    const float main_level = c.osc_bus_levels[i][0];
    const float aux_level = c.osc_bus_levels[i][1];
    const float main_target = synth_dsp_clamp((main_level * o) * (main_level * o), 0.0f, 1.0f);
    const float aux_target = synth_dsp_clamp((aux_level * o) * (aux_level * o), 0.0f, 1.0f);
    // A gain at rest at 0 adds nothing; a block of zeros (of either sign)
    // at any gain adds +0.0 to the +0.0 of a silent bus. The block is looked
    // at only while a bus it reaches may still be silent.
    const bool main_adds = c.main_silent && !(gains[SYNTH_DSP_OSC_GAIN_MAIN] == 0.0f && main_target == 0.0f);
    const bool aux_adds = c.aux_silent && !(gains[SYNTH_DSP_OSC_GAIN_AUX] == 0.0f && aux_target == 0.0f);
    if ((main_adds || aux_adds) && !is_zero_block(b->osc))
    {
        c.main_silent = c.main_silent && !main_adds;
        c.aux_silent = c.aux_silent && !aux_adds;
    }
    float& main_gain = gains[SYNTH_DSP_OSC_GAIN_MAIN];
    float& aux_gain = gains[SYNTH_DSP_OSC_GAIN_AUX];
    if (main_gain == main_target && aux_gain == aux_target && main_target != 0.0f && aux_target != 0.0f)
    {
        // Both gains at rest and heard: synth_dsp_smooth_add's steady loops in one pass.
        const float* __restrict x = b->osc;
        float* __restrict main = b->main;
        float* __restrict aux = b->aux;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            main[n] += x[n] * main_target;
            aux[n] += x[n] * aux_target;
        }
    }
    else
    {
        synth_dsp_smooth_add(b->main, b->osc, main_gain, main_target, SYNTH_DSP_LEVEL_SMOOTHING);
        synth_dsp_smooth_add(b->aux, b->osc, aux_gain, aux_target, SYNTH_DSP_LEVEL_SMOOTHING);
    }

    if (lamps.on())
    {
        const float brightness = lamps.follow(SYNTH_DSP_STAGE_OSC_MAIN + i, b->osc);
        lamps.activity[SYNTH_DSP_STAGE_OSC_MAIN + i] = brightness * main_target;
        lamps.activity[SYNTH_DSP_STAGE_OSC_AUX + i] = brightness * aux_target;
    }
}

void synth_dsp_voice_signal_input(synth_dsp_chain_t* chain)
{
    audio_input(*chain);
}

int synth_dsp_voice_signal_oscillator_lane_draws(const synth_dsp_chain_t* chain, int slot)
{
    // The parts of the slot's context the count reads, as oscillator_slot will set them.
    const chain_t& c = *chain;
    const synth_dsp_voice_t* v = c.v;
    if (v->osc[slot] == nullptr || c.osc_params[slot] == nullptr)
        return 0;
    synth_dsp_osc_context_t ctx{};
    ctx.params = c.osc_params[slot];
    ctx.own_params = c.osc_own[slot];
    ctx.mod_slots = c.slots;
    ctx.triggers = v->triggers;
    ctx.value_sources = v->monitor.value_sources;
    ctx.pitch_table = v->pitch_table;
    const float level = synth_dsp_clamp(c.expression[2 + slot] + c.expression[1], 0.0f, 1.0f);
    ctx.level = level;
    ctx.gate = level > 0.0f;
    ctx.note_on = ctx.gate && !v->osc_previous_gates[slot];
    return synth_dsp_osc_lane_draws(v->osc_kinds[slot], v->osc[slot], &ctx);
}

bool synth_dsp_voice_signal_input_reads_noise(const synth_dsp_chain_t* chain)
{
    const chain_t& c = *chain;
    const bus_input_t main(c, BYTE_MAIN_SOURCE, BYTE_MAIN_INPUT, c.v->input_levels[0]);
    const bus_input_t aux(c, BYTE_AUX_SOURCE, BYTE_AUX_INPUT, c.v->input_levels[1]);
    return main.reads_noise() || aux.reads_noise();
}

namespace
{

// The object of effect slot i for this block, or null for an empty slot
// (both buses pass); the slot's lamps take the ones before it.
synth_dsp_fx* effect_slot(synth_dsp_chain_t* c, int i)
{
    const lamps_t& lamps = c->lamps;
    if (lamps.on())
    {
        lamps.activity[SYNTH_DSP_STAGE_MAIN_IN + 1 + i] = lamps.activity[SYNTH_DSP_STAGE_MAIN_IN + i];
        lamps.activity[SYNTH_DSP_STAGE_AUX_IN + 1 + i] = lamps.activity[SYNTH_DSP_STAGE_AUX_IN + i];
    }
    return synth_dsp_voice_update_fx_slot(c->v, i, c->p[METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES]);
}

// What an effect's context holds for every slot of the voice's block.
void effect_context_shared(const synth_dsp_chain_t* c, synth_dsp_fx_context_t* ctx)
{
    synth_dsp_voice_t* v = c->v;
    synth_dsp_render_blocks_t* b = c->b;
    ctx->main_bus = b->main;
    ctx->aux_bus = b->aux;
    for (int w = 0; w < 4; ++w)
        ctx->work[w] = b->work[w];
    ctx->zero_block = synth_dsp_zero_block;
    ctx->input_left = c->input_left;
    ctx->input_right = c->input_right;
    ctx->value_sources = v->monitor.value_sources;
    ctx->triggers = v->triggers;
    ctx->gates = v->monitor.gates;
    ctx->pitch_table = v->pitch_table;
    ctx->expression_levels = c->expression;
    ctx->mod_slots = c->slots;
    ctx->tuning_table = nullptr;
    ctx->key_follow_reference = SYNTH_DSP_KEY_FOLLOW_REFERENCE;
    ctx->clock_ticks = v->clock_ticks;
    ctx->clock_tick_ms = c->clock_tick_ms;
}

// What an effect's context holds for slot i alone.
void effect_context_slot(const synth_dsp_chain_t* c, int i, synth_dsp_fx_context_t* ctx)
{
    ctx->params = c->p + METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES;
    ctx->module_number = uint8_t(MODULE_FX1 + i);
    ctx->random_block = c->random_blocks[i];
    ctx->tap = nullptr;
}

} // namespace

// The five effects run in slot order, each in place on the bus (or buses) it selects.
void synth_dsp_voice_signal_effect(synth_dsp_chain_t* c, int i)
{
    synth_dsp_fx* fx = effect_slot(c, i);
    if (fx != nullptr)
    {
        // The context's shared part is filled once a block, by the voice's
        // first effect; no kind writes to its context.
        synth_dsp_fx_context_t& ctx = c->fx_context;
        if (!c->fx_context_made)
        {
            effect_context_shared(c, &ctx);
            c->fx_context_made = true;
        }
        effect_context_slot(c, i, &ctx);
        // As synth_dsp_fx_process, but a bus that holds silence or that the
        // last effect left as it was sanitised is sanitised already.
        if (!c->main_silent && !c->main_clean)
            synth_dsp_sanitize_block(ctx.main_bus);
        if (!c->aux_silent && !c->aux_clean)
            synth_dsp_sanitize_block(ctx.aux_bus);
        fx->process(&ctx);
    }
    synth_dsp_voice_signal_effect_end(c, i, fx);
}

synth_dsp_fx* synth_dsp_voice_signal_effect_begin(synth_dsp_chain_t* c, int i, synth_dsp_fx_context_t* ctx)
{
    synth_dsp_fx* fx = effect_slot(c, i);
    if (fx == nullptr)
        return nullptr; // both buses pass unchanged
    effect_context_shared(c, ctx);
    effect_context_slot(c, i, ctx);
    return fx;
}

uint32_t synth_dsp_voice_signal_effect_draws(const synth_dsp_chain_t* c, int i)
{
    const synth_dsp_voice_t* v = c->v;
    synth_dsp_fx_context_t ctx{};
    effect_context_shared(c, &ctx);
    effect_context_slot(c, i, &ctx);
    return synth_dsp_fx_draws_ahead(v->fx_kinds[i], v->fx[i], &ctx);
}

namespace
{

// Whether the lamps or the listen tap look at the buses after effect slot i.
inline bool effect_watched(const synth_dsp_chain_t* c, int i)
{
    return c->lamps.on() || c->listen_point == SYNTH_DSP_MONITOR_FX1 + i;
}

// The lamps and the listen tap after effect slot i, on the buses as it left them.
void effect_taps(synth_dsp_chain_t* c, int i, const float* main, const float* aux)
{
    const lamps_t& lamps = c->lamps;
    if (lamps.on())
    {
        lamps.set_pair(SYNTH_DSP_STAGE_MAIN_IN + 1 + i, main, SYNTH_DSP_STAGE_AUX_IN + 1 + i, aux);
    }
    const uint8_t* bytes = c->p + METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES;
    if (c->listen_point == SYNTH_DSP_MONITOR_FX1 + i)
        listen_after_effect(c->b->listen, main, aux, bytes[0], param(bytes, 1, c->slots));
}

} // namespace

void synth_dsp_voice_signal_effect_end(synth_dsp_chain_t* c, int i, const synth_dsp_fx* fx)
{
    if (fx == nullptr)
        return;
    synth_dsp_render_blocks_t* b = c->b;
    // Every path sanitises both buses before an effect; the bus it keeps stays so.
    const uint8_t* bytes = c->p + METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES;
    const bool keeps = synth_dsp_fx_keeps_other_bus(bytes[0]);
    const bool on_main = bytes[1] == 0;
    const bool main_kept = keeps && !on_main, aux_kept = keeps && on_main;
    // An effect at rest may leave silence. A kept bus that was clean before
    // the effect (its sanitising changed nothing) still holds what the last
    // effect's end looked at.
    if (!(main_kept && c->main_clean))
        c->main_silent = holds_zeros(b->main);
    if (!(aux_kept && c->aux_clean))
        c->aux_silent = holds_zeros(b->aux);
    // A bus the effect kept, or wrote within range, needs no sanitising
    // before the next slot.
    const bool in_range = synth_dsp_fx_keeps_bus_in_range(bytes[0]);
    c->main_clean = main_kept || (in_range && on_main);
    c->aux_clean = aux_kept || (in_range && !on_main);
    if (effect_watched(c, i))
        effect_taps(c, i, b->main, b->aux);
}

bool synth_dsp_voice_signal_effect_watched(const synth_dsp_chain_t* c, int i)
{
    return effect_watched(c, i);
}

void synth_dsp_voice_signal_effect_tap(synth_dsp_chain_t* c, int i, const float* bus)
{
    synth_dsp_render_blocks_t* b = c->b;
    const bool on_main = c->p[METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES + 1] == 0;
    effect_taps(c, i, on_main ? bus : b->main, on_main ? b->aux : bus);
}

synth_dsp_effect_chain_t synth_dsp_voice_effect_chain(synth_dsp_chain_t* const* chains, int count, int slot)
{
    auto bytes = [&](int k, int i) { return chains[k]->p + METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES; };
    const uint8_t kind = bytes(0, slot)[0];
    if (synth_dsp_fx_chain_form(kind, 2) == nullptr)
        return {nullptr, 1};
    int length = 1;
    for (bool same = true; same && slot + length < SYNTH_DSP_FX_SLOTS; length += same)
        for (int k = 0; k < count && same; ++k)
        {
            const uint8_t* first = bytes(k, slot);
            const uint8_t* next = bytes(k, slot + length);
            same = first[0] == kind && next[0] == kind && (first[1] == 0) == (next[1] == 0);
        }
    return {length > 1 ? synth_dsp_fx_chain_form(kind, length) : nullptr, length > 1 ? length : 1};
}

void synth_dsp_voice_signal_effect_chain(synth_dsp_chain_t* const* chains, int count, int slot,
                                         const synth_dsp_effect_chain_t& chain)
{
    constexpr int L = SYNTH_DSP_FX_LANES;
    synth_dsp_fx* fx[SYNTH_DSP_FX_SLOTS * L] = {};
    synth_dsp_fx_context_t contexts[SYNTH_DSP_FX_SLOTS * L];
    const synth_dsp_fx_context_t* ctx[SYNTH_DSP_FX_SLOTS * L] = {};
    alignas(16) float taps[L][SYNTH_DSP_FX_SLOTS - 1][SYNTH_DSP_BLOCK];
    for (int k = 0; k < count; ++k)
    {
        for (int j = 0; j < chain.length; ++j)
        {
            synth_dsp_fx_context_t& c = contexts[j * L + k];
            fx[j * L + k] = synth_dsp_voice_signal_effect_begin(chains[k], slot + j, &c);
            ctx[j * L + k] = &c;
            if (j + 1 < chain.length && synth_dsp_voice_signal_effect_watched(chains[k], slot + j))
                c.tap = taps[k][j];
        }
        synth_dsp_sanitize_block(contexts[k].main_bus);
        synth_dsp_sanitize_block(contexts[k].aux_bus);
    }
    chain.form(fx, ctx, count);
    for (int k = 0; k < count; ++k)
    {
        for (int j = 0; j + 1 < chain.length; ++j)
            if (contexts[j * L + k].tap != nullptr)
                synth_dsp_voice_signal_effect_tap(chains[k], slot + j, contexts[j * L + k].tap);
        const int last = chain.length - 1;
        synth_dsp_voice_signal_effect_end(chains[k], slot + last, fx[last * L + k]);
    }
}

uint32_t synth_dsp_voice_signal_end(synth_dsp_chain_t* chain, float* outputLeft, float* outputRight, float masterGain,
                                    uint8_t changePending)
{
    const chain_t& c = *chain;
    bool reverb_silent = false;
    const float* reverb_block = reverb(c, reverb_silent);
    const bool silent = outputs(c, reverb_block, reverb_silent, outputLeft, outputRight);
    const uint32_t result = volume_and_fade(c, outputLeft, outputRight, masterGain, changePending, silent);
    cc_outputs(c.v, c.slots);
    return result;
}

namespace
{

// The steps of the modulator section, inline in its loop and in the group's
// slot below (for voices that meet in lane forms).
inline void modulators_context(synth_dsp_mod_context_t* ctx, synth_dsp_voice_t* v, const synth_dsp_render_blocks_t* b,
                               const synth_dsp_modulation_slots_t* slots, const float* inputLeft,
                               const float* inputRight, const uint32_t* drawnAhead)
{
    // What every slot sees but its bytes and number: no kind writes anything
    // of the context but its output.
    ctx->zero_block = synth_dsp_zero_block;
    ctx->input_left = inputLeft;
    ctx->input_right = inputRight;
    ctx->main_bus = b->main;
    ctx->aux_bus = b->aux;
    ctx->value_sources = v->monitor.value_sources;
    ctx->triggers = v->triggers;
    ctx->gates = v->monitor.gates;
    ctx->pitch_table = v->pitch_table;
    ctx->mod_slots = slots;
    ctx->clock_ticks = v->clock_ticks;
    ctx->drawn_ahead = drawnAhead;
}

inline synth_dsp_mod* modulator_begin(synth_dsp_voice_t* v, synth_dsp_mod_context_t* ctx, const metapatch_t* patch,
                                      int i)
{
    const uint8_t* bytes = patch->bytes + METAPATCH_MOD_OFFSET + size_t(i) * METAPATCH_MOD_BYTES;
    // An empty slot (or one of an unknown kind) outputs 0, its object untouched.
    synth_dsp_mod* mod = synth_dsp_voice_update_mod_slot(v, i, bytes[0]);
    if (mod != nullptr)
    {
        ctx->output = 0.0f;
        ctx->params = bytes;
        ctx->module_number = uint8_t(MODULE_MOD1 + i);
        ctx->drawn = ctx->drawn_ahead != nullptr ? ctx->drawn_ahead + i : nullptr;
    }
    return mod;
}

inline void modulator_end(synth_dsp_voice_t* v, const synth_dsp_mod_context_t* ctx, int i, const synth_dsp_mod* mod)
{
    // Later slots of this block read it at once.
    v->monitor.value_sources[SYNTH_DSP_MOD_OUTPUT_SOURCE + i] = mod != nullptr ? ctx->output : 0.0f;
}

inline void modulator_slots(synth_dsp_voice_t* v, synth_dsp_mod_context_t* ctx, const metapatch_t* patch, int from,
                            int to)
{
    for (int i = from; i < to; ++i)
    {
        synth_dsp_mod* mod = modulator_begin(v, ctx, patch, i);
        if (mod != nullptr)
            mod->process(ctx);
        modulator_end(v, ctx, i, mod);
    }
}

} // namespace

void synth_dsp_voice_modulators_context(synth_dsp_mod_context_t* ctx, synth_dsp_voice_t* v,
                                        const synth_dsp_render_blocks_t* b,
                                        const synth_dsp_modulation_slots_t* slots, const float* inputLeft,
                                        const float* inputRight, const uint32_t* drawnAhead)
{
    modulators_context(ctx, v, b, slots, inputLeft, inputRight, drawnAhead);
}

int synth_dsp_voice_modulator_group(synth_dsp_voice_t* const* voices, synth_dsp_mod_context_t* ctx,
                                    const metapatch_t* const* patches, int count, int slot, uint8_t kind,
                                    synth_dsp_mod_lanes_t form)
{
    synth_dsp_mod* mod[SYNTH_DSP_MOD_LANES];
    synth_dsp_mod* in_lane[SYNTH_DSP_MOD_LANES];
    const synth_dsp_mod_context_t* lane_ctx[SYNTH_DSP_MOD_LANES];
    int n = 0, alone = 0;
    for (int k = 0; k < count; ++k)
    {
        synth_dsp_mod* m = modulator_begin(voices[k], &ctx[k], patches[k], slot);
        mod[k] = m;
        if (m == nullptr)
            continue;
        if (ctx[k].params[0] == kind)
        {
            in_lane[n] = m;
            lane_ctx[n++] = &ctx[k];
            alone = k;
        }
        else
            m->process(&ctx[k]);
    }
    if (n > 1)
        form(in_lane, lane_ctx, n);
    else if (n == 1)
        in_lane[0]->process(&ctx[alone]);
    for (int k = 0; k < count; ++k)
        modulator_end(voices[k], &ctx[k], slot, mod[k]);
    return n;
}

void synth_dsp_voice_modulator_slots(synth_dsp_voice_t* v, synth_dsp_mod_context_t* ctx, const metapatch_t* patch,
                                     int from, int to)
{
    modulator_slots(v, ctx, patch, from, to);
}

void synth_dsp_voice_modulators(synth_dsp_voice_t* v, const synth_dsp_render_blocks_t* b,
                                const synth_dsp_modulation_slots_t* slots, const metapatch_t* patch,
                                const float* inputLeft, const float* inputRight, const uint32_t* drawnAhead)
{
    synth_dsp_mod_context_t ctx;
    modulators_context(&ctx, v, b, slots, inputLeft, inputRight, drawnAhead);
    modulator_slots(v, &ctx, patch, 0, SYNTH_DSP_MOD_SLOTS);
}
