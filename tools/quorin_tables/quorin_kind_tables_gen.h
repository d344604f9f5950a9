// The lookup tables of single Quorin kinds (the physical models, the
// percussion, the noise and the processed waveforms), computed.
//
// orvane_quorin_tables writes them as engine/oscillators/quorin/data/quorin_kind_tables.cpp;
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

// The folded sine's transfer curve, odd about entry 128: a sine of the input
// (0.2 rad an entry, amplitude 25813) up to its first peak at 136, then
// folding back more slowly (through 844 at 148) with the amplitude growing to
// 32682 at the end, where the phase reaches 4.5 pi; entry 0 is -32766.
// The known entries (124..136, 148, both ends) are set exactly, and their
// mirrors about 128.
inline std::array<int16_t, 257> sine_fold_table()
{
    auto positive = [](int d) {
        if (d <= 8)
            return 25813.0 * std::sin(0.2 * d);
        const double x = d - 8;
        const double phase = 1.6 + 0.12811 * x - 1.97e-4 * x * x;
        return (25813.0 + (32682.0 - 25813.0) * x / 120.0) * std::sin(phase);
    };
    std::array<int16_t, 257> t{};
    for (int k = 0; k <= 256; ++k)
        t[size_t(k)] = int16_t(std::lround(k >= 128 ? positive(k - 128) : -positive(128 - k)));
    const int known[] = {0, 5129, 10051, 14568, 18501, 21695, 24026, 25410, 25802};
    for (int d = 0; d <= 8; ++d)
    {
        t[size_t(128 + d)] = int16_t(known[d]);
        t[size_t(128 - d)] = int16_t(-known[d]);
    }
    t[148] = 844;
    t[108] = -844;
    t[0] = -32766;
    t[256] = 32682;
    return t;
}

// The folded triangle's transfer curve: -78 + 32689 sin(phase), the phase odd
// about entry 128 and turning faster toward both ends (0.0744 rad an entry at
// the centre, about 0.66 at the ends, 11 pi in all each way). Entry 256
// repeats entry 255. The known entries (0..7, 120, 128, 136, 255, 256) are
// set exactly.
inline std::array<int16_t, 257> triangle_fold_table()
{
    auto phase = [](int d) {
        const double u = d / 128.0;
        return 0.0744 * d + 0.5891 * 128.0 / 3.013 * std::pow(u, 3.013);
    };
    std::array<int16_t, 257> t{};
    for (int k = 0; k <= 256; ++k)
    {
        const double f = k >= 128 ? phase(k - 128) : -phase(128 - k);
        t[size_t(k)] = int16_t(std::lround(-78.0 + 32689.0 * std::sin(f)));
    }
    const int first[] = {-78, -20070, -31636, -30481, -17545, 1825, 20257, 31198};
    for (int k = 0; k < 8; ++k)
        t[size_t(k)] = int16_t(first[k]);
    t[120] = -18405;
    t[128] = -78;
    t[136] = 18249;
    t[255] = 19915;
    t[256] = 19915;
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
    s += "};\n\n";
    s += array_text("const int16_t synth_dsp_quorin_sine_fold_table[257]", sine_fold_table(), 12) + "\n";
    s += array_text("const int16_t synth_dsp_quorin_triangle_fold_table[257]", triangle_fold_table(), 12);
    return s;
}

} // namespace quorin_gen
