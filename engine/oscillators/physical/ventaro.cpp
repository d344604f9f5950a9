#include "engine/oscillators/physical/ventaro.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/sine_lanes.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/smoothing.h"
#include "engine/oscillators/physical/wind_voice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <type_traits>
#include <utility>

namespace
{

constexpr float pi = std::numbers::pi_v<float>;
constexpr float byte_smoothing = 0.870924473f;  // per block
constexpr float breath_smoothing = 0.9942582f;
constexpr float length_smoothing = 0.930550277f;
constexpr float gain_smoothing = 0.99856144f;
constexpr float tap_lp_coefficient = 0.18325958f; // 2 pi 1400 / 48000
constexpr float crossfade_rate = 1.0f / 1200.0f; // 25 ms
constexpr float reference_breath = 0.75f;
constexpr float modulation_dc_pole = 0.981625f;

constexpr float growl_octaves[5] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
constexpr float growl_ratios[7] = {0.5f, 0.5625f, 0.625f, 2.0f / 3.0f, 0.75f, 5.0f / 6.0f, 1.0f};

// Nearest integer, halves away from zero.
inline float nearest(float x)
{
    return std::round(x);
}

// Coefficients g = t(phi) and h = 1/(1 + g) of a one-pole loss stage at a cutoff
// (1 is the Nyquist frequency); phi stops at pi/3.
void loss_stage(float cutoff, float& g, float& h)
{
    float c = synth_dsp_clamp(cutoff, 0.0f, 1.0f);
    if (c < 1.0f / 2400.0f)
        c = 1.0f / 2400.0f;
    const float phi = c < 1.0f / 3.0f ? c * pi : pi / 3.0f;
    g = synth_dsp_tan_approx(phi);
    h = 1.0f / (1.0f + g);
}

// Phase delay in samples at `frequency` (cycles per sample) of the loss
// filter of `type` with first-stage coefficients g, h (all-pass coefficient
// (g - 1) h) and second-stage coefficients g2, h2.
float loss_delay(int type, float frequency, float g, float h, float g2, float h2)
{
    const float w = 2.0f * pi * frequency;
    const std::complex<float> z1 = std::polar(1.0f, -w); // z^-1
    // The one-pole stage: lp = g h (a + z^-1 a) / (1 - (1 - g) h z^-1).
    auto one_pole = [&](float gg, float hh) { return gg * hh * (1.0f + z1) / (1.0f - (1.0f - gg) * hh * z1); };
    std::complex<float> H;
    if (type == 2 || type == 3)
        H = 0.99f * one_pole(g, h) + 0.01f;
    else
    {
        const float alpha = (g - 1.0f) * h;
        H = 0.99f * 0.5f * (1.0f + (alpha + z1) / (1.0f + alpha * z1)) + 0.01f;
    }
    if (type == 3 || type == 4)
        H *= one_pole(g2, h2);
    return -std::arg(H) / w;
}

// A shared random value as the breath noise, -1..1.
inline float noise_sample(uint32_t white)
{
    return float(white) * 4.656612873e-10f - 1.0f;
}

// One sample of the excitation: the noise `nz` at its gain through the two
// low-passes (the band between them) at its weight, and the breath at its.
// T: float, or a lane type for voices side by side.
template <class T>
[[gnu::always_inline]] inline T excitation_sample(T nz, T noise_gain, T c1, T c2, T noise_weight, T breath_weight, T& lp1,
                                                  T& lp2)
{
    lp1 += (noise_gain * nz - lp1) * c1;
    lp2 += (lp1 - lp2) * c2;
    return noise_weight * (lp1 - lp2) + breath_weight;
}

inline float excitation_sample(float nz, const synth_dsp_ventaro_excitation_t& x, float& lp1, float& lp2)
{
    return excitation_sample(nz, x.noise_gain, x.c1, x.c2, x.noise_weight, x.breath_weight, lp1, lp2);
}

// One sample of the mix: the instances at their weights through the output's
// DC blocker (synth_dsp_dc_step: input x1, output y), at `gain`, not flushed.
template <class T>
[[gnu::always_inline]] inline T mix_sample(T current, T other, T new_weight, T old_weight, T gain, T& x1, T& y)
{
    const T x = new_weight * current + old_weight * other;
    y = x - x1 + SYNTH_DSP_DC_POLE_3HZ * y;
    x1 = x;
    return gain * y;
}

// One waveguide instance in one lane of the instance loop, with what its
// voice's block set-up gives it. A lane without an instance computes alongside
// on zeros and is never read.
struct ventaro_lane_t
{
    synth_dsp_ventaro_instance_t* in = nullptr;
    const synth_dsp_ventaro_block_t* k = nullptr;
    float growl_factor = 0.0f;
    const float* excitation = nullptr;
    const float* envelope = nullptr;
    float* out = nullptr;
};

// The lanes of a group's vectors: up to sixteen instances, of one voice or
// more, V::width of them to a vector of V (group k's at k * V::width).
constexpr int max_voices = 8;
constexpr int max_lanes = 2 * max_voices;
using ventaro_group_t = ventaro_lane_t[max_lanes];

// V::width values in registers as one vector: lane by lane from registers,
// as single stores read back as one vector would wait on the stores.
template <class V>
[[gnu::always_inline]] inline V lanes_from(const float* x)
{
    if constexpr (synth_dsp_lanes4<V>)
        return V::set(x[0], x[1], x[2], x[3]);
    else if constexpr (requires { typename V::half; })
        return {lanes_from<typename V::half>(x), lanes_from<typename V::half>(x + V::half::width)};
    else
        return V::set(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]);
}

// Vector view of a field of the lanes' instances or block set-ups (0 in a
// lane without an instance).
template <class V, class Field>
inline V lanes_of(const ventaro_lane_t* g, Field field)
{
    float x[V::width];
    for (int l = 0; l < V::width; ++l)
    {
        if constexpr (std::is_same_v<Field, float synth_dsp_ventaro_instance_t::*>)
            x[l] = g[l].in != nullptr ? g[l].in->*field : 0.0f;
        else
            x[l] = g[l].in != nullptr ? g[l].k->*field : 0.0f;
    }
    return lanes_from<V>(x);
}

template <class V>
inline void store_lanes(ventaro_lane_t* g, float synth_dsp_ventaro_instance_t::*field, V v, bool flush)
{
    alignas(32) float lanes[V::width];
    v.store(lanes);
    for (int l = 0; l < V::width; ++l)
        if (g[l].in != nullptr)
            g[l].in->*field = flush ? synth_dsp_flush(lanes[l]) : lanes[l];
}

// Whether the loops of lane type V reach their lanes' lines at offsets from
// one base (the 256-bit types: a loop of eight or sixteen lanes would hold as
// many pointers for each line, more than the registers) rather than each
// through a pointer of its own.
template <class V>
constexpr bool line_offsets_v =
#if SYNTH_DSP_LANES_AVX2
    std::same_as<V, synth_dsp_f8_avx> || std::same_as<V, synth_dsp_f16_avx>;
#else
    false;
#endif

// Whether the lines of a group's lanes (up to the first without an
// instance) lie within 2^30 floats of the lowest: their offsets from it, with
// a position in a line, then fit 32 bits. (So they do for voices whose work
// memory is one pool.)
inline bool lines_near(const ventaro_lane_t* l, int width)
{
    uintptr_t lowest = UINTPTR_MAX, highest = 0;
    for (int i = 0; i < width && l[i].in != nullptr; ++i)
        for (const synth_dsp_ventaro_line_t* line : {&l[i].in->line1, &l[i].in->line2})
        {
            lowest = std::min(lowest, reinterpret_cast<uintptr_t>(line->buffer));
            highest = std::max(highest, reinterpret_cast<uintptr_t>(line->buffer));
        }
    return highest - lowest < (uintptr_t(sizeof(float)) << 30);
}

