// Quorin physical models: small waveguides in integer arithmetic on the
// family frame (quorin_frame.h). All four own their amplitude: the slot level
// is how hard the string is plucked or bowed, or the instrument blown.
#pragma once

#include "engine/dsp/synth_dsp.h"
#include "engine/oscillators/quorin/quorin_frame.h"
#include "engine/oscillators/quorin/quorin_kinds.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The count + 1 samples of a line that `count` reads `delay` samples behind
// the write positions write .. write + count - 1 touch (count 1..48), oldest
// first, in order across the line's end.
template <typename T, int Size>
void synth_dsp_quorin_line_span(const T (&line)[Size], uint32_t write, uint32_t delay, T* run, int count)
{
    const uint32_t first = (write - delay - 1) & (Size - 1);
    const uint32_t total = uint32_t(count) + 1;
    const uint32_t head = Size - first < total ? Size - first : total;
    std::memcpy(run, line + first, head * sizeof(T));
    if (head < total)
        std::memcpy(run + head, line, (total - head) * sizeof(T));
}

// The 49 samples a whole block of such reads touches.
template <typename T, int Size>
void synth_dsp_quorin_line_run(const T (&line)[Size], uint32_t write, uint32_t delay,
                               T (&run)[SYNTH_DSP_BLOCK + 1])
{
    synth_dsp_quorin_line_span(line, write, delay, run, SYNTH_DSP_BLOCK);
}

// A run of reads of an 8-bit line, synth_dsp_quorin_read8 at the write
// positions write .. write + count - 1 shifted down by 16 (the 8-bit sample
// the interpolation lands on, rounded down), taken before the run writes the
// line: the samples they touch are copied out in order, and the
// interpolation then runs over them at once. Only for a delay whose reads
// never reach a sample the run writes: at least `count` samples behind, and
// at most Size - 2 (synth_dsp_quorin_reads_ahead says so for a whole block).
// The reference sample by sample; on x86-64 eight at a time, the product of
// the samples' difference and the 16-bit fraction from pmulhw (plus the
// difference where the fraction reads negative as 16 bits), which fills `out`
// up to a multiple of 8 (the values past `count` mean nothing).
template <int Size>
void synth_dsp_quorin_read8_tops_reference(const int8_t (&line)[Size], uint32_t write, uint32_t delay, int16_t* out,
                                           int count)
{
    int8_t run[SYNTH_DSP_BLOCK + 1];
    synth_dsp_quorin_line_span(line, write, delay >> 16, run, count);
    const int32_t fraction = int32_t(delay & 0xFFFFu);
    for (int n = 0; n < count; ++n)
        out[n] = int16_t(run[n + 1] + (((run[n] - run[n + 1]) * fraction) >> 16));
}

// The interpolation of those reads over samples already in order, oldest
// first: out[n] = run[n + 1] + (((run[n] - run[n + 1]) x fraction) >> 16) for
// n = 0..count - 1 (fraction 0..65535). On x86-64 it reads run[0..count + 7]
// and fills `out` up to a multiple of 8 (the values past `count` mean nothing).
inline void synth_dsp_quorin_interpolate8_tops(const int8_t* run, uint32_t fraction, int16_t* out, int count)
{
#if defined(__SSE2__)
    const __m128i f = _mm_set1_epi16(int16_t(fraction)), negative = _mm_set1_epi16(fraction >= 0x8000u ? -1 : 0);
    for (int n = 0; n < count; n += 8)
    {
        const __m128i older = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(run + n));
        const __m128i newer = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(run + n + 1));
        const __m128i a = _mm_srai_epi16(_mm_unpacklo_epi8(newer, newer), 8);
        const __m128i d = _mm_sub_epi16(_mm_srai_epi16(_mm_unpacklo_epi8(older, older), 8), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                         _mm_add_epi16(a, _mm_add_epi16(_mm_mulhi_epi16(d, f), _mm_and_si128(negative, d))));
    }
#else
    for (int n = 0; n < count; ++n)
        out[n] = int16_t(run[n + 1] + (((run[n] - run[n + 1]) * int32_t(fraction)) >> 16));
#endif
}

template <int Size>
void synth_dsp_quorin_read8_tops(const int8_t (&line)[Size], uint32_t write, uint32_t delay, int16_t* out, int count)
{
#if defined(__SSE2__)
    // Where every sample the interpolation reads (up to the multiple of 8 at
    // or past `count`) lies before the line's end, it reads them in place.
    const uint32_t first = (write - (delay >> 16) - 1) & (Size - 1);
    if (first + uint32_t((count + 7) & ~7) < uint32_t(Size))
    {
        synth_dsp_quorin_interpolate8_tops(line + first, delay & 0xFFFFu, out, count);
        return;
    }
    int8_t run[SYNTH_DSP_BLOCK + 8] = {};
    synth_dsp_quorin_line_span(line, write, delay >> 16, run, count);
    synth_dsp_quorin_interpolate8_tops(run, delay & 0xFFFFu, out, count);
#else
    synth_dsp_quorin_read8_tops_reference(line, write, delay, out, count);
#endif
}

