#include "engine/oscillators/physical/wind_voice.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/smoothing.h"
#include "engine/dsp/synth_dsp.h"
#include "engine/oscillators/osc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <tuple>
#include <type_traits>
#include <utility>

namespace
{

constexpr float pi = std::numbers::pi_v<float>;

constexpr float breath_smoothing = 0.9857073f;
constexpr float control_smoothing = 0.99712497f;
constexpr float dc1_pole = 0.99540627f;
constexpr float dc2_pole = 0.981625f;
constexpr float min_frequency = 0.00012207031f; // keeps the length target finite
constexpr float line_size = float(SYNTH_DSP_WIND_LINE);
constexpr uint32_t line_mask = SYNTH_DSP_WIND_LINE - 1;
constexpr int settle_blocks = 16; // blocks after a note-on in which the model settles in silence

// AM frequency ratios to the model frequency, by the preset's ratio index.
constexpr float ratio_table[24] = {
    1.0f / 8.0f, 9.0f / 64.0f, 5.0f / 32.0f, 1.0f / 6.0f, 3.0f / 16.0f, 5.0f / 24.0f, 1.0f / 4.0f, 9.0f / 32.0f,
    5.0f / 16.0f, 1.0f / 3.0f, 3.0f / 8.0f, 5.0f / 12.0f, 1.0f / 2.0f, 9.0f / 16.0f, 5.0f / 8.0f, 2.0f / 3.0f,
    3.0f / 4.0f, 5.0f / 6.0f, 1.0f, 9.0f / 8.0f, 5.0f / 4.0f, 4.0f / 3.0f, 3.0f / 2.0f, 5.0f / 3.0f,
};

// --- one voice, or one voice a lane --------------------------------------------------------------
//
// The sample loops' steps are written once over the sample type T: float for
// one voice, or a lane type V of engine/dsp/lanes.h for several voices side by
// side, one voice a lane. A comparison gives a mask_of<T>: a bool, or a lane
// mask. Where one voice branches, the lanes take the branch when any lane
// needs it and keep its result only in those lanes (`any`, then `select`); for
// one voice the mask is known to be true inside the branch and the select
// folds away. The helpers below are the only places where the two differ.

template <class T>
constexpr bool is_voice = std::is_same_v<T, float>;

template <class T>
using mask_of = decltype(std::declval<T>() < std::declval<T>());

// a where the mask is set, else b (the lane types' select, for one voice).
inline float select(bool mask, float a, float b)
{
    return mask ? a : b;
}

// Whether the mask is set (in any lane).
template <class T>
inline bool any(mask_of<T> mask)
{
    if constexpr (is_voice<T>)
        return mask;
#if defined(__SSE2__)
    else if constexpr (std::is_same_v<T, synth_dsp_f4_sse>)
        return _mm_movemask_epi8(mask.v) != 0;
#endif
    else if constexpr (requires { typename T::half; })
        return any<typename T::half>(mask.lo) || any<typename T::half>(mask.hi);
    else
    {
        int32_t m[T::width];
        mask.store(m);
        int32_t r = 0;
        for (int l = 0; l < T::width; ++l)
            r |= m[l];
        return r != 0;
    }
}

// Whether the mask is set in every lane.
template <class T>
inline bool all(mask_of<T> mask)
{
    if constexpr (is_voice<T>)
        return mask;
    else
        return !any<T>(mask ^ mask_of<T>::splat(-1));
}

// a != b (neither is NaN).
template <class T>
inline mask_of<T> differ(T a, T b)
{
    if constexpr (is_voice<T>)
        return a != b;
    else
        return (a < b) | (b < a);
}

// Either mask (in each lane).
template <class T>
inline mask_of<T> either(mask_of<T> a, mask_of<T> b)
{
    if constexpr (is_voice<T>)
        return a || b;
    else
        return a | b;
}

// 0 <= x < the line's size (false for NaN).
template <class T>
inline mask_of<T> on_line(T x)
{
    if constexpr (is_voice<T>)
        return x >= 0.0f && x < line_size;
    else
        return (x < T::splat(line_size)) & ((x < T::zero()) ^ mask_of<T>::splat(-1));
}

// Held within lo..hi, NaN to lo (synth_dsp_clamp).
template <class T>
inline T clamped(T x, float lo, float hi)
{
    if constexpr (is_voice<T>)
        return synth_dsp_clamp(x, lo, hi);
    else
        return synth_dsp_clamp4(x, lo, hi);
}

// x where it is above lo, else lo (NaN too): one maximum in the lanes.
template <class T>
inline T at_least(T x, float lo)
{
    if constexpr (is_voice<T>)
        return x > lo ? x : lo;
    else
        return max(x, T::splat(lo)); // max(a, b) is a > b ? a : b
}

template <class T>
inline T soft_clip(T x)
{
    if constexpr (is_voice<T>)
        return synth_dsp_soft_clip(x);
    else
        return synth_dsp_soft_clip4(x);
}

// The soft clip of an argument within -2.5..2.5.
template <class T>
inline T soft_clip_inside(T x)
{
    if constexpr (is_voice<T>)
        return synth_dsp_soft_clip_inside(x);
    else
        return synth_dsp_soft_clip4_inside(x);
}

// S(|x|).
template <class T>
inline T soft_clipped_size(T x)
{
    if constexpr (is_voice<T>)
        return synth_dsp_soft_clip(std::fabs(x));
    else
        return synth_dsp_soft_clip4(x.abs());
}

// synth_dsp_tan_approx.
template <class T>
inline T tan_approx(T x)
{
    if constexpr (is_voice<T>)
        return synth_dsp_tan_approx(x);
    else
    {
        const T x2 = x * x;
        return x * (1.0f + x2 * (0.31755f + 0.2033f * x2));
    }
}

// synth_dsp_flush.
template <class T>
inline T flushed(T x)
{
    if constexpr (is_voice<T>)
        return synth_dsp_flush(x);
    else
        return x.flushed(SYNTH_DSP_FLUSH_LEVEL);
}

// The bit pattern of a sample (of each lane).
template <class T>
inline auto bits_of(T x)
{
    if constexpr (is_voice<T>)
        return std::bit_cast<uint32_t>(x);
    else
        return x.bits();
}

// synth_dsp_wind_sqrt (lane by lane).
template <class T>
inline T wind_sqrt(T x)
{
    if constexpr (is_voice<T>)
        return synth_dsp_wind_sqrt(x);
    else
    {
        float a[T::width];
        x.store(a);
        for (float& y : a)
            y = synth_dsp_wind_sqrt(y);
        return T::load(a);
    }
}

// A + (B - A) t.
template <class T>
inline T interpolated(T a, T b, T t)
{
    return a + (b - a) * t;
}

// A table read at a lane's position (0..size - 1 with fraction) by
// interpolation between its point and the next: table(l) in lane l.
template <class V, class Table>
[[gnu::always_inline]] inline V table_read(Table table, V position)
{
    const typename V::ints i = position.truncated();
    const V f = position - V::from_ints(i);
    int32_t index[V::width];
    i.store(index);
    float a[V::width], b[V::width];
    for (int l = 0; l < V::width; ++l)
    {
        a[l] = table(l)[index[l]];
        b[l] = table(l)[index[l] + 1];
    }
    return interpolated(V::load(a), V::load(b), f);
}

// synth_dsp_sine_read.
inline float sine_of(float phase)
{
    return synth_dsp_sine_read(phase);
}

template <class V>
    requires(!is_voice<V>)
inline V sine_of(V phase)
{
    return table_read<V>([](int) { return synth_dsp_sine_table; }, phase * float(SYNTH_DSP_SINE_POINTS));
}

template <class T>
inline T smooth(T s, T target, float c)
{
    return (s - target) * c + target;
}

// A control smoothed towards `target` that its smoothing leaves where it is
// (on the target, or where single precision stalls next to it).
inline bool at_rest(float s, float target)
{
    return smooth(s, target, control_smoothing) == s;
}

// Where a control is not at rest on its target.
template <class T>
inline mask_of<T> moves(T s, T target, float c = control_smoothing)
{
    return differ(smooth(s, target, c), s);
}

// A smoothed control that steps only where it moves (`moves`, judged at the
// start of a block: a control at rest then stays there for the whole block).
// The lanes step only when one of them moves (a held chord rests in all).
template <class T>
inline void follow(T& s, T target, mask_of<T> moving, float c = control_smoothing)
{
    if constexpr (is_voice<T>)
    {
        if (moving)
            s = smooth(s, target, c);
    }
    else if (any<T>(moving))
        s = select(moving, smooth(s, target, c), s);
}

// A phase advanced by one step, wrapped past 1.
template <class T>
inline T wrapped(T phase)
{
    return select(phase > 1.0f, phase - 1.0f, phase);
}

// The LFOs' 128-point sine, sin(2 pi i / 128) for i = 0..128: every eighth
// point of the shared sine table, read with linear interpolation.
inline float lfo_read(float phase)
{
    const float x = phase * 128.0f;
    const int i = static_cast<int>(x);
    const float a = synth_dsp_sine_table[8 * i], b = synth_dsp_sine_table[8 * i + 8];
    return a + (b - a) * (x - static_cast<float>(i));
}

// Signed square x|x| of x = 2P - 1.
inline float signed_square(float p)
{
    const float x = 2.0f * p - 1.0f;
    return x * std::fabs(x);
}

// One rise-and-fall ramp of the block: the source value, advancing the ramp.
float ramp_step(synth_dsp_wind_ramp_t& r, bool note_on)
{
    if (note_on)
    {
        r.falling = 0;
        r.active = 1;
        r.counter = 0;
    }
    if (!r.active)
        return 0.0f;
    float x = float(r.counter) / (r.falling ? r.fall : r.rise);
    ++r.counter;
    const bool falling = r.falling != 0;
    if (x > 1.0f)
    {
        r.counter = 0;
        x = 1.0f;
        if (falling)
            r.active = 0;
        else
            r.falling = 1;
    }
    return falling ? 1.0f - x : x;
}


// --- line reads ----------------------------------------------------------------------------------

// A line's 4-point Hermite read and its linear read at position x (0 <= x <
// size): one voice reads its line, the lanes read lines[l] in lane l.
inline float hermite_read(const float* line, float x)
{
    return synth_dsp_wind_hermite(line, line_mask, x);
}

inline float linear_read(const float* line, float x)
{
    const uint32_t i = static_cast<uint32_t>(x);
    return interpolated(line[i & line_mask], line[(i + 1u) & line_mask], x - float(i));
}

// Whether every lane's four points lie on its line without wrapping around
// the ring (point indices 1..size - 3): then the lane's position lies on
// the line too.
template <class V>
[[gnu::always_inline]] inline bool points_inside(typename V::ints i)
{
    using I = typename V::ints;
    return all<V>((i > I::splat(0)) & (I::splat(int32_t(line_mask) - 1) > i));
}

// The Hermite read at positions whose points lie inside the line
// (points_inside of i, the truncated positions): each lane's points read
// without wrapping.
template <class V>
[[gnu::always_inline]] inline V hermite_read_inside(float* const* lines, V x, typename V::ints i)
{
    if constexpr (requires { typename V::half; })
        return {hermite_read_inside(lines, x.lo, i.lo), hermite_read_inside(lines + V::half::width, x.hi, i.hi)};
    int32_t index[V::width];
    i.store(index);
    V ym1, y0, y1, y2;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<V, synth_dsp_f4_sse>)
    {
        // Each lane's four points in one load, transposed into the point
        // vectors.
        __m128 points[4];
        for (int l = 0; l < 4; ++l)
            points[l] = _mm_loadu_ps(lines[l] + (index[l] - 1));
        _MM_TRANSPOSE4_PS(points[0], points[1], points[2], points[3]);
        ym1 = {points[0]};
        y0 = {points[1]};
        y1 = {points[2]};
        y2 = {points[3]};
    }
    else
#endif
    {
        float p[4][V::width];
        for (int l = 0; l < V::width; ++l)
        {
            const float* line = lines[l] + index[l];
            p[0][l] = line[-1];
            p[1][l] = line[0];
            p[2][l] = line[1];
            p[3][l] = line[2];
        }
        ym1 = V::load(p[0]);
        y0 = V::load(p[1]);
        y1 = V::load(p[2]);
        y2 = V::load(p[3]);
    }
    return synth_dsp_wind_hermite_points(ym1, y0, y1, y2, x - V::from_ints(i));
}

