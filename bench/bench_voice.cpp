// The voice render, block by block. Time per iteration is one 48-sample engine
// block (1 ms of audio); "realtime" is the audio rendered per second of run time.
//
// - ClassicPatch: three classic oscillators, the reverb effect, two envelopes.
// - FullPatch: the same sound with all 16 modulator slots busy and all 32
//   mappings in use, with the control section running on a held note: the
//   whole render of one voice.
// - FullPatch17Voices: the full patch on 16 voices plus the warm voice, as
//   the engine renders a block at full polyphony (the monitored voice with its
//   lamps); divide by 17 for the cost per voice.
// - Mappings, Control: the two control stages of the full patch alone, to set
//   against the audio path they steer.
#include "engine/catalogue/catalogue.h"
#include "engine/dsp/dsp_tables.h"
#include "engine/voice/voice.h"
#include "engine/voice/voice_control.h"
#include "engine/voice/voice_mappings.h"
#include "support/reference_patches.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{

using reference::classic_patch;
using reference::empty_patch;
using reference::full_patch;

struct bench_engine_t
{
    synth_dsp_engine_t* engine = synth_dsp_engine_create();
    synth_dsp_voice_note_t notes[SYNTH_DSP_VOICES];
    uint32_t time_ms = 0;

    explicit bench_engine_t(void (*make)(metapatch_t*))
    {
        if (engine == nullptr)
            return;
        make(&engine->working_patch);
        for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        {
            synth_dsp_voice_reset(&engine->voices[v], &engine->working_patch);
            // A held note on every voice, a fifth apart across the voices.
            reference::hold_note(engine->notes[v], uint8_t(45 + (v * 7) % 36));
            notes[v] = engine->notes[v];
        }
    }
    ~bench_engine_t() { synth_dsp_engine_destroy(engine); }

    uint32_t render(int v, float* left, float* right, bool monitored)
    {
        synth_dsp_voice_t* voice = &engine->voices[v];
        notes[v].clock = time_ms / 20; // 125 bpm
        if (monitored)
        {
            voice->monitor.mapping_outputs = engine->mapping_outputs;
            voice->monitor.activity = engine->stage_activity;
        }
        const uint32_t r = synth_dsp_voice_render(voice, &notes[v], synth_dsp_zero_block, synth_dsp_zero_block, left,
                                                  right, 0.8f, &engine->working_patch, 0, 0, time_ms,
                                                  &synth_dsp_equal_tuning,
                                                  monitored ? engine->follower_states : nullptr,
                                                  SYNTH_DSP_MONITOR_OFF);
        voice->monitor.mapping_outputs = nullptr;
        voice->monitor.activity = nullptr;
        return r;
    }
};

void realtime_counter(benchmark::State& state)
{
    // One iteration renders 1 ms of audio.
    state.counters["realtime"] = benchmark::Counter(double(state.iterations()) * 1e-3, benchmark::Counter::kIsRate);
}

void render_one_voice(benchmark::State& state, void (*make)(metapatch_t*))
{
    bench_engine_t b(make);
    if (b.engine == nullptr)
    {
        state.SkipWithError("engine allocation failed");
        return;
    }
    alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    for (auto _ : state)
    {
        b.render(0, left, right, false);
        ++b.time_ms;
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
    }
    realtime_counter(state);
}

void BM_VoiceRenderClassicPatch(benchmark::State& state)
{
    render_one_voice(state, classic_patch);
}
BENCHMARK(BM_VoiceRenderClassicPatch);

