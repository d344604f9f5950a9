#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_physical.h"

#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int pressure_byte = 4;
constexpr int geometry_byte = 5;
// The DC blocker's pole (/4096) sits at about 4 Hz, below every note the loop
// plays: a blocker at 76 Hz weakens and advances the fundamental of the low
// notes so much that the loop settles on their third harmonic.
constexpr int32_t dc_blocker_pole = 4094;

} // namespace

void synth_dsp_quorin_breath_block_reference(int32_t b, int32_t noise, const uint32_t* draws, int32_t* blown)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        blown[n] = b + ((b * ((noise * synth_dsp_quorin_signed(draws[n], 16)) >> 12)) >> 15);
}

void synth_dsp_quorin_breath_block(int32_t b, int32_t noise, const uint32_t* draws, int32_t* blown)
{
#if defined(__SSE2__)
    // Four samples at a time, both products from pmaddwd's low 16-bit halves
    // (the high halves multiplied by 0): the draw >> 16 is a 16-bit value,
    // and for noise within +-4095 so is its product >> 12; b x y >> 15 is
    // (b / 2) y >> 14 for an even b, whose half fits 16 bits. The render's
    // breath (b even, 0..34078; noise 52..2100) always qualifies.
    if ((b & 1) == 0 && b >= 0 && b <= 65534 && noise >= -4095 && noise <= 4095)
    {
        const __m128i scale = _mm_set1_epi32(noise & 0xFFFF), half = _mm_set1_epi32(b >> 1), base = _mm_set1_epi32(b);
        for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
        {
            const __m128i draw = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(draws + n)), 16);
            const __m128i y = _mm_srai_epi32(_mm_madd_epi16(draw, scale), 12);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(blown + n),
                             _mm_add_epi32(base, _mm_srai_epi32(_mm_madd_epi16(y, half), 14)));
        }
        return;
    }
#endif
    synth_dsp_quorin_breath_block_reference(b, noise, draws, blown);
}

void synth_dsp_quorin_to_8bit_block_reference(const int32_t* x, int8_t* out)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_to_8bit(x[n]);
}

namespace
{

// `count` values (a multiple of 16, up to a block) held to 8 bits.
void quorin_to_8bit_values(const int32_t* x, int8_t* out, int count)
{
#if defined(__SSE2__)
    // Sixteen at a time: packssdw holds each value to -32768..32767 and
    // packsswb that to -128..127, together the clamp to_8bit makes.
    const auto load = [x](int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + n)); };
    for (int n = 0; n < count; n += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                         _mm_packs_epi16(_mm_packs_epi32(load(n), load(n + 4)), _mm_packs_epi32(load(n + 8), load(n + 12))));
#else
    for (int n = 0; n < count; ++n)
        out[n] = synth_dsp_quorin_to_8bit(x[n]);
#endif
}

} // namespace

void synth_dsp_quorin_to_8bit_block(const int32_t* x, int8_t* out)
{
    quorin_to_8bit_values(x, out, SYNTH_DSP_BLOCK);
}

