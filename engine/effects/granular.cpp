#include "engine/effects/granular.h"

#include "engine/dsp/resonator_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/smoothing.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/lanes_avx2.h"
#include "engine/dsp/svf.h"
#include "engine/effects/granular_tables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{

constexpr float unsigned_random_scale = 2.3283064e-10f; // 2^-32
constexpr float mean_size_smoothing = 0.1f;            // toward each new grain's size
constexpr float output_gain_rate = 0.01f;              // per sample

// Envelope shapes, by section j = 0..4 of the shape control: square, ramp up,
// ramp down, triangle, and a last entry that sections cross-fade into.
constexpr float shape_gain[5] = {1.3f, 1.0f, 1.0f, 1.0f, 1.0f};
constexpr float shape_knee[5] = {1.0f, 1.998f, 0.002f, 1.0f, 0.0f};
constexpr float crossfade_end = 0.9090909f; // the first 91 % of a section cross-fades

// Diffuser: four allpasses in series on one ring, offsets from the position.
constexpr uint32_t diffuser_mask = SYNTH_DSP_DIFFUSER_FLOATS - 1;
constexpr uint32_t diffuser_heads[4] = {0, 127, 308, 578};
constexpr uint32_t diffuser_tails[4] = {125, 306, 576, 1021};
constexpr float diffuser_coefficient = 0.625f;

// x^27 by multiplications only, the same on every target.
float power27(float x)
{
    const float x3 = x * x * x;
    const float x9 = x3 * x3 * x3;
    return x9 * x9 * x9;
}

// One sample through the four allpasses at ring position p.
inline float diffuse_sample(float* ring, uint32_t p, float v)
{
    for (int k = 0; k < 4; ++k)
    {
        const float t = ring[(p + diffuser_tails[k]) & diffuser_mask];
        const float w = synth_dsp_flush(v + diffuser_coefficient * t);
        ring[(p + diffuser_heads[k]) & diffuser_mask] = w;
        v = t - diffuser_coefficient * w;
    }
    return v;
}

// Four samples at once, positions low + 3 down to low: lane j holds the cell
// low + j of each section, which is sample 3 - j's. A section's tail lies at
// least 125 cells above its head and two cells below the next section's head,
// so stage by stage over the lanes every read sees what it sees sample by
// sample, and the arithmetic of each lane is diffuse_sample's. False (nothing
// done) when a section's four cells would wrap around the ring.
template <class V>
inline bool diffuse_group(float* ring, uint32_t low, float* v4)
{
    for (uint32_t k = 0; k < 4; ++k)
        if (((low + diffuser_heads[k]) & diffuser_mask) > diffuser_mask - 3 ||
            ((low + diffuser_tails[k]) & diffuser_mask) > diffuser_mask - 3)
            return false;
    const V g = V::splat(diffuser_coefficient);
    V v = V::load(v4).reversed();
    for (int k = 0; k < 4; ++k)
    {
        const V t = V::load(ring + ((low + diffuser_tails[k]) & diffuser_mask));
        const V w = (v + g * t).flushed(SYNTH_DSP_FLUSH_LEVEL);
        w.store(ring + ((low + diffuser_heads[k]) & diffuser_mask));
        v = t - g * w;
    }
    v.reversed().store(v4);
    return true;
}

// One grain over a block, its fields in locals: the stores into the work
// block could otherwise alias its floats and have them read again every sample.
struct grain_run_t
{
    const float* buf;
    uint32_t size, start, increment, phase;
    float gain, step, rise, fall, x;

    grain_run_t(const synth_dsp_grain_t& g, const float* buffer, uint32_t length)
        : buf(buffer), size(length), start(g.start), increment(uint32_t(g.increment)), phase(g.phase), gain(g.gain),
          step(g.step), rise(1.0f / g.knee), fall(1.0f / (2.0f - g.knee)), x(g.position)
    {
    }

