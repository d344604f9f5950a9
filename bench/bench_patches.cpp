// Whole patches at full polyphony: one iteration renders one 48-sample engine
// block (1 ms of audio) of 17 voice renders, the 16 voices of a 16-note chord
// and a 17th render standing for the warm voice (bench/scan/chord_engine.h).
//
// Rows (build/bench/orvane_bench --benchmark_filter=patches):
// - patches/sawtooth: the reference, a plain sawtooth voice; compare every
//   row with it from the same run.
// - patches/costly_*: the constructed patches close to the estimate's limit.
// - patches/svf_chain, patches/phaser_chain: the sawtooth through five
//   state-variable filters, five phasers.
// - patches/factory_<rank>: the factory patches, costliest first by estimate.
// - patches/worst_<n>: the generated worst patches (bench/scan/worst_patches.h):
//   filled to the estimate's limit with the kinds the kind scan found costliest
//   per unit. These are the benchmark's worst case.
//
// - patches_by_voice/<row>: the same, every voice rendered alone (no lanes; a
//   run of ladder slots still runs in its chain form, for one voice).
//
// Counters: core_pct, the percentage of one core the 17 renders take (CPU
// time over the audio's duration); ns_per_unit, the time of one voice render
// over the patch's cost in units of the estimate; estimate_pct, the patch's
// estimate; sounding, the fewest voices of the chord that were not silent in
// any timed block (16 when the row measures what it names). Every row times
// the same span after the settling, chord::TIMED_BLOCKS blocks, so a voice
// that fades (a struck string) is held to the span the generator's test checks. The library prints the two
// timing counters with an "s" suffix; they are a percentage and nanoseconds.
#include "bench/scan/chord_engine.h"
#include "bench/scan/worst_patches.h"
#include "engine/catalogue/catalogue_cost.h"
#include "engine/patch/factory_bank.h"
#include "engine/patch/metapatch_codec.h"
#include "support/reference_patches.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using chord::chord_engine_t;
using chord::RENDERS;
using chord::BLOCK_SECONDS;
using chord::UNITS_PER_PERCENT;

void play_chord(benchmark::State& state, const metapatch_t& patch, bool lanes)
{
    chord_engine_t c(patch);
    if (c.engine == nullptr)
    {
        state.SkipWithError("engine allocation failed");
        return;
    }
    alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    for (int i = 0; i < chord::SETTLE_BLOCKS; ++i)
        c.block(left, right, lanes);
    int sounding = SYNTH_DSP_VOICES;
    for (auto _ : state)
    {
        sounding = std::min(sounding, c.block(left, right, lanes));
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
    }

    const float estimate = metapatch_estimate_cpu_load(&c.engine->working_patch);
    const double units = double(estimate) * UNITS_PER_PERCENT;
    const double blocks = double(state.iterations());
    state.counters["core_pct"] =
        benchmark::Counter(blocks * BLOCK_SECONDS / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_unit"] =
        benchmark::Counter(blocks * RENDERS * units * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["estimate_pct"] = estimate;
    state.counters["sounding"] = sounding;
}

// The sawtooth reference through five state-variable filters (the kind's weight in a patch).
void svf_chain_patch(metapatch_t* patch)
{
    reference::sawtooth_patch(patch);
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
        reference::set_slot(patch->bytes + METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES,
                            {7, 0, 127, uint8_t(i % 4), uint8_t(60 + 10 * i), 90, 64});
}

// The sawtooth reference through five phasers with feedback.
void phaser_chain_patch(metapatch_t* patch)
{
    reference::sawtooth_patch(patch);
    for (int i = 0; i < SYNTH_DSP_FX_SLOTS; ++i)
        reference::set_slot(patch->bytes + METAPATCH_FX_OFFSET + size_t(i) * METAPATCH_FX_BYTES,
                            {26, 0, 127, 64, uint8_t(30 + 15 * i), 90});
}

std::string patch_name(const metapatch_record_t& r)
{
    const auto* name = reinterpret_cast<const char*>(r.name);
    return std::string(name, strnlen(name, METAPATCH_NAME_MAX));
}

const bool patches_registered = [] {
    auto add = [](const std::string& id, const metapatch_t& patch, const std::string& label) {
        for (const bool lanes : {true, false})
            benchmark::RegisterBenchmark(((lanes ? "patches/" : "patches_by_voice/") + id).c_str(),
                                         [patch, label, lanes](benchmark::State& state) {
                                             state.SetLabel(label);
                                             play_chord(state, patch, lanes);
                                         })
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(chord::TIMED_BLOCKS);
    };
    auto add_made = [&](const char* id, void (*make)(metapatch_t*)) {
        metapatch_t patch;
        make(&patch);
        add(id, patch, id);
    };
    add_made("sawtooth", reference::sawtooth_patch);
    add_made("costly_electrofuse", reference::costly_electrofuse_patch);
    add_made("costly_ventaro", reference::costly_ventaro_patch);
    add_made("costly_ladder", reference::costly_ladder_patch);
    add_made("svf_chain", svf_chain_patch);
    add_made("phaser_chain", phaser_chain_patch);
    for (size_t n = 0; n < worst::PATCH_COUNT; ++n)
        add("worst_" + std::to_string(n), worst::patches[n].image, worst::patches[n].label);

    // The ten factory patches of the highest estimate.
    std::vector<metapatch_record_t> bank(METAPATCH_BANK_PATCHES);
    metapatch_load_factory_bank(bank.data());
    std::vector<size_t> order;
    for (size_t i = 0; i < bank.size(); ++i)
        if (!metapatch_is_empty(&bank[i]))
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return metapatch_estimate_cpu_load(&bank[a].image) > metapatch_estimate_cpu_load(&bank[b].image);
    });
    for (size_t rank = 0; rank < 10 && rank < order.size(); ++rank)
        add("factory_" + std::to_string(rank), bank[order[rank]].image, patch_name(bank[order[rank]]));
    return true;
}();

} // namespace
