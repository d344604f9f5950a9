#include "engine/oscillators/quorin/quorin_renderers.h"

#include <algorithm>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

synth_dsp_quorin_three_increments::synth_dsp_quorin_three_increments(float previous, float note, const float* offsets)
{
    // The offset notes are held to 1..127 by the conversion itself.
    synth_dsp_quorin_ramp_t ramp(previous, note);
    flat = ramp.delta == 0.0f;
    const float shifts[3] = {0.0f, offsets[0], offsets[1]};
    alignas(16) float notes[SYNTH_DSP_BLOCK];
    if (!flat)
    {
        for (float& n : notes)
            n = ramp.step();
    }
    for (int k = 0; k < 3; ++k)
    {
        if (k == 2 && offsets[0] == offsets[1])
            std::copy(inc[1], inc[1] + SYNTH_DSP_BLOCK, inc[2]);
        else if (flat)
            std::fill(inc[k], inc[k] + SYNTH_DSP_BLOCK,
                      synth_dsp_quorin_phase_increment(synth_dsp_quorin_increment(previous + shifts[k])));
        else
            synth_dsp_quorin_note_increments(inc[k], notes, shifts[k]);
    }
}

void synth_dsp_quorin_triple_sine_render(synth_dsp_quorin_triple_sine_t* state, float* output, float note)
{
    const synth_dsp_quorin_three_increments increments(state->previous_note, note, state->offsets);
    // Oscillators 2 and 3 on the same note from the same phase stay together:
    // the second is computed once and counted twice.
    const bool together = state->offsets[0] == state->offsets[1] && state->phases[1] == state->phases[2];
    alignas(16) int32_t s[3][SYNTH_DSP_BLOCK];
    for (int k = 0; k < (together ? 2 : 3); ++k)
    {
        const uint32_t* inc = increments.inc[k];
        uint32_t& phase = state->phases[k];
        if (increments.flat)
        {
            synth_dsp_quorin_sines(s[k], phase + inc[0], inc[0]);
            phase += inc[0] * uint32_t(SYNTH_DSP_BLOCK);
        }
        else
        {
            alignas(16) uint32_t phases[SYNTH_DSP_BLOCK];
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                phases[n] = phase += inc[n];
            synth_dsp_quorin_sines_at(s[k], phases);
        }
    }
    const int32_t* third = s[2];
    if (together)
    {
        third = s[1];
        state->phases[2] = state->phases[1];
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t three[3] = {s[0][n], s[1][n], third[n]};
        output[n] = synth_dsp_quorin_sample(synth_dsp_quorin_mix_three(three));
    }
    state->previous_note = note;
}

void synth_dsp_quorin_triple_sine_skip(synth_dsp_quorin_triple_sine_t* state, float note)
{
    const synth_dsp_quorin_three_increments increments(state->previous_note, note, state->offsets);
    for (int k = 0; k < 3; ++k)
    {
        const uint32_t* inc = increments.inc[k];
        if (increments.flat) // 48 equal steps, wrapping as the sum of them does
            state->phases[k] += inc[0] * uint32_t(SYNTH_DSP_BLOCK);
        else
        {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                state->phases[k] += inc[n];
        }
    }
    state->previous_note = note;
}

void synth_dsp_quorin_triple_saw_render(synth_dsp_quorin_triple_saw_t* state, float* output, float note)
{
    synth_dsp_quorin_render_three(state->previous_note, state->offsets, output, note, [state](int k, uint32_t inc) {
        return synth_dsp_quorin_saw_step(state->phases[k], state->next[k], inc);
    });
}

void synth_dsp_quorin_comb_block_reference(int16_t* line, uint32_t write, uint32_t whole, int32_t f15,
                                           int32_t feedback, const int32_t* saw, float* out)
{
    constexpr uint32_t mask = SYNTH_DSP_QUORIN_COMB_LINE - 1;
    write &= mask;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t s = saw[n];
        const uint32_t r = (write | 0x4000u) - whole;
        const int32_t a = line[r & mask], b = line[(r - 1) & mask];
        const int32_t c = a + int32_t((int64_t(b - a) * f15) >> 15);
        line[write] = int16_t(synth_dsp_quorin_clamp((s >> 1) + ((feedback * c) >> 15), -32767, 32767));
        if (out != nullptr)
            out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp((s + 2 * c) >> 1, -32767, 32767));
        write = (write + 1) & mask;
    }
}

