// Scripted runs of a modulator compared value for value: each row builds a
// kind through the factory, sets its bytes, drives it block by block (value
// source 2 "Control A" from a list, the controller gate, triggers, anything
// else through a hook) and checks every block's output and the triggers the
// module fired. Each family's test file holds one table of such rows.
#pragma once

#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace modscript
{

constexpr uint8_t input_source = 2; // "Control A", the source the rows drive

struct row_t
{
    const char* name = "";
    uint8_t kind = 0;
    std::vector<std::pair<int, int>> bytes = {};    // (byte, value) over the zeros
    std::vector<float> input = {};                  // value source 2 per block; the last value is held
    std::vector<std::pair<int, int>> triggers = {}; // (block, trigger source) set by the script
    std::vector<float> expected = {};               // the output of each block (none: not checked)
    int blocks = 0;                                 // blocks to run when no output is checked
    std::vector<std::pair<int, int>> fired = {};    // (block, trigger) the module sets; no others
    rig::signal audio = rig::signal::silence;  // the audio input and the buses
    float amplitude = 1.0f;
    float frequency = 440.0f;
    float tolerance = 0.0f;                    // 0: exact
    int gate_on = INT_MAX;                     // the controller gate (gate 1)
    int gate_off = INT_MAX;
    std::function<void(rig::mod_rig&, int block)> before = {}; // other inputs of a block
};

inline std::ostream& operator<<(std::ostream& os, const row_t& r)
{
    return os << r.name;
}

// Runs a row and reports every difference.
inline void check(const row_t& row)
{
    SCOPED_TRACE(row.name);
    rig::mod_rig r(row.kind);
    ASSERT_NE(r.module(), nullptr);
    for (const auto& [byte, value] : row.bytes)
        r.params[byte] = uint8_t(value);
    rig::script_t s;
    s.gate_on = row.gate_on;
    s.gate_off = row.gate_off;
    s.triggers = row.triggers;
    s.input = row.audio;
    s.amplitude = row.amplitude;
    s.frequency = row.frequency;
    s.before_block = [&](int block) {
        if (!row.input.empty())
            r.value_sources[input_source] = row.input[std::min(size_t(block), row.input.size() - 1)];
        if (row.before)
            row.before(r, block);
    };
    const std::vector<float> out = r.run(row.expected.empty() ? row.blocks : int(row.expected.size()), s);
    for (size_t b = 0; b < row.expected.size(); ++b)
    {
        if (row.tolerance == 0.0f)
            EXPECT_EQ(out[b], row.expected[b]) << "block " << b;
        else
            EXPECT_NEAR(out[b], row.expected[b], row.tolerance) << "block " << b;
    }
    std::vector<std::pair<int, int>> fired;
    for (size_t b = 0; b < r.fired.size(); ++b)
        for (uint8_t t : r.fired[b])
            fired.push_back({int(b), int(t)});
    std::vector<std::pair<int, int>> expected = row.fired;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fired, expected) << "fired triggers (block, trigger)";
}

// Helpers for writing rows.
inline std::vector<float> repeat(float v, int n)
{
    return std::vector<float>(size_t(n), v);
}

inline std::vector<float> join(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace modscript
