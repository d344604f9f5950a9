#include "engine/oscillators/quorin/quorin_physical.h"
#include "engine/oscillators/quorin/quorin_kinds.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int damping_byte = 4;
constexpr int position_byte = 5;
constexpr int trigger_byte = 6;

using string_t = synth_dsp_osc_quorin_pluk::string_t;

// How a string loses energy as it is read: each step averages an entry with
// its successor, either with a probability (light damping, no attenuation)
// or always and attenuated.
struct damping_t
{
    uint32_t chance;     // averaging happens when a 16-bit random value is below this
    int32_t attenuation; // Q15 factor after each average
};

damping_t damping_of(int32_t g, uint32_t e)
{
    if (g > 16383)
        return {uint32_t(0x20000 - 31 * (g >> 3)), 0x8000};
    int32_t slope = int16_t(4096 - int32_t(e / 0x4000u));
    if (slope < 257)
        slope = 256;
    const int32_t a = ((0x4000 - g) * slope) >> 14;
    return {0x10000u, 0x8000 - a};
}

void pluck(string_t& s, uint32_t f, int32_t position)
{
    uint32_t shift = 0;
    if (f >= 0x800002u)
    {
        shift = 1;
        for (uint32_t x = f; x > 0x1000001u && shift < 9; x >>= 1)
            ++shift;
    }
    s.shift = shift;
    s.size = uint32_t(synth_dsp_osc_quorin_pluk::longest) >> shift;
    s.mask = s.size - 1;
    s.read = 0;
    s.pluck_increment = 2 * f;
    s.increment = f;
    s.excitation = uint32_t(((3 * position / 2 + 8192) * int32_t(s.size)) >> 16);
}

// The increment that plays the pitch of `increment` on string s. Each lap of
// the string averages an entry with its successor with the damping's chance,
// which moves the waveform half an entry along per lap on average: read at the
// bare increment, a string of N entries plays N / (N - chance / 2) times the
// pitch (+14 cents at 64 entries, from about 750 Hz). The lap is lengthened by
// that fraction instead.
uint32_t tuned_increment(const string_t& s, uint32_t increment, const damping_t& d)
{
    const uint64_t chance = d.chance < 0x10000u ? d.chance : 0x10000u;
    // increment x chance / 65536 / (2 x (1024 >> shift))
    return increment - uint32_t((uint64_t(increment) * chance) >> (27 - s.shift));
}

// The mean of an entry a and its successor b, attenuated.
inline int16_t averaged(int32_t a, int32_t b, int32_t attenuation)
{
    return int16_t((a + b) / 2 * attenuation / 0x8000);
}

// Averages entry i with its successor j (i + 1, or 0 after the last entry)
// and attenuates it.
inline void average(int16_t* buffer, uint32_t i, uint32_t j, int32_t attenuation)
{
    buffer[i] = averaged(buffer[i], buffer[j], attenuation);
}

#if defined(__SSE2__)
// x / 2^shift truncated towards 0 in 32-bit lanes.
template <int shift>
inline __m128i divide_truncating(__m128i x)
{
    return _mm_srai_epi32(_mm_add_epi32(x, _mm_srli_epi32(_mm_srai_epi32(x, 31), 32 - shift)), shift);
}

// The eight entries' means with their successors, in 16-bit lanes (a mean
// lies within -32768..32767).
inline __m128i means8(const int16_t* e)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 1));
    const __m128i low = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16), _mm_srai_epi32(_mm_unpacklo_epi16(b, b), 16));
    const __m128i high = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16), _mm_srai_epi32(_mm_unpackhi_epi16(b, b), 16));
    return _mm_packs_epi32(divide_truncating<1>(low), divide_truncating<1>(high));
}
#endif

} // namespace

void synth_dsp_quorin_average_run_reference(int16_t* entries, uint32_t count, int32_t attenuation)
{
    for (uint32_t k = 0; k < count; ++k)
        entries[k] = averaged(entries[k], entries[k + 1], attenuation);
}

