#include "engine/dsp/string_voice.h"

#include "engine/dsp/resonator_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/lane_blocks.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/smoothing.h"
#include "engine/dsp/svf.h"
#include "engine/dsp/synth_dsp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <utility>

namespace
{

constexpr uint32_t delay_mask = SYNTH_DSP_STRING_DELAY_FLOATS - 1;
constexpr uint32_t dispersion_mask = SYNTH_DSP_STRING_DISPERSION_FLOATS - 1;
static_assert((SYNTH_DSP_STRING_DELAY_FLOATS & delay_mask) == 0 &&
                  (SYNTH_DSP_STRING_DISPERSION_FLOATS & dispersion_mask) == 0,
              "both lines are addressed with masks");

constexpr float loop_r = 2.0f;            // the loop and excitation lowpasses have Q = 0.5
// Period, pickup and loop delay move by this per string step: its powers.
constexpr synth_dsp_powers_t step_powers = synth_dsp_powers_of(0.9305503);
constexpr float d_smoothing = 0.8709245f;    // per block
// The longest period leaves the read room for the DC blocker's lead, which
// lengthens the read by a few steps.
constexpr float shortest_period = 4.0f, longest_period = 1008.0f;
constexpr float loop_limit = 20.0f;
constexpr float dc_corner_share = 0.01f; // the DC blocker's corner over the fundamental
constexpr float random_scale = 4.656612873e-10f; // 2^-31
// Loop reads stay within the line: the Hermite read needs one sample on each
// side, and nothing is read from the cell about to be written.
constexpr float shortest_read = 2.0f, longest_read = 1020.0f;

// The line value written t + f steps before the step at `base` (base + 1 is
// one step ago), linearly interpolated.
inline float read_linear(const float* line, uint32_t base, uint32_t t, float f)
{
    const float x0 = line[(base + t) & delay_mask];
    const float x1 = line[(base + t + 1) & delay_mask];
    return x0 + (x1 - x0) * f;
}

// The same by 4-point cubic Hermite interpolation between delays t - 1 and
// t + 2 (t at least 1).
inline float read_hermite(const float* line, uint32_t base, uint32_t t, float f)
{
    const float xm1 = line[(base + t - 1) & delay_mask];
    const float x0 = line[(base + t) & delay_mask];
    const float x1 = line[(base + t + 1) & delay_mask];
    const float x2 = line[(base + t + 2) & delay_mask];
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * f + c2) * f + c1) * f + x0;
}

// `count` shared random values: the next ones of *drawn (which moves past
// them) where the caller drew them ahead, else drawn here into `random`.
const uint32_t* take_draws(uint32_t* random, const uint32_t** drawn, int count)
{
    if (drawn == nullptr || *drawn == nullptr)
    {
        nextSharedRandomBlock(random, uint32_t(count));
        return random;
    }
    const uint32_t* taken = *drawn;
    *drawn += count;
    return taken;
}

// The structure's nonlinearity z.
inline float structure_nonlinearity(float b)
{
    return 0.7f * b + 0.24f > 0.26f ? 0.945945f * b - 0.027027f : 0.0f;
}

// The depth of the loop length's random jitter at nonlinearity z (0: none).
inline float jitter_depth_of(float z)
{
    return z > 0.75f ? 0.1f * (4.0f * z - 3.0f) * (4.0f * z - 3.0f) : 0.0f;
}

// The string steps per output sample at fundamental a (1 from about 47 Hz up).
inline float step_rate(float a, float& P)
{
    P = synth_dsp_clamp(1.0f / a, shortest_period, longest_period);
    const float u = P * a;
    return u >= 0.9999f ? 1.0f : u;
}

// The block's steps from phase `phase` at rate u, and which samples step.
inline int count_steps(float phase, float u, bool* stepping)
{
    if (u == 1.0f && phase == 1.0f)
    {
        // One step per sample: the phase goes to 2 and back to 1 each time.
        std::fill(stepping, stepping + SYNTH_DSP_BLOCK, true);
        return SYNTH_DSP_BLOCK;
    }
    int steps = 0;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        phase += u;
        stepping[n] = phase > 1.0f;
        if (stepping[n])
        {
            phase -= 1.0f;
            ++steps;
        }
    }
    return steps;
}

// Noise burst and excitation lowpass into `work`, then the input added.
void excitation(synth_dsp_string_voice_t* v, const float* input, float* work, const uint32_t** drawn)
{
    const int count = v->burst_remaining < uint64_t(SYNTH_DSP_BLOCK) ? int(v->burst_remaining) : SYNTH_DSP_BLOCK;
    v->burst_remaining -= uint64_t(count);
    const bool ringing = v->excitation_s1 != 0.0f || v->excitation_s2 != 0.0f;
    if (count == 0 && !ringing)
    {
        std::memcpy(work, input, sizeof(float) * SYNTH_DSP_BLOCK);
        return;
    }
    uint32_t block[SYNTH_DSP_BLOCK];
    const uint32_t* random = take_draws(block, drawn, count);
    for (int n = 0; n < count; ++n)
        work[n] = (float(random[n]) * random_scale - 1.0f) * v->burst_level;
    for (int n = count; n < SYNTH_DSP_BLOCK; ++n)
        work[n] = 0.0f;
    const synth_dsp_svf1_t c = synth_dsp_svf1_lowpass(v->excitation_g, v->excitation_r);
    float s1 = v->excitation_s1, s2 = v->excitation_s2;
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        work[n] = synth_dsp_svf1_step(c, s1, s2, work[n]) + input[n];
    v->excitation_s1 = synth_dsp_flush(s1);
    v->excitation_s2 = synth_dsp_flush(s2);
}

