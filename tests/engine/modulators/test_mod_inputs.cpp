// The modulators' shared input reads give what the general helpers give, to
// the bit: a value source's sanitised read and a byte's value over 127.
#include "engine/modulators/mod.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{

// Each case fills value source 3 and reads it back. The helper's result must match
// synth_dsp_sanitize bit for bit.
TEST(ModInputs, SourceReadSanitisesAsTheSignalHelper)
{
    const float limit = SYNTH_DSP_SIGNAL_LIMIT;
    const float inf = std::numeric_limits<float>::infinity();
    // The cases cover both signed zeros, the limit and its nearest floats on each side, both
    // infinities, NaN of either sign and the smallest denormal.
    const float cases[] = {0.0f,
                           -0.0f,
                           0.5f,
                           -1.0f,
                           limit,
                           -limit,
                           std::nextafter(limit, inf),
                           std::nextafter(limit, 0.0f),
                           std::nextafter(-limit, -inf),
                           std::nextafter(-limit, 0.0f),
                           inf,
                           -inf,
                           std::numeric_limits<float>::quiet_NaN(),
                           -std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::denorm_min()};
    float sources[SYNTH_DSP_VALUE_SOURCES] = {};
    synth_dsp_mod_context_t ctx{};
    ctx.value_sources = sources;
    for (const float x : cases)
    {
        sources[3] = x;
        // Bit patterns are compared because EXPECT_EQ on floats treats 0.0 and -0.0 as equal and a
        // NaN as unequal to itself.
        EXPECT_EQ(std::bit_cast<uint32_t>(synth_dsp_mod_source(&ctx, 3)), std::bit_cast<uint32_t>(synth_dsp_sanitize(x)))
            << x;
    }
    // An index equal to SYNTH_DSP_VALUE_SOURCES is one past the array and reads 0. A null source
    // array also reads 0.
    EXPECT_EQ(synth_dsp_mod_source(&ctx, SYNTH_DSP_VALUE_SOURCES), 0.0f);
    ctx.value_sources = nullptr;
    EXPECT_EQ(synth_dsp_mod_source(&ctx, 3), 0.0f);
}

TEST(ModInputs, ByteOver127IsTheDivisionOfItsValue)
{
    synth_dsp_modulation_slots_t slots{};
    // The slot values include a fraction, exactly 127, values past 127 and a negative one.
    const float slot_values[] = {0.0f, 0.3f, 63.5f, 126.99f, 127.0f, 200.0f, -5.0f};
    for (size_t s = 0; s < std::size(slot_values); ++s)
        slots.values[s] = slot_values[s];
    for (int b = 0; b < 256; ++b)
    {
        const uint8_t byte = uint8_t(b);
        // Each of the 256 bytes is read both with the slots and with null slots.
        for (const synth_dsp_modulation_slots_t* with : {static_cast<const synth_dsp_modulation_slots_t*>(&slots), static_cast<const synth_dsp_modulation_slots_t*>(nullptr)})
        {
            // The expected value is a true division by 127.0f. The bit comparison rejects any
            // result that differs even in its last rounding.
            const float expected = synth_dsp_param_value(byte, with) / 127.0f;
            EXPECT_EQ(std::bit_cast<uint32_t>(synth_dsp_mod_param_over_127(byte, with)),
                      std::bit_cast<uint32_t>(expected))
                << "byte " << b;
        }
    }
}

} // namespace
