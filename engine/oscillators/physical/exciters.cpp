#include "engine/oscillators/physical/exciters.h"

#include "engine/dsp/shared_random.h"
#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/smoothing.h"
#include "engine/oscillators/physical/exciter_tables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

std::atomic<const int8_t*> synth_dsp_wind_noise_sample{nullptr};
std::atomic<const int8_t*> synth_dsp_strike_sample_set{nullptr};

void synth_dsp_exciter_samples_attach()
{
    synth_dsp_wind_noise_sample.store(synth_dsp_wind_noise_data, std::memory_order_release);
    synth_dsp_strike_sample_set.store(synth_dsp_strike_data, std::memory_order_release);
}

namespace
{

constexpr float white_scale = 4.656612873e-10f; // 2^-31: a random value becomes white noise in -1..1 with - 1
constexpr float unit_scale = 2.3283064e-10f;    // 2^-32: a random value becomes 0..1
constexpr float level_smoothing = SYNTH_DSP_LEVEL_SMOOTHING;

// Filter index of a byte's value: 2 v, and 256 at 127.
inline int byte_index(float v)
{
    return v >= 127.0f ? 256 : static_cast<int>(2.0f * v);
}

// Filter index of a unit value: (int)(256 t).
inline int unit_index(float t)
{
    return static_cast<int>(256.0f * synth_dsp_clamp(t, 0.0f, 1.0f));
}

// Interpolated value of a one-shot at a 16.16 position; 0 once the position
// reaches its last sample.
inline float one_shot(const int8_t* data, int k, uint32_t position)
{
    const uint32_t i = position >> 16;
    const uint32_t length = uint32_t(synth_dsp_strike_offsets[k + 1] - synth_dsp_strike_offsets[k]);
    if (i + 1u >= length)
        return 0.0f;
    const int8_t* s = data + synth_dsp_strike_offsets[k] + i;
    const float f = float(position & 0xFFFFu) * (1.0f / 65536.0f);
    return float(s[0]) + float(s[1] - s[0]) * f;
}

} // namespace

namespace
{

// The unrolled coefficients of table index `index`, worked out in double.
// With G = g h and r = 2R + g one sample is s' = A s + B x, y = C s + D x:
//   A = [[1 - 2Gr, -2G], [2g (1 - Gr), 1 - 2gG]], B = [2G, 2gG],
//   C = [g (1 - Gr), 1 - gG], D = gG.
// Output j of four takes C A^j of the state, D of input j and C A^(j-1-i) B
// of each input i before it; the state four samples on is A^4 s plus
// A^(3-i) B of input i.
void lowpass_coefficients(synth_dsp_exciter_lowpass_t& f, int index)
{
    f.index = index;
    f.g = synth_dsp_exciter_filter_g[index];
    f.h = synth_dsp_exciter_filter_h[index];
    f.two_r = 2.0f;
    const double g = f.g, G = double(f.g) * double(f.h), r = double(f.two_r) + g;
    const double A[2][2] = {{1.0 - 2.0 * G * r, -2.0 * G}, {2.0 * g * (1.0 - G * r), 1.0 - 2.0 * g * G}};
    const double B[2] = {2.0 * G, 2.0 * g * G};
    const double D = g * G;
    double CAj[4][2];   // C A^j
    double AjB[4][2];   // A^j B
    CAj[0][0] = g * (1.0 - G * r);
    CAj[0][1] = 1.0 - g * G;
    AjB[0][0] = B[0];
    AjB[0][1] = B[1];
    for (int j = 1; j < 4; ++j)
    {
        CAj[j][0] = CAj[j - 1][0] * A[0][0] + CAj[j - 1][1] * A[1][0];
        CAj[j][1] = CAj[j - 1][0] * A[0][1] + CAj[j - 1][1] * A[1][1];
        AjB[j][0] = A[0][0] * AjB[j - 1][0] + A[0][1] * AjB[j - 1][1];
        AjB[j][1] = A[1][0] * AjB[j - 1][0] + A[1][1] * AjB[j - 1][1];
    }
    double A2[2][2], A4[2][2];
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k)
            A2[i][k] = A[i][0] * A[0][k] + A[i][1] * A[1][k];
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k)
            A4[i][k] = A2[i][0] * A2[0][k] + A2[i][1] * A2[1][k];
    for (int j = 0; j < 4; ++j)
    {
        f.from_s1[j] = float(CAj[j][0]);
        f.from_s2[j] = float(CAj[j][1]);
        for (int i = 0; i < 4; ++i)
        {
            // C A^(j-1-i) B = (C A^(j-1-i)) . B
            const double lag = j > i ? CAj[j - 1 - i][0] * B[0] + CAj[j - 1 - i][1] * B[1] : 0.0;
            f.from_x[i][j] = float(j == i ? D : lag);
        }
        f.to_s1[j] = float(AjB[3 - j][0]);
        f.to_s2[j] = float(AjB[3 - j][1]);
    }
    f.a11 = float(A4[0][0]);
    f.a12 = float(A4[0][1]);
    f.a21 = float(A4[1][0]);
    f.a22 = float(A4[1][1]);
}

