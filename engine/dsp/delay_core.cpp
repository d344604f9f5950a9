#include "engine/dsp/delay_core.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/smoothing.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr float delay_smoothing = 0.99985605f; // per sample: a glide of about 6,950 samples
constexpr float max_damping = 0.985f;
constexpr float line_length = float(SYNTH_DSP_DELAY_LINE_FLOATS);

constexpr synth_dsp_powers_t delay_powers = synth_dsp_powers_of(double(delay_smoothing));

// What one block of a core needs besides its lines.
struct block_t
{
    float delays[SYNTH_DSP_BLOCK]; // smoothed delay per sample
    float gains[SYNTH_DSP_BLOCK];  // smoothed feedback per sample
    float keep;                    // damping coefficient k
};

block_t begin_block(float& delay, float& feedback, uint8_t& jump, float time, float level, float damping)
{
    const float target_delay = synth_dsp_clamp(time * 48000.0f, SYNTH_DSP_DELAY_MIN_SAMPLES, line_length);
    const float target_feedback = level * level;
    if (jump != 0)
    {
        jump = 0;
        delay = target_delay;
        feedback = target_feedback;
    }
    block_t b;
    b.keep = synth_dsp_clamp(damping, 0.0f, max_damping);
    // At its target the ramp gives the target itself (target + 0 x c^n).
    if (delay == target_delay)
        for (float& d : b.delays)
            d = target_delay;
    else
        synth_dsp_delay_ramp(b.delays, delay, target_delay, delay_powers.p);
    if (!synth_dsp_gain_ramp(b.gains, feedback, target_feedback, SYNTH_DSP_GAIN_SMOOTHING))
        for (float& g : b.gains)
            g = target_feedback;
    return b;
}

// A cell of a line; until the line is filled, cells from `limit` (the write
// index at the start of the block) on have not been written and read 0. The
// shortest delay is just over a block, so a block reads nothing it writes.
template <bool Filled>
inline float cell(const float* line, int32_t j, int32_t limit)
{
    // Every tap lies within the line, so the cell is read either way and the
    // choice needs no branch.
    const float v = line[j];
    return Filled || j < limit ? v : 0.0f;
}

} // namespace

float synth_dsp_delay_damp_reference(float* y, float d, float k)
{
    const float g = 1.0f - k, k2 = k * k, k3 = k2 * k, k4 = k2 * k2;
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const float u0 = g * y[n], u1 = g * y[n + 1], u2 = g * y[n + 2], u3 = g * y[n + 3];
        const float v1 = u1 + k * u0, v2 = u2 + k * u1, v3 = u3 + k * u2;
        const float w2 = v2 + k2 * u0, w3 = v3 + k2 * v1;
        y[n] = u0 + k * d;
        y[n + 1] = v1 + k2 * d;
        y[n + 2] = w2 + k3 * d;
        d = w3 + k4 * d;
        y[n + 3] = d;
    }
    return synth_dsp_flush(d);
}

namespace
{

#if defined(__SSE2__)

// The reference's group of four in the four lanes of one vector, each lane's
// products and sums those of the reference in the same order: u = g y; v
// (lanes 1-3) = u + k (u one lane up), lane 0 kept at u0; w (lanes 2, 3) = v +
// k^2 (v two lanes up), lanes 0, 1 kept; y = w + (k, k^2, k^3, k^4) d. Lanes
// shifted in from below are zeros whose sums are not kept.
inline float damp(float* y, float d, float k)
{
    const float g = 1.0f - k, k2 = k * k, k3 = k2 * k, k4 = k2 * k2;
    const __m128 G = _mm_set1_ps(g), K = _mm_set1_ps(k), K2 = _mm_set1_ps(k2), powers = _mm_setr_ps(k, k2, k3, k4);
    __m128 D = _mm_set1_ps(d);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        const __m128 u = _mm_mul_ps(G, _mm_loadu_ps(y + n));
        const __m128 up1 = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(u), 4));
        const __m128 v = _mm_move_ss(_mm_add_ps(u, _mm_mul_ps(K, up1)), u);
        const __m128 up2 = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8));
        const __m128 w = _mm_shuffle_ps(v, _mm_add_ps(v, _mm_mul_ps(K2, up2)), _MM_SHUFFLE(3, 2, 1, 0));
        const __m128 out = _mm_add_ps(w, _mm_mul_ps(powers, D));
        _mm_storeu_ps(y + n, out);
        D = _mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 3, 3, 3));
    }
    return synth_dsp_flush(_mm_cvtss_f32(D));
}

