#include "engine/oscillators/quorin/quorin_wavetable.h"

#include "engine/oscillators/quorin/quorin_wavetable_tables.h"

namespace
{

constexpr int sweep_byte = 4;
constexpr int table_byte = 5;
constexpr int x_byte = 4;
constexpr int y_byte = 5;
constexpr int line_byte = 4;
constexpr int lerp_byte = 5;
constexpr int morph_byte = 4;
constexpr int chord_byte = 5;

// x + ((y - x) w) >> 16 for a 16-bit weight w.
int32_t crossfade(int32_t x, int32_t y, int64_t w)
{
    return x + int32_t(((int64_t(y) - x) * w) >> 16);
}

// A point of a wave without interpolation: (w[i] - 128) << 8.
int32_t wave_point(int wave, uint32_t index)
{
    return (int32_t(synth_dsp_quorin_wave_bank[wave][index]) - 128) * 256;
}

// The note's 32-bit increment with its lowest bit cleared.
uint32_t even_increment(const synth_dsp_osc_context_t* ctx)
{
    return synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(synth_dsp_osc_note(ctx))) & ~1u;
}

} // namespace

void synth_dsp_osc_quorin_wtbl::render(const synth_dsp_osc_context_t* ctx)
{
    position = 2 * synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_sweep, ctx, sweep_byte));

    // The table control is not smoothed; small changes are ignored.
    const float v = synth_dsp_quorin_value(ctx, table_byte);
    const int32_t g = v < 127.0f ? synth_dsp_quorin_trunc(v * 255.99219f) : 32767;
    if (g - accepted > table_hysteresis || accepted - g > table_hysteresis)
    {
        accepted = int16_t(g);
        table = uint32_t((20 * g) >> 15);
    }
    const synth_dsp_quorin_sweep_t& sweep = synth_dsp_quorin_sweeps[table];
    const int32_t scaled = position * sweep.count;
    const int32_t k = scaled >> 16;
    const int64_t q = scaled & 0xFFFE;
    const int a = sweep.waves[k], b = sweep.waves[k + 1];

    // Twice oversampled: two points a half step apart, averaged.
    const uint32_t h = (synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(synth_dsp_osc_note(ctx))) >> 1) &
                       0x7FFFFFFFu;
    // The same wave on both sides crossfades to itself.
    auto point = [&](uint32_t p) {
        const int32_t va = synth_dsp_quorin_wave_read(a, p);
        return a == b ? va : int32_t(int16_t(crossfade(va, synth_dsp_quorin_wave_read(b, p), q)));
    };
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        out[n] = synth_dsp_quorin_sample((point(phase + h) >> 1) + (point(phase + 2 * h) >> 1));
        phase += 2 * h;
    }
}

void synth_dsp_osc_quorin_wmap::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t x = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_x, ctx, x_byte));
    const int32_t y = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_y, ctx, y_byte));
    const int cx = (15 * x) >> 15, cy = (15 * y) >> 15;
    const int64_t fx = (30 * x) & 0xFFE0, fy = (30 * y) & 0xFFE0;
    const int j = synth_dsp_quorin_wave_map[cx][cy], k = synth_dsp_quorin_wave_map[cx][cy + 1];
    const int l = synth_dsp_quorin_wave_map[cx + 1][cy], m = synth_dsp_quorin_wave_map[cx + 1][cy + 1];

    const uint32_t inc = even_increment(ctx);
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        phase += inc;
        const int64_t a = crossfade(synth_dsp_quorin_wave_read(j, phase), synth_dsp_quorin_wave_read(k, phase), fy);
        const int64_t b = crossfade(synth_dsp_quorin_wave_read(l, phase), synth_dsp_quorin_wave_read(m, phase), fy);
        out[n] = synth_dsp_quorin_sample(int32_t((b * fx + a * (65535 - fx)) >> 17));
    }
}

