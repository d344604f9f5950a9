// The engine block as the processor runs it: master gain, limiter, clock,
// silence test and the voice-count reset, on a bare engine state.
#include "processor/OrvaneEngineBlock.h"

#include "engine/catalogue/catalogue_fx.h"
#include "engine/midi/midi_parser.h"
#include "engine/patch/factory_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

struct EngineDeleter
{
    void operator()(synth_dsp_engine_t* e) const { synth_dsp_engine_destroy(e); }
};
using EnginePtr = std::unique_ptr<synth_dsp_engine_t, EngineDeleter>;

EnginePtr makeEngine()
{
    EnginePtr e(synth_dsp_engine_create());
    return e;
}

// Renders one engine block at engine time `ms` with a silent (empty) patch.
void block(synth_dsp_engine_t* e, const metapatch_t& patch, double ms, OrvaneBlockClock clock = {})
{
    float in[SYNTH_DSP_BLOCK] = {};
    float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    orvaneRenderEngineBlock(e, &patch, clock, 0.0, ms, in, in, left, right);
}

TEST(EngineBlock, MasterGainCurve)
{
    const struct
    {
        int volume;
        float gain;
    } cases[] = { { 0, 0.0f }, { 64, 0.71988f }, { 128, 0.93263f }, { 160, 1.01528f }, { 200, 1.1148f }, { 255, 1.25f } };
    for (const auto& c : cases)
        EXPECT_NEAR(orvaneMasterGain(float(c.volume) * 0.003921569f), c.gain, 2e-5f) << c.volume;
    EXPECT_NEAR(orvaneMasterGain(-1.0f), -1.25f, 1e-6f);
    EXPECT_NEAR(orvaneMasterGain(3.0f), 1.25f, 1e-6f); // held at full volume
}

TEST(EngineBlock, LimiterScalesAndSoftClipsASine)
{
    EnginePtr e = makeEngine();
    e->limiter_peak = 0.5f;
    float peak = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        float l[SYNTH_DSP_BLOCK], r[SYNTH_DSP_BLOCK];
        for (int i = 0; i < SYNTH_DSP_BLOCK; ++i)
            l[i] = r[i] = 0.5f * std::sin(2.0f * 3.14159265f * float(b * SYNTH_DSP_BLOCK + i) / 48.0f);
        orvaneLimit(e.get(), l, r);
        for (int i = 0; i < SYNTH_DSP_BLOCK; ++i)
        {
            EXPECT_EQ(l[i], r[i]);
            peak = std::fmax(peak, std::fabs(l[i]));
        }
    }
    EXPECT_NEAR(peak, 0.4f * (0.16f + 27.0f) / (9.0f * 0.16f + 27.0f), 1e-3f);

    // A loud signal is pulled down by the follower and never leaves -1..1.
    float l[SYNTH_DSP_BLOCK], r[SYNTH_DSP_BLOCK];
    for (int b = 0; b < 100; ++b)
    {
        for (int i = 0; i < SYNTH_DSP_BLOCK; ++i)
        {
            l[i] = (i & 1) ? 8.0f : -8.0f;
            r[i] = -l[i];
        }
        orvaneLimit(e.get(), l, r);
    }
    for (int i = 0; i < SYNTH_DSP_BLOCK; ++i)
        EXPECT_LE(std::fabs(l[i]), 1.0f);
    EXPECT_GT(e->limiter_peak, 10.0f);
}

TEST(EngineBlock, TickPeriods)
{
    EXPECT_EQ(orvaneTickPeriod(120), 208333u);
    EXPECT_EQ(orvaneTickPeriod(100), 250000u);
    EXPECT_EQ(orvaneTickPeriod(1), 25000000u);
    EXPECT_EQ(orvaneTickPeriod(0), 0xFFFFFFFFu);
    EXPECT_EQ(orvaneTickPeriod(0x10000), 0xFFFFFFFFu);
    // Low 10 bits zero but the word not: no divisor, no division by zero.
    EXPECT_EQ(orvaneTickPeriod(1024), 0xFFFFFFFFu);
    EXPECT_EQ(orvaneTickPeriod(1024 + 120), 208333u);
}

