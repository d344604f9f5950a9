// The whole processor at a host rate of 44.1 kHz, rate conversion included:
// a 16-voice chord of a classic patch, silence with no note held, a held
// chord whose decay has reached the denormal range, and the factory bank's
// most expensive patches. The "rtf" counter is the real-time factor (seconds
// of audio rendered per second of CPU).
#include "processor/OrvaneProcessor.h"

#include "engine/patch/factory_bank.h"
#include "engine/patch/metapatch_codec.h"
#include "engine/catalogue/catalogue_cost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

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

// Factory patch 20, "Detuned Saws": 16 voices held.
void BM_ProcessorChord16(benchmark::State& state)
{
    Rig rig(20);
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
    Rig rig(20);
    rig.run(1.0);
    for (auto _ : state)
        rig.block();
    report(state);
}
BENCHMARK(BM_ProcessorSilence)->Unit(benchmark::kMicrosecond);

// A held chord of a decaying patch (factory patch 92, "Glass Bells"), measured
// early in its decay and after 30 s, when its states have decayed toward the
// denormal range: the cost must not rise.
void BM_ProcessorDecayingChord(benchmark::State& state)
{
    Rig rig(92);
    rig.run(0.6);
    rig.chord();
    rig.run(double(state.range(0)));
    for (auto _ : state)
        rig.block();
    report(state);
}
BENCHMARK(BM_ProcessorDecayingChord)->Arg(1)->Arg(30)->Unit(benchmark::kMicrosecond);

// The factory patches, most expensive first by their cost estimate.
const std::vector<int>& patchesByEstimate()
{
    static const std::vector<int> order = [] {
        std::vector<metapatch_record_t> bank(METAPATCH_BANK_PATCHES);
        metapatch_load_factory_bank(bank.data());
        std::vector<int> o;
        for (int i = 0; i < int(bank.size()); ++i)
            if (!metapatch_is_empty(&bank[size_t(i)]))
                o.push_back(i);
        std::stable_sort(o.begin(), o.end(), [&](int a, int b) {
            return metapatch_estimate_cpu_load(&bank[size_t(a)].image) >
                   metapatch_estimate_cpu_load(&bank[size_t(b)].image);
        });
        return o;
    }();
    return order;
}

void describe(benchmark::State& state, Rig& rig, int program)
{
    const metapatch_record_t& r = rig.processor->getState().bank[program];
    const auto* name = reinterpret_cast<const char*>(r.name);
    state.SetLabel(std::string(name, strnlen(name, METAPATCH_NAME_MAX)));
    state.counters["estimate_pct"] = metapatch_estimate_cpu_load(&r.image);
}

// A factory patch playing `chord` (16 voices held) or silent with no note,
// measured once past the start-up fade.
void playFactoryPatch(benchmark::State& state, int program, bool chord)
{
    Rig rig(program);
    rig.run(0.6);
    if (chord)
        rig.chord();
    rig.run(0.5);
    for (auto _ : state)
        rig.block();
    describe(state, rig, program);
    report(state);
}

// The heaviest factory patch (estimate closest to 100%), 16 voices held.
void BM_ProcessorHeaviestPatchChord16(benchmark::State& state)
{
    playFactoryPatch(state, patchesByEstimate().front(), true);
}
BENCHMARK(BM_ProcessorHeaviestPatchChord16)->Unit(benchmark::kMicrosecond);

// The heaviest factory patch loaded, no note held.
void BM_ProcessorHeaviestPatchSilence(benchmark::State& state)
{
    playFactoryPatch(state, patchesByEstimate().front(), false);
}
BENCHMARK(BM_ProcessorHeaviestPatchSilence)->Unit(benchmark::kMicrosecond);

// A factory patch's 16-voice chord, with the measured cost of one voice: the
// block time over 16, shown as "voice_pct", the percentage of one core one
// voice takes.
void playPerVoice(benchmark::State& state, int program)
{
    playFactoryPatch(state, program, true);
    // Seconds of CPU per second of audio for one voice, in percent.
    state.counters["voice_pct"] = benchmark::Counter(double(state.iterations()) * BLOCK / RATE * 16.0 / 100.0,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The program number of the factory patch of this name, or -1.
int programNamed(const char* name)
{
    std::vector<metapatch_record_t> bank(METAPATCH_BANK_PATCHES);
    metapatch_load_factory_bank(bank.data());
    for (int i = 0; i < int(bank.size()); ++i)
    {
        const auto* n = reinterpret_cast<const char*>(bank[size_t(i)].name);
        if (std::string(n, strnlen(n, METAPATCH_NAME_MAX)) == name)
            return i;
    }
    return -1;
}

// The ten most expensive factory patches by estimate (argument: rank), one
// voice's share of a 16-voice chord.
void BM_FactoryPatchPerVoice(benchmark::State& state)
{
    const std::vector<int>& order = patchesByEstimate();
    if (size_t(state.range(0)) >= order.size())
    {
        state.SkipWithError("fewer designed patches");
        return;
    }
    playPerVoice(state, order[size_t(state.range(0))]);
}
BENCHMARK(BM_FactoryPatchPerVoice)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

// The same for factory patches named here, wherever their estimate ranks them:
// the ones whose measured cost lies furthest above their estimate.
const bool namedPatchesRegistered = [] {
    for (const char* name : {"Frozen Bells", "Noise Snare"})
    {
        std::string id = std::string("BM_FactoryPatchPerVoice/") + name;
        std::replace(id.begin(), id.end(), ' ', '_');
        benchmark::RegisterBenchmark(id.c_str(), [name](benchmark::State& state) {
            const int program = programNamed(name);
            if (program < 0)
                state.SkipWithError("no factory patch of that name");
            else
                playPerVoice(state, program);
        })->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
