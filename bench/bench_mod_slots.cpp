// Sixteen modulator slots of one kind, rendered per block as the voice renders
// them (synth_dsp_voice_modulators: slot bookkeeping, context, process, the
// output stored as a value source), each slot at the kind's golden setting
// and driven by its golden script. "per_slot" is the time per slot and block;
// the target for every kind is 40 ns. Rows are grouped by family:
//
//     build/bench/orvane_bench --benchmark_filter=mod_slots/
#include "engine/voice/voice.h"
#include "engine/voice/voice_mappings.h"
#include "engine/voice/voice_signal.h"
#include "support/kind_harness.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct family_t
{
    const char* name;
    std::vector<uint8_t> kinds;
};

// The modulator kinds by the file of their family in engine/modulators/.
const family_t families[] = {
    {"lfo", {1, 2, 3, 4}},
    {"envelope", {5, 6, 7}},
    {"sequencer", {8, 9, 10, 20}},
    {"followers", {11, 12, 13}},
    {"shape", {14, 15, 16, 17, 18, 19}},
    {"physics", {21, 22, 23}},
    {"chaos", {24, 25, 26, 27, 28}},
    {"logic", {29, 30, 31, 32, 33}},
    {"react", {34, 35, 36, 37, 38, 39, 40, 41}},
    {"constrain", {42, 43, 44, 45, 46, 47}},
};

void render_slots(benchmark::State& state, rig::kind_setup_t setup)
{
    synth_dsp_engine_t* engine = synth_dsp_engine_create();
    if (engine == nullptr)
    {
        state.SkipWithError("engine allocation failed");
        return;
    }
    metapatch_t& patch = engine->working_patch;
    std::memset(&patch, 0, sizeof patch);
    for (int i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i)
        std::memcpy(patch.bytes + METAPATCH_MOD_OFFSET + size_t(i) * METAPATCH_MOD_BYTES, setup.bytes,
                    METAPATCH_MOD_BYTES);
    synth_dsp_voice_t* voice = &engine->voices[0];
    synth_dsp_voice_reset(voice, &patch);

    // The golden script's input: a sine on the buses and the audio input,
    // moving value sources, its triggers repeated, the gates it holds open.
    static synth_dsp_render_blocks_t blocks;
    alignas(16) static float input[64][SYNTH_DSP_BLOCK];
    for (int b = 0; b < 64; ++b)
        for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            input[b][n] = setup.amplitude *
                          float(std::sin(2.0 * 3.141592653589793 * setup.frequency * (b * 48 + n) / 48000.0));
    std::vector<std::array<uint8_t, SYNTH_DSP_TRIGGER_SOURCES>> triggers(size_t(setup.blocks));
    for (const auto& [block, index] : setup.triggers)
        triggers[size_t(block % setup.blocks)][size_t(index)] = 1;
    float* sources = voice->monitor.value_sources;
    synth_dsp_modulation_slots_t slots;
    synth_dsp_mappings_begin(&slots);

    int block = 0;
    auto render = [&] {
        const float* in = input[block & 63];
        std::memcpy(blocks.main, in, sizeof blocks.main);
        std::memcpy(blocks.aux, in, sizeof blocks.aux);
        std::memcpy(voice->triggers, triggers[size_t(block % setup.blocks)].data(), sizeof voice->triggers);
        voice->monitor.gates[1] = 1;
        voice->monitor.gates[setup.gate_index] = 1;
        for (int i = 1; i < METAPATCH_VALUE_SOURCE_MOD1; ++i)
            sources[i] = 0.5f + 0.5f * in[i];
        for (int i = METAPATCH_VALUE_SOURCE_MACRO1; i < METAPATCH_VALUE_SOURCE_CONSTANT; ++i)
            sources[i] = 0.5f + 0.5f * in[i];
        voice->clock_ticks = uint32_t(block) / 20;
        synth_dsp_voice_modulators(voice, &blocks, &slots, &patch, in, in);
        ++block;
    };
    for (int i = 0; i < 100; ++i)
        render();
    for (auto _ : state)
    {
        render();
        benchmark::DoNotOptimize(sources[SYNTH_DSP_MOD_OUTPUT_SOURCE + SYNTH_DSP_MOD_SLOTS - 1]);
    }
    state.counters["per_slot"] = benchmark::Counter(double(state.iterations()) * SYNTH_DSP_MOD_SLOTS,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    synth_dsp_engine_destroy(engine);
}

const bool mod_slots_registered = [] {
    for (const family_t& f : families)
        for (uint8_t k : f.kinds)
        {
            if (!rig::kind_built(rig::family::mod, k))
                continue;
            std::string error;
            const rig::kind_setup_t setup = rig::golden_kind_setup(rig::family::mod, k, error);
            const std::string name = std::string("mod_slots/") + f.name + "/" + std::to_string(k) + "_" +
                                     rig::kind_record(rig::family::mod, k).id;
            benchmark::RegisterBenchmark(name.c_str(), render_slots, setup);
        }
    return true;
}();

} // namespace
