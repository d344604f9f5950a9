// Reverb effect: the bus it processes, dry/wet, send and modulated bytes on
// the reverb kernel (tested in tests/engine/dsp/test_reverb_core.cpp).
#include "engine/effects/reverb.h"
#include "support/dsp_analysis.h"
#include "support/module_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// Owns the storage and work memory of one effect of kind 34 and drives it one block at a time on
// its own Main and Aux buses, both starting silent.
struct effect_rig : rig::voice_inputs
{
    alignas(SYNTH_DSP_STORAGE_ALIGN) unsigned char storage[SYNTH_DSP_FX_STORAGE_SIZE];
    std::vector<unsigned char> work = std::vector<unsigned char>(SYNTH_DSP_FX_WORK_SIZE);
    float main_bus[SYNTH_DSP_BLOCK] = {}, aux_bus[SYNTH_DSP_BLOCK] = {};
    synth_dsp_fx* fx = nullptr;

    effect_rig()
    {
        // Byte 0 is the kind, byte 1 selects Main, send is full and dry/wet halfway; bytes 4, 5
        // and 6 reach the kernel as 38/128, 0.5 and 0.5, as the reference render below assumes.
        const uint8_t bytes[] = {34, 0, 127, 64, 38, 64, 64};
        std::memcpy(params, bytes, sizeof bytes);
        for (unsigned char& c : work)
            c = 0xFF; // NaN everywhere: init must clear the ring it uses
        fx = synth_dsp_fx_create(34, storage, work.data());
    }
    ~effect_rig() { synth_dsp_fx_destroy(fx); }

    void process()
    {
        const synth_dsp_fx_context_t ctx = fx_context(main_bus, aux_bus, work_blocks_);
        fx->process(&ctx);
    }

    // The sample index runs on across blocks, so the 0.05-radian-per-sample sine stays continuous;
    // an offset of 7 blocks gives Aux a phase-shifted copy.
    static void fill(float* bus, int block)
    {
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            bus[n] = 0.5f * std::sin(0.05f * float(block * SYNTH_DSP_BLOCK + n));
    }
};

} // namespace

// The buses are never filled, so every output sample must stay exactly 0 for 300 blocks; a read of
// any uncleared work cell would carry its NaN into the output.
TEST(ReverbEffect, InitClearsWorkMemoryAndSilenceStaysSilent)
{
    effect_rig rig;
    ASSERT_NE(rig.fx, nullptr);
    rig.params[3] = 127;
    for (int b = 0; b < 300; ++b)
    {
        rig.process();
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            ASSERT_EQ(rig.main_bus[n], 0.0f) << "block " << b;
    }
}

// Byte 0 processes Main and any other byte processes Aux, so bytes 1 and 2 both check Aux here.
TEST(ReverbEffect, ProcessesTheSelectedBusOnly)
{
    for (uint8_t bus : {0, 1, 2})
    {
        SCOPED_TRACE(int(bus));
        effect_rig rig;
        rig.params[1] = bus;
        rig.params[3] = 127; // fully wet once the mix has settled
        float other[SYNTH_DSP_BLOCK];
        double wet_energy = 0;
        for (int b = 0; b < 400; ++b)
        {
            effect_rig::fill(rig.main_bus, b);
            effect_rig::fill(rig.aux_bus, b + 7);
            float* processed = bus == 0 ? rig.main_bus : rig.aux_bus;
            float* untouched = bus == 0 ? rig.aux_bus : rig.main_bus;
            // Snapshots the bus that must pass untouched so it can be compared bit for bit after
            // processing.
            std::memcpy(other, untouched, sizeof(other));
            rig.process();
            ASSERT_EQ(std::memcmp(other, untouched, sizeof(other)), 0);
            // The first 300 blocks let the mix ramp to wet before any energy is counted.
            if (b >= 300)
            {
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    wet_energy += processed[n] * processed[n];
            }
        }
        EXPECT_GT(wet_energy, 0.1);
    }
}