template <class V>
void lowpass_block(synth_dsp_exciter_lowpass_t& f, int index, float* x)
{
    index = index < 0 ? 0 : (index > 256 ? 256 : index);
    if (index != f.index)
        lowpass_coefficients(f, index);
    const V p1 = V::load(f.from_s1), p2 = V::load(f.from_s2);
    const V h0 = V::load(f.from_x[0]), h1 = V::load(f.from_x[1]), h2 = V::load(f.from_x[2]),
            h3 = V::load(f.from_x[3]);
    const V e1 = V::load(f.to_s1), e2 = V::load(f.to_s2);
    float s1 = f.s1, s2 = f.s2;
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const V in = V::load(x + n);
        const V y = (p1 * s1 + p2 * s2) + ((h0 * x[n] + h1 * x[n + 1]) + (h2 * x[n + 2] + h3 * x[n + 3]));
        const float next1 = (f.a11 * s1 + f.a12 * s2) + (e1 * in).sum();
        const float next2 = (f.a21 * s1 + f.a22 * s2) + (e2 * in).sum();
        y.store(x + n);
        s1 = next1;
        s2 = next2;
    }
    f.s1 = synth_dsp_flush(s1);
    f.s2 = synth_dsp_flush(s2);
}

} // namespace

void synth_dsp_exciter_lowpass(synth_dsp_exciter_lowpass_t& f, int index, float* x)
{
    lowpass_block<synth_dsp_f4>(f, index, x);
}

void synth_dsp_exciter_lowpass_portable(synth_dsp_exciter_lowpass_t& f, int index, float* x)
{
    lowpass_block<synth_dsp_f4_scalar>(f, index, x);
}

// --- bow -----------------------------------------------------------------------------------------

namespace
{

// A bow's block settings: the noise's weight e, the threshold below which
// white noise flips the sign, and the low-pass's table index.
struct bow_settings_t
{
    float e, flip;
    int index;
};

bow_settings_t bow_settings(const synth_dsp_osc_context_t* ctx)
{
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float p = synth_dsp_param_unit(ctx->params[synth_dsp_osc_bow::pressure_byte], slots);
    const float e = (p * p) * (p * p);
    return {e, 0.125f * e + 0.0001f,
            byte_index(synth_dsp_param_value(ctx->params[synth_dsp_osc_bow::timbre_byte], slots))};
}

// White noise in -1..1 of a block of random values.
inline void bow_white(const uint32_t* random, float* white)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        white[n] = float(random[n]) * white_scale - 1.0f;
}

} // namespace

void synth_dsp_osc_bow::render(const synth_dsp_osc_context_t* ctx)
{
    const bow_settings_t k = bow_settings(ctx);
    const float e = k.e;
    if (ctx->note_on)
        sign = 0.5f;

    uint32_t drawn[SYNTH_DSP_BLOCK];
    const uint32_t* random = ctx->random_block;
    if (random == nullptr)
    {
        nextSharedRandomBlock(drawn, SYNTH_DSP_BLOCK);
        random = drawn;
    }
    float* out = ctx->output;
    // The sign flips at random about every other sample: flipped by its sign
    // bit, without a branch the processor could not predict. Only the flips
    // run from sample to sample; the noise and the blend take whole vectors.
    alignas(16) float white[SYNTH_DSP_BLOCK];
    alignas(16) uint32_t flips[SYNTH_DSP_BLOCK];
    bow_white(random, white);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        flips[n] = white[n] < k.flip ? 0x80000000u : 0u;
    uint32_t s = std::bit_cast<uint32_t>(sign);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        s ^= flips[n];
        flips[n] = s;
    }
    sign = std::bit_cast<float>(s);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float signed_half = std::bit_cast<float>(flips[n]);
        out[n] = signed_half + (white[n] - 0.5f - signed_half) * e;
    }
    synth_dsp_exciter_lowpass(lowpass, k.index, out);
}

