/*
 * Renders wind and Ventaro notes through the engine's own voices and measures their pitch and
 * level, so tuning tables can be calibrated against what the engine actually plays. Each player
 * reseeds the shared random generator when it is built, so the same inputs render the same
 * samples. A note is rendered block by block until two successive windows agree. Each window's
 * fundamental is found by a coarse autocorrelation and then refined from the phase drift of that
 * frequency across overlapping windows. tune_wind_note wraps this measurement in secant steps on
 * one correction cell.
 */
#include "pitch_measure.h"

#include "engine/dsp/shared_random.h"
#include "engine/oscillators/physical/ventaro.h"
#include "support/dsp_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <span>

namespace datagen
{

namespace
{

constexpr uint64_t render_seed = 0x5EED0F7EAull;

// Complex amplitude of the component at `hz` over y[from, from + length), Hann window.
std::complex<double> component(const std::vector<double>& y, size_t from, size_t length, double hz)
{
    const double w = 2.0 * std::numbers::pi * hz / sample_rate;
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (double(i) + 0.5) / double(length));
        // The phase is measured against absolute sample index t, not the window start, so a
        // component exactly at hz keeps the same phase in every window and any drift shows a
        // frequency offset.
        const double t = double(from + i);
        sum += y[from + i] * window * std::complex<double>(std::cos(w * t), -std::sin(w * t));
    }
    return sum;
}

} // namespace

double note_hz(double note)
{
    // Equal temperament around A4; for example, note 81 gives 440 * 2^(12/12) = 880 Hz.
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

double cents(double hz, double reference)
{
    // A zero, negative or NaN input gives 1e9 cents, which sounds() then rejects as more than an
    // octave off.
    if (!(hz > 0.0) || !(reference > 0.0))
        return 1e9;
    return 1200.0 * std::log2(hz / reference);
}

double measure_f0(const std::vector<float>& x, double expected_hz)
{
    const size_t n = x.size();
    // Too short to measure; the 0 returned becomes 1e9 cents through cents().
    if (n < 4096)
        return 0.0;
    // The mean is removed only from the copy the phase stage uses; the coarse search reads the raw
    // samples.
    double mean = 0.0;
    for (float v : x)
        mean += v;
    mean /= double(n);
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i)
        y[i] = double(x[i]) - mean;
    // The coarse search uses the first 8192 samples at most.
    const double coarse =
        rig::frequency_autocorrelation(std::span<const float>(x).first(std::min<size_t>(n, 8192)),
                                       std::max(expected_hz / 2.2, 15.0), std::min(expected_hz * 2.2, 20000.0), sample_rate);
    if (coarse <= 0.0)
        return 0.0;
    // Phase slope of the fundamental over eight overlapping windows.
    double f = coarse;
    // The second pass measures again at the refined frequency, so the remaining offset it corrects
    // is smaller.
    for (int pass = 0; pass < 2; ++pass)
    {
        const size_t windows = 8;
        const size_t length = n / 4;
        // Each window is a quarter of the input and the last one ends inside it. For example, n =
        // 9600 gives length 2400 and hop 7200 / 7 = 1028, so neighbouring windows overlap by more
        // than half.
        const size_t hop = (n - length) / (windows - 1);
        double previous = 0.0, slope_sum = 0.0;
        int slopes = 0;
        for (size_t k = 0; k < windows; ++k)
        {
            const double phase = std::arg(component(y, k * hop, length, f));
            if (k > 0)
            {
                double d = phase - previous;
                // Wraps each step into -pi..pi, so a drift of more than half a cycle per hop
                // cannot be told from a smaller one.
                while (d > std::numbers::pi)
                    d -= 2.0 * std::numbers::pi;
                while (d < -std::numbers::pi)
                    d += 2.0 * std::numbers::pi;
                slope_sum += d;
                ++slopes;
            }
            previous = phase;
        }
        // A phase step of d radians per hop: the component is d / (2 pi hop) cycles per sample away.
        const double shift = slope_sum / double(slopes) / (2.0 * std::numbers::pi * double(hop)) * sample_rate;
        if (std::fabs(shift) > 0.5 * sample_rate / double(hop))
            break; // beyond what the hop resolves: keep the coarse value
        f += shift;
    }
    return f;
}