TEST(EngineBlock, HostTicksAndClockRestart)
{
    EnginePtr e = makeEngine();
    OrvaneBlockClock host;
    host.mode = 3;
    host.positionTempo = 128.0;
    host.ppq = 4.0;
    OrvaneBlockTicks t = orvaneClockStep(e.get(), host, 10.0, 1010.0);
    EXPECT_EQ(t.ticks, 96u); // (128 / 60000 x 10 + 4) x 24 = 96.512
    EXPECT_EQ(t.engineTime, 1010u);
    EXPECT_EQ(t.restart, 1); // switched from the engine clock to the host's
    t = orvaneClockStep(e.get(), host, 11.0, 1011.0);
    EXPECT_EQ(t.restart, 0);

    // Forced internal clock ignores the host position.
    host.forceInternal = 1;
    t = orvaneClockStep(e.get(), host, 12.0, 1012.0);
    EXPECT_EQ(t.restart, 1);
    EXPECT_EQ(t.ticks, uint32_t(e->clock_count));

    // A huge or broken host position neither traps nor overflows.
    host.forceInternal = 0;
    host.ppq = 1e300;
    t = orvaneClockStep(e.get(), host, 13.0, 1013.0);
    host.ppq = -5.0;
    t = orvaneClockStep(e.get(), host, 14.0, 1014.0);
    EXPECT_EQ(t.ticks, uint32_t(int64_t((128.0 / 60000.0 * 14.0 - 5.0) * 24.0)));
}

TEST(EngineBlock, InternalClockRunsAfterTheMidiClockTimeout)
{
    EnginePtr e = makeEngine();
    e->tempo_word = 120;
    OrvaneBlockClock internal;
    // The internal clock stands still for the first 1001 ms after a restart of time.
    for (int ms = 0; ms <= 1000; ++ms)
        orvaneClockStep(e.get(), internal, 0.0, double(ms));
    EXPECT_EQ(e->clock_count, 0.0);
    for (int ms = 1001; ms <= 2001; ++ms)
        orvaneClockStep(e.get(), internal, 0.0, double(ms));
    // 1000 ms at 120 beats per minute is 48 ticks.
    EXPECT_NEAR(e->clock_count, 1001.0 / 20.8333, 0.01);

    // MIDI clock bytes stop the internal count until they time out.
    parseMidiBytes(e.get(), (const uint8_t*)"\xF8", 1, 2002);
    EXPECT_EQ(e->clock_received, 1);
    const double counted = e->clock_count;
    for (int ms = 2002; ms < 3003; ++ms)
        orvaneClockStep(e.get(), internal, 0.0, double(ms));
    EXPECT_EQ(e->clock_count, counted);
    EXPECT_EQ(e->clock_received, 1);
    orvaneClockStep(e.get(), internal, 0.0, 3003.0);
    EXPECT_EQ(e->clock_received, 0);
}

TEST(EngineBlock, SilenceTestFreesAQuietVoiceAfter201Ms)
{
    // An empty patch is silent: voice 0, put in use by the reset, is freed at
    // the first block 201 ms after its last loud block, unless it holds a
    // note or the arpeggiator latches.
    const struct
    {
        bool holdNote;
        uint8_t arpeggiator;
        bool freed;
    } cases[] = { { false, 0, true }, { true, 0, false }, { false, 2, false }, { false, 1, true } };
    for (const auto& c : cases)
    {
        EnginePtr e = makeEngine();
        metapatch_t patch {};
        patch.bytes[5 * 16 + 7] = c.arpeggiator;
        block(e.get(), patch, 0.0); // the reset block
        ASSERT_EQ(e->in_use[0], 1);
        if (c.holdNote)
            e->notes[0].held_count = 1;
        for (int ms = 1; ms <= 200; ++ms)
            block(e.get(), patch, double(ms));
        EXPECT_EQ(e->in_use[0], 1);
        block(e.get(), patch, 201.0);
        EXPECT_EQ(e->in_use[0], c.freed ? 0 : 1) << c.holdNote << " " << int(c.arpeggiator);
        EXPECT_EQ(e->sounding[0], 0);
    }
}