// The voices side by side: each voice's white noise made in its output
// block and moved into rows (sample n of every voice in row n); then, four
// samples at a time, the signs and the blend, and the low-pass as
// lowpass_block takes it (output j of four from the state before them and
// their inputs, the state four samples on), each lane with its voice's
// coefficients and every product and sum of that form in the same order,
// zero coefficients included, so each lane gives its voice's bits.
template <class V>
void synth_dsp_osc_bow::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    constexpr int N = SYNTH_DSP_BLOCK;
    using I = typename V::ints;
    static_assert(N % 4 == 0);

    // Per lane: the blend's weight, the flip threshold, the sign; the
    // filter's unrolled coefficients (from_x as [input][output]) and state.
    // Lanes past `count` hold zeros and read a block of zeros.
    alignas(32) float weight[W] = {}, flip[W] = {}, sign[W] = {};
    alignas(32) float from_s1[4][W] = {}, from_s2[4][W] = {}, from_x[4][4][W] = {};
    alignas(32) float to_s1[4][W] = {}, to_s2[4][W] = {};
    alignas(32) float a11[W] = {}, a12[W] = {}, a21[W] = {}, a22[W] = {}, state1[W] = {}, state2[W] = {};
    const float* blocks[W];
    uint32_t drawn[W][N];
    synth_dsp_osc_bow* bows[W];
    for (int j = 0; j < count; ++j)
    {
        synth_dsp_osc_bow& b = *static_cast<synth_dsp_osc_bow*>(osc[j]);
        bows[j] = &b;
        const bow_settings_t k = bow_settings(ctx[j]);
        if (ctx[j]->note_on)
            b.sign = 0.5f;
        // The voice's noise: drawn ahead, or drawn here in voice order.
        const uint32_t* random = ctx[j]->random_block;
        if (random == nullptr)
        {
            nextSharedRandomBlock(drawn[j], N);
            random = drawn[j];
        }
        bow_white(random, ctx[j]->output);
        blocks[j] = ctx[j]->output;
        weight[j] = k.e;
        flip[j] = k.flip;
        sign[j] = b.sign;

        synth_dsp_exciter_lowpass_t& f = b.lowpass;
        const int index = k.index < 0 ? 0 : (k.index > 256 ? 256 : k.index);
        if (index != f.index)
            lowpass_coefficients(f, index);
        for (int i = 0; i < 4; ++i)
        {
            from_s1[i][j] = f.from_s1[i];
            from_s2[i][j] = f.from_s2[i];
            to_s1[i][j] = f.to_s1[i];
            to_s2[i][j] = f.to_s2[i];
            for (int o = 0; o < 4; ++o)
                from_x[i][o][j] = f.from_x[i][o];
        }
        a11[j] = f.a11;
        a12[j] = f.a12;
        a21[j] = f.a21;
        a22[j] = f.a22;
        state1[j] = f.s1;
        state2[j] = f.s2;
    }
    for (int j = count; j < W; ++j)
        blocks[j] = synth_dsp_zero_block;

    alignas(32) float rows[N][W];
    synth_dsp_blocks_to_lanes<V>(blocks, rows);

    const V e = V::load(weight), threshold = V::load(flip);
    const I sign_bit = I::splat(INT32_MIN);
    I s = V::load(sign).bits();
    V s1 = V::load(state1), s2 = V::load(state2);
    for (int n = 0; n < N; n += 4)
    {
        V x[4];
        for (int i = 0; i < 4; ++i)
        {
            const V white = V::load(rows[n + i]);
            s = s ^ ((white < threshold) & sign_bit);
            const V signed_half = V::from_bits(s);
            x[i] = signed_half + (white - 0.5f - signed_half) * e;
        }
        for (int o = 0; o < 4; ++o)
        {
            const V y = (V::load(from_s1[o]) * s1 + V::load(from_s2[o]) * s2) +
                        ((V::load(from_x[0][o]) * x[0] + V::load(from_x[1][o]) * x[1]) +
                         (V::load(from_x[2][o]) * x[2] + V::load(from_x[3][o]) * x[3]));
            y.store(rows[n + o]);
        }
        const V next1 = (V::load(a11) * s1 + V::load(a12) * s2) +
                        ((V::load(to_s1[0]) * x[0] + V::load(to_s1[1]) * x[1]) +
                         (V::load(to_s1[2]) * x[2] + V::load(to_s1[3]) * x[3]));
        const V next2 = (V::load(a21) * s1 + V::load(a22) * s2) +
                        ((V::load(to_s2[0]) * x[0] + V::load(to_s2[1]) * x[1]) +
                         (V::load(to_s2[2]) * x[2] + V::load(to_s2[3]) * x[3]));
        s1 = next1;
        s2 = next2;
    }
    s1.store(state1);
    s2.store(state2);
    V::from_bits(s).store(sign);
    for (int j = 0; j < count; ++j)
    {
        bows[j]->sign = sign[j];
        bows[j]->lowpass.s1 = synth_dsp_flush(state1[j]);
        bows[j]->lowpass.s2 = synth_dsp_flush(state2[j]);
    }

    alignas(16) float scratch[N];
    float* outs[W];
    for (int j = 0; j < W; ++j)
        outs[j] = j < count ? ctx[j]->output : scratch;
    synth_dsp_lanes_to_blocks<V>(rows, outs);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_bow, synth_dsp_osc, synth_dsp_osc_context_t)

