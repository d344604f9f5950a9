// The main of every engine, processor and editor-core test binary.
//
// The shared random table is seeded from the clock at start-up; the tests start it from one
// fixed state instead, so a test renders the same noise, bursts and random starts on every run
// and machine. Tests that care about the spread over random starts seed several states
// themselves.
#include "engine/dsp/shared_random.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    synth_dsp_seed_shared_random(0x0DE5EEDULL);
    return RUN_ALL_TESTS();
}
