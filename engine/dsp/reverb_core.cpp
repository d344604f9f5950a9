#include "engine/dsp/reverb_core.h"

#include "engine/dsp/smoothing.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int32_t ring_mask = int32_t(SYNTH_DSP_REVERB_RING_FLOATS) - 1;
static_assert((SYNTH_DSP_REVERB_RING_FLOATS & (SYNTH_DSP_REVERB_RING_FLOATS - 1)) == 0, "the ring is addressed with a mask");

constexpr float parameter_smoothing = 0.9727385f; // per block

// Allpass sections: head (write) and tail (read) offsets from the write index.
constexpr int32_t ap1_head = 0, ap1_tail = 149;
constexpr int32_t ap2_head = 151, ap2_tail = 364;
constexpr int32_t ap3_head = 366, ap3_tail = 684;
constexpr int32_t ap4_head = 686, ap4_tail = 1212;
constexpr int32_t loop_a_head = 1214, loop_a_tail = 3395;
constexpr int32_t loop_b_head = 3397, loop_b_tail = 6086;
constexpr int32_t long_head = 6088;

constexpr int32_t ap1_tap_write = 100; // the modulated tap rewrites this cell of the first allpass
constexpr float ap1_tap_centre = 50.0f, ap1_tap_depth = 80.0f;
constexpr float loop_tap_centre = 6261.0f, loop_tap_depth = 100.0f;

static_assert(long_head + 6312 + 1 <= ring_mask, "the deepest loop tap stays inside the ring");

inline void lfo_step(synth_dsp_reverb_lfo_t& lfo)
{
    const float v = lfo.coefficient * lfo.next - lfo.value;
    lfo.value = lfo.next;
    lfo.next = v;
}

inline float& cell(float* ring, int32_t index, int32_t offset)
{
    return ring[(index + offset) & ring_mask];
}

// Linear read between the cells at offset j and j + 1.
inline float tap(float* ring, int32_t index, int32_t j, float f)
{
    const float a = cell(ring, index, j);
    return a + (cell(ring, index, j + 1) - a) * f;
}

// The value stored in the ring is flushed, so a dying tail ends in exact zeros.
inline float allpass(float* ring, int32_t index, int32_t head, int32_t tail, float g, float in)
{
    const float t = cell(ring, index, tail);
    const float w = synth_dsp_flush(in + g * t);
    cell(ring, index, head) = w;
    return t - g * w;
}

} // namespace

void synth_dsp_reverb_core_reset(synth_dsp_reverb_core_t* s, float* ring)
{
    s->ring = ring;
    if (ring != nullptr)
        std::memset(ring, 0, SYNTH_DSP_REVERB_RING_SIZE);
    s->write_index = 0;
    s->lfo1 = SYNTH_DSP_REVERB_LFO1_START;
    s->lfo2 = SYNTH_DSP_REVERB_LFO2_START;
    s->diffusion = 0.0f;
    s->damping = 0.0f;
    s->decay = 0.0f;
    s->lowpass = 0.0f;
    s->quiet_samples = uint32_t(SYNTH_DSP_REVERB_RING_FLOATS); // the ring was just cleared
}

