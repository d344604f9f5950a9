// Not yet in the oscillator factory: as written the loop does not play the
// note. Measured at full breath (autocorrelation, blocks 100..350): it sounds
// at odd multiples of 1 / (jet + bore delay), so with the loop two periods
// long it plays half the note (geometry 64, notes 45..69) or 1.5 times it
// (geometry 0 or 127 at note 69, most geometries from note 81 up), never the
// note itself. A loop of one period plays the note at notes 45..57 but jumps
// to the third harmonic from note 69 up; 1.5 and 3 periods are no better.
// Negating the jet's input instead gives neither. A linearised analysis of
// the loop (bore reflection -1/2, jet slope about +1.1 at full breath) does
// predict the note for two periods, so it is the saturation of the jet and
// the 8-bit lines that pick the odd modes.
#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_physical.h"

namespace
{

constexpr int pressure_byte = 4;
constexpr int geometry_byte = 5;

} // namespace

void synth_dsp_osc_quorin_flut::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const float pressure = synth_dsp_quorin_smooth_unit(smoothed_pressure, ctx, pressure_byte);
    const float geometry = synth_dsp_quorin_smooth_unit(smoothed_geometry, ctx, geometry_byte);
    const float rest = 1.0f - synth_dsp_quorin_strength(ctx);
    const int32_t b = 2 * synth_dsp_quorin_trunc(17039.0f - 17039.0f * (rest * rest) * (rest * rest));
    const int32_t noise = 2100 - (synth_dsp_quorin_q15(pressure) >> 4);
    const int32_t k = synth_dsp_quorin_loss_table[synth_dsp_quorin_clamp(p >> 7, 0, 127)];

    // Twice the period less two samples, split into the jet and the bore;
    // lines too short for the low notes play them an octave (or more) up.
    const uint32_t total = 2 * synth_dsp_quorin_pitch_delay(p) - 0x20000u;
    const int32_t share = int32_t(uint32_t(synth_dsp_quorin_q15(geometry)) << 26) >> 26; // 6 bits, signed
    uint32_t jet_delay = (total >> 8) * uint32_t(share + 48);
    uint32_t bore_delay = total - jet_delay;
    while (bore_delay > 0xFFF0000u || jet_delay > 0x3FF0000u)
    {
        bore_delay >>= 1;
        jet_delay >>= 1;
    }

    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t h = synth_dsp_quorin_read8(bore, write, bore_delay) >> 16;
        // The bore's loss (a one-pole low-pass that also inverts), then a DC blocker.
        const int32_t m = int32_t((int64_t(loss) * (4096 - k) + int64_t(k) * -512 * h) >> 12);
        dc_blocker = int32_t(synth_dsp_quorin_clamp64(
            m + ((int64_t(dc_blocker) * 4055) >> 12) - previous_loss, -0x40000000, 0x3FFFFFFF));
        previous_loss = m;
        loss = m;
        const int32_t blown = b + ((b * ((noise * synth_dsp_quorin_noise(16)) >> 12)) >> 15);
        jet[write & 1023] = synth_dsp_quorin_to_8bit((blown - (dc_blocker >> 1)) >> 9);
        const int32_t u = synth_dsp_quorin_clamp((synth_dsp_quorin_read8(jet, write, jet_delay) >> 7) & ~511, 0, 65535);
        bore[write & 4095] = synth_dsp_quorin_to_8bit(((dc_blocker >> 1) + synth_dsp_quorin_jet_table[u >> 8]) >> 9);
        write = uint16_t((write + 1) & 4095);
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(h * 64, -32767, 32767));
    }
}