// The blocks and lines of one vector of `width` instances, laid out by lane:
// each lane's line buffers and masks, and its blocks in lane-major rows. The
// lanes past the instances run on the first lane's lines, at its write
// positions (so that a loop may run more lanes than it has instances): with
// every coefficient 0 and no excitation they write zeros there, each sample
// before the first lane writes its own value (the writes run from the last
// lane to the first).
template <class V>
struct ventaro_io_t
{
    static constexpr int width = V::width;
    int used = 0; // lanes 0..used-1 hold instances
    float* buffer[2][width];
    float* base; // the lowest line buffer
    alignas(32) int32_t offset[2][width]; // of each line buffer from base, in floats (see lines_near)
    uint32_t mask[2][width];
    float size[2][width];
    float write[2][width];
    alignas(32) float excitation[SYNTH_DSP_BLOCK][width], envelope[SYNTH_DSP_BLOCK][width];
    alignas(32) float out[SYNTH_DSP_BLOCK][width];
    alignas(32) float scratch[SYNTH_DSP_BLOCK]; // the output of a lane past the instances

    explicit ventaro_io_t(const ventaro_lane_t* l)
    {
        const float* excitations[width];
        const float* envelopes[width];
        while (used < width && l[used].in != nullptr)
        {
            excitations[used] = l[used].excitation;
            envelopes[used] = l[used].envelope;
            ++used;
        }
        base = l[0].in->line1.buffer;
        for (int i = 0; i < width; ++i)
        {
            const synth_dsp_ventaro_instance_t* in = l[i < used ? i : 0].in;
            const synth_dsp_ventaro_line_t lines[2] = {in->line1, in->line2};
            for (int k = 0; k < 2; ++k)
            {
                buffer[k][i] = lines[k].buffer;
                mask[k][i] = lines[k].size - 1u;
                size[k][i] = static_cast<float>(lines[k].size);
                write[k][i] = static_cast<float>(lines[k].write);
                base = std::min(base, lines[k].buffer);
            }
            if (i >= used)
                excitations[i] = envelopes[i] = synth_dsp_zero_block;
        }
        for (int i = 0; i < width; ++i)
            for (int k = 0; k < 2; ++k)
                offset[k][i] = static_cast<int32_t>(buffer[k][i] - base);
        synth_dsp_blocks_to_lanes<V>(excitations, excitation);
        synth_dsp_blocks_to_lanes<V>(envelopes, envelope);
    }
};

// Every lane's synth_dsp_ventaro_line_read of its line `k` `delay` samples
// before its write position, `written` (as a float): the positions and the
// interpolation in the lanes. Nearly always every lane's four points lie in a
// row inside its line (the whole part of the position above 0 and below
// `limit`): then each lane's points are one load, the loads transposed into
// the lanes; else they are fetched one by one, their positions wrapped.
template <class V, int used>
[[gnu::always_inline]] inline V lines_read(const ventaro_io_t<V>& io, int k, V written, V size, typename V::ints limit,
                                           V delay, V four)
{
    using I = typename V::ints;
    V x = written - max(delay, four); // NaN: 4
    x = select(x < V::zero(), x + size, x);
    // Each lane's four points in a row at the whole part `whole` of its
    // position, `t` past it.
    const auto in_row = [&](I whole, V t) {
        // Unsigned: every whole part here is at least 0, and a position taken
        // as an unsigned offset needs no sign extension.
        alignas(32) uint32_t index[V::width];
        const float* from[V::width];
        if constexpr (line_offsets_v<V>)
        {
            (whole + I::load(io.offset[k])).store(reinterpret_cast<int32_t*>(index));
            for (int i = 0; i < used; ++i)
                from[i] = io.base - 1 + index[i];
        }
        else
        {
            whole.store(reinterpret_cast<int32_t*>(index));
            for (int i = 0; i < used; ++i)
                from[i] = io.buffer[k][i] - 1 + index[i];
        }
        V p0, p1, p2, p3;
        synth_dsp_lanes_load4<V, used>(from, p0, p1, p2, p3);
        return synth_dsp_wind_hermite_points(p0, p1, p2, p3, t);
    };
    // The AVX2 loops test x itself: its whole part is above 0 and below
    // `limit` exactly where x is above the float below 1 and below `limit`
    // (so not NaN), and there the validity below holds in every lane and
    // leaves x as it is. Only the whole part and the interpolation stay in
    // the loop's chain.
    if constexpr (line_offsets_v<V>)
        if (synth_dsp_all_lanes((x > 0x1.fffffep-1f) & (x < V::from_ints(limit)))) [[likely]]
        {
            const I whole = x.truncated();
            return in_row(whole, x - V::from_ints(whole));
        }
    const I valid = (x < size) & ((x < V::zero()) ^ I::splat(-1)); // also not NaN
    const V inside = select(valid, x, V::zero());
    const I whole = inside.truncated();
    const V t = inside - V::from_ints(whole);
    V p0, p1, p2, p3;
    if (!line_offsets_v<V> && synth_dsp_all_lanes((whole > I::splat(0)) & (limit > whole))) [[likely]]
        return select(valid, in_row(whole, t), V::zero());
    else
    {
        alignas(32) uint32_t index[V::width];
        whole.store(reinterpret_cast<int32_t*>(index));
        float points[4][V::width] = {};
        for (int i = 0; i < used; ++i)
        {
            const float* b = io.buffer[k][i];
            const uint32_t mask = io.mask[k][i], u = index[i];
            points[0][i] = b[(u - 1u) & mask];
            points[1][i] = b[u & mask];
            points[2][i] = b[(u + 1u) & mask];
            points[3][i] = b[(u + 2u) & mask];
        }
        p0 = lanes_from<V>(points[0]);
        p1 = lanes_from<V>(points[1]);
        p2 = lanes_from<V>(points[2]);
        p3 = lanes_from<V>(points[3]);
    }
    const V y = synth_dsp_wind_hermite_points(p0, p1, p2, p3, t);
    return select(valid, y, V::zero());
}

// Each lane's write position as a float, moved on by one sample and wrapped
// at the end of its line.
template <class V>
inline V next_written(V written, V size)
{
    const V w = written + 1.0f;
    return select(w < size, w, V::zero());
}

// Each lane's value of `v` written to its line `k` at its write position
// `written`, from the last lane to the first (see ventaro_io_t).
template <class V, int used>
[[gnu::always_inline]] inline void lines_write(const ventaro_io_t<V>& io, int k, V written, V v)
{
    alignas(32) float values[V::width];
    alignas(32) uint32_t at[V::width];
    v.flushed(SYNTH_DSP_FLUSH_LEVEL).store(values);
    if constexpr (line_offsets_v<V>)
    {
        (written.truncated() + V::ints::load(io.offset[k])).store(reinterpret_cast<int32_t*>(at));
        for (int i = used - 1; i >= 0; --i)
            io.base[at[i]] = values[i];
    }
    else
    {
        written.truncated().store(reinterpret_cast<int32_t*>(at));
        for (int i = used - 1; i >= 0; --i)
            io.buffer[k][i][at[i]] = values[i];
    }
}