    // One sample added into `sum`: false (nothing added, nothing moved) once
    // the envelope position has reached 2, the grain's end. Below the knee the
    // rising line is the lower of the two, above it the falling one.
    bool sample(float& sum)
    {
        if (x >= 2.0f)
            return false;
        const float up = x * rise, down = (2.0f - x) * fall;
        float envelope = gain * (up < down ? up : down);
        envelope = envelope < 1.0f ? envelope : 1.0f;
        x += step;
        uint32_t index = start + (phase >> 16);
        index -= index >= size ? size : 0u;
        const float v0 = buf[index];
        const float value = v0 + (buf[index + 1] - v0) * (float(phase & 0xFFFFu) * (1.0f / 65536.0f));
        sum += envelope * envelope * value;
        phase += increment;
        return true;
    }

    // Back into the grain, its delay spent; an ended grain is freed. Returns
    // whether it is still active.
    int finish(synth_dsp_grain_t& g, bool ended) const
    {
        if (ended)
            g.active = 0;
        g.delay = 0;
        g.position = x;
        g.phase = phase;
        return g.active;
    }
};

// Whether the block of the diffuser that ended at ring position p wrote +0
// into every cell: each stage wrote the SYNTH_DSP_BLOCK cells from its head
// up, once each (the heads lie further apart than a block).
bool diffuser_wrote_zeros(const float* ring, uint32_t p)
{
    uint32_t bits = 0;
    for (uint32_t head : diffuser_heads)
        for (uint32_t n = 0; n < SYNTH_DSP_BLOCK; ++n)
            bits |= std::bit_cast<uint32_t>(ring[(p + head + n) & diffuser_mask]);
    return bits == 0;
}

} // namespace

float synth_dsp_grain_size(float index)
{
    const float position = synth_dsp_table_position(index, float(SYNTH_DSP_GRAIN_SIZE_TABLE_SIZE - 1));
    const int i = int(position);
    const float low = float(synth_dsp_grain_size_table[i]);
    if (i >= SYNTH_DSP_GRAIN_SIZE_TABLE_SIZE - 1)
        return low;
    return low + (float(synth_dsp_grain_size_table[i + 1]) - low) * (position - float(i));
}

void synth_dsp_fx_granular_processor::diffuse(float* work, float delta)
{
    alignas(16) float chain[SYNTH_DSP_BLOCK];
    std::memcpy(chain, work, sizeof chain);
    uint32_t position = diffuser_position;
    for (int n = 0; n < SYNTH_DSP_BLOCK; n += 4)
    {
        // The position moves down by one before each sample.
        const uint32_t low = (position - 4) & diffuser_mask;
        if (diffuse_group<synth_dsp_f4>(diffuser, low, chain + n))
            position = low;
        else
            for (int i = n; i < n + 4; ++i)
            {
                position = (position - 1) & diffuser_mask;
                chain[i] = diffuse_sample(diffuser, position, chain[i]);
            }
    }
    diffuser_position = position;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        work[n] += (chain[n] - work[n]) * delta;
}

void synth_dsp_fx_granular_processor::diffuse_reference(float* work, float delta)
{
    uint32_t position = diffuser_position;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        position = (position - 1) & diffuser_mask;
        work[n] += (diffuse_sample(diffuser, position, work[n]) - work[n]) * delta;
    }
    diffuser_position = position;
}

int synth_dsp_fx_granular_processor::render_grains_reference(float* work)
{
    std::memset(work, 0, sizeof(float) * SYNTH_DSP_BLOCK);
    int active = 0;
    for (synth_dsp_grain_t& grain : grains)
    {
        if (!grain.active)
            continue;
        grain_run_t g(grain, buffer, length);
        bool ended = false;
        for (int n = int(grain.delay); n < SYNTH_DSP_BLOCK && !ended; ++n)
            ended = !g.sample(work[n]);
        active += g.finish(grain, ended);
    }
    return active;
}

