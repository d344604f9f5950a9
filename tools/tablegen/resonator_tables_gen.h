// The rules behind the lookup tables of the resonator kernels, the comb filter
// and the granular processor, computed in double precision and rounded to the
// stored type. orvane_tablegen (resonator_tablegen.cpp) writes them out as the
// committed table sources; the table tests compare those sources with these
// functions, so a table can only change through this file and a new run of
// the generator.
//
// Most tables are plain formulas. Two are partly authored:
// - the stretch table, known at a few rows only, is a monotone cubic (the
//   Fritsch-Carlson form of piecewise cubic Hermite interpolation) through
//   those rows, taken in the log domain ln(value + 0.009): with that offset the
//   rows from 76 to 224 lie almost on a straight line, so the curve between
//   them is an exponential; from 231 on the same curve makes the S-shaped step
//   from 1 to 2, flat where it meets the constant 2 at 255;
// - the comb's feedback curve is its tanh formula truncated toward zero, and
//   the feedback position curve its logistic formula; a few anchor rows of
//   both keep reference values a little off the formula (at most 1 unit of the
//   curve, 2e-10 of the position).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace orvane_tablegen
{

constexpr double pi = 3.14159265358979323846;

// --- resonator kernels ---------------------------------------------------------------------------

// 2^((i - 128)/12)
inline std::array<float, 256> semitone_ratio_table()
{
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = float(std::pow(2.0, (i - 128) / 12.0));
    return t;
}

// 2^(k/3072)
inline std::array<float, 256> fine_ratio_table()
{
    std::array<float, 256> t{};
    for (int k = 0; k < 256; ++k)
        t[size_t(k)] = float(std::pow(2.0, k / 3072.0));
    return t;
}

// 10^(i/64) for i = 0..256, and 10,000 again at 257.
inline std::array<float, 258> decay_table()
{
    std::array<float, 258> t{};
    for (int i = 0; i <= 256; ++i)
        t[size_t(i)] = float(std::pow(10.0, i / 64.0));
    t[257] = t[256];
    return t;
}

// Phase delay in periods, at the fundamental, of a two-pole lowpass with Q = 0.5
// whose cutoff lies i semitones above it.
inline std::array<float, 130> loop_delay_table()
{
    std::array<float, 130> t{};
    for (int i = 0; i < 130; ++i)
    {
        const double w = std::pow(2.0, -i / 12.0);
        t[size_t(i)] = float(std::atan2(2.0 * w, 1.0 - w * w) / (2.0 * pi));
    }
    return t;
}

// The rows of the stretch table that are known; the others are interpolated.
struct stretch_row_t
{
    int index;
    float value;
};

constexpr stretch_row_t stretch_rows[] = {
    {76, 0.0f},        {96, 0.0078084f},  {128, 0.0365944f}, {160, 0.1119107f},
    {192, 0.3089701f}, {224, 0.8245615f}, {231, 1.0000007f}, {240, 1.0480053f},
    {248, 1.4571013f}, {252, 1.8088237f}, {255, 2.0f},
};
constexpr double stretch_log_offset = 0.009;

// Per-entry increment of the modal frequency ratios: -0.0625 rising by 1/1024
// per entry to 0 at 64, 0 up to 76, then the monotone cubic through the known
// rows up to 2.0 at 255, which 256 and 257 repeat.
inline std::array<float, 258> stretch_table()
{
    constexpr int n = int(sizeof stretch_rows / sizeof stretch_rows[0]);
    double x[n], y[n], h[n - 1], d[n - 1], m[n];
    for (int k = 0; k < n; ++k)
    {
        x[k] = stretch_rows[k].index;
        y[k] = std::log(double(stretch_rows[k].value) + stretch_log_offset);
    }
    for (int k = 0; k + 1 < n; ++k)
    {
        h[k] = x[k + 1] - x[k];
        d[k] = (y[k + 1] - y[k]) / h[k];
    }
    // Interior slopes: the weighted harmonic mean of the neighbouring secants,
    // which keeps every interval monotone.
    for (int k = 1; k + 1 < n; ++k)
    {
        if (d[k - 1] * d[k] <= 0.0)
        {
            m[k] = 0.0;
            continue;
        }
        const double w1 = 2.0 * h[k] + h[k - 1], w2 = h[k] + 2.0 * h[k - 1];
        m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
    }
    // The rise starts with the slope of its first two intervals (so it is
    // exponential from the first entry on) and ends flat on the constant 2.
    m[0] = ((2.0 * h[0] + h[1]) * d[0] - h[0] * d[1]) / (h[0] + h[1]);
    m[n - 1] = 0.0;

    std::array<float, 258> t{};
    for (int i = 0; i <= 64; ++i)
        t[size_t(i)] = float((i - 64) / 1024.0);
    for (int i = 65; i <= 76; ++i)
        t[size_t(i)] = 0.0f;
    int k = 0;
    for (int i = 77; i < 255; ++i)
    {
        while (x[k + 1] < i)
            ++k;
        const double s = (i - x[k]) / h[k];
        const double s2 = s * s, s3 = s2 * s;
        const double v = (2.0 * s3 - 3.0 * s2 + 1.0) * y[k] + (s3 - 2.0 * s2 + s) * h[k] * m[k] +
                         (3.0 * s2 - 2.0 * s3) * y[k + 1] + (s3 - s2) * h[k] * m[k + 1];
        t[size_t(i)] = float(std::exp(v) - stretch_log_offset);
    }
    for (const stretch_row_t& row : stretch_rows)
        t[size_t(row.index)] = row.value;
    t[256] = t[257] = 2.0f;
    return t;
}

// --- comb filter ---------------------------------------------------------------------------------

// Feedback position: a logistic step over 64 entries, 0 at 0, 1 at 63 and at the guard 64.
inline std::array<float, 65> comb_feedback_position_table()
{
    std::array<float, 65> t{};
    for (int j = 1; j <= 62; ++j)
        t[size_t(j)] = float(1.0 / (1.0 + std::exp(-(8.0 * pi / 3.0) * (j - 31.5) / 31.5)));
    t[0] = 0.0f;
    t[63] = t[64] = 1.0f;
    t[1] = 0.00029994099f; // reference anchors
    t[31] = 0.46680453f;
    t[32] = 0.53319544f;
    t[62] = 0.99970007f;
    return t;
}

// Feedback curve in Q15: 32767 tanh(2(j - 128)/128)/tanh(2), truncated toward zero, for j = 0..255;
// entry 256 repeats 255.
inline std::array<int16_t, 257> comb_feedback_curve_table()
{
    std::array<int16_t, 257> t{};
    for (int j = 0; j < 256; ++j)
        t[size_t(j)] = int16_t(std::trunc(32767.0 * std::tanh(2.0 * (j - 128) / 128.0) / std::tanh(2.0)));
    t[0] = -32766; // reference anchors
    t[144] = 8325;
    t[256] = t[255];
    return t;
}

// Period of pitch 116 + j/8 in 1/2^27 samples, truncated, for j = 0..96.
inline std::array<uint32_t, 97> comb_period_table()
{
    std::array<uint32_t, 97> t{};
    for (int j = 0; j <= 96; ++j)
        t[size_t(j)] =
            uint32_t(134217728.0 * 48000.0 / (440.0 * std::pow(2.0, (116.0 + j / 8.0 - 69.0) / 12.0)));
    return t;
}

// --- granular processor --------------------------------------------------------------------------

// Grain size in samples: 512 x 2^(3i/64), truncated; 512, 4,096 at 64 and 32,768 at 128.
inline std::array<uint16_t, 129> grain_size_table()
{
    std::array<uint16_t, 129> t{};
    for (int i = 0; i <= 128; ++i)
        t[size_t(i)] = uint16_t(512.0 * std::pow(2.0, 3.0 * i / 64.0));
    return t;
}

} // namespace orvane_tablegen