namespace
{

// Everything one block of the kernel reads besides the ring and the LFOs.
struct kernel_t
{
    float* ring;
    float g, k, d, keep; // diffusion, lowpass coefficient, feedback gain, 1 - k
    int32_t index;       // write index of the last sample rendered
    float lp;            // lowpass state
};

// One sample, the reference form: every ring access masked.
// Moves the write index down one sample; every 32nd index steps the LFOs.
inline int32_t advance(kernel_t& K, synth_dsp_reverb_core_t* s)
{
    int32_t index = K.index;
    if (index <= 0)
        index += int32_t(SYNTH_DSP_REVERB_RING_FLOATS);
    index -= 1;
    K.index = index;
    if ((index & 31) == 0)
    {
        lfo_step(s->lfo1);
        lfo_step(s->lfo2);
    }
    return index;
}

inline float sample_step(kernel_t& K, synth_dsp_reverb_core_t* s, float x)
{
    float* ring = K.ring;
    const int32_t index = advance(K, s);

    // Modulated tap inside the first allpass.
    const float r = ap1_tap_centre + ap1_tap_depth * s->lfo1.value;
    const int32_t rj = int32_t(r);
    cell(ring, index, ap1_tap_write) = tap(ring, index, rj, r - float(rj));

    float v = allpass(ring, index, ap1_head, ap1_tail, K.g, x);
    v = allpass(ring, index, ap2_head, ap2_tail, K.g, v);
    v = allpass(ring, index, ap3_head, ap3_tail, K.g, v);
    v = allpass(ring, index, ap4_head, ap4_tail, K.g, v);

    // The loop output of about 6,261 samples ago, through a modulated tap.
    const float q = loop_tap_centre + loop_tap_depth * s->lfo2.value;
    const int32_t qj = int32_t(q);
    const float z = tap(ring, index, long_head + qj, q - float(qj));

    // The lowpass state is the only value carried from sample to sample:
    // one multiply and one add on that chain, everything else per sample.
    K.lp = K.keep * K.lp + K.k * (v + K.d * z);

    const float a = allpass(ring, index, loop_a_head, loop_a_tail, -K.g, K.lp);
    const float b = synth_dsp_flush(allpass(ring, index, loop_b_head, loop_b_tail, K.g, a));
    cell(ring, index, long_head) = b;
    return 2.0f * b;
}

#if defined(__SSE2__)

// Four samples at a time. Sample n writes and reads the ring at index(n) +
// offset and the index falls by one per sample, so the four samples of a group
// touch four adjacent cells of each section: one vector holds them, lane j the
// cell at the group's lowest index + j, which is the group's sample 3 - j.
// Every value a sample reads was written at least four samples earlier or by
// a later stage (a section's tail lies two cells below the next one's head),
// so stage by stage over the four lanes gives the very values of the sample
// by sample order; the arithmetic of each lane is the same as sample_step's.

inline __m128 reversed(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

inline __m128 flush4(__m128 x)
{
    // |x| not below the flush level (NaN included) keeps x.
    const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    return _mm_and_ps(x, _mm_cmpnlt_ps(magnitude, _mm_set1_ps(SYNTH_DSP_FLUSH_LEVEL)));
}

// The four cells from low + offset of a fixed section. `Plain`: no fixed
// section of the block passes the ring's end, so the cell lies at ring + low
// + offset, an address the processor forms in the load itself.
template <bool Plain>
inline float* cells(float* ring, int32_t low, int32_t offset)
{
    if constexpr (Plain)
        return ring + low + offset;
    else
        return &cell(ring, low, offset);
}

template <bool Plain>
inline __m128 allpass4(float* ring, int32_t low, int32_t head, int32_t tail, __m128 g, __m128 in)
{
    const __m128 t = _mm_loadu_ps(cells<Plain>(ring, low, tail));
    const __m128 w = flush4(_mm_add_ps(in, _mm_mul_ps(g, t)));
    _mm_storeu_ps(cells<Plain>(ring, low, head), w);
    return _mm_sub_ps(t, _mm_mul_ps(g, w));
}

inline __m128 tap4(float* ring, int32_t low, int32_t j, float f)
{
    const __m128 a = _mm_loadu_ps(&cell(ring, low, j));
    const __m128 b = _mm_loadu_ps(&cell(ring, low, j + 1));
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(f)));
}

// True when the four cells from low + offset (five with `extra`) do not run
// past the end of the ring.
inline bool contiguous(int32_t low, int32_t offset, int32_t extra = 0)
{
    return ((low + offset) & ring_mask) <= ring_mask - 3 - extra;
}