int synth_dsp_fx_granular_processor::advance_grains(float* work)
{
    synth_dsp_clear_block(work);
    int active = 0;
    for (synth_dsp_grain_t& grain : grains)
    {
        if (!grain.active)
            continue;
        const float step = grain.step;
        float x = grain.position;
        int n = int(grain.delay);
        // The position only grows (the step is positive or infinite), so four
        // samples are all heard where the fourth starts below 2; the same
        // additions, one per sample, as the render.
        for (; n + 4 <= SYNTH_DSP_BLOCK; n += 4)
        {
            const float x3 = ((x + step) + step) + step;
            if (!(x3 < 2.0f))
                break;
            x = x3 + step;
        }
        for (; n < SYNTH_DSP_BLOCK && x < 2.0f; ++n)
            x += step;
        grain.phase += uint32_t(n - int(grain.delay)) * uint32_t(grain.increment);
        grain.position = x;
        grain.delay = 0;
        if (n < SYNTH_DSP_BLOCK)
            grain.active = 0;
        active += grain.active;
    }
    return active;
}

#if defined(__SSE2__)

namespace
{
// Two neighbouring cells [p0 p1 0 0]. The buffer is read at any index, so the
// pair is loaded as 64 unaligned bits; GCC's _mm_load_sd dereferences a double
// pointer, which an odd index leaves misaligned.
inline __m128 granular_load_pair(const float* p)
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// A grain at its own pitch moves one cell a sample, forwards or backwards, so
// the four lanes of a group read four neighbouring cells (and the cells after
// them) unless a lane's phase wraps or the lanes' indices cross the buffer's
// end. The number of groups in a row, from the one at `phase`, that read so;
// 0 when that one does not.
inline uint32_t neighbouring_groups(uint32_t start, uint32_t phase, uint32_t size, bool backwards)
{
    const uint32_t whole = phase >> 16;
    const uint32_t cell = start + whole; // lane 0's index before the wrap
    if (backwards)
    {
        // Lane 3's phase stays at least 0, and its index where lane 0's is.
        if (whole < 3 || (cell >= size && cell < size + 3))
            return 0;
        const uint32_t groups = (whole - 3) / 4 + 1;
        return cell >= size ? std::min(groups, (cell - size - 3) / 4 + 1) : groups;
    }
    // Lane 3's phase stays below 2^32, and its index where lane 0's is.
    if (whole > 0xFFFCu || (cell < size && cell + 3 >= size))
        return 0;
    const uint32_t groups = (0xFFFCu - whole) / 4 + 1;
    return cell < size ? std::min(groups, (size - 4 - cell) / 4 + 1) : groups;
}
} // namespace

