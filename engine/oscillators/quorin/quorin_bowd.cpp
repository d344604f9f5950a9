#include "engine/oscillators/quorin/quorin_kind_tables.h"
#include "engine/oscillators/quorin/quorin_kinds.h"
#include "engine/oscillators/quorin/quorin_physical.h"

#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int friction_byte = 4;
constexpr int position_byte = 5;
// Runs of samples shorter than this go sample by sample.
constexpr uint32_t shortest_run = 8;

// A run's arrays hold a block and the lanes the 8-wide passes reach past it
// (a run's passes may go up to 7 samples past its end; those values mean
// nothing and are never written to the lines).
constexpr int padded = SYNTH_DSP_BLOCK + 8;

// A line over a block that goes in runs. Read a block or more behind, its
// reads are taken for the whole block at once; otherwise from `history`, the
// d + 1 samples before the block that its reads reach back to, followed by
// the block's new samples as the runs give them (a read at sample n lies
// between history[n] and history[n + 1]). The block's new samples go to
// `fresh`, and into the line once the block is done.
template <int Size>
struct block_line
{
    int8_t (&line)[Size];
    const uint32_t write, delay;
    const bool ahead;
    alignas(16) int8_t history[128];
    int8_t* fresh;

    block_line(int8_t (&l)[Size], uint32_t w, uint32_t d, int16_t* reads)
        : line(l), write(w), delay(d), ahead(synth_dsp_quorin_reads_ahead<Size>(d))
    {
        if (ahead)
        {
            synth_dsp_quorin_read8_tops(line, write, delay, reads, SYNTH_DSP_BLOCK);
            fresh = history;
        }
        else
        {
            synth_dsp_quorin_line_span(line, write, delay >> 16, history, int(delay >> 16));
            fresh = history + (delay >> 16) + 1;
        }
    }
    // The reads of samples from .. from + count - 1 (count at most the delay).
    void read(int16_t* reads, int from, int count)
    {
        if (!ahead)
            synth_dsp_quorin_interpolate8_tops(history + from, delay & 0xFFFFu, reads + from, count);
    }
    void finish() { synth_dsp_quorin_line_write(line, write, fresh, SYNTH_DSP_BLOCK); }
};

// The bridge read x's terms in the two chains: x 3586048 (= x 1751 2^11) in
// the filter's and (x 1677568) >> 15 (= (x 13106) >> 8) in the body's, for
// samples from .. from + count - 1.
void bridge_terms(const int16_t* x, int32_t* filter_in, int32_t* body_in, int from, int count)
{
#if defined(__SSE2__)
    const __m128i to_filter = _mm_set1_epi32(1751), to_body = _mm_set1_epi32(13106);
    for (int n = from; n < from + count; n += 4)
    {
        // (x, 0) word pairs: pmaddwd gives x c exactly.
        const __m128i w =
            _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + n)), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(filter_in + n), _mm_slli_epi32(_mm_madd_epi16(w, to_filter), 11));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(body_in + n), _mm_srai_epi32(_mm_madd_epi16(w, to_body), 8));
    }
#else
    for (int n = from; n < from + count; ++n)
    {
        filter_in[n] = x[n] * 3586048;
        body_in[n] = int32_t((int64_t(x[n]) * 1677568) >> 15);
    }
#endif
}

// The string at the bow for samples from .. from + count - 1: q, the
// velocity under the bow (the neck's read << 8, the filter's output and the
// bow's velocity), and the bow table's index for it, min(|slope q| >> 14, 255).
// q stays within +-72000 (the neck's read within +-32768, the filter's output
// within +-33400, the velocity below 5243) and the slope within 45..172, so
// slope x q fits 32 bits. On x86-64 four samples at a time: slope |q| from
// pmaddwd of the word pair (|q| >> 2, |q| & 3) with (4 slope, slope).
void bow_index(const int16_t* neck_read, const int32_t* filtered, int32_t velocity, int32_t slope, int32_t* q,
               int16_t* index, int from, int count)
{
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(velocity), s = _mm_set1_epi32((slope << 16) | (4 * slope));
    const __m128i three = _mm_set1_epi32(3), top = _mm_set1_epi16(255);
    for (int n = from; n < from + count; n += 4)
    {
        const __m128i read = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(neck_read + n));
        const __m128i from_neck = _mm_srai_epi32(_mm_unpacklo_epi16(_mm_setzero_si128(), read), 8);
        const __m128i filter = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + n));
        const __m128i x = _mm_add_epi32(_mm_add_epi32(from_neck, filter), v);
        const __m128i sign = _mm_srai_epi32(x, 31);
        const __m128i a = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
        const __m128i pair = _mm_or_si128(_mm_srli_epi32(a, 2), _mm_slli_epi32(_mm_and_si128(a, three), 16));
        const __m128i t = _mm_srai_epi32(_mm_madd_epi16(pair, s), 14);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + n), x);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(index + n), _mm_min_epi16(_mm_packs_epi32(t, t), top));
    }
#else
    for (int n = from; n < from + count; ++n)
    {
        q[n] = (int32_t(neck_read[n]) << 8) + filtered[n] + velocity;
        const int32_t t = slope * q[n];
        const int32_t a = (t < 0 ? -t : t) >> 14;
        index[n] = int16_t(a < 255 ? a : 255);
    }
#endif
}

