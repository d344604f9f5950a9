#include "engine/effects/bitcrusher.h"

#include "engine/dsp/lanes.h"
#include "engine/dsp/smoothing.h"

#include <cstdint>

namespace
{

constexpr float block_smoothing = 0.8709245f; // per block
constexpr float scale = 4.656612873e-10f;     // 2^-31

inline uint32_t top_bits(int bits)
{
    return ~uint32_t(0) << (32 - bits);
}

// synth_dsp_bitcrusher_word four lanes at a time, for z within -1..1: h =
// 2^31 z + 2^31 lies within 0..2^32. Below 2^31 h truncates as it is; from
// 2^31 on, h - 2^31 (exact) truncates and the top bit is set. Each truncated
// value is held below 2^31 first, where its lane is not the one selected.
inline synth_dsp_f4::ints bitcrusher_words(synth_dsp_f4 z)
{
    using f4 = synth_dsp_f4;
    using i4 = f4::ints;
    constexpr float top = 2147483648.0f, below_top = 2147483520.0f; // 2^31, the float below it
    const f4 h = z * top + top;
    const i4 low = min(h, f4::splat(below_top)).truncated();
    const i4 high = min(h - top, f4::splat(below_top)).truncated() ^ i4::splat(INT32_MIN);
    const i4 word = select(h < f4::splat(top), low, high);
    const i4 held = select(h < f4::splat(4294967296.0f), word, i4::splat(-1));
    return select(h > f4::zero(), held, i4::splat(0));
}

// The float of each lane's bits read as an unsigned integer: its top and
// bottom 16 bits convert exactly and their sum rounds once, as one conversion.
inline synth_dsp_f4 unsigned_float(synth_dsp_f4::ints w)
{
    using f4 = synth_dsp_f4;
    return f4::from_ints(w.shifted_right(16)) * 65536.0f + f4::from_ints(w & synth_dsp_f4::ints::splat(0xFFFF));
}

// One hold stream over the block: its `count` samples still to hold keep
// `held`, then one sample in every `length` takes the input and the ones after
// it keep that. The same as counting down sample by sample, a run at a time.
void hold_stream(float* dst, const float* x, float& held, uint32_t& count, uint32_t length)
{
    constexpr uint32_t block = SYNTH_DSP_BLOCK;
    float v = held;
    uint32_t c = count;
    uint32_t n = 0;
    if (length == 1 || length == 2)
    {
        // The shortest holds, the costliest to take a run at a time: after
        // the samples still held, every sample (length 1) or every other
        // sample held once more (length 2) is the input's, and a count of
        // length - 1 is left after each taken sample.
        const uint32_t keep = c < block ? c : block;
        for (uint32_t k = 0; k < keep; ++k)
            dst[k] = v;
        n = keep;
        c -= keep;
        if (n == block)
        {
            count = c;
            return;
        }
        if (length == 1)
        {
            for (uint32_t k = n; k < block; ++k)
                dst[k] = x[k];
            held = x[block - 1];
            count = 0;
            return;
        }
        for (; n + 1 < block; n += 2)
            dst[n] = dst[n + 1] = x[n];
        if (n < block)
        {
            dst[n] = x[n];
            held = x[n];
            count = 1;
        }
        else
        {
            held = x[block - 2];
            count = 0;
        }
        return;
    }
    for (;;)
    {
        const uint32_t keep = c < block - n ? c : block - n;
        for (uint32_t k = 0; k < keep; ++k)
            dst[n + k] = v;
        n += keep;
        c -= keep;
        if (n == block)
            break;
        v = x[n];
        dst[n] = v;
        c = length - 1;
        ++n;
    }
    held = v;
    count = c;
}

} // namespace

uint32_t synth_dsp_bitcrusher_word(float z)
{
    const float h = z * 2147483648.0f + 2147483648.0f;
    if (!(h > 0.0f))
        return 0;
    return h < 4294967296.0f ? uint32_t(h) : 0xFFFFFFFFu;
}

float synth_dsp_bitcrusher_level(uint32_t word, int bits)
{
    return float(word & top_bits(bits)) * scale - 1.0f;
}

void synth_dsp_fx_bitcrusher::process(const synth_dsp_fx_context_t* ctx)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* wet = ctx->work[0];

    depth = synth_dsp_smooth_step(depth, synth_dsp_param_unit(p[3], slots), block_smoothing);
    reduction = synth_dsp_smooth_step(reduction, synth_dsp_param_unit(p[4], slots), block_smoothing);

    // Bits: t and the next finer count r, weighted by the fraction beta.
    const float b = 16.0f - 15.0f * synth_dsp_clamp(depth, 0.0f, 1.0f);
    const int t = int(b);
    const int r = t + 1 < 16 ? t + 1 : 16;
    const float beta = b - float(t);
    // Hold: stream 1 holds L samples, stream 2 min(L, 46) + 1; weight rho of stream 2.
    const float hold = 47.0f * synth_dsp_clamp(reduction, 0.0f, 1.0f) + 1.0f;
    const uint32_t length = uint32_t(hold);
    const float rho = hold - float(length);
    const uint32_t length2 = (length < 46 ? length : 46) + 1;

    synth_dsp_smooth_copy(wet, bus, fade, 1.0f, SYNTH_DSP_GAIN_SMOOTHING);
    // The two hold streams, a run of held samples at a time; then the
    // quantiser, which carries nothing from sample to sample.
    alignas(16) float x[SYNTH_DSP_BLOCK], held1[SYNTH_DSP_BLOCK], held2[SYNTH_DSP_BLOCK], z[SYNTH_DSP_BLOCK];
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4) // synth_dsp_clamp's bits, four at a time
        synth_dsp_clamp4(synth_dsp_f4::load(wet + n), -1.0f, 1.0f).store(x + n);
    hold_stream(held1, x, held[0], counters[0], length);
    hold_stream(held2, x, held[1], counters[1], length2);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        z[n] = held1[n] + (held2[n] - held1[n]) * rho;
    // The quantiser, four samples at a time: each held value z (within -1..1)
    // as its word (synth_dsp_bitcrusher_word), then the word's top t and top r
    // bits as levels, weighted by beta.
    using f4 = synth_dsp_f4;
    using i4 = f4::ints;
    const i4 mask_t = i4::splat(int32_t(top_bits(t))), mask_r = i4::splat(int32_t(top_bits(r)));
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const i4 word = bitcrusher_words(f4::load(z + n));
        const f4 qt = unsigned_float(word & mask_t) * scale - 1.0f;
        const f4 qr = unsigned_float(word & mask_r) * scale - 1.0f;
        synth_dsp_clamp4(qt + (qr - qt) * beta, -1.0f, 1.0f).store(wet + n);
    }
    synth_dsp_smooth_mix(bus, wet, mix, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);
}
