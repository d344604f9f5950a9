#include "engine/modulators/lfo.h"

#include "engine/dsp/shared_random.h"
#include "engine/modulators/envelope_tables.h"
#include "engine/modulators/lfo_tables.h"

#include <bit>
#include <cstdint>

namespace
{

constexpr float int16_scale = 1.0f / 32767.0f;
constexpr uint32_t half_cycle = 0x80000000u;
constexpr uint32_t quarter_cycle = 0x40000000u;
constexpr uint32_t three_quarters = 0xC0000000u;
constexpr int32_t no_variation_key = 0x8000; // matches no variation: g is at most 32767

float noise_value(uint32_t random)
{
    return float(random) * (1.0f / 2147483648.0f) - 1.0f;
}

float shared_noise_value()
{
    return noise_value(nextSharedRandom());
}

// X(i; f): entry i plus (entry i+1 - entry i) x f / 65536, in integers.
inline int32_t interpolate(const int16_t* table, uint32_t i, uint32_t f)
{
    const int32_t a = table[i];
    const int32_t b = table[i + 1];
    return a + int32_t((int64_t(b - a) * int64_t(f)) >> 16);
}

// Reads a table with the 10-bit index and 16-bit fraction of a 32-bit word.
inline int32_t table_at(const int16_t* table, uint32_t word)
{
    return interpolate(table, word >> 22, (word >> 6) & 0xFFFFu);
}

inline float clamp_unit(float x)
{
    return synth_dsp_clamp(x, 0.0f, 1.0f);
}

// The phase a reset jumps to: 1.0 is a whole cycle, phase 0.
inline uint32_t reset_phase_of(float reset_phase)
{
    const double p = double(clamp_unit(reset_phase)) * 4294967296.0;
    return uint32_t(uint64_t(p));
}

float sine_shape(uint32_t q, int32_t g)
{
    const int32_t s = table_at(synth_dsp_lfo_sine_table, q);
    int32_t value;
    if (g > 0)
    {
        // Toward a folded sine: the sine, amplified, read through the fold curve.
        const int32_t gain = ((g * 63487) >> 15) + 2048;
        const int32_t t = s * gain; // |s| <= 32767, gain <= 65533: stays within 31 bits
        const uint32_t tu = uint32_t(t);
        const int32_t m = interpolate(synth_dsp_lfo_fold_table, (tu >> 22) ^ 0x200u, (tu >> 6) & 0xFFFFu);
        value = s + int32_t((int64_t(m - s) * g) >> 15);
    }
    else
    {
        // Toward the seventh power of a triangle in phase with the sine: its
        // rising quarters (first and last) read 2q - 2^31, its falling half
        // 2^31 - 1 - 2q, so the table position runs 0 -> 1 -> 0 -> -1 -> 0.
        const bool rising = q < quarter_cycle || q >= three_quarters;
        const uint32_t t = rising ? 2u * q - half_cycle : (half_cycle - 1u) - 2u * q;
        const int32_t m = table_at(synth_dsp_lfo_power_table, t);
        value = s + int32_t((int64_t(s - m) * g) >> 15);
    }
    return float(int16_t(value)) * int16_scale;
}

float triangle_shape(synth_dsp_lfo_t* lfo, uint32_t q, int32_t f, int32_t g)
{
    if (g != lfo->triangle_key)
    {
        lfo->triangle_key = g;
        lfo->triangle_break = uint32_t(f) << 16;
        if (f > 1)
        {
            lfo->triangle_rising = (1u << 27) / uint32_t(f);
            lfo->triangle_falling = (1u << 27) / uint32_t(65536 - f);
        }
        else
        {
            lfo->triangle_rising = 1u << 27;
            lfo->triangle_falling = 2048;
        }
    }
    uint32_t l;
    if (q < lfo->triangle_break)
        l = (q >> 12) * lfo->triangle_rising;
    else
        l = ((q - lfo->triangle_break) >> 12) * lfo->triangle_falling - half_cycle;
    // Rising half: (l >> 15) - 32768 runs -32768 .. 32767. Falling half: l
    // runs from 2^31 up to 2^32, and 32767 - (l >> 15) kept to 16 bits runs
    // from 32767 down to -32768.
    const int32_t value = int32_t(l) < 0 ? 32767 - int32_t(l >> 15) : int32_t(l >> 15) - 32768;
    return float(int16_t(value)) * int16_scale;
}

float square_shape(uint32_t q, int32_t f, uint32_t increment)
{
    // The pulse keeps at least two steps on each side.
    const uint64_t twice = uint64_t(increment) * 2u;
    const uint32_t low = twice > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(twice);
    const uint32_t high = ~low;
    uint32_t w = uint32_t(f) << 16;
    if (w < low)
        w = low;
    if (w > high)
        w = high;
    return q < w ? 1.0f : -1.0f;
}

float stepped_triangle_shape(uint32_t q, int32_t f, uint32_t h)
{
    const uint32_t n = uint32_t(15 * f) >> 16;               // 0..14: n + 2 levels
    const uint32_t sign_mask = (q >> 31) != 0 ? 0xFFFFFFFFu : 0u;
    const uint32_t tri = (h ^ sign_mask) >> 16;              // 0..65535 and back
    const uint32_t level = ((n + 2u) * tri) >> 16;           // 0..n + 1
    const uint32_t value = ((65535u / (n + 1u)) * level) ^ 0x8000u;
    return float(int16_t(uint16_t(value))) * int16_scale;
}

// The noise shape's interpolation amount for variation g.
inline float noise_amount(int32_t g)
{
    return synth_dsp_clamp(float(g) / 32767.0f, -1.0f, 1.0f);
}

// `drawn`: the value a new noise value takes, drawn ahead, or null (it draws one).
float noise_shape(synth_dsp_lfo_t* lfo, uint32_t h, float a, const uint32_t* drawn)
{
    if (h < lfo->noise_previous_phase)
    {
        lfo->noise_previous = lfo->noise_next;
        lfo->noise_next = drawn != nullptr ? noise_value(*drawn) : shared_noise_value();
    }
    lfo->noise_previous_phase = h;
    const float x = float(h) * (1.0f / 4294967296.0f);
    const float value = lfo->noise_previous + (lfo->noise_next - lfo->noise_previous) * x * a;
    return synth_dsp_clamp(value, -1.0f, 1.0f);
}

} // namespace

