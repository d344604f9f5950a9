// A Quorin kind in the oscillator rig: built through the factory at its
// catalogue defaults with a few bytes changed, playing one note with the slot
// level at 1, its object at hand for the state the tests look at.
#pragma once

#include "support/dsp_analysis.h"
#include "support/kind_harness.h"
#include "support/lane_check.h"
#include "support/module_rig.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <initializer_list>
#include <memory>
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

// A voice for lane_check::run: `kind` at a note with bytes 4.. set, which
// change to `later` (where not negative) from block `change` on; state() is
// the object's bytes past the base class.
template <class Osc>
struct lane_voice : lane_check::voice_object<Osc>
{
    static constexpr int BYTES = 4;
    int later[BYTES];
    int change;
    rig::voice_inputs inputs;

    lane_voice(uint8_t kind, float note, const int (&bytes)[BYTES], const int (&later_bytes)[BYTES], int change_block)
        : change(change_block)
    {
        inputs.params[0] = kind;
        inputs.params[SYNTH_DSP_OSC_PITCH_SOURCE] = 1;
        inputs.params[SYNTH_DSP_OSC_SEMITONE] = 64;
        inputs.params[SYNTH_DSP_OSC_FINE] = 64;
        for (int i = 0; i < BYTES; ++i)
        {
            inputs.params[4 + i] = uint8_t(bytes[i]);
            later[i] = later_bytes[i];
        }
        inputs.pitch_table[1] = note;
    }
    synth_dsp_osc_context_t context(int b, const uint32_t* noise)
    {
        if (b == change)
            for (int i = 0; i < BYTES; ++i)
                if (later[i] >= 0)
                    inputs.params[4 + i] = uint8_t(later[i]);
        return this->block_context(inputs, 1.0f, noise);
    }
    std::vector<uint8_t> state() const
    {
        const auto* base = reinterpret_cast<const uint8_t*>(this->osc);
        return std::vector<uint8_t>(base + sizeof(synth_dsp_osc), base + sizeof(Osc));
    }
};

// A row of lane_voice's settings.
struct lane_row
{
    float note;
    int bytes[4], later[4];
};

// Up to eight voices of `rows` rendered side by side in every lane form of
// `kind` (and the 8-lane type taking each group whole), in groups of 8, 7, 5,
// 4, 3, 2 and 1, give each voice's own render and state to the bit.
template <class Osc, size_t Rows>
void expect_lanes_match(uint8_t kind, const lane_row (&rows)[Rows], int blocks, int change_block)
{
    static_assert(Rows >= 8);
    for (const int count : {8, 7, 5, 4, 3, 2, 1})
        for (const lane_check::form& form : lane_check::forms(kind, lane_check::eight_lanes_of<Osc>()))
        {
            const auto run = lane_check::run(form, count, blocks, [&](int v) {
                const lane_row& r = rows[v];
                return std::make_unique<lane_voice<Osc>>(kind, r.note, r.bytes, r.later, change_block);
            });
            EXPECT_EQ(run.first_difference, -1) << count << " voices, form " << form.name;
            EXPECT_EQ(run.next_side, run.next_alone) << count << " voices, form " << form.name;
            for (int v = 0; v < count; ++v)
                EXPECT_EQ(run.alone[size_t(v)]->state(), run.side[size_t(v)]->state())
                    << count << " voices, voice " << v << ", form " << form.name;
        }
}

} // namespace quorin_test