namespace
{

// A voice's settings for one block.
struct flut_controls_t
{
    int32_t b;       // the breath's strength (even, 0..34078)
    int32_t noise;   // its noise share (52..2100)
    int32_t k;       // the bore's loss (30..2867)
    uint32_t bore_delay, jet_delay; // 16.16 samples
};

// Moves the object's pressure and geometry one block on and returns the block's settings.
flut_controls_t flut_block_controls(synth_dsp_osc_quorin_flut& s, const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const float pressure = synth_dsp_quorin_smooth_unit(s.smoothed_pressure, ctx, pressure_byte);
    const float geometry = synth_dsp_quorin_smooth_unit(s.smoothed_geometry, ctx, geometry_byte);
    const float rest = 1.0f - synth_dsp_quorin_strength(ctx);
    flut_controls_t c;
    c.b = 2 * synth_dsp_quorin_trunc(17039.0f - 17039.0f * (rest * rest) * (rest * rest));
    c.noise = 2100 - (synth_dsp_quorin_q15(pressure) >> 4);
    c.k = synth_dsp_quorin_loss_table[synth_dsp_quorin_clamp(p >> 7, 0, 127)];

    // The loop (jet and bore) is twice the period less the loss filter's own
    // delay, (4096 - k) / k samples at low frequencies. The jet takes its
    // share by the geometry (48..79 / 256); the bore is 7/8 of the loop less
    // half the jet, so it is 3/4 of the loop at the middle share and a longer
    // or shorter jet leaves the note where it is. Lines too short for the low
    // notes play them an octave (or more) up.
    const uint32_t filter_delay = (uint32_t(4096 - c.k) << 16) / uint32_t(c.k);
    const uint32_t total = 2 * synth_dsp_quorin_pitch_delay(p) - filter_delay;
    const int32_t share = synth_dsp_quorin_q15(geometry) >> 10; // 0..31
    uint32_t jet_delay = (total >> 8) * uint32_t(share + 48);
    uint32_t bore_delay = (total >> 3) * 7 - (jet_delay >> 1);
    while (bore_delay > 0xFFF0000u || jet_delay > 0x3FF0000u)
    {
        bore_delay >>= 1;
        jet_delay >>= 1;
    }
    c.bore_delay = bore_delay;
    c.jet_delay = jet_delay;
    return c;
}

// Whether no read of the block reaches its writes: both lines can be read
// for the whole block first, and only the filters' chain goes sample by sample.
bool flut_reads_ahead(const flut_controls_t& c)
{
    return synth_dsp_quorin_reads_ahead<4096>(c.bore_delay) && synth_dsp_quorin_reads_ahead<1024>(c.jet_delay);
}

// The loss filter's input, k x -512 h (within +-2^28) for the bore's output h.
int32_t flut_push(int32_t k, int16_t h)
{
    return int32_t(int16_t(k) * h) * -512;
}

// The jet's table at a read's top bits: clamp((read >> 7) & ~511, 0, 65535)
// >> 8, which for a read of an 8-bit line (its top, read >> 16, within
// -128..127) is 2 max(top, 0). The top follows the bore's noisy signal, so
// its sign is taken by a mask rather than a branch the processor would
// mispredict.
int32_t flut_jet_value(int32_t top)
{
    return synth_dsp_quorin_jet_table[2 * (top & ~(top >> 31))];
}

// One sample of the loop's filters: the bore's loss (a one-pole low-pass
// that also inverts) and a DC blocker, from the loss filter's input; returns
// half the blocker's output. Then (the callers) the jet written, and the
// bore from the jet's table value after the jet's write. The loss's output is
// a weighted mean of its state and -512 h (k within 30..2867, h within 8
// bits), so it stays within +-65536 and the 32 bits it is stored in hold it
// as it is: the chains stay in 64 bits, and the blocker adds its input's
// change apart from its own chain. The blocker's decay, (blocked x 4094) >>
// 12, is blocked + ((-blocked) >> 11) (4094 = 4096 - 2, and a shift of the
// exact multiple 4096 blocked drops nothing), one step shorter on its chain
// than the multiply.
int32_t flut_filters(int32_t k, int32_t pushed, int64_t& filtered, int64_t& blocked)
{
    static_assert(dc_blocker_pole == 4094);
    const int64_t m = (filtered * (4096 - k) + pushed) >> 12;
    const int64_t change = m - filtered;
    // Its limits are almost never reached: tested by predicted branches
    // rather than on the chain from one sample to the next.
    blocked = synth_dsp_quorin_clamp_rare((change + blocked) + ((-blocked) >> 11), -0x40000000, 0x3FFFFFFF);
    filtered = m;
    return int32_t(blocked >> 1);
}

// For a block that reads ahead: the bore's output h and the jet's reads
// (their tops), both taken before the block writes.
void flut_ahead_reads(const synth_dsp_osc_quorin_flut& s, const flut_controls_t& c, int16_t* h, int16_t* jet_read)
{
    synth_dsp_quorin_read8_tops(s.bore, s.write, c.bore_delay, h, SYNTH_DSP_BLOCK);
    synth_dsp_quorin_read8_tops(s.jet, s.write, c.jet_delay, jet_read, SYNTH_DSP_BLOCK);
}

// `samples` values (1..48), value(n) >> 9 each held to 8 bits, written to
// a line from the write position `write` on.
template <int Size, class Value>
void flut_line_put(int8_t (&line)[Size], uint32_t write, int samples, const Value& value)
{
    // (Held to 8 bits sixteen at a time, the values past the samples zeros.)
    const int held = (samples + 15) & ~15;
    int32_t into[SYNTH_DSP_BLOCK];
    for (int n = 0; n < samples; ++n)
        into[n] = value(n) >> 9;
    for (int n = samples; n < held; ++n)
        into[n] = 0;
    int8_t to[SYNTH_DSP_BLOCK];
    quorin_to_8bit_values(into, to, held);
    synth_dsp_quorin_line_write(line, write, to, samples);
}

// The writes of `samples` samples into the jet, from the breath and the
// filters' halves (half[n x Stride]).
template <int Stride>
void flut_jet_writes(synth_dsp_osc_quorin_flut& s, const int32_t* blown, const int32_t* half, int samples)
{
    flut_line_put(s.jet, s.write, samples, [&](int n) { return blown[n] - half[n * Stride]; });
}

// The writes of `samples` samples into the bore, from the filters' halves
// and the jet's table values; the write position then moves past them.
template <int Stride>
void flut_bore_writes(synth_dsp_osc_quorin_flut& s, const int32_t* half, const int32_t* j, int samples)
{
    flut_line_put(s.bore, s.write, samples, [&](int n) { return half[n * Stride] + j[n]; });
    s.write = uint16_t((s.write + uint32_t(samples)) & 4095);
}

// The output from the bore's reads (h x 64 within +-8192: the output's
// limits are never reached).
void flut_output(const int16_t* h, float* out)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(h[n] * 64);
}

// The filters' states as the object keeps them.
void flut_store_filters(synth_dsp_osc_quorin_flut& s, int64_t filtered, int64_t blocked)
{
    s.loss = int32_t(filtered);
    s.previous_loss = int32_t(filtered);
    s.dc_blocker = int32_t(blocked);
}

