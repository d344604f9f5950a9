// Physics modulators as scripted runs: a thrown ball's heights, bounces and
// stop, the throw force, the impacts of several balls and the ninth throw,
// the spring's step response and its restart on a new source.
#include "engine/modulators/physics.h"
#include "mod_scripts.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using modscript::join;
using modscript::repeat;
using modscript::row_t;

// Both the throw byte and the scripts use trigger source 6.
constexpr int throw_trigger = 6;
// Output byte 2 sends impacts here. The kind 21 rows set this in byte 6, and the kind 22 rows in
// byte 7.
constexpr int impact_trigger = 21; // trigger output 2

// Heights of a ball let fall from 1 at time step 0.1 (simulation speed 127),
// one block per value, until the block of its impact.
const std::vector<float> fall_from_top = {1.0f,  0.99f, 0.97f, 0.94f, 0.90f, 0.85f, 0.79f,
                                          0.72f, 0.64f, 0.55f, 0.45f, 0.34f, 0.22f, 0.09f};

// At time step 0.1 the speed grows by 0.1 each block and the height falls by a tenth of the speed.
// That gives steps of 0.01, 0.02, 0.03, and so on down the table. At impact the speed is 1.4.
// Bounciness 127 sends the ball back up at 1.4 × 0.99 = 1.386. The next heights are then 0.1386 −
// 0.01 = 0.1286 and 0.1286 + 0.1186 = 0.2472.
std::vector<row_t> physics_rows()
{
    return {
        {.name = "ball falls from the top, bounces at 0.99 with the impact trigger", .kind = 21,
         .bytes = {{1, 127}, {2, 127}, {3, throw_trigger}, {4, 127}, {5, 0}, {6, 2}},
         .triggers = {{0, throw_trigger}},
         // Impact in block 13 at speed 1.4, back up at 1.386.
         .expected = join({fall_from_top, {0.0f, 0.1286f, 0.2472f, 0.3558f}}), .fired = {{13, impact_trigger}},
         .tolerance = 1e-5f},
        {.name = "ball without bounciness stops in the block after its impact", .kind = 21,
         .bytes = {{1, 127}, {2, 0}, {3, throw_trigger}, {4, 127}, {5, 0}, {6, 2}},
         .triggers = {{0, throw_trigger}}, .expected = join({fall_from_top, repeat(0.0f, 4)}),
         .fired = {{13, impact_trigger}, {14, impact_trigger}}, .tolerance = 1e-5f},
        {.name = "ball at rest outputs 0 until thrown", .kind = 21, .bytes = {{1, 127}, {3, throw_trigger}, {4, 127}},
         .expected = repeat(0.0f, 5)},
        {.name = "ball thrown from the ground at force 127 (speed 1.398984)", .kind = 21,
         .bytes = {{1, 127}, {2, 127}, {3, throw_trigger}, {4, 0}, {5, 127}}, .triggers = {{0, throw_trigger}},
         .expected = {0.0f, 0.1298984f, 0.2497968f}, .tolerance = 1e-6f},
        {.name = "ball impact: the impulse one block after the impact, without fall time", .kind = 22,
         .bytes = {{1, 127}, {2, 127}, {3, throw_trigger}, {4, 127}, {5, 0}, {6, 0}, {7, 2}},
         .triggers = {{0, throw_trigger}}, .expected = join({repeat(0.0f, 14), {1.0f, 0.0f, 0.0f}}),
         .fired = {{14, impact_trigger}}},
        {.name = "ball impact: the ninth throw re-throws the first ball", .kind = 22,
         .bytes = {{1, 127}, {2, 127}, {3, throw_trigger}, {4, 127}, {5, 0}, {6, 0}, {7, 2}},
         .triggers = {{0, throw_trigger}, {1, throw_trigger}, {2, throw_trigger}, {3, throw_trigger},
                      {4, throw_trigger}, {5, throw_trigger}, {6, throw_trigger}, {7, throw_trigger},
                      {8, throw_trigger}},
         // Balls 2..8 land in blocks 14..20; ball 1, thrown again in block 8, in 21, not 13.
         .expected = join({repeat(0.0f, 15), repeat(1.0f, 8), repeat(0.0f, 3)}),
         .fired = {{15, impact_trigger}, {16, impact_trigger}, {17, impact_trigger}, {18, impact_trigger},
                   {19, impact_trigger}, {20, impact_trigger}, {21, impact_trigger}, {22, impact_trigger}}},
        {.name = "spring restarts at rest on a new source", .kind = 23, .bytes = {{1, 2}, {2, 64}, {3, 64}},
         .input = {0.7f}, .expected = repeat(0.7f, 3)},
        {.name = "spring follows a step one block late", .kind = 23, .bytes = {{1, 2}, {2, 0}, {3, 127}},
         .input = {0.0f, 1.0f}, .expected = {0.0f, 0.0f, 0.02f, 0.0595096f}, .tolerance = 1e-6f},
    };
}

