// Shared pieces of the processor tests: the JUCE message thread, a processor
// that renders host blocks, MIDI helpers and a controllable play head.
#pragma once

#include "processor/OrvaneProcessor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <memory>
#include <utility>
#include <vector>

namespace prig
{

// Creates the JUCE message manager once for the whole test binary; the test
// thread becomes the message thread.
void ensureJuce();

std::unique_ptr<OrvaneProcessor> makeProcessor(const char* mtsLibrary = "/nonexistent/libMTS.so");

// A play head whose answers the test sets.
struct TestPlayHead : juce::AudioPlayHead
{
    bool hasPosition = true;
    bool playing = false;
    double bpm = 120.0;
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override;
};

// Renders one host block of `frames` frames (stereo in and out, input silent)
// with the given MIDI; returns both output channels.
struct Render
{
    std::vector<float> left, right;
};
Render renderBlock(OrvaneProcessor& p, int frames, const juce::MidiBuffer& midi = {});

// Renders `ms` milliseconds in blocks of `block` frames at `rate`, with `first` as
// the first block's MIDI, and returns the left channel.
std::vector<float> renderFor(OrvaneProcessor& p, double rate, int block, double ms, juce::MidiBuffer first = {});

// Holds the processor's state guard on a thread of its own, as another thread
// of the program would, from construction until release() (or destruction).
class GuardHolder
{
public:
    explicit GuardHolder(OrvaneProcessor& p);
    ~GuardHolder() { release(); }
    void release();

private:
    std::atomic<bool> held { false };
    std::atomic<bool> done { false };
    std::thread holder;
};

// MIDI events at absolute frame positions.
using Events = std::vector<std::pair<int64_t, juce::MidiMessage>>;

// Renders `total` frames in host blocks of `blockSize(k)` frames (block k), each
// event in the block that holds its frame; calls `afterBlock` (when set) after
// every block. Returns the left channel.
std::vector<float> renderEvents(OrvaneProcessor& p, int64_t total, const std::function<int(int)>& blockSize,
                                const Events& events, const std::function<void()>& afterBlock = {});

juce::MidiBuffer noteOn(int note, int sample = 0, int channel = 1);
// A MIDI Tuning Standard bulk dump for `slot`: every note n sounds at semitone
// n + `shift` with a fraction, or "no change" when `noChange`.
juce::MidiMessage bulkDump(int slot, const char* name, bool noChange, int shift = 0);
juce::MidiBuffer message(const juce::MidiMessage& m, int sample = 0);

} // namespace prig