// Four samples of a grain at once, lane j sample n + j: the envelope
// positions follow one another by the same additions as sample by sample,
// the phases by whole multiples of the increment (modulo 2^32, as the sums
// wrap), and the buffer is read at each lane's index, both cells of a lane in
// one load. The position only grows (the step is positive or infinite, never
// NaN), so the grain ends at the first lane that reaches 2 and no later lane
// is heard. The active grains are visited by a mask of them, in ascending
// order, rather than by a branch on each.
int synth_dsp_fx_granular_processor::render_grains(float* work)
{
    synth_dsp_clear_block(work);
    unsigned pending = 0;
    for (int i = 0; i < SYNTH_DSP_GRAINS; ++i)
        pending |= unsigned(grains[i].active != 0) << i;
    int active = 0;
    const __m128 two = _mm_set1_ps(2.0f), one = _mm_set1_ps(1.0f), phase_scale = _mm_set1_ps(1.0f / 65536.0f);
    const __m128i lane_numbers = _mm_setr_epi32(0, 1, 2, 3), fraction_mask = _mm_set1_epi32(0xFFFF);
    for (; pending != 0; pending &= pending - 1)
    {
        synth_dsp_grain_t& grain = grains[__builtin_ctz(pending)];
        grain_run_t g(grain, buffer, length);
        int n = int(grain.delay);
        bool ended = false;
        if (n + 4 <= SYNTH_DSP_BLOCK)
        {
            const __m128 S = _mm_set1_ps(g.step), rises = _mm_set1_ps(g.rise), falls = _mm_set1_ps(g.fall),
                         gains = _mm_set1_ps(g.gain);
            const float x1 = g.x + g.step, x2 = x1 + g.step;
            __m128 X = _mm_setr_ps(g.x, x1, x2, x2 + g.step);
            const uint32_t increment = g.increment;
            const __m128i offsets = _mm_setr_epi32(0, int32_t(increment), int32_t(2u * increment),
                                                   int32_t(3u * increment));
            const __m128i starts = _mm_set1_epi32(int32_t(g.start)), last = _mm_set1_epi32(int32_t(g.size - 1)),
                          sizes = _mm_set1_epi32(int32_t(g.size));
            const float* buf = g.buf;
            // At its own pitch every lane keeps the phase's fraction, and
            // runs of groups read their cells in two loads (see
            // neighbouring_groups) from `cells`, lane 0's cell.
            const bool forwards = increment == 0x10000u, backwards = increment == 0xFFFF0000u;
            const __m128 own_fraction = _mm_set1_ps(float(int32_t(g.phase & 0xFFFFu)) * (1.0f / 65536.0f));
            uint32_t neighbours = 0;
            const float* cells = buf;
            for (; n + 4 <= SYNTH_DSP_BLOCK; n += 4)
            {
                // The lanes before the first whose position has reached 2.
                const int ending = _mm_movemask_ps(_mm_cmpge_ps(X, two));
                const __m128 up = _mm_mul_ps(X, rises), down = _mm_mul_ps(_mm_sub_ps(two, X), falls);
                const __m128 envelope = _mm_min_ps(_mm_mul_ps(gains, _mm_min_ps(up, down)), one);
                const int heard = ending == 0 ? 4 : __builtin_ctz(unsigned(ending));
                const __m128i live = _mm_cmplt_epi32(lane_numbers, _mm_set1_epi32(heard));
                if (neighbours == 0 && (forwards || backwards) && ending == 0)
                {
                    neighbours = neighbouring_groups(g.start, g.phase, g.size, backwards);
                    const uint32_t cell = g.start + (g.phase >> 16);
                    cells = buf + (cell >= g.size ? cell - g.size : cell);
                }
                __m128 v0, v1, fraction;
                if (neighbours != 0 && ending == 0)
                {
                    if (backwards)
                    {
                        const __m128 low = _mm_loadu_ps(cells - 3), high = _mm_loadu_ps(cells - 2);
                        v0 = _mm_shuffle_ps(low, low, _MM_SHUFFLE(0, 1, 2, 3));
                        v1 = _mm_shuffle_ps(high, high, _MM_SHUFFLE(0, 1, 2, 3));
                        cells -= 4;
                    }
                    else
                    {
                        v0 = _mm_loadu_ps(cells);
                        v1 = _mm_loadu_ps(cells + 1);
                        cells += 4;
                    }
                    fraction = own_fraction;
                    --neighbours;
                }
                else
                {
                    const __m128i P = _mm_add_epi32(_mm_set1_epi32(int32_t(g.phase)), offsets);
                    __m128i index = _mm_add_epi32(starts, _mm_srli_epi32(P, 16)); // below 2^31
                    index = _mm_sub_epi32(index, _mm_and_si128(_mm_cmpgt_epi32(index, last), sizes));
                    // Lanes past the end read cell 0: their phase may have run outside the span.
                    if (ending != 0)
                        index = _mm_and_si128(index, live);
                    alignas(16) int32_t at[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
                    // Each lane's two cells: [v0 v1] of lanes 0, 1 and of lanes 2, 3, then split.
                    const __m128 pairs01 =
                        _mm_unpacklo_ps(granular_load_pair(buf + at[0]), granular_load_pair(buf + at[1]));
                    const __m128 pairs23 =
                        _mm_unpacklo_ps(granular_load_pair(buf + at[2]), granular_load_pair(buf + at[3]));
                    v0 = _mm_movelh_ps(pairs01, pairs23);
                    v1 = _mm_movehl_ps(pairs23, pairs01);
                    fraction = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(P, fraction_mask)), phase_scale);
                }
                const __m128 value = _mm_add_ps(v0, _mm_mul_ps(_mm_sub_ps(v1, v0), fraction));
                const __m128 sum = _mm_loadu_ps(work + n);
                const __m128 added = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(envelope, envelope), value));
                if (ending == 0)
                {
                    _mm_storeu_ps(work + n, added);
                    X = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(X, S), S), S), S);
                    g.phase += 4u * increment;
                    continue;
                }
                const __m128 heard_lanes = _mm_castsi128_ps(live);
                _mm_storeu_ps(work + n, _mm_or_ps(_mm_and_ps(heard_lanes, added), _mm_andnot_ps(heard_lanes, sum)));
                // Where sample by sample stops: the ending sample's position and phase.
                alignas(16) float positions[4];
                _mm_store_ps(positions, X);
                g.x = positions[heard];
                g.phase += uint32_t(heard) * increment;
                ended = true;
                break;
            }
            if (!ended)
                g.x = _mm_cvtss_f32(X);
        }
        for (; !ended && n < SYNTH_DSP_BLOCK; ++n)
            ended = !g.sample(work[n]);
        active += g.finish(grain, ended);
    }
    return active;
}