// The samples a voice's block can go in runs of: each run's reads of the
// bore taken before its writes, so as many as the bore's whole delay, up to
// the block; the jet's reads of the run after its writes of the run, where
// none of them reaches a sample a later write of the run brings back a full
// turn of the line on (the jet read at most 1023 - run samples behind).
// None where a line is read more than Size - 2 behind.
int flut_run_length(const flut_controls_t& c)
{
    const int bore = int(c.bore_delay >> 16), jet = int(c.jet_delay >> 16);
    if (bore > 4096 - 2 || jet > 1024 - 2)
        return 0;
    const int length = bore < SYNTH_DSP_BLOCK ? bore : SYNTH_DSP_BLOCK;
    return length < 1023 - jet ? length : 1023 - jet;
}

// The shortest runs a voice takes: a voice whose lines allow only
// shorter ones goes sample by sample, where a run's own reads and writes
// would cost more than the samples they save.
constexpr int flut_shortest_run = 4;

// One block of a voice from its settings and draws, into `out` (with
// `in_runs` false sample by sample).
void flut_block(synth_dsp_osc_quorin_flut& s, const flut_controls_t& c, const uint32_t* draws, float* out,
                bool in_runs = true)
{
    // The breath into the jet, and (below) the output from the bore's reads:
    // neither is on the loop's chain, so each runs over the block apart.
    int32_t blown[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_breath_block(c.b, c.noise, draws, blown);
    // The states live in locals for the block: every store into the 8-bit
    // lines could otherwise alias them and force a reload each sample.
    int64_t filtered = s.loss, blocked = s.dc_blocker;
    int16_t h[SYNTH_DSP_BLOCK]; // the bore's output
    const int32_t k = c.k;
    if (in_runs && flut_reads_ahead(c))
    {
        int16_t jet_read[SYNTH_DSP_BLOCK];
        flut_ahead_reads(s, c, h, jet_read);
        int32_t pushed[SYNTH_DSP_BLOCK], j[SYNTH_DSP_BLOCK], half[SYNTH_DSP_BLOCK];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            pushed[n] = flut_push(k, h[n]);
        // The jet's table reads beside the filters' chain, in the slots its
        // latency leaves free.
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            j[n] = flut_jet_value(jet_read[n]);
            half[n] = flut_filters(k, pushed[n], filtered, blocked);
        }
        flut_jet_writes<1>(s, blown, half, SYNTH_DSP_BLOCK);
        flut_bore_writes<1>(s, half, j, SYNTH_DSP_BLOCK);
    }
#if defined(__SSE2__)
    else if (const int length = flut_run_length(c); in_runs && length >= flut_shortest_run)
    {
        // In runs as long as the bore allows, as the lane form's voices go:
        // each run's reads of the bore, the filters' chain, then the jet's
        // writes, its reads and the bore's writes.
        for (int first = 0; first < SYNTH_DSP_BLOCK; first += length)
        {
            const int samples = first + length <= SYNTH_DSP_BLOCK ? length : SYNTH_DSP_BLOCK - first;
            int16_t tops[SYNTH_DSP_BLOCK + 8];
            int32_t half[SYNTH_DSP_BLOCK], j[SYNTH_DSP_BLOCK];
            synth_dsp_quorin_read8_tops(s.bore, s.write, c.bore_delay, tops, samples);
            for (int n = 0; n < samples; ++n)
            {
                h[first + n] = tops[n];
                half[n] = flut_filters(k, flut_push(k, tops[n]), filtered, blocked);
            }
            flut_jet_writes<1>(s, blown + first, half, samples);
            synth_dsp_quorin_read8_tops(s.jet, s.write, c.jet_delay, tops, samples);
            for (int n = 0; n < samples; ++n)
                j[n] = flut_jet_value(tops[n]);
            flut_bore_writes<1>(s, half, j, samples);
        }
    }
#endif
    else
    {
        const uint32_t bore_delay = c.bore_delay, jet_delay = c.jet_delay;
        uint32_t w = s.write;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            h[n] = int16_t(synth_dsp_quorin_read8(s.bore, w, bore_delay) >> 16);
            const int32_t half = flut_filters(k, flut_push(k, h[n]), filtered, blocked);
            s.jet[w & 1023] = synth_dsp_quorin_to_8bit((blown[n] - half) >> 9);
            s.bore[w & 4095] =
                synth_dsp_quorin_to_8bit((half + flut_jet_value(synth_dsp_quorin_read8(s.jet, w, jet_delay) >> 16)) >> 9);
            w = (w + 1) & 4095;
        }
        s.write = uint16_t(w);
    }
    flut_output(h, out);
    flut_store_filters(s, filtered, blocked);
}

// --- the lane form ----------------------------------------------------------------------------------
//
// Each voice's settings, draws (in voice order, as render() on each in turn
// draws them) and breath come first. Each voice then goes in runs as long as
// its bore allows (flut_run_length): the run's bore reads, the filters'
// chains of all the voices side by side, a voice a lane, up to the nearest
// end of a voice's run, then that voice's writes and jet reads of the run
// and the bore reads of its next. The voices whose bores allow only runs of
// a few samples go sample by sample, their chains interleaved.

