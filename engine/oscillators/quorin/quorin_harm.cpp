#include "engine/oscillators/quorin/quorin_formant.h"

#include <cstring>

namespace
{

constexpr int frequency_byte = 4;
constexpr int bandwidth_byte = 5;

} // namespace

void synth_dsp_osc_quorin_harm::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t v = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_frequency, ctx, frequency_byte));
    const int32_t w = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_bandwidth, ctx, bandwidth_byte));
    frequency = int16_t(v);
    bandwidth = int16_t(w);

    // 1. A floor that rises with the bandwidth, and the width of the peak.
    // 2. Targets: a peak around the central harmonic over the floor,
    // normalised. Settled controls keep them.
    if (!spectrum_made || spectrum_frequency != v || spectrum_bandwidth != w)
    {
        const int32_t floor = (w * w / 256) & 0x7FFF80;
        const int32_t d = w < 16384 ? w >> 6 : 511 - (w >> 6);
        const int32_t d2 = (d * d) >> 10;
        const int32_t width = d2 * d2 + 4;
        int32_t e = -((3 * v) >> 6) - 1536, g = -((12 * v) >> 7);
        int64_t sum = 0;
        for (int i = 0; i < harmonics; ++i)
        {
            spectrum[i] = 0x400000 / (g * g / width + 128) + floor / (e * e / width + 128);
            sum += spectrum[i];
            e += 256;
            g += 256;
        }
        const int64_t scale = 0x7FFFFFFF / sum;
        for (int i = 0; i < harmonics; ++i)
            spectrum[i] = int32_t((scale * spectrum[i]) >> 16);
        spectrum_frequency = int16_t(v);
        spectrum_bandwidth = int16_t(w);
        spectrum_made = true;
    }
    int32_t targets[harmonics];
    for (int i = 0; i < harmonics; ++i)
        targets[i] = spectrum[i];

    // 3. Nothing above a quarter of the sample rate.
    const uint32_t k = synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(synth_dsp_osc_note(ctx)));
    int active = 0;
    for (int i = 0; i < harmonics; ++i)
    {
        if (uint32_t(i + 1) * (k >> 16) > 16384u)
            targets[i] = 0;
        if (targets[i] != 0 || amplitudes[i] != 0)
            active = i + 1;
    }

    if (ctx->unheard)
    {
        // No output: only the moving amplitudes and the phase.
        for (int i = 0; i < active; ++i)
        {
            const int32_t target = targets[i];
            int32_t a = amplitudes[i];
            if (((target - a) >> 8) == 0)
                continue;
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                a += (target - a) >> 8;
            amplitudes[i] = a;
        }
        phase += uint32_t(SYNTH_DSP_BLOCK) * k;
        return;
    }

    synth_dsp_quorin_harmonics(ctx->output, phase, k, active, amplitudes, targets);
    phase += uint32_t(SYNTH_DSP_BLOCK) * k;
}

void synth_dsp_quorin_harmonics(float* out, uint32_t phase, uint32_t k, int active, int32_t* amplitudes,
                                const int32_t* targets)
{
#if SYNTH_DSP_LANES_AVX2
    if (synth_dsp_avx2_lanes_in_use())
    {
        synth_dsp_quorin_harmonics_lanes_avx2(out, phase, k, active, amplitudes, targets);
        return;
    }
#endif
    synth_dsp_quorin_harmonics_reference(out, phase, k, active, amplitudes, targets);
}

void synth_dsp_quorin_harmonics_reference(float* out, uint32_t phase, uint32_t k, int active, int32_t* amplitudes,
                                          const int32_t* targets)
{
    // Harmonic by harmonic over the block (the integer sums come out the same
    // in any order), so each harmonic's amplitude stays in a register. A
    // settled amplitude (less than 256 below its target) holds over the block.
    int32_t sums[SYNTH_DSP_BLOCK] = {};
    for (int i = 0; i < active; ++i)
    {
        const uint32_t h = uint32_t(i + 1);
        const int32_t target = targets[i];
        int32_t a = amplitudes[i];
        if (((target - a) >> 8) == 0)
        {
            synth_dsp_quorin_add_sines(sums, h * (phase + k), h * k, a, 15);
            continue;
        }
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            sums[n] += (a * synth_dsp_quorin_sine(h * (phase + uint32_t(n + 1) * k))) >> 15;
            a += (target - a) >> 8;
        }
        amplitudes[i] = a;
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(sums[n], -32767, 32767));
}

#if SYNTH_DSP_LANES_AVX2
// Eight samples a register: harmonic h's phases are h times the first
// harmonic's (a sum of them, modulo 2^32), each sine's two table neighbours
// gathered as one 32-bit pair (the entry in its low half) and interpolated as
// the sine does (f (b - a) with f < 2^16 and neighbours less than 2^15 apart
// within 32 bits, the result between the neighbours, so within 16 bits as the
// sine keeps it), the six registers of sums held over the harmonics. A moving
// amplitude's values over the block are worked out first, sample by sample.
[[gnu::target("avx2"), gnu::noinline, gnu::flatten]] void
synth_dsp_quorin_harmonics_lanes_avx2(float* out, uint32_t phase, uint32_t k, int active, int32_t* amplitudes,
                                      const int32_t* targets)
{
    using v8si = int32_t __attribute__((vector_size(32), aligned(4)));
    using v8su = uint32_t __attribute__((vector_size(32), aligned(4)));
    using v8sf = float __attribute__((vector_size(32), aligned(4)));
    constexpr int chunks = SYNTH_DSP_BLOCK / 8;
    const int* table = reinterpret_cast<const int*>(synth_dsp_quorin_sine_table);
    const v8su first = (v8su{} + phase) + v8su{1, 2, 3, 4, 5, 6, 7, 8} * k;
    v8su harmonic_first = v8su{};
    uint32_t harmonic_step = 0;
    v8si sums[chunks] = {};
    alignas(32) int32_t moving[SYNTH_DSP_BLOCK];
    for (int i = 0; i < active; ++i)
    {
        harmonic_first += first;
        harmonic_step += 8u * k;
        const int32_t target = targets[i];
        int32_t a = amplitudes[i];
        const v8si held = v8si{} + a;
        const bool moves = ((target - a) >> 8) != 0;
        if (moves)
        {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                moving[n] = a;
                a += (target - a) >> 8;
            }
            amplitudes[i] = a;
        }
        v8su p = harmonic_first;
        const v8su step = v8su{} + harmonic_step;
        for (int c = 0; c < chunks; ++c)
        {
            const v8si index = v8si(p >> 24), fraction = v8si((p >> 8) & 0xFFFFu);
            const v8si pair = v8si(__builtin_ia32_gathersiv8si(v8si{}, table, index, v8si{} - 1, 2));
            const v8si left = (pair << 16) >> 16, right = pair >> 16;
            const v8si sine = left + ((fraction * (right - left)) >> 16);
            v8si amplitude = held;
            if (moves)
                std::memcpy(&amplitude, moving + 8 * c, sizeof amplitude);
            sums[c] += (amplitude * sine) >> 15;
            p += step;
        }
    }
    const v8si bottom = v8si{} - 32767, top = v8si{} + 32767;
    for (int c = 0; c < chunks; ++c)
    {
        const v8si s = sums[c] < bottom ? bottom : (sums[c] > top ? top : sums[c]);
        const v8sf x = __builtin_convertvector(s, v8sf) * synth_dsp_quorin_sample(1);
        std::memcpy(out + 8 * c, &x, sizeof x);
    }
}
#endif
