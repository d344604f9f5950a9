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

// The eight entries' means with their successors, (a + b) / 2 truncated
// towards 0, in 16-bit lanes: pavgw on the entries offset to unsigned gives
// c = ceil((a + b) / 2); where a + b is odd and positive (c above 0) the
// truncated mean is one less.
inline __m128i means8(const int16_t* e)
{
    const __m128i offset = _mm_set1_epi16(INT16_MIN);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 1));
    const __m128i c = _mm_xor_si128(_mm_avg_epu16(_mm_xor_si128(a, offset), _mm_xor_si128(b, offset)), offset);
    const __m128i odd_positive =
        _mm_and_si128(_mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi16(1)), _mm_cmpgt_epi16(c, _mm_setzero_si128()));
    return _mm_sub_epi16(c, odd_positive);
}

// The attenuation in the 16-bit lanes averaged8 takes.
inline __m128i attenuation8(int32_t attenuation)
{
    return _mm_set1_epi16(int16_t(attenuation < 0x8000 ? attenuation : 0));
}

// averaged() of the eight entries from e with their successors. At 32768 the
// attenuation leaves the mean as it is; below it, it fits a 16-bit lane
// (`factor`, attenuation8) and the product is formed from the 16-bit halves.
inline __m128i averaged8(const int16_t* e, int32_t attenuation, __m128i factor)
{
    const __m128i m = means8(e);
    if (attenuation >= 0x8000)
        return m;
    const __m128i low = _mm_mullo_epi16(m, factor), high = _mm_mulhi_epi16(m, factor);
    return _mm_packs_epi32(divide_truncating<15>(_mm_unpacklo_epi16(low, high)),
                           divide_truncating<15>(_mm_unpackhi_epi16(low, high)));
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
    // successor's old value.
    uint32_t k = 0;
    const __m128i factor = attenuation8(attenuation);
    for (; k + 8 <= count; k += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + k), averaged8(entries + k, attenuation, factor));
    synth_dsp_quorin_average_run_reference(entries + k, count - k, attenuation);
#else
    synth_dsp_quorin_average_run_reference(entries, count, attenuation);
#endif
}

