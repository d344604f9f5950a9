// The standalone program's file test's helper: plays one note on the state the
// program saved when it closed (its settings file holds the processor's state
// block) and prints the pitch heard, as a fractional MIDI note number.
//
//   saved_state_pitch <settings file> <note>
#include "processor/OrvaneProcessor.h"
#include "support/dsp_analysis.h"
#include "support/standalone_saved_state.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <settings file> <note>\n", argv[0]);
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI initialiser;
    const juce::MemoryBlock state = standaloneSavedState(juce::File(argv[1]));
    if (state.isEmpty())
        return 1;

    constexpr double rate = 48000.0;
    constexpr int block = 480;
    // The processor holds the engine and the bank: too large for the stack.
    const auto owned = std::make_unique<OrvaneProcessor>("/nonexistent/libMTS.so");
    OrvaneProcessor& processor = *owned;
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    processor.prepareToPlay(rate, block);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, std::atoi(argv[2]), juce::uint8(100)), 0);
    // Half a second; the pitch is read from its second half, after the attack.
    std::vector<float> out;
    juce::AudioBuffer<float> buffer(2, block);
    for (int done = 0; done < int(rate / 2); done += block)
    {
        buffer.clear();
        processor.processBlock(buffer, midi);
        midi.clear();
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
    }
    const std::vector<float> tail(out.begin() + std::ptrdiff_t(out.size() / 2), out.end());
    const double hz = rig::frequency_zero_crossings(tail, rate);
    processor.releaseResources();
    if (hz <= 0.0)
        return 1;
    std::printf("%.3f\n", 69.0 + 12.0 * std::log2(hz / 440.0));
    return 0;
}
