// Every effect kind of the catalogue stays finite and bounded over extreme,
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
    return rig::family_rows(rig::family::fx, family_bound, {
        {"reverb", 4.0f, "a dense tail of a full-scale input adds up"},
        {"snare_drum", 4.0f, "the strike line feeds the output back into the ringing network"},
        {"rotary_speaker_stereo", 2.0f, "the two lines add up: output A is (1.7 - 0.3 a) times one input"},
        {"chorus", 12.0f, "feedback 0.9216 lifts the comb's peaks 12.8 times"},
        {"phaser", 100.0f, "feedback 0.990025 around the allpasses: a tone where they turn full circle rings "
                           "up to 1 / (1 - 0.990025) = 100 times"},
        {"rotary_speaker", 2.0f, "both lines carry the bus: the output is (1.7 - 0.3 a) times it"},
    });
}

class FxBounds : public ::testing::TestWithParam<rig::sweep_row_t>
{
};

TEST_P(FxBounds, FiniteAndBounded)
{
    if (!rig::bounds_sweep(GetParam()))
        GTEST_SKIP() << GetParam() << " is not built yet";
}

INSTANTIATE_TEST_SUITE_P(Kinds, FxBounds, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
