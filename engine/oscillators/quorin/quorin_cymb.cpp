#include "engine/oscillators/quorin/quorin_percussion.h"
#include "engine/dsp/lanes_avx2.h"

#include <cstring>
#include <type_traits>

namespace
{

constexpr int filter_byte = 4;
constexpr int tone_byte = 5;

// Four of the squares run at these multiples (/16, of the base increment / 1024).
constexpr uint32_t ratios[4] = {24273, 12561, 18417, 22452};
constexpr uint32_t sixth_ratio = 31858;
constexpr int32_t first_band_damping = 14751;
constexpr int32_t first_noise_damping = 33089;

// The noise generator's state k steps on from s is multipliers[k] s +
// addends[k] (modulo 2^32): the block's states computed apart, not one
// after another.
struct noise_jumps_t
{
    uint32_t multipliers[SYNTH_DSP_BLOCK + 1], addends[SYNTH_DSP_BLOCK + 1];
};
constexpr noise_jumps_t noise_jumps = [] {
    noise_jumps_t j{};
    j.multipliers[0] = 1u;
    j.addends[0] = 0u;
    for (int k = 0; k < SYNTH_DSP_BLOCK; ++k)
    {
        j.multipliers[k + 1] = j.multipliers[k] * 1664525u;
        j.addends[k + 1] = j.addends[k] * 1664525u + 1013904223u;
    }
    return j;
}();

uint32_t scaled_increment(uint32_t m, uint32_t ratio)
{
    return uint32_t((uint64_t(m >> 10) * ratio) >> 4);
}


// A voice's block between its steps: the squares' sum and the noise worked
// out ahead, the two filters' outputs, and what the mix needs.
struct cymb_block_t
{
    synth_dsp_osc_quorin_cymb* osc;
    float* out;
    int32_t tone;
    int64_t cutoff;
    alignas(16) int32_t x[SYNTH_DSP_BLOCK];
    alignas(16) int32_t noise[SYNTH_DSP_BLOCK];
    alignas(16) int32_t bands[SYNTH_DSP_BLOCK];
    alignas(16) int32_t highs[SYNTH_DSP_BLOCK];
};

void cymb_prepare(synth_dsp_osc_quorin_cymb& o, const synth_dsp_osc_context_t* ctx, cymb_block_t& frame)
{
    int16_t& tone = o.tone;
    int16_t& cutoff = o.cutoff;
    uint32_t& base_phase = o.base_phase;
    uint32_t& sixth_phase = o.sixth_phase;
    uint32_t(&phases)[4] = o.phases;
    uint32_t& noise_clock = o.noise_clock;
    uint32_t& noise_state = o.noise_state;
    frame.osc = &o;
    frame.out = ctx->output;
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const int32_t v =
        synth_dsp_quorin_trunc(synth_dsp_quorin_smooth_unit(o.smoothed_filter, ctx, filter_byte) * 32767.0f);
    tone = int16_t(synth_dsp_quorin_q15(synth_dsp_quorin_smooth_unit(o.smoothed_tone, ctx, tone_byte)));
    if (!o.initialised)
    {
        o.band_damping = first_band_damping;
        o.noise_damping = first_noise_damping;
        o.initialised = 1;
    }
    const int32_t c0 = synth_dsp_quorin_cutoff_table[v >> 8];
    const int32_t c = c0 + ((((v << 8) & 0xFE00) * (synth_dsp_quorin_cutoff_table[(v >> 8) + 1] - c0)) >> 16);
    cutoff = int16_t(c);
    frame.cutoff = c;
    frame.tone = tone;

    // Six squares from an increment an octave below the note (plus 40 semitones).
    const int32_t half = p >> 1;
    const uint32_t m = synth_dsp_quorin_pitch_increment((half < 11263 ? half : 11263) + 5120);
    uint32_t incs[4];
    for (int i = 0; i < 4; ++i)
        incs[i] = scaled_increment(m, ratios[i]);
    const uint32_t sixth_inc = scaled_increment(m, sixth_ratio);

    // The squares and the noise first, a pass each over the block off the
    // filters' chains: six phases counted high (summed as they go, sample by
    // sample), and the noise, which takes a new value 24 times a base period.
    int32_t (&x)[SYNTH_DSP_BLOCK] = frame.x;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        x[n] = 0;
    const auto count_high = [&x](uint32_t& phase, uint32_t inc) {
        uint32_t at = phase;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            at += inc;
            x[n] += int32_t(at >> 31);
        }
        phase = at;
    };
    count_high(base_phase, m);
    count_high(sixth_phase, sixth_inc);
    for (int i = 0; i < 4; ++i)
        count_high(phases[i], incs[i]);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        x[n] = 5461 * x[n] - 16383;
    // The noise's clock wraps at most once a sample (its step is below 2^32),
    // each wrap drawing the generator's next state: the block's states are
    // drawn first, as many as the clock wraps over the block, and each sample
    // reads the one of its count of wraps so far, without a branch on the
    // wraps' irregular pattern.
    const uint32_t clock_step = 24u * m;
    const uint64_t clock = noise_clock;
    const int wraps = int((clock + uint64_t(SYNTH_DSP_BLOCK) * clock_step) >> 32);
    uint32_t states[SYNTH_DSP_BLOCK + 1];
    const uint32_t state = noise_state;
    for (int k = 0; k <= wraps; ++k)
        states[k] = noise_jumps.multipliers[k] * state + noise_jumps.addends[k];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        frame.noise[n] = int32_t(states[(clock + uint64_t(n + 1) * clock_step) >> 32] >> 17) - 16384;
    noise_clock = uint32_t(clock + uint64_t(SYNTH_DSP_BLOCK) * clock_step);
    noise_state = states[wraps];
}