namespace
{

// The ways wlin reads its two waves C and D at a point and blends them.
enum class blend_t
{
    even_block,         // even points, no interpolation; C to D over the block
    interpolated_block, // interpolated; C to D over the block
    interpolated_e,     // interpolated; C to D by the position's fraction
    even_e,             // even points; by the fraction
    eighth_e,           // points rounded down to a multiple of 8; by the fraction
};

int32_t read_as(blend_t how, int wave, uint32_t phase)
{
    switch (how)
    {
    case blend_t::even_block:
    case blend_t::even_e:
        return wave_point(wave, (phase >> 25) & ~1u);
    case blend_t::eighth_e:
        return wave_point(wave, (phase >> 25) & ~7u);
    default:
        return synth_dsp_quorin_wave_read(wave, phase);
    }
}

bool over_block(blend_t how)
{
    return how == blend_t::even_block || how == blend_t::interpolated_block;
}

// Whether two ways read a wave at the same points.
bool reads_alike(blend_t a, blend_t b)
{
    auto points = [](blend_t how) {
        return how == blend_t::even_block ? blend_t::even_e : how == blend_t::interpolated_block ? blend_t::interpolated_e : how;
    };
    return points(a) == points(b);
}

} // namespace

void synth_dsp_osc_quorin_wlin::render(const synth_dsp_osc_context_t* ctx)
{
    previous_position = position;
    const int32_t control = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_position, ctx, line_byte));
    position = (3 * position + 2 * control) >> 2;
    const int d = synth_dsp_quorin_wave_line[(position >> 10) & 63];
    const int c = synth_dsp_quorin_wave_line[(previous_position >> 10) & 63];
    const int64_t e = (position << 6) & 0xFFFF;

    lerp = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_lerp, ctx, lerp_byte));
    static constexpr blend_t ranges[4][2] = {
        {blend_t::even_block, blend_t::interpolated_block},
        {blend_t::interpolated_block, blend_t::interpolated_e},
        {blend_t::interpolated_e, blend_t::even_e},
        {blend_t::even_e, blend_t::eighth_e},
    };
    const blend_t* methods = ranges[(lerp >> 13) & 3];
    const int64_t weight = (8 * lerp) & 0xFFF8; // of method 2

    // One point: both methods' blends of C and D, blended by the weight.
    // `block` is the point's C-to-D weight over the block. One wave on both
    // sides blends to itself, and so do two methods that read it alike.
    const bool same = c == d;
    const bool alike = same && reads_alike(methods[0], methods[1]);
    auto blend = [&](blend_t how, uint32_t p, int64_t block) {
        const int32_t x = read_as(how, c, p);
        return same ? x : crossfade(x, read_as(how, d, p), over_block(how) ? block : e);
    };
    auto point = [&](uint32_t p, int64_t block) {
        const int32_t first = blend(methods[0], p, block);
        return alike || weight == 0 ? first : crossfade(first, blend(methods[1], p, block), weight);
    };
    const uint32_t inc = even_increment(ctx);
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int64_t block = 1364 * n;
        const int32_t first = point(phase + inc / 2, block), second = point(phase + inc, block + 682);
        out[n] = synth_dsp_quorin_sample((first >> 1) + (second >> 1));
        phase += inc;
    }
}

void synth_dsp_osc_quorin_wtx4::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t m = synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(smoothed_morph, ctx, morph_byte));
    const int g = synth_dsp_quorin_wave_list[m >> 10], h = synth_dsp_quorin_wave_list[(m >> 10) + 1];
    const int64_t l = (m << 6) & 0xFFFF;

    // The chord changes only within 128 of each step's 2048 positions, around its middle.
    const int32_t o = synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(smoothed_chord, ctx, chord_byte) * 32767.0f);
    const int c = o >> 11;
    const int32_t r = o & 0x7FF;
    const int64_t t = r <= 959 ? 0 : r > 1087 ? 65535 : (512 * o - 0x8000) & 0xFFFF;

    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    uint32_t inc[4];
    inc[0] = synth_dsp_quorin_pitch_increment(synth_dsp_quorin_clamp(p, 128, 16383));
    for (int k = 0; k < 3; ++k)
    {
        const int32_t from = synth_dsp_quorin_chords[c][k], to = synth_dsp_quorin_chords[c + 1][k];
        const int32_t offset = from + int32_t((t * (to - from)) >> 16);
        inc[k + 1] = synth_dsp_quorin_pitch_increment(synth_dsp_quorin_clamp(p + offset, 128, 16383));
    }
    // Voice by voice over the block; the sums come out the same in any order.
    int32_t sums[SYNTH_DSP_BLOCK] = {};
    for (int v = 0; v < 4; ++v)
    {
        uint32_t p = phases[v];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            p += inc[v];
            const int32_t a = synth_dsp_quorin_wave_read(g, p);
            sums[n] += g == h ? a : crossfade(a, synth_dsp_quorin_wave_read(h, p), l);
        }
        phases[v] = p;
    }
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(sums[n] >> 2);
}
