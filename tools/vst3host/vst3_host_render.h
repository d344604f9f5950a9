// Rendering helpers of the headless host: driving an instance block by block
// with MIDI, and measuring what comes out.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "vst3_host_checks.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace host_render
{
using host_checks::check;

using Events = std::vector<std::pair<int64_t, juce::MidiMessage>>;

// Renders `total` frames through the instance in host blocks whose sizes
// `blockSize(k)` gives, with MIDI at absolute frame positions. Returns the
// left output channel; `finite` is cleared on any non-finite sample.
inline std::vector<float> render(juce::AudioPluginInstance& plugin, int64_t total, const std::function<int(int)>& blockSize,
                          const Events& events, bool& finite)
{
    std::vector<float> out;
    out.reserve(size_t(total));
    // A single two-channel scratch buffer is reused for every block; each block works on a view of
    // its first `frames` samples, so no audio memory is allocated per block.
    juce::AudioBuffer<float> buffer(2, 4096);
    size_t next = 0;
    // The loop runs until `total` frames are collected, and the last block is shortened to what
    // remains: with total 1000 and blockSize always 256, the blocks are 256, 256, 256 and 232.
    for (int k = 0; int64_t(out.size()) < total; ++k)
    {
        const int frames = int(std::min<int64_t>(blockSize(k), total - int64_t(out.size())));
        const int64_t start = int64_t(out.size());
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, frames);
        // Clearing matters because the view starts as the previous block's output, and the
        // instance would otherwise receive it as input.
        view.clear();
        juce::MidiBuffer midi;
        // `next` carries over between blocks, so each event is sent once, in the block holding its
        // frame; this only works if `events` is sorted by frame, and an event already behind
        // `start` is placed at offset 0.
        for (; next < events.size() && events[next].first < start + frames; ++next)
            midi.addEvent(events[next].second, int(std::max<int64_t>(0, events[next].first - start)));
        plugin.processBlock(view, midi);
        for (int i = 0; i < frames; ++i)
        {
            // `finite` is only ever cleared here, so the caller must set it true beforehand; both
            // channels are checked even though only the left one is returned.
            finite &= std::isfinite(view.getSample(0, i)) && std::isfinite(view.getSample(1, i));
            out.push_back(view.getSample(0, i));
        }
    }
    return out;
}

// Mean frequency from the rising zero crossings (linearly interpolated) of x[from, to).
inline double measureFrequency(const std::vector<float>& x, size_t from, size_t to, double rate)
{
    // -1 means no crossing has been found yet, because real crossing positions are never negative.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < std::min(to, x.size()); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // This is where the straight line between the two samples meets zero: x[i-1] = -0.25
            // and x[i] = 0.75 give i-1 + 0.25.
            const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    // crossings-1 whole periods lie between the first and last crossing: 11 crossings 441 samples
    // apart at 44100 Hz give 1000 Hz; fewer than two crossings give 0.
    return crossings >= 2 ? double(crossings - 1) * rate / (last - first) : 0.0;
}

