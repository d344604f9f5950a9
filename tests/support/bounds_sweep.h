// Bounds sweep: drives one module kind through extreme and modulated parameter
// bytes and checks that its output stays finite and bounded.
//
// Each kind gets one row in its family's table (tests/engine/*/test_*_bounds.cpp):
//     {"sine", rig::family::osc, 34, 1.01f},
// A kind the factory does not build yet is skipped.
#pragma once

#include <cstdint>
#include <ostream>

namespace rig
{

enum class family
{
    osc,
    fx,
    mod,
};

struct sweep_row_t
{
    const char* name;
    family kind_family;
    uint8_t kind;
    float bound;     // largest |output| allowed (per sample, or per block for modulators)
    int blocks = 120; // blocks rendered per setting
};

std::ostream& operator<<(std::ostream& os, const sweep_row_t& row);

// Runs the sweep and reports every failing setting through GoogleTest
// (ADD_FAILURE). The settings, each on a freshly built module:
//   - bytes 1..19 all at 0, all at 64, all at 127;
//   - one byte at a time at 0 and at 127, the others at 64;
//   - every byte modulated (bit 7 set), the slot values swept per block over a
//     ramp, jumps and out-of-range values (-50..300) that the reader clamps.
// The scripts gate on and off, fire triggers, run the clock fast and feed noise
// and a sine as audio input. Returns true when the kind was built and swept.
bool bounds_sweep(const sweep_row_t& row);

} // namespace rig