namespace
{

// The interpolation between entries a and b at a scaled phase (phase >> shift).
inline int32_t interpolated(int32_t a, int32_t b, uint32_t scaled)
{
    return a + int32_t((int64_t((scaled >> 6) & 0xFFFFu) * (b - a)) >> 16);
}

// The string's output at its phase: the two entries there, interpolated.
inline int32_t string_read(const string_t& s, uint32_t phase)
{
    const uint32_t scaled = phase >> s.shift;
    return interpolated(s.buffer[scaled >> 22], s.buffer[(scaled >> 22) + 1], scaled);
}

// The entry two past the one a phase reads: where the averaging has reached.
inline uint32_t string_target(const string_t& s, uint32_t phase)
{
    return ((phase >> (s.shift + 22)) + 2) & s.mask;
}

// A sample of the burst a pluck writes, from its random value: the entry it
// writes and the string's output.
inline int32_t burst_sample(string_t& s, float level, uint32_t draw)
{
    const uint32_t i = --s.excitation;
    const int32_t burst = (s.buffer[i] + 3 * synth_dsp_quorin_signed(draw, 16)) >> 2;
    s.buffer[i] = int16_t(int32_t(float(burst) * level));
    return s.buffer[i];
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

// A string sampled for a block, its counters alone: the burst samples still
// to write, the phase and the entry the averaging has reached after it, and
// the values it draws: one for each sample of its burst, then, under light
// damping, one for each entry it averages.
struct string_walk_t
{
    uint32_t excitation, phase, reached, draws;
};

string_walk_t string_walk(const string_t& s, const damping_t& d)
{
    string_walk_t w{s.excitation, s.phase, s.read, 0};
    const bool drawing = d.chance < 0x10000u;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        if (w.excitation > 0)
        {
            --w.excitation;
            ++w.draws;
            continue;
        }
        w.phase += s.increment;
        const uint32_t target = string_target(s, w.phase);
        w.draws += drawing ? (target - w.reached) & s.mask : 0;
        w.reached = target;
    }
    return w;
}

uint32_t string_draws(const string_t& s, const damping_t& d)
{
    return string_walk(s, d).draws;
}

int32_t string_sample(string_t& s, float level, const damping_t& d, block_draws_t& draws)
{
    if (s.excitation > 0)
        return burst_sample(s, level, draws.take());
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

// The strings that draw, or pass their whole length within a block, in
// runs instead of sample by sample. Each entry a string passes averages with
// its successor as the successor last stood, and a string passes its entries
// in turn, round and round: numbering the passes of a block t = 0, 1, ...
// from the read position, pass t meets what pass t - size + 1 left (or the
// entry as the block found it) and replaces what pass t - size left. So a
// string's history, the entries as the block finds them from the read
// position on followed by each pass's result, is a recurrence reaching
// size - 1 back, which runs eight passes at a time on strings of 16 entries
// or more. A sample reads the two entries its last passes left: history
// entries size + C - 2 and size + C - 1 after C passes (the guard entry
// copies entry 0, the last pass's entry where the read falls on it).
//
// The block is planned first: each sample's passes and its place among the
// block's draws, which go sample by sample, string by string within a sample,
// as the samples take them; then all are drawn at once, the same values in
// the same order, and each string runs by itself on its share. A block
// beyond the runs' bounds goes sample by sample: more draws than runs_draws
// (three strings bent an octave draw at most 720; the first sample after a
// pluck may pass up to the string's length), a history longer than
// runs_history, or a sample but that first one passing more than runs_copy.
constexpr uint32_t runs_copy = 8;    // averages copied a sample at once (a sample passes at most 5)
constexpr uint32_t runs_draws = 768; // the most draws of a block in runs
constexpr uint32_t runs_history = synth_dsp_osc_quorin_pluk::longest + 256;

struct string_plan_t
{
    uint32_t bursts; // the block's first samples, which write the burst
    uint32_t passes; // the entries the rest passes
    uint32_t phase;  // the phase at the block's end
    // Per sample (and room for a last chunk of four beyond the block's): its
    // passes (none while bursting), its draws, its first draw among the
    // block's and its 16-bit fraction between the two entries it reads (0
    // while bursting).
    uint16_t count[SYNTH_DSP_BLOCK + 4];
    uint16_t draws[SYNTH_DSP_BLOCK + 4];
    uint16_t first[SYNTH_DSP_BLOCK];
    uint16_t fraction[SYNTH_DSP_BLOCK + 4];
    bool overfull; // a sample but the first after the burst passes more than runs_copy
};

// A string's samples: the burst's, then the passes and the reads of each of
// the rest. On x86-64 four samples at a time: the phases, their targets and
// the previous ones one lane along.
void plan_string(const string_t& s, bool drawing, string_plan_t& p)
{
    const uint32_t bursts = s.excitation < SYNTH_DSP_BLOCK ? s.excitation : SYNTH_DSP_BLOCK;
    p.bursts = bursts;
    for (uint32_t n = 0; n < bursts; ++n)
    {
        p.count[n] = 0;
        p.draws[n] = 1;
        p.fraction[n] = 0;
    }
    const uint32_t rest = SYNTH_DSP_BLOCK - bursts;
    p.phase = s.phase + rest * s.increment;
#if defined(__SSE2__)
    const __m128i shift = _mm_cvtsi32_si128(int(s.shift + 22)), fraction_shift = _mm_cvtsi32_si128(int(s.shift + 6));
    const __m128i mask = _mm_set1_epi32(int32_t(s.mask)), two = _mm_set1_epi32(2);
    const __m128i draw_mask = _mm_set1_epi32(drawing ? -1 : 0);
    const __m128i step = _mm_set1_epi32(int32_t(4 * s.increment));
    __m128i phase = _mm_setr_epi32(int32_t(s.phase + s.increment), int32_t(s.phase + 2 * s.increment),
                                   int32_t(s.phase + 3 * s.increment), int32_t(s.phase + 4 * s.increment));
    __m128i previous = _mm_set1_epi32(int32_t(s.read));
    for (uint32_t j = 0; j < rest; j += 4)
    {
        const uint32_t n = bursts + j;
        const __m128i target = _mm_and_si128(_mm_add_epi32(_mm_srl_epi32(phase, shift), two), mask);
        const __m128i one_back = _mm_or_si128(_mm_slli_si128(target, 4), _mm_srli_si128(previous, 12));
        const __m128i count = _mm_and_si128(_mm_sub_epi32(target, one_back), mask);
        // The fractions' 16 bits read as signed, so that packing keeps them.
        const __m128i fraction = _mm_srai_epi32(_mm_slli_epi32(_mm_srl_epi32(phase, fraction_shift), 16), 16);
        const __m128i words = _mm_packs_epi32(count, fraction);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p.count + n), words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p.fraction + n), _mm_srli_si128(words, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p.draws + n), _mm_and_si128(words, draw_mask));
        previous = target;
        phase = _mm_add_epi32(phase, step);
    }