#if defined(__SSE2__) && SYNTH_DSP_LANES_AVX2
// The 256-bit registers of the AVX2 form live only in functions inlined into
// that form (the builtins need AVX2 where they are expanded), so the ABI of a
// 256-bit argument never comes into play: GCC's note on it is left out from
// here to the end of the file.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Whether a voice's filters can run in 32-bit lanes: their states within the
// limits flut_filters keeps them in (the loss within +-65536, the blocker
// within its clamp), where f (4096 - k) + pushed stays within +-2^29 and the
// blocker's sum within 32 bits, so that every step gives what the 64-bit
// chain gives. Objects only ever hold such states; one that did not would
// render by itself.
bool flut_lane_states(const synth_dsp_osc_quorin_flut& s)
{
    return s.loss >= -65536 && s.loss <= 65536 && s.dc_blocker >= -0x40000000 && s.dc_blocker <= 0x3FFFFFFF;
}

#if defined(__SSE2__)
// flut_filters on a vector T of 32-bit lanes (see flut_lane_states), `c`
// holding 4096 - k; the halves into `half`.
template <class T>
inline void flut_filters_vector(const T& c, const T& pushed, T& filtered, T& blocked, T& half)
{
    const T lo = T{} - 0x40000000, hi = T{} + 0x3FFFFFFF;
    const T m = (filtered * c + pushed) >> 12;
    T x = ((m - filtered) + blocked) + ((-blocked) >> 11);
    x = x < lo ? lo : x;
    x = x > hi ? hi : x;
    blocked = x;
    filtered = m;
    half = x >> 1;
}
#endif

// The filters of W lanes over `rows` samples: pushed[n][j] the loss filter's
// input of lane j, k[j] its loss, filtered[j] and blocked[j] its states;
// half[n][j] the halves flut_filters returns.
template <class V, int W>
void flut_chain_lanes(const int32_t (*pushed)[W], const int32_t* k, int32_t* filtered, int32_t* blocked,
                      int32_t (*half)[W], int rows)
{
#if defined(__SSE2__)
#if SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
    {
        using v8si = int32_t __attribute__((vector_size(32)));
        using v8si_memory = int32_t __attribute__((vector_size(32), aligned(4), may_alias));
        const v8si c = 4096 - *reinterpret_cast<const v8si_memory*>(k);
        v8si f = *reinterpret_cast<const v8si_memory*>(filtered), b = *reinterpret_cast<const v8si_memory*>(blocked);
        for (int n = 0; n < rows; ++n)
        {
            const v8si p = *reinterpret_cast<const v8si_memory*>(pushed[n]);
            v8si out;
            flut_filters_vector(c, p, f, b, out);
            *reinterpret_cast<v8si_memory*>(half[n]) = out;
        }
        *reinterpret_cast<v8si_memory*>(filtered) = f;
        *reinterpret_cast<v8si_memory*>(blocked) = b;
        return;
    }
    else
#endif
        if constexpr (synth_dsp_vector_lanes<V>)
    {
        using v4si = int32_t __attribute__((vector_size(16)));
        using v4si_memory = int32_t __attribute__((vector_size(16), aligned(4), may_alias));
        constexpr int G = W / 4;
        v4si c[G], f[G], b[G];
        for (int g = 0; g < G; ++g)
        {
            c[g] = 4096 - *reinterpret_cast<const v4si_memory*>(k + 4 * g);
            f[g] = *reinterpret_cast<const v4si_memory*>(filtered + 4 * g);
            b[g] = *reinterpret_cast<const v4si_memory*>(blocked + 4 * g);
        }
        for (int n = 0; n < rows; ++n)
            for (int g = 0; g < G; ++g)
            {
                const v4si p = *reinterpret_cast<const v4si_memory*>(pushed[n] + 4 * g);
                v4si out;
                flut_filters_vector(c[g], p, f[g], b[g], out);
                *reinterpret_cast<v4si_memory*>(half[n] + 4 * g) = out;
            }
        for (int g = 0; g < G; ++g)
        {
            *reinterpret_cast<v4si_memory*>(filtered + 4 * g) = f[g];
            *reinterpret_cast<v4si_memory*>(blocked + 4 * g) = b[g];
        }
        return;
    }
#endif
    // Lane by lane, as flut_filters.
    for (int j = 0; j < W; ++j)
    {
        int64_t f = filtered[j], b = blocked[j];
        for (int n = 0; n < rows; ++n)
            half[n][j] = flut_filters(k[j], pushed[n][j], f, b);
        filtered[j] = int32_t(f);
        blocked[j] = int32_t(b);
    }
}

// The voices lanes[0..count - 1] of `objects` whose lines are too short to be
// read ahead, sample by sample as flut_block runs each, the samples of the
// voices interleaved (each voice's chains apart from the others'): the bore's
// output of each into h.
template <int W>
void flut_sample_lanes(synth_dsp_osc_quorin_flut* const* objects, const flut_controls_t* controls, const int* lanes,
                       int count, const int32_t (*blown)[SYNTH_DSP_BLOCK], int16_t (*h)[SYNTH_DSP_BLOCK + 8])
{
    synth_dsp_osc_quorin_flut* s[W];
    int32_t k[W];
    uint32_t w[W], bore_delay[W], jet_delay[W];
    int64_t filtered[W], blocked[W];
    for (int i = 0; i < count; ++i)
    {
        const int j = lanes[i];
        s[i] = objects[j];
        k[i] = controls[j].k;
        w[i] = s[i]->write;
        bore_delay[i] = controls[j].bore_delay;
        jet_delay[i] = controls[j].jet_delay;
        filtered[i] = s[i]->loss;
        blocked[i] = s[i]->dc_blocker;
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int i = 0; i < count; ++i)
        {
            synth_dsp_osc_quorin_flut& o = *s[i];
            const int j = lanes[i];
            const int16_t top = int16_t(synth_dsp_quorin_read8(o.bore, w[i], bore_delay[i]) >> 16);
            h[j][n] = top;
            const int32_t half = flut_filters(k[i], flut_push(k[i], top), filtered[i], blocked[i]);
            o.jet[w[i] & 1023] = synth_dsp_quorin_to_8bit((blown[j][n] - half) >> 9);
            o.bore[w[i] & 4095] = synth_dsp_quorin_to_8bit(
                (half + flut_jet_value(synth_dsp_quorin_read8(o.jet, w[i], jet_delay[i]) >> 16)) >> 9);
            w[i] = (w[i] + 1) & 4095;
        }
    for (int i = 0; i < count; ++i)
    {
        s[i]->write = uint16_t(w[i]);
        flut_store_filters(*s[i], filtered[i], blocked[i]);
    }
}

