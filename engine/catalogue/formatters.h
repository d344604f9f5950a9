// Display formatters of the numeric value types and the value-source describer.
//
// A formatter renders a parameter byte as the text a person reads ("50%",
// "660.00 Hz", "Every 5m7s"). It follows the snprintf convention: the buffer
// receives at most size - 1 characters and a terminating zero, and the result
// is the length of the complete text, whatever the buffer size. A null buffer
// is taken as a buffer of size 0. Formatters keep no state and allocate
// nothing, so any thread may call them.
//
// Only metapatch_format_euclidean_sequencer_proportion reads the coordinates
// and the patch (the step count of the same slot); every other formatter
// accepts null for both.
#pragma once

#include "engine/catalogue/catalogue.h"

#include <cstddef>
#include <cstdint>

// The value types that show a number, a unit or a name computed from the byte.
#define METAPATCH_FOR_EACH_FORMATTED_TYPE(X)                                                       \
    X(default) X(macro) X(volume) X(25percent) X(bidirectional) X(pan) X(pitch_semitone)           \
    X(pitch_fine) X(pitch_octave) X(filter_cutoff) X(counter_steps) X(envelope_time)               \
    X(slow_envelope_time) X(delay_time) X(chorus_time) X(chorus_rate) X(pitch_shifter_time)        \
    X(glide_time) X(gain) X(keyfollow) X(lfo_rate) X(slow_lfo_period) X(mapping_amount)            \
    X(envelope_shape) X(lfo_fade) X(curve_amount) X(quorin_wtbl_wavetable) X(arpeggiator_offset)   \
    X(arpeggiator_swing) X(arpeggiator_gate) X(va_waveform) X(fm_operator_scale)                   \
    X(booster_amount) X(compressor_threshold) X(compressor_ratio) X(compressor_knee_width)         \
    X(compressor_makeup_gain) X(compressor_attack_time) X(compressor_release_time)                 \
    X(noise_gate_hysteresis) X(noise_gate_attack_time) X(noise_gate_hold_time)                     \
    X(noise_gate_release_time) X(tonewheel_organ_drawbar) X(fx_dry_wet) X(logistic_map_r)          \
    X(tent_map_mu) X(chaotic_map_equation) X(cellular_automaton_rule)                              \
    X(cellular_automaton_initial_state) X(cellular_automaton_cell) X(euclidean_sequencer_steps)    \
    X(euclidean_sequencer_proportion) X(hexadecimal_sequencer_digit)                               \
    X(bouncing_ball_initial_height) X(bitcrusher_depth) X(bitcrusher_reduction) X(bus_balance)     \
    X(quorin_x3_detune)

constexpr size_t METAPATCH_FORMATTER_COUNT = 59;

#define METAPATCH_DECLARE_FORMATTER(id)                                                            \
    int metapatch_format_##id(char* text, size_t size, uint8_t value,                              \
                              const metapatch_param_coords_t* coords, const metapatch_t* patch) noexcept;
METAPATCH_FOR_EACH_FORMATTED_TYPE(METAPATCH_DECLARE_FORMATTER)
#undef METAPATCH_DECLARE_FORMATTER

// Describes a value source that a modulator drives (sources 12..27, modulator
// slot source - 12): the title "<source> (<kind>)" and, for kinds steered by
// a trigger or another value source, a detail line. Any other source, an empty
// slot, a kind byte naming no kind or a null patch leave valid = 0. The third
// argument is not read.
void metapatch_describe_value_source(metapatch_value_source_description_t* out, uint8_t source,
                                     const void* unused, const metapatch_t* patch) noexcept;