// Writes count values (1..48) to a line at the write positions write ..
// write + count - 1, in order across the line's end.
template <typename T, int Size>
void synth_dsp_quorin_line_write(T (&line)[Size], uint32_t write, const T* values, int count)
{
    const uint32_t first = write & (Size - 1);
    const uint32_t total = uint32_t(count);
    const uint32_t head = Size - first < total ? Size - first : total;
    std::memcpy(line + first, values, head * sizeof(T));
    if (head < total)
        std::memcpy(line, values + head, (total - head) * sizeof(T));
}

// Whether a line of Size samples read `delay` (16.16) behind its write can be
// read for the whole block ahead of the block's writes, even where a sample's
// write comes before its read: every read is at least a block behind, and the
// older of its two samples is not the one a full turn of the line brings back.
template <int Size>
constexpr bool synth_dsp_quorin_reads_ahead(uint32_t delay)
{
    return (delay >> 16) >= SYNTH_DSP_BLOCK && (delay >> 16) <= Size - 2;
}

// PLUK's averaging over a run of string entries: entries[k] = ((entries[k] +
// entries[k + 1]) / 2 x attenuation) / 32768 for k = 0..count - 1 in order
// (each entry meets its successor's value from before the run; divisions
// truncate towards 0), for an attenuation within 28672..32768. On x86-64
// eight entries at a time; the reference entry by entry, and what the other
// form gives elsewhere.
void synth_dsp_quorin_average_run(int16_t* entries, uint32_t count, int32_t attenuation);
void synth_dsp_quorin_average_run_reference(int16_t* entries, uint32_t count, int32_t attenuation);

// Kind 21 "Quorin PLUK": three plucked strings in rotation (Karplus-Strong).
// Each pluck (byte 6 the trigger) fills the next string with a noise burst
// as long as the pluck position (byte 5) says; byte 4 damps the strings.
class synth_dsp_osc_quorin_pluk : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override { render_block(ctx, true); }
    bool ownsAmplitude() const override { return true; }

    // One block. Strings that draw, or pass their whole length in a block, go
    // in runs (planned, their draws taken at once, then string by string);
    // with `in_runs` false every string goes sample by sample (the reference,
    // which the runs give exactly, output, state and draws).
    void render_block(const synth_dsp_osc_context_t* ctx, bool in_runs);

    static constexpr int longest = 1024; // samples of a string at its lowest

    struct string_t
    {
        int16_t buffer[longest + 1]; // and a guard entry repeating entry 0
        uint32_t size = longest;     // longest >> shift
        uint32_t read;
        uint32_t shift;
        uint32_t mask = longest - 1;
        uint32_t phase;
        uint32_t increment;
        uint32_t pluck_increment;    // twice the increment at the pluck: the highest bend
        uint32_t excitation;         // burst samples still to write
    };
    string_t strings[3];
    synth_dsp_quorin_idle_guard_t guard{}; // ends an offset the strings keep after their ring
    float pluck_level = 0.0f;
    uint8_t current = 0;
    float smoothed_damping = 0.0f;
    float smoothed_position = 0.0f;
    // Every string holds zeros (entries and guard): true as the object is
    // built (value-initialised) and once the idle guard clears them; false
    // from the first block that writes a burst.
    bool strings_zero = true;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_pluk);

// Kind 22 "Quorin BOWD": a bowed string, the bow (byte 4 its friction) at a
// position (byte 5) that splits the string into a bridge and a neck line.
class synth_dsp_osc_quorin_bowd : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override;
    bool ownsAmplitude() const override { return true; }

    // What a block of the string takes from the render: the delays of the
    // bridge line (f) and the neck line (g), 16.16 samples; the bow's slope
    // (45..172) and velocity (0..5242); the output's scale.
    struct bow_t
    {
        uint32_t f, g;
        int32_t slope, velocity;
        float scale;
    };
    // One block of the string and the body into `out`. Where both lines are
    // read far enough behind, the samples go in runs, each run's reads
    // first; with `in_runs` false every sample goes by itself (the reference,
    // which the runs give exactly).
    void bow_block(const bow_t& b, float* out, bool in_runs);
    // Moves the bow's friction and place one block on and returns the block's string.
    bow_t bow_controls(const synth_dsp_osc_context_t* ctx);

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: on a target with a vector unit the strings run side
    // by side, a voice a lane, sample by sample (but for a line read a full
    // turn behind, which renders by itself); on the scalar types voice by
    // voice. As render() on each in turn, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    int8_t bridge[1024];
    int8_t neck[4096];
    uint16_t write = 0;
    int32_t bridge_filter = 0;
    int32_t body[2] = {};
    float smoothed_friction = 0.0f;
    float smoothed_position = 0.0f;
    // The lines' delays f and g as the render last worked them out, for the
    // integer pitch and the bow's place (6..69) it had then (none at first).
    struct split_t
    {
        int32_t pitch, place;
        uint32_t f, g;
    };
    split_t split{INT32_MIN, 0, 0, 0};
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_bowd);