#if defined(__SSE2__) && SYNTH_DSP_LANES_AVX2
// The samples of a line kept ahead of the block where the AVX2 form's voices
// step side by side.
constexpr int flut_step_history = 16;

// Whether a voice of the AVX2 form steps in the lanes, sample by sample: its
// bore read at least 1 sample behind (so before the sample's write) and both
// lines read within the history kept ahead of the block.
bool flut_steps_in_lanes(const flut_controls_t& c)
{
    const uint32_t bore = c.bore_delay >> 16, jet = c.jet_delay >> 16;
    return bore >= 1 && bore < uint32_t(flut_step_history) && jet < uint32_t(flut_step_history);
}

// The bores that make a group step. A step's gathers read rows the samples
// just before it stored and wait for those stores; runs of 8 or more
// samples cost less than that, so a group whose voices' bores are all at
// least this long goes in runs.
constexpr int flut_step_below = 8;

// Whether a group steps its voices that can (flut_steps_in_lanes): where one
// of them has a bore shorter than flut_step_below.
bool flut_group_steps(const flut_controls_t* controls, int count)
{
    for (int j = 0; j < count; ++j)
        if (flut_steps_in_lanes(controls[j]) && int(controls[j].bore_delay >> 16) < flut_step_below)
            return true;
    return false;
}