// One vector of instances over a block: the first lanes (an even count:
// each voice's two instances side by side) hold instances, the others compute
// alongside on zeros and are never read; lanes 0..used-1 run the lines (those
// past the instances their spare one). The running values are locals, kept
// in registers.
template <class V, bool jet, bool one_pole, bool second_stage, int used>
void run_group(ventaro_lane_t* l, int tap_type)
{
    ventaro_io_t<V> io(l);
    using F = synth_dsp_ventaro_instance_t;
    using B = synth_dsp_ventaro_block_t;
    const V g = lanes_of<V>(l, &F::g), h = lanes_of<V>(l, &F::h), g2 = lanes_of<V>(l, &F::g2), h2 = lanes_of<V>(l, &F::h2);
    const V two_g = 2.0f * g, two_g2 = 2.0f * g2;
    const V allpass_coefficient = lanes_of<V>(l, &F::allpass_coefficient);
    const V hp_coefficient = lanes_of<V>(l, &F::hp_coefficient);
    const V tap_lp_coefficient = lanes_of<V>(l, &F::tap_lp_coefficient);
    const V junction_h = lanes_of<V>(l, &F::junction_h), junction_k = lanes_of<V>(l, &F::junction_k);
    const V junction_k_norm = lanes_of<V>(l, &F::junction_k_norm);
    alignas(16) float factors[V::width], inverts[V::width];
    for (int i = 0; i < V::width; ++i)
    {
        factors[i] = l[i].growl_factor;
        inverts[i] = l[i].in != nullptr && l[i].k->invert ? 1.0f : 0.0f;
    }
    const V growl_increment = lanes_of<V>(l, &F::note_frequency) * V::load(factors);
    const V length_target = lanes_of<V>(l, &F::length_target) - lanes_of<V>(l, &F::delay_trim);
    const V Rg = lanes_of<V>(l, &B::Rg), gd = lanes_of<V>(l, &B::gd), depth = lanes_of<V>(l, &B::depth);
    const V slope = lanes_of<V>(l, &B::slope), offset = lanes_of<V>(l, &B::offset);
    const V drive_input = lanes_of<V>(l, &B::drive_input), drive_output = lanes_of<V>(l, &B::drive_output);
    const V jet_offset = lanes_of<V>(l, &B::jet_offset), share2 = lanes_of<V>(l, &B::share2), cE = lanes_of<V>(l, &B::cE);
    const V envelope_offset = lanes_of<V>(l, &B::envelope_offset);
    const V inverted = V::load(inverts);
    // The bounds of the loop's clamps (see synth_dsp_opaque).
    const V four = synth_dsp_opaque(V::splat(4.0f)), shortest = synth_dsp_opaque(V::splat(0.001f));
    const V minus_one = synth_dsp_opaque(V::splat(-1.0f)), one = synth_dsp_opaque(V::splat(1.0f));
    V loss_state = lanes_of<V>(l, &F::loss_state), loss_state2 = lanes_of<V>(l, &F::loss_state2);
    V allpass_state = lanes_of<V>(l, &F::allpass_state), hp_state = lanes_of<V>(l, &F::hp_state);
    V tap_lp = lanes_of<V>(l, &F::tap_lp), junction_state = lanes_of<V>(l, &F::junction_state);
    V phase = lanes_of<V>(l, &F::growl_phase), length = lanes_of<V>(l, &F::length);
    V modulation_previous = lanes_of<V>(l, &F::modulation_previous);
    V modulation_dc = lanes_of<V>(l, &F::modulation_dc);
    V a = lanes_of<V>(l, &F::line1_read), q2 = lanes_of<V>(l, &F::line2_read);
    // The bound of the whole part of a read position whose four points lie
    // in a row inside the line: 1..size-3.
    using I = typename V::ints;
    const I limit1 = (V::load(io.size[0]) - 2.0f).truncated(), limit2 = (V::load(io.size[1]) - 2.0f).truncated();
    const V size1 = V::load(io.size[0]), size2 = V::load(io.size[1]);
    V written1 = V::load(io.write[0]), written2 = V::load(io.write[1]);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        // 1. Growl.
        phase += growl_increment;
        phase = select(phase > 1.0f, phase - 1.0f, phase);
        const V s = synth_dsp_sine_read_lanes(phase);
        const V xe = (gd * s + 1.0f) * V::load(io.excitation[n]);

        // 2. Loss filter on the previous line-1 read.
        V y;
        if constexpr (one_pole)
        {
            const V lp = (g * a + loss_state) * h;
            const V hp = a - lp;
            loss_state += two_g * hp;
            y = lp + 0.01f * hp;
        }
        else
        {
            const V w = a - allpass_coefficient * allpass_state;
            const V lp = (allpass_state + a + allpass_coefficient * w) * 0.5f;
            allpass_state = w;
            y = lp + 0.01f * (a - lp);
        }
        if constexpr (second_stage)
        {
            const V lp2 = (g2 * y + loss_state2) * h2;
            loss_state2 += two_g2 * (y - lp2);
            y = lp2;
        }

        // 3. Reflection and pressure difference.
        const V c = y * Rg;
        const V delta_r = c - q2;
        const V delta = xe - delta_r;

        // 4. Valve.
        const V ev = min(max(delta * slope + offset, minus_one), one); // synth_dsp_clamp4
        // ev lies within -1..1: the soft clip's argument within -1.5..2.5.
        const V u = xe - 0.5f * delta * (synth_dsp_soft_clip4_inside(2.0f * ev + 0.5f) + ev);

        // 5. Reed or jet branch.
        V f, tap_signal;
        if constexpr (!jet)
        {
            const V yr = synth_dsp_soft_clip4_branched(u * drive_input) * drive_output;
            hp_state += (yr - hp_state) * hp_coefficient;
            const V yh = yr - hp_state;
            f = yh - c;
            tap_signal = yh;
        }
        else
        {
            const V d3 = u - jet_offset;
            const V curve = (1.5f - 0.5f * d3 * d3) * d3;
            const V yj = select(d3 < V::splat(-1.0f), V::splat(-1.0f), select(d3 > 1.0f, V::splat(1.0f), curve));
            const V y0 = yj - c;
            hp_state += (y0 - hp_state) * hp_coefficient;
            f = y0 - hp_state;
            tap_signal = u;
        }

        // 6. Junction.
        const V xj = junction_h * f;
        const V yj = (xj - junction_state) * junction_k;
        const V j = (yj + junction_state) * junction_k_norm;
        junction_state = xj + yj;

        // 7. Length modulation tap.
        V tap = V::zero();
        if (tap_type == 3)
            tap = s * s;
        else if (tap_type == 2)
            tap = synth_dsp_soft_clip4_branched(2.5f * tap_signal);
        else if (tap_type == 1)
            tap = synth_dsp_soft_clip4_branched((2.5f * delta).abs());
        tap_lp += (tap - tap_lp) * tap_lp_coefficient;
        // Its DC blocked, so the modulation moves the length around the
        // note's length rather than lengthening it with the breath.
        const V product = tap_lp * depth;
        modulation_dc = modulation_dc_pole * modulation_dc + (product - modulation_previous);
        modulation_previous = product;
        const V m1 = 1.0f + modulation_dc;
        const V m = max(m1, shortest);

        // 8. Length.
        length = (length - length_target) * length_smoothing + length_target;
        const V Lm = length * m;

        // 9., 10. Lines: each lane's line-2 and line-1 reads, then its writes.
        const V d2 = Lm * share2;
        const V d1 = Lm - d2;
        q2 = lines_read<V, used>(io, 1, written2, size2, limit2, d2, four);
        lines_write<V, used>(io, 1, written2, c);
        written2 = next_written(written2, size2);
        a = lines_read<V, used>(io, 0, written1, size1, limit1, d1, four);
        lines_write<V, used>(io, 0, written1, j);
        written1 = next_written(written1, size1);

        // 11. Output.
        V o = (delta + 1.0f) * delta_r;
        o = select(inverted > 0.5f, -o, o);
        ((o * cE + delta_r) * (V::load(io.envelope[n]) + envelope_offset)).store(io.out[n]);
    }

    store_lanes(l, &F::growl_phase, phase, false);
    store_lanes(l, &F::line1_read, a, true);
    store_lanes(l, &F::line2_read, q2, true);
    store_lanes(l, &F::loss_state, loss_state, true);
    store_lanes(l, &F::loss_state2, loss_state2, true);
    store_lanes(l, &F::allpass_state, allpass_state, true);
    store_lanes(l, &F::hp_state, hp_state, true);
    store_lanes(l, &F::tap_lp, tap_lp, true);
    store_lanes(l, &F::junction_state, junction_state, true);
    store_lanes(l, &F::length, length, true);
    store_lanes(l, &F::modulation_previous, modulation_previous, true);
    store_lanes(l, &F::modulation_dc, modulation_dc, true);
    alignas(32) float writes[2][V::width];
    written1.store(writes[0]);
    written2.store(writes[1]);
    float* outs[V::width];
    for (int i = 0; i < V::width; ++i)
    {
        if (i < io.used)
        {
            l[i].in->line1.write = static_cast<uint32_t>(writes[0][i]);
            l[i].in->line2.write = static_cast<uint32_t>(writes[1][i]);
        }
        outs[i] = i < io.used ? l[i].out : io.scratch;
    }
    synth_dsp_lanes_to_blocks<V>(io.out, outs);
}

