#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_physical.h"

#include <cstring>

namespace
{

constexpr int pressure_byte = 4;
constexpr int geometry_byte = 5;
constexpr uint32_t bore_mask = 2047;

// Breath from the blowing strength: 26214 (1 - (1 - level)^4).
int32_t breath(float level, float full)
{
    const float rest = 1.0f - level;
    return synth_dsp_quorin_trunc(full - full * (rest * rest) * (rest * rest));
}

} // namespace

void synth_dsp_osc_quorin_blow::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const float pressure = synth_dsp_quorin_smooth_unit(smoothed_pressure, ctx, pressure_byte);
    const float geometry = synth_dsp_quorin_smooth_unit(smoothed_geometry, ctx, geometry_byte);
    const float level = synth_dsp_quorin_strength(ctx);

    const int32_t d = breath(level, 26214.0f);
    const int32_t noise = 28000 - (synth_dsp_quorin_q15(pressure) >> 1);
    const int32_t k = synth_dsp_quorin_loss_table[synth_dsp_quorin_clamp(
        ((p + (synth_dsp_quorin_q15(geometry) >> 1)) >> 7) - 64, 0, 127)];
    // Half the period less the sample the reflection adds; the bore holds 2048.
    int32_t m = int32_t(synth_dsp_quorin_pitch_delay(p) >> 1) - 0x10000;
    if (m < 0)
        m = 0;
    while (m > 0x7FF0000)
        m >>= 1;
    const uint32_t whole = uint32_t(m) >> 16;
    const int32_t frac = m & 0xFFFF;
    const float gain = level < 0.25f ? 7.629627e-6f : 4.0711693e-5f * level - 2.5482955e-6f;

    const synth_dsp_quorin_draws_t draws;
    // The states live in locals for the block: every store into the 16-bit
    // bore could otherwise alias the 16-bit ones and force a reload each
    // sample. The DC blocker runs in the same loop, beside the next sample's work.
    uint32_t w = write;
    int32_t previous = reflected, filtered = output_filter;
    synth_dsp_dc_blocker_t blocker = dc;
    float* out = ctx->output;
    // One sample from the bore's two samples the reflection reads (a the
    // newer): the reed, the bore written, the output's filter.
    const auto step = [&](int n, int64_t a, int64_t b) {
        const int32_t r = int32_t((a * (65535 - frac) + b * frac) >> 17);
        int32_t s = d + ((d * ((noise * synth_dsp_quorin_signed(draws.values[n], 16)) >> 15)) >> 15);
        const int32_t u = (((previous + r) * -3891) >> 12) - s;
        previous = r;
        int32_t v = (u * -1229) >> 12;
        if (v < -55705)
            v = -55705;
        const int32_t reed = v < 9829 ? int16_t(v + 22938) : 32767;
        s = synth_dsp_quorin_clamp(s + int32_t((int64_t(reed) * u) >> 15), -32767, 32767);
        bore[w & bore_mask] = int16_t(s);
        w = (w + 1) & bore_mask;
        filtered = int16_t((k * s + filtered * (4096 - k)) >> 12);
        out[n] = synth_dsp_dc_step(blocker, float(filtered) * gain, SYNTH_DSP_DC_POLE_5HZ);
    };
    if (synth_dsp_quorin_reads_ahead<bore_mask + 1>(uint32_t(m)))
    {
        // No read of the block reaches its writes: the bore's samples for the
        // whole block are copied out first.
        int16_t run[SYNTH_DSP_BLOCK + 1];
        synth_dsp_quorin_line_run(bore, w, whole, run);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            step(n, run[n + 1], run[n]);
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const uint32_t i = w - whole;
            step(n, bore[i & bore_mask], bore[(i - 1) & bore_mask]);
        }
    }
    write = uint16_t(w);
    reflected = previous;
    output_filter = int16_t(filtered);
    synth_dsp_dc_flush(blocker);
    dc = blocker;
    if (guard.end_of_block(d == 0, out))
    {
        std::memset(bore, 0, sizeof bore);
        output_filter = 0;
        reflected = 0;
        dc = {};
    }
}
