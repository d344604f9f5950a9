#include "engine/oscillators/physical/melodica.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/sine_lanes.h"
#include "engine/dsp/smoothing.h"

#include <algorithm>
#include <bit>

namespace
{

// Per-(over)sample smoothing coefficients at 1x and at 2x.
struct rates_t
{
    float amplitude, frequency, control;
};
constexpr rates_t rates_1x = {0.99712497f, 0.985707283f, 0.99856144f};
constexpr rates_t rates_2x = {0.99856144f, 0.992827952f, 0.999280453f};

constexpr float articulation_smoothing = 0.870924473f; // per block
constexpr uint32_t hold_blocks = 20;        // a trigger holds the pitch this long
constexpr uint32_t dip_after_blocks = 101;  // ... and dips the breath in a note this old
constexpr uint32_t glide_in_blocks = 4;     // a fresh note jumps to its pitch this long

// cub(a; b, c): -b at and below -1, b at and above 1, c (a - a^3/3) between,
// four lanes at a time. Both saturators have b = 2c/3, the curve's own value
// at +-1, so clamping a gives the same curve without a branch.
inline synth_dsp_f4 saturate(synth_dsp_f4 a, float c)
{
    a = synth_dsp_clamp4(a, -1.0f, 1.0f);
    return c * (a - a * a * a * (1.0f / 3.0f));
}

inline void count_up(uint32_t& n)
{
    if (n != UINT32_MAX)
        ++n;
}

} // namespace

void synth_dsp_osc_melodica::render(const synth_dsp_osc_context_t* ctx)
{
    const bool oversampled = ctx->params[oversampling_byte] != 0;
    const rates_t& k = oversampled ? rates_2x : rates_1x;

    // Block set-up: the note's frequency, the trigger, the breath.
    float h = synth_dsp_osc_note_increment(synth_dsp_osc_note(ctx));
    if (oversampled)
        h *= 0.5f;
    const uint8_t source = ctx->params[trigger_byte];
    const bool triggered = source <= 25 && ctx->triggers != nullptr && ctx->triggers[source] != 0;
    if (triggered)
        blocks_since_trigger = 0;
    else
        count_up(blocks_since_trigger);

    const float level = ctx->level;
    if (level != 0.0f)
    {
        count_up(blocks_sounding);
        if (blocks_sounding <= glide_in_blocks)
            frequency = h;
    }
    else
    {
        articulation = 0.0f;
        blocks_sounding = 0;
        frequency = h;
    }
    float w = 1.0f;
    if (blocks_since_trigger < hold_blocks)
    {
        h = frequency;
        w = blocks_sounding >= dip_after_blocks ? 0.0f : 1.0f;
    }
    articulation = synth_dsp_flush((articulation - w) * articulation_smoothing + w);
    const float breath = articulation * level;
    const float target_amplitude = breath * breath;
    const float x = synth_dsp_param_unit(ctx->params[timbre_byte], ctx->mod_slots);
    const float kv = synth_dsp_param_value(ctx->params[color_byte], ctx->mod_slots);
    const float bias_target = kv < 127.0f ? kv * (1.0f / 256.0f) : 0.5f;

    // The reed: the smoothed states and the sine sample by sample, then the
    // two saturators over the whole block.
    constexpr int most = 2 * SYNTH_DSP_BLOCK;
    alignas(16) float envelope[most], sine[most], drive[most], offset[most];
    const int count = oversampled ? most : SYNTH_DSP_BLOCK;
    float a1 = amplitude1, e = amplitude2, f = frequency, p = phase, xs = timbre, ks = bias;
    // Settled (as at rest): the amplitudes, the frequency, the drive and the
    // bias each where its step leaves it (the envelope's step on the first
    // amplitude as it stays), so every sample takes the same values but the
    // phase: it alone runs sample by sample, the sines four at a time (the
    // same reads).
    const auto amplitude_step = [&](float v) { return (v - target_amplitude) * k.amplitude + target_amplitude; };
    const auto envelope_step = [&](float v) { return (v - a1) * k.amplitude + a1; };
    const auto frequency_step = [&](float v) { return (v - h) * k.frequency + h; };
    const auto drive_step = [&](float v) { return (v - x) * k.control + x; };
    const auto bias_step = [&](float v) { return (v - bias_target) * k.control + bias_target; };
    const bool settled = synth_dsp_rest_shortcuts && synth_dsp_step_fixed(a1, amplitude_step) &&
                         synth_dsp_step_fixed(e, envelope_step) && synth_dsp_step_fixed(f, frequency_step) &&
                         synth_dsp_step_fixed(xs, drive_step) && synth_dsp_step_fixed(ks, bias_step);
    if (settled)
    {
        alignas(16) float phases[most];
        for (int n = 0; n < count; ++n)
        {
            p += f;
            if (p > 1.0f)
                p -= 1.0f;
            phases[n] = p;
        }
        for (int n = 0; n < count; n += 4)
            synth_dsp_sine_read_lanes(synth_dsp_f4::load(phases + n)).store(sine + n);
        std::fill_n(envelope, count, e);
        std::fill_n(drive, count, xs);
        std::fill_n(offset, count, ks);
    }
    else
        for (int n = 0; n < count; ++n)
        {
            a1 = amplitude_step(a1);
            e = envelope_step(e);
            f = frequency_step(f);
            p += f;
            if (p > 1.0f)
                p -= 1.0f;
            envelope[n] = e;
            sine[n] = synth_dsp_sine_read(p);
            xs = drive_step(xs);
            ks = bias_step(ks);
            drive[n] = xs;
            offset[n] = ks;
        }
    float* out = oversampled ? sine : ctx->output;
    for (int n = 0; n < count; n += 4)
    {
        const synth_dsp_f4 en = synth_dsp_f4::load(envelope + n), sn = synth_dsp_f4::load(sine + n);
        const synth_dsp_f4 r1 = saturate((5.4f * synth_dsp_f4::load(drive + n) + 0.75f * en) * 2.0f * sn - 1.0f, 0.5f);
        const synth_dsp_f4 r2 = saturate(2.0f * sn + 1.0f, 0.1f);
        (1.5f * en * (0.4f - en * (1.0f / 3.0f) + r1 + r2 - synth_dsp_f4::load(offset + n) * sn)).store(out + n);
    }
    amplitude1 = synth_dsp_flush(a1);
    amplitude2 = synth_dsp_flush(e);
    frequency = f;
    phase = p;
    timbre = synth_dsp_flush(xs);
    bias = synth_dsp_flush(ks);

    // A settled envelope of +0 makes every reed sample a zero: the decimator
    // then works out only its outputs' signs, where its history holds zeros too.
    if (oversampled && !(settled && (std::bit_cast<uint32_t>(e) & 0x7FFFFFFFu) == 0 &&
                         synth_dsp_decimate2x_zeros(&decimator, sine, ctx->output)))
        synth_dsp_decimate2x(&decimator, sine, ctx->output);
}