void synth_dsp_lfo_init(synth_dsp_lfo_t* lfo)
{
    *lfo = synth_dsp_lfo_t{};
    lfo->rate = 0.5f;
    lfo->shape = SYNTH_DSP_LFO_SINE;
    lfo->variation = 0.5f;
    lfo->reset_phase = 0.0f;
    lfo->triangle_key = no_variation_key;
    lfo->noise_previous = 0.0f;
    lfo->noise_next = shared_noise_value();
    lfo->noise_previous_phase = 0xFFFFFFFFu;
}

namespace
{

// The step of synth_dsp_lfo_core_step once its increment `step` and its
// variation's table position `f` are known (the modulators keep both decoded
// while their bytes stay), and, when `decoded_noise_amount` is given, the
// noise shape's amount (noise_amount of the variation, kept decoded too).
// `drawn`: the noise shape's new value drawn ahead, or null (it draws one).
inline float lfo_core_advance(synth_dsp_lfo_t* lfo, bool reset, bool* wrapped, uint32_t step, int32_t f,
                              const float* decoded_noise_amount = nullptr, const uint32_t* drawn = nullptr)
{
    if (reset)
    {
        lfo->phase = reset_phase_of(lfo->reset_phase);
        if (wrapped != nullptr)
            *wrapped = true;
    }
    lfo->last_increment = step;

    const uint32_t before = lfo->phase;
    lfo->phase = before + step;
    if (lfo->phase < before && wrapped != nullptr)
        *wrapped = true;

    const uint32_t q = lfo->phase;
    const int32_t g = f - 32768;
    const uint32_t h = q * 2u;

    switch (lfo->shape)
    {
    case SYNTH_DSP_LFO_SINE:
        return sine_shape(q, g);
    case SYNTH_DSP_LFO_TRIANGLE:
        return triangle_shape(lfo, q, f, g);
    case SYNTH_DSP_LFO_SQUARE:
        return square_shape(q, f, step);
    case SYNTH_DSP_LFO_STEPPED_TRIANGLE:
        return stepped_triangle_shape(q, f, h);
    case SYNTH_DSP_LFO_NOISE:
        return noise_shape(lfo, h, decoded_noise_amount != nullptr ? *decoded_noise_amount : noise_amount(g), drawn);
    default:
        return 0.0f;
    }
}

uint32_t rate_increment(float rate)
{
    return synth_dsp_lfo_rate_lookup(synth_dsp_lfo_rate_table, synth_dsp_lfo_rate_position(rate));
}

// Whether the noise shape draws in the next step of lfo_core_advance with
// increment `step` and reset phase `reset_phase`: 0 or 1, -1 when it depends
// on `reset` being 1 (a reset) or -1 (one that may or may not come).
int noise_draws_next(const synth_dsp_lfo_t& lfo, uint32_t step, float reset_phase, int reset)
{
    const auto draws_from = [&](uint32_t phase) { return uint32_t(phase + step) * 2u < lfo.noise_previous_phase ? 1 : 0; };
    const int plain = draws_from(lfo.phase);
    if (reset == 0)
        return plain;
    const int after_reset = draws_from(reset_phase_of(reset_phase));
    if (reset == 1)
        return after_reset;
    return plain == after_reset ? plain : -1;
}

// A trigger source as synth_dsp_mod_trigger_on reads it, from the block's
// preview: 1, 0, or -1 not known.
int trigger_preview(uint8_t source, const int8_t* triggers)
{
    return source >= 1 && source < SYNTH_DSP_TRIGGER_SOURCES ? triggers[source] : 0;
}

} // namespace