// The lines' new samples: to_8bit((q - filtered) >> 8) into the neck and
// to_8bit((q - the neck's read << 8) >> 8) into the bridge.
void line_samples(const int32_t* q, const int32_t* filtered, const int16_t* neck_read, int8_t* to_neck,
                  int8_t* to_bridge, int from, int count)
{
#if defined(__SSE2__)
    for (int n = from; n < from + count; n += 8)
    {
        const __m128i nr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(neck_read + n));
        const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + n));
        const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + n + 4));
        const __m128i f0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + n));
        const __m128i f1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + n + 4));
        const __m128i n0 = _mm_srai_epi32(_mm_unpacklo_epi16(_mm_setzero_si128(), nr), 8);
        const __m128i n1 = _mm_srai_epi32(_mm_unpackhi_epi16(_mm_setzero_si128(), nr), 8);
        // Signed saturation to 16 and then 8 bits is the clamp to -128..127.
        const __m128i a =
            _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(q0, f0), 8), _mm_srai_epi32(_mm_sub_epi32(q1, f1), 8));
        const __m128i b =
            _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(q0, n0), 8), _mm_srai_epi32(_mm_sub_epi32(q1, n1), 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to_neck + n), _mm_packs_epi16(a, a));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to_bridge + n), _mm_packs_epi16(b, b));
    }
#else
    for (int n = from; n < from + count; ++n)
    {
        to_neck[n] = synth_dsp_quorin_to_8bit((q[n] - filtered[n]) >> 8);
        to_bridge[n] = synth_dsp_quorin_to_8bit((q[n] - (int32_t(neck_read[n]) << 8)) >> 8);
    }
#endif
}

// The body's block: out = clamp(s, -32767, 32767) x scale.
void body_output(const int32_t* s, float scale, float* out)
{
#if defined(__SSE2__)
    const __m128 k = _mm_set1_ps(scale);
    const __m128i low = _mm_set1_epi16(-32767);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i w = _mm_max_epi16(_mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n)),
                                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n + 4))),
                                        low);
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16)), k));
        _mm_storeu_ps(out + n + 4, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(w, w), 16)), k));
    }
#else
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = float(synth_dsp_quorin_clamp(s[n], -32767, 32767)) * scale;
#endif
}

// A string at rest: both lines, the bridge filter and the body hold 0. Each
// sample then reads 0 from both lines, the filter stays 0, and the bow's
// force is that of its velocity alone; where that writes 0 into both lines
// (the same value to both, as the filter and the neck's read are 0), every
// sample of the block is that one, the body hears 0 from the bridge and
// keeps 0, and each output sample is 0 x the scale. Only the write position
// moves. False where the string is not so (the block then renders whole).
bool bowd_at_rest(synth_dsp_osc_quorin_bowd& s, const synth_dsp_osc_quorin_bowd::bow_t& b, float* out)
{
    if (!synth_dsp_rest_shortcuts || s.bridge_filter != 0 || s.body[0] != 0 || s.body[1] != 0)
        return false;
    const int32_t t = b.slope * b.velocity;
    const int32_t a = (t < 0 ? -t : t) >> 14;
    const int32_t q = int32_t((int64_t(b.velocity) * synth_dsp_quorin_bow_table[a < 255 ? a : 255]) >> 15);
    if (synth_dsp_quorin_to_8bit(q >> 8) != 0)
        return false;
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof s.bridge; i += 8)
    {
        uint64_t w;
        std::memcpy(&w, s.bridge + i, 8);
        bits |= w;
    }
    for (size_t i = 0; i < sizeof s.neck; i += 8)
    {
        uint64_t w;
        std::memcpy(&w, s.neck + i, 8);
        bits |= w;
    }
    if (bits != 0)
        return false;
    const float silent = 0.0f * b.scale;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = silent;
    s.write = uint16_t((s.write + SYNTH_DSP_BLOCK) & 4095);
    return true;
}

} // namespace

synth_dsp_osc_quorin_bowd::bow_t synth_dsp_osc_quorin_bowd::bow_controls(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const float friction = synth_dsp_quorin_smooth_unit(smoothed_friction, ctx, friction_byte);
    const float position = synth_dsp_quorin_smooth_unit(smoothed_position, ctx, position_byte);
    const int32_t w = (synth_dsp_quorin_q15(position) >> 9) + 6;
    const int32_t slope = 172 - int8_t(synth_dsp_quorin_trunc(friction * 32767.0f) >> 8);

    // The string's period less the sample the loop adds (the bridge filter's
    // delay and the bow's sample together come to about one), split at the bow.
    // Lines too short for the low notes play them an octave (or more) up.
    // (Kept from the last block while the pitch and the bow's place hold.)
    if (p != split.pitch || w != split.place)
    {
        uint32_t e = synth_dsp_quorin_pitch_delay(p) - 0x10000u;
        uint32_t f = uint32_t(w) * (e >> 8);
        while (f > 0x3FF0000u || e - f > 0xFFF0000u)
        {
            e >>= 1;
            f >>= 1;
        }
        split = {p, w, f, e - f};
    }

    const float level = synth_dsp_quorin_strength(ctx);
    const int32_t velocity = int32_t(5242.0f * level);
    const float scale = level / 32767.0f;
    return {split.f, split.g, slope, velocity, scale};
}

