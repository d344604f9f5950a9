// One row per module kind the factories build: the time to render one
// 48-sample block at the kind's representative setting (the one its golden
// render uses), beside the kind's catalogue cost. The target is 30 ns per unit
// of cost: "per_unit" shows the time divided by the cost.
//
// kinds_lanes/: each oscillator or effect kind that has a lane form, eight voices' objects
// run through it at once as a group of voices playing the kind runs them;
// "per_voice" and "per_unit" are a voice's share of the block. A kind whose
// sample waits on the previous one (a feedback filter) is bound by that
// chain's latency alone in its kinds/ row; across voices the lanes share it.
//
//     build/bench/orvane_bench --benchmark_filter=kinds/
#include "support/kind_harness.h"

#include "engine/effects/fx.h"
#include "engine/oscillators/osc.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

void render_kind(benchmark::State& state, rig::kind_setup_t setup, int voices)
{
    rig::kind_driver driver(setup, voices);
    if (!driver.built())
    {
        state.SkipWithError("not built");
        return;
    }
    for (int i = 0; i < 100; ++i) // past the start-up of envelopes and fades
        driver.render_block();
    for (auto _ : state)
    {
        driver.render_block();
        benchmark::DoNotOptimize(driver.last_sample());
    }
    const double cost = rig::kind_cost(setup.kind_family, setup.kind, setup.bytes);
    state.counters["cost"] = cost;
    if (cost > 0)
        state.counters["per_unit"] = benchmark::Counter(double(state.iterations()) * cost * voices,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (voices > 1)
        state.counters["per_voice"] = benchmark::Counter(double(state.iterations()) * voices,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool kinds_registered = [] {
    for (rig::family f : {rig::family::osc, rig::family::fx, rig::family::mod})
        for (uint8_t k = 1; k <= rig::family_last_kind(f); ++k)
        {
            if (!rig::kind_built(f, k))
                continue;
            std::string error;
            const rig::kind_setup_t setup = rig::golden_kind_setup(f, k, error);
            const std::string row = std::string(rig::family_name(f)) + "/" + std::to_string(k) + "_" +
                                    rig::kind_record(f, k).id;
            benchmark::RegisterBenchmark(("kinds/" + row).c_str(), render_kind, setup, 1);
            if ((f == rig::family::fx && synth_dsp_fx_lane_form(k) != nullptr) ||
                (f == rig::family::osc && synth_dsp_osc_lane_form(k) != nullptr))
                benchmark::RegisterBenchmark(("kinds_lanes/" + row).c_str(), render_kind, setup,
                                             SYNTH_DSP_FX_LANES);
        }
    return true;
}();

} // namespace