TEST(ReverbEffect, DryWetExtremes)
{
    // Dry/wet 0 leaves the bus bit for bit unchanged.
    {
        effect_rig rig;
        rig.params[3] = 0;
        for (int b = 0; b < 200; ++b)
        {
            effect_rig::fill(rig.main_bus, b);
            float dry[SYNTH_DSP_BLOCK];
            std::memcpy(dry, rig.main_bus, sizeof(dry));
            rig.process();
            ASSERT_EQ(std::memcmp(dry, rig.main_bus, sizeof(dry)), 0);
        }
    }
    // Dry/wet 127 on a settled mix: the bus is the kernel's output alone (the
    // float smoother comes to rest about 2e-5 short of 1).
    {
        effect_rig rig;
        // An independent kernel with its own ring computes what the fully wet effect should
        // output.
        std::vector<float> ring(SYNTH_DSP_REVERB_RING_FLOATS);
        synth_dsp_reverb_core_t reference{};
        synth_dsp_reverb_core_reset(&reference, ring.data());
        rig.params[3] = 127;
        float send = 0;
        for (int b = 0; b < 8000; ++b)
        {
            effect_rig::fill(rig.main_bus, b);
            float wet[SYNTH_DSP_BLOCK];
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                // A one-pole ramp from 0 toward 1 that stands for the effect's send smoother at
                // send 127.
                send = 1.0f + (send - 1.0f) * 0.99856144f;
                wet[n] = rig.main_bus[n] * send;
            }
            synth_dsp_reverb_core_render(&reference, wet, wet, 38.0f / 128, 0.5f, 0.5f);
            rig.process();
            // Only the last of 8000 blocks is compared, once the mix smoother has come to rest.
            if (b == 7999)
            {
                for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                    EXPECT_NEAR(rig.main_bus[n], wet[n], 1e-4f);
            }
        }
    }
}

// With a long time, send 0 must only stop feeding the kernel: blocks 500..999 after it goes off
// must still carry tail energy.
TEST(ReverbEffect, SendZeroLetsTheTailRingOn)
{
    effect_rig rig;
    rig.params[3] = 127;
    rig.params[4] = 127;
    for (int b = 0; b < 200; ++b)
    {
        effect_rig::fill(rig.main_bus, b);
        rig.process();
    }
    rig.params[2] = 0; // send off, input keeps coming
    double tail = 0;
    for (int b = 0; b < 1000; ++b)
    {
        effect_rig::fill(rig.main_bus, b);
        rig.process();
        if (b >= 500)
        {
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
                tail += rig.main_bus[n] * rig.main_bus[n];
        }
    }
    EXPECT_GT(tail, 1e-3);
}

TEST(ReverbEffect, ModulatedBytesReadTheirSlotClamped)
{
    // Time read through modulation slot 5 beyond 127 behaves as 127.
    effect_rig a, b;
    a.params[4] = 127;
    b.params[4] = 0x80 | 5;
    b.slots.values[5] = 500.0f;
    a.params[3] = b.params[3] = 127;
    for (int block = 0; block < 300; ++block)
    {
        effect_rig::fill(a.main_bus, block);
        effect_rig::fill(b.main_bus, block);
        a.process();
        b.process();
        // Identical input in both rigs, so any clamping difference would show as a bitwise
        // mismatch in some block.
        ASSERT_EQ(std::memcmp(a.main_bus, b.main_bus, sizeof(a.main_bus)), 0);
    }
}

// The send and mix smoothers settle on exact 0 when their bytes go to 0 after
// full scale, instead of stalling on a subnormal.
TEST(ReverbEffect, SmoothersReachExactZero)
{
    rig::keep_subnormals keep;
    effect_rig rig;
    rig.params[3] = 127;
    for (int b = 0; b < 400; ++b)
    {
        effect_rig::fill(rig.main_bus, b);
        rig.process();
    }
    rig.params[2] = 0;
    rig.params[3] = 0;
    // Reaches into the reverb to read its send and mix smoother states directly.
    auto* reverb = static_cast<synth_dsp_fx_reverb*>(rig.fx);
    size_t subnormals = 0;
    for (int b = 0; b < 3000; ++b)
    {
        effect_rig::fill(rig.main_bus, b);
        rig.process();
        const float state[] = {reverb->send, reverb->mix};
        // Counts subnormals in both smoother states and in the output on every block of the
        // 3000-block fade.
        subnormals += rig::subnormal_count(state) + rig::subnormal_count(rig.main_bus);
    }
    EXPECT_EQ(subnormals, 0u);
    EXPECT_EQ(reverb->send, 0.0f);
    EXPECT_EQ(reverb->mix, 0.0f);
}
