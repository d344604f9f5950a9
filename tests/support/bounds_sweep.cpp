#include "support/bounds_sweep.h"

#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace rig
{

std::ostream& operator<<(std::ostream& os, const sweep_row_t& row)
{
    return os << row.name << " (kind " << int(row.kind) << ")";
}

namespace
{

constexpr int first_byte = 1;
constexpr int last_byte = SYNTH_DSP_SLOT_BYTES - 1;

// Pitches spread over the whole range, so pitched kinds also meet the extremes.
constexpr float sweep_pitches[SYNTH_DSP_PITCH_SOURCES] = {64, 60, 30, 90, 1, 127, 127, 1, 72, 48};

struct setting_t
{
    std::string label;
    uint8_t bytes[SYNTH_DSP_SLOT_BYTES];
    bool modulated;
};

std::vector<setting_t> settings(uint8_t kind)
{
    std::vector<setting_t> list;
    auto uniform = [&](uint8_t v) {
        setting_t s{"all bytes " + std::to_string(v), {}, false};
        for (int b = first_byte; b <= last_byte; ++b)
            s.bytes[b] = v;
        return s;
    };
    for (uint8_t v : {0, 64, 127})
        list.push_back(uniform(v));
    for (int b = first_byte; b <= last_byte; ++b)
        for (uint8_t v : {0, 127})
        {
            setting_t s = uniform(64);
            s.bytes[b] = v;
            s.label = "byte " + std::to_string(b) + " = " + std::to_string(v);
            list.push_back(s);
        }
    setting_t m{"all bytes modulated", {}, true};
    for (int b = first_byte; b <= last_byte; ++b)
        m.bytes[b] = uint8_t(0x80 | (b - first_byte));
    list.push_back(m);
    for (auto& s : list)
        s.bytes[0] = kind;
    return list;
}

// Slot values of block `block` for the modulated setting: a ramp over the run,
// with every fourth block jumping to an extreme or an out-of-range value.
void modulation_values(voice_inputs& in, int block, int blocks)
{
    static constexpr float jumps[] = {-50.0f, 127.0f, 0.0f, 300.0f, 63.5f, 126.99f};
    for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
    {
        float v = 127.0f * float((block + 7 * j) % blocks) / float(blocks - 1);
        if ((block + j) % 4 == 0)
            v = jumps[(block / 4 + j) % 6];
        in.slots.values[j] = v;
    }
}

script_t sweep_script(voice_inputs& in, const setting_t& setting, int blocks, signal input)
{
    script_t s;
    s.input = input;
    s.amplitude = 0.9f;
    s.frequency = 220.0f;
    s.gate_on = 2;
    s.gate_off = blocks * 2 / 3;
    for (int b = 0; b < blocks; b += 10)
        for (int t : {1, 2, 3, 6, 12, 19, 20, 24})
            s.triggers.push_back({b, t});
    s.ticks_per_block = 0.5;
    if (setting.modulated)
        s.before_block = [&in, blocks](int block) { modulation_values(in, block, blocks); };
    return s;
}

void prepare_inputs(voice_inputs& in, const setting_t& setting)
{
    for (int b = 0; b < SYNTH_DSP_SLOT_BYTES; ++b)
        in.params[b] = setting.bytes[b];
    for (int i = 0; i < SYNTH_DSP_PITCH_SOURCES; ++i)
        in.pitch_table[i] = sweep_pitches[i];
    for (int i = 1; i < SYNTH_DSP_VALUE_SOURCES; ++i)
        in.value_sources[i] = float(i % 3) * 0.5f - (i % 5 == 0 ? 1.0f : 0.0f);
    in.value_sources[45] = 1.0f;
}

std::string check(std::span<const float> x, float bound, const char* what)
{
    std::ostringstream os;
    const size_t bad = first_non_finite(x);
    if (bad < x.size())
        os << what << ": non-finite value " << x[bad] << " at index " << bad;
    else if (const float p = peak(x); p > bound)
        os << what << ": peak " << p << " above bound " << bound;
    return os.str();
}

} // namespace

bool bounds_sweep(const sweep_row_t& row)
{
    for (const setting_t& setting : settings(row.kind))
    {
        for (signal input : {signal::noise, signal::sine})
        {
            std::string failure;
            switch (row.kind_family)
            {
            case family::osc:
            {
                osc_rig r(row.kind);
                if (r.module() == nullptr)
                    return false;
                prepare_inputs(r, setting);
                const auto out = r.run(row.blocks, sweep_script(r, setting, row.blocks, input));
                failure = check(out, row.bound, "output");
                break;
            }
            case family::fx:
            {
                fx_rig r(row.kind);
                if (r.module() == nullptr)
                    return false;
                prepare_inputs(r, setting);
                r.feed_aux = true;
                const auto out = r.run(row.blocks, sweep_script(r, setting, row.blocks, input));
                failure = check(out.main, row.bound, "Main bus");
                if (failure.empty())
                    failure = check(out.aux, row.bound, "Aux bus");
                break;
            }
            case family::mod:
            {
                mod_rig r(row.kind);
                if (r.module() == nullptr)
                    return false;
                prepare_inputs(r, setting);
                const auto out = r.run(row.blocks, sweep_script(r, setting, row.blocks, input));
                failure = check(out, row.bound, "output");
                break;
            }
            }
            if (!failure.empty())
                ADD_FAILURE() << row << ", " << setting.label << ", "
                              << (input == signal::noise ? "noise" : "sine") << " input: " << failure;
            // One input is enough for settings that already failed.
            if (!failure.empty())
                break;
        }
    }
    return true;
}

} // namespace rig