float synth_dsp_lfo_core_step(synth_dsp_lfo_t* lfo, bool reset, bool* wrapped, const uint32_t* increment)
{
    const uint32_t step = increment != nullptr ? *increment : rate_increment(lfo->rate);
    return lfo_core_advance(lfo, reset, wrapped, step, synth_dsp_lfo_rate_position(lfo->variation));
}

// ---- LFO modulators ----------------------------------------------------------------------------

namespace
{

// The shape byte: 1..4 select their shape, anything else the sine.
int32_t shape_of(uint8_t byte)
{
    return byte >= 1 && byte <= 4 ? int32_t(byte) : SYNTH_DSP_LFO_SINE;
}

// Shared controls of the LFOs with a reset: shape, variation and reset phase
// bytes, and the variation's table position.
int32_t read_controls(synth_dsp_lfo_t* lfo, const synth_dsp_mod_context_t* ctx, int shape, int variation, int phase)
{
    const uint8_t* p = ctx->params;
    lfo->variation = synth_dsp_param_unit(p[variation], ctx->mod_slots);
    lfo->reset_phase = synth_dsp_param_unit(p[phase], ctx->mod_slots);
    lfo->shape = shape_of(p[shape]);
    return synth_dsp_lfo_rate_position(lfo->variation);
}

// The bytes each LFO decodes, for its decode cache.
constexpr uint64_t simple_lfo_key_mask = synth_dsp_mod_key_mask(1, {1});
constexpr uint64_t advanced_lfo_key_mask = synth_dsp_mod_key_mask(1, {1, 3, 4, 5, 6});
constexpr uint64_t slow_lfo_key_mask = synth_dsp_mod_key_mask(1, {1, 3, 4, 5});
constexpr uint64_t sync_lfo_key_mask = synth_dsp_mod_key_mask(3, {3, 4, 5});

// The slow LFO's increment for its period byte.
uint32_t slow_increment(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    const float period = synth_dsp_param_value(byte, slots);
    const float x = period < 127.0f ? 1.0f - period * (1.0f / 128.0f) : 0.0f;
    return synth_dsp_lfo_rate_lookup(synth_dsp_lfo_slow_rate_table, synth_dsp_lfo_rate_position(x));
}

} // namespace

