#include "engine/oscillators/tonewheel_organ.h"

#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/lanes.h"
#include "engine/dsp/smoothing.h"

#include <cmath>
#include <type_traits>

namespace
{

constexpr float control_smoothing = 0.8709245f;    // per block
constexpr float click_decay = 0.75850946f;         // per block
constexpr float amplitude_smoothing = 0.97161883f; // per sample
constexpr synth_dsp_powers_t amplitude_powers = synth_dsp_powers_of(double(amplitude_smoothing));

constexpr float four_over_pi = 1.2732395f;        // fundamental of a unit square
constexpr float third_harmonic = 0.42441317f;     // 4 / (3 pi)
constexpr float fifth_harmonic = 0.2546479f;      // 4 / (5 pi)

// One step of a control smoothed per block. It takes its target once within
// 1e-4 of it: in single precision the recursion would stall a few units of
// the last place short of it (a mix stuck just below 1 leaves the stored
// registration faintly in every drawbar, and with it the click and the
// percussion that only a silent set of drawbars turns off).
inline void smooth(float& s, float target)
{
    s = target + (s - target) * control_smoothing;
    synth_dsp_settle(s, target);
}

// One sine partial of the block: its phase advances and wraps once past 1
// per sample; its amplitude glides from its last value towards `target` (in
// closed form, target + (start - target) c^(n + 1)).
struct lane_t
{
    float* phase;
    float* amplitude;
    float increment;
    float target;
};

// Phases of partials side by side, advanced by one sample: a select rather
// than a branch, as wraps fall at random (and p - 0 is p, so the lanes that
// do not wrap keep their sums).
template <class V>
inline V advance(V p, V increment)
{
    const V q = p + increment;
    return select(q > V::splat(1.0f), q - 1.0f, q);
}

// Calls f(std::integral_constant<int, G>{}) for G = ceil(count / 4), 0..4:
// the number of 4-lane vectors `count` partials take, as a constant, so their
// vectors stay in registers.
template <class F>
inline void with_vectors(int count, F f)
{
    switch ((count + 3) / 4)
    {
    case 0: f(std::integral_constant<int, 0>{}); break;
    case 1: f(std::integral_constant<int, 1>{}); break;
    case 2: f(std::integral_constant<int, 2>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    default: f(std::integral_constant<int, 4>{}); break;
    }
}

// The sounding partials of a block, four side by side in the lanes of
// synth_dsp_f4 (engine/dsp/lanes.h; its plain C++ form where the target has
// no vector unit) in G vectors, each lane computing what advance() and
// synth_dsp_sine_read compute; `value` takes every partial's sample, sample by
// sample. The phases of the silent partials, `silent` in S vectors, advance
// alongside: their chain of selects hides under the sounding partials' work.
template <int G, int S>
void partial_values(const lane_t* lanes, int count, float (*value)[16], float* silent, const float* silent_increment)
{
    using V = synth_dsp_f4;
    V quiet[S + 1], quiet_increment[S + 1];
    for (int k = 0; k < S; ++k)
    {
        quiet[k] = V::load(silent + 4 * k);
        quiet_increment[k] = V::load(silent_increment + 4 * k);
    }
    alignas(16) float p[16] = {}, t[16] = {}, d[16] = {}, inc[16] = {};
    for (int g = 0; g < count; ++g)
    {
        p[g] = *lanes[g].phase;
        t[g] = lanes[g].target;
        d[g] = *lanes[g].amplitude - t[g];
        inc[g] = lanes[g].increment;
    }
    V phase[G + 1], target[G + 1], delta[G + 1], increment[G + 1];
    for (int k = 0; k < G; ++k)
    {
        phase[k] = V::load(p + 4 * k);
        target[k] = V::load(t + 4 * k);
        delta[k] = V::load(d + 4 * k);
        increment[k] = V::load(inc + 4 * k);
    }
    for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
    {
        for (int k = 0; k < S; ++k)
            quiet[k] = advance(quiet[k], quiet_increment[k]);
        const V power = V::splat(amplitude_powers.p[n]);
        for (int k = 0; k < G; ++k)
        {
            const V q = advance(phase[k], increment[k]);
            phase[k] = q;
            const V position = q * float(SYNTH_DSP_SINE_POINTS);
            const typename V::ints whole = position.truncated();
            const V f = position - V::from_ints(whole);
            alignas(16) int32_t index[4];
            whole.store(index);
            // Lane by lane from registers: single stores read back as one
            // vector would wait on the stores.
            const float* table = synth_dsp_sine_table;
            const V a = V::set(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
            const V b = V::set(table[index[0] + 1], table[index[1] + 1], table[index[2] + 1], table[index[3] + 1]);
            const V sine = a + (b - a) * f;
            ((target[k] + delta[k] * power) * sine).store(value[n] + 4 * k);
        }
    }
    for (int k = 0; k < G; ++k)
        phase[k].store(p + 4 * k);
    for (int k = 0; k < S; ++k)
        quiet[k].store(silent + 4 * k);
    for (int g = 0; g < count; ++g)
    {
        *lanes[g].phase = p[g];
        float& a = *lanes[g].amplitude;
        a = t[g] + d[g] * amplitude_powers.p[SYNTH_DSP_BLOCK - 1];
        synth_dsp_settle(a, t[g]);
    }
}

// The partials of one block. Silent ones (at 0 and staying there) only
// advance their phases, side by side.
struct partials_t
{
    static constexpr int max_lanes = 16; // 9 positions and 4 harmonics, padded
    lane_t lanes[max_lanes];
    bool pair[max_lanes] = {};
    int count = 0;
    float* silent_phase[max_lanes];
    float silent_increment[max_lanes];
    int silent = 0;

    void add_position(float& ph, float& amp, float inc, float tgt)
    {
        if (amp == 0.0f && tgt == 0.0f)
            add_silent(ph, inc);
        else
            lanes[count++] = {&ph, &amp, inc, tgt};
    }

    // A 3rd and a 5th harmonic: they sound together unless both are silent.
    void add_pair(float* ph, float* amp, float inc3, float tgt3, float inc5, float tgt5)
    {
        if (amp[0] == 0.0f && tgt3 == 0.0f && amp[1] == 0.0f && tgt5 == 0.0f)
        {
            add_silent(ph[0], inc3);
            add_silent(ph[1], inc5);
            return;
        }
        pair[count] = true;
        lanes[count++] = {&ph[0], &amp[0], inc3, tgt3};
        lanes[count++] = {&ph[1], &amp[1], inc5, tgt5};
    }

    void add_silent(float& ph, float inc)
    {
        silent_phase[silent] = &ph;
        silent_increment[silent] = inc;
        ++silent;
    }

    // Writes the sum of the sounding partials over `out`: each sample takes
    // them in order (0 + first + second ...), or, for a harmonic pair, adds
    // their sum.
    void render(float* out)
    {
        alignas(16) float value[SYNTH_DSP_BLOCK][max_lanes];
        alignas(16) float q[max_lanes] = {}, inc[max_lanes] = {};
        for (int i = 0; i < silent; ++i)
        {
            q[i] = *silent_phase[i];
            inc[i] = silent_increment[i];
        }
        with_vectors(count, [&](auto g) {
            with_vectors(silent, [&](auto s) {
                partial_values<decltype(g)::value, decltype(s)::value>(lanes, count, value, q, inc);
            });
        });
        for (int i = 0; i < silent; ++i)
            *silent_phase[i] = q[i];
        // Four samples to a vector, each vector's sum a chain of its own.
        using V = synth_dsp_f4;
        constexpr int vectors = SYNTH_DSP_BLOCK / 4;
        const auto column = [&](int k, int j) {
            return V::set(value[4 * j][k], value[4 * j + 1][k], value[4 * j + 2][k], value[4 * j + 3][k]);
        };
        V sum[vectors];
        for (V& v : sum)
            v = V::zero();
        for (int k = 0; k < count; ++k)
        {
            if (pair[k])
            {
                for (int j = 0; j < vectors; ++j)
                    sum[j] = sum[j] + (column(k, j) + column(k + 1, j));
                ++k;
            }
            else
                for (int j = 0; j < vectors; ++j)
                    sum[j] = sum[j] + column(k, j);
        }
        for (int j = 0; j < vectors; ++j)
            sum[j].store(out + 4 * j);
    }
};

} // namespace

void synth_dsp_osc_tonewheel_organ::render(const synth_dsp_osc_context_t* ctx)
{
    const uint8_t* params = ctx->params;
    const synth_dsp_modulation_slots_t* slots = ctx->mod_slots;
    float x = synth_dsp_osc_note(ctx);

    // Registration: the stored rows, morphed by the preset control.
    smooth(preset, synth_dsp_param_unit(params[preset_byte], slots));
    const float row_position = 75.0f * preset;
    const int row = int(row_position);
    const float row_fraction = row_position - float(row);
    const synth_dsp_registration_t& lower = synth_dsp_registrations[row];
    const synth_dsp_registration_t& upper = synth_dsp_registrations[row + 1];

    // Drawbar levels: the registration blended into the slot's own drawbars.
    smooth(mix, synth_dsp_param_unit(params[mix_byte], slots));
    for (int j = 0; j < SYNTH_DSP_DRAWBARS; ++j)
    {
        const float reg = (float(lower[j]) + float(int(upper[j]) - int(lower[j])) * row_fraction) * 0.125f;
        const float own = synth_dsp_param_unit(params[first_drawbar_byte + j], slots);
        smooth(drawbar_levels[j], reg + (own - reg) * mix);
    }

    smooth(gain, synth_dsp_param_unit(params[gain_byte], slots));
    smooth(click_level, synth_dsp_param_unit(params[click_byte], slots));
    const float q = synth_dsp_param_bipolar(params[percussion_byte], slots);
    smooth(percussion_amount, std::fabs(q));
    const int percussion_drawbar = q >= 0.0f ? 3 : 4; // 4' or 2 2/3'

    if (ctx->note_on)
    {
        percussion_envelope = percussion_amount * percussion_amount * 3.0f;
        last_note = 0;
    }

    // Notes outside the wheel lists play the nearest list with no gain.
    bool in_range = true;
    if (x < float(SYNTH_DSP_TONEWHEEL_NOTE_LOW))
    {
        x = float(SYNTH_DSP_TONEWHEEL_NOTE_LOW);
        in_range = false;
    }
    else if (x > float(SYNTH_DSP_TONEWHEEL_NOTE_HIGH))
    {
        x = float(SYNTH_DSP_TONEWHEEL_NOTE_HIGH);
        in_range = false;
    }
    const int note = int(x);
    const float fine = synth_dsp_fraction_table[int((x - float(note)) * 256.0f)];

    // A click on every new integer note: note-ons, glides and bends alike.
    if (note != last_note)
        click_envelope = click_level * click_level * 3.0f;
    last_note = uint8_t(note);

    float g[SYNTH_DSP_DRAWBARS] = {};
    float total = 0.0f;
    if (in_range)
    {
        for (int j = 0; j < SYNTH_DSP_DRAWBARS; ++j)
        {
            const float position = 8.0f * drawbar_levels[j];
            const int i = int(position);
            g[j] = synth_dsp_drawbar_curve[i] + (synth_dsp_drawbar_curve[i + 1] - synth_dsp_drawbar_curve[i]) *
                                                    (position - float(i));
            total += g[j];
        }
    }
    click_envelope = synth_dsp_flush(click_envelope * click_decay);
    percussion_envelope = synth_dsp_flush(percussion_envelope * control_smoothing);
    if (in_range && total != 0.0f)
    {
        g[click_drawbar] += click_envelope;
        g[percussion_drawbar] += percussion_envelope;
    }

    const float a = synth_dsp_clamp(ctx->level, 0.0f, 1.0f) * 0.11111111f;

    // The wheel list of the note: one partial per position.
    const synth_dsp_tonewheel_note_t& list = synth_dsp_tonewheel_notes[note - SYNTH_DSP_TONEWHEEL_NOTE_LOW];
    const int count = int(list.count);
    float position_gain[SYNTH_DSP_DRAWBARS];
    float position_increment[SYNTH_DSP_DRAWBARS];
    float low_amplitudes[2] = {0.0f, 0.0f};
    int low = 0;
    for (int k = 0; k < count; ++k)
    {
        float sum = 0.0f;
        for (int j = 0; j < SYNTH_DSP_DRAWBARS; ++j)
            if (list.masks[k] & (1u << j))
                sum += g[j];
        const int wheel = list.wheels[k];
        position_gain[k] = sum;
        position_increment[k] = synth_dsp_tonewheel_increments[wheel] * fine;
        if (wheel < SYNTH_DSP_TONEWHEEL_LOW_WHEELS)
        {
            low_increments[low] = position_increment[k];
            low_amplitudes[low] = sum;
            ++low;
        }
    }
    // Low wheels sound as squares: their fundamental carries 4/pi. Positions
    // past the count keep their phase and amplitude untouched.
    const float scale = low > 0 ? a * four_over_pi : a;
    partials_t partials;
    for (int k = 0; k < count; ++k)
        partials.add_position(position_phases[k], position_amplitudes[k], position_increment[k],
                              position_gain[k] * scale);

    // The 3rd and 5th harmonics of the low wheels. A pair whose wheel left the
    // list fades out at its old pitch.
    for (int l = 0; l < 2; ++l)
        partials.add_pair(&harmonic_phases[2 * l], &harmonic_amplitudes[2 * l], 3.0f * low_increments[l],
                          low_amplitudes[l] * a * third_harmonic, 5.0f * low_increments[l],
                          low_amplitudes[l] * a * fifth_harmonic);

    float* out = ctx->output;
    partials.render(out);

    // Saturator: drive 0 at gain 0, up to position 0.9 of the curves at full gain.
    const float o = 1.0f - gain;
    synth_dsp_gain_stage(&saturator, synth_dsp_gain_targets(0.9f - 0.9f * o * o), out, out, SYNTH_DSP_BLOCK);
}
