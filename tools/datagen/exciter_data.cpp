// Tables and samples of the bow, wind and strike exciters.
//
// The filter and rate tables follow their formulas. The strike's impulse
// heights follow 1.3195 / (pi fc / 48000) up to index 128; above, where the
// digital filter no longer behaves like its analog model, each height is
// measured on the filter itself so that the filtered impulse peaks as high as
// at index 128, and bent to meet the design's fixed heights at 192 and 256.
//
// The samples are synthesised here from fixed seeds: the wind noise is band-
// limited noise with slowly moving colour and gusting level; the strike
// one-shots are modal impacts, from a hard metal tap (0) to a soft felt thump
// (8), each excited by a pulse that widens and a resonator set that darkens
// towards the soft end.
#include "datagen.h"

#include "engine/oscillators/physical/exciter_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace datagen
{

namespace
{

constexpr double pi = std::numbers::pi;
constexpr double fs = 48000.0;

double cutoff(int i)
{
    return 32.0 * std::pow(501.1875, double(i) / 256.0);
}

float filter_g(int i)
{
    return float(std::tan(pi * cutoff(i) / fs));
}

float filter_h(int i)
{
    const double g = double(filter_g(i));
    return float(1.0 / (1.0 + g * (g + 2.0)));
}

// Peak of the exciters' low-pass (the engine's own arithmetic) answering a unit impulse.
double impulse_peak(int i)
{
    const float g = filter_g(i), h = filter_h(i), gh = g * h, r = 2.0f + g;
    float s1 = 0.0f, s2 = 0.0f, peak = 0.0f;
    for (int n = 0; n < 48000; ++n)
    {
        const float x = n == 0 ? 1.0f : 0.0f;
        const float v = gh * (x - r * s1 - s2);
        const float b = s1 + v;
        s1 += 2.0f * v;
        const float y = s2 + g * b;
        s2 = y + g * b;
        peak = std::max(peak, std::fabs(y));
    }
    return double(peak);
}

std::vector<float> impulse_heights()
{
    std::vector<float> t(SYNTH_DSP_EXCITER_FILTER_SIZE);
    for (int i = 0; i <= 128; ++i)
        t[size_t(i)] = float(1.3195 / (pi * cutoff(i) / fs));
    // The design's heights.
    t[0] = 630.0f;
    t[32] = 289.63f;
    t[64] = 133.15f;
    t[128] = 28.15f;
    const double reference = double(t[128]) * impulse_peak(128);
    std::vector<double> measured(SYNTH_DSP_EXCITER_FILTER_SIZE);
    for (int i = 129; i <= 256; ++i)
        measured[size_t(i)] = reference / impulse_peak(i);
    // Bend (in log) through 1 at 128 and the fixed heights at 192 and 256.
    const double b192 = std::log(5.989 / measured[192]);
    const double b256 = std::log(1.4674 / measured[256]);
    for (int i = 129; i <= 256; ++i)
    {
        const double bend = i <= 192 ? b192 * double(i - 128) / 64.0 : b192 + (b256 - b192) * double(i - 192) / 64.0;
        t[size_t(i)] = float(measured[size_t(i)] * std::exp(bend));
    }
    t[192] = 5.989f;
    t[256] = 1.4674f;
    return t;
}

std::string float_table(const char* declaration, const std::vector<float>& v)
{
    std::string s = std::string("\nconst float ") + declaration + " = {\n";
    for (size_t i = 0; i < v.size(); ++i)
    {
        s += i % 6 == 0 ? "    " : " ";
        s += float_text(v[i]);
        s += ",";
        if (i % 6 == 5 || i + 1 == v.size())
            s += "\n";
    }
    return s + "};\n";
}

// --- synthesis -----------------------------------------------------------------------------------

// A small fixed-seed generator (xorshift64*), uniform in -1..1.
struct noise_t
{
    uint64_t s;
    double next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return double((s * 0x2545F4914F6CDD1Dull) >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

// Two-pole resonant band-pass (state-variable, trapezoidal) at `hz` with damping `r`.
struct bandpass_t
{
    double s1 = 0.0, s2 = 0.0;
    double step(double x, double hz, double r)
    {
        const double g = std::tan(pi * hz / fs);
        const double hp = (x - (2.0 * r + g) * s1 - s2) / (1.0 + g * (g + 2.0 * r));
        const double bp = g * hp + s1;
        s1 = g * hp + bp;
        const double lp = g * bp + s2;
        s2 = g * bp + lp;
        return bp;
    }
};

std::vector<int8_t> quantise(const std::vector<double>& x, double peak)
{
    double largest = 0.0;
    for (double v : x)
        largest = std::max(largest, std::fabs(v));
    std::vector<int8_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = int8_t(std::lround(std::clamp(x[i] / largest * peak, -127.0, 127.0)));
    return out;
}

// Breath: noise through two band-passes that wander between 600 Hz and 3 kHz,
// over a darker bed, with a gusting level. The level stays within a few dB,
// so jumps inside the sample do not stand out. Every part of it sounds:
// the flow keeps the playback near the start of the range when it is low.
std::vector<int8_t> wind_noise()
{
    noise_t rng{0x77696E64ull}; // "wind"
    std::vector<double> x(SYNTH_DSP_WIND_NOISE_LENGTH);
    bandpass_t a, b, bed;
    double lp = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double t = double(n) / fs;
        const double w = rng.next();
        const double fa = 1300.0 * std::exp(0.7 * std::sin(2.0 * pi * 0.37 * t) + 0.3 * std::sin(2.0 * pi * 1.9 * t + 1.0));
        const double fb = 2600.0 * std::exp(0.25 * std::sin(2.0 * pi * 0.53 * t + 2.0));
        lp += (w - lp) * 0.08;
        const double body = 0.9 * a.step(w, fa, 0.35) + 0.5 * b.step(w, fb, 0.5) + 0.8 * bed.step(lp, 420.0, 0.7);
        const double gust = 1.0 + 0.3 * std::sin(2.0 * pi * 2.3 * t) + 0.2 * std::sin(2.0 * pi * 5.1 * t + 0.5) +
                            0.15 * std::sin(2.0 * pi * 0.8 * t + 2.5);
        x[n] = body * gust;
    }
    // About 12 dB of crest: scale the RMS to a quarter of full scale, soft-limit the rare peaks.
    double sum = 0.0;
    for (double v : x)
        sum += v * v;
    const double scale = 0.25 / std::sqrt(sum / double(x.size()));
    for (double& v : x)
        v = std::tanh(v * scale);
    return quantise(x, 127.0);
}

// One mode of a struck body: frequency, amplitude, decay time (s).
struct mode_t
{
    double hz, amplitude, decay;
};

// A struck one-shot: a raised-cosine pulse of `pulse` seconds (the mallet's
// contact), plus a burst of noise of the same length, rings `modes`; the
// length is the design's, the last 5 ms fade to silence.
std::vector<double> impact(int length, double pulse, double noise, const std::vector<mode_t>& modes, uint64_t seed)
{
    noise_t rng{seed};
    const int contact = std::max(1, int(pulse * fs));
    std::vector<double> excitation(size_t(length), 0.0);
    for (int n = 0; n < contact && n < length; ++n)
    {
        const double shape = 0.5 - 0.5 * std::cos(2.0 * pi * (double(n) + 0.5) / double(contact));
        excitation[size_t(n)] = shape + noise * rng.next() * shape;
    }
    std::vector<double> out(size_t(length), 0.0);
    for (const mode_t& m : modes)
    {
        // A decaying sinusoidal resonator driven by the excitation.
        const double r = std::exp(-1.0 / (m.decay * fs));
        const double w = 2.0 * pi * m.hz / fs;
        const double c = 2.0 * r * std::cos(w);
        double y1 = 0.0, y2 = 0.0;
        for (int n = 0; n < length; ++n)
        {
            const double y = excitation[size_t(n)] * std::sin(w) + c * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            out[size_t(n)] += m.amplitude * y;
        }
    }
    // A little of the contact itself, and the fade at the end.
    for (int n = 0; n < length; ++n)
    {
        out[size_t(n)] += 0.3 * excitation[size_t(n)] / double(contact) * 8.0;
        const double tail = double(length - 1 - n) / (0.005 * fs);
        if (tail < 1.0)
            out[size_t(n)] *= tail;
    }
    return out;
}

std::vector<std::vector<int8_t>> strike_samples()
{
    std::vector<std::vector<int8_t>> samples;
    const int length[SYNTH_DSP_STRIKE_SAMPLES] = {8193, 1537, 5121, 15873, 10241, 5633, 4353, 4609, 7169};
    auto add = [&](int k, double pulse, double noise, std::vector<mode_t> modes) {
        samples.push_back(quantise(impact(length[k], pulse, noise, modes, 0x5354524Bull + uint64_t(k)), 120.0));
    };
    // 0: hard metal tap, bright and ringing.
    add(0, 0.00004, 0.6, {{1870, 1.0, 0.09}, {3410, 0.8, 0.07}, {5150, 0.6, 0.05}, {7380, 0.45, 0.035}, {9900, 0.3, 0.02}});
    // 1: stick click, very short.
    add(1, 0.00006, 1.0, {{2900, 1.0, 0.006}, {5600, 0.8, 0.004}, {8300, 0.6, 0.003}});
    // 2: hard wood block.
    add(2, 0.0001, 0.5, {{1150, 1.0, 0.035}, {2830, 0.6, 0.02}, {4460, 0.3, 0.012}});
    // 3: hard mallet on a drum head, long.
    add(3, 0.00025, 0.6, {{320, 1.0, 0.16}, {510, 0.8, 0.11}, {760, 0.6, 0.08}, {1130, 0.5, 0.06}, {2250, 0.35, 0.03}});
    // 4: yarn mallet on a wooden bar.
    add(4, 0.0006, 0.25, {{523, 1.0, 0.09}, {1441, 0.35, 0.04}, {2840, 0.12, 0.02}});
    // 5: felt on wood.
    add(5, 0.0012, 0.2, {{310, 1.0, 0.04}, {790, 0.4, 0.02}, {1500, 0.1, 0.01}});
    // 6: soft brush on a skin.
    add(6, 0.002, 0.35, {{240, 1.0, 0.025}, {410, 0.6, 0.02}, {700, 0.25, 0.012}});
    // 7: soft mallet thump.
    add(7, 0.003, 0.15, {{110, 1.0, 0.035}, {180, 0.5, 0.025}});
    // 8: felt thump, the softest.
    add(8, 0.005, 0.1, {{72, 1.0, 0.05}, {118, 0.4, 0.03}});
    return samples;
}

// An int8_t table, 24 values a line; each part starting at marks[k] under the comment notes[k].
std::string int8_table(const char* declaration, const std::vector<int8_t>& v, const std::vector<size_t>& marks,
                       const char* const* notes)
{
    std::string s = std::string("\nconst int8_t ") + declaration + " = {\n";
    for (size_t k = 0; k < marks.size(); ++k)
    {
        const size_t start = marks[k], end = k + 1 < marks.size() ? marks[k + 1] : v.size();
        if (notes != nullptr)
        {
            s += "    // ";
            s += notes[k];
            s += "\n";
        }
        for (size_t i = start; i < end; ++i)
        {
            s += (i - start) % 24 == 0 ? "    " : " ";
            s += std::to_string(int(v[i]));
            s += ",";
            if ((i - start) % 24 == 23 || i + 1 == end)
                s += "\n";
        }
    }
    return s + "};\n";
}

} // namespace

std::string exciter_tables()
{
    std::string text = generated_header("Filter, impulse-height and rate tables of the bow, wind and strike exciters.");
    text += "#include \"engine/oscillators/physical/exciter_tables.h\"\n";
    std::vector<float> g(SYNTH_DSP_EXCITER_FILTER_SIZE), h(SYNTH_DSP_EXCITER_FILTER_SIZE);
    for (int i = 0; i < SYNTH_DSP_EXCITER_FILTER_SIZE; ++i)
    {
        g[size_t(i)] = filter_g(i);
        h[size_t(i)] = filter_h(i);
    }
    text += float_table("synth_dsp_exciter_filter_g[SYNTH_DSP_EXCITER_FILTER_SIZE]", g);
    text += float_table("synth_dsp_exciter_filter_h[SYNTH_DSP_EXCITER_FILTER_SIZE]", h);
    text += float_table("synth_dsp_strike_impulse_height[SYNTH_DSP_EXCITER_FILTER_SIZE]", impulse_heights());
    std::vector<float> octaves(256), fractions(256);
    for (int n = 0; n < 256; ++n)
    {
        octaves[size_t(n)] = float(std::pow(2.0, double(n - 128) / 12.0));
        fractions[size_t(n)] = float(std::pow(2.0, double(n) / 3072.0));
    }
    text += float_table("synth_dsp_exciter_rate_octaves[256]", octaves);
    text += float_table("synth_dsp_exciter_rate_fractions[256]", fractions);
    return text;
}

std::string exciter_samples()
{
    std::string text = generated_header("The exciters' 8-bit samples at 48 kHz: the wind noise and the nine strike one-shots,\n"
                                        "// synthesised from fixed seeds.");
    text += "#include \"engine/oscillators/physical/exciter_tables.h\"\n";
    text += int8_table("synth_dsp_wind_noise_data[SYNTH_DSP_WIND_NOISE_LENGTH]", wind_noise(), {0}, nullptr);
    std::vector<int8_t> all;
    std::vector<size_t> marks;
    for (const std::vector<int8_t>& s : strike_samples())
    {
        marks.push_back(all.size());
        all.insert(all.end(), s.begin(), s.end());
    }
    static const char* const names[SYNTH_DSP_STRIKE_SAMPLES] = {
        "0: hard metal tap",       "1: stick click",       "2: hard wood block",
        "3: hard mallet on a drum", "4: yarn mallet on a bar", "5: felt on wood",
        "6: soft brush on a skin", "7: soft mallet thump", "8: felt thump",
    };
    text += int8_table("synth_dsp_strike_data[SYNTH_DSP_STRIKE_DATA_LENGTH]", all, marks, names);
    return text;
}

} // namespace datagen