synth_dsp_mod_lfo_simple::synth_dsp_mod_lfo_simple()
{
    synth_dsp_lfo_init(&lfo);
}

void synth_dsp_mod_lfo_simple::process(synth_dsp_mod_context_t* ctx)
{
    if (synth_dsp_mod_decode_due(ctx->params, 1, simple_lfo_key_mask, &decoded_key))
    {
        lfo.rate = synth_dsp_param_unit(ctx->params[1], ctx->mod_slots);
        decoded_increment = rate_increment(lfo.rate);
        decoded_variation = synth_dsp_lfo_rate_position(lfo.variation);
    }
    ctx->output = lfo_core_advance(&lfo, false, nullptr, decoded_increment, decoded_variation);
}

synth_dsp_mod_lfo::synth_dsp_mod_lfo()
{
    synth_dsp_lfo_init(&lfo);
    fade_definition.segment_count = 1;
    fade_definition.segments[0] = {0.0f, 0.0f, 0.5f};
    fade_definition.end_level = 1.0f;
    fade_definition.sustain_index = 0;
    fade_definition.hard_reset = 1;
    synth_dsp_envelope_init(&fade, &fade_definition);
    fade_rate = synth_dsp_envelope_table_read(synth_dsp_envelope_rate_table, 0.0f);
}

[[gnu::noinline, gnu::cold]] void synth_dsp_mod_lfo::decode(const synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    lfo.rate = synth_dsp_param_unit(p[1], ctx->mod_slots);
    decoded_increment = rate_increment(lfo.rate);
    decoded_variation = read_controls(&lfo, ctx, 3, 4, 6);

    // Fade amount: -1 (fade out over the longest time) .. 1 (fade in over it).
    const float a = synth_dsp_param_bipolar(p[5], ctx->mod_slots);
    const bool fade_in = a >= 0.0f;
    fade_definition.segments[0].level = fade_in ? 0.0f : 1.0f;
    fade_definition.segments[0].time = fade_in ? a : -a;
    fade_definition.end_level = fade_in ? 1.0f : 0.0f;
    // The rate synth_dsp_envelope_process reads from the segment's time.
    fade_rate = synth_dsp_envelope_table_read(synth_dsp_envelope_rate_table, fade_definition.segments[0].time * 256.0f);
    decoded_noise_amount = noise_amount(decoded_variation - 32768);
}

// synth_dsp_envelope_process(&fade, false, reset, nullptr) on the fade's one
// segment (no sustain, no loop, curve 0.5), its two steady cases inline: the
// segment under way, its phase in [0, 1), where the envelope computes its
// output, and the fade that has ended, which holds its end level. Under way,
// the curve is the linear table alone (at curve 0.5 the fast curve's weight is
// 0, and the linear curve's value is never -0), and that table holds k / 256
// at k / 256: its interpolation at phase x 256 gives the phase itself, to the
// bit. The gate stays off, so the full call leaves the previous gate at 0;
// anything else takes that call.
inline float synth_dsp_mod_lfo::fade_step(bool reset)
{
    synth_dsp_envelope_t& s = fade;
    if (!reset && s.previous_gate == 0)
    {
        if (s.from == nullptr)
        {
            s.finished = 1;
            s.output = fade_definition.end_level;
            return s.output;
        }
        // 0 <= phase < 1 (-0 and NaN excluded): the bits of a float of that range are below 1.0's.
        const float shape = s.phase;
        if (s.segment_index == 0 && std::bit_cast<uint32_t>(shape) < 0x3F800000u)
        {
            s.phase = shape + fade_rate;
            s.output = *s.from + (*s.to - *s.from) * shape;
            return s.output;
        }
    }
    return fade_restep(reset);
}

[[gnu::noinline, gnu::cold]] float synth_dsp_mod_lfo::fade_restep(bool reset)
{
    return synth_dsp_envelope_process(&fade, false, reset, nullptr);
}