// --- wind ----------------------------------------------------------------------------------------

void synth_dsp_osc_wind::render(const synth_dsp_osc_context_t* ctx)
{
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float v1 = synth_dsp_param_value(ctx->params[timbre_byte], slots);
    const float v2 = synth_dsp_param_value(ctx->params[color_byte], slots);
    const float v3 = synth_dsp_param_value(ctx->params[flow_byte], slots);
    const float speed = v1 >= 127.0f ? 140.0f : 0.5625f * v1 + 68.0f;
    const uint32_t increment = static_cast<uint32_t>(synth_dsp_exciter_rate(speed) * 131072.0f);
    const uint32_t start = v2 >= 127.0f ? 8192u : static_cast<uint32_t>(64.0f * v2);
    const uint32_t jump = (v3 >= 127.0f ? 32767u : static_cast<uint32_t>(255.99219f * v3)) << 17;

    uint32_t random[SYNTH_DSP_BLOCK];
    nextSharedRandomBlock(random, SYNTH_DSP_BLOCK);
    float* out = ctx->output;
    const int8_t* sample = synth_dsp_wind_noise_sample.load(std::memory_order_acquire);
    uint32_t pos = position;
    if (sample != nullptr)
    {
        const int8_t* s = sample + start;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const uint32_t i = pos >> 17;
            const float f = float(pos & 0x1FFFFu) * (1.0f / 131072.0f);
            out[n] = (float(s[i]) + float(s[i + 1] - s[i]) * f) * (1.0f / 127.0f);
            pos += increment;
            if (random[n] <= 42949671u) // about one sample in a hundred
                pos = jump;
        }
    }
    else
    {
        std::memset(out, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            pos = random[n] <= 42949671u ? jump : pos + increment;
    }
    position = pos;

    synth_dsp_smooth_scale(out, level, synth_dsp_clamp(ctx->level, 0.0f, 1.0f), level_smoothing);

    // Diffusion: four all-passes on one ring, each a section of it. Every
    // section reads values written at least 125 samples before, so one section
    // can run over the whole block before the next, and within a section no
    // sample reads what another writes: it runs four samples at a time. Sample
    // n sits at q = last + 47 - n (q falls from sample to sample), so the block
    // taken backwards, m = 47 - n, meets the ring in rising order from `last`.
    static constexpr uint32_t writes[4] = {0, 127, 308, 578};
    static constexpr uint32_t reads[4] = {125, 306, 576, 1021};
    constexpr uint32_t mask = ring_size - 1;
    const uint32_t last = (ring_position - uint32_t(SYNTH_DSP_BLOCK)) & mask;
    for (int k = 0; k < 4; ++k)
        for (int m = 0; m < SYNTH_DSP_BLOCK; m += synth_dsp_f4::width)
        {
            const uint32_t r = (last + reads[k] + uint32_t(m)) & mask;
            const uint32_t w = (last + writes[k] + uint32_t(m)) & mask;
            float* x = out + (SYNTH_DSP_BLOCK - synth_dsp_f4::width - m); // samples 44 - m .. 47 - m
            if (r <= mask - 3u && w <= mask - 3u)
            {
                const synth_dsp_f4 t = synth_dsp_f4::load(ring + r);
                const synth_dsp_f4 a = 0.625f * t + synth_dsp_f4::load(x).reversed();
                a.flushed(SYNTH_DSP_FLUSH_LEVEL).store(ring + w);
                (t - 0.625f * a).reversed().store(x);
            }
            else // the four cross the end of the ring
                for (uint32_t j = 0; j < 4u; ++j)
                {
                    const float t = ring[(r + j) & mask];
                    const float a = 0.625f * t + x[3u - j];
                    ring[(w + j) & mask] = synth_dsp_flush(a);
                    x[3u - j] = t - 0.625f * a;
                }
        }
    ring_position = last;
}

// --- strike --------------------------------------------------------------------------------------

