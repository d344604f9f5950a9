// The module and parameter catalogue: static, read-only records describing
// the sections of a patch, every module kind, every parameter and every
// value type. Nothing here changes at run time.
#pragma once

#include "engine/catalogue/patch_types.h"

#include <cstddef>
#include <cstdint>

struct metapatch_type_t;
struct metapatch_module_t;

// Renders value v as display text; returns the full text length
// (snprintf convention: at most size-1 characters and a terminating zero).
using metapatch_formatter_t = int (*)(char* text, size_t size, uint8_t value,
                                      const metapatch_param_coords_t* coords,
                                      const metapatch_t* patch);

// Filled by the value-source describer.
struct metapatch_value_source_description_t
{
    char title[64];
    char detail[64];
    uint8_t reserved;
    uint8_t valid;
};

using metapatch_describer_t = void (*)(metapatch_value_source_description_t* out, uint8_t source,
                                       const void* unused, const metapatch_t* patch);

// Processing cost of a slot computed from its bytes.
using metapatch_cost_function_t = float (*)(const uint8_t* slot, const metapatch_module_t* kind);

enum metapatch_value_kind_t : uint8_t
{
    METAPATCH_VALUE_7BIT = 0,
    METAPATCH_VALUE_RANGE = 1,
    METAPATCH_VALUE_LIST = 2,
};

struct metapatch_category_t
{
    const char* id;
    const char* name;
    const char* unused1;
    const char* unused2;
    uint8_t members[128];
    uint64_t count;
};

struct metapatch_option_t
{
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    uint8_t category;      // index into the type's categories, 255 for none
    uint8_t flag_none_kind; // 1 only on the `none` option of the kind lists
    uint8_t flag_marked;    // 1 only on value sources macro5, macro8, macro12, constant
    uint8_t index;
    uint64_t stable_id;
};

struct metapatch_type_t
{
    const char* id;
    metapatch_formatter_t formatter;
    const metapatch_category_t* categories;
    uint64_t category_count;
    metapatch_describer_t describer;
    uint8_t numeric;
    uint8_t bipolar;
    uint8_t min;
    uint8_t max;
    uint8_t style;
    uint8_t value_kind; // metapatch_value_kind_t
    const metapatch_option_t* options;
    uint64_t option_count;
    const uint8_t* stable_ids; // 128 entries: stable id -> option index, 128 = none
    uint64_t default_value;
};

struct metapatch_param_t
{
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    uint8_t flag;             // randomise / offer to the matrix
    uint8_t display_position; // position in the kind's layout
    uint8_t kind_index;       // the kind that owns the record
    uint8_t byte_position;    // equals the parameter's index
    const metapatch_type_t* type;
    uint64_t default_value;
};

struct metapatch_extra_destination_t
{
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    const metapatch_type_t* type;
};

struct metapatch_module_t
{
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    uint64_t presentation[3];
    float cost;
    metapatch_cost_function_t cost_function;
    const uint8_t* layout; // 32 entries: display position -> parameter index, 32 = empty
    uint8_t identity[4];   // section, kind index, 0, stable id (255 for general and mapping kinds)
    const metapatch_param_t* params;
    uint64_t param_count;
    const uint8_t* destinations;
    uint64_t destination_count;
    const metapatch_extra_destination_t* extras;
    uint64_t extra_count;
};

struct metapatch_family_t
{
    const char* id;
    const char* label;
    const metapatch_module_t* kinds;
    uint8_t kind_count;
    uint8_t slot_count;
    uint8_t bytes_per_slot;
    uint8_t has_type_byte;
    uint8_t copyable;
};

constexpr uint8_t METAPATCH_OSC_KIND_COUNT = 61;
constexpr uint8_t METAPATCH_FX_KIND_COUNT = 36;
constexpr uint8_t METAPATCH_MOD_KIND_COUNT = 48;
constexpr uint8_t METAPATCH_GENERAL_KIND_COUNT = 8;
constexpr uint8_t METAPATCH_VALUE_SOURCE_COUNT = 47;
constexpr uint8_t METAPATCH_TRIGGER_SOURCE_COUNT = 26;
constexpr uint8_t METAPATCH_PITCH_SOURCE_COUNT = 10;
constexpr uint8_t METAPATCH_GATE_SOURCE_COUNT = 11;
constexpr uint8_t METAPATCH_DESTINATION_EXTRA = 32; // destination entries >= 32 are extra destinations