#if SYNTH_DSP_LANES_AVX2
// A loop of the 256-bit types in a function of its own, built for AVX2: it
// runs only inside the AVX2 lane form. Inlined there, the loop's copies for
// every loop form and width made the form too large for the compiler to keep
// the lanes' values in registers.
template <class V, bool jet, bool one_pole, bool second_stage, int used>
[[gnu::target("avx2"), gnu::flatten, gnu::noinline]] void run_group_lanes_avx2(ventaro_lane_t* l, int tap_type)
{
    run_group<V, jet, one_pole, second_stage, used>(l, tap_type);
}
#endif

// run_group, for the 256-bit types in the function above.
template <class V, bool jet, bool one_pole, bool second_stage, int used>
[[gnu::always_inline]] inline void run_loop(ventaro_lane_t* l, int tap_type)
{
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::same_as<V, synth_dsp_f8_avx> || std::same_as<V, synth_dsp_f16_avx>)
        run_group_lanes_avx2<V, jet, one_pole, second_stage, used>(l, tap_type);
    else
#endif
        run_group<V, jet, one_pole, second_stage, used>(l, tap_type);
}

// Lanes 0..count-1 of a group a voice's pair of instances at a time, each
// pair alone in the 4-lane type: the form for lines too far apart for the
// loops that reach them from one base (see lines_near).
template <bool jet, bool one_pole, bool second_stage>
void run_pairs(const ventaro_lane_t* group, int count, int tap_type)
{
    for (int i = 0; i < count; i += 2)
    {
        ventaro_group_t pair;
        for (int k = i; k < count && k < i + 2; ++k)
            pair[k - i] = group[k];
        run_loop<synth_dsp_f4, jet, one_pole, second_stage, 2>(pair, tap_type);
    }
}

// One vector of up to V::width instances over a block, its lanes used
// counted; a pair type's group that fits in its half runs in the half. One
// voice's pair of instances runs alone; a group of three voices in eight
// lanes runs the lines of all eight.
template <class V, bool jet, bool one_pole, bool second_stage>
void run_vector(ventaro_lane_t* group, int used, int tap_type)
{
    if constexpr (synth_dsp_lanes4<V>)
    {
        if (used > 2)
            run_loop<V, jet, one_pole, second_stage, 4>(group, tap_type);
        else
            run_loop<V, jet, one_pole, second_stage, 2>(group, tap_type);
    }
    else if (used > 4)
    {
        if (line_offsets_v<V> && !lines_near(group, used))
            run_pairs<jet, one_pole, second_stage>(group, used, tap_type);
        else
            run_loop<V, jet, one_pole, second_stage, 8>(group, tap_type);
    }
    else
        run_vector<synth_dsp_half_t<V>, jet, one_pole, second_stage>(group, used, tap_type);
}

// The vectors of instances over a block, one after the other; every lane's
// form and tap type are the same. Two vectors of the 256-bit type run side
// by side instead, as one of sixteen lanes: each sample's chain is long, and
// the processor overlaps the two.
template <class V, bool jet, bool one_pole, bool second_stage>
void run_lanes(ventaro_group_t& groups, int group_count, int tap_type)
{
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::same_as<V, synth_dsp_f8_avx>)
        if (group_count == 2 && lines_near(groups, max_lanes))
        {
            run_loop<synth_dsp_f16_avx, jet, one_pole, second_stage, 16>(groups, tap_type);
            return;
        }
#endif
    for (int k = 0; k < group_count; ++k)
    {
        ventaro_lane_t* group = groups + k * V::width;
        int used = 0;
        while (used < V::width && group[used].in != nullptr)
            ++used;
        run_vector<V, jet, one_pole, second_stage>(group, used, tap_type);
    }
}

// The loop form of a block set-up: one loop for each branch and loss
// filter, with no tests of them inside.
int loop_form(const synth_dsp_ventaro_block_t& k)
{
    return (k.jet ? 4 : 0) + (k.loss_type == 2 || k.loss_type == 3 ? 2 : 0) + (k.loss_type == 3 || k.loss_type == 4 ? 1 : 0);
}

// Groups of up to V::width instances in the lane type V.
template <class V>
void run_groups(ventaro_group_t& groups, int group_count, const synth_dsp_ventaro_block_t& k)
{
    // Called directly, not through a table, so that an AVX2 form inlines them.
    const int form = loop_form(k);
    [&]<int... f>(std::integer_sequence<int, f...>) {
        ((form == f ? run_lanes<V, (f & 4) != 0, (f & 2) != 0, (f & 1) != 0>(groups, group_count, k.tap_type) : void()),
         ...);
    }(std::make_integer_sequence<int, 8>{});
}

// The settled excitations that the voices' set-ups left, side by side: each
// voice in a lane of V (lanes without one compute on zeros, never read). The
// noise comes into lane-major rows and the output goes back out as tiles
// (engine/dsp/lane_blocks.h).
template <class V>
void excite_lanes(synth_dsp_osc_ventaro* const* voices, const synth_dsp_osc_context_t* const* ctx,
                  const synth_dsp_ventaro_excitation_t* settled, int count)
{
    constexpr int width = V::width;
    alignas(32) float noise[width][SYNTH_DSP_BLOCK];
    alignas(32) float nz[SYNTH_DSP_BLOCK][width], out[SYNTH_DSP_BLOCK][width], scratch[SYNTH_DSP_BLOCK];
    alignas(32) float lane[7][width] = {}; // gain, c1, c2, the two weights, lp1, lp2
    const float* noises[width];
    float* outs[width];
    int voice[width], used = 0;
    for (int l = 0; l < count; ++l)
    {
        const synth_dsp_ventaro_excitation_t& x = settled[l];
        if (x.white == nullptr)
            continue;
        const float values[7] = {x.noise_gain,      x.c1, x.c2, x.noise_weight, x.breath_weight, voices[l]->noise_lp1,
                                 voices[l]->noise_lp2};
        for (int k = 0; k < 7; ++k)
            lane[k][used] = values[k];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            noise[used][n] = noise_sample(x.white[n]);
        noises[used] = noise[used];
        outs[used] = ctx[l]->output;
        voice[used++] = l;
    }
    if (used == 0)
        return;
    for (int i = used; i < width; ++i)
    {
        noises[i] = synth_dsp_zero_block;
        outs[i] = scratch;
    }
    synth_dsp_blocks_to_lanes<V>(noises, nz);
    const V gain = V::load(lane[0]), c1 = V::load(lane[1]), c2 = V::load(lane[2]);
    const V noise_weight = V::load(lane[3]), breath_weight = V::load(lane[4]);
    V lp1 = V::load(lane[5]), lp2 = V::load(lane[6]);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        excitation_sample(V::load(nz[n]), gain, c1, c2, noise_weight, breath_weight, lp1, lp2).store(out[n]);
    lp1.flushed(SYNTH_DSP_FLUSH_LEVEL).store(lane[5]);
    lp2.flushed(SYNTH_DSP_FLUSH_LEVEL).store(lane[6]);
    for (int i = 0; i < used; ++i)
    {
        voices[voice[i]]->noise_lp1 = lane[5][i];
        voices[voice[i]]->noise_lp2 = lane[6][i];
    }
    synth_dsp_lanes_to_blocks<V>(out, outs);
}