void synth_dsp_quorin_average_run(int16_t* entries, uint32_t count, int32_t attenuation)
{
#if defined(__SSE2__)
    // Eight entries are read before they are written, so each still meets its
    // successor's old value. At 32768 the attenuation leaves the mean as it
    // is; below it, it fits a 16-bit lane and the product is formed from the
    // 16-bit halves.
    uint32_t k = 0;
    const __m128i factor = _mm_set1_epi16(int16_t(attenuation < 0x8000 ? attenuation : 0));
    for (; k + 8 <= count; k += 8)
    {
        __m128i m = means8(entries + k);
        if (attenuation < 0x8000)
        {
            const __m128i low = _mm_mullo_epi16(m, factor), high = _mm_mulhi_epi16(m, factor);
            m = _mm_packs_epi32(divide_truncating<15>(_mm_unpacklo_epi16(low, high)),
                                divide_truncating<15>(_mm_unpackhi_epi16(low, high)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + k), m);
    }
    synth_dsp_quorin_average_run_reference(entries + k, count - k, attenuation);
#else
    synth_dsp_quorin_average_run_reference(entries, count, attenuation);
#endif
}

namespace
{

// The string's output at its phase: the two entries there, interpolated.
inline int32_t string_read(const string_t& s, uint32_t phase)
{
    const uint32_t scaled = phase >> s.shift;
    const int32_t a = s.buffer[scaled >> 22], b = s.buffer[(scaled >> 22) + 1];
    return a + int32_t((int64_t((scaled >> 6) & 0xFFFFu) * (b - a)) >> 16);
}

// The entry two past the one a phase reads: where the averaging has reached.
inline uint32_t string_target(const string_t& s, uint32_t phase)
{
    return ((phase >> (s.shift + 22)) + 2) & s.mask;
}

// The shared random values a block of strings sampled one by one draws, taken
// in one reservation of the table, in runs of at most `capacity`, instead of
// one compare-and-swap each. The block's draws are counted first, so exactly
// as many are reserved as are taken: the table moves as the single draws
// would move it, and nothing else draws in between.
class block_draws_t
{
public:
    explicit block_draws_t(uint32_t count) : remaining(count) {}

    uint32_t take()
    {
        if (next == filled)
        {
            filled = remaining < capacity ? remaining : capacity;
            nextSharedRandomBlock(values, filled);
            remaining -= filled;
            next = 0;
        }
        return values[next++];
    }

private:
    static constexpr uint32_t capacity = 512;
    uint32_t values[capacity];
    uint32_t remaining, next = 0, filled = 0;
};

// How many values a string sampled for a block draws: one for each sample
// of its burst, then, under light damping, one for each entry it averages.
uint32_t string_draws(const string_t& s, const damping_t& d)
{
    uint32_t excitation = s.excitation, phase = s.phase, reached = s.read, draws = 0;
    const bool drawing = d.chance < 0x10000u;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        if (excitation > 0)
        {
            --excitation;
            ++draws;
            continue;
        }
        phase += s.increment;
        const uint32_t target = string_target(s, phase);
        draws += drawing ? (target - reached) & s.mask : 0;
        reached = target;
    }
    return draws;
}

int32_t string_sample(string_t& s, float level, const damping_t& d, block_draws_t& draws)
{
    if (s.excitation > 0)
    {
        const uint32_t i = --s.excitation;
        const int32_t burst = (s.buffer[i] + 3 * synth_dsp_quorin_signed(draws.take(), 16)) >> 2;
        s.buffer[i] = int16_t(int32_t(float(burst) * level));
        return s.buffer[i];
    }
    s.phase += s.increment;
    const uint32_t target = string_target(s, s.phase);
    for (uint32_t i = s.read; i != target; i = (i + 1) & s.mask)
    {
        if (d.chance < 0x10000u && (draws.take() >> 16) >= d.chance)
            continue;
        average(s.buffer, i, (i + 1) & s.mask, d.attenuation);
    }
    s.read = target;
    s.buffer[s.size] = s.buffer[0];
    return string_read(s, s.phase);
}

// A whole block of a string that averages every entry it passes (no random
// draws) and is not bursting, added into `sums`, in two passes: first the
// entries the block's samples pass, in order, then the block's reads. That is
// what sample by sample gives as long as the block passes fewer than size - 1
// entries: no entry is averaged twice, and none a sample reads (the two
// before where the averaging has reached, the guard entry copying entry 0
// included) is averaged again later in the block. Otherwise returns false and
// leaves the string as it was.
bool string_block(string_t& s, int32_t attenuation, int32_t* sums)
{
    uint32_t phases[SYNTH_DSP_BLOCK];
    uint32_t phase = s.phase, reached = s.read, passed = 0;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        phase += s.increment;
        phases[n] = phase;
        const uint32_t target = string_target(s, phase);
        passed += (target - reached) & s.mask;
        reached = target;
    }
    if (passed + 2 > s.size)
        return false;
    // The entries before the last one average with the next directly; the
    // last one with entry 0.
    const uint32_t last = s.size - 1;
    uint32_t i = s.read;
    while (passed > 0)
    {
        const uint32_t run = i < last ? (passed < last - i ? passed : last - i) : 0;
        synth_dsp_quorin_average_run(s.buffer + i, run, attenuation);
        i += run;
        passed -= run;
        if (passed > 0)
        {
            average(s.buffer, last, 0, attenuation);
            i = 0;
            --passed;
        }
    }
    s.read = reached;
    s.phase = phase;
    s.buffer[s.size] = s.buffer[0];
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        sums[n] += string_read(s, phases[n]);
    return true;
}

} // namespace