#else

int synth_dsp_fx_granular_processor::render_grains(float* work)
{
    return render_grains_reference(work);
}

#endif

void synth_dsp_fx_granular_processor::init(void* work)
{
    diffuser = static_cast<float*>(work);
    buffer = diffuser != nullptr ? diffuser + SYNTH_DSP_DIFFUSER_FLOATS : nullptr;
    if (diffuser != nullptr)
        std::memset(diffuser, 0, SYNTH_DSP_GRANULAR_WORK_SIZE);
    length = SYNTH_DSP_GRAIN_BUFFER_SAMPLES;
    write_position = 0;
    diffuser_position = 0;
    buffer_quiet = length;
    diffuser_quiet = SYNTH_DSP_DIFFUSER_FLOATS;
}

struct synth_dsp_granular_block_t
{
    float* bus;
    float* work;
    float f, b;
    uint32_t written; // the write position after the block
    synth_dsp_svf1_t highpass;
};

void synth_dsp_fx_granular_processor::process(const synth_dsp_fx_context_t* ctx)
{
    synth_dsp_granular_block_t block;
    if (!begin_block(ctx, block))
        return;
    alignas(16) float recorded[SYNTH_DSP_BLOCK];
    feedback(block, recorded);
    end_block(ctx, block, recorded);
}

