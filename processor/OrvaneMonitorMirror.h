// The monitored voice's live values, handed from the audio thread to the
// editor by value.
//
// At the end of every host block the audio thread publishes the monitor block
// with the engine's mapping outputs and path levels copied in as values: the
// editor never follows a pointer into engine or voice memory. The words are
// stored under a sequence counter (odd while a publish is under way); a reader
// copies them and keeps its copy only when the counter was even and unchanged
// across the copy, so it never takes a half-written block. Every word is a
// relaxed atomic: neither side waits, locks or allocates.
#pragma once

#include "engine/patch/metapatch.h"
#include "engine/voice/voice_monitor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// One published monitor block. The block's two references are null here; a
// reader points them at its own arrays when the flags say they were present.
struct OrvaneMonitorValues
{
    synth_dsp_monitor_block_t block;
    float mappingOutputs[METAPATCH_MAPPING_SLOTS];
    float activity[SYNTH_DSP_STAGE_ACTIVITY];
    uint8_t hasMappingOutputs;
    uint8_t hasActivity;
};

class OrvaneMonitorMirror
{
public:
    OrvaneMonitorMirror() noexcept;

    // Audio thread (one writer): copies the block, and the arrays its two
    // references point at, into the mirror.
    void publish(const synth_dsp_monitor_block_t& block) noexcept;

    // Any other thread: copies the latest complete block into `out` and
    // returns true; returns false, leaving `out` untouched, when the copy
    // overlapped a publish.
    bool read(OrvaneMonitorValues& out) const noexcept;

    // Publishes so far (even while idle).
    uint32_t sequence() const noexcept { return counter.load(std::memory_order_acquire); }

private:
    // Pointer-sized words: half as many stores a publish on 64-bit targets,
    // and still plain stores on 32-bit ones.
    using Word = std::conditional_t<sizeof(void*) == 8, uint64_t, uint32_t>;
    static_assert(std::atomic<Word>::is_always_lock_free);
    static_assert(sizeof(OrvaneMonitorValues) % sizeof(Word) == 0);
    static constexpr size_t wordCount = sizeof(OrvaneMonitorValues) / sizeof(Word);

    std::atomic<uint32_t> counter { 0 };
    std::atomic<Word> words[wordCount];
};

// Points the block's references at the arrays beside it (or nulls them).
void orvaneAttachMonitorArrays(OrvaneMonitorValues& values) noexcept;