// What a string step changes, held in registers over the block.
struct loop_state_t
{
    float* line;
    float* all; // dispersion line
    uint32_t w, aw;
    float current, previous;
    float dc_in, dc_out;
    float s1, s2;
};

// What the block planned for each step, and the loop's constants.
struct step_plan_t
{
    const int32_t* read_delay;
    const float* read_fraction;
    const int32_t* allpass_delay;
    const int32_t* pickup_delay;
    const float* pickup_fraction;
    synth_dsp_svf1_t loop;
    float kappa;
    float dc;
};

// String step k with excitation sample x: the loop read (through the
// dispersion allpass or by Hermite interpolation), the clamp, the DC blocker,
// the loop lowpass, the write and the pickup. Returns the output sample
// interpolated at `phase` between the last two pickup values.
template <bool Dispersed>
inline float string_step(loop_state_t& st, const step_plan_t& plan, int k, float x, float phase)
{
    float read;
    if constexpr (Dispersed)
    {
        read = read_linear(st.line, st.w, uint32_t(plan.read_delay[k]), plan.read_fraction[k]);
        const float a1 = st.all[(st.aw + uint32_t(plan.allpass_delay[k])) & dispersion_mask];
        const float t = synth_dsp_flush(read + plan.kappa * a1);
        st.all[st.aw] = t;
        st.aw = (st.aw - 1) & dispersion_mask;
        read = a1 - plan.kappa * t;
    }
    else
    {
        read = read_hermite(st.line, st.w, uint32_t(plan.read_delay[k]), plan.read_fraction[k]);
    }
    const float y = synth_dsp_clamp(read + x, -loop_limit, loop_limit);
    st.dc_out = y - st.dc_in + plan.dc * st.dc_out;
    st.dc_in = y;
    const float l = synth_dsp_flush(synth_dsp_svf1_step(plan.loop, st.s1, st.s2, st.dc_out));
    st.line[st.w] = l;
    st.previous = st.current;
    // The pickup: the loop signal (pickup x period - 1) steps earlier, 0 being l itself.
    st.current = l - read_linear(st.line, st.w, uint32_t(plan.pickup_delay[k]), plan.pickup_fraction[k]);
    st.w = (st.w - 1) & delay_mask;
    return st.previous + (st.current - st.previous) * phase;
}

} // namespace

void synth_dsp_string_voice_attach(synth_dsp_string_voice_t* v, void* work)
{
    float* lines = static_cast<float*>(work);
    v->delay_line = lines;
    v->dispersion_line = lines != nullptr ? lines + SYNTH_DSP_STRING_DELAY_FLOATS : nullptr;
    v->delay_index = 0;
    v->dispersion_index = 0;
    synth_dsp_string_voice_clear(v);
}

void synth_dsp_string_voice_clear(synth_dsp_string_voice_t* v)
{
    if (v->delay_line != nullptr)
        std::memset(v->delay_line, 0, sizeof(float) * SYNTH_DSP_STRING_DELAY_FLOATS);
    if (v->dispersion_line != nullptr)
        std::memset(v->dispersion_line, 0, sizeof(float) * SYNTH_DSP_STRING_DISPERSION_FLOATS);
    v->excitation_s1 = v->excitation_s2 = 0.0f;
    v->burst_remaining = 0;
}