void synth_dsp_osc_quorin_bowd::render(const synth_dsp_osc_context_t* ctx)
{
    const bow_t b = bow_controls(ctx);
    if (!bowd_at_rest(*this, b, ctx->output))
        bow_block(b, ctx->output, true);
}

void synth_dsp_osc_quorin_bowd::bow_block(const bow_t& b, float* out, bool in_runs)
{
    const uint32_t f = b.f, g = b.g;
    const int32_t slope = b.slope, velocity = b.velocity;
    const float scale = b.scale;
    // The states live in locals for the block: every store into the 8-bit
    // lines could otherwise alias them and force a reload each sample.
    // The filter's and the body's states stay within 32 bits (the filter
    // within +-31200, a weighted sum of its state and 109 x the 8-bit read;
    // the body, a stable resonance, within a few hundred thousand), so their
    // chains go in 64 bits with no narrowing.
    uint32_t head = write;
    int64_t filtered = bridge_filter, body0 = body[0], body1 = body[1];
    const auto filter = [&](int32_t from_bridge) {
        filtered = (int64_t(from_bridge) * 3586048 + filtered * 18022) >> 15;
        return int32_t(filtered);
    };
    // The bow table's entry for q, the string's velocity under the bow:
    // min(|slope q| >> 5, 0x1FFFF) >> 9. q stays within +-72000 (the neck's
    // read within +-32768, the filter's output within +-33400, the velocity
    // below 5243) and the slope within 45..172, so slope x q fits 32 bits.
    const auto friction_index = [&](int32_t q) {
        const int32_t t = slope * q;
        const int32_t a = (t < 0 ? -t : t) >> 14;
        return a < 255 ? a : 255;
    };
    // The body resonates with the bridge's read: sample n's output.
    // (All but the newer state's term are summed apart from the chain.)
    const auto resonate = [&](int n, int32_t from_bridge) {
        const int64_t rest = ((body1 * -2959) >> 12) + ((int64_t(from_bridge) * 1677568) >> 15);
        const int64_t y = ((body0 * 6948) >> 12) + rest;
        const int32_t s = int32_t(synth_dsp_quorin_clamp64(y - body1, -32767, 32767));
        body1 = body0;
        body0 = y;
        out[n] = float(s) * scale;
    };
    // A read d samples behind the writes touches none of the next d samples'
    // writes: the samples go in runs as long as the shorter line's delay, and
    // each run goes in passes: the reads (block_line: a line a block behind
    // read for the whole block at once, a shorter one from a copy of its
    // latest samples and the block's new ones), the bridge read's terms, the
    // bridge filter's chain and beside it the body's (which hears only the
    // bridge's read); the bow's table index; the table; the lines' new
    // samples. The lines take the block's new samples, and the body's output
    // is scaled, once the block is done. Very short runs, and the reference,
    // go sample by sample.
    const uint32_t neck_delay = g >> 16, bridge_delay = f >> 16;
    const uint32_t run = neck_delay < bridge_delay ? neck_delay : bridge_delay;
    if (in_runs && run >= shortest_run && neck_delay <= 4094 && bridge_delay <= 1022)
    {
        alignas(16) int16_t neck_read[padded], from_bridge[padded], index[padded];
        alignas(16) int32_t filter_in[padded], body_in[padded], filtered_run[padded], q[padded], body_out[padded];
        block_line<4096> neck_line(neck, head, g, neck_read);
        block_line<1024> bridge_line(bridge, head, f, from_bridge);
        for (int c = 0; c < SYNTH_DSP_BLOCK; c += int(run))
        {
            const int count = SYNTH_DSP_BLOCK - c < int(run) ? SYNTH_DSP_BLOCK - c : int(run);
            neck_line.read(neck_read, c, count);
            bridge_line.read(from_bridge, c, count);
            bridge_terms(from_bridge, filter_in, body_in, c, count);
            for (int n = c; n < c + count; ++n)
            {
                filtered = (int64_t(filter_in[n]) + filtered * 18022) >> 15;
                filtered_run[n] = int32_t(filtered);
                const int64_t rest = ((body1 * -2959) >> 12) + body_in[n];
                const int64_t y = ((body0 * 6948) >> 12) + rest;
                body_out[n] = int32_t(y - body1);
                body1 = body0;
                body0 = y;
            }
            bow_index(neck_read, filtered_run, velocity, slope, q, index, c, count);
            for (int n = c; n < c + count; ++n)
                q[n] = int32_t((int64_t(q[n]) * synth_dsp_quorin_bow_table[index[n]]) >> 15);
            line_samples(q, filtered_run, neck_read, neck_line.fresh, bridge_line.fresh, c, count);
        }
        neck_line.finish();
        bridge_line.finish();
        head = (head + SYNTH_DSP_BLOCK) & 4095;
        body_output(body_out, scale, out);
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const int32_t from_neck = (synth_dsp_quorin_read8(neck, head, g) >> 16) << 8;
            const int32_t from_bridge = synth_dsp_quorin_read8(bridge, head, f) >> 16;
            filter(from_bridge);
            int32_t q = from_neck + filtered + velocity;
            q = int32_t((int64_t(q) * synth_dsp_quorin_bow_table[friction_index(q)]) >> 15);
            neck[head & 4095] = synth_dsp_quorin_to_8bit((q - filtered) >> 8);
            bridge[head & 1023] = synth_dsp_quorin_to_8bit((q - from_neck) >> 8);
            head = (head + 1) & 4095;
            resonate(n, from_bridge);
        }
    }
    write = uint16_t(head);
    bridge_filter = int32_t(filtered);
    body[0] = int32_t(body0);
    body[1] = int32_t(body1);
}

