// The modulator section of the catalogue: every kind record against an
// independent transcription of the kind and parameter tables, the kind-list
// type `mod_type`, and the randomisation flags.
#include "engine/catalogue/catalogue.h"
#include "engine/catalogue/catalogue_mod.h"
#include "engine/catalogue/catalogue_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using catalogue_text::text;
using catalogue_text::words;

// Checks the modulator kinds of the catalogue against tables written out by hand in this test. For
// each kind it compares the texts, identity bytes, cost and destination list, then every parameter
// byte's id, value type and default. Expectations are stored as space-separated strings: `words`
// splits them, and this helper turns each word into an int with std::stoi, so a non-numeric word
// throws instead of reading as 0. Other tests check the catalogue against itself: the layout grid
// inverts display positions, destinations equal the 7-bit parameters, randomisation flags sit only
// on destinations, and the `mod_type` list repeats the kinds, categories and a two-way stable-id
// table. The tests share no state.
std::vector<int> numbers(const char* text)
{
    std::vector<int> out;
    for (const std::string& w : words(text))
        out.push_back(std::stoi(w));
    return out;
}


// One row per kind: identity, cost and destinations as the kind table gives
// them; then, per byte, the parameter ids, value types and defaults.
struct kind_expectation
{
    // Position of the kind in metapatch_mod_kinds. It is also expected as identity byte 1 and as
    // the kind_index of every parameter of that kind.
    int index;
    const char* id;
    const char* name;
    const char* short_name;
    const char* description;
    // Expected in identity byte 3, and again as the stable_id of the matching option in the
    // mod_type list.
    int stable_id;
    // Compared with EXPECT_FLOAT_EQ, so a few units of float rounding between the literal and the
    // catalogue value are tolerated.
    float cost;
    // Space-separated parameter byte indices. An empty string means no destinations, and the
    // catalogue must then hold a null destinations pointer.
    const char* destinations;
    // The three param_* strings are parallel: word i of each describes byte i. The test asserts
    // that all three have the same length as param_count.
    const char* param_ids;
    const char* param_types;
    // Parsed to integers and compared with default_value. For example, lfo_simple's "0 19" means
    // byte 0 (type) defaults to 0 and byte 1 (rate) defaults to 19.
    const char* param_defaults;
};