namespace
{

// The phase delay, in string steps, of the loop lowpass (coefficient g, Q =
// 0.5) and the DC blocker (pole r) at the fundamental of a period of P steps.
// The lowpass is the bilinear image of two real poles at its cutoff: at the
// fundamental it turns the phase by 2 atan(tan(pi f) / g). The blocker
// (1 - 1/z) / (1 - r/z) leads it.
float loop_filters_delay(float P, float g, float r)
{
    const double w = 2.0 * std::numbers::pi / double(P);
    const double lowpass = 2.0 * std::atan(std::tan(0.5 * w) / double(g));
    const double blocker =
        0.5 * (std::numbers::pi - w) - std::atan2(double(r) * std::sin(w), 1.0 - double(r) * std::cos(w));
    return float((lowpass - blocker) / w);
}

// The phase delay per tap of the dispersion allpass (z^-N - k) / (1 - k z^-N)
// at the fundamental of a period of P steps, for the whole taps of a line of
// `taps` (1 for a line shorter than one tap): what the loop read is
// shortened by for each tap the allpass delays.
float allpass_delay_per_tap(float P, float k, float taps)
{
    const double n = taps >= 1.0f ? std::floor(double(taps)) : 1.0;
    const double x = 2.0 * std::numbers::pi * n / double(P);
    const double turned = x - 2.0 * std::atan2(-double(k) * std::sin(x), 1.0 - double(k) * std::cos(x));
    return float(turned / x);
}

// The float just below 4: x >= 4 is x > below_four, with lanes' comparisons.
constexpr float below_four = std::bit_cast<float>(std::bit_cast<uint32_t>(4.0f) - 1u);

// What one voice's block planned before its string steps: the excitation,
// the steps' read positions and the loop's constants.
struct block_plan_t
{
    alignas(16) int32_t read_delay[SYNTH_DSP_BLOCK], allpass_delay[SYNTH_DSP_BLOCK], pickup_delay[SYNTH_DSP_BLOCK];
    alignas(16) int32_t dispersed[SYNTH_DSP_BLOCK]; // all ones where the step is dispersed
    alignas(16) float read_fraction[SYNTH_DSP_BLOCK], pickup_fraction[SYNTH_DSP_BLOCK];
    bool stepping[SYNTH_DSP_BLOCK];
    int steps;
    bool every_sample; // 48 steps, all dispersed or none: the phase stays as it is
    float u;
    synth_dsp_svf1_t loop;
    float kappa;
};

// The block's first part, up to the string steps: the strike, the excitation
// in `work`, the smoothed controls and every step's read positions in `plan`.
// Returns false for a voice without lines (which renders silence).
template <class V>
bool plan_block(synth_dsp_string_voice_t* v, const float* input, float* work, block_plan_t& plan, float a, float b,
                float c, float d, float e, float s, const uint32_t** drawn)
{
    using I = typename V::ints;
    if (v->delay_line == nullptr || v->dispersion_line == nullptr)
        return false;

    // 1. A strike: a noise burst one period long through a lowpass that opens
    //    with the strike's level and the brightness.
    if (s != 0.0f)
    {
        float m = 4.0f * a * s * synth_dsp_ratio(92.0f + 72.0f * c * (2.0f - c));
        if (!(m < 0.499f))
            m = 0.499f;
        v->excitation_g = synth_dsp_tan5(m);
        v->excitation_r = loop_r;
        v->excitation_inverse = 1.0f / (1.0f + v->excitation_g * (loop_r + v->excitation_g));
        const float period = 1.0f / a;
        v->burst_remaining = period > 0.0f && period < 1.0e6f ? uint64_t(period) : 0;
        v->burst_level = s;
        v->smoothed_d = 1.0f;
    }

    // 2. Excitation.
    excitation(v, input, work, drawn);

    // 3.-4. Nonlinearity from the structure; the damping's complement smoothed.
    const float z = structure_nonlinearity(b);
    v->smoothed_d = d + (v->smoothed_d - d) * d_smoothing;
    const float o = v->smoothed_d * c;

    // 5. Period in string steps and the step rate; below about 47 Hz the
    //    string steps less than once per sample.
    float P;
    const float u = step_rate(a, P);
    if (u == 1.0f)
        v->step_phase = 1.0f;

    // 6. Pickup position.
    const float p = std::fmax(0.5f - 0.98f * std::fabs(e - 0.5f), 0.02f);

    // 7. Loop cutoff, semitones above the fundamental.
    float o2 = o * o;
    const float semitones = std::fmin(24.0f + 24.0f * o2 + 48.0f * d * d, 84.0f);
    float L = std::fmin(a * synth_dsp_ratio(128.0f + semitones), 0.499f);
    if (d > 0.95f)
    {
        const float A = 20.0f * d - 19.0f;
        o2 += (1.0f - o2) * A;
        L += (0.4999f - L) * A;
    }
    v->loop_g = synth_dsp_tan5(L);
    v->loop_r = loop_r;
    v->loop_inverse = 1.0f / (1.0f + v->loop_g * (loop_r + v->loop_g));
    const synth_dsp_svf1_t loop = synth_dsp_svf1_lowpass(v->loop_g, loop_r);

    // 8. The DC blocker's corner lies at a hundredth of the fundamental: its
    //    phase lead, which shortens the loop for the fundamental alone, is
    //    the same small share of every period (2.75 cents), so the
    //    compensation below leaves no overtone more than that under its
    //    multiple. The loop is shortened by what its filters delay the
    //    fundamental: the lowpass (as set, its cutoff held below the Nyquist
    //    frequency) and the blocker, whose lead lengthens it.
    // 9. Dispersion, its length compensation, and jitter.
    const float w2 = (2.0f - z) * z;
    const float dispersion = 0.225f * w2;
    const float kappa = -0.618f * z / (std::fabs(z) + 0.15f);
    // Both compensations depend on the period, the lowpass and the structure
    // alone: a held note keeps them.
    if (P != v->tuned_period || v->loop_g != v->tuned_g || z != v->tuned_z)
    {
        v->dc_coefficient = 1.0f - dc_corner_share * (2.0f * float(std::numbers::pi)) / P;
        v->tuned_lambda = 1.0f - loop_filters_delay(P, v->loop_g, v->dc_coefficient) / P;
        v->tuned_compensation =
            kappa != 0.0f ? allpass_delay_per_tap(P, kappa, dispersion * v->tuned_lambda * P) : 1.0f;
        v->tuned_period = P;
        v->tuned_g = v->loop_g;
        v->tuned_z = z;
    }
    const float lambda = v->tuned_lambda;
    const float compensation = v->tuned_compensation;
    const float jitter_depth = jitter_depth_of(z);
    const float jitter_smoothing = 0.94f * o2 * o2 + 0.06f;

    // 10. Per output sample, at most one string step. The steps' read
    //     positions do not depend on the signal in the loop: they are planned
    //     for the whole block first, so the loop itself is only the signal's
    //     recursion.
    const int steps = count_steps(v->step_phase, u, plan.stepping);

    // Period, pickup and loop-delay factor move toward their targets by
    // step_smoothing per step, in closed form, four steps at a time (all 48
    // are planned: the steps past the last are never read). The jitter, a
    // smoothed random value, only counts when it has a depth; without one it
    // rests and draws nothing from the shared table.
    alignas(16) float period[SYNTH_DSP_BLOCK], pickup[SYNTH_DSP_BLOCK], scale[SYNTH_DSP_BLOCK];
    {
        const float dp = v->period - P, dq = v->pickup - p, df = v->loop_delay_factor - lambda;
        for (int k = 0; k < SYNTH_DSP_BLOCK; k += 4)
        {
            const V c = V::load(step_powers.p + k);
            const V per = P + dp * c;
            per.store(period + k);
            (p + dq * c).store(pickup + k);
            // The read (M steps back) and the loop lowpass's phase delay
            // (1 - factor periods) make up one whole period.
            ((lambda + df * c) * per).store(scale + k);
        }
        if (steps > 0)
        {
            v->period = period[steps - 1];
            v->pickup = pickup[steps - 1];
            v->loop_delay_factor = lambda + df * step_powers.p[steps - 1];
        }
    }
    if (jitter_depth > 0.0f)
    {
        uint32_t block[SYNTH_DSP_BLOCK];
        const uint32_t* random = take_draws(block, drawn, steps);
        // The smoothing's recursion alone, then the scale of every step.
        alignas(16) float jitters[SYNTH_DSP_BLOCK];
        float jitter = v->jitter;
        for (int k = 0; k < steps; ++k)
        {
            const float target = float(random[k]) * random_scale - 1.5f;
            jitter = target + (jitter - target) * jitter_smoothing;
            jitters[k] = jitter;
        }
        v->jitter = jitter;
        for (int k = 0; k < steps; ++k)
            scale[k] *= jitters[k] * jitter_depth + 1.0f;
    }

    // Read positions: with dispersion, a linear read shortened by the
    // allpass's delay; without, a Hermite read. Every delay lies within
    // 0..1,020, so truncation to int32 is its whole part.
    int32_t* read_delay = plan.read_delay;
    int32_t* allpass_delay = plan.allpass_delay;
    int32_t* pickup_delay = plan.pickup_delay;
    int32_t* dispersed = plan.dispersed;
    float* read_fraction = plan.read_fraction;
    float* pickup_fraction = plan.pickup_fraction;
    for (int k = 0; k < steps; k += 4)
    {
        const V M = V::load(scale + k);
        const V N = dispersion * M;
        const V shortened = M - compensation * V::from_ints(N.truncated());
        // x >= 4 is x > the float below 4 (and false for NaN, as >= is).
        const I is_dispersed = (N > below_four) & (shortened > below_four);
        is_dispersed.store(dispersed + k);
        const V D = synth_dsp_clamp4(select(is_dispersed, shortened, M), shortest_read, longest_read);
        const I whole = D.truncated();
        whole.store(read_delay + k);
        (D - V::from_ints(whole)).store(read_fraction + k);
        (is_dispersed & N.truncated()).store(allpass_delay + k);
        const V E = synth_dsp_clamp4(V::load(pickup + k) * V::load(period + k) - 1.0f, 0.0f, longest_read);
        const I pickup_whole = E.truncated();
        pickup_whole.store(pickup_delay + k);
        (E - V::from_ints(pickup_whole)).store(pickup_fraction + k);
    }

    // Only a block of 48 steps asks whether they are all alike: without a
    // branch per step.
    int32_t unlike = 0;
    if (steps == SYNTH_DSP_BLOCK)
        for (int k = 1; k < SYNTH_DSP_BLOCK; ++k)
            unlike |= dispersed[k] ^ dispersed[0];
    plan.steps = steps;
    plan.every_sample = steps == SYNTH_DSP_BLOCK && unlike == 0;
    plan.u = u;
    plan.loop = loop;
    plan.kappa = kappa;
    return true;
}

// A block of +0 into a string at rest: both lines and every state of the
// loop +0. A read then gives a signed zero, the sum with the excitation's +0
// is +0, the DC blocker keeps +0, and the lowpass (its coefficients finite,
// those of the input not negative) takes +0 to +0 and keeps its states there;
// the dispersion allpass passes +0 between lines of +0, the pickup's
// difference is +0 and so is every output sample. Only the lines' indices and
// the step phase move, as the whole block moves them. False where the block
// is not so.
bool run_block_at_rest(synth_dsp_string_voice_t* v, const float* work, float* output, const block_plan_t& bp)
{
    const auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
    const auto finite = [&](float x) { return (bits(x) & 0x7fffffffu) < 0x7f800000u; };
    const synth_dsp_svf1_t& c = bp.loop;
    if (!synth_dsp_rest_shortcuts ||
        (bits(v->current_output) | bits(v->previous_output) | bits(v->dc_input) | bits(v->dc_output) |
         bits(v->loop_s1) | bits(v->loop_s2)) != 0 ||
        !synth_dsp_block_is_positive_zero(work))
        return false;
    for (float x : {c.a11, c.a12, c.a21, c.a22, c.o1, c.o2, bp.kappa, v->dc_coefficient, bp.u, v->step_phase})
        if (!finite(x))
            return false;
    if (bits(c.b1) >= 0x7f800000u || bits(c.b2) >= 0x7f800000u || bits(c.o0) >= 0x7f800000u)
        return false;
    uint32_t line = 0;
    for (uint32_t i = 0; i < SYNTH_DSP_STRING_DELAY_FLOATS; ++i)
        line |= bits(v->delay_line[i]);
    for (uint32_t i = 0; i < SYNTH_DSP_STRING_DISPERSION_FLOATS; ++i)
        line |= bits(v->dispersion_line[i]);
    if (line != 0)
        return false;
    int dispersed = 0;
    for (int k = 0; k < bp.steps; ++k)
        dispersed += bp.dispersed[k] != 0;
    if (!bp.every_sample)
    {
        float phase = v->step_phase;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            phase += bp.u;
            if (bp.stepping[n])
                phase -= 1.0f;
        }
        v->step_phase = phase;
    }
    v->delay_index = (uint32_t(v->delay_index) - uint32_t(bp.steps)) & delay_mask;
    v->dispersion_index = (uint32_t(v->dispersion_index) - uint32_t(dispersed)) & dispersion_mask;
    std::memset(output, 0, sizeof(float) * SYNTH_DSP_BLOCK);
    return true;
}

