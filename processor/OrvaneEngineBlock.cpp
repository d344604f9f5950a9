/*
 * Renders one engine block and provides the engine-level helpers it uses: clearing notes, the
 * master gain curve, the limiter, the tick period and the clock step. orvaneRenderEngineBlock runs
 * fixed steps on the shared engine state. It handles voice-count and voice-mode changes, calls
 * orvaneClockStep, builds per-voice note copies from the resulting ticks, renders in-use voices
 * and the warm voice together, sums only the heard ones, runs the silence test and the limiter,
 * and may reset voices. The flags change_pending and reset_now link those steps: a pending change
 * freezes the working patch until the reset copies the current patch in again.
 */
#include "processor/OrvaneEngineBlock.h"

#include "engine/dsp/lanes.h"
#include "engine/midi/midi_mapping.h"
#include "engine/midi/midi_parser.h"
#include "engine/voice/voice_slots.h"
#include "processor/OrvaneExternalTuner.h"

#include <cmath>
#include <cstring>

namespace
{

// When this byte is 2, quiet voices stay in use (see the silence test).
constexpr size_t ARPEGGIATOR_ENABLED_BYTE = 5 * METAPATCH_GENERAL_BYTES + 7; // general slot 5, byte 7
// Compared with the absolute value of the signed sum of both channels over one block.
constexpr float SILENCE_THRESHOLD = 0.005f;
// Time in ms a voice must stay below the threshold before it counts as not sounding.
constexpr uint32_t SILENCE_MS = 201;

// Marks every voice as having no note, channel or note-on time and resets the monitored voice to
// 0. Note lists are left as they are.
void freeAllVoices(synth_dsp_engine_t* e)
{
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
    {
        e->voice_note[v] = SYNTH_DSP_NO_NOTE;
        e->voice_channel[v] = SYNTH_DSP_NO_NOTE;
        e->voice_note_on_time[v] = SYNTH_DSP_NO_NOTE_TIME;
    }
    e->monitored_voice = 0;
}

// Linear step from table[i] towards table[i + 1], so i + 1 must lie inside the table.
// orvaneMasterGain passes i up to 63.
float interpolate(const float* table, int i, float f)
{
    return table[i] + f * (table[i + 1] - table[i]);
}

int boundedVoices(uint64_t count)
{
    return count < uint64_t(SYNTH_DSP_VOICES) ? int(count) : SYNTH_DSP_VOICES;
}

// Step 4 of the block: the per-block copy of one voice's note record.
void prepareNoteCopy(const synth_dsp_engine_t* e, int v, const OrvaneMidiMapping* mapping, float bendMax,
                     const OrvaneBlockTicks& ticks, synth_dsp_voice_note_t& copy)
{
    // Copies the whole record, then overrides the clock fields with this block's ticks.
    copy = e->notes[v];
    copy.clock = ticks.ticks;
    copy.clock_restart = ticks.restart;
    copy.clock_tick_ms = ticks.tickMs;
    const float bendRange = float(mapping->bendRange);
    // An MPE voice on a member channel adds its own bend (scaled by mpeBendRange) to the master
    // channel's bend (scaled by bendRange). For example, 0.5 × 48 + 0.25 × 2 = 24.5 semitones,
    // which becomes a normalised bend of 24.5 / 48 ≈ 0.51 when bendMax is 48.
    if (e->mpe != 0 && e->voice_channel[v] != 0)
    {
        const float* master = e->channel_controllers[0];
        const float semitones = synth_dsp_clamp(float(mapping->mpeBendRange) * copy.bend +
                                                    bendRange * master[SYNTH_DSP_CHANNEL_BEND],
                                                -bendMax, bendMax);
        copy.bend_semitones = semitones;
        copy.bend = synth_dsp_clamp(semitones / bendMax, -1.0f, 1.0f);
        // Control A to D of the master channel add to the note's controls, clamped to 0..1.
        for (int c = 0; c < 4; ++c)
            copy.controls[c] =
                synth_dsp_clamp(copy.controls[c] + master[SYNTH_DSP_CHANNEL_CONTROL_A + c], 0.0f, 1.0f);
    }
    else
    {
        // Outside MPE only the semitone value is set; copy.bend stays as recorded.
        copy.bend_semitones = synth_dsp_clamp(bendRange * copy.bend, -bendRange, bendRange);
    }
}

int warmVoice(const synth_dsp_engine_t* e)
{
    // A monophonic engine always warms voice 0. Otherwise the first voice in the active count that
    // has bit 7 set in its note, is not in use and is not sounding is chosen, or -1 when none
    // qualifies.
    if (e->polyphonic == 0)
        return 0;
    const int count = boundedVoices(e->voice_count_in_force);
    for (int v = 0; v < count; ++v)
        if ((e->voice_note[v] & 0x80) != 0 && e->in_use[v] == 0 && e->sounding[v] == 0)
            return v;
    return -1;
}

void resetVoices(synth_dsp_engine_t* e, const metapatch_t* currentPatch, int voiceCount)
{
    // The working patch is replaced first so each voice resets against the new patch.
    std::memcpy(&e->working_patch, currentPatch, sizeof(metapatch_t));
    e->limiter_peak = 0.5f;
    e->change_pending = 0;
    e->reset_now = 0;
    for (int v = 0; v < voiceCount; ++v)
    {
        e->last_loud_time[v] = 0;
        synth_dsp_voice_reset(&e->voices[v], &e->working_patch);
    }
    std::memset(e->stage_activity, 0, sizeof e->stage_activity);
    std::memset(e->mapping_outputs, 0, sizeof e->mapping_outputs);
    std::memset(e->in_use, 0, sizeof e->in_use);
    std::memset(e->sounding, 0, sizeof e->sounding);
    // After a reset only voice 0 is marked in use.
    e->in_use[0] = 1;
}

} // namespace

