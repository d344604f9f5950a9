// The whole processor at a host rate of 44.1 kHz, rate conversion included:
// a 16-voice chord of a classic patch, silence with no note held, a held
// chord whose decay has reached the denormal range, and the factory bank's
// most expensive patches, and silence with the costliest patch a user can
// build loaded, at the host block sizes of 512 and 64 frames. The "rtf"
// counter is the real-time factor (seconds of audio rendered per second of
// CPU); "core_pct" the percentage of one core the processor takes.
#include "processor/OrvaneProcessor.h"

#include "engine/patch/factory_bank.h"
#include "engine/patch/metapatch_codec.h"
#include "engine/catalogue/catalogue_cost.h"
#include "support/reference_patches.h"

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

constexpr uint8_t BYTE_POLYPHONY = 7;
constexpr uint8_t POLYPHONIC = 1;

struct Rig
{
    std::unique_ptr<OrvaneProcessor> processor;
    int frames;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    // Factory patch `program`, played polyphonically if `forcePolyphonic`
    // (as a user may set any patch) or as the patch asks.
    explicit Rig(int program, bool forcePolyphonic = false, int blockFrames = BLOCK)
        : Rig(blockFrames, [&](OrvaneStateBlock& s) {
              s.currentPatch = s.bank[program];
              s.bankIndex = uint64_t(program);
              if (forcePolyphonic)
                  s.currentPatch.image.bytes[BYTE_POLYPHONY] = POLYPHONIC;
          })
    {
    }

    // A patch of the tests' reference patches as the current patch.
    Rig(void (*make)(metapatch_t*), int blockFrames)
        : Rig(blockFrames, [&](OrvaneStateBlock& s) { make(&s.currentPatch.image); })
    {
    }

    template <typename Choose>
    Rig(int blockFrames, Choose choose) : frames(blockFrames), buffer(2, blockFrames)
    {
        static juce::ScopedJuceInitialiser_GUI* juce = new juce::ScopedJuceInitialiser_GUI();
        (void)juce;
        processor = std::make_unique<OrvaneProcessor>("/nonexistent/libMTS.so");
        {
            OrvaneStateGuard::Scoped hold(processor->getStateGuard());
            OrvaneStateBlock& s = processor->getState();
            s.polyphonic = 1;
            s.polyphony = 16;
            choose(s);
        }
        processor->prepareToPlay(RATE, frames);
    }

    void block()
    {
        buffer.clear();
        processor->processBlock(buffer, midi);
        midi.clear();
    }

    void run(double seconds)
    {
        for (int b = 0; b < int(seconds * RATE / frames); ++b)
            block();
    }

    // Voices whose output the engine last found above its silence threshold.
    int sounding() const
    {
        int count = 0;
        for (uint8_t s : processor->getEngine().sounding)
            count += s != 0;
        return count;
    }

    void chord()
    {
        for (int n = 0; n < 16; ++n)
            midi.addEvent(juce::MidiMessage::noteOn(1, 36 + 3 * n, juce::uint8(100)), 0);
    }
};

void report(benchmark::State& state, int frames = BLOCK)
{
    const double seconds = double(state.iterations()) * frames / RATE;
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.counters["core_pct"] =
        benchmark::Counter(seconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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

// A factory patch playing `chord` (16 notes held) or silent with no note,
// measured once past the start-up fade. Returns the voices that sound.
int playFactoryPatch(benchmark::State& state, int program, bool chord, bool forcePolyphonic = false,
                     int frames = BLOCK)
{
    Rig rig(program, forcePolyphonic, frames);
    rig.run(0.6);
    if (chord)
        rig.chord();
    rig.run(0.5);
    for (auto _ : state)
        rig.block();
    describe(state, rig, program);
    report(state, frames);
    return rig.sounding();
}

// The heaviest factory patch (estimate closest to 100%), 16 voices held.
void BM_ProcessorHeaviestPatchChord16(benchmark::State& state)
{
    playFactoryPatch(state, patchesByEstimate().front(), true);
}
BENCHMARK(BM_ProcessorHeaviestPatchChord16)->Unit(benchmark::kMicrosecond);

// The heaviest factory patch loaded, no note held, at host blocks of the
// argument's frames.
void BM_ProcessorHeaviestPatchSilence(benchmark::State& state)
{
    playFactoryPatch(state, patchesByEstimate().front(), false, false, int(state.range(0)));
}
BENCHMARK(BM_ProcessorHeaviestPatchSilence)->Arg(BLOCK)->Arg(64)->Unit(benchmark::kMicrosecond);

// The costliest patch a user can build (two overdrive guitars, five
// boosters, sixteen modulators: 99.96 % by the estimate) loaded, no note
// held, at host blocks of the argument's frames.
void BM_ProcessorCostliestPatchSilence(benchmark::State& state)
{
    const int frames = int(state.range(0));
    Rig rig(reference::costly_electrofuse_patch, frames);
    rig.run(1.0);
    for (auto _ : state)
        rig.block();
    state.counters["estimate_pct"] = metapatch_estimate_cpu_load(&rig.processor->getState().currentPatch.image);
    state.counters["sounding"] = rig.sounding();
    report(state, frames);
}
BENCHMARK(BM_ProcessorCostliestPatchSilence)->Arg(BLOCK)->Arg(64)->Unit(benchmark::kMicrosecond);

// A factory patch's 16-note chord played polyphonically, with the measured
// cost of one voice: the block time over the voices that sound ("sounding";
// the chord reaches below some instruments' range), shown as "voice_pct", the
// percentage of one core one voice takes.
void playPerVoice(benchmark::State& state, int program)
{
    const int sounding = playFactoryPatch(state, program, true, true);
    state.counters["sounding"] = sounding;
    if (sounding == 0)
    {
        state.SkipWithError("no voice sounds");
        return;
    }
    // Seconds of CPU per second of audio for one voice, in percent.
    state.counters["voice_pct"] = benchmark::Counter(double(state.iterations()) * BLOCK / RATE * sounding / 100.0,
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
// voice's share of a 16-note chord.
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