#else
    uint32_t phase = s.phase, reached = s.read;
    for (uint32_t n = bursts; n < SYNTH_DSP_BLOCK; ++n)
    {
        phase += s.increment;
        const uint32_t target = string_target(s, phase);
        const uint32_t count = (target - reached) & s.mask;
        reached = target;
        p.count[n] = uint16_t(count);
        p.draws[n] = drawing ? uint16_t(count) : 0;
        p.fraction[n] = uint16_t(phase >> (s.shift + 6));
    }
#endif
    // The passes' sum and the fullest sample, the first after the burst left
    // out where it is the fullest.
    uint32_t passes = 0, most = 0;
#if defined(__SSE2__)
    __m128i total = _mm_setzero_si128(), top = _mm_setzero_si128();
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.count + n));
        total = _mm_add_epi32(total, _mm_madd_epi16(counts, _mm_set1_epi16(1)));
        top = _mm_max_epi16(top, counts);
    }
    total = _mm_add_epi32(total, _mm_srli_si128(total, 8));
    passes = uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(total, _mm_srli_si128(total, 4))));
    top = _mm_max_epi16(top, _mm_srli_si128(top, 8));
    top = _mm_max_epi16(top, _mm_srli_si128(top, 4));
    most = uint32_t(_mm_cvtsi128_si32(_mm_max_epi16(top, _mm_srli_si128(top, 2)))) & 0xFFFFu;
#else
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        passes += p.count[n];
        most = p.count[n] > most ? p.count[n] : most;
    }
#endif
    if (most > runs_copy)
    {
        most = 0;
        for (uint32_t n = bursts + 1; n < SYNTH_DSP_BLOCK; ++n)
            most = p.count[n] > most ? p.count[n] : most;
    }
    p.passes = passes;
    p.overfull = most > runs_copy;
}

// Plans the strings marked in `planned`; returns the block's draws, or
// UINT32_MAX where the block does not fit the runs' bounds.
uint32_t plan_runs(const string_t (&strings)[3], const bool (&planned)[3], const damping_t& d,
                   string_plan_t (&plans)[3])
{
    const bool drawing = d.chance < 0x10000u;
    bool fits = true;
    uint32_t draws = 0;
    for (int k = 0; k < 3; ++k)
        if (planned[k])
        {
            string_plan_t& p = plans[k];
            plan_string(strings[k], drawing, p);
            fits = fits && !p.overfull && strings[k].size + p.passes <= runs_history;
            draws += p.bursts + (drawing ? p.passes : 0);
        }
        else
        {
            std::memset(plans[k].count, 0, sizeof plans[k].count);
            std::memset(plans[k].draws, 0, sizeof plans[k].draws);
        }
    return fits && draws <= runs_draws ? draws : UINT32_MAX;
}

// Which of the block's draws would average a pass (-1) and which not (0): the
// top 16 bits lying below the chance; `count` rounded up to 16.
void draw_averages(const uint32_t* draws, uint32_t count, uint32_t chance, int8_t* averages)
{
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi32(int32_t(chance));
    for (uint32_t i = 0; i < count; i += 16)
    {
        __m128i below[4];
        for (int j = 0; j < 4; ++j)
            below[j] = _mm_cmplt_epi32(
                _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(draws + i) + j), 16), limit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(averages + i),
                         _mm_packs_epi16(_mm_packs_epi32(below[0], below[1]), _mm_packs_epi32(below[2], below[3])));
    }
#else
    for (uint32_t i = 0; i < count; ++i)
        averages[i] = (draws[i] >> 16) < chance ? -1 : 0;
#endif
}

// A string's share of a sample's draws from `next` on: where its first draw
// is and, where the strings draw, its passes' averages, eight copied whatever
// the count (a later sample's copy overwrites what lies past it).
inline void share_sample(string_plan_t& p, int n, const int8_t* block, int8_t* averages, bool drawing, uint32_t& next,
                         uint32_t& passed)
{
    const uint32_t count = p.count[n], draws = p.draws[n];
    p.first[n] = uint16_t(next);
    if (drawing)
    {
        uint64_t eight;
        std::memcpy(&eight, block + next, sizeof eight);
        std::memcpy(averages + passed, &eight, sizeof eight);
    }
    passed += count;
    next += draws;
}

