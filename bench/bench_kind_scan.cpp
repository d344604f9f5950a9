// The kind scan: every oscillator, effect and modulator kind (and the
// mapping), filling its section, in a 16-voice group through the real engine
// path, 17 renders a block (the 16 voices of a chord and the warm voice,
// bench/scan/chord_engine.h), at its catalogue defaults and at the costliest
// setting the scan's search found (bench/scan/data/kind_scan_table.cpp,
// written by orvane_kind_scan search).
//
//     build/bench/orvane_bench --benchmark_filter=kind_scan/
//
// Rows: kind_scan/<family>/<kind>_<id>/defaults and /costliest; kind_scan/reference, the plain
// sawtooth voice, to compare with from the same run.
//
// Counters: ns_per_unit, a voice's share of the kind's own time (its patch's block
// less its base patch's, bench/scan/scan_patch.h) per unit of its copies' cost; for the
// reference, the whole voice's time per unit of its patch's estimate. cost: a copy's
// cost at that setting. sounding: voices of the chord that sounded in the last block.
#include "bench/scan/chord_engine.h"
#include "bench/scan/scan_measure.h"
#include "bench/scan/scan_patch.h"
#include "bench/scan/scan_table.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

// Times the patch's blocks in the benchmark's loop on the thread's CPU clock; returns ns a block.
double time_scan_blocks(benchmark::State& state, const metapatch_t& patch, int& sounding)
{
    chord::chord_engine_t c(patch);
    if (c.engine == nullptr)
    {
        state.SkipWithError("engine allocation failed");
        return 0;
    }
    alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    for (int i = 0; i < chord::SETTLE_BLOCKS; ++i)
        c.block(left, right, true);
    const double start = scan::cpu_ns();
    for (auto _ : state)
    {
        sounding = c.block(left, right, true);
        benchmark::DoNotOptimize(left);
        benchmark::ClobberMemory();
    }
    return (scan::cpu_ns() - start) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// The row's time is the kind's patch's block; its counters come from the kind's patch and its
// base timed run for run beside each other (the quickest of 15 runs of 30 blocks each).
void scan_row(benchmark::State& state, uint8_t section, uint8_t kind, const uint8_t* bytes)
{
    metapatch_t base, patch;
    scan::base_patch(section, &base);
    scan::kind_patch(section, bytes, &patch);
    scan::timing_plan_t plan;
    plan.settle = chord::SETTLE_BLOCKS;
    plan.repetitions = 15;
    plan.blocks = 30;
    scan::timing_t base_time, t;
    scan::time_pair(base, patch, plan, base_time, t);
    int sounding = 0;
    time_scan_blocks(state, patch, sounding);
    const float cost = scan::slot_cost(section, kind, bytes);
    state.counters["ns_per_unit"] = scan::ns_per_unit(t, base_time, cost * float(scan::copies(section)));
    state.counters["cost"] = cost;
    state.counters["sounding"] = sounding;
}

void scan_reference(benchmark::State& state)
{
    metapatch_t patch;
    reference::sawtooth_patch(&patch);
    int sounding = 0;
    const double block_ns = time_scan_blocks(state, patch, sounding);
    const double units = double(metapatch_estimate_cpu_load(&patch)) * chord::UNITS_PER_PERCENT;
    state.counters["ns_per_unit"] = block_ns / chord::RENDERS / units;
    state.counters["cost"] = units;
    state.counters["sounding"] = sounding;
}

const bool kind_scan_registered = [] {
    benchmark::RegisterBenchmark("kind_scan/reference", scan_reference)->Unit(benchmark::kMicrosecond);
    for (size_t i = 0; i < scan::row_count; ++i)
    {
        const scan::row_t& r = scan::rows[i];
        const std::string row = std::string("kind_scan/") + scan::section_name(r.section) + "/" +
                                std::to_string(r.kind) + "_" + scan::kind_record(r.section, r.kind).id;
        uint8_t defaults[SYNTH_DSP_SLOT_BYTES];
        scan::default_bytes(r.section, r.kind, defaults);
        std::vector<uint8_t> d(defaults, defaults + SYNTH_DSP_SLOT_BYTES);
        benchmark::RegisterBenchmark((row + "/defaults").c_str(),
                                     [d, r](benchmark::State& state) { scan_row(state, r.section, r.kind, d.data()); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((row + "/costliest").c_str(),
                                     [r](benchmark::State& state) { scan_row(state, r.section, r.kind, r.bytes); })
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