// The steady mixes that the voices' mix left, side by side: each voice in a
// lane of V (lanes without one compute on zeros, never read). The instances'
// blocks come into lane-major rows and the output goes back out as tiles.
template <class V>
void mix_lanes(synth_dsp_osc_ventaro* const* voices, const synth_dsp_osc_context_t* const* ctx,
               const synth_dsp_ventaro_steady_mix_t* steady, int count)
{
    constexpr int width = V::width;
    alignas(32) float current[SYNTH_DSP_BLOCK][width], other[SYNTH_DSP_BLOCK][width];
    alignas(32) float out[SYNTH_DSP_BLOCK][width], scratch[SYNTH_DSP_BLOCK];
    alignas(32) float lane[5][width] = {}; // the two weights, gain, the blocker's input and output
    const float* currents[width];
    const float* others[width];
    float* outs[width];
    int voice[width], used = 0;
    for (int l = 0; l < count; ++l)
    {
        const synth_dsp_ventaro_steady_mix_t& m = steady[l];
        if (m.current == nullptr)
            continue;
        const float values[5] = {m.new_weight, m.old_weight, m.gain, voices[l]->dc.input, voices[l]->dc.output};
        for (int k = 0; k < 5; ++k)
            lane[k][used] = values[k];
        currents[used] = m.current;
        others[used] = m.other;
        outs[used] = ctx[l]->output;
        voice[used++] = l;
    }
    if (used == 0)
        return;
    for (int i = used; i < width; ++i)
    {
        currents[i] = others[i] = synth_dsp_zero_block;
        outs[i] = scratch;
    }
    synth_dsp_blocks_to_lanes<V>(currents, current);
    synth_dsp_blocks_to_lanes<V>(others, other);
    const V new_weight = V::load(lane[0]), old_weight = V::load(lane[1]), gain = V::load(lane[2]);
    V x1 = V::load(lane[3]), y = V::load(lane[4]);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        mix_sample(V::load(current[n]), V::load(other[n]), new_weight, old_weight, gain, x1, y)
            .flushed(SYNTH_DSP_FLUSH_LEVEL)
            .store(out[n]);
    x1.flushed(SYNTH_DSP_FLUSH_LEVEL).store(lane[3]);
    y.flushed(SYNTH_DSP_FLUSH_LEVEL).store(lane[4]);
    for (int i = 0; i < used; ++i)
        voices[voice[i]]->dc = {lane[3][i], lane[4][i]};
    synth_dsp_lanes_to_blocks<V>(out, outs);
}

// The instances over a block at rest (synth_dsp_osc_ventaro::resting): their
// lines hold only +0, the states of the loop's chain (the reads, the loss,
// high-pass and junction states the form uses) are +0, and so are the
// excitation and the envelope (and a jet's offset). Then every value of the
// chain is a zero: the reads of zero lines are +0, the loss filter's output
// +0, the reflection c = +0 * Rg carries the sign of Rg, the pressure
// difference delta = +0 - delta_r is +0 (the growl's factor gd s + 1 is not
// negative, so the excitation it scales stays +0), and the valve, the branch
// and the junction give zeros, which the writes flush to +0 and the states'
// stores flush too. What moves as in the whole loop: the growl phase, the
// length-modulation tap's low-pass and DC blocker (a tap of s^2 or of a zero),
// the smoothed length, and the write positions. Each instance's output is
// one signed zero every sample, the one the output stage makes of those
// zeros. The lanes of the 4-lane type, as the whole loop's, so to the bit.
void rest_instances(synth_dsp_ventaro_instance_t (&instances)[2], float growl_factor,
                    const synth_dsp_ventaro_block_t& k, float* out_a, float* out_b)
{
    using V = synth_dsp_f4;
    using F = synth_dsp_ventaro_instance_t;
    ventaro_lane_t l[V::width] = {};
    for (int i = 0; i < 2; ++i)
        l[i] = {&instances[i], &k, growl_factor, nullptr, nullptr, nullptr};
    alignas(16) const float factors[V::width] = {growl_factor, growl_factor, 0.0f, 0.0f};
    const V growl_increment = lanes_of<V>(l, &F::note_frequency) * V::load(factors);
    const V length_target = lanes_of<V>(l, &F::length_target) - lanes_of<V>(l, &F::delay_trim);
    const V depth = V::splat(k.depth);
    const V tap_lp_coefficient = lanes_of<V>(l, &F::tap_lp_coefficient);
    V phase = lanes_of<V>(l, &F::growl_phase), length = lanes_of<V>(l, &F::length);
    V tap_lp = lanes_of<V>(l, &F::tap_lp);
    V modulation_previous = lanes_of<V>(l, &F::modulation_previous), modulation_dc = lanes_of<V>(l, &F::modulation_dc);
    // The tap of a zero (types 0..2: of the pressure difference or of the
    // branch's signal, both +0 here); type 3 taps the growl's s^2.
    const V zero = V::zero();
    const V still = k.tap_type == 2 ? synth_dsp_soft_clip4_branched(2.5f * zero)
                    : k.tap_type == 1 ? synth_dsp_soft_clip4_branched((2.5f * zero).abs())
                                      : zero;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        phase += growl_increment;
        phase = select(phase > 1.0f, phase - 1.0f, phase);
        V tap = still;
        if (k.tap_type == 3)
        {
            const V s = synth_dsp_sine_read_lanes(phase);
            tap = s * s;
        }
        tap_lp += (tap - tap_lp) * tap_lp_coefficient;
        const V product = tap_lp * depth;
        modulation_dc = modulation_dc_pole * modulation_dc + (product - modulation_previous);
        modulation_previous = product;
        length = (length - length_target) * length_smoothing + length_target;
    }
    store_lanes(l, &F::growl_phase, phase, false);
    store_lanes(l, &F::tap_lp, tap_lp, true);
    store_lanes(l, &F::length, length, true);
    store_lanes(l, &F::modulation_previous, modulation_previous, true);
    store_lanes(l, &F::modulation_dc, modulation_dc, true);
    for (F& in : instances)
        for (synth_dsp_ventaro_line_t* line : {&in.line1, &in.line2})
            line->write = (line->write + uint32_t(SYNTH_DSP_BLOCK)) % line->size;

    // The output stage on those zeros, as the loop computes it.
    const float x = 0.0f, q2 = 0.0f, envelope = 0.0f;
    const float c = x * k.Rg;
    const float delta_r = c - q2;
    const float delta = x - delta_r;
    float o = (delta + 1.0f) * delta_r;
    if (k.invert)
        o = -o;
    const float y = (o * k.cE + delta_r) * (envelope + k.envelope_offset);
    std::fill_n(out_a, SYNTH_DSP_BLOCK, y);
    std::fill_n(out_b, SYNTH_DSP_BLOCK, y);
}

// Whether V is a plain C++ lane type.
template <class V>
constexpr bool scalar_lanes_v = std::is_same_v<V, synth_dsp_f4_scalar> || std::is_same_v<V, synth_dsp_f8_scalar>;

} // namespace

void synth_dsp_ventaro_instances(synth_dsp_ventaro_instance_t (&instances)[2], float growl_factor,
                                 const synth_dsp_ventaro_block_t& block, const float* excitation,
                                 const float* envelope, float* out_a, float* out_b, bool scalar_lanes)
{
    // Both instances side by side in lanes 0 and 1.
    ventaro_group_t group;
    float* outs[2] = {out_a, out_b};
    for (int i = 0; i < 2; ++i)
        group[i] = {&instances[i], &block, growl_factor, excitation, envelope, outs[i]};
    if (scalar_lanes)
        run_groups<synth_dsp_f4_scalar>(group, 1, block);
    else
        run_groups<synth_dsp_f4>(group, 1, block);
}

synth_dsp_osc_ventaro::synth_dsp_osc_ventaro()
    : params(synth_dsp_ventaro_presets[0].params), tables(synth_dsp_ventaro_presets[0].tables),
      breath_trim(synth_dsp_ventaro_presets[0].breath_trim)
{
    for (synth_dsp_ventaro_instance_t& in : instances)
    {
        in.tap_lp_coefficient = tap_lp_coefficient;
        in.junction_h = 1.0f;
        in.junction_k_norm = 1.0f;
    }
}