// The block's draws go sample by sample, string by string within a sample:
// each string's share, the first draw of each of its samples and, where the
// strings draw, its passes' averages in order. Only a string's first sample
// after its burst passes more than eight entries (plan_string sees to it):
// its averages are copied whole at the end. `block` and `averages` reach 8
// past the last.
void share_draws(string_plan_t (&plans)[3], const int8_t* block, int8_t (*averages)[runs_draws + runs_copy],
                 bool drawing)
{
    uint32_t next = 0, passed[3] = {};
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        share_sample(plans[0], n, block, averages[0], drawing, next, passed[0]);
        share_sample(plans[1], n, block, averages[1], drawing, next, passed[1]);
        share_sample(plans[2], n, block, averages[2], drawing, next, passed[2]);
    }
    for (int k = 0; k < 3 && drawing; ++k)
    {
        const string_plan_t& p = plans[k];
        if (p.bursts < SYNTH_DSP_BLOCK && p.count[p.bursts] > runs_copy)
            std::memcpy(averages[k], block + p.first[p.bursts], p.count[p.bursts]);
    }
}

// The string's history after its passes (see above): history[0..size - 1]
// holds the entries from the read position on, history[size + t] becomes
// pass t's result. `averages` says which passes average; null: all do.
void run_history(int16_t* history, uint32_t size, uint32_t passes, const int8_t* averages, int32_t attenuation)
{
    uint32_t t = 0;
#if defined(__SSE2__)
    // Eight passes at a time read history up to t + 8, which the passes
    // before them have written where the string has 16 entries or more.
    if (size >= 16)
    {
        const __m128i factor = attenuation8(attenuation);
        for (; t < passes; t += 8)
        {
            __m128i v = averaged8(history + t, attenuation, factor);
            if (averages != nullptr)
            {
                __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(averages + t));
                a = _mm_unpacklo_epi8(a, a);
                const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(history + t));
                v = _mm_or_si128(_mm_and_si128(a, v), _mm_andnot_si128(a, kept));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(history + size + t), v);
        }
        return;
    }
#endif
    for (; t < passes; ++t)
        history[size + t] =
            averages != nullptr && averages[t] == 0 ? history[t] : averaged(history[t], history[t + 1], attenuation);
}

// The reads of a block's samples added into `sums`: interpolated() of the
// entry pairs (a in the low, b in the high 16 bits of each) at the 16-bit
// fractions. On x86-64 eight at a time in 16-bit lanes: with b x f = Hb x
// 65536 + Lb (Lb the low 16 bits, unsigned), and a x f likewise,
// floor((b - a) x f / 65536) = Hb - Ha less one where Lb < La.
void add_reads(const uint32_t* pairs, const uint16_t* fractions, int32_t* sums)
{
#if defined(__SSE2__)
    const __m128i sign = _mm_set1_epi16(INT16_MIN);
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 8)
    {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + n));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + n + 4));
        const __m128i a =
            _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(p0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(p1, 16), 16));
        const __m128i b = _mm_packs_epi32(_mm_srai_epi32(p0, 16), _mm_srai_epi32(p1, 16));
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fractions + n));
        // The high halves as signed products, plus the factor where f reads negative.
        const __m128i high_f = _mm_srai_epi16(f, 15);
        const __m128i hb = _mm_add_epi16(_mm_mulhi_epi16(b, f), _mm_and_si128(high_f, b));
        const __m128i ha = _mm_add_epi16(_mm_mulhi_epi16(a, f), _mm_and_si128(high_f, a));
        const __m128i borrow =
            _mm_cmplt_epi16(_mm_xor_si128(_mm_mullo_epi16(b, f), sign), _mm_xor_si128(_mm_mullo_epi16(a, f), sign));
        const __m128i r = _mm_add_epi16(_mm_add_epi16(a, _mm_sub_epi16(hb, ha)), borrow);
        __m128i* out = reinterpret_cast<__m128i*>(sums + n);
        _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), _mm_srai_epi32(_mm_unpacklo_epi16(r, r), 16)));
        _mm_storeu_si128(out + 1,
                         _mm_add_epi32(_mm_loadu_si128(out + 1), _mm_srai_epi32(_mm_unpackhi_epi16(r, r), 16)));
    }
#else
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        sums[n] += interpolated(int16_t(pairs[n]), int16_t(pairs[n] >> 16), uint32_t(fractions[n]) << 6);
#endif
}