void synth_dsp_osc_strike::render(const synth_dsp_osc_context_t* ctx)
{
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    const float t = synth_dsp_param_unit(ctx->params[timbre_byte], slots);
    const float m = synth_dsp_param_unit(ctx->params[mallet_byte], slots);
    const uint8_t source = ctx->params[trigger_byte];
    const bool trigger = ctx->note_on || (source < SYNTH_DSP_TRIGGER_SOURCES && ctx->triggers[source]);
    const float level = synth_dsp_clamp(ctx->level, 0.0f, 1.0f);
    float* out = ctx->output;
    std::memset(out, 0, sizeof(float) * SYNTH_DSP_BLOCK);

    const bool sample_mode = m <= 0.33f;
    const bool impulse_mode = !sample_mode && m < 0.66f;
    if (sample_mode)
    {
        // The pair of one-shots around the mallet, index 8 at the soft end;
        // at the very end the last one plays alone.
        const float x = 8.0f - 24.0f * m;
        const int k = static_cast<int>(x) < SYNTH_DSP_STRIKE_SAMPLES - 2 ? static_cast<int>(x) : SYNTH_DSP_STRIKE_SAMPLES - 2;
        const float w = x - float(k);
        const uint32_t increment = static_cast<uint32_t>(synth_dsp_exciter_rate(70.0f * t + 93.0f) * 65536.0f);
        if (trigger)
            position = 0;
        const uint32_t end = uint32_t(std::max(synth_dsp_strike_offsets[k + 1] - synth_dsp_strike_offsets[k],
                                               synth_dsp_strike_offsets[k + 2] - synth_dsp_strike_offsets[k + 1]))
                             << 16;
        const int8_t* data = synth_dsp_strike_sample_set.load(std::memory_order_acquire);
        uint32_t pos = position;
        for (int n = 0; n < SYNTH_DSP_BLOCK && pos < end; ++n)
        {
            if (data != nullptr)
            {
                const float a = one_shot(data, k, pos);
                const float b = one_shot(data, k + 1, pos);
                out[n] = (a + (b - a) * w) * (1.0f / 128.0f);
            }
            pos = end - pos > increment ? pos + increment : end; // one-shot: stops at the end
        }
        position = pos >= end ? idle_position : pos;
    }
    else if (impulse_mode)
    {
        const float A = synth_dsp_strike_impulse_height[unit_index(t)];
        if (trigger)
        {
            const float d = 3.0f * m - 0.99f;
            impulse_countdown = 64u + static_cast<uint32_t>(4096.0f * d * d);
            out[0] = A * (0.15f - 0.4f * float(nextSharedRandom()) * unit_scale);
        }
        for (int n = 0; n < SYNTH_DSP_BLOCK && impulse_countdown != 0; ++n)
            if (--impulse_countdown == 0)
                out[n] += A;
    }
    else
    {
        const float A = synth_dsp_strike_impulse_height[unit_index(t)];
        auto white = []() { return float(nextSharedRandom()) * white_scale - 1.0f; };
        if (trigger)
        {
            const float n = white();
            bounce_interval = 1.0f - 0.6f * n * n;
            bounce_countdown = 0;
            bounce_height = 1.0f;
        }
        if (level > 0.0f)
        {
            const float d = 2.98f - 3.0f * m;
            const float decay = 1.0f - 0.5f * d * d;
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                if (bounce_countdown != 0)
                {
                    --bounce_countdown;
                    continue;
                }
                if (float(nextSharedRandom()) * unit_scale < 0.3f)
                {
                    const float r = white();
                    bounce_interval = std::fmin(bounce_interval * (0.5f * r * r + 1.05f), bounce_height + 0.25f);
                }
                else if (float(nextSharedRandom()) * unit_scale < 0.3f)
                {
                    const float r = white();
                    bounce_interval = std::fmax(bounce_interval / (0.5f * r * r + 1.05f), 0.02f);
                }
                bounce_countdown = static_cast<uint32_t>(bounce_interval * 7200.00049f);
                const float h = 1.0f - bounce_height;
                out[n] = (1.0f - h * h) * bounce_interval * A;
                bounce_height = synth_dsp_flush(bounce_height * decay);
            }
        }
    }

    // Gain: set at a trigger, smoothed otherwise.
    const float G = (sample_mode ? 3.0f : 2.5f) * level;
    if (trigger)
        gain = G;
    synth_dsp_smooth_scale(out, gain, G, level_smoothing);

    if (!sample_mode)
        synth_dsp_exciter_lowpass(lowpass, unit_index(t), out);
}