#if defined(__SSE2__)

namespace
{

// The comb's groups of `Width` samples (4 or 8) over the block, from the
// line's entries first_read.. (b of each sample; a one further on): (b - a)
// f15 as b f15 - a f15 by pmaddwd on the pairs (b, a) and (f15, -f15), exact
// in 32 bits; the interpolated value lies between a and b, so it packs to 16
// bits unchanged for feedback x it by pmaddwd again; the clamps to +-32767 as
// the saturating pack and a maximum with -32767. A group of four works the
// low halves of a group of eight.
template <int Width>
void comb_groups(int16_t* line, uint32_t write, uint32_t first_read, int32_t f15, int32_t feedback,
                 const int32_t* saw, float* out)
{
    static_assert(Width == 4 || Width == 8);
    constexpr int halves = Width / 4, last = halves - 1;
    const __m128i weights = _mm_set1_epi32(int32_t((uint32_t(-f15) << 16) | (uint32_t(f15) & 0xFFFFu)));
    const __m128i gain = _mm_set1_epi32(int32_t(uint32_t(feedback) & 0xFFFFu));
    const __m128i floor = _mm_set1_epi16(-32767), zero = _mm_setzero_si128();
    const __m128 scale = _mm_set1_ps(3.0518509e-5f);
    auto load = [](const int16_t* at) {
        if constexpr (Width == 8)
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        else
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    };
    // The low (h = 0) or high (h = 1) four 16-bit values of x, each paired with y's.
    auto pairs = [](int h, __m128i x, __m128i y) { return h == 0 ? _mm_unpacklo_epi16(x, y) : _mm_unpackhi_epi16(x, y); };
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += Width)
    {
        const __m128i b = load(line + first_read + n);
        const __m128i a = load(line + first_read + 1 + n);
        __m128i c4[halves], s4[halves], fed[halves];
        for (int h = 0; h < halves; ++h)
            c4[h] = _mm_add_epi32(_mm_srai_epi32(pairs(h, a, a), 16),
                                  _mm_srai_epi32(_mm_madd_epi16(pairs(h, b, a), weights), 15));
        const __m128i c = _mm_packs_epi32(c4[0], c4[last]);
        for (int h = 0; h < halves; ++h)
        {
            s4[h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(saw + n + 4 * h));
            fed[h] = _mm_add_epi32(_mm_srai_epi32(s4[h], 1),
                                   _mm_srai_epi32(_mm_madd_epi16(pairs(h, c, zero), gain), 15));
        }
        const __m128i written = _mm_max_epi16(_mm_packs_epi32(fed[0], fed[last]), floor);
        if constexpr (Width == 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + write + n), written);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(line + write + n), written);
        if (out != nullptr)
        {
            __m128i o4[halves];
            for (int h = 0; h < halves; ++h)
                o4[h] = _mm_srai_epi32(_mm_add_epi32(s4[h], _mm_add_epi32(c4[h], c4[h])), 1);
            const __m128i o = _mm_max_epi16(_mm_packs_epi32(o4[0], o4[last]), floor);
            for (int h = 0; h < halves; ++h)
                _mm_storeu_ps(out + n + 4 * h, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(pairs(h, o, o), 16)), scale));
        }
    }
}

} // namespace

bool synth_dsp_quorin_comb_in_groups(uint32_t write, uint32_t whole)
{
    constexpr uint32_t size = SYNTH_DSP_QUORIN_COMB_LINE, mask = size - 1;
    write &= mask;
    const uint32_t first_read = (write - whole - 1) & mask;
    return whole >= 4u && whole <= size - SYNTH_DSP_BLOCK && write <= size - SYNTH_DSP_BLOCK &&
           first_read <= size - SYNTH_DSP_BLOCK - 1;
}

