// The eight general kinds (one per general slot) and the mapping kind.
//
// Each kind's parameters are written once as rows; byte positions, owner
// indices and the layout (display position -> parameter) are derived from them.
#include "engine/catalogue/catalogue.h"
#include "engine/catalogue/catalogue_cost.h"

#include <array>
#include <stdexcept>

namespace
{
// A layout cell holding this value shows no parameter. It is one past the last of the 32
// positions, so it cannot be confused with a parameter index while a kind has at most 32 rows, and
// make_layout relies on it to spot a position taken twice.
constexpr uint8_t EMPTY_CELL = 32;

// One parameter as this file writes it. The byte it occupies is not stored: make_params takes it
// from the row's place in its array, so moving a row moves its byte and shifts every later one,
// and the destination lists below would then have to follow.
struct param_row
{
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    const metapatch_type_t* type;
    uint8_t default_value;
    // Cell in the kind's 32-cell layout, independent of the byte: in the mapping rows, for
    // instance, scale is byte 8 but sits at position 10. make_layout stops the build if this is 32
    // or more or if two rows of one kind share it.
    uint8_t display_position;
    // Copied unchanged into the parameter record; most rows leave it at 0, and only the reverb
    // time, diffusion and damping and the mapping amount and scale set it to 1.
    uint8_t flag = 0;
};

// Turns a kind's rows into parameter records in row order, giving each the kind index as owner and
// its row number as byte index. The braces follow the field order of metapatch_param_t, so they
// must be kept in step with that record. Example: glide_time is row 4 of general_rows, so it
// becomes byte 4 of kind 0 with display position 0.
template <size_t N>
constexpr std::array<metapatch_param_t, N> make_params(uint8_t kind_index, const param_row (&rows)[N])
{
    std::array<metapatch_param_t, N> params{};
    for (size_t i = 0; i < N; ++i)
    {
        const param_row& r = rows[i];
        params[i] = {r.id,   r.name, r.short_name, r.description, r.flag, r.display_position, kind_index,
                     static_cast<uint8_t>(i), r.type, r.default_value};
    }
    return params;
}

// Inverts the display positions into a 32-cell table from position to parameter index. Every table
// initialises a constexpr variable, so reaching the throw makes that initialiser non-constant and
// the build fails instead of throwing at run time. Example: for general_params, cell 0 holds 4
// (glide_time), cell 4 holds 0 (volume), and cells 8 to 31 keep 32.
template <size_t N>
constexpr std::array<uint8_t, 32> make_layout(const std::array<metapatch_param_t, N>& params)
{
    std::array<uint8_t, 32> layout{};
    // Every cell starts empty; a zero-filled table would read as parameter 0 everywhere, and the
    // duplicate check below would fire on the first row.
    for (auto& cell : layout)
        cell = EMPTY_CELL;
    for (size_t i = 0; i < N; ++i)
    {
        const uint8_t position = params[i].display_position;
        if (position >= 32 || layout[position] != EMPTY_CELL)
            throw std::logic_error("display position outside the box or used twice");
        // Fits in a uint8_t, because unique positions below 32 let at most 32 rows pass the check
        // above.
        layout[position] = static_cast<uint8_t>(i);
    }
    return layout;
}

// Builds an extra destination, a target offered to mappings that is not a parameter byte, with no
// description and the default type. The destination lists name extras by values from 32 up,
// matching the number of extras: general uses 32 beside its one extra, macros uses 32 to 35 beside
// its four.
constexpr metapatch_extra_destination_t extra(const char* id, const char* name, const char* short_name)
{
    return {id, name, short_name, nullptr, &metapatch_type_default};
}

// --- General slot 0: Patch ------------------------------------------------------------------
constexpr param_row general_rows[] = {
    {"volume", "Volume", "VOLUME", "The volume of the entire patch", &metapatch_type_volume, 127, 4},
    {"color", "Patch color", "COLOR", "The color of the front panel lights and editor when the patch is selected",
     &metapatch_type_color, 0, 5},
    {"semitone", "Pitch (semitones)", "SEMI", "The global pitch correction on the controller",
     &metapatch_type_pitch_semitone, 64, 2},
    {"fine", "Pitch (fine)", "FINE", "The global pitch correction on the controller", &metapatch_type_pitch_fine, 64,
     3},
    {"glide_time", "Glide time", "GLIDE", "The time taken to smoothly transition between two notes",
     &metapatch_type_glide_time, 0, 0},
    {"glide_type", "Glide type", "TYPE", "The kind of smooth transition between notes to use",
     &metapatch_type_glide_type, 1, 1},
    {"tuning", "Tuning", "TUNING", "The tuning to use for this patch", &metapatch_type_tuning, 0, 6},
    {"polyphony_mode", "Polyphony mode", "MODE", "The polyphony mode to use for this patch",
     &metapatch_type_polyphony_mode, 0, 7},
};
// Owner index 0, the same number as the general slot this kind fills in metapatch_general_kinds.
constexpr auto general_params = make_params(0, general_rows);
constexpr auto general_layout = make_layout(general_params);
// Destination 0 is the patch expression (the level every oscillator follows).
constexpr uint8_t general_destinations[] = {32, 0, 2, 3, 4};
// The single extra that value 32 in general_destinations names; the other entries 0, 2, 3 and 4
// are the volume, both pitch bytes and the glide time, while color, glide type, tuning and
// polyphony mode are not offered.
constexpr metapatch_extra_destination_t general_extras[] = {extra("expression", "OSC Expression", "Expr")};

// --- General slot 1: Velocity envelope --------------------------------------------------------
constexpr const char* attack_help = "The time needed to go from 0 to 1 in the attack phase";
// Each help string is shared by the MaxVel and MinVel rows so both copies read the same.
constexpr const char* decay_help = "The time needed to go from 1 to the sustain level in the decay phase";
constexpr const char* sustain_help = "The output level during the sustain phase";
constexpr const char* release_help = "The time needed to go from the sustain level to 0 in the release phase";
constexpr const char* attack_level_help = "The output level at the end of the attack phase";

// The MaxVel time and sustain rows take bytes and positions 0 to 3 and the MinVel ones 4 to 7; in
// all twelve rows the byte index equals the display position, so the destination list below reads
// the same either way.
constexpr param_row velocity_envelope_rows[] = {
    {"attack_max", "Attack time (MaxVel)", "ATTACK", attack_help, &metapatch_type_envelope_time, 0, 0},
    {"decay_max", "Decay time (MaxVel)", "DECAY", decay_help, &metapatch_type_envelope_time, 0, 1},
    {"sustain_max", "Sustain level (MaxVel)", "SUSTAIN", sustain_help, &metapatch_type_default, 127, 2},
    {"release_max", "Release time (MaxVel)", "RELEASE", release_help, &metapatch_type_envelope_time, 0, 3},
    {"attack_min", "Attack time (MinVel)", "ATTACK", attack_help, &metapatch_type_envelope_time, 0, 4},
    {"decay_min", "Decay time (MinVel)", "DECAY", decay_help, &metapatch_type_envelope_time, 0, 5},
    {"sustain_min", "Sustain level (MinVel)", "SUSTAIN", sustain_help, &metapatch_type_default, 1, 6},
    {"release_min", "Release time (MinVel)", "RELEASE", release_help, &metapatch_type_envelope_time, 0, 7},
    {"attack_lvl_max", "Attack level (MaxVel)", "ATKLVL^", attack_level_help, &metapatch_type_default, 127, 8},
    {"attack_lvl_min", "Attack level (MinVel)", "ATKLVL_", attack_level_help, &metapatch_type_default, 127, 9},
    {"shape", "Shape", "SHAPE", "The shape of the envelope (Log -> Lin -> Exp)", &metapatch_type_envelope_shape, 64,
     10},
    {"follow", "Velocity follow", "V.FOLLOW", "Follow the controller's velocity, or use a fixed velocity",
     &metapatch_type_velenv_follow, 0, 11},
};
constexpr auto velocity_envelope_params = make_params(1, velocity_envelope_rows);
constexpr auto velocity_envelope_layout = make_layout(velocity_envelope_params);
// Every time, level and the shape; the follow selector is not a destination.
constexpr uint8_t velocity_envelope_destinations[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// --- General slots 2 and 3: the two bus mixers -------------------------------------------------
constexpr param_row mix_main_rows[] = {
    {"osc1", "OSC1 Level", "OSC1", "The level of OSC1 sent to the Main bus", &metapatch_type_volume, 127, 0},
    {"osc2", "OSC2 Level", "OSC2", "The level of OSC2 sent to the Main bus", &metapatch_type_volume, 127, 1},
    {"osc3", "OSC3 Level", "OSC3", "The level of OSC3 sent to the Main bus", &metapatch_type_volume, 127, 2},
    {"noise", "Audio input Level", "AUDIO.IN", "The level of the audio input sent to the Main bus",
     &metapatch_type_volume, 0, 3},
    {"level", "Level", "LEVEL", "The output level of the Main bus", &metapatch_type_volume, 127, 4},
    {"reverb", "Reverb Send", "REVERB", "The level of the Main bus sent to the reverb", &metapatch_type_default, 127,
     5},
    {"pan", "Pan", "PAN", "The balance of the Main bus output to the left and right channels", &metapatch_type_pan,
     64, 6},
    {"noise_source", "Audio input Source", "AIN.SRC", "An external source for the audio input",
     &metapatch_type_noise_source, 0, 7},
};
// The two mixers differ only in owner index and in defaults (the Aux level and reverb send start
// at 0), which lets both records point at the one mix_destinations list.
constexpr auto mix_main_params = make_params(2, mix_main_rows);
constexpr auto mix_main_layout = make_layout(mix_main_params);

// Must keep the same row order as mix_main_rows: bytes 0 to 6 of both are named by the shared
// mix_destinations, and a reordered row would send mappings on one bus to a different parameter.
constexpr param_row mix_aux_rows[] = {
    {"osc1", "OSC1 Level", "OSC1", "The level of OSC1 sent to the Aux bus", &metapatch_type_volume, 127, 0},
    {"osc2", "OSC2 Level", "OSC2", "The level of OSC2 sent to the Aux bus", &metapatch_type_volume, 127, 1},
    {"osc3", "OSC3 Level", "OSC3", "The level of OSC3 sent to the Aux bus", &metapatch_type_volume, 127, 2},
    {"noise", "Audio input Level", "AUDIO.IN", "The level of the audio input sent to the Aux bus",
     &metapatch_type_volume, 0, 3},
    {"level", "Level", "LEVEL", "The output level of the Aux bus", &metapatch_type_volume, 0, 4},
    {"reverb", "Reverb Send", "REVERB", "The level of the Aux bus sent to the reverb", &metapatch_type_default, 0, 5},
    {"pan", "Pan", "PAN", "The balance of the Aux bus output to the left and right channels", &metapatch_type_pan, 64,
     6},
    {"noise_source", "Audio input Source", "AIN.SRC", "An external source for the audio input",
     &metapatch_type_noise_source, 0, 7},
};
constexpr auto mix_aux_params = make_params(3, mix_aux_rows);
constexpr auto mix_aux_layout = make_layout(mix_aux_params);
// The levels, the reverb send and the pan; the audio input source is not a destination.
constexpr uint8_t mix_destinations[] = {0, 1, 2, 3, 4, 5, 6};

// --- General slot 4: Reverb ------------------------------------------------------------------
constexpr param_row reverb_rows[] = {
    {"bypass", "Bypass", "BYPASS", "Whether to bypass the reverb, freeing computing resources",
     &metapatch_type_boolean, 0, 0},
    {"send", "Send", "SEND", "The level of input", &metapatch_type_default, 13, 2},
    {"dry_wet", "Dry/wet", "DRY/WET", "The balance between the pre-effect (dry) and post-effect (wet) signals",
     &metapatch_type_fx_dry_wet, 32, 3},
    {"time", "Time", "TIME", "The amount of reverberation time", &metapatch_type_default, 38, 4, 1},
    {"diffusion", "Diffusion", "DIFF", "The density of the reverberation", &metapatch_type_default, 64, 5, 1},
    {"damping", "Damping", "DAMPING", "The amount of damping", &metapatch_type_default, 64, 6, 1},
};
// Display position 1 is left empty, so the layout has a gap between bypass and send.
constexpr auto reverb_params = make_params(4, reverb_rows);
constexpr auto reverb_layout = make_layout(reverb_params);
// Bytes 1 to 5, from send to damping; bypass, byte 0, is not offered.
constexpr uint8_t reverb_destinations[] = {1, 2, 3, 4, 5};

// --- General slot 5: Arpeggiator --------------------------------------------------------------
constexpr param_row arp_rows[] = {
    {"mode", "Mode", "MODE", "The pattern used to arpeggiate the notes played from the controller",
     &metapatch_type_arpeggiator_mode, 0, 0},
    {"rate", "Rate", "RATE", "The speed at which to arpeggiate", &metapatch_type_arpeggiator_time, 6, 1},
    {"gate", "Gate", "GATE", "The relative amount of time each arpeggiated note is heard",
     &metapatch_type_arpeggiator_gate, 32, 2},
    {"swing", "Swing", "SWING", "The amount of asymmetry in the length of two consecutive notes",
     &metapatch_type_arpeggiator_swing, 64, 3},
    {"repeats", "Repeats", "REPEAT", "The number of times the pattern is repeated, each time shifted by the distance",
     &metapatch_type_arpeggiator_repeats, 1, 4},
    {"distance", "Distance", "DISTANCE", "The amount of semitones to shift the pattern at each repeat",
     &metapatch_type_pitch_semitone, 76, 5},
    {"offset", "Offset", "OFFSET", "Sets the first note played in the pattern, rotating the arpeggio",
     &metapatch_type_arpeggiator_offset, 64, 6},
    {"enabled", "Arpeggiator enabled", "Enabled", "Use the arpeggiator output in place of the direct controller input",
     &metapatch_type_arpeggiator_enabled, 0, 7},
};
constexpr auto arp_params = make_params(5, arp_rows);
// Of the arpeggiator bytes, mode, rate, repeats, offset and enabled are the ones left out of the
// destination list below.
constexpr auto arp_layout = make_layout(arp_params);
// The continuous controls: gate length, swing and the repeat distance.
constexpr uint8_t arp_destinations[] = {2, 3, 5};

// --- General slots 6 and 7: the two matrices ----------------------------------------------------
constexpr param_row macros_rows[] = {
    {"macro1", "Timbre", "TIMBRE", "", &metapatch_type_macro, 0, 0},
    {"macro2", "Color", "COLOR", "", &metapatch_type_macro, 0, 1},
    {"macro3", "Chaos", "CHAOS", "", &metapatch_type_macro, 0, 2},
    {"macro4", "Position", "POS", "", &metapatch_type_macro, 0, 3},
    {"macro5", "Geometry", "GEOM", "", &metapatch_type_macro, 0, 4},
    {"macro6", "Material", "MATER", "", &metapatch_type_macro, 0, 5},
    {"macro7", "Decay", "DECAY", "", &metapatch_type_macro, 0, 6},
    {"macro8", "Resonate", "RESO", "", &metapatch_type_macro, 0, 8},
    {"macro9", "Drive", "DRIVE", "", &metapatch_type_macro, 0, 9},
    {"macro10", "Body", "BODY", "", &metapatch_type_macro, 0, 10},
    {"macro11", "Space", "SPACE", "", &metapatch_type_macro, 0, 11},
    {"morph", "Morph", "MORPH", "A continuous interpolation between Matrix and Matrix Alt.", &metapatch_type_default, 0,
     12},
    {"macro12", "Source 2", "SRC2", "", &metapatch_type_macro, 0, 13},
    {"macro13", "FX 1", "FX1", "", &metapatch_type_macro, 0, 14},
    {"macro14", "FX 2", "FX2", "", &metapatch_type_macro, 0, 15},
};
// Byte index and display position part after row 6: position 7 is left empty, so macro8 is byte 7
// at position 8, and morph, row 11, sits at position 12. The 11 in macros_destinations is
// therefore morph's byte, not its position.
constexpr auto macros_params = make_params(6, macros_rows);
constexpr auto macros_layout = make_layout(macros_params);
// The morph, then the four CC outputs.
constexpr uint8_t macros_destinations[] = {11, 32, 33, 34, 35};
// Named by values 32 to 35 of macros_destinations, in this order.
constexpr metapatch_extra_destination_t macros_extras[] = {
    extra("out1", "CC Out 1", "CCOut1"),
    extra("out2", "CC Out 2", "CCOut2"),
    extra("out3", "CC Out 3", "CCOut3"),
    extra("out4", "CC Out 4", "CCOut4"),
};

// The morph row is absent, so macro12 to macro14 are bytes 11 to 13 here but 12 to 14 in
// macros_rows; their display positions are the same, leaving cell 12 empty. Past macro11, a byte
// index taken from one matrix therefore does not name the same macro in the other.
constexpr param_row macros2_rows[] = {
    {"macro1", "Timbre", "TIMBRE", "", &metapatch_type_macro, 0, 0},
    {"macro2", "Color", "COLOR", "", &metapatch_type_macro, 0, 1},
    {"macro3", "Chaos", "CHAOS", "", &metapatch_type_macro, 0, 2},
    {"macro4", "Position", "POS", "", &metapatch_type_macro, 0, 3},
    {"macro5", "Geometry", "GEOM", "", &metapatch_type_macro, 0, 4},
    {"macro6", "Material", "MATER", "", &metapatch_type_macro, 0, 5},
    {"macro7", "Decay", "DECAY", "", &metapatch_type_macro, 0, 6},
    {"macro8", "Resonate", "RESO", "", &metapatch_type_macro, 0, 8},
    {"macro9", "Drive", "DRIVE", "", &metapatch_type_macro, 0, 9},
    {"macro10", "Body", "BODY", "", &metapatch_type_macro, 0, 10},
    {"macro11", "Space", "SPACE", "", &metapatch_type_macro, 0, 11},
    {"macro12", "Source 2", "SRC2", "", &metapatch_type_macro, 0, 13},
    {"macro13", "FX 1", "FX1", "", &metapatch_type_macro, 0, 14},
    {"macro14", "FX 2", "FX2", "", &metapatch_type_macro, 0, 15},
};
// Owner 7; its record below offers no destination list and no extras.
constexpr auto macros2_params = make_params(7, macros2_rows);
constexpr auto macros2_layout = make_layout(macros2_params);

// --- The mapping kind -------------------------------------------------------------------------
constexpr param_row mapping_rows[] = {
    {"source", "Source", "FROM", "The value that will be used to modulate a parameter", &metapatch_type_value_source,
     0, 0},
    {"destination_module", "Destination module", "TO", "The module where the destination parameter is to be found",
     &metapatch_type_module_list, 0, 1},
    {"destination_param", "Destination parameter", "TO.PARAM", "The parameter to be modulated",
     &metapatch_type_param, 0, 2},
    {"amount", "Amount", "AMOUNT", "The amount by which the source modulates the destination parameter",
     &metapatch_type_mapping_amount, 127, 3, 1},
    {"min", "Minimum value", "MIN", "The minimum source value", &metapatch_type_default, 0, 4},
    {"max", "Maximum value", "MAX", "The maximum source value", &metapatch_type_default, 127, 5},
    {"curve", "Curve amount", "CURVE", "The amount of curvature to apply to the source value",
     &metapatch_type_bidirectional, 64, 6},
    {"smoothing", "Smoothing amount", "SMOOTH", "The amount of smoothing to apply to the source value",
     &metapatch_type_glide_time, 0, 7},
    {"scale", "Scale", "SCALE", "The scale of the mapping amount", &metapatch_type_default, 127, 10, 1},
    {"sidechain", "Sidechain", "SIDE", "A value that can be used to modulate the amount", &metapatch_type_value_source,
     0, 8},
    {"sidechain_amount", "Sidechain amount", "SIDE.AMT", "How much the sidechain modulates the amount",
     &metapatch_type_mapping_amount, 64, 9},
};
// Owner index 0, as for the patch kind; the two records are told apart by their section, MAPPINGS
// here against GENERAL there.
constexpr auto mapping_params = make_params(0, mapping_rows);
// Bytes and positions part from row 8 on: scale is byte 8 at position 10, sidechain byte 9 at 8,
// and sidechain_amount byte 10 at 9. mapping_destinations uses bytes, so its 8 is scale and its 10
// is sidechain_amount.
constexpr auto mapping_layout = make_layout(mapping_params);
// Every byte from the amount on may be modulated by another mapping; the
// sidechain source is a list and is not a destination.
constexpr uint8_t mapping_destinations[] = {3, 4, 5, 6, 7, 8, 10};

// Expands to the pointer and the count of a kind's parameter array, filling two adjacent fields of
// a module record; it works only for names that have a matching _params std::array.
#define KIND_PARAMS(name) name##_params.data(), name##_params.size()
} // namespace

// One record per general slot, in slot order: the array index equals the slot number written as
// the second value of each section tuple. The fields are positional, so each brace must follow the
// field order of metapatch_module_t. Every pointer refers to arrays at namespace scope that live
// for the whole program. Only the patch has a nonzero constant cost, only the reverb a cost
// function, and macros2 has no destination list.
const metapatch_module_t metapatch_general_kinds[METAPATCH_GENERAL_KIND_COUNT] = {
    {"general", "Patch", "PATCH", "Global patch parameters", {0, 0, 0}, 7.6f, nullptr, general_layout.data(),
     {METAPATCH_SECTION_GENERAL, 0, 0, 255}, KIND_PARAMS(general), general_destinations,
     std::size(general_destinations), general_extras, std::size(general_extras)},
    {"velocity_envelope", "Velocity envelope", "VELENV",
     "The envelope used to create the Expression signal from MIDI velocity, when expression or breath control are "
     "absent",
     {0, 3, 0}, 0.0f, nullptr, velocity_envelope_layout.data(), {METAPATCH_SECTION_GENERAL, 1, 0, 255},
     KIND_PARAMS(velocity_envelope), velocity_envelope_destinations, std::size(velocity_envelope_destinations),
     nullptr, 0},
    {"mix_main", "Mix (Main bus)", "MAIN", "The mixer for the Main bus", {0, 2, 0}, 0.0f, nullptr,
     mix_main_layout.data(), {METAPATCH_SECTION_GENERAL, 2, 0, 255}, KIND_PARAMS(mix_main), mix_destinations,
     std::size(mix_destinations), nullptr, 0},
    {"mix_aux", "Mix (Aux bus)", "AUX", "The mixer for the Aux bus", {0, 2, 0}, 0.0f, nullptr, mix_aux_layout.data(),
     {METAPATCH_SECTION_GENERAL, 3, 0, 255}, KIND_PARAMS(mix_aux), mix_destinations, std::size(mix_destinations),
     nullptr, 0},
    // Its cost follows the bypass byte.
    {"reverb", "Reverb", "VERB", "The reverb effect at the end of the signal chain", {0, 0, 0}, 0.0f,
     metapatch_cost_general_reverb,
     reverb_layout.data(), {METAPATCH_SECTION_GENERAL, 4, 0, 255}, KIND_PARAMS(reverb), reverb_destinations,
     std::size(reverb_destinations), nullptr, 0},
    {"arp", "Arpeggiator", "ARP", "Turns polyphonic note input into arpeggios", {0, 0, 0}, 0.0f, nullptr,
     arp_layout.data(), {METAPATCH_SECTION_GENERAL, 5, 0, 255}, KIND_PARAMS(arp), arp_destinations,
     std::size(arp_destinations), nullptr, 0},
    {"macros", "Matrix", "MTX", "Macros presented in the matrix", {0, 4, 0}, 0.0f, nullptr, macros_layout.data(),
     {METAPATCH_SECTION_GENERAL, 6, 0, 255}, KIND_PARAMS(macros), macros_destinations, std::size(macros_destinations),
     macros_extras, std::size(macros_extras)},
    {"macros2", "Matrix (alt.)", "MTXalt", "Alternate version of the matrix (for morphing)", {0, 4, 0}, 0.0f, nullptr,
     macros2_layout.data(), {METAPATCH_SECTION_GENERAL, 7, 0, 255}, KIND_PARAMS(macros2), nullptr, 0, nullptr, 0},
};

// Its cost follows the source byte (in use or not).
const metapatch_module_t metapatch_mapping_kind = {
    "mapping", "Mapping", "MAPPING", "", {0, 0, 0}, 0.0f, metapatch_cost_mapping, mapping_layout.data(),
    {METAPATCH_SECTION_MAPPINGS, 0, 0, 255}, KIND_PARAMS(mapping), mapping_destinations,
    std::size(mapping_destinations), nullptr, 0};
