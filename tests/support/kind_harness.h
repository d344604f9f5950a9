// What every module kind is held to beyond its own tests: a golden
// fingerprint render and a benchmark row, both at one representative setting
// of the kind.
//
// The setting starts from the catalogue's defaults and a fixed script (an
// oscillator plays note 57 with the gate on from block 1 to 299; an effect
// processes a 220 Hz sine of amplitude 0.5 on both buses; a modulator runs
// with the gate on from block 1 to 299, triggers fired every 50 blocks and the
// clock at 120 bpm), 400 blocks in all. A kind whose defaults do not show its
// sound adjusts the setting in the header of its golden file,
// tests/engine/data/kinds/<family>_<kind>_<id>.golden, one directive a line:
//
//     # set 4=100 5=30        slot bytes (decimal; 128 and above are modulation slots)
//     # mod 2=63.5            value of modulation slot 2 (for bytes set to 128 + 2)
//     # note 45               pitch of an oscillator (fractional allowed)
//     # level 0.5             oscillator level while the gate is on
//     # expression 0.8        the patch expression an effect sees (0..1; the FM operator's level)
//     # input noise           sine, noise, impulse, dc or silence (effects and followers)
//     # amplitude 0.3         input amplitude
//     # frequency 110         input frequency in Hz
//     # gate 1 300            first block with the gate on, first block with it off again
//     # gate 1 300 7          ... of a modulator's gate source 7 (besides the controller gate 1)
//     # trigger 20 3          fire trigger 3 in block 20 (replaces the default triggers)
//     # blocks 600            length of the render
//     # exact                 compare the raw output bit for bit (fixed-point kinds)
//
// Record or re-record after a deliberate change of sound with
//     ORVANE_GOLDEN_WRITE=1 build/tests/kind_tests --gtest_filter='*<id>*'
// which keeps the header lines and rewrites the values below them.
#pragma once

#include "support/bounds_sweep.h"
#include "support/module_rig.h"

#include "engine/catalogue/catalogue.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rig
{

// Catalogue record of a kind, its family's last kind number, and whether the factory builds it.
const metapatch_module_t& kind_record(family f, uint8_t kind);
uint8_t family_last_kind(family f);
bool kind_built(family f, uint8_t kind);
const char* family_name(family f); // "osc", "fx", "mod"
// Catalogue cost of the kind at these slot bytes.
float kind_cost(family f, uint8_t kind, const uint8_t* bytes);

struct kind_setup_t
{
    family kind_family = family::osc;
    uint8_t kind = 0;
    uint8_t bytes[SYNTH_DSP_SLOT_BYTES] = {};
    float mod_values[SYNTH_DSP_MODULATION_SLOTS] = {};
    float note = 57.0f;
    float level = 0.8f;
    float expression = 0.0f; // the patch expression, as a patch without a mapping to it has
    signal input = signal::sine;
    float amplitude = 0.5f;
    float frequency = 220.0f;
    int gate_on = 1;
    int gate_off = 300;
    int gate_index = 1; // the gate source of a modulator the script drives, besides gate 1
    int blocks = 400;
    std::vector<std::pair<int, int>> triggers; // (block, trigger index)
    bool own_triggers = false;                 // set by the first "# trigger" line
    bool exact = false;
};

// The catalogue defaults and the fixed script.
kind_setup_t default_kind_setup(family f, uint8_t kind);

// Applies one header directive ("# set 4=100", ...); false with a reason for a malformed one.
bool apply_setup_line(kind_setup_t& setup, const std::string& line, std::string& error);

std::string kind_golden_path(family f, uint8_t kind);

// The defaults with the header of the kind's golden file applied (when it exists).
// Malformed lines are reported in `error`.
kind_setup_t golden_kind_setup(family f, uint8_t kind, std::string& error);

struct kind_render_t
{
    std::vector<double> fingerprint; // per block: see kind_fingerprint
    uint64_t hash = 0;               // of the raw output's bits
};

// Renders the setup through the family's rig. Per block, oscillators give the
// RMS and the correlation with a fixed +-1 pattern; effects the same for the
// Main and the Aux bus; modulators the output value and the set of triggers
// they fired (as a bit mask).
kind_render_t kind_render(const kind_setup_t& setup);

// A module of the kind built once and rendered block after block at the
// setup's values with the gate on: the benchmark's inner loop, with nothing
// of the test rig's checking around it. With `voices` above 1 an oscillator or
// effect kind that has a lane form runs that many objects (each a voice's, on
// the same input) through it at once, as the voice render runs a group of
// voices; a kind without one is not built then.
class kind_driver
{
public:
    explicit kind_driver(const kind_setup_t& setup, int voices = 1);
    ~kind_driver();
    kind_driver(const kind_driver&) = delete;
    kind_driver& operator=(const kind_driver&) = delete;

    bool built() const;
    void render_block();
    float last_sample() const; // keeps the result observable

private:
    struct impl;
    impl* p_;
};

} // namespace rig