void synth_dsp_osc_quorin_pluk::render(const synth_dsp_osc_context_t* ctx)
{
    const int32_t p = synth_dsp_quorin_pitch(synth_dsp_osc_note(ctx));
    const float damping = synth_dsp_quorin_smooth_unit(smoothed_damping, ctx, damping_byte);
    const float position = synth_dsp_quorin_smooth_unit(smoothed_position, ctx, position_byte);
    const uint32_t e = synth_dsp_quorin_pitch_increment(p);
    const uint32_t f = e & ~1u;
    const int32_t g = synth_dsp_quorin_trunc16(32767.0f - 32767.0f * damping);

    if (synth_dsp_quorin_triggered(ctx, trigger_byte))
    {
        pluck_level = synth_dsp_quorin_strength(ctx);
        current = uint8_t((current + 1) % 3);
        pluck(strings[current], f, synth_dsp_quorin_q15(position));
    }
    const damping_t d = damping_of(g, e);
    // The string last plucked follows the pitch, up to an octave above its pluck.
    string_t& bent = strings[current];
    bent.increment = tuned_increment(bent, bent.pluck_increment < f ? bent.pluck_increment : f, d);
    // The strings that draw nothing run a block at a time; the rest sample by
    // sample together, so their draws keep their order.
    int32_t sums[SYNTH_DSP_BLOCK] = {};
    bool by_sample[3];
    bool any_by_sample = false;
    for (int k = 0; k < 3; ++k)
    {
        string_t& s = strings[k];
        by_sample[k] = !(d.chance >= 0x10000u && s.excitation == 0 && string_block(s, d.attenuation, sums));
        any_by_sample = any_by_sample || by_sample[k];
    }
    if (any_by_sample)
    {
        uint32_t count = 0;
        for (int k = 0; k < 3; ++k)
            count += by_sample[k] ? string_draws(strings[k], d) : 0;
        block_draws_t draws(count);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            for (int k = 0; k < 3; ++k)
                if (by_sample[k])
                    sums[n] += string_sample(strings[k], pluck_level, d, draws);
    }
    float* out = ctx->output;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(sums[n], -32767, 32767));
    // A lightly damped string averages its entries without attenuation, which
    // keeps whatever offset the burst left on it for good.
    bool idle = true;
    for (const string_t& s : strings)
        idle = idle && s.excitation == 0;
    if (guard.end_of_block(idle, out))
        for (string_t& s : strings)
            std::memset(s.buffer, 0, sizeof s.buffer);
}
