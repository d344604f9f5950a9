/*
 * Hands a monitor block from one writing thread to readers as a sequence-locked copy. publish
 * flattens the block and the two arrays it points at into one value record, then stores that
 * record word by word while the counter is odd, and ends by making the counter even again. read
 * copies the words and keeps them only when the counter was even and unchanged around the copy.
 * orvaneAttachMonitorArrays then points the copied block at the copy's own arrays, so no reader
 * holds an address in the writer's memory.
 */
#include "processor/OrvaneMonitorMirror.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

OrvaneMonitorMirror::OrvaneMonitorMirror() noexcept
{
    // The starting record is all zeros except that every modulated offset is -1; with the counter
    // at 0 (even), a read before the first publish succeeds and returns it.
    OrvaneMonitorValues empty {};
    for (int16_t& offset : empty.block.modulated_offsets)
        offset = -1;
    Word plain[wordCount] {};
    std::memcpy(plain, &empty, sizeof empty);
    for (size_t i = 0; i < wordCount; ++i)
        words[i].store(plain[i], std::memory_order_relaxed);
}

void OrvaneMonitorMirror::publish(const synth_dsp_monitor_block_t& block) noexcept
{
    // The values built once, field by field (no pass over the whole of them
    // before the words are stored).
    OrvaneMonitorValues values;
    std::memcpy(&values.block, &block, sizeof block);
    // Nulled so the stored words carry no writer addresses; the flags set below tell a reader
    // which arrays were present.
    values.block.mapping_outputs = nullptr;
    values.block.activity = nullptr;
    values.hasMappingOutputs = block.mapping_outputs != nullptr ? 1 : 0;
    if (block.mapping_outputs != nullptr)
        std::memcpy(values.mappingOutputs, block.mapping_outputs, sizeof values.mappingOutputs);
    else
        std::fill(std::begin(values.mappingOutputs), std::end(values.mappingOutputs), 0.0f);
    values.hasActivity = block.activity != nullptr ? 1 : 0;
    if (block.activity != nullptr)
        std::memcpy(values.activity, block.activity, sizeof values.activity);
    else
        std::fill(std::begin(values.activity), std::end(values.activity), 0.0f);
    // The padding after the flags, zero as a value-initialised block has it.
    constexpr size_t flagsEnd = offsetof(OrvaneMonitorValues, hasActivity) + 1;
    // Zeroes every byte after the flags so the words copied out hold defined padding.
    std::memset(reinterpret_cast<unsigned char*>(&values) + flagsEnd, 0, sizeof values - flagsEnd);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&values);

    const uint32_t s = counter.load(std::memory_order_relaxed);
    // The odd value marks a publish under way: for s = 4, readers see 5 until the final store
    // makes it 6.
    counter.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < wordCount; ++i)
    {
        Word word;
        std::memcpy(&word, bytes + sizeof(Word) * i, sizeof(Word));
        words[i].store(word, std::memory_order_relaxed);
    }
    counter.store(s + 2, std::memory_order_release);
}

bool OrvaneMonitorMirror::read(OrvaneMonitorValues& out) const noexcept
{
    const uint32_t before = counter.load(std::memory_order_acquire);
    // An odd counter means the words are being rewritten, so fail at once rather than copy a torn
    // record.
    if ((before & 1u) != 0)
        return false;
    Word plain[wordCount];
    for (size_t i = 0; i < wordCount; ++i)
        plain[i] = words[i].load(std::memory_order_relaxed);
    // The acquire fence makes the recheck below see any publish that overlapped the loads; a
    // changed counter discards the copy and leaves out untouched.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (counter.load(std::memory_order_relaxed) != before)
        return false;
    std::memcpy(&out, plain, sizeof out);
    // The copied references are null; this repoints them at out's own arrays where the flags say
    // they were present.
    orvaneAttachMonitorArrays(out);
    return true;
}

void orvaneAttachMonitorArrays(OrvaneMonitorValues& values) noexcept
{
    values.block.mapping_outputs = values.hasMappingOutputs != 0 ? values.mappingOutputs : nullptr;
    values.block.activity = values.hasActivity != 0 ? values.activity : nullptr;
}
