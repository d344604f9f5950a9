// The lookup tables of single Quorin kinds (the physical models, the
// percussion, the noise and the processed waveforms), computed.
//
// orvane_quorin_tables writes them as engine/oscillators/quorin/quorin_kind_tables.cpp;
// a test runs the same functions and compares with the committed source.
// Authored curves pass through every row the kinds are known by and are
// smooth (monotone cubic) between them.
#pragma once

#include "quorin_tables_gen.h"

namespace quorin_gen
{

// Loss filter coefficient by semitone: 30.444 x 2^(k/12), held at 2867 from 79 on.
inline std::array<uint16_t, 128> loss_table()
{
    std::array<uint16_t, 128> t{};
    for (int k = 0; k < 128; ++k)
        t[size_t(k)] = k < 79 ? uint16_t(std::trunc(30.444 * std::pow(2.0, k / 12.0))) : uint16_t(2867);
    return t;
}

template <class T, size_t N>
std::array<T, N> curve_table(const std::vector<std::pair<int, double>>& anchors)
{
    const std::vector<double> c = monotone_curve(anchors);
    std::array<T, N> t{};
    for (size_t k = 0; k < N; ++k)
    {
        const int x = std::clamp(int(k), anchors.front().first, anchors.back().first);
        t[k] = T(std::lround(c[size_t(x - anchors.front().first)]));
    }
    return t;
}

// The flute jet's transfer curve: a dip below 0 up to the centre, then a rise
// to full scale, held from 192 on.
inline std::array<int16_t, 256> jet_table()
{
    return curve_table<int16_t, 256>({{0, 0},
                                      {1, -255},
                                      {32, -7679},
                                      {64, -12287},
                                      {96, -10751},
                                      {112, -6719},
                                      {120, -3719},
                                      {128, 0},
                                      {136, 4487},
                                      {144, 9791},
                                      {160, 23039},
                                      {192, 32767},
                                      {255, 32767}});
}

// The bow's friction curve: full grip (32768) up to 16, falling away with the
// slip velocity.
inline std::array<uint16_t, 256> bow_table()
{
    return curve_table<uint16_t, 256>({{0, 32768}, {16, 32768}, {32, 13421}, {64, 3493}, {128, 572}, {192, 165}, {255, 65}});
}

// Output gain of the filtered noise by resonance, falling from full scale.
inline std::array<uint16_t, 257> noise_gain_table()
{
    return curve_table<uint16_t, 257>({{0, 32767},
                                       {1, 28395},
                                       {2, 27490},
                                       {4, 26373},
                                       {8, 24979},
                                       {16, 23214},
                                       {32, 20922},
                                       {64, 17815},
                                       {96, 15386},
                                       {128, 13202},
                                       {160, 11077},
                                       {192, 8852},
                                       {224, 6266},
                                       {255, 2280},
                                       {256, 2038}});
}

// 65536 cos(2 pi f(k) / 48000) by semitone, truncated and held to 0..65535.
inline std::array<uint16_t, 129> resonator_cosine_table()
{
    std::array<uint16_t, 129> t{};
    for (int k = 0; k <= 128; ++k)
        t[size_t(k)] = uint16_t(std::clamp(std::trunc(65536.0 * std::cos(2.0 * pi * note_hz(k) / 48000.0)), 0.0, 65535.0));
    return t;
}

// Input gain of the resonators by semitone, rising to 256 at 96 and held there.
inline std::array<uint16_t, 129> resonator_gain_table()
{
    return curve_table<uint16_t, 129>({{0, 1}, {1, 1}, {32, 5}, {64, 83}, {96, 256}, {128, 256}});
}

// A grain's window, 32767 sin^2(pi k / 256), truncated.
inline std::array<uint16_t, 257> grain_window_table()
{
    std::array<uint16_t, 257> t{};
    for (int k = 0; k <= 256; ++k)
    {
        const double s = std::sin(pi * k / 256.0);
        t[size_t(k)] = uint16_t(std::trunc(32767.0 * s * s + 1e-9));
    }
    return t;
}

// Grain window rates, 2048 x 2^(k/64), truncated: an octave every 64 entries.
inline std::array<uint16_t, 257> grain_rate_table()
{
    std::array<uint16_t, 257> t{};
    for (int k = 0; k <= 256; ++k)
        t[size_t(k)] = uint16_t(std::min(65535.0, std::trunc(2048.0 * std::pow(2.0, k / 64.0) + 1e-9)));
    return t;
}

// The pulse trains: harmonics of equal amplitude in cosine phase about entry
// 64 (one cycle in 256 entries, entry 256 repeating entry 0), normalised to
// a peak of 32766. Tables 7..14 hold 81, 51, 32, 20, 12, 8, 5 and 1. Table 0
// holds 120, the top 9 tapered (a raised cosine), the count and taper that
// come closest to its known first entries (-142, -146, -143, -139: within 4 at
// entry 1, exact at the others; no plain sum meets them) and its peak of
// 32765; tables 1..6 step geometrically from 81 towards 120 harmonics.
struct pulse_train_t
{
    int harmonics;
    int tapered; // the top harmonics fading out
    double peak;
};

inline const std::array<pulse_train_t, 15>& pulse_trains()
{
    static const std::array<pulse_train_t, 15> t = {{{120, 9, 32765},
                                                     {113, 0, 32766},
                                                     {107, 0, 32766},
                                                     {101, 0, 32766},
                                                     {96, 0, 32766},
                                                     {91, 0, 32766},
                                                     {86, 0, 32766},
                                                     {81, 0, 32766},
                                                     {51, 0, 32766},
                                                     {32, 0, 32766},
                                                     {20, 0, 32766},
                                                     {12, 0, 32766},
                                                     {8, 0, 32766},
                                                     {5, 0, 32766},
                                                     {1, 0, 32766}}};
    return t;
}

inline std::array<int16_t, 257> pulse_train_table(int j)
{
    const pulse_train_t& p = pulse_trains()[size_t(j)];
    std::vector<double> a(size_t(p.harmonics + 1), 1.0);
    a[0] = 0.0;
    double total = 0.0;
    for (int h = 1; h <= p.harmonics; ++h)
    {
        const int into = h - (p.harmonics - p.tapered);
        if (into > 0)
        {
            const double c = std::cos(pi / 2.0 * into / (p.tapered + 1));
            a[size_t(h)] = c * c;
        }
        total += a[size_t(h)];
    }
    std::array<int16_t, 257> t{};
    for (int k = 0; k <= 256; ++k)
    {
        double v = 0.0;
        for (int h = 1; h <= p.harmonics; ++h)
            v += a[size_t(h)] * std::cos(2.0 * pi * h * (k - 64) / 256.0);
        t[size_t(k)] = int16_t(std::lround(v / total * p.peak));
    }
    return t;
}

inline std::string kind_tables_source()
{
    std::string s = generated_note;
    s += "#include \"engine/oscillators/quorin/quorin_kind_tables.h\"\n\n";
    s += array_text("const uint16_t synth_dsp_quorin_loss_table[128]", loss_table(), 12) + "\n";
    s += array_text("const int16_t synth_dsp_quorin_jet_table[256]", jet_table(), 12) + "\n";
    s += array_text("const uint16_t synth_dsp_quorin_bow_table[256]", bow_table(), 12) + "\n";
    s += array_text("const uint16_t synth_dsp_quorin_noise_gain_table[257]", noise_gain_table(), 12) + "\n";
    s += array_text("const uint16_t synth_dsp_quorin_resonator_cosine_table[129]", resonator_cosine_table(), 12) + "\n";
    s += array_text("const uint16_t synth_dsp_quorin_resonator_gain_table[129]", resonator_gain_table(), 12) + "\n";
    s += array_text("const uint16_t synth_dsp_quorin_grain_window[257]", grain_window_table(), 12) + "\n";
    s += array_text("const uint16_t synth_dsp_quorin_grain_rate_table[257]", grain_rate_table(), 12) + "\n";
    s += "const int16_t synth_dsp_quorin_pulse_train_tables[15][257] = {\n";
    for (int j = 0; j < 15; ++j)
    {
        const pulse_train_t& p = pulse_trains()[size_t(j)];
        s += "    // " + std::to_string(p.harmonics) + " harmonics\n";
        std::string body = array_text("", pulse_train_table(j), 12);
        body = body.substr(body.find('{'));
        body.replace(body.rfind("};"), 2, "},");
        s += "    " + body;
    }
    s += "};\n";
    return s;
}

} // namespace quorin_gen