void BM_VoiceRenderFullPatch(benchmark::State& state)
{
    render_one_voice(state, full_patch);

    // What the patch keeps busy: modulator objects and mappings that take effect.
    bench_engine_t b(full_patch);
    if (b.engine == nullptr)
        return;
    alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    b.render(0, left, right, false);
    synth_dsp_voice_t* voice = &b.engine->voices[0];
    int modulators = 0;
    for (synth_dsp_mod* m : voice->mod)
        modulators += m != nullptr;
    float outputs[METAPATCH_MAPPING_SLOTS];
    voice->monitor.mapping_outputs = outputs;
    synth_dsp_modulation_slots_t slots;
    synth_dsp_mappings_begin(&slots);
    synth_dsp_mappings_apply(voice, &slots, &b.engine->working_patch);
    int slots_used = 0;
    for (int j = 0; j < SYNTH_DSP_MODULATION_SLOTS; ++j)
        slots_used += slots.modules[j] != SYNTH_DSP_MODULATION_FREE || slots.targets[j] != nullptr;
    synth_dsp_mappings_end(voice, &slots, &b.engine->working_patch);
    voice->monitor.mapping_outputs = nullptr;
    state.counters["modulators"] = modulators;
    state.counters["modulation_slots"] = slots_used;
}
BENCHMARK(BM_VoiceRenderFullPatch);

// The fixed cost of a block: slot bookkeeping, contexts, output stages and
// the control section with every slot empty.
void BM_VoiceRenderEmptyPatch(benchmark::State& state)
{
    render_one_voice(state, empty_patch);
}
BENCHMARK(BM_VoiceRenderEmptyPatch);

void BM_VoiceRenderFullPatch17Voices(benchmark::State& state)
{
    bench_engine_t b(full_patch);
    if (b.engine == nullptr)
    {
        state.SkipWithError("engine allocation failed");
        return;
    }
    alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    alignas(16) float sum_left[SYNTH_DSP_BLOCK], sum_right[SYNTH_DSP_BLOCK];
    for (auto _ : state)
    {
        std::memset(sum_left, 0, sizeof sum_left);
        std::memset(sum_right, 0, sizeof sum_right);
        for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        {
            b.render(v, left, right, v == 0);
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                sum_left[n] += left[n];
                sum_right[n] += right[n];
            }
        }
        // The warm voice: rendered, its output discarded.
        b.render(SYNTH_DSP_VOICES - 1, left, right, false);
        ++b.time_ms;
        benchmark::DoNotOptimize(sum_left);
        benchmark::DoNotOptimize(sum_right);
        benchmark::ClobberMemory();
    }
    realtime_counter(state);
    state.counters["voice_renders"] =
        benchmark::Counter(double(state.iterations()) * 17.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoiceRenderFullPatch17Voices);

// The 32 mappings of the full patch: slot table, shaping and the restore.
void BM_VoiceMappings(benchmark::State& state)
{
    bench_engine_t b(full_patch);
    if (b.engine == nullptr)
    {
        state.SkipWithError("engine allocation failed");
        return;
    }
    alignas(16) float left[SYNTH_DSP_BLOCK], right[SYNTH_DSP_BLOCK];
    for (int i = 0; i < 100; ++i) // value sources as a running voice has them
        b.render(0, left, right, false);
    synth_dsp_voice_t* voice = &b.engine->voices[0];
    synth_dsp_modulation_slots_t slots;
    for (auto _ : state)
    {
        synth_dsp_mappings_begin(&slots);
        synth_dsp_mappings_apply(voice, &slots, &b.engine->working_patch);
        synth_dsp_mappings_end(voice, &slots, &b.engine->working_patch);
        benchmark::DoNotOptimize(slots);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VoiceMappings);

// The control section of the full patch on a held note.
void BM_VoiceControl(benchmark::State& state)
{
    bench_engine_t b(full_patch);
    if (b.engine == nullptr)
    {
        state.SkipWithError("engine allocation failed");
        return;
    }
    synth_dsp_voice_t* voice = &b.engine->voices[0];
    synth_dsp_modulation_slots_t slots;
    synth_dsp_mappings_begin(&slots);
    for (auto _ : state)
    {
        b.notes[0].clock = b.time_ms / 20;
        synth_dsp_voice_control(voice, &b.notes[0], &b.engine->working_patch, &slots, 0, b.time_ms++,
                                &synth_dsp_equal_tuning);
        synth_dsp_voice_control_finish(voice, b.time_ms);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VoiceControl);

} // namespace
