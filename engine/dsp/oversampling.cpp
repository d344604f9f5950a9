#include "engine/dsp/oversampling.h"

#include "engine/dsp/lanes.h"

#include <bit>
#include <cmath>
#include <cstring>

// Every filter here computes its outputs four at a time (lanes.h). The four
// lanes have no chain between them, and each output sums its taps in one
// fixed order, so every target computes the same bits (tests compare the
// results with the plain convolutions).

namespace
{

constexpr int N = SYNTH_DSP_BLOCK;
constexpr int H = SYNTH_DSP_OVERSAMPLING_TAPS;

using v4 = synth_dsp_f4;

inline v4 load(const float* p)
{
    return v4::load(p);
}

inline void store(float* p, v4 v)
{
    v.store(p);
}

inline v4 splat(float c)
{
    return v4::splat(c);
}

} // namespace

void synth_dsp_upsample2x(synth_dsp_upsample2x_t* state, const float* in, float* out)
{
    constexpr int past = 23;
    alignas(16) float x[past + N];
    std::memcpy(x, state->history, sizeof state->history);
    std::memcpy(x + past, in, sizeof(float) * N);

    const float* u = synth_dsp_upsample2x_taps;
    for (int n0 = 0; n0 < N; n0 += 8)
    {
        const float* xs = x + past + n0;
        v4 even0 = splat(u[0]) * load(xs), even1 = splat(u[0]) * load(xs + 4);
        v4 odd0 = splat(u[1]) * load(xs), odd1 = splat(u[1]) * load(xs + 4);
        for (int j = 1; j <= past; ++j)
        {
            const v4 c0 = splat(u[2 * j]), c1 = splat(u[2 * j + 1]);
            const v4 a = load(xs - j), b = load(xs - j + 4); // x[n - j]
            even0 += c0 * a;
            even1 += c0 * b;
            odd0 += c1 * a;
            odd1 += c1 * b;
        }
        float e[8], o[8];
        store(e, even0);
        store(e + 4, even1);
        store(o, odd0);
        store(o + 4, odd1);
        for (int l = 0; l < 8; ++l)
        {
            out[2 * (n0 + l)] = e[l];
            out[2 * (n0 + l) + 1] = o[l];
        }
    }
    std::memcpy(state->history, x + N, sizeof state->history);
}

void synth_dsp_upsample4x(synth_dsp_upsample4x_t* state, const float* in, float* out)
{
    constexpr int past = 11;
    alignas(16) float x[past + N];
    std::memcpy(x, state->history, sizeof state->history);
    std::memcpy(x + past, in, sizeof(float) * N);

    const float* d = synth_dsp_decimate4x_taps;
    for (int n0 = 0; n0 < N; n0 += 4)
    {
        const float* xs = x + past + n0;
        const v4 a = load(xs);
        v4 y0 = splat(4.0f * d[0]) * a, y1 = splat(4.0f * d[1]) * a, y2 = splat(4.0f * d[2]) * a,
           y3 = splat(4.0f * d[3]) * a;
        for (int j = 1; j <= past; ++j)
        {
            const v4 b = load(xs - j);
            y0 += splat(4.0f * d[4 * j]) * b;
            y1 += splat(4.0f * d[4 * j + 1]) * b;
            y2 += splat(4.0f * d[4 * j + 2]) * b;
            y3 += splat(4.0f * d[4 * j + 3]) * b;
        }
        float y[4][4];
        store(y[0], y0);
        store(y[1], y1);
        store(y[2], y2);
        store(y[3], y3);
        for (int l = 0; l < 4; ++l)
            for (int p = 0; p < 4; ++p)
                out[4 * (n0 + l) + p] = y[p][l];
    }
    std::memcpy(state->history, x + N, sizeof state->history);
}

// With the history in front of the block, Y[48 + t] = y[t], the 2x output is
// z[m] = sum_k D2[k] Y[49 + 2m - k]. Split into the even samples E[i] = Y[2i]
// and the odd ones O[i] = Y[2i + 1], and with D2[2q] = D2[47 - 2q] pairing each
// even tap with its mirror, z[m] = sum_q D2[2q] (O[24 + m - q] + E[1 + m + q]):
// 24 products per output over contiguous runs.
void synth_dsp_decimate2x(synth_dsp_decimator_t* state, const float* in, float* out)
{
    constexpr int phase_length = (H + 2 * N) / 2; // 72
    alignas(16) float e[phase_length], o[phase_length];
    for (int i = 0; i < H / 2; ++i)
    {
        e[i] = state->history[2 * i];
        o[i] = state->history[2 * i + 1];
    }
    for (int i = 0; i < N; ++i)
    {
        e[H / 2 + i] = in[2 * i];
        o[H / 2 + i] = in[2 * i + 1];
    }

    const float* d = synth_dsp_decimate2x_taps;
    for (int m0 = 0; m0 < N; m0 += 8)
    {
        const v4 c = splat(d[0]);
        v4 z0 = c * (load(o + 24 + m0) + load(e + 1 + m0));
        v4 z1 = c * (load(o + 28 + m0) + load(e + 5 + m0));
        for (int q = 1; q < H / 2; ++q)
        {
            const v4 cq = splat(d[2 * q]);
            const float* oq = o + 24 + m0 - q;
            const float* eq = e + 1 + m0 + q;
            z0 += cq * (load(oq) + load(eq));
            z1 += cq * (load(oq + 4) + load(eq + 4));
        }
        store(out + m0, z0);
        store(out + m0 + 4, z1);
    }
    std::memcpy(state->history, in + 2 * N - H, sizeof state->history);
}