// The block's string steps as planned, and the voice's states kept.
void run_block(synth_dsp_string_voice_t* v, const float* work, float* output, const block_plan_t& bp)
{
    if (run_block_at_rest(v, work, output, bp))
        return;
    const float u = bp.u;
    const bool* stepping = bp.stepping;
    const int32_t* dispersed = bp.dispersed;
    loop_state_t st{v->delay_line,
                    v->dispersion_line,
                    uint32_t(v->delay_index) & delay_mask,
                    uint32_t(v->dispersion_index) & dispersion_mask,
                    v->current_output,
                    v->previous_output,
                    v->dc_input,
                    v->dc_output,
                    v->loop_s1,
                    v->loop_s2};
    const step_plan_t plan{bp.read_delay,     bp.read_fraction, bp.allpass_delay, bp.pickup_delay,
                           bp.pickup_fraction, bp.loop,          bp.kappa,         v->dc_coefficient};
    float phase = v->step_phase;
    if (bp.every_sample)
    {
        // Every sample steps (notes from about 47 Hz up): the phase stays at 1.
        if (dispersed[0])
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                output[n] = string_step<true>(st, plan, n, work[n], 1.0f);
        else
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                output[n] = string_step<false>(st, plan, n, work[n], 1.0f);
    }
    else
    {
        int k = 0;
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
        {
            phase += u;
            if (stepping[n])
            {
                phase -= 1.0f;
                output[n] = dispersed[k] ? string_step<true>(st, plan, k, work[n], phase)
                                         : string_step<false>(st, plan, k, work[n], phase);
                ++k;
            }
            else
            {
                output[n] = st.previous + (st.current - st.previous) * phase;
            }
        }
    }

    v->delay_index = st.w;
    v->dispersion_index = st.aw;
    v->step_phase = phase;
    v->current_output = st.current;
    v->previous_output = st.previous;
    v->dc_input = synth_dsp_flush(st.dc_in);
    v->dc_output = synth_dsp_flush(st.dc_out);
    v->loop_s1 = synth_dsp_flush(st.s1);
    v->loop_s2 = synth_dsp_flush(st.s2);
}