// Eight samples at a time (comb_groups).
void synth_dsp_quorin_comb_block(int16_t* line, uint32_t write, uint32_t whole, int32_t f15, int32_t feedback,
                                 const int32_t* saw, float* out)
{
    constexpr uint32_t size = SYNTH_DSP_QUORIN_COMB_LINE, mask = size - 1;
    write &= mask;
    const uint32_t first_read = (write - whole - 1) & mask; // b of the first sample; a one further on
    // A delay of eight samples or more reads only what the groups before
    // wrote; one of four to seven, four samples at a time.
    if (!synth_dsp_quorin_comb_in_groups(write, whole))
    {
        synth_dsp_quorin_comb_block_reference(line, write, whole, f15, feedback, saw, out);
        return;
    }
    if (whole < 8u)
        comb_groups<4>(line, write, first_read, f15, feedback, saw, out);
    else
        comb_groups<8>(line, write, first_read, f15, feedback, saw, out);
}

#else

bool synth_dsp_quorin_comb_in_groups(uint32_t, uint32_t)
{
    return false;
}

void synth_dsp_quorin_comb_block(int16_t* line, uint32_t write, uint32_t whole, int32_t f15, int32_t feedback,
                                 const int32_t* saw, float* out)
{
    synth_dsp_quorin_comb_block_reference(line, write, whole, f15, feedback, saw, out);
}

#endif