// --- the lane form ----------------------------------------------------------------------------------
//
// The strings run side by side, four lanes to a 128-bit register (eight to a
// 256-bit one in the AVX2 form), sample by sample, however short their lines
// (alone, a string whose line is too short for runs goes sample by sample at
// its chain's latency): each lane
// reads its two lines, the bridge filter, the bow and the lines' new samples
// go as bow_block's sample loop computes them (every product from pmaddwd's
// or pmulhw's 16-bit halves, exact), and each lane writes its lines; the
// body, which hears only the bridge's reads, runs over the block after.

namespace
{

// synth_dsp_quorin_line_write of a block, in one copy of a fixed size where
// the line does not wrap.
template <int Size>
void bowd_line_write(int8_t (&line)[Size], uint32_t write, const int8_t* values)
{
    const uint32_t first = write & (Size - 1);
    if (first + SYNTH_DSP_BLOCK <= uint32_t(Size))
        std::memcpy(line + first, values, SYNTH_DSP_BLOCK);
    else
        synth_dsp_quorin_line_write(line, write, values, SYNTH_DSP_BLOCK);
}

// Whether a string in the lanes can keep both its lines in bowd_lines_t: no
// read reaches back a full turn of its line.
bool bowd_fits_lanes(const synth_dsp_osc_quorin_bowd::bow_t& b)
{
    return (b.g >> 16) <= 4094 && (b.f >> 16) <= 1022;
}

#if defined(__SSE2__)
// Four lanes' lines over the block, rows 0..3 the necks', 4..7 the bridges':
// each row holds the samples its reads touch in order, oldest first, ending
// at 63 (a read at sample n lies between reads(k)[n] and reads(k)[n + 1]),
// and from 64 on the block's new samples. A line read less than a block
// behind reads into them: its row holds the d + 1 samples before the block
// and then the line's samples up to the block's last write position, so a
// read of a position not yet written this block finds what the line held.
// One read further behind never reaches them.
struct bowd_lines_t
{
    static constexpr int fresh = 64;
    static constexpr uint32_t copied = 2 * SYNTH_DSP_BLOCK + 16; // at least the longest span, d + 49 for d 47
    static constexpr int row_size = 192;
    alignas(16) int8_t row[8][row_size];
    int read_from[8];

    template <int Size>
    void start(int k, const int8_t (&line)[Size], uint32_t write, uint32_t delay)
    {
        const uint32_t d = delay >> 16;
        const int span = d < SYNTH_DSP_BLOCK ? int(d) : SYNTH_DSP_BLOCK;
        read_from[k] = fresh - 1 - span;
        // Where the line does not wrap, a copy of a fixed size: the span and
        // the line's samples after it, which mean nothing (they land where
        // the block's new samples go, or in the row's spare end).
        const uint32_t first = (write - d - 1) & (Size - 1);
        if (first + copied <= uint32_t(Size))
            std::memcpy(row[k] + read_from[k], line + first, copied);
        else
            synth_dsp_quorin_line_span(line, write, d, row[k] + read_from[k], span + SYNTH_DSP_BLOCK);
    }
    // A lane with no string of its own: reads and writes that mean nothing.
    void spare(int k)
    {
        std::memset(row[k], 0, sizeof row[k]);
        read_from[k] = fresh - 1 - SYNTH_DSP_BLOCK;
    }
    const int8_t* reads(int k) const { return row[k] + read_from[k]; }
};

// The 16-bit pair (older, newer) of a read at sample n: older in the low byte.
inline int bowd_pair(const int8_t* reads, int n)
{
    uint16_t pair;
    std::memcpy(&pair, reads + n, sizeof pair);
    return pair;
}

// The pairs of eight rows' reads at sample n, a word each.
inline __m128i bowd_pairs(const int8_t* const* reads, int n)
{
    __m128i pairs = _mm_cvtsi32_si128(bowd_pair(reads[0], n));
    pairs = _mm_insert_epi16(pairs, bowd_pair(reads[1], n), 1);
    pairs = _mm_insert_epi16(pairs, bowd_pair(reads[2], n), 2);
    pairs = _mm_insert_epi16(pairs, bowd_pair(reads[3], n), 3);
    pairs = _mm_insert_epi16(pairs, bowd_pair(reads[4], n), 4);
    pairs = _mm_insert_epi16(pairs, bowd_pair(reads[5], n), 5);
    pairs = _mm_insert_epi16(pairs, bowd_pair(reads[6], n), 6);
    return _mm_insert_epi16(pairs, bowd_pair(reads[7], n), 7);
}

// Four lanes' strings sample by sample: the lanes' settings and states.
struct bowd_group_t
{
    __m128i fractions, negative, slopes, velocities, state;
    const int8_t* reads[8]; // the necks', then the bridges'
    int8_t (*rows)[bowd_lines_t::row_size];

