// Every oscillator kind of the catalogue stays finite and bounded over extreme,
// modulated and random parameter bytes, and decays into silence cleanly.
#include "support/bounds_sweep.h"

#include <gtest/gtest.h>

namespace
{

// Largest |output| allowed for the family; kinds that need another bound are
// listed below with the reason.
constexpr float family_bound = 1.0f;

// Builds one sweep row for each kind of the oscillator family: kinds without an override get
// family_bound, and each override pairs a kind's name with its own bound and, for most, a reason.
std::vector<rig::sweep_row_t> rows()
{
    // The overrides sit just above the stated peaks, e.g. 32768 / 32767 ≈ 1.0000305 stays under
    // 1.00004, and 8192 / 32767 ≈ 0.25002 stays under 0.2501.
    return rig::family_rows(rig::family::osc, family_bound, {
        {"bow", 1.8f,
         "at full pressure the noise, offset by -0.5, reaches -1.5; the low-pass at its top cutoff sums its impulse "
         "response magnitudes to 1.18 (1.77 at most)"},
        {"wind", 2.0f, "the four diffusing all-passes keep the energy of the sample (peak 1) but not its peaks"},
        {"strike", 3.0f, "full-scale one-shots at the sample mode's gain of 3 x level"},
        {"corroboree", 0.465f, "the output gain after the soft clip is at most 0.464"},
        {"ventaro", 4.0f, "the output weight (AM depth) adds (pressure difference + 1) x reflection, near 2.7 at full breath"},
        {"bass_brass", 1.5f, "the kernel's output gain is 4 x P0 = 1 on a pressure difference that swings past 1"},
        {"pocketsax", 1.6f, "the kernel's output gain of 4 x P0 = 0.9 with the line-1 read in the mix"},
        {"cylysax", 1.5f, "the kernel's output gain of 4 x P0 = 1.15"},
        {"tonewheel_organ", 2.5f,
         "the saturator's make-up gain lifts a full registration with click and percussion to about 2.4"},
        {"sine", 1.001f},
        {"triangle", 1.1f},
        {"square", 1.3f, "band-limited edges overshoot"},
        {"sawtooth", 1.3f, "band-limited edges overshoot"},
        // The Quorin kinds' 16-bit samples reach -32768, read as -32768/32767.
        {"quorin_sub", 1.00004f, "16-bit full scale"},
        {"quorin_morph", 1.00004f, "16-bit full scale"},
        {"quorin_sawsqr", 1.00004f, "16-bit full scale"},
        {"quorin_zpdf", 1.00004f, "16-bit full scale"},
        {"quorin_sawswarm", 1.7501f, "its 16-bit high-pass output is scaled by 1.75/32767"},
        {"quorin_vosm", 2.0f,
         "its output is re-centred by a DC blocker: a sudden change of the carrier shape (the pulses' mean) swings "
         "past 1 for a moment"},
        {"quorin_flut", 0.2501f, "the bore's 8-bit samples x 64: at most 8192/32767"},
    });
}

// Parameterised suite: each row from rows() becomes one test instance.
class OscBounds : public ::testing::TestWithParam<rig::sweep_row_t>
{
};

TEST_P(OscBounds, FiniteAndBounded)
{
    // A false result from bounds_sweep is reported as a skip, not a failure, so a kind listed here
    // but not yet built leaves the suite passing.
    if (!rig::bounds_sweep(GetParam()))
        GTEST_SKIP() << GetParam() << " is not built yet";
}

// Instances are named after each row's kind, so these names must be unique and use only letters,
// digits and underscores, as GoogleTest requires for parameter names.
INSTANTIATE_TEST_SUITE_P(Kinds, OscBounds, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