// One string's block from its plan, the block's draws and their averages,
// added into `sums`.
void string_runs(string_t& s, const string_plan_t& p, const uint32_t* draws, const int8_t* averages, const damping_t& d,
                 float level, int32_t* sums)
{
    for (uint32_t n = 0; n < p.bursts; ++n)
        sums[n] += burst_sample(s, level, draws[p.first[n]]);
    if (p.bursts == SYNTH_DSP_BLOCK)
        return;
    // Room for the passes of a last chunk of eight beyond the block's.
    alignas(16) int16_t history[runs_history + runs_copy];
    const uint32_t size = s.size, from = s.read;
    std::memcpy(history, s.buffer + from, (size - from) * sizeof(int16_t));
    std::memcpy(history + size - from, s.buffer, from * sizeof(int16_t));
    run_history(history, size, p.passes, d.chance < 0x10000u ? averages : nullptr, d.attenuation);

    // Each sample's two entries, history size + C - 2 and size + C - 1 after
    // C passes; none while bursting.
    alignas(16) uint32_t pairs[SYNTH_DSP_BLOCK];
    const int16_t* pair = history + size - 2;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        pair += p.count[n];
        std::memcpy(&pairs[n], pair, sizeof pairs[n]);
    }
    for (uint32_t n = 0; n < p.bursts; ++n)
        pairs[n] = 0;
    add_reads(pairs, p.fraction, sums);
    // Entry (from + passes + q) & mask holds history[passes + q].
    const uint32_t end = (from + p.passes) & s.mask;
    std::memcpy(s.buffer + end, history + p.passes, (size - end) * sizeof(int16_t));
    std::memcpy(s.buffer, history + p.passes + size - end, end * sizeof(int16_t));
    s.buffer[size] = s.buffer[0];
    s.read = end;
    s.phase = p.phase;
}

} // namespace

void synth_dsp_osc_quorin_pluk::render_block(const synth_dsp_osc_context_t* ctx, bool in_runs)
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

    float* out = ctx->output;
    bool bursting = false;
    for (const string_t& s : strings)
        bursting = bursting || s.excitation > 0;
    if (strings_zero && (!bursting || pluck_level == 0.0f) && synth_dsp_rest_shortcuts)
    {
        // Strings of zeros stay zeros while no burst writes into them, or
        // bursts at a level of 0 write zeros: every entry written, every
        // average and every read is 0. What moves is each string's burst
        // count, phase and read position, and the shared random stream by the
        // values the bursts and the averaging take (none of them is read).
        uint32_t count = 0;
        bool idle = true;
        for (string_t& s : strings)
        {
            const string_walk_t w = string_walk(s, d);
            s.excitation = w.excitation;
            s.phase = w.phase;
            s.read = w.reached;
            count += w.draws;
            idle = idle && s.excitation == 0;
        }
        skipSharedRandom(count);
        const float zero = synth_dsp_quorin_sample(0);
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            out[n] = zero;
        guard.end_of_block(idle, out);
        return;
    }
    if (bursting)
        strings_zero = false;

    // The strings that draw nothing and pass less than their length run a
    // block at a time; the rest in runs, or sample by sample together, so
    // their draws keep their order.
    int32_t sums[SYNTH_DSP_BLOCK] = {};
    bool by_sample[3];
    bool any_by_sample = false;
    for (int k = 0; k < 3; ++k)
    {
        string_t& s = strings[k];
        by_sample[k] = !(in_runs && d.chance >= 0x10000u && s.excitation == 0 && string_block(s, d.attenuation, sums));
        any_by_sample = any_by_sample || by_sample[k];
    }
    string_plan_t plans[3];
    const uint32_t planned = any_by_sample && in_runs ? plan_runs(strings, by_sample, d, plans) : UINT32_MAX;
    if (planned != UINT32_MAX)
    {
        // The slack past the last draw is read, never used.
        alignas(16) uint32_t draws[runs_draws + 16];
        alignas(16) int8_t block_averages[runs_draws + 16];
        alignas(16) int8_t averages[3][runs_draws + runs_copy];
        nextSharedRandomBlock(draws, planned);
        std::memset(draws + planned, 0, 16 * sizeof(uint32_t));
        const bool drawing = d.chance < 0x10000u;
        if (drawing)
            draw_averages(draws, planned, d.chance, block_averages);
        share_draws(plans, block_averages, averages, drawing);
        for (int k = 0; k < 3; ++k)
            if (by_sample[k])
                string_runs(strings[k], plans[k], draws, averages[k], d, pluck_level, sums);
    }
    else if (any_by_sample)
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
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        out[n] = synth_dsp_quorin_sample(synth_dsp_quorin_clamp(sums[n], -32767, 32767));
    // A lightly damped string averages its entries without attenuation, which
    // keeps whatever offset the burst left on it for good.
    bool idle = true;
    for (const string_t& s : strings)
        idle = idle && s.excitation == 0;
    if (guard.end_of_block(idle, out))
    {
        for (string_t& s : strings)
            std::memset(s.buffer, 0, sizeof s.buffer);
        strings_zero = true;
    }
}