// The Hermite read at any positions on the line (0 <= x < size), wrapping
// around the ring where a lane's points do.
template <class V>
[[gnu::always_inline]] inline V hermite_read(float* const* lines, V x)
{
    if constexpr (requires { typename V::half; })
        return {hermite_read(lines, x.lo), hermite_read(lines + V::half::width, x.hi)};
    const typename V::ints i = x.truncated();
    if (points_inside<V>(i))
        return hermite_read_inside(lines, x, i);
    int32_t index[V::width];
    i.store(index);
    float p[4][V::width];
    for (int l = 0; l < V::width; ++l)
    {
        const uint32_t u = static_cast<uint32_t>(index[l]);
        const float* line = lines[l];
        p[0][l] = line[(u - 1u) & line_mask];
        p[1][l] = line[u & line_mask];
        p[2][l] = line[(u + 1u) & line_mask];
        p[3][l] = line[(u + 2u) & line_mask];
    }
    return synth_dsp_wind_hermite_points(V::load(p[0]), V::load(p[1]), V::load(p[2]), V::load(p[3]),
                                         x - V::from_ints(i));
}

template <class V>
[[gnu::always_inline]] inline V linear_read(float* const* lines, V x)
{
    if constexpr (requires { typename V::half; })
        return {linear_read(lines, x.lo), linear_read(lines + V::half::width, x.hi)};
    const typename V::ints i = x.truncated();
    int32_t index[V::width];
    i.store(index);
    float a[V::width], b[V::width];
    for (int l = 0; l < V::width; ++l)
    {
        const uint32_t u = static_cast<uint32_t>(index[l]);
        a[l] = lines[l][u & line_mask];
        b[l] = lines[l][(u + 1u) & line_mask];
    }
    return interpolated(V::load(a), V::load(b), x - V::from_ints(i));
}

// Read of a line `delay` samples before the write position: 4-point Hermite
// (at least 4 samples back) or linear. A position outside the line reads 0.
template <class T, class Line>
[[gnu::always_inline]] inline T line_read(Line line, T write, T delay, bool hermite)
{
    T x = write - (hermite ? at_least(delay, 4.0f) : delay);
    x = select(x < synth_dsp_splat<T>(0.0f), x + line_size, x);
    if constexpr (!is_voice<T>)
    {
        // Where every lane's points lie inside the line, its position lies
        // on the line: no test of the position.
        if (hermite)
        {
            const typename T::ints i = x.truncated();
            if (points_inside<T>(i))
                return hermite_read_inside(line, x, i);
        }
    }
    const mask_of<T> valid = on_line(x); // also NaN
    if constexpr (is_voice<T>)
    {
        if (!valid)
            return 0.0f;
    }
    else if (!all<T>(valid))
    {
        // Lanes off the line read 0 (from a safe position).
        x = select(valid, x, synth_dsp_splat<T>(0.0f));
        return select(valid, hermite ? hermite_read(line, x) : linear_read(line, x), synth_dsp_splat<T>(0.0f));
    }
    return hermite ? hermite_read(line, x) : linear_read(line, x);
}

// The jet's first-order allpass: gains jH in and jK out around coefficient k.
template <class T>
inline T jet_allpass(T& state, T in, T k, T jH, T jK)
{
    const T xj = jH * in;
    const T yj = (xj - state) * k;
    const T j = (yj + state) * jK;
    state = xj + yj;
    return j;
}

// The signals of one sample (or of one sample of each lane) a tap can take,
// by tap code: r1 + r2 (code 0), then codes 1..8. A tap reads them at its
// code, without a branch.
template <class T>
struct signals_t
{
    T by_code[9]; // r1 + r2, delta, radiated, flow, junction, line 1, r1, line-2 input, line 2

    T tap(uint8_t code) const { return by_code[code]; } // code 0..8

    // What the length modulation follows: a tap, or the soft-clipped size of
    // the pressure difference.
    T modulation_source(uint8_t code) const
    {
        return code >= 1 && code <= 8 ? by_code[code]
                                      : soft_clipped_size(2.5f * by_code[SYNTH_DSP_WIND_TAP_DIFFERENCE]);
    }
};
using loop_signals_t = signals_t<float>;

// --- body filters --------------------------------------------------------------------------------

template <class V>
struct body_lanes_t
{
    V s1, s2, g, h, g_plus_2r, two_r, frequency, cached_frequency;
};

// A body filter's state: one voice's, or a voice's a lane.
template <class T>
using body_of = std::conditional_t<is_voice<T>, synth_dsp_wind_body_filter_t, body_lanes_t<T>>;

template <class F>
auto body_fields(F& f)
{
    return std::tie(f.s1, f.s2, f.g, f.h, f.g_plus_2r, f.two_r, f.frequency, f.cached_frequency);
}

// Coefficients of a body filter at its smoothed frequency and damping 2R,
// where `changed`.
template <class T>
void body_coefficients(body_of<T>& f, T two_r, mask_of<T> changed)
{
    const T frequency = f.frequency;
    const T phi = frequency * (pi * 0.5f);
    const mask_of<T> below_1 = frequency < synth_dsp_splat<T>(1.0f);
    const T g = select(frequency < synth_dsp_splat<T>(0.5f), tan_approx(phi),
                       select(below_1, 1.0f / tan_approx(pi * 0.5f - phi), synth_dsp_splat<T>(1.0f)));
    const T h = select(below_1, 1.0f / (1.0f + g * (g + two_r)), synth_dsp_splat<T>(0.0f));
    f.g = select(changed, g, f.g);
    f.h = select(changed, h, f.h);
    f.two_r = select(changed, two_r, f.two_r);
    f.g_plus_2r = select(changed, g + two_r, f.g_plus_2r);
    f.cached_frequency = select(changed, frequency, f.cached_frequency);
}

// The body filters and their slots with the current note's first: swapped
// where `toggle` says the current one is the second (and back again).
template <class T>
void current_first(body_of<T> (&body)[2], T (&slots)[2], mask_of<T> toggle)
{
    if constexpr (is_voice<T>)
    {
        if (toggle)
        {
            std::swap(body[0], body[1]);
            std::swap(slots[0], slots[1]);
        }
    }
    else
    {
        auto a = std::tuple_cat(body_fields(body[0]), std::tie(slots[0]));
        auto b = std::tuple_cat(body_fields(body[1]), std::tie(slots[1]));
        [&]<size_t... i>(std::index_sequence<i...>) {
            ((std::tie(std::get<i>(a), std::get<i>(b)) =
                  std::make_pair(select(toggle, std::get<i>(b), std::get<i>(a)),
                                 select(toggle, std::get<i>(a), std::get<i>(b)))),
             ...);
        }(std::make_index_sequence<std::tuple_size_v<decltype(a)>>{});
    }
}

// Where a value smoothed towards `target` keeps its very bits.
template <class T>
inline bool rests(T s, T target, float c)
{
    return all<T>(bits_of(smooth(s, target, c)) == bits_of(s));
}

// Both body filters on a sample, the current one first (current_first),
// weighted by w_new against the other, mixed with the dry signal. Unless
// `settled` (body_settled), the filters' frequencies move and their
// coefficients follow them and the damping.
template <class T>
inline T body_mix(body_of<T> (&body)[2], const T (&slots)[2], bool settled, T w_new, T sample, T damping, T dry,
                  T lpg, T hpg, T bpg)
{
    if (!settled)
    {
        const T two_r = 2.0f * (1.0f - 1.02f * damping);
        for (int b2 = 0; b2 < 2; ++b2)
        {
            body_of<T>& f = body[b2];
            f.frequency = smooth(f.frequency, slots[b2], SYNTH_DSP_LEVEL_SMOOTHING);
            const mask_of<T> changed = either<T>(differ(f.frequency, f.cached_frequency), differ(two_r, f.two_r));
            if (any<T>(changed))
                body_coefficients<T>(f, two_r, changed);
        }
    }
    T lp[2], hp[2], bp[2];
    for (int b2 = 0; b2 < 2; ++b2)
    {
        body_of<T>& f = body[b2];
        hp[b2] = (sample - f.g_plus_2r * f.s1 - f.s2) * f.h;
        bp[b2] = f.s1 + f.g * hp[b2];
        lp[b2] = f.s2 + f.g * bp[b2];
        f.s1 = soft_clip(bp[b2] + f.g * hp[b2]);
        f.s2 = lp[b2] + f.g * bp[b2];
    }
    const T w_old = 1.0f - w_new;
    const T lp_mix = lp[0] * w_new + lp[1] * w_old;
    const T hp_mix = hp[0] * w_new + hp[1] * w_old;
    const T bp_mix = bp[0] * w_new + bp[1] * w_old;
    return dry * sample + lpg * lp_mix + hpg * hp_mix + bpg * bp_mix;
}

} // namespace

