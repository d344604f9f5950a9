// A Quorin kind in the oscillator rig: built through the factory at its
// catalogue defaults with a few bytes changed, playing one note with the slot
// level at 1, its object at hand for the state the tests look at.
#pragma once

#include "support/dsp_analysis.h"
#include "support/kind_harness.h"
#include "support/module_rig.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace quorin_test
{

struct fixture
{
    rig::osc_rig r;

    explicit fixture(uint8_t kind, float note = 69.0f, std::initializer_list<std::pair<int, int>> bytes = {})
        : r(kind)
    {
        const rig::kind_setup_t defaults = rig::default_kind_setup(rig::family::osc, kind);
        std::memcpy(r.params, defaults.bytes, sizeof r.params);
        r.set_pitch(note);
        set(bytes);
    }

    void set(std::initializer_list<std::pair<int, int>> bytes)
    {
        for (const auto& [b, v] : bytes)
            r.params[b] = uint8_t(v);
    }

    void note(float n) { r.pitch_table[1] = n; }

    template <class T>
    T& object()
    {
        return *static_cast<T*>(r.module());
    }

    // Blocks with the gate on from the first.
    std::vector<float> run(int blocks)
    {
        rig::script_t s;
        s.gate_on = 0;
        return r.run(blocks, s);
    }

    // The last `keep` of `blocks` blocks, once the smoothed controls have settled.
    std::vector<float> settled(int blocks = 200, int keep = 100)
    {
        const std::vector<float> all = run(blocks);
        return std::vector<float>(all.end() - keep * SYNTH_DSP_BLOCK, all.end());
    }
};

// Amplitude of harmonic h of a tone at `hz`.
inline double harmonic(std::span<const float> x, double hz, int h)
{
    return rig::tone_amplitude(x, hz * h);
}

// The strongest of harmonics 1..highest of a tone at `hz`, and its amplitude.
inline std::pair<int, double> strongest_harmonic(std::span<const float> x, double hz, int highest)
{
    std::pair<int, double> best{0, 0.0};
    for (int h = 1; h <= highest; ++h)
        if (const double a = harmonic(x, hz, h); a > best.second)
            best = {h, a};
    return best;
}

// Inharmonic energy (aliasing) of a tone at `hz`, relative to the whole: a
// Hann-windowed spectrum, everything farther than 3 bins from a harmonic.
inline double aliasing(std::span<const float> x, double hz)
{
    const size_t n = x.size();
    double total = 0, off = 0;
    for (size_t k = 1; k < n / 2; ++k)
    {
        std::complex<double> s = 0;
        for (size_t i = 0; i < n; ++i)
            s += double(x[i]) * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n))) *
                 std::polar(1.0, -2 * M_PI * double(k * i % n) / double(n));
        const double e = std::norm(s), h = double(k) * rig::sample_rate / double(n) / hz;
        total += e;
        if (std::fabs(h - std::round(h)) * hz > 3 * rig::sample_rate / double(n))
            off += e;
    }
    return off / total;
}

} // namespace quorin_test
