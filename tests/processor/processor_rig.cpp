/*
 * Implements the processor-test rig: JUCE is initialised on first use and torn down by a gtest
 * global environment after the last test. Rendering helpers drive processBlock with silent stereo
 * buffers and MIDI, and renderFor and renderEvents both go through renderBlock, keeping only the
 * left channel. makeProcessor calls ensureJuce first, so JUCE is up before any processor exists.
 */
#include "processor_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace prig
{

namespace
{
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInstance;

// Shuts JUCE down after the last test, while its globals still exist; this
// also stops JUCE's timer thread before the process exits.
struct JuceEnvironment : ::testing::Environment
{
    void TearDown() override { juceInstance.reset(); }
};
// The variable exists only to register the environment during static initialisation; gtest takes
// ownership of the new object.
[[maybe_unused]] ::testing::Environment* const juceEnvironment =
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
} // namespace

void ensureJuce()
{
    if (juceInstance == nullptr)
        juceInstance = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
}

std::unique_ptr<OrvaneProcessor> makeProcessor(const char* mtsLibrary)
{
    ensureJuce();
    return std::make_unique<OrvaneProcessor>(mtsLibrary);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TestPlayHead::getPosition() const
{
    if (!hasPosition)
        return {};
    PositionInfo info;
    info.setIsPlaying(playing);
    info.setBpm(bpm);
    info.setPpqPosition(ppq);
    return info;
}

Render renderBlock(OrvaneProcessor& p, int frames, const juce::MidiBuffer& midi)
{
    // processBlock renders in place, so the cleared buffer is the silent input; the MIDI is copied
    // because processBlock takes it by non-const reference.
    juce::AudioBuffer<float> buffer(2, frames);
    buffer.clear();
    juce::MidiBuffer m(midi);
    p.processBlock(buffer, m);
    Render r;
    r.left.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + frames);
    r.right.assign(buffer.getReadPointer(1), buffer.getReadPointer(1) + frames);
    return r;
}

std::vector<float> renderFor(OrvaneProcessor& p, double rate, int block, double ms, juce::MidiBuffer first)
{
    std::vector<float> out;
    // Whole blocks are rendered, so the output can run past total: 10 ms at 48000 Hz is 480
    // frames, and with blocks of 256 that gives 512 samples.
    const int total = int(std::lround(ms * rate / 1000.0));
    bool firstBlock = true;
    for (int done = 0; done < total; done += block)
    {
        const Render r = renderBlock(p, block, firstBlock ? first : juce::MidiBuffer());
        firstBlock = false;
        out.insert(out.end(), r.left.begin(), r.left.end());
    }
    return out;
}

GuardHolder::GuardHolder(OrvaneProcessor& p)
{
    holder = std::thread([this, &p] {
        // The guard is entered before held is set, and the constructor waits for held, so the
        // guard is already held when the constructor returns.
        p.getStateGuard().enter();
        held = true;
        while (!done)
            std::this_thread::yield();
        p.getStateGuard().exit();
    });
    while (!held)
        std::this_thread::yield();
}

void GuardHolder::release()
{
    done = true;
    // The joinable check makes a second call, as from the destructor after release(), do nothing.
    if (holder.joinable())
        holder.join();
}

std::vector<float> renderEvents(OrvaneProcessor& p, int64_t total, const std::function<int(int)>& blockSize,
                                const Events& events, const std::function<void()>& afterBlock)
{
    std::vector<float> out;
    out.reserve(size_t(total));
    size_t next = 0;
    for (int k = 0; int64_t(out.size()) < total; ++k)
    {
        const int64_t start = int64_t(out.size());
        // The last block is trimmed to what remains, so the output is exactly total frames long.
        const int frames = int(std::min<int64_t>(blockSize(k), total - start));
        juce::MidiBuffer midi;
        // Events must be sorted by frame. Each event goes at its offset within the block; for
        // example, a frame of 300 with 256-frame blocks lands in block 1 at offset 44, and frames
        // before the block's start go to offset 0.
        for (; next < events.size() && events[next].first < start + frames; ++next)
            midi.addEvent(events[next].second, int(std::max<int64_t>(0, events[next].first - start)));
        const Render r = renderBlock(p, frames, midi);
        out.insert(out.end(), r.left.begin(), r.left.end());
        if (afterBlock)
            afterBlock();
    }
    return out;
}

juce::MidiBuffer noteOn(int note, int sample, int channel)
{
    return message(juce::MidiMessage::noteOn(channel, note, juce::uint8(100)), sample);
}

juce::MidiMessage bulkDump(int slot, const char* name, bool noChange, int shift)
{
    // This is the header with device 7F; the message totals 408 bytes: 6 header, 16 name, 384 note
    // data, checksum and F7.
    std::vector<uint8_t> m = { 0xF0, 0x7E, 0x7F, 0x08, 0x01, uint8_t(slot) };
    for (int k = 0; k < 16; ++k)
        m.push_back(uint8_t(k < int(std::strlen(name)) ? name[k] : 0));
    for (int n = 0; n < 128; ++n)
    {
        if (noChange)
            m.insert(m.end(), { 0x7F, 0x7F, 0x7F });
        else
            m.insert(m.end(), { uint8_t(std::clamp(n + shift, 0, 127)), 0x20, 0x00 });
    }
    m.push_back(0); // checksum (not checked)
    m.push_back(0xF7);
    return juce::MidiMessage(m.data(), int(m.size()));
}

juce::MidiBuffer message(const juce::MidiMessage& m, int sample)
{
    juce::MidiBuffer b;
    b.addEvent(m, sample);
    return b;
}

} // namespace prig