    bowd_group_t(bowd_lines_t& lines, const synth_dsp_osc_quorin_bowd::bow_t* bows, const int32_t* filtered)
        : rows(lines.row)
    {
        alignas(16) int16_t fraction[8];
        alignas(16) int32_t slope[4], velocity[4];
        for (int l = 0; l < 4; ++l)
        {
            const auto& b = bows[l];
            fraction[l] = int16_t(uint16_t(b.g & 0xFFFFu));
            fraction[4 + l] = int16_t(uint16_t(b.f & 0xFFFFu));
            slope[l] = (b.slope << 16) | (4 * b.slope);
            velocity[l] = b.velocity;
            reads[l] = lines.reads(l);
            reads[4 + l] = lines.reads(4 + l);
        }
        fractions = _mm_load_si128(reinterpret_cast<const __m128i*>(fraction));
        negative = _mm_srai_epi16(fractions, 15);
        slopes = _mm_load_si128(reinterpret_cast<const __m128i*>(slope));
        velocities = _mm_load_si128(reinterpret_cast<const __m128i*>(velocity));
        state = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered));
    }

    // Sample n: the lanes' bridge reads into from_bridge[0..3].
    void sample(int n, int32_t* from_bridge)
    {
        const __m128i low16 = _mm_set1_epi32(0xFFFF), three = _mm_set1_epi32(3), top = _mm_set1_epi16(255);
        const __m128i to_filter = _mm_set1_epi32(1751), filter_keeps = _mm_set1_epi32(18022 << 16);
        const __m128i low15 = _mm_set1_epi32(0x7FFF), full = _mm_set1_epi32(32768), zero = _mm_setzero_si128();
        const __m128i flip = _mm_set1_epi32(0x8000);
        // The reads: words 0..3 the necks', 4..7 the bridges', each
        // a + (((b - a) x fraction) >> 16) for the newer sample a and the
        // older b, the fraction's product from pmulhw (plus the difference
        // where it reads negative as 16 bits).
        const __m128i pairs = bowd_pairs(reads, n);
        const __m128i newer = _mm_srai_epi16(pairs, 8), older = _mm_srai_epi16(_mm_slli_epi16(pairs, 8), 8);
        const __m128i d = _mm_sub_epi16(older, newer);
        const __m128i read =
            _mm_add_epi16(newer, _mm_add_epi16(_mm_mulhi_epi16(d, fractions), _mm_and_si128(d, negative)));
        const __m128i from_neck = _mm_srai_epi32(_mm_unpacklo_epi16(zero, read), 8); // the neck's read << 8
        const __m128i x = _mm_srai_epi32(_mm_unpackhi_epi16(read, read), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(from_bridge), x);
        // Off the chain through the bridge: the neck's read and the bow's
        // velocity (v), and slope v from pmaddwd of the word pair (v >> 2, v & 3)
        // with (4 slope, slope).
        const __m128i v = _mm_add_epi32(from_neck, velocities);
        const __m128i v_pair = _mm_or_si128(_mm_and_si128(_mm_srai_epi32(v, 2), low16),
                                            _mm_slli_epi32(_mm_and_si128(v, three), 16));
        const __m128i slope_v = _mm_madd_epi16(v_pair, slopes);
        // The bridge filter: x 3586048 (= x 1751 2^11) from the word pair
        // (x, 0) and the state x 18022 from (0, state), both within 16 bits.
        const __m128i x_term = _mm_slli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(read, zero), to_filter), 11);
        state = _mm_srai_epi32(_mm_add_epi32(x_term, _mm_madd_epi16(_mm_slli_epi32(state, 16), filter_keeps)), 15);
        // The bow: q = v + state, and its table index as bow_index, slope q
        // as slope v plus the state's product from (0, state) and the slope
        // in the high word of `slopes`.
        const __m128i state_high = _mm_slli_epi32(state, 16);
        const __m128i q = _mm_add_epi32(v, state);
        const __m128i t = _mm_add_epi32(slope_v, _mm_madd_epi16(state_high, slopes));
        const __m128i sign = _mm_srai_epi32(t, 31);
        const __m128i a = _mm_srai_epi32(_mm_sub_epi32(_mm_xor_si128(t, sign), sign), 14);
        const __m128i index = _mm_min_epi16(_mm_packs_epi32(a, a), top);
        // (q T) >> 15 for the entry T (0..32768) as q + ((-(q & 0x7FFF) D)
        // >> 15) - (q >> 15) D, D = 32768 - T within 0..32680 (-D as a word
        // is T ^ 0x8000); the lines' new samples take it less the state and
        // less the neck's read, so their words are (v + c) >> 8 and
        // (velocity + state + c) >> 8 for c = bowed - q.
        __m128i entry = _mm_cvtsi32_si128(synth_dsp_quorin_bow_table[_mm_extract_epi16(index, 0)]);
        entry = _mm_insert_epi16(entry, synth_dsp_quorin_bow_table[_mm_extract_epi16(index, 1)], 2);
        entry = _mm_insert_epi16(entry, synth_dsp_quorin_bow_table[_mm_extract_epi16(index, 2)], 4);
        entry = _mm_insert_epi16(entry, synth_dsp_quorin_bow_table[_mm_extract_epi16(index, 3)], 6);
        const __m128i rest = _mm_sub_epi32(full, entry);
        const __m128i c =
            _mm_sub_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_and_si128(q, low15), _mm_xor_si128(entry, flip)), 15),
                          _mm_madd_epi16(_mm_srai_epi32(q, 15), rest));
        const __m128i to_bridge = _mm_add_epi32(_mm_add_epi32(velocities, state), c);
        // The lines' new samples, held to 8 bits by the saturating packs:
        // bytes 0..3 the necks', 4..7 the bridges'.
        const __m128i words =
            _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(v, c), 8), _mm_srai_epi32(to_bridge, 8));
        const uint64_t bytes = uint64_t(_mm_cvtsi128_si64(_mm_packs_epi16(words, words)));
        for (int k = 0; k < 8; ++k)
            rows[k][bowd_lines_t::fresh + n] = int8_t(uint8_t(bytes >> (8 * k)));
    }
};

