// MIDI parsing of a dense performance: 16-note chords with releases, controller
// sweeps, pitch bend and clock bytes, as one engine block's worth of events.
#include "engine/midi/midi_parser.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// 128 events: 16 note-ons, 32 rounds of controller, pitch bend and clock, then 16 note-offs for
// the same notes.
std::vector<std::vector<uint8_t>> performance()
{
    std::vector<std::vector<uint8_t>> events;
    for (int i = 0; i < 16; ++i)
        events.push_back({0x90, uint8_t(40 + 3 * i), uint8_t(60 + i)});
    for (int i = 0; i < 32; ++i)
    {
        // Odd rounds move controller 1 and even rounds controller 74, with values 0, 4, up to 124.
        events.push_back({0xB0, uint8_t(i % 2 ? 1 : 74), uint8_t(4 * i)});
        // The bend's high byte climbs from 64 to 79 while its low byte counts the round.
        events.push_back({0xE0, uint8_t(i), uint8_t(64 + i / 2)});
        events.push_back({0xF8});
    }
    for (int i = 0; i < 16; ++i)
        events.push_back({0x80, uint8_t(40 + 3 * i), 0x40});
    return events;
}

void BM_MidiPerformance(benchmark::State& state)
{
    synth_dsp_engine_t* engine = synth_dsp_engine_create();
    if (engine == nullptr)
    {
        state.SkipWithError("no memory for the engine");
        return;
    }
    engine->voice_count_in_force = 16;
    const auto events = performance();
    // Every event of one iteration shares one time; it advances once per iteration.
    uint32_t t = 1;
    for (auto _ : state)
    {
        for (const auto& ev : events)
            parseMidiBytes(engine, ev.data(), ev.size(), t);
        ++t;
        benchmark::DoNotOptimize(engine->notes[0].note);
    }
    // Items are events, 128 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(events.size()));
    synth_dsp_engine_destroy(engine);
}
BENCHMARK(BM_MidiPerformance);

} // namespace
