// Bounds sweep: drives one module kind through extreme, modulated and random
// parameter bytes and checks that its output stays finite and bounded.
//
// Every kind of the catalogue gets a row in its family's sweep
// (tests/engine/*/test_*_bounds.cpp) by itself; the family table there lists
// only the kinds whose bound differs from the family's. A kind the factory
// does not build yet is skipped.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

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

// A kind whose output needs another bound than its family's.
struct bound_override_t
{
    const char* id; // the kind's catalogue id
    float bound;
    const char* why = nullptr;
};

// One row per kind of the family's catalogue (the empty kind and the
// replicant excepted), named by the kind's catalogue id, with the family's
// default bound unless an override names the kind. An override naming no kind
// of the family is reported as a test failure.
std::vector<sweep_row_t> family_rows(family f, float default_bound, std::initializer_list<bound_override_t> overrides);

// Seconds of silence rendered after the loud settings: 300 in an optimised
// x86-64 build, less under the sanitizers and on 32-bit ARM (emulated there).
double silence_tail_seconds();

// Runs the sweep and reports every failing setting through GoogleTest
// (ADD_FAILURE). The settings, each on a freshly built module:
//   - bytes 1..19 all at 0, all at 64, all at 127;
//   - one byte at a time at 0 and at 127, the others at 64;
//   - every byte modulated (bit 7 set), the slot values swept per block over a
//     ramp, jumps and out-of-range values (-50..300) that the reader clamps;
//   - eight settings of random bytes 0..255 (fixed seeds), with random notes
//     1..127 in the pitch table and a random oscillator level (for effects:
//     patch expression) 0..1.
// The scripts gate on and off, fire triggers, run the clock fast and feed noise
// and a sine as audio input; effects also get hostile input (bursts of NaN and
// of +-1e30 and +-1e6 samples), through which their output must stay finite.
// After "all bytes 127" and the modulated setting the module renders
// silence_tail_seconds() of silence with the gate off. Everywhere the output
// must be finite, hold no subnormal value, stay within the bound (except
// under hostile input), and the module must write nothing past its storage or
// its work memory. Returns true when the kind was built and swept.
bool bounds_sweep(const sweep_row_t& row);

} // namespace rig