void orvaneRestartEngine(synth_dsp_engine_t* e)
{
    // Modules are cleared while the voice data still holds them, before the memset below wipes it.
    for (synth_dsp_voice_t& voice : e->voices)
        synth_dsp_voice_clear_modules(&voice);
    // From the work pool to the end the engine is plain data: clear it, then
    // give back the values its declaration starts them with.
    const OrvaneMidiMapping* mapping = e->midi_mapping;
    uint8_t* first = reinterpret_cast<uint8_t*>(&e->work_pool);
    uint8_t* end = reinterpret_cast<uint8_t*>(e + 1);
    // Everything from work_pool to the end of the struct is zeroed; the MIDI mapping pointer is
    // saved beforehand and restored.
    std::memset(first, 0, size_t(end - first));
    e->monitor_point = SYNTH_DSP_MONITOR_OFF;
    e->limiter_peak = 0.5f;
    e->change_pending = 1;
    // With both flags set, the next render block skips the voices and calls resetVoices.
    e->reset_now = 1;
    e->midi_mapping = mapping;
    // A negative time makes the next clock step measure zero elapsed time.
    e->last_engine_time = -1.0;
    // orvaneTickPeriod's result for 120 bpm: 600,000,000 / 2880 = 208,333.
    e->tick_period = 208333;
    synth_dsp_engine_init(e);
}

void orvaneClearAllNotes(synth_dsp_engine_t* e)
{
    // Every voice's lists are cleared, whatever the hold pedal state.
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        synth_dsp_clear_note_lists(e, v);
    freeAllVoices(e);
}

void orvaneClearUnheldNotes(synth_dsp_engine_t* e)
{
    for (int v = 0; v < SYNTH_DSP_VOICES; ++v)
        if (e->notes[v].hold_pedal == 0)
            synth_dsp_clear_note_lists(e, v);
    freeAllVoices(e);
    // Notes held by the pedal survive, yet every voice is still freed and all channel controller
    // and note-time state is zeroed.
    std::memset(e->channel_controllers, 0, sizeof e->channel_controllers);
    std::memset(e->channel_note_time, 0, sizeof e->channel_note_time);
}

float orvaneMasterGain(float volume)
{
    // The volume maps onto 64 curve segments. For example, 0.5 gives x = 31.5, so i = 31 and f =
    // 0.5, and the gain is 1.25 times the midpoint of the logarithmic and linear curves.
    const float x = 63.0f * synth_dsp_clamp(std::fabs(volume), 0.0f, 1.0f);
    const int i = int(x);
    const float f = x - float(i);
    const float t0 = interpolate(synth_dsp_curve_logarithmic, i, f);
    const float tm = interpolate(synth_dsp_curve_linear, i, f);
    const float gain = 1.25f * (t0 + (tm - t0) * 0.5f);
    return volume < 0.0f ? -gain : gain;
}