// The strings of W lanes sample by sample, their groups of four side by side
// (each group a chain of its own): from_bridge[n][j] takes lane j's bridge read
// of sample n (for the body); filtered holds the lanes' bridge filters.
template <int W>
void bowd_string_lanes(bowd_lines_t* lines, const synth_dsp_osc_quorin_bowd::bow_t* bows, int32_t* filtered,
                       int32_t (*from_bridge)[W])
{
    if constexpr (W == 4)
    {
        bowd_group_t g(lines[0], bows, filtered);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            g.sample(n, from_bridge[n]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(filtered), g.state);
    }
    else
    {
        bowd_group_t g0(lines[0], bows, filtered), g1(lines[1], bows + 4, filtered + 4);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            g0.sample(n, from_bridge[n]);
            g1.sample(n, from_bridge[n] + 4);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(filtered), g0.state);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(filtered + 4), g1.state);
    }
}

// The bodies of W lanes over the block from their bridge reads, into out[n][j]
// scaled. A body's states stay within a few hundred thousand, so each term's
// product goes as its state's high part (>> 12, within 16 bits) times the
// weight plus ((its low 12 bits x the weight) >> 12), which is the product
// >> 12 exactly.
template <int W>
void bowd_body_lanes(const int32_t (*from_bridge)[W], int32_t* body0, int32_t* body1, const float* scales,
                     float (*out)[W])
{
    constexpr int G = W / 4;
    __m128i b0[G], b1[G];
    __m128 k[G];
    for (int h = 0; h < G; ++h)
    {
        b0[h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body0 + 4 * h));
        b1[h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body1 + 4 * h));
        k[h] = _mm_loadu_ps(scales + 4 * h);
    }
    const __m128i newer = _mm_set1_epi32(6948), older = _mm_set1_epi32(uint16_t(-2959));
    const __m128i to_body = _mm_set1_epi32(13106), low12 = _mm_set1_epi32(4095);
    const __m128i floor16 = _mm_set1_epi16(-32767);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int h = 0; h < G; ++h)
        {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from_bridge[n] + 4 * h));
            const __m128i rest =
                _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_srai_epi32(b1[h], 12), older),
                                            _mm_srai_epi32(_mm_madd_epi16(_mm_and_si128(b1[h], low12), older), 12)),
                              _mm_srai_epi32(_mm_madd_epi16(x, to_body), 8));
            const __m128i y =
                _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_srai_epi32(b0[h], 12), newer),
                                            _mm_srai_epi32(_mm_madd_epi16(_mm_and_si128(b0[h], low12), newer), 12)),
                              rest);
            const __m128i s = _mm_sub_epi32(y, b1[h]);
            const __m128i held = _mm_max_epi16(_mm_packs_epi32(s, s), floor16);
            _mm_storeu_ps(out[n] + 4 * h,
                          _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(held, held), 16)), k[h]));
            b1[h] = b0[h];
            b0[h] = y;
        }
    for (int h = 0; h < G; ++h)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(body0 + 4 * h), b0[h]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(body1 + 4 * h), b1[h]);
    }
}

#if SYNTH_DSP_LANES_AVX2
// The AVX2 form: eight lanes in 256-bit registers of the compiler's vector
// extension, half h holding group h's four lanes as bowd_group_t holds them
// (the 256-bit unpacks and packs work within each half), so each operation
// is that of both groups at once. These functions live only inlined into
// the AVX2 form (the builtins need AVX2 where they are expanded), so the ABI
// of a 256-bit argument never comes into play: GCC's note on it is left out
// from here to the end of the file.
#pragma GCC diagnostic ignored "-Wpsabi"

using bowd_v8si = int32_t __attribute__((vector_size(32)));
using bowd_v8su = uint32_t __attribute__((vector_size(32)));
using bowd_v16hi = int16_t __attribute__((vector_size(32)));
using bowd_v32qi = char __attribute__((vector_size(32)));
using bowd_v4di = long long __attribute__((vector_size(32)));
using bowd_v8sf = float __attribute__((vector_size(32)));
using bowd_v8si_memory = int32_t __attribute__((vector_size(32), aligned(4), may_alias));
using bowd_v8sf_memory = float __attribute__((vector_size(32), aligned(4), may_alias));

inline bowd_v8si bowd_madd(bowd_v8si a, bowd_v8si b)
{
    return __builtin_ia32_pmaddwd256(bowd_v16hi(a), bowd_v16hi(b));
}

inline bowd_v8si bowd_splat(int32_t x)
{
    return bowd_v8si{} + x;
}

