// A 16-note chord on the real engine: the 16 voices of a patch rendered
// together as the processor renders them (or voice by voice), and a 17th
// render standing for the warm voice (it repeats the last voice, a sounding
// one, so it never costs less than a warm voice at rest). Each voice plays its
// own note, whatever the patch's polyphony byte says, as a user who sets the
// patch to polyphonic hears it.
//
// Shared by the patch benchmarks, the kind scan and the worst patches' tests.
#pragma once

#include "engine/dsp/dsp_tables.h"
#include "engine/voice/voice.h"
#include "support/reference_patches.h"

#include <cstring>

namespace chord
{

constexpr int RENDERS = SYNTH_DSP_VOICES + 1;
constexpr double BLOCK_SECONDS = 1e-3;
constexpr float UNITS_PER_PERCENT = 0.94f; // a total cost of 94 units reads as 100 %
constexpr uint8_t BYTE_POLYPHONY = 7;
constexpr uint8_t POLYPHONIC = 1;

struct chord_engine_t
{
    synth_dsp_engine_t* engine = synth_dsp_engine_create();
    synth_dsp_voice_note_t notes[SYNTH_DSP_VOICES];
    uint32_t time_ms = 0;

    explicit chord_engine_t(const metapatch_t& patch)
    {
        if (engine == nullptr)
            return;
        engine->working_patch = patch;
        engine->working_patch.bytes[BYTE_POLYPHONY] = POLYPHONIC;
        for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        {
            synth_dsp_voice_reset(&engine->voices[v], &engine->working_patch);
            // Whole tones up from C3: inside the range of every wind and brass
            // model of the bank, so all 16 voices sound.
            reference::hold_note(engine->notes[v], uint8_t(48 + 2 * v));
            notes[v] = engine->notes[v];
        }
    }
    ~chord_engine_t() { synth_dsp_engine_destroy(engine); }
    chord_engine_t(const chord_engine_t&) = delete;
    chord_engine_t& operator=(const chord_engine_t&) = delete;

    // One block: the 16 voices rendered together (`lanes`: as the processor
    // renders them, else voice by voice) and summed, then the 17th render.
    // Returns the number of voices whose block was not silent.
    int block(float* sum_left, float* sum_right, bool lanes)
    {
        alignas(16) float left[SYNTH_DSP_VOICES][SYNTH_DSP_BLOCK], right[SYNTH_DSP_VOICES][SYNTH_DSP_BLOCK];
        synth_dsp_voice_job_t jobs[SYNTH_DSP_VOICES];
        for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        {
            notes[v].clock = time_ms / 20; // 125 bpm
            jobs[v] = {&engine->voices[v], &notes[v], left[v], right[v], 0, nullptr, 0};
        }
        const synth_dsp_voice_block_t shared{synth_dsp_zero_block, synth_dsp_zero_block, 0.8f,
                                             &engine->working_patch, 0, time_ms, &synth_dsp_equal_tuning,
                                             SYNTH_DSP_MONITOR_OFF};
        synth_dsp_voice_render_voices(jobs, SYNTH_DSP_VOICES, &shared, lanes ? &engine->voice_group : nullptr);

        std::memset(sum_left, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        std::memset(sum_right, 0, sizeof(float) * SYNTH_DSP_BLOCK);
        int sounding = 0;
        for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        {
            bool silent = true;
            for (int n = 0; n < SYNTH_DSP_BLOCK; ++n)
            {
                sum_left[n] += left[v][n];
                sum_right[n] += right[v][n];
                silent = silent && left[v][n] == 0.0f && right[v][n] == 0.0f;
            }
            sounding += silent ? 0 : 1;
        }
        // The warm render: not heard.
        const int last = SYNTH_DSP_VOICES - 1;
        synth_dsp_voice_render(&engine->voices[last], &notes[last], synth_dsp_zero_block, synth_dsp_zero_block,
                               left[0], right[0], 0.8f, &engine->working_patch, 0, 0, time_ms,
                               &synth_dsp_equal_tuning, nullptr, SYNTH_DSP_MONITOR_OFF);
        ++time_ms;
        return sounding;
    }
};

// Blocks the chord takes to settle past its attacks (half a second).
constexpr int SETTLE_BLOCKS = 500;

// Blocks a whole-patch row times after the settling (two seconds): every voice
// of a patch that measures what it names sounds in each of them.
constexpr int TIMED_BLOCKS = 2000;

} // namespace chord
