#include "processor/OrvaneMonitorMirror.h"

#include <cstring>

OrvaneMonitorMirror::OrvaneMonitorMirror() noexcept
{
    OrvaneMonitorValues empty {};
    for (int16_t& offset : empty.block.modulated_offsets)
        offset = -1;
    uint32_t plain[wordCount] {};
    std::memcpy(plain, &empty, sizeof empty);
    for (size_t i = 0; i < wordCount; ++i)
        words[i].store(plain[i], std::memory_order_relaxed);
}

void OrvaneMonitorMirror::publish(const synth_dsp_monitor_block_t& block) noexcept
{
    OrvaneMonitorValues values {};
    values.block = block;
    values.block.mapping_outputs = nullptr;
    values.block.activity = nullptr;
    if (block.mapping_outputs != nullptr)
    {
        std::memcpy(values.mappingOutputs, block.mapping_outputs, sizeof values.mappingOutputs);
        values.hasMappingOutputs = 1;
    }
    if (block.activity != nullptr)
    {
        std::memcpy(values.activity, block.activity, sizeof values.activity);
        values.hasActivity = 1;
    }
    uint32_t plain[wordCount] {};
    std::memcpy(plain, &values, sizeof values);

    const uint32_t s = counter.load(std::memory_order_relaxed);
    counter.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < wordCount; ++i)
        words[i].store(plain[i], std::memory_order_relaxed);
    counter.store(s + 2, std::memory_order_release);
}

bool OrvaneMonitorMirror::read(OrvaneMonitorValues& out) const noexcept
{
    const uint32_t before = counter.load(std::memory_order_acquire);
    if ((before & 1u) != 0)
        return false;
    uint32_t plain[wordCount];
    for (size_t i = 0; i < wordCount; ++i)
        plain[i] = words[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (counter.load(std::memory_order_relaxed) != before)
        return false;
    std::memcpy(&out, plain, sizeof out);
    orvaneAttachMonitorArrays(out);
    return true;
}

void orvaneAttachMonitorArrays(OrvaneMonitorValues& values) noexcept
{
    values.block.mapping_outputs = values.hasMappingOutputs != 0 ? values.mappingOutputs : nullptr;
    values.block.activity = values.hasActivity != 0 ? values.activity : nullptr;
}
