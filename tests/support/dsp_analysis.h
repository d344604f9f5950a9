// Measurements on recorded blocks: level, DC, finiteness, denormals and the
// fundamental frequency of a periodic signal.
#pragma once

#include <cstddef>
#include <span>

namespace rig
{

constexpr double sample_rate = 48000.0;

float peak(std::span<const float> x);          // largest |x|
float rms(std::span<const float> x);
float dc(std::span<const float> x);            // mean
bool all_finite(std::span<const float> x);
size_t first_non_finite(std::span<const float> x); // index, or x.size() when all are finite
size_t subnormal_count(std::span<const float> x);

// Keeps subnormal arithmetic for its lifetime: turns the FPU's flush-to-zero
// and denormals-are-zero modes off (x86-64) and restores them after, so a test
// sees the subnormals an ARM build makes (it never flushes). Elsewhere it
// changes nothing.
class keep_subnormals
{
public:
    keep_subnormals();
    ~keep_subnormals();
    keep_subnormals(const keep_subnormals&) = delete;
    keep_subnormals& operator=(const keep_subnormals&) = delete;

    // Whether arithmetic now makes subnormals: the smallest normal float halved is not 0.
    static bool active();

private:
    [[maybe_unused]] unsigned saved_ = 0; // the control register before, where there is one
};

// Fundamental in Hz from the mean period between rising zero crossings (linearly
// interpolated) after removing the mean. Good for clean waveforms; returns 0 when
// fewer than two crossings are found.
double frequency_zero_crossings(std::span<const float> x, double rate = sample_rate);

// Fundamental in Hz from the first major peak of the normalised autocorrelation,
// refined by parabolic interpolation, searching periods between the two given
// frequencies. Robust to harmonics and some noise; returns 0 when nothing periodic
// is found.
double frequency_autocorrelation(std::span<const float> x, double min_hz = 20.0, double max_hz = 5000.0,
                                 double rate = sample_rate);

// Amplitude of the component at `hz` (Goertzel over the whole span, Hann
// window, scaled so that a full-length sine of amplitude a reads about a).
double tone_amplitude(std::span<const float> x, double hz, double rate = sample_rate);

// Offset in cents from `hz` of the strongest component within `reach` cents
// of it, to a hundredth of a cent: a golden-section search of the windowed
// spectrum's peak (tone_amplitude), which needs that peak to be the only one
// within reach (the window long enough that no neighbour's lobe reaches it).
double component_cents(std::span<const float> x, double hz, double reach = 40.0, double rate = sample_rate);

// Frequency of a (fractional) MIDI note number with A4 = 440 Hz at note 69.
double note_hz(double note);

// Interval from `reference` to `hz` in cents (positive when sharp); a huge
// magnitude when either frequency is not positive.
double cents(double hz, double reference);

} // namespace rig