#else

inline float damp(float* y, float d, float k)
{
    return synth_dsp_delay_damp_reference(y, d, k);
}

#endif

} // namespace

float synth_dsp_delay_damp(float* y, float d, float k)
{
    return damp(y, d, k);
}

namespace
{

// The taps of a block, as synth_dsp_delay_tap places them, computed for all
// 48 samples at once (no sample depends on another). Counting the write
// index on past the end of the line puts a read position that wraps back
// into the line at once; a negative one comes up by the length, twice at
// most (once unless rounding takes the longest delay a hair past the line).
// The next cells (j1) are found only for a block whose taps are read one by
// one (next_cells).
struct taps_t
{
    int32_t j[SYNTH_DSP_BLOCK];
    int32_t j1[SYNTH_DSP_BLOCK];
    float f[SYNTH_DSP_BLOCK];
};

// r, plus the line's length when r is negative (read from the sign bit: no
// branch, so the block's taps compute side by side; -0 comes up to the
// length, which is cell 0 with weight 0, as 0 itself is).
inline float up_if_negative(float r, uint32_t length_bits)
{
    const uint32_t sign = uint32_t(std::bit_cast<int32_t>(r) >> 31);
    return r + std::bit_cast<float>(sign & length_bits);
}

void block_taps(taps_t& t, uint32_t w0, const float* delays, uint32_t length)
{
    const int32_t L = int32_t(length);
    const uint32_t length_bits = std::bit_cast<uint32_t>(float(length));
    const int32_t w = int32_t(w0);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const float r = up_if_negative(up_if_negative(float(w + n) - delays[n], length_bits), length_bits);
        const int32_t j = int32_t(r);
        t.f[n] = r - float(j);
        t.j[n] = j >= L ? j - L : j;
    }
}

// The cell after each tap's (0..length - 1), wrapping to 0.
void next_cells(taps_t& t, uint32_t length)
{
    const int32_t L = int32_t(length);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        t.j1[n] = t.j[n] + 1 < L ? t.j[n] + 1 : 0;
}

// Prefetching. A line holds a second, so the lines of many voices' delays
// are far larger than the caches, and the cells a block reads (written half
// a second before) and writes (written a second before) are no longer in
// them. Asked for a block ahead, they arrive while the other voices render.
// A request changes nothing the block computes.
//
// The cache lines of `Cells` cells from `from` on; a run that would wrap
// past the end of the line (two blocks a second) is not asked for. Always
// inlined: a call to a function that only prefetches looks to the compiler
// like a call without effect, and it drops it.
template <uint32_t Cells>
[[gnu::always_inline]] inline void prefetch_run(const float* line, uint32_t length, uint32_t from)
{
    static_assert(Cells > 32 && Cells <= 64, "three to five requests a run");
    if (from + Cells > length)
        return;
    const float* p = line + from;
    __builtin_prefetch(p);
    __builtin_prefetch(p + 16);
    __builtin_prefetch(p + 32);
    if constexpr (Cells > 48)
        __builtin_prefetch(p + 48);
    __builtin_prefetch(p + (Cells - 1));
}