template <class V>
void render(synth_dsp_string_voice_t* v, const float* input, float* work, float* output, float a, float b, float c,
            float d, float e, float s, const uint32_t** drawn)
{
    block_plan_t plan;
    if (!plan_block<V>(v, input, work, plan, a, b, c, d, e, s, drawn))
    {
        std::memset(output, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        return;
    }
    run_block(v, work, output, plan);
}

alignas(16) constexpr float silence[SYNTH_DSP_BLOCK] = {};

// V's lanes filled lane by lane: lane j is f(j).
template <class V, class F>
inline V lanes_of(F f)
{
    return [&]<int... J>(std::integer_sequence<int, J...>) { return V::set(f(J)...); }(
        std::make_integer_sequence<int, V::width>{});
}

// |x| below the flush level is 0, lane by lane (synth_dsp_flush).
template <class V>
inline V flush_lanes(V x)
{
    return select((x < V::splat(SYNTH_DSP_FLUSH_LEVEL)) & (V::splat(-SYNTH_DSP_FLUSH_LEVEL) < x), V::zero(), x);
}

// Four line values in a row, delays t .. t + 3 before the step at `base`
// (masked), as one run of memory: in the line where they lie in a row, else
// copied into `wrapped`.
inline const float* run_of_four(const float* line, uint32_t base, uint32_t t, float* wrapped)
{
    const uint32_t i = (base + t) & delay_mask;
    if (i <= delay_mask - 3) [[likely]]
        return line + i;
    for (uint32_t m = 0; m < 4; ++m)
        wrapped[m] = line[(base + t + m) & delay_mask];
    return wrapped;
}

// V::width voices' blocks in which every sample steps, all dispersed or all
// not, side by side: lane j runs voice j's string steps as run_block() would,
// with the same operations in the same order. Each voice has its own lines:
// a lane's neighbouring line values are one run of memory, and the lanes'
// runs are loaded and transposed together. The excitation, the fractions and
// the output move between the voices' blocks and lane-major rows once a block.
template <class V, bool Dispersed>
void run_lanes(synth_dsp_string_voice_t* const* v, const float* const* work, float* const* output,
               const block_plan_t* const* bp)
{
    constexpr int W = V::width;
    float* line[W];
    float* all[W];
    uint32_t w[W], aw[W];
    const int32_t* read_delay[W];
    const int32_t* allpass_delay[W];
    const int32_t* pickup_delay[W];
    const float* read_fraction[W];
    const float* pickup_fraction[W];
    for (int j = 0; j < W; ++j)
    {
        line[j] = v[j]->delay_line;
        all[j] = v[j]->dispersion_line;
        w[j] = uint32_t(v[j]->delay_index) & delay_mask;
        aw[j] = uint32_t(v[j]->dispersion_index) & dispersion_mask;
        read_delay[j] = bp[j]->read_delay;
        allpass_delay[j] = bp[j]->allpass_delay;
        pickup_delay[j] = bp[j]->pickup_delay;
        read_fraction[j] = bp[j]->read_fraction;
        pickup_fraction[j] = bp[j]->pickup_fraction;
    }
    alignas(32) float xs[SYNTH_DSP_BLOCK][W], fs[SYNTH_DSP_BLOCK][W], pfs[SYNTH_DSP_BLOCK][W], ys[SYNTH_DSP_BLOCK][W];
    synth_dsp_blocks_to_lanes<V>(work, xs);
    synth_dsp_blocks_to_lanes<V>(read_fraction, fs);
    synth_dsp_blocks_to_lanes<V>(pickup_fraction, pfs);
    const V o1 = lanes_of<V>([&](int j) { return bp[j]->loop.o1; });
    const V o2 = lanes_of<V>([&](int j) { return bp[j]->loop.o2; });
    const V o0 = lanes_of<V>([&](int j) { return bp[j]->loop.o0; });
    const V a11 = lanes_of<V>([&](int j) { return bp[j]->loop.a11; });
    const V a12 = lanes_of<V>([&](int j) { return bp[j]->loop.a12; });
    const V a21 = lanes_of<V>([&](int j) { return bp[j]->loop.a21; });
    const V a22 = lanes_of<V>([&](int j) { return bp[j]->loop.a22; });
    const V b1 = lanes_of<V>([&](int j) { return bp[j]->loop.b1; });
    const V b2 = lanes_of<V>([&](int j) { return bp[j]->loop.b2; });
    const V kappa = lanes_of<V>([&](int j) { return bp[j]->kappa; });
    const V dc = lanes_of<V>([&](int j) { return v[j]->dc_coefficient; });
    V current = lanes_of<V>([&](int j) { return v[j]->current_output; });
    V previous = lanes_of<V>([&](int j) { return v[j]->previous_output; });
    V dc_in = lanes_of<V>([&](int j) { return v[j]->dc_input; });
    V dc_out = lanes_of<V>([&](int j) { return v[j]->dc_output; });
    V s1 = lanes_of<V>([&](int j) { return v[j]->loop_s1; });
    V s2 = lanes_of<V>([&](int j) { return v[j]->loop_s2; });
    alignas(32) float out[W];
    alignas(16) float wrapped[W][4];
    const float* from[W];
    for (int k = 0; k < SYNTH_DSP_BLOCK; ++k)
    {
        const V f = V::load(fs[k]);
        V read;
        if constexpr (Dispersed)
        {
            for (int j = 0; j < W; ++j)
                from[j] = run_of_four(line[j], w[j], uint32_t(read_delay[j][k]), wrapped[j]);
            V x0, x1, unused2, unused3;
            synth_dsp_lanes_load4<V>(from, x0, x1, unused2, unused3);
            read = x0 + (x1 - x0) * f;
            const V a1 =
                lanes_of<V>([&](int j) { return all[j][(aw[j] + uint32_t(allpass_delay[j][k])) & dispersion_mask]; });
            const V t = flush_lanes(read + kappa * a1);
            t.store(out);
            for (int j = 0; j < W; ++j)
            {
                all[j][aw[j]] = out[j];
                aw[j] = (aw[j] - 1) & dispersion_mask;
            }
            read = a1 - kappa * t;
        }
        else
        {
            // Delays t - 1 .. t + 2 (t at least 2: the cell about to be written is not among them).
            for (int j = 0; j < W; ++j)
                from[j] = run_of_four(line[j], w[j], uint32_t(read_delay[j][k]) - 1, wrapped[j]);
            V xm1, x0, x1, x2;
            synth_dsp_lanes_load4<V>(from, xm1, x0, x1, x2);
            const V c1 = 0.5f * (x1 - xm1);
            const V c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
            const V c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
            read = ((c3 * f + c2) * f + c1) * f + x0;
        }
        const V x = V::load(xs[k]);
        const V y = synth_dsp_clamp4(read + x, -loop_limit, loop_limit);
        dc_out = y - dc_in + dc * dc_out;
        dc_in = y;
        const V lowpass = o1 * s1 + o2 * s2 + o0 * dc_out;
        const V t1 = a11 * s1 + a12 * s2;
        const V t2 = a21 * s1 + a22 * s2;
        s1 = t1 + b1 * dc_out;
        s2 = t2 + b2 * dc_out;
        const V l = flush_lanes(lowpass);
        l.store(out);
        for (int j = 0; j < W; ++j)
            line[j][w[j]] = out[j];
        previous = current;
        // Read after the write: the pickup's delay 0 is l itself.
        for (int j = 0; j < W; ++j)
            from[j] = run_of_four(line[j], w[j], uint32_t(pickup_delay[j][k]), wrapped[j]);
        V p0, p1, unused2, unused3;
        synth_dsp_lanes_load4<V>(from, p0, p1, unused2, unused3);
        const V pf = V::load(pfs[k]);
        current = l - (p0 + (p1 - p0) * pf);
        for (int j = 0; j < W; ++j)
            w[j] = (w[j] - 1) & delay_mask;
        (previous + (current - previous) * 1.0f).store(ys[k]);
    }
    synth_dsp_lanes_to_blocks<V>(ys, output);
    alignas(32) float keep[6][W];
    current.store(keep[0]);
    previous.store(keep[1]);
    flush_lanes(dc_in).store(keep[2]);
    flush_lanes(dc_out).store(keep[3]);
    flush_lanes(s1).store(keep[4]);
    flush_lanes(s2).store(keep[5]);
    for (int j = 0; j < W; ++j)
    {
        v[j]->delay_index = w[j];
        v[j]->dispersion_index = aw[j];
        v[j]->current_output = keep[0][j];
        v[j]->previous_output = keep[1][j];
        v[j]->dc_input = keep[2][j];
        v[j]->dc_output = keep[3][j];
        v[j]->loop_s1 = keep[4][j];
        v[j]->loop_s2 = keep[5][j];
    }
}

// The voices waiting for a full set of lanes, of one kind of step.
struct pending_t
{
    synth_dsp_string_voice_t* voice[8];
    const float* work[8];
    float* output[8];
    const block_plan_t* plan[8];
    int slot[8];
    int count = 0;
};

template <class V>
void run_pending(pending_t& p, bool dispersed, bool* slot_free, const float* zero_block)
{
    constexpr int W = V::width;
    if (p.count == 1)
        run_block(p.voice[0], p.work[0], p.output[0], *p.plan[0]);
    else if (p.count > 1)
    {
        // Lanes without a voice run a silent string on lines of their own.
        alignas(16) float lines[SYNTH_DSP_STRING_DELAY_FLOATS + SYNTH_DSP_STRING_DISPERSION_FLOATS];
        alignas(16) float ignored[SYNTH_DSP_BLOCK];
        synth_dsp_string_voice_t spare;
        if (p.count < W)
            synth_dsp_string_voice_attach(&spare, lines);
        for (int j = p.count; j < W; ++j)
        {
            p.voice[j] = &spare;
            p.work[j] = zero_block;
            p.output[j] = ignored;
            p.plan[j] = p.plan[0];
        }
        if (dispersed)
            run_lanes<V, true>(p.voice, p.work, p.output, p.plan);
        else
            run_lanes<V, false>(p.voice, p.work, p.output, p.plan);
    }
    for (int j = 0; j < p.count; ++j)
        slot_free[p.slot[j]] = true;
    p.count = 0;
}

template <class V>
void render_group(synth_dsp_string_voice_t* const* voices, const synth_dsp_string_controls_t* controls,
                  const float* const* inputs, float* const* outputs, const uint32_t** const* drawn, int count)
{
    constexpr int W = V::width;
    static_assert(W <= 8);
    constexpr int slots = 2 * W + 1; // two sets of lanes waiting, and the voice being planned
    block_plan_t plans[slots];
    alignas(16) float works[slots][SYNTH_DSP_BLOCK];
    bool slot_free[slots];
    std::fill(slot_free, slot_free + slots, true);
    pending_t pending[2];
    for (int i = 0; i < count; ++i)
    {
        int slot = 0;
        while (!slot_free[slot])
            ++slot;
        block_plan_t& plan = plans[slot];
        float* work = works[slot];
        const synth_dsp_string_controls_t& c = controls[i];
        // Planned as synth_dsp_string_voice_render plans.
        if (!plan_block<synth_dsp_f4>(voices[i], inputs[i], work, plan, c.a, c.b, c.c, c.d, c.e, c.s,
                                      drawn != nullptr ? drawn[i] : nullptr))
        {
            std::memset(outputs[i], 0, sizeof(float) * SYNTH_DSP_BLOCK);
            continue;
        }
        if (!plan.every_sample)
        {
            run_block(voices[i], work, outputs[i], plan);
            continue;
        }
        const int kind = plan.dispersed[0] != 0 ? 1 : 0;
        pending_t& p = pending[kind];
        p.voice[p.count] = voices[i];
        p.work[p.count] = work;
        p.output[p.count] = outputs[i];
        p.plan[p.count] = &plan;
        p.slot[p.count] = slot;
        slot_free[slot] = false;
        if (++p.count == W)
            run_pending<V>(p, kind == 1, slot_free, silence);
    }
    run_pending<V>(pending[0], false, slot_free, silence);
    run_pending<V>(pending[1], true, slot_free, silence);
}

} // namespace

