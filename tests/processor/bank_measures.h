// Spectral measures of a rendered factory patch that several bank tests take:
// the mid channel of a span, its magnitude spectrum, its spectral peaks and
// the fit of those peaks to a harmonic series.
#pragma once

#include "tools/bankaudition/bank_phrase.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace bank_measure
{

constexpr double RATE = bank_phrase::RATE;

// The mid channel (L + R) / 2 of [from, to) seconds.
inline std::vector<float> mid(const bank_phrase::segment_t& s, double from, double to)
{
    const size_t begin = std::min(s.left.size(), size_t(from * RATE));
    const size_t end = std::clamp(size_t(to * RATE), begin, s.left.size());
    std::vector<float> m(end - begin);
    for (size_t i = begin; i < end; ++i)
        m[i - begin] = 0.5f * (s.left[i] + s.right[i]);
    return m;
}

// Magnitude spectrum of the mid of [from, to) (Hann window, the largest power
// of two that fits), bin k at k * RATE / size Hz.
inline std::vector<double> spectrum(const bank_phrase::segment_t& s, double from, double to)
{
    const std::vector<float> m = mid(s, from, to);
    size_t size = 1;
    while (size * 2 <= m.size())
        size *= 2;
    std::vector<std::complex<float>> bins(size);
    for (size_t i = 0; i < size; ++i)
        bins[i] = m[i] * float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(size)));
    bank_phrase::fft(bins);
    std::vector<double> magnitude(size / 2);
    for (size_t k = 0; k < size / 2; ++k)
        magnitude[k] = std::abs(bins[k]);
    return magnitude;
}

inline double bin_hz(const std::vector<double>& magnitude, double k)
{
    return k * RATE / double(2 * magnitude.size());
}

// No peak is looked for below this.
constexpr double LOWEST_PEAK_HZ = 30.0;

struct peak_t
{
    double hz, magnitude;
    // The power-weighted mean frequency of the bins within 4 either side of
    // the peak's: the pitch a listener hears in it when it is more than one
    // steady tone. A pair of tones closer than the window resolves counts at
    // their power-weighted mean, however their beat falls in the window, and
    // a tone that swells or dies (an echo returning, a pluck decaying) at its
    // own frequency, where the interpolated top of its lobe leans with the
    // envelope's shape.
    double centroid_hz;
};

// The spectral peaks of [from, to) within `floor_db` of the strongest, from
// 30 Hz up, the lowest first (a peak is the largest bin within 20 Hz either
// side, its frequency interpolated between the neighbouring bins).
inline std::vector<peak_t> peaks(const bank_phrase::segment_t& s, double from, double to, double floor_db)
{
    const std::vector<double> m = spectrum(s, from, to);
    std::vector<peak_t> found;
    if (m.size() < 3)
        return found;
    const double strongest = *std::max_element(m.begin(), m.end());
    const double floor = strongest * std::pow(10.0, floor_db / 20.0);
    const int reach = int(std::ceil(20.0 / bin_hz(m, 1.0)));
    for (int k = 1; k + 1 < int(m.size()); ++k)
    {
        if (m[size_t(k)] < floor || m[size_t(k)] <= 0.0 || bin_hz(m, k) < LOWEST_PEAK_HZ)
            continue;
        bool top = true;
        for (int j = std::max(1, k - reach); j <= std::min(int(m.size()) - 1, k + reach) && top; ++j)
            top = j == k || m[size_t(j)] < m[size_t(k)];
        if (top)
        {
            const double a = m[size_t(k - 1)], b = m[size_t(k)], c = m[size_t(k + 1)];
            const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
            double power = 0.0, moment = 0.0;
            for (int j = std::max(1, k - 4); j <= std::min(int(m.size()) - 1, k + 4); ++j)
            {
                power += m[size_t(j)] * m[size_t(j)];
                moment += m[size_t(j)] * m[size_t(j)] * double(j);
            }
            found.push_back({bin_hz(m, k + shift), b, bin_hz(m, moment / power)});
        }
    }
    return found;
}

// Frequencies only, as above.
inline std::vector<double> partials(const bank_phrase::segment_t& s, double from, double to, double floor_db)
{
    std::vector<double> hz;
    for (const peak_t& p : peaks(s, from, to, floor_db))
        hz.push_back(p.hz);
    return hz;
}

// How a set of peaks fits the harmonic series of `reference_hz`: a peak whose
// centroid lies within 50 cents and a tenth of the reference of a whole
// multiple belongs to it. `cents` is the pitch of the series the members fit best (each member's
// centroid / h weighted by its power and its harmonic number) against the
// reference, `harmonic` the share of the peaks' power the members hold, `odd`
// the share the members on odd multiples hold (about 0 for a sound an octave
// above the reference) and `low_odd` the share of those among the first
// eight multiples that can be peaks (the reference's own low partials).
struct harmonic_fit_t
{
    double cents = 0.0, harmonic = 0.0, odd = 0.0, low_odd = 0.0;
};

inline harmonic_fit_t harmonic_fit(const std::vector<peak_t>& found, double reference_hz)
{
    double total = 0.0, members = 0.0, odd = 0.0, low_odd = 0.0, hf = 0.0, weights = 0.0;
    const double above_low = std::max(1.0, std::ceil(LOWEST_PEAK_HZ / reference_hz)) + 8.0;
    for (const peak_t& p : found)
    {
        const double power = p.magnitude * p.magnitude;
        total += power;
        const double h = std::round(p.centroid_hz / reference_hz);
        if (h < 1.0 || std::fabs(1200.0 * std::log2(p.centroid_hz / (h * reference_hz))) > 50.0 ||
            std::fabs(p.centroid_hz - h * reference_hz) > 0.1 * reference_hz)
            continue;
        members += power;
        odd += std::fmod(h, 2.0) == 1.0 ? power : 0.0;
        low_odd += std::fmod(h, 2.0) == 1.0 && h < above_low ? power : 0.0;
        // f / h weighted by power and by h: the peak's frequency error is
        // about the same on every member, so f / h of the h-th is h times
        // as exact (a low fundamental's bin error no longer sets the pitch).
        hf += power * p.centroid_hz;
        weights += power * h;
    }
    harmonic_fit_t fit;
    if (members <= 0.0)
        return fit;
    fit.cents = 1200.0 * std::log2(hf / weights / reference_hz);
    fit.harmonic = members / total;
    fit.odd = odd / total;
    fit.low_odd = low_odd / total;
    return fit;
}

} // namespace bank_measure
