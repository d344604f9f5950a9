// The monitor mirror: the monitored voice's values handed to the editor by
// value, and never half written.
#include "processor/OrvaneMonitorMirror.h"
#include "processor_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// A block whose every field derives from k, so a mixed copy shows.
synth_dsp_monitor_block_t blockFor(uint32_t k, float* mapping, float* activity)
{
    // Zero-initialised, so any field the loops below do not set reads as 0 and not as leftover
    // memory.
    synth_dsp_monitor_block_t b {};
    for (int i = 0; i < SYNTH_DSP_MODULATION_SLOTS; ++i)
    {
        // Both values are reduced with a modulo so they fit their narrow types; the threaded test
        // checks against the same k % 128.
        b.modulated_offsets[i] = int16_t(k % 1000);
        b.modulated_values[i] = uint8_t(k % 128);
    }
    for (float& v : b.value_sources)
        v = float(k);
    for (uint32_t& t : b.trigger_times)
        t = k;
    b.time = k;
    // The block only points at these caller-owned arrays. The .5 and .25 offsets keep mapping
    // values apart from activity values.
    for (size_t i = 0; i < METAPATCH_MAPPING_SLOTS; ++i)
        mapping[i] = float(k) + 0.5f;
    for (int i = 0; i < SYNTH_DSP_STAGE_ACTIVITY; ++i)
        activity[i] = float(k) + 0.25f;
    b.mapping_outputs = mapping;
    b.activity = activity;
    return b;
}
} // namespace

TEST(MonitorMirror, CopiesTheArraysByValueAndPointsAtTheReadersOwnCopy)
{
    OrvaneMonitorMirror mirror;
    OrvaneMonitorValues fresh {};
    // A mirror that has never been published still reads successfully, starting with null array
    // pointers and an offset of -1.
    ASSERT_TRUE(mirror.read(fresh));
    EXPECT_EQ(fresh.block.mapping_outputs, nullptr);
    EXPECT_EQ(fresh.block.activity, nullptr);
    EXPECT_EQ(fresh.block.modulated_offsets[0], -1);

    float mapping[METAPATCH_MAPPING_SLOTS], activity[SYNTH_DSP_STAGE_ACTIVITY];
    mirror.publish(blockFor(7, mapping, activity));
    mapping[3] = -99.0f; // the engine's arrays move on; the published values stay
    OrvaneMonitorValues out {};
    ASSERT_TRUE(mirror.read(out));
    EXPECT_EQ(out.block.time, 7u);
    // After a read, the block's pointers lead into the reader's own OrvaneMonitorValues, not into
    // the engine's arrays.
    ASSERT_EQ(out.block.mapping_outputs, out.mappingOutputs);
    ASSERT_EQ(out.block.activity, out.activity);
    // With k = 7 this gives 7 + 0.5 = 7.5, even though mapping[3] was overwritten with -99 after
    // the publish.
    EXPECT_FLOAT_EQ(out.block.mapping_outputs[3], 7.5f);
    EXPECT_FLOAT_EQ(out.block.activity[26], 7.25f);

    // Publishing null pointers must read back as null, not as pointers to the copy kept from the
    // previous publish.
    synth_dsp_monitor_block_t withoutArrays = blockFor(8, mapping, activity);
    withoutArrays.mapping_outputs = nullptr;
    withoutArrays.activity = nullptr;
    mirror.publish(withoutArrays);
    ASSERT_TRUE(mirror.read(out));
    EXPECT_EQ(out.block.mapping_outputs, nullptr);
    EXPECT_EQ(out.block.activity, nullptr);
    EXPECT_EQ(out.block.time, 8u);
}

TEST(MonitorMirror, AReaderBesideAWriterOnlyEverKeepsWholeBlocks)
{
    // The writer publishes from the moment the reader is there until the
    // reader has kept enough blocks while the writer moved on, however the two
    // threads are scheduled; every block kept must be one publish, whole.
    constexpr int wholeReads = 2000, changesSeen = 200;
    OrvaneMonitorMirror mirror;
    // reading keeps the writer idle until the reader starts its loop; done tells the writer to
    // stop.
    std::atomic<bool> reading { false }, done { false };
    // Only the writer sets last, and it is read only after join, so the join orders that read.
    uint32_t last = 0;
    std::thread writer([&] {
        float mapping[METAPATCH_MAPPING_SLOTS], activity[SYNTH_DSP_STAGE_ACTIVITY];
        while (!reading.load())
            std::this_thread::yield();
        for (uint32_t k = 1; !done.load(); ++k)
        {
            mirror.publish(blockFor(k, mapping, activity));
            last = k;
        }
    });
    int whole = 0, torn = 0, changes = 0;
    uint32_t previous = 0;
    OrvaneMonitorValues out {};
    reading = true;
    // Counting whole reads alone could pass while the writer is starved. changes also requires
    // seeing the writer advance 200 times.
    while (whole < wholeReads || changes < changesSeen)
    {
        // A failed read is counted as torn and retried; its contents are never checked.
        if (!mirror.read(out))
        {
            ++torn;
            continue;
        }
        ++whole;
        const uint32_t k = out.block.time;
        changes += k != previous ? 1 : 0;
        previous = k;
        // These fields come from different parts of the block, so a copy mixing two publishes
        // fails at least one check.
        bool consistent = out.block.value_sources[46] == float(k) && out.block.trigger_times[0] == k &&
                          out.block.modulated_values[31] == uint8_t(k % 128);
        // k of 0 means no publish has been seen yet and the arrays are null, so only published
        // blocks have their arrays checked.
        if (k > 0)
            consistent = consistent && out.block.mapping_outputs != nullptr &&
                         out.block.mapping_outputs[31] == float(k) + 0.5f && out.block.activity[0] == float(k) + 0.25f;
        if (!consistent)
        {
            // The writer is stopped and joined before FAIL returns, because destroying a joinable
            // std::thread calls std::terminate.
            done = true;
            writer.join();
            FAIL() << "mixed block at " << k;
        }
    }
    done = true;
    writer.join();
    ASSERT_TRUE(mirror.read(out));
    EXPECT_EQ(out.block.time, last); // the last publish is the one kept
    RecordProperty("torn", torn);
    RecordProperty("publishes", int(last));
}

TEST(MonitorMirror, TheProcessorPublishesTheMonitoredVoiceAfterEveryBlock)
{
    auto p = prig::makeProcessor();
    p->prepareToPlay(48000.0, 480);
    // The sequence is measured as a difference, so whatever prepareToPlay counted does not matter.
    const uint32_t before = p->monitorMirror.sequence();
    prig::renderBlock(*p, 480, prig::noteOn(60));
    for (int i = 0; i < 40; ++i)
        prig::renderBlock(*p, 480);
    // The test expects 41 host blocks, each adding 2 to the sequence: 2 × 41 = 82.
    EXPECT_EQ(p->monitorMirror.sequence() - before, 2u * 41u);
    OrvaneMonitorValues out {};
    ASSERT_TRUE(p->monitorMirror.read(out));
    // 41 blocks of 480 frames at 48 kHz are 410 ms of audio.
    EXPECT_GT(out.block.time, 300u);
    ASSERT_NE(out.block.activity, nullptr);
    EXPECT_EQ(out.block.activity, out.activity);
}
