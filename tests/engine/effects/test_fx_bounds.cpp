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
        {"filter_svf", 1.8f, "resonance lifts a full-scale tone near the cutoff (1.74 measured)"},
        {"filter_ladder", 1.5f, "resonance lifts a full-scale tone near the cutoff (1.43 measured)"},
        {"simple_eq", 13.5f, "the narrowest peak band adds 2/sqrt(0.027) = 12.2 x its centre tone"},
        {"crossfader_drive", 4.36f, "a driven bus reaches the top post-gain 4.3517342; the weights sum to 1 at most"},
        {"saturating_amplifier", 4.36f, "the make-up post-gain reaches 4.3517342 after the soft clip's +-1"},
        {"xormod", 9.6f, "0.7 x two driven buses (4.35 each) pushed away by the control's least value -0.5625"},
        {"cmpmod", 4.36f, "each comparison passes one driven bus, up to the top post-gain 4.3517342"},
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