// The band-pass of the squares and the high-pass of the noise of N voices'
// blocks, side by side (each chain waits on its products, so two voices'
// chains fill each other's waits), their states in locals for the block. The
// dampings are those the voice's first block set (nothing changes them),
// taken as constants to spare the loop's registers. The
// high-pass's output is held to its limits and crossfaded with the band by
// the tone over the block afterwards, leaving the loop the two filters'
// chains. Not inlined: the AVX2 form's groups of up to four voices call the
// baseline copy rather than building another.
template <int N>
[[gnu::noinline]] void cymb_filters(cymb_block_t* const* blocks)
{
    int64_t band_lp[N], band_bp[N], f[N];
    synth_dsp_quorin_noise_highpass_run_t high[N];
    for (int k = 0; k < N; ++k)
    {
        const synth_dsp_osc_quorin_cymb& o = *blocks[k]->osc;
        const synth_dsp_quorin_resonator_run_t band(o.band);
        band_lp[k] = band.lp;
        band_bp[k] = band.bp;
        high[k] = {o.noise_lp, o.noise_bp};
        f[k] = blocks[k]->cutoff;
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int k = 0; k < N; ++k)
        {
            cymb_block_t& frame = *blocks[k];
            const int64_t b = band_bp[k] >> 15;
            band_lp[k] = synth_dsp_quorin_resonator_run_t::held(band_lp[k] + f[k] * b);
            const int64_t hp = int64_t(frame.x[n]) - ((first_band_damping * b) >> 15) - (band_lp[k] >> 15);
            band_bp[k] = synth_dsp_quorin_resonator_run_t::held(band_bp[k] + f[k] * hp);
            frame.bands[n] = int32_t(band_bp[k] >> 15);

            frame.highs[n] = high[k].step(frame.noise[n], f[k], first_noise_damping);
        }
    for (int k = 0; k < N; ++k)
    {
        synth_dsp_osc_quorin_cymb& o = *blocks[k]->osc;
        synth_dsp_quorin_resonator_run_t band(o.band);
        band.lp = band_lp[k];
        band.bp = band_bp[k];
        band.store(o.band);
        o.noise_lp = int16_t(high[k].lp);
        o.noise_bp = int16_t(high[k].bp);
    }
}

#if SYNTH_DSP_LANES_AVX2
#pragma GCC diagnostic ignored "-Wpsabi"
using cymb_v4di = long long __attribute__((vector_size(32)));
using cymb_v4du = unsigned long long __attribute__((vector_size(32)));
using cymb_v8si = int __attribute__((vector_size(32)));
using cymb_v4si = int __attribute__((vector_size(16)));