// The two modulated taps of a sample at one pair of LFO values: their cells
// (j, j + 1 from the group's lowest index) and the fractions between them.
// They change only where the LFOs step: the block's groups keep them until then.
struct group_taps_t
{
    int32_t rj, qj;
    float rf, qf;
    bool inside; // the first allpass's tap stays clear of the cells it writes, the loop's of its head

    explicit group_taps_t(const synth_dsp_reverb_lfo_t& lfo1, const synth_dsp_reverb_lfo_t& lfo2)
    {
        const float r = ap1_tap_centre + ap1_tap_depth * lfo1.value;
        rj = int32_t(r);
        rf = r - float(rj);
        const float q = loop_tap_centre + loop_tap_depth * lfo2.value;
        qj = int32_t(q);
        qf = q - float(qj);
        inside = rj >= 4 && rj <= ap1_tap_write - 5 && qj >= 4;
    }

    // Neither tap wraps, and both stay clear of the cells written near them.
    bool fit(int32_t low) const { return inside && contiguous(low, rj, 1) && contiguous(low, long_head + qj, 1); }
};

// Lane-wise a where the mask is set, else b.
inline __m128 blend(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Renders samples n .. n + 3 when the group allows it; false (nothing done)
// when a modulated tap would wrap or the first allpass's tap comes near the
// cells that allpass writes. `taps` are those of the LFOs' values in force.
// When one of the samples steps the LFOs, it and the samples after it (the
// lanes from that one down) read the taps at the stepped values, which
// `taps` then takes.
template <bool Plain>
inline bool group_step(kernel_t& K, synth_dsp_reverb_core_t* s, group_taps_t& taps, const float* input,
                       float* output, int n)
{
    const int32_t low = K.index - 4; // not below 0 in a block in groups
    if (!taps.fit(low))
        return false;
    const group_taps_t before = taps;
    // Lane j holds index low + j; the sample whose index is a multiple of 32 steps the LFOs.
    const int32_t step_lane = (32 - (low & 31)) & 31;
    const bool steps = step_lane < 4;
    if (steps)
    {
        synth_dsp_reverb_lfo_t lfo1 = s->lfo1, lfo2 = s->lfo2;
        lfo_step(lfo1);
        lfo_step(lfo2);
        const group_taps_t after(lfo1, lfo2);
        if (!after.fit(low))
            return false;
        s->lfo1 = lfo1;
        s->lfo2 = lfo2;
        taps = after;
    }

    float* ring = K.ring;
    const __m128 g = _mm_set1_ps(K.g);
    __m128 tap = tap4(ring, low, before.rj, before.rf);
    __m128 stepped = _mm_setzero_ps();
    if (steps)
    {
        stepped = _mm_castsi128_ps(_mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(step_lane + 1)));
        tap = blend(stepped, tap4(ring, low, taps.rj, taps.rf), tap);
    }
    _mm_storeu_ps(cells<Plain>(ring, low, ap1_tap_write), tap);

    __m128 v = allpass4<Plain>(ring, low, ap1_head, ap1_tail, g, reversed(_mm_loadu_ps(input + n)));
    v = allpass4<Plain>(ring, low, ap2_head, ap2_tail, g, v);
    v = allpass4<Plain>(ring, low, ap3_head, ap3_tail, g, v);
    v = allpass4<Plain>(ring, low, ap4_head, ap4_tail, g, v);
    __m128 z = tap4(ring, low, long_head + before.qj, before.qf);
    if (steps)
        z = blend(stepped, tap4(ring, low, long_head + taps.qj, taps.qf), z);
    const __m128 u = _mm_mul_ps(_mm_set1_ps(K.k), _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(K.d), z)));

    // The lowpass, sample by sample: lanes 3, 2, 1, 0. The four states are
    // gathered into a vector in registers: built in memory from scalar stores,
    // the vector's load would wait for the stores to retire.
    const float lp3 = K.keep * K.lp + _mm_cvtss_f32(_mm_shuffle_ps(u, u, _MM_SHUFFLE(3, 3, 3, 3)));
    const float lp2 = K.keep * lp3 + _mm_cvtss_f32(_mm_shuffle_ps(u, u, _MM_SHUFFLE(2, 2, 2, 2)));
    const float lp1 = K.keep * lp2 + _mm_cvtss_f32(_mm_shuffle_ps(u, u, _MM_SHUFFLE(1, 1, 1, 1)));
    const float lp0 = K.keep * lp1 + _mm_cvtss_f32(u);
    K.lp = lp0;
    const __m128 lps = _mm_movelh_ps(_mm_unpacklo_ps(_mm_set_ss(lp0), _mm_set_ss(lp1)),
                                     _mm_unpacklo_ps(_mm_set_ss(lp2), _mm_set_ss(lp3)));

    const __m128 a = allpass4<Plain>(ring, low, loop_a_head, loop_a_tail, _mm_set1_ps(-K.g), lps);
    const __m128 b = flush4(allpass4<Plain>(ring, low, loop_b_head, loop_b_tail, g, a));
    _mm_storeu_ps(cells<Plain>(ring, low, long_head), b);
    _mm_storeu_ps(output + n, reversed(_mm_add_ps(b, b)));
    K.index = low;
    return true;
}