// The voices lanes[0..count - 1] (up to 8) of `objects` sample by sample,
// each a lane of one 256-bit step, as flut_block runs each, into their
// outputs: each line kept for the block in rows of 32-bit words (a row a
// sample, a lane a voice), each word a sample's value in its low half and
// the sample's before it in its high half, so that one gather takes both
// samples a read interpolates between; the history ahead of the block
// copied in, each sample's reads gathered from each voice's own delay, the
// block's writes copied to the lines at the end. A lane without a voice runs
// on zeros.
void flut_step_lanes(synth_dsp_osc_quorin_flut* const* objects, const flut_controls_t* controls, const int* lanes,
                     int count, const int32_t (*blown)[SYNTH_DSP_BLOCK], float* const* outputs)
{
    using v8si = int32_t __attribute__((vector_size(32)));
    using v8sf = float __attribute__((vector_size(32)));
    using v8si_memory = int32_t __attribute__((vector_size(32), aligned(4), may_alias));
    using v8sf_memory = float __attribute__((vector_size(32), aligned(4), may_alias));
    constexpr int H = flut_step_history, R = H + SYNTH_DSP_BLOCK;
    alignas(32) int32_t bore[R][8], jet[R][8], breath[SYNTH_DSP_BLOCK][8];
    alignas(32) int32_t bore_values[SYNTH_DSP_BLOCK][8], jet_values[SYNTH_DSP_BLOCK][8];
    alignas(32) float out[SYNTH_DSP_BLOCK][8];
    alignas(32) int32_t k[8] = {}, filtered[8] = {}, blocked[8] = {};
    alignas(32) int32_t bore_at[8], jet_at[8], bore_fraction[8] = {}, jet_fraction[8] = {};
    const float* from[8];
    float* to[8];
    float scratch[SYNTH_DSP_BLOCK];
    for (int i = 0; i < 8; ++i)
    {
        from[i] = synth_dsp_zero_block;
        to[i] = scratch;
        // (A lane without a voice reads its rows 1 sample behind.)
        bore_at[i] = jet_at[i] = (H - 1) * 8 + i;
        if (i >= count)
        {
            for (int t = 0; t < H; ++t)
                bore[t][i] = jet[t][i] = 0;
            continue;
        }
        const int j = lanes[i];
        const synth_dsp_osc_quorin_flut& s = *objects[j];
        const flut_controls_t& c = controls[j];
        int32_t bore_before = s.bore[(s.write - H - 1) & 4095], jet_before = s.jet[(s.write - H - 1) & 1023];
        for (int t = 0; t < H; ++t)
        {
            const int32_t b = s.bore[(s.write - H + t) & 4095], e = s.jet[(s.write - H + t) & 1023];
            bore[t][i] = bore_before * 65536 + (b & 0xFFFF);
            jet[t][i] = jet_before * 65536 + (e & 0xFFFF);
            bore_before = b;
            jet_before = e;
        }
        from[i] = reinterpret_cast<const float*>(blown[j]);
        to[i] = outputs[j];
        k[i] = c.k;
        filtered[i] = s.loss;
        blocked[i] = s.dc_blocker;
        // A read d samples behind takes the word of row H + n - d at sample n.
        bore_at[i] = (H - int(c.bore_delay >> 16)) * 8 + i;
        jet_at[i] = (H - int(c.jet_delay >> 16)) * 8 + i;
        bore_fraction[i] = int32_t(c.bore_delay & 0xFFFFu);
        jet_fraction[i] = int32_t(c.jet_delay & 0xFFFFu);
    }
    synth_dsp_blocks_to_lanes<synth_dsp_f8_avx>(from, reinterpret_cast<float(*)[8]>(breath));
    const auto load = [](const int32_t* p) { return v8si(*reinterpret_cast<const v8si_memory*>(p)); };
    const auto store = [](int32_t* p, const v8si& v) { *reinterpret_cast<v8si_memory*>(p) = v; };
    const auto gather = [](const int32_t* base, const v8si& at) {
        return v8si(__builtin_ia32_gathersiv8si(v8si{}, reinterpret_cast<const int*>(base), at, v8si{} - 1, 4));
    };
    const auto to_8bit = [](const v8si& x) {
        const v8si y = x < -128 ? v8si{} - 128 : x;
        return y > 127 ? v8si{} + 127 : y;
    };
    // read8 >> 16 from a word: the newer sample plus the fraction of the
    // older's difference.
    const auto interpolate = [](const v8si& word, const v8si& fraction) {
        const v8si newer = (word << 16) >> 16;
        return newer + ((((word >> 16) - newer) * fraction) >> 16);
    };
    const int* words = reinterpret_cast<const int*>(synth_dsp_quorin_jet_table);
    // flut_push's k top x -512 as top x (k x -512), one multiply on the
    // chain: no product leaves 32 bits either way (|k top x 512| < 2^28).
    const v8si kv = load(k), c = 4096 - kv, push = kv * -512;
    const v8si bore_f = load(bore_fraction), jet_f = load(jet_fraction);
    v8si f = load(filtered), b = load(blocked), at_bore = load(bore_at), at_jet = load(jet_at);
    // (The value each line's last row holds.)
    v8si bore_before = (load(bore[H - 1]) << 16) >> 16, jet_before = (load(jet[H - 1]) << 16) >> 16;
    // Where every jet is read at most 3 samples behind, its reads are taken
    // from the last 5 values it was written, held in registers and picked
    // per lane by its delay: the jet's write then reaches its reads without
    // a round trip through memory. Otherwise they are gathered as the bore's.
    const auto steps = [&](auto in_registers) {
        // (Each lane's masks: its jet read at least 1, 2, 3 samples behind.)
        const v8si jet_behind = H - (at_jet >> 3);
        const v8si one = jet_behind >= 1, two = jet_behind >= 2, three = jet_behind >= 3;
        v8si e1 = jet_before, e2 = (load(jet[H - 2]) << 16) >> 16, e3 = (load(jet[H - 3]) << 16) >> 16,
             e4 = (load(jet[H - 4]) << 16) >> 16;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const v8si top = interpolate(gather(&bore[0][0], at_bore), bore_f);
            *reinterpret_cast<v8sf_memory*>(out[n]) = __builtin_convertvector(top * 64, v8sf) * 3.0518509e-5f;
            v8si half;
            flut_filters_vector(c, top * push, f, b, half);
            const v8si e = to_8bit((load(breath[n]) - half) >> 9);
            store(jet_values[n], e);
            v8si jet_top;
            if constexpr (in_registers)
            {
                const v8si newer = one ? (two ? (three ? e3 : e2) : e1) : e;
                const v8si older = one ? (two ? (three ? e4 : e3) : e2) : e1;
                jet_top = newer + (((older - newer) * jet_f) >> 16);
                e4 = e3;
                e3 = e2;
                e2 = e1;
                e1 = e;
            }
            else
            {
                store(jet[H + n], jet_before * 65536 + (e & 0xFFFF));
                jet_before = e;
                jet_top = interpolate(gather(&jet[0][0], at_jet), jet_f);
                at_jet += 8;
            }
            jet_top = jet_top < 0 ? v8si{} : jet_top;
            const v8si word = v8si(__builtin_ia32_gathersiv8si(v8si{}, words, jet_top, v8si{} - 1, 4));
            const v8si x = to_8bit((half + ((word << 16) >> 16)) >> 9);
            store(bore_values[n], x);
            store(bore[H + n], bore_before * 65536 + (x & 0xFFFF));
            bore_before = x;
            at_bore += 8;
        }
    };
    int jet_farthest = 0;
    for (int i = 0; i < count; ++i)
    {
        const int behind = int(controls[lanes[i]].jet_delay >> 16);
        jet_farthest = behind > jet_farthest ? behind : jet_farthest;
    }
    if (jet_farthest <= 3)
        steps(std::true_type{});
    else
        steps(std::false_type{});
    store(filtered, f);
    store(blocked, b);
    synth_dsp_lanes_to_blocks<synth_dsp_f8_avx>(out, to);
    int32_t bore_block[8][SYNTH_DSP_BLOCK], jet_block[8][SYNTH_DSP_BLOCK];
    float* bores[8];
    float* jets[8];
    for (int i = 0; i < 8; ++i)
    {
        bores[i] = reinterpret_cast<float*>(bore_block[i]);
        jets[i] = reinterpret_cast<float*>(jet_block[i]);
    }
    synth_dsp_lanes_to_blocks<synth_dsp_f8_avx>(reinterpret_cast<const float(*)[8]>(bore_values), bores);
    synth_dsp_lanes_to_blocks<synth_dsp_f8_avx>(reinterpret_cast<const float(*)[8]>(jet_values), jets);
    for (int i = 0; i < count; ++i)
    {
        synth_dsp_osc_quorin_flut& s = *objects[lanes[i]];
        int8_t line_block[SYNTH_DSP_BLOCK];
        quorin_to_8bit_values(jet_block[i], line_block, SYNTH_DSP_BLOCK);
        synth_dsp_quorin_line_write(s.jet, s.write, line_block, SYNTH_DSP_BLOCK);
        quorin_to_8bit_values(bore_block[i], line_block, SYNTH_DSP_BLOCK);
        synth_dsp_quorin_line_write(s.bore, s.write, line_block, SYNTH_DSP_BLOCK);
        s.write = uint16_t((s.write + SYNTH_DSP_BLOCK) & 4095);
        flut_store_filters(s, filtered[i], blocked[i]);
    }
}
#endif