void synth_dsp_osc_ventaro::prepare(void* work)
{
    float* lines = static_cast<float*>(work);
    for (int k = 0; k < 2; ++k)
    {
        synth_dsp_ventaro_instance_t& in = instances[k];
        in.line1 = {lines + (2 * k) * SYNTH_DSP_VENTARO_LINE, SYNTH_DSP_VENTARO_LINE, 0};
        in.line2 = {lines + (2 * k + 1) * SYNTH_DSP_VENTARO_LINE, SYNTH_DSP_VENTARO_LINE, 0};
        in.tap_lp_coefficient = tap_lp_coefficient;
    }
    clear_lines();
    crossfade_step = crossfade_rate;
    std::memset(envelope, 0, sizeof envelope);
}

void synth_dsp_osc_ventaro::clear_lines()
{
    for (synth_dsp_ventaro_instance_t& in : instances)
        for (synth_dsp_ventaro_line_t* l : {&in.line1, &in.line2})
            if (l->buffer != nullptr)
            {
                std::memset(l->buffer, 0, sizeof(float) * l->size);
                l->write = 0;
            }
    lines_zero = instances[0].line1.buffer != nullptr ? 1 : 0;
}

void synth_dsp_osc_ventaro::load_preset(uint8_t byte)
{
    const int p = (byte >= 1 && byte <= 3) ? byte : 0;
    params = synth_dsp_ventaro_presets[p].params;
    tables = synth_dsp_ventaro_presets[p].tables;
    breath_trim = synth_dsp_ventaro_presets[p].breath_trim;
    clear_lines();
    std::memset(envelope, 0, sizeof envelope);
    dc = {};
    preset_index = byte;
}