namespace
{

// A group of combs sample by sample, side by side: comb_block_reference of
// each of the N voices, whose chains from one sample to the next (through
// the line) fill each other's waits.
template <int N>
void comb_chains(int16_t* const* lines, const uint32_t* writes, const uint32_t* wholes,
                                              const int32_t* f15s, const int32_t* feedbacks,
                                              const int32_t* const* saws, float* const* outs)
{
    constexpr uint32_t mask = SYNTH_DSP_QUORIN_COMB_LINE - 1;
    uint32_t write[N];
    for (int k = 0; k < N; ++k)
        write[k] = writes[k] & mask;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        for (int k = 0; k < N; ++k)
        {
            int16_t* line = lines[k];
            const int32_t s = saws[k][n];
            const uint32_t r = (write[k] | 0x4000u) - wholes[k];
            const int32_t a = line[r & mask], b = line[(r - 1) & mask];
            const int32_t c = a + int32_t((int64_t(b - a) * f15s[k]) >> 15);
            line[write[k]] = int16_t(synth_dsp_quorin_clamp((s >> 1) + ((feedbacks[k] * c) >> 15), -32767, 32767));
            if (outs[k] != nullptr)
                outs[k][n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp((s + 2 * c) >> 1, -32767, 32767));
            write[k] = (write[k] + 1) & mask;
        }
}

#if defined(__SSE2__)

// Up to four combs of three whole samples' delay (their pitch at its top),
// a voice a lane, sample by sample: comb_block_reference of each, to the
// bit. Each sample reads the values written three and four samples before,
// so the chains keep the last four in registers (before the block the
// line's), and the lines take the block's values after it. The products as
// in comb_groups: (b - a) f15 by pmaddwd on the pairs (b, a) and (f15,
// -f15), feedback x c by pmaddwd of c with (feedback, 0). Lanes past `count`
// repeat the first voice and are dropped.
void comb_lanes3(int16_t* const* lines, const uint32_t* writes, const int32_t* f15s, const int32_t* feedbacks,
                 const int32_t* const* saws, float* const* outs, int count)
{
    constexpr int N = SYNTH_DSP_BLOCK;
    constexpr uint32_t mask = SYNTH_DSP_QUORIN_COMB_LINE - 1;
    alignas(16) int32_t history[4][4], weights[4], gains[4];
    alignas(16) int32_t in[N][4], sums[N][4];
    alignas(16) int16_t written[N][4];
    for (int k = 0; k < 4; ++k)
    {
        const int v = k < count ? k : 0;
        for (int j = 0; j < 4; ++j)
            history[j][k] = lines[v][(writes[v] - 1 - uint32_t(j)) & mask];
        weights[k] = int32_t((uint32_t(-f15s[v]) << 16) | (uint32_t(f15s[v]) & 0xFFFFu));
        gains[k] = int32_t(uint32_t(feedbacks[v]) & 0xFFFFu);
    }
    // 4 x 4 transposes of 32-bit values, through their float form.
    const auto transpose = [](__m128i (&x)[4]) {
        __m128 r0 = _mm_castsi128_ps(x[0]), r1 = _mm_castsi128_ps(x[1]), r2 = _mm_castsi128_ps(x[2]),
               r3 = _mm_castsi128_ps(x[3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        x[0] = _mm_castps_si128(r0), x[1] = _mm_castps_si128(r1), x[2] = _mm_castps_si128(r2),
        x[3] = _mm_castps_si128(r3);
    };
    for (int n = 0; n < N; n += 4)
    {
        __m128i x[4];
        for (int k = 0; k < 4; ++k)
            x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(saws[k < count ? k : 0] + n));
        transpose(x);
        for (int j = 0; j < 4; ++j)
            _mm_store_si128(reinterpret_cast<__m128i*>(in[n + j]), x[j]);
    }
    const __m128i weight = _mm_load_si128(reinterpret_cast<const __m128i*>(weights));
    const __m128i gain = _mm_load_si128(reinterpret_cast<const __m128i*>(gains));
    const __m128i low16 = _mm_set1_epi32(0xFFFF), floor = _mm_set1_epi16(-32767);
    __m128i h1 = _mm_load_si128(reinterpret_cast<const __m128i*>(history[0])),
            h2 = _mm_load_si128(reinterpret_cast<const __m128i*>(history[1])),
            h3 = _mm_load_si128(reinterpret_cast<const __m128i*>(history[2])),
            h4 = _mm_load_si128(reinterpret_cast<const __m128i*>(history[3]));
    for (int n = 0; n < N; ++n)
    {
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(in[n]));
        // a = h3, b = h4.
        const __m128i pair = _mm_or_si128(_mm_and_si128(h4, low16), _mm_slli_epi32(h3, 16));
        const __m128i c = _mm_add_epi32(h3, _mm_srai_epi32(_mm_madd_epi16(pair, weight), 15));
        const __m128i fed = _mm_add_epi32(_mm_srai_epi32(s, 1), _mm_srai_epi32(_mm_madd_epi16(c, gain), 15));
        const __m128i y = _mm_max_epi16(_mm_packs_epi32(fed, fed), floor);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(written[n]), y);
        _mm_store_si128(reinterpret_cast<__m128i*>(sums[n]), _mm_add_epi32(s, _mm_add_epi32(c, c)));
        h4 = h3;
        h3 = h2;
        h2 = h1;
        h1 = _mm_srai_epi32(_mm_unpacklo_epi16(y, y), 16);
    }
    for (int k = 0; k < count; ++k)
    {
        const uint32_t write = writes[k];
        for (int n = 0; n < N; ++n)
            lines[k][(write + uint32_t(n)) & mask] = written[n][k];
    }
    const __m128 scale = _mm_set1_ps(3.0518509e-5f);
    for (int n = 0; n < N; n += 4)
    {
        __m128i x[4];
        for (int j = 0; j < 4; ++j)
            x[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(sums[n + j]));
        transpose(x);
        for (int k = 0; k < count; ++k)
            if (outs[k] != nullptr)
            {
                const __m128i o = _mm_max_epi16(_mm_packs_epi32(_mm_srai_epi32(x[k], 1), x[k]), floor);
                _mm_storeu_ps(outs[k] + n, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(o, o), 16)), scale));
            }
    }
}

#endif