void synth_dsp_string_voice_render(synth_dsp_string_voice_t* v, const float* input, float* work, float* output,
                                   float a, float b, float c, float d, float e, float s)
{
    render<synth_dsp_f4>(v, input, work, output, a, b, c, d, e, s, nullptr);
}

void synth_dsp_string_voice_render_drawn(synth_dsp_string_voice_t* v, const float* input, float* work,
                                         float* output, float a, float b, float c, float d, float e, float s,
                                         const uint32_t** drawn)
{
    render<synth_dsp_f4>(v, input, work, output, a, b, c, d, e, s, drawn);
}

uint32_t synth_dsp_string_voice_draws(const synth_dsp_string_voice_t* v, float a, float b, float s)
{
    if (v->delay_line == nullptr || v->dispersion_line == nullptr)
        return 0;
    uint64_t burst = v->burst_remaining;
    if (s != 0.0f)
    {
        const float period = 1.0f / a;
        burst = period > 0.0f && period < 1.0e6f ? uint64_t(period) : 0;
    }
    uint32_t draws = burst < uint64_t(SYNTH_DSP_BLOCK) ? uint32_t(burst) : SYNTH_DSP_BLOCK;
    if (jitter_depth_of(structure_nonlinearity(b)) > 0.0f)
    {
        float P;
        const float u = step_rate(a, P);
        bool stepping[SYNTH_DSP_BLOCK];
        draws += uint32_t(count_steps(u == 1.0f ? 1.0f : v->step_phase, u, stepping));
    }
    return draws;
}