// Sections, in section order, and their image offsets {0, 128, 188, 288, 608}.
extern const metapatch_family_t metapatch_families[METAPATCH_SECTION_COUNT];
extern const uint16_t metapatch_section_offsets[METAPATCH_SECTION_COUNT];

// Kind records of each section, in kind-index order.
extern const metapatch_module_t metapatch_general_kinds[METAPATCH_GENERAL_KIND_COUNT];
extern const metapatch_module_t metapatch_osc_kinds[METAPATCH_OSC_KIND_COUNT];
extern const metapatch_module_t metapatch_fx_kinds[METAPATCH_FX_KIND_COUNT];
extern const metapatch_module_t metapatch_mod_kinds[METAPATCH_MOD_KIND_COUNT];
extern const metapatch_module_t metapatch_mapping_kind;

// The 108 value types, named metapatch_type_<id>.
#define METAPATCH_FOR_EACH_TYPE(X)                                                                 \
    X(default) X(macro) X(osc_type) X(fx_type) X(mod_type) X(param) X(module_list)                 \
    X(pitch_source) X(gate_source) X(trigger_source) X(value_source) X(volume) X(25percent)        \
    X(bidirectional) X(pan) X(pitch_semitone) X(pitch_fine) X(pitch_octave) X(filter_cutoff)       \
    X(counter_steps) X(boolean) X(envelope_time) X(slow_envelope_time) X(delay_time)               \
    X(chorus_time) X(chorus_rate) X(pitch_shifter_time) X(glide_type) X(smooth_shape)              \
    X(glide_time) X(gain) X(keyfollow) X(curve_type) X(lfo_shape) X(lfo_rate) X(slow_lfo_period)   \
    X(mapping_amount) X(bus) X(bus_with_both) X(filter_svf_mode) X(filter_ladder_mode) X(color)    \
    X(modal_resonator_voice_count) X(string_resonator_voice_count) X(modal_resonator_quality)      \
    X(quorin_sub_waveform) X(quorin_sync_waveform) X(quorin_x3_waveform) X(quorin_zpdf_mode)       \
    X(quorin_fm_topology) X(envelope_shape) X(lfo_fade) X(curve_amount) X(calculate_operation)     \
    X(trigger_operation) X(logical_operation) X(quorin_wtbl_wavetable) X(ventaro_preset)           \
    X(audio_source) X(overflow_behavior) X(noise_source) X(velenv_follow) X(trigger_output)        \
    X(gate_output) X(tuning) X(arpeggiator_mode) X(arpeggiator_offset) X(arpeggiator_repeats)      \
    X(arpeggiator_swing) X(arpeggiator_gate) X(arpeggiator_time) X(time_sync)                      \
    X(arpeggiator_enabled) X(va_waveform) X(fm_operator_scale) X(oversampling) X(booster_amount)   \
    X(compressor_threshold) X(compressor_ratio) X(compressor_knee_width)                           \
    X(compressor_makeup_gain) X(compressor_lookahead) X(compressor_attack_time)                    \
    X(compressor_release_time) X(noise_gate_hysteresis) X(noise_gate_attack_time)                  \
    X(noise_gate_hold_time) X(noise_gate_release_time) X(noise_gate_lookahead)                     \
    X(tonewheel_organ_drawbar) X(sequencer_steps) X(fx_dry_wet) X(logistic_map_r)                  \
    X(polarity_change) X(tent_map_mu) X(chaotic_map_equation) X(cellular_automaton_rule)           \
    X(cellular_automaton_initial_state) X(cellular_automaton_cell) X(euclidean_sequencer_steps)    \
    X(euclidean_sequencer_proportion) X(hexadecimal_sequencer_digit)                               \
    X(bouncing_ball_initial_height) X(bitcrusher_depth) X(bitcrusher_reduction) X(bus_balance)     \
    X(quorin_x3_detune) X(polyphony_mode)

#define METAPATCH_DECLARE_TYPE(id) extern const metapatch_type_t metapatch_type_##id;
METAPATCH_FOR_EACH_TYPE(METAPATCH_DECLARE_TYPE)
#undef METAPATCH_DECLARE_TYPE