float synth_dsp_wind_correction(const synth_dsp_wind_preset_t* preset, const float* P, float pitch, float level)
{
    const synth_dsp_wind_correction_t& table = *preset->correction;
    const float low = float(preset->low_note), high = float(preset->high_note);
    float r = synth_dsp_clamp(pitch, low, high) - low;
    r = synth_dsp_clamp(r, 0.0f, float(SYNTH_DSP_WIND_CORRECTION_ROWS - 1));
    const int i = static_cast<int>(r);
    const int i2 = (i < SYNTH_DSP_WIND_CORRECTION_ROWS - 2 ? i : SYNTH_DSP_WIND_CORRECTION_ROWS - 2) + 1;
    int c0, c1;
    if (level <= P[50])
        c0 = 0, c1 = 1;
    else if (level <= P[51])
        c0 = 1, c1 = 2;
    else
        c0 = 2, c1 = 2;
    const float b0 = P[49 + c0], b1 = P[49 + c1];
    const float t = synth_dsp_clamp((level - b0) / (b1 - b0), 0.0f, 1.0f); // equal breakpoints: NaN, 0
    const float a = float(table[i][c0]) + float(table[i][c1] - table[i][c0]) * t;
    const float a2 = float(table[i2][c0]) + float(table[i2][c1] - table[i2][c0]) * t;
    return (a + (a2 - a) * (r - float(i))) * 0.01f;
}

float synth_dsp_wind_keymap_value(const synth_dsp_wind_keymap_t& e, float pitch)
{
    const int count = e.count;
    const float n = std::floor(pitch);
    int i = 0;
    if (!(n < float(e.notes[0])))
    {
        i = count - 1;
        for (int k = 1; k < count; ++k)
            if (float(e.notes[k]) > n)
            {
                i = k - 1;
                break;
            }
    }
    const int j = i + 1 < count ? i + 1 : count - 1;
    if (e.notes[i] == e.notes[j])
        return e.values[i];
    const float t = synth_dsp_clamp((pitch - float(e.notes[i])) / float(e.notes[j] - e.notes[i]), 0.0f, 1.0f);
    return e.values[i] + (e.values[j] - e.values[i]) * t;
}


float synth_dsp_wind_route_value(const synth_dsp_wind_route_t& r, const float* sources)
{
    const float u = sources[r.source];
    const float lo = r.bound_a < r.bound_b ? r.bound_a : r.bound_b;
    const float hi = r.bound_a < r.bound_b ? r.bound_b : r.bound_a;
    float t = synth_dsp_clamp((std::fabs(u) - lo) / (hi - lo), 0.0f, 1.0f); // equal bounds: NaN, 0
    if (r.bound_b < r.bound_a)
        t = 1.0f - t;
    if (u < 0.0f)
        t = -t;
    const float amount = synth_dsp_clamp(r.offset + r.scale * sources[r.scale_source], -1.0f, 1.0f);
    return amount * synth_dsp_curve_blend(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential, t, r.shape);
}

float synth_dsp_wind_frequency(float note)
{
    return synth_dsp_osc_note_increment(note);
}

float synth_dsp_wind_cutoff(float note)
{
    return synth_dsp_clamp(synth_dsp_wind_frequency(note), 1.0f / 2400.0f, 1.0f / 3.0f) * (2.0f * pi);
}

float synth_dsp_wind_sqrt(float x)
{
    return std::fabs(x) < 1.1754944e-38f ? 0.0f : std::sqrt(x);
}

void synth_dsp_wind_voice_reset(synth_dsp_wind_voice_t* s, void* work)
{
    std::memset(s, 0, sizeof *s);
    s->line1 = static_cast<float*>(work);
    s->line2 = s->line1 + SYNTH_DSP_WIND_LINE;
    std::memset(work, 0, SYNTH_DSP_WIND_WORK_SIZE);
    s->junction_h = 1.0f;
    s->junction_k_norm = 1.0f;
    s->junction_cached_k = 0.0f;
    for (synth_dsp_wind_body_filter_t& f : s->body)
    {
        f.g = 1.0f;
        f.cached_frequency = -1.0f; // computed at the first sample
    }
    s->loss_cached_cutoff = -1.0f;
    for (synth_dsp_wind_ramp_t& r : s->ramps)
    {
        r.rise = 1.0f;
        r.fall = 1.0f;
    }
    s->release_length = 1.0f;
    // A fresh voice starts released: at level 0 its gain target stays 0, so
    // the first note-on rises from silence after its settling blocks.
    s->release_counter = 0xFFFFFFFFu;
    s->edge_frequency = 0.001f;
    s->blocks_since_note_on = 65535;
    s->quiet_samples = uint32_t(SYNTH_DSP_WIND_LINE); // the lines were just cleared
}

namespace
{

// What a block fixes for the sample loops: one voice's (T = float), or a
// voice's a lane.
template <class T>
struct sample_constants_t
{
    // The pressure source.
    T B; // breath target
    T w_noise1, w_noise2; // one-pole coefficients
    T f;                  // model frequency, cycles per sample
    T am_frequency, am_target, noise_amount, note_depth, bias;
    mask_of<T> noisy, note_modulated; // terms that are not exactly neutral this block
    // The loop.
    T loss_target, loss_mix, g13, g14, valve_offset, valve_slope, valve_slope1, bypass_target, flow_target;
    T drive_pre, drive_post, w_rad1, w_rad2, w_tap, k_target, depth_target;
    T N; // length target
    T share2_target, line1_target, previous_length, crossfade_step, mix_target;
    T damping_target, dry_target, lp_target, hp_target, bp_target;
    T slots[2];        // body-filter frequencies
    mask_of<T> toggle; // the body filter of the current note is the second
    // The preset's: the same in every lane.
    bool mode1; // inverse-fourth-power valve
    bool hermite, body_enabled;
    uint8_t tap_a, tap_b, tap_m;
};

// The fields that differ from voice to voice, in one order.
template <class T>
auto voice_constants(sample_constants_t<T>& k)
{
    return std::tie(k.B, k.w_noise1, k.w_noise2, k.f, k.am_frequency, k.am_target, k.noise_amount, k.note_depth,
                    k.bias, k.noisy, k.note_modulated, k.loss_target, k.loss_mix, k.g13, k.g14, k.valve_offset,
                    k.valve_slope, k.valve_slope1, k.bypass_target, k.flow_target, k.drive_pre, k.drive_post,
                    k.w_rad1, k.w_rad2, k.w_tap, k.k_target, k.depth_target, k.N, k.share2_target, k.line1_target,
                    k.previous_length, k.crossfade_step, k.mix_target, k.damping_target, k.dry_target, k.lp_target,
                    k.hp_target, k.bp_target, k.slots[0], k.slots[1], k.toggle);
}

// What the block set-up hands the sample loops and the block tails: the
// block's targets, coefficients and constants.
struct block_t : sample_constants_t<float>
{
    float level, pitch;
    bool note_on;
    bool edge;            // the note lies outside the preset's range
    float in_range_level; // the level, 0 at an edge note
    float level_offset;   // level-dependent pitch offset in semitones
    bool settling;        // within the blocks after a note-on in which the model settles
    bool mute;
};

// The pressure source's state (nothing of it hears the loop).
template <class T>
struct source_t
{
    T p; // breath
    T nlp1, nlp2, am_phase, note_phase, am_depth;
};

template <class T>
auto source_fields(source_t<T>& S)
{
    return std::tie(S.p, S.nlp1, S.nlp2, S.am_phase, S.note_phase, S.am_depth);
}

// The loop's state.
template <class T>
struct loop_state_t
{
    T d1, d2; // the line reads
    T loss_cutoff, loss_cached, loss_a, loss_state, dc1, previous_y;
    T bypass, flow, rlp1, rlp2;
    T kc, k_cached, jK, jH, jstate;
    T tlp, mod_depth, dc2, previous_product;
    T length_target, share1, share2;
    T crossfade;
    mask_of<T> crossfading;
    T mix;
    T damping, dry, lpg, hpg, bpg;
    body_of<T> body[2];
};

template <class T>
auto loop_fields(loop_state_t<T>& L)
{
    return std::tuple_cat(std::tie(L.d1, L.d2, L.loss_cutoff, L.loss_cached, L.loss_a, L.loss_state, L.dc1,
                                   L.previous_y, L.bypass, L.flow, L.rlp1, L.rlp2, L.kc, L.k_cached, L.jK, L.jH,
                                   L.jstate, L.tlp, L.mod_depth, L.dc2, L.previous_product, L.length_target,
                                   L.share1, L.share2, L.crossfade, L.crossfading, L.mix, L.damping, L.dry, L.lpg,
                                   L.hpg, L.bpg),
                          body_fields(L.body[0]), body_fields(L.body[1]));
}

// One voice's delay lines, written at W after each sample's reads.
struct voice_lines_t
{
    float* line1;
    float* line2;
    uint32_t W;
    uint32_t written; // bits of every value written into the lines this block