bool synth_dsp_fx_granular_processor::begin_block(const synth_dsp_fx_context_t* ctx, synth_dsp_granular_block_t& block)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = p[1] == 0 ? ctx->main_bus : ctx->aux_bus;
    float* work = ctx->work[0];
    if (buffer == nullptr)
        return false; // no memory: the bus passes

    // 1. Levels.
    const float U = synth_dsp_param_unit(p[4], slots);
    const float f = synth_dsp_param_unit(p[6], slots);
    const float b = synth_dsp_param_unit(p[12], slots);
    shape = synth_dsp_smooth_step(shape, synth_dsp_param_unit(p[8], slots), SYNTH_DSP_BLOCK_SMOOTHING_96);
    diffusion = synth_dsp_smooth_step(diffusion, synth_dsp_param_unit(p[9], slots), SYNTH_DSP_BLOCK_SMOOTHING_48);
    const float pitch_value = synth_dsp_param_value(p[11], slots);
    const float g = pitch_value >= 127.0f ? 12.0f : 0.1875f * pitch_value - 12.0f;
    const float size_value = synth_dsp_param_value(p[5], slots);
    const float size_index = size_value >= 127.0f ? 128.0f : size_value;
    const bool random_mode = synth_dsp_param_value(p[7], slots) != 0.0f;
    const bool reverse = synth_dsp_param_value(p[10], slots) != 0.0f;

    // 2. Send.
    synth_dsp_smooth_copy(work, bus, send, synth_dsp_param_unit(p[2], slots), SYNTH_DSP_GAIN_SMOOTHING);

    // 5. Spawning, ready before the recording: a grain's start depends on where
    //    the block's recording ends, not on what it records. A density of 0
    //    starts no grain.
    const uint32_t written = (write_position + SYNTH_DSP_BLOCK) % length;
    const float overlap = float(grain_count) * f * f * f;
    const float chance = random_mode && overlap > 0.0f ? overlap / mean_size : -1.0f;
    if (random_mode)
        spawn_timer = -1000.0f;
    int free_count = 0;
    for (int i = 0; i < SYNTH_DSP_GRAINS; ++i)
        if (!grains[i].active)
            free_grains[free_count++] = uint8_t(i);
    uint32_t random[SYNTH_DSP_BLOCK];
    if (ctx->random_block != nullptr)
        std::memcpy(random, ctx->random_block, sizeof random);
    else
        nextSharedRandomBlock(random, SYNTH_DSP_BLOCK);
    float interval = overlap > 0.0f ? mean_size / overlap : 0.0f;
    const auto start_grain = [&](int l) {
        synth_dsp_grain_t& grain = grains[free_grains[--free_count]];
        const float ratio = synth_dsp_ratio(g + 128.0f);
        float d = synth_dsp_grain_size(size_index);
        if (ratio > 1.0f)
            d = std::fmin(d, 0.25f * float(length) * synth_dsp_ratio(128.0f - g));
        // From d x ratio samples behind the write position (position 0) to length - d (position 1).
        const int64_t back = int64_t(d * ratio + U * (float(length) - d * (1.0f + ratio)));
        int64_t start = (int64_t(length) + int64_t(written) + l - back - SYNTH_DSP_BLOCK) % int64_t(length);
        if (start < 0)
            start += length;
        const uint32_t s = uint32_t(d) & ~1u;
        const uint32_t increment = uint32_t(ratio * 65536.0f);
        grain.start = uint32_t(start);
        grain.phase = reverse ? increment * s : 0u;
        grain.increment = reverse ? -int32_t(increment) : int32_t(increment);
        grain.delay = uint32_t(l);
        grain.position = 0.0f;
        grain.step = 2.0f / float(s);

        // Envelope from the shape: sections cross-fade over their first 91 %.
        const float E3 = 3.0f * shape;
        const int j = E3 < 3.0f ? int(E3) : 3;
        const float t = E3 - float(j);
        float base = shape_gain[j + 1], knee = shape_knee[j + 1];
        if (t < crossfade_end)
        {
            base = shape_gain[j] + 1.1f * t * (shape_gain[j + 1] - shape_gain[j]);
            knee = shape_knee[j] + 1.1f * t * (shape_knee[j + 1] - shape_knee[j]);
        }
        grain.gain = power27(base);
        grain.knee = knee;
        grain.active = 1;
        mean_size += (d - mean_size) * mean_size_smoothing;
        interval = mean_size / overlap;
        spawn_timer = 0.0f;
    };

    // 5. (continued) The starts, sample by sample: they depend on where the
    //    block's recording ends, not on what it records.
    for (int l = 0; l < SYNTH_DSP_BLOCK; ++l)
    {
        spawn_timer += 1.0f;
        const float r = float(random[l]) * unsigned_random_scale;
        if (free_count != 0 && !(overlap <= 0.0f) && (spawn_timer >= interval || (active_count < overlap && r < chance)))
            start_grain(l);
    }

    // 3.-4. The feedback high-pass: 20 to 120 Hz.
    block.bus = bus;
    block.work = work;
    block.f = f;
    block.b = b;
    block.written = written;
    block.highpass = synth_dsp_svf1_highpass(synth_dsp_tan5(0.00041666668f + 0.0020833332f * b * b), 1.0f);
    return true;
}

bool synth_dsp_fx_granular_processor::feedback_at_rest() const
{
    return synth_dsp_rest_shortcuts && std::bit_cast<uint32_t>(highpass_s1) == 0 &&
           std::bit_cast<uint32_t>(highpass_s2) == 0 && synth_dsp_block_is_positive_zero(previous);
}