wind_player::wind_player(const synth_dsp_wind_preset_t& p, float pitch, float level)
    : preset(p), work(std::make_unique<float[]>(2 * SYNTH_DSP_WIND_LINE))
{
    // Reseeded before the reset, so every player starts from the same random state.
    synth_dsp_seed_shared_random(render_seed);
    synth_dsp_wind_voice_reset(&state, work.get());
    input.level = level;
    input.pitch = pitch;
    input.bend = 0.0f;
    input.note = uint8_t(pitch);
    input.glide = 0;
}

void wind_player::render(float* out, int blocks)
{
    const float controls[SYNTH_DSP_WIND_CONTROLS] = {};
    for (int b = 0; b < blocks; ++b)
        synth_dsp_wind_voice_render(&state, &preset, &input, controls, out + size_t(b) * 48);
}

std::vector<float> render_wind(const synth_dsp_wind_preset_t& preset, float pitch, float level, int blocks)
{
    wind_player player(preset, pitch, level);
    std::vector<float> out(size_t(blocks) * 48);
    player.render(out.data(), blocks);
    return out;
}

ventaro_player::ventaro_player(int preset_index, const synth_dsp_ventaro_preset_t& p, int note, float level_)
    : work(std::make_unique<float[]>(SYNTH_DSP_OSC_WORK_SIZE / sizeof(float))), level(level_)
{
    synth_dsp_seed_shared_random(render_seed);
    osc = synth_dsp_osc_create(15, storage, work.get());
    params[0] = 15;
    params[1] = 1;
    params[2] = 64;
    params[3] = 64;
    params[synth_dsp_osc_ventaro::loss_filter_byte] = 64;
    params[synth_dsp_osc_ventaro::am_depth_byte] = 64;
    params[synth_dsp_osc_ventaro::preset_byte] = uint8_t(preset_index);
    for (float& x : pitches)
        x = float(note);
    for (int w = 0; w < 4; ++w)
        ctx.work[w] = work_blocks[w];
    ctx.input_left = ctx.input_right = ctx.zero_block = synth_dsp_zero_block;
    ctx.params = params;
    ctx.module_number = 8;
    ctx.value_sources = sources;
    ctx.triggers = triggers;
    ctx.pitch_table = pitches;
    ctx.mod_slots = &slots;
    // A block at level 0 loads the preset; the tables under calibration replace its own.
    float silent[48];
    ctx.output = silent;
    osc->render(&ctx);
    static_cast<synth_dsp_osc_ventaro*>(osc)->tables = p.tables;
    static_cast<synth_dsp_osc_ventaro*>(osc)->breath_trim = p.breath_trim;
}

ventaro_player::~ventaro_player()
{
    synth_dsp_osc_destroy(osc);
}

void ventaro_player::render(float* out, int blocks)
{
    // block persists across calls, so note_on and the note-change trigger fire only in the
    // player's very first block, even when measure_settled renders in several chunks.
    for (int b = 0; b < blocks; ++b, ++block)
    {
        ctx.output = out + size_t(b) * 48;
        ctx.level = level;
        ctx.gate = 1;
        ctx.note_on = block == 0;
        triggers[1] = block == 0; // the note starts with a note change
        osc->render(&ctx);
    }
}

std::vector<float> render_ventaro(int preset_index, const synth_dsp_ventaro_preset_t& preset, int note, float level,
                                  int blocks)
{
    ventaro_player player(preset_index, preset, note, level);
    std::vector<float> out(size_t(blocks) * 48);
    player.render(out.data(), blocks);
    return out;
}

