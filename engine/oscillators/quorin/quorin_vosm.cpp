#include "engine/oscillators/quorin/quorin_formant.h"

#include "engine/dsp/dsp_tables.h"


namespace
{

constexpr int formant2_byte = 4;
constexpr int formant3_byte = 5;
constexpr int shape_byte = 6;

float wrap(float phase)
{
    return phase >= 1.0f ? phase - 1.0f : phase;
}

// The shared float sine table at x cycles (0 <= x < 2: a phase plus an
// offset below one cycle), interpolated.
float sine(float x)
{
    const float position = (x >= 1.0f ? x - 1.0f : x) * float(SYNTH_DSP_SINE_POINTS);
    const int i = int(position);
    const float f = position - float(i);
    return synth_dsp_sine_table[i] + (synth_dsp_sine_table[i + 1] - synth_dsp_sine_table[i]) * f;
}

// A formant byte as a note number 1..127 and its increment.
float formant_increment(const synth_dsp_osc_context_t* ctx, int byte)
{
    return synth_dsp_quorin_increment(synth_dsp_clamp(synth_dsp_quorin_value(ctx, byte), 1.0f, 127.0f));
}

} // namespace

void synth_dsp_osc_quorin_vosm::render(const synth_dsp_osc_context_t* ctx)
{
    // 1. The level: a quick rise, a slow fall; the voice scales by it.
    raw_level = ctx->level;
    const float coefficient = raw_level >= level ? level_rise : level_fall;
    level = synth_dsp_flush((level - raw_level) * coefficient + raw_level);
    ctx->level = level;

    // 2, 3. Formant increments and the carrier's shape.
    const float f2 = formant_increment(ctx, formant2_byte), f3 = formant_increment(ctx, formant3_byte);
    formant2 = (formant2 - f2) * formant_smoothing + f2;
    formant3 = (formant3 - f3) * formant_smoothing + f3;
    synth_dsp_quorin_smooth_unit(shape, ctx, shape_byte);

    // 4, 5. Per sample.
    const float increment = synth_dsp_quorin_increment(synth_dsp_osc_note(ctx));
    synth_dsp_quorin_ramp_t x(previous_increment, increment);
    synth_dsp_quorin_ramp_t x2(previous_formant2, formant2);
    synth_dsp_quorin_ramp_t x3(previous_formant3, formant3);
    synth_dsp_quorin_ramp_t c(previous_shape, shape);
    // A flat carrier shape reads its carrier once.
    const bool steady_shape = c.delta == 0.0f;
    const float steady_k = 0.75f - previous_shape * 0.25f, steady_carrier = sine(steady_k);
    // The phases and the DC blocker run in locals: the output's stores could
    // otherwise reach them (all floats), and each would be reloaded after every
    // store. The blocker runs in the same loop, beside the next sample's work.
    float p1 = phase, p2 = phase2, p3 = phase3;
    synth_dsp_dc_blocker_t blocker = dc;
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float inc = x.step(), inc2 = x2.step(), inc3 = x3.step();
        const float k = steady_shape ? steady_k : 0.75f - c.step() * 0.25f;
        p1 += inc;
        if (p1 >= 1.0f)
        {
            // A new period: both formants restart where they would be since its start.
            p1 -= 1.0f;
            const float since = p1 / inc;
            p2 = wrap(since * inc2);
            p3 = wrap(since * inc3);
        }
        else
        {
            p2 = wrap(p2 + inc2);
            p3 = wrap(p3 + inc3);
        }
        const float window = (1.0f + sine(p1 * 0.5f + 0.25f)) * 0.25f;
        const float carrier = steady_shape ? steady_carrier : sine(k);
        out[n] = synth_dsp_dc_step(blocker, window * (sine(p2 + k) - 2.0f * carrier + sine(p3 + k)) + carrier,
                                   SYNTH_DSP_DC_POLE_5HZ);
    }
    phase = p1;
    phase2 = p2;
    phase3 = p3;
    synth_dsp_dc_flush(blocker);
    dc = blocker;
    previous_increment = increment;
    previous_formant2 = formant2;
    previous_formant3 = formant3;
    previous_shape = shape;
}
