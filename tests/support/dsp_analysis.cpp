/*
 * Measurements for rendered blocks: level, mean, finiteness and subnormal counts; a scope guard
 * for the x86 flush modes; fundamental estimates from rising zero crossings or normalised
 * autocorrelation; a windowed Goertzel amplitude with a golden-section search of its peak; and
 * conversions between MIDI notes, Hz and cents. Every estimator returns 0 when its input is too
 * short or shows no periodicity.
 */
#include "support/dsp_analysis.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Defined only where the SSE control-register intrinsics exist. Otherwise keep_subnormals does
// nothing.
#define RIG_HAS_MXCSR 1
#endif

namespace rig
{

float peak(std::span<const float> x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::fmax(p, std::fabs(v));
    return p;
}

float rms(std::span<const float> x)
{
    if (x.empty())
        return 0.0f;
    // The sum is kept in double so long spans do not lose precision.
    double s = 0.0;
    for (float v : x)
        s += double(v) * v;
    return float(std::sqrt(s / double(x.size())));
}

float dc(std::span<const float> x)
{
    if (x.empty())
        return 0.0f;
    double s = 0.0;
    for (float v : x)
        s += v;
    return float(s / double(x.size()));
}

size_t first_non_finite(std::span<const float> x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (!std::isfinite(x[i]))
            return i;
    return x.size();
}

bool all_finite(std::span<const float> x)
{
    return first_non_finite(x) == x.size();
}

size_t subnormal_count(std::span<const float> x)
{
    size_t n = 0;
    for (float v : x)
        n += std::fpclassify(v) == FP_SUBNORMAL;
    return n;
}

keep_subnormals::keep_subnormals()
{
#ifdef RIG_HAS_MXCSR
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ & ~0x8040u); // FTZ (bit 15) and DAZ (bit 6) off
#endif
}

keep_subnormals::~keep_subnormals()
{
#ifdef RIG_HAS_MXCSR
    _mm_setcsr(saved_);
#endif
}

bool keep_subnormals::active()
{
    // volatile forces the product to be computed at run time under the current mode, rather than
    // folded into a constant.
    volatile float smallest = std::numeric_limits<float>::min();
    volatile float half = smallest * 0.5f;
    return half != 0.0f;
}

double frequency_zero_crossings(std::span<const float> x, double rate)
{
    if (x.size() < 3)
        return 0.0;
    const double mean = dc(x);
    double first = -1.0, last = -1.0;
    size_t count = 0;
    for (size_t i = 1; i < x.size(); ++i)
    {
        const double a = x[i - 1] - mean, b = x[i] - mean;
        if (a < 0.0 && b >= 0.0)
        {
            // Linear interpolation of the crossing. For example, a = -0.2 and b = 0.6 put it a
            // quarter of the way past sample i-1.
            const double t = double(i - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2 || last <= first)
        return 0.0;
    // For example, 5 crossings spanning 400 samples at 48000 Hz give 48000 × 4 / 400 = 480 Hz.
    return rate * double(count - 1) / (last - first);
}

double frequency_autocorrelation(std::span<const float> x, double min_hz, double max_hz, double rate)
{
    const size_t n = x.size();
    const size_t min_lag = size_t(std::floor(rate / max_hz));
    // With the defaults at 48000 Hz, min_lag = floor(9.6) = 9 and max_lag = 2400, so at least 4802
    // samples are needed.
    const size_t max_lag = size_t(std::ceil(rate / min_hz));
    if (n < 2 * max_lag + 2 || min_lag < 1)
        return 0.0;
    const double mean = dc(x);
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i)
        y[i] = x[i] - mean;

    // The window ends where i + lag stays inside y for lags up to max_lag + 1.
    const size_t window = n - max_lag - 1;
    double energy0 = 0.0;
    for (size_t i = 0; i < window; ++i)
        energy0 += y[i] * y[i];
    if (energy0 <= 0.0)
        return 0.0;

    // Normalised correlation r(lag) for every lag in range.
    std::vector<double> r(max_lag + 2, 0.0);
    // Lags from one below min_lag to one above max_lag are filled, so the peak test and the
    // parabola always have both neighbours.
    for (size_t lag = min_lag > 1 ? min_lag - 1 : 1; lag <= max_lag + 1; ++lag)
    {
        double c = 0.0, e = 0.0;
        for (size_t i = 0; i < window; ++i)
        {
            c += y[i] * y[i + lag];
            e += y[i + lag] * y[i + lag];
        }
        r[lag] = e > 0.0 ? c / std::sqrt(energy0 * e) : 0.0;
    }

    // The first local maximum that comes close to the best one is the period
    // (this avoids picking a multiple of it).
    double best = 0.0;
    for (size_t lag = min_lag; lag <= max_lag; ++lag)
        best = std::fmax(best, r[lag]);
    // A best correlation under 0.3 counts as nothing periodic.
    if (best < 0.3)
        return 0.0;
    for (size_t lag = min_lag; lag <= max_lag; ++lag)
    {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double d = a - 2.0 * b + c;
            // This is the vertex of the parabola through the three points. For example, a = 0.8, b
            // = 1 and c = 0.9 give d = -0.3 and a shift of about +0.17 lag.
            const double shift = d != 0.0 ? 0.5 * (a - c) / d : 0.0;
            return rate / (double(lag) + shift);
        }
    }
    return 0.0;
}

double tone_amplitude(std::span<const float> x, double hz, double rate)
{
    const size_t n = x.size();
    if (n < 2)
        return 0.0;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0, window_sum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1));
        window_sum += window;
        const double s0 = double(x[i]) * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::fmax(power, 0.0)) / window_sum;
}

double component_cents(std::span<const float> x, double hz, double reach, double rate)
{
    const auto level = [&](double c) { return tone_amplitude(x, hz * std::exp2(c / 1200.0), rate); };
    // The search narrows by the golden ratio (about 0.618) until the bracket is under 0.01 cents,
    // reusing one level per step.
    const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
    double lo = -reach, hi = reach;
    double c1 = hi - ratio * (hi - lo), c2 = lo + ratio * (hi - lo);
    double l1 = level(c1), l2 = level(c2);
    while (hi - lo > 0.01)
        if (l1 < l2)
        {
            lo = c1;
            c1 = c2, l1 = l2;
            c2 = lo + ratio * (hi - lo), l2 = level(c2);
        }
        else
        {
            hi = c2;
            c2 = c1, l2 = l1;
            c1 = hi - ratio * (hi - lo), l1 = level(c1);
        }
    return 0.5 * (lo + hi);
}

double note_hz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

double cents(double hz, double reference)
{
    // The comparisons are negated so that NaN frequencies also return 1e9.
    if (!(hz > 0.0) || !(reference > 0.0))
        return 1e9;
    return 1200.0 * std::log2(hz / reference);
}

} // namespace rig