void synth_dsp_mod_lfo::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    if (synth_dsp_mod_decode_due(p, 1, advanced_lfo_key_mask, &decoded_key))
        decode(ctx);
    const bool reset = synth_dsp_mod_trigger_on(ctx, p[2]);

    bool wrapped = false;
    const float v =
        lfo_core_advance(&lfo, reset, &wrapped, decoded_increment, decoded_variation, &decoded_noise_amount, ctx->drawn);
    ctx->output = fade_step(reset) * v;
    if (wrapped)
        synth_dsp_mod_fire_trigger(ctx, p[7]);
}

int synth_dsp_mod_lfo::noise_draws(const uint8_t* p, const synth_dsp_modulation_slots_t* slots,
                                   const int8_t* triggers) const
{
    // process() decodes the bytes again where synth_dsp_mod_decode_due would.
    const uint64_t key = synth_dsp_mod_key(p, 1, advanced_lfo_key_mask);
    const bool due = key != decoded_key || key == SYNTH_DSP_MOD_NO_KEY;
    const uint32_t step = due ? rate_increment(synth_dsp_param_unit(p[1], slots)) : decoded_increment;
    const float reset_phase = due ? synth_dsp_param_unit(p[6], slots) : lfo.reset_phase;
    return noise_draws_next(lfo, step, reset_phase, trigger_preview(p[2], triggers));
}

synth_dsp_mod_slow_lfo::synth_dsp_mod_slow_lfo()
{
    synth_dsp_lfo_init(&lfo);
}

void synth_dsp_mod_slow_lfo::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    if (synth_dsp_mod_decode_due(p, 1, slow_lfo_key_mask, &decoded_key))
    {
        decoded_increment = slow_increment(p[1], ctx->mod_slots);
        decoded_variation = read_controls(&lfo, ctx, 3, 4, 5);
    }
    const bool reset = synth_dsp_mod_trigger_on(ctx, p[2]);

    bool wrapped = false;
    ctx->output = lfo_core_advance(&lfo, reset, &wrapped, decoded_increment, decoded_variation, nullptr, ctx->drawn);
    if (wrapped)
        synth_dsp_mod_fire_trigger(ctx, p[6]);
}

int synth_dsp_mod_slow_lfo::noise_draws(const uint8_t* p, const synth_dsp_modulation_slots_t* slots,
                                        const int8_t* triggers) const
{
    const uint64_t key = synth_dsp_mod_key(p, 1, slow_lfo_key_mask);
    const bool due = key != decoded_key || key == SYNTH_DSP_MOD_NO_KEY;
    const uint32_t step = due ? slow_increment(p[1], slots) : decoded_increment;
    const float reset_phase = due ? synth_dsp_param_unit(p[5], slots) : lfo.reset_phase;
    return noise_draws_next(lfo, step, reset_phase, trigger_preview(p[2], triggers));
}

synth_dsp_mod_lfo_sync::synth_dsp_mod_lfo_sync() : measured_increment(initial_increment)
{
    synth_dsp_lfo_init(&lfo);
}

void synth_dsp_mod_lfo_sync::process(synth_dsp_mod_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const uint8_t division = p[1];
    if (division < SYNTH_DSP_CLOCK_DIVISION_COUNT &&
        uint64_t(ctx->clock_ticks - boundary_tick) >= synth_dsp_clock_divisions[division] && block_count != 0)
    {
        boundary_tick = ctx->clock_ticks;
        // One cycle per division. A division of a single block would ask for
        // 2^32, one unit past the phase's range: it is held at one cycle per
        // block less one unit (the LFO then wraps on every block).
        const float cycle = 4294967296.0f / float(block_count);
        measured_increment = cycle >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(uint64_t(cycle));
        block_count = 0;
    }

    if (synth_dsp_mod_decode_due(p, 3, sync_lfo_key_mask, &decoded_key))
        decoded_variation = read_controls(&lfo, ctx, 3, 4, 5);
    const bool reset = synth_dsp_mod_trigger_on(ctx, p[2]);
    bool wrapped = false;
    ctx->output = lfo_core_advance(&lfo, reset, &wrapped, measured_increment, decoded_variation);
    if (wrapped)
        synth_dsp_mod_fire_trigger(ctx, p[6]);

    if (block_count != 0xFFFFFFFFu)
        ++block_count;
}