    float position() const { return float(W); }
    void store(float j, float c)
    {
        line1[W] = j;
        line2[W] = c;
        W = (W + 1u) & line_mask;
    }
};

// The loop's state of one voice: local copies of the voice's fields (the
// delay lines and the output are the only memory the loops write); they go
// back after it.
struct loop_t : source_t<float>, loop_state_t<float>
{
    voice_lines_t lines;
};

// --- block set-up --------------------------------------------------------------------------------

// The gate of the block; true on a note-on.
bool gate_step(synth_dsp_wind_voice_t* s, float level, float pitch)
{
    const uint8_t gate = (level > 0.0f && pitch > 0.0f) ? 1 : 0;
    const bool note_on = gate && !s->gate;
    s->gate = gate;
    return note_on;
}

// The preset's parameters with its key map applied.
void keyed_parameters(const synth_dsp_wind_preset_t* preset, float pitch, float* P)
{
    std::memcpy(P, preset->params, sizeof(float) * SYNTH_DSP_WIND_PARAMS);
    if (preset->keymap != nullptr)
        for (int k = 0; k < preset->keymap_count; ++k)
        {
            const synth_dsp_wind_keymap_t& e = preset->keymap[k];
            if (e.count > 0 && e.count <= 8 && e.target < SYNTH_DSP_WIND_PARAMS)
                P[e.target] += synth_dsp_wind_keymap_value(e, pitch);
        }
}

// The 21 sources the routes read, advancing the ramps and the LFOs.
void route_sources(synth_dsp_wind_voice_t* s, const synth_dsp_wind_input_t* in, const float* controls, bool note_on,
                   float* src)
{
    src[SYNTH_DSP_WIND_SOURCE_ZERO] = 0.0f;
    src[SYNTH_DSP_WIND_SOURCE_LEVEL] = in->level;
    src[SYNTH_DSP_WIND_SOURCE_PITCH] = in->pitch;
    src[SYNTH_DSP_WIND_SOURCE_BEND] = in->bend;
    src[SYNTH_DSP_WIND_SOURCE_BEND_ABS] = std::fabs(in->bend);
    src[SYNTH_DSP_WIND_SOURCE_BEND_UP] = in->bend > 0.0f ? in->bend : 0.0f;
    src[SYNTH_DSP_WIND_SOURCE_BEND_DOWN] = in->bend > 0.0f ? 0.0f : -in->bend;
    src[SYNTH_DSP_WIND_SOURCE_RAMP1] = ramp_step(s->ramps[0], note_on);
    src[SYNTH_DSP_WIND_SOURCE_RAMP2] = ramp_step(s->ramps[1], note_on);
    for (int l = 0; l < 2; ++l)
    {
        float p = s->lfo_phase[l] + s->lfo_increment[l];
        if (p >= 1.0f)
            p -= 1.0f;
        s->lfo_phase[l] = p;
        const float v = lfo_read(p);
        src[SYNTH_DSP_WIND_SOURCE_LFO1 + 2 * l] = v;
        src[SYNTH_DSP_WIND_SOURCE_LFO1_ABS + 2 * l] = std::fabs(v);
    }
    for (int c = 0; c < SYNTH_DSP_WIND_CONTROLS; ++c)
        src[SYNTH_DSP_WIND_SOURCE_CONTROL0 + c] = controls[c];
}

// The routes added to their targets, then every parameter clamped to 0..1.
void routed_parameters(const synth_dsp_wind_preset_t* preset, const float* src, float* P)
{
    if (preset->routes != nullptr)
        for (int k = 0; k < preset->route_count; ++k)
        {
            const synth_dsp_wind_route_t& r = preset->routes[k];
            if (r.source != 0 && r.source < SYNTH_DSP_WIND_SOURCES && r.target < SYNTH_DSP_WIND_PARAMS &&
                r.scale_source < SYNTH_DSP_WIND_SOURCES)
                P[r.target] += synth_dsp_wind_route_value(r, src);
        }
    for (int i = 0; i < SYNTH_DSP_WIND_PARAMS; ++i)
        P[i] = synth_dsp_clamp(P[i], 0.0f, 1.0f);
}

// Ramp lengths and LFO rates for the next block.
void next_block_rates(synth_dsp_wind_voice_t* s, const float* P)
{
    s->ramps[0].rise = synth_dsp_fast_exp2(13.0f * P[31]) + 1.0f;
    s->ramps[0].fall = synth_dsp_fast_exp2(13.0f * P[32]) + 1.0f;
    s->ramps[1].rise = synth_dsp_fast_exp2(13.0f * P[33]) + 1.0f;
    s->ramps[1].fall = synth_dsp_fast_exp2(13.0f * P[34]) + 1.0f;
    s->lfo_increment[0] = synth_dsp_fast_exp2(13.0f * P[35] - 13.0130005f);
    s->lfo_increment[1] = synth_dsp_fast_exp2(13.0f * P[36] - 13.0130005f);
}

// Tuning correction, level offset, model frequency, the filter coefficients,
// the drive, and the AM and body-filter frequencies. Returns the body filters'
// frequency for this note.
float frequencies(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, const float* P, block_t& k)
{
    const float correction =
        preset->correction != nullptr ? synth_dsp_wind_correction(preset, P, k.pitch, k.level) : 0.0f;
    k.level_offset = 48.0f * ((2.0f * P[9] - 1.0f) * k.level + (2.0f * P[8] - 1.0f));
    const float model_pitch = synth_dsp_clamp(k.pitch + correction + k.level_offset, 1.0f, 127.0f);
    k.f = synth_dsp_wind_frequency(model_pitch);
    if (k.f < min_frequency)
        k.f = min_frequency;

    k.w_noise1 = synth_dsp_wind_cutoff(103.0f * P[6] + 24.0f);
    k.w_noise2 = synth_dsp_wind_cutoff(103.0f * P[7] + 24.0f);
    k.w_rad1 = synth_dsp_wind_cutoff(103.0f * P[23] + 24.0f);
    k.w_rad2 = synth_dsp_wind_cutoff(103.0f * P[24] + 24.0f);
    k.w_tap = synth_dsp_wind_cutoff(127.0f * P[26]);
    s->drive_input = 0.64100003f + 0.558f * P[22];
    s->drive_output = 1.7590001f - 0.558f * P[22];

    k.am_frequency = P[12] > 0.0f ? synth_dsp_wind_frequency(127.0f * P[12])
                                  : k.f * ratio_table[preset->ratio_index < 24 ? preset->ratio_index : 0];
    return synth_dsp_wind_frequency(synth_dsp_clamp(model_pitch - 48.0f + 96.0f * P[43], 1.0f, 127.0f));
}

// Length target, the settling blocks after a note-on, the mute, and a note
// change: the crossfade from the previous length and the body filters'
// swap. `f2` is the body filters' frequency for this note.
void note_change(synth_dsp_wind_voice_t* s, const synth_dsp_wind_input_t* in, const float* P, float f2, block_t& k)
{
    k.N = 1.0f / k.f - 1.0f;
    const uint32_t b = k.note_on ? 0u : s->blocks_since_note_on;
    s->blocks_since_note_on = b < 0xFFFFFFFFu ? b + 1u : b;
    k.settling = b < uint32_t(settle_blocks);
    k.mute = k.N > line_size || k.settling;

    bool changed = false;
    if (!in->glide && (in->note != s->last_note || s->change_pending))
    {
        if (s->crossfading)
            s->change_pending = 1;
        else
        {
            s->change_pending = 0;
            if (s->last_note != 0)
            {
                s->crossfade = 0.0f;
                s->crossfading = 1;
            }
            s->previous_length = s->length;
            s->body_toggle ^= 1;
            s->length_target = k.N;
            changed = true;
        }
    }
    s->last_note = in->note;
    if (k.settling)
        s->length_target = k.N;

    // The current note's body filter moves to the new frequency, the other
    // one holds the previous note's.
    k.toggle = s->body_toggle != 0;
    k.slots[s->body_toggle] = f2;
    k.slots[1 - s->body_toggle] = s->body_pitch;
    if (changed)
        s->body_pitch = f2;
    k.previous_length = s->previous_length;

    const float X = k.settling ? P[42] : P[41];
    k.crossfade_step = 0.000020833333f / (0.09900001f * X + 0.001f);
}

// The breath target and the constants of the sample loop.
void loop_constants(const synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, const float* P,
                    block_t& k)
{
    k.B = synth_dsp_curve_blend(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential, k.in_range_level, P[1]);
    k.bias = 2.0f * P[2] - 1.0f;
    k.g13 = 2.0f * P[13] - 1.0f;
    k.g14 = 2.0f * P[14] - 1.0f;
    k.valve_offset = 2.0f * P[19] - 1.0f;
    k.valve_slope = 2.0f * P[20] - 1.0f;
    k.mode1 = preset->valve_mode == 1;
    k.valve_slope1 = 4.0f * k.valve_slope + 1.0f;
    k.loss_target = synth_dsp_wind_frequency(103.0f * P[15] + 24.0f);
    k.am_target = P[11] * P[11];
    k.dry_target = signed_square(P[45]);
    k.lp_target = signed_square(P[46]);
    k.hp_target = signed_square(P[47]);
    k.bp_target = signed_square(P[48]);
    k.line1_target = preset->line1_length_source ? P[28] : 1.0f - P[27];
    k.bypass_target = 2.0f * P[17] - 1.0f;
    k.flow_target = 2.0f * P[18] - 1.0f;
    k.k_target = 2.0f * P[29] - 1.0f;
    k.mix_target = 2.0f * P[30] - 1.0f;
    k.drive_pre = (P[21] + 1.0f) * s->drive_input;
    k.drive_post = s->drive_output;
    k.hermite = preset->interpolation == 0;
    k.body_enabled = preset->body_filter != 0;
    k.tap_a = preset->tap_a <= 8 ? preset->tap_a : 0;
    k.tap_b = preset->tap_b <= 8 ? preset->tap_b : 0;
    k.tap_m = preset->modulation_tap;
    k.noisy = P[4] != 0.0f;
    k.note_modulated = P[10] != 0.0f;
    k.noise_amount = P[4];
    k.note_depth = P[10];
    k.loss_mix = P[16];
    k.depth_target = P[25];
    k.share2_target = P[27];
    k.damping_target = P[44];
}

// --- the loop's state ----------------------------------------------------------------------------

loop_t load_loop(const synth_dsp_wind_voice_t* s)
{
    loop_t L;
    L.p = s->breath;
    L.nlp1 = s->noise_lp1, L.nlp2 = s->noise_lp2;
    L.rlp1 = s->radiation_lp1, L.rlp2 = s->radiation_lp2;
    L.tlp = s->tap_lp;
    L.am_phase = s->am_phase, L.note_phase = s->note_phase, L.am_depth = s->am_depth;
    L.d1 = s->d1, L.d2 = s->d2;
    L.loss_cutoff = s->loss_cutoff, L.loss_cached = s->loss_cached_cutoff, L.loss_a = s->loss_a;
    L.loss_state = s->loss_state, L.dc1 = s->dc1, L.previous_y = s->previous_loss_output;
    L.bypass = s->bypass_gain, L.flow = s->flow_gain;
    L.kc = s->junction_coefficient, L.k_cached = s->junction_cached_k;
    L.jK = s->junction_k_norm, L.jH = s->junction_h, L.jstate = s->junction_state;
    L.mod_depth = s->modulation_depth, L.dc2 = s->dc2, L.previous_product = s->previous_product;
    L.length_target = s->length_target;
    L.share1 = s->line1_share, L.share2 = s->line2_share;
    L.crossfade = s->crossfade;
    L.crossfading = s->crossfading != 0;
    L.mix = s->output_mix;
    L.damping = s->damping, L.dry = s->dry_gain, L.lpg = s->lp_gain, L.hpg = s->hp_gain, L.bpg = s->bp_gain;
    L.body[0] = s->body[0];
    L.body[1] = s->body[1];
    L.lines = {s->line1, s->line2, s->write, 0};
    return L;
}

// The loop's state back into the voice, decaying values flushed to zero, with
// the block's filter coefficients and the count of quiet samples.
void store_loop(synth_dsp_wind_voice_t* s, loop_t& L, const block_t& k)
{
    if (L.lines.written != 0)
        s->quiet_samples = 0;
    else if (s->quiet_samples < uint32_t(SYNTH_DSP_WIND_LINE))
        s->quiet_samples += uint32_t(SYNTH_DSP_BLOCK);
    s->breath = synth_dsp_flush(L.p);
    s->noise_lp1 = synth_dsp_flush(L.nlp1);
    s->noise_lp2 = synth_dsp_flush(L.nlp2);
    s->radiation_lp1 = synth_dsp_flush(L.rlp1);
    s->radiation_lp2 = synth_dsp_flush(L.rlp2);
    s->tap_lp = synth_dsp_flush(L.tlp);
    s->am_phase = L.am_phase;
    s->note_phase = L.note_phase;
    s->am_depth = synth_dsp_flush(L.am_depth);
    s->d1 = synth_dsp_flush(L.d1);
    s->d2 = synth_dsp_flush(L.d2);
    s->loss_cutoff = L.loss_cutoff;
    s->loss_cached_cutoff = L.loss_cached;
    s->loss_a = L.loss_a;
    s->loss_state = synth_dsp_flush(L.loss_state);
    s->dc1 = synth_dsp_flush(L.dc1);
    s->previous_loss_output = synth_dsp_flush(L.previous_y);
    s->bypass_gain = synth_dsp_flush(L.bypass);
    s->flow_gain = synth_dsp_flush(L.flow);
    s->junction_coefficient = synth_dsp_flush(L.kc);
    s->junction_cached_k = L.k_cached;
    s->junction_k = L.k_cached;
    s->junction_k_norm = L.jK;
    s->junction_h = L.jH;
    s->junction_state = synth_dsp_flush(L.jstate);
    s->modulation_depth = synth_dsp_flush(L.mod_depth);
    s->dc2 = synth_dsp_flush(L.dc2);
    s->previous_product = synth_dsp_flush(L.previous_product);
    s->length_target = L.length_target;
    s->length = L.length_target;
    s->line1_share = synth_dsp_flush(L.share1);
    s->line2_share = synth_dsp_flush(L.share2);
    s->crossfade = L.crossfade;
    s->crossfading = L.crossfading ? 1 : 0;
    s->output_mix = synth_dsp_flush(L.mix);
    s->damping = synth_dsp_flush(L.damping);
    s->dry_gain = synth_dsp_flush(L.dry);
    s->lp_gain = synth_dsp_flush(L.lpg);
    s->hp_gain = synth_dsp_flush(L.hpg);
    s->bp_gain = synth_dsp_flush(L.bpg);
    for (int b2 = 0; b2 < 2; ++b2)
    {
        L.body[b2].s1 = synth_dsp_flush(L.body[b2].s1);
        L.body[b2].s2 = synth_dsp_flush(L.body[b2].s2);
        s->body[b2] = L.body[b2];
    }
    s->write = L.lines.W;
    s->noise_lp1_coefficient = k.w_noise1;
    s->noise_lp2_coefficient = k.w_noise2;
    s->radiation_lp1_coefficient = k.w_rad1;
    s->radiation_lp2_coefficient = k.w_rad2;
    s->tap_lp_coefficient = k.w_tap;
}

// At rest: the lines hold zeros (nothing but zeros went in for a whole line
// length), no breath, the loop's filters at zero and every smoothed control on
// a value its smoothing keeps. Then the valve passes nothing, the lines stay
// silent and every loop signal is a constant of the block; only the noise
// filters, the phases, the modulation tap and the body filters still move.
bool at_rest_block(const synth_dsp_wind_voice_t* s, const loop_t& L, const block_t& k, const float* P)
{
    const bool body_at_rest =
        !k.body_enabled ||
        (at_rest(L.damping, P[44]) && at_rest(L.dry, k.dry_target) && at_rest(L.lpg, k.lp_target) &&
         at_rest(L.hpg, k.hp_target) && at_rest(L.bpg, k.bp_target));
    return s->quiet_samples >= uint32_t(SYNTH_DSP_WIND_LINE) && L.p == 0.0f && k.B == 0.0f && L.d1 == 0.0f &&
           L.d2 == 0.0f && L.loss_state == 0.0f && L.dc1 == 0.0f && L.previous_y == 0.0f && L.jstate == 0.0f &&
           L.rlp1 == 0.0f && L.rlp2 == 0.0f && !L.crossfading && at_rest(L.am_depth, k.am_target) &&
           at_rest(L.loss_cutoff, k.loss_target) && L.loss_cutoff == L.loss_cached &&
           at_rest(L.bypass, k.bypass_target) && at_rest(L.flow, k.flow_target) && at_rest(L.kc, k.k_target) &&
           synth_dsp_clamp(L.kc, -0.999f, 0.999f) == L.k_cached && at_rest(L.mod_depth, P[25]) &&
           at_rest(L.length_target, k.N) && at_rest(L.share2, P[27]) && at_rest(L.share1, k.line1_target) &&
           at_rest(L.mix, k.mix_target) && body_at_rest;
}

// --- stages of a sample --------------------------------------------------------------------------
//
// Each stage on one voice (T = float, the loop's state in a loop_t) or on a
// voice a lane.

// Which controls move this block, and what stays fixed for its length.
template <class T>
struct moving_t
{
    mask_of<T> breath, am, loss, bypass, flow, k, depth, length, share2, share1, mix;
    bool loop_moves;   // a control of the loop moves (one of those from `loss` on)
    bool loss_fixed;   // the loss filter keeps its coefficient
    bool key_fixed;    // the junction keeps its coefficient
    bool body_settled; // the body filters' controls, frequencies and coefficients rest
    bool breathing;    // every lane has breath at every sample (known to the lanes only)
};

// Whether the body filters' controls and frequencies rest to the bit and
// their coefficients are those of that frequency and damping: then every
// sample of the block leaves them as they are.
template <class T>
bool body_settled(const loop_state_t<T>& L, const sample_constants_t<T>& k)
{
    if (!rests(L.damping, k.damping_target, control_smoothing) || !rests(L.dry, k.dry_target, control_smoothing) ||
        !rests(L.lpg, k.lp_target, control_smoothing) || !rests(L.hpg, k.hp_target, control_smoothing) ||
        !rests(L.bpg, k.bp_target, control_smoothing))
        return false;
    const T two_r = 2.0f * (1.0f - 1.02f * L.damping);
    for (int b2 = 0; b2 < 2; ++b2)
    {
        const body_of<T>& f = L.body[b2];
        if (!rests(f.frequency, k.slots[b2], SYNTH_DSP_LEVEL_SMOOTHING) ||
            any<T>(either<T>(differ(f.frequency, f.cached_frequency), differ(two_r, f.two_r))))
            return false;
    }
    return true;
}

template <class T>
moving_t<T> moving_controls(const source_t<T>& S, const loop_state_t<T>& L, const sample_constants_t<T>& k)
{
    moving_t<T> m;
    m.breath = moves(S.p, k.B, breath_smoothing);
    m.am = moves(S.am_depth, k.am_target);
    m.loss = moves(L.loss_cutoff, k.loss_target);
    m.bypass = moves(L.bypass, k.bypass_target);
    m.flow = moves(L.flow, k.flow_target);
    m.k = moves(L.kc, k.k_target);
    m.depth = moves(L.mod_depth, k.depth_target);
    m.length = moves(L.length_target, k.N);
    m.share2 = moves(L.share2, k.share2_target);
    m.share1 = moves(L.share1, k.line1_target);
    m.mix = moves(L.mix, k.mix_target);
    m.loop_moves =
        any<T>(m.loss | m.bypass | m.flow | m.k | m.depth | m.length | m.share2 | m.share1 | m.mix);
    m.loss_fixed = !any<T>(m.loss | differ(L.loss_cutoff, L.loss_cached));
    m.key_fixed = !any<T>(m.k | differ(clamped(L.kc, -0.999f, 0.999f), L.k_cached));
    m.body_settled = k.body_enabled && body_settled(L, k);
    m.breathing = false;
    return m;
}

// A white sample of the noise from a shared random draw.
inline float white_of(uint32_t draw)
{
    return float(draw) * 4.656612873e-10f - 1.0f;
}

// The pressure source's sample: the breath, the noise filters on a white
// sample (the band-pass is their difference), the AM depth and the phases.
template <class T>
inline void source_step(source_t<T>& S, const sample_constants_t<T>& k, const moving_t<T>& m, T white)
{
    follow(S.p, k.B, m.breath, breath_smoothing);
    S.nlp1 = S.nlp1 + (white - S.nlp1) * k.w_noise1;
    S.nlp2 = S.nlp2 + (S.nlp1 - S.nlp2) * k.w_noise2;
    S.am_phase = wrapped(S.am_phase + k.am_frequency);
    follow(S.am_depth, k.am_target, m.am);
    S.note_phase = wrapped(S.note_phase + k.f);
}

// The noise band bent by the curve of P5 (synth_dsp_curve_blend between the
// logarithmic and the exponential table): one voice takes P5, the lanes the
// tables and weight it picks in each lane.
inline float noise_curve(float b, float shape)
{
    return synth_dsp_curve_blend(synth_dsp_curve_logarithmic, synth_dsp_curve_exponential, b, shape);
}

template <class V>
struct lane_curve_t
{
    const float* lower[V::width];
    const float* upper[V::width];
    V weight;
};

template <class V>
inline V noise_curve(V b, const lane_curve_t<V>& c)
{
    const typename V::ints negative = b < V::zero();
    const V a = select(negative, -b, b);
    const V position = select(a > 1.0f, V::splat(1.0f), a) * 63.0f;
    const V lo = table_read<V>([&](int l) { return c.lower[l]; }, position);
    const V hi = table_read<V>([&](int l) { return c.upper[l]; }, position);
    const V y = lo + (hi - lo) * c.weight;
    return select(negative, -y, y);
}

// The mouth pressure: the breath shaped by noise, AM and the note-rate
// modulation, plus the bias.
template <class T, class Curve>
inline T mouth_pressure(const source_t<T>& S, const sample_constants_t<T>& k, const Curve& curve)
{
    T noise_factor = synth_dsp_splat<T>(1.0f);
    if (any<T>(k.noisy))
        noise_factor = select(k.noisy, 1.0f + k.noise_amount * noise_curve(S.nlp1 - S.nlp2, curve), noise_factor);
    T am_factor = synth_dsp_splat<T>(1.0f);
    const mask_of<T> am_on = differ(S.am_depth, synth_dsp_splat<T>(0.0f));
    if (any<T>(am_on))
        am_factor = select(am_on, 1.0f + S.am_depth * sine_of(S.am_phase), am_factor);
    T note_factor = synth_dsp_splat<T>(1.0f);
    if (any<T>(k.note_modulated))
        note_factor = select(k.note_modulated, 1.0f + k.note_depth * sine_of(S.note_phase), note_factor);
    return note_factor * am_factor * S.p * noise_factor + k.bias;
}

// The modulation tap's low-pass and DC blocker on the tap's signal `mt`;
// returns the blocker's output.
template <class T>
inline T modulation_step(loop_state_t<T>& L, const sample_constants_t<T>& k, T mt)
{
    L.tlp = L.tlp + (mt - L.tlp) * k.w_tap;
    const T product = L.tlp * L.mod_depth;
    L.dc2 = dc2_pole * L.dc2 + (product - L.previous_product);
    L.previous_product = product;
    return L.dc2;
}

// The loss filter on the previous line-1 read: an allpass at the smoothed
// cutoff, mixed in by P16.
template <class T>
inline T loss_filter(loop_state_t<T>& L, const sample_constants_t<T>& k, const moving_t<T>& m)
{
    const mask_of<T> recompute = differ(L.loss_cutoff, L.loss_cached);
    if (!m.loss_fixed && any<T>(recompute))
    {
        const T t = tan_approx(clamped(L.loss_cutoff, 1.0f / 2400.0f, 1.0f / 3.0f) * pi);
        L.loss_a = select(recompute, (t - 1.0f) / (t + 1.0f), L.loss_a);
        L.loss_cached = select(recompute, L.loss_cutoff, L.loss_cached);
    }
    const T v = L.d1 - L.loss_a * L.loss_state;
    const T allpass = L.loss_state + L.loss_a * v;
    L.loss_state = v;
    return L.d1 + ((allpass + L.d1) * 0.5f - L.d1) * k.loss_mix;
}

// The valve's flow at breath `p`, pressure difference `delta` and mouth
// pressure `cm` (none without breath).
template <class T>
inline T valve(const loop_state_t<T>& L, const sample_constants_t<T>& k, const moving_t<T>& m, T p, T delta, T cm)
{
    const mask_of<T> breathing = p > 0.0f;
    if (!m.breathing && !any<T>(breathing))
        return synth_dsp_splat<T>(0.0f);
    T g;
    if (k.mode1)
    {
        const T base = (delta + k.valve_offset) * k.valve_slope1 + 0.75f;
        const T b2 = base * base;
        g = clamped(1.0f / (b2 * b2), 0.01f, 0.98f);
    }
    else
    {
        const T ev = clamped(delta * k.valve_slope + k.valve_offset, -1.0f, 1.0f);
        g = (soft_clip_inside(2.0f * ev + 0.5f) + ev) * 0.5f; // argument within -1.5..2.5
    }
    const T flow = L.flow * g * delta + L.bypass * cm;
    return m.breathing ? flow : select(breathing, flow, synth_dsp_splat<T>(0.0f));
}

// The flow driven and band-passed by the two radiation low-passes.
template <class T>
inline T radiate(loop_state_t<T>& L, const sample_constants_t<T>& k, T u)
{
    const T xd = soft_clip(u * k.drive_pre);
    L.rlp1 = L.rlp1 + (xd * k.drive_post - L.rlp1) * k.w_rad1;
    L.rlp2 = L.rlp2 + (L.rlp1 - L.rlp2) * k.w_rad2;
    return L.rlp1 - L.rlp2;
}

// The scattering junction at the smoothed coefficient.
template <class T>
inline T junction(loop_state_t<T>& L, const sample_constants_t<T>& k, const moving_t<T>& m, T radiated, T r1, T r2)
{
    const T kj = clamped(L.kc, -0.999f, 0.999f);
    const mask_of<T> rekey = differ(kj, L.k_cached);
    if (!m.key_fixed && any<T>(rekey))
    {
        L.jK = select(rekey, wind_sqrt((1.0f + kj) / (1.0f - kj)), L.jK);
        L.jH = select(rekey, wind_sqrt((1.0f - kj) / (1.0f + kj)), L.jH);
        L.k_cached = select(rekey, kj, L.k_cached);
    }
    return jet_allpass(L.jstate, radiated + (k.mode1 ? r2 : -r1), kj, L.jH, L.jK);
}

// The reads of both lines at the modulated lengths, crossfaded from the
// previous length after a note change. Returns the new length's weight.
template <class T, class Lines>
[[gnu::always_inline]] inline T read_lines(loop_state_t<T>& L, const Lines& lines, const sample_constants_t<T>& k,
                                           T M)
{
    const T write = lines.position();
    const T LM = L.length_target * M;
    T n1 = line_read(lines.line1, write, LM * L.share1, k.hermite);
    T n2 = line_read(lines.line2, write, LM * L.share2, k.hermite);
    T w_new = synth_dsp_splat<T>(1.0f);
    if (any<T>(L.crossfading))
    {
        const T q = L.crossfade;
        const T q1 = 1.0f - q;
        const T wn = q + 0.25f * (q * q - q);
        const T wo = q1 + 0.25f * (q1 * q1 - q1);
        const T LpM = k.previous_length * M;
        n1 = select(L.crossfading, wo * line_read(lines.line1, write, LpM * L.share1, k.hermite) + wn * n1, n1);
        n2 = select(L.crossfading, wo * line_read(lines.line2, write, LpM * L.share2, k.hermite) + wn * n2, n2);
        w_new = select(L.crossfading, wn, w_new);
        L.crossfade = select(L.crossfading, q + k.crossfade_step, L.crossfade);
        L.crossfading = L.crossfading & (L.crossfade < synth_dsp_splat<T>(1.0f));
    }
    L.d1 = n1;
    L.d2 = n2;
    return w_new;
}

template <class T, class Lines>
inline void write_lines(Lines& lines, T j, T c)
{
    const T jw = flushed(j), cw = flushed(c);
    lines.written = lines.written | bits_of(jw) | bits_of(cw);
    lines.store(jw, cw);
}

// The output mix of the two taps.
template <class T>
inline T output_taps(const loop_state_t<T>& L, const sample_constants_t<T>& k, const signals_t<T>& now)
{
    const T oa = now.tap(k.tap_a);
    const T ob = now.tap(k.tap_b);
    return 0.5f * (oa + L.mix * (oa + ob));
}

// One sample around the loop from the breath `p` and the mouth pressure `cm`:
// the loss filter, the valve, radiation and the junction, the length
// modulation, the line reads and writes, the output taps and the body filters.
template <class T, class Lines>
[[gnu::always_inline]] inline T loop_sample(loop_state_t<T>& L, Lines& lines, const sample_constants_t<T>& k,
                                            const moving_t<T>& m, T p, T cm)
{
    // The controls step first: nothing of the sample reads them before.
    if (m.loop_moves)
    {
        follow(L.loss_cutoff, k.loss_target, m.loss);
        follow(L.bypass, k.bypass_target, m.bypass);
        follow(L.flow, k.flow_target, m.flow);
        follow(L.kc, k.k_target, m.k);
        follow(L.mod_depth, k.depth_target, m.depth);
        follow(L.length_target, k.N, m.length);
        follow(L.share2, k.share2_target, m.share2);
        follow(L.share1, k.line1_target, m.share1);
        follow(L.mix, k.mix_target, m.mix);
    }
    const T y = loss_filter(L, k, m);
    // DC blocker and reflections.
    L.dc1 = dc1_pole * L.dc1 + (y - L.previous_y);
    L.previous_y = y;
    const T r1 = L.dc1 * k.g13;
    const T r2 = L.d2 * k.g14;
    const T delta = cm - (r1 + r2);

    const T u = valve(L, k, m, p, delta, cm);
    const T radiated = radiate(L, k, u);
    const T j = junction(L, k, m, radiated, r1, r2);
    const T c = k.mode1 ? r1 + radiated : r1; // line-2 input

    // Length modulation, from the signals before this sample's reads.
    // Every instrument's follows the flow.
    const T mt = k.tap_m == SYNTH_DSP_WIND_TAP_FLOW
                     ? u
                     : signals_t<T>{{r1 + r2, delta, radiated, u, j, L.d1, r1, c, L.d2}}.modulation_source(k.tap_m);
    const T dc2 = modulation_step(L, k, mt);
    const T M = at_least(1.0f + dc2, 0.001f);

    const T w_new = read_lines(L, lines, k, M);
    write_lines(lines, j, c);

    T sample = output_taps(L, k, signals_t<T>{{r1 + r2, delta, radiated, u, j, L.d1, r1, c, L.d2}});
    if (k.body_enabled)
    {
        if (!m.body_settled)
        {
            L.damping = smooth(L.damping, k.damping_target, control_smoothing);
            L.dry = smooth(L.dry, k.dry_target, control_smoothing);
            L.lpg = smooth(L.lpg, k.lp_target, control_smoothing);
            L.hpg = smooth(L.hpg, k.hp_target, control_smoothing);
            L.bpg = smooth(L.bpg, k.bp_target, control_smoothing);
        }
        sample = body_mix<T>(L.body, k.slots, m.body_settled, w_new, sample, L.damping, L.dry, L.lpg, L.hpg, L.bpg);
    }
    return sample;
}

// --- the sample loops ----------------------------------------------------------------------------

// A block at rest: the loop signals with silent lines and no breath, by the
// same expressions as a breathing sample (so every zero keeps its sign), while
// the noise filters, the phases, the modulation tap and the body filters step.
void render_at_rest(loop_t& L, const block_t& k, const uint32_t* noise, float* out)
{
    const float r1 = L.d1 * k.g13;
    const float r2 = L.d2 * k.g14;
    const float delta = k.bias - (r1 + r2);
    const float radiated = 0.0f;
    const float u = 0.0f;
    const float j = jet_allpass(L.jstate, radiated + (k.mode1 ? r2 : -r1), L.k_cached, L.jH, L.jK);
    const float c = k.mode1 ? r1 + radiated : r1;
    const loop_signals_t sig = {{r1 + r2, delta, radiated, u, j, L.d1, r1, c, L.d2}};
    const float mt = sig.modulation_source(k.tap_m);
    const float dry_sample = output_taps<float>(L, k, sig);
    const moving_t<float> m = moving_controls<float>(L, L, k); // the breath and the AM depth rest
    float slots[2] = {k.slots[0], k.slots[1]};
    current_first<float>(L.body, slots, k.toggle);
    // The body filters see a constant: once a sample leaves them exactly
    // where they were, every later sample repeats that sample.
    bool body_settled = !k.body_enabled;
    float body_sample = dry_sample;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        source_step<float>(L, k, m, white_of(noise[n]));
        modulation_step<float>(L, k, mt);
        if (!body_settled)
        {
            synth_dsp_wind_body_filter_t before[2] = {L.body[0], L.body[1]};
            body_sample =
                body_mix<float>(L.body, slots, false, 1.0f, dry_sample, L.damping, L.dry, L.lpg, L.hpg, L.bpg);
            body_settled = std::memcmp(before, L.body, sizeof before) == 0;
        }
        out[n] = body_sample;
    }
    current_first<float>(L.body, slots, k.toggle);
    L.lines.W = (L.lines.W + uint32_t(SYNTH_DSP_BLOCK)) & line_mask;
}