void synth_dsp_fx_granular_processor::feedback(const synth_dsp_granular_block_t& block, float* recorded)
{
    // The previous output through the high-pass, added to the sent bus.
    const float* work = block.work;
    const float b = block.b;
    // A previous block of +0 into states of +0 gives +0 at every sample and
    // leaves the states at +0 (each product of a state or an input is a
    // signed zero, and the input's and the sums' are +0).
    if (feedback_at_rest())
    {
        const float fed = b * 0.0f;
        for (int l = 0; l < SYNTH_DSP_BLOCK; ++l)
            recorded[l] = fed + work[l];
        return;
    }
    float s1 = highpass_s1, s2 = highpass_s2;
    for (int l = 0; l < SYNTH_DSP_BLOCK; ++l)
        recorded[l] = b * synth_dsp_svf1_step(block.highpass, s1, s2, previous[l]) + work[l];
    highpass_s1 = synth_dsp_flush(s1);
    highpass_s2 = synth_dsp_flush(s2);
}

void synth_dsp_fx_granular_processor::end_block(const synth_dsp_fx_context_t* ctx,
                                                const synth_dsp_granular_block_t& block, float* recorded)
{
    const uint8_t* p = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float* bus = block.bus;
    float* work = block.work;
    const float f = block.f;

    // 4. Soft-clipped, held to +-1 and recorded.
    synth_dsp_soft_clip_block(recorded); // within +-1
    // Up to the buffer's end, the rest from its start; the guard repeats the
    // first cells whenever the block wrote one of them. A block of +0 into a
    // buffer of +0 changes nothing.
    const bool recorded_zero = synth_dsp_block_is_positive_zero(recorded);
    const bool buffer_zero = buffer_quiet >= length;
    buffer_quiet = recorded_zero ? std::min(buffer_quiet + SYNTH_DSP_BLOCK, length) : 0u;
    const uint32_t wp = write_position;
    const uint32_t before_end = length - wp;
    if (!(synth_dsp_rest_shortcuts && recorded_zero && buffer_zero))
    {
        if (before_end >= SYNTH_DSP_BLOCK)
            std::memcpy(buffer + wp, recorded, sizeof(float) * SYNTH_DSP_BLOCK);
        else
        {
            std::memcpy(buffer + wp, recorded, sizeof(float) * before_end);
            std::memcpy(buffer, recorded + before_end, sizeof(float) * (SYNTH_DSP_BLOCK - before_end));
        }
        if (wp < SYNTH_DSP_GRAIN_BUFFER_GUARD || before_end < SYNTH_DSP_BLOCK)
            std::memcpy(buffer + length, buffer, sizeof(float) * SYNTH_DSP_GRAIN_BUFFER_GUARD);
    }
    write_position = block.written;

    // 6. Rendering: from a buffer of +0 every grain adds +0.
    const int active =
        synth_dsp_rest_shortcuts && buffer_quiet >= length ? advance_grains(work) : render_grains(work);

    // 7.-8. Normalised by the smoothed number of active grains.
    const float a = float(active);
    active_count = synth_dsp_flush(active_count + (a - active_count) * (a > active_count ? 0.9f : 0.2f));
    const float R = active_count > 2.0f ? 1.0f / std::sqrt(active_count - 1.0f) : 1.0f;
    const float target = (1.0f + (synth_dsp_clamp(2.0f * shape + 1.0f, 1.0f, 2.0f) - 1.0f) * f) * R;
    const auto gain_step = [target](float g) { return g + (target - g) * output_gain_rate; };
    float gain = output_gain;
    if (synth_dsp_step_fixed(gain, gain_step))
    {
        // Settled: the same gain at every sample.
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            work[n] *= gain;
    }
    else
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            gain = gain_step(gain);
            work[n] *= gain;
        }
        output_gain = gain;
    }

    // 9. Diffuser. A block of +0 into a ring of +0 writes +0 at every stage
    //    and gives +0, which the soft clip keeps: only the position moves.
    const bool input_zero = synth_dsp_block_is_positive_zero(work);
    if (synth_dsp_rest_shortcuts && input_zero && diffuser_quiet >= SYNTH_DSP_DIFFUSER_FLOATS)
        diffuser_position = (diffuser_position - SYNTH_DSP_BLOCK) & diffuser_mask;
    else
    {
        diffuse(work, diffusion);
        diffuser_quiet = input_zero && diffuser_wrote_zeros(diffuser, diffuser_position)
                             ? std::min(diffuser_quiet + SYNTH_DSP_BLOCK, SYNTH_DSP_DIFFUSER_FLOATS)
                             : 0u;
        // 10. Soft clip.
        synth_dsp_soft_clip_block(work);
    }

    // 11. Kept for the feedback; dry/wet.
    std::memcpy(previous, work, sizeof previous);
    synth_dsp_smooth_mix(bus, work, mix, synth_dsp_param_unit(p[3], slots), SYNTH_DSP_GAIN_SMOOTHING);
}

