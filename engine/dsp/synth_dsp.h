// Definitions shared by the voice render and every oscillator, effect and
// modulator kind: block size, slot storage sizes, the per-block modulation
// slot table, and how a module reads its parameter bytes.
#pragma once

#include "engine/dsp/dsp_tables.h" // synth_dsp_tuning_table_t, SYNTH_DSP_BLOCK_SIZE

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <bit>

// One engine block: 48 samples at 48 kHz (1 ms).
constexpr int SYNTH_DSP_BLOCK = SYNTH_DSP_BLOCK_SIZE;
constexpr float SYNTH_DSP_BLOCK_STEP = 0.020833334f; // 1/48, the block-ramp step factor
constexpr int SYNTH_DSP_VOICES = 16;

constexpr int SYNTH_DSP_OSC_SLOTS = 3;
constexpr int SYNTH_DSP_FX_SLOTS = 5;
constexpr int SYNTH_DSP_MOD_SLOTS = 16;
constexpr int SYNTH_DSP_SLOT_BYTES = 20; // parameter bytes of an oscillator, effect or modulator slot

constexpr int SYNTH_DSP_VALUE_SOURCES = 47;
constexpr int SYNTH_DSP_TRIGGER_SOURCES = 26;
constexpr int SYNTH_DSP_GATE_SOURCES = 11;
constexpr int SYNTH_DSP_PITCH_SOURCES = 10;
constexpr int SYNTH_DSP_EXPRESSION_LEVELS = 5; // 0, patch, oscillators 1-3

// Kind ranges handled by the factories (0 = empty slot).
constexpr uint8_t SYNTH_DSP_OSC_KIND_LAST = 59;
constexpr uint8_t SYNTH_DSP_OSC_KIND_REPLICANT = 60;
constexpr uint8_t SYNTH_DSP_FX_KIND_LAST = 35;
constexpr uint8_t SYNTH_DSP_MOD_KIND_LAST = 47;

// Placement storage of one module object, per slot, inside the voice.
constexpr size_t SYNTH_DSP_OSC_STORAGE_SIZE = 17408;
constexpr size_t SYNTH_DSP_FX_STORAGE_SIZE = 1536;
constexpr size_t SYNTH_DSP_MOD_STORAGE_SIZE = 512;
constexpr size_t SYNTH_DSP_STORAGE_ALIGN = 16; // every slot's storage starts on this boundary

// Work memory of one slot, inside the voice's region of the engine's pool.
constexpr size_t SYNTH_DSP_OSC_WORK_SIZE = 32768;
constexpr size_t SYNTH_DSP_FX_WORK_SIZE = 393216;
constexpr size_t SYNTH_DSP_MOD_WORK_SIZE = 16384;
constexpr size_t SYNTH_DSP_REVERB_RING_FLOATS = 16384;
constexpr size_t SYNTH_DSP_REVERB_RING_SIZE = SYNTH_DSP_REVERB_RING_FLOATS * sizeof(float);