constexpr size_t METAPATCH_TYPE_COUNT = 108;
// Every type, in the order above (for walks and tests).
extern const metapatch_type_t* const metapatch_all_types[METAPATCH_TYPE_COUNT];

// ---------------------------------------------------------------------------
// Lookups.
//
// The find_ forms never throw: they return null (or false, or 128) where the
// answer does not exist, for walkers that must not throw (the audio thread).
// The get_ forms are for lookups that cannot fail on a sound patch: they throw
// std::runtime_error("Invalid param") or ("Invalid param type") instead.
// ---------------------------------------------------------------------------

constexpr uint8_t METAPATCH_NO_OPTION = 128; // no option / no stable identifier

// What entry j of a kind's mapping-destination list modulates: a parameter
// (entry below 32) or an extra destination (entry 32 and above).
struct metapatch_destination_t
{
    uint8_t entry;
    const metapatch_param_t* param;
    const metapatch_extra_destination_t* extra;
};

// Section record of section 0..4.
const metapatch_family_t* metapatch_find_family(uint8_t section) noexcept;
const metapatch_family_t& metapatch_get_family(uint8_t section);
uint16_t metapatch_get_section_offset(uint8_t section);

// First byte of a slot in the image; null when the section or slot is outside the patch.
const uint8_t* metapatch_find_slot_bytes(const metapatch_t* patch, uint8_t section, uint8_t slot) noexcept;
uint8_t* metapatch_find_slot_bytes(metapatch_t* patch, uint8_t section, uint8_t slot) noexcept;

// Kind record of kind index k of a section; null when k is not below the kind count.
const metapatch_module_t* metapatch_find_kind(uint8_t section, uint8_t kind_index) noexcept;

// Kind record of a slot: in a section with a type byte the kind index is the
// slot's byte 0, else the slot number when the section has two or more kinds,
// else 0. Null when that index names no kind (or the section or slot is
// outside the patch). slot_bytes may be null for the sections without a type byte.
const metapatch_module_t* metapatch_find_kind_of_bytes(uint8_t section, const uint8_t* slot_bytes,
                                                       uint8_t slot) noexcept;
const metapatch_module_t* metapatch_find_slot_kind(const metapatch_t* patch, uint8_t section, uint8_t slot) noexcept;
const metapatch_module_t& metapatch_get_slot_kind(const metapatch_t& patch, uint8_t section, uint8_t slot);

// Kind record of the slot a module number (0..63) names.
const metapatch_module_t* metapatch_find_module_kind(const metapatch_t* patch,
                                                     metapatch_module_index_t module) noexcept;

// Parameter k of a kind; null when k is not below the parameter count.
const metapatch_param_t* metapatch_find_param(const metapatch_module_t* kind, uint8_t k) noexcept;

// Parameter record at coordinates {section, slot, parameter} of a patch.
const metapatch_param_t* metapatch_find_slot_param(const metapatch_t* patch, metapatch_param_coords_t coords) noexcept;
const metapatch_param_t& metapatch_get_slot_param(const metapatch_t& patch, metapatch_param_coords_t coords);

// Value type of a parameter ("Invalid param type" when it has none).
const metapatch_type_t& metapatch_get_param_type(const metapatch_param_t& param);

// Mapping destination j of a kind. False (and the throwing form: "Invalid
// param") when j is outside the list or its entry names no parameter or
// extra destination of the kind.
bool metapatch_find_destination(const metapatch_module_t* kind, uint8_t j, metapatch_destination_t* out) noexcept;
metapatch_destination_t metapatch_get_destination(const metapatch_module_t& kind, uint8_t j);

// Option v of a list type; null when the type has no options or v is not below their count.
const metapatch_option_t* metapatch_find_option(const metapatch_type_t* type, uint8_t value) noexcept;
const metapatch_option_t& metapatch_get_option(const metapatch_type_t& type, uint8_t value);

// Stable identifier of list value v (export), METAPATCH_NO_OPTION when v names no option.
uint8_t metapatch_stable_id_of(const metapatch_type_t* type, uint8_t value) noexcept;
// Option index of a stable identifier (import), METAPATCH_NO_OPTION when no option carries it.
// A list without a stable-identifier table (`module_list`) uses its indices as identifiers.
uint8_t metapatch_option_of_stable_id(const metapatch_type_t* type, uint8_t stable_id) noexcept;