// The comb's pitch and the saw of a block (steps 1 to 3 of the block below),
// the state moved on as the block moves it but for the line's write position.
void saw_comb_input(synth_dsp_quorin_saw_comb_t* state, float note, int32_t* saw, uint32_t& whole, int32_t& f15)
{
    // 1. The comb's pitch, smoothed once per block.
    const int32_t target = synth_dsp_quorin_trunc16((state->tuning + note) * 128.0f);
    state->comb_pitch = (state->comb_pitch * 15 + target) >> 4;
    const int32_t d = int16_t(state->comb_pitch);

    // 2. Its period: whole samples and a 15-bit fraction.
    const uint32_t delay = synth_dsp_quorin_pitch_delay(d);
    whole = delay >> 16;
    f15 = int32_t((delay >> 1) & 0x7FFFu);

    // 3. The saw, its increment ramped over the block.
    const float increment = synth_dsp_quorin_increment(note);
    uint32_t phase = state->phase;
    int32_t next = state->next;
    const synth_dsp_quorin_increment_ramp_t ramp(state->previous_increment, increment);
    if (ramp.flat() && ramp.steady >= 0x20000u)
        synth_dsp_quorin_fast_saw(phase, next, saw, ramp.steady); // a steady pitch
    else
    {
        alignas(16) uint32_t inc[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_increment_ramp_block(inc, state->previous_increment, increment);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            saw[n] = synth_dsp_quorin_saw_step(phase, next, inc[n]);
    }
    state->phase = phase;
    state->next = next;
    state->previous_increment = increment;
}

// The comb's block; with a null output the line and the state move as they
// would, and no output is made.
void saw_comb_block(synth_dsp_quorin_saw_comb_t* state, int16_t* line, float* output, float note)
{
    alignas(16) int32_t saw[SYNTH_DSP_BLOCK];
    uint32_t whole;
    int32_t f15;
    saw_comb_input(state, note, saw, whole, f15);

    // 4. The comb.
    synth_dsp_quorin_comb_block(line, state->write, whole, f15, state->feedback, saw, output);
    state->write = (state->write + SYNTH_DSP_BLOCK) & (SYNTH_DSP_QUORIN_COMB_LINE - 1);
}

} // namespace

void synth_dsp_quorin_saw_comb_render(synth_dsp_quorin_saw_comb_t* state, int16_t* line, float* output, float note)
{
    saw_comb_block(state, line, output, note);
}

void synth_dsp_quorin_saw_comb_skip(synth_dsp_quorin_saw_comb_t* state, int16_t* line, float note)
{
    saw_comb_block(state, line, nullptr, note);
}

void synth_dsp_quorin_saw_comb_renders(synth_dsp_quorin_saw_comb_t* const* states, int16_t* const* lines,
                                       float* const* outputs, const float* notes, int count)
{
    // Each voice's saw; the combs that run a group of samples at a time each
    // by itself, the rest (delays under four samples, or a block across the
    // line's end) four voices at a time, sample by sample: on x86-64 those of
    // three whole samples in vector lanes, the others as interleaved chains.
    alignas(16) int32_t saw[SYNTH_DSP_QUORIN_COMB_GROUP][SYNTH_DSP_BLOCK];
    int16_t* chain_lines[SYNTH_DSP_QUORIN_COMB_GROUP];
    uint32_t writes[SYNTH_DSP_QUORIN_COMB_GROUP], wholes[SYNTH_DSP_QUORIN_COMB_GROUP];
    int32_t f15s[SYNTH_DSP_QUORIN_COMB_GROUP], feedbacks[SYNTH_DSP_QUORIN_COMB_GROUP];
    const int32_t* saws[SYNTH_DSP_QUORIN_COMB_GROUP];
    float* outs[SYNTH_DSP_QUORIN_COMB_GROUP];
    int chains = 0;
#if defined(__SSE2__)
    int threes = 0;
#endif
    for (int k = 0; k < count; ++k)
    {
        synth_dsp_quorin_saw_comb_t* state = states[k];
        uint32_t whole;
        int32_t f15;
        saw_comb_input(state, notes[k], saw[k], whole, f15);
        if (synth_dsp_quorin_comb_in_groups(state->write, whole))
            synth_dsp_quorin_comb_block(lines[k], state->write, whole, f15, state->feedback, saw[k], outputs[k]);
        else
        {
#if defined(__SSE2__)
            // Combs of three whole samples from the arrays' top down, for comb_lanes3.
            const int at = whole == 3u ? SYNTH_DSP_QUORIN_COMB_GROUP - 1 - threes++ : chains++;
#else
            const int at = chains++;
#endif
            chain_lines[at] = lines[k];
            writes[at] = state->write;
            wholes[at] = whole;
            f15s[at] = f15;
            feedbacks[at] = state->feedback;
            saws[at] = saw[k];
            outs[at] = outputs[k];
        }
        state->write = (state->write + SYNTH_DSP_BLOCK) & (SYNTH_DSP_QUORIN_COMB_LINE - 1);
    }
#if defined(__SSE2__)
    for (int j = SYNTH_DSP_QUORIN_COMB_GROUP - threes; j < SYNTH_DSP_QUORIN_COMB_GROUP; j += 4)
        comb_lanes3(chain_lines + j, writes + j, f15s + j, feedbacks + j, saws + j, outs + j,
                    std::min(4, SYNTH_DSP_QUORIN_COMB_GROUP - j));
#endif
    int k = 0;
    for (; k + 4 <= chains; k += 4)
        comb_chains<4>(chain_lines + k, writes + k, wholes + k, f15s + k, feedbacks + k,
                                                    saws + k, outs + k);
    switch (chains - k)
    {
    case 3:
        comb_chains<3>(chain_lines + k, writes + k, wholes + k, f15s + k, feedbacks + k,
                                                    saws + k, outs + k);
        break;
    case 2:
        comb_chains<2>(chain_lines + k, writes + k, wholes + k, f15s + k, feedbacks + k,
                                                    saws + k, outs + k);
        break;
    case 1:
        synth_dsp_quorin_comb_block_reference(chain_lines[k], writes[k], wholes[k], f15s[k], feedbacks[k], saws[k],
                                              outs[k]);
        break;
    default: break;
    }
}