void orvaneLimit(synth_dsp_engine_t* e, float* left, float* right)
{
    float p = e->limiter_peak;
    for (int i = 0; i < SYNTH_DSP_BLOCK; ++i)
    {
        // The side signal |r − l| also counts towards the peak, so wide out-of-phase content is
        // limited too.
        const float peak = std::fmax(std::fmax(std::fabs(left[i]), std::fabs(right[i])), std::fabs(right[i] - left[i]));
        const float d = peak - p;
        // The follower rises at 5% of the gap per sample and falls at 0.002%.
        p += d > 0.0f ? d * 0.05f : d * 0.00002f;
        // A fixed 0.8 gain applies until the follower passes 1; above that the gain is 0.8 / p.
        const float g = p > 1.0f ? 0.8f / p : 0.8f;
        const float l = g * left[i];
        const float r = g * right[i];
        // A rational soft clip close to tanh; an input of 0.8 comes out at about 0.675.
        left[i] = l * (l * l + 27.0f) / (9.0f * l * l + 27.0f);
        right[i] = r * (r * r + 27.0f) / (9.0f * r * r + 27.0f);
    }
    // A NaN from a broken voice must not stick in the follower.
    e->limiter_peak = std::isfinite(p) ? p : 0.5f;
}

uint32_t orvaneTickPeriod(uint32_t tempoWord)
{
    const uint32_t divisor = (tempoWord & 0x3FFu) * 24u;
    if ((tempoWord & 0xFFFFu) == 0 || divisor == 0)
        return 0xFFFFFFFFu;
    // The period in 100 ns units of one of 24 ticks per beat. For example, a tempo of 120 gives
    // 600,000,000 / 2880 = 208,333, which is 20.8 ms.
    return 600000000u / divisor;
}

OrvaneBlockTicks orvaneClockStep(synth_dsp_engine_t* e, const OrvaneBlockClock& clock, double offsetMs,
                                 double timeMs)
{
    const bool hasHostTicks = clock.mode == 3 && clock.forceInternal == 0;
    // Host ticks are taken at the engine block's offset. For example, ppq 4, tempo 120 and offset
    // 1 ms give (0.002 + 4) × 24 = 96.048.
    const double hostTicks = hasHostTicks ? (clock.positionTempo / 60000.0 * offsetMs + clock.ppq) * 24.0 : 0.0;

    // The period is recomputed only when the tempo word changes.
    if (e->tempo_word != e->last_tempo_word)
    {
        e->last_tempo_word = e->tempo_word;
        e->tick_period = orvaneTickPeriod(e->tempo_word);
    }

    const double t = timeMs;
    const double previous = e->last_engine_time < 0.0 ? t : e->last_engine_time;
    const double elapsed = (t - previous) * 1000.0; // microseconds
    e->last_engine_time = t;
    // Engine time is whole milliseconds, truncated.
    const uint32_t engineTime = uint32_t(int64_t(t));

    // If time went backwards, last_clock_time is pulled down so the unsigned difference below
    // cannot wrap.
    if (e->last_clock_time > engineTime)
        e->last_clock_time = engineTime;
    // A jump of more than one second, or a pending start, restarts the internal count.
    if (e->start_pending != 0 || elapsed > 1000000.0)
    {
        e->start_pending = 0;
        e->clock_count = 0.0;
    }
    if (engineTime - e->last_clock_time >= 1001u && e->tick_period != 0)
    {
        e->clock_received = 0;
        // Microseconds elapsed divided by the tick length in microseconds; at 208,333 a 1 ms block
        // adds 0.048 ticks.
        e->clock_count += elapsed / (double(e->tick_period) * 0.1);
    }

    // The low 32 bits of the truncated tick count; fmod keeps a huge host
    // position from overflowing the conversion and gives the same low bits.
    const double source = hasHostTicks ? hostTicks : e->clock_count;
    const double wrapped = std::isfinite(source) ? std::fmod(source, 4294967296.0) : 0.0;
    OrvaneBlockTicks ticks;
    ticks.engineTime = engineTime;
    ticks.ticks = uint32_t(int64_t(wrapped));
    // Set when the tick source differs from the previous block's.
    ticks.restart = uint8_t(hasHostTicks != (e->host_clock != 0));
    e->host_clock = hasHostTicks ? 1 : 0;
    // The tempo is known unless MIDI clock drives the count: tempo-synchronised
    // times then follow it from the start instead of measuring the clock.
    if (hasHostTicks)
    {
        const double bpm = clock.hostTempo > 0.0 ? clock.hostTempo : clock.positionTempo;
        // At 120 bpm a tick is 20.83 ms.
        ticks.tickMs = bpm > 0.0 ? float(2500.0 / bpm) : 0.0f; // 60,000 ms / 24 ticks per beat
    }
    else if (e->clock_received == 0)
    {
        // The tempo this host block found: the engine's tick period takes it a
        // host block later, and a new instance's first block would otherwise
        // set its delays to the default tempo.
        const uint32_t period = clock.tempo != 0 ? orvaneTickPeriod(clock.tempo) : e->tick_period;
        // Converts 100 ns units to ms.
        ticks.tickMs = float(double(period) * 0.0001);
    }
    else
    {
        ticks.tickMs = 0.0f;
    }
    return ticks;
}

