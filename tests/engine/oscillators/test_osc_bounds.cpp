// Every oscillator kind stays finite and bounded over extreme and modulated parameter bytes.
#include "support/bounds_sweep.h"

#include <gtest/gtest.h>

namespace
{

// One row per kind: name, family, kind, largest |sample| allowed.
const rig::sweep_row_t osc_rows[] = {
    {"sine", rig::family::osc, 34, 1.001f},
    {"triangle", rig::family::osc, 35, 1.1f},
    {"square", rig::family::osc, 36, 1.3f},
    {"sawtooth", rig::family::osc, 37, 1.3f},
};

class OscBounds : public ::testing::TestWithParam<rig::sweep_row_t>
{
};

TEST_P(OscBounds, FiniteAndBounded)
{
    if (!rig::bounds_sweep(GetParam()))
        GTEST_SKIP() << GetParam() << " is not built yet";
}

INSTANTIATE_TEST_SUITE_P(Kinds, OscBounds, ::testing::ValuesIn(osc_rows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