// A breathing block, sample by sample around the loop.
void render_breathing(loop_t& state, const block_t& block, const float* P, const uint32_t* noise, float* out)
{
    // Local copies: the output stores cannot alias them, so they stay in
    // registers.
    loop_t L = state;
    block_t k = block;
    current_first<float>(L.body, k.slots, k.toggle);
    const moving_t<float> m = moving_controls<float>(L, L, k);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        source_step<float>(L, k, m, white_of(noise[n]));
        const float cm = mouth_pressure<float>(L, k, P[5]);
        out[n] = loop_sample<float>(L, L.lines, k, m, L.p, cm);
    }
    current_first<float>(L.body, k.slots, k.toggle);
    state = L;
}

// --- block tails ---------------------------------------------------------------------------------

// The preset's biquad cascade, mixed in by P3. A constant block (a resting
// model) through a section whose first sample leaves its state exactly as it
// was stays a constant.
void biquad_cascade(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, const float* P, bool quiet,
                    float* out)
{
    if (preset->biquads == nullptr || preset->biquad_count == 0)
        return;
    alignas(16) float wet[SYNTH_DSP_BLOCK];
    std::memcpy(wet, out, sizeof wet);
    const int sections = preset->biquad_count < SYNTH_DSP_WIND_BIQUADS ? preset->biquad_count : SYNTH_DSP_WIND_BIQUADS;
    bool constant = quiet;
    for (int n = 1; constant && n < SYNTH_DSP_BLOCK; ++n)
        constant = std::bit_cast<uint32_t>(wet[n]) == std::bit_cast<uint32_t>(wet[0]);
    for (int q = 0; q < sections; ++q)
    {
        const synth_dsp_wind_biquad_t& c = preset->biquads[q];
        float z1 = s->biquad_state[q][0], z2 = s->biquad_state[q][1];
        if (constant)
        {
            const float x = wet[0];
            const float yb = c.b0 * x + z1;
            const float n1 = c.b1 * x - c.a1 * yb + z2;
            const float n2 = c.b2 * x - c.a2 * yb;
            if (std::bit_cast<uint32_t>(n1) == std::bit_cast<uint32_t>(z1) &&
                std::bit_cast<uint32_t>(n2) == std::bit_cast<uint32_t>(z2))
            {
                std::fill(wet, wet + SYNTH_DSP_BLOCK, yb);
                continue; // the stored state is already the flushed one
            }
            constant = false;
        }
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const float x = wet[n];
            const float yb = c.b0 * x + z1;
            z1 = c.b1 * x - c.a1 * yb + z2;
            z2 = c.b2 * x - c.a2 * yb;
            wet[n] = yb;
        }
        s->biquad_state[q][0] = synth_dsp_flush(z1);
        s->biquad_state[q][1] = synth_dsp_flush(z2);
    }
    synth_dsp_smooth_mix(out, wet, s->biquad_mix, P[3], SYNTH_DSP_GAIN_SMOOTHING);
}

