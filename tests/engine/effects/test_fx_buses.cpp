// The kinds said to keep the other bus (synth_dsp_fx_keeps_other_bus) leave
// it as they found it, to the bit, on either bus and at any setting: the voice
// skips sanitising that bus before the next slot on their word.
#include "engine/effects/fx.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace
{

constexpr int BUS_BLOCK = SYNTH_DSP_BLOCK;

struct bus_fx_t : rig::voice_inputs
{
    rig::module_memory memory{SYNTH_DSP_FX_STORAGE_SIZE, SYNTH_DSP_FX_WORK_SIZE, 0};
    synth_dsp_fx* fx = nullptr;
    alignas(16) float main[BUS_BLOCK] = {}, aux[BUS_BLOCK] = {}, work[4][BUS_BLOCK] = {};
    synth_dsp_fx_context_t ctx{};

    explicit bus_fx_t(uint8_t kind)
    {
        fx = synth_dsp_fx_create(kind, memory.storage(), memory.work());
        ctx = fx_context(main, aux, work);
    }
    ~bus_fx_t() { synth_dsp_fx_destroy(fx); }
};

} // namespace

TEST(FxBuses, KindsThatKeepTheOtherBusLeaveItToTheBit)
{
    int kinds = 0;
    for (uint8_t kind = 1; kind <= SYNTH_DSP_FX_KIND_LAST; ++kind)
    {
        if (!synth_dsp_fx_keeps_other_bus(kind))
            continue;
        for (uint8_t bus : {0, 1})
        {
            bus_fx_t v(kind);
            ASSERT_NE(v.fx, nullptr) << "kind " << int(kind);
            ++kinds;
            uint32_t seed = 0x2545F491u * (kind + 1u) + bus;
            auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
            for (int b = 0; b < 64; ++b)
            {
                // New settings every eighth block, the extremes among them; a
                // signal up to the sanitised limit on both buses, a silent
                // block now and then.
                if (b % 8 == 0)
                    for (int p = 2; p < SYNTH_DSP_SLOT_BYTES; ++p)
                        v.params[p] = uint8_t(b % 24 == 8 ? 127 : b % 24 == 16 ? 0 : next() % 128);
                v.params[0] = kind;
                v.params[1] = bus;
                const float amplitude = b % 5 == 4 ? 0.0f : b % 3 == 0 ? SYNTH_DSP_SIGNAL_LIMIT : 0.8f;
                for (int n = 0; n < BUS_BLOCK; ++n)
                {
                    v.main[n] = amplitude * (float(int32_t(next())) * (1.0f / 2147483648.0f));
                    v.aux[n] = amplitude * std::sin(0.07f * float(n + BUS_BLOCK * b));
                }
                const float* other = bus == 0 ? v.aux : v.main;
                float before[BUS_BLOCK];
                std::memcpy(before, other, sizeof before);
                v.fx->process(&v.ctx);
                for (int n = 0; n < BUS_BLOCK; ++n)
                    ASSERT_EQ(std::bit_cast<uint32_t>(other[n]), std::bit_cast<uint32_t>(before[n]))
                        << "kind " << int(kind) << ", bus " << int(bus) << ", block " << b << ", sample " << n;
            }
        }
    }
    EXPECT_GT(kinds, 0);
}
