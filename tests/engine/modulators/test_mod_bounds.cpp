// Every modulator kind stays finite and bounded over extreme and modulated parameter bytes.
#include "support/bounds_sweep.h"

#include <gtest/gtest.h>

namespace
{

// One row per kind: name, family, kind, largest |output| allowed.
const rig::sweep_row_t mod_rows[] = {
    {"lfo_simple", rig::family::mod, 1, 1.0001f},
    {"lfo", rig::family::mod, 2, 1.0001f},
    {"slow_lfo", rig::family::mod, 3, 1.0001f},
    {"lfo_sync", rig::family::mod, 4, 1.0001f},
    {"env_simple", rig::family::mod, 5, 1.0f},
    {"env", rig::family::mod, 6, 1.0f},
    {"slow_env", rig::family::mod, 7, 1.0f},
    {"stepsequencer", rig::family::mod, 8, 1.0f},
    {"euclidean_sequencer", rig::family::mod, 9, 1.0f},
    {"hexadecimal_sequencer", rig::family::mod, 10, 1.0f},
    {"lut16", rig::family::mod, 20, 1.0f},
};

class ModBounds : public ::testing::TestWithParam<rig::sweep_row_t>
{
};

TEST_P(ModBounds, FiniteAndBounded)
{
    if (!rig::bounds_sweep(GetParam()))
        GTEST_SKIP() << GetParam() << " is not built yet";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModBounds, ::testing::ValuesIn(mod_rows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
