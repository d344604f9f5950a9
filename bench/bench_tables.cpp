// Throughput of the rate converter in both directions of the processor's rate bridge, and of
// the shared random table and the interpolated amount-table read.
#include "engine/dsp/dsp_tables.h"
#include "engine/dsp/shared_random.h"
#include "engine/dsp/stereo_resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// Host input 44.1 kHz -> 48 kHz, one host block per iteration.
void BM_ResamplerHostBlockUp(benchmark::State& state)
{
    const auto frames = static_cast<uint64_t>(state.range(0));
    StereoResampler r;
    createStereoResampler(r);
    r.setRates(frames, 44100.0f, 48000.0f);
    std::vector<float> left(frames), right(frames);
    for (uint64_t i = 0; i < frames; ++i)
    {
        left[i] = 0.5f * std::sin(0.06f * i);
        right[i] = 0.5f * std::sin(0.02f * i);
    }
    int64_t produced = 0;
    for (auto _ : state)
    {
        produced += r.process(left.data(), right.data(), static_cast<int64_t>(frames));
        benchmark::DoNotOptimize(r.leftOutput[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
    state.counters["out_frames_per_call"] = double(produced) / double(state.iterations());
    destroyStereoResampler(r);
}
BENCHMARK(BM_ResamplerHostBlockUp)->Arg(512)->Arg(64);

// Engine output 48 kHz -> 44.1 kHz, one 48-frame engine block per iteration.
void BM_ResamplerEngineBlockDown(benchmark::State& state)
{
    StereoResampler r;
    createStereoResampler(r);
    r.setRates(48, 48000.0f, 44100.0f);
    std::vector<float> left(48), right(48);
    for (int i = 0; i < 48; ++i)
        left[i] = right[i] = 0.5f * std::sin(0.1f * i);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(r.process(left.data(), right.data(), 48));
        benchmark::DoNotOptimize(r.leftOutput[0]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 48));
    destroyStereoResampler(r);
}
BENCHMARK(BM_ResamplerEngineBlockDown);

// One engine block of white noise from the shared table.
void BM_SharedRandomNoiseBlock(benchmark::State& state)
{
    float block[48];
    for (auto _ : state)
    {
        for (float& v : block)
            v = static_cast<float>(nextSharedRandom()) * 4.656612873e-10f - 1.0f;
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 48));
}
BENCHMARK(BM_SharedRandomNoiseBlock);

void BM_AmountTableRead(benchmark::State& state)
{
    float amount = 0.0f;
    for (auto _ : state)
    {
        amount += 0.0078125f;
        if (amount > 1.0f)
            amount = 0.0f;
        benchmark::DoNotOptimize(synth_dsp_amount_table_read(synth_dsp_pole_table, amount));
    }
}
BENCHMARK(BM_AmountTableRead);
} // namespace