void synth_dsp_osc_ventaro::render(const synth_dsp_osc_context_t* ctx)
{
    if (instances[0].line1.buffer == nullptr) // not prepared
    {
        std::memset(ctx->output, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        return;
    }
    synth_dsp_ventaro_block_t block;
    float growl_factor;
    const bool quiet = set_up(ctx, block, growl_factor);
    if (resting(quiet, block) && synth_dsp_rest_shortcuts)
        rest_instances(instances, growl_factor, block, ctx->work[0], ctx->work[1]);
    else
        synth_dsp_ventaro_instances(instances, growl_factor, block, ctx->output, envelope, ctx->work[0], ctx->work[1]);
    mix(ctx);
}

// Steps 4 to 11 of the set-up: what the block derives from the note D, the
// level, the smoothed bytes and the preset, into `derived` (and the noise
// filters' and the drive's coefficients, kept in the object).
void synth_dsp_osc_ventaro::derive(const synth_dsp_osc_context_t* ctx, float D)
{
    const int note_index = static_cast<int>(D + 0.5f) & (SYNTH_DSP_VENTARO_NOTES - 1);
    const float* q = params;
    const float* S0 = tables[0];
    const float* S1 = tables[1];
    const float* S2 = tables[2];
    const float* S3 = tables[3];
    const float* S4 = tables[4];

    // 4. Breath and bore.
    const float raw_level = ctx->level;
    const float l = synth_dsp_clamp(raw_level, 0.0f, 1.0f);
    const float trim = synth_dsp_ventaro_breath_trim(breath_trim[static_cast<int>(D)], l);
    const float E = synth_dsp_clamp(D - 12.0f + 24.0f * q[24] + S0[static_cast<int>(D)] + trim +
                                        12.0f * nearest(2.0f * q[23] - 1.0f),
                                    32.0f, 116.0f);
    const float fb = synth_dsp_wind_frequency(E);
    const float l1 = fb >= 1.0f / 2048.0f ? l : 0.0f;
    const float N = 1.0f / std::fmax(fb, 1.0f / 2048.0f) - 1.0f;

    // 5. Reflection gain.
    const float r = synth_dsp_soft_clip(2.0f * pi * q[0] - pi);
    const float Rg = synth_dsp_clamp(r + (r >= 0.0f ? 0.25f : -0.25f) * S1[note_index], -1.0f, 1.0f) - 0.05f * l;

    // 6. Growl.
    float gd = synth_dsp_clamp(growl + q[2] + S2[note_index], 0.0f, 1.0f);
    gd *= gd;
    gd *= gd;
    const int octave = static_cast<int>(synth_dsp_clamp(4.0f * q[4] + 0.5f, 0.0f, 4.0f));
    const int ratio = static_cast<int>(synth_dsp_clamp(6.0f * q[3] + 0.5f, 0.0f, 6.0f));
    const float growl_factor = growl_octaves[octave] * growl_ratios[ratio];

    // 7. Length modulation.
    const float depth = synth_dsp_clamp(
        q[5] - 0.25f * raw_level * raw_level * (2.0f * synth_dsp_clamp(S3[note_index] + q[39], 0.0f, 1.0f) - 1.0f),
        0.0f, 1.0f);
    const int tap_type = static_cast<int>(synth_dsp_clamp(3.0f * q[6] + 0.5f, 0.0f, 3.0f));

    // 8. Loss filters.
    const int loss_type = static_cast<int>(nearest(synth_dsp_clamp(4.0f * q[8] + 1.0f, 0.0f, 8.0f)));
    const float T = synth_dsp_clamp((loss_filter - 0.5f) * q[40] + 0.25f * S4[note_index], 0.0f, 1.0f);
    const float O = 0.025f * (q[9] + l);

    // 9. Noise and high-pass filters.
    auto noise_coefficient = [](float c) {
        c = std::fmax(c, 1.0f / 48000.0f);
        return c < 0.14791666f ? 2.0f * pi * c : 0.929387808f;
    };
    noise_lp1_coefficient = noise_coefficient(0.125f * q[17] * q[17] + 0.010416667f);
    noise_lp2_coefficient = noise_coefficient(0.0729166642f * q[18] * q[18] + 0.000416666677f);
    const float hp_coefficient =
        synth_dsp_clamp(0.00208333344f * q[14] * q[14] + 0.000104166669f, 1.0f / 48000.0f, 0.14791666f) * 2.0f * pi;

    // 10. Valve, drive, junction.
    const float slope = q[25] + 0.5f * q[40] * l1;
    const float offset = 0.75f * q[19] + 0.16f;
    drive_input = 0.64100003f + 0.558f * q[7];
    drive_output = 1.7590001f - 0.558f * q[7];
    const float k = synth_dsp_clamp(2.0f * synth_dsp_clamp(q[22], 0.0f, 1.0f) - 1.0f, -0.999f, 0.999f);
    const float K = synth_dsp_wind_sqrt((1.0f + k) / (1.0f - k));
    const float H = synth_dsp_wind_sqrt((1.0f - k) / (1.0f + k));

    // 11. Noise amount and output weight.
    const float Q = synth_dsp_clamp(noise + q[16], 0.0f, 1.0f);
    const float cE = synth_dsp_clamp(2.0f * am_depth - 1.0f + q[11], 0.0f, 1.0f);


    derived.E = E;
    derived.fb = fb;
    derived.l1 = l1;
    derived.N = N;
    derived.Rg = Rg;
    derived.gd = gd;
    derived.growl_factor = growl_factor;
    derived.depth = depth;
    derived.tap_type = tap_type;
    derived.loss_type = loss_type;
    derived.T = T;
    derived.O = O;
    derived.hp_coefficient = hp_coefficient;
    derived.slope = slope;
    derived.offset = offset;
    derived.k = k;
    derived.K = K;
    derived.H = H;
    derived.Q = Q;
    derived.cE = cE;
}

bool synth_dsp_osc_ventaro::set_up(const synth_dsp_osc_context_t* ctx, synth_dsp_ventaro_block_t& block,
                                   float& growl_factor_out, synth_dsp_ventaro_excitation_t* settled)
{
    bool quiet = false;
    float* out = ctx->output;

    // 1. Note.
    const float D = synth_dsp_clamp(synth_dsp_osc_note(ctx), 32.0f, 104.0f);

    // 2. Bytes 4..7, smoothed once per block.
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    auto follow = [&](float& s, int byte) {
        const float v = synth_dsp_param_unit(ctx->params[byte], slots);
        s = synth_dsp_flush((s - v) * byte_smoothing + v);
    };
    follow(loss_filter, loss_filter_byte);
    follow(noise, noise_byte);
    follow(growl, growl_byte);
    follow(am_depth, am_depth_byte);

    // 3. Preset.
    if (ctx->params[preset_byte] != preset_index)
        load_preset(ctx->params[preset_byte]);
    const float* q = params;

    // 4. to 11., derived again only when an input moved.
    const float inputs[6] = {D, ctx->level, loss_filter, noise, growl, am_depth};
    const bool moved = std::memcmp(inputs, derived.inputs, sizeof inputs) != 0 || derived.params != q;
    if (moved)
    {
        derive(ctx, D);
        std::memcpy(derived.inputs, inputs, sizeof inputs);
        derived.params = q;
    }
    const synth_dsp_ventaro_derived_t& d = derived;
    const float l = synth_dsp_clamp(ctx->level, 0.0f, 1.0f);
    const float E = d.E, fb = d.fb, l1 = d.l1, N = d.N, Rg = d.Rg, gd = d.gd, growl_factor = d.growl_factor;
    const float depth = d.depth, T = d.T, O = d.O, hp_coefficient = d.hp_coefficient, slope = d.slope;
    const float offset = d.offset, k = d.k, K = d.K, H = d.H, Q = d.Q, cE = d.cE;
    const int tap_type = d.tap_type, loss_type = d.loss_type;

    // 12. Note change.
    if ((ctx->triggers[1] && !ctx->glide_active) || change_pending)
    {
        if (crossfading)
            change_pending = 1;
        else
        {
            toggle ^= 1;
            synth_dsp_ventaro_instance_t& in = instances[toggle];
            in.bore_pitch = E;
            in.note_frequency = synth_dsp_wind_frequency(D);
            in.length_target = N;
            change_pending = 0;
            new_weight = 0.0f;
            old_weight = 1.0f;
            crossfading = 1;
        }
    }
    if (!crossfading)
        instances[toggle].length_target = N;

    // The loss cutoffs rise with the breath, and the filters' delay in the
    // loop falls with them: the loop length makes up the difference to the
    // delay at a reference breath (the level the bore-pitch table is tuned
    // at), so the pitch does not follow the breath.
    const float O_reference = 0.025f * (q[9] + reference_breath);
    const float l1_reference = fb >= 1.0f / 2048.0f ? reference_breath : 0.0f;
    for (int i = 0; i < 2; ++i)
    {
        // What follows changes only with the values above and the
        // instance's bore pitch and length target: set up again when one moved.
        synth_dsp_ventaro_instance_t& in = instances[i];
        const float instance_inputs[2] = {in.bore_pitch, in.length_target};
        if (!moved && std::memcmp(instance_inputs, derived.instance_inputs[i], sizeof instance_inputs) == 0)
            continue;
        std::memcpy(derived.instance_inputs[i], instance_inputs, sizeof instance_inputs);
        const float B = (in.bore_pitch / 127.0f + T) * (0.102083333f + O) + O;
        const float B_reference = (in.bore_pitch / 127.0f + T) * (0.102083333f + O_reference) + O_reference;
        const float cutoffs[4] = {B - 0.0123958336f + 0.0229166672f * q[10] + 0.0479166657f * l1,
                                  B + 0.020833334f * l1 - 0.00333333388f,
                                  B_reference - 0.0123958336f + 0.0229166672f * q[10] + 0.0479166657f * l1_reference,
                                  B_reference + 0.020833334f * l1_reference - 0.00333333388f};
        // The stages change only with their cutoffs: computed again when one moves.
        float* const reference = in.reference_stages;
        if (std::memcmp(cutoffs, in.loss_cutoffs, sizeof cutoffs) != 0)
        {
            loss_stage(cutoffs[0], in.g, in.h);
            loss_stage(cutoffs[1], in.g2, in.h2);
            in.allpass_coefficient = (in.g - 1.0f) * in.h;
            loss_stage(cutoffs[2], reference[0], reference[1]);
            loss_stage(cutoffs[3], reference[2], reference[3]);
            std::memcpy(in.loss_cutoffs, cutoffs, sizeof cutoffs);
        }
        const float g = reference[0], h = reference[1], g2 = reference[2], h2 = reference[3];
        const float frequency = 1.0f / std::fmax(in.length_target + 1.0f, 2.0f);
        // The phase delays change only with their inputs: computed again when one moves.
        const float trim_inputs[SYNTH_DSP_VENTARO_TRIM_INPUTS] = {float(loss_type), frequency, in.g, in.h, in.g2, in.h2,
                                                                  g, h, g2, h2};
        if (std::memcmp(trim_inputs, in.trim_inputs, sizeof trim_inputs) != 0)
        {
            in.delay_trim = loss_delay(loss_type, frequency, in.g, in.h, in.g2, in.h2) -
                            loss_delay(loss_type, frequency, g, h, g2, h2);
            std::memcpy(in.trim_inputs, trim_inputs, sizeof trim_inputs);
        }
        in.hp_coefficient = hp_coefficient;
        in.junction_h = H;
        in.junction_k_norm = K;
        in.junction_k = k;
    }

    // Excitation, shared by both instances: kept in the output block. Its
    // noise is the voice's block drawn ahead, or drawn here.
    uint32_t drawn[SYNTH_DSP_BLOCK];
    const uint32_t* white = ctx->random_block;
    if (white == nullptr)
    {
        nextSharedRandomBlock(drawn, SYNTH_DSP_BLOCK);
        white = drawn;
    }
    {
        // Every value the loop reads or keeps in a local: the stores to the
        // output and the envelope could otherwise change them for all the
        // compiler knows, and each sample would wait on a store and a load.
        float e = breath, pe = previous_breath, lp1 = noise_lp1, lp2 = noise_lp2;
        const float c1 = noise_lp1_coefficient, c2 = noise_lp2_coefficient, q41 = q[41];
        float* const env = envelope;
        const auto breath_step = [l](float x) { return (x - l) * breath_smoothing + l; };
        // The envelope of a breath state `x` whose previous sample was `px`,
        // and the two roots the loop takes of the state and the envelope.
        struct breath_t
        {
            float v, root_e, root_v;
        };
        const auto breath_of = [](float x, float px) {
            const float d = x - px;
            float v = synth_dsp_clamp(std::sqrt(1.4f * x), -1.0f, 1.0f) + (d > 0.0f ? 0.998f * d : 0.0f);
            if (v < 0.0001f)
                v = 0.0f;
            return breath_t{v, std::sqrt(x), std::sqrt(1.4f * v)};
        };
        // What a sample takes of its breath: the noise's gain and the two weights.
        const auto excitation_of = [&](const breath_t& b) {
            return synth_dsp_ventaro_excitation_t{white, 1.0f - b.root_e * q41, c1, c2, b.root_v * Q,
                                                  b.v * (1.0f - 0.1f * Q)};
        };
        // A settled breath (its step leaves it where it is, and so did the
        // previous sample's) gives every sample the same envelope.
        if (synth_dsp_step_fixed(e, breath_step) && std::bit_cast<uint32_t>(e) == std::bit_cast<uint32_t>(pe))
        {
            const breath_t held = breath_of(e, e);
            std::fill_n(env, SYNTH_DSP_BLOCK, held.v);
            const synth_dsp_ventaro_excitation_t x = excitation_of(held);
            // Weights of +0 make every excitation sample +0 (a zero of
            // either sign plus +0), whatever the noise filters hold.
            quiet = std::bit_cast<uint32_t>(held.v) == 0 && std::bit_cast<uint32_t>(x.noise_weight) == 0 &&
                    std::bit_cast<uint32_t>(x.breath_weight) == 0;
            if (settled != nullptr && white != drawn)
                *settled = x;
            else
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    out[n] = excitation_sample(noise_sample(white[n]), x, lp1, lp2);
        }
        else
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                e = breath_step(e);
                const breath_t b = breath_of(e, pe);
                pe = e;
                env[n] = b.v;
                out[n] = excitation_sample(noise_sample(white[n]), excitation_of(b), lp1, lp2);
            }
        breath = synth_dsp_flush(e);
        previous_breath = synth_dsp_flush(pe);
        noise_lp1 = synth_dsp_flush(lp1);
        noise_lp2 = synth_dsp_flush(lp2);
    }

    growl_factor_out = growl_factor;
    block = {
        .Rg = Rg,
        .gd = gd,
        .depth = depth,
        .slope = slope,
        .offset = offset,
        .drive_input = drive_input,
        .drive_output = drive_output,
        .jet_offset = 0.5f * q[7],
        .share2 = q[1],
        .cE = cE,
        .envelope_offset = q[15] >= 0.5f ? 0.1f : 0.5f,
        .loss_type = loss_type,
        .tap_type = tap_type,
        .jet = q[15] >= 0.5f,
        .invert = q[12] < 0.5f,
    };
    return quiet;
}

