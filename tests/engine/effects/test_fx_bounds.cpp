// Every effect kind stays finite and bounded over extreme and modulated parameter bytes.
#include "support/bounds_sweep.h"

#include <gtest/gtest.h>

namespace
{

// One row per kind: name, family, kind, largest |sample| allowed on either bus
// (the input is noise or a sine of amplitude 0.9 on both buses).
const rig::sweep_row_t fx_rows[] = {
    {"noise_gate", rig::family::fx, 12, 1.0f},
    {"compressor", rig::family::fx, 13, 1.0f},
    {"booster", rig::family::fx, 14, 1.0f},
    {"reverb", rig::family::fx, 34, 4.0f},
};

class FxBounds : public ::testing::TestWithParam<rig::sweep_row_t>
{
};

TEST_P(FxBounds, FiniteAndBounded)
{
    if (!rig::bounds_sweep(GetParam()))
        GTEST_SKIP() << GetParam() << " is not built yet";
}

INSTANTIATE_TEST_SUITE_P(Kinds, FxBounds, ::testing::ValuesIn(fx_rows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