// The output gain: 4 P0, less the release fade once the level is gone, 0 while muted.
void output_gain(synth_dsp_wind_voice_t* s, const float* P, const block_t& k, float* out)
{
    s->release_length = synth_dsp_fast_exp2(13.0f * P[40]) + 1.0f;
    float fade = 0.0f;
    if (k.in_range_level != 0.0f)
        s->release_counter = 0;
    else
    {
        fade = std::fmin(float(s->release_counter) / s->release_length, 1.0f) * 4.0f;
        if (s->release_counter < 0xFFFFFFFFu)
            ++s->release_counter;
    }
    const float gain_target = k.mute ? 0.0f : (4.0f - fade) * P[0];
    synth_dsp_smooth_scale(out, s->output_gain, gain_target, SYNTH_DSP_GAIN_SMOOTHING);
}

// Towards the ends of the preset's range the output fades to silence (edge
// mode 1) or to a sine at the note (edge mode 2); outside the range it is
// silence or the sine alone.
void edges(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, const float* P, const block_t& k,
           float* out)
{
    if (preset->edge_mode != 1 && preset->edge_mode != 2)
        return;
    alignas(16) float edge_signal[SYNTH_DSP_BLOCK] = {};
    if (preset->edge_mode == 2)
    {
        const float target = synth_dsp_wind_frequency(synth_dsp_clamp(k.pitch + k.level_offset, 1.0f, 127.0f));
        const float step = (target - s->edge_frequency) * SYNTH_DSP_BLOCK_STEP;
        float x = s->edge_frequency, ph = s->edge_phase;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            x += step;
            ph += x;
            if (ph > 1.0f)
                ph -= 1.0f;
            edge_signal[n] = synth_dsp_sine_read(ph);
        }
        s->edge_phase = ph;
        s->edge_frequency = target;
        synth_dsp_smooth_scale(edge_signal, s->edge_amplitude, k.level * P[39], SYNTH_DSP_GAIN_SMOOTHING);
    }
    float weight_target;
    const float E = P[37] * 0.5f;
    if (k.edge)
        weight_target = 1.0f;
    else if (E == 0.0f)
        weight_target = 0.0f;
    else
    {
        const float span = float(preset->high_note) - float(preset->low_note);
        const float D = synth_dsp_clamp((k.pitch - float(preset->low_note)) / span, 0.0f, 1.0f);
        const float top = P[38] * 0.5f;
        if (D < E)
            weight_target = 1.0f - D / E;
        else if (D <= 1.0f - top)
            weight_target = 0.0f;
        else
            weight_target = (D - (1.0f - top)) / top; // mirrors the low edge: 1 at the top note
    }
    synth_dsp_smooth_mix(out, edge_signal, s->edge_weight, weight_target, SYNTH_DSP_GAIN_SMOOTHING);
}

} // namespace