// Each product fits 32 bits (|square| <= 32768 scaled to 18944 or less,
// |saw| <= 32768), their sum may not, so the shift is taken of each part with
// the carry of their low halves.
void synth_dsp_quorin_saw_square_mix_reference(float* out, const int32_t* saws, const int32_t* squares,
                                               const int32_t* weight)
{
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        const int32_t x = ((squares[n] * 0x9400) >> 16) * weight[n];
        const int32_t y = saws[n] * (65535 - weight[n]);
        out[n] = synth_dsp_quorin_sample((x >> 16) + (y >> 16) + (((x & 0xFFFF) + (y & 0xFFFF)) >> 16));
    }
}

#if defined(__SSE2__)

// The scaled square is pmulhw by 0x9400 read as signed (0x9400 - 65536),
// plus the square. The mix takes pmaddwd of the pairs (saw, scaled square)
// with the weights (65535 - w, w) read as signed 16-bit values (65535 - w is
// w's complement); a weight of 32768 or more reads 65536 less, which the
// second pmaddwd, of the pairs with 1 for each such weight, adds back after
// the shift. The first sum stays within 2^30 + 18944 x 32768.
void synth_dsp_quorin_saw_square_mix(float* out, const int32_t* saws, const int32_t* squares, const int32_t* weight)
{
    const __m128i square_scale = _mm_set1_epi16(int16_t(0x9400)), all = _mm_set1_epi32(-1);
    const __m128 scale = _mm_set1_ps(synth_dsp_quorin_sample(1));
    auto load8 = [](const int32_t* at) {
        return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4)));
    };
    auto low16 = [](__m128i x) { return _mm_srai_epi32(_mm_slli_epi32(x, 16), 16); };
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i saw = load8(saws + n), square = load8(squares + n);
        const __m128i scaled = _mm_add_epi16(_mm_mulhi_epi16(square, square_scale), square);
        const __m128i w = _mm_packs_epi32(low16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + n))),
                                          low16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + n + 4))));
        const __m128i rest = _mm_xor_si128(w, all);
        const __m128i weights_low = _mm_unpacklo_epi16(rest, w), weights_high = _mm_unpackhi_epi16(rest, w);
        const __m128i pairs_low = _mm_unpacklo_epi16(saw, scaled), pairs_high = _mm_unpackhi_epi16(saw, scaled);
        const __m128i mixed_low = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(pairs_low, weights_low), 16),
                                                _mm_madd_epi16(pairs_low, _mm_srli_epi16(weights_low, 15)));
        const __m128i mixed_high = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(pairs_high, weights_high), 16),
                                                 _mm_madd_epi16(pairs_high, _mm_srli_epi16(weights_high, 15)));
        _mm_storeu_ps(out + n, _mm_mul_ps(_mm_cvtepi32_ps(mixed_low), scale));
        _mm_storeu_ps(out + n + 4, _mm_mul_ps(_mm_cvtepi32_ps(mixed_high), scale));
    }
}

#else