// cymb_filters for four voices in 256-bit registers, a voice a 64-bit lane,
// built for AVX2 and run only inside the AVX2 lane form: each lane the scalar
// loop's arithmetic to the bit. Every product is of two values within 32
// bits (vpmuldq, exact); x >> 15 is taken as a logical shift where only its
// low 32 bits are read (as a factor, or as the output), which are those of
// the arithmetic shift while the value fits 32 bits, and else as
// ((x + 2^62) >>> 15) - 2^47. A lane beyond its limits (rare) is held by the
// scalar steps' own functions.
[[gnu::target("avx2"), gnu::always_inline]] inline cymb_v4di cymb_logical_lanes_avx2(cymb_v4di x)
{
    return cymb_v4di(cymb_v4du(x) >> 15);
}

[[gnu::target("avx2"), gnu::always_inline]] inline cymb_v4di cymb_shifted_lanes_avx2(cymb_v4di x)
{
    return cymb_logical_lanes_avx2(x + (int64_t(1) << 62)) - (int64_t(1) << 47);
}

// The low 32 bits of a and b as signed values, their products.
[[gnu::target("avx2"), gnu::always_inline]] inline cymb_v4di cymb_product_lanes_avx2(cymb_v4di a, cymb_v4di b)
{
    return cymb_v4di(__builtin_ia32_pmuldq256(cymb_v8si(a), cymb_v8si(b)));
}

// Whether a lane of x lies above hi or below lo.
[[gnu::target("avx2"), gnu::always_inline]] inline bool cymb_beyond_lanes_avx2(cymb_v4di x, int64_t hi, int64_t lo)
{
    const cymb_v4di beyond = cymb_v4di((x > hi) | (x < lo));
    return !__builtin_ia32_ptestz256(beyond, beyond);
}

template <class Hold>
[[gnu::target("avx2"), gnu::noinline]] cymb_v4di cymb_hold_lanes_avx2(cymb_v4di x, Hold hold)
{
    for (int k = 0; k < 4; ++k)
        x[k] = hold(x[k]);
    return x;
}

// Four lanes' low 32 bits.
[[gnu::target("avx2"), gnu::always_inline]] inline void cymb_store_lanes_avx2(int32_t* to, cymb_v4di x)
{
    const cymb_v8si halves = cymb_v8si(x);
    const cymb_v4si low = __builtin_shufflevector(halves, halves, 0, 2, 4, 6);
    std::memcpy(to, &low, sizeof low);
}

[[gnu::target("avx2"), gnu::always_inline]] inline cymb_v4di cymb_widened_lanes_avx2(const int32_t* from)
{
    cymb_v4si x;
    std::memcpy(&x, from, sizeof x);
    return cymb_v4di(__builtin_ia32_pmovsxdq256(x));
}