// The jet's table values (flut_jet_value) of `samples` reads' tops, into j;
// in the AVX2 form eight at a time by a gather of the table's 32-bit words at
// the even entries (each word's low half the entry: the tops within
// -128..127 read no further than the table's last word). It fills j up to a
// multiple of 8 there (the values past `samples` mean nothing: tops has them).
template <class V>
void flut_jet_values(const int16_t* tops, int32_t* j, int samples)
{
#if defined(__SSE2__) && SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
    {
        using v8si = int32_t __attribute__((vector_size(32)));
        using v8hi = int16_t __attribute__((vector_size(16)));
        using v8hi_memory = int16_t __attribute__((vector_size(16), aligned(2), may_alias));
        using v8si_memory = int32_t __attribute__((vector_size(32), aligned(4), may_alias));
        const int* words = reinterpret_cast<const int*>(synth_dsp_quorin_jet_table);
        const v8si all = v8si{} - 1;
        for (int n = 0; n < samples; n += 8)
        {
            v8si top = __builtin_convertvector(v8hi(*reinterpret_cast<const v8hi_memory*>(tops + n)), v8si);
            top = top < 0 ? v8si{} : top;
            const v8si word = v8si(__builtin_ia32_gathersiv8si(v8si{}, words, top, all, 4));
            *reinterpret_cast<v8si_memory*>(j + n) = (word << 16) >> 16;
        }
        return;
    }
#endif
    for (int n = 0; n < samples; ++n)
        j[n] = flut_jet_value(tops[n]);
}

// A voice's writes of a run of `samples` (the filters' halves at
// half[n x Stride]): the jet's, then the jet's reads of the run (which may
// reach those writes) and their table values, then the bore's.
template <class V, int Stride>
void flut_run_writes(synth_dsp_osc_quorin_flut& s, const flut_controls_t& c, const int32_t* blown,
                     const int32_t* half, int16_t* jet_read, int32_t* j, int samples)
{
    flut_jet_writes<Stride>(s, blown, half, samples);
    synth_dsp_quorin_read8_tops(s.jet, s.write, c.jet_delay, jet_read, samples);
    flut_jet_values<V>(jet_read, j, samples);
    flut_bore_writes<Stride>(s, half, j, samples);
}

template <class V>
void flut_run_lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    synth_dsp_osc_quorin_flut* objects[W] = {};
    flut_controls_t controls[W];
    int32_t blown[W][SYNTH_DSP_BLOCK];
    // (The line reads and the jet's values fill up to 8 values past a run.)
    int16_t h[W][SYNTH_DSP_BLOCK + 8], jet_read[W][SYNTH_DSP_BLOCK + 8];
    alignas(32) int32_t values[W][SYNTH_DSP_BLOCK + 8], halves[W][SYNTH_DSP_BLOCK];
    // (A lane not in runs runs on zeros.)
    alignas(32) int32_t pushed[SYNTH_DSP_BLOCK][W] = {}, half[SYNTH_DSP_BLOCK][W] = {};
    alignas(32) int32_t k[W], filtered[W], blocked[W];
    enum class way : uint8_t
    {
        runs,    // in runs, the filters side by side
        sampled, // sample by sample, interleaved
        alone,   // rendered by itself
        stepped, // sample by sample, side by side (AVX2)
    };
    way ways[W] = {};
    int in_runs[W], runs_count = 0, sampled[W], sampled_count = 0, stepped[W], stepped_count = 0;
    int length[W] = {}, start[W] = {}, end[W] = {}; // each voice's runs: their length, the current one's samples
    for (int j = 0; j < count; ++j)
    {
        objects[j] = static_cast<synth_dsp_osc_quorin_flut*>(osc[j]);
        controls[j] = flut_block_controls(*objects[j], ctx[j]);
    }
#if defined(__SSE2__) && SYNTH_DSP_LANES_AVX2
    const bool group_steps = std::is_same_v<V, synth_dsp_f8_avx> && flut_group_steps(controls, count);