TEST(EngineBlock, AVoiceEndingInTheCrossFolderIsFreedAfterItsRelease)
{
    // The cross-folder folds its silent buses to exact silence, so a voice
    // whose last effect it is falls silent and is freed after its release, as
    // a voice without it does. (A folder with a standing offset at rest would
    // hold the voice's output at a constant and keep the voice for ever.)
    std::vector<metapatch_record_t> bank(200);
    ASSERT_EQ(metapatch_load_factory_bank(bank.data()), 200u);
    constexpr uint8_t crossfolder = uint8_t(metapatch_fx_kind::crossfolder);
    metapatch_t patch {};
    bool found = false;
    for (const metapatch_record_t& r : bank)
        for (size_t s = 0; s < METAPATCH_FX_SLOTS && !found; ++s)
            if (r.image.bytes[METAPATCH_FX_OFFSET + s * METAPATCH_FX_BYTES] == crossfolder)
            {
                patch = r.image; // the effects after the folder removed
                std::memset(patch.bytes + METAPATCH_FX_OFFSET + (s + 1) * METAPATCH_FX_BYTES, 0,
                            (METAPATCH_FX_SLOTS - s - 1) * METAPATCH_FX_BYTES);
                found = true;
            }
    ASSERT_TRUE(found) << "no factory patch with the cross-folder";

    EnginePtr e = makeEngine();
    float in[SYNTH_DSP_BLOCK] = {};
    float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    float peak = 0.0f;
    int ms = 0;
    const auto run = [&](int count) {
        peak = 0.0f;
        for (int end = ms + count; ms < end; ++ms)
        {
            orvaneRenderEngineBlock(e.get(), &patch, {}, 0.0, double(ms), in, in, left, right);
            for (int i = 0; i < SYNTH_DSP_BLOCK; ++i)
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
    };
    run(100);
    parseMidiBytes(e.get(), (const uint8_t*)"\x90\x30\x64", 3, uint32_t(ms));
    run(500);
    EXPECT_GT(peak, 0.05f) << "the note sounded";
    parseMidiBytes(e.get(), (const uint8_t*)"\x80\x30\x00", 3, uint32_t(ms));
    run(500);
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        EXPECT_EQ(e->in_use[v], 0) << "voice " << v;
    run(10);
    EXPECT_EQ(peak, 0.0f);
}

TEST(EngineBlock, VoiceCountChangeResetsAtOnce)
{
    EnginePtr e = makeEngine();
    metapatch_t patch {};
    block(e.get(), patch, 0.0);
    parseMidiBytes(e.get(), (const uint8_t*)"\x90\x3C\x64", 3, 1);
    parseMidiBytes(e.get(), (const uint8_t*)"\x90\x40\x64", 3, 1);
    block(e.get(), patch, 1.0);
    int withNotes = 0;
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        withNotes += e->voice_note[v] != 255 ? 1 : 0;
    EXPECT_EQ(withNotes, 2);
    e->in_use[9] = 1;

    e->voice_count = 8;
    block(e.get(), patch, 2.0);
    EXPECT_EQ(e->voice_count_in_force, 8u);
    EXPECT_EQ(e->change_pending, 0);
    EXPECT_EQ(e->reset_now, 0);
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
    {
        EXPECT_EQ(e->voice_note[v], 255);
        EXPECT_EQ(e->notes[v].held_count, 0);
        EXPECT_EQ(e->in_use[v], v == 0 ? 1 : 0);
    }
}

TEST(EngineBlock, RestartGivesTheStateOfANewEngine)
{
    // An engine that has played and is restarted renders exactly as a new one.
    std::vector<metapatch_record_t> bank(200);
    ASSERT_EQ(metapatch_load_factory_bank(bank.data()), 200u);
    const metapatch_t& patch = bank[5].image;
    const auto play = [&patch](synth_dsp_engine_t* e) {
        std::vector<float> out;
        float in[SYNTH_DSP_BLOCK] = {};
        float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
        for (int ms = 0; ms < 300; ++ms)
        {
            if (ms == 3)
                parseMidiBytes(e, (const uint8_t*)"\x90\x3C\x64\x90\x43\x50", 6, uint32_t(ms));
            if (ms == 150)
                parseMidiBytes(e, (const uint8_t*)"\xE0\x00\x60\x80\x3C\x00", 6, uint32_t(ms));
            orvaneRenderEngineBlock(e, &patch, {}, 0.0, double(ms), in, in, left, right);
            out.insert(out.end(), left, left + SYNTH_DSP_BLOCK);
            out.insert(out.end(), right, right + SYNTH_DSP_BLOCK);
        }
        return out;
    };
    EnginePtr used = makeEngine();
    const std::vector<float> first = play(used.get());
    orvaneRestartEngine(used.get());
    EnginePtr fresh = makeEngine();
    const std::vector<float> again = play(used.get());
    EXPECT_EQ(again, play(fresh.get()));
    EXPECT_EQ(again, first);
    EXPECT_GT(*std::max_element(again.begin(), again.end()), 0.05f);
}

TEST(EngineBlock, ResetClearsEveryMappingOutputAndLamp)
{
    EnginePtr e = makeEngine();
    metapatch_t patch {};
    block(e.get(), patch, 0.0);
    std::fill(std::begin(e->mapping_outputs), std::end(e->mapping_outputs), 0.5f);
    std::fill(std::begin(e->stage_activity), std::end(e->stage_activity), 0.5f);
    e->reset_now = 1;
    block(e.get(), patch, 1.0);
    for (size_t m = 0; m < METAPATCH_MAPPING_SLOTS; ++m)
        EXPECT_EQ(e->mapping_outputs[m], 0.0f) << "mapping " << m + 1;
    for (float a : e->stage_activity)
        EXPECT_EQ(a, 0.0f);
}

} // namespace