bool synth_dsp_osc_ventaro::resting(bool quiet, const synth_dsp_ventaro_block_t& k)
{
    const auto zero = [](float x) { return std::bit_cast<uint32_t>(x) == 0; };
    const bool one_pole = k.loss_type == 2 || k.loss_type == 3, second_stage = k.loss_type == 3 || k.loss_type == 4;
    bool rest = quiet && (!k.jet || zero(k.jet_offset));
    for (const synth_dsp_ventaro_instance_t& in : instances)
        rest = rest && zero(in.line1_read) && zero(in.line2_read) && zero(in.hp_state) && zero(in.junction_state) &&
               zero(one_pole ? in.loss_state : in.allpass_state) && (!second_stage || zero(in.loss_state2));
    if (rest && !lines_zero)
    {
        // Looked for once the rest of the chain is still; stops at the first
        // value that is not +0.
        bool clear = true;
        for (const synth_dsp_ventaro_instance_t& in : instances)
            for (const synth_dsp_ventaro_line_t* l : {&in.line1, &in.line2})
                for (uint32_t i = 0; clear && i < l->size; ++i)
                    clear = std::bit_cast<uint32_t>(l->buffer[i]) == 0;
        rest = clear;
    }
    // A block at rest writes only +0; any other may write anything.
    lines_zero = rest ? 1 : 0;
    return rest;
}

void synth_dsp_osc_ventaro::mix(const synth_dsp_osc_context_t* ctx, synth_dsp_ventaro_steady_mix_t* steady)
{
    float* out = ctx->output;
    float* samples[2] = {ctx->work[0], ctx->work[1]};
    const int note_index =
        static_cast<int>(synth_dsp_clamp(synth_dsp_osc_note(ctx), 32.0f, 104.0f) + 0.5f) & (SYNTH_DSP_VENTARO_NOTES - 1);
    const float raw_level = ctx->level;
    const float* S5 = tables[5];

    // Mix.
    const float gate_target = raw_level > 0.0f ? 1.0f : 0.0f;
    const float offset_target = S5[note_index];
    // While the gate is shut nothing is heard, so the level offset takes the
    // note's own at once: a note starts at its level, and a muted one (offset
    // -1) stays silent from its first sample instead of sounding its breath
    // while the offset would glide down from the last note's (or from 0).
    if (output_gate == 0.0f)
        level_offset = offset_target;
    const float* current = samples[toggle];
    const float* other = samples[1 - toggle];
    // The running values in locals: the output's stores could otherwise
    // change them for all the compiler knows, and each sample would wait on
    // a store and a load.
    float gate = output_gate, offset = level_offset, new_w = new_weight, old_w = old_weight;
    const float step = crossfade_step;
    bool fading = crossfading != 0;
    float dc_input = dc.input, dc_output = dc.output;
    const auto gate_step = [=](float g) { return (g - gate_target) * gain_smoothing + gate_target; };
    const auto offset_step = [=](float o) { return (o - offset_target) * gain_smoothing + offset_target; };
    // Settled gate and offset and no crossfade: the same weights every sample.
    if (!fading && synth_dsp_step_fixed(gate, gate_step) && synth_dsp_step_fixed(offset, offset_step))
    {
        const float gain = (offset + 1.0f) * gate;
        if (steady != nullptr)
            *steady = {current, other, new_w, old_w, gain};
        else
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                out[n] = synth_dsp_flush(mix_sample(current[n], other[n], new_w, old_w, gain, dc_input, dc_output));
    }
    else
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            if (fading)
            {
                old_w -= step;
                new_w += step;
                if (old_w <= 0.00001f || new_w >= 1.0f)
                {
                    new_w = 1.0f;
                    old_w = 0.0f;
                    fading = false;
                }
            }
            gate = gate_step(gate);
            offset = offset_step(offset);
            out[n] = synth_dsp_flush(mix_sample(current[n], other[n], new_w, old_w, (offset + 1.0f) * gate, dc_input,
                                                dc_output));
        }
    output_gate = gate;
    level_offset = offset;
    new_weight = new_w;
    old_weight = old_w;
    crossfading = fading ? 1 : 0;
    dc = {synth_dsp_flush(dc_input), synth_dsp_flush(dc_output)};
    // Settled on their targets, so a muted note (offset -1) and a closed gate give exact silence.
    synth_dsp_settle(output_gate, gate_target);
    synth_dsp_settle(level_offset, offset_target);
    output_gate = synth_dsp_flush(output_gate);
    level_offset = synth_dsp_flush(level_offset);
}

template <class V>
void synth_dsp_osc_ventaro::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    // Voice by voice: the set-up (the excitation, with its noise, in voice
    // order). The instances of voices with the same loop form side by side,
    // V::width / 2 voices to a vector, one vector after the other. Then voice
    // by voice: the mix.
    synth_dsp_ventaro_block_t blocks[max_voices];
    float growl_factors[max_voices];
    bool ready[max_voices] = {}, rest[max_voices] = {};
    synth_dsp_osc_ventaro* voices[max_voices];
    synth_dsp_ventaro_excitation_t settled[max_voices];
    for (int l = 0; l < count; ++l)
    {
        synth_dsp_osc_ventaro* v = voices[l] = static_cast<synth_dsp_osc_ventaro*>(osc[l]);
        ready[l] = v->instances[0].line1.buffer != nullptr;
        if (ready[l])
            rest[l] = v->resting(v->set_up(ctx[l], blocks[l], growl_factors[l], &settled[l]), blocks[l]) &&
                      synth_dsp_rest_shortcuts;
        else
            v->render(ctx[l]);
    }
    // Their settled excitations side by side (one chain for all).
    excite_lanes<V>(voices, ctx, settled, count);
    ventaro_group_t groups;
    int lanes_used = 0, first = -1;
    for (int l = 0; l < count; ++l)
    {
        if (!ready[l])
            continue;
        synth_dsp_osc_ventaro* v = static_cast<synth_dsp_osc_ventaro*>(osc[l]);
        const synth_dsp_ventaro_block_t& k = blocks[l];
        if (rest[l])
        {
            rest_instances(v->instances, growl_factors[l], k, ctx[l]->work[0], ctx[l]->work[1]);
            continue;
        }
        if (first < 0)
            first = l;
        if (loop_form(k) != loop_form(blocks[first]) || k.tap_type != blocks[first].tap_type)
        {
            synth_dsp_ventaro_instances(v->instances, growl_factors[l], k, ctx[l]->output, v->envelope,
                                        ctx[l]->work[0], ctx[l]->work[1], scalar_lanes_v<V>);
            continue;
        }
        for (int i = 0; i < 2; ++i, ++lanes_used)
            groups[lanes_used] = {&v->instances[i], &k, growl_factors[l], ctx[l]->output, v->envelope, ctx[l]->work[i]};
    }
    if (lanes_used > 0)
        run_groups<V>(groups, (lanes_used + V::width - 1) / V::width, blocks[first]);
    synth_dsp_ventaro_steady_mix_t steady[max_voices];
    for (int l = 0; l < count; ++l)
        if (ready[l])
            voices[l]->mix(ctx[l], &steady[l]);
    // Their steady mixes side by side.
    mix_lanes<V>(voices, ctx, steady, count);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_ventaro, synth_dsp_osc, synth_dsp_osc_context_t)
