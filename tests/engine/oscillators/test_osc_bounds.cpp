// Every oscillator kind of the catalogue stays finite and bounded over extreme,
// modulated and random parameter bytes, and decays into silence cleanly.
#include "support/bounds_sweep.h"

#include <gtest/gtest.h>

namespace
{

// Largest |output| allowed for the family; kinds that need another bound are
// listed below with the reason.
constexpr float family_bound = 1.0f;

std::vector<rig::sweep_row_t> rows()
{
    return rig::family_rows(rig::family::osc, family_bound, {
        {"corroboree", 0.465f, "the output gain after the soft clip is at most 0.464"},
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
    });
}

class OscBounds : public ::testing::TestWithParam<rig::sweep_row_t>
{
};

TEST_P(OscBounds, FiniteAndBounded)
{
    if (!rig::bounds_sweep(GetParam()))
        GTEST_SKIP() << GetParam() << " is not built yet";
}

INSTANTIATE_TEST_SUITE_P(Kinds, OscBounds, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