// The fixture is parameterised by row_t. Each row runs separately through modscript::check, which
// compares its outputs and fired triggers block by block.
class PhysicsScripts : public ::testing::TestWithParam<row_t>
{
};

TEST_P(PhysicsScripts, OutputsAndTriggers)
{
    modscript::check(GetParam());
}

// This creates one test per row returned by physics_rows().
INSTANTIATE_TEST_SUITE_P(Rows, PhysicsScripts, ::testing::ValuesIn(physics_rows()));

TEST(BouncingBall, LosesHeightAtEveryBounceAndStops)
{
    rig::mod_rig r(21);
    r.params[1] = 64; // time step 0.01
    r.params[2] = 64; // restitution 0.7
    r.params[3] = throw_trigger;
    r.params[4] = 127;
    // Impacts go to trigger output 2, so a non-empty fired[b] marks an impact block.
    r.params[6] = 2;
    rig::script_t s;
    s.triggers = {{0, throw_trigger}};
    // The 4000 blocks are enough for the ball to come to rest.
    const auto out = r.run(4000, s);
    std::vector<size_t> impacts;
    for (size_t b = 0; b < out.size(); ++b)
        if (!r.fired[b].empty())
            impacts.push_back(b);
    // At least four impacts are needed for the loop below to check every bounce it looks at.
    ASSERT_GE(impacts.size(), 4u);
    // The peaks between impacts shrink by about restitution squared.
    float last_peak = 1.0f;
    // A bounce height scales with the square of the rebound speed, so each peak is about 0.7² =
    // 0.49 of the one before. The first peak is compared with the starting height of 1.
    for (size_t i = 0; i + 1 < impacts.size() && i < 4; ++i)
    {
        // The peak is the highest output in the half-open range from one impact block to the next.
        const float peak = *std::max_element(out.begin() + long(impacts[i]), out.begin() + long(impacts[i + 1]));
        EXPECT_NEAR(peak / last_peak, 0.49f, 0.05f) << "bounce " << i;
        last_peak = peak;
    }
    EXPECT_EQ(out.back(), 0.0f); // stopped
    EXPECT_TRUE(r.fired.back().empty());
}

TEST(SpringDamper, StiffAndDampedSettlesWithinRange)
{
    rig::mod_rig r(23);
    r.params[1] = 2;
    r.params[2] = 127;
    r.params[3] = 127;
    rig::script_t s;
    // Byte 1 = 2 reads value source 2. That source steps from 0 to 1 at block 5.
    s.before_block = [&](int block) { r.value_sources[2] = block < 5 ? 0.0f : 1.0f; };
    const auto out = r.run(3000, s);
    // With full stiffness and damping the spring never overshoots, so every output stays within
    // 0..1.
    for (float v : out)
    {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
    EXPECT_NEAR(out.back(), 1.0f, 1e-3f);
}

TEST(SpringDamper, ChangingTheSourceRestartsWithoutAJump)
{
    rig::mod_rig r(23);
    r.params[1] = 2;
    r.value_sources[2] = 0.2f;
    r.value_sources[3] = 0.9f;
    // After 50 blocks following source 2, byte 1 switches to source 3. The spring then restarts at
    // rest on 0.9 and holds it, without a jump or swing from 0.2.
    r.run(50);
    r.params[1] = 3;
    const auto out = r.run(3);
    EXPECT_EQ(out, repeat(0.9f, 3));
}

} // namespace