// ---- lanes -------------------------------------------------------------------------------------

// Alone, a voice's feedback high-pass waits on its own states at every sample;
// side by side the voices' steps share one chain. Every lane runs the scalar
// step's arithmetic in its order; a voice whose high-pass rests takes its
// shortcut as process() does.
template <class V>
void synth_dsp_fx_granular_processor::lanes(synth_dsp_fx* const* fx, const synth_dsp_fx_context_t* const* ctx,
                                            int count)
{
    constexpr int W = V::width;
    synth_dsp_fx_granular_processor* g[W];
    synth_dsp_granular_block_t blocks[W];
    bool started[W] = {}, rests[W] = {};
    int moving = 0;
    for (int k = 0; k < count; ++k)
    {
        g[k] = static_cast<synth_dsp_fx_granular_processor*>(fx[k]);
        started[k] = g[k]->begin_block(ctx[k], blocks[k]);
        rests[k] = started[k] && g[k]->feedback_at_rest();
        moving += started[k] && !rests[k];
    }
    alignas(16) float recorded[W][SYNTH_DSP_BLOCK];
    if (moving > 1)
    {
        // Lanes past the group's and of voices that skip the filter repeat a moving voice's.
        int first = 0;
        while (!started[first] || rests[first])
            ++first;
        alignas(32) float c[12][W];
        const float* previous[W];
        const float* work[W];
        for (int k = 0; k < W; ++k)
        {
            const int j = k < count && started[k] && !rests[k] ? k : first;
            const synth_dsp_svf1_t& h = blocks[j].highpass;
            const float values[12] = {h.a11, h.a12, h.b1, h.a21, h.a22, h.b2, h.o1, h.o2, h.o0, blocks[j].b,
                                      g[j]->highpass_s1, g[j]->highpass_s2};
            for (int i = 0; i < 12; ++i)
                c[i][k] = values[i];
            previous[k] = g[j]->previous;
            work[k] = blocks[j].work;
        }
        const V a11 = V::load(c[0]), a12 = V::load(c[1]), b1 = V::load(c[2]), a21 = V::load(c[3]);
        const V a22 = V::load(c[4]), b2 = V::load(c[5]), o1 = V::load(c[6]), o2 = V::load(c[7]);
        const V o0 = V::load(c[8]), b = V::load(c[9]);
        V s1 = V::load(c[10]), s2 = V::load(c[11]);
        alignas(32) float out[W];
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            const V x = synth_dsp_gather<V>(previous, n);
            const V y = o1 * s1 + o2 * s2 + o0 * x;
            const V t1 = a11 * s1 + a12 * s2;
            const V t2 = a21 * s1 + a22 * s2;
            s1 = t1 + b1 * x;
            s2 = t2 + b2 * x;
            (b * y + synth_dsp_gather<V>(work, n)).store(out);
            for (int k = 0; k < count; ++k)
                recorded[k][n] = out[k];
        }
        s1.store(c[10]);
        s2.store(c[11]);
        for (int k = 0; k < count; ++k)
            if (started[k] && !rests[k])
            {
                g[k]->highpass_s1 = synth_dsp_flush(c[10][k]);
                g[k]->highpass_s2 = synth_dsp_flush(c[11][k]);
            }
    }
    for (int k = 0; k < count; ++k)
    {
        if (!started[k])
            continue;
        if (rests[k] || moving == 1)
            g[k]->feedback(blocks[k], recorded[k]);
        g[k]->end_block(ctx[k], blocks[k], recorded[k]);
    }
}

SYNTH_DSP_BASELINE_LANE_FORMS(synth_dsp_fx_granular_processor, synth_dsp_fx, synth_dsp_fx_context_t)
