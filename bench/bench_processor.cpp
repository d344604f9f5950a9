// The whole processor at a host rate of 44.1 kHz, rate conversion included:
// a 16-voice chord of a classic patch, silence with no note held, and a held
// chord whose decay has reached the denormal range. The "rtf" counter is the
// real-time factor (seconds of audio rendered per second of CPU).
#include "processor/OrvaneProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr double RATE = 44100.0;
constexpr int BLOCK = 512;

struct Rig
{
    std::unique_ptr<OrvaneProcessor> processor;
    juce::AudioBuffer<float> buffer { 2, BLOCK };
    juce::MidiBuffer midi;

    explicit Rig(int program)
    {
        static juce::ScopedJuceInitialiser_GUI* juce = new juce::ScopedJuceInitialiser_GUI();
        (void)juce;
        processor = std::make_unique<OrvaneProcessor>("/nonexistent/libMTS.so");
        {
            OrvaneStateGuard::Scoped hold(processor->getStateGuard());
            OrvaneStateBlock& s = processor->getState();
            s.polyphonic = 1;
            s.polyphony = 16;
            s.currentPatch = s.bank[program];
            s.bankIndex = uint64_t(program);
        }
        processor->prepareToPlay(RATE, BLOCK);
    }

    void block()
    {
        buffer.clear();
        processor->processBlock(buffer, midi);
        midi.clear();
    }

    void run(double seconds)
    {
        for (int b = 0; b < int(seconds * RATE / BLOCK); ++b)
            block();
    }

    void chord()
    {
        for (int n = 0; n < 16; ++n)
            midi.addEvent(juce::MidiMessage::noteOn(1, 36 + 3 * n, juce::uint8(100)), 0);
    }
};

void report(benchmark::State& state)
{
    state.counters["rtf"] =
        benchmark::Counter(double(state.iterations()) * BLOCK / RATE, benchmark::Counter::kIsRate);
}

// Factory patch 5, "Detuned Saws": 16 voices held.
void BM_ProcessorChord16(benchmark::State& state)
{
    Rig rig(5);
    rig.run(0.6); // past the start-up fade
    rig.chord();
    rig.run(0.5);
    for (auto _ : state)
        rig.block();
    report(state);
}
BENCHMARK(BM_ProcessorChord16)->Unit(benchmark::kMicrosecond);

// No note held: the warm voice and the converters only.
void BM_ProcessorSilence(benchmark::State& state)
{
    Rig rig(5);
    rig.run(1.0);
    for (auto _ : state)
        rig.block();
    report(state);
}
BENCHMARK(BM_ProcessorSilence)->Unit(benchmark::kMicrosecond);

// A held chord of a decaying patch (factory patch 8, "Glass Bells"), measured
// early in its decay and after 30 s, when its states have decayed toward the
// denormal range: the cost must not rise.
void BM_ProcessorDecayingChord(benchmark::State& state)
{
    Rig rig(8);
    rig.run(0.6);
    rig.chord();
    rig.run(double(state.range(0)));
    for (auto _ : state)
        rig.block();
    report(state);
}
BENCHMARK(BM_ProcessorDecayingChord)->Arg(1)->Arg(30)->Unit(benchmark::kMicrosecond);

} // namespace
