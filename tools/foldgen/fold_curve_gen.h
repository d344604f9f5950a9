// The cross-folder's fold curve, authored: 4,097 signed 16-bit entries at the
// indices -2048..+2048 (scale 1/32767), drawn through the knots below.
//
// The shape: from -2048 the curve rises to its first peak at -257, swings
// through nine further turning points (-157 .. +312) and rises from +312 to
// +2048. Its knots are the value at every turning point, the points of the
// two outer flanks, the centre and, between turning points, the places where
// it changes sign (value 0).
//
// The centre is 0: the curve passes through the origin, so a silent input
// folds to exact silence (a centre entry of 156 would leave every folded
// voice with a standing offset of about 0.0048 that never dies away). Only
// the two segments between the turning points at -16 and +16 feel it.
//
// Between knots the curve is a monotone piecewise-cubic Hermite interpolant:
// continuous with a continuous first derivative, flat at every turning point,
// and with every slope held within Fritsch and Carlson's bound (three times
// the smaller neighbouring secant) it never overshoots a knot, so it turns
// only at the turning points and both outer flanks are monotonic. The values
// are rounded to the nearest integer; the knots are integers and come out
// exactly.
//
// Only + - x / in double precision: the same output on every platform.
// tools/foldgen writes it as engine/dsp/data/fold_curve_table.cpp; a test checks
// the committed file against this function.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace foldgen
{

constexpr int curve_size = 4097;
constexpr int centre = 2048;

struct knot_t
{
    int index;
    int value;
};

// The rows the curve must pass through, with every turning point among them.
constexpr knot_t given_rows[] = {
    {-2048, -28435}, {-1024, -27525}, {-512, -24729}, {-303, -474},  {-257, 16535},
    {-157, -20578},  {-99, 18368},    {-53, -20151},  {-16, 19490},  {0, 0},
    {16, -19492},    {55, 20125},     {108, -18351},  {176, 20592},  {312, -16579},
    {375, -327},     {512, 21400},    {1024, 26842},  {2048, 28431},
};

// Where the curve changes sign between two turning points of opposite sign.
// (The changes near -303, 0 and +375 lie beside given rows and need no knot.)
constexpr int sign_changes[] = {-216, -123, -78, -33, 33, 82, 134, 253};

constexpr int knot_count = int(std::size(given_rows) + std::size(sign_changes));

inline std::array<knot_t, knot_count> knots()
{
    std::array<knot_t, knot_count> k{};
    int n = 0;
    for (const knot_t& r : given_rows)
        k[n++] = r;
    for (int i : sign_changes)
        k[n++] = {i, 0};
    // Insertion sort by index.
    for (int i = 1; i < knot_count; ++i)
        for (int j = i; j > 0 && k[j - 1].index > k[j].index; --j)
        {
            const knot_t t = k[j];
            k[j] = k[j - 1];
            k[j - 1] = t;
        }
    return k;
}

// Slopes at the knots: 0 where the curve turns (the secants change sign),
// else the three-point estimate (the neighbouring secants weighted by the
// other side's width) held at three times the smaller secant; the end slopes
// from the one-sided three-point formula, kept on the side of the first secant.
inline std::array<double, knot_count> slopes(const std::array<knot_t, knot_count>& k)
{
    std::array<double, knot_count - 1> h{}, secant{};
    for (int i = 0; i + 1 < knot_count; ++i)
    {
        h[i] = double(k[i + 1].index - k[i].index);
        secant[i] = double(k[i + 1].value - k[i].value) / h[i];
    }
    std::array<double, knot_count> m{};
    for (int i = 1; i + 1 < knot_count; ++i)
    {
        const double a = secant[i - 1], b = secant[i];
        if (a * b <= 0.0)
            m[i] = 0.0;
        else
        {
            const double d = (h[i] * a + h[i - 1] * b) / (h[i - 1] + h[i]);
            const double limit = 3.0 * std::fmin(std::fabs(a), std::fabs(b));
            m[i] = std::fabs(d) <= limit ? d : (d > 0.0 ? limit : -limit);
        }
    }
    const auto end_slope = [](double h0, double h1, double s0, double s1) {
        const double d = ((2.0 * h0 + h1) * s0 - h0 * s1) / (h0 + h1);
        if (d * s0 <= 0.0)
            return 0.0;
        if (s0 * s1 <= 0.0 && std::fabs(d) > std::fabs(3.0 * s0))
            return 3.0 * s0;
        return d;
    };
    m[0] = end_slope(h[0], h[1], secant[0], secant[1]);
    m[knot_count - 1] =
        end_slope(h[knot_count - 2], h[knot_count - 3], secant[knot_count - 2], secant[knot_count - 3]);
    return m;
}

// The 4,097 entries, entry 0 at index -2048.
inline std::array<int16_t, curve_size> generate()
{
    const std::array<knot_t, knot_count> k = knots();
    const std::array<double, knot_count> m = slopes(k);
    std::array<int16_t, curve_size> curve{};
    int segment = 0;
    for (int index = -centre; index <= centre; ++index)
    {
        while (segment + 2 < knot_count && index > k[segment + 1].index)
            ++segment;
        const double x0 = k[segment].index, x1 = k[segment + 1].index;
        const double y0 = k[segment].value, y1 = k[segment + 1].value;
        const double h = x1 - x0;
        const double t = (double(index) - x0) / h;
        const double t2 = t * t, t3 = t2 * t;
        const double value = (2.0 * t3 - 3.0 * t2 + 1.0) * y0 + (t3 - 2.0 * t2 + t) * h * m[segment] +
                             (3.0 * t2 - 2.0 * t3) * y1 + (t3 - t2) * h * m[segment + 1];
        curve[size_t(index + centre)] = int16_t(std::floor(value + 0.5));
    }
    return curve;
}

// The table as the C++ source file the engine compiles.
inline std::string table_source(const std::array<int16_t, curve_size>& curve)
{
    std::string s =
        "// Generated by tools/foldgen (see tools/foldgen/fold_curve_gen.h); do not edit.\n"
        "#include \"engine/dsp/fold_curve.h\"\n\n"
        "const int16_t synth_dsp_fold_curve[SYNTH_DSP_FOLD_CURVE_SIZE] = {\n";
    for (int i = 0; i < curve_size; i += 12)
    {
        s += "   ";
        for (int j = i; j < i + 12 && j < curve_size; ++j)
        {
            char word[16];
            std::snprintf(word, sizeof word, " %d,", int(curve[size_t(j)]));
            s += word;
        }
        s += "\n";
    }
    s += "};\n";
    return s;
}

} // namespace foldgen