// clang-format off
const kind_expectation kModKinds[] = {
    {0, "none", "None", "None", "", 0, 0.0f, "",
     "type",
     "mod_type",
     "0"},
    {1, "lfo_simple", "Simple LFO", "LFO", "Simple low-frequency oscillator", 3, 0.25f, "1",
     "type rate",
     "mod_type lfo_rate",
     "0 19"},
    {2, "lfo", "Advanced LFO", "LFO+", "Advanced low-frequency oscillator with shape and fade-in controls", 4, 0.25f, "1 4 5 6",
     "type rate trigger shape variation fade phase trig_out",
     "mod_type lfo_rate trigger_source lfo_shape default lfo_fade default trigger_output",
     "0 19 2 0 64 64 0 0"},
    {3, "slow_lfo", "Slow LFO", "SLOWFO", "Low-frequency oscillator with very long periods of time", 24, 0.25f, "1 4 5",
     "type period trigger shape variation phase trig_out",
     "mod_type slow_lfo_period trigger_source lfo_shape default default trigger_output",
     "0 64 2 0 64 0 0"},
    {4, "lfo_sync", "LFO (sync)", "LFO.S", "Low-frequency oscillator synced to the tempo", 26, 0.25f, "4 5",
     "type period trigger shape variation phase trig_out",
     "mod_type time_sync trigger_source lfo_shape default default trigger_output",
     "0 6 2 0 64 0 0"},
    {5, "env_simple", "Envelope", "ENV", "Simple envelope generator", 1, 0.25f, "1 2 3 4",
     "type attack decay sustain release",
     "mod_type envelope_time envelope_time default envelope_time",
     "0 0 0 127 0"},
    {6, "env", "DAHDSR Envelope", "DAHDSR", "DAHDSR envelope generator", 2, 0.25f, "3 4 5 6 7 8 9",
     "type gate retrig shape attack decay sustain release delay hold hard_reset trig_out",
     "mod_type gate_source trigger_source envelope_shape envelope_time envelope_time default envelope_time envelope_time envelope_time boolean trigger_output",
     "0 1 0 64 0 0 127 0 0 0 1 0"},
    {7, "slow_env", "Slow Envelope", "SloENV", "Slow DAHDSR envelope generator", 47, 0.25f, "3 4 5 6 7 8 9",
     "type gate retrig shape attack decay sustain release delay hold hard_reset trig_out",
     "mod_type gate_source trigger_source envelope_shape slow_envelope_time slow_envelope_time default slow_envelope_time slow_envelope_time slow_envelope_time boolean trigger_output",
     "0 1 0 64 0 0 127 0 0 0 1 0"},
    {8, "stepsequencer", "Step sequencer", "STEPSEQ", "Change a value according to a predetermined pattern over time", 27, 0.25f, "4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19",
     "type steps trigger reset_trigger step1 step2 step3 step4 step5 step6 step7 step8 step9 step10 step11 step12 step13 step14 step15 step16",
     "mod_type sequencer_steps trigger_source trigger_source default default default default default default default default default default default default default default default default",
     "0 4 17 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {9, "euclidean_sequencer", "Euclidean sequencer", "EUCLID", "Generate euclidean rhythms", 41, 0.01f, "1 2 4",
     "type beats steps trigger rotation reset_trigger trig_out",
     "mod_type euclidean_sequencer_proportion euclidean_sequencer_steps trigger_source euclidean_sequencer_proportion trigger_source trigger_output",
     "0 80 13 16 0 2 0"},
    {10, "hexadecimal_sequencer", "Hex sequencer", "HEXSEQ", "Generate rhythms from hexadecimal numbers", 42, 0.125f, "1 2 4 5 8 9 10 11",
     "type part1 part2 trigger part3 part4 reset_trigger trig_out part5 part6 part7 part8",
     "mod_type hexadecimal_sequencer_digit hexadecimal_sequencer_digit trigger_source hexadecimal_sequencer_digit hexadecimal_sequencer_digit trigger_source trigger_output hexadecimal_sequencer_digit hexadecimal_sequencer_digit hexadecimal_sequencer_digit hexadecimal_sequencer_digit",
     "0 80 0 16 0 0 2 0 0 0 0 0"},
    {11, "envelope_follower", "Envelope follower", "FOLLOW", "Transform an audio signal into a smoothed value", 8, 3.18f, "2 3 4 5",
     "type input rise_time fall_time noise_floor gain",
     "mod_type audio_source glide_time glide_time default gain",
     "0 0 0 95 6 32"},
    {12, "timbre_follower", "Timbre follower", "TIMBRE", "Extract the brightness from an audio signal", 28, 4.063f, "2 3 4 5 6",
     "type input rise_time fall_time noise_floor gain sensitivity",
     "mod_type audio_source glide_time glide_time default gain default",
     "0 0 0 95 6 32 64"},
    {13, "drum_trigger", "Drum trigger", "DRUM", "Derive a signal suitable for percussive sound triggering", 29, 8.091f, "2 3 4 5",
     "type input attack release threshold gain trigger_out",
     "mod_type audio_source noise_gate_attack_time noise_gate_release_time default gain trigger_output",
     "0 0 0 95 6 32 0"},
    {14, "xform", "Xform", "XFORM", "General-purpose value transform", 5, 0.25f, "2 3 4 6 7",
     "type input min max curve curve_type rise_time fall_time",
     "mod_type value_source default default curve_amount curve_type glide_time glide_time",
     "0 0 0 127 64 0 0 0"},
    {15, "curve", "Curve", "CURVE", "Apply a curve to a value", 6, 0.1f, "3",
     "type input shape amount",
     "mod_type value_source curve_type curve_amount",
     "0 0 0 64"},
    {16, "quantize", "Quantize", "QTZ", "Reduce the resolution of a value", 7, 0.1f, "2",
     "type input steps",
     "mod_type value_source counter_steps",
     "0 0 0"},
    {17, "polarize", "Change polarity", "POLAR", "Make a unipolar value bipolar, and vice-versa", 36, 0.07f, "",
     "type input polarity_change",
     "mod_type value_source polarity_change",
     "0 0 0"},
    {18, "smooth", "Smooth", "SMOOTH", "Smooth out the variations of a value", 15, 0.1f, "2 3",
     "type input rise_time fall_time shape link reset_trigger",
     "mod_type value_source glide_time glide_time smooth_shape boolean trigger_source",
     "0 0 0 0 1 0 0"},
    {19, "accumulate", "Accumulate", "ACCU", "Accumulate a value or variations over time", 16, 0.125f, "2 3",
     "type input gain filter overflow_behavior reset_trigger trig_out",
     "mod_type value_source 25percent default overflow_behavior trigger_source trigger_output",
     "0 0 13 64 3 0 0"},
    {20, "lut16", "Lookup table", "LUT16", "Change a value according to a predetermined shape", 46, 0.25f, "4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19",
     "type input steps lerp step1 step2 step3 step4 step5 step6 step7 step8 step9 step10 step11 step12 step13 step14 step15 step16",
     "mod_type value_source sequencer_steps boolean default default default default default default default default default default default default default default default default",
     "0 0 4 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {21, "bouncing_ball", "Bouncing ball", "BOUNCE", "Simulate the movement of a single bouncing ball", 43, 0.15f, "1 2 4 5",
     "type dt restitution_coef trigger initial_height force trig_out",
     "mod_type default default trigger_source bouncing_ball_initial_height default trigger_output",
     "0 64 64 1 127 0 0"},
    {22, "bouncing_balls", "Ball impact", "BALL+", "Simulate the impact of several independent bouncing balls", 44, 0.3f, "1 2 4 5 6",
     "type dt restitution_coef trigger initial_height force release trig_out",
     "mod_type default default trigger_source bouncing_ball_initial_height default glide_time trigger_output",
     "0 64 64 1 127 64 32 0"},
    {23, "spring_damper", "Spring-damper system", "SPRING", "Simulate a spring-damper system attached to the input", 45, 0.1f, "2 3",
     "type input damping stiffness",
     "mod_type value_source default default",
     "0 1 64 64"},
    {24, "logistic_map", "Logistic map", "LGSMAP", "Unfold the logistic equation on each trigger", 35, 0.07f, "2",
     "type reset_trigger parameter trigger bipolar",
     "mod_type trigger_source logistic_map_r trigger_source boolean",
     "0 2 64 16 1"},
    {25, "tent_map", "Tent map", "TNTMAP", "Unfold the tent map sequence on each trigger", 38, 0.07f, "2",
     "type reset_trigger parameter trigger bipolar",
     "mod_type trigger_source tent_map_mu trigger_source boolean",
     "0 2 64 16 1"},
    {26, "circle_map", "Circle map", "CRCMAP", "Unfold Arnold's circle map sequence on each trigger", 37, 0.07f, "2 4",
     "type reset_trigger parameter trigger omega",
     "mod_type trigger_source default trigger_source default",
     "0 2 0 16 42"},
    {27, "chaotic_map", "Discrete chaotic map", "DC.MAP", "Apply a specific chaotic map equation on each trigger", 39, 0.07f, "2 4",
     "type reset_trigger equation trigger initial_value",
     "mod_type trigger_source chaotic_map_equation trigger_source default",
     "0 2 0 16 64"},
    {28, "cellular_automaton", "Cellular automaton", "CELL", "Use specific bits of a running cellular automaton", 40, 0.25f, "2 4 5 7 9",
     "type reset_trigger rule trigger initial_state cell1 cell1_out cell2 cell2_out cell3 cell3_out",
     "mod_type trigger_source cellular_automaton_rule trigger_source cellular_automaton_initial_state cellular_automaton_cell trigger_output cellular_automaton_cell trigger_output cellular_automaton_cell trigger_output",
     "0 2 62 16 0 0 0 0 0 0 0"},
    {29, "gate_combinator", "Gate combinator", "GATEC", "Perform successive operations on a series of gates; e.g., (G1 and G2) or G3", 30, 0.125f, "",
     "type gate_out op1 input1 op2 input2 op3 input3",
     "mod_type gate_output logical_operation gate_source logical_operation gate_source logical_operation gate_source",
     "0 0 0 0 0 0 0 0"},
    {30, "trigger_combinator", "Trigger combinator", "TRIGC", "Perform successive operations on a series of triggers; e.g., (T1 and T2) or T3", 31, 0.125f, "",
     "type trigger_out op1 input1 op2 input2 op3 input3",
     "mod_type trigger_output trigger_operation trigger_source trigger_operation trigger_source trigger_operation trigger_source",
     "0 0 1 0 1 0 1 0"},
    {31, "gate2trig", "Gate to trigger", "GT>TRIG", "Converts gate transitions into triggers", 32, 0.0625f, "",
     "type gate trigger_out_rising trigger_out_falling",
     "mod_type gate_source trigger_output trigger_output",
     "0 1 0 0"},
    {32, "gate_delay", "Gate delay", "GDELAY", "Delay the gate signal by a given time offset", 33, 0.125f, "2",
     "type gate time",
     "mod_type gate_output delay_time",
     "0 0 64"},
    {33, "trigger_delay", "Trigger delay", "TDELAY", "Delay the trigger signal by a given time offset", 34, 0.125f, "2",
     "type trigger time",
     "mod_type trigger_output delay_time",
     "0 0 64"},
    {34, "impulse", "Impulse", "IMPULSE", "Generate an impulse from a value and a trigger", 17, 0.125f, "3",
     "type input trigger fall_time",
     "mod_type value_source trigger_source glide_time",
     "0 0 1 0"},
    {35, "count", "Count", "COUNT", "Count occurrences of a trigger", 18, 0.1f, "2",
     "type trigger steps wrap reset trig_out",
     "mod_type trigger_source counter_steps boolean trigger_source trigger_output",
     "0 1 16 1 0 0"},
    {36, "time", "Time", "TIME", "Measure the time since a trigger", 19, 0.1f, "2",
     "type trigger time trig_out",
     "mod_type trigger_source envelope_time trigger_output",
     "0 1 64 0"},
    {37, "delay", "Delay", "DELAY", "Delay the signal by a given time offset", 23, 0.125f, "2",
     "type input time",
     "mod_type value_source delay_time",
     "0 0 64"},
    {38, "latch", "Latch", "LATCH", "Capture a value when a trigger occurs", 20, 0.1f, "",
     "type input trigger",
     "mod_type value_source trigger_source",
     "0 0 1"},
    {39, "min", "Minimum", "MIN", "Keep the minimum of a value since a trigger", 21, 0.1f, "",
     "type input trigger",
     "mod_type value_source trigger_source",
     "0 0 1"},
    {40, "max", "Maximum", "MAX", "Keep the maximum of a value since a trigger", 22, 0.1f, "",
     "type input trigger",
     "mod_type value_source trigger_source",
     "0 0 1"},
    {41, "compare", "Compare", "CMPR", "Determine when the input value goes above or below a threshold", 25, 0.1f, "2 3",
     "type input threshold_high threshold_low gate_out gate_op trig_out_high trig_out_low",
     "mod_type value_source default default gate_output logical_operation trigger_output trigger_output",
     "0 0 70 57 0 0 0 0"},
    {42, "clamp", "Clamp", "CLAMP", "Limit a value to an interval", 9, 0.1f, "2 3",
     "type input min max",
     "mod_type value_source default default",
     "0 0 0 0"},
    {43, "wrap", "Wrap", "WRAP", "Wrap a value around an interval", 10, 0.1f, "2 3",
     "type input min max",
     "mod_type value_source default default",
     "0 0 0 0"},
    {44, "fold", "Fold", "FOLD", "Fold a value inside an interval", 11, 0.1f, "2 3",
     "type input min max",
     "mod_type value_source default default",
     "0 0 0 0"},
    {45, "lerp", "Interpolate", "LERP", "Cross-fade between two values", 12, 0.1f, "",
     "type input_begin input_end lerp",
     "mod_type value_source value_source value_source",
     "0 0 0 0"},
    {46, "morph", "Interpolate (4-point)", "LERP4", "Interpolate between four points", 13, 0.125f, "1 2 4 5 6 7",
     "type stop1 stop2 lerp value1 value2 value3 value4",
     "mod_type default default value_source bidirectional bidirectional bidirectional bidirectional",
     "0 42 84 0 64 85 106 127"},
    {47, "calculate", "Calculate", "CALC", "Perform successive operations on a series of values; e.g., min(I1+I2,I3)", 14, 0.1f, "",
     "type input1 op1 input2 op2 input3 op3 input4",
     "mod_type value_source calculate_operation value_source calculate_operation value_source calculate_operation value_source",
     "0 0 0 0 0 0 0 0"},
};
// clang-format on