// The fixed sections of the ring, as offsets from the index: a block can run
// in groups when none of them wraps within its 48 samples.
constexpr int32_t fixed_offsets[] = {ap1_head, ap1_tap_write, ap1_tail, ap2_head, ap2_tail, ap3_head, ap3_tail,
                                     ap4_head, ap4_tail, loop_a_head, loop_a_tail, loop_b_head, loop_b_tail,
                                     long_head};

inline bool block_in_groups(int32_t index)
{
    const int32_t low = index - SYNTH_DSP_BLOCK;
    if (low < 0)
        return false;
    for (int32_t offset : fixed_offsets)
        if (((low + offset) & ring_mask) > ring_mask - (SYNTH_DSP_BLOCK - 1))
            return false;
    return true;
}

// A block in groups of four (the samples of a group that cannot run as one
// sample by sample).
template <bool Plain>
inline void render_groups(kernel_t& K, synth_dsp_reverb_core_t* s, const float* input, float* output)
{
    group_taps_t taps(s->lfo1, s->lfo2);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        if (!group_step<Plain>(K, s, taps, input, output, n))
        {
            for (int i = n; i < n + 4; ++i)
                output[i] = sample_step(K, s, input[i]);
            taps = group_taps_t(s->lfo1, s->lfo2);
        }
    }
}

#endif

inline kernel_t begin_block(synth_dsp_reverb_core_t* s, float time, float diffusion, float damping)
{
    const float g_target = 0.625f * diffusion;
    const float k_target = 1.0f - damping;
    const float d_target = 0.95f * time;
    s->diffusion = synth_dsp_flush(g_target + (s->diffusion - g_target) * parameter_smoothing);
    s->damping = synth_dsp_flush(k_target + (s->damping - k_target) * parameter_smoothing);
    s->decay = synth_dsp_flush(d_target + (s->decay - d_target) * parameter_smoothing);
    return {s->ring, s->diffusion, s->damping, s->decay, 1.0f - s->damping, s->write_index, s->lowpass};
}

inline void end_block(synth_dsp_reverb_core_t* s, const kernel_t& K)
{
    s->write_index = K.index;
    s->lowpass = synth_dsp_flush(K.lp); // inside a block it decays at most 48 steps
}

// The cells the block ending at write index `index` wrote (48 per section)
// all hold zero.
constexpr int32_t written_offsets[] = {ap1_head, ap1_tap_write, ap2_head, ap3_head, ap4_head,
                                       loop_a_head, loop_b_head, long_head};

inline bool wrote_only_zeros(const float* ring, int32_t index)
{
    uint32_t any = 0;
    for (int32_t offset : written_offsets)
        for (int32_t n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            uint32_t bits;
            std::memcpy(&bits, &ring[(index + offset + n) & ring_mask], sizeof bits);
            any |= bits << 1; // -0 counts as zero
        }
    return any == 0;
}