inline float peakOf(const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

inline double rmsOf(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    to = std::min(to, x.size());
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * double(x[i]);
    // An empty or clamped-away range returns 0 instead of dividing by zero.
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// Amplitude of the component at `hz` (Goertzel with a Hann window).
inline double toneAmplitude(const std::vector<float>& x, size_t from, size_t to, double hz, double rate)
{
    to = std::min(to, x.size());
    // `w` is the target frequency in radians per sample.
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    double s1 = 0.0, s2 = 0.0;
    const size_t n = to - from;
    for (size_t i = 0; i < n; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * double(i) / double(n - 1));
        // Goertzel recurrence on the windowed sample; s1 and s2 hold the previous two states.
        const double s0 = double(x[from + i]) * window + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // This is the squared magnitude of the DFT component at `hz`; the max below keeps rounding
    // from producing a negative value under the root.
    const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
    // The factor 4/n is 2 for a one-sided spectrum times 2 to undo the Hann window's 0.5 mean
    // gain, so a sine of amplitude A at `hz` gives about A.
    return 4.0 * std::sqrt(std::max(power, 0.0)) / double(n);
}

inline std::unique_ptr<juce::AudioPluginInstance> instantiate(juce::AudioPluginFormatManager& formats,
                                                       const juce::PluginDescription& desc, double rate, int block)
{
    juce::String error;
    auto plugin = formats.createPluginInstance(desc, rate, block, error);
    if (plugin == nullptr)
    {
        // A failure is reported through `check`, and callers get null and must handle it.
        check(false, "instance at " + std::to_string(int(rate)) + " Hz: " + error.toStdString());
        return nullptr;
    }
    // The stereo in/out layout is fixed before preparing, which matches the two channels `render`
    // feeds.
    plugin->setPlayConfigDetails(2, 2, rate, block);
    plugin->prepareToPlay(rate, block);
    return plugin;
}

// Truncates toward zero: 10 ms at 48000 Hz is frame 480.
inline size_t frameAt(double ms, double rate) { return size_t(ms * rate / 1000.0); }
// The instrument's "State" document inside a hosted instance's state.
inline std::unique_ptr<juce::XmlElement> instrumentState(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation(block);
    auto outer = juce::AudioProcessor::getXmlFromBinary(block.getData(), int(block.getSize()));
    if (outer == nullptr)
        return nullptr;
    auto* component = outer->getChildByName("IComponent");
    if (component == nullptr)
        return nullptr;
    juce::MemoryBlock data;
    if (!data.fromBase64Encoding(component->getAllSubText().trim()))
        return nullptr;
    const auto* bytes = static_cast<const char*>(data.getData());
    // The marker is followed by four bytes that `setInstrumentState` reads as the text length, so
    // the XML text starts 8 bytes after the marker.
    for (size_t at = 0; at + 8 < data.getSize(); ++at)
        if (std::memcmp(bytes + at, "VC2!", 4) == 0)
            return juce::parseXML(juce::String::fromUTF8(bytes + at + 8, int(data.getSize() - at - 8)));
    return nullptr;
}

// Replaces the instrument's "State" document inside a hosted instance's state
// and restores the instance from it, as a host restoring a project does.
inline bool setInstrumentState(juce::AudioPluginInstance& plugin, const juce::XmlElement& state)
{
    juce::MemoryBlock block;
    plugin.getStateInformation(block);
    auto outer = juce::AudioProcessor::getXmlFromBinary(block.getData(), int(block.getSize()));
    auto* component = outer != nullptr ? outer->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock data;
    if (component == nullptr || !data.fromBase64Encoding(component->getAllSubText().trim()))
        return false;
    const auto* bytes = static_cast<const char*>(data.getData());
    for (size_t at = 0; at + 8 < data.getSize(); ++at)
        if (std::memcmp(bytes + at, "VC2!", 4) == 0)
        {
            // memcpy reads the length without an unaligned access, in host byte order.
            uint32_t oldLength = 0;
            std::memcpy(&oldLength, bytes + at + 4, 4);
            // The end is clamped to the block size, so an oversized stored length cannot reach
            // past the data.
            const size_t end = std::min(data.getSize(), at + 8 + size_t(oldLength) + 1); // text and its 0 byte
            juce::MemoryBlock chunk;
            juce::AudioProcessor::copyXmlToBinary(state, chunk);
            // The new chunk replaces everything from the marker through the old zero byte; the
            // bytes before and after are kept as they were.
            juce::MemoryBlock replaced(bytes, at);
            replaced.append(chunk.getData(), chunk.getSize());
            replaced.append(bytes + end, data.getSize() - end);
            component->deleteAllTextElements();
            component->addTextElement(replaced.toBase64Encoding());
            juce::MemoryBlock next;
            juce::AudioProcessor::copyXmlToBinary(*outer, next);
            // The whole rebuilt outer state is restored through the instance's normal restore
            // path.
            plugin.setStateInformation(next.getData(), int(next.getSize()));
            return true;
        }
    // If no marker is found, the instance is left untouched.
    return false;
}
} // namespace host_render