constexpr uint8_t kModSection = 3;
} // namespace

// Reads each expectation row in turn and looks up the kind at e.index. The rows must therefore use
// valid kind indices, and the size check first makes sure there is one row per kind.
TEST(CatalogueMod, EveryKindMatchesTheKindAndParameterTables)
{
    // ASSERT, not EXPECT: if the catalogue gained or lost a kind, the metapatch_mod_kinds[e.index]
    // lookups below would be misaligned or out of range.
    ASSERT_EQ(std::size(kModKinds), size_t{METAPATCH_MOD_KIND_COUNT});
    for (const kind_expectation& e : kModKinds)
    {
        // Puts the kind id into every failure message from this iteration.
        SCOPED_TRACE(e.id);
        const metapatch_module_t& k = metapatch_mod_kinds[e.index];
        EXPECT_EQ(text(k.id), e.id);
        EXPECT_EQ(text(k.name), e.name);
        EXPECT_EQ(text(k.short_name), e.short_name);
        EXPECT_EQ(text(k.description), e.description);
        // Identity bytes are section, kind index, a zero byte and the stable identifier. For
        // example, slow_lfo must read {3, 3, 0, 24}.
        EXPECT_EQ(k.identity[0], kModSection);
        EXPECT_EQ(k.identity[1], e.index);
        EXPECT_EQ(k.identity[2], 0);
        EXPECT_EQ(k.identity[3], e.stable_id);
        EXPECT_FLOAT_EQ(k.cost, e.cost);
        // Every modulator kind is expected to have a fixed cost and no cost function, unlike some
        // oscillator kinds.
        EXPECT_EQ(k.cost_function, nullptr);
        // Indices 1 to 7 are lfo_simple through slow_env in the table, the LFOs and envelopes.
        // Only they expect presentation[2] to be 1; stepsequencer at index 8, for example, expects
        // 0.
        const uint64_t lfo_or_envelope = (e.index >= 1 && e.index <= 7) ? 1 : 0;
        EXPECT_EQ(k.presentation[0], 0u);
        EXPECT_EQ(k.presentation[1], 0u);
        EXPECT_EQ(k.presentation[2], lfo_or_envelope);
        EXPECT_EQ(k.extras, nullptr);
        EXPECT_EQ(k.extra_count, 0u);

        // The count is asserted because the loop below indexes k.destinations by the expected
        // length. A mismatch would otherwise read past the catalogue's array.
        const std::vector<int> destinations = numbers(e.destinations);
        ASSERT_EQ(k.destination_count, destinations.size());
        // An empty list must come with a null pointer, and a non-empty list with a non-null one.
        // For example, polarize has "" and needs nullptr, while clamp has "2 3" and needs a real
        // array.
        EXPECT_EQ(k.destinations == nullptr, destinations.empty());
        for (size_t j = 0; j < destinations.size(); ++j)
            EXPECT_EQ(k.destinations[j], destinations[j]) << "destination " << j;

        const std::vector<std::string> ids = words(e.param_ids);
        const std::vector<std::string> types = words(e.param_types);
        const std::vector<int> defaults = numbers(e.param_defaults);
        // All three parallel lists must match param_count before k.params[i] is read. A row with a
        // miscounted string stops here instead of indexing past the parameter array.
        ASSERT_EQ(k.param_count, ids.size());
        ASSERT_EQ(types.size(), ids.size());
        ASSERT_EQ(defaults.size(), ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
        {
            // A second trace level, so a failure names both the kind and the byte.
            SCOPED_TRACE("byte " + std::to_string(i));
            const metapatch_param_t& p = k.params[i];
            EXPECT_EQ(text(p.id), ids[i]);
            // p.type is dereferenced on the next line, so a null type must end the iteration
            // rather than crash the test binary.
            ASSERT_NE(p.type, nullptr);
            EXPECT_EQ(text(p.type->id), types[i]);
            // The parsed int is converted to uint64_t so the comparison has no signed/unsigned
            // mismatch; all defaults in the table are non-negative.
            EXPECT_EQ(p.default_value, uint64_t(defaults[i]));
            // Parameters must be stored in byte order: entry i describes byte i and carries the
            // index of the kind that owns it.
            EXPECT_EQ(p.byte_position, i);
            EXPECT_EQ(p.kind_index, e.index);
        }
    }
}

// Checks what the expectation table leaves out: the shared kind-selector byte, the 32-cell layout
// grid, and the presence and length of every parameter's texts and range of its default.
TEST(CatalogueMod, KindSelectorLayoutAndTextsOfEveryParameter)
{
    for (const metapatch_module_t& k : metapatch_mod_kinds)
    {
        SCOPED_TRACE(k.id);
        // Byte 0 of every kind, none included, is the kind selector. It is typed mod_type,
        // defaults to 0 and carries no randomisation flag.
        const metapatch_param_t& type = k.params[0];
        EXPECT_STREQ(type.id, "type");
        EXPECT_STREQ(type.name, "Type");
        EXPECT_EQ(type.type, &metapatch_type_mod_type);
        EXPECT_EQ(type.default_value, 0u);
        EXPECT_EQ(type.flag, 0);

        // The layout is the inverse of the display positions; every other cell is empty.
        ASSERT_NE(k.layout, nullptr);
        // Counts non-empty cells. Each non-empty cell must point at a parameter whose
        // display_position is that cell, and one parameter has only one position, so no two cells
        // can share a parameter. With the count equal to param_count, every parameter then has
        // exactly one cell.
        int used = 0;
        for (int cell = 0; cell < 32; ++cell)
            if (k.layout[cell] != METAPATCH_MOD_LAYOUT_EMPTY)
            {
                ++used;
                // Checks the index before it is used to read k.params.
                ASSERT_LT(k.layout[cell], k.param_count);
                EXPECT_EQ(k.params[k.layout[cell]].display_position, cell);
            }
        EXPECT_EQ(used, int(k.param_count));

        for (uint64_t i = 0; i < k.param_count; ++i)
        {
            const metapatch_param_t& p = k.params[i];
            SCOPED_TRACE(p.id);
            ASSERT_NE(p.name, nullptr);
            ASSERT_NE(p.short_name, nullptr);
            ASSERT_NE(p.description, nullptr);
            EXPECT_GT(std::strlen(p.short_name), 0u);
            // Short names must be between 1 and 8 characters.
            EXPECT_LE(std::strlen(p.short_name), 8u);
            // A default the value type cannot hold would be stored by every reset.
            EXPECT_GE(p.default_value, p.type->min);
            EXPECT_LE(p.default_value, p.type->max);
        }
    }
}

// Every modulator parameter of a 7-bit type is a mapping destination, and
// nothing else is: a cross-check of the destination lists against the types.
TEST(CatalogueMod, DestinationsAreExactlyTheSevenBitParameters)
{
    // Builds, per kind, the ascending list of byte indices whose type is METAPATCH_VALUE_7BIT, and
    // requires the destination array to equal it element for element, so order matters as well as
    // membership. For example, env_simple's "1 2 3 4" requires attack, decay, sustain and release
    // to be 7-bit and the mod_type byte 0 not to be.
    for (const metapatch_module_t& k : metapatch_mod_kinds)
    {
        SCOPED_TRACE(k.id);
        std::vector<int> seven_bit;
        for (uint64_t i = 0; i < k.param_count; ++i)
            if (k.params[i].type->value_kind == METAPATCH_VALUE_7BIT)
                seven_bit.push_back(int(i));
        // Copying into a vector lets a null pointer with a zero count compare equal to an empty
        // list, as for polarize or latch.
        std::vector<int> destinations(k.destinations, k.destinations + k.destination_count);
        EXPECT_EQ(destinations, seven_bit);
    }
}

// Counts parameters that carry the randomisation flag across every kind. Each one must be a 7-bit
// destination of its own kind, and there must be 90 in total.
TEST(CatalogueMod, NinetyParametersAreRandomisedAllContinuousDestinations)
{
    int flagged = 0;
    for (const metapatch_module_t& k : metapatch_mod_kinds)
        for (uint64_t i = 0; i < k.param_count; ++i)
        {
            const metapatch_param_t& p = k.params[i];
            // The flag is treated as a boolean. Any value above 1 stops the test and names the
            // kind and parameter.
            ASSERT_LE(p.flag, 1) << k.id << "." << p.id;
            if (p.flag == 0)
                continue;
            ++flagged;
            // Only continuous controls: never a selector, a switch, a count or a range.
            EXPECT_EQ(p.type->value_kind, METAPATCH_VALUE_7BIT) << k.id << "." << p.id;
            bool is_destination = false;
            // Linear membership scan of this kind's destination list for byte i. It does not rely
            // on the list being sorted.
            for (uint64_t j = 0; j < k.destination_count; ++j)
                is_destination |= k.destinations[j] == i;
            EXPECT_TRUE(is_destination) << k.id << "." << p.id;
        }
    // The total fixes the whole set: adding or removing a flag anywhere in the catalogue changes
    // this count.
    EXPECT_EQ(flagged, 90);
}

// The mod_type value type lists the kinds as options, one per kind in index order. Its range 0 to
// count-1 is exactly the set of valid kind indices, so a stored kind byte can never select a
// missing kind.
TEST(CatalogueMod, KindListTypeRepeatsTheKinds)
{
    const metapatch_type_t& t = metapatch_type_mod_type;
    EXPECT_STREQ(t.id, "mod_type");
    EXPECT_EQ(t.formatter, nullptr);
    EXPECT_EQ(t.describer, nullptr);
    EXPECT_EQ(t.value_kind, METAPATCH_VALUE_LIST);
    EXPECT_EQ(t.min, 0);
    EXPECT_EQ(t.max, METAPATCH_MOD_KIND_COUNT - 1);
    EXPECT_EQ(t.default_value, 0u);
    EXPECT_EQ(t.bipolar, 0);
    EXPECT_EQ(t.numeric, 0);
    EXPECT_EQ(t.style, 1);
    // Asserted because options[k] is read for every kind index below.
    ASSERT_EQ(t.option_count, uint64_t{METAPATCH_MOD_KIND_COUNT});
    // Each option must copy its kind's four texts and stable identifier. Only option 0 (none)
    // carries flag_none_kind, and no option is marked.
    for (uint8_t k = 0; k < METAPATCH_MOD_KIND_COUNT; ++k)
    {
        const metapatch_option_t& o = t.options[k];
        const metapatch_module_t& kind = metapatch_mod_kinds[k];
        SCOPED_TRACE(kind.id);
        EXPECT_STREQ(o.id, kind.id);
        EXPECT_STREQ(o.name, kind.name);
        EXPECT_STREQ(o.short_name, kind.short_name);
        EXPECT_STREQ(o.description, kind.description);
        EXPECT_EQ(o.stable_id, kind.identity[3]);
        EXPECT_EQ(o.index, k);
        EXPECT_EQ(o.flag_none_kind, k == 0 ? 1 : 0);
        EXPECT_EQ(o.flag_marked, 0);
    }
}

// Category membership is written as explicit index lists. Together they cover kinds 1 to 47 once
// each and leave kind 0 out.
TEST(CatalogueMod, KindListCategories)
{
    struct category_expectation
    {
        const char* id;
        const char* name;
        const char* members;
    };
    const category_expectation expected[] = {
        {"lfo", "LFO", "1 2 3 4"},
        {"envelope", "Envelope", "5 6 7"},
        {"sequencer", "Sequencer", "8 9 10"},
        {"audio", "Audio", "11 12 13"},
        {"shape", "Shape", "14 15 16 17 18 19 20"},
        {"physics", "Physics", "21 22 23"},
        {"chaos", "Chaos", "24 25 26 27 28"},
        {"logic", "Logic", "29 30 31 32 33"},
        {"react", "React", "34 35 36 37 38 39 40 41"},
        {"constrain", "Constrain", "42 43 44"},
        {"combine", "Combine", "45 46 47"},
    };
    const metapatch_type_t& t = metapatch_type_mod_type;
    ASSERT_EQ(t.category_count, std::size(expected));
    // 255 marks a kind that no category lists. It stays only for kind 0, so option 0 must report
    // category 255.
    std::vector<int> category_of(METAPATCH_MOD_KIND_COUNT, 255);
    for (size_t c = 0; c < std::size(expected); ++c)
    {
        const metapatch_category_t& cat = t.categories[c];
        SCOPED_TRACE(expected[c].id);
        EXPECT_STREQ(cat.id, expected[c].id);
        EXPECT_STREQ(cat.name, expected[c].name);
        // Both spare pointers of every category must be null.
        EXPECT_EQ(cat.unused1, nullptr);
        EXPECT_EQ(cat.unused2, nullptr);
        const std::vector<int> members = numbers(expected[c].members);
        // Asserted because cat.members is indexed by the expected length below.
        ASSERT_EQ(cat.count, members.size());
        for (size_t m = 0; m < members.size(); ++m)
        {
            EXPECT_EQ(cat.members[m], members[m]);
            // Records the reverse mapping for the per-option check below. A kind listed in two
            // categories would keep the later one.
            category_of[members[m]] = int(c);
        }
    }
    // Each option names the category that lists it; the empty kind none.
    for (uint8_t k = 0; k < METAPATCH_MOD_KIND_COUNT; ++k)
        EXPECT_EQ(t.options[k].category, category_of[k]) << metapatch_mod_kinds[k].id;
}

// stable_ids is a 128-entry table from stable identifier to option index, where 128 means no
// option. This test checks it in both directions.
TEST(CatalogueMod, StableIdentifierTableBothWays)
{
    const metapatch_type_t& t = metapatch_type_mod_type;
    ASSERT_NE(t.stable_ids, nullptr);
    int carried = 0;
    for (int s = 0; s < 128; ++s)
    {
        const uint8_t option = t.stable_ids[s];
        // 128 marks an unused stable identifier and is skipped.
        if (option == 128)
            continue;
        ++carried;
        // Checks the index before options[option] is read.
        ASSERT_LT(option, t.option_count) << "stable id " << s;
        EXPECT_EQ(t.options[option].stable_id, uint64_t(s));
    }
    // Each carried entry points at an option whose stable_id is that entry, and one option has one
    // stable id, so no two entries can share an option. A count of METAPATCH_MOD_KIND_COUNT
    // therefore means every kind is reachable.
    EXPECT_EQ(carried, METAPATCH_MOD_KIND_COUNT);
    // Reverse direction: looking up each option's stable id must return its own index. For
    // example, option 3 (slow_lfo, stable id 24) gives stable_ids[24] == 3.
    for (uint8_t k = 0; k < METAPATCH_MOD_KIND_COUNT; ++k)
        EXPECT_EQ(t.stable_ids[t.options[k].stable_id], k);

    // A few fixed points: identifiers that differ from the index, and gaps.
    struct
    {
        // Fixed points from the kind table. Stable id 1 belongs to env_simple (index 5) and 47 to
        // slow_env (index 7). 48 and 127 lie above the largest stable id used, 47, so they must
        // hold 128.
        int stable_id;
        int option;
    } const cases[] = {{0, 0}, {1, 5}, {3, 1}, {24, 3}, {46, 20}, {47, 7}, {48, 128}, {127, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(t.stable_ids[c.stable_id], c.option) << "stable id " << c.stable_id;
}