// BLOW's reed over a block: from the bore's samples run[0..48] (as
// synth_dsp_quorin_line_run copies them), the reflection read between run[n + 1]
// and run[n] with the fraction `frac` (/65536), the breath `d` (0..26214)
// with its noise (0..32767) from the draws; the bore's new samples into
// to_bore (within +-32767). `previous` is the reflection of the sample before
// the block; the block's last is returned. On x86-64 four samples at a time;
// the reference sample by sample, and what the other form gives elsewhere.
// to_bore may lie in the run itself, its first sample at run[d + 1] for
// reads at least 4 samples behind the writes (d >= 4): each four samples'
// writes are stored before the next four's reads, as each sample's by the
// reference, so the reads that reach into the block find its new samples.
struct synth_dsp_quorin_reed_t
{
    int32_t d, noise, frac;
};
int32_t synth_dsp_quorin_reed_block(const synth_dsp_quorin_reed_t& k, const int16_t* run, const uint32_t* draws,
                                    int32_t previous, int16_t* to_bore);
int32_t synth_dsp_quorin_reed_block_reference(const synth_dsp_quorin_reed_t& k, const int16_t* run,
                                              const uint32_t* draws, int32_t previous, int16_t* to_bore);

// Kind 23 "Quorin BLOW": a single reed on a bore; byte 4 the air pressure's
// noise, byte 5 the instrument's geometry (its brightness).
class synth_dsp_osc_quorin_blow : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override { render_block(ctx, true); }

    // One block. Where the bore is read less than a block behind (but at
    // least four samples), the reed still goes four samples at a time, over
    // a copy of the bore's latest samples that takes the block's new ones;
    // with `in_runs` false such a bore goes sample by sample (the reference,
    // which the four at a time give exactly).
    void render_block(const synth_dsp_osc_context_t* ctx, bool in_runs);

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: up to V::width voices' objects side by side, one a
    // lane, each with its own state and draws, as render() on each in turn
    // would give, to the bit.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);
    bool ownsAmplitude() const override { return true; }

    int16_t bore[2048];
    uint16_t write = 0;
    int16_t output_filter = 0;
    int32_t reflected = 0; // the previous sample's reflection
    synth_dsp_quorin_idle_guard_t guard{}; // ends the bore's residue once the breath stops
    synth_dsp_dc_blocker_t dc{};            // the bore's standing pressure is not radiated
    float smoothed_pressure = 0.0f;
    float smoothed_geometry = 0.0f;
    // The bore holds zeros: true as the object is built (value-initialised)
    // and once the idle guard clears it; false from the first block that
    // writes anything else into it.
    bool bore_zero = true;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_blow);

// FLUT's breath over a block: b + ((b x ((noise x draw) >> 12)) >> 15) for
// each draw (its top 16 bits, signed), b the blowing strength (0..34078) and
// noise its share (52..2100). On x86-64 four samples at a time where b and
// noise allow (as the render's always do); the reference sample by sample,
// and what the other form gives elsewhere.
void synth_dsp_quorin_breath_block(int32_t b, int32_t noise, const uint32_t* draws, int32_t* blown);
void synth_dsp_quorin_breath_block_reference(int32_t b, int32_t noise, const uint32_t* draws, int32_t* blown);

// A block of values held to an 8-bit line's -128..127 (synth_dsp_quorin_to_8bit
// each). On x86-64 sixteen at a time; the reference value by value, and what
// the other form gives elsewhere.
void synth_dsp_quorin_to_8bit_block(const int32_t* x, int8_t* out);
void synth_dsp_quorin_to_8bit_block_reference(const int32_t* x, int8_t* out);

// Kind 24 "Quorin FLUT": a jet over a bore; byte 4 the air pressure's noise,
// byte 5 the geometry (the jet's share of the loop).
class synth_dsp_osc_quorin_flut : public synth_dsp_osc
{
public:
    void render(const synth_dsp_osc_context_t* ctx) override { render_block(ctx, true); }
    bool ownsAmplitude() const override { return true; }

    // One block. Where the bore is read far enough behind, the samples go in
    // runs, each run's bore reads first; with `in_runs` false every sample
    // goes by itself (the reference, which the runs give exactly).
    void render_block(const synth_dsp_osc_context_t* ctx, bool in_runs);

    // The lane form (synth_dsp_osc_lanes_t) on the lane type V of
    // engine/dsp/lanes.h: up to V::width voices' objects, each with its own
    // state and draws, as render() on each in turn would give, to the bit.
    // Each voice goes in runs as long as its bore allows, the loops' filters
    // of all the voices side by side (in vector lanes where the target has a
    // vector unit); the voices whose bores allow only runs of a few samples
    // go sample by sample, interleaved.
    template <class V>
    static void lanes(synth_dsp_osc* const* osc, const synth_dsp_osc_context_t* const* ctx, int count);

    int8_t bore[4096];
    int8_t jet[1024];
    uint16_t write = 0;
    int32_t loss = 0;
    int32_t previous_loss = 0;
    int32_t dc_blocker = 0;
    float smoothed_pressure = 0.0f;
    float smoothed_geometry = 0.0f;
};
SYNTH_DSP_ASSERT_OSC_FITS(synth_dsp_osc_quorin_flut);
