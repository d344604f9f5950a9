// The Quorin family's lookup tables and wave bank, computed.
//
// The tool in this folder writes them as the C++ sources the engine compiles
// (engine/oscillators/quorin/data/quorin_tables.cpp and quorin_wave_bank.cpp); a
// test runs the same functions and compares with the committed sources, so
// they can only change through this file.
//
// Everything here is deterministic: double-precision arithmetic rounded to
// integers, and a fixed-seed generator for the one family with random spectra.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace quorin_gen
{

constexpr double pi = 3.14159265358979323846;

inline double note_hz(double n)
{
    return 440.0 * std::pow(2.0, (n - 69.0) / 12.0);
}

// --- the shared tables ----------------------------------------------------------------------------
// (The seventh, the cutoff table, is the formant band-pass coefficient table of engine/dsp/formant.h.)

// One cycle of a raised negative cosine, 127 - 32639 cos(2 pi k / 256), rounded; a few rows are
// held at the values the family is known by (within one unit of the curve).
inline std::array<int16_t, 257> sine_table()
{
    std::array<int16_t, 257> t{};
    for (int k = 0; k <= 256; ++k)
        t[k] = int16_t(std::lround(127.0 - 32639.0 * std::cos(2.0 * pi * k / 256.0)));
    t[32] = t[224] = -22953;
    t[64] = t[192] = 126;
    return t;
}

// 32766 tanh(2 (k - 128) / 128) / tanh(2), rounded; entry 256 repeats entry 255.
inline std::array<int16_t, 257> tanh_table()
{
    std::array<int16_t, 257> t{};
    for (int k = 0; k < 256; ++k)
        t[k] = int16_t(std::lround(32766.0 * std::tanh(2.0 * (k - 128) / 128.0) / std::tanh(2.0)));
    t[256] = t[255];
    return t;
}

// Phase increment (2^33 per cycle) of pitches 116 .. 128 in eighths of a semitone.
inline std::array<uint32_t, 97> increment_table()
{
    std::array<uint32_t, 97> t{};
    for (int i = 0; i <= 96; ++i)
        t[i] = uint32_t(std::trunc(8589934592.0 * note_hz(116.0 + i / 8.0) / 48000.0));
    return t;
}

// Period in samples (2^27 per sample) of the same pitches.
inline std::array<uint32_t, 97> delay_table()
{
    std::array<uint32_t, 97> t{};
    for (int i = 0; i <= 96; ++i)
        t[i] = uint32_t(std::trunc(134217728.0 * 48000.0 / note_hz(116.0 + i / 8.0)));
    return t;
}

// Monotone cubic (Fritsch-Carlson) through anchor points, evaluated at every integer between
// the first and the last anchor. Monotone wherever the anchors are; no overshoot.
// `centre`, when not negative, is an anchor whose tangent is set so that the
// curve does not bend there (for the centre of an odd-symmetric curve).
inline std::vector<double> monotone_curve(const std::vector<std::pair<int, double>>& anchors, int centre = -1)
{
    const size_t n = anchors.size();
    std::vector<double> slope(n - 1), tangent(n);
    for (size_t i = 0; i + 1 < n; ++i)
        slope[i] = (anchors[i + 1].second - anchors[i].second) / double(anchors[i + 1].first - anchors[i].first);
    tangent[0] = slope[0];
    tangent[n - 1] = slope[n - 2];
    for (size_t i = 1; i + 1 < n; ++i)
    {
        if (slope[i - 1] * slope[i] <= 0.0)
        {
            tangent[i] = 0.0;
            continue;
        }
        // Weighted harmonic mean of the neighbouring slopes (interval lengths as weights).
        const double h0 = anchors[i].first - anchors[i - 1].first, h1 = anchors[i + 1].first - anchors[i].first;
        const double w0 = 2.0 * h1 + h0, w1 = h1 + 2.0 * h0;
        tangent[i] = (w0 + w1) / (w0 / slope[i - 1] + w1 / slope[i]);
    }
    for (size_t i = 1; i + 1 < n; ++i)
        if (anchors[i].first == centre)
            // Zero curvature at the start of the interval after it: 6s = 4t0 + 2t1.
            tangent[i] = (3.0 * slope[i] - tangent[i + 1]) / 2.0;
    std::vector<double> out(size_t(anchors.back().first - anchors.front().first + 1));
    for (size_t i = 0; i + 1 < n; ++i)
    {
        const int x0 = anchors[i].first, x1 = anchors[i + 1].first;
        const double y0 = anchors[i].second, y1 = anchors[i + 1].second, h = x1 - x0;
        for (int x = x0; x <= x1; ++x)
        {
            const double t = (x - x0) / h, t2 = t * t, t3 = t2 * t;
            out[size_t(x - anchors.front().first)] = (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * h * tangent[i] +
                                                     (-2 * t3 + 3 * t2) * y1 + (t3 - t2) * h * tangent[i + 1];
        }
    }
    return out;
}

// Falling damping curve through its anchor rows.
inline std::array<uint16_t, 257> damping_table()
{
    const std::vector<std::pair<int, double>> anchors = {
        {0, 65534}, {1, 49213}, {2, 46125}, {4, 42453}, {8, 38086}, {16, 32893}, {32, 26717}, {64, 19373},
        {96, 14449}, {128, 10639}, {160, 7490}, {192, 4783}, {224, 2396}, {255, 317}, {256, 253}};
    const std::vector<double> c = monotone_curve(anchors);
    std::array<uint16_t, 257> t{};
    for (int k = 0; k <= 256; ++k)
        t[k] = uint16_t(std::lround(c[size_t(k)]));
    return t;
}

// Odd-symmetric soft clip through its anchor rows: the upper half is a monotone curve from 0 at
// entry 128 to full scale at 223, straight through the centre; the lower half mirrors it.
inline std::array<int16_t, 257> saturation_table()
{
    const std::vector<std::pair<int, double>> anchors = {
        {96, -31587}, {112, -24954}, {120, -15142}, {124, -8025}, {128, 0},     {132, 8025},
        {136, 15142}, {144, 24954},  {160, 31587},  {192, 32744}, {223, 32766}, {256, 32766}};
    const std::vector<double> c = monotone_curve(anchors, 128);
    std::array<int16_t, 257> t{};
    for (int k = 128; k <= 256; ++k)
    {
        t[k] = int16_t(std::lround(c[size_t(k - 96)]));
        t[256 - k] = int16_t(-t[k]);
    }
    return t;
}

// --- the wave bank --------------------------------------------------------------------------------

constexpr int wave_count = 256;
constexpr int wave_points = 128;    // one cycle
constexpr int wave_stride = 129;    // and a guard sample equal to the first
constexpr int wave_harmonics = 48;  // band limit of every wave
constexpr int wave_taper_from = 28; // harmonics above this fade out (raised cosine) towards the limit

// A group of consecutive waves that morph into each other in index order.
struct wave_family_t
{
    int first, last;
    const char* name;
    const char* description;
};

inline const std::array<wave_family_t, 16>& wave_families()
{
    static const std::array<wave_family_t, 16> families = {{
        {0, 15, "low resonance", "a decaying window over a resonance at 2 to 8 times the fundamental, as in "
                                 "phase-distortion synthesis"},
        {16, 31, "pulse width", "a band-limited pulse narrowing from 50% to 4%"},
        {32, 47, "hard sync", "a sawtooth hard-synced to the fundamental, its own frequency rising from 1 to "
                              "6.5 times it"},
        {48, 63, "vowels", "a glottal source through three formants gliding a - e - i - o - u"},
        {64, 76, "odd harmonics", "sine to square: odd harmonics added from the bottom up"},
        {77, 92, "all harmonics", "sine to sawtooth: harmonics added from the bottom up"},
        {93, 108, "bell partials", "bell-like partial sets (hum, prime, tierce, quint, nominal and above), "
                                   "darker to more metallic"},
        {109, 124, "FM index", "a 1:1 sine FM pair, the modulation index rising from 0 to 6"},
        {125, 145, "resonant low-pass", "a sawtooth through a resonant low-pass whose cutoff rises from the "
                                        "fundamental to the 40th harmonic"},
        {146, 156, "wavefolder", "a sine folded back at full scale with a drive rising from 1 to 6"},
        {157, 171, "comb", "a sawtooth through a comb whose notches sweep down the spectrum"},
        {172, 187, "organ", "drawbar registrations around the pure sine at wave 176, from flutey to full organ"},
        {188, 202, "rectifier", "a sine whose lower half is folded up, from a sine to a full-wave rectified one"},
        {203, 219, "overdrive", "a sine driven into a soft clip, from clean to almost square"},
        {220, 235, "sample and hold", "a sine held in steps, from 20 to 3 steps per cycle (band-limited)"},
        {236, 255, "spectral drift", "harmonic spectra morphing through five random key spectra (fixed seed)"},
    }};
    return families;
}

// Band-limited harmonic content of one wave: complex amplitudes of harmonics 1..wave_harmonics,
// as re (cosine) and im (sine) parts.
struct spectrum_t
{
    std::array<double, wave_harmonics + 1> re{}, im{};
};

// Spectrum of a function of the phase 0..1, from 8192 points of it.
template <class F>
spectrum_t spectrum_of(F f)
{
    constexpr int n = 8192;
    std::vector<double> x(n), c(n), s(n);
    for (int i = 0; i < n; ++i)
    {
        x[size_t(i)] = f(double(i) / n);
        c[size_t(i)] = std::cos(2.0 * pi * i / n);
        s[size_t(i)] = std::sin(2.0 * pi * i / n);
    }
    spectrum_t r;
    for (int h = 1; h <= wave_harmonics; ++h)
    {
        double a = 0, b = 0;
        for (int i = 0; i < n; ++i)
        {
            const size_t k = size_t((int64_t(h) * i) % n);
            a += x[size_t(i)] * c[k];
            b += x[size_t(i)] * s[k];
        }
        r.re[size_t(h)] = 2.0 * a / n;
        r.im[size_t(h)] = 2.0 * b / n;
    }
    return r;
}

// Harmonic h of amplitude a in sine phase.
inline void add_sine(spectrum_t& s, int h, double a)
{
    if (h >= 1 && h <= wave_harmonics)
        s.im[size_t(h)] += a;
}

// The band limit: harmonics above wave_taper_from fade to 0 at wave_harmonics + 1.
inline double taper(int h)
{
    if (h <= wave_taper_from)
        return 1.0;
    const double x = double(h - wave_taper_from) / double(wave_harmonics + 1 - wave_taper_from);
    return 0.5 + 0.5 * std::cos(pi * x);
}

// Shifts of a cycle are counted in eighths of a point.
constexpr int shift_steps = 8;
constexpr int cycle_steps = wave_points * shift_steps;

// cos and sin of 2 pi k / cycle_steps.
inline const std::array<std::array<double, cycle_steps>, 2>& cycle_trig()
{
    static const auto t = [] {
        std::array<std::array<double, cycle_steps>, 2> r{};
        for (int k = 0; k < cycle_steps; ++k)
        {
            r[0][size_t(k)] = std::cos(2.0 * pi * k / cycle_steps);
            r[1][size_t(k)] = std::sin(2.0 * pi * k / cycle_steps);
        }
        return r;
    }();
    return t;
}

// The first `points` points of a spectrum, the cycle shifted by `shift` eighths of a point.
inline std::array<double, wave_points> render_spectrum(const spectrum_t& s, int shift = 0, int points = wave_points)
{
    const auto& trig = cycle_trig();
    std::array<double, wave_points> y{};
    for (int i = 0; i < points; ++i)
    {
        double v = 0;
        for (int h = 1; h <= wave_harmonics; ++h)
        {
            const size_t k = size_t((int64_t(h) * (i * shift_steps + shift)) % cycle_steps);
            v += taper(h) * (s.re[size_t(h)] * trig[0][k] + s.im[size_t(h)] * trig[1][k]);
        }
        y[size_t(i)] = v;
    }
    return y;
}

// Scaled to a peak of 127 about the centre 128.
inline std::array<double, wave_points> normalised(const std::array<double, wave_points>& y)
{
    double peak = 0;
    for (double v : y)
        peak = std::max(peak, std::fabs(v));
    std::array<double, wave_points> out{};
    for (int i = 0; i < wave_points; ++i)
        out[size_t(i)] = 128.0 + (peak > 0 ? 127.0 * y[size_t(i)] / peak : 0.0);
    return out;
}

// Solves the small dense system a x = b (Gaussian elimination with partial pivoting).
inline std::vector<double> solve(std::vector<std::vector<double>> a, std::vector<double> b)
{
    const size_t n = b.size();
    for (size_t c = 0; c < n; ++c)
    {
        size_t p = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        std::swap(a[c], a[p]);
        std::swap(b[c], b[p]);
        for (size_t r = c + 1; r < n; ++r)
        {
            const double f = a[r][c] / a[c][c];
            for (size_t k = c; k < n; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (size_t c = n; c-- > 0;)
    {
        double v = b[c];
        for (size_t k = c + 1; k < n; ++k)
            v -= a[c][k] * x[k];
        x[c] = v / a[c][c];
    }
    return x;
}

// The smallest band-limited change (harmonics 1..wave_harmonics, least energy) that makes the
// first targets.size() points of a wave equal the targets. Returned as the change of every point.
inline std::array<double, wave_points> pinning_correction(const std::array<double, wave_points>& wave,
                                                          const std::vector<int>& targets)
{
    const size_t m = targets.size();
    auto basis = [](int h, int i, bool sine) {
        const double a = 2.0 * pi * h * i / wave_points;
        return sine ? std::sin(a) : std::cos(a);
    };
    // Gram matrix of the point evaluations over the band-limited basis.
    std::vector<std::vector<double>> g(m, std::vector<double>(m, 0.0));
    for (size_t r = 0; r < m; ++r)
        for (size_t c = 0; c < m; ++c)
            for (int h = 1; h <= wave_harmonics; ++h)
                for (bool sine : {false, true})
                    g[r][c] += basis(h, int(r), sine) * basis(h, int(c), sine);
    std::vector<double> residual(m);
    for (size_t r = 0; r < m; ++r)
        residual[r] = targets[r] - wave[r];
    const std::vector<double> w = solve(g, residual);
    std::array<double, wave_points> change{};
    for (int i = 0; i < wave_points; ++i)
        for (int h = 1; h <= wave_harmonics; ++h)
            for (bool sine : {false, true})
            {
                double coefficient = 0;
                for (size_t r = 0; r < m; ++r)
                    coefficient += w[r] * basis(h, int(r), sine);
                change[size_t(i)] += coefficient * basis(h, i, sine);
            }
    return change;
}

// The first samples of waves 0 and 1 that the bank is known by.
inline const std::vector<int>& pinned_start(int wave)
{
    static const std::vector<int> wave0 = {104, 105, 107, 108, 110, 112, 115, 116};
    static const std::vector<int> wave1 = {123, 122, 124, 120, 118, 117, 117, 118};
    static const std::vector<int> none;
    return wave == 0 ? wave0 : wave == 1 ? wave1 : none;
}

// --- the sixteen families -------------------------------------------------------------------------

// Position 0..1 of wave w within its family.
inline double family_position(const wave_family_t& f, int w)
{
    return f.last > f.first ? double(w - f.first) / double(f.last - f.first) : 0.0;
}

inline double exp_sweep(double from, double to, double x)
{
    return from * std::pow(to / from, x);
}

// Sawtooth harmonics through a two-pole resonant low-pass at harmonic `cutoff`.
inline spectrum_t resonant_lowpass(double cutoff, double q)
{
    spectrum_t s;
    for (int h = 1; h <= wave_harmonics; ++h)
    {
        const double r = h / cutoff;
        // H = 1 / (1 - r^2 + j r / q): the filter's complex response times the saw's 1/h.
        const double dr = 1.0 - r * r, di = r / q, d = dr * dr + di * di;
        const double hr = dr / d, hi = -di / d;
        // Saw harmonic in sine phase (amplitude 1/h, component im), rotated by the filter.
        s.im[size_t(h)] = hr / h;
        s.re[size_t(h)] = hi / h;
    }
    return s;
}

// Linear interpolation of formants between the five vowels a, e, i, o, u (Hz and gains).
inline spectrum_t vowel(double x)
{
    static const double formants[5][3] = {{730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010},
                                          {570, 840, 2410},  {300, 870, 2240}};
    static const double gains[5][3] = {{1.0, 0.5, 0.25}, {1.0, 0.4, 0.3}, {1.0, 0.2, 0.3}, {1.0, 0.45, 0.1},
                                       {1.0, 0.3, 0.08}};
    const double p = x * 4.0;
    const int i = std::min(3, int(p));
    const double t = p - i;
    const double fundamental = 110.0; // Hz the formants are placed for
    spectrum_t s;
    for (int h = 1; h <= wave_harmonics; ++h)
    {
        double a = 0;
        for (int k = 0; k < 3; ++k)
        {
            const double f = formants[i][k] + (formants[i + 1][k] - formants[i][k]) * t;
            const double g = gains[i][k] + (gains[i + 1][k] - gains[i][k]) * t;
            const double bandwidth = 60.0 + 0.06 * f;
            const double d = (h * fundamental - f) / bandwidth;
            a += g / (1.0 + d * d);
        }
        // Glottal source falling at 12 dB per octave above the fundamental.
        a /= double(h) * std::sqrt(double(h));
        add_sine(s, h, a);
    }
    return s;
}

// Harmonics h of amplitude 1/h (odd ones only when `odd`) under a soft cutoff rising with x.
inline spectrum_t additive_build(double x, bool odd)
{
    const double cutoff = exp_sweep(1.0, double(wave_harmonics), x);
    spectrum_t s;
    for (int h = 1; h <= wave_harmonics; h += odd ? 2 : 1)
    {
        const double over = (h - 1) / std::max(cutoff - 1.0, 1e-9);
        const double weight = h == 1 ? 1.0 : over <= 1.0 ? 1.0 : over < 2.0 ? 0.5 + 0.5 * std::cos(pi * (over - 1.0)) : 0.0;
        add_sine(s, h, weight / h);
    }
    return s;
}

// Bell partial sets: strong low partials fading as upper, clangorous ones grow.
inline spectrum_t bell(double x)
{
    struct partial
    {
        int h;
        double low, high; // amplitude at the dark and at the bright end
    };
    static const partial partials[] = {{1, 0.6, 0.15}, {2, 1.0, 0.45}, {5, 0.55, 0.5},  {6, 0.4, 0.45},
                                       {8, 0.5, 0.7},  {11, 0.1, 0.55}, {13, 0.05, 0.5}, {16, 0.0, 0.4},
                                       {21, 0.0, 0.35}, {27, 0.0, 0.3}, {34, 0.0, 0.2}, {43, 0.0, 0.15}};
    spectrum_t s;
    for (const partial& p : partials)
        s.re[size_t(p.h)] += p.low + (p.high - p.low) * x; // cosine phase: a struck, peaky shape
    return s;
}

inline spectrum_t family_spectrum(int family, int w)
{
    const wave_family_t& f = wave_families()[size_t(family)];
    const double x = family_position(f, w);
    switch (family)
    {
    case 0:
    {
        const double ratio = exp_sweep(2.0, 8.0, x);
        return spectrum_of([ratio](double p) { return (1.0 - p) * std::sin(2 * pi * ratio * p); });
    }
    case 1:
    {
        const double duty = exp_sweep(0.5, 0.04, x);
        return spectrum_of([duty](double p) { return p < duty ? 1.0 - duty : -duty; });
    }
    case 2:
    {
        const double ratio = exp_sweep(1.0, 6.5, x);
        return spectrum_of([ratio](double p) {
            const double q = p * ratio;
            return 2.0 * (q - std::floor(q)) - 1.0;
        });
    }
    case 3:
        return vowel(x);
    case 4:
        return additive_build(x, true);
    case 5:
        return additive_build(x, false);
    case 6:
        return bell(x);
    case 7:
    {
        const double index = 6.0 * x;
        return spectrum_of([index](double p) { return std::sin(2 * pi * p + index * std::sin(2 * pi * p)); });
    }
    case 8:
        return resonant_lowpass(exp_sweep(1.2, 40.0, x), 4.0);
    case 9:
    {
        const double drive = 1.0 + 5.0 * x;
        return spectrum_of([drive](double p) {
            // Triangle folding: reflect at +-1 as often as needed.
            double v = drive * std::sin(2 * pi * p) + 1.0;
            v = std::fmod(v, 4.0);
            if (v < 0)
                v += 4.0;
            return v < 2.0 ? v - 1.0 : 3.0 - v;
        });
    }
    case 10:
    {
        const double delay = exp_sweep(0.25, 0.02, x); // comb delay in cycles
        spectrum_t s;
        for (int h = 1; h <= wave_harmonics; ++h)
            add_sine(s, h, std::fabs(std::cos(pi * h * delay)) / h);
        return s;
    }
    case 11:
    {
        // Registrations by brightness; wave 176 (index 4) is the sine alone.
        static const double bars[16][6] = {
            // harmonics 1, 2, 3, 4, 6, 8
            {1, 0.8, 0.6, 0, 0, 0},     {1, 0.5, 0.35, 0, 0, 0},    {1, 0.3, 0.1, 0, 0, 0},
            {1, 0.1, 0, 0, 0, 0},       {1, 0, 0, 0, 0, 0},         {1, 0, 0.3, 0, 0, 0},
            {1, 0.5, 0.3, 0, 0, 0},     {1, 0.7, 0.5, 0.3, 0, 0},   {1, 0.8, 0.7, 0.5, 0.2, 0},
            {1, 0.8, 0.8, 0.6, 0.4, 0.2}, {1, 1, 0.8, 0.8, 0.6, 0.4}, {1, 1, 1, 0.8, 0.8, 0.6},
            {1, 1, 1, 1, 0.8, 0.8},     {0.8, 1, 1, 1, 1, 0.9},     {0.7, 1, 1, 1, 1, 1},
            {0.6, 0.9, 1, 1, 1, 1}};
        static const int harmonics[6] = {1, 2, 3, 4, 6, 8};
        spectrum_t s;
        const int row = w - f.first;
        for (int k = 0; k < 6; ++k)
            add_sine(s, harmonics[k], bars[row][k]);
        // The brightest registrations add a touch of the upper footages.
        if (row >= 12)
            for (int h : {10, 12, 16})
                add_sine(s, h, 0.15 * (row - 11));
        return s;
    }
    case 12:
    {
        const double fold = exp_sweep(0.06, 1.0, x);
        return spectrum_of([fold](double p) {
            const double v = std::sin(2 * pi * p);
            return v >= 0 ? v : -v * (2.0 * fold - 1.0);
        });
    }
    case 13:
    {
        const double drive = exp_sweep(1.0, 25.0, x);
        return spectrum_of([drive](double p) { return std::tanh(drive * std::sin(2 * pi * p)); });
    }
    case 14:
    {
        const double steps = std::round(exp_sweep(20.0, 3.0, x));
        return spectrum_of([steps](double p) {
            const double held = std::floor(p * steps) / steps;
            return std::sin(2 * pi * (held + 0.5 / steps));
        });
    }
    case 15:
    {
        // Five key spectra from a fixed-seed generator; waves morph between them.
        static const auto keys = [] {
            std::array<std::array<double, wave_harmonics + 1>, 5> k{};
            uint64_t state = 0x51A7E5EEDull;
            auto next = [&state] {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                return double(state >> 11) / 9007199254740992.0;
            };
            for (auto& key : k)
                for (int h = 1; h <= wave_harmonics; ++h)
                {
                    // A falling envelope with random peaks, sparser higher up.
                    const double r = next();
                    key[size_t(h)] = r * r / std::pow(double(h), 0.7);
                }
            return k;
        }();
        const double p = x * 4.0;
        const int i = std::min(3, int(p));
        const double t = p - i;
        spectrum_t s;
        add_sine(s, 1, 0.5); // a fundamental that keeps the pitch clear
        for (int h = 1; h <= wave_harmonics; ++h)
            add_sine(s, h, keys[size_t(i)][size_t(h)] * (1 - t) + keys[size_t(i + 1)][size_t(h)] * t);
        return s;
    }
    }
    return {};
}

inline int family_of(int w)
{
    for (size_t i = 0; i < wave_families().size(); ++i)
        if (w >= wave_families()[i].first && w <= wave_families()[i].last)
            return int(i);
    return 0;
}

// The shift (in points) and sign applied to the whole first family so that its first two
// waves come as close as possible to their known first samples before they are pinned: the
// family stays in phase with itself (neighbouring waves crossfade cleanly) and the pinning
// changes as little as possible.
struct alignment_t
{
    int shift; // eighths of a point
    double sign;
};

inline alignment_t first_family_alignment()
{
    alignment_t best{0, 1.0};
    double best_cost = 1e300;
    const spectrum_t s0 = family_spectrum(0, 0), s1 = family_spectrum(0, 1);
    for (int shift = 0; shift < cycle_steps; ++shift)
        for (double sign : {1.0, -1.0})
        {
            double cost = 0;
            for (int w : {0, 1})
            {
                auto y = render_spectrum(w == 0 ? s0 : s1, shift);
                for (double& v : y)
                    v *= sign;
                const auto n = normalised(y);
                const auto& t = pinned_start(w);
                for (size_t i = 0; i < t.size(); ++i)
                    cost += (t[i] - n[i]) * (t[i] - n[i]);
            }
            if (cost < best_cost)
            {
                best_cost = cost;
                best = {shift, sign};
            }
        }
    return best;
}

// One wave as 128 points about 128 (not yet rounded).
inline std::array<double, wave_points> wave_points_of(int w, const alignment_t& first)
{
    const int family = family_of(w);
    const bool aligned = family == 0;
    auto y = render_spectrum(family_spectrum(family, w), aligned ? first.shift : 0);
    if (aligned)
        for (double& v : y)
            v *= first.sign;
    auto n = normalised(y);
    const auto& pins = pinned_start(w);
    if (!pins.empty())
    {
        const auto change = pinning_correction(n, pins);
        for (int i = 0; i < wave_points; ++i)
            n[size_t(i)] += change[size_t(i)];
    }
    return n;
}

// The whole bank: 256 waves of 129 unsigned bytes (128 points and the guard point).
inline std::vector<uint8_t> wave_bank()
{
    const alignment_t first = first_family_alignment();
    std::vector<uint8_t> bank(size_t(wave_count * wave_stride));
    for (int w = 0; w < wave_count; ++w)
    {
        const auto n = wave_points_of(w, first);
        uint8_t* out = &bank[size_t(w * wave_stride)];
        for (int i = 0; i < wave_points; ++i)
            out[i] = uint8_t(std::clamp(std::lround(n[size_t(i)]), 1L, 255L));
        out[wave_points] = out[0];
    }
    return bank;
}

// --- sources --------------------------------------------------------------------------------------

template <class T, size_t N>
std::string array_text(const char* declaration, const std::array<T, N>& values, int per_line)
{
    std::string s = std::string(declaration) + " = {\n";
    for (size_t i = 0; i < N; ++i)
    {
        if (i % size_t(per_line) == 0)
            s += "    ";
        s += std::to_string(int64_t(values[i]));
        if (std::is_unsigned_v<T> && sizeof(T) == 4)
            s += "u";
        s += ",";
        s += (i % size_t(per_line) == size_t(per_line) - 1 || i + 1 == N) ? "\n" : " ";
    }
    return s + "};\n";
}

constexpr const char* generated_note =
    "// Generated by tools/quorin_tables (orvane_quorin_tables); do not edit. Change the generator and\n"
    "// run it again: a test compares this file with what the generator computes.\n";

inline std::string tables_source()
{
    std::string s = generated_note;
    s += "#include \"engine/oscillators/quorin/quorin_tables.h\"\n\n";
    s += array_text("const int16_t synth_dsp_quorin_sine_table[257]", sine_table(), 12) + "\n";
    s += array_text("const int16_t synth_dsp_quorin_tanh_table[257]", tanh_table(), 12) + "\n";
    s += array_text("const uint32_t synth_dsp_quorin_increment_table[97]", increment_table(), 6) + "\n";
    s += array_text("const uint32_t synth_dsp_quorin_delay_table[97]", delay_table(), 6) + "\n";
    s += array_text("const uint16_t synth_dsp_quorin_damping_table[257]", damping_table(), 12) + "\n";
    s += array_text("const int16_t synth_dsp_quorin_saturation_table[257]", saturation_table(), 12);
    return s;
}

inline std::string wave_bank_source()
{
    const std::vector<uint8_t> bank = wave_bank();
    std::string s = generated_note;
    s += "#include \"engine/oscillators/quorin/quorin_wave_bank.h\"\n\n";
    s += "const uint8_t synth_dsp_quorin_wave_bank[256][129] = {\n";
    for (int w = 0; w < wave_count; ++w)
    {
        const wave_family_t& f = wave_families()[size_t(family_of(w))];
        if (w == f.first)
            s += std::string("    // ") + std::to_string(f.first) + ".." + std::to_string(f.last) + ": " + f.name + "\n";
        s += "    {";
        for (int i = 0; i < wave_stride; ++i)
        {
            if (i > 0 && i % 24 == 0)
                s += "\n     ";
            s += std::to_string(bank[size_t(w * wave_stride + i)]);
            s += i + 1 < wave_stride ? (i % 24 == 23 ? "," : ", ") : "";
        }
        s += "},\n";
    }
    return s + "};\n";
}

} // namespace quorin_gen
