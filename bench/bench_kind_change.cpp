// What a change of effect kind costs on the audio thread: one engine block at
// full polyphony (16 voices and the warm voice's second render) in which the
// effect slots of every voice change to one kind, so every voice destroys the
// old objects, builds the new ones and attaches their work memory, and then
// renders the block. Time per iteration is that one block.
//
// - KindChange/<kind>/<slots>: the block of the change, with 1 or all 5
//   effect slots of every voice changing to the kind (the block before it,
//   untimed, holds the voices on the tremolo, which keeps no work memory).
// - SteadyBlock/<kind>/<slots>: a block of the same patch with no change, to
//   set against it.
// - ClearWorkMemory/<bytes>/<slots>: clearing that much work memory in every
//   changing slot: what the change would cost if the kind cleared its lines
//   when it is built.
//
//     build/bench/orvane_bench --benchmark_filter='KindChange|SteadyBlock|ClearWorkMemory'
#include "engine/catalogue/catalogue.h"
#include "engine/dsp/dsp_tables.h"
#include "engine/voice/voice.h"
#include "support/reference_patches.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{

constexpr uint8_t tremolo = 11; // no work memory: the kind the slots change from

struct change_engine_t
{
    synth_dsp_engine_t* engine = synth_dsp_engine_create();
    synth_dsp_voice_note_t notes[SYNTH_DSP_VOICES];
    uint32_t time_ms = 0;
    int slots = 1;

    change_engine_t(int changing_slots) : slots(changing_slots)
    {
        if (engine == nullptr)
            return;
        reference::classic_patch(&engine->working_patch);
        set_kind(tremolo);
        for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        {
            synth_dsp_voice_reset(&engine->voices[v], &engine->working_patch);
            reference::hold_note(engine->notes[v], uint8_t(45 + (v * 7) % 36));
            notes[v] = engine->notes[v];
        }
    }
    ~change_engine_t() { synth_dsp_engine_destroy(engine); }

    // Every changing effect slot to `kind` with its catalogue defaults.
    void set_kind(uint8_t kind)
    {
        const metapatch_module_t& k = metapatch_fx_kinds[kind];
        for (int s = 0; s < slots; ++s)
        {
            uint8_t* slot = engine->working_patch.bytes + METAPATCH_FX_OFFSET + size_t(s) * METAPATCH_FX_BYTES;
            std::memset(slot, 0, METAPATCH_FX_BYTES);
            for (size_t p = 1; p < k.param_count; ++p)
                slot[k.params[p].byte_position] = uint8_t(k.params[p].default_value);
            slot[0] = kind;
        }
    }

    // One engine block: every voice, then the warm voice's second render.
    void block()
    {
        alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
        for (int v = 0; v <= SYNTH_DSP_VOICES; ++v)
        {
            const int voice = v < SYNTH_DSP_VOICES ? v : SYNTH_DSP_VOICES - 1;
            notes[voice].clock = time_ms / 20;
            synth_dsp_voice_render(&engine->voices[voice], &notes[voice], synth_dsp_zero_block, synth_dsp_zero_block,
                                   left, right, 0.8f, &engine->working_patch, 0, 0, time_ms, &synth_dsp_equal_tuning,
                                   nullptr, SYNTH_DSP_MONITOR_OFF);
            benchmark::DoNotOptimize(left);
            benchmark::DoNotOptimize(right);
        }
        ++time_ms;
        benchmark::ClobberMemory();
    }
};

void BM_KindChange(benchmark::State& state)
{
    const uint8_t kind = uint8_t(state.range(0));
    change_engine_t e(int(state.range(1)));
    if (e.engine == nullptr)
    {
        state.SkipWithError("engine allocation failed");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        e.set_kind(tremolo);
        e.block();
        e.set_kind(kind);
        state.ResumeTiming();
        e.block();
    }
}

void BM_SteadyBlock(benchmark::State& state)
{
    change_engine_t e(int(state.range(1)));
    if (e.engine == nullptr)
    {
        state.SkipWithError("engine allocation failed");
        return;
    }
    e.set_kind(uint8_t(state.range(0)));
    for (int i = 0; i < 100; ++i)
        e.block();
    for (auto _ : state)
        e.block();
}

// Kinds with work memory: ping-pong delay (384,000 bytes), pitch shifter
// (262,144), delay (192,000), snare drum (48,000), chorus (5,088).
void kind_arguments(benchmark::internal::Benchmark* b)
{
    for (int64_t kind : {32, 27, 30, 3, 25})
        for (int64_t slots : {1, 5})
            b->Args({kind, slots});
}

BENCHMARK(BM_KindChange)->Apply(kind_arguments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteadyBlock)->Apply(kind_arguments)->Unit(benchmark::kMicrosecond);

void BM_ClearWorkMemory(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0));
    const int slots = int(state.range(1));
    change_engine_t e(slots);
    if (e.engine == nullptr)
    {
        state.SkipWithError("engine allocation failed");
        return;
    }
    for (auto _ : state)
    {
        for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
            for (int s = 0; s < slots; ++s)
                std::memset(e.engine->voices[v].work[SYNTH_DSP_OSC_SLOTS + s], 0, bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearWorkMemory)
    ->Args({384000, 1})
    ->Args({384000, 5})
    ->Args({48000, 5})
    ->Unit(benchmark::kMicrosecond);

} // namespace