#endif
    for (int j = 0; j < W; ++j)
    {
        k[j] = filtered[j] = blocked[j] = 0;
        if (j >= count)
            continue;
        synth_dsp_osc_quorin_flut& s = *objects[j];
        const flut_controls_t& c = controls[j];
        uint32_t drawn[SYNTH_DSP_BLOCK];
        const uint32_t* draws = ctx[j]->random_block;
        if (draws == nullptr)
        {
            nextSharedRandomBlock(drawn, SYNTH_DSP_BLOCK);
            draws = drawn;
        }
        if (!flut_lane_states(s))
        {
            ways[j] = way::alone;
            flut_block(s, c, draws, ctx[j]->output);
            continue;
        }
        synth_dsp_quorin_breath_block(c.b, c.noise, draws, blown[j]);
        length[j] = flut_run_length(c);
#if defined(__SSE2__) && SYNTH_DSP_LANES_AVX2
        if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
            if (group_steps && flut_steps_in_lanes(c))
            {
                ways[j] = way::stepped;
                stepped[stepped_count++] = j;
                continue;
            }
#endif
        if (length[j] >= flut_shortest_run)
        {
            ways[j] = way::runs;
            in_runs[runs_count++] = j;
            k[j] = c.k;
            filtered[j] = s.loss;
            blocked[j] = s.dc_blocker;
        }
        else
        {
            ways[j] = way::sampled;
            sampled[sampled_count++] = j;
        }
    }
    // A voice's reads of its run from `first`: the bore's, and the loss
    // filter's inputs.
    const auto read_run = [&](int j, int first) {
        const int samples = first + length[j] <= SYNTH_DSP_BLOCK ? length[j] : SYNTH_DSP_BLOCK - first;
        const synth_dsp_osc_quorin_flut& s = *objects[j];
        synth_dsp_quorin_read8_tops(s.bore, s.write, controls[j].bore_delay, h[j] + first, samples);
        for (int n = first; n < first + samples; ++n)
            pushed[n][j] = flut_push(k[j], h[j][n]);
        start[j] = first;
        end[j] = first + samples;
    };
    // Each voice goes in runs of its own length. The filters of all the
    // voices run side by side up to the nearest end of a voice's run; that
    // voice then writes its run and reads its next.
    for (int i = 0; i < runs_count; ++i)
        read_run(in_runs[i], 0);
    for (int done = 0; runs_count > 0 && done < SYNTH_DSP_BLOCK;)
    {
        int next = SYNTH_DSP_BLOCK;
        for (int i = 0; i < runs_count; ++i)
            next = end[in_runs[i]] < next ? end[in_runs[i]] : next;
        flut_chain_lanes<V, W>(pushed + done, k, filtered, blocked, half + done, next - done);
        const bool whole = done == 0 && next == SYNTH_DSP_BLOCK;
        if (synth_dsp_vector_lanes<V> && whole)
        {
            // Every voice's block in one run: the halves moved to the voices'
            // blocks as the vector lanes move floats (bit patterns kept, by
            // vector loads and stores that may alias the integers).
            float* blocks[W];
            for (int j = 0; j < W; ++j)
                blocks[j] = reinterpret_cast<float*>(halves[j]);
            synth_dsp_lanes_to_blocks<V>(reinterpret_cast<const float(*)[W]>(half), blocks);
        }
        for (int i = 0; i < runs_count; ++i)
        {
            const int j = in_runs[i];
            if (end[j] != next)
                continue;
            const int first = start[j];
            if (synth_dsp_vector_lanes<V> && whole)
                flut_run_writes<V, 1>(*objects[j], controls[j], blown[j], halves[j], jet_read[j], values[j],
                                      SYNTH_DSP_BLOCK);
            else
                flut_run_writes<V, W>(*objects[j], controls[j], blown[j] + first, &half[first][j],
                                      jet_read[j] + first, values[j] + first, next - first);
            if (next < SYNTH_DSP_BLOCK)
                read_run(j, next);
        }
        done = next;
    }
    if (sampled_count > 0)
        flut_sample_lanes<W>(objects, controls, sampled, sampled_count, blown, h);
#if defined(__SSE2__) && SYNTH_DSP_LANES_AVX2
    if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
        if (stepped_count > 0)
            {
            float* outputs[W];
            for (int j = 0; j < W; ++j)
                outputs[j] = j < count ? ctx[j]->output : nullptr;
            flut_step_lanes(objects, controls, stepped, stepped_count, blown, outputs);
        }
#endif
    for (int j = 0; j < count; ++j)
    {
        synth_dsp_osc_quorin_flut& s = *objects[j];
        if (ways[j] == way::alone || ways[j] == way::stepped)
            continue;
        if (ways[j] == way::runs)
            flut_store_filters(s, filtered[j], blocked[j]);
        flut_output(h[j], ctx[j]->output);
    }
}

} // namespace

void synth_dsp_osc_quorin_flut::render_block(const synth_dsp_osc_context_t* ctx, bool in_runs)
{
    const flut_controls_t c = flut_block_controls(*this, ctx);
    const synth_dsp_quorin_draws_t draws(ctx->random_block);
    flut_block(*this, c, draws.values, ctx->output, in_runs);
}

template <class V>
void synth_dsp_osc_quorin_flut::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    flut_run_lanes<V>(osc, ctx, count);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_quorin_flut, synth_dsp_osc, synth_dsp_osc_context_t)
