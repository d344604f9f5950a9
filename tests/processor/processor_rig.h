// Shared pieces of the processor tests: the JUCE message thread, a processor
// that renders host blocks, MIDI helpers and a controllable play head.
#pragma once

#include "processor/OrvaneProcessor.h"

#include <cstdint>
#include <memory>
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

juce::MidiBuffer noteOn(int note, int sample = 0, int channel = 1);
juce::MidiBuffer message(const juce::MidiMessage& m, int sample = 0);

} // namespace prig