// The strings of eight lanes (two groups of bowd_lines_t) sample by sample,
// as bowd_group_t::sample on each group.
inline void bowd_string_avx2(bowd_lines_t* lines, const synth_dsp_osc_quorin_bowd::bow_t* bows, int32_t* filtered,
                             int32_t (*from_bridge)[8])
{
    alignas(32) int16_t fraction[16];
    alignas(32) int32_t slope[8], velocity[8];
    const int8_t* reads[16];
    for (int j = 0; j < 8; ++j)
    {
        const int h = j / 4, l = j % 4;
        const auto& b = bows[j];
        fraction[8 * h + l] = int16_t(uint16_t(b.g & 0xFFFFu));
        fraction[8 * h + 4 + l] = int16_t(uint16_t(b.f & 0xFFFFu));
        slope[j] = (b.slope << 16) | (4 * b.slope);
        velocity[j] = b.velocity;
        reads[8 * h + l] = lines[h].reads(l);
        reads[8 * h + 4 + l] = lines[h].reads(4 + l);
    }
    int8_t(*rows0)[bowd_lines_t::row_size] = lines[0].row;
    int8_t(*rows1)[bowd_lines_t::row_size] = lines[1].row;
    const bowd_v16hi fractions = *reinterpret_cast<const bowd_v16hi*>(fraction);
    const bowd_v16hi negative = fractions >> 15;
    const bowd_v8si slopes = *reinterpret_cast<const bowd_v8si*>(slope);
    const bowd_v8si velocities = *reinterpret_cast<const bowd_v8si*>(velocity);
    bowd_v8si state = *reinterpret_cast<const bowd_v8si_memory*>(filtered);
    const bowd_v8si low16 = bowd_splat(0xFFFF), three = bowd_splat(3), low15 = bowd_splat(0x7FFF);
    const bowd_v8si to_filter = bowd_splat(1751), filter_keeps = bowd_splat(18022 << 16), full = bowd_splat(32768);
    const bowd_v8si flip = bowd_splat(0x8000);
    const bowd_v16hi top = bowd_v16hi{} + int16_t(255), zero16 = bowd_v16hi{};
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        // The reads (bowd_group_t::sample).
        const bowd_v16hi pairs =
            bowd_v16hi(__builtin_shufflevector(bowd_pairs(reads, n), bowd_pairs(reads + 8, n), 0, 1, 2, 3));
        const bowd_v16hi newer = pairs >> 8, older = (pairs << 8) >> 8;
        const bowd_v16hi d = older - newer;
        const bowd_v16hi read = newer + (__builtin_ia32_pmulhw256(d, fractions) + (d & negative));
        const bowd_v8si from_neck = bowd_v8si(__builtin_ia32_punpcklwd256(zero16, read)) >> 8;
        const bowd_v8si x = bowd_v8si(__builtin_ia32_punpckhwd256(read, read)) >> 16;
        *reinterpret_cast<bowd_v8si_memory*>(from_bridge[n]) = x;
        // Off the chain through the bridge: v, the neck's read and the
        // velocity, and slope v.
        const bowd_v8si v = from_neck + velocities;
        const bowd_v8si slope_v = bowd_madd(((v >> 2) & low16) | ((v & three) << 16), slopes);
        // The bridge filter.
        const bowd_v8si x_term = bowd_madd(bowd_v8si(__builtin_ia32_punpckhwd256(read, zero16)), to_filter) << 11;
        state = (x_term + bowd_madd(state << 16, filter_keeps)) >> 15;
        // The bow.
        const bowd_v8si q = v + state;
        const bowd_v8si t = slope_v + bowd_madd(state << 16, slopes);
        const bowd_v8si sign = t >> 31;
        const bowd_v8si a = ((t ^ sign) - sign) >> 14;
        const bowd_v16hi packed = __builtin_ia32_packssdw256(a, a);
        const bowd_v16hi index = packed < top ? packed : top;
        const bowd_v8si entry = {synth_dsp_quorin_bow_table[index[0]],  synth_dsp_quorin_bow_table[index[1]],
                                 synth_dsp_quorin_bow_table[index[2]],  synth_dsp_quorin_bow_table[index[3]],
                                 synth_dsp_quorin_bow_table[index[8]],  synth_dsp_quorin_bow_table[index[9]],
                                 synth_dsp_quorin_bow_table[index[10]], synth_dsp_quorin_bow_table[index[11]]};
        const bowd_v8si c = (bowd_madd(q & low15, entry ^ flip) >> 15) - bowd_madd(q >> 15, full - entry);
        // The lines' new samples: each half's bytes 0..3 its necks', 4..7 its bridges'.
        const bowd_v16hi words = __builtin_ia32_packssdw256((v + c) >> 8, (velocities + state + c) >> 8);
        const bowd_v4di bytes = bowd_v4di(__builtin_ia32_packsswb256(words, words));
        const uint64_t first = uint64_t(bytes[0]), second = uint64_t(bytes[2]);
        for (int k = 0; k < 8; ++k)
        {
            rows0[k][bowd_lines_t::fresh + n] = int8_t(uint8_t(first >> (8 * k)));
            rows1[k][bowd_lines_t::fresh + n] = int8_t(uint8_t(second >> (8 * k)));
        }
    }
    *reinterpret_cast<bowd_v8si_memory*>(filtered) = state;
}

