// What the editor reads of the engine's voices: the monitor's listening and
// viewing points and the head of the voice state that the engine copies for
// the monitored voice. The widgets and the processor's monitor mirror take
// these records from here without the voice state and every module family's
// interface behind it.
#pragma once

#include "engine/dsp/synth_dsp.h"

#include <cstdint>

// Listening and viewing points of the monitor; values above 10 are off.
enum synth_dsp_monitor_point_t : int32_t
{
    SYNTH_DSP_MONITOR_OSC1 = 0,
    SYNTH_DSP_MONITOR_OSC2 = 1,
    SYNTH_DSP_MONITOR_OSC3 = 2,
    SYNTH_DSP_MONITOR_FX1 = 3, // .. effect 5 = 7
    SYNTH_DSP_MONITOR_MAIN = 8,
    SYNTH_DSP_MONITOR_AUX = 9,
    SYNTH_DSP_MONITOR_REVERB = 10,
    SYNTH_DSP_MONITOR_OFF = 11,
};

constexpr int SYNTH_DSP_STAGE_ACTIVITY = 27; // stage activity values of the monitored voice
constexpr int SYNTH_DSP_CC_OUTPUTS = 4;

// The head of the voice state, copied whole for the editor.
struct synth_dsp_monitor_block_t
{
    int16_t modulated_offsets[SYNTH_DSP_MODULATION_SLOTS]; // patch offset per slot, -1 when none
    uint8_t modulated_values[SYNTH_DSP_MODULATION_SLOTS];  // 0..127
    float* mapping_outputs;                                // monitored voice only, else null
    float* activity;                                       // monitored voice only, else null
    float value_sources[SYNTH_DSP_VALUE_SOURCES];          // index 0 stays 0
    float cc_outputs[SYNTH_DSP_CC_OUTPUTS];
    uint32_t trigger_times[SYNTH_DSP_TRIGGER_SOURCES];     // engine time (ms) of each trigger's last firing
    uint8_t gates[SYNTH_DSP_GATE_SOURCES];
    uint32_t time;                                         // engine time (ms) of the block
};
// The head holds two pointers: 440 bytes on 64-bit targets, 428 on 32-bit ones.
static_assert(sizeof(void*) != 8 || sizeof(synth_dsp_monitor_block_t) == 440);
static_assert(sizeof(void*) != 4 || sizeof(synth_dsp_monitor_block_t) == 428);