void synth_dsp_quorin_saw_square_mix(float* out, const int32_t* saws, const int32_t* squares, const int32_t* weight)
{
    synth_dsp_quorin_saw_square_mix_reference(out, saws, squares, weight);
}

#endif

void synth_dsp_quorin_steady_saw_square(synth_dsp_quorin_edge_osc_t& saw, synth_dsp_quorin_edge_osc_t& square,
                                        int32_t* saws, int32_t* squares, uint32_t inc, uint32_t saw_edge,
                                        uint32_t square_edge)
{
#if defined(__SSE2__)
    // Each a block at a time, eight samples side by side.
    synth_dsp_quorin_fast_wave<synth_dsp_quorin_wave::dephased_saw>(saw, saws, inc, saw_edge);
    synth_dsp_quorin_fast_wave<synth_dsp_quorin_wave::pulse>(square, squares, inc, square_edge);
#else
    const synth_dsp_quorin_divisor_t by(inc >> 16);
    synth_dsp_quorin_edge_osc_t a = saw, b = square;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        saws[n] = synth_dsp_quorin_edge_step_by<synth_dsp_quorin_wave::dephased_saw>(a, inc, by, saw_edge);
        squares[n] = synth_dsp_quorin_edge_step_by<synth_dsp_quorin_wave::pulse>(b, inc, by, square_edge);
    }
    saw = a;
    square = b;
#endif
}

void synth_dsp_quorin_saw_square_render(synth_dsp_quorin_saw_square_t* state, float* output, float target_increment,
                                        float target_blend)
{
    // The blend's 16-bit weights; a flat ramp converts once.
    alignas(16) int32_t weight[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_ramp_t blend(state->previous_blend, target_blend);
    if (blend.delta == 0.0f)
    {
        const int32_t w = uint16_t(synth_dsp_quorin_trunc(blend.value * 65535.0f));
        for (int32_t& v : weight)
            v = w;
    }
    else
        for (int32_t& v : weight)
            v = uint16_t(synth_dsp_quorin_trunc(blend.step() * 65535.0f));

    // The two oscillators, their state held in locals over the block. At a
    // steady increment each runs a block at a time.
    alignas(16) int32_t saws[SYNTH_DSP_BLOCK];
    alignas(16) int32_t squares[SYNTH_DSP_BLOCK];
    synth_dsp_quorin_edge_osc_t saw = state->saw, square = state->square;
    const uint32_t saw_edge = state->saw_edge, square_edge = state->square_edge;
    const synth_dsp_quorin_increment_ramp_t ramp(state->previous_increment, target_increment);
    if (ramp.flat() && ramp.steady < SYNTH_DSP_QUORIN_MIN_INCREMENT)
    {
        std::fill(std::begin(saws), std::end(saws), 0);
        std::fill(std::begin(squares), std::end(squares), 0);
    }
    else if (ramp.flat() && ramp.steady >= (1u << 26))
        synth_dsp_quorin_steady_saw_square(saw, square, saws, squares, ramp.steady, saw_edge, square_edge);
    else if (ramp.flat())
    {
        synth_dsp_quorin_steady_wave<synth_dsp_quorin_wave::dephased_saw>(saw, saws, ramp.steady, saw_edge);
        synth_dsp_quorin_steady_wave<synth_dsp_quorin_wave::pulse>(square, squares, ramp.steady, square_edge);
    }
    else
    {
        alignas(16) uint32_t inc[SYNTH_DSP_BLOCK];
        synth_dsp_quorin_increment_ramp_block(inc, state->previous_increment, target_increment);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            int32_t a = 0, b = 0;
            if (inc[n] >= SYNTH_DSP_QUORIN_MIN_INCREMENT)
            {
                a = synth_dsp_quorin_edge_step<synth_dsp_quorin_wave::dephased_saw>(saw, inc[n], saw_edge);
                b = synth_dsp_quorin_edge_step<synth_dsp_quorin_wave::pulse>(square, inc[n], square_edge);
            }
            saws[n] = a;
            squares[n] = b;
        }
    }
    state->saw = saw;
    state->square = square;

    synth_dsp_quorin_saw_square_mix(output, saws, squares, weight);
    state->previous_increment = target_increment;
    state->previous_blend = target_blend;
}