// Keeps count of the samples in a row that left only zeros in the ring.
inline void count_quiet(synth_dsp_reverb_core_t* s, bool silentInput)
{
    if (silentInput && s->lowpass == 0.0f && wrote_only_zeros(s->ring, s->write_index))
    {
        if (s->quiet_samples < uint32_t(SYNTH_DSP_REVERB_RING_FLOATS))
            s->quiet_samples += SYNTH_DSP_BLOCK;
    }
    else
    {
        s->quiet_samples = 0;
    }
}

// A ring of zeros with a lowpass at rest, fed silence, gives silence and
// writes zeros: only the index, the LFOs and the smoothers move, exactly as
// the samples would move them.
inline bool idle_block(synth_dsp_reverb_core_t* s, kernel_t& K, bool silentInput, float* output)
{
    if (!silentInput || K.lp != 0.0f || s->quiet_samples < uint32_t(SYNTH_DSP_REVERB_RING_FLOATS))
        return false;
    // The 48 moves of advance() at once: the index wraps within the ring (a
    // whole number of 32-sample LFO periods), and the LFOs step once for
    // each index among the 48 that is a multiple of 32.
    static_assert(SYNTH_DSP_REVERB_RING_FLOATS % 32 == 0 && SYNTH_DSP_BLOCK <= 64);
    constexpr int32_t ring = int32_t(SYNTH_DSP_REVERB_RING_FLOATS);
    const int32_t index = K.index; // 0..ring
    const int32_t first = index & 31; // the first k in 1..48 with index - k a multiple of 32
    int steps = 0;
    for (int32_t k = first == 0 ? 32 : first; k <= SYNTH_DSP_BLOCK; k += 32)
        ++steps;
    for (int i = 0; i < steps; ++i)
    {
        lfo_step(s->lfo1);
        lfo_step(s->lfo2);
    }
    K.index = index >= SYNTH_DSP_BLOCK ? index - SYNTH_DSP_BLOCK : index - SYNTH_DSP_BLOCK + ring;
    synth_dsp_clear_block(output);
    return true;
}

inline bool silent_without_ring(const synth_dsp_reverb_core_t* s, float* output)
{
    if (s->ring != nullptr)
        return false;
    // No ring attached: nothing can ring, the reverb is silent.
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        output[n] = 0.0f;
    return true;
}

} // namespace

bool synth_dsp_reverb_core_render(synth_dsp_reverb_core_t* s, const float* input, float* output, float time,
                                  float diffusion, float damping)
{
    if (silent_without_ring(s, output))
        return true;
    const bool silentInput = synth_dsp_block_is_zero(input);
    kernel_t K = begin_block(s, time, diffusion, damping);
    if (idle_block(s, K, silentInput, output))
    {
        end_block(s, K);
        return true;
    }
#if defined(__SSE2__)
    if (block_in_groups(K.index))
    {
        // The deepest fixed section's cells of the block before the ring's end: no section wraps.
        if (K.index + long_head <= ring_mask)
            render_groups<true>(K, s, input, output);
        else
            render_groups<false>(K, s, input, output);
        end_block(s, K);
        count_quiet(s, silentInput);
        return false;
    }
#endif
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        output[n] = sample_step(K, s, input[n]);
    end_block(s, K);
    count_quiet(s, silentInput);
    return false;
}

void synth_dsp_reverb_core_render_reference(synth_dsp_reverb_core_t* s, const float* input, float* output,
                                            float time, float diffusion, float damping)
{
    if (silent_without_ring(s, output))
        return;
    const bool silentInput = synth_dsp_block_is_zero(input);
    kernel_t K = begin_block(s, time, diffusion, damping);
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        output[n] = sample_step(K, s, input[n]);
    end_block(s, K);
    count_quiet(s, silentInput);
}