// Each output sums the 24 products D2[2q] (O[24 + m - q] + E[1 + m + q]),
// every one a zero here: a pair is -0 only where both of its zeros are, a
// product where the signs of its tap and its pair differ, and the sum only
// where every product is. So the signs run as bit masks, all 48 outputs at a
// time.
bool synth_dsp_decimate2x_zeros(synth_dsp_decimator_t* state, const float* in, float* out)
{
    constexpr int taps = SYNTH_DSP_OVERSAMPLING_TAPS, half = taps / 2;
    static_assert(half + SYNTH_DSP_BLOCK <= 128 && SYNTH_DSP_BLOCK <= 64);
    // Every value a zero: no bit but the sign set.
    uint32_t magnitudes = 0;
    for (const float v : state->history)
        magnitudes |= std::bit_cast<uint32_t>(v);
    for (int t = 0; t < 2 * SYNTH_DSP_BLOCK; ++t)
        magnitudes |= std::bit_cast<uint32_t>(in[t]);
    if ((magnitudes & 0x7FFFFFFFu) != 0)
        return false;
    // The sign bits of E[i] and O[i] (the history's, then the block's).
    uint64_t even[2] = {}, odd[2] = {};
    const auto sign = [](float v) { return uint64_t(std::bit_cast<uint32_t>(v) >> 31); };
    for (int i = 0; i < half; ++i)
    {
        even[0] |= sign(state->history[2 * i]) << i;
        odd[0] |= sign(state->history[2 * i + 1]) << i;
    }
    for (int i = 0; i < 64 - half; ++i)
    {
        even[0] |= sign(in[2 * i]) << (half + i);
        odd[0] |= sign(in[2 * i + 1]) << (half + i);
    }
    for (int i = 64 - half; i < SYNTH_DSP_BLOCK; ++i)
    {
        even[1] |= sign(in[2 * i]) << (half + i - 64);
        odd[1] |= sign(in[2 * i + 1]) << (half + i - 64);
    }
    // Bit m: sign bit start + m (start 1..24).
    const auto window = [](const uint64_t(&signs)[2], int start) {
        return (signs[0] >> start) | (signs[1] << (64 - start));
    };
    uint64_t negative = ~uint64_t(0);
    for (int q = 0; q < half; ++q)
    {
        const uint64_t pair = window(odd, half - q) & window(even, 1 + q);
        const uint64_t tap = std::signbit(synth_dsp_decimate2x_taps[2 * q]) ? ~uint64_t(0) : 0;
        negative &= pair ^ tap;
    }
    for (int m = 0; m < SYNTH_DSP_BLOCK; ++m)
        out[m] = (negative >> m) & 1u ? -0.0f : 0.0f;
    std::memcpy(state->history, in + 2 * SYNTH_DSP_BLOCK - taps, sizeof state->history);
    return true;
}

// The same for 4x with the four phases P_r[i] = Y[4i + r]: z[m] = sum_k D4[k]
// Y[51 + 4m - k], and pairing tap 4q + r with its mirror 47 - 4q - r,
// z[m] = sum_q D4[4q] (P3[12 + m - q] + P0[1 + m + q])
//            + D4[4q + 1] (P2[12 + m - q] + P1[1 + m + q]).
void synth_dsp_decimate4x(synth_dsp_decimator_t* state, const float* in, float* out)
{
    constexpr int phase_length = (H + 4 * N) / 4; // 60
    alignas(16) float p[4][phase_length];
    for (int i = 0; i < H / 4; ++i)
        for (int r = 0; r < 4; ++r)
            p[r][i] = state->history[4 * i + r];
    for (int i = 0; i < N; ++i)
        for (int r = 0; r < 4; ++r)
            p[r][H / 4 + i] = in[4 * i + r];

    const float* d = synth_dsp_decimate4x_taps;
    for (int m0 = 0; m0 < N; m0 += 4)
    {
        v4 z = splat(d[0]) * (load(p[3] + 12 + m0) + load(p[0] + 1 + m0)) +
               splat(d[1]) * (load(p[2] + 12 + m0) + load(p[1] + 1 + m0));
        for (int q = 1; q < H / 4; ++q)
            z += splat(d[4 * q]) * (load(p[3] + 12 + m0 - q) + load(p[0] + 1 + m0 + q)) +
                 splat(d[4 * q + 1]) * (load(p[2] + 12 + m0 - q) + load(p[1] + 1 + m0 + q));
        store(out + m0, z);
    }
    std::memcpy(state->history, in + 4 * N - H, sizeof state->history);
}

void synth_dsp_upsample(synth_dsp_upsampler_t* state, int factor, const float* in, float* out)
{
    if (factor == 2)
        synth_dsp_upsample2x(&state->x2, in, out);
    else if (factor == 4)
        synth_dsp_upsample4x(&state->x4, in, out);
    else if (in != out)
        std::memcpy(out, in, sizeof(float) * N);
}

void synth_dsp_decimate(synth_dsp_downsampler_t* state, int factor, const float* in, float* out)
{
    if (factor == 2)
        synth_dsp_decimate2x(&state->x2, in, out);
    else if (factor == 4)
        synth_dsp_decimate4x(&state->x4, in, out);
    else if (in != out)
        std::memcpy(out, in, sizeof(float) * N);
}