// One block of N channels (1: mono, each line fed back into itself; 2:
// ping-pong, each fed into the other). Reads every tap first (no tap reaches
// a cell the block writes), damps each channel, then writes the lines and the
// outputs, so an output may be its input. `Prefetch`: asks for the cells of
// the next block (the cores' long lines; a short line stays in the caches).
template <int N, bool Filled, bool Prefetch>
void run_block(float* const* lines, uint32_t length, float* damping, uint32_t& write_index, const block_t& b,
               const float* const* in, float* const* out)
{
    const uint32_t w0 = write_index;
    taps_t t;
    block_taps(t, w0, b.delays, length);
    // The next block's taps start about one cell on from this block's last
    // and reach 49 cells on (a few more while the delay glides); its writes
    // start one block on from this block's.
    if constexpr (Prefetch)
    {
        const uint32_t next_tap = uint32_t(t.j[SYNTH_DSP_BLOCK - 1]) + 1;
        const uint32_t next_write = w0 + SYNTH_DSP_BLOCK;
        for (int c = 0; c < N; ++c)
        {
            prefetch_run<SYNTH_DSP_BLOCK + 5>(lines[c], length, next_tap);
            prefetch_run<SYNTH_DSP_BLOCK>(lines[c], length, next_write);
        }
    }
    const int32_t limit = int32_t(w0);
    float echo[N][SYNTH_DSP_BLOCK];
    // At a steady delay (and at most glides) the taps step one cell a sample
    // with no wrap: the cells are then read as runs rather than one by one,
    // the same cells at the same weights (with j0 + 48 within the line, each
    // next cell is then the following one too).
    const int32_t j0 = t.j[0];
    uint32_t steps = j0 + SYNTH_DSP_BLOCK < int32_t(length) ? 0 : 1;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        steps |= uint32_t(t.j[n] - (j0 + n));
    if (steps == 0)
        for (int c = 0; c < N; ++c)
        {
            const float* cells = lines[c] + j0;
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                const float here = cells[n], next = cells[n + 1];
                const float a = Filled || j0 + n < limit ? here : 0.0f;
                const float a1 = Filled || j0 + n + 1 < limit ? next : 0.0f;
                echo[c][n] = a + (a1 - a) * t.f[n];
            }
        }
    else
    {
        next_cells(t, length);
        for (int c = 0; c < N; ++c)
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                const float a = cell<Filled>(lines[c], t.j[n], limit);
                echo[c][n] = a + (cell<Filled>(lines[c], t.j1[n], limit) - a) * t.f[n];
            }
    }
    // With k = 0 the echo passes as it is, and the lowpass state follows it.
    for (int c = 0; c < N; ++c)
        damping[c] = b.keep != 0.0f ? damp(echo[c], damping[c], b.keep) : synth_dsp_flush(echo[c][SYNTH_DSP_BLOCK - 1]);
    // Each line takes input plus gain times its echo (mono) or the other
    // channel's (ping-pong) from cell w on for `run` samples from sample n.
    const auto write = [&](uint32_t w, int n, int run) {
        for (int c = 0; c < N; ++c)
        {
            float* dst = lines[c] + w;
            const float* fed = echo[N == 2 ? 1 - c : c];
            for (int i = 0; i < run; ++i)
                dst[i] = synth_dsp_flush(b.gains[n + i] * fed[n + i] + in[c][n + i]);
        }
    };
    uint32_t w = w0;
    if (length - w0 > uint32_t(SYNTH_DSP_BLOCK))
    {
        // Most blocks: one whole run, its length known here.
        write(w0, 0, SYNTH_DSP_BLOCK);
        w = w0 + SYNTH_DSP_BLOCK;
    }
    else
        for (int n = 0; n < SYNTH_DSP_BLOCK;)
        {
            // Up to the end of the line, then on from cell 0.
            const int run = int(length - w) < SYNTH_DSP_BLOCK - n ? int(length - w) : SYNTH_DSP_BLOCK - n;
            write(w, n, run);
            n += run;
            w += uint32_t(run);
            if (w == length)
                w = 0;
        }
    for (int c = 0; c < N; ++c)
        std::memcpy(out[c], echo[c], sizeof echo[c]);
    write_index = w;
}

// Runs a block and marks the lines filled once the write index has wrapped.
template <int N>
void render(float* const* lines, float* damping, uint32_t& write_index, uint8_t& filled, const block_t& b,
            const float* const* in, float* const* out)
{
    if (filled != 0)
        run_block<N, true, true>(lines, SYNTH_DSP_DELAY_LINE_FLOATS, damping, write_index, b, in, out);
    else
    {
        const uint32_t before = write_index;
        run_block<N, false, true>(lines, SYNTH_DSP_DELAY_LINE_FLOATS, damping, write_index, b, in, out);
        if (write_index < before)
            filled = 1;
    }
}

} // namespace