template <class V>
void synth_dsp_string_voices_render_group(synth_dsp_string_voice_t* const* voices,
                                          const synth_dsp_string_controls_t* controls, const float* const* inputs,
                                          float* const* outputs, const uint32_t** const* drawn, int count)
{
    render_group<V>(voices, controls, inputs, outputs, drawn, count);
}

template void synth_dsp_string_voices_render_group<synth_dsp_f4_scalar>(synth_dsp_string_voice_t* const*,
                                                                        const synth_dsp_string_controls_t*,
                                                                        const float* const*, float* const*,
    const uint32_t** const*, int);
#if defined(__SSE2__)
template void synth_dsp_string_voices_render_group<synth_dsp_f4_sse>(synth_dsp_string_voice_t* const*,
                                                                     const synth_dsp_string_controls_t*,
                                                                     const float* const*, float* const*,
    const uint32_t** const*, int);
template void synth_dsp_string_voices_render_group<synth_dsp_f8>(synth_dsp_string_voice_t* const*,
                                                                 const synth_dsp_string_controls_t*,
                                                                 const float* const*, float* const*,
    const uint32_t** const*, int);
#endif

void synth_dsp_string_voice_render_portable(synth_dsp_string_voice_t* v, const float* input, float* work,
                                            float* output, float a, float b, float c, float d, float e, float s)
{
    render<synth_dsp_f4_scalar>(v, input, work, output, a, b, c, d, e, s, nullptr);
}