// A module class must fit the placement storage of its slot, size and alignment.
#define SYNTH_DSP_ASSERT_FITS(cls, storage_size)                                                   \
    static_assert(sizeof(cls) <= (storage_size), #cls " does not fit its slot storage");            \
    static_assert(alignof(cls) <= SYNTH_DSP_STORAGE_ALIGN, #cls " needs a stricter alignment than its slot storage")

#define SYNTH_DSP_ASSERT_OSC_FITS(cls) SYNTH_DSP_ASSERT_FITS(cls, SYNTH_DSP_OSC_STORAGE_SIZE)
#define SYNTH_DSP_ASSERT_FX_FITS(cls) SYNTH_DSP_ASSERT_FITS(cls, SYNTH_DSP_FX_STORAGE_SIZE)
#define SYNTH_DSP_ASSERT_MOD_FITS(cls) SYNTH_DSP_ASSERT_FITS(cls, SYNTH_DSP_MOD_STORAGE_SIZE)

constexpr int SYNTH_DSP_MODULATION_SLOTS = 32;
constexpr uint8_t SYNTH_DSP_MODULATION_FREE = 64; // module entry of a free or parameter slot

// The voice's modulation slots of one block. A parameter byte with bit 7 set
// stands for slot (byte & 0x7F) and reads its value, clamped to 0..127.
// The voice builds the table anew in every render; free slots read 0.
struct synth_dsp_modulation_slots_t
{
    float values[SYNTH_DSP_MODULATION_SLOTS];
    uint8_t* targets[SYNTH_DSP_MODULATION_SLOTS]; // modulated patch byte, or null
    uint8_t saved[SYNTH_DSP_MODULATION_SLOTS];    // patch value before modulation, or the extra index
    uint8_t modules[SYNTH_DSP_MODULATION_SLOTS];  // 64, or the module number of an extra destination
};

// Clamps to lo..hi; NaN becomes lo.
inline float synth_dsp_clamp(float x, float lo, float hi)
{
    return x >= lo ? (x <= hi ? x : hi) : lo;
}

// A decaying state below this magnitude (about -300 dB) is taken as exactly 0.
// The ARM builds do not flush subnormals: without this a one-pole or feedback
// state decaying toward 0 runs among them for seconds (each operation many
// times slower), and a one-pole with a coefficient above 0.5 stalls on the
// smallest one for good.
constexpr float SYNTH_DSP_FLUSH_LEVEL = 1e-15f;

// Whether a kind may take its shortcut through a block at rest: one that
// provably leaves the output, every state and the shared random stream as the
// whole render would. Always on; tests turn it off to render the same blocks
// the long way and compare.
extern bool synth_dsp_rest_shortcuts;

// x, or exactly 0 when |x| is below SYNTH_DSP_FLUSH_LEVEL. NaN passes through.
inline float synth_dsp_flush(float x)
{
    return std::fabs(x) < SYNTH_DSP_FLUSH_LEVEL ? 0.0f : x;
}

// A DC blocker: y = x - previous x + pole * previous y over a block, in place.
// A model whose output carries a standing offset a real instrument would not
// radiate (breath or bore pressure, a pulse train's mean) runs its output
// through one a few hertz low. The state is flushed at the end of each block,
// so silence brings it (and the output) to exact 0.
struct synth_dsp_dc_blocker_t
{
    float input = 0.0f, output = 0.0f;
};

constexpr float SYNTH_DSP_DC_POLE_3HZ = 0.9996073f; // 1 - 2 pi 3 / 48000
constexpr float SYNTH_DSP_DC_POLE_5HZ = 0.99935f;   // exp(-2 pi 5 / 48000)

inline float synth_dsp_dc_step(synth_dsp_dc_blocker_t& s, float x, float pole = SYNTH_DSP_DC_POLE_3HZ)
{
    s.output = x - s.input + pole * s.output;
    s.input = x;
    return s.output;
}

// Settles a blocker's state at the end of a block.
inline void synth_dsp_dc_flush(synth_dsp_dc_blocker_t& s)
{
    s.input = synth_dsp_flush(s.input);
    s.output = synth_dsp_flush(s.output);
}

inline void synth_dsp_dc_block(synth_dsp_dc_blocker_t& s, float* x, int count = SYNTH_DSP_BLOCK,
                               float pole = SYNTH_DSP_DC_POLE_3HZ)
{
    synth_dsp_dc_blocker_t t = s;
    for (int n = 0; n < count; ++n)
        x[n] = synth_dsp_dc_step(t, x[n], pole);
    s = t;
    synth_dsp_dc_flush(s);
}

// True when every sample of a 48-sample block is +0, bit for bit.
inline bool synth_dsp_block_is_positive_zero(const float* x)
{
    uint32_t bits = 0;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        bits |= std::bit_cast<uint32_t>(x[n]);
    return bits == 0;
}

// True when every sample of a 48-sample block is zero (either sign); false
// for a NaN.
inline bool synth_dsp_block_is_zero(const float* x)
{
    // The bits of every sample but the sign, or-ed together: an integer
    // reduction the compiler runs in vector registers (a float compare per
    // sample does not vectorise). NaN and infinities have bits left.
    uint32_t bits = 0;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        bits |= std::bit_cast<uint32_t>(x[n]) << 1;
    return bits == 0;
}

// Largest magnitude a module takes from a signal it did not make itself (the
// buses an effect processes, the audio input): far above any level a patch
// reaches, and low enough that no square or cube of it overflows.
constexpr float SYNTH_DSP_SIGNAL_LIMIT = 1.0e4f;

// x held within +-SYNTH_DSP_SIGNAL_LIMIT; NaN becomes 0.
inline float synth_dsp_sanitize(float x)
{
    return x >= -SYNTH_DSP_SIGNAL_LIMIT ? (x <= SYNTH_DSP_SIGNAL_LIMIT ? x : SYNTH_DSP_SIGNAL_LIMIT)
                                        : (x < -SYNTH_DSP_SIGNAL_LIMIT ? -SYNTH_DSP_SIGNAL_LIMIT : 0.0f);
}

// synth_dsp_sanitize over a block: synth_dsp_sanitize_block in engine/dsp/lanes.h.

// S(x): the cubic soft clip x(x^2 + 27)/(9x^2 + 27), exactly -1 below -3 (and
// for NaN) and +1 above 3. The curve gives exactly +-1 at +-3, so the input is
// clamped there rather than branched on, and a loop of it vectorises. Near +-3
// the single-precision quotient can round one step past +-1; the result is held
// to +-1.
inline float synth_dsp_soft_clip(float x)
{
    x = std::max(-3.0f, std::min(x, 3.0f)); // NaN: -3
    const float x2 = x * x;
    const float y = x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
    return std::max(-1.0f, std::min(y, 1.0f));
}

// t(x) = x(1 + x^2(0.31755 + 0.2033 x^2)): tan x for arguments up to pi/4.
// T is float or a lane type of engine/dsp/lanes.h (each lane as the float form).
template <class T>
inline T synth_dsp_tan_approx_of(T x)
{
    const T x2 = x * x;
    return x * (1.0f + x2 * (0.31755f + 0.2033f * x2));
}

inline float synth_dsp_tan_approx(float x)
{
    return synth_dsp_tan_approx_of(x);
}

// Fast log2 of a positive normal float from its bit pattern: the exponent plus
// a quadratic in the mantissa m (1 <= m < 2). Within about 0.005 of log2 x.
inline float synth_dsp_fast_log2(float x)
{
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const float e = float((bits >> 23) & 0xFFu);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
    return e - 128.0f - 0.6748776f + (2.0246658f - 0.34484842f * m) * m;
}

// Fast 2^p from the bit pattern of a float. p is held within -126..127, so
// the result is always a finite normal float.
inline float synth_dsp_fast_exp2(float p)
{
    if (!(p > -126.0f))
        p = -126.0f;
    else if (p > 127.0f)
        p = 127.0f;
    float z = p - std::trunc(p);
    if (p < 0.0f)
        z += 1.0f;
    const float bits = 8388608.0f * (p + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z);
    return std::bit_cast<float>(int32_t(bits));
}

// Effective value 0..127 of a parameter byte: the byte itself below 128,
// else its modulation slot's value clamped to 0..127. A reference the voice
// cannot have made (slot 32 and above, e.g. from a damaged patch) and a
// missing table read 0.
inline float synth_dsp_param_value(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    if (byte < 128)
        return float(byte);
    const unsigned slot = byte & 0x7Fu;
    if (slots == nullptr || slot >= unsigned(SYNTH_DSP_MODULATION_SLOTS))
        return 0.0f;
    return synth_dsp_clamp(slots->values[slot], 0.0f, 127.0f);
}

// Unit value: v/128 below 127, exactly 1.0 from 127 on.
inline float synth_dsp_unit(float v)
{
    return v < 127.0f ? v * (1.0f / 128.0f) : 1.0f;
}

// Bipolar value: v/64 - 1 below 127, exactly 1.0 from 127 on.
inline float synth_dsp_bipolar(float v)
{
    return v < 127.0f ? v * (1.0f / 64.0f) - 1.0f : 1.0f;
}

inline float synth_dsp_param_unit(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    return synth_dsp_unit(synth_dsp_param_value(byte, slots));
}

inline float synth_dsp_param_bipolar(uint8_t byte, const synth_dsp_modulation_slots_t* slots)
{
    return synth_dsp_bipolar(synth_dsp_param_value(byte, slots));
}

// Value of an extra destination slot that no mapping feeds; anything at or
// below it counts as absent.
constexpr float SYNTH_DSP_EXTRA_ABSENT = -9999.0f;

// Slot serving extra destination `extra_index` (the destination entry - 32)
// of module `module`, or -1 when no mapping of this block feeds it.
inline int synth_dsp_modulation_find_extra(const synth_dsp_modulation_slots_t* slots, uint8_t module,
                                           uint8_t extra_index)
{
    if (slots == nullptr || module == SYNTH_DSP_MODULATION_FREE)
        return -1;
    // Eight slots at a time: a group is searched only when one of its slots
    // has both bytes equal (most blocks feed no extra destination at all).
    static_assert(SYNTH_DSP_MODULATION_SLOTS % 8 == 0);
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t ones = 0x0101010101010101ull;
    // High bit of every byte of x that is 0 (exact: no carry crosses a byte).
    auto zero_bytes = [](uint64_t x) { return ~(((x & low7) + low7) | x) & ~low7; };
    for (int g = 0; g < SYNTH_DSP_MODULATION_SLOTS; g += 8)
    {
        uint64_t modules, saved;
        std::memcpy(&modules, slots->modules + g, sizeof modules);
        std::memcpy(&saved, slots->saved + g, sizeof saved);
        if ((zero_bytes(modules ^ (ones * module)) & zero_bytes(saved ^ (ones * extra_index))) == 0)
            continue;
        for (int j = g; j < g + 8; ++j)
            if (slots->modules[j] == module && slots->saved[j] == extra_index)
                return j;
    }
    return -1;
}

// Value of an extra destination: the sum of its contributions, or
// SYNTH_DSP_EXTRA_ABSENT when no mapping feeds it.
inline float synth_dsp_modulation_extra_value(const synth_dsp_modulation_slots_t* slots, uint8_t module,
                                              uint8_t extra_index)
{
    const int j = synth_dsp_modulation_find_extra(slots, module, extra_index);
    return j < 0 ? SYNTH_DSP_EXTRA_ABSENT : slots->values[j];
}