namespace
{

// One voice's block between its set-up and its tail: what the sample loops
// read and move.
struct voice_block_t
{
    block_t k;
    float P[SYNTH_DSP_WIND_PARAMS];
    uint32_t noise[SYNTH_DSP_BLOCK];
    loop_t L;
    bool quiet; // the block renders at rest
};

// The block set-up: gate, parameters, rates, frequencies, note change, the
// loop's constants and state. Takes the block's noise from `drawn` when it is
// given (SYNTH_DSP_BLOCK values drawn ahead at this voice's turn), else draws
// it here.
void block_setup(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, const synth_dsp_wind_input_t* in,
                 const float* controls, const uint32_t* drawn, voice_block_t& w)
{
    block_t& k = w.k;
    k.level = in->level;
    k.pitch = in->pitch;
    k.note_on = gate_step(s, k.level, k.pitch);

    // The block's parameters: preset, key map, routes, clamped.
    float* P = w.P;
    keyed_parameters(preset, k.pitch, P);
    float src[SYNTH_DSP_WIND_SOURCES];
    route_sources(s, in, controls, k.note_on, src);
    routed_parameters(preset, src, P);

    k.edge = in->note < preset->low_note || in->note > preset->high_note;
    k.in_range_level = k.edge ? 0.0f : k.level;
    next_block_rates(s, P);
    const float f2 = frequencies(s, preset, P, k);
    note_change(s, in, P, f2, k);
    loop_constants(s, preset, P, k);

    if (drawn != nullptr)
        std::memcpy(w.noise, drawn, sizeof w.noise);
    else
        nextSharedRandomBlock(w.noise, SYNTH_DSP_BLOCK);

    w.L = load_loop(s);
    w.quiet = at_rest_block(s, w.L, k, P);
}

// The output gain and the edges, the output flushed.
void block_outputs(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, voice_block_t& w, float* out)
{
    output_gain(s, w.P, w.k, out);
    edges(s, preset, w.P, w.k, out);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_flush(out[n]);
}

// The block's tail: the loop's state back, the biquads, the output gain, the
// edges.
void block_finish(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset, voice_block_t& w, float* out)
{
    store_loop(s, w.L, w.k);
    biquad_cascade(s, preset, w.P, w.quiet, out);
    block_outputs(s, preset, w, out);
}

} // namespace