// The bodies of eight lanes, as bowd_body_lanes.
inline void bowd_body_avx2(const int32_t (*from_bridge)[8], int32_t* body0, int32_t* body1, const float* scales,
                           float (*out)[8])
{
    bowd_v8si b0 = *reinterpret_cast<const bowd_v8si_memory*>(body0);
    bowd_v8si b1 = *reinterpret_cast<const bowd_v8si_memory*>(body1);
    const bowd_v8sf k = *reinterpret_cast<const bowd_v8sf_memory*>(scales);
    const bowd_v8si newer = bowd_splat(6948), older = bowd_splat(uint16_t(-2959));
    const bowd_v8si to_body = bowd_splat(13106), low12 = bowd_splat(4095);
    const bowd_v16hi floor16 = bowd_v16hi{} + int16_t(-32767);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const bowd_v8si x = *reinterpret_cast<const bowd_v8si_memory*>(from_bridge[n]);
        const bowd_v8si rest =
            (bowd_madd(b1 >> 12, older) + (bowd_madd(b1 & low12, older) >> 12)) + (bowd_madd(x, to_body) >> 8);
        const bowd_v8si y = (bowd_madd(b0 >> 12, newer) + (bowd_madd(b0 & low12, newer) >> 12)) + rest;
        const bowd_v8si s = y - b1;
        const bowd_v16hi packed = __builtin_ia32_packssdw256(s, s);
        const bowd_v16hi held = packed > floor16 ? packed : floor16;
        const bowd_v8si wide = bowd_v8si(__builtin_ia32_punpcklwd256(held, held)) >> 16;
        *reinterpret_cast<bowd_v8sf_memory*>(out[n]) = __builtin_convertvector(wide, bowd_v8sf) * k;
        b1 = b0;
        b0 = y;
    }
    *reinterpret_cast<bowd_v8si_memory*>(body0) = b0;
    *reinterpret_cast<bowd_v8si_memory*>(body1) = b1;
}
#endif
#endif

template <class V>
void bowd_run_lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    constexpr int W = V::width;
    using bowd = synth_dsp_osc_quorin_bowd;
    bowd::bow_t bows[W];
    bool laned[W] = {}, any = false;
    // Each voice's settings; a string with a line read a full turn behind
    // (and, on the scalar lane types, every string) renders by itself.
    constexpr bool vector_unit = synth_dsp_vector_lanes<V>;
    for (int j = 0; j < count; ++j)
    {
        bowd& s = *static_cast<bowd*>(osc[j]);
        bows[j] = s.bow_controls(ctx[j]);
        laned[j] = vector_unit && bowd_fits_lanes(bows[j]);
        if (!laned[j])
            s.bow_block(bows[j], ctx[j]->output, true);
        any = any || laned[j];
    }
#if defined(__SSE2__)
    if constexpr (vector_unit)
    {
        if (!any)
            return;
        bowd_lines_t lines[W / 4];
        alignas(16) int32_t filtered[W], body0[W], body1[W];
        alignas(16) float scales[W];
        for (int j = 0; j < W; ++j)
        {
            if (!laned[j])
            {
                bows[j] = {0, 0, 45, 0, 0.0f};
                lines[j / 4].spare(j % 4);
                lines[j / 4].spare(4 + j % 4);
                filtered[j] = body0[j] = body1[j] = 0;
                scales[j] = 0.0f;
                continue;
            }
            const bowd& s = *static_cast<const bowd*>(osc[j]);
            lines[j / 4].start(j % 4, s.neck, s.write, bows[j].g);
            lines[j / 4].start(4 + j % 4, s.bridge, s.write, bows[j].f);
            filtered[j] = s.bridge_filter;
            body0[j] = s.body[0];
            body1[j] = s.body[1];
            scales[j] = bows[j].scale;
        }
        alignas(16) int32_t from_bridge[SYNTH_DSP_BLOCK][W];
#if SYNTH_DSP_LANES_AVX2
        if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
            bowd_string_avx2(lines, bows, filtered, from_bridge);
        else
#endif
            bowd_string_lanes<W>(lines, bows, filtered, from_bridge);
        alignas(32) float out[SYNTH_DSP_BLOCK][W];
#if SYNTH_DSP_LANES_AVX2
        if constexpr (std::is_same_v<V, synth_dsp_f8_avx>)
            bowd_body_avx2(from_bridge, body0, body1, scales, out);
        else
#endif
            bowd_body_lanes<W>(from_bridge, body0, body1, scales, out);
        alignas(16) float scratch[SYNTH_DSP_BLOCK];
        float* blocks[W];
        for (int j = 0; j < W; ++j)
            blocks[j] = laned[j] ? ctx[j]->output : scratch;
        synth_dsp_lanes_to_blocks<V>(out, blocks);
        for (int j = 0; j < count; ++j)
            if (laned[j])
            {
                bowd& s = *static_cast<bowd*>(osc[j]);
                const bowd_lines_t& l = lines[j / 4];
                bowd_line_write(s.neck, s.write, l.row[j % 4] + bowd_lines_t::fresh);
                bowd_line_write(s.bridge, s.write, l.row[4 + j % 4] + bowd_lines_t::fresh);
                s.write = uint16_t((s.write + SYNTH_DSP_BLOCK) & 4095);
                s.bridge_filter = filtered[j];
                s.body[0] = body0[j];
                s.body[1] = body1[j];
            }
    }
#else
    (void)any;
#endif
}

} // namespace

template <class V>
void synth_dsp_osc_quorin_bowd::lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count)
{
    bowd_run_lanes<V>(osc, ctx, count);
}

SYNTH_DSP_LANE_FORMS(synth_dsp_osc_quorin_bowd, synth_dsp_osc, synth_dsp_osc_context_t)