[[gnu::target("avx2"), gnu::noinline]] void cymb_filters_lanes_avx2(cymb_block_t* const* blocks, int count)
{
    using band_run = synth_dsp_quorin_resonator_run_t;
    cymb_v4di lp{}, bp{}, nlp{}, nbp{}, c{};
    alignas(16) int32_t x[SYNTH_DSP_BLOCK][4] = {}, noise[SYNTH_DSP_BLOCK][4] = {};
    for (int k = 0; k < count; ++k)
    {
        const cymb_block_t& frame = *blocks[k];
        const synth_dsp_osc_quorin_cymb& o = *frame.osc;
        const band_run band(o.band);
        lp[k] = band.lp;
        bp[k] = band.bp;
        nlp[k] = o.noise_lp;
        nbp[k] = o.noise_bp;
        c[k] = frame.cutoff;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            x[n][k] = frame.x[n];
            noise[n][k] = frame.noise[n];
        }
    }
    const cymb_v4di band_damping = cymb_v4di{} + first_band_damping,
                    noise_damping = cymb_v4di{} + first_noise_damping;
    const auto hold_band = [](int64_t v) { return band_run::held(v); };
    const auto hold_noise = [](int64_t v) { return synth_dsp_quorin_clamp_rare(v, -32767, 32767); };
    alignas(16) int32_t bands[SYNTH_DSP_BLOCK][4], highs[SYNTH_DSP_BLOCK][4];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        // The band-pass of the squares (band_run::held's limits).
        const cymb_v4di b = cymb_logical_lanes_avx2(bp);
        lp += cymb_product_lanes_avx2(c, b);
        if (__builtin_expect(cymb_beyond_lanes_avx2(lp, 0x3FFFFFFF, -0x3FFF8000), 0))
            lp = cymb_hold_lanes_avx2(lp, hold_band);
        const cymb_v4di hp = cymb_widened_lanes_avx2(x[n]) -
                             cymb_logical_lanes_avx2(cymb_product_lanes_avx2(band_damping, b)) -
                             cymb_logical_lanes_avx2(lp);
        bp += cymb_product_lanes_avx2(c, hp);
        if (__builtin_expect(cymb_beyond_lanes_avx2(bp, 0x3FFFFFFF, -0x3FFF8000), 0))
            bp = cymb_hold_lanes_avx2(bp, hold_band);
        cymb_store_lanes_avx2(bands[n], cymb_logical_lanes_avx2(bp));

        // The high-pass of the noise (synth_dsp_quorin_noise_highpass_run_t::step).
        const cymb_v4di damped = cymb_shifted_lanes_avx2(cymb_product_lanes_avx2(noise_damping, nbp));
        nlp += cymb_shifted_lanes_avx2(cymb_product_lanes_avx2(c, nbp));
        if (__builtin_expect(cymb_beyond_lanes_avx2(nlp, 32767, -32767), 0))
            nlp = cymb_hold_lanes_avx2(nlp, hold_noise);
        const cymb_v4di high = cymb_widened_lanes_avx2(noise[n]) - damped - nlp;
        nbp += cymb_shifted_lanes_avx2(cymb_product_lanes_avx2(c, high));
        if (__builtin_expect(cymb_beyond_lanes_avx2(nbp, 32767, -32767), 0))
            nbp = cymb_hold_lanes_avx2(nbp, hold_noise);
        cymb_store_lanes_avx2(highs[n], high);
    }
    for (int k = 0; k < count; ++k)
    {
        cymb_block_t& frame = *blocks[k];
        synth_dsp_osc_quorin_cymb& o = *frame.osc;
        band_run band(o.band);
        band.lp = lp[k];
        band.bp = bp[k];
        band.store(o.band);
        o.noise_lp = int16_t(nlp[k]);
        o.noise_bp = int16_t(nbp[k]);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            frame.bands[n] = bands[n][k];
            frame.highs[n] = highs[n][k];
        }
    }
}
#endif

// The high-pass held to its limits and crossfaded with the band by the tone.
void cymb_mix(const cymb_block_t& frame)
{
    // |h - bp| t < 2^31.
    const int32_t t = frame.tone;
    float* out = frame.out;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t h = synth_dsp_quorin_clamp(frame.highs[n], -32767, 32767);
        out[n] = synth_dsp_quorin_sample(frame.bands[n] + (((h - frame.bands[n]) * t) >> 15));
    }
}

} // namespace

void synth_dsp_osc_quorin_cymb::render(const synth_dsp_osc_context_t* ctx)
{
    cymb_block_t frame;
    cymb_block_t* const blocks[1] = {&frame};
    cymb_prepare(*this, ctx, frame);
    cymb_filters<1>(blocks);
    cymb_mix(frame);
}

template <class V>
void synth_dsp_osc_quorin_cymb::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    // Each voice's squares and noise, then the filters two voices at a time
    // (four in the AVX2 form), then each voice's mix.
    cymb_block_t frames[SYNTH_DSP_OSC_LANES];
    cymb_block_t* blocks[SYNTH_DSP_OSC_LANES];
    for (int j = 0; j < count; ++j)
    {
        blocks[j] = &frames[j];
        cymb_prepare(*static_cast<synth_dsp_osc_quorin_cymb*>(osc[j]), ctx[j], frames[j]);
    }
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
    {
        // Four voices' filters at a time, a voice a 64-bit lane.
        for (int j = 0; j < count; j += 4)
            cymb_filters_lanes_avx2(blocks + j, count - j < 4 ? count - j : 4);
        for (int k = 0; k < count; ++k)
            cymb_mix(frames[k]);
        return;
    }
#endif
    int j = 0;
    for (; j + 2 <= count; j += 2)
        cymb_filters<2>(blocks + j);
    if (j < count)
        cymb_filters<1>(blocks + j);
    for (int k = 0; k < count; ++k)
        cymb_mix(frames[k]);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_quorin_cymb, synth_dsp_osc, synth_dsp_osc_context_t)