void synth_dsp_wind_voice_render(synth_dsp_wind_voice_t* s, const synth_dsp_wind_preset_t* preset,
                                 const synth_dsp_wind_input_t* in, const float* controls, float* out,
                                 const uint32_t* noise)
{
    if (s == nullptr)
    {
        std::memset(out, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        return;
    }
    voice_block_t w;
    block_setup(s, preset, in, controls, noise, w);
    if (w.quiet)
        render_at_rest(w.L, w.k, w.noise, out);
    else
        render_breathing(w.L, w.k, w.P, w.noise, out);
    block_finish(s, preset, w, out);
}

// --- several voices side by side ---------------------------------------------------------------
//
// The breathing voices' sample loops run in the lanes of V, one voice a lane,
// through the same stages as render_breathing on one voice. What differs from
// voice to voice (the moving controls, a crossfade, a coefficient to
// recompute, a valve without breath) is computed for every lane and selected
// lane by lane; the line reads and writes go voice by voice.

namespace
{

template <class V, class Get>
V lanes_of(Get get)
{
    float a[V::width];
    for (int l = 0; l < V::width; ++l)
        a[l] = get(l);
    return V::load(a);
}

// A lane value or mask from its lanes' floats (a mask from 1 and 0), and back.
template <class V>
void from_lanes(V& field, const float* a)
{
    field = V::load(a);
}

template <class V>
void from_lanes(typename V::ints& field, const float* a)
{
    field = V::load(a) > 0.0f;
}

template <class V>
void to_lanes(const V& field, float* a)
{
    field.store(a);
}

template <class V>
void to_lanes(const typename V::ints& field, float* a)
{
    select(field, V::splat(1.0f), V::zero()).store(a);
}

// Each field of `lanes` (a tuple of references to lane values or masks) from
// the same field of every lane's voice (`voice(l)`, a tuple of references to
// floats or bools in the same order).
template <class V, class Lanes, class Voice>
void gather(Lanes lanes, Voice voice)
{
    constexpr size_t fields = std::tuple_size_v<Lanes>;
    float a[fields][V::width];
    for (int l = 0; l < V::width; ++l)
    {
        const auto from = voice(l);
        [&]<size_t... i>(std::index_sequence<i...>) {
            ((a[i][l] = float(std::get<i>(from))), ...);
        }(std::make_index_sequence<fields>{});
    }
    [&]<size_t... i>(std::index_sequence<i...>) {
        (from_lanes<V>(std::get<i>(lanes), a[i]), ...);
    }(std::make_index_sequence<fields>{});
}

// The reverse: every field of the first `count` lanes back into their voices.
template <class V, class Lanes, class Voice>
void scatter(Lanes lanes, Voice voice, int count)
{
    constexpr size_t fields = std::tuple_size_v<Lanes>;
    float a[fields][V::width];
    [&]<size_t... i>(std::index_sequence<i...>) {
        (to_lanes<V>(std::get<i>(lanes), a[i]), ...);
    }(std::make_index_sequence<fields>{});
    for (int l = 0; l < count; ++l)
    {
        const auto to = voice(l);
        [&]<size_t... i>(std::index_sequence<i...>) {
            ((std::get<i>(to) = std::remove_reference_t<std::tuple_element_t<i, decltype(to)>>(a[i][l])), ...);
        }(std::make_index_sequence<fields>{});
    }
}

// The voices' lines in the lanes: lane l reads and writes voice l's. Lanes
// past `count` repeat the first voice: every value of theirs equals the first
// lane's, so they write the first voice's values at its position once more,
// and every lane writes without a test.
template <class V>
struct lane_lines_t
{
    float* line1[V::width];
    float* line2[V::width];
    V write; // the write positions as floats (whole numbers: exact)
    typename V::ints written;

    V position() const { return write; }
    void store(V j, V c)
    {
        float js[V::width], cs[V::width];
        int32_t at[V::width];
        j.store(js);
        c.store(cs);
        write.truncated().store(at);
        for (int l = 0; l < V::width; ++l)
        {
            line1[l][at[l]] = js[l];
            line2[l][at[l]] = cs[l];
        }
        write = write + 1.0f;
        write = select(write < V::splat(line_size), write, write - line_size);
    }
};

// biquad_cascade for several breathing voices of one preset at once (a
// breathing block never takes the constant block's shortcut).
template <class V>
void biquad_cascade_lanes(synth_dsp_wind_voice_t* const* s, const synth_dsp_wind_preset_t* preset,
                          voice_block_t* const* voices, float* const* out, int count)
{
    if (preset->biquads == nullptr || preset->biquad_count == 0)
        return;
    constexpr int width = V::width;
    alignas(16) float wet[SYNTH_DSP_BLOCK][width];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int l = 0; l < width; ++l)
            wet[n][l] = out[l < count ? l : 0][n];
    const int sections = preset->biquad_count < SYNTH_DSP_WIND_BIQUADS ? preset->biquad_count : SYNTH_DSP_WIND_BIQUADS;
    for (int q = 0; q < sections; ++q)
    {
        const synth_dsp_wind_biquad_t& c = preset->biquads[q];
        V z1 = lanes_of<V>([&](int l) { return s[l < count ? l : 0]->biquad_state[q][0]; });
        V z2 = lanes_of<V>([&](int l) { return s[l < count ? l : 0]->biquad_state[q][1]; });
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const V x = V::load(wet[n]);
            const V yb = c.b0 * x + z1;
            z1 = c.b1 * x - c.a1 * yb + z2;
            z2 = c.b2 * x - c.a2 * yb;
            yb.store(wet[n]);
        }
        float a1[width], a2[width];
        z1.flushed(SYNTH_DSP_FLUSH_LEVEL).store(a1);
        z2.flushed(SYNTH_DSP_FLUSH_LEVEL).store(a2);
        for (int l = 0; l < count; ++l)
        {
            s[l]->biquad_state[q][0] = a1[l];
            s[l]->biquad_state[q][1] = a2[l];
        }
    }
    for (int l = 0; l < count; ++l)
    {
        alignas(16) float voice_wet[SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            voice_wet[n] = wet[n][l];
        synth_dsp_smooth_mix(out[l], voice_wet, s[l]->biquad_mix, voices[l]->P[3], SYNTH_DSP_GAIN_SMOOTHING);
    }
}

// render_breathing for 2..V::width voices of one preset at once: the pressure
// source of every sample first (none of it hears the loop), then the loop.
template <class V>
void render_breathing_lanes(voice_block_t* const* voices, int count, float* const* out)
{
    constexpr int width = V::width;
    // Lanes past `count` repeat the first voice; nothing of theirs is kept.
    voice_block_t* lane[width];
    for (int l = 0; l < width; ++l)
        lane[l] = voices[l < count ? l : 0];

    // Gathered into one copy, worked on in another whose address the field
    // lists never take (so its fields stay in registers).
    sample_constants_t<V> gathered_k;
    gather<V>(voice_constants(gathered_k), [&](int l) { return voice_constants<float>(lane[l]->k); });
    sample_constants_t<V> k = gathered_k;
    const block_t& k0 = lane[0]->k; // what the preset fixes is the same in every lane
    k.mode1 = k0.mode1;
    k.hermite = k0.hermite;
    k.body_enabled = k0.body_enabled;
    k.tap_a = k0.tap_a;
    k.tap_b = k0.tap_b;
    k.tap_m = k0.tap_m;
    lane_curve_t<V> curve;
    float weights[width];
    for (int l = 0; l < width; ++l)
    {
        // synth_dsp_curve_blend's choice of tables and weight at P5.
        const float amount = lane[l]->P[5];
        curve.lower[l] = synth_dsp_curve_linear;
        curve.upper[l] = synth_dsp_curve_exponential;
        weights[l] = 2.0f * amount - 1.0f;
        if (amount < 0.5f)
        {
            curve.lower[l] = synth_dsp_curve_logarithmic;
            curve.upper[l] = synth_dsp_curve_linear;
            weights[l] = 2.0f * amount;
        }
    }
    curve.weight = V::load(weights);

    source_t<V> gathered_S;
    gather<V>(source_fields(gathered_S), [&](int l) { return source_fields<float>(lane[l]->L); });
    loop_state_t<V> gathered_L;
    gather<V>(loop_fields(gathered_L), [&](int l) { return loop_fields<float>(lane[l]->L); });
    source_t<V> S = gathered_S;
    loop_state_t<V> L = gathered_L;
    lane_lines_t<V> lines;
    for (int l = 0; l < width; ++l)
    {
        lines.line1[l] = lane[l]->L.lines.line1;
        lines.line2[l] = lane[l]->L.lines.line2;
    }
    lines.write = lanes_of<V>([&](int l) { return float(lane[l]->L.lines.W); });
    lines.written = V::ints::splat(0);
    current_first<V>(L.body, k.slots, k.toggle);
    moving_t<V> m = moving_controls(S, L, k);

    alignas(16) float white[SYNTH_DSP_BLOCK][width];
    for (int l = 0; l < width; ++l)
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            white[n][l] = white_of(lane[l]->noise[n]);
    alignas(16) float breath[SYNTH_DSP_BLOCK][width], mouth[SYNTH_DSP_BLOCK][width];
    mask_of<V> breathing = mask_of<V>::splat(-1);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        source_step(S, k, m, V::load(white[n]));
        S.p.store(breath[n]);
        breathing = breathing & (S.p > 0.0f);
        mouth_pressure(S, k, curve).store(mouth[n]);
    }
    m.breathing = all<V>(breathing);
    alignas(16) float samples[SYNTH_DSP_BLOCK][width];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        loop_sample(L, lines, k, m, V::load(breath[n]), V::load(mouth[n])).store(samples[n]);
    for (int l = 0; l < count; ++l)
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            out[l][n] = samples[n][l];

    // The state back into each voice's loop.
    current_first<V>(L.body, k.slots, k.toggle);
    gathered_S = S;
    gathered_L = L;
    scatter<V>(source_fields(gathered_S), [&](int l) { return source_fields<float>(lane[l]->L); }, count);
    scatter<V>(loop_fields(gathered_L), [&](int l) { return loop_fields<float>(lane[l]->L); }, count);
    int32_t written[width], W[width];
    lines.written.store(written);
    lines.write.truncated().store(W);
    for (int l = 0; l < count; ++l)
    {
        lane[l]->L.lines.W = uint32_t(W[l]);
        lane[l]->L.lines.written |= uint32_t(written[l]);
    }
}

} // namespace

template <class V>
void synth_dsp_wind_voice_render_lanes(synth_dsp_wind_voice_t* const* states, const synth_dsp_wind_preset_t* preset,
                                       const synth_dsp_wind_input_t* const* inputs, const float* const* controls,
                                       float* const* outputs, const uint32_t* const* noise, int count)
{
    voice_block_t blocks[SYNTH_DSP_WIND_LANES];
    voice_block_t* breathing[SYNTH_DSP_WIND_LANES];
    float* breathing_out[SYNTH_DSP_WIND_LANES];
    int breathing_count = 0;
    for (int k = 0; k < count; ++k)
        block_setup(states[k], preset, inputs[k], controls[k], noise != nullptr ? noise[k] : nullptr, blocks[k]);
    for (int k = 0; k < count; ++k)
    {
        voice_block_t& w = blocks[k];
        if (w.quiet)
            render_at_rest(w.L, w.k, w.noise, outputs[k]);
        else
        {
            breathing[breathing_count] = &w;
            breathing_out[breathing_count++] = outputs[k];
        }
    }
    if (breathing_count < 2)
    {
        if (breathing_count == 1)
            render_breathing(breathing[0]->L, breathing[0]->k, breathing[0]->P, breathing[0]->noise,
                             breathing_out[0]);
        for (int k = 0; k < count; ++k)
            block_finish(states[k], preset, blocks[k], outputs[k]);
        return;
    }
    render_breathing_lanes<V>(breathing, breathing_count, breathing_out);

    // The tails: the biquads of the breathing voices side by side too.
    synth_dsp_wind_voice_t* breathing_states[SYNTH_DSP_WIND_LANES];
    breathing_count = 0;
    for (int k = 0; k < count; ++k)
    {
        store_loop(states[k], blocks[k].L, blocks[k].k);
        if (blocks[k].quiet)
            biquad_cascade(states[k], preset, blocks[k].P, true, outputs[k]);
        else
            breathing_states[breathing_count++] = states[k];
    }
    biquad_cascade_lanes<V>(breathing_states, preset, breathing, breathing_out, breathing_count);
    for (int k = 0; k < count; ++k)
        block_outputs(states[k], preset, blocks[k], outputs[k]);
}

template void synth_dsp_wind_voice_render_lanes<synth_dsp_f4_scalar>(
    synth_dsp_wind_voice_t* const*, const synth_dsp_wind_preset_t*, const synth_dsp_wind_input_t* const*,
    const float* const*, float* const*, const uint32_t* const*, int);
template void synth_dsp_wind_voice_render_lanes<synth_dsp_f8_scalar>(
    synth_dsp_wind_voice_t* const*, const synth_dsp_wind_preset_t*, const synth_dsp_wind_input_t* const*,
    const float* const*, float* const*, const uint32_t* const*, int);
#if defined(__SSE2__)
template void synth_dsp_wind_voice_render_lanes<synth_dsp_f4>(synth_dsp_wind_voice_t* const*,
                                                              const synth_dsp_wind_preset_t*,
                                                              const synth_dsp_wind_input_t* const*,
                                                              const float* const*, float* const*,
                                                              const uint32_t* const*, int);
template void synth_dsp_wind_voice_render_lanes<synth_dsp_f8>(synth_dsp_wind_voice_t* const*,
                                                              const synth_dsp_wind_preset_t*,
                                                              const synth_dsp_wind_input_t* const*,
                                                              const float* const*, float* const*,
                                                              const uint32_t* const*, int);
#endif
#if SYNTH_DSP_LANES_AVX2
[[gnu::target("avx2"), gnu::flatten]] void synth_dsp_wind_voice_render_lanes_avx2(
    synth_dsp_wind_voice_t* const* states, const synth_dsp_wind_preset_t* preset,
    const synth_dsp_wind_input_t* const* inputs, const float* const* controls, float* const* outputs,
    const uint32_t* const* noise, int count)
{
    synth_dsp_wind_voice_render_lanes<synth_dsp_f8_avx>(states, preset, inputs, controls, outputs, noise, count);
}
#endif