void synth_dsp_delay_ramp(float* delays, float& state, float target, const float* powers)
{
    const float d = state - target;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        delays[n] = target + d * powers[n];
    // Close to the target a block's step rounds away and the state would stall
    // a few dozen units in the last place short of it: it lands there instead.
    state = delays[SYNTH_DSP_BLOCK - 1] != state ? delays[SYNTH_DSP_BLOCK - 1] : target;
}

void synth_dsp_delay_line_block(float* line, uint32_t length, uint32_t* write_index, const float* delays,
                                const float* gains, const float* in, float* out)
{
    block_t b;
    std::memcpy(b.delays, delays, sizeof b.delays);
    std::memcpy(b.gains, gains, sizeof b.gains);
    b.keep = 0.0f;
    float damping = 0.0f;
    float* const lines[1] = {line};
    const float* const ins[1] = {in};
    float* const outs[1] = {out};
    run_block<1, true, false>(lines, length, &damping, *write_index, b, ins, outs);
}

void synth_dsp_delay_core_init(synth_dsp_delay_core_t* core, float* line)
{
    core->line = line;
    core->delay = 0.0f;
    core->feedback = 0.0f;
    core->damping = 0.0f;
    core->write_index = 0;
    core->filled = 0;
    core->reset = 1;
}

void synth_dsp_delay_core_render(synth_dsp_delay_core_t* core, const float* input, float* output, float time,
                                 float feedback, float damping)
{
    if (core->line == nullptr)
    {
        std::memset(output, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        return;
    }
    const block_t b = begin_block(core->delay, core->feedback, core->reset, time, feedback, damping);
    float* const lines[1] = {core->line};
    const float* const in[1] = {input};
    float* const out[1] = {output};
    render<1>(lines, &core->damping, core->write_index, core->filled, b, in, out);
}

void synth_dsp_pingpong_core_init(synth_dsp_pingpong_core_t* core, float* left, float* right)
{
    core->left = left;
    core->right = right;
    core->delay = 0.0f;
    core->feedback = 0.0f;
    core->damping_left = 0.0f;
    core->damping_right = 0.0f;
    core->write_index = 0;
    core->filled = 0;
    core->first_block = 1;
}

void synth_dsp_pingpong_core(synth_dsp_pingpong_core_t* core, const float* in_left, const float* in_right,
                             float* out_left, float* out_right, float time, float feedback, float damping)
{
    if (core->left == nullptr || core->right == nullptr)
    {
        std::memset(out_left, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        std::memset(out_right, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        return;
    }
    const block_t b = begin_block(core->delay, core->feedback, core->first_block, time, feedback, damping);
    float* const lines[2] = {core->left, core->right};
    float damping_states[2] = {core->damping_left, core->damping_right};
    const float* const in[2] = {in_left, in_right};
    float* const out[2] = {out_left, out_right};
    render<2>(lines, damping_states, core->write_index, core->filled, b, in, out);
    core->damping_left = damping_states[0];
    core->damping_right = damping_states[1];
}

bool synth_dsp_clock_measure_begin(synth_dsp_clock_measure_t* m, uint8_t division, uint32_t clock_ticks,
                                   float tick_ms)
{
    if (division >= SYNTH_DSP_CLOCK_DIVISION_COUNT)
        return false;
    const bool boundary =
        m->blocks != 0 && uint64_t(clock_ticks - m->boundary_tick) >= synth_dsp_clock_divisions[division];
    const float measured = float(m->blocks) * 0.001f;
    if (boundary)
    {
        m->boundary_tick = clock_ticks;
        m->blocks = 0;
    }
    if (tick_ms > 0.0f)
    {
        const float seconds =
            synth_dsp_clamp(float(synth_dsp_clock_divisions[division]) * tick_ms * 0.001f, 0.0f, 1.0f);
        const bool changed = seconds != m->seconds;
        m->seconds = seconds;
        return changed;
    }
    if (boundary)
        m->seconds = synth_dsp_clamp(measured, 0.0f, 1.0f);
    return boundary;
}