namespace
{

note_measure_t measure_window(const float* x, size_t count, int note)
{
    const std::vector<float> window(x, x + count);
    double sum = 0.0;
    for (float v : window)
        sum += double(v) * v;
    note_measure_t m;
    m.rms = std::sqrt(sum / double(count));
    m.error = cents(measure_f0(window, note_hz(note)), note_hz(note));
    return m;
}

// Measures successive windows of a note being rendered, block by block, until
// two in a row agree: some notes build up slowly from their breath noise.
template <class Render>
note_measure_t measure_settled(Render&& render, int note, double floor)
{
    std::vector<float> out(size_t(settle_limit) * 48);
    int rendered = 0;
    // The 1e9 error ensures the first window can never count as agreeing with its predecessor.
    note_measure_t previous = {0.0, 1e9};
    for (int end = settle_first + settle_window; end <= settle_limit; end += settle_window)
    {
        // Only the blocks new since the last window are rendered and appended to out, so the voice
        // runs continuously.
        render(out.data() + size_t(rendered) * 48, end - rendered);
        rendered = end;
        const note_measure_t m = measure_window(out.data() + size_t(end - settle_window) * 48, size_t(settle_window) * 48, note);
        // Settled when two windows agree within 0.3 cents and within 3% of level.
        if (std::fabs(m.error - previous.error) < 0.3 && std::fabs(m.rms - previous.rms) < 0.03 * m.rms)
            return m;
        // A note that is still silent after settle_silent blocks is given up on rather than
        // rendered up to the limit.
        if (!sounds(m, floor) && end >= settle_silent)
            return m;
        previous = m;
    }
    // Here previous holds the last window's measurement.
    return previous;
}

} // namespace

note_measure_t measure_ventaro(int preset_index, const synth_dsp_ventaro_preset_t& preset, int note, float level)
{
    ventaro_player player(preset_index, preset, note, level);
    return measure_settled([&](float* out, int blocks) { player.render(out, blocks); }, note, oscillation_rms);
}

note_measure_t measure_wind(const synth_dsp_wind_preset_t& preset, int note, float level)
{
    wind_player player(preset, float(note), level);
    return measure_settled([&](float* out, int blocks) { player.render(out, blocks); }, note, weak_oscillation_rms);
}

bool sounds(const note_measure_t& m, double floor)
{
    // 1200 cents is an octave, so a pitch-tracking failure reported as 1e9 never counts as
    // sounding.
    return m.rms > floor && std::fabs(m.error) < 1200.0;
}

bool tune_wind_note(const synth_dsp_wind_preset_t& preset, int16_t& cell, int note, float level, int reach)
{
    const int start = cell;
    note_measure_t m = measure_wind(preset, note, level);
    if (!sounds(m, weak_oscillation_rms))
        return false;
    // Secant steps on the correction; the first step assumes one cent of
    // correction moves the note by one cent.
    int best = start;
    double best_error = m.error;
    int previous = start;
    double previous_error = m.error;
    double slope = 1.0;
    for (int step = 0; step < 8 && std::fabs(best_error) > 0.5; ++step)
    {
        // Secant step clamped to start ± reach. For example, with start 0, error +12 and slope 1,
        // next is -12. If the note then measures +3, the slope becomes (3 - 12) / (-12) = 0.75 and
        // the next step goes to -12 - 3 / 0.75 = -16.
        const int next = std::clamp(int(std::lround(double(previous) - previous_error / slope)), start - reach, start + reach);
        if (next == previous)
            break;
        cell = int16_t(next);
        m = measure_wind(preset, note, level);
        if (!sounds(m, weak_oscillation_rms))
            break;
        const double s = (m.error - previous_error) / double(next - previous);
        // Slopes outside 0.25..4 are ignored and the last accepted slope is kept, so one noisy
        // measurement cannot throw a step far off.
        if (s > 0.25 && s < 4.0)
            slope = s;
        previous = next;
        previous_error = m.error;
        if (std::fabs(m.error) < std::fabs(best_error))
        {
            best = next;
            best_error = m.error;
        }
    }
    // The best value is kept only if it lands within one cent; otherwise the cell goes back to its
    // starting value and false is returned.
    cell = int16_t(std::fabs(best_error) <= 1.0 ? best : start);
    return std::fabs(best_error) <= 1.0;
}

} // namespace datagen
