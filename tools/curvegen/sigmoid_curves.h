// The two sigmoid curve tables of the shape modulators, built from their
// anchor values (every 4th entry) by a monotone cubic: the logic shared by
// tools/curvegen, which writes engine/modulators/data/shape_tables.cpp, and by the
// test that keeps that file current.
//
// A curve table has 65 entries over x = k/63: entry 63 is x = 1 and entry 64
// a guard for interpolation. The anchors are entries 0, 4, ..., 60 and the
// guard (1); the curve itself ends at entry 63 with 1, as every other curve
// table does, so the last piece runs from entry 60 to 63 and entry 64 repeats
// the end. Between the knots the curve is a cubic Hermite spline whose
// tangents are limited as Fritsch and Carlson show (the secants' mean inside,
// zero at a turn or a flat piece, scaled down where they would overshoot), so
// it rises monotonically and passes through every anchor.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace curvegen
{

constexpr size_t table_size = 65;
constexpr size_t anchor_count = 17; // entries 0, 4, ..., 64

// "Sigmoid" left end: flat around 0.5.
constexpr float sigmoid_left_anchors[anchor_count] = {
    0.0f,     0.23059f, 0.37723f, 0.45170f, 0.48467f, 0.49655f, 0.49959f, 0.49999f, 0.50000f,
    0.50003f, 0.50076f, 0.50523f, 0.52095f, 0.56202f, 0.65121f, 0.82208f, 1.0f,
};

// "Sigmoid" right end: steep around 0.5.
constexpr float sigmoid_right_anchors[anchor_count] = {
    0.0f,     0.00067f, 0.00193f, 0.00556f, 0.01595f, 0.04485f, 0.11976f, 0.28275f, 0.53320f,
    0.76795f, 0.90556f, 0.96526f, 0.98773f, 0.99573f, 0.99852f, 0.99949f, 1.0f,
};

// The table through the anchors, each entry rounded to float.
inline std::array<float, table_size> monotone_table(const float (&anchors)[anchor_count])
{
    // Knots: the anchors of entries 0..60, the curve's end at 63, the guard at 64.
    constexpr size_t n = anchor_count + 1;
    double x[n], y[n];
    for (size_t k = 0; k + 1 < anchor_count; ++k)
    {
        x[k] = double(4 * k);
        y[k] = double(anchors[k]);
    }
    x[n - 2] = 63.0;
    y[n - 2] = double(anchors[anchor_count - 1]);
    x[n - 1] = 64.0;
    y[n - 1] = double(anchors[anchor_count - 1]);

    double secant[n - 1], tangent[n];
    for (size_t k = 0; k + 1 < n; ++k)
        secant[k] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
    tangent[0] = secant[0];
    tangent[n - 1] = secant[n - 2];
    for (size_t k = 1; k + 1 < n; ++k)
        tangent[k] = secant[k - 1] * secant[k] <= 0.0 ? 0.0 : 0.5 * (secant[k - 1] + secant[k]);
    for (size_t k = 0; k + 1 < n; ++k)
    {
        if (secant[k] == 0.0)
        {
            tangent[k] = tangent[k + 1] = 0.0;
            continue;
        }
        const double a = tangent[k] / secant[k], b = tangent[k + 1] / secant[k];
        const double r = a * a + b * b;
        if (r > 9.0)
        {
            const double t = 3.0 / std::sqrt(r);
            tangent[k] = t * a * secant[k];
            tangent[k + 1] = t * b * secant[k];
        }
    }

    std::array<float, table_size> table{};
    size_t k = 0;
    for (size_t e = 0; e < table_size; ++e)
    {
        const double p = double(e);
        while (k + 2 < n && p >= x[k + 1])
            ++k;
        const double h = x[k + 1] - x[k];
        const double t = (p - x[k]) / h;
        const double t2 = t * t, t3 = t2 * t;
        const double value = (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h * tangent[k] +
                             (-2 * t3 + 3 * t2) * y[k + 1] + (t3 - t2) * h * tangent[k + 1];
        table[e] = float(value);
    }
    return table;
}

} // namespace curvegen