void orvaneRenderEngineBlock(synth_dsp_engine_t* e, const metapatch_t* currentPatch, const OrvaneBlockClock& clock,
                             double offsetMs, double timeMs, const float* inLeft, const float* inRight,
                             float* outLeft, float* outRight)
{
    // 1. Voice count.
    if (e->voice_count != e->voice_count_in_force)
    {
        // orvaneClearAllNotes empties every list; orvaneClearUnheldNotes then adds the controller
        // and note-time clearing.
        e->voice_count_in_force = e->voice_count;
        e->reset_now = 1;
        e->hold_pedal = 0;
        orvaneClearAllNotes(e);
        e->change_pending = 1;
        orvaneClearUnheldNotes(e);
    }
    // 2. Voice mode.
    if (e->mpe != e->last_mpe || e->polyphonic != e->last_polyphonic)
    {
        e->last_mpe = e->mpe;
        e->last_polyphonic = e->polyphonic;
        e->change_pending = 1;
        orvaneClearUnheldNotes(e);
    }
    // 3. Clock.
    const OrvaneBlockTicks ticks = orvaneClockStep(e, clock, offsetMs, timeMs);

    // 4. Note records.
    const int voiceCount = boundedVoices(e->voice_count);
    const OrvaneMidiMapping* mapping = e->midi_mapping != nullptr ? e->midi_mapping : &orvane_midi_mapping_defaults;
    // The larger bend range, clamped to 1..127, scales normalised MPE bend.
    const float bendMax =
        synth_dsp_clamp(float(mapping->bendRange > mapping->mpeBendRange ? mapping->bendRange : mapping->mpeBendRange),
                        1.0f, 127.0f);
    // Made below for the voices that render (only those read them).
    synth_dsp_voice_note_t copies[SYNTH_DSP_VOICES];

    // 5.-7. Warm voice, master gain, tuning.
    const int warm = warmVoice(e);
    const float masterGain = orvaneMasterGain(e->master_volume);
    OrvaneExternalTuner* tuner = e->external_tuner;
    // With an external tuner the equal table is used and the tuner adds per-note cents in each
    // job.
    const synth_dsp_tuning_table_t* tuning = tuner != nullptr ? &synth_dsp_equal_tuning : e->tuning_table;
    if (tuning == nullptr)
        tuning = &synth_dsp_equal_tuning;

    // 8.-9. Working patch and output.
    if (e->change_pending == 0)
        std::memcpy(&e->working_patch, currentPatch, sizeof(metapatch_t));
    synth_dsp_clear_block(outLeft);
    synth_dsp_clear_block(outRight);

    // On reset_now the voices are not rendered and the block stays silent.
    bool reset = e->reset_now != 0;
    if (!reset)
    {
        // 10.-12. Voices and silence test. The voices render together (an
        // effect kind with a lane form runs for several voices at once), each
        // as if rendered alone in voice order.
        alignas(16) float voiceLeft[SYNTH_DSP_VOICES][SYNTH_DSP_BLOCK];
        alignas(16) float voiceRight[SYNTH_DSP_VOICES][SYNTH_DSP_BLOCK];
        synth_dsp_voice_job_t jobs[SYNTH_DSP_VOICES];
        int voiceOf[SYNTH_DSP_VOICES];
        int jobCount = 0;
        for (int v = 0; v < voiceCount; ++v)
        {
            // Voices beyond voiceCount never render; unused voices render only when they are the
            // warm voice.
            if (e->in_use[v] == 0 && v != warm)
                continue;
            prepareNoteCopy(e, v, mapping, bendMax, ticks, copies[v]);
            synth_dsp_voice_t* voice = &e->voices[v];
            const bool monitored = uint64_t(v) == e->monitored_voice;
            // Monitor buffers are attached only to the monitored voice and detached after
            // rendering.
            if (monitored)
            {
                voice->monitor.mapping_outputs = e->mapping_outputs;
                voice->monitor.activity = e->stage_activity;
            }
            synth_dsp_voice_job_t& job = jobs[jobCount];
            job.voice = voice;
            job.note = &copies[v];
            job.output_left = voiceLeft[jobCount];
            job.output_right = voiceRight[jobCount];
            job.retune_cents = tuner != nullptr ? int16_t(tuner->retuningInCents(int8_t(copies[v].note))) : 0;
            job.followers = monitored ? e->follower_states : nullptr;
            voiceOf[jobCount++] = v;
        }
        const synth_dsp_voice_block_t block{inLeft,           inRight,          masterGain, &e->working_patch,
                                            e->change_pending, ticks.engineTime, tuning,     e->monitor_point};
        synth_dsp_voice_render_voices(jobs, jobCount, &block, &e->voice_group);

        uint32_t rendered = 0;
        uint32_t resultSum = 0;
        const uint8_t arpeggiatorEnabled = e->working_patch.bytes[ARPEGGIATOR_ENABLED_BYTE];
        for (int j = 0; j < jobCount; ++j)
        {
            const int v = voiceOf[j];
            synth_dsp_voice_t* voice = jobs[j].voice;
            if (uint64_t(v) == e->monitored_voice)
                std::memcpy(&e->monitor_mirror, &voice->monitor, sizeof(synth_dsp_monitor_block_t));
            voice->monitor.mapping_outputs = nullptr;
            voice->monitor.activity = nullptr;
            // The warm voice takes no part in the mix, the silence test or the reset count.
            if (e->in_use[v] == 0)
                continue; // the warm voice: kept running, not heard

            float sum = 0.0f;
            for (int i = 0; i < SYNTH_DSP_BLOCK; ++i)
            {
                outLeft[i] += voiceLeft[j][i];
                outRight[i] += voiceRight[j][i];
                sum += voiceLeft[j][i] + voiceRight[j][i];
            }
            if (std::fabs(sum) >= SILENCE_THRESHOLD)
            {
                e->sounding[v] = 1;
                e->last_loud_time[v] = ticks.engineTime;
            }
            else if (ticks.engineTime - e->last_loud_time[v] >= SILENCE_MS)
            {
                e->sounding[v] = 0;
                // The voice is freed only when the arpeggiator byte is not 2 and no notes are
                // held.
                if (arpeggiatorEnabled != 2 && copies[v].held_count == 0)
                    e->in_use[v] = 0;
            }
            ++rendered;
            resultSum += jobs[j].result;
        }

        // 13. Limiter (standalone program).
        if (e->limiter_on != 0)
            orvaneLimit(e, outLeft, outRight);

        // A pending change resets once the job results of the heard voices sum to their count.
        // With no heard voice both are 0, so it resets at once.
        reset = e->change_pending != 0 && resultSum == rendered;
    }

    // 14. Patch-change reset.
    if (reset)
        resetVoices(e, currentPatch, voiceCount);

    // 15.
    e->last_block_time = ticks.engineTime;
    // Retrigger flags last one block.
    for (int v = 0; v < voiceCount; ++v)
        e->notes[v].retrigger = 0;
}
